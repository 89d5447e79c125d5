// The operation dialogs of the desktop program, offscreen, with ktprog-sim as the programmer:
// what each run paints (texts, lines, colours, fonts), the beeps, the pass indicator as the
// programmer sees it, the Read dialog's question, the step sets, the key Y, and Escape and the
// title bar's close.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/operation_dialogs/operation_dialogs.h"
#include "desktop/shell/desktop_fixture.h"
#include "jedec/jedec_writer.h"

namespace {

constexpr COLORREF NAVY = RGB(0, 0, 128);
constexpr COLORREF TEAL = RGB(0, 128, 128);
constexpr COLORREF MAROON = RGB(128, 0, 0);
constexpr UINT QUESTION_BEEP = MB_ICONQUESTION;
const std::vector<UINT> SUCCESS_BEEPS = {0};
const std::vector<UINT> FAILURE_BEEPS = {QUESTION_BEEP, QUESTION_BEEP, QUESTION_BEEP};

constexpr int RUN = 1;
constexpr int CLOSE = 2;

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

// One text drawn: on line `line` of the status box (the one-step dialogs draw at line 0).
struct Drawn {
    int line;
    std::string text;
    COLORREF color;
};

struct RunCase {
    const char* name;
    int command;
    Chip chip;
    int fuse;                             // of the chips "with fuse"
    std::vector<std::string> simOptions;  // besides the chip
    int steps;                            // the steps ticked before Run; -1: as the dialog opens
    std::vector<Drawn> drawn;             // in the Message field or status box, after clearing
    std::string lastCount;                // the Counter field's last text
    COLORREF lastCountColor;
    std::vector<UINT> beeps;
    bool indicatorOn;  // the pass indicator after the run
};

// The check boxes of the multi-step dialogs by bit of their step set.
struct StepBox {
    int bit;
    int box;
};
const std::vector<StepBox> programBoxes = {{1, IDM_PROGRAM}, {2, IDM_VERIFY}};
const std::vector<StepBox> autoBoxes = {{1, IDM_BLANK}, {2, IDM_PROGRAM}, {4, IDM_VERIFY}};

bool MultiStep(int command) {
    return command == IDM_PROGRAM || command == IDM_AUTO;
}

const std::vector<StepBox>& BoxesOf(int command) {
    return command == IDM_AUTO ? autoBoxes : programBoxes;
}

class OperationDialogTest : public DesktopTest {
  protected:
    // The simulator with `chip` in its socket on COM2 (none for Chip::None), then start-up.
    void Start(Chip chip, int fuse = 0, std::vector<std::string> options = {}) {
        if (chip == Chip::None) {
            uitest::AnswerMessageBox(IDOK);  // the programmer does not answer: go on without
        } else {
            options.push_back("--chip");
            options.push_back(chip == Chip::Blank ? "blank" : ChipFile(directory, chip, fuse));
            ASSERT_TRUE(sim.Start(options)) << sim.Error();
            Connect(2, sim);
        }
        ASSERT_TRUE(StartProgram());
        // The bring-up's last byte, the identification's closing ESC, has reached it.
        if (chip != Chip::None) {
            ASSERT_TRUE(sim.WaitForLogLine("esc"));
        }
        boxesBefore = uitest::MessageBoxes().size();
    }

    // Opens the dialog of `command` and runs `inside` in it; Close ends the dialog afterwards
    // unless `closes` says that `inside` ended it.
    static void InDialog(int command, std::function<void(HWND)> inside, bool closes = false) {
        uitest::ActInNextDialog([inside, closes](HWND dialog) {
            inside(dialog);
            if (!closes && IsWindow(dialog)) uitest::Click(GetDlgItem(dialog, CLOSE));
        });
        Command(command);
    }

    // The pass indicator commands the simulator has taken, once it has taken `count` of them.
    std::vector<std::string> IndicatorLines(int count) const {
        std::vector<std::string> lines;
        for (int waited = 0; waited < EXPECTED_MS; waited += 10) {
            lines.clear();
            for (const std::string& line : sim.LogLines())
                if (line.rfind("indicator ", 0) == 0) lines.push_back(line);
            if (static_cast<int>(lines.size()) >= count) break;
            uitest::RunFor(10);
        }
        return lines;
    }

