// Drawing: text painted into a field outside paint messages, paint messages, fonts and metrics,
// the caret and the scroll bars.
#include <algorithm>
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace {

constexpr COLORREF NAVY = RGB(0, 0, 128);
constexpr COLORREF MAROON = RGB(128, 0, 0);
constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF WHITE = RGB(255, 255, 255);

std::vector<std::pair<UINT, WPARAM>> scrolls;
std::vector<LPARAM> sizes;
std::vector<POINT> clicks;  // where WM_LBUTTONDOWN says, then where the pointer is

LRESULT PaintingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
            TEXTMETRIC metrics;
            GetTextMetrics(dc, &metrics);
            TextOut(dc, 0, 0, " ADDR   ", 8);
            MoveTo(dc, 0, metrics.tmHeight);
            LineTo(dc, 200, metrics.tmHeight);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_VSCROLL:
        case WM_HSCROLL:
            scrolls.emplace_back(message, wParam);
            if (wParam == SB_THUMBTRACK) scrolls.emplace_back(message, LOWORD(lParam));
            return 0;
        case WM_SIZE:
            sizes.push_back(lParam);
            return 0;
        case WM_LBUTTONDOWN: {
            clicks.push_back({LOWORD(lParam), HIWORD(lParam)});
            POINT pointer;
            GetCursorPos(&pointer);
            ScreenToClient(window, &pointer);
            clicks.push_back(pointer);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

class DrawingTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        scrolls.clear();
        sizes.clear();
        clicks.clear();
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = PaintingProc;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = "PaintWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
        window = CreateWindow("PaintWClass", "Painting",
                              WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 20, 20,
                              400, 300, 0, 0, TEST_INSTANCE, nullptr);
        ASSERT_TRUE(window);
        field = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 200, 20, window,
                             HMENU(1048), TEST_INSTANCE, nullptr);
        ASSERT_TRUE(field);
        uitest::ProcessEvents();
    }

    HWND window;
    HWND field;
};

// A line drawn with the stock black pen across y = 2 from x = 40: a mark to look for by pixel,
// clear of the field's own text at its left.
void Mark(HDC dc) {
    MoveTo(dc, 40, 2);
    LineTo(dc, 80, 2);
}

TEST_F(DrawingTest, DrawingOutsidePaintShowsAndStaysUntilTheFieldIsRedrawn) {
    HDC dc = GetDC(field);
    SetTextColor(dc, NAVY);
    EXPECT_TRUE(TextOut(dc, 0, 0, "  Reading now...", 16));
    Mark(dc);
    ReleaseDC(field, dc);
    std::vector<uitest::DrawRecord> drawn = uitest::RetainedDrawing(field);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "  Reading now...");
    EXPECT_EQ(drawn[0].color, NAVY);
    EXPECT_TRUE(drawn[1].line);
    EXPECT_EQ(uitest::PixelAt(field, 60, 2), BLACK);
    uitest::ProcessEvents();
    EXPECT_EQ(uitest::PixelAt(field, 60, 2), BLACK);  // a repaint keeps it

    SetWindowText(field, "x");  // a new text repaints the field: the drawing is gone
    EXPECT_TRUE(uitest::RetainedDrawing(field).empty());
    EXPECT_NE(uitest::PixelAt(field, 60, 2), BLACK);

    dc = GetDC(field);
    Mark(dc);
    ReleaseDC(field, dc);
    InvalidateRect(field, nullptr, TRUE);
    EXPECT_TRUE(uitest::RetainedDrawing(field).empty());
    EXPECT_NE(uitest::PixelAt(field, 60, 2), BLACK);
}

// Drawing outside paint reaches the screen without the event loop running: at once, or for a
// field drawn into again within a few milliseconds, at the latest when its device context is
// released or a beep sounds.
TEST_F(DrawingTest, DrawingReachesTheScreenWhileTheCallerKeepsTheThread) {
    UpdateWindow(window);
    ASSERT_NE(uitest::ScreenPixelAt(field, 60, 2), BLACK);
    HDC dc = GetDC(field);
    Mark(dc);
    EXPECT_EQ(uitest::ScreenPixelAt(field, 60, 2), BLACK);
    TextOut(dc, 40, 0, "            ", 12);  // blanks over the mark
    ReleaseDC(field, dc);
    EXPECT_NE(uitest::ScreenPixelAt(field, 60, 2), BLACK);

    dc = GetDC(field);
    for (int i = 0; i < 50; ++i) Mark(dc);
    MessageBeep(0);
    EXPECT_EQ(uitest::ScreenPixelAt(field, 60, 2), BLACK);
    ReleaseDC(field, dc);
}

