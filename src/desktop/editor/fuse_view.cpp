/*
 * Draws the working map as rows of fuse characters and turns keys, clicks and scroll-bar actions
 * into caret moves or the change of one fuse. The position is split in two: the row and column
 * shown first, and the caret's offset from them, so the fuse under the caret comes from their
 * sums. Keys and bars share the same step methods, which move both parts together and then write
 * the result back to the bars. The row layout comes from the map's geometry and must be renewed
 * before the position or the bars when the device type changes.
 */
#include "desktop/editor/fuse_view.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "catalogue/fixed_fuses.h"
#include "catalogue/fuse_map.h"
#include "desktop/state/program_state.h"

namespace {

// Painting cuts each line at this width and a click subtracts it, so HEADER and the number format
// must both stay eight characters wide.
constexpr int NUMBER_CHARS = 8;  // the row number "%06ld  " in front of the cells
constexpr int MAX_VISIBLE_ROWS = 24;
const char HEADER[] = " ADDR   ";

const QColor BLACK(0, 0, 0);
const QColor GREY(128, 128, 128);
const QColor MAROON(128, 0, 0);

}  // namespace

// The view has no size yet: visibleRows_ and visibleColumns_ stay 0 until the first resizeEvent,
// so only the font and the map are measured here.
FuseView::FuseView(ProgramState& state, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), blink_(new QTimer(this)) {
    setObjectName("fuseView");
    setAccessibleName("Fuse map");
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(palette);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFont(fixed);
    viewport()->setFont(fixed);
    // The font as the view draws it on its screen.
    const QFontMetrics metrics = viewport()->fontMetrics();
    // Both sizes are divisors in resizeEvent and mousePressEvent, so the width is kept at 1 or
    // more even if the font reports none.
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    // The extra pixel holds the rule under the header and keeps the caret block, one pixel shorter
    // than a line, off the line below.
    lineHeight_ = metrics.height() + 1;
    LayOutRows();

    // Qt emits actionTriggered once the slider position has moved but before the bar's value
    // follows it, which lets BarAction replace the position with the view's own.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { BarAction(true, action); });
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { BarAction(false, action); });
    // Another device type chosen while the editor is open: its rows, from fuse 0.
    connect(&state_, &ProgramState::deviceChanged, this, [this] {
        // The layout is renewed first, because UpdateBars takes its ranges from it.
        LayOutRows();
        topRow_ = firstColumn_ = 0;
        caretRow_ = caretColumn_ = 0;
        UpdateBars();
        viewport()->update();
    });
    connect(&state_, &ProgramState::mapChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&state_, &ProgramState::comparisonChanged, viewport(), qOverload<>(&QWidget::update));

    // The flash time covers one whole on-and-off cycle, so each phase lasts half: 1000 ms gives
    // 500. Without a positive time the interval stays 0, the timer is never started and paintEvent
    // draws a steady caret.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0) {
        blink_->setInterval(flash / 2);
        connect(blink_, &QTimer::timeout, this, [this] {
            caretShown_ = !caretShown_;
            viewport()->update();
        });
    }
}

// ---- The rows over the map's fuses

void FuseView::LayOutRows() {
    const FuseGeometry& geometry = state_.map.fuseGeometry;
    rowLength_ = geometry.rowLength;
    totalFuses_ = geometry.totalFuses;
    // A row length of 0 would divide by zero, so such a geometry counts as having no rows.
    // Otherwise 100 fuses in rows of 8 give 12 full rows and a last row of 4.
    if (rowLength_ > 0 && totalFuses_ >= 0) {
        fullRows_ = totalFuses_ / rowLength_;
        lastRowLength_ = totalFuses_ % rowLength_;
    } else {
        fullRows_ = 0;
        lastRowLength_ = 0;
    }
}

void FuseView::UpdateBars() {
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    // The bars are only being told where the view already is; their signals are held back so that
    // this does not come round as a new scroll.
    const QSignalBlocker quietVertical(vertical);
    const QSignalBlocker quietHorizontal(horizontal);
    vertical->setRange(0, std::max(fullRows_ - 1, 0));
    vertical->setPageStep(std::max(visibleRows_, 1));
    vertical->setValue(topRow_);
    horizontal->setRange(0, std::max(rowLength_ - 1, 0));
    // Matches the two columns that a horizontal page step moves.
    horizontal->setPageStep(2);
    horizontal->setValue(firstColumn_);
}

