// The fuse editor window: its place over the main window, its rows as painted, the keys and
// scroll steps with where they leave the view, the caret and the fuses, the mouse, the caret with
// the focus, and resizing.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

// Both are indexes into the types of the catalogue's first manufacturer, the form in which
// SelectType takes them. The pair covers the two shapes of map: 336 = 15 * 22 + 6 leaves a short
// row, 884 = 17 * 52 leaves none.
constexpr int16_t TYPE_336 = 0;  // 22 fuses a row: 15 full rows and a short row of 6
constexpr int16_t TYPE_884 = 2;  // 52 fuses a row: 17 full rows

// ---- Opening

TEST_F(EditorTest, OpensOverTheMainWindowsClientAreaWithItsMenuAndTheCaretOnFuseZero) {
    HWND editor = Open();
    ASSERT_TRUE(IsWindow(editor));
    EXPECT_EQ(uitest::WindowText(editor), "Editor");
    EXPECT_EQ(uitest::Parent(editor), app.mainWindow);  // owned by the main window
    EXPECT_EQ(GetActiveWindow(), editor);
    RECT client, outer;
    // GetClientRect gives client coordinates, so left and top are 0 and right and bottom are the
    // width and height. GetWindowRect gives screen coordinates, which is why the main window's
    // client origin is converted before the corners are compared.
    GetClientRect(app.mainWindow, &client);
    GetWindowRect(editor, &outer);
    POINT corner{0, 0};
    ClientToScreen(app.mainWindow, &corner);
    EXPECT_EQ(outer.left, corner.x);
    EXPECT_EQ(outer.top, corner.y);
    // As wide and high as that client area, and the frame the platform puts round a window.
    EXPECT_GE(outer.right - outer.left, client.right);
    EXPECT_LE(outer.right - outer.left, client.right + 8);
    EXPECT_GE(outer.bottom - outer.top, client.bottom);
    EXPECT_LE(outer.bottom - outer.top, client.bottom + 8);

    std::vector<uitest::MenuEntry> menu = uitest::MenuEntries(editor);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].path, "&Fill");
    EXPECT_EQ(menu[0].id, IDM_FILL);
    EXPECT_EQ(menu[1].path, "&CalcSum");
    EXPECT_EQ(menu[1].id, IDM_CALCSUM);
    EXPECT_EQ(menu[2].path, "E&xit");
    EXPECT_EQ(menu[2].id, IDM_EXIT);

    // A default View is row 0 at the top, the caret in its first cell and no sideways scroll,
    // which puts the caret on fuse 0.
    EXPECT_EQ(Now(), View{});
    ExpectCaretAndBars(editor);
    uitest::CaretState caret = uitest::Caret();
    EXPECT_EQ(caret.width, app.editor.charWidth);
    // The caret is one pixel lower than a text line, and one character wide.
    EXPECT_EQ(caret.height, app.editor.lineHeight - 1);
}

// What the editor derives from a type's geometry. The vertical scroll range ends at the last full
// row, fullRows - 1, so the short row of the 336-fuse type (row 15) can't be scrolled to the top
// line: the maximum is 14. The horizontal range ends at the last column of a full row, 22 - 1 = 21
// or 52 - 1 = 51.
struct GeometryCase {
    const char* name;
    int16_t type;
    int fullRows;
    int lastRowLength;
    int lastRowRange;
    int lastColumnRange;
};

TEST_F(EditorTest, RowsAndScrollRangesFollowTheTypesGeometry) {
    const GeometryCase cases[] = {
        {"336 fuses", TYPE_336, 15, 6, 14, 21},
        {"884 fuses", TYPE_884, 17, 0, 16, 51},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The type is chosen before the editor opens, so that the window takes its rows and scroll
        // ranges from the new geometry.
        SelectType(c.type);
        HWND editor = Open();
        EXPECT_EQ(app.editor.fullRows, c.fullRows);
        EXPECT_EQ(app.editor.lastRowLength, c.lastRowLength);
        uitest::BarRange rows = uitest::ScrollRange(editor, SB_VERT);
        EXPECT_EQ(rows.minimum, 0);
        EXPECT_EQ(rows.maximum, c.lastRowRange);
        uitest::BarRange columns = uitest::ScrollRange(editor, SB_HORZ);
        EXPECT_EQ(columns.minimum, 0);
        EXPECT_EQ(columns.maximum, c.lastColumnRange);
        // Exit closes this editor, so the next case opens a new one. The caret has not moved, so a
        // position kept by Exit is still fuse 0.
        SendMessage(editor, WM_COMMAND, IDM_EXIT, 0);
    }
}

// ---- Painting

struct TextRun {
    // Both are pixels in the client area. PaintedLine turns them back into lines and columns with
    // the line height and the character width.
    int x;
    int y;
    std::string text;
};

