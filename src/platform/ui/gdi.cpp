// Device contexts: text, colours, fonts, lines and metrics. Drawing inside a paint message goes
// to the window's painter; drawing outside one goes into the window's retained image, which is
// repainted at once so that it shows while the caller keeps the thread.
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <algorithm>

#include "internal.h"

namespace ui::detail {

namespace {

// Keeps a table of device contexts by handle and turns each drawing call on one into a painting
// closure for Qt. TextOut and LineTo build the closure, the box it touches and a record maker;
// Draw then decides which painter runs it. Outside paint messages the touched area is also queued
// in State::unshownWindows, which ShowRetainedNow empties by repainting. A context stays in the
// table from GetDC or BeginPaint until ReleaseDC or EndPaint erases it, so these calls belong in
// pairs. Fonts, metrics and the cell width are shared through State.
constexpr int STOCK_BASE = 0x1000;
// The least time between two immediate repaints of one window, so at most about 66 a second come
// from its own drawing.
constexpr int SHOW_INTERVAL_MS = 15;

bool IsFont(int id) {
    return id == ANSI_FIXED_FONT || id == ANSI_VAR_FONT || id == SYSTEM_FONT ||
           id == SYSTEM_FIXED_FONT;
}
bool IsPen(int id) {
    return id == WHITE_PEN || id == BLACK_PEN || id == NULL_PEN;
}
bool IsBrush(int id) {
    // Relies on the brush numbers being contiguous: whatever lies between the two ends counts as a
    // brush.
    return id >= WHITE_BRUSH && id <= NULL_BRUSH;
}

// Null for a handle that was never given out or is already released. The pointer goes into a map
// node, so adding other contexts leaves it valid, but erasing this one does not.
DeviceContext* Dc(HDC dc) {
    auto& dcs = S().dcs;
    auto it = dcs.find(dc);
    return it == dcs.end() ? nullptr : &it->second;
}

HDC AddDc(const DeviceContext& context) {
    State& s = S();
    HDC dc;
    do {
        dc = HDC(s.nextDc++);
        // Numbers run from 1 to 0x7FFF and then start again at 1, so 0 stays free to mean no
        // context. After a wrap the loop skips numbers still in use.
        if (s.nextDc > 0x7FFF) s.nextDc = 1;
    } while (s.dcs.count(dc));
    s.dcs[dc] = context;
    return dc;
}

// Tells an observer what was drawn; the record is made only when one is installed, since a
// dialog left open on a production line paints its counter a million times.
template <typename Record>
void Tell(HWND window, bool inPaint, Record record) {
    if (Observer* observer = Watching()) observer->OnDraw(window, record(), inPaint);
}

template <typename Paint, typename Record>
void Draw(DeviceContext& dc, const QRect& area, Paint paint, Record record) {
    Window* window = Find(dc.window);
    if (dc.paint) {
        // A paint context can lack a painter; then nothing is drawn, but the observer is still
        // told.
        if (dc.painter) {
            // The painter is shared by everything drawn in this paint message, so the font and pen
            // set by the closure must not leak into later drawing.
            dc.painter->save();
            paint(*dc.painter);
            dc.painter->restore();
        }
        if (window) Tell(dc.window, true, record);
        return;
    }
    if (!window || !window->client) return;
    QWidget* target = window->client;
    QSize size = target->size();
    if (size.isEmpty()) return;
    // The image grows but never shrinks, each side on its own: a 200x100 image and a 150x120
    // client give 200x120. What was drawn before is copied to the same place.
    if (window->retained.isNull() || window->retained.width() < size.width() ||
        window->retained.height() < size.height()) {
        QImage grown(size.expandedTo(window->retained.size()), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels; transparent ones let the window's own painting show
        // where nothing was drawn.
        grown.fill(Qt::transparent);
        if (!window->retained.isNull()) {
            QPainter copy(&grown);
            copy.drawImage(0, 0, window->retained);
        }
        window->retained = grown;
    }
    {
        // The inner scope ends this painter before the image is read for the screen further down.
        QPainter painter(&window->retained);
        paint(painter);
    }
    Tell(dc.window, false, record);
    ServeWindowSystem();
    // Looked up again, as the window or its client may be gone after the observer and the serving
    // have run.
    window = Find(dc.window);
    if (!window || !window->client) return;
    target = window->client;
    // One pixel of margin on each side, cut to the client: a box at (10, 20) of 40x16 becomes (9,
    // 19) of 42x18.
    QRect shown = area.adjusted(-1, -1, 1, 1).intersected(target->rect());
    if (!target->isVisible() || shown.isEmpty()) return;
    // On the screen at once, but a field drawn into again and again (a counter) goes out at most
    // every few milliseconds; what waits goes out with the next drawing anywhere, at the release
    // of the device context, at a beep, or when the event loop runs again.
    if (!window->shownAt.isValid() || window->shownAt.elapsed() >= SHOW_INTERVAL_MS) {
        // Draws at 0, 5 and 16 ms show the first at once and hold back the second; the third then
        // sends out the rectangle enclosing both.
        window->unshown = window->unshown.united(shown);
        std::vector<HWND>& waiting = S().unshownWindows;
        if (std::find(waiting.begin(), waiting.end(), window->handle) == waiting.end())
            waiting.push_back(window->handle);
        ShowRetainedNow();
    } else {
        window->unshown = window->unshown.united(shown);
        std::vector<HWND>& waiting = S().unshownWindows;
        if (std::find(waiting.begin(), waiting.end(), window->handle) == waiting.end())
            waiting.push_back(window->handle);
        // Only schedules a paint for the event loop; the area also stays in `unshown`, so
        // ShowRetainedNow can send it out sooner.
        target->update(shown);
    }
}

// Text in the fixed font, one character a cell of `cell` pixels from x: the font's glyphs set
// at the cells' places in one run, without shaping the text again for every character. A
// character the font has no glyph for is drawn on its own, so that the painter finds it in
// another font.
void DrawInCells(QPainter& painter, int x, int baseline, int cell, const QString& text) {
    const QRawFont& glyphFont = S().fixedGlyphs;
    QList<quint32> glyphs;
    if (glyphFont.isValid()) glyphs = glyphFont.glyphIndexesForString(text);
    // With no valid font, or a glyph count that doesn't match the text, all entries become 0 and
    // the whole text takes the one-by-one path below.
    if (glyphs.size() != text.size()) glyphs.fill(0, text.size());
    QList<quint32> present;
    QList<QPointF> positions;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (glyphs[i] == 0) continue;
        present.append(glyphs[i]);
        // Relative to the run's origin: with x = 10 and cells of 8, the third character lands at
        // 26.
        positions.append(QPointF(static_cast<qreal>(i * cell), 0));
    }
    if (!present.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(glyphFont);
        run.setGlyphIndexes(present);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(x, baseline), run);
    }
    for (qsizetype i = 0; i < text.size(); ++i)
        if (glyphs[i] == 0)
            painter.drawText(x + static_cast<int>(i) * cell, baseline, QString(text[i]));
}

}  // namespace