// The position is assigned before it is tested because CaretOnFuse works on the members. The test
// is against the map and not the window's size, as the editor calls this before the view has been
// shown.
void FuseView::SetPosition(int32_t topRow, int caretRow, int caretColumn) {
    topRow_ = topRow;
    caretRow_ = caretRow;
    caretColumn_ = caretColumn;
    firstColumn_ = 0;
    // A position kept under another device type whose caret lies outside this map opens at the
    // first fuse instead.
    if (topRow_ < 0 || topRow_ > std::max<int32_t>(fullRows_ - 1, 0) || caretRow_ < 0 ||
        caretColumn_ < 0 || !CaretOnFuse()) {
        topRow_ = 0;
        caretRow_ = 0;
        caretColumn_ = 0;
    }
    UpdateBars();
    viewport()->update();
}

// With rows of 8, top row 10, caret row 2, first column 1 and caret column 3, this is 12 * 8 + 4 =
// 100. The result is not range-checked; test CaretOnFuse before using it as an index.
int32_t FuseView::CaretFuse() const {
    return CaretFuseRow() * rowLength_ + CaretFuseColumn();
}

// Whether the caret cell shows one of the map's fuses.
bool FuseView::CaretOnFuse() const {
    // The column needs its own test, since one past the row's end still yields a valid number: in
    // rows of 8, row 0 and column 9 give fuse 9, which is drawn in the next row.
    const int32_t column = CaretFuseColumn();
    const int32_t fuse = CaretFuse();
    return CaretFuseRow() >= 0 && column >= 0 && column < rowLength_ && fuse >= 0 &&
           fuse < totalFuses_ && fuse < BUFFER_SIZE;
}

// ---- Painting

QString FuseView::LineText(int line) const {
    if (line == 0) return QString::fromLatin1(HEADER);
    const int32_t row = topRow_ + line - 1;
    // -1 marks a line below the map's last row, which comes back entirely blank.
    int32_t count = -1;
    if (row >= 0 && row < fullRows_)
        count = rowLength_;
    else if (row == fullRows_ && lastRowLength_ > 0)
        count = lastRowLength_;
    // The cells keep the full row length when scrolled sideways: with rows of 8 and first column
    // 3, five fuses are followed by three blanks.
    QString cells(std::max(rowLength_, 0), QLatin1Char(' '));
    if (count < 0) return QString(NUMBER_CHARS, QLatin1Char(' ')) + cells;
    char number[24];
    // This is the row's first fuse even when the view is scrolled sideways: row 12 of 8 fuses
    // reads 000096.
    std::snprintf(number, sizeof number, "%06ld  ", static_cast<long>(row) * rowLength_);
    const uint8_t* fuses = state_.map.FuseBuffer.data();
    int at = 0;
    for (int32_t column = firstColumn_; fuses && column < count; ++column, ++at) {
        const int32_t fuse = row * rowLength_ + column;
        if (fuse < 0 || fuse >= BUFFER_SIZE) break;
        const uint8_t byte = fuses[fuse];
        // A byte that is neither '.' nor FUSE_1 shows as '0'.
        cells[at] = QLatin1Char(byte == '.' ? '.' : byte == FUSE_1 ? '1' : '0');
    }
    return QString::fromLatin1(number) + cells;
}

// The type's fixed fuses, made once for each type the view shows.
const std::vector<bool>& FuseView::FixedFuses() {
    // The type's address is the key of the cache, so a pattern altered behind the same pointer
    // would not be noticed. Without a type no fuse counts as fixed.
    if (fixedFusesOf_ != state_.map.type) {
        fixedFusesOf_ = state_.map.type;
        fixedFuses_.assign(BUFFER_SIZE, false);
        if (fixedFusesOf_) {
            // The pattern is applied to a buffer of 'x' and whatever no longer reads 'x' is a
            // fixed fuse. This holds as long as the pattern itself never writes an 'x'.
            std::vector<uint8_t> scratch(BUFFER_SIZE, 'x');
            ApplyFixedFusePattern(scratch.data(), *fixedFusesOf_);
            for (int n = 0; n < BUFFER_SIZE; ++n) fixedFuses_[n] = scratch[n] != 'x';
        }
    }
    return fixedFuses_;
}

