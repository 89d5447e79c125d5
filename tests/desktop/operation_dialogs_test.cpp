// The operation dialogs, offscreen, with ktprog-sim as the programmer: what each run shows (the
// counter, the message or status lines, their colours and font), the beeps, the pass indicator
// as the programmer sees it, why a run failed with the differences behind Details, Read's and
// Program's questions, the step sets, the key Y, Escape and the title bar's close, and the
// screen saver held off while a dialog is open.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFontDatabase>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/operation_dialogs/details_dialog.h"
#include "desktop/operation_dialogs/operation_dialog.h"
#include "desktop_fixture.h"
#include "jedec/jedec_writer.h"
#include "operations/chip_differences.h"

namespace {

const QColor NAVY(0, 0, 128);
const QColor TEAL(0, 128, 128);
const QColor MAROON(128, 0, 0);
const std::vector<BeepKind> SUCCESS_BEEPS = {BeepKind::Plain};
const std::vector<BeepKind> FAILURE_BEEPS = {BeepKind::Question, BeepKind::Question,
                                             BeepKind::Question};

std::string Blanks(int count) {
    return std::string(static_cast<size_t>(count), ' ');
}

// The chip in the simulator's socket for type 0 (KT5510F, 336 fuses).
enum class Chip {
    None,           // no programmer at all: every operation fails on the link
    Blank,          // nothing programmed
    BlankWithFuse,  // nothing programmed but `fuse`
    Map,            // the program's map at start-up (the type's fixed fuses)
    MapWithFuse,    // that map with `fuse` programmed too
};

// The map the program starts with: every fuse 0 but the fixed fuses of type 0.
void StartMap(FuseMap& map) {
    AllocateBuffers(map);
    ClearBuffers(map);
    SetGeometry(map, Selection{});
    map.checksum = ComputeChecksum(map);
}

std::string ChipFile(const TempDir& directory, Chip chip, int fuse) {
    FuseMap map;
    StartMap(map);
    if (chip == Chip::BlankWithFuse)
        for (int n = 0; n < map.fuseGeometry.totalFuses; ++n) map.FuseBuffer[n] = '0';
    if (chip != Chip::Map) map.FuseBuffer[fuse] = '1';
    return directory.Write("chip.jed", FormatJedecFile(map, Selection{}.SelectedDeviceType()));
}

// A text shown and its colour.
struct Seen {
    std::string text;
    QColor colour;
};

QLabel* Field(const OperationDialog* dialog, const char* name) {
    return Child<QLabel>(dialog, name);
}
Seen SeenIn(const QLabel* label) {
    return {label->text().toStdString(), label->palette().color(QPalette::WindowText)};
}

class OperationDialogTest : public DesktopTest {
  protected:
    void StartChip(Chip chip, int fuse = 0, std::vector<std::string> options = {}) {
        QObject::connect(&state->beeper, &Beeper::beeped,
                         [this](BeepKind kind) { beeps.push_back(kind); });
        if (chip == Chip::None) {
            ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
        } else {
            options.push_back("--chip");
            options.push_back(chip == Chip::Blank ? "blank" : ChipFile(directory, chip, fuse));
            ASSERT_NO_FATAL_FAILURE(StartWithSim(options));
        }
        boxesBefore = answers.boxes.size();
    }

    // Opens the dialog of `action` and runs `inside` in it; Close ends it afterwards unless
    // `inside` did.
    void InDialog(const char* action, std::function<void(OperationDialog*)> inside) {
        WhenShown<OperationDialog>([inside](OperationDialog* dialog) {
            inside(dialog);
            if (dialog->isVisible())
                QTest::mouseClick(Child<QPushButton>(dialog, "close"), Qt::LeftButton);
        });
        Trigger(action);
    }

    // Ticks the boxes of `steps` (bits of the dialog's step set) and no others.
    static void TickSteps(OperationDialog* dialog, const std::vector<std::string>& boxes,
                          int steps) {
        for (size_t i = 0; i < boxes.size(); ++i) {
            auto* box = Child<QCheckBox>(dialog, boxes[i].c_str());
            if (box->isChecked() != ((steps & (1 << i)) != 0))
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        }
    }

    // Run, as a click, and the run's end with its signal.
    static bool RunAndWait(OperationDialog* dialog) {
        QSignalSpy finished(dialog, &OperationDialog::runFinished);
        QTest::mouseClick(Child<QPushButton>(dialog, "run"), Qt::LeftButton);
        return !finished.isEmpty() || finished.wait(3 * EXPECTED_MS);
    }

    // The pass indicator commands the simulator has taken, once it has taken `count` of them.
    std::vector<std::string> IndicatorLines(int count) const {
        std::vector<std::string> lines;
        Within(EXPECTED_MS, [&] {
            lines.clear();
            for (const std::string& line : sim.LogLines())
                if (line.rfind("indicator ", 0) == 0) lines.push_back(line);
            return static_cast<int>(lines.size()) >= count;
        });
        return lines;
    }

