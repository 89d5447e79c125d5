// The templates of the setup dialogs: device selection "MfrTypeBox", port setup "IODEF_Box" and
// the About box "AboutBox".
#include "desktop/resources/resources.h"
#include "desktop/resources/velmo.h"
#include "platform/ui/ui.h"

using ui::ControlTemplate;
using ui::DialogTemplate;

namespace {

constexpr uint32_t TEXT = WS_CHILD | WS_VISIBLE | WS_GROUP;
// For texts filled in at run time: SS_NOPREFIX shows an & in a name as it is, where a plain label
// would take it as the mark of a shortcut letter.
constexpr uint32_t VALUE = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX;
// Without LBS_NOTIFY a list box does not tell its dialog about selections and double clicks.
constexpr uint32_t LIST = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY;
// The user can pick an entry but not type one. A drop-down's height in the tables counts the
// opened list: the port list at 15 with height 48 reaches down to 63, across the baud rate row
// that starts at 31.
constexpr uint32_t DROP_DOWN = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
// The button that Enter presses; each dialog here gives this style to OK alone.
constexpr uint32_t DEFAULT_BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr uint32_t BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t CENTRED = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER | SS_NOPREFIX;

constexpr uint32_t MODAL = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// ---- Device selection: the choice above, the two lists below, OK and Cancel on the right.
const ControlTemplate mfrTypeBox[] = {
    {"STATIC", "Mfr. :", -1, 7, 7, 17, 8, TEXT | SS_LEFT},
    {"STATIC", "", IDC_WORKING_MFR, 26, 8, 62, 8, VALUE},
    {"STATIC", "Type :", -1, 4, 19, 25, 8, TEXT | SS_LEFT},
    {"STATIC", "", IDC_WORKING_TYPE, 26, 20, 100, 8, VALUE},
    {"STATIC", "Mfr. List :", -1, 4, 35, 35, 8, TEXT | SS_LEFT},
    {"LISTBOX", "", IDC_MFR_LIST, 3, 46, 57, 53, LIST},
    {"STATIC", "Type List :", -1, 67, 35, 42, 8, TEXT | SS_LEFT},
    {"LISTBOX", "", IDC_TYPE_LIST, 67, 46, 94, 50, LIST},
    {"BUTTON", "OK", IDOK, 131, 6, 30, 11, DEFAULT_BUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 131, 21, 30, 11, BUTTON},
};

// ---- Port setup: the two drop-down lists, the programmer's status, OK and Cancel.
const ControlTemplate iodefBox[] = {
    {"STATIC", "COM :", -1, 4, 4, 45, 11, TEXT | SS_LEFT},
    {"COMBOBOX", "", IDC_PORT_LIST, 5, 15, 59, 48, DROP_DOWN},
    {"STATIC", "Baudrate :", -1, 5, 31, 45, 11, TEXT | SS_LEFT},
    {"COMBOBOX", "", IDC_BAUD_LIST, 5, 41, 45, 55, DROP_DOWN},
    {"STATIC", "Programmer status :", -1, 1, 65, 65, 11, TEXT | SS_LEFT},
    {"STATIC", "NOT Exist", IDC_PROGRAMMER_STATUS, 69, 66, 41, 11, TEXT | SS_LEFT},
    {"BUTTON", "OK", IDOK, 75, 14, 40, 14, DEFAULT_BUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 75, 34, 40, 14, BUTTON},
};

// ---- About: three centred lines filled at opening, and OK.
const ControlTemplate aboutBox[] = {
    {"STATIC", "", IDC_MODEL, 5, 6, 115, 12, CENTRED},
    {"STATIC", "", IDC_PROGRAM_VERSION, 5, 26, 115, 12, CENTRED},
    {"STATIC", "", IDC_DRIVER_VERSION, 5, 46, 115, 12, CENTRED},
    {"BUTTON", "OK", IDOK, 45, 69, 32, 14, DEFAULT_BUTTON},
};

// The four numbers after the style are x, y, width and height, and the controls are placed
// relative to the dialog. They have to fit inside it: the type list at 67 with width 94 ends at
// 161 of 164. Only the port setup names a font; the other rows leave those members at their
// defaults.
const DialogTemplate setupDialogs[] = {
    {"MfrTypeBox", "Mfr./Type  Select", MODAL, 40, 20, 164, 100, mfrTypeBox},
    {"IODEF_Box", "I/O Base address", MODAL | WS_VISIBLE, 95, 39, 118, 82, iodefBox,
     "MS Sans Serif", 8},
    {"AboutBox", "About", MODAL, 10, 15, 126, 88, aboutBox},
};

}  // namespace

// The templates refer to the control arrays above, which are static like the table, so a caller
// may keep the span.
std::span<const DialogTemplate> SetupDialogResources() {
    return setupDialogs;
}
