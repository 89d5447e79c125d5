// The main window's commands: Load and Save through the file dialogs with their boxes, the title
// after a Load, and the commands that reach the main window from its keys, its buttons and its
// menu; the letters are the editor's own while it is the active window.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QPushButton>

#include "desktop/editor/editor_window.h"
#include "desktop/operation_dialogs/operation_dialog.h"
#include "desktop/setup_dialogs/about_box.h"
#include "desktop/setup_dialogs/device_dialog.h"
#include "desktop/setup_dialogs/port_dialog.h"
#include "desktop_fixture.h"

namespace {

class CommandTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
        answers.boxes.clear();
    }
    const std::string map = std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed";
};

TEST_F(CommandTest, LoadShowsTheMapsChecksumAndNamesTheFileInTheTitle) {
    answers.fileAnswers.push_back(QString::fromStdString(map));
    Trigger("load");
    ASSERT_EQ(answers.fileDialogs.size(), 1u);
    const FileDialogRecord& dialog = answers.fileDialogs[0];
    EXPECT_EQ(dialog.title, "Load  JEDEC  File");
    EXPECT_EQ(dialog.filters, (QStringList{"All Files(*.*)", "*.JED"}));
    EXPECT_EQ(dialog.selectedFilter, "All Files(*.*)");
    EXPECT_FALSE(dialog.save);
    EXPECT_EQ(Shown("checksum"), "0E52");
    EXPECT_EQ(window->windowTitle().toStdString(), "KT_FTG1.EXE--" + map);
    EXPECT_TRUE(answers.boxes.empty());
}

// A file that is no whole fuse map for the type in force is loaded all the same, with a warning
// that names every finding the command line would refuse it for or warn of; those that refuse it
// are kept for Program to ask about.
TEST_F(CommandTest, LoadWarnsOfAFileThatIsNoWholeMapForTheType) {
    std::string content = ReadFile(map);
    content.resize(300);
    const std::string cut = WriteFile("cut.jed", content);
    window->LoadMapFile(QString::fromStdString(cut));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].caption, "Warning");
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answers.boxes[0].text.rfind(cut + " is cut short", 0), 0u) << answers.boxes[0].text;
    EXPECT_NE(answers.boxes[0].text.find("The map is loaded; check it before it goes to a chip."),
              std::string::npos);
    EXPECT_FALSE(state->mapRefusals.empty());
    window->LoadMapFile(QString::fromStdString(map));  // a whole map: not a word
    EXPECT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(state->mapRefusals.empty());
}

// Save proposes the file loaded; the file dialog asks before an existing file is replaced.
TEST_F(CommandTest, SaveProposesTheLoadedFileAndAsksBeforeReplacingIt) {
    const std::string copy = WriteFile("copy.jed", ReadFile(map));
    window->LoadMapFile(QString::fromStdString(copy));
    answers.fileAnswers.push_back(QString::fromStdString(copy));
    answers.boxAnswers.push_back(QMessageBox::Yes);  // replace it
    Trigger("save");
    ASSERT_EQ(answers.fileDialogs.size(), 1u);
    EXPECT_EQ(answers.fileDialogs[0].title, "Save  JEDEC  File");
    EXPECT_TRUE(answers.fileDialogs[0].save);
    EXPECT_EQ(answers.fileDialogs[0].proposed.toStdString(), copy);
    ASSERT_EQ(answers.boxes.size(), 1u);  // the question before replacing it
    EXPECT_NE(answers.boxes[0].text.find("already exists"), std::string::npos);
    EXPECT_NE(ReadFile(copy).find("C0E52*"), std::string::npos);
    EXPECT_EQ(window->windowTitle().toStdString(), "KT_FTG1.EXE--" + copy);  // not changed
}

TEST_F(CommandTest, SaveWritesTheMapOfTheSelectedType) {
    const std::string written = directory.File("written.jed");
    answers.fileAnswers.push_back(QString::fromStdString(written));
    Trigger("save");
    const std::string text = ReadFile(written);
    EXPECT_NE(text.find("\nC02DC*"), std::string::npos) << text;
    EXPECT_NE(text.find("\nL00000 "), std::string::npos) << text;
}

TEST_F(CommandTest, CancelledFileDialogsChangeNothing) {
    Trigger("load");
    Trigger("save");
    EXPECT_EQ(answers.fileDialogs.size(), 2u);
    EXPECT_EQ(window->windowTitle().toStdString(), "KT_FTG1.EXE--( V2.04 )");
    EXPECT_EQ(Shown("checksum"), "02DC");
    EXPECT_TRUE(answers.boxes.empty());
}