    std::vector<BeepKind> beeps;
    size_t boxesBefore = 0;
};

const std::vector<std::string> PROGRAM_BOXES = {"programStep", "verifyStep"};
const std::vector<std::string> AUTO_BOXES = {"blankStep", "programStep", "verifyStep"};

// ---- Runs, case by case

struct RunCase {
    const char* name;
    const char* action;
    Chip chip;
    int fuse;                             // of the chips "with fuse"
    std::vector<std::string> simOptions;  // besides the chip
    int steps;                            // the steps ticked before Run; -1: as the dialog opens
    std::vector<Seen> shown;              // the Message field, or the status box's lines
    Seen counter;
    std::vector<BeepKind> beeps;
    bool indicatorOn;  // the pass indicator after the run
};
void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class RunTest : public OperationDialogTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTest, ShowsItsLinesBeepsAndSetsTheIndicator) {
    const RunCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartChip(c.chip, c.fuse, c.simOptions));
    const bool multi = std::string(c.action) == "program" || std::string(c.action) == "auto";
    const std::string checksumBefore = Shown("checksum");
    state->map.checksum = 0xFFFF;  // the Read dialog shows the map's checksum after every read
    std::vector<Seen> shown;
    Seen counter;
    bool fixedFont = true;
    bool ran = false;
    InDialog(c.action, [&](OperationDialog* dialog) {
        if (c.steps >= 0)
            TickSteps(dialog, std::string(c.action) == "auto" ? AUTO_BOXES : PROGRAM_BOXES,
                      c.steps);
        ran = RunAndWait(dialog);
        if (multi) {
            for (int line = 0;; ++line) {
                auto* label = dialog->findChild<QLabel*>("statusLine" + QString::number(line));
                if (!label) break;
                shown.push_back(SeenIn(label));
                fixedFont = fixedFont &&
                            label->font() == QFontDatabase::systemFont(QFontDatabase::FixedFont);
            }
        } else {
            shown.push_back(SeenIn(Field(dialog, "message")));
        }
        counter = SeenIn(Field(dialog, "counter"));
    });
    ASSERT_TRUE(ran);
    std::vector<Seen> expected = c.shown;
    if (multi) expected.resize(std::string(c.action) == "auto" ? 8 : 4, {Blanks(20), TEAL});
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i) + " \"" + expected[i].text + "\"");
        EXPECT_EQ(shown[i].text, expected[i].text);
        EXPECT_EQ(shown[i].colour, expected[i].colour);
    }
    EXPECT_TRUE(fixedFont);
    EXPECT_EQ(counter.text, c.counter.text);
    EXPECT_EQ(counter.colour, c.counter.colour);
    EXPECT_EQ(beeps, c.beeps);
    EXPECT_EQ(answers.boxes.size(), boxesBefore + (std::string(c.action) == "read" ? 1 : 0));
    EXPECT_EQ(Shown("checksum"), std::string(c.action) == "read" ? "02DC" : checksumBefore);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor is gone
    if (c.chip != Chip::None) {
        std::vector<std::string> indicator = {"indicator off"};
        if (c.indicatorOn) indicator.push_back("indicator on");
        indicator.push_back("indicator off");  // Close
        EXPECT_EQ(IndicatorLines(static_cast<int>(indicator.size())), indicator) << sim.Log();
    }
}

const std::string READ_OK = "Read OK !         ";
const std::string READ_ERROR = "Read error        ";
const std::string BLANK_OK = "Blank OK !                   ";
const std::string BLANK_ERROR = "Blank error !                ";
const std::string VERIFY_OK = "Verify OK !                ";
const std::string VERIFY_ERROR = "Verify error !             ";

