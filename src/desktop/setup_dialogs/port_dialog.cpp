// The port setup dialog: the present ports and the rates in two drop-down lists, and whether the
// programmer answers. Each OK reopens the chosen port, finds the programmer at the rate it was
// last switched to and switches it to the chosen one; the dialog stays open until Cancel.
//
// On this system a port is a device file, so the tool tips say which device each COM port
// stands for and, when a port cannot be opened, why not. The dialog keeps nothing of its own:
// what OK applies is the program's.
#include "desktop/setup_dialogs/port_dialog.h"

#include <cstdio>
#include <string>

#include "catalogue/catalogue.h"
#include "desktop/shell/desktop.h"
#include "link/bringup.h"
#include "link/port_diagnosis.h"
#include "link/serial_port.h"

using ui::ControlTemplate;
using ui::DialogTemplate;

namespace {

// ---- The template: the two drop-down lists, the programmer's status, OK and Cancel.
constexpr uint32_t TEXT = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr uint32_t DROP_DOWN = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
constexpr uint32_t DEFAULT_BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr uint32_t BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t MODAL = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

const ControlTemplate iodefBox[] = {
    {"STATIC", "COM :", -1, 4, 4, 45, 11, TEXT},
    {"COMBOBOX", "", IDC_PORT_LIST, 5, 15, 59, 48, DROP_DOWN},
    {"STATIC", "Baudrate :", -1, 5, 31, 45, 11, TEXT},
    {"COMBOBOX", "", IDC_BAUD_LIST, 5, 41, 45, 55, DROP_DOWN},
    {"STATIC", "Programmer status :", -1, 1, 65, 65, 11, TEXT},
    {"STATIC", "NOT Exist", IDC_PROGRAMMER_STATUS, 69, 66, 41, 11, TEXT},
    {"BUTTON", "OK", IDOK, 75, 14, 40, 14, DEFAULT_BUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 75, 34, 40, 14, BUTTON},
};

const DialogTemplate templates[] = {
    {PORT_DIALOG, "I/O Base address", MODAL | WS_VISIBLE, 95, 39, 118, 82, iodefBox,
     "MS Sans Serif", 8},
};

const char* const EXIST_TEXT = "EXIST";
const char* const NOT_EXIST_TEXT = "NOT EXIST";

// The port list's current entry's port index; `kept` when no entry is current (no port was
// present at start-up), so that OK never takes an index outside the port table.
int16_t ChosenPort(HWND dialog, int16_t kept) {
    LRESULT entry = SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_GETCURSEL, 0, 0);
    if (entry == CB_ERR) return kept;
    LRESULT index =
        SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_GETITEMDATA, static_cast<WPARAM>(entry), 0);
    return index >= 0 && index < portCount ? static_cast<int16_t>(index) : kept;
}

int16_t ChosenRate(HWND dialog, int16_t kept) {
    LRESULT entry = SendDlgItemMessage(dialog, IDC_BAUD_LIST, CB_GETCURSEL, 0, 0);
    return entry >= 0 && entry < baudCount ? static_cast<int16_t>(entry) : kept;
}

// The port list's own tip names the device of the entry shown, and the port the settings keep
// where another stands in for it.
void ShowChosenDevice(HWND dialog) {
    LRESULT entry = SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_GETCURSEL, 0, 0);
    HWND list = GetDlgItem(dialog, IDC_PORT_LIST);
    std::string tip = entry == CB_ERR ? std::string() : PortDeviceText(ChosenPort(dialog, 0) + 1);
    if (const std::string standIn = StandInText(); !standIn.empty())
        tip += (tip.empty() ? "" : "\n") + standIn;
    SetToolTip(list, tip);
}

// The port's device and, when the link's port is not open, why not (as the command line says
// it), for the tip of the status field: "COM3: /dev/ttyS2: no such device; connect the
// adapter, ...", "COM2: /dev/ttyUSB0: busy: held by minicom (pid 4242); close it and try again".
std::string PortOpenText(const SerialLink& link, int portNumber) {
    const std::string port = "COM" + std::to_string(portNumber) + ": ";
    if (link.IsOpen()) return port + link.devicePath();
    // Closed after an open that worked (or never opened): nothing went wrong with the device.
    if (link.openError() == 0 && link.portHandle() == -1)
        return port + app.portDevices[static_cast<size_t>(portNumber - 1)].path + ": not open";
    // Looked at afresh: a port closed since its open failed keeps that open's error but not its
    // result, and what holds a busy device may have changed since.
    const std::string why = OpenFailureText(DiagnoseDevice(link.devicePath()));
    return port + link.devicePath() + ": " + (why.empty() ? "not open" : why);
}

