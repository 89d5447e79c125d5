// The setup dialogs in the real program, from the keyboard like a person: Device > Device picks
// KT5530A, Setup switches the programmer to 57600 and stays open until Escape, About asks the
// programmer for its version; then the settings file and the simulator's log after Exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_session.h"

namespace {

const char* const SETUP_DIALOGS = R"DRIVER(
start_program
# The type list is the second tab stop; KT5530A is two below the type in force; Enter is OK.
xdotool windowfocus --sync "$main"
xdotool key --delay 150 alt+d d
find_window '^Mfr\./Type  Select$' 100 > /dev/null || { kill $app; finish no-device-dialog; }
sleep 0.5
xdotool key --delay 150 Tab Down Down Return
for _ in $(seq 50); do xdotool search --name '^Mfr\./Type  Select$' > /dev/null || break; sleep 0.1; done
echo "device-dialog-closed=$(xdotool search --name '^Mfr\./Type  Select$' > /dev/null && echo no || echo yes)"
# The rate list is the second tab stop; 57600 is its first entry. OK leaves the dialog open.
xdotool windowfocus --sync "$main"
xdotool key --delay 150 alt+s
setup=$(find_window '^I/O Base address$' 100) || { kill $app; finish no-setup-dialog; }
sleep 0.5
xdotool key --delay 150 Tab Home Return
for _ in $(seq 100); do grep -q '^rate 57600$' "$SIMLOG" 2>/dev/null && break; sleep 0.1; done
sleep 0.5
echo "setup-open-after-ok=$(xdotool search --name '^I/O Base address$' > /dev/null && echo yes || echo no)"
xdotool key Escape
for _ in $(seq 50); do xdotool search --name '^I/O Base address$' > /dev/null || break; sleep 0.1; done
xdotool windowfocus --sync "$main"
xdotool key --delay 150 alt+a
find_window '^About$' 100 > /dev/null || { kill $app; finish no-about-box; }
sleep 0.5
xdotool key Return
for _ in $(seq 50); do xdotool search --name '^About$' > /dev/null || break; sleep 0.1; done
exit_program
)DRIVER";

TEST(EndToEnd, SetupDialogsFromTheKeyboard) {
    std::string why;
    if (!EndToEndSession::Available(why)) GTEST_SKIP() << why;
    EndToEndSession session({"--rate", "9600", "--driver-version", "2.40"});
    ASSERT_TRUE(session.Started()) << session.Sim().Error();
    // The driver watches the simulator's log for the switch.
    session.Export("SIMLOG", session.Sim().Directory() + "/stdout.txt");

    std::string output;
    auto seen = session.Run(SETUP_DIALOGS, output);
    EXPECT_EQ(seen["device-dialog-closed"], "yes") << output;
    EXPECT_EQ(seen["setup-open-after-ok"], "yes") << output;
    EXPECT_EQ(seen["exit"], "0") << output << ReadFile(session.Work().File("app.out"));
    // Type 2 and rate index 0 on port COM2.
    EXPECT_EQ(ReadFile(session.Work().File("KT_FTG1.DAT")), "1\r\n0\r\n2\r\n0\r\n");
    SimProcess& sim = session.Sim();
    EXPECT_TRUE(sim.WaitForLogLine("command W shutdown", 2000)) << sim.Log();
    std::vector<std::string> rates;
    for (const std::string& line : sim.LogLines())
        if (line.rfind("rate ", 0) == 0) rates.push_back(line);
    ASSERT_FALSE(rates.empty()) << sim.Log();
    EXPECT_EQ(rates.back(), "rate 57600");
    EXPECT_EQ(sim.CountLogLines("command h version"), 1) << sim.Log();
}

}  // namespace
