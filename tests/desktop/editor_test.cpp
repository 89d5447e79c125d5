// The fuse editor: its place over the main window, its lines as shown, the keys and scroll steps
// with where they leave the view, the caret and the fuses, the mouse, resizing, the colours of
// fixed fuses and of the last differences, its commands (Fill, CalcSum, Exit, Escape) and its
// life (the checksum however it closes, one editor at a time, another device type while it is
// open, no byte past the map's fuses ever written).
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleHints>

#include "catalogue/fixed_fuses.h"
#include "desktop/editor/editor_window.h"
#include "desktop/editor/fuse_view.h"
#include "desktop/setup_dialogs/device_dialog.h"
#include "desktop_fixture.h"

namespace {

class EditorTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
        QObject::connect(&state->beeper, &Beeper::beeped, [this](BeepKind) { ++beeps; });
    }
    FuseView* Open() {
        Trigger("edit");
        editor = window->Editor();
        EXPECT_NE(editor, nullptr);
        if (editor) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
        }
        return editor ? editor->View() : nullptr;
    }
    // The view's client area made `rows` lines high (the header's included, so that `rows` rows
    // are drawn, the last of them below the header's line count) and `columns` fuse columns wide.
    void SizeInCells(FuseView* view, int rows, int columns) {
        const QSize extra = editor->size() - view->viewport()->size();
        editor->resize(QSize((columns + 8) * view->CharWidth(), rows * view->LineHeight()) + extra);
        QApplication::processEvents();
    }
    void SelectType(int16_t type) { state->SelectDeviceType(0, type); }

    QPointer<EditorWindow> editor;
    int beeps = 0;
};

TEST_F(EditorTest, OpensOverTheMainWindowsClientAreaWithItsMenuAndTheCaretOnFuseZero) {
    FuseView* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Editor");
    const QWidget* client = window->centralWidget();
    EXPECT_EQ(editor->geometry().topLeft(), client->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(editor->size(), client->size());
    std::vector<std::string> menu;
    for (QAction* action : editor->menuBar()->actions())
        menu.push_back(action->text().toStdString());
    EXPECT_EQ(menu, (std::vector<std::string>{"&Fill", "&CalcSum", "E&xit"}));
    EXPECT_EQ(view->CaretFuse(), 0);
    EXPECT_EQ(view->TopRow(), 0);
    EXPECT_TRUE(view->hasFocus());
}

// A type of 336 fuses shows 15 full rows of 22 and a last row of 6; one of 884 fuses 17 rows of
// 52 and no short row.
TEST_F(EditorTest, ShowsTheRowsOfTheTypesGeometry) {
    FuseView* view = Open();
    SizeInCells(view, 20, 30);
    state->map.FuseBuffer[3] = '.';
    state->map.FuseBuffer[7] = 'x';  // no fuse character: shown as 0
    state->map.FuseBuffer[1] = '1';
    EXPECT_EQ(view->LineText(0).toStdString(), " ADDR   ");
    const std::string first = view->LineText(1).toStdString();
    ASSERT_EQ(first.size(), 8u + 22u);
    EXPECT_EQ(first.substr(0, 8), "000000  ");
    EXPECT_EQ(first[8 + 1], '1');
    EXPECT_EQ(first[8 + 3], '.');
    EXPECT_EQ(first[8 + 7], '0');
    EXPECT_EQ(view->LineText(2).toStdString().substr(0, 8), "000022  ");
    EXPECT_EQ(view->LineText(16).toStdString().substr(0, 8), "000330  ");
    EXPECT_EQ(view->LineText(16).toStdString().substr(8 + 6), std::string(16, ' '));
    EXPECT_EQ(view->LineText(17).toStdString(), std::string(30, ' '));
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 14);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 21);
    // With the view scrolled right each line starts with the first column shown; the row
    // numbers stay.
    view->HorizontalStep(FuseView::Step::Thumb, 3);
    EXPECT_EQ(view->LineText(1).toStdString().substr(0, 9), "000000  .");
    EXPECT_EQ(view->LineText(1).toStdString().substr(8 + 19), "   ");
    editor->close();

    SelectType(2);
    view = Open();
    SizeInCells(view, 24, 60);
    EXPECT_EQ(view->FullRows(), 17);
    EXPECT_EQ(view->LineText(17).toStdString().substr(0, 8), "000832  ");
    EXPECT_EQ(view->LineText(18).toStdString(), std::string(8 + 52, ' '));
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 16);
}

