// The About box: the model line, the program's file name and version, and the driver version
// that the programmer is asked for each time the box opens.
#include <cstdint>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "desktop/resources/velmo.h"
#include "desktop/setup_dialogs/setup_dialogs.h"
#include "desktop/shell/desktop.h"
#include "link/protocol.h"

BOOL ABOUT(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemText(dialog, IDC_MODEL, modelText);
        SetDlgItemText(dialog, IDC_PROGRAM_VERSION, app.paths.programName + " " + shortVersionText);
        // Bytes that never come read as 0: no programmer shows V0.00.
        uint8_t major = 0;
        uint8_t minor = 0;
        QueryDriverVersion(app.link, major, minor);
        std::snprintf(app.outputText, sizeof app.outputText, "Driver version : V%d.%02d", major,
                      minor);
        SetDlgItemText(dialog, IDC_DRIVER_VERSION, app.outputText);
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