// "EXIST" or "NOT EXIST", with the port's device, and what went wrong, in the field's tip.
void ShowStatus(HWND dialog, bool exists) {
    const LinkSettings& link = app.linkSettings;
    SetDlgItemText(dialog, IDC_PROGRAMMER_STATUS, exists ? EXIST_TEXT : NOT_EXIST_TEXT);
    std::string tip = PortOpenText(app.link, link.portIndex + 1);
    if (exists)
        tip += ", " + std::to_string(link.activeBaudRate) + " baud";
    else if (app.link.IsOpen())
        tip += ": the programmer does not answer, or does not identify itself";
    SetToolTip(GetDlgItem(dialog, IDC_PROGRAMMER_STATUS), tip);
}

void Initialise(HWND dialog) {
    const LinkSettings& link = app.linkSettings;
    // A port bound (or a variable set) since start-up counts from here on.
    LoadPortDevices();
    char text[32];
    for (int16_t i = 0; i < portCount; ++i) {
        if (app.ports.portPresent[i] != 1) continue;
        std::snprintf(text, sizeof text, "COM %d (%X)", i + 1, portBase[i]);
        LRESULT entry = SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(text));
        SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_SETITEMDATA, static_cast<WPARAM>(entry), i);
        SetItemToolTip(GetDlgItem(dialog, IDC_PORT_LIST), static_cast<int>(entry),
                       PortDeviceText(i + 1));
        if (i == link.portIndex)
            SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    }
    ShowChosenDevice(dialog);
    for (int16_t i = 0; i < baudCount; ++i) {
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(baudRates[i]));
        SendDlgItemMessage(dialog, IDC_BAUD_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendDlgItemMessage(dialog, IDC_BAUD_LIST, CB_SETCURSEL, static_cast<WPARAM>(link.baudIndex), 0);
    // On the port that is open; with none open this fails at once.
    ShowStatus(dialog, ConnectProgrammer(app.link, link, link.baudIndex) == LINK_UP);
}

// The choice takes effect: the chosen port is opened afresh, the programmer looked for at the
// rate it was last switched to and switched to the chosen one. Another port than the one in
// force is the user's choice, which the settings file keeps from now on.
void Apply(HWND dialog) {
    LinkSettings& link = app.linkSettings;
    ClosePort(app.link);
    const HCURSOR saved = ShowWaitCursor();
    const int16_t previousIndex = link.baudIndex;
    const int16_t previousPort = link.portIndex;
    link.baudIndex = ChosenRate(dialog, link.baudIndex);
    link.portIndex = ChosenPort(dialog, link.portIndex);
    link.activeBaudRate = baudRates[link.baudIndex];
    if (link.portIndex != previousPort) KeepPortInForce();
    LoadPortDevices();
    OpenPort(app.link, app.portDevices, static_cast<uint16_t>(link.portIndex + 1));
    ShowStatus(dialog, ConnectProgrammer(app.link, link, previousIndex) == LINK_UP);

    ShowPort();
    ShowChosenDevice(dialog);
    SetCursor(saved);
}

}  // namespace

std::span<const DialogTemplate> PortDialogTemplates() {
    return templates;
}

BOOL IODEFWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        Initialise(dialog);
        return TRUE;  // the focus goes where the dialog puts it first
    }
    if (message != WM_COMMAND) return FALSE;
    const UINT code = HIWORD(static_cast<uintptr_t>(lParam));
    switch (LOWORD(wParam)) {
        case IDOK:
            Apply(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        case IDC_PORT_LIST:
        case IDC_BAUD_LIST:
            // A new selection takes effect only at OK; a double click is OK.
            if (code == CBN_DBLCLK) SendMessage(dialog, WM_COMMAND, IDOK, 0);
            if (code == CBN_SELCHANGE && LOWORD(wParam) == IDC_PORT_LIST) ShowChosenDevice(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}
