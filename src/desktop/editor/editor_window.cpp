// The fuse editor window: FuseBuffer as a grid of '0', '1' and '.' cells, one line per row of
// rowLength fuses with the number of the row's first fuse in front, under a header line. The
// window keeps no copy of the map: every paint reads FuseBuffer and every keystroke writes it.
// One key's or one scroll step's handling is reused in another by a message the window sends
// itself, so that every repetition scrolls when it has to. Each window keeps its view in an
// EditorWindow of its own, made at WM_CREATE.
#include <algorithm>
#include <cstdio>
#include <string>

#include "catalogue/fixed_fuses.h"
#include "catalogue/fuse_map.h"
#include "desktop/editor/editor.h"
#include "desktop/resources/commands.h"
#include "desktop/shell/desktop.h"

namespace {

constexpr int NUMBER_CHARS = 8;  // the row number "%06ld  " in front of the cells
constexpr int16_t MAX_VISIBLE_ROWS = 24;
const char HEADER[] = " ADDR   ";
const char BLANK_NUMBER[] = "        ";

// ---- Where the caret is

int32_t CaretFuseRow(const EditorWindow& editor) {
    return editor.topRow + editor.caretRow;
}
int32_t CaretFuseColumn(const EditorWindow& editor) {
    return editor.firstColumn + editor.caretColumn;
}
// The fuse index of the caret cell; past the map's fuses where the cell shows none.
int32_t CaretFuse(const EditorWindow& editor) {
    return CaretFuseRow(editor) * editor.rowLength + CaretFuseColumn(editor);
}
// Whether the caret cell shows one of the map's fuses.
bool CaretOnFuse(const EditorWindow& editor) {
    int32_t column = CaretFuseColumn(editor);
    int32_t fuse = CaretFuse(editor);
    return CaretFuseRow(editor) >= 0 && column >= 0 && column < editor.rowLength && fuse >= 0 &&
           fuse < editor.totalFuses && fuse < BUFFER_SIZE;
}

void PlaceCaret(const EditorWindow& editor) {
    SetCaretPos((editor.caretColumn + NUMBER_CHARS) * editor.charWidth,
                (editor.caretRow + 1) * editor.lineHeight);
}

// The whole client area is painted again; all text is drawn opaque over the old.
void Invalidate(HWND window) {
    InvalidateRect(window, nullptr, FALSE);
}

void SetScrollRanges(HWND window, const EditorWindow& editor, BOOL redraw) {
    SetScrollRange(window, SB_VERT, 0, editor.fullRows - 1, redraw);
    SetScrollRange(window, SB_HORZ, 0, editor.rowLength - 1, redraw);
}

// ---- The rows over the map's fuses

void LayOutRows(EditorWindow& editor) {
    const FuseGeometry& geometry = app.map.fuseGeometry;
    editor.rowLength = geometry.rowLength;
    editor.totalFuses = geometry.totalFuses;
    if (editor.rowLength > 0 && editor.totalFuses >= 0) {
        auto total = static_cast<uint32_t>(editor.totalFuses);
        auto length = static_cast<uint32_t>(editor.rowLength);
        editor.fullRows = static_cast<int32_t>(total / length);
        editor.lastRowLength = static_cast<int16_t>(total % length);
    } else {
        editor.fullRows = 0;
        editor.lastRowLength = 0;
    }
}

// The rows are those of another device type, chosen while the editor was open: they are laid
// out for the map's type as at creation and the view starts again at fuse 0. True then.
bool FollowDeviceType(HWND window, EditorWindow& editor) {
    const FuseGeometry& geometry = app.map.fuseGeometry;
    if (editor.rowLength == geometry.rowLength && editor.totalFuses == geometry.totalFuses)
        return false;
    LayOutRows(editor);
    editor.topRow = 0;
    editor.firstColumn = 0;
    editor.caretRow = 0;
    editor.caretColumn = 0;
    SetScrollRanges(window, editor, TRUE);
    SetScrollPos(window, SB_VERT, 0, TRUE);
    SetScrollPos(window, SB_HORZ, 0, TRUE);
    PlaceCaret(editor);
    return true;
}

// ---- Messages

void Create(HWND window, EditorWindow& editor) {
    HDC dc = GetDC(window);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    ReleaseDC(window, dc);
    editor.charWidth = static_cast<int16_t>(metrics.tmAveCharWidth);
    editor.lineHeight = static_cast<int16_t>(metrics.tmHeight + 1);

    editor.caretColumn = app.editorPosition.caretColumn;
    editor.caretRow = app.editorPosition.caretRow;
    editor.topRow = app.editorPosition.topRow;
    editor.firstColumn = 0;
    LayOutRows(editor);
    // A position kept under another device type whose caret lies outside this map opens at the
    // first fuse instead.
    if (editor.topRow < 0 || editor.topRow > std::max<int32_t>(editor.fullRows - 1, 0) ||
        editor.caretRow < 0 || editor.caretColumn < 0 || !CaretOnFuse(editor)) {
        editor.topRow = 0;
        editor.caretRow = 0;
        editor.caretColumn = 0;
    }

    SetScrollRange(window, SB_VERT, 0, editor.fullRows - 1, TRUE);
    SetScrollPos(window, SB_VERT, editor.topRow, TRUE);
    SetScrollRange(window, SB_HORZ, 0, editor.rowLength - 1, TRUE);
    SetScrollPos(window, SB_HORZ, 0, TRUE);
}

void Resize(HWND window, EditorWindow& editor, LPARAM size) {
    editor.clientWidth = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(size)));
    editor.clientHeight = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(size)));
    int rows = editor.lineHeight > 0 ? editor.clientHeight / editor.lineHeight : 0;
    editor.visibleRows = static_cast<int16_t>(std::min<int>(rows, MAX_VISIBLE_ROWS));
    int columns = editor.charWidth > 0 ? editor.clientWidth / editor.charWidth : 0;
    editor.visibleColumns = static_cast<int16_t>(columns - NUMBER_CHARS);
    // The caret keeps its cell, even one that now lies outside the window.
    if (GetFocus() == window) PlaceCaret(editor);
    SetScrollRanges(window, editor, FALSE);
    SetScrollPos(window, SB_VERT, editor.topRow, TRUE);
    SetScrollPos(window, SB_HORZ, editor.firstColumn, TRUE);
    Invalidate(window);
}

