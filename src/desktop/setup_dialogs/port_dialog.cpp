// The port setup dialog: the present ports and the rates in two drop-down lists, and whether the
// programmer answers. Each OK reopens the chosen port, finds the programmer at the rate it was
// last switched to and switches it to the chosen one; the dialog stays open until Cancel.
//
// On this system a port is a device file, so the tool tips say which device each COM port
// stands for and, when a port cannot be opened, why not.
#include <cerrno>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "desktop/resources/velmo.h"
#include "desktop/setup_dialogs/setup_dialogs.h"
#include "desktop/shell/desktop.h"
#include "link/bringup.h"
#include "link/serial_port.h"
#include "platform/system/files.h"
#include "platform/system/serial.h"

namespace {

const char* const EXIST_TEXT = "EXIST";
const char* const NOT_EXIST_TEXT = "NOT EXIST";

// Why opening a port failed, from the system's error, else from the open's code.
std::string OpenFailure(int code, int error) {
    switch (error) {
        case 0:
            break;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "no such device";
        case EBUSY:
        case EWOULDBLOCK:
            return "in use by another program";
        case EIO:
            return "no serial port hardware behind it";
        case EACCES:
        case EPERM:
            return "permission denied\nYour user needs to be in the dialout group:\n"
                   "sudo usermod -aG dialout $USER, then log in again.";
        case ENOTTY:
            return "not a serial device";
        default:
            return ErrorText(error);
    }
    switch (code) {
        case IE_BADID:
            return "no such device";
        case IE_OPEN:
            return "in use by another program";
        case IE_HARDWARE:
            return "no serial port hardware behind it";
        default:
            return "cannot be opened";
    }
}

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

// The port list's own tip names the device of the entry shown.
void ShowChosenDevice(HWND dialog) {
    LRESULT entry = SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_GETCURSEL, 0, 0);
    HWND list = GetDlgItem(dialog, IDC_PORT_LIST);
    SetToolTip(list, entry == CB_ERR ? std::string() : PortDeviceText(ChosenPort(dialog, 0) + 1));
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
    for (int16_t i = 0; i < portCount; ++i) {
        if (app.ports.portPresent[i] != 1) continue;
        std::snprintf(app.outputText, sizeof app.outputText, "COM %d (%X)", i + 1, portBase[i]);
        LRESULT entry = SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(app.outputText));
        SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_SETITEMDATA, static_cast<WPARAM>(entry), i);
        SetItemToolTip(GetDlgItem(dialog, IDC_PORT_LIST), static_cast<int>(entry),
                       PortDeviceText(i + 1));
        if (i == link.portIndex)
            SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    }
    ShowChosenDevice(dialog);
    for (int16_t i = 0; i < baudCount; ++i) {
        std::snprintf(app.outputText, sizeof app.outputText, "%ld",
                      static_cast<long>(baudRates[i]));
        SendDlgItemMessage(dialog, IDC_BAUD_LIST, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(app.outputText));
    }
    SendDlgItemMessage(dialog, IDC_BAUD_LIST, CB_SETCURSEL, static_cast<WPARAM>(link.baudIndex), 0);
    // On the port that is open; with none open this fails at once.
    ShowStatus(dialog, ConnectProgrammer(app.link, link, link.baudIndex) == LINK_UP);
}

// The choice takes effect: the chosen port is opened afresh, the programmer looked for at the
// rate it was last switched to and switched to the chosen one.
void Apply(HWND dialog) {
    LinkSettings& link = app.linkSettings;
    ClosePort(app.link);
    app.waitCursor = LoadCursor(0, IDC_WAIT);
    app.savedCursor = SetCursor(app.waitCursor);
    const int16_t previousIndex = link.baudIndex;
    link.baudIndex = ChosenRate(dialog, link.baudIndex);
    link.portIndex = ChosenPort(dialog, link.portIndex);
    link.activeBaudRate = baudRates[link.baudIndex];
    LoadPortDevices();
    OpenPort(app.link, app.portDevices, static_cast<uint16_t>(link.portIndex + 1));
    ShowStatus(dialog, ConnectProgrammer(app.link, link, previousIndex) == LINK_UP);

    ShowPort();
    SetCursor(app.savedCursor);
}

}  // namespace

std::string PortOpenText(const SerialLink& link, int portNumber) {
    const std::string port = "COM" + std::to_string(portNumber) + ": ";
    if (link.IsOpen()) return port + link.devicePath();
    // Closed after an open that worked (or never opened): nothing went wrong with the device.
    if (link.openError() == 0 && link.portHandle() == -1)
        return port + app.portDevices[static_cast<size_t>(portNumber - 1)].path + ": not open";
    return port + link.devicePath() + ": " + OpenFailure(link.portHandle(), link.openError());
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