// The text runs of the editor's paint, the whole client area painted now.
std::vector<TextRun> PaintedText(HWND editor) {
    // A null rectangle marks the whole client area, and UpdateWindow has it painted at once
    // instead of when the message queue runs dry, so LastPaint below is this paint and a complete
    // one.
    InvalidateRect(editor, nullptr, FALSE);
    UpdateWindow(editor);
    std::vector<TextRun> runs;
    // The ruled lines are left out and the text runs keep the order they were drawn in.
    // PaintedLine depends on that order to tell the cells from the colours drawn over them.
    for (const uitest::DrawRecord& drawn : uitest::LastPaint(editor))
        if (!drawn.line) runs.push_back({drawn.x, drawn.y, drawn.text});
    return runs;
}

// The painted line `line` (0: the header) as its row number and its cells, from the runs at
// x = 0 and x = 8 character widths.
// The line's row number and its cells as drawn first (the cells' colours are drawn over them).
std::pair<std::string, std::string> PaintedLine(const std::vector<TextRun>& runs, int line) {
    // The marker tells a line on which nothing was drawn from one painted with spaces, which is
    // what the rows below the map must show.
    std::pair<std::string, std::string> found{"<none>", "<none>"};
    int y = line * app.editor.lineHeight;
    for (const TextRun& run : runs) {
        if (run.y != y) continue;
        if (run.x == 0) found.first = run.text;
        // A coloured run that begins at the first cell has this same x. Only the first run is
        // kept, or such a piece, perhaps one character long, would replace the whole row of cells.
        if (run.x == 8 * app.editor.charWidth && found.second == "<none>") found.second = run.text;
    }
    return found;
}

// A map to look at: '1' at every fifth fuse, '.' at 3 and 331, a byte that is no fuse
// character at 7, and the bytes past the map's fuses all '1'.
void MarkMap() {
    // The total comes from the current geometry, so a test that wants another type calls
    // SelectType first. SelectType also sets the map's fuses to '0' and would wipe these marks if
    // it came later.
    int total = app.map.fuseGeometry.totalFuses;
    // The '1' bytes past the map would show up if the painting ran beyond the last fuse. The three
    // special bytes are set after the loop because it writes every byte of the buffer.
    for (int n = 0; n < BUFFER_SIZE; ++n)
        app.map.FuseBuffer[n] = n >= total || n % 5 == 0 ? FUSE_1 : FUSE_0;
    app.map.FuseBuffer[3] = '.';
    app.map.FuseBuffer[331] = '.';
    app.map.FuseBuffer[7] = 'x';
}

TEST_F(EditorTest, PaintsTheHeaderAndEveryRowOfThe336FuseType) {
    MarkMap();
    HWND editor = OpenAt({}, 20, 30);
    std::vector<TextRun> runs = PaintedText(editor);
    EXPECT_EQ(PaintedLine(runs, 0).first, " ADDR   ");

    std::vector<uitest::DrawRecord> lines;
    for (const uitest::DrawRecord& drawn : uitest::LastPaint(editor))
        if (drawn.line) lines.push_back(drawn);
    int charWidth = app.editor.charWidth;
    int lineHeight = app.editor.lineHeight;
    RECT client;
    GetClientRect(editor, &client);
    // Two ruled lines are expected: one across the full client width on the header's bottom pixel
    // row, and a short upright one after the seventh character that is only as high as the header.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x, 0);
    EXPECT_EQ(lines[0].y, lineHeight - 1);
    EXPECT_EQ(lines[0].x2, client.right);
    EXPECT_EQ(lines[0].y2, lineHeight - 1);
    EXPECT_EQ(lines[1].x, 7 * charWidth);
    EXPECT_EQ(lines[1].y, 0);
    EXPECT_EQ(lines[1].x2, 7 * charWidth);
    EXPECT_EQ(lines[1].y2, lineHeight - 1);

    using Line = std::pair<std::string, std::string>;
    // Fuses 0, 5, 10, 15 and 20 are '1', fuse 3 shows its '.', and the 'x' at fuse 7 shows as '0'.
    // The next row starts at fuse 22, so its first '1' is fuse 25, in column 3.
    EXPECT_EQ(PaintedLine(runs, 1), Line("000000  ", "100.010000100001000010"));
    EXPECT_EQ(PaintedLine(runs, 2), Line("000022  ", "0001000010000100001000"));
    EXPECT_EQ(PaintedLine(runs, 3).first, "000044  ");
    EXPECT_EQ(PaintedLine(runs, 15).first, "000308  ");
    // The short last row: its 6 cells and spaces up to the row length; '.' shows '.'.
    EXPECT_EQ(PaintedLine(runs, 16), Line("000330  ", "1.0001                "));
    // Below the map: spaces, though the bytes there hold '1'.
    for (int line = 17; line <= 20; ++line)
        EXPECT_EQ(PaintedLine(runs, line), Line("        ", std::string(22, ' '))) << line;
}

