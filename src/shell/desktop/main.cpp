// ktprog: the desktop program.
#include "platform/ui/ui.h"
#include "shell/desktop/desktop.h"

int main(int argc, char** argv) {
    ui::Session ui(argc, argv);
    return WinMain(HINSTANCE(1), 0, "", SW_SHOWNORMAL);  // the program's one instance
}
