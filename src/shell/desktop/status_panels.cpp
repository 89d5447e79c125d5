// The Device and Checksum panels: child dialogs in the main window's client area, right of the
// buttons. Their procedures place and fill them once; other parts write new texts into them.
#include <cstdio>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_buffer.h"
#include "resources/velmo.h"
#include "shell/desktop/desktop.h"

namespace {

constexpr int PANEL_LEFT = 290;
constexpr int PANEL_TOP = 20;

}  // namespace

BOOL DEVICEWNDPROC(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    RECT client;
    GetClientRect(mainWindow, &client);
    SetWindowPos(dialog, HWND_TOP, client.left + PANEL_LEFT, client.top + PANEL_TOP, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
    const DeviceType& type = SelectedDeviceType();
    SetDlgItemText(dialog, IDC_MFR_NAME, SelectedManufacturer().name);
    SetDlgItemText(dialog, IDC_TYPE_NAME, type.name);
    SetDlgItemText(dialog, IDC_ADAPTOR_NAME, type.adaptorName);
    std::snprintf(outputText, sizeof outputText, "COM%X(%X)", linkSettings.portIndex + 1,
                  portBase[linkSettings.portIndex]);
    SetDlgItemText(dialog, IDC_PORT_TEXT, outputText);
    std::snprintf(outputText, sizeof outputText, "%ld",
                  static_cast<long>(linkSettings.activeBaudRate));
    SetDlgItemText(dialog, IDC_BAUD_TEXT, outputText);
    return TRUE;
}

// Placed one pixel below the Device panel's lower edge.
BOOL MAPPINGWNDPROC(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    RECT client;
    RECT device;
    GetClientRect(mainWindow, &client);
    GetWindowRect(devicePanel, &device);
    SetWindowPos(dialog, HWND_TOP, client.left + PANEL_LEFT,
                 client.top + (device.bottom - device.top) + PANEL_TOP + 1, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
    checksum = ComputeChecksum();
    ShowChecksum();
    return TRUE;
}

void ShowChecksum() {
    std::snprintf(outputText, sizeof outputText, "%04hX", static_cast<unsigned short>(checksum));
    SetDlgItemText(checksumPanel, IDC_CHECKSUM, outputText);
}