TEST_F(EditorTest, PaintsTheRowsOfThe884FuseTypeWithoutAShortRow) {
    SelectType(TYPE_884);
    MarkMap();
    HWND editor = OpenAt({}, 20, 60);
    std::vector<TextRun> runs = PaintedText(editor);
    for (int row = 0; row < 17; ++row) {
        char number[16];
        // Six digits and two spaces fill the eight character widths left of the cells.
        std::snprintf(number, sizeof number, "%06d  ", row * 52);
        std::string cells;
        for (int column = 0; column < 52; ++column) {
            uint8_t byte = app.map.FuseBuffer[row * 52 + column];
            cells += byte == '.' ? '.' : byte == '1' ? '1' : '0';
        }
        EXPECT_EQ(PaintedLine(runs, row + 1), std::make_pair(std::string(number), cells)) << row;
    }
    EXPECT_EQ(PaintedLine(runs, 17).first, "000832  ");
    EXPECT_EQ(PaintedLine(runs, 18).first, "        ");
}

// With the view scrolled right each line starts with the first column shown and ends with as
// many spaces; the row numbers stay those of the rows' first fuses.
TEST_F(EditorTest, PaintsFromTheFirstColumnShownWithTheRowNumbersUnmoved) {
    MarkMap();
    // Only 10 columns fit in the window, yet each painted run is still 22 characters long, a full
    // row, so the expected strings below have that length too.
    HWND editor = OpenAt({}, 20, 10);
    uitest::ScrollBarAction(editor, SB_VERT, SB_THUMBTRACK, 13);
    uitest::ScrollBarAction(editor, SB_HORZ, SB_THUMBTRACK, 4);
    ASSERT_EQ(Now(), (View{13, 0, 0, 4}));
    std::vector<TextRun> runs = PaintedText(editor);
    using Line = std::pair<std::string, std::string>;
    // Row 13 is fuses 286 to 307; from fuse 290 on.
    EXPECT_EQ(PaintedLine(runs, 1), Line("000286  ", "100001000010000100    "));
    EXPECT_EQ(PaintedLine(runs, 2), Line("000308  ", "000100001000010000    "));
    EXPECT_EQ(PaintedLine(runs, 3), Line("000330  ", "01                    "));
    // The short row has cells in columns 0 to 5 only. With column 6 as the first one shown nothing
    // of it is left, but its row number must stay.
    uitest::ScrollBarAction(editor, SB_HORZ, SB_THUMBTRACK, 6);
    runs = PaintedText(editor);
    EXPECT_EQ(PaintedLine(runs, 3), Line("000330  ", std::string(22, ' ')));
}

// ---- Keys and scroll steps

enum class Act { Key, VScroll, HScroll };
// One input to the editor. For a key, code is the virtual key and text the characters it makes,
// empty for keys such as the arrows. For a scroll bar, code is the SB_ code and position the
// thumb's place, which matters only for the thumb codes.
struct Step {
    Act act;
    int code;
    std::string text;
    int position = 0;
};
Step Key(int virtualKey) {
    return {Act::Key, virtualKey, ""};
}
// The virtual key of a letter is the code of its capital, so 'x' is sent as key 'X' with the text
// "x". Digits, space, backspace and tab have the same value as key and as character and pass
// unchanged.
Step Char(char character) {
    int key = character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
    return {Act::Key, key, std::string(1, character)};
}
Step VScroll(int code, int position = 0) {
    return {Act::VScroll, code, "", position};
}
Step HScroll(int code, int position = 0) {
    return {Act::HScroll, code, "", position};
}
std::vector<Step> Repeat(int times, const Step& step) {
    return std::vector<Step>(static_cast<size_t>(times), step);
}
// The first list is taken by value, so the steps are appended to a copy and calls can be nested to
// build longer sequences.
std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One row of the key table. Views are written as top row, caret row, caret column, first column,
// and the two row numbers add up to a map row as the two columns add up to a map column. On the
// 336-fuse type {0, 1, 1, 0} is therefore fuse 1 * 22 + 1 = 23.
struct KeyCase {
    const char* name;
    int16_t type;
    int rows;
    int columns;
    View start;  // kept by an earlier Exit; firstColumn is always 0 at opening
    std::vector<Step> steps;
    View expected;
    int changedFuse = -1;  // the one fuse that changes, to `changedTo`; -1: none
    // Looked at only when changedFuse is not negative.
    char changedTo = 0;
    // How many beeps the steps add, not the total since the test began.
    int beeps = 0;
    int presetFuse = -1;  // a byte put into the map before opening
    char presetByte = 0;
};

// Events are processed after each key, so the next key starts from the view the last one left.
// Scroll bar actions take effect without that: the painting test reads the view straight after
// them.
void RunSteps(HWND editor, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        switch (step.act) {
            case Act::Key:
                uitest::TypeKey(editor, step.code, step.text);
                uitest::ProcessEvents();
                break;
            case Act::VScroll:
                uitest::ScrollBarAction(editor, SB_VERT, step.code, step.position);
                break;
            case Act::HScroll:
                uitest::ScrollBarAction(editor, SB_HORZ, step.code, step.position);
                break;
        }
    }
}