void TakeFocus(HWND window, EditorWindow& editor) {
    bool relaidOut = FollowDeviceType(window, editor);
    CreateCaret(window, 0, editor.charWidth, editor.lineHeight - 1);
    PlaceCaret(editor);
    ShowCaret(window);
    if (relaidOut) Invalidate(window);
}

void LoseFocus(HWND window) {
    HideCaret(window);
    DestroyCaret();
}

// The cells of row `row` from firstColumn on, `count` of them in the row, followed by spaces up
// to rowLength characters: '.' shows '.', '1' shows '1', every other byte shows '0'.
void RowText(const EditorWindow& editor, int32_t row, int32_t count, std::string& text) {
    text.assign(static_cast<size_t>(std::max<int16_t>(editor.rowLength, 0)), ' ');
    const uint8_t* fuses = app.map.FuseBuffer.data();
    size_t at = 0;
    for (int32_t column = editor.firstColumn; column < count; ++column, ++at) {
        int32_t fuse = row * editor.rowLength + column;
        if (fuse < 0 || fuse >= BUFFER_SIZE) break;
        uint8_t byte = fuses[fuse];
        text[at] = byte == '.' ? '.' : byte == FUSE_1 ? '1' : '0';
    }
}

constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF GREY = RGB(128, 128, 128);
constexpr COLORREF MAROON = RGB(128, 0, 0);

