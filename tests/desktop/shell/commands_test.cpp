// Command dispatch of the main window: Load and Save through the file dialogs with their
// boxes, the title after a Load, the commands that reach the main window from the keyboard,
// the buttons and the menu, and those that do nothing.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "jedec/jedec_writer.h"
#include "platform/ui/testing/message_sequence.h"

namespace {

using uitest::ExpectedMessage;
using uitest::MATCH_CODE;
using uitest::MATCH_LPARAM;
using uitest::MATCH_WPARAM;

const std::string EVERY_THIRD = std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed";

// Start-up without a programmer (the question answered with OK), then the commands one by one.
class CommandTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        uitest::AnswerMessageBox(IDOK);
        ASSERT_TRUE(StartProgram());
        ASSERT_EQ(uitest::MessageBoxes().size(), 1u);  // the identification question
    }

    static std::vector<uitest::MessageBoxRecord> NewBoxes() {
        const auto& boxes = uitest::MessageBoxes();
        return std::vector<uitest::MessageBoxRecord>(boxes.begin() + 1, boxes.end());
    }

    std::string CopyOfEveryThird(const std::string& name) const {
        return WriteFile(name, ReadFile(EVERY_THIRD));
    }

    static std::string Checksum() { return uitest::ItemText(app.checksumPanel, IDC_CHECKSUM); }
    static std::string Title() { return uitest::WindowText(app.mainWindow); }
    // The map as the selected type's JEDEC file.
    static std::string MapFile() {
        return FormatJedecFile(app.map, app.selection.SelectedDeviceType());
    }
    static std::vector<uint8_t> Fuses() {
        return std::vector<uint8_t>(app.map.FuseBuffer.begin(), app.map.FuseBuffer.end());
    }
};