// With `rows` window lines including the header, End and SB_BOTTOM put the last full row on the
// last whole line: top row = fullRows - rows + 1, so 15 - 5 + 1 = 11 and 17 - 5 + 1 = 13, and 0
// when that is negative. A page moves by `rows` and stops at the last full row: from 12, 12 + 5 is
// past 14, so 14. Stepping sideways keeps the fuse where it can: caret column 5 at first column 0
// becomes 3 at 2 after two steps right.
const KeyCase keyCases[] = {
    {"first opening", TYPE_336, 10, 30, {}, {}, {0, 0, 0, 0}},
    {"Right moves one cell", TYPE_336, 10, 30, {}, {Key(VK_RIGHT)}, {0, 0, 1, 0}},
    {"Right on the last fuse does nothing",
     TYPE_336,
     16,
     30,
     {0, 15, 5},
     {Key(VK_RIGHT)},
     {0, 15, 5, 0}},
    {"Right on the last fuse of the 884-fuse type does nothing",
     TYPE_884,
     17,
     60,
     {0, 16, 51},
     {Key(VK_RIGHT)},
     {0, 16, 51, 0}},
    {"Left on fuse 0 does nothing", TYPE_336, 10, 30, {}, {Key(VK_LEFT)}, {0, 0, 0, 0}},
    {"Right at the end of a full row goes to column 0 of the next",
     TYPE_336,
     10,
     30,
     {0, 2, 21},
     {Key(VK_RIGHT)},
     {0, 3, 0, 0}},
    {"Right at the end of the last line scrolls the next row in",
     TYPE_336,
     5,
     30,
     {0, 4, 21},
     {Key(VK_RIGHT)},
     {1, 4, 0, 0}},
    {"Right at the end of the last full row goes to the short row",
     TYPE_336,
     16,
     30,
     {0, 14, 21},
     {Key(VK_RIGHT)},
     {0, 15, 0, 0}},
    {"Left at column 0 goes to the last column of the row above",
     TYPE_336,
     10,
     30,
     {0, 3, 0},
     {Key(VK_LEFT)},
     {0, 2, 21, 0}},
    {"Left at column 0 of the first line scrolls the row above in",
     TYPE_336,
     5,
     30,
     {3, 0, 0},
     {Key(VK_LEFT)},
     {2, 0, 21, 0}},
    {"Left at column 0 in a narrow window scrolls along the row above",
     TYPE_884,
     10,
     10,
     {0, 1, 0},
     {Key(VK_LEFT)},
     {0, 0, 9, 42}},
    {"Right at the end of a row in a narrow window scrolls back to column 0",
     TYPE_884,
     10,
     10,
     {},
     Then(Then({HScroll(SB_THUMBTRACK, 42)}, Repeat(9, Key(VK_RIGHT))), {Key(VK_RIGHT)}),
     {0, 1, 0, 0}},
    {"Right past the last visible column scrolls one column",
     TYPE_884,
     5,
     10,
     {0, 0, 9},
     {Key(VK_RIGHT)},
     {0, 0, 9, 1}},
    {"Left before the first visible column scrolls one column back",
     TYPE_884,
     5,
     10,
     {},
     {HScroll(SB_THUMBTRACK, 5), Key(VK_LEFT)},
     {0, 0, 0, 4}},
    {"Down moves one line", TYPE_336, 10, 30, {0, 2, 7}, {Key(VK_DOWN)}, {0, 3, 7, 0}},
    {"Down from a column the short row lacks does nothing",
     TYPE_336,
     16,
     30,
     {0, 14, 10},
     {Key(VK_DOWN)},
     {0, 14, 10, 0}},
    {"Down onto the short row", TYPE_336, 16, 30, {0, 14, 5}, {Key(VK_DOWN)}, {0, 15, 5, 0}},
    {"Down on the last visible line scrolls",
     TYPE_884,
     5,
     60,
     {0, 4, 7},
     {Key(VK_DOWN)},
     {1, 4, 7, 0}},
    {"Down on the last row does nothing",
     TYPE_884,
     5,
     60,
     {12, 4, 7},
     {Key(VK_DOWN)},
     {12, 4, 7, 0}},
    {"Up moves one line", TYPE_336, 5, 30, {3, 2, 4}, {Key(VK_UP)}, {3, 1, 4, 0}},
    {"Up on the first line scrolls and the caret stays on that line",
     TYPE_336,
     5,
     30,
     {3, 0, 4},
     {Key(VK_UP)},
     {2, 0, 4, 0}},
    {"Up on row 0 does nothing", TYPE_336, 5, 30, {0, 0, 4}, {Key(VK_UP)}, {0, 0, 4, 0}},
    {"End with fewer rows than the window shows row 0 at the top",
     TYPE_336,
     20,
     30,
     {5, 3, 2},
     {Key(VK_END)},
     {0, 0, 2, 0}},
    {"End in a short window", TYPE_336, 5, 30, {0, 2, 2}, {Key(VK_END)}, {11, 0, 2, 0}},
    {"PgDn moves the view a window down", TYPE_336, 5, 30, {0, 3, 2}, {Key(VK_NEXT)}, {5, 0, 2, 0}},
    {"PgDn near the end puts the last full row on the first line",
     TYPE_336,
     5,
     30,
     {12, 1, 2},
     {Key(VK_NEXT)},
     {14, 0, 2, 0}},
    {"PgUp moves the view a window up", TYPE_336, 5, 30, {7, 2, 2}, {Key(VK_PRIOR)}, {2, 0, 2, 0}},
    {"PgUp near the top goes to row 0", TYPE_336, 5, 30, {4, 2, 2}, {Key(VK_PRIOR)}, {0, 0, 2, 0}},
    {"Home", TYPE_336, 5, 30, {7, 2, 2}, {Key(VK_HOME)}, {0, 0, 2, 0}},
    {"another key does nothing",
     TYPE_336,
     5,
     30,
     {1, 2, 2},
     {Key(VK_INSERT), Key(VK_F1)},
     {1, 2, 2, 0}},
    {"'1' stores the fuse and moves on", TYPE_336, 10, 30, {}, {Char('1')}, {0, 0, 1, 0}, 0, '1'},
    {"'0' clears a set fuse",
     TYPE_336,
     10,
     30,
     {0, 1, 1},
     {Char('0')},
     {0, 1, 2, 0},
     23,
     '0',
     0,
     23,
     '1'},
    {"'1' overwrites a byte that shows as 0",
     TYPE_336,
     10,
     30,
     {0, 1, 1},
     {Char('1')},
     {0, 1, 2, 0},
     23,
     '1',
     0,
     23,
     'x'},
    {"'1' on a '.' cell beeps and changes nothing",
     TYPE_336,
     10,
     30,
     {0, 1, 1},
     {Char('1')},
     {0, 1, 1, 0},
     -1,
     0,
     1,
     23,
     '.'},
    {"another character beeps and changes nothing",
     TYPE_336,
     10,
     30,
     {0, 1, 1},
     {Char('x'), Char('2'), Char(' ')},
     {0, 1, 1, 0},
     -1,
     0,
     3},
    {"'1' on the last fuse stores it and the caret stays",
     TYPE_336,
     16,
     30,
     {0, 15, 5},
     {Char('1')},
     {0, 15, 5, 0},
     335,
     '1',
     0,
     335,
     '0'},
    {"'1' at the end of the last visible line scrolls on",
     TYPE_884,
     5,
     60,
     {0, 4, 51},
     {Char('1')},
     {1, 4, 0, 0},
     259,
     '1',
     0,
     259,
     '0'},
    {"'1' on a cell past the short row beeps and changes nothing",
     TYPE_336,
     16,
     30,
     {0, 15, 0},
     {HScroll(SB_THUMBTRACK, 10), Char('1')},
     {0, 15, 0, 10},
     -1,
     0,
     1},
    {"Backspace is Left", TYPE_336, 10, 30, {0, 0, 3}, {Char('\b')}, {0, 0, 2, 0}},
    {"Tab is Right twice", TYPE_336, 10, 30, {0, 0, 3}, {Char('\t')}, {0, 0, 5, 0}},
    {"Tab at the end of a row goes on in the next",
     TYPE_336,
     10,
     30,
     {0, 0, 21},
     {Char('\t')},
     {0, 1, 1, 0}},

    {"SB_LINEDOWN keeps the caret on its fuse",
     TYPE_336,
     5,
     30,
     {0, 3, 2},
     {VScroll(SB_LINEDOWN)},
     {1, 2, 2, 0}},
    {"SB_LINEDOWN with the caret on the first line",
     TYPE_336,
     5,
     30,
     {0, 0, 2},
     {VScroll(SB_LINEDOWN)},
     {1, 0, 2, 0}},
    {"SB_LINEDOWN at the last row does nothing",
     TYPE_336,
     5,
     30,
     {14, 0, 2},
     {VScroll(SB_LINEDOWN)},
     {14, 0, 2, 0}},
    {"SB_LINEUP keeps the caret on its fuse",
     TYPE_336,
     5,
     30,
     {3, 2, 2},
     {VScroll(SB_LINEUP)},
     {2, 3, 2, 0}},
    {"SB_LINEUP with the caret on the last line",
     TYPE_336,
     5,
     30,
     {3, 4, 2},
     {VScroll(SB_LINEUP)},
     {2, 4, 2, 0}},
    {"SB_PAGEDOWN", TYPE_884, 5, 60, {0, 3, 2}, {VScroll(SB_PAGEDOWN)}, {5, 0, 2, 0}},
    {"SB_PAGEUP", TYPE_884, 5, 60, {9, 3, 2}, {VScroll(SB_PAGEUP)}, {4, 0, 2, 0}},
    {"SB_THUMBTRACK", TYPE_336, 5, 30, {0, 3, 2}, {VScroll(SB_THUMBTRACK, 9)}, {9, 0, 2, 0}},
    {"SB_THUMBPOSITION and SB_ENDSCROLL do nothing",
     TYPE_336,
     5,
     30,
     {0, 3, 2},
     {VScroll(SB_THUMBPOSITION, 9), VScroll(SB_ENDSCROLL)},
     {0, 3, 2, 0}},
    {"SB_BOTTOM and SB_TOP", TYPE_884, 5, 60, {0, 3, 2}, {VScroll(SB_BOTTOM)}, {13, 0, 2, 0}},
    {"SB_TOP", TYPE_884, 5, 60, {8, 3, 2}, {VScroll(SB_TOP)}, {0, 0, 2, 0}},

    {"SB_LINERIGHT keeps the caret on its fuse",
     TYPE_336,
     10,
     10,
     {0, 0, 3},
     {HScroll(SB_LINERIGHT)},
     {0, 0, 2, 1}},
    {"SB_LINERIGHT with the caret at column 0",
     TYPE_336,
     10,
     10,
     {},
     {HScroll(SB_LINERIGHT)},
     {0, 0, 0, 1}},
    {"SB_LINERIGHT on the last fuse does nothing",
     TYPE_336,
     16,
     10,
     {0, 15, 5},
     {HScroll(SB_LINERIGHT)},
     {0, 15, 5, 0}},
    {"SB_LINERIGHT at the last column does nothing",
     TYPE_884,
     10,
     10,
     {},
     {HScroll(SB_THUMBTRACK, 51), HScroll(SB_LINERIGHT)},
     {0, 0, 0, 51}},
    {"SB_LINELEFT keeps the caret on its fuse",
     TYPE_336,
     10,
     10,
     {},
     {HScroll(SB_THUMBTRACK, 4), Key(VK_RIGHT), Key(VK_RIGHT), HScroll(SB_LINELEFT)},
     {0, 0, 3, 3}},
    {"SB_LINELEFT keeps the caret inside a narrow window",
     TYPE_884,
     10,
     10,
     {},
     Then({HScroll(SB_THUMBTRACK, 4)}, Then(Repeat(9, Key(VK_RIGHT)), {HScroll(SB_LINELEFT)})),
     {0, 0, 9, 3}},
    {"SB_LINELEFT at the first column does nothing",
     TYPE_336,
     10,
     10,
     {0, 0, 3},
     {HScroll(SB_LINELEFT)},
     {0, 0, 3, 0}},
    {"SB_PAGERIGHT is two steps right",
     TYPE_336,
     10,
     10,
     {0, 0, 5},
     {HScroll(SB_PAGERIGHT)},
     {0, 0, 3, 2}},
    {"SB_PAGELEFT is two steps left",
     TYPE_336,
     10,
     10,
     {},
     Then({HScroll(SB_THUMBTRACK, 6)}, Then(Repeat(4, Key(VK_RIGHT)), {HScroll(SB_PAGELEFT)})),
     {0, 0, 6, 4}},
    {"SB_THUMBTRACK puts the caret at the first column shown",
     TYPE_336,
     10,
     10,
     {0, 2, 5},
     {HScroll(SB_THUMBTRACK, 7)},
     {0, 2, 0, 7}},
    {"codes 4, 6, 7 and 8 do nothing horizontally",
     TYPE_336,
     10,
     10,
     {0, 2, 5},
     {HScroll(SB_THUMBPOSITION, 7), HScroll(SB_LEFT), HScroll(SB_RIGHT), HScroll(SB_ENDSCROLL)},
     {0, 2, 5, 0}},
};

