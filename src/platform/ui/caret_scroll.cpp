// The caret (one for the program: a blinking block drawn over its window's client area) and the
// scroll bars of class windows.
#include <QPainter>

#include "internal.h"

namespace ui::detail {

namespace {

constexpr int BLINK_MS = 530;

void UpdateCaret() {
    CaretData& caret = S().caret;
    Window* window = Find(caret.owner);
    if (window && window->client) window->client->update(caret.rect);
}

// The window's scroll bar; reported when the window has no such bar (a bar of its own as a
// control, or one it was made without).
QScrollBar* Bar(HWND window, int bar) {
    Window* w = Find(window);
    if (!w) return nullptr;
    if (bar != SB_HORZ && bar != SB_VERT) {
        ReportUnsupported("scroll bar", std::to_string(bar));
        return nullptr;
    }
    if (!w->bars[bar])
        ReportUnsupported("scroll bar", std::string(bar == SB_VERT ? "vertical" : "horizontal") +
                                            " of a window made without it");
    return w->bars[bar];
}

}  // namespace

void PaintCaret(QPainter& painter, HWND handle) {
    const CaretData& caret = S().caret;
    if (caret.owner != handle || caret.hideCount > 0 || !caret.phaseOn) return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(caret.rect, Qt::white);
    painter.restore();
}

}  // namespace ui::detail

using namespace ui::detail;
using ui::Observer;

BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height) {
    if (bitmap) ReportUnsupported("caret bitmap", std::to_string(bitmap.value) + ", a block shown");
    if (!Find(window)) return FALSE;
    DestroyCaret();
    CaretData& caret = S().caret;
    caret.owner = window;
    caret.rect = QRect(0, 0, std::max(1, width), std::max(1, height));
    caret.hideCount = 1;
    caret.phaseOn = true;
    caret.blink = std::make_unique<QTimer>();
    QObject::connect(caret.blink.get(), &QTimer::timeout, caret.blink.get(), [] {
        if (S().serving) return;  // a window's paint waits for its busy procedure
        CaretData& c = S().caret;
        c.phaseOn = !c.phaseOn;
        UpdateCaret();
    });
    caret.blink->start(BLINK_MS);
    return TRUE;
}

BOOL DestroyCaret() {
    CaretData& caret = S().caret;
    if (!caret.owner) return FALSE;
    UpdateCaret();
    caret.owner = 0;
    caret.hideCount = 1;
    if (caret.blink) {
        caret.blink->stop();
        caret.blink.release()->deleteLater();
    }
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    CaretData& caret = S().caret;
    if (!caret.owner) return FALSE;
    UpdateCaret();
    caret.rect.moveTo(x, y);
    caret.phaseOn = true;
    if (caret.blink) caret.blink->start(BLINK_MS);
    UpdateCaret();
    return TRUE;
}

BOOL ShowCaret(HWND window) {
    CaretData& caret = S().caret;
    if (!caret.owner || (window && window != caret.owner)) return FALSE;
    if (caret.hideCount > 0) --caret.hideCount;
    caret.phaseOn = true;
    UpdateCaret();
    return TRUE;
}

BOOL HideCaret(HWND window) {
    CaretData& caret = S().caret;
    if (!caret.owner || (window && window != caret.owner)) return FALSE;
    ++caret.hideCount;
    UpdateCaret();
    return TRUE;
}

int SetScrollPos(HWND window, int bar, int position, BOOL) {
    QScrollBar* scrollBar = Bar(window, bar);
    if (!scrollBar) return 0;
    int previous = scrollBar->value();
    scrollBar->setValue(position);
    return previous;
}

// An empty range takes the bar away, and the client area grows into its place.
void SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL) {
    QScrollBar* scrollBar = Bar(window, bar);
    if (!scrollBar) return;
    scrollBar->setRange(minimum, std::max(minimum, maximum));
    bool shown = maximum > minimum;
    if (shown == scrollBar->isHidden()) {
        scrollBar->setVisible(shown);
        Window* w = Find(window);
        if (w) ArrangeFrame(w->outer);
    }
}