int StockObjectOf(HGDIOBJ object) {
    // Handles are the stock number plus STOCK_BASE, so object number 0 still has a non-null
    // handle. Handle 0 gives -4096, which matches nothing and yields -1.
    int id = object.value - STOCK_BASE;
    return IsFont(id) || IsPen(id) || IsBrush(id) ? id : -1;
}

QColor StockBrushColor(HBRUSH brush) {
    switch (StockObjectOf(brush)) {
        case WHITE_BRUSH:
            return Qt::white;
        case LTGRAY_BRUSH:
            return QColor(192, 192, 192);
        case GRAY_BRUSH:
            return QColor(128, 128, 128);
        case DKGRAY_BRUSH:
            return QColor(64, 64, 64);
        case BLACK_BRUSH:
            return Qt::black;
        default:
            return Qt::transparent;
    }
}

QFont StockFont(int object) {
    return IsFixedFont(object) ? S().fixedFont : S().systemFont;
}

bool IsFixedFont(int object) {
    return object == SYSTEM_FIXED_FONT || object == ANSI_FIXED_FONT;
}

// The metrics are made once and kept, so the fonts must be set in State before the first call; a
// font changed later would not be noticed.
const QFontMetrics& StockFontMetrics(int object) {
    State& s = S();
    std::unique_ptr<QFontMetrics>& metrics = IsFixedFont(object) ? s.fixedMetrics : s.systemMetrics;
    if (!metrics) metrics = std::make_unique<QFontMetrics>(StockFont(object));
    return *metrics;
}

