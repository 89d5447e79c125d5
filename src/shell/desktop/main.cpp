// ktprog: the desktop program.
#include "platform/ui/ui.h"
#include "shell/desktop/desktop.h"

int main(int argc, char** argv) {
    UiSession ui(argc, argv);
    return WinMain(1, 0, "", SW_SHOWNORMAL);
}