TEST_F(EditorTest, KeysAndScrollStepsMoveTheCaretAndTheViewAndSetFuses) {
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.name);
        // SelectType clears the map, so it is called only when the type in use is not the one the
        // case needs.
        if (app.map.fuseGeometry.totalFuses !=
                builtInCatalogue.manufacturers[0].types[c.type].TotalFuses() ||
            app.selection.SelectedTypeIndex() != c.type)
            SelectType(c.type);
        // The copy is taken before the preset byte goes in, so putting it back at the end of the
        // case removes both that byte and whatever the steps typed.
        std::vector<uint8_t> clean = Fuses();
        if (c.presetFuse >= 0) app.map.FuseBuffer[c.presetFuse] = c.presetByte;
        HWND editor = OpenAt(c.start, c.rows, c.columns);
        // The case means nothing if the editor did not open at the kept position, so this is
        // asserted before any step is run.
        ASSERT_EQ(Now(), (View{c.start.topRow, c.start.caretRow, c.start.caretColumn, 0}));
        // Taken after the preset and the opening, so a difference found later comes from the steps
        // alone. Cases that store '1' in fuse 259 or 335 preset it to '0', which makes the store
        // count as a change.
        std::vector<uint8_t> before = Fuses();
        // The list of beeps grows through the whole test, so each case compares against its length
        // at the start.
        size_t beeps = uitest::Beeps().size();

        RunSteps(editor, c.steps);

        EXPECT_EQ(Now(), c.expected);
        ExpectCaretAndBars(editor);
        std::vector<uint8_t> after = Fuses();
        if (c.changedFuse < 0) {
            EXPECT_EQ(Changed(before, after), std::vector<int>());
        } else {
            EXPECT_EQ(Changed(before, after), std::vector<int>{c.changedFuse});
            EXPECT_EQ(after[c.changedFuse], c.changedTo);
        }
        EXPECT_EQ(uitest::Beeps().size() - beeps, static_cast<size_t>(c.beeps));

        // Closed without keeping the position, the map as it was for the next case.
        uitest::CloseFromTitleBar(editor);
        uitest::ProcessEvents();
        // An editor still open would carry its view and size into the next case, so the test stops
        // here instead of failing in every later case.
        ASSERT_FALSE(IsWindow(editor));
        std::copy(clean.begin(), clean.end(), app.map.FuseBuffer.begin());
    }
}