// Fixed-font text is set one character a cell, so columns stay on whole pixels.
int FixedCellWidth() {
    State& s = S();
    // Zero means not measured yet. The width of '0' stands for every character's cell.
    if (!s.fixedCellWidth)
        s.fixedCellWidth = StockFontMetrics(SYSTEM_FIXED_FONT).horizontalAdvance(QLatin1Char('0'));
    return s.fixedCellWidth;
}

void ShowRetainedNow() {
    State& s = S();
    // The list is taken out first, so windows queued during a repaint go into a fresh list instead
    // of changing the one being walked.
    std::vector<HWND> waiting = std::move(s.unshownWindows);
    s.unshownWindows.clear();
    // The old value is put back at the end, so a nested call does not clear the flag for the outer
    // one.
    bool showing = s.showingRetained;
    s.showingRetained = true;
    for (HWND handle : waiting) {
        Window* window = Find(handle);
        if (!window || !window->client || window->unshown.isEmpty()) continue;
        QRect area = window->unshown;
        // Cleared before the repaint, so that area added meanwhile is kept for the next round. A
        // hidden window loses its waiting area here, but its image still holds the drawing.
        window->unshown = QRect();
        window->shownAt.restart();
        if (window->client->isVisible()) window->client->repaint(area);
    }
    s.showingRetained = showing;
}

void PaintRetained(QPainter& painter, HWND handle) {
    Window* window = Find(handle);
    if (window && !window->retained.isNull()) painter.drawImage(0, 0, window->retained);
}

}  // namespace ui::detail

using namespace ui::detail;
using ui::Observer;

HDC GetDC(HWND window) {
    ServeWindowSystem();
    DeviceContext context;
    context.window = window;
    // The colour is copied now; a later change of the window's background does not reach this
    // context. An unknown window still gets a handle, but drawing on it has no effect.
    if (Window* w = Find(window)) context.background = BackgroundOf(*w);
    return AddDc(context);
}

int ReleaseDC(HWND, HDC dc) {
    ShowRetainedNow();
    int released = S().dcs.erase(dc) ? 1 : 0;
    ServeWindowSystem();
    return released;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    DeviceContext context;
    context.window = window;
    context.paint = true;
    Window* w = Find(window);
    if (w) {
        // Borrowed from the window, which has it only while its paint message runs, so the context
        // must not be used after that.
        context.painter = w->painter;
        context.background = BackgroundOf(*w);
    }
    HDC dc = AddDc(context);
    if (paint) {
        paint->hdc = dc;
        paint->fErase = TRUE;
        // The whole client area is always reported as needing paint, whatever part was really
        // exposed.
        GetClientRect(window, &paint->rcPaint);
    }
    return dc;
}

void EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint) S().dcs.erase(paint->hdc);
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int length) {
    DeviceContext* context = Dc(dc);
    if (!context || !text || length < 0) return FALSE;
    // `length` counts UTF-8 bytes, while the width below counts the decoded characters: an "é" is
    // two bytes but one cell.
    QString shown = QString::fromUtf8(text, length);
    const QFont& font = IsFixedFont(context->font) ? S().fixedFont : S().systemFont;
    const QFontMetrics& metrics = StockFontMetrics(context->font);
    bool fixed = IsFixedFont(context->font);
    int cell = fixed ? FixedCellWidth() : 0;
    int width = fixed ? cell * static_cast<int>(shown.size()) : metrics.horizontalAdvance(shown);
    QRect box(x, y, width, metrics.height());
    COLORREF color = context->textColor;
    COLORREF background = context->background;
    auto record = [&] {
        ui::DrawRecord drawn;
        drawn.x = x;
        drawn.y = y;
        drawn.text.assign(text, static_cast<size_t>(length));
        drawn.color = color;
        drawn.fixedFont = fixed;
        return drawn;
    };
    Draw(
        *context, box,
        [&](QPainter& painter) {
            painter.setFont(font);
            // Only this text's own box is covered, so a shorter text drawn over a longer one
            // leaves the longer one's tail standing.
            painter.fillRect(box, ToColor(background));
            painter.setPen(ToColor(color));
            // `y` is the top of the text, while Qt draws from the baseline: y = 20 with an ascent
            // of 12 gives 32.
            int baseline = y + metrics.ascent();
            if (fixed) {
                DrawInCells(painter, x, baseline, cell, shown);
            } else {
                painter.drawText(x, baseline, shown);
            }
        },
        record);
    return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    DeviceContext* context = Dc(dc);
    // The 0 for an unknown context can't be told from a previous colour of black.
    if (!context) return 0;
    COLORREF previous = context->textColor;
    context->textColor = color;
    return previous;
}

HGDIOBJ GetStockObject(int object) {
    if (IsFont(object) || IsPen(object) || IsBrush(object)) return HGDIOBJ(STOCK_BASE + object);
    ReportUnsupported("stock object", std::to_string(object));
    return 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DeviceContext* context = Dc(dc);
    if (!context) return 0;
    int id = StockObjectOf(object);
    // The slot is chosen by the object's kind, so the returned handle is the earlier object of
    // that same kind and can be selected again to restore it.
    int* slot = nullptr;
    if (IsFont(id))
        slot = &context->font;
    else if (IsPen(id))
        slot = &context->pen;
    else if (IsBrush(id))
        slot = &context->brush;
    if (!slot) {
        ReportUnsupported("drawing object", "a selection of " + std::to_string(object.value));
        return 0;
    }
    int previous = *slot;
    *slot = id;
    return HGDIOBJ(STOCK_BASE + previous);
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
    DeviceContext* context = Dc(dc);
    if (!context || !metrics) return FALSE;
    QFontMetrics font(StockFont(context->font));
    bool fixed = IsFixedFont(context->font);
    metrics->tmHeight = font.height();
    metrics->tmAscent = font.ascent();
    metrics->tmDescent = font.descent();
    metrics->tmInternalLeading = 0;
    metrics->tmExternalLeading = font.leading();
    // Reports the cell TextOut really advances by, so columns a caller computes from these metrics
    // line up with the drawn text.
    metrics->tmAveCharWidth = fixed ? FixedCellWidth() : font.averageCharWidth();
    metrics->tmMaxCharWidth = fixed ? FixedCellWidth() : font.maxWidth();
    return TRUE;
}

POINT MoveTo(HDC dc, int x, int y) {
    DeviceContext* context = Dc(dc);
    if (!context) return POINT();
    POINT previous{context->position.x(), context->position.y()};
    context->position = QPoint(x, y);
    return previous;
}

BOOL LineTo(HDC dc, int x, int y) {
    DeviceContext* context = Dc(dc);
    if (!context) return FALSE;
    QPoint from = context->position;
    QPoint to(x, y);
    // The position moves even when the null pen draws nothing, so a chain of LineTo calls
    // continues from the right point.
    context->position = to;
    if (context->pen == NULL_PEN) return TRUE;
    QColor color = context->pen == WHITE_PEN ? Qt::white : Qt::black;
    auto record = [&] {
        ui::DrawRecord drawn;
        drawn.line = true;
        drawn.x = from.x();
        drawn.y = from.y();
        drawn.x2 = x;
        drawn.y2 = y;
        drawn.color = FromColor(color);
        return drawn;
    };
    Draw(
        *context, QRect(from, to).normalized(),
        [&](QPainter& painter) {
            painter.setPen(QPen(color, 1));
            painter.drawLine(from, to);
        },
        record);
    return TRUE;
}