// The type's fixed fuses, made once for each type the editor shows.
const std::vector<bool>& FixedFuses(EditorWindow& editor) {
    if (editor.fixedFusesOf != app.map.type) {
        editor.fixedFusesOf = app.map.type;
        editor.fixedFuses.assign(BUFFER_SIZE, false);
        if (app.map.type) {
            std::vector<uint8_t> scratch(BUFFER_SIZE, 'x');
            ApplyFixedFusePattern(scratch.data(), *app.map.type);
            for (int n = 0; n < BUFFER_SIZE; ++n) editor.fixedFuses[n] = scratch[n] != 'x';
        }
    }
    return editor.fixedFuses;
}

// Over the row drawn in black: the fuses of the last failed comparison in maroon, the type's
// fixed fuses in grey (they are forced back whenever the checksum is computed, so typing there
// does not last), each run of one colour drawn once.
void PaintCellColours(HDC dc, EditorWindow& editor, int32_t row, int32_t count,
                      const std::string& cells, int x, int y, const std::vector<bool>& marked) {
    const std::vector<bool>& fixed = FixedFuses(editor);
    auto colourOf = [&](int32_t column) {
        const int32_t fuse = row * editor.rowLength + column;
        if (fuse < 0 || fuse >= BUFFER_SIZE) return BLACK;
        if (marked[static_cast<size_t>(fuse)]) return MAROON;
        return fixed[static_cast<size_t>(fuse)] ? GREY : BLACK;
    };
    const int32_t shown = count - editor.firstColumn;
    for (int32_t at = 0; at < shown;) {
        const COLORREF colour = colourOf(editor.firstColumn + at);
        int32_t end = at + 1;
        while (end < shown && colourOf(editor.firstColumn + end) == colour) ++end;
        if (colour != BLACK) {
            SetTextColor(dc, colour);
            TextOut(dc, x + at * editor.charWidth, y, cells.data() + at, end - at);
        }
        at = end;
    }
    SetTextColor(dc, BLACK);
}

void Paint(HWND window, EditorWindow& editor) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    int lineHeight = editor.lineHeight;
    TextOut(dc, 0, 0, HEADER, NUMBER_CHARS);
    MoveTo(dc, 0, lineHeight - 1);
    LineTo(dc, editor.clientWidth, lineHeight - 1);
    MoveTo(dc, 7 * editor.charWidth, 0);
    LineTo(dc, 7 * editor.charWidth, lineHeight - 1);

    if (app.map.FuseBuffer) {
        int cellsAt = NUMBER_CHARS * editor.charWidth;
        int length = std::max<int16_t>(editor.rowLength, 0);
        std::string cells;
        char number[24];
        std::vector<bool> marked(BUFFER_SIZE, false);
        for (const FuseDifference& d : app.differences) marked[d.fuse] = true;
        for (int line = 0; line < editor.visibleRows; ++line) {
            int32_t row = editor.topRow + line;
            int y = (line + 1) * lineHeight;
            int32_t count = -1;
            if (row >= 0 && row < editor.fullRows)
                count = editor.rowLength;
            else if (row == editor.fullRows && editor.lastRowLength > 0)
                count = editor.lastRowLength;
            if (count < 0) {
                cells.assign(static_cast<size_t>(length), ' ');
                TextOut(dc, 0, y, BLANK_NUMBER, NUMBER_CHARS);
                TextOut(dc, cellsAt, y, cells.data(), length);
                continue;
            }
            int written = std::snprintf(number, sizeof number, "%06ld  ",
                                        static_cast<long>(row) * editor.rowLength);
            TextOut(dc, 0, y, number, std::clamp(written, 0, static_cast<int>(sizeof number) - 1));
            RowText(editor, row, count, cells);
            TextOut(dc, cellsAt, y, cells.data(), length);
            PaintCellColours(dc, editor, row, count, cells, cellsAt, y, marked);
        }
    }
    EndPaint(window, &paint);
}