// A shorter text covers only its own box: the longer one's end stays. Navy ink is told from
// maroon ink and from the background by being well bluer than red.
TEST_F(DrawingTest, AShorterTextLeavesTheEndOfALongerOneVisible) {
    HDC dc = GetDC(field);
    SetTextColor(dc, NAVY);
    TextOut(dc, 0, 0, "WWWWWWWWWWWW", 12);
    SIZE longer = uitest::TextExtent(dc, "WWWWWWWWWWWW");
    SetTextColor(dc, MAROON);
    TextOut(dc, 0, 0, "OK", 2);
    SIZE ok = uitest::TextExtent(dc, "OK");
    ReleaseDC(field, dc);
    EXPECT_EQ(uitest::RetainedDrawing(field).size(), 2u);
    ASSERT_LT(ok.cx, longer.cx);
    const uitest::WindowPicture picture(field);
    auto navyPixels = [&](int left, int right) {
        int count = 0;
        for (int y = 0; y < ok.cy; ++y)
            for (int x = left; x < right; ++x) {
                COLORREF c = picture.At(x, y);
                if (GetBValue(c) > GetRValue(c) + 40) ++count;
            }
        return count;
    };
    EXPECT_EQ(navyPixels(0, ok.cx), 0);
    EXPECT_GT(navyPixels(ok.cx, longer.cx), 0);
}

// Text is black until set, and covers its box, and no more, with the window's background: over
// a line, blanks leave the class's white where they stand and the line beyond them.
TEST_F(DrawingTest, DeviceContextsStartWithBlackTextOnTheWindowsBackground) {
    HDC dc = GetDC(window);
    EXPECT_EQ(SetTextColor(dc, NAVY), BLACK);
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    int top = 3 * metrics.tmHeight;  // below what the window's own paint draws
    MoveTo(dc, 0, top + 2);
    LineTo(dc, 200, top + 2);
    TextOut(dc, 0, top, "  ", 2);
    SIZE blanks = uitest::TextExtent(dc, "  ");
    ReleaseDC(window, dc);
    EXPECT_EQ(uitest::RetainedDrawing(window).size(), 2u);
    EXPECT_EQ(uitest::PixelAt(window, 1, top + 2), WHITE);
    EXPECT_EQ(uitest::PixelAt(window, blanks.cx - 1, top + 2), WHITE);
    EXPECT_EQ(uitest::PixelAt(window, blanks.cx + 1, top + 2), BLACK);
}

TEST_F(DrawingTest, PaintMessagesDrawThroughBeginPaint) {
    UpdateWindow(window);
    std::vector<uitest::DrawRecord> painted = uitest::LastPaint(window);
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[0].text, " ADDR   ");
    EXPECT_TRUE(painted[0].fixedFont);
    EXPECT_TRUE(painted[1].line);
    EXPECT_EQ(painted[1].x2, 200);
    EXPECT_EQ(uitest::PixelAt(window, 100, painted[1].y), BLACK);
    EXPECT_EQ(uitest::PixelAt(window, 100, painted[1].y + 3), WHITE);
}

