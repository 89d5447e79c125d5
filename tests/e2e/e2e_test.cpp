// The real ktprog under a virtual X display, with ktprog-sim on COM2, driven like a person with
// xdotool: the first title, File > Load JEDEC File through the file dialog, the new title,
// File > Exit; then the settings file beside the program and the simulator's log. And ktprog
// started with a file, as a file manager starts it: the file loaded, the window's own icon; and a
// second ktprog on the port the first holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_session.h"

namespace {

namespace fs = std::filesystem;

const char* const LOAD_AND_EXIT = R"DRIVER(
start_program
echo "title1=$(xdotool getwindowname "$main")"
load_map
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

// `ktprog FILE` loads FILE as File > Load does once start-up is done; the window carries the
// program's icon for the task bar.
const char* const OPEN_FILE_AND_EXIT = R"DRIVER(
./ktprog "$MAP" > app.out 2>&1 &
app=$!
main=$(find_window '^ktprog--' 150) || { kill $app; finish no-loaded-window; }
echo "title=$(xdotool getwindowname "$main")"
icon=$(xprop -id "$main" _NET_WM_ICON 2>/dev/null | head -c 200)
case $icon in
    *"_NET_WM_ICON(CARDINAL) = "*) echo "icon=yes" ;;  # absent: "_NET_WM_ICON:  not found."
    *) echo "icon=no: $icon" ;;
esac
exit_program
)DRIVER";

TEST(EndToEnd, AFileOnTheCommandLineIsLoadedAtStart) {
    std::string why;
    if (!EndToEndSession::Available(why)) GTEST_SKIP() << why;
    EndToEndSession session({"--rate", "9600", "--chip", "blank"});
    ASSERT_TRUE(session.Started()) << session.Sim().Error();
    fs::path map = session.Work().File("opened from the file manager.jed");
    fs::copy_file(fs::path(KTPROG_TEST_DATA) / "jedec/kt5510f_every_third.jed", map);
    session.Export("MAP", map.string());

    std::string output;
    auto seen = session.Run(OPEN_FILE_AND_EXIT, output);
    EXPECT_EQ(seen["title"], "ktprog--" + map.string()) << output;
    EXPECT_EQ(seen["icon"], "yes") << output;
    EXPECT_EQ(seen["exit"], "0") << output << ReadFile(session.Work().File("app.out"));
}

// A second program started on the port the first one holds is told in its start-up question who
// holds it (the same sentence goes to its standard error, read here); Cancel ends it, and the
// first program runs on.
const char* const SECOND_PROGRAM_ON_A_BUSY_PORT = R"DRIVER(
start_program
mkdir second && cp ktprog second/
(cd second && ./ktprog > ../second.out 2>&1) &
second=$!
box=$(find_window '^Programmer Status$' 150) || { kill $second $app; finish no-question; }
echo "first=$app"
xdotool windowfocus --sync "$box"
xdotool key Escape
for _ in $(seq 100); do kill -0 $second 2>/dev/null || break; sleep 0.1; done
kill -0 $second 2>/dev/null && { kill $second; echo "second=running"; } || echo "second=ended"
exit_program
)DRIVER";

TEST(EndToEnd, ASecondProgramOnABusyPortIsToldWhoHoldsIt) {
    std::string why;
    if (!EndToEndSession::Available(why)) GTEST_SKIP() << why;
    EndToEndSession session({"--rate", "9600", "--chip", "blank"});
    ASSERT_TRUE(session.Started()) << session.Sim().Error();
    std::string output;
    auto seen = session.Run(SECOND_PROGRAM_ON_A_BUSY_PORT, output);
    EXPECT_EQ(seen["second"], "ended") << output;
    EXPECT_EQ(seen["exit"], "0") << output << ReadFile(session.Work().File("app.out"));
    const std::string second = ReadFile(session.Work().File("second.out"));
    EXPECT_NE(second.find("ktprog: cannot open COM2 (" + session.Sim().LinkPath() +
                          "): busy: held by ktprog (pid " + seen["first"] + ")"),
              std::string::npos)
        << second << output;
}

}  // namespace