const RunCase runCases[] = {
    // One step: the Message field in navy, and in maroon after a failure.
    {"ReadOk",
     "read",
     Chip::Blank,
     0,
     {},
     -1,
     {{READ_OK, NAVY}},
     {"336", NAVY},
     SUCCESS_BEEPS,
     true},
    {"ReadWithoutProgrammer",
     "read",
     Chip::None,
     0,
     {},
     -1,
     {{READ_ERROR, MAROON}},
     {Blanks(24), NAVY},
     FAILURE_BEEPS,
     false},
    {"BlankOk",
     "blank",
     Chip::Blank,
     0,
     {},
     -1,
     {{BLANK_OK, NAVY}},
     {"336", NAVY},
     SUCCESS_BEEPS,
     true},
    // The fuse at fault replaces the final count.
    {"BlankError",
     "blank",
     Chip::BlankWithFuse,
     29,
     {},
     -1,
     {{BLANK_ERROR, MAROON}},
     {"029", NAVY},
     FAILURE_BEEPS,
     false},
    {"VerifyOk",
     "verify",
     Chip::Map,
     0,
     {},
     -1,
     {{VERIFY_OK, NAVY}},
     {"336", NAVY},
     SUCCESS_BEEPS,
     true},
    {"VerifyError",
     "verify",
     Chip::MapWithFuse,
     100,
     {},
     -1,
     {{VERIFY_ERROR, MAROON}},
     {"100", NAVY},
     FAILURE_BEEPS,
     false},
    // Program: no step clears the fields and gives no signal; a step not ticked takes no lines.
    {"ProgramNoStep", "program", Chip::Blank, 0, {}, 0, {}, {Blanks(29), NAVY}, {}, false},
    {"ProgramOnlyVerify",
     "program",
     Chip::Map,
     0,
     {},
     2,
     {{"Verifying now...", TEAL}, {"Verify OK !", TEAL}},
     {"336", NAVY},
     SUCCESS_BEEPS,
     true},
    // A refused byte: the error in maroon below the teal first line, no verify.
    {"ProgramFails",
     "program",
     Chip::Blank,
     0,
     {"--refuse-at", "10"},
     3,
     {{"Programming now...", TEAL}, {"Program error !", MAROON}},
     {"335", NAVY},
     FAILURE_BEEPS,
     false},
    // Both steps: four lines and a single beep after the verify.
    {"ProgramAndVerify",
     "program",
     Chip::Blank,
     0,
     {},
     -1,
     {{"Programming now...", TEAL},
      {"Program OK !", TEAL},
      {"Verifying now...", TEAL},
      {"Verify OK !", TEAL}},
     {"336", NAVY},
     SUCCESS_BEEPS,
     true},
    // Auto: a chip that is not blank ends the run at once, the fuse at fault in the counter.
    {"AutoBlankFails",
     "auto",
     Chip::BlankWithFuse,
     29,
     {},
     -1,
     {{"Blank check now...", TEAL}, {"Blank check error !", MAROON}},
     {"029", NAVY},
     FAILURE_BEEPS,
     false},
    {"AutoOnlyProgram",
     "auto",
     Chip::Blank,
     0,
     {},
     2,
     {{"Programming now...", TEAL}, {"Program OK !", TEAL}},
     {"336", NAVY},
     SUCCESS_BEEPS,
     true},
    {"AutoAllSteps",
     "auto",
     Chip::Blank,
     0,
     {},
     -1,
     {{"Blank check now...", TEAL},
      {"Blank OK !", TEAL},
      {"Programming now...", TEAL},
      {"Program OK !", TEAL},
      {"Verifying now...", TEAL},
      {"Verify OK !", TEAL}},
     {"336", NAVY},
     SUCCESS_BEEPS,
     true},
    {"AutoWithoutProgrammer",
     "auto",
     Chip::None,
     0,
     {},
     -1,
     {{"Blank check now...", TEAL}, {"Blank check error !", MAROON}},
     {Blanks(29), NAVY},
     FAILURE_BEEPS,
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunTest, ::testing::ValuesIn(runCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Why a run failed: the lines below the controls, the Details box, the editor's marks.

struct ExplanationCase {
    const char* name;
    const char* action;
    Chip chip;
    int fuse;
    std::vector<std::string> simOptions;
    int steps;
    std::string lines;                 // below the controls after the run
    std::vector<std::string> details;  // the Details box's list; empty: the button is off
    std::string table;                 // what Copy and Ctrl+C put on the clipboard
};
void PrintTo(const ExplanationCase& c, std::ostream* out) {
    *out << c.name;
}

class ExplanationTest : public OperationDialogTest,
                        public ::testing::WithParamInterface<ExplanationCase> {};

TEST_P(ExplanationTest, SaysWhyARunFailedWithTheDifferencesBehindDetails) {
    const ExplanationCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartChip(c.chip, c.fuse, c.simOptions));
    std::string lines;
    bool detailsOn = false;
    std::vector<std::string> listed;
    std::string copiedByKey;
    std::string copiedByButton;
    InDialog(c.action, [&](OperationDialog* dialog) {
        if (c.steps >= 0)
            TickSteps(dialog, std::string(c.action) == "auto" ? AUTO_BOXES : PROGRAM_BOXES,
                      c.steps);
        ASSERT_TRUE(RunAndWait(dialog));
        lines = Field(dialog, "explanation")->text().toStdString();
        auto* details = Child<QPushButton>(dialog, "details");
        detailsOn = details->isEnabled();
        if (!detailsOn) return;
        WhenShown<DetailsDialog>([&](DetailsDialog* box) {
            auto* list = Child<QListWidget>(box, "differences");
            for (int i = 0; i < list->count(); ++i)
                listed.push_back(list->item(i)->text().toStdString());
            // Ctrl+C in the list, and the Copy button, each copy the whole table.
            QGuiApplication::clipboard()->clear();
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            list->setFocus();
            QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
            copiedByKey = QGuiApplication::clipboard()->text().toStdString();
            QGuiApplication::clipboard()->clear();
            QTest::mouseClick(Child<QPushButton>(box, "copy"), Qt::LeftButton);
            copiedByButton = QGuiApplication::clipboard()->text().toStdString();
            QTest::mouseClick(Child<QPushButton>(box, "ok"), Qt::LeftButton);
        });
        QTest::mouseClick(details, Qt::LeftButton);
    });
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(detailsOn, !c.details.empty());
    EXPECT_EQ(listed, c.details);
    EXPECT_EQ(copiedByKey, c.table);
    EXPECT_EQ(copiedByButton, c.table);
    // The fuse editor marks the same fuses until the map, the type or the chip changes.
    EXPECT_EQ(state->comparison.differences.size(), c.details.empty() ? 0 : c.details.size() - 1);
}

const ExplanationCase explanationCases[] = {
    // No programmer: the same "Verify error !" as a bad chip, but the lines say it was not judged
    // and what to do.
    {"VerifyWithoutProgrammer",
     "verify",
     Chip::None,
     0,
     {},
     -1,
     "Programmer did not answer - the chip was not judged (COM2: the port is not open)\n"
     "the programmer stopped answering; check the link and try again",
     {},
     ""},
    {"QuietProgrammer",
     "verify",
     Chip::Map,
     0,
     {"--quiet-at", "200"},
     -1,
     "Programmer did not answer - the chip was not judged (COM2: no answer at fuse 200)\n"
     "the programmer stopped answering at fuse 200; check the link and try again",
     {},
     ""},
    // A programmer that goes quiet in the middle of programming: the chip may be partly
    // programmed.
    {"QuietWhileProgramming",
     "program",
     Chip::Blank,
     0,
     {"--freeze-at", "100"},
     1,
     "Programmer did not answer - the chip was not judged (COM2: no answer at fuse 100)\n"
     "the programmer stopped answering at fuse 100; check the link and try again; the chip may "
     "be partly programmed",
     {},
     ""},
    {"VerifyError",
     "verify",
     Chip::MapWithFuse,
     100,
     {},
     -1,
     "1 fuse differs - cannot be corrected\n1 fuse programmed on the chip is intact in the map",
     {"fuse (row, column): chip, map", "100 (row 4, column 12): chip 1, map 0 - scrap"},
     "fuse\trow\tcolumn\tchip\tmap\tscrap\n100\t4\t12\t1\t0\tyes\n"},
    {"BlankError",
     "blank",
     Chip::BlankWithFuse,
     29,
     {},
     -1,
     "1 fuse programmed",
     // Measured against a blank chip alone, nothing is said of the map.
     {"fuse (row, column): chip, blank", "029 (row 1, column 7): chip 1, blank 0"},
     "fuse\trow\tcolumn\tchip\tblank\tscrap\n029\t1\t7\t1\t0\t\n"},
    // The Auto dialog's blank check measures the chip against the map it is to take.
    {"AutoBlankError",
     "auto",
     Chip::MapWithFuse,
     29,
     {},
     -1,
     "1 fuse programmed - cannot be corrected\n1 fuse programmed on the chip is intact in the map",
     {"fuse (row, column): chip, blank", "029 (row 1, column 7): chip 1, blank 0 - scrap"},
     "fuse\trow\tcolumn\tchip\tblank\tscrap\n029\t1\t7\t1\t0\tyes\n"},
    // A refused byte: the chip read back holds the map after all.
    {"ProgramRefusedByteChipGood",
     "program",
     Chip::Blank,
     0,
     {"--refuse-at", "10"},
     1,
     "byte 10 (fuse 010) refused - read back: the chip already holds the map\n"
     "a byte was not acknowledged (transfer position 10, fuse 010)",
     {},
     ""},
    {"ProgramRefusedByteChipLacking",
     "program",
     Chip::Blank,
     0,
     {"--refuse-at", "30"},
     1,
     "byte 30 (fuse 030) refused - read back: 1 fuse differs - can be completed\n"
     "a byte was not acknowledged (transfer position 30, fuse 030); the chip is partly "
     "programmed\n"
     "every difference is a fuse the map programs and the chip still has intact",
     {"fuse (row, column): chip, map", "043 (row 1, column 21): chip 0, map 1"},
     "fuse\trow\tcolumn\tchip\tmap\tscrap\n043\t1\t21\t0\t1\t\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExplanationTest, ::testing::ValuesIn(explanationCases),
                         [](const ::testing::TestParamInfo<ExplanationCase>& info) {
                             return std::string(info.param.name);
                         });

// The programmer unplugged in the middle of a read: the lines say what to do and what the port
// is now (gone), from the link's own words.
TEST_F(OperationDialogTest, AnUnpluggedProgrammerIsSaidToBeGoneWithThePortsStateNow) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Blank, 0, {"--disconnect-at", "100"}));
    std::string lines;
    InDialog("blank", [&](OperationDialog* dialog) {
        ASSERT_TRUE(RunAndWait(dialog));
        lines = Field(dialog, "explanation")->text().toStdString();
    });
    EXPECT_NE(lines.find("the programmer was disconnected; reconnect it\n"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("COM2 (" + sim.LinkPath() + "): absent"), std::string::npos) << lines;
    EXPECT_EQ(beeps, FAILURE_BEEPS);
}

// A list longer than the box shows is copied whole: every difference a row, in the list's order,
// the one that makes the chip scrap marked in both.
TEST_F(OperationDialogTest, DetailsCopiesEveryRowAsATable) {
    // Every third fuse is programmed in the map; the chip is blank but for fuse 1, which the map
    // has intact.
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::BlankWithFuse, 1));
    window->LoadMapFile(QString(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed");
    ASSERT_EQ(state->map.FuseBuffer[1], '0');
    std::vector<std::string> listed;
    std::string copied;
    InDialog("verify", [&](OperationDialog* dialog) {
        ASSERT_TRUE(RunAndWait(dialog));
        WhenShown<DetailsDialog>([&](DetailsDialog* box) {
            auto* list = Child<QListWidget>(box, "differences");
            for (int i = 0; i < list->count(); ++i)
                listed.push_back(list->item(i)->text().toStdString());
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            list->setFocus();
            QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
            copied = QGuiApplication::clipboard()->text().toStdString();
            box->accept();
        });
        QTest::mouseClick(Child<QPushButton>(dialog, "details"), Qt::LeftButton);
    });
    const std::vector<FuseDifference>& differences = state->comparison.differences;
    ASSERT_GT(differences.size(), 20u);  // more rows than the list shows at once
    ASSERT_EQ(listed.size(), differences.size() + 1);
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = copied.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(copied.substr(at, end - at));
    ASSERT_EQ(rows.size(), listed.size());
    EXPECT_EQ(rows[0], "fuse\trow\tcolumn\tchip\tmap\tscrap");
    int scrap = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const FuseDifference& d = differences[i - 1];
        const bool marked = d.fuse == 1;
        scrap += marked;
        EXPECT_EQ(rows[i], FuseNumberText(d.fuse) + "\t" + std::to_string(d.place.row) + "\t" +
                               std::to_string(d.place.column) + "\t" + std::to_string(d.chip) +
                               "\t" + std::to_string(d.map) + "\t" + (marked ? "yes" : ""));
        EXPECT_EQ(listed[i], DifferenceText(d, false) + (marked ? " - scrap" : ""));
    }
    EXPECT_EQ(scrap, 1);
}