    static int FixedLineHeight(HWND field) {
        HDC dc = GetDC(field);
        SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
        TEXTMETRIC metrics;
        GetTextMetrics(dc, &metrics);
        ReleaseDC(field, dc);
        return metrics.tmHeight + 1;
    }

    SimProcess sim;
    size_t boxesBefore = 0;
};

// ---- Runs, case by case: what is painted, in which colour and font, the beeps and the pass
// indicator.
class RunTest : public OperationDialogTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTest, PaintsItsLinesBeepsAndSetsTheIndicator) {
    const RunCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(c.chip, c.fuse, c.simOptions));
    const bool multi = MultiStep(c.command);
    SetDlgItemText(app.checksumPanel, IDC_CHECKSUM, "----");
    HCURSOR cursorBefore = uitest::CurrentCursor();
    std::vector<uitest::DrawRecord> status;
    std::vector<uitest::DrawRecord> counter;
    int lineHeight = 0;
    InDialog(c.command, [&](HWND dialog) {
        if (c.steps >= 0)
            for (const StepBox& box : BoxesOf(c.command))
                if (((c.steps & box.bit) != 0) != (IsDlgButtonChecked(dialog, box.box) != 0))
                    uitest::Click(GetDlgItem(dialog, box.box));
        uitest::Click(GetDlgItem(dialog, RUN));
        status = uitest::RetainedDrawing(GetDlgItem(dialog, IDC_MESSAGE));
        counter = uitest::RetainedDrawing(GetDlgItem(dialog, IDC_COUNTER));
        lineHeight = FixedLineHeight(GetDlgItem(dialog, IDC_MESSAGE));
    });

    // Message field or status box: the clearing of the multi-step dialogs, then the lines.
    std::vector<Drawn> expected;
    if (multi)
        for (int line = 0; line < (c.command == IDM_AUTO ? 8 : 4); ++line)
            expected.push_back({line, Blanks(20), TEAL});
    expected.insert(expected.end(), c.drawn.begin(), c.drawn.end());
    ASSERT_EQ(status.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("text " + std::to_string(i) + " \"" + expected[i].text + "\"");
        EXPECT_EQ(status[i].text, expected[i].text);
        EXPECT_EQ(status[i].color, expected[i].color);
        EXPECT_EQ(status[i].x, 0);
        EXPECT_EQ(status[i].y, expected[i].line * (multi ? lineHeight : 0));
        EXPECT_EQ(status[i].fixedFont, multi);
    }

    // Counter field: cleared in navy, numbers in the default font, the last one as given.
    ASSERT_FALSE(counter.empty());
    EXPECT_EQ(counter.front().text, Blanks(multi ? 29 : 24));
    EXPECT_EQ(counter.front().color, NAVY);
    EXPECT_EQ(counter.back().text, c.lastCount);
    EXPECT_EQ(counter.back().color, c.lastCountColor);
    for (const uitest::DrawRecord& drawn : counter) {
        EXPECT_EQ(drawn.x, 0);
        EXPECT_EQ(drawn.y, 0);
        EXPECT_FALSE(drawn.fixedFont);
    }

    EXPECT_EQ(uitest::Beeps(), c.beeps);
    EXPECT_EQ(uitest::CurrentCursor(), cursorBefore);
    EXPECT_EQ(uitest::MessageBoxes().size(), boxesBefore + (c.command == IDM_READ ? 1 : 0));
    // The Read dialog shows the map's checksum after every read, failed or not.
    EXPECT_EQ(uitest::ItemText(app.checksumPanel, IDC_CHECKSUM),
              c.command == IDM_READ ? "02DC" : "----");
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
     IDM_READ,
     Chip::Blank,
     0,
     {},
     -1,
     {{0, "Reading now...", NAVY}, {0, READ_OK, NAVY}},
     "336",
     NAVY,
     SUCCESS_BEEPS,
     true},
    {"ReadWithoutProgrammer",
     IDM_READ,
     Chip::None,
     0,
     {},
     -1,
     {{0, "Reading now...", NAVY}, {0, READ_ERROR, MAROON}},
     Blanks(24),
     NAVY,
     FAILURE_BEEPS,
     false},
    {"BlankOk",
     IDM_BLANK,
     Chip::Blank,
     0,
     {},
     -1,
     {{0, "Blank checking now...", NAVY}, {0, BLANK_OK, NAVY}},
     "336",
     NAVY,
     SUCCESS_BEEPS,
     true},
    // The fuse at fault replaces the final count.
    {"BlankError",
     IDM_BLANK,
     Chip::BlankWithFuse,
     29,
     {},
     -1,
     {{0, "Blank checking now...", NAVY}, {0, BLANK_ERROR, MAROON}},
     "029",
     NAVY,
     FAILURE_BEEPS,
     false},
    {"VerifyOk",
     IDM_VERIFY,
     Chip::Map,
     0,
     {},
     -1,
     {{0, "Verifying now...", NAVY}, {0, VERIFY_OK, NAVY}},
     "336",
     NAVY,
     SUCCESS_BEEPS,
     true},
    {"VerifyError",
     IDM_VERIFY,
     Chip::MapWithFuse,
     100,
     {},
     -1,
     {{0, "Verifying now...", NAVY}, {0, VERIFY_ERROR, MAROON}},
     "100",
     NAVY,
     FAILURE_BEEPS,
     false},
    // Program: no step clears the fields and gives no signal; a step not ticked takes no lines.
    {"ProgramNoStep", IDM_PROGRAM, Chip::Blank, 0, {}, 0, {}, Blanks(29), NAVY, {}, false},
    {"ProgramOnlyVerify",
     IDM_PROGRAM,
     Chip::Map,
     0,
     {},
     2,
     {{0, "Verifying now...", TEAL}, {1, "Verify OK !", TEAL}},
     "336",
     NAVY,
     SUCCESS_BEEPS,
     true},
    // A refused byte: the error in maroon below the teal first line, no verify.
    {"ProgramFails",
     IDM_PROGRAM,
     Chip::Blank,
     0,
     {"--refuse-at", "10"},
     3,
     {{0, "Programming now...", TEAL}, {1, "Program error !", MAROON}},
     "335",
     NAVY,
     FAILURE_BEEPS,
     false},
    // Both steps: four lines and a single beep after the verify.
    {"ProgramAndVerify",
     IDM_PROGRAM,
     Chip::Blank,
     0,
     {},
     -1,
     {{0, "Programming now...", TEAL},
      {1, "Program OK !", TEAL},
      {2, "Verifying now...", TEAL},
      {3, "Verify OK !", TEAL}},
     "336",
     NAVY,
     SUCCESS_BEEPS,
     true},
    // Auto: a chip that is not blank ends the run at once, the fuse at fault in the counter.
    {"AutoBlankFails",
     IDM_AUTO,
     Chip::BlankWithFuse,
     29,
     {},
     -1,
     {{0, "Blank check now...", TEAL}, {1, "Blank check error !", MAROON}},
     "029",
     NAVY,
     FAILURE_BEEPS,
     false},
    {"AutoOnlyProgram",
     IDM_AUTO,
     Chip::Blank,
     0,
     {},
     2,
     {{0, "Programming now...", TEAL}, {1, "Program OK !", TEAL}},
     "336",
     NAVY,
     SUCCESS_BEEPS,
     true},
    {"AutoAllSteps",
     IDM_AUTO,
     Chip::Blank,
     0,
     {},
     -1,
     {{0, "Blank check now...", TEAL},
      {1, "Blank OK !", TEAL},
      {2, "Programming now...", TEAL},
      {3, "Program OK !", TEAL},
      {4, "Verifying now...", TEAL},
      {5, "Verify OK !", TEAL}},
     "336",
     NAVY,
     SUCCESS_BEEPS,
     true},
    {"AutoWithoutProgrammer",
     IDM_AUTO,
     Chip::None,
     0,
     {},
     -1,
     {{0, "Blank check now...", TEAL}, {1, "Blank check error !", MAROON}},
     Blanks(29),
     NAVY,
     FAILURE_BEEPS,
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunTest, ::testing::ValuesIn(runCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The Read dialog's question
// ---- Why a run failed: the line below the controls, the Details box, the editor's marks.
struct ExplanationCase {
    const char* name;
    int command;
    Chip chip;
    int fuse;
    std::vector<std::string> simOptions;
    int steps;
    std::string line;                  // below the controls after the run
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
    ASSERT_NO_FATAL_FAILURE(Start(c.chip, c.fuse, c.simOptions));
    std::string line;
    bool detailsOn = false;
    std::vector<std::string> listed;
    std::string copiedByKey;
    std::string copiedByButton;
    InDialog(c.command, [&](HWND dialog) {
        if (c.steps >= 0)
            for (const StepBox& box : BoxesOf(c.command))
                if (((c.steps & box.bit) != 0) != (IsDlgButtonChecked(dialog, box.box) != 0))
                    uitest::Click(GetDlgItem(dialog, box.box));
        uitest::Click(GetDlgItem(dialog, RUN));
        line = uitest::ItemText(dialog, IDC_EXPLANATION);
        HWND details = GetDlgItem(dialog, IDC_DETAILS);
        detailsOn = uitest::IsEnabled(details);
        if (!detailsOn) return;
        uitest::ActInNextDialog([&](HWND box) {
            HWND list = GetDlgItem(box, IDC_DETAILS_LIST);
            listed = uitest::ListItems(list);
            // Ctrl+C in the list, and the Copy button, each copy the whole table.
            SetClipboardText("");
            SetFocus(list);
            uitest::TypeKey(list, 'C', "\x03", MK_CONTROL);
            uitest::ProcessEvents();
            copiedByKey = uitest::ClipboardText();
            SetClipboardText("");
            uitest::Click(GetDlgItem(box, IDC_DETAILS_COPY));
            copiedByButton = uitest::ClipboardText();
            uitest::Click(GetDlgItem(box, IDOK));
        });
        uitest::Click(details);
    });
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(detailsOn, !c.details.empty());
    EXPECT_EQ(listed, c.details);
    EXPECT_EQ(copiedByKey, c.table);
    EXPECT_EQ(copiedByButton, c.table);
    // The fuse editor marks the same fuses until the map, the type or the chip changes.
    EXPECT_EQ(app.differences.size(), c.details.empty() ? 0 : c.details.size() - 1);
}

const ExplanationCase explanationCases[] = {
    // No programmer: the same "Verify error !" as a bad chip, but the line says it was not judged.
    {"VerifyWithoutProgrammer",
     IDM_VERIFY,
     Chip::None,
     0,
     {},
     -1,
     "Programmer did not answer - the chip was not judged (COM2: the port is not open)",
     {},
     ""},
    {"QuietProgrammer",
     IDM_VERIFY,
     Chip::Map,
     0,
     {"--quiet-at", "200"},
     -1,
     "Programmer did not answer - the chip was not judged (COM2: no answer at fuse 200)",
     {},
     ""},
    {"VerifyError",
     IDM_VERIFY,
     Chip::MapWithFuse,
     100,
     {},
     -1,
     "1 fuse differs - cannot be corrected",
     {"fuse (row, column): chip, map", "100 (row 4, column 12): chip 1, map 0 - scrap"},
     "fuse\trow\tcolumn\tchip\tmap\tscrap\n100\t4\t12\t1\t0\tyes\n"},
    {"BlankError",
     IDM_BLANK,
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
     IDM_AUTO,
     Chip::MapWithFuse,
     29,
     {},
     -1,
     "1 fuse programmed - cannot be corrected",
     {"fuse (row, column): chip, blank", "029 (row 1, column 7): chip 1, blank 0 - scrap"},
     "fuse\trow\tcolumn\tchip\tblank\tscrap\n029\t1\t7\t1\t0\tyes\n"},
    // A refused byte: the chip read back holds the map after all (the rest of row 0 after fuse 10
    // is intact in the map).
    {"ProgramRefusedByteChipGood",
     IDM_PROGRAM,
     Chip::Blank,
     0,
     {"--refuse-at", "10"},
     1,
     "byte 10 (fuse 010) refused - read back: the chip already holds the map",
     {},
     ""},
    {"ProgramRefusedByteChipLacking",
     IDM_PROGRAM,
     Chip::Blank,
     0,
     {"--refuse-at", "30"},
     1,
     "byte 30 (fuse 030) refused - read back: 1 fuse differs - can be completed",
     {"fuse (row, column): chip, map", "043 (row 1, column 21): chip 0, map 1"},
     "fuse\trow\tcolumn\tchip\tmap\tscrap\n043\t1\t21\t0\t1\t\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExplanationTest, ::testing::ValuesIn(explanationCases),
                         [](const ::testing::TestParamInfo<ExplanationCase>& info) {
                             return std::string(info.param.name);
                         });

// A list longer than the box shows is copied whole: every difference a row, in the list's order,
// the one that makes the chip scrap marked in both.
TEST_F(OperationDialogTest, DetailsCopiesEveryRowAsATable) {
    // Every third fuse is programmed in the map; the chip is blank but for fuse 1, which the map
    // has intact.
    ASSERT_NO_FATAL_FAILURE(Start(Chip::BlankWithFuse, 1));
    LoadMapFile(app.mainWindow, std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed");
    ASSERT_EQ(app.map.FuseBuffer[1], '0');
    std::vector<std::string> listed;
    std::string copied;
    InDialog(IDM_VERIFY, [&](HWND dialog) {
        uitest::Click(GetDlgItem(dialog, RUN));
        uitest::ActInNextDialog([&](HWND box) {
            HWND list = GetDlgItem(box, IDC_DETAILS_LIST);
            listed = uitest::ListItems(list);
            SetFocus(list);
            uitest::TypeKey(list, 'C', "\x03", MK_CONTROL);
            uitest::ProcessEvents();
            copied = uitest::ClipboardText();
            uitest::Click(GetDlgItem(box, IDOK));
        });
        uitest::Click(GetDlgItem(dialog, IDC_DETAILS));
    });
    ASSERT_GT(app.differences.size(), 20u);  // more rows than the list shows at once
    ASSERT_EQ(listed.size(), app.differences.size() + 1);
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = copied.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(copied.substr(at, end - at));
    ASSERT_EQ(rows.size(), listed.size());
    EXPECT_EQ(rows[0], "fuse\trow\tcolumn\tchip\tmap\tscrap");
    int scrap = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const FuseDifference& d = app.differences[i - 1];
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

// The file written, and the sentence Program's question says of it before "Program the chip all
// the same?"; empty for a whole file.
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
    int command;
    MapFile file;
    int answer;       // to the question, when there is one
    bool programmed;  // the chip holds the map afterwards
};
void PrintTo(const ProgramQuestionCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramQuestionTest : public OperationDialogTest,
                            public ::testing::WithParamInterface<ProgramQuestionCase> {};

TEST_P(ProgramQuestionTest, AsksOnceMoreBeforeAMapItsFileWouldBeRefusedFor) {
    const ProgramQuestionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(Chip::Blank));
    const auto [file, findings] = WriteMapFile(directory, c.file);
    const bool asks = !findings.empty();
    uitest::AnswerMessageBox(IDOK);  // the Load warning, if any
    LoadMapFile(app.mainWindow, file);
    // Load warned of what the question is about.
    ASSERT_EQ(uitest::MessageBoxes().size(), boxesBefore + (asks ? 1 : 0));
    if (asks) {
        const std::string& warning = uitest::MessageBoxes().back().text;
        EXPECT_EQ(warning.find(findings.substr(0, findings.find(". ") + 1)), 0u) << warning;
    }
    const size_t boxes = uitest::MessageBoxes().size();
    const size_t logBefore = sim.LogLines().size();
    std::vector<std::string> sentBeforeClose;
    InDialog(c.command, [&](HWND dialog) {
        uitest::AnswerMessageBox(c.answer);
        uitest::Click(GetDlgItem(dialog, RUN));
        if (!c.programmed) {
            // Nothing painted, nothing sent.
            EXPECT_TRUE(uitest::RetainedDrawing(GetDlgItem(dialog, IDC_MESSAGE)).empty());
            uitest::RunFor(ABSENT_MS);
            const std::vector<std::string> lines = sim.LogLines();
            sentBeforeClose.assign(lines.begin() + static_cast<long>(logBefore), lines.end());
        }
    });
    ASSERT_EQ(uitest::MessageBoxes().size(), boxes + (asks ? 1 : 0));
    if (asks) {
        const uitest::MessageBoxRecord& question = uitest::MessageBoxes().back();
        EXPECT_EQ(question.text, findings + "Program the chip all the same?");
        EXPECT_EQ(question.caption, "Warning");
        EXPECT_EQ(question.style, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2));
    }
    if (c.programmed) {
        // Programmed, verified, and the pass indicator on.
        EXPECT_TRUE(sim.WaitForLogLine("indicator on")) << sim.Log();
        EXPECT_EQ(sim.CountLogLines("program first byte"), 1) << sim.Log();
    } else {
        EXPECT_EQ(sentBeforeClose, std::vector<std::string>()) << sim.Log();
        EXPECT_EQ(sim.CountLogLines("program first byte"), 0);
    }
}

const ProgramQuestionCase programQuestionCases[] = {
    {"CutProgramNo", IDM_PROGRAM, MapFile::CutInsideL, IDNO, false},
    {"CutProgramYes", IDM_PROGRAM, MapFile::CutInsideL, IDYES, true},
    {"CutAutoNo", IDM_AUTO, MapFile::CutInsideL, IDNO, false},
    {"CutAutoYes", IDM_AUTO, MapFile::CutInsideL, IDYES, true},
    {"CFieldProgramNo", IDM_PROGRAM, MapFile::CFieldDisagrees, IDNO, false},
    {"CFieldAutoYes", IDM_AUTO, MapFile::CFieldDisagrees, IDYES, true},
    {"WholeMap", IDM_AUTO, MapFile::Whole, IDNO, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramQuestionTest, ::testing::ValuesIn(programQuestionCases),
                         [](const ::testing::TestParamInfo<ProgramQuestionCase>& info) {
                             return std::string(info.param.name);
                         });

// Without the Program step nothing goes to the chip, so nothing is asked.
TEST_F(OperationDialogTest, AVerifyAloneAsksNothingOfADamagedMap) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::Blank));
    uitest::AnswerMessageBox(IDOK);
    LoadMapFile(app.mainWindow, WriteMapFile(directory, MapFile::CutInsideL).first);
    ASSERT_FALSE(app.mapRefusals.empty());
    const size_t boxes = uitest::MessageBoxes().size();
    InDialog(IDM_PROGRAM, [&](HWND dialog) {
        uitest::Click(GetDlgItem(dialog, IDM_PROGRAM));  // only Verify stays ticked
        uitest::Click(GetDlgItem(dialog, RUN));
    });
    EXPECT_EQ(uitest::MessageBoxes().size(), boxes);
    EXPECT_TRUE(sim.WaitForLogLine("read 336 fuses")) << sim.Log();
    EXPECT_EQ(sim.CountLogLines("program first byte"), 0);
}

TEST_F(OperationDialogTest, ReadAsksFirstAndItsCancelOnlyCloses) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::MapWithFuse, 100));
    std::vector<uint8_t> map(app.map.FuseBuffer.begin(), app.map.FuseBuffer.end());
    SetDlgItemText(app.checksumPanel, IDC_CHECKSUM, "----");
    const size_t logBefore = sim.LogLines().size();
    bool leftOpen = false;
    uitest::AnswerMessageBox(IDCANCEL);
    InDialog(
        IDM_READ,
        [&](HWND dialog) {
            uitest::Click(GetDlgItem(dialog, RUN));
            EXPECT_TRUE(uitest::RetainedDrawing(GetDlgItem(dialog, IDC_COUNTER)).empty());
            EXPECT_TRUE(uitest::RetainedDrawing(GetDlgItem(dialog, IDC_MESSAGE)).empty());
            // Had Cancel left the dialog open, this would end it.
            uitest::RunSoon([dialog, &leftOpen] {
                leftOpen = IsWindow(dialog);
                if (leftOpen) EndDialog(dialog, 0);
            });
        },
        true);
    EXPECT_FALSE(leftOpen);
    ASSERT_EQ(uitest::MessageBoxes().size(), boxesBefore + 1);
    const uitest::MessageBoxRecord& question = uitest::MessageBoxes().back();
    EXPECT_EQ(question.text,
              "Do you want to replace the existing JEDEC file with the JEDEC file data from the "
              "part ?");
    EXPECT_EQ(question.caption, "Status");
    EXPECT_EQ(question.style, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
    // Nothing reached the programmer but Close's indicator off; the map and panel are as they were.
    ASSERT_TRUE(sim.WaitForLogLine("indicator off"));
    uitest::RunFor(ABSENT_MS);
    std::vector<std::string> lines = sim.LogLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(logBefore), lines.end()),
              (std::vector<std::string>{"command l indicator", "indicator off"}));
    EXPECT_EQ(std::vector<uint8_t>(app.map.FuseBuffer.begin(), app.map.FuseBuffer.end()), map);
    EXPECT_EQ(uitest::ItemText(app.checksumPanel, IDC_CHECKSUM), "----");
    EXPECT_TRUE(uitest::Beeps().empty());
}