// A file that cannot be opened, or one that cannot be created, is reported with the system's
// words; after a failed Load the checksum is recomputed and the title names the file all the
// same.
TEST_F(CommandTest, FilesThatCannotBeOpenedOrCreatedAreReported) {
    const std::string missing = directory.File("missing.jed");
    window->LoadMapFile(QString::fromStdString(missing));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "Error opening " + missing + ": No such file or directory.");
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answers.boxes[0].caption, "Error");
    EXPECT_EQ(window->windowTitle().toStdString(), "KT_FTG1.EXE--" + missing);
    EXPECT_EQ(Shown("checksum"), "02DC");

    const std::string nowhere = directory.File("no/such/folder/map.jed");
    answers.fileAnswers.push_back(QString::fromStdString(nowhere));
    Trigger("save");
    ASSERT_EQ(answers.boxes.size(), 2u) << (answers.boxes.size() > 1 ? answers.boxes[1].text : "");
    EXPECT_EQ(answers.boxes[1].text,
              "Error filename specified.\n\n" + nowhere + ": No such file or directory.");
}

// A path longer than the old fixed buffers is loaded and saved whole.
TEST_F(CommandTest, LongPathsAreLoadedAndSavedWhole) {
    const std::string folder = directory.File(std::string(150, 'd'));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/" + std::string(100, 'f') + ".jed";
    WriteFile(path.substr(directory.Path().size() + 1), ReadFile(map));
    window->LoadMapFile(QString::fromStdString(path));
    EXPECT_EQ(window->windowTitle().toStdString(), "KT_FTG1.EXE--" + path);
    EXPECT_EQ(Shown("checksum"), "0E52");
}

// ---- What reaches the main window from the keyboard, the buttons and the menu

// The title of the window a command opens, closing it again.
std::string TitleOfWhatOpens(const std::function<void()>& command) {
    std::string title;
    WhenShown<QDialog>([&title](QDialog* dialog) {
        title = dialog->windowTitle().toStdString();
        dialog->reject();
    });
    command();
    // A command that opened nothing leaves the watch waiting: this ends it.
    if (title.empty()) {
        auto* closer = new QDialog;
        closer->setAttribute(Qt::WA_DeleteOnClose);
        QTimer::singleShot(0, closer, [closer] { closer->reject(); });
        closer->exec();
    }
    return title;
}

TEST_F(CommandTest, KeysButtonsAndMenuItemsOpenTheirDialogs) {
    struct Way {
        const char* name;
        std::function<void(MainWindow&)> act;
        std::string title;
    };
    auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        return [k, modifiers](MainWindow& w) {
            w.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
            QTest::keyClick(&w, k, modifiers);
            QTest::qWait(300);  // a button's mnemonic clicks it as the mouse does, a moment later
        };
    };
    auto button = [](const char* name) {
        return [name](MainWindow& w) {
            QTest::mouseClick(Child<QPushButton>(&w, name), Qt::LeftButton);
        };
    };
    auto menu = [](const char* name) {
        return [name](MainWindow& w) { w.Action(name)->trigger(); };
    };
    const Way ways[] = {
        {"r", key(Qt::Key_R), "Read Device"},
        {"R", key(Qt::Key_R, Qt::ShiftModifier), "Read Device"},
        {"b", key(Qt::Key_B), "Blank check Device"},
        {"p", key(Qt::Key_P), "Program Device"},
        {"V", key(Qt::Key_V, Qt::ShiftModifier), "Verify Device"},
        {"a", key(Qt::Key_A), "AUTO (B/P/V)"},
        {"Read button", button("readButton"), "Read Device"},
        {"Blank check button", button("blankButton"), "Blank check Device"},
        {"Program button", button("programButton"), "Program Device"},
        {"Verify button", button("verifyButton"), "Verify Device"},
        {"Auto button", button("autoButton"), "AUTO (B/P/V)"},
        {"Operation > Read", menu("read"), "Read Device"},
        {"Device > Device", menu("device"), "Mfr./Type  Select"},
        {"Setup", menu("setup"), "I/O Base address"},
        {"About", menu("about"), "About"},
        {"Alt+A (the menu's About, not the Auto button)", key(Qt::Key_A, Qt::AltModifier), "About"},
        {"Alt+R (the Read button)", key(Qt::Key_R, Qt::AltModifier), "Read Device"},
        {"an unbound letter", key(Qt::Key_X), ""},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(TitleOfWhatOpens([&] { way.act(*window); }), way.title);
    }
}

// While the editor is the active window the letters are its own.
TEST_F(CommandTest, TheEditorKeepsTheLettersForItself) {
    Trigger("edit");
    EditorWindow* editor = window->Editor();
    ASSERT_NE(editor, nullptr);
    editor->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
    EXPECT_EQ(TitleOfWhatOpens([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_R); }),
              "");
    // The letter was the editor's: a beep for a key that sets no fuse, and no dialog.
    EXPECT_EQ(state->map.FuseBuffer[0], '0');
}

}  // namespace
