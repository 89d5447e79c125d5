// ktprog: the desktop program. `ktprog [FILE]` loads FILE once it has started, as File > Load
// does (a file manager opens a JEDEC file with it); --version and --help, which a packaged
// program is asked for, are answered on the standard output without opening a window.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/catalogue.h"
#include "desktop/main_window/main_window.h"
#include "desktop/state/program_state.h"

namespace {

const char* const HELP_TEXT =
    "Usage: ktprog [FILE]\n"
    "The desktop program for the KETROVA serial programmer of one-time-programmable\n"
    "clock-generator chips: load a JEDEC fuse map, check that a chip is blank, program it,\n"
    "verify it, read chips back, edit single fuses. FILE, when given, is loaded at start as\n"
    "File > Load loads it.\n"
    "\n"
    "The programmer is on COM1 to COM4: the devices named in KTPROG_COM1 to KTPROG_COM4, else\n"
    "the devices bound with 'ktprog-cli ports --bind' ($XDG_CONFIG_HOME/ktprog/ports), else\n"
    "/dev/ttyS0 to /dev/ttyS3 (your user needs access to them: the dialout group). The port,\n"
    "the device type and the baud rate are kept in KT_FTG1.DAT beside the program, or in\n"
    "$XDG_CONFIG_HOME/ktprog/ (~/.config/ktprog/) where the program is installed.\n"
    "For scripts and production lines see ktprog-cli(1).\n"
    "\n"
    "  --help     print this text and end\n"
    "  --version  print the version and end\n";

int Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The first word that is no option is the file; "--" ends the options.
std::string FileArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return i + 1 < argc ? argv[i + 1] : "";
        if (argv[i][0] != '-') return argv[i];
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--version") == 0)
            return Print(std::string("ktprog ") + KTPROG_VERSION + "\n" +
                         "The window's title and the About box say " + shortVersionText +
                         ": the version of the programmer's screens and protocol this "
                         "program follows.\n");
        if (std::strcmp(argv[i], "--help") == 0) return Print(HELP_TEXT);
    }
    QApplication application(argc, argv);  // takes the windowing system's own options out of argv
    QApplication::setApplicationName("ktprog");
    QApplication::setDesktopFileName("ktprog");
    // The icon the package installs, else the one drawn into the program at build time.
    QApplication::setWindowIcon(QIcon::fromTheme("ktprog", QIcon(":/ktprog/program_icon.png")));
    ProgramState state;
    state.startFile = FileArgument(argc, argv);
    MainWindow window(state);
    if (!window.Start()) return 0;
    return QApplication::exec();
}
