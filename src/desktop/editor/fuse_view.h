// The fuse editor's view of the working map: one line per row of rowLength fuses, the number of
// the row's first fuse in front ("%06ld  "), the cells '0', '1' and '.', under a header line, in
// the system's fixed font. The keys 0 and 1 set the fuse under the caret; the arrows, PgUp, PgDn,
// Home, End, Tab and Backspace move the caret and scroll the view as a row-and-column editor does;
// a click puts the caret on a cell. The view keeps no copy of the map: every paint reads it and
// every keystroke writes it. The type's fixed fuses show in grey, the fuses of the last failed
// comparison in maroon.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <vector>

class ProgramState;
struct DeviceType;
class QTimer;

class FuseView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    // The scroll steps of the bars, which the keys take too.
    enum class Step { LineBack, LineForward, PageBack, PageForward, Thumb, First, Last, None };

    FuseView(ProgramState& state, QWidget* parent = nullptr);

    // Where the view and the caret are: the row on the first line, the first fuse column shown,
    // the caret's line (0 below the header) and column (0 at the first column shown).
    int32_t TopRow() const { return topRow_; }
    int32_t FirstColumn() const { return firstColumn_; }
    int CaretRow() const { return caretRow_; }
    int CaretColumn() const { return caretColumn_; }
    int VisibleRows() const { return visibleRows_; }
    int VisibleColumns() const { return visibleColumns_; }
    int32_t FullRows() const { return fullRows_; }
    int CharWidth() const { return charWidth_; }
    int LineHeight() const { return lineHeight_; }
    // What line `line` shows (0: the header): the row number and the cells from the first column
    // shown, padded to rowLength characters.
    QString LineText(int line) const;
    // The fuse the caret is on (past the map's fuses where its cell shows none).
    int32_t CaretFuse() const;

    // The place the view was left at: the next opening starts there.
    void SetPosition(int32_t topRow, int caretRow, int caretColumn);
    void VerticalStep(Step step, int position = 0);
    void HorizontalStep(Step step, int position = 0);

  signals:
    // Escape: the editor's Exit.
    void exitRequested();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void LayOutRows();
    void UpdateBars();
    void Key(int key);
    void Character(QChar character);
    bool CaretOnFuse() const;
    int32_t CaretFuseRow() const { return topRow_ + caretRow_; }
    int32_t CaretFuseColumn() const { return firstColumn_ + caretColumn_; }
    void BarAction(bool vertical, int action);
    const std::vector<bool>& FixedFuses();

    ProgramState& state_;
    QTimer* blink_;
    bool caretShown_ = false;

    int charWidth_ = 1;
    int lineHeight_ = 1;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int visibleRows_ = 0;     // rows drawn below the header, at most 24
    int visibleColumns_ = 0;  // fuse columns that fit beside the row numbers
    int32_t fullRows_ = 0;    // rows of rowLength fuses
    int lastRowLength_ = 0;   // the fuses of the short last row; 0 when there is none
    int32_t topRow_ = 0;
    int32_t firstColumn_ = 0;
    int caretRow_ = 0;
    int caretColumn_ = 0;
    int rowLength_ = 0;
    int totalFuses_ = 0;
    // Which fuses are the fixed fuses of the type, and the type they are of.
    std::vector<bool> fixedFuses_;
    const DeviceType* fixedFusesOf_ = nullptr;
};