void FuseView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QFontMetrics metrics = viewport()->fontMetrics();
    const int ascent = metrics.ascent();
    painter.setPen(BLACK);
    painter.drawText(0, ascent, QString::fromLatin1(HEADER));
    painter.drawLine(0, lineHeight_ - 1, clientWidth_, lineHeight_ - 1);
    painter.drawLine(7 * charWidth_, 0, 7 * charWidth_, lineHeight_ - 1);

    // One flag for each fuse lets a cell's colour be looked up directly instead of searching the
    // differences for every cell.
    std::vector<bool> marked(BUFFER_SIZE, false);
    for (const FuseDifference& d : state_.comparison.differences)
        if (d.fuse < BUFFER_SIZE) marked[d.fuse] = true;
    const std::vector<bool>& fixed = FixedFuses();
    auto colourOf = [&](int32_t fuse) {
        if (fuse < 0 || fuse >= BUFFER_SIZE) return BLACK;
        // Tested before the fixed fuses, so a fixed fuse that differed shows in maroon and not in
        // grey.
        if (marked[static_cast<size_t>(fuse)]) return MAROON;
        return fixed[static_cast<size_t>(fuse)] ? GREY : BLACK;
    };
    for (int line = 1; line <= visibleRows_; ++line) {
        const QString text = LineText(line);
        const int y = line * lineHeight_ + ascent;
        const int32_t row = topRow_ + line - 1;
        painter.setPen(BLACK);
        painter.drawText(0, y, text.left(NUMBER_CHARS));
        // Each cell in its column, whatever the font's advance at this scale, so that the caret
        // and a click find it where it is drawn.
        const QString cells = text.mid(NUMBER_CHARS);
        for (int at = 0; at < cells.size(); ++at) {
            if (cells[at] == QLatin1Char(' ')) continue;
            // The cell index counts from the first column shown, so that column is added back to
            // reach the fuse number.
            painter.setPen(colourOf(row * rowLength_ + firstColumn_ + at));
            painter.drawText((NUMBER_CHARS + at) * charWidth_, y, QString(cells[at]));
        }
    }
    // The caret: a block over its cell, while the view has the keyboard.
    if (hasFocus() && (caretShown_ || !blink_->isActive())) {
        // XOR with white inverts what is already there, so a black digit on white turns white on
        // black and stays readable. The cells must therefore be painted first.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect((caretColumn_ + NUMBER_CHARS) * charWidth_, (caretRow_ + 1) * lineHeight_,
                         charWidth_, lineHeight_ - 1, Qt::white);
    }
}

// ---- Size and focus

void FuseView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    clientWidth_ = viewport()->width();
    clientHeight_ = viewport()->height();
    visibleRows_ = std::min(clientHeight_ / lineHeight_, MAX_VISIBLE_ROWS);
    // 800 pixels at 8 a character hold 100 characters, which leaves 92 columns beside the row
    // number. A window narrower than the number gives a negative count.
    visibleColumns_ = clientWidth_ / charWidth_ - NUMBER_CHARS;
    // The caret keeps its cell, even one that now lies outside the window.
    UpdateBars();
    viewport()->update();
}

void FuseView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    caretShown_ = true;
    // A timer started with interval 0 would fire on every pass of the event loop, so it stays
    // stopped where the caret does not blink.
    if (blink_->interval() > 0) blink_->start();
    viewport()->update();
}

void FuseView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_->stop();
    viewport()->update();
}

// The bars move only as the view says: it repaints from its own position.
void FuseView::scrollContentsBy(int, int) {}

// ---- Scrolling

void FuseView::BarAction(bool vertical, int action) {
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    Step step = Step::None;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            step = Step::LineBack;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            step = Step::LineForward;
            break;
        case QAbstractSlider::SliderPageStepSub:
            step = Step::PageBack;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            step = Step::PageForward;
            break;
        case QAbstractSlider::SliderMove:
            step = Step::Thumb;
            break;
        case QAbstractSlider::SliderToMinimum:
            step = Step::First;
            break;
        case QAbstractSlider::SliderToMaximum:
            step = Step::Last;
            break;
        default:
            break;
    }
    // Read before the step, because the step's UpdateBars overwrites the slider position.
    const int position = bar->sliderPosition();
    if (vertical)
        VerticalStep(step, position);
    else
        HorizontalStep(step, position);
    // Once this signal returns, Qt sets the bar's value from the slider position, so the view's
    // position has to stand there or the bar would drift from what is shown.
    bar->setSliderPosition(vertical ? topRow_ : firstColumn_);
}

