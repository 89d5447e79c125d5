// The About box: the model line, the program's file name and version, and the driver version
// that the programmer is asked for each time the box opens. It keeps nothing.
#include "desktop/setup_dialogs/about_box.h"

#include <cstdint>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "desktop/shell/desktop.h"
#include "link/protocol.h"

using ui::ControlTemplate;
using ui::DialogTemplate;

namespace {

// Three centred lines filled at opening, and OK.
constexpr uint32_t CENTRED = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER | SS_NOPREFIX;
constexpr uint32_t DEFAULT_BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr uint32_t MODAL = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

const ControlTemplate aboutBox[] = {
    {"STATIC", "", IDC_MODEL, 5, 6, 115, 12, CENTRED},
    {"STATIC", "", IDC_PROGRAM_VERSION, 5, 26, 115, 12, CENTRED},
    {"STATIC", "", IDC_DRIVER_VERSION, 5, 46, 115, 12, CENTRED},
    {"BUTTON", "OK", IDOK, 45, 69, 32, 14, DEFAULT_BUTTON},
};

const DialogTemplate templates[] = {
    {ABOUT_BOX, "About", MODAL, 10, 15, 126, 88, aboutBox},
};

}  // namespace

std::span<const DialogTemplate> AboutBoxTemplates() {
    return templates;
}

BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemText(dialog, IDC_MODEL, modelText);
        SetDlgItemText(dialog, IDC_PROGRAM_VERSION, app.paths.programName + " " + shortVersionText);
        // Bytes that never come read as 0: no programmer shows V0.00.
        uint8_t major = 0;
        uint8_t minor = 0;
        QueryDriverVersion(app.link, major, minor);
        char text[40];
        std::snprintf(text, sizeof text, "Driver version : V%d.%02d", major, minor);
        SetDlgItemText(dialog, IDC_DRIVER_VERSION, text);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}