void VerticalScroll(HWND window, EditorWindow& editor, WPARAM code, LPARAM position) {
    switch (code) {
        case SB_LINEUP:
            // The caret keeps its fuse while it can.
            if (editor.topRow > 0) {
                --editor.topRow;
                if (editor.caretRow != editor.visibleRows - 1) ++editor.caretRow;
            }
            break;
        case SB_LINEDOWN:
            if (editor.topRow < editor.fullRows - 1) {
                ++editor.topRow;
                if (editor.caretRow != 0) --editor.caretRow;
            }
            break;
        case SB_PAGEUP:
            editor.caretRow = 0;
            editor.topRow =
                editor.topRow > editor.visibleRows ? editor.topRow - editor.visibleRows : 0;
            break;
        case SB_PAGEDOWN:
            editor.caretRow = 0;
            editor.topRow = editor.topRow + editor.visibleRows < editor.fullRows
                                ? editor.topRow + editor.visibleRows
                                : editor.fullRows - 1;
            break;
        case SB_THUMBTRACK:
            editor.caretRow = 0;
            editor.topRow = LOWORD(static_cast<uintptr_t>(position));
            break;
        case SB_TOP:
            editor.caretRow = 0;
            editor.topRow = 0;
            break;
        case SB_BOTTOM:
            editor.caretRow = 0;
            editor.topRow = std::max<int32_t>(editor.fullRows + 1 - editor.visibleRows, 0);
            break;
        default:
            break;
    }
    SetScrollPos(window, SB_VERT, editor.topRow, TRUE);
    PlaceCaret(editor);
    Invalidate(window);
}

void HorizontalScroll(HWND window, EditorWindow& editor, WPARAM code, LPARAM position) {
    switch (code) {
        case SB_LINELEFT:
            // The caret keeps its fuse unless that would put it past the last visible column.
            if (editor.firstColumn > 0) {
                --editor.firstColumn;
                int column = editor.caretColumn + 1;
                if (!(editor.rowLength > editor.visibleColumns &&
                      column > editor.visibleColumns - 1))
                    editor.caretColumn = static_cast<int16_t>(column);
            }
            break;
        case SB_LINERIGHT:
            if (CaretFuse(editor) + 1 < editor.totalFuses &&
                editor.firstColumn < editor.rowLength - 1) {
                ++editor.firstColumn;
                if (editor.caretColumn - 1 >= 0) --editor.caretColumn;
            }
            break;
        case SB_PAGELEFT:
            SendMessage(window, WM_HSCROLL, SB_LINELEFT, 0);
            SendMessage(window, WM_HSCROLL, SB_LINELEFT, 0);
            break;
        case SB_PAGERIGHT:
            SendMessage(window, WM_HSCROLL, SB_LINERIGHT, 0);
            SendMessage(window, WM_HSCROLL, SB_LINERIGHT, 0);
            break;
        case SB_THUMBTRACK:
            editor.caretColumn = 0;
            editor.firstColumn = LOWORD(static_cast<uintptr_t>(position));
            break;
        default:
            break;
    }
    SetScrollPos(window, SB_HORZ, editor.firstColumn, TRUE);
    PlaceCaret(editor);
    Invalidate(window);
}