// Single-line steps move the caret against the scroll so that it stays on its fuse: top row 10
// with caret row 2 becomes 9 with 3, both row 12. The other steps put the caret on the first line.
void FuseView::VerticalStep(Step step, int position) {
    switch (step) {
        case Step::LineBack:
            // The caret keeps its fuse while it can.
            if (topRow_ > 0) {
                --topRow_;
                // On the bottom line the caret cannot go lower, so it stays there and lands on the
                // fuse one row up.
                if (caretRow_ != visibleRows_ - 1) ++caretRow_;
            }
            break;
        case Step::LineForward:
            if (topRow_ < fullRows_ - 1) {
                ++topRow_;
                if (caretRow_ != 0) --caretRow_;
            }
            break;
        case Step::PageBack:
            caretRow_ = 0;
            topRow_ = topRow_ > visibleRows_ ? topRow_ - visibleRows_ : 0;
            break;
        case Step::PageForward:
            caretRow_ = 0;
            // Near the end the last full row goes to the top: with 100 full rows and 24 visible,
            // top row 90 becomes 99, not 114.
            topRow_ = topRow_ + visibleRows_ < fullRows_ ? topRow_ + visibleRows_ : fullRows_ - 1;
            break;
        case Step::Thumb:
            caretRow_ = 0;
            topRow_ = position;
            break;
        case Step::First:
            caretRow_ = 0;
            topRow_ = 0;
            break;
        case Step::Last:
            caretRow_ = 0;
            // The added 1 leaves a line for the short last row: 100 full rows with 24 visible
            // start at row 77 and end at row 100.
            topRow_ = std::max<int32_t>(fullRows_ + 1 - visibleRows_, 0);
            break;
        case Step::None:
            break;
    }
    UpdateBars();
    viewport()->update();
}

void FuseView::HorizontalStep(Step step, int position) {
    switch (step) {
        case Step::LineBack:
            // The caret keeps its fuse unless that would put it past the last visible column.
            if (firstColumn_ > 0) {
                --firstColumn_;
                const int column = caretColumn_ + 1;
                // With rows of 100 and 92 visible columns, a caret at column 91 would move to 92,
                // out of sight; it stays at 91 and so moves one fuse back.
                if (!(rowLength_ > visibleColumns_ && column > visibleColumns_ - 1))
                    caretColumn_ = column;
            }
            break;
        case Step::LineForward:
            // Scrolling ends when the caret is on the map's last fuse or the row's last column is
            // the first one shown.
            if (CaretFuse() + 1 < totalFuses_ && firstColumn_ < rowLength_ - 1) {
                ++firstColumn_;
                if (caretColumn_ - 1 >= 0) --caretColumn_;
            }
            break;
        case Step::PageBack:
            // A page is two single steps, so each one applies the limits and the caret rule
            // afresh.
            HorizontalStep(Step::LineBack);
            HorizontalStep(Step::LineBack);
            break;
        case Step::PageForward:
            HorizontalStep(Step::LineForward);
            HorizontalStep(Step::LineForward);
            break;
        case Step::Thumb:
            caretColumn_ = 0;
            firstColumn_ = position;
            break;
        // First and Last have no sideways meaning here: the position stays, and BarAction puts the
        // bar back to it.
        default:
            break;
    }
    UpdateBars();
    viewport()->update();
}

// ---- Keys

// Tab and Backtab are the view's own keys, not a move to another control.
bool FuseView::event(QEvent* event) {
    // QWidget's own event handler uses these keys to move the focus before keyPressEvent would see
    // them, so they are taken here. Backtab has no case there and moves nothing.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void FuseView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            Key(event->key());
            break;
        case Qt::Key_Escape:
            emit exitRequested();
            break;
        case Qt::Key_Backspace:
            // Backspace only moves the caret; the fuse it reaches keeps its value.
            Key(Qt::Key_Left);
            break;
        case Qt::Key_Tab:
            Key(Qt::Key_Right);
            Key(Qt::Key_Right);
            break;
        default:
            // Key combinations and unprintable keys go on to the base class, so that they are not
            // taken for typed characters and answered with a beep.
            if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ||
                event->text().isEmpty() || !event->text()[0].isPrint()) {
                QAbstractScrollArea::keyPressEvent(event);
                return;
            }
            Character(event->text()[0]);
            break;
    }
    // The caret shows at once after a key, even if the blink had just hidden it.
    caretShown_ = true;
    viewport()->update();
}