// ---- Program asks before a map whose file would be refused on its way to a chip goes to one:
// Yes programs it (the desktop's form of --force), No sends nothing at all. A whole map, or a run
// without the Program step, asks nothing.
enum class MapFile {
    Whole,            // kt5510f_every_third.jed
    CutInsideL,       // its first 300 bytes: the file ends inside its last L field
    CFieldDisagrees,  // its C field one more than its fuses' checksum
};

// The file written, and what Program's question says of it before "Program the chip all the
// same?"; empty for a whole file.
std::pair<std::string, std::string> WriteMapFile(const TempDir& directory, MapFile kind) {
    std::string content =
        ReadFile(std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed");
    const std::string file = directory.File("clock.jed");
    std::string findings;
    switch (kind) {
        case MapFile::Whole:
            break;
        case MapFile::CutInsideL:
            content.resize(300);
            findings = file +
                       " is cut short: its last field never ends (the file ends inside an L "
                       "field). " +
                       file +
                       " leaves fuses 161-335 unset (no L or K field sets them, no F field gives "
                       "a default): its fuse data is incomplete or shifted. ";
            break;
        case MapFile::CFieldDisagrees:
            content.replace(content.find("C0E52*"), 6, "C0E53*");
            findings = file +
                       ": the C field (0E53) does not match the fuses (0E52): the file is "
                       "damaged or was edited. ";
            break;
    }
    directory.Write("clock.jed", content);
    return {file, findings};
}

struct ProgramQuestionCase {
    const char* name;
    const char* action;
    MapFile file;
    QMessageBox::StandardButton answer;  // to the question, when there is one
    bool programmed;                     // the chip holds the map afterwards
};
void PrintTo(const ProgramQuestionCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramQuestionTest : public OperationDialogTest,
                            public ::testing::WithParamInterface<ProgramQuestionCase> {};

TEST_P(ProgramQuestionTest, AsksOnceMoreBeforeAMapItsFileWouldBeRefusedFor) {
    const ProgramQuestionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Blank));
    const auto [file, findings] = WriteMapFile(directory, c.file);
    const bool asks = !findings.empty();
    window->LoadMapFile(QString::fromStdString(file));
    // Load warned of what the question is about.
    ASSERT_EQ(answers.boxes.size(), boxesBefore + (asks ? 1 : 0));
    if (asks) {
        const std::string& warning = answers.boxes.back().text;
        EXPECT_EQ(warning.find(findings.substr(0, findings.find(". ") + 1)), 0u) << warning;
    }
    const size_t boxes = answers.boxes.size();
    const size_t logBefore = sim.LogLines().size();
    std::vector<std::string> sentBeforeClose;
    std::string status;
    InDialog(c.action, [&](OperationDialog* dialog) {
        answers.boxAnswers.push_back(c.answer);
        if (c.programmed) {
            ASSERT_TRUE(RunAndWait(dialog));
            return;
        }
        QTest::mouseClick(Child<QPushButton>(dialog, "run"), Qt::LeftButton);
        // Nothing shown, nothing sent.
        status = Field(dialog, "counter")->text().toStdString();
        QTest::qWait(ABSENT_MS);
        const std::vector<std::string> lines = sim.LogLines();
        sentBeforeClose.assign(lines.begin() + static_cast<long>(logBefore), lines.end());
    });
    ASSERT_EQ(answers.boxes.size(), boxes + (asks ? 1 : 0));
    if (asks) {
        const BoxRecord& question = answers.boxes.back();
        EXPECT_EQ(question.text, findings + "Program the chip all the same?");
        EXPECT_EQ(question.caption, "Warning");
        EXPECT_EQ(question.icon, QMessageBox::Warning);
        EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(question.defaultButton, QMessageBox::No);
    }
    if (c.programmed) {
        EXPECT_TRUE(sim.WaitForLogLine("indicator on")) << sim.Log();
        EXPECT_EQ(sim.CountLogLines("program first byte"), 1) << sim.Log();
    } else {
        EXPECT_EQ(status, "");
        EXPECT_EQ(sentBeforeClose, std::vector<std::string>()) << sim.Log();
        EXPECT_EQ(sim.CountLogLines("program first byte"), 0);
    }
}