// OK replaces the map with the chip's fuses.
TEST_F(OperationDialogTest, ReadReplacesTheMapAfterOk) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::MapWithFuse, 100));
    ASSERT_EQ(app.map.FuseBuffer[100], '0');
    // The map came from a file Program would ask about; the chip's map is no file's.
    app.mapRefusals = {"clock.jed: the C field (0E53) does not match the fuses (0E52)"};
    InDialog(IDM_READ, [](HWND dialog) { uitest::Click(GetDlgItem(dialog, RUN)); });
    EXPECT_EQ(app.map.FuseBuffer[100], '1');
    EXPECT_TRUE(app.mapRefusals.empty());
    FuseMap chip;
    StartMap(chip);
    chip.FuseBuffer[100] = '1';
    char shown[8];
    std::snprintf(shown, sizeof shown, "%04X", ComputeChecksum(chip));
    EXPECT_EQ(uitest::ItemText(app.checksumPanel, IDC_CHECKSUM), shown);
}

// ---- The step sets: shown at every opening, taken from the boxes at every Run, kept while the
// program runs.
TEST_F(OperationDialogTest, StepSetsSurviveClosingAndReopening) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::Map));
    auto ticked = [](HWND dialog, const std::vector<StepBox>& boxes) {
        int bits = 0;
        for (const StepBox& box : boxes)
            if (IsDlgButtonChecked(dialog, box.box)) bits |= box.bit;
        return bits;
    };
    int seen = -1;
    InDialog(IDM_AUTO, [&](HWND dialog) { seen = ticked(dialog, autoBoxes); });
    EXPECT_EQ(seen, 7);  // all three steps at first
    InDialog(IDM_PROGRAM, [&](HWND dialog) {
        seen = ticked(dialog, programBoxes);
        uitest::Click(GetDlgItem(dialog, IDM_PROGRAM));  // only Verify from now on
        uitest::Click(GetDlgItem(dialog, RUN));
    });
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(app.programOptions, 2);
    InDialog(IDM_PROGRAM, [&](HWND dialog) {
        seen = ticked(dialog, programBoxes);
        uitest::Click(GetDlgItem(dialog, IDM_PROGRAM));  // ticked, but closed without a run
    });
    EXPECT_EQ(seen, 2);
    InDialog(IDM_PROGRAM, [&](HWND dialog) { seen = ticked(dialog, programBoxes); });
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(app.programOptions, 2);
    InDialog(IDM_AUTO, [&](HWND dialog) {
        uitest::Click(GetDlgItem(dialog, IDM_BLANK));
        uitest::Click(GetDlgItem(dialog, IDM_PROGRAM));
        uitest::Click(GetDlgItem(dialog, RUN));
    });
    EXPECT_EQ(app.autoOptions, 4);
    InDialog(IDM_AUTO, [&](HWND dialog) { seen = ticked(dialog, autoBoxes); });
    EXPECT_EQ(seen, 4);
    // The settings file knows nothing of them.
    DestroyWindow(app.mainWindow);
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n3\r\n");
}

