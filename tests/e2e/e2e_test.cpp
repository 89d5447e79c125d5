// The real ktprog under a virtual X display, with ktprog-sim on COM2, driven like a person with
// xdotool: the first title, File > Load JEDEC File through the file dialog, the new title,
// File > Exit; then the settings file beside the program and the simulator's log.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool OnPath(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// What the driver reports: lines "key=value".
std::map<std::string, std::string> RunDriver(const std::string& command, std::string& output) {
    std::map<std::string, std::string> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Runs inside the virtual display. Every wait is bounded; the driver reports what it saw.
const char* const DRIVER = R"DRIVER(
set -u
unset QT_QPA_PLATFORM
cd "$WORK"
./ktprog > app.out 2>&1 &
app=$!
finish() { echo "exit=$1"; exit 0; }
find_window() {  # name pattern, tries
    for _ in $(seq "$2"); do
        w=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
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
xdotool windowfocus --sync "$main"
xdotool key --delay 150 alt+f e
for _ in $(seq 100); do
    kill -0 $app 2>/dev/null || break
    sleep 0.1
done
if kill -0 $app 2>/dev/null; then kill $app; finish still-running; fi
wait $app
finish $?
)DRIVER";

// Starts a virtual display of its own (Xvfb picks a free display number and says which once it
// accepts connections, so no other display on the machine can get in the way), runs the driver
// on it, and stops it.
const char* const DISPLAY_WRAPPER = R"WRAPPER(
set -u
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.err" &
xvfb=$!
for _ in $(seq 200); do [ -s "$WORK/display" ] && break; sleep 0.05; done
if [ ! -s "$WORK/display" ]; then
    echo "exit=no-display"; cat "$WORK/xvfb.err"; kill $xvfb 2>/dev/null; exit 0
fi
export DISPLAY=":$(head -n 1 "$WORK/display")"
bash "$WORK/driver.sh"
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
exit 0
)WRAPPER";

TEST(EndToEnd, LoadAndExitThroughTheMenusLikeAPerson) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";

    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "9600", "--chip", "blank"})) << sim.Error();
    // The program runs from a directory of its own, so its settings file lands there.
    TempDir directory;
    fs::path work = directory.Path();
    fs::copy_file(fs::path(KTPROG_BIN_DIR) / "ktprog", work / "ktprog");
    fs::path map = work / "clock map.jed";
    fs::copy_file(fs::path(KTPROG_TEST_DATA) / "jedec/kt5510f_every_third.jed", map);
    directory.Write("driver.sh", DRIVER);
    fs::path script = directory.Write("display.sh", DISPLAY_WRAPPER);
    // The simulator on COM2, the other ports nowhere.
    std::vector<std::unique_ptr<ScopedEnv>> environment;
    for (int port = 1; port <= 4; ++port)
        environment.push_back(std::make_unique<ScopedEnv>(
            "KTPROG_COM" + std::to_string(port),
            port == 2 ? sim.LinkPath() : directory.File("no-port-" + std::to_string(port))));
    environment.push_back(std::make_unique<ScopedEnv>("WORK", work.string()));
    environment.push_back(std::make_unique<ScopedEnv>("MAP", map.string()));

    std::string output;
    auto seen = RunDriver("timeout 120 bash '" + script.string() + "' 2>&1", output);
    EXPECT_EQ(seen["title1"], "KT_FTG1.EXE--( V2.04 )") << output;
    EXPECT_EQ(seen["title2"], "ktprog--" + map.string()) << output;
    EXPECT_EQ(seen["exit"], "0") << output << ReadFile(work / "app.out");
    EXPECT_EQ(ReadFile(work / "KT_FTG1.DAT"), "1\r\n0\r\n0\r\n3\r\n");
    EXPECT_TRUE(sim.WaitForLogLine("command W shutdown", 2000)) << sim.Log();
}

}  // namespace