TEST_F(CommandTest, LoadShowsTheMapsChecksumAndNamesTheFileInTheTitle) {
    EXPECT_EQ(Checksum(), "02DC");
    uitest::AnswerFileDialog(EVERY_THIRD);
    HCURSOR before = uitest::CurrentCursor();
    Command(IDM_LOAD);
    EXPECT_EQ(Checksum(), "0E52");
    EXPECT_EQ(Title(), "KT_FTG1.EXE--" + EVERY_THIRD);
    EXPECT_EQ(app.fileName, EVERY_THIRD);
    EXPECT_EQ(app.map.FuseBuffer[0], '1');
    EXPECT_EQ(app.map.FuseBuffer[1], '0');
    EXPECT_EQ(app.map.checksum, 0x0E52u);
    EXPECT_EQ(uitest::CurrentCursor(), before);  // the wait cursor is gone again
    EXPECT_TRUE(NewBoxes().empty());
    ASSERT_EQ(uitest::FileDialogs().size(), 1u);
    const uitest::FileDialogRecord& shown = uitest::FileDialogs()[0];
    EXPECT_FALSE(shown.save);
    EXPECT_EQ(shown.title, "Load  JEDEC  File");
    EXPECT_EQ(shown.flags, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    EXPECT_EQ(shown.filters, (std::vector<std::pair<std::string, std::string>>{
                                 {"All Files(*.*)", "*.*"}, {"*.JED", "*.JED"}}));
    EXPECT_EQ(shown.filterIndex, 1u);
    EXPECT_EQ(shown.proposedName, "");
}

// A file that is no whole fuse map for the type in force is loaded all the same, with a warning
// box that names every finding the command line would refuse it for or warn of; those that refuse
// it are kept for Program to ask about. A whole map loads without a word.
TEST_F(CommandTest, LoadWarnsOfAFileThatIsNoWholeMapForTheType) {
    const std::string whole = ReadFile(EVERY_THIRD);
    auto edited = [&whole](const std::string& from, const std::string& to) {
        std::string text = whole;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> warned;   // parts of the box's findings, in order; none: no box
        std::vector<std::string> refused;  // parts of the findings Program asks about, in order
        uint8_t fuse0;                     // fuse 0 of the map loaded
    } cases[] = {
        {"cut inside an L field",
         whole.substr(0, 300),
         // The fixed fuses among those the cut leaves unset are said once, as unset.
         {"is cut short: its last field never ends", "leaves fuses 161-335 unset"},
         {"is cut short: its last field never ends", "leaves fuses 161-335 unset"},
         '1'},
        {"made for 884 fuses",
         edited("QF00336", "QF00884"),
         {"was made for 884 fuses", "leaves fuses 336-883 unset"},
         {"was made for 884 fuses", "leaves fuses 336-883 unset"},
         '1'},
        {"C field disagrees",
         edited("C0E52", "C0E53"),
         {"the C field (0E53) does not match the fuses (0E52)"},
         {"the C field (0E53) does not match the fuses (0E52)"},
         '1'},
        {"text", "a note\n", {"holds no fuse data", "has no C field"}, {"holds no fuse data"}, '0'},
        // What the command line only warns of, the box names too; Program does not ask.
        {"no C field", edited("C0E52*\n", ""), {"has no C field"}, {}, '1'},
        {"a fixed fuse set against the type",
         edited("L00022 0010010010010010010001*\nL00044", "L00022 0010010010010010010000*\nL00044")
             .replace(whole.find("C0E52"), 5, "C0E4A"),
         {"sets fuse 43 against the fixed fuses of KT5510F"},
         {},
         '1'},
        {"whole map", whole, {}, {}, '1'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = uitest::MessageBoxes().size();
        const std::string file = WriteFile("map.jed", c.content);
        uitest::AnswerFileDialog(file);
        Command(IDM_LOAD);
        EXPECT_EQ(app.map.FuseBuffer[0], c.fuse0);  // loaded as before
        ASSERT_EQ(app.mapRefusals.size(), c.refused.size());
        for (size_t i = 0; i < c.refused.size(); ++i) {
            EXPECT_EQ(app.mapRefusals[i].rfind(file, 0), 0u) << app.mapRefusals[i];
            EXPECT_NE(app.mapRefusals[i].find(c.refused[i]), std::string::npos)
                << app.mapRefusals[i];
        }
        const auto& boxes = uitest::MessageBoxes();
        if (c.warned.empty()) {
            EXPECT_EQ(boxes.size(), before);
            continue;
        }
        ASSERT_EQ(boxes.size(), before + 1);
        const std::string& text = boxes.back().text;
        // Each finding a paragraph naming the file, in order, and the closing line.
        size_t at = 0;
        for (const std::string& part : c.warned) {
            at = text.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << " in\n" << text;
        }
        size_t paragraphs = 0;
        for (size_t p = 0; (p = text.find(".\n\n", p)) != std::string::npos; p += 3) ++paragraphs;
        EXPECT_EQ(paragraphs, c.warned.size()) << text;
        EXPECT_EQ(text.rfind(file, 0), 0u) << text;
        EXPECT_NE(text.find("The map is loaded; check it before it goes to a chip."),
                  std::string::npos);
        EXPECT_EQ(boxes.back().caption, "Warning");
        EXPECT_EQ(boxes.back().style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    }
}

TEST_F(CommandTest, SaveProposesTheLoadedFileAndAsksBeforeReplacingIt) {
    std::string map = CopyOfEveryThird("clock1.jed");
    uitest::AnswerFileDialog(map);
    Command(IDM_LOAD);
    std::string title = Title();

    // No: the dialog comes back; Cancel there: nothing is written.
    uitest::AnswerFileDialog(map);
    uitest::AnswerMessageBox(IDNO);
    uitest::AnswerFileDialog(std::nullopt);
    Command(IDM_SAVE);
    EXPECT_EQ(ReadFile(map), ReadFile(EVERY_THIRD));

    app.map.FuseBuffer[1] = '1';  // a change made meanwhile, with the checksum as last computed
    uitest::AnswerFileDialog(map);
    uitest::AnswerMessageBox(IDYES);
    Command(IDM_SAVE);
    const auto& dialogs = uitest::FileDialogs();
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_TRUE(dialogs[1].save);
    EXPECT_EQ(dialogs[1].title, "Save  JEDEC  File");
    EXPECT_EQ(dialogs[1].flags, OFN_OVERWRITEPROMPT);
    EXPECT_EQ(dialogs[1].proposedName, map);
    std::vector<uitest::MessageBoxRecord> boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, map + " already exists.\nDo you want to replace it?");
    std::string written = ReadFile(map);
    EXPECT_EQ(written, MapFile());
    EXPECT_NE(written.find("L00000 1101001"), std::string::npos);
    EXPECT_NE(written.find("C0E52*\n"), std::string::npos);
    EXPECT_EQ(Title(), title);  // Save leaves the title alone
}

TEST_F(CommandTest, SaveWritesTheMapOfTheSelectedType) {
    std::string path = directory.File("blank.jed");
    uitest::AnswerFileDialog(path);
    Command(IDM_SAVE);
    std::string written = ReadFile(path);
    EXPECT_EQ(written, MapFile());
    EXPECT_EQ(written.rfind("\x02\nKT5510F\n", 0), 0u);
    EXPECT_EQ(written.substr(written.size() - 7), "C02DC*\n");
    EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(CommandTest, CancelledFileDialogsChangeNothing) {
    std::string title = Title();
    uitest::AnswerFileDialog(std::nullopt);
    Command(IDM_LOAD);
    uitest::AnswerFileDialog(std::nullopt);
    Command(IDM_SAVE);
    EXPECT_EQ(Title(), title);
    EXPECT_EQ(Checksum(), "02DC");
    EXPECT_EQ(app.fileName, "");
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_EQ(uitest::FileDialogs().size(), 2u);
}

// A file that opens but cannot be read to its end leaves the map as it was and says so; the
// checksum is recomputed and the title names the file all the same.
TEST_F(CommandTest, AFileThatCannotBeReadKeepsTheMapAndSaysSo) {
    uitest::AnswerFileDialog(EVERY_THIRD);
    Command(IDM_LOAD);
    std::vector<uint8_t> before = Fuses();
    const std::string unreadable = "/proc/self/mem";  // opens, but reading at 0 fails (EIO)
    uitest::AnswerFileDialog(unreadable);
    Command(IDM_LOAD);
    std::vector<uitest::MessageBoxRecord> boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error reading /proc/self/mem: Input/output error.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONERROR);
    EXPECT_EQ(boxes[0].owner, app.mainWindow);
    EXPECT_EQ(Fuses(), before);
    EXPECT_EQ(Checksum(), "0E52");
    EXPECT_EQ(Title(), "KT_FTG1.EXE--" + unreadable);
}

TEST_F(CommandTest, AFileThatCannotBeOpenedIsReportedWithItsError) {
    std::string missing = directory.File("gone.jed");
    std::vector<uint8_t> before = Fuses();
    EXPECT_EQ(ReadJedecFile(app.mainWindow, missing), 0);
    std::vector<uitest::MessageBoxRecord> boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error opening " + missing + ": No such file or directory.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONERROR);
    EXPECT_EQ(Fuses(), before);
}

TEST_F(CommandTest, AFileThatCannotBeCreatedIsReported) {
    std::string nowhere = directory.File("no-such-folder/map.jed");
    uitest::AnswerFileDialog(nowhere);
    Command(IDM_SAVE);
    std::vector<uitest::MessageBoxRecord> boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Error filename specified.\n\n" + nowhere + ": No such file or directory.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(CommandTest, LongPathsAreLoadedAndSavedWhole) {
    std::filesystem::path deep = directory.Path();
    for (int i = 0; i < 6; ++i) deep /= std::string(40, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    std::string map = (deep / "a map with a long name.jed").string();
    std::ofstream(map, std::ios::binary) << ReadFile(EVERY_THIRD);
    ASSERT_GT(map.size(), 250u);
    uitest::AnswerFileDialog(map);
    Command(IDM_LOAD);
    EXPECT_EQ(Title(), "KT_FTG1.EXE--" + map);
    EXPECT_EQ(Checksum(), "0E52");
    std::string copy = (deep / "another map with a long name.jed").string();
    uitest::AnswerFileDialog(copy);
    Command(IDM_SAVE);
    EXPECT_EQ(ReadFile(copy), MapFile());
    EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(CommandTest, CommandsWhoseWindowsAreNotBuiltYetAndUnknownOnesDoNothing) {
    std::string title = Title();
    // The editor's own commands reach the main window only by mistake.
    for (int command : {IDM_FILL, IDM_CALCSUM, 4711}) {
        EXPECT_EQ(SendMessage(app.mainWindow, WM_COMMAND, command, 0), 1) << command;
    }
    EXPECT_TRUE(IsWindow(app.mainWindow));
    EXPECT_FALSE(app.editorWindow);
    EXPECT_EQ(Title(), title);
    EXPECT_EQ(Checksum(), "02DC");
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_TRUE(uitest::FileDialogs().empty());
}

// Waits, from the message loop, until `done` holds (at most about two seconds), then runs `then`.
void Eventually(std::function<bool()> done, std::function<void()> then, int tries = 200) {
    uitest::RunAfter(10, [=] {
        if (done() || tries == 0)
            then();
        else
            Eventually(done, then, tries - 1);
    });
}

std::vector<uitest::MessageRecord> CommandsTo(HWND window) {
    return uitest::OnlyMessages(uitest::Messages(), {WM_COMMAND}, window);
}

using KeyboardTest = DesktopTest;

// The letters in either case, a button and a menu item all reach the main window as commands.
TEST_F(KeyboardTest, AcceleratorsButtonsAndMenuItemsReachTheMainWindow) {
    uitest::AnswerMessageBox(IDOK);
    // A key's command carries 1 in the high half of the long parameter, a button's its
    // notification code (0) beside its handle, a menu item's nothing.
    constexpr LPARAM KEY = MAKELPARAM(0, 1);
    static const ExpectedMessage expected[] = {
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, IDM_READ, KEY},
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, IDM_BLANK, KEY},
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, IDM_PROGRAM, KEY},
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, IDM_VERIFY, KEY},
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, IDM_AUTO, KEY},
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, IDM_READ, MAKELPARAM(0, BN_CLICKED)},
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, IDM_READ, 0},
    };
    std::vector<uitest::MessageRecord> seen;
    // Each command opens its operation dialog, which is closed as soon as it shows; a key is
    // typed once the dialog of the one before has gone.
    int closed = 0;
    for (size_t i = 0; i < std::size(expected); ++i)
        uitest::ActInNextDialog([&closed](HWND dialog) {
            ++closed;
            EndDialog(dialog, 1);
        });
    struct Key {
        int virtualKey;
        const char* text;
        int modifiers;
        bool command;
    };
    static const Key keys[] = {
        {'R', "r", 0, true},  {'B', "B", MK_SHIFT, true}, {'P', "p", 0, true},
        {'X', "x", 0, false}, {'V', "V", MK_SHIFT, true}, {'A', "a", 0, true},
    };
    std::function<void(size_t, int)> typeFrom = [&](size_t i, int dialogs) {
        if (GetActiveWindow() != app.mainWindow) {  // a person clicks it first
            ShowWindow(app.mainWindow, SW_SHOW);
            Eventually([] { return GetActiveWindow() == app.mainWindow; },
                       [&typeFrom, i, dialogs] { typeFrom(i, dialogs); });
            return;
        }
        if (i == std::size(keys)) {
            uitest::Click(GetDlgItem(app.mainWindow, IDM_READ));
            uitest::ChooseMenuItem(app.mainWindow, IDM_READ);
            Eventually([] { return CommandsTo(app.mainWindow).size() >= std::size(expected); },
                       [&] {
                           seen = CommandsTo(app.mainWindow);
                           Command(IDM_EXIT);
                       });
            return;
        }
        const Key& key = keys[i];
        uitest::TypeKey(app.mainWindow, key.virtualKey, key.text, key.modifiers);
        int after = dialogs + (key.command ? 1 : 0);
        Eventually([&closed, after] { return closed >= after; },
                   [&typeFrom, i, after] { typeFrom(i + 1, after); });
    };
    RunProgram([&] {
        uitest::RecordMessages(true);
        typeFrom(0, 0);
    });
    EXPECT_TRUE(uitest::MatchesSequence(seen, expected));
}

