// The Device and Checksum panels: child dialogs in the main window's client area, right of the
// buttons. Their procedures place and fill them once; other parts write new texts into them.
#include <cstdio>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "desktop/resources/velmo.h"
#include "desktop/shell/desktop.h"
#include "platform/system/serial.h"

namespace {

constexpr int PANEL_LEFT = 290;
constexpr int PANEL_TOP = 20;

}  // namespace

BOOL DEVICEWNDPROC(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    RECT client;
    GetClientRect(app.mainWindow, &client);
    SetWindowPos(dialog, HWND_TOP, client.left + PANEL_LEFT, client.top + PANEL_TOP, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
    const DeviceType& type = app.selection.SelectedDeviceType();
    SetDlgItemText(dialog, IDC_MFR_NAME, app.selection.SelectedManufacturer().name);
    SetDlgItemText(dialog, IDC_TYPE_NAME, type.name);
    SetDlgItemText(dialog, IDC_ADAPTOR_NAME, type.adaptorName);
    app.devicePanel = dialog;
    ShowPort();
    return TRUE;
}

// Placed one pixel below the Device panel's lower edge.
BOOL MAPPINGWNDPROC(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    RECT client;
    RECT device;
    GetClientRect(app.mainWindow, &client);
    GetWindowRect(app.devicePanel, &device);
    SetWindowPos(dialog, HWND_TOP, client.left + PANEL_LEFT,
                 client.top + (device.bottom - device.top) + PANEL_TOP + 1, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
    app.map.checksum = ComputeChecksum(app.map);
    ShowChecksum();
    return TRUE;
}

void ShowPort() {
    const LinkSettings& link = app.linkSettings;
    std::snprintf(app.outputText, sizeof app.outputText, "COM%X(%X)", link.portIndex + 1,
                  portBase[link.portIndex]);
    SetDlgItemText(app.devicePanel, IDC_PORT_TEXT, app.outputText);
    // The device the port stands for, where the user can find it without changing the text.
    SetToolTip(GetDlgItem(app.devicePanel, IDC_PORT_TEXT), PortDeviceText(link.portIndex + 1));
    std::snprintf(app.outputText, sizeof app.outputText, "%ld",
                  static_cast<long>(link.activeBaudRate));
    SetDlgItemText(app.devicePanel, IDC_BAUD_TEXT, app.outputText);
}

std::string PortDeviceText(int portNumber) {
    const PortDevice& device = app.portDevices[static_cast<size_t>(portNumber - 1)];
    const std::string port = "COM" + std::to_string(portNumber);
    switch (device.source) {
        case PortSource::Bound:
            return port + ": " + device.path + " (bound with ktprog-cli ports --bind)";
        case PortSource::Environment:
            return port + ": " + device.path + " (from KTPROG_" + port + ")";
        case PortSource::Standard:
            break;
    }
    return port + ": " + device.path;
}

void ShowChecksum() {
    SetDlgItemText(app.checksumPanel, IDC_CHECKSUM,
                   ChecksumText(static_cast<uint16_t>(app.map.checksum)));
}