void Key(HWND window, EditorWindow& editor, WPARAM key) {
    switch (key) {
        case VK_PRIOR:
            SendMessage(window, WM_VSCROLL, SB_PAGEUP, 0);
            break;
        case VK_NEXT:
            SendMessage(window, WM_VSCROLL, SB_PAGEDOWN, 0);
            break;
        case VK_END:
            SendMessage(window, WM_VSCROLL, SB_BOTTOM, 0);
            break;
        case VK_HOME:
            SendMessage(window, WM_VSCROLL, SB_TOP, 0);
            break;
        case VK_UP:
            // On the first line the view moves and the caret stays on that line.
            if (editor.caretRow == 0) {
                SendMessage(window, WM_VSCROLL, SB_LINEUP, 0);
                editor.caretRow = 0;
            } else {
                --editor.caretRow;
            }
            PlaceCaret(editor);
            break;
        case VK_DOWN:
            if (CaretFuseRow(editor) < editor.fullRows &&
                (CaretFuseRow(editor) + 1) * editor.rowLength + CaretFuseColumn(editor) <
                    editor.totalFuses) {
                if (editor.caretRow == editor.visibleRows - 1) {
                    SendMessage(window, WM_VSCROLL, SB_LINEDOWN, 0);
                    editor.caretRow = static_cast<int16_t>(editor.visibleRows - 1);
                } else {
                    ++editor.caretRow;
                }
            }
            PlaceCaret(editor);
            break;
        case VK_LEFT:
            if (CaretFuseColumn(editor) == 0) {
                // To the last column of the row above.
                if (CaretFuseRow(editor) == 0) break;
                SendMessage(window, WM_KEYDOWN, VK_UP, 0);
                for (int i = 0; i < editor.rowLength - 1; ++i)
                    SendMessage(window, WM_KEYDOWN, VK_RIGHT, 0);
            } else {
                --editor.caretColumn;
                PlaceCaret(editor);
                if (editor.caretColumn < 0) SendMessage(window, WM_HSCROLL, SB_LINELEFT, 0);
            }
            break;
        case VK_RIGHT:
            if (CaretFuse(editor) + 1 >= editor.totalFuses) break;  // the last fuse
            if (CaretFuseColumn(editor) == editor.rowLength - 1 &&
                CaretFuseRow(editor) < editor.fullRows) {
                // To column 0 of the next row.
                for (int i = 0; i < editor.rowLength - 1; ++i)
                    SendMessage(window, WM_KEYDOWN, VK_LEFT, 0);
                SendMessage(window, WM_KEYDOWN, VK_DOWN, 0);
            } else {
                ++editor.caretColumn;
                PlaceCaret(editor);
                if (editor.caretColumn > editor.visibleColumns - 1)
                    SendMessage(window, WM_HSCROLL, SB_LINERIGHT, 0);
            }
            break;
        default:
            break;
    }
}

void Character(HWND window, EditorWindow& editor, WPARAM character) {
    switch (character) {
        case 0x1B:  // Escape
            SendMessage(window, WM_COMMAND, IDM_EXIT, 0);
            return;
        case 0x08:  // Backspace
            SendMessage(window, WM_KEYDOWN, VK_LEFT, 0);
            return;
        case 0x09:  // Tab
            SendMessage(window, WM_KEYDOWN, VK_RIGHT, 0);
            SendMessage(window, WM_KEYDOWN, VK_RIGHT, 0);
            return;
        default:
            break;
    }
    int32_t column = CaretFuseColumn(editor);
    if (column < 0 || column > editor.rowLength - 1) return;
    if ((character != '0' && character != '1') || !app.map.FuseBuffer) {
        MessageBeep(0);
        return;
    }
    // A cell that shows no fuse of the map (past the short last row, or below the map) and a
    // fuse shown as '.' are not changed.
    const size_t fuse = static_cast<size_t>(CaretFuse(editor));
    if (!CaretOnFuse(editor) || app.map.FuseBuffer[fuse] == '.') {
        MessageBeep(0);
        return;
    }
    app.map.FuseBuffer[fuse] = static_cast<uint8_t>(character);
    ForgetDifferences();  // the map changed
    Invalidate(window);
    SendMessage(window, WM_KEYDOWN, VK_RIGHT, 0);
}

// A click on a cell of the map puts the caret there; it never changes a fuse.
void Click(HWND window, EditorWindow& editor) {
    POINT point;
    GetCursorPos(&point);
    ScreenToClient(window, &point);
    int x = point.x;
    int y = point.y;
    int charWidth = editor.charWidth;
    int lineHeight = editor.lineHeight;
    if (charWidth <= 0 || lineHeight <= 0) return;
    if (x < NUMBER_CHARS * charWidth || x > (editor.visibleColumns + NUMBER_CHARS) * charWidth ||
        y < lineHeight || y > (editor.visibleRows + 1) * lineHeight)
        return;
    int32_t column = x / charWidth + editor.firstColumn - NUMBER_CHARS;
    if (column > editor.rowLength - 1) return;
    int line = y / lineHeight - 1;
    if (line > editor.visibleRows - 1) return;
    int32_t row = editor.topRow + line;
    if (row > editor.fullRows || (row == editor.fullRows && column >= editor.lastRowLength)) return;
    editor.caretRow = static_cast<int16_t>(line);
    editor.caretColumn = static_cast<int16_t>(x / charWidth - NUMBER_CHARS);
    PlaceCaret(editor);
}