// ---- Keys, case by case: where they leave the view and the caret, and what they do to fuses.
struct KeyCase {
    const char* name;
    int rows, columns;  // the client area in cells
    int32_t topRow;     // the start
    int caretRow, caretColumn;
    int firstColumn;
    std::vector<QKeySequence> keys;  // typed in order
    int32_t endTop, endFirst;        // where the view ends
    int endRow, endColumn;           // and the caret
    int beeps;
};
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyTest : public EditorTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, MovesTheCaretAndTheView) {
    const KeyCase& c = GetParam();
    FuseView* view = Open();
    SizeInCells(view, c.rows, c.columns);
    view->SetPosition(c.topRow, c.caretRow, c.caretColumn);
    if (c.firstColumn) view->HorizontalStep(FuseView::Step::Thumb, c.firstColumn);
    for (const QKeySequence& key : c.keys) QTest::keySequence(view, key);
    EXPECT_EQ(view->TopRow(), c.endTop);
    EXPECT_EQ(view->FirstColumn(), c.endFirst);
    EXPECT_EQ(view->CaretRow(), c.endRow);
    EXPECT_EQ(view->CaretColumn(), c.endColumn);
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(view->verticalScrollBar()->value(), c.endTop);
}

const KeyCase keyCases[] = {
    {"RightMovesOneCell", 10, 30, 0, 0, 0, 0, {QKeySequence(Qt::Key_Right)}, 0, 0, 0, 1, 0},
    {"LeftOnFuseZeroDoesNothing", 10, 30, 0, 0, 0, 0, {QKeySequence(Qt::Key_Left)}, 0, 0, 0, 0, 0},
    {"RightAtTheRowsEndGoesToTheNextRow",
     10,
     30,
     0,
     0,
     21,
     0,
     {QKeySequence(Qt::Key_Right)},
     0,
     0,
     1,
     0,
     0},
    {"LeftAtColumnZeroGoesToTheRowAbove",
     10,
     30,
     0,
     1,
     0,
     0,
     {QKeySequence(Qt::Key_Left)},
     0,
     0,
     0,
     21,
     0},
    {"LeftAtTheTopScrollsBack", 10, 30, 3, 0, 0, 0, {QKeySequence(Qt::Key_Left)}, 2, 0, 0, 21, 0},
    {"DownOnTheLastLineScrolls", 5, 30, 0, 4, 3, 0, {QKeySequence(Qt::Key_Down)}, 1, 0, 4, 3, 0},
    {"UpOnTheFirstLineScrollsBack", 5, 30, 3, 0, 3, 0, {QKeySequence(Qt::Key_Up)}, 2, 0, 0, 3, 0},
    {"DownToACellTheShortRowLacksDoesNothing",
     10,
     30,
     14,
     0,
     10,
     0,
     {QKeySequence(Qt::Key_Down)},
     14,
     0,
     0,
     10,
     0},
    {"RightOnTheLastFuseDoesNothing",
     10,
     30,
     14,
     1,
     5,
     0,
     {QKeySequence(Qt::Key_Right)},
     14,
     0,
     1,
     5,
     0},
    {"PageDownNearTheEndShowsTheLastFullRowFirst",
     10,
     30,
     10,
     3,
     0,
     0,
     {QKeySequence(Qt::Key_PageDown)},
     14,
     0,
     0,
     0,
     0},
    {"PageUp", 5, 30, 7, 2, 4, 0, {QKeySequence(Qt::Key_PageUp)}, 2, 0, 0, 4, 0},
    {"End", 10, 30, 0, 2, 4, 0, {QKeySequence(Qt::Key_End)}, 6, 0, 0, 4, 0},
    {"EndWithMoreLinesThanRowsShowsRowZero",
     24,
     30,
     3,
     2,
     4,
     0,
     {QKeySequence(Qt::Key_End)},
     0,
     0,
     0,
     4,
     0},
    {"Home", 10, 30, 5, 2, 4, 0, {QKeySequence(Qt::Key_Home)}, 0, 0, 0, 4, 0},
    {"RightPastTheVisibleColumnsScrollsRight",
     10,
     10,
     0,
     0,
     9,
     0,
     {QKeySequence(Qt::Key_Right)},
     0,
     1,
     0,
     9,
     0},
    {"LeftBeforeTheFirstColumnShownScrollsLeft",
     10,
     10,
     0,
     0,
     0,
     2,
     {QKeySequence(Qt::Key_Left)},
     0,
     1,
     0,
     0,
     0},
    {"TabIsRightTwice", 10, 30, 0, 0, 0, 0, {QKeySequence(Qt::Key_Tab)}, 0, 0, 0, 2, 0},
    {"BackspaceIsLeft", 10, 30, 0, 0, 3, 0, {QKeySequence(Qt::Key_Backspace)}, 0, 0, 0, 2, 0},
    {"OneSetsTheFuseAndMovesOn", 10, 30, 0, 0, 4, 0, {QKeySequence("1")}, 0, 0, 0, 5, 0},
    {"ALetterBeeps", 10, 30, 0, 0, 4, 0, {QKeySequence("x")}, 0, 0, 0, 4, 1},
    {"OneOnTheLastFuseSetsItAndStays", 10, 30, 14, 1, 5, 0, {QKeySequence("1")}, 14, 0, 1, 5, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyTest, ::testing::ValuesIn(keyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             return std::string(info.param.name);
                         });

// The scroll bars move the view as the keys do, and stand where the view is.
TEST_F(EditorTest, TheScrollBarsMoveTheView) {
    FuseView* view = Open();
    SizeInCells(view, 5, 10);
    view->SetPosition(0, 2, 3);
    QScrollBar* vertical = view->verticalScrollBar();
    QScrollBar* horizontal = view->horizontalScrollBar();
    vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the caret keeps its fuse
    EXPECT_EQ(std::make_pair(view->TopRow(), view->CaretRow()), std::make_pair(1, 1));
    vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(std::make_pair(view->TopRow(), view->CaretRow()), std::make_pair(6, 0));
    vertical->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(view->TopRow(), 11);  // the last rows and one more line
    vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(view->TopRow(), 10);
    EXPECT_EQ(vertical->value(), 10);
    horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(std::make_pair(view->FirstColumn(), view->CaretColumn()), std::make_pair(1, 2));
    horizontal->triggerAction(QAbstractSlider::SliderPageStepAdd);  // two steps
    EXPECT_EQ(std::make_pair(view->FirstColumn(), view->CaretColumn()), std::make_pair(3, 0));
    EXPECT_EQ(horizontal->value(), 3);
    EXPECT_EQ(view->LineText(1).toStdString().substr(0, 8), "000220  ");
}

// Typing stores '0' and '1' into the map; a fuse shown as '.' beeps and stays.
TEST_F(EditorTest, TypingSetsFusesButNotDots) {
    FuseView* view = Open();
    SizeInCells(view, 10, 30);
    state->map.FuseBuffer[1] = '.';
    QTest::keyClicks(view, "11");
    EXPECT_EQ(state->map.FuseBuffer[0], '1');
    EXPECT_EQ(state->map.FuseBuffer[1], '.');
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(view->CaretColumn(), 1);
    view->SetPosition(14, 1, 5);  // the last fuse
    QTest::keyClicks(view, "1");
    EXPECT_EQ(state->map.FuseBuffer[335], '1');
}

// A click on a cell of the map puts the caret there; anywhere else nothing; no fuse changes.
TEST_F(EditorTest, AClickOnACellOfTheMapPutsTheCaretThereAndNowhereElse) {
    const std::vector<uint8_t> before(state->map.FuseBuffer.begin(), state->map.FuseBuffer.end());
    FuseView* view = Open();
    SizeInCells(view, 20, 30);
    const int cw = view->CharWidth();
    const int lh = view->LineHeight();
    auto click = [&](int column, int line) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          QPoint((8 + column) * cw + cw / 2, (line + 1) * lh + lh / 2));
        return std::make_pair(view->CaretRow(), view->CaretColumn());
    };
    EXPECT_EQ(click(5, 3), std::make_pair(3, 5));
    EXPECT_EQ(click(-3, 4), std::make_pair(3, 5));   // on the row numbers
    EXPECT_EQ(click(25, 4), std::make_pair(3, 5));   // past the row's end
    EXPECT_EQ(click(10, 15), std::make_pair(3, 5));  // past the short last row
    EXPECT_EQ(click(4, 15), std::make_pair(15, 4));
    EXPECT_EQ(std::vector<uint8_t>(state->map.FuseBuffer.begin(), state->map.FuseBuffer.end()),
              before);
}