// ---- Escape and the title bar's close are Close: the pass indicator goes off.
TEST_F(OperationDialogTest, EscapeAndTheTitleBarCloseAreClose) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::Blank));
    struct Closer {
        const char* name;
        std::function<void(HWND)> close;
    };
    const Closer closers[] = {
        {"Escape", [](HWND dialog) { uitest::TypeKey(dialog, VK_ESCAPE, "\x1b"); }},
        {"title bar", [](HWND dialog) { uitest::CloseFromTitleBar(dialog); }},
    };
    int closed = 0;
    for (int command : {IDM_READ, IDM_BLANK, IDM_PROGRAM, IDM_VERIFY, IDM_AUTO})
        for (const Closer& closer : closers) {
            SCOPED_TRACE(std::string(closer.name) + " in dialog " + std::to_string(command));
            uitest::ActInNextDialog(closer.close);
            EXPECT_EQ(DialogBox(app.instance,
                                command == IDM_READ      ? "READBOX"
                                : command == IDM_BLANK   ? "BLANKBOX"
                                : command == IDM_PROGRAM ? "PROGRAMBOX"
                                : command == IDM_VERIFY  ? "VERIFYBOX"
                                                         : "AUTOBOX",
                                app.mainWindow,
                                command == IDM_READ      ? READWNDPROC
                                : command == IDM_BLANK   ? BLANKWNDPROC
                                : command == IDM_PROGRAM ? PROGRAMWNDPROC
                                : command == IDM_VERIFY  ? VERIFYWNDPROC
                                                         : AUTOWNDPROC),
                      1);
            EXPECT_TRUE(sim.WaitForLogLines("indicator off", ++closed));
        }
    EXPECT_TRUE(uitest::Beeps().empty());
}

