// How much drawing a counter outside paint messages costs next to the serial line: a transfer
// paints the fuse number before each fuse, and at 57600 baud one byte takes about 174 us on the
// line. Prints the cost of one such paint (TextOut into a visible field, shown at once).
// Run: ui_paint_bench [count]   (on the display in DISPLAY, or QT_QPA_PLATFORM=offscreen)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/ui.h"

namespace {

LRESULT Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    ui::Session session(argc, argv);
    const HINSTANCE instance(1);
    WNDCLASS windowClass;
    windowClass.lpfnWndProc = Plain;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = "BenchWClass";
    RegisterClass(windowClass);
    HWND window = CreateWindow("BenchWClass", "Paint bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                               20, 400, 200, 0, 0, instance, nullptr);
    HWND field = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 200, 24,
                              window, HMENU(1049), instance, nullptr);
    UpdateWindow(window);
    HDC dc = GetDC(field);
    SetTextColor(dc, RGB(0, 0, 128));
    char text[16];
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        int length = std::snprintf(text, sizeof text, "%03d", i % 1000);
        TextOut(dc, 0, 0, text, length);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    ReleaseDC(field, dc);
    double perPaint = std::chrono::duration<double, std::micro>(elapsed).count() / count;
    const double byteAt57600 = 10.0 / 57600 * 1e6;
    std::printf("%d paints: %.1f us each, %.2f of one byte's line time at 57600 baud\n", count,
                perPaint, perPaint / byteAt57600);
    DestroyWindow(window);
    return 0;
}
