// The Device and Checksum panels: child dialogs in the main window's client area, right of the
// buttons. Their procedures place and fill them once; other parts have new texts shown in them.
#include "desktop/shell/status_panels.h"

#include <cstdio>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "desktop/shell/desktop.h"

using ui::ControlTemplate;
using ui::DialogTemplate;

namespace {

constexpr int PANEL_LEFT = 290;
constexpr int PANEL_TOP = 20;

// ---- The templates: child dialogs with a caption in the system font.
constexpr uint32_t LABEL = WS_CHILD | WS_VISIBLE | WS_GROUP;
constexpr uint32_t FIELD = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX;
constexpr uint32_t PANEL = WS_CHILD | WS_VISIBLE | WS_CAPTION;

const ControlTemplate deviceBox[] = {
    {"STATIC", "Mfr.  :", -1, 18, 6, 34, 9, LABEL | SS_RIGHT},
    {"STATIC", "", IDC_MFR_NAME, 59, 6, 63, 9, FIELD},
    {"STATIC", "Type  :", -1, 22, 19, 30, 9, LABEL | SS_RIGHT},
    {"STATIC", "", IDC_TYPE_NAME, 59, 19, 76, 9, FIELD},
    {"STATIC", "Adaptor  :", -1, 18, 32, 34, 9, LABEL | SS_RIGHT},
    {"STATIC", "", IDC_ADAPTOR_NAME, 59, 32, 63, 9, FIELD},
    {"STATIC", "I/O Base addr. :", -1, 4, 45, 51, 9, LABEL | SS_LEFT},
    {"STATIC", "", IDC_PORT_TEXT, 59, 45, 63, 9, FIELD},
    {"STATIC", "Baudrate :", -1, 18, 58, 34, 9, LABEL | SS_RIGHT},
    {"STATIC", "", IDC_BAUD_TEXT, 59, 58, 60, 9, FIELD},
};

const ControlTemplate mappingBox[] = {
    {"STATIC", "Buffer Checksum :", -1, 3, 3, 63, 8, LABEL | SS_LEFT},
    {"STATIC", "", IDC_CHECKSUM, 66, 4, 32, 8, FIELD},
};

const DialogTemplate panels[] = {
    {"DeviceBox", "Device", PANEL, 0, 0, 138, 72, deviceBox},
    {"MappingBox", "  Checksum ", PANEL, 0, 0, 100, 15, mappingBox},
};

}  // namespace

std::span<const DialogTemplate> PanelTemplates() {
    return panels;
}

BOOL DEVICEWNDPROC(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    RECT client;
    GetClientRect(app.mainWindow, &client);
    SetWindowPos(dialog, HWND_TOP, client.left + PANEL_LEFT, client.top + PANEL_TOP, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
    app.devicePanel = dialog;
    ShowDevice();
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
    app.checksumPanel = dialog;
    ShowChecksum();
    return TRUE;
}

void ShowDevice() {
    const DeviceType& type = app.selection.SelectedDeviceType();
    SetDlgItemText(app.devicePanel, IDC_MFR_NAME, app.selection.SelectedManufacturer().name);
    SetDlgItemText(app.devicePanel, IDC_TYPE_NAME, type.name);
    SetDlgItemText(app.devicePanel, IDC_ADAPTOR_NAME, type.adaptorName);
}

void ShowPort() {
    const LinkSettings& link = app.linkSettings;
    char text[32];
    std::snprintf(text, sizeof text, "COM%X(%X)", link.portIndex + 1, portBase[link.portIndex]);
    SetDlgItemText(app.devicePanel, IDC_PORT_TEXT, text);
    // The device the port stands for, where the user can find it without changing the text; and
    // the port the settings keep when it stands in for that one.
    std::string tip = PortDeviceText(link.portIndex + 1);
    if (const std::string standIn = StandInText(); !standIn.empty()) tip += "\n" + standIn;
    SetToolTip(GetDlgItem(app.devicePanel, IDC_PORT_TEXT), tip);
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(link.activeBaudRate));
    SetDlgItemText(app.devicePanel, IDC_BAUD_TEXT, text);
}

void ShowChecksum() {
    SetDlgItemText(app.checksumPanel, IDC_CHECKSUM,
                   ChecksumText(static_cast<uint16_t>(app.map.checksum)));
}