TEST_F(DrawingTest, TheFixedFontSetsOneCharacterACell) {
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    EXPECT_EQ(previous, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC metrics;
    ASSERT_TRUE(GetTextMetrics(dc, &metrics));
    EXPECT_GT(metrics.tmHeight, 8);
    EXPECT_GT(metrics.tmAveCharWidth, 4);
    EXPECT_EQ(metrics.tmMaxCharWidth, metrics.tmAveCharWidth);
    SIZE size = uitest::TextExtent(dc, "0101.");
    EXPECT_EQ(size.cx, 5 * metrics.tmAveCharWidth);
    EXPECT_EQ(size.cy, metrics.tmHeight);
    ReleaseDC(window, dc);
}

// A line of fixed-font text looks exactly as its characters drawn one by one at their cells,
// also where the font lacks a character and another font stands in (last, so that no box drawn
// after it cuts it where it is wider than its cell).
TEST_F(DrawingTest, FixedFontTextLooksAsItsCharactersDrawnOneByOne) {
    for (const std::string text : {"0101.x ADDR", "01.\u6F22"}) {
        SCOPED_TRACE(text);
        InvalidateRect(window, nullptr, TRUE);
        HDC dc = GetDC(window);
        SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
        TEXTMETRIC metrics;
        GetTextMetrics(dc, &metrics);
        int cell = metrics.tmAveCharWidth;
        // Below what the window's own paint draws.
        int top = 2 * metrics.tmHeight;
        int below = top + metrics.tmHeight + 4;
        TextOut(dc, 3, top, text.data(), static_cast<int>(text.size()));
        // One character at a time: a UTF-8 sequence is one character.
        int column = 0;
        for (size_t at = 0; at < text.size(); ++column) {
            size_t length = 1;
            while (at + length < text.size() && (text[at + length] & 0xC0) == 0x80) ++length;
            TextOut(dc, 3 + column * cell, below, text.data() + at, static_cast<int>(length));
            at += length;
        }
        ReleaseDC(window, dc);
        int differing = 0;
        bool inked = false;
        const uitest::WindowPicture picture(window);
        for (int y = 0; y < metrics.tmHeight; ++y) {
            for (int x = 0; x < 3 + column * cell + 2; ++x) {
                COLORREF once = picture.At(x, top + y);
                inked = inked || once != WHITE;
                if (once != picture.At(x, below + y)) ++differing;
            }
        }
        EXPECT_TRUE(inked);
        EXPECT_EQ(differing, 0);
    }
}

// A fixed-font character sits on the font's baseline in its cell: the ink of '.' ends on the
// line above the baseline and starts right of the cell's left edge.
TEST_F(DrawingTest, FixedFontTextSitsOnTheBaselineOfItsCells) {
    HDC dc = GetDC(window);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    int cell = metrics.tmAveCharWidth;
    int top = 2 * metrics.tmHeight;
    TextOut(dc, 3, top, "....", 4);
    ReleaseDC(window, dc);
    const uitest::WindowPicture picture(window);
    for (int column = 0; column < 4; ++column) {
        int lowest = -1, leftmost = cell;
        for (int y = 0; y < metrics.tmHeight; ++y)
            for (int x = 0; x < cell; ++x)
                if (picture.At(3 + column * cell + x, top + y) != WHITE) {
                    lowest = std::max(lowest, y);
                    leftmost = std::min(leftmost, x);
                }
        EXPECT_EQ(lowest, metrics.tmAscent - 1) << column;
        EXPECT_GT(leftmost, 0) << column;
    }
}

TEST_F(DrawingTest, CaretIsHiddenUntilShownAndFollowsItsPosition) {
    ASSERT_TRUE(CreateCaret(window, 0, 8, 14));
    EXPECT_EQ(uitest::Caret().owner, window);
    EXPECT_FALSE(uitest::Caret().shown);
    ShowCaret(window);
    EXPECT_TRUE(uitest::Caret().shown);
    SetCaretPos(80, 30);
    EXPECT_EQ(uitest::Caret().x, 80);
    EXPECT_EQ(uitest::Caret().y, 30);
    EXPECT_EQ(uitest::Caret().width, 8);
    EXPECT_EQ(uitest::Caret().height, 14);
    // The block inverts what is under it: white becomes black.
    EXPECT_EQ(uitest::PixelAt(window, 83, 35), BLACK);
    HideCaret(window);
    EXPECT_FALSE(uitest::Caret().shown);
    EXPECT_EQ(uitest::PixelAt(window, 83, 35), WHITE);
    ShowCaret(window);
    DestroyWindow(window);
    EXPECT_EQ(uitest::Caret().owner, HWND());
}

TEST_F(DrawingTest, AClickIsReportedWhereThePointerIs) {
    uitest::ClickAt(window, 57, 33);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].x, 57);
    EXPECT_EQ(clicks[0].y, 33);
    EXPECT_EQ(clicks[1].x, 57);
    EXPECT_EQ(clicks[1].y, 33);
}

TEST_F(DrawingTest, ScrollBarsReportTheUsersActionAndMoveOnlyWhenTold) {
    SetScrollRange(window, SB_VERT, 0, 14, TRUE);
    EXPECT_EQ(SetScrollPos(window, SB_VERT, 3, TRUE), 0);
    EXPECT_EQ(uitest::ScrollPos(window, SB_VERT), 3);
    EXPECT_EQ(uitest::ScrollRange(window, SB_VERT).minimum, 0);
    EXPECT_EQ(uitest::ScrollRange(window, SB_VERT).maximum, 14);
    uitest::ScrollBarAction(window, SB_VERT, SB_LINEDOWN);
    uitest::ScrollBarAction(window, SB_VERT, SB_PAGEUP);
    uitest::ScrollBarAction(window, SB_VERT, SB_BOTTOM);
    uitest::ScrollBarAction(window, SB_HORZ, SB_LINELEFT);
    uitest::ScrollBarAction(window, SB_VERT, SB_THUMBTRACK, 9);
    EXPECT_EQ(uitest::ScrollPos(window, SB_VERT), 3);  // the procedure did not move it
    EXPECT_EQ(scrolls, (std::vector<std::pair<UINT, WPARAM>>{{WM_VSCROLL, SB_LINEDOWN},
                                                             {WM_VSCROLL, SB_PAGEUP},
                                                             {WM_VSCROLL, SB_BOTTOM},
                                                             {WM_HSCROLL, SB_LINELEFT},
                                                             {WM_VSCROLL, SB_THUMBTRACK},
                                                             {WM_VSCROLL, 9}}));
}

TEST_F(DrawingTest, AnEmptyRangeTakesTheBarAwayAndTheClientAreaGrows) {
    RECT before;
    GetClientRect(window, &before);
    sizes.clear();
    SetScrollRange(window, SB_VERT, 0, 0, FALSE);
    RECT after;
    GetClientRect(window, &after);
    EXPECT_GT(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(sizes.back())), after.right);
}

}  // namespace
