// A procedure that holds the thread for a while (as a chip operation does inside its command):
// the layer serves the window system meanwhile, but the program hears nothing until the
// procedure returns, and then gets what came meanwhile, in order: menu commands, keys, timer
// ticks, paint.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/templates.h"
#include "ui_fixture.h"

namespace {

constexpr WPARAM LONG_WORK = 1;
constexpr int NOTE = 2;  // a menu item's command
constexpr UINT TICKER = 7;
constexpr int FIELD_ID = 1049;

std::vector<std::string> events;
int16_t yDuringWork = -1;

// Paints a counter into its field for a while, as a transfer does after every byte.
void Work(HWND window) {
    HWND field = GetDlgItem(window, FIELD_ID);
    HDC dc = GetDC(field);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        char text[16];
        int length = std::snprintf(text, sizeof text, "%03d", n % 1000);
        TextOut(dc, 0, 0, text, length);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ReleaseDC(field, dc);
}

LRESULT BusyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (wParam == LONG_WORK) {
                events.push_back("work begins");
                Work(window);
                yDuringWork = GetAsyncKeyState('Y');
                events.push_back("work ends");
            }
            if (wParam == static_cast<WPARAM>(NOTE)) events.push_back("menu command");
            return 0;
        case WM_TIMER:
            events.push_back("timer");
            KillTimer(window, static_cast<UINT>(wParam));
            return 0;
        case WM_KEYDOWN:
            if (wParam == 'Y') events.push_back("key Y");
            return 0;
        case WM_PAINT: {
            events.push_back("paint");
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

const ui::MenuItemTemplate noteItems[] = {{"&Note", NOTE}};
const ui::MenuTemplate menus[] = {{"BusyMenu", noteItems}};

class BusyTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        events.clear();
        yDuringWork = -1;
        ui::AddMenuTemplates(menus);
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = BusyProc;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszMenuName = "BusyMenu";
        windowClass.lpszClassName = "BusyWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
        window = CreateWindow("BusyWClass", "Busy", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300,
                              200, 0, 0, TEST_INSTANCE, nullptr);
        ASSERT_TRUE(window);
        ASSERT_TRUE(CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 100, 20,
                                 window, HMENU(FIELD_ID), TEST_INSTANCE, nullptr));
        UpdateWindow(window);
        uitest::RunFor(50);
        GetAsyncKeyState('Y');
        events.clear();
    }

    static size_t At(const std::string& event) {
        return static_cast<size_t>(std::find(events.begin(), events.end(), event) - events.begin());
    }
    static int Count(const std::string& event) {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    HWND window;
};

TEST_F(BusyTest, WhatComesDuringTheWorkReachesTheProgramAfterItInOrder) {
    ASSERT_TRUE(uitest::ChooseMenuItem(window, NOTE));
    SetTimer(window, TICKER, 10, nullptr);
    uitest::TypeKey(window, 'Y', "y");
    uitest::RunSoon([] { events.push_back("test task"); });
    InvalidateRect(window, nullptr, TRUE);
    SendMessage(window, WM_COMMAND, LONG_WORK, 0);
    uitest::RunFor(200);

    EXPECT_GT(uitest::WindowSystemServings(), 0);  // the window system had its answers
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "work begins");
    EXPECT_EQ(events[1], "work ends");
    // Each came once, after the work: the timer's ticks meanwhile as one, the paint as one.
    for (const char* event : {"menu command", "key Y", "test task", "timer", "paint"}) {
        EXPECT_EQ(Count(event), 1) << event;
        EXPECT_GT(At(event), At("work ends")) << event;
    }
    EXPECT_LT(At("menu command"), At("key Y"));
    EXPECT_LT(At("key Y"), At("test task"));
    // The key was not seen during the work; it counts as pressed since the last poll after it.
    EXPECT_EQ(yDuringWork, 0);
    EXPECT_NE(GetAsyncKeyState('Y'), 0);
}

// The counter's field is put on the screen while the work goes on without the window's paint
// running inside the work: the window repaints once the work is done.
TEST_F(BusyTest, PaintingAFieldDuringTheWorkBringsTheWindowNoPaintMeanwhile) {
    SendMessage(window, WM_COMMAND, LONG_WORK, 0);
    uitest::RunFor(100);
    EXPECT_GT(uitest::WindowSystemServings(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"work begins", "work ends", "paint"}));
}

}  // namespace
