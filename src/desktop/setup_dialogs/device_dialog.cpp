// The device selection dialog: the manufacturer and type lists, the choice above them, and OK,
// which makes a different choice the program's device type with a blank map of its own.
#include <cstring>
#include <span>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "desktop/resources/velmo.h"
#include "desktop/setup_dialogs/setup_dialogs.h"
#include "desktop/shell/desktop.h"

namespace {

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
int16_t CurrentManufacturer(HWND dialog) {
    return CurrentIndex(dialog, IDC_MFR_LIST, app.workingManufacturer,
                        app.selection.catalogue->ManufacturerCount());
}
int16_t CurrentType(HWND dialog) {
    return CurrentIndex(dialog, IDC_TYPE_LIST, app.workingType,
                        Maker(app.workingManufacturer).TypeCount());
}

// The type list of manufacturer `m` with its selected type current.
void ShowTypes(HWND dialog, int16_t m) {
    const Manufacturer& manufacturer = Maker(m);
    FillList(dialog, IDC_TYPE_LIST, manufacturer.types);
    SelectName(dialog, IDC_TYPE_LIST, manufacturer.types[app.selection.selectedType[m]].name);
}

void Initialise(HWND dialog) {
    const Selection& selection = app.selection;
    FillList(dialog, IDC_MFR_LIST, selection.catalogue->manufacturers);
    SelectName(dialog, IDC_MFR_LIST, selection.SelectedManufacturer().name);
    ShowTypes(dialog, selection.selectedManufacturer);
    SetDlgItemText(dialog, IDC_WORKING_MFR, selection.SelectedManufacturer().name);
    SetDlgItemText(dialog, IDC_WORKING_TYPE, selection.SelectedDeviceType().name);
    app.workingManufacturer = selection.selectedManufacturer;
    app.workingType = selection.SelectedTypeIndex();
}

void ManufacturerChanged(HWND dialog) {
    app.workingManufacturer = CurrentManufacturer(dialog);
    const int16_t m = app.workingManufacturer;
    SendDlgItemMessage(dialog, IDC_TYPE_LIST, LB_RESETCONTENT, 0, 0);
    ShowTypes(dialog, m);
    app.workingType = app.selection.selectedType[m];
    SetDlgItemText(dialog, IDC_WORKING_MFR, Maker(m).name);
    SetDlgItemText(dialog, IDC_WORKING_TYPE, Maker(m).types[app.workingType].name);
}

void TypeChanged(HWND dialog) {
    app.workingType = CurrentType(dialog);
    SetDlgItemText(dialog, IDC_WORKING_TYPE,
                   Maker(app.workingManufacturer).types[app.workingType].name);
}

// A different choice becomes the program's device type: the Device panel follows, and the map
// starts blank in the new geometry with the new type's fixed fuses and checksum. The choice in
// force changes nothing.
void Confirm(HWND dialog) {
    Selection& selection = app.selection;
    if (app.workingManufacturer == selection.selectedManufacturer &&
        app.workingType == selection.SelectedTypeIndex()) {
        EndDialog(dialog, 1);
        return;
    }
    selection.selectedManufacturer = app.workingManufacturer = CurrentManufacturer(dialog);
    app.workingType = CurrentType(dialog);
    selection.SelectType(app.workingType);

    const DeviceType& type = selection.SelectedDeviceType();
    SetDlgItemText(app.devicePanel, IDC_MFR_NAME, selection.SelectedManufacturer().name);
    SetDlgItemText(app.devicePanel, IDC_TYPE_NAME, type.name);
    SetDlgItemText(app.devicePanel, IDC_ADAPTOR_NAME, type.adaptorName);

    SetGeometry(app.map, selection);
    ForgetDifferences();  // another type
    if (app.map.FuseBuffer)
        std::memset(app.map.FuseBuffer.data(), FUSE_0,
                    static_cast<size_t>(app.map.fuseGeometry.totalFuses));
    app.map.checksum = ComputeChecksum(app.map);
    ShowChecksum();
    EndDialog(dialog, 1);
}

}  // namespace

BOOL MFRTYPEWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        Initialise(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const UINT code = HIWORD(static_cast<uintptr_t>(lParam));
    switch (LOWORD(wParam)) {
        case IDC_MFR_LIST:
            if (code != LBN_SELCHANGE) return FALSE;
            ManufacturerChanged(dialog);
            return TRUE;
        case IDC_TYPE_LIST:
            if (code == LBN_SELCHANGE) {
                TypeChanged(dialog);
                return TRUE;
            }
            if (code == LBN_DBLCLK) {
                SendMessage(dialog, WM_COMMAND, IDOK, 0);
                return TRUE;
            }
            return FALSE;
        case IDOK:
            Confirm(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}