// Growing the window shows up to 24 rows; shrinking it keeps the caret's cell.
TEST_F(EditorTest, ResizingShowsUpTo24RowsAndKeepsTheCaret) {
    FuseView* view = Open();
    SizeInCells(view, 10, 30);
    view->SetPosition(0, 8, 3);
    SizeInCells(view, 40, 30);
    EXPECT_EQ(view->VisibleRows(), 24);
    SizeInCells(view, 5, 12);
    EXPECT_EQ(view->VisibleRows(), 5);
    EXPECT_EQ(view->VisibleColumns(), 12);
    EXPECT_EQ(view->CaretRow(), 8);
    EXPECT_EQ(view->CaretColumn(), 3);
}

// The colour a cell is drawn in: its darkest pixel (the glyph's edges are lighter).
QColor CellColour(FuseView* view, int line, int column) {
    const QImage image = view->viewport()->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    QColor darkest(Qt::white);
    const int cw = view->CharWidth(), lh = view->LineHeight();
    for (int y = (line + 1) * lh; y < (line + 2) * lh - 1; ++y)
        for (int x = (8 + column) * cw; x < (9 + column) * cw; ++x) {
            const QColor c = image.pixelColor(QPoint(x, y) * scale);
            if (c.lightness() < darkest.lightness()) darkest = c;
        }
    return darkest;
}