const ProgramQuestionCase programQuestionCases[] = {
    {"CutProgramNo", "program", MapFile::CutInsideL, QMessageBox::No, false},
    {"CutProgramYes", "program", MapFile::CutInsideL, QMessageBox::Yes, true},
    {"CutAutoNo", "auto", MapFile::CutInsideL, QMessageBox::No, false},
    {"CutAutoYes", "auto", MapFile::CutInsideL, QMessageBox::Yes, true},
    {"CFieldProgramNo", "program", MapFile::CFieldDisagrees, QMessageBox::No, false},
    {"CFieldAutoYes", "auto", MapFile::CFieldDisagrees, QMessageBox::Yes, true},
    {"WholeMap", "auto", MapFile::Whole, QMessageBox::No, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramQuestionTest, ::testing::ValuesIn(programQuestionCases),
                         [](const ::testing::TestParamInfo<ProgramQuestionCase>& info) {
                             return std::string(info.param.name);
                         });

// Without the Program step nothing goes to the chip, so nothing is asked.
TEST_F(OperationDialogTest, AVerifyAloneAsksNothingOfADamagedMap) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Blank));
    window->LoadMapFile(QString::fromStdString(WriteMapFile(directory, MapFile::CutInsideL).first));
    ASSERT_FALSE(state->mapRefusals.empty());
    const size_t boxes = answers.boxes.size();
    InDialog("program", [&](OperationDialog* dialog) {
        TickSteps(dialog, PROGRAM_BOXES, 2);  // only Verify
        ASSERT_TRUE(RunAndWait(dialog));
    });
    EXPECT_EQ(answers.boxes.size(), boxes);
    EXPECT_TRUE(sim.WaitForLogLine("read 336 fuses")) << sim.Log();
    EXPECT_EQ(sim.CountLogLines("program first byte"), 0);
}