void FuseView::Key(int key) {
    switch (key) {
        case Qt::Key_PageUp:
            VerticalStep(Step::PageBack);
            break;
        case Qt::Key_PageDown:
            VerticalStep(Step::PageForward);
            break;
        case Qt::Key_End:
            VerticalStep(Step::Last);
            break;
        case Qt::Key_Home:
            VerticalStep(Step::First);
            break;
        case Qt::Key_Up:
            // On the first line the view moves and the caret stays on that line.
            if (caretRow_ == 0) {
                VerticalStep(Step::LineBack);
                // LineBack has pushed the caret down to keep its fuse; putting it back on the
                // first line is what moves it up a row.
                caretRow_ = 0;
            } else {
                --caretRow_;
            }
            break;
        case Qt::Key_Down:
            // The fuse below must exist. With 100 fuses in rows of 8, row 11 can go down from
            // column 3, to fuse 99, but not from column 5, which would be 101.
            if (CaretFuseRow() < fullRows_ &&
                (CaretFuseRow() + 1) * rowLength_ + CaretFuseColumn() < totalFuses_) {
                if (caretRow_ == visibleRows_ - 1) {
                    VerticalStep(Step::LineForward);
                    caretRow_ = visibleRows_ - 1;
                } else {
                    ++caretRow_;
                }
            }
            break;
        case Qt::Key_Left:
            if (CaretFuseColumn() == 0) {
                // To the last column of the row above.
                if (CaretFuseRow() == 0) break;
                Key(Qt::Key_Up);
                // Single steps to the right let the view scroll along with the caret. From column
                // 0, one step fewer than the row length ends on the last column, short of the wrap
                // in the Right case.
                for (int i = 0; i < rowLength_ - 1; ++i) Key(Qt::Key_Right);
            } else {
                --caretColumn_;
                // The caret column may be -1 for a moment: first column 5 with caret -1 becomes 4
                // with 0, the same fuse now in view.
                if (caretColumn_ < 0) HorizontalStep(Step::LineBack);
            }
            break;
        case Qt::Key_Right:
            if (CaretFuse() + 1 >= totalFuses_) break;  // the last fuse
            if (CaretFuseColumn() == rowLength_ - 1 && CaretFuseRow() < fullRows_) {
                // To column 0 of the next row.
                for (int i = 0; i < rowLength_ - 1; ++i) Key(Qt::Key_Left);
                Key(Qt::Key_Down);
            } else {
                ++caretColumn_;
                if (caretColumn_ > visibleColumns_ - 1) HorizontalStep(Step::LineForward);
            }
            break;
        default:
            break;
    }
}

// 0 and 1 set the fuse under the caret and move on; a cell that shows no fuse of the map, a fuse
// shown as '.', and any other character get a beep and change nothing.
void FuseView::Character(QChar character) {
    const int32_t column = CaretFuseColumn();
    // A caret beyond the row's columns ignores the key without a beep.
    if (column < 0 || column > rowLength_ - 1) return;
    if ((character != QLatin1Char('0') && character != QLatin1Char('1')) ||
        !state_.map.FuseBuffer) {
        state_.beeper.Beep(BeepKind::Plain);
        return;
    }
    // CaretOnFuse comes first because it guards the index into the buffer.
    if (!CaretOnFuse() || state_.map.FuseBuffer[static_cast<size_t>(CaretFuse())] == '.') {
        state_.beeper.Beep(BeepKind::Plain);
        return;
    }
    // A fixed fuse is not refused here; its change lasts until the next checksum forces it back.
    state_.map.FuseBuffer[static_cast<size_t>(CaretFuse())] =
        static_cast<uint8_t>(character.toLatin1());
    state_.ForgetComparison();  // the map changed
    state_.MapChanged();
    // Right also wraps to the next row, so a run of digits fills the map in fuse order; on the
    // last fuse the caret stays.
    Key(Qt::Key_Right);
}

// ---- The mouse: a click on a cell of the map puts the caret there; it never changes a fuse.

void FuseView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The focus is taken before the place is tested, so a click that hits no cell still gives the
    // view the keyboard.
    setFocus(Qt::MouseFocusReason);
    const int x = event->position().toPoint().x();
    const int y = event->position().toPoint().y();
    if (x < NUMBER_CHARS * charWidth_ || x > (visibleColumns_ + NUMBER_CHARS) * charWidth_ ||
        y < lineHeight_ || y > (visibleRows_ + 1) * lineHeight_)
        return;
    // At 8 pixels a character with first column 5, x = 100 gives 12 + 5 - 8 = column 9 of the row,
    // while the caret's column in the window is 4.
    const int32_t column = x / charWidth_ + firstColumn_ - NUMBER_CHARS;
    if (column > rowLength_ - 1) return;
    const int line = y / lineHeight_ - 1;
    // The test above lets y equal the lower edge, which divides to one line too many and is caught
    // here.
    if (line > visibleRows_ - 1) return;
    const int32_t row = topRow_ + line;
    // Just below the full rows only the short row's columns count; when there is no short row its
    // length is 0 and every column is refused.
    if (row > fullRows_ || (row == fullRows_ && column >= lastRowLength_)) return;
    caretRow_ = line;
    caretColumn_ = x / charWidth_ - NUMBER_CHARS;
    viewport()->update();
}