// How much of a cell is dark: a cell under the caret is a dark block.
double DarkShare(FuseView* view, int line, int column) {
    const QImage image = view->viewport()->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const int cw = view->CharWidth(), lh = view->LineHeight();
    int dark = 0, all = 0;
    for (int y = (line + 1) * lh; y < (line + 2) * lh - 1; ++y)
        for (int x = (8 + column) * cw; x < (9 + column) * cw; ++x, ++all)
            dark += image.pixelColor(QPoint(x, y) * scale).lightness() < 128;
    return all ? static_cast<double>(dark) / all : 0;
}

// The caret is a block over its cell while the view has the keyboard, and goes with the focus.
TEST_F(EditorTest, TheCaretShowsWithTheFocusAndGoesWithIt) {
    QGuiApplication::styleHints()->setCursorFlashTime(0);  // a caret that does not blink
    FuseView* view = Open();
    SizeInCells(view, 10, 30);
    view->SetPosition(1, 2, 3);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_GT(DarkShare(view, 2, 3), 0.5);
    EXPECT_LT(DarkShare(view, 2, 4), 0.5);
    view->clearFocus();
    EXPECT_LT(DarkShare(view, 2, 3), 0.5);
}

// The type's fixed fuses show in grey (they are forced back whenever the checksum is computed);
// the fuses of the last failed comparison in maroon until the map changes.
TEST_F(EditorTest, FixedFusesAreGreyAndTheLastDifferencesMaroon) {
    std::vector<uint8_t> scratch(BUFFER_SIZE, 'x');
    ApplyFixedFusePattern(scratch.data(), *state->map.type);
    int fixed = -1, plain = -1;
    for (int n = 0; n < 22; ++n) (scratch[n] != 'x' ? fixed : plain) = n;
    ASSERT_GE(fixed, 0);
    ASSERT_GE(plain, 0);
    state->KeepComparison({false, {{static_cast<uint16_t>(plain), {0, plain}, 1, 0}}, {}});
    FuseView* view = Open();
    SizeInCells(view, 10, 30);
    view->clearFocus();  // no caret over the cells
    auto near = [](const QColor& seen, const QColor& drawn) {
        return std::abs(seen.red() - drawn.red()) < 24 &&
               std::abs(seen.green() - drawn.green()) < 24 &&
               std::abs(seen.blue() - drawn.blue()) < 24;
    };
    EXPECT_TRUE(near(CellColour(view, 0, fixed), QColor(128, 128, 128)))
        << CellColour(view, 0, fixed).name().toStdString();
    EXPECT_TRUE(near(CellColour(view, 0, plain), QColor(128, 0, 0)))
        << CellColour(view, 0, plain).name().toStdString();
    state->ForgetComparison();
    EXPECT_TRUE(near(CellColour(view, 0, plain), QColor(0, 0, 0)))
        << CellColour(view, 0, plain).name().toStdString();
}