// ---- The Read dialog asks before every run whether the map may be replaced.
TEST_F(OperationDialogTest, ReadAsksFirstAndItsCancelOnlyCloses) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::MapWithFuse, 100));
    const std::vector<uint8_t> map(state->map.FuseBuffer.begin(), state->map.FuseBuffer.end());
    const size_t logBefore = sim.LogLines().size();
    bool leftOpen = true;
    std::string counter = "?";
    answers.boxAnswers.push_back(QMessageBox::Cancel);
    InDialog("read", [&](OperationDialog* dialog) {
        QTest::mouseClick(Child<QPushButton>(dialog, "run"), Qt::LeftButton);
        counter = Field(dialog, "counter")->text().toStdString();
        leftOpen = dialog->isVisible();
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(counter, "");
    ASSERT_EQ(answers.boxes.size(), boxesBefore + 1);
    const BoxRecord& question = answers.boxes.back();
    EXPECT_EQ(question.text,
              "Do you want to replace the existing JEDEC file with the JEDEC file data from the "
              "part ?");
    EXPECT_EQ(question.caption, "Status");
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Nothing reached the programmer but Close's indicator off; the map and panel are as they were.
    ASSERT_TRUE(sim.WaitForLogLine("indicator off"));
    QTest::qWait(ABSENT_MS);
    const std::vector<std::string> lines = sim.LogLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(logBefore), lines.end()),
              (std::vector<std::string>{"command l indicator", "indicator off"}));
    EXPECT_EQ(std::vector<uint8_t>(state->map.FuseBuffer.begin(), state->map.FuseBuffer.end()),
              map);
    EXPECT_TRUE(beeps.empty());
}