// Every key repaints the whole client area with the view it leaves.
TEST_F(EditorTest, AKeyThatScrollsRepaintsTheRowsNowShown) {
    SelectType(TYPE_884);
    HWND editor = OpenAt({0, 4, 0}, 5, 60);
    // Painting still due from the opening is done now, so that the paint read below is the one the
    // key caused.
    UpdateWindow(editor);
    Type(editor, VK_DOWN);
    UpdateWindow(editor);
    // The runs are collected here and not with PaintedText, which invalidates the window itself
    // and would hide a key that failed to ask for a repaint.
    std::vector<TextRun> runs;
    for (const uitest::DrawRecord& drawn : uitest::LastPaint(editor))
        if (!drawn.line) runs.push_back({drawn.x, drawn.y, drawn.text});
    EXPECT_EQ(PaintedLine(runs, 1).first, "000052  ");
    EXPECT_EQ(PaintedLine(runs, 5).first, "000260  ");
}

// ---- The mouse

struct ClickCase {
    // One click, given in lines and columns of the fuse area so that the cases do not depend on
    // the font's size.
    const char* name;
    int16_t type;
    int columns;
    int line;     // of the fuse rows, 0 below the header; -1 the header
    int column;   // screen column of the fuse area; negative: the row numbers
    // Needed for the right edge: with 10 visible columns a click on the first pixel after them
    // still counts as column 10, and one pixel further is outside.
    int xOffset;  // pixels into the character cell
    View expected;
};