// ---- Fill, CalcSum, Exit

TEST_F(EditorTest, FillSetsEveryFuseOfTheMapOrNothing) {
    FuseView* view = Open();
    state->map.FuseBuffer[336] = 'z';  // past the map's fuses: kept
    struct Round {
        bool cancel;
        const char* choice;  // nullptr: as the dialog opens ("Fill 1")
        char expected;
    };
    for (const Round& round :
         {Round{true, "fill0", '0'}, Round{false, nullptr, '1'}, Round{false, "fill0", '0'}}) {
        const std::vector<uint8_t> before(state->map.FuseBuffer.begin(),
                                          state->map.FuseBuffer.begin() + 336);
        bool fillOneFirst = false;
        WhenShown<FillDialog>([&](FillDialog* dialog) {
            fillOneFirst = Child<QRadioButton>(dialog, "fill1")->isChecked();
            EXPECT_EQ(dialog->windowTitle(), "FILL");
            if (round.choice)
                QTest::mouseClick(Child<QRadioButton>(dialog, round.choice), Qt::LeftButton);
            QTest::mouseClick(Child<QPushButton>(dialog, round.cancel ? "cancel" : "ok"),
                              Qt::LeftButton);
        });
        editor->Fill();
        EXPECT_TRUE(fillOneFirst);
        if (round.cancel) {
            EXPECT_EQ(std::vector<uint8_t>(state->map.FuseBuffer.begin(),
                                           state->map.FuseBuffer.begin() + 336),
                      before);
            continue;
        }
        for (int n = 0; n < 336; ++n) ASSERT_EQ(state->map.FuseBuffer[n], round.expected) << n;
        EXPECT_EQ(view->LineText(16).toStdString().substr(8, 6), std::string(6, round.expected));
        EXPECT_EQ(Shown("checksum"), "02DC");  // not until the editor closes
    }
    EXPECT_EQ(state->map.FuseBuffer[336], 'z');
}

// CalcSum forces the fixed fuses back and shows the checksum in its own box only; closing the
// editor shows it in the panel.
TEST_F(EditorTest, CalcSumShowsTheChecksumInABoxAndClosingInThePanel) {
    Open();
    std::fill_n(state->map.FuseBuffer.data(), 336, '0');  // the fixed fuses gone
    editor->CalcSum();
    editor->CalcSum();
    ASSERT_EQ(answers.boxes.size(), 3u);  // the start-up question, then the two sums
    EXPECT_EQ(answers.boxes[1].text, "CheckSum = 02DC");
    EXPECT_EQ(answers.boxes[2].text, "CheckSum = 02DC");
    EXPECT_EQ(answers.boxes[1].caption, "Check Sum");
    EXPECT_EQ(answers.boxes[1].icon, QMessageBox::Question);
    state->map.FuseBuffer[0] = '1';
    editor->CalcSum();
    EXPECT_EQ(answers.boxes.back().text, "CheckSum = 02DD");
    EXPECT_EQ(Shown("checksum"), "02DC");
    editor->close();
    EXPECT_EQ(Shown("checksum"), "02DD");
}