// OK replaces the map with the chip's fuses, and the Checksum panel shows the chip's checksum.
TEST_F(OperationDialogTest, ReadReplacesTheMapAfterOk) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::MapWithFuse, 100));
    ASSERT_EQ(state->map.FuseBuffer[100], '0');
    // The map came from a file Program would ask about; the chip's map is no file's.
    state->mapRefusals = {"clock.jed: the C field (0E53) does not match the fuses (0E52)"};
    answers.boxAnswers.push_back(QMessageBox::Ok);
    InDialog("read", [](OperationDialog* dialog) { ASSERT_TRUE(RunAndWait(dialog)); });
    EXPECT_EQ(state->map.FuseBuffer[100], '1');
    EXPECT_TRUE(state->mapRefusals.empty());
    FuseMap chip;
    StartMap(chip);
    chip.FuseBuffer[100] = '1';
    char shown[8];
    std::snprintf(shown, sizeof shown, "%04X", ComputeChecksum(chip));
    EXPECT_EQ(Shown("checksum"), shown);
}

// ---- The step sets: shown at every opening, taken from the boxes at every Run, kept while the
// program runs, never written to the settings.
TEST_F(OperationDialogTest, StepSetsSurviveClosingAndReopening) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Map));
    auto ticked = [](OperationDialog* dialog, const std::vector<std::string>& boxes) {
        int bits = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (Child<QCheckBox>(dialog, boxes[i].c_str())->isChecked()) bits |= 1 << i;
        return bits;
    };
    int seen = -1;
    InDialog("auto", [&](OperationDialog* dialog) { seen = ticked(dialog, AUTO_BOXES); });
    EXPECT_EQ(seen, 7);  // all three steps at first
    InDialog("program", [&](OperationDialog* dialog) {
        seen = ticked(dialog, PROGRAM_BOXES);
        TickSteps(dialog, PROGRAM_BOXES, 2);  // only Verify from now on
        ASSERT_TRUE(RunAndWait(dialog));
    });
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(state->stepSets.program, 2);
    InDialog("program", [&](OperationDialog* dialog) {
        seen = ticked(dialog, PROGRAM_BOXES);
        TickSteps(dialog, PROGRAM_BOXES, 3);  // ticked, but closed without a run
    });
    EXPECT_EQ(seen, 2);
    InDialog("program", [&](OperationDialog* dialog) { seen = ticked(dialog, PROGRAM_BOXES); });
    EXPECT_EQ(seen, 2);
    InDialog("auto", [&](OperationDialog* dialog) {
        TickSteps(dialog, AUTO_BOXES, 4);
        ASSERT_TRUE(RunAndWait(dialog));
    });
    EXPECT_EQ(state->stepSets.automatic, 4);
    InDialog("auto", [&](OperationDialog* dialog) { seen = ticked(dialog, AUTO_BOXES); });
    EXPECT_EQ(seen, 4);
    window->close();
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
}

// ---- Escape and the title bar's close are Close: the pass indicator goes off.
TEST_F(OperationDialogTest, EscapeAndTheTitleBarCloseAreClose) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Blank));
    int closed = 0;
    for (const char* action : {"read", "blank", "program", "verify", "auto"})
        for (bool escape : {true, false}) {
            SCOPED_TRACE(std::string(action) + (escape ? " Escape" : " title bar"));
            bool ended = false;
            WhenShown<OperationDialog>([&](OperationDialog* dialog) {
                if (escape)
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else
                    dialog->close();
                ended = !dialog->isVisible();
                if (!ended) dialog->done(0);
            });
            Trigger(action);
            EXPECT_TRUE(ended);
            EXPECT_TRUE(sim.WaitForLogLines("indicator off", ++closed));
        }
    EXPECT_TRUE(beeps.empty());
}

// ---- The key Y, looked at every 300 ms

TEST_F(OperationDialogTest, AYPressedBeforeTheDialogOpenedRunsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Blank));
    QTest::keyClick(window.get(), Qt::Key_Y);
    bool ran = true;
    InDialog("blank", [&](OperationDialog* dialog) {
        ran = Within(800, [dialog] { return !Field(dialog, "message")->text().isEmpty(); });
    });
    EXPECT_FALSE(ran);
    EXPECT_EQ(sim.CountLogLines("command R read"), 0);
}