TEST_F(EditorTest, AClickOnACellOfTheMapPutsTheCaretThereAndNowhereElse) {
    // The starting cell is not the target of any case, so a click that is ignored can be told from
    // one that moves the caret.
    const View start{0, 1, 1, 0};
    const ClickCase cases[] = {
        {"a cell", TYPE_336, 30, 2, 5, 1, {0, 2, 5, 0}},
        {"the first cell", TYPE_336, 30, 0, 0, 0, {0, 0, 0, 0}},
        {"a cell of the short row", TYPE_336, 30, 15, 5, 1, {0, 15, 5, 0}},
        {"past the short row's cells", TYPE_336, 30, 15, 6, 1, start},
        {"past the row's last column", TYPE_336, 30, 3, 22, 1, start},
        {"the row numbers", TYPE_336, 30, 3, -3, 1, start},
        {"the header", TYPE_336, 30, -1, 3, 1, start},
        {"below the map", TYPE_884, 60, 17, 3, 1, start},
        {"the right edge of the visible columns", TYPE_336, 10, 2, 10, 0, {0, 2, 10, 0}},
        {"past the visible columns", TYPE_336, 10, 2, 10, 1, start},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (app.selection.SelectedTypeIndex() != c.type) SelectType(c.type);
        HWND editor = OpenAt(start, 20, c.columns);
        std::vector<uint8_t> before = Fuses();
        // The eight character widths of row numbers come before column 0, so column -3 lands in
        // character 5, among the numbers. The y position is two pixels into the line, and line -1
        // gives y = 2, inside the header.
        int x = (8 + c.column) * app.editor.charWidth + c.xOffset;
        int y = (c.line + 1) * app.editor.lineHeight + 2;
        uitest::ClickAt(editor, x, y);
        uitest::ProcessEvents();
        EXPECT_EQ(Now(), c.expected);
        ExpectCaretAndBars(editor);
        // A click must leave the fuses alone, which is also why this loop has no map to restore
        // between cases.
        EXPECT_EQ(Changed(before, Fuses()), std::vector<int>());
        uitest::CloseFromTitleBar(editor);
        uitest::ProcessEvents();
    }
}

// ---- The caret follows the focus; resizing

TEST_F(EditorTest, TheCaretIsMadeWithTheFocusAndGoesWithIt) {
    HWND editor = OpenAt({0, 2, 3}, 10, 30);
    EXPECT_EQ(uitest::Caret().owner, editor);
    // Showing the main window activates it and takes the focus from the editor. The caret must
    // then be gone altogether, not just hidden, so no window owns one.
    ShowWindow(app.mainWindow, SW_SHOW);
    uitest::ProcessEvents();
    EXPECT_NE(GetFocus(), editor);
    EXPECT_EQ(uitest::Caret().owner, HWND());
    ShowWindow(editor, SW_SHOW);
    uitest::ProcessEvents();
    EXPECT_EQ(GetFocus(), editor);
    // The new caret must be at the cell the old one had, which the editor keeps in its own view
    // while it has no focus.
    ExpectCaretAndBars(editor);
}

