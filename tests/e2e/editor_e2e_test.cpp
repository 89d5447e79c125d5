// The fuse editor in the real program under a virtual X display, driven like a person: Edit from
// the menu, the key 1 on the first cell, Escape; then File > Save JEDEC File through the save
// dialog, and fuse 0 is set in the file written, with the checksum the editor left.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_session.h"

namespace {

const char* const EDIT_AND_SAVE = R"DRIVER(
start_program
xdotool windowfocus --sync "$main"
xdotool key --delay 150 alt+e e
editor=$(find_window '^Editor$' 100) || { kill $app; finish no-editor; }
echo "editor=open"
xdotool windowfocus --sync "$editor"
sleep 0.5
xdotool key --delay 150 1 Escape
closed=no
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Editor$' >/dev/null 2>&1 || { closed=yes; break; }
    sleep 0.1
done
echo "editorClosed=$closed"
xdotool windowfocus --sync "$main"
xdotool key --delay 150 alt+f s
dialog=$(find_window '^Save  JEDEC  File$' 100) || { kill $app; finish no-save-dialog; }
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool type --delay 10 "$MAP"
xdotool key Return
for _ in $(seq 100); do
    [ -s "$MAP" ] && break
    sleep 0.1
done
sleep 0.5
exit_program
)DRIVER";

TEST(EndToEnd, AFuseTypedInTheEditorIsInTheSavedMap) {
    std::string why;
    if (!EndToEndSession::Available(why)) GTEST_SKIP() << why;
    EndToEndSession session({"--rate", "9600", "--chip", "blank"});
    ASSERT_TRUE(session.Started()) << session.Sim().Error();
    std::string map = session.Work().File("edited map.jed");
    session.Export("MAP", map);

    std::string output;
    auto seen = session.Run(EDIT_AND_SAVE, output);
    EXPECT_EQ(seen["editor"], "open") << output;
    EXPECT_EQ(seen["editorClosed"], "yes") << output;
    EXPECT_EQ(seen["exit"], "0") << output << ReadFile(session.Work().File("app.out"));
    std::string written = ReadFile(map);
    // Type 0: rows of 22 fuses; fuse 0 set, and the checksum of the blank map with its fixed
    // fuses (02DC) and fuse 0.
    EXPECT_NE(written.find("\nL00000 1000000000000000000000*"), std::string::npos) << written;
    EXPECT_NE(written.find("\nC02DD*"), std::string::npos) << written;
}

}  // namespace
