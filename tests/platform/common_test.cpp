// Message boxes, the file dialogs and their checks, cursors and the beep.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui_fixture.h"

namespace {

const char FILTERS[] = "All Files(*.*)\0*.*\0*.JED\0*.JED\0";

// Gives each test a scratch folder holding one file, clock1.jed, and a fileName that the dialogs
// read their proposal from and write their result to. Dialogs and boxes never wait for a user
// here: a test queues the answers first, makes the call, then reads the records that uitest kept.
class CommonDialogTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // The process id and the test's name keep runs side by side out of each other's folders,
        // since TearDown deletes the whole folder.
        directory = std::filesystem::temp_directory_path() /
                    ("ktprog-ui-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
        existing = (directory / "clock1.jed").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the test body starts.
        std::ofstream(existing) << "x";
    }
    void TearDown() override {
        std::filesystem::remove_all(directory);
        UiTest::TearDown();
    }

    // The request points at the fixture's own fileName, so all requests of a test share one name,
    // and a request must not outlive the fixture. The name is a std::string, not a character
    // buffer, so no size goes with it.
    OPENFILENAME Request(uint32_t flags) {
        OPENFILENAME request;
        request.lpstrFilter = FILTERS;
        // The index counts from one: 1 selects the first pair of FILTERS.
        request.nFilterIndex = 1;
        request.lpstrFile = &fileName;
        request.lpstrTitle = "Load  JEDEC  File";
        request.Flags = flags;
        return request;
    }

    std::filesystem::path directory;
    std::string existing;
    std::string fileName;
};

TEST_F(CommonDialogTest, MessageBoxesAreAnsweredFromTheQueueElseWithTheirFirstButton) {
    // One answer for four boxes: the first box uses it up, and the other three fall back to OK,
    // Yes and OK.
    uitest::AnswerMessageBox(IDCANCEL);
    EXPECT_EQ(MessageBox(0, "Go on?", "Programmer Status", MB_OKCANCEL | MB_ICONQUESTION),
              IDCANCEL);
    EXPECT_EQ(MessageBox(0, "Go on?", "Programmer Status", MB_OKCANCEL | MB_ICONQUESTION), IDOK);
    EXPECT_EQ(MessageBox(0, "Replace?", "Q", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox(0, "Error 2 opening x.", nullptr, MB_OK | MB_ICONSTOP), IDOK);
    const auto& boxes = uitest::MessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].caption, "Programmer Status");
    EXPECT_EQ(boxes[0].style, MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].answer, IDCANCEL);
    EXPECT_EQ(boxes[3].caption, "Error");  // the default caption of a box without one
    EXPECT_EQ(boxes[3].text, "Error 2 opening x.");
}

