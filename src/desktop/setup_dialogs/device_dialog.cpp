// The device selection dialog: the manufacturer and type lists, the choice above them, and OK,
// which makes a different choice the program's device type with a blank map of its own. The
// choice made in the lists is the dialog's own (WorkingChoice) until OK.
#include "desktop/setup_dialogs/device_dialog.h"

#include <cstring>
#include <span>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "desktop/shell/desktop.h"

using ui::ControlTemplate;
using ui::DialogTemplate;

namespace {

// ---- The template: the choice above, the two lists below, OK and Cancel on the right.
constexpr uint32_t TEXT = WS_CHILD | WS_VISIBLE | WS_GROUP;
constexpr uint32_t VALUE = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX;
constexpr uint32_t LIST = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY;
constexpr uint32_t DEFAULT_BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr uint32_t BUTTON = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t MODAL = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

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

const DialogTemplate templates[] = {
    {DEVICE_DIALOG, "Mfr./Type  Select", MODAL, 40, 20, 164, 100, mfrTypeBox},
};

// ---- The lists
LPARAM TextParam(const char* text) {
    return reinterpret_cast<LPARAM>(text);
}

// Adds the names in catalogue order; each item carries its catalogue index. The names of one
// list are distinct and none begins another, so a name finds its own item.
template <typename Entry>
void FillList(HWND dialog, int list, std::span<const Entry> entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        SendDlgItemMessage(dialog, list, LB_ADDSTRING, 0, TextParam(entries[i].name));
        LRESULT item = SendDlgItemMessage(dialog, list, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                          TextParam(entries[i].name));
        SendDlgItemMessage(dialog, list, LB_SETITEMDATA, static_cast<WPARAM>(item), i);
    }
}

// The manufacturer `m` of the catalogue the program's selection is made on.
const Manufacturer& Maker(int16_t m) {
    return app.selection.catalogue->manufacturers[m];
}

void SelectName(HWND dialog, int list, const char* name) {
    LRESULT item =
        SendDlgItemMessage(dialog, list, LB_FINDSTRING, static_cast<WPARAM>(-1), TextParam(name));
    SendDlgItemMessage(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

// The catalogue index of the list's current item; `kept` when no item is current, so that no
// index outside the catalogue is ever taken.
int16_t CurrentIndex(HWND dialog, int list, int16_t kept, int count) {
    LRESULT item = SendDlgItemMessage(dialog, list, LB_GETCURSEL, 0, 0);
    if (item == LB_ERR) return kept;
    LRESULT index = SendDlgItemMessage(dialog, list, LB_GETITEMDATA, static_cast<WPARAM>(item), 0);
    return index >= 0 && index < count ? static_cast<int16_t>(index) : kept;
}
int16_t CurrentManufacturer(HWND dialog, const WorkingChoice& choice) {
    return CurrentIndex(dialog, IDC_MFR_LIST, choice.manufacturer,
                        app.selection.catalogue->ManufacturerCount());
}
int16_t CurrentType(HWND dialog, const WorkingChoice& choice) {
    return CurrentIndex(dialog, IDC_TYPE_LIST, choice.type, Maker(choice.manufacturer).TypeCount());
}

// The type list of manufacturer `m` with its selected type current.
void ShowTypes(HWND dialog, int16_t m) {
    const Manufacturer& manufacturer = Maker(m);
    FillList(dialog, IDC_TYPE_LIST, manufacturer.types);
    SelectName(dialog, IDC_TYPE_LIST, manufacturer.types[app.selection.selectedType[m]].name);
}

// ---- Messages
void Initialise(HWND dialog, WorkingChoice& choice) {
    const Selection& selection = app.selection;
    FillList(dialog, IDC_MFR_LIST, selection.catalogue->manufacturers);
    SelectName(dialog, IDC_MFR_LIST, selection.SelectedManufacturer().name);
    ShowTypes(dialog, selection.selectedManufacturer);
    SetDlgItemText(dialog, IDC_WORKING_MFR, selection.SelectedManufacturer().name);
    SetDlgItemText(dialog, IDC_WORKING_TYPE, selection.SelectedDeviceType().name);
    choice.manufacturer = selection.selectedManufacturer;
    choice.type = selection.SelectedTypeIndex();
}

void ManufacturerChanged(HWND dialog, WorkingChoice& choice) {
    choice.manufacturer = CurrentManufacturer(dialog, choice);
    const int16_t m = choice.manufacturer;
    SendDlgItemMessage(dialog, IDC_TYPE_LIST, LB_RESETCONTENT, 0, 0);
    ShowTypes(dialog, m);
    choice.type = app.selection.selectedType[m];
    SetDlgItemText(dialog, IDC_WORKING_MFR, Maker(m).name);
    SetDlgItemText(dialog, IDC_WORKING_TYPE, Maker(m).types[choice.type].name);
}

void TypeChanged(HWND dialog, WorkingChoice& choice) {
    choice.type = CurrentType(dialog, choice);
    SetDlgItemText(dialog, IDC_WORKING_TYPE, Maker(choice.manufacturer).types[choice.type].name);
}

// A different choice becomes the program's device type: the Device panel follows, and the map
// starts blank in the new geometry with the new type's fixed fuses and checksum. The choice in
// force changes nothing.
void Confirm(HWND dialog, WorkingChoice& choice) {
    Selection& selection = app.selection;
    if (choice.manufacturer == selection.selectedManufacturer &&
        choice.type == selection.SelectedTypeIndex()) {
        EndDialog(dialog, 1);
        return;
    }
    selection.selectedManufacturer = choice.manufacturer = CurrentManufacturer(dialog, choice);
    choice.type = CurrentType(dialog, choice);
    selection.SelectType(choice.type);
    ShowDevice();

    SetGeometry(app.map, selection);
    ForgetDifferences();  // another type
    ForgetMapRefusals();  // and a blank map
    if (app.map.FuseBuffer)
        std::memset(app.map.FuseBuffer.data(), FUSE_0,
                    static_cast<size_t>(app.map.fuseGeometry.totalFuses));
    app.map.checksum = ComputeChecksum(app.map);
    ShowChecksum();
    EndDialog(dialog, 1);
}

}  // namespace

std::span<const DialogTemplate> DeviceDialogTemplates() {
    return templates;
}

BOOL MFRTYPEWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        WorkingChoice* choice = NewWindowData<WorkingChoice>(dialog);
        if (choice) Initialise(dialog, *choice);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    WorkingChoice* choice = WindowData<WorkingChoice>(dialog);
    if (!choice) return FALSE;
    const UINT code = HIWORD(static_cast<uintptr_t>(lParam));
    switch (LOWORD(wParam)) {
        case IDC_MFR_LIST:
            if (code != LBN_SELCHANGE) return FALSE;
            ManufacturerChanged(dialog, *choice);
            return TRUE;
        case IDC_TYPE_LIST:
            if (code == LBN_SELCHANGE) {
                TypeChanged(dialog, *choice);
                return TRUE;
            }
            if (code == LBN_DBLCLK) {
                SendMessage(dialog, WM_COMMAND, IDOK, 0);
                return TRUE;
            }
            return FALSE;
        case IDOK:
            Confirm(dialog, *choice);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}