// The checksum is recomputed (which forces the fixed fuses back) and shown, however the window
// closes.
void Destroy() {
    const HCURSOR saved = ShowWaitCursor();
    if (app.map.FuseBuffer) {
        app.map.checksum = ComputeChecksum(app.map);
        ShowChecksum();
    }
    SetCursor(saved);
}

// The editor window open now, if any: the one created last, while it lives.
HWND OpenWindow() {
    return WindowData<EditorWindow>(app.editorWindow) ? app.editorWindow : HWND();
}

}  // namespace

LRESULT EDITORWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        EditorWindow* editor = NewWindowData<EditorWindow>(window);
        if (!editor) return -1;
        Create(window, *editor);
        return 0;
    }
    EditorWindow* data = WindowData<EditorWindow>(window);
    if (!data) return DefWindowProc(window, message, wParam, lParam);
    EditorWindow& editor = *data;
    switch (message) {
        case WM_SIZE:
            FollowDeviceType(window, editor);
            Resize(window, editor, lParam);
            return 0;
        case WM_SETFOCUS:
            TakeFocus(window, editor);
            return 0;
        case WM_KILLFOCUS:
            LoseFocus(window);
            return 0;
        case WM_PAINT:
            FollowDeviceType(window, editor);
            Paint(window, editor);
            return 0;
        case WM_KEYDOWN:
        case WM_CHAR:
        case WM_VSCROLL:
        case WM_HSCROLL:
        case WM_LBUTTONDOWN: {
            // The first input after another device type was chosen, before the editor showed
            // its map, only shows it: a keystroke with the characters it makes.
            bool relaidOut = FollowDeviceType(window, editor);
            if (message == WM_KEYDOWN) editor.keystrokeDropped = relaidOut;
            if (relaidOut || (message == WM_CHAR && editor.keystrokeDropped)) {
                Invalidate(window);
                return 0;
            }
            if (message == WM_KEYDOWN) Key(window, editor, wParam);
            if (message == WM_CHAR) Character(window, editor, wParam);
            if (message == WM_VSCROLL) VerticalScroll(window, editor, wParam, lParam);
            if (message == WM_HSCROLL) HorizontalScroll(window, editor, wParam, lParam);
            if (message == WM_LBUTTONDOWN) Click(window, editor);
            return 0;
        }
        case WM_COMMAND:
            FollowDeviceType(window, editor);
            return EditorCommand(window, editor, wParam, lParam);
        case WM_DESTROY:
            Destroy();
            DefWindowProc(window, message, wParam, lParam);
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void OpenEditor(HWND mainWindow) {
    // One editor at a time: the open one comes to the front with the keyboard focus.
    if (HWND open = OpenWindow()) {
        ShowWindow(open, SW_SHOW);
        SetFocus(open);
        return;
    }
    // The editor lies exactly over the main window's client area, buttons and panels included.
    RECT client;
    GetClientRect(mainWindow, &client);
    POINT topLeft{client.left, client.top};
    POINT bottomRight{client.right, client.bottom};
    ClientToScreen(mainWindow, &topLeft);
    ClientToScreen(mainWindow, &bottomRight);
    app.editorWindow = CreateWindow(
        EDITOR_CLASS, "Editor",
        WS_POPUPWINDOW | WS_CAPTION | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_MAXIMIZEBOX,
        topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y, app.mainWindow,
        0, app.instance, nullptr);
}
