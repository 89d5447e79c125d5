// The Details box: every difference of the last failed comparison of a chip, one row each under
// a header, as the command line lists them; the fuses that make the chip scrap (programmed on
// the chip where the map has them intact) are marked. Copy, and Ctrl+C in the list, put every row
// on the clipboard as a table: tab-separated, with a header line. The box keeps nothing: what it
// lists is the program's last comparison, which cannot change while the box is up.
#include <algorithm>
#include <string>

#include "catalogue/fuse_map.h"
#include "desktop/operation_dialogs/operation_dialogs.h"
#include "desktop/shell/desktop.h"
#include "operations/chip_differences.h"

namespace {

const char* const SCRAP_MARK = " - scrap";

bool MakesScrap(const FuseDifference& d) {
    return std::find(app.scrapFuses.begin(), app.scrapFuses.end(), d.fuse) != app.scrapFuses.end();
}

void AddRow(HWND dialog, const std::string& text) {
    SendDlgItemMessage(dialog, IDC_DETAILS_LIST, LB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(text.c_str()));
}

void Fill(HWND dialog) {
    AddRow(dialog,
           app.comparedBlank ? "fuse (row, column): chip, blank" : "fuse (row, column): chip, map");
    for (const FuseDifference& d : app.differences)
        AddRow(dialog, DifferenceText(d, app.comparedBlank) + (MakesScrap(d) ? SCRAP_MARK : ""));
}

// The differences as a table for a spreadsheet or a mail: a header line, then one line per
// difference; a fuse value that could not be read is "?".
std::string Table() {
    auto value = [](int v) { return v < 0 ? std::string("?") : std::to_string(v); };
    std::string text = std::string("fuse\trow\tcolumn\tchip\t") +
                       (app.comparedBlank ? "blank" : "map") + "\tscrap\n";
    for (const FuseDifference& d : app.differences)
        text += FuseNumberText(d.fuse) + "\t" + std::to_string(d.place.row) + "\t" +
                std::to_string(d.place.column) + "\t" + value(d.chip) + "\t" + value(d.map) + "\t" +
                (MakesScrap(d) ? "yes" : "") + "\n";
    return text;
}

void Copy() {
    SetClipboardText(Table());
}

}  // namespace

BOOL DETAILSWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            Fill(dialog);
            return TRUE;
        case WM_VKEYTOITEM:
            // Ctrl+C in the list copies every row, not the one it shows as current.
            if (static_cast<int>(wParam) == 'C' && (GetKeyState(VK_CONTROL) & 0x8000)) {
                Copy();
                return -2;
            }
            return -1;
        case WM_COMMAND:
            if (wParam == IDC_DETAILS_COPY) Copy();
            if (wParam == IDOK || wParam == IDCANCEL) EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}
