// The real ktprog under a virtual X display, with ktprog-sim on COM2, driven like a person with
// xdotool: the first title, File > Load JEDEC File through the file dialog, the new title,
// File > Exit; then the settings file beside the program and the simulator's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_session.h"

namespace {

namespace fs = std::filesystem;

const char* const LOAD_AND_EXIT = R"DRIVER(
./ktprog > app.out 2>&1 &
app=$!
main=$(find_window '^KT_FTG1\.EXE--\( V2\.04 \)$' 150) || { kill $app; finish no-main-window; }
echo "title1=$(xdotool getwindowname "$main")"
sleep 1  # the link bring-up and the panels
xdotool windowfocus --sync "$main"
xdotool key --delay 150 alt+f l
dialog=$(find_window '^Load  JEDEC  File$' 100) || { kill $app; finish no-file-dialog; }
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool type --delay 10 "$MAP"
xdotool key Return
title=""
for _ in $(seq 100); do
    title=$(xdotool getwindowname "$main" 2>/dev/null)
    [ "$title" != "KT_FTG1.EXE--( V2.04 )" ] && break
    sleep 0.1
done
echo "title2=$title"
exit_program
)DRIVER";

TEST(EndToEnd, LoadAndExitThroughTheMenusLikeAPerson) {
    std::string why;
    if (!EndToEndSession::Available(why)) GTEST_SKIP() << why;
    EndToEndSession session({"--rate", "9600", "--chip", "blank"});
    ASSERT_TRUE(session.Started()) << session.Sim().Error();
    fs::path map = session.Work().File("clock map.jed");
    fs::copy_file(fs::path(KTPROG_TEST_DATA) / "jedec/kt5510f_every_third.jed", map);
    session.Export("MAP", map.string());

    std::string output;
    auto seen = session.Run(LOAD_AND_EXIT, output);
    EXPECT_EQ(seen["title1"], "KT_FTG1.EXE--( V2.04 )") << output;
    EXPECT_EQ(seen["title2"], "ktprog--" + map.string()) << output;
    EXPECT_EQ(seen["exit"], "0") << output << ReadFile(session.Work().File("app.out"));
    EXPECT_EQ(ReadFile(session.Work().File("KT_FTG1.DAT")), "1\r\n0\r\n0\r\n3\r\n");
    EXPECT_TRUE(session.Sim().WaitForLogLine("command W shutdown", 2000)) << session.Sim().Log();
}

}  // namespace