// ---- The key Y, polled every 300 ms

// Runs the event loop until `done` holds, for at most about `ms` milliseconds.
bool Within(int ms, const std::function<bool()>& done) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        uitest::RunFor(20);
    }
    return done();
}

TEST_F(OperationDialogTest, AYPressedBeforeTheDialogOpenedRunsNothing) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::Blank));
    uitest::TypeKey(app.mainWindow, 'Y', "y");
    uitest::ProcessEvents();
    bool ran = true;
    InDialog(IDM_BLANK, [&](HWND dialog) {
        HWND message = GetDlgItem(dialog, IDC_MESSAGE);
        ran = Within(800, [message] { return !uitest::RetainedDrawing(message).empty(); });
    });
    EXPECT_FALSE(ran);
    EXPECT_EQ(sim.CountLogLines("command R read"), 0);
}

TEST_F(OperationDialogTest, AYPressedInTheDialogRuns) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::Blank));
    std::vector<uitest::DrawRecord> shown;
    InDialog(IDM_BLANK, [&](HWND dialog) {
        HWND message = GetDlgItem(dialog, IDC_MESSAGE);
        uitest::TypeKey(dialog, 'Y', "y");
        Within(EXPECTED_MS, [message] { return uitest::RetainedDrawing(message).size() >= 2; });
        shown = uitest::RetainedDrawing(message);
    });
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, "Blank OK !                   ");
    EXPECT_EQ(sim.CountLogLines("read 336 fuses"), 1);
}

