// What showing the fuse counter costs next to the serial line: a transfer shows the fuse number
// before each fuse, and at 57600 baud one byte takes about 174 us on the line. Prints the cost of
// one count shown as an operation dialog shows it: the field's text and colour set, and the field
// painted at once.
// Run: ui_paint_bench [count]   (on the display in DISPLAY, or QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "desktop/operation_dialogs/readout_label.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Paint bench");
    auto* field = new ReadoutLabel("Counter", &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    window.resize(400, 200);
    window.show();
    QApplication::processEvents();
    const QColor navy(0, 0, 128);
    char text[16];
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%03d", i % 1000);
        field->Show(QString::fromLatin1(text), navy);
        field->repaint();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double perPaint = std::chrono::duration<double, std::micro>(elapsed).count() / count;
    const double byteAt57600 = 10.0 / 57600 * 1e6;
    std::printf("%d paints: %.1f us each, %.2f of one byte's line time at 57600 baud\n", count,
                perPaint, perPaint / byteAt57600);
    return 0;
}
