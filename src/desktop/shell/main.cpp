// ktprog: the desktop program. It takes no arguments; --version and --help, which a packaged
// program is asked for, are answered on the standard output without opening a window, and
// anything else on its command line is ignored.
#include <cstdio>
#include <cstring>

#include "desktop/shell/desktop.h"
#include "platform/ui/ui.h"

namespace {

const char* const HELP_TEXT =
    "Usage: ktprog\n"
    "The desktop program for the KETROVA serial programmer of one-time-programmable\n"
    "clock-generator chips: load a JEDEC fuse map, check that a chip is blank, program it,\n"
    "verify it, read chips back, edit single fuses.\n"
    "\n"
    "The programmer is on COM1 to COM4: the devices named in KTPROG_COM1 to KTPROG_COM4, else\n"
    "/dev/ttyS0 to /dev/ttyS3 (your user needs access to them: the dialout group). The port,\n"
    "the device type and the baud rate are kept in KT_FTG1.DAT beside the program, or in\n"
    "$XDG_CONFIG_HOME/ktprog/ (~/.config/ktprog/) where the program is installed.\n"
    "For scripts and production lines see ktprog-cli(1).\n"
    "\n"
    "  --help     print this text and end\n"
    "  --version  print the version and end\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ktprog V2.04\n");
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(HELP_TEXT, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    ui::Session ui(argc, argv);
    return WinMain(HINSTANCE(1), 0, "", SW_SHOWNORMAL);  // the program's one instance
}
