// The editor's menu commands: Fill sets every fuse of the map to '1' or '0' through the "FILL_BOX"
// dialog, CalcSum computes the fuse checksum and shows it in a box, Exit keeps the editor's
// position for the next opening and closes the window (Escape in the editor sends it too).
#include <algorithm>
#include <cstdio>

#include "catalogue/fuse_map.h"
#include "desktop/editor/editor.h"
#include "desktop/resources/velmo.h"
#include "desktop/shell/desktop.h"

namespace {

void Fill(HWND window) {
    DLGPROC procedure = MakeProcInstance(FILLWNDPROC, app.instance);
    DialogBox(app.instance, "FILL_BOX", window, procedure);
    FreeProcInstance(procedure);
}

// Computing the checksum forces the type's fixed fuses back into the map first; the cells show
// them at the editor's next repaint. The Checksum panel keeps its value.
void CalcSum(HWND window) {
    app.map.checksum = ComputeChecksum(app.map);
    MessageBox(window, "CheckSum = " + ChecksumText(static_cast<uint16_t>(app.map.checksum)),
               "Check Sum", MB_ICONQUESTION | MB_OK);
}

void Exit(HWND window) {
    EditorState& editor = app.editor;
    editor.savedTopRow = editor.topRow;
    editor.savedCaretColumn = editor.caretColumn;
    editor.savedCaretRow = editor.caretRow;
    DestroyWindow(window);
}

// Every fuse of the map becomes `fuse`, '.' cells and fixed fuses included; the bytes past the
// map's fuses keep theirs.
void FillFuses(uint8_t fuse) {
    if (!app.map.FuseBuffer) return;
    int total = std::clamp<int>(app.map.fuseGeometry.totalFuses, 0, BUFFER_SIZE);
    std::fill(app.map.FuseBuffer.begin(), app.map.FuseBuffer.begin() + total, fuse);
    ForgetDifferences();  // the map changed
}

}  // namespace

LRESULT EditorCommand(HWND window, WPARAM command, LPARAM lParam) {
    switch (command) {
        case IDM_FILL:
            if (app.map.FuseBuffer) Fill(window);
            return 0;
        case IDM_CALCSUM:
            if (app.map.FuseBuffer) CalcSum(window);
            return 0;
        case IDM_EXIT:
            Exit(window);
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
        case IDOK:
            app.waitCursor = LoadCursor(0, IDC_WAIT);
            app.savedCursor = SetCursor(app.waitCursor);
            if (IsDlgButtonChecked(dialog, IDC_FILL_1)) FillFuses(FUSE_1);
            if (IsDlgButtonChecked(dialog, IDC_FILL_0)) FillFuses(FUSE_0);
            SetCursor(app.savedCursor);
            EndDialog(dialog, 1);
            InvalidateRect(app.editorWindow, nullptr, TRUE);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 1);
            InvalidateRect(app.editorWindow, nullptr, TRUE);
            return TRUE;
        default:
            return FALSE;
    }
}