// In the Read dialog the key asks the question first, like Run.
TEST_F(OperationDialogTest, AYInTheReadDialogAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::Blank));
    uitest::AnswerMessageBox(IDCANCEL);
    InDialog(
        IDM_READ, [](HWND dialog) { uitest::TypeKey(dialog, 'Y', "y"); }, true);
    ASSERT_EQ(uitest::MessageBoxes().size(), boxesBefore + 1);
    EXPECT_EQ(uitest::MessageBoxes().back().caption, "Status");
    EXPECT_EQ(sim.CountLogLines("command R read"), 0);
}

// A Y typed while a run holds the program is seen once the run is over and starts the next
// run; meanwhile the window system was served all the same.
TEST_F(OperationDialogTest, AYPressedDuringARunStartsTheNextRunAfterIt) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::Blank, 0, {"--pace"}));
    int readsAfterFirstRun = -1;
    int readsInAll = -1;
    InDialog(IDM_BLANK, [&](HWND dialog) {
        uitest::TypeKey(dialog, 'Y', "y");  // reaches the program while the run goes on
        uitest::Click(GetDlgItem(dialog, RUN));
        readsAfterFirstRun =
            sim.WaitForLogLine("read 336 fuses") ? sim.CountLogLines("read 336 fuses") : 0;
        Within(3 * EXPECTED_MS, [this] { return sim.CountLogLines("indicator on") >= 2; });
        readsInAll = sim.CountLogLines("read 336 fuses");
    });
    EXPECT_EQ(readsAfterFirstRun, 1);
    EXPECT_EQ(readsInAll, 2);
    EXPECT_GT(uitest::WindowSystemServings(), 0);
    EXPECT_EQ(uitest::Beeps(), std::vector<UINT>({0, 0}));
}

// ---- The screen saver is kept off while an operation dialog is open.
TEST_F(OperationDialogTest, TheScreenSaverIsHeldOffWhileADialogIsOpen) {
    ASSERT_NO_FATAL_FAILURE(Start(Chip::Blank));
    for (int command : {IDM_READ, IDM_BLANK, IDM_PROGRAM, IDM_VERIFY, IDM_AUTO}) {
        bool held = false;
        InDialog(command, [&](HWND) { held = uitest::ScreenSaverHeld(); });
        EXPECT_TRUE(held) << command;
        EXPECT_FALSE(uitest::ScreenSaverHeld()) << command;
    }
}

}  // namespace