TEST_F(EditorTest, MaximisingShowsUpTo24RowsAndRestoringLeavesTheCaretWhereItWas) {
    SelectType(TYPE_884);
    HWND editor = OpenAt({2, 3, 5}, 6, 20);
    ShowWindow(editor, SW_SHOWMAXIMIZED);
    uitest::ProcessEvents();
    RECT client;
    GetClientRect(editor, &client);
    EXPECT_EQ(app.editor.clientWidth, client.right);
    EXPECT_EQ(app.editor.clientHeight, client.bottom);
    // At most 24 rows count as visible however high the screen is. The check after it makes sure
    // that the window really grew from its 6 rows.
    EXPECT_EQ(app.editor.visibleRows, std::min(24, client.bottom / app.editor.lineHeight));
    EXPECT_GT(app.editor.visibleRows, 6);
    // The eight characters of row numbers are taken off the width before the fuse columns are
    // counted.
    EXPECT_EQ(app.editor.visibleColumns, client.right / app.editor.charWidth - 8);
    EXPECT_EQ(Now(), (View{2, 3, 5, 0}));
    ExpectCaretAndBars(editor);

    ShowWindow(editor, SW_RESTORE);
    uitest::ProcessEvents();
    EXPECT_EQ(app.editor.visibleRows, 6);
    EXPECT_EQ(app.editor.visibleColumns, 20);
    EXPECT_EQ(Now(), (View{2, 3, 5, 0}));
    ExpectCaretAndBars(editor);
}

// A window too small for the caret's line keeps the caret's cell; the keys go on from there.
TEST_F(EditorTest, ShrinkingBelowTheCaretsLineKeepsTheCaretsCell) {
    HWND editor = OpenAt({0, 8, 4}, 10, 30);
    // Caret row 8 is now outside a window of 4 lines. The view is neither scrolled nor cut back,
    // so the caret's place is below the client area, and Up then goes from row 8 to row 7 without
    // scrolling.
    SizeTo(editor, 4, 30);
    EXPECT_EQ(Now(), (View{0, 8, 4, 0}));
    ExpectCaretAndBars(editor);
    Type(editor, VK_UP);
    EXPECT_EQ(Now(), (View{0, 7, 4, 0}));
}

}  // namespace

namespace {

// The colour each cell of a painted line ends up in: black under what is drawn over it.
std::vector<COLORREF> CellColours(HWND editor, int line, int cells) {
    // White stands for a cell nothing was drawn in, so a missing cell can't pass for a black one.
    // The function reads the last paint as it is, so the caller has to repaint the window first.
    std::vector<COLORREF> colours(static_cast<size_t>(cells), RGB(255, 255, 255));
    const int cellsAt = 8 * app.editor.charWidth;
    for (const uitest::DrawRecord& drawn : uitest::LastPaint(editor)) {
        if (drawn.line || drawn.y != line * app.editor.lineHeight || drawn.x < cellsAt) continue;
        // The run's start as a cell index: a run at 15 character widths starts at cell 7. Runs are
        // gone through in drawing order, so a later one overwrites the colours below it, and cells
        // beyond the requested count are dropped.
        const int first = (drawn.x - cellsAt) / app.editor.charWidth;
        for (size_t i = 0; i < drawn.text.size() && first + i < colours.size(); ++i)
            colours[first + i] = drawn.color;
    }
    return colours;
}

constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF GREY = RGB(128, 128, 128);
constexpr COLORREF MAROON = RGB(128, 0, 0);

// The type's fixed fuses show in grey (typing there does not last); the fuses of the last failed
// comparison in maroon, until the map changes.
TEST_F(EditorTest, FixedFusesAreGreyAndTheLastDifferencesMaroon) {
    // Each difference names its fuse and then its row and column: 29 = 22 + 7 and 40 = 22 + 18.
    // The second lies among the fixed fuses on purpose, to show which colour wins.
    KeepDifferences(false, {{29, {1, 7}, 1, 0}, {40, {1, 18}, 0, 1}});
    // All 22 columns are visible, and the caret is on fuse 0, outside the row examined, so the key
    // typed later does not alter one of its cells.
    HWND editor = OpenAt(View{}, 10, 22);
    InvalidateRect(editor, nullptr, FALSE);
    UpdateWindow(editor);
    // Row 1 (fuses 22 to 43): columns 18 to 21 hold the row's number; 29 and 40 differed.
    std::vector<COLORREF> expected(22, BLACK);
    for (int c = 18; c < 22; ++c) expected[c] = GREY;
    expected[7] = MAROON;
    // Fuse 40 is both fixed and different, and maroon goes over grey.
    expected[18] = MAROON;
    EXPECT_EQ(CellColours(editor, 2, 22), expected);

    // A fuse typed changes the map: the marks go.
    uitest::TypeKey(editor, '1', "1");
    uitest::ProcessEvents();
    EXPECT_TRUE(app.differences.empty());
    InvalidateRect(editor, nullptr, FALSE);
    UpdateWindow(editor);
    expected[7] = BLACK;
    // With the marks gone column 7 is an ordinary cell again, but column 18 goes back to grey
    // because its fuse is still a fixed one.
    expected[18] = GREY;
    EXPECT_EQ(CellColours(editor, 2, 22), expected);
}

}  // namespace