// Exit and Escape keep the view's row and the caret; the horizontal position starts at 0 again.
// The title bar's close keeps the position kept before; every close shows the checksum.
TEST_F(EditorTest, ExitAndEscapeKeepThePositionTheTitleBarDoesNot) {
    FuseView* view = Open();
    SizeInCells(view, 10, 10);
    view->SetPosition(2, 3, 5);
    view->HorizontalStep(FuseView::Step::Thumb, 4);
    view->SetPosition(2, 3, 5);
    editor->Exit();
    view = Open();
    EXPECT_EQ(view->TopRow(), 2);
    EXPECT_EQ(view->CaretRow(), 3);
    EXPECT_EQ(view->CaretColumn(), 5);
    EXPECT_EQ(view->FirstColumn(), 0);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(Within(EXPECTED_MS, [this] { return editor.isNull(); }));
    view = Open();
    EXPECT_EQ(view->CaretRow(), 4);
    QTest::keyClick(view, Qt::Key_Home);
    state->map.FuseBuffer[0] = '1';
    editor->close();  // the title bar's close
    EXPECT_EQ(Shown("checksum"), "02DD");
    view = Open();
    EXPECT_EQ(view->TopRow(), 2);
    EXPECT_EQ(view->CaretRow(), 4);
}

// One editor at a time: a second Edit brings the open one to the front. It closes with the main
// window, showing the checksum of the map.
TEST_F(EditorTest, ASecondEditBringsTheOpenEditorToTheFront) {
    Open();
    EditorWindow* first = editor;
    Trigger("edit");
    EXPECT_EQ(window->Editor(), first);
    EXPECT_EQ(window->findChildren<EditorWindow*>().size(), 1);
    state->map.FuseBuffer[0] = '1';
    window->close();
    EXPECT_TRUE(Within(EXPECTED_MS, [this] { return editor.isNull(); }));
    EXPECT_EQ(Shown("checksum"), "02DD");
}

// Another device type chosen while the editor is open: its rows at once, from fuse 0; a position
// kept under one type opens unchanged under another where its caret lies on a fuse.
TEST_F(EditorTest, AnotherDeviceTypeIsShownAtOnce) {
    FuseView* view = Open();
    SizeInCells(view, 10, 60);
    view->SetPosition(5, 2, 7);
    SelectType(2);
    EXPECT_EQ(view->FullRows(), 17);
    EXPECT_EQ(view->CaretFuse(), 0);
    EXPECT_EQ(view->LineText(1).size(), 8 + 52);
    view->SetPosition(16, 0, 40);  // fuse 872 of the 884-fuse type
    editor->Exit();
    SelectType(0);
    view = Open();
    EXPECT_EQ(view->CaretFuse(), 0);  // outside the 336-fuse map: fuse 0
}

// Whatever is typed, scrolled or clicked, no byte past the map's fuses is written.
TEST_F(EditorTest, NoInputWritesPastTheMapsFuses) {
    FuseView* view = Open();
    SizeInCells(view, 24, 30);
    std::vector<uint8_t> past(state->map.FuseBuffer.begin() + 336, state->map.FuseBuffer.end());
    for (int round = 0; round < 3; ++round) {
        QTest::keyClick(view, Qt::Key_End);
        for (int i = 0; i < 40; ++i) {
            QTest::keyClicks(view, "1010");
            QTest::keyClick(view, Qt::Key_Down);
            QTest::keyClick(view, Qt::Key_Right);
        }
        view->VerticalStep(FuseView::Step::Thumb, 14);
    }
    EXPECT_EQ(
        std::vector<uint8_t>(state->map.FuseBuffer.begin() + 336, state->map.FuseBuffer.end()),
        past);
}

}  // namespace
