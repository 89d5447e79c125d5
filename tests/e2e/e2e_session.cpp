/*
 * Runs a shell driver against a copy of the desktop program on a private virtual display, with a
 * simulator behind COM2. The constructor starts the simulator and sets up the work directory and
 * environment, which the scripts inherit when Run starts them. Run puts the shared shell functions
 * before the caller's driver and runs it under a time limit. Results come back as name=value lines
 * in the printed output, which Run turns into a map.
 */
#include "e2e/e2e_session.h"

#include <stdio.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Asks the shell's own lookup and goes by its exit status. The name goes into the command
// unquoted, so it must be a plain word.
bool OnPath(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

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

}  // namespace

// The functions share shell variables: start_program sets app and main, which load_map and
// exit_program need, so it comes first. finish reports through the exit= line and itself ends with
// 0. QT_QPA_PLATFORM is unset so that an inherited platform choice does not keep the window off
// the virtual display.
const char* const DRIVER_PRELUDE = R"PRELUDE(
set -u
unset QT_QPA_PLATFORM
cd "$WORK"
finish() { echo "exit=$1"; exit 0; }
find_window() {  # name pattern, tries
    for _ in $(seq "$2"); do
        w=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
# Starts ./ktprog ($app) and waits for its main window ($main), the link bring-up and the panels.
start_program() {
    ./ktprog > app.out 2>&1 &
    app=$!
    main=$(find_window '^KT_FTG1\.EXE--' 150) || { kill $app; finish no-main-window; }
    sleep 1
}
# File > Load of $MAP through the file dialog, typed as a person would; waits for the title to
# leave the start-up one and keeps it in $title.
load_map() {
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
}
# File > Exit, and the program's end: its exit status is what the driver reports.
exit_program() {
    xdotool windowfocus --sync "$main"
    xdotool key --delay 150 alt+f e
    for _ in $(seq 100); do
        kill -0 $app 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $app 2>/dev/null; then kill $app; finish still-running; fi
    wait $app
    finish $?
}
)PRELUDE";

bool EndToEndSession::Available(std::string& why) {
    if (OnPath("Xvfb") && OnPath("xdotool") && OnPath("xprop")) return true;
    why = "needs Xvfb, xdotool and xprop";
    return false;
}

// If the simulator does not start, nothing is copied or exported and started_ is not set here.
EndToEndSession::EndToEndSession(const std::vector<std::string>& simOptions) {
    if (!sim_.Start(simOptions)) return;
    fs::copy_file(fs::path(KTPROG_BIN_DIR) / "ktprog", fs::path(work_.Path()) / "ktprog");
    for (int port = 1; port <= 4; ++port)
        environment_.push_back(std::make_unique<ScopedEnv>(
            "KTPROG_COM" + std::to_string(port),
            port == 2 ? sim_.LinkPath() : work_.File("no-port-" + std::to_string(port))));
    // Both scripts run under set -u and would stop at the first use of WORK if it were unset.
    Export("WORK", work_.Path());
    started_ = true;
}

EndToEndSession::~EndToEndSession() = default;

// Call it before Run, since a running driver does not see later changes.
void EndToEndSession::Export(const std::string& name, const std::string& value) {
    environment_.push_back(std::make_unique<ScopedEnv>(name, value));
}

std::map<std::string, std::string> EndToEndSession::Run(const std::string& driver,
                                                        std::string& output, int timeoutSeconds) {
    work_.Write("driver.sh", std::string(DRIVER_PRELUDE) + driver);
    std::string script = work_.Write("display.sh", DISPLAY_WRAPPER);
    std::string command =
        "timeout " + std::to_string(timeoutSeconds) + " bash '" + script + "' 2>&1";
    std::map<std::string, std::string> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // The status is not used; a driver cut off by the time limit before finish leaves no exit
    // entry.
    pclose(pipe);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first equals sign, so "title=a=b" gives title the value "a=b"; a repeated
        // name keeps its last value.
        size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}