TEST_F(OperationDialogTest, AYPressedInTheDialogRuns) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Blank));
    std::string shown;
    InDialog("blank", [&](OperationDialog* dialog) {
        QSignalSpy finished(dialog, &OperationDialog::runFinished);
        QTest::keyClick(dialog, Qt::Key_Y);
        ASSERT_TRUE(finished.wait(2 * EXPECTED_MS));
        shown = Field(dialog, "message")->text().toStdString();
    });
    EXPECT_EQ(shown, "Blank OK !                   ");
    EXPECT_EQ(sim.CountLogLines("read 336 fuses"), 1);
}

// In the Read dialog the key asks the question first, like Run.
TEST_F(OperationDialogTest, AYInTheReadDialogAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Blank));
    answers.boxAnswers.push_back(QMessageBox::Cancel);
    bool closed = false;
    WhenShown<OperationDialog>([&](OperationDialog* dialog) {
        QTest::keyClick(dialog, Qt::Key_Y);
        closed = Within(EXPECTED_MS, [dialog] { return !dialog->isVisible(); });
        if (!closed) dialog->done(0);
    });
    Trigger("read");
    EXPECT_TRUE(closed);
    ASSERT_EQ(answers.boxes.size(), boxesBefore + 1);
    EXPECT_EQ(answers.boxes.back().caption, "Status");
    EXPECT_EQ(sim.CountLogLines("command R read"), 0);
}

// A Y typed while a run goes on starts the next run once it is over; meanwhile the dialog shows
// the counter moving.
TEST_F(OperationDialogTest, AYPressedDuringARunStartsTheNextRunAfterIt) {
    ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Blank, 0, {"--pace"}));
    int readsAfterFirstRun = -1;
    int readsInAll = -1;
    bool countedWhileRunning = false;
    InDialog("blank", [&](OperationDialog* dialog) {
        QSignalSpy finished(dialog, &OperationDialog::runFinished);
        QTest::mouseClick(Child<QPushButton>(dialog, "run"), Qt::LeftButton);
        QTest::keyClick(dialog, Qt::Key_Y);  // reaches the dialog while the run goes on
        countedWhileRunning = Within(EXPECTED_MS, [dialog] {
            return dialog->Busy() && Field(dialog, "counter")->text().trimmed().toInt() > 0;
        });
        ASSERT_TRUE(finished.wait(2 * EXPECTED_MS));
        readsAfterFirstRun = sim.CountLogLines("read 336 fuses");
        ASSERT_TRUE(Within(3 * EXPECTED_MS, [&] { return finished.size() >= 2; }));
        readsInAll = sim.CountLogLines("read 336 fuses");
    });
    EXPECT_TRUE(countedWhileRunning);
    EXPECT_EQ(readsAfterFirstRun, 1);
    EXPECT_EQ(readsInAll, 2);
    EXPECT_EQ(beeps, std::vector<BeepKind>({BeepKind::Plain, BeepKind::Plain}));
}

// ---- The screen saver is held off while an operation dialog is open: the desktop's screen
// saver (here one the test serves on a session bus of its own) is asked to hold off when the
// dialog opens and let go when it closes.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

  public:
    int held = 0;
    uint32_t lastCookie = 0;

  public slots:
    uint Inhibit(const QString&, const QString&) {
        ++held;
        return ++lastCookie;
    }
    void UnInhibit(uint) { --held; }
};

TEST_F(OperationDialogTest, TheScreenSaverIsHeldOffWhileADialogIsOpen) {
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!bus.waitForStarted() || !bus.waitForReadyRead(EXPECTED_MS))
        GTEST_SKIP() << "needs dbus-daemon";
    const QString address = QString::fromLatin1(bus.readLine()).trimmed();
    ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", address.toStdString());
    FakeScreenSaver saver;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(address, "test-screen-saver");
        ASSERT_TRUE(connection.registerService("org.freedesktop.ScreenSaver"));
        ASSERT_TRUE(connection.registerObject("/org/freedesktop/ScreenSaver", &saver,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_NO_FATAL_FAILURE(StartChip(Chip::Blank));
        for (const char* action : {"read", "blank", "program", "verify", "auto"}) {
            bool held = false;
            InDialog(action, [&](OperationDialog*) {
                held = Within(EXPECTED_MS, [&] { return saver.held == 1; });
            });
            EXPECT_TRUE(held) << action;
            EXPECT_TRUE(Within(EXPECTED_MS, [&] { return saver.held == 0; })) << action;
        }
        window.reset();
        QDBusConnection::disconnectFromBus("test-screen-saver");
    }
    bus.kill();
    bus.waitForFinished();
}

}  // namespace

#include "operation_dialogs_test.moc"