// While the editor window created last is the active window the letters are its own; an older
// editor window does not hold them back.
TEST_F(KeyboardTest, TheNewestEditorWindowKeepsTheLettersForItself) {
    uitest::AnswerMessageBox(IDOK);
    HWND older;
    std::vector<uitest::MessageRecord> whileNewest;
    std::vector<uitest::MessageRecord> whileOlder;
    RunProgram([&] {
        auto editor = [] {
            return CreateWindow("EditorWClass", "Editor",
                                WS_POPUPWINDOW | WS_CAPTION | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL,
                                40, 60, 300, 200, app.mainWindow, 0, PROGRAM_INSTANCE, nullptr);
        };
        older = editor();
        app.editorWindow = editor();
        Eventually([] { return GetActiveWindow() == app.editorWindow; },
                   [&] {
                       uitest::RecordMessages(true);
                       uitest::TypeKey(app.editorWindow, 'R', "r");
                       Eventually(
                           [] {
                               return !uitest::OnlyMessages(uitest::Messages(), {WM_CHAR},
                                                            app.editorWindow)
                                           .empty();
                           },
                           [&] {
                               whileNewest = CommandsTo(app.mainWindow);
                               ShowWindow(older, SW_SHOW);
                               Eventually(
                                   [&] { return GetActiveWindow() == older; },
                                   [&] {
                                       uitest::TypeKey(older, 'R', "r");
                                       Eventually(
                                           [] { return !CommandsTo(app.mainWindow).empty(); },
                                           [&] {
                                               whileOlder = CommandsTo(app.mainWindow);
                                               Command(IDM_EXIT);
                                           });
                                   });
                           });
                   });
    });
    EXPECT_TRUE(whileNewest.empty());
    static const ExpectedMessage fromTheOlder[] = {{WM_COMMAND, MATCH_WPARAM, IDM_READ}};
    EXPECT_TRUE(uitest::MatchesSequence(whileOlder, fromTheOlder));
}

}  // namespace