TEST_F(CommonDialogTest, OpenGivesTheChosenPathAndShowsWhatWasAsked) {
    fileName = (directory / "old.jed").string();
    OPENFILENAME request = Request(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    uitest::AnswerFileDialog(existing);
    EXPECT_TRUE(GetOpenFileName(&request));
    EXPECT_EQ(fileName, existing);
    ASSERT_EQ(uitest::FileDialogs().size(), 1u);
    const uitest::FileDialogRecord& shown = uitest::FileDialogs()[0];
    EXPECT_FALSE(shown.save);
    EXPECT_EQ(shown.title, "Load  JEDEC  File");
    EXPECT_EQ(shown.filters, (std::vector<std::pair<std::string, std::string>>{
                                 {"All Files(*.*)", "*.*"}, {"*.JED", "*.JED"}}));
    EXPECT_EQ(shown.filterIndex, 1u);
    // By now fileName holds the chosen path, so the record must have kept its own copy of the name
    // proposed at the start.
    EXPECT_EQ(shown.proposedName, (directory / "old.jed").string());
    EXPECT_TRUE(uitest::MessageBoxes().empty());
}

TEST_F(CommonDialogTest, OpenRefusesAMissingFileOrFolderAndAsksAgain) {
    std::string missing = (directory / "none.jed").string();
    std::string noFolder = (directory / "nowhere" / "a.jed").string();
    OPENFILENAME request = Request(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    // All three answers are used up by the single call below: the two refused paths each bring a
    // message box and a new dialog, and the third ends the call.
    uitest::AnswerFileDialog(missing);
    uitest::AnswerFileDialog(noFolder);
    uitest::AnswerFileDialog(existing);
    EXPECT_TRUE(GetOpenFileName(&request));
    EXPECT_EQ(fileName, existing);
    ASSERT_EQ(uitest::FileDialogs().size(), 3u);
    EXPECT_EQ(uitest::FileDialogs()[1].proposedName, missing);  // shown again with the name
    const auto& boxes = uitest::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find(missing), std::string::npos);
    EXPECT_NE(boxes[0].text.find("cannot be found"), std::string::npos);
    // The file in noFolder is missing as well, but the message names the folder as the cause.
    EXPECT_NE(boxes[1].text.find("folder does not exist"), std::string::npos);
}

TEST_F(CommonDialogTest, SaveAsksBeforeReplacingAFile) {
    std::string fresh = (directory / "new.jed").string();
    OPENFILENAME request = Request(OFN_OVERWRITEPROMPT);
    request.lpstrTitle = "Save  JEDEC  File";
    uitest::AnswerFileDialog(existing);
    uitest::AnswerMessageBox(IDNO);
    // Answering No brings the file dialog back, which takes this second path. Nothing exists
    // there, so no question follows and the count of boxes stays at one.
    uitest::AnswerFileDialog(fresh);
    EXPECT_TRUE(GetSaveFileName(&request));
    EXPECT_EQ(fileName, fresh);
    ASSERT_EQ(uitest::MessageBoxes().size(), 1u);
    EXPECT_EQ(uitest::MessageBoxes()[0].text,
              existing + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(uitest::MessageBoxes()[0].caption, "Save  JEDEC  File");
    EXPECT_TRUE(uitest::FileDialogs()[0].save);

    uitest::AnswerFileDialog(existing);
    uitest::AnswerMessageBox(IDYES);
    EXPECT_TRUE(GetSaveFileName(&request));
    EXPECT_EQ(fileName, existing);

    // Without the flag nobody asks.
    request.Flags = 0;
    uitest::AnswerFileDialog(existing);
    EXPECT_TRUE(GetSaveFileName(&request));
    // The records add up over the whole test: one box from the first save, one from the second,
    // none from the third.
    EXPECT_EQ(uitest::MessageBoxes().size(), 2u);
}

TEST_F(CommonDialogTest, CancelLeavesTheNameAlone) {
    fileName = "kept";
    OPENFILENAME request = Request(OFN_FILEMUSTEXIST);
    uitest::AnswerFileDialog(std::nullopt);
    EXPECT_FALSE(GetOpenFileName(&request));
    EXPECT_FALSE(GetOpenFileName(&request));  // no answer: cancelled as well
    EXPECT_EQ(fileName, "kept");
}

TEST_F(CommonDialogTest, AChosenPathOfAnyLengthComesBackWhole) {
    std::filesystem::path deep = directory;
    // Eight folder names of 30 letters, each with a separator, add 248 characters, and the file
    // name with its separator 20 more. That makes 268 on top of the scratch folder, while each
    // single name stays short enough for the file system.
    for (int i = 0; i < 8; ++i) deep /= std::string(30, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    std::string path = (deep / "map with spaces.jed").string();
    std::ofstream(path) << "x";
    ASSERT_GT(path.size(), 260u);
    OPENFILENAME request = Request(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    uitest::AnswerFileDialog(path);
    EXPECT_TRUE(GetOpenFileName(&request));
    EXPECT_EQ(fileName, path);
}

TEST_F(CommonDialogTest, TheWaitCursorShowsUntilTheSavedOneIsSetBack) {
    const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    EXPECT_EQ(uitest::CurrentCursor(), arrow);
    HCURSOR wait = LoadCursor(0, IDC_WAIT);
    EXPECT_NE(wait, arrow);
    // SetCursor returns the cursor it replaces, and that value is what the caller must hand back
    // later to end the wait.
    HCURSOR saved = SetCursor(wait);
    EXPECT_EQ(saved, arrow);
    EXPECT_EQ(uitest::CurrentCursor(), wait);
    EXPECT_EQ(SetCursor(saved), wait);
    EXPECT_EQ(uitest::CurrentCursor(), arrow);
}

TEST_F(CommonDialogTest, BeepsAreKept) {
    MessageBeep(0);
    MessageBeep(MB_ICONQUESTION);
    // The record keeps the type of each beep in the order of the calls, with 0 kept like the
    // others.
    EXPECT_EQ(uitest::Beeps(), (std::vector<UINT>{0, MB_ICONQUESTION}));
}

}  // namespace
