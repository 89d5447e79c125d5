// The editor's menu commands: Fill sets every fuse of the map to '1' or '0' through the "FILL_BOX"
// dialog, CalcSum computes the fuse checksum and shows it in a box, Exit keeps the editor's
// position for the next opening and closes the window (Escape in the editor sends it too).
#include <algorithm>
#include <cstdio>

#include "catalogue/fuse_map.h"
#include "desktop/editor/editor.h"
#include "desktop/resources/commands.h"
#include "desktop/shell/desktop.h"

using ui::ControlTemplate;
using ui::DialogTemplate;
using ui::MenuItemTemplate;
using ui::MenuTemplate;

namespace {

// ---- The menu of the editor's window class, with three commands directly on the bar.
const MenuItemTemplate editorMenu[] = {
    {"&Fill", IDM_FILL},
    {"&CalcSum", IDM_CALCSUM},
    {"E&xit", IDM_EXIT},
};

const MenuTemplate menus[] = {
    {"EditorMenu", editorMenu},
};

// ---- The Fill dialog: "Fill 0" stands above "Fill 1" in the group box; neither push button is
// a default button.
constexpr uint32_t CONTROL = WS_CHILD | WS_VISIBLE;
const ControlTemplate fillBox[] = {
    {"BUTTON", "Fill 1", IDC_FILL_1, 15, 43, 39, 10,
     CONTROL | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {"BUTTON", "Fill 0", IDC_FILL_0, 14, 20, 39, 10, CONTROL | BS_AUTORADIOBUTTON | WS_TABSTOP},
    {"BUTTON", "OK", IDOK, 81, 18, 40, 14, CONTROL | BS_PUSHBUTTON | WS_TABSTOP},
    {"BUTTON", "Cancel", IDCANCEL, 81, 44, 40, 14, CONTROL | BS_PUSHBUTTON | WS_TABSTOP},
    {"BUTTON", "Buffer", IDC_FILL_GROUP, 4, 7, 70, 56, CONTROL | BS_GROUPBOX},
};

const DialogTemplate dialogs[] = {
    {FILL_DIALOG, "FILL", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 21, 28,
     125, 74, fillBox, "MS Sans Serif", 8},
};

void Fill(HWND window) {
    DLGPROC procedure = MakeProcInstance(FILLWNDPROC, app.instance);
    DialogBox(app.instance, FILL_DIALOG, window, procedure);
    FreeProcInstance(procedure);
}

// Computing the checksum forces the type's fixed fuses back into the map first; the cells show
// them at the editor's next repaint. The Checksum panel keeps its value.
void CalcSum(HWND window) {
    app.map.checksum = ComputeChecksum(app.map);
    MessageBox(window, "CheckSum = " + ChecksumText(static_cast<uint16_t>(app.map.checksum)),
               "Check Sum", MB_ICONQUESTION | MB_OK);
}

void Exit(HWND window, const EditorWindow& editor) {
    app.editorPosition = {editor.topRow, editor.caretRow, editor.caretColumn};
    DestroyWindow(window);
}

// Every fuse of the map becomes `fuse`, '.' cells and fixed fuses included; the bytes past the
// map's fuses keep theirs. The map is the file's no more.
void FillFuses(uint8_t fuse) {
    if (!app.map.FuseBuffer) return;
    int total = std::clamp<int>(app.map.fuseGeometry.totalFuses, 0, BUFFER_SIZE);
    std::fill(app.map.FuseBuffer.begin(), app.map.FuseBuffer.begin() + total, fuse);
    ForgetDifferences();
    ForgetMapRefusals();
}

}  // namespace

std::span<const MenuTemplate> EditorMenus() {
    return menus;
}

std::span<const DialogTemplate> EditorDialogTemplates() {
    return dialogs;
}

LRESULT EditorCommand(HWND window, EditorWindow& editor, WPARAM command, LPARAM lParam) {
    switch (command) {
        case IDM_FILL:
            if (app.map.FuseBuffer) Fill(window);
            return 0;
        case IDM_CALCSUM:
            if (app.map.FuseBuffer) CalcSum(window);
            return 0;
        case IDM_EXIT:
            Exit(window, editor);
            return 0;
        default:
            return DefWindowProc(window, WM_COMMAND, command, lParam);
    }
}

BOOL FILLWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // Every opening starts with "Fill 1"; the dialog manager sets no first focus.
        CheckRadioButton(dialog, IDC_FILL_1, IDC_FILL_0, IDC_FILL_1);
        return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (wParam) {
        case IDOK: {
            const HCURSOR saved = ShowWaitCursor();
            if (IsDlgButtonChecked(dialog, IDC_FILL_1)) FillFuses(FUSE_1);
            if (IsDlgButtonChecked(dialog, IDC_FILL_0)) FillFuses(FUSE_0);
            SetCursor(saved);
            EndDialog(dialog, 1);
            InvalidateRect(app.editorWindow, nullptr, TRUE);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 1);
            InvalidateRect(app.editorWindow, nullptr, TRUE);
            return TRUE;
        default:
            return FALSE;
    }
}
