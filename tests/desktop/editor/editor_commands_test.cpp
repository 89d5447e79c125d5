// The editor's commands and its life: Fill, CalcSum, Exit and Escape keeping the position, the
// checksum recomputed however the window closes, the accelerator keys kept out while the editor
// is active, one editor at a time, another device type chosen while it is open, and no byte past
// the map's fuses ever written.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

constexpr int16_t TYPE_336 = 0;
constexpr int16_t TYPE_884 = 2;

// The cells of every painted fuse row of the editor's last paint, joined.
std::string PaintedCells(HWND editor) {
    std::string cells;
    // The rows as drawn in black, under the colours of single cells.
    for (const uitest::DrawRecord& drawn : uitest::LastPaint(editor))
        if (!drawn.line && drawn.y > 0 && drawn.x == 8 * EditorData().charWidth &&
            drawn.color == RGB(0, 0, 0))
            cells += drawn.text;
    cells.erase(std::remove(cells.begin(), cells.end(), ' '), cells.end());
    return cells;
}

bool PaintedSince(size_t from, HWND window) {
    const auto& messages = uitest::Messages();
    for (size_t i = from; i < messages.size(); ++i)
        if (messages[i].window == window && messages[i].message == WM_PAINT) return true;
    return false;
}

// ---- Fill

struct FillCase {
    const char* name;
    int16_t type;
    int choose;  // the radio button clicked first; 0: none
    int end;     // IDOK, IDCANCEL, or 0 for the dialog's Close
    char fuse;   // what every fuse of the map holds afterwards; 0: the map is unchanged
};

TEST_F(EditorTest, FillSetsEveryFuseOfTheMapOrNothingAndTheEditorRepaints) {
    const FillCase cases[] = {
        {"Fill 1, OK", TYPE_336, 0, IDOK, '1'},
        {"Fill 0, OK", TYPE_336, IDC_FILL_0, IDOK, '0'},
        {"Fill 0 then Fill 1, OK", TYPE_336, IDC_FILL_1, IDOK, '1'},
        {"Fill 1, OK on the 884-fuse type", TYPE_884, 0, IDOK, '1'},
        {"Fill 0, Cancel", TYPE_336, IDC_FILL_0, IDCANCEL, 0},
        {"the dialog's Close", TYPE_336, IDC_FILL_0, 0, 0},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        SelectType(c.type);
        int total = app.map.fuseGeometry.totalFuses;
        app.map.FuseBuffer[5] = '.';
        std::fill(app.map.FuseBuffer.begin() + total, app.map.FuseBuffer.end(), 'S');
        std::vector<uint8_t> before = Fuses();
        std::string checksum = Checksum();
        // A filled map is no file's: what its file was refused for goes with it.
        app.mapRefusals = {"clock.jed: the C field (0E53) does not match the fuses (0E52)"};
        HWND editor = OpenAt({}, 20, 60);
        UpdateWindow(editor);

        bool opened = false;
        uitest::ActInNextDialog([&](HWND dialog) {
            opened = true;
            EXPECT_EQ(uitest::WindowText(dialog), "FILL");
            EXPECT_EQ(uitest::Parent(dialog), editor);
            // Every opening starts with "Fill 1".
            EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_FILL_1), static_cast<UINT>(BST_CHECKED));
            EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_FILL_0), static_cast<UINT>(BST_UNCHECKED));
            if (c.choose == IDC_FILL_1) uitest::Click(GetDlgItem(dialog, IDC_FILL_0));
            if (c.choose) uitest::Click(GetDlgItem(dialog, c.choose));
            if (c.end)
                uitest::Click(GetDlgItem(dialog, c.end));
            else
                uitest::CloseFromTitleBar(dialog);
        });
        uitest::RecordMessages(true);
        ASSERT_TRUE(uitest::ChooseMenuItem(editor, IDM_FILL));
        uitest::ProcessEvents();
        uitest::ProcessEvents();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(PaintedSince(0, editor));
        uitest::RecordMessages(false);

        std::vector<uint8_t> after = Fuses();
        std::vector<uint8_t> expected = before;
        if (c.fuse) std::fill(expected.begin(), expected.begin() + total, c.fuse);
        EXPECT_EQ(Changed(expected, after), std::vector<int>());
        EXPECT_EQ(app.mapRefusals.empty(), c.fuse != 0);
        if (c.fuse) {
            EXPECT_EQ(PaintedCells(editor), std::string(static_cast<size_t>(total), c.fuse));
        }
        EXPECT_EQ(Checksum(), checksum);  // the panel waits for the editor to close
        EXPECT_TRUE(IsWindow(editor));

        uitest::CloseFromTitleBar(editor);
        uitest::ProcessEvents();
    }
}

// ---- CalcSum

TEST_F(EditorTest, CalcSumForcesTheFixedFusesAndShowsTheChecksumInABoxOnly) {
    HWND editor = OpenAt({}, 20, 30);
    uitest::ActInNextDialog([](HWND dialog) {
        uitest::Click(GetDlgItem(dialog, IDC_FILL_0));
        uitest::Click(GetDlgItem(dialog, IDOK));
    });
    SendMessage(editor, WM_COMMAND, IDM_FILL, 0);
    uitest::ProcessEvents();
    ASSERT_EQ(app.map.FuseBuffer[43], FUSE_0);  // a fixed '1' of the type, filled with '0'
    UpdateWindow(editor);
    ASSERT_EQ(PaintedCells(editor), std::string(336, '0'));

    size_t boxes = uitest::MessageBoxes().size();
    uitest::RecordMessages(true);
    ASSERT_TRUE(uitest::ChooseMenuItem(editor, IDM_CALCSUM));
    uitest::ProcessEvents();
    SendMessage(editor, WM_COMMAND, IDM_CALCSUM, 0);
    EXPECT_FALSE(PaintedSince(0, editor));  // CalcSum does not repaint the editor
    uitest::RecordMessages(false);

    const auto& shown = uitest::MessageBoxes();
    ASSERT_EQ(shown.size(), boxes + 2);
    for (size_t i = boxes; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].owner, editor);
        EXPECT_EQ(shown[i].text, "CheckSum = 02DC");
        EXPECT_EQ(shown[i].caption, "Check Sum");
        EXPECT_EQ(shown[i].style, MB_ICONQUESTION | MB_OK);
    }
    EXPECT_EQ(app.map.checksum, 0x02DCu);
    EXPECT_EQ(app.map.FuseBuffer[43], FUSE_1);
    // The forced fuses show at the next repaint.
    InvalidateRect(editor, nullptr, FALSE);
    UpdateWindow(editor);
    EXPECT_EQ(PaintedCells(editor).substr(43, 1), "1");
}

TEST_F(EditorTest, CalcSumShowsTheMapsNewChecksumWhileThePanelKeepsItsOld) {
    HWND editor = OpenAt({}, 20, 30);
    uitest::ActInNextDialog([](HWND dialog) { uitest::Click(GetDlgItem(dialog, IDOK)); });
    SendMessage(editor, WM_COMMAND, IDM_FILL, 0);
    uitest::ProcessEvents();
    SendMessage(editor, WM_COMMAND, IDM_CALCSUM, 0);
    EXPECT_EQ(uitest::MessageBoxes().back().text, "CheckSum = 26D6");
    EXPECT_EQ(Checksum(), "02DC");
    SendMessage(editor, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(Checksum(), "26D6");
}

// ---- Closing: the checksum and the position

struct CloseCase {
    const char* name;
    std::function<void(HWND editor)> close;
    bool keepsPosition;
};

TEST_F(EditorTest, HoweverTheEditorClosesTheChecksumIsRecomputedAndShown) {
    const CloseCase cases[] = {
        {"Escape",
         [](HWND editor) {
             uitest::TypeKey(editor, VK_ESCAPE, "\x1b");
             uitest::ProcessEvents();
         },
         true},
        {"the Exit menu item",
         [](HWND editor) {
             uitest::ChooseMenuItem(editor, IDM_EXIT);
             uitest::ProcessEvents();
         },
         true},
        {"the title bar's close",
         [](HWND editor) {
             uitest::CloseFromTitleBar(editor);
             uitest::ProcessEvents();
         },
         false},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND editor = OpenAt({0, 0, 8}, 10, 30);  // where an earlier Exit left it
        Type(editor, '1', "1");                   // fuse 8 is free in the type's pattern: 02DC + 1
        uitest::ClickAt(editor, (8 + 21) * EditorData().charWidth + 1,
                        2 * EditorData().lineHeight + 1);
        uitest::ProcessEvents();
        Type(editor, '0', "0");  // fuse 43 is a fixed '1'
        ASSERT_EQ(app.map.FuseBuffer[43], FUSE_0);
        Type(editor, VK_DOWN);
        ASSERT_EQ(Now(), (View{0, 3, 0, 0}));
        HCURSOR cursor = uitest::CurrentCursor();

        c.close(editor);

        EXPECT_FALSE(IsWindow(editor));
        EXPECT_EQ(Checksum(), "02DD");
        EXPECT_EQ(app.map.checksum, 0x02DDu);
        EXPECT_EQ(app.map.FuseBuffer[43], FUSE_1);
        EXPECT_EQ(uitest::CurrentCursor(), cursor);
        editor = Open();
        EXPECT_EQ(Now(), c.keepsPosition ? (View{0, 3, 0, 0}) : (View{0, 0, 8, 0}));
        SendMessage(editor, WM_COMMAND, IDM_EXIT, 0);
        app.map.FuseBuffer[8] = FUSE_0;
    }
}

TEST_F(EditorTest, TheEditorClosesWithTheMainWindowAndTheChecksumFollowsTheMap) {
    HWND editor = OpenAt({}, 10, 30);
    Type(editor, '1', "1");
    DestroyWindow(app.mainWindow);
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(app.map.checksum, 0x02DDu);
}

// Exit keeps the view's row and the caret's line and column; the horizontal position starts at
// 0 again.
TEST_F(EditorTest, ExitKeepsThePositionForTheNextOpening) {
    SelectType(TYPE_884);
    HWND editor = OpenAt({}, 8, 20);
    uitest::ScrollBarAction(editor, SB_VERT, SB_THUMBTRACK, 2);
    for (int i = 0; i < 3; ++i) Type(editor, VK_DOWN);
    for (int i = 0; i < 5; ++i) Type(editor, VK_RIGHT);
    ASSERT_EQ(Now(), (View{2, 3, 5, 0}));
    Type(editor, VK_ESCAPE, "\x1b");
    ASSERT_FALSE(IsWindow(editor));

    editor = Open();
    EXPECT_EQ(Now(), (View{2, 3, 5, 0}));
    ExpectCaretAndBars(editor);
    uitest::ScrollBarAction(editor, SB_HORZ, SB_THUMBTRACK, 7);
    Type(editor, VK_RIGHT);
    ASSERT_EQ(Now(), (View{2, 3, 1, 7}));
    ASSERT_TRUE(uitest::ChooseMenuItem(editor, IDM_EXIT));
    uitest::ProcessEvents();
    ASSERT_FALSE(IsWindow(editor));

    editor = Open();
    EXPECT_EQ(Now(), (View{2, 3, 1, 0}));
    ExpectCaretAndBars(editor);
}

// ---- The accelerator keys

// Runs `task` from the message loop once a key typed has been handled there: as a character
// a window received, or as a command an accelerator sent. A key the loop takes ends the event
// loop's round before it is dispatched, so the task waits a few rounds for it.
void AfterKeyHandled(std::function<void()> task, int rounds = 20) {
    uitest::RunSoon([task = std::move(task), rounds] {
        bool handled = false;
        for (const uitest::MessageRecord& m : uitest::Messages())
            if (m.message == WM_CHAR || (m.message == WM_COMMAND && m.wParam == IDM_READ))
                handled = true;
        if (handled || rounds == 0)
            task();
        else
            AfterKeyHandled(task, rounds - 1);
    });
}

struct AcceleratorCase {
    const char* name;
    bool editorActive;
    bool commandReachesMainWindow;
    size_t beeps;
};

TEST_F(EditorTest, TheAcceleratorKeysDoNotActWhileTheEditorIsActive) {
    const AcceleratorCase cases[] = {
        {"the editor active", true, false, 1},
        {"the main window active", false, true, 0},
    };
    for (const AcceleratorCase& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Reset();
        uitest::Install();
        app = Desktop{};
        uitest::AnswerMessageBox(IDOK);
        // Should the Read dialog open, it is closed at once.
        uitest::ActInNextDialog([](HWND dialog) { EndDialog(dialog, 0); });
        bool commandSeen = true;
        size_t beeps = 99;
        int exitCode = RunProgram([&] {
            HWND target = app.mainWindow;
            if (c.editorActive) {
                Command(IDM_EDIT);
                target = app.editorWindow;
            }
            uitest::RunSoon([&, target] {
                EXPECT_EQ(GetActiveWindow(), target);
                uitest::RecordMessages(true);
                uitest::TypeKey(target, 'R', "r");
                AfterKeyHandled([&] {
                    commandSeen = false;
                    for (const uitest::MessageRecord& m : uitest::Messages())
                        if (m.window == app.mainWindow && m.message == WM_COMMAND &&
                            m.wParam == static_cast<WPARAM>(IDM_READ))
                            commandSeen = true;
                    beeps = uitest::Beeps().size();
                    DestroyWindow(app.mainWindow);
                });
            });
        });
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(commandSeen, c.commandReachesMainWindow);
        EXPECT_EQ(beeps, c.beeps);
    }
}

// ---- One editor at a time

TEST_F(EditorTest, ASecondEditBringsTheOpenEditorToTheFront) {
    HWND editor = OpenAt({0, 3, 4}, 10, 30);
    ShowWindow(app.mainWindow, SW_SHOW);
    uitest::ProcessEvents();
    ASSERT_EQ(GetActiveWindow(), app.mainWindow);
    uitest::RecordMessages(true);
    Command(IDM_EDIT);
    uitest::ProcessEvents();
    for (const uitest::MessageRecord& m : uitest::Messages()) EXPECT_NE(m.message, WM_CREATE);
    uitest::RecordMessages(false);
    EXPECT_EQ(app.editorWindow, editor);
    EXPECT_EQ(GetActiveWindow(), editor);
    EXPECT_EQ(GetFocus(), editor);
    EXPECT_EQ(Now(), (View{0, 3, 4, 0}));
    ExpectCaretAndBars(editor);

    // Once it is closed, Edit opens a new one.
    SendMessage(editor, WM_COMMAND, IDM_EXIT, 0);
    HWND next = Open();
    EXPECT_TRUE(IsWindow(next));
    EXPECT_EQ(Now(), (View{0, 3, 4, 0}));
}

// ---- Another device type while the editor is open

TEST_F(EditorTest, AnotherDeviceTypeIsShownAtTheFirstInputAndThatInputChangesNothing) {
    HWND editor = OpenAt({3, 2, 5}, 10, 60);
    UpdateWindow(editor);
    uitest::ProcessEvents();
    SelectType(TYPE_884);
    std::vector<uint8_t> before = Fuses();
    Type(editor, '1', "1");
    EXPECT_EQ(Changed(before, Fuses()), std::vector<int>());
    EXPECT_EQ(Now(), View{});
    ExpectCaretAndBars(editor);
    EXPECT_EQ(uitest::ScrollRange(editor, SB_VERT).maximum, 16);
    EXPECT_EQ(uitest::ScrollRange(editor, SB_HORZ).maximum, 51);
    UpdateWindow(editor);
    EXPECT_EQ(PaintedCells(editor).size(), 52u * 10);

    Type(editor, '1', "1");
    EXPECT_EQ(Changed(before, Fuses()), std::vector<int>{0});
}

TEST_F(EditorTest, AnotherDeviceTypeIsShownWhenTheEditorTakesTheFocusAgain) {
    SelectType(TYPE_884);
    HWND editor = OpenAt({13, 3, 40}, 5, 60);  // fuse 16 * 52 + 40 = 872
    ShowWindow(app.mainWindow, SW_SHOW);
    uitest::ProcessEvents();
    SelectType(TYPE_336);
    std::fill(app.map.FuseBuffer.begin() + 336, app.map.FuseBuffer.end(), 'S');
    std::vector<uint8_t> before = Fuses();
    ShowWindow(editor, SW_SHOW);
    uitest::ProcessEvents();
    EXPECT_EQ(EditorData().fullRows, 15);
    EXPECT_EQ(Now(), View{});
    ExpectCaretAndBars(editor);
    Type(editor, '1', "1");
    EXPECT_EQ(Changed(before, Fuses()), std::vector<int>{0});
}

// A position kept under one type opens unchanged under another where its caret lies on a fuse,
// and at fuse 0 where it does not.
TEST_F(EditorTest, APositionKeptUnderAnotherTypeOpensInsideTheMap) {
    SelectType(TYPE_884);
    HWND editor = OpenAt({2, 3, 5}, 5, 60);
    SendMessage(editor, WM_COMMAND, IDM_EXIT, 0);
    SelectType(TYPE_336);
    editor = Open();
    EXPECT_EQ(Now(), (View{2, 3, 5, 0}));
    SendMessage(editor, WM_COMMAND, IDM_EXIT, 0);

    SelectType(TYPE_884);
    editor = OpenAt({13, 3, 40}, 5, 60);
    SendMessage(editor, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(app.editorPosition.topRow, 13);
    SelectType(TYPE_336);
    editor = Open();
    EXPECT_EQ(Now(), View{});
    ExpectCaretAndBars(editor);
}

// ---- Whatever is done in the editor, no byte past the map's fuses is written

TEST_F(EditorTest, NoInputWritesPastTheMapsFuses) {
    struct Size {
        int width;
        int height;
    };
    const Size sizes[] = {{640, 480}, {200, 120}, {90, 60}, {40, 30}, {1, 1}};
    std::mt19937 random(20240611);
    for (int16_t type : {TYPE_336, TYPE_884}) {
        SelectType(type);
        int total = app.map.fuseGeometry.totalFuses;
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::to_string(total) + " fuses, " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
            std::fill(app.map.FuseBuffer.begin() + total, app.map.FuseBuffer.end(), 'S');
            app.map.FuseBuffer[9] = '.';
            std::vector<uint8_t> past(app.map.FuseBuffer.begin() + total, app.map.FuseBuffer.end());
            HWND editor = Open();
            SetWindowPos(editor, 0, 0, 0, size.width, size.height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            const int keys[] = {VK_PRIOR, VK_NEXT, VK_END,   VK_HOME,
                                VK_LEFT,  VK_UP,   VK_RIGHT, VK_DOWN};
            const char characters[] = {'0', '1', 'x', '\b', '\t'};
            for (int step = 0; step < 1500; ++step) {
                int code = static_cast<int>(random() % 9);
                int position = static_cast<int>(random() % 60);
                switch (random() % 6) {
                    case 0:
                    case 1:
                        SendMessage(editor, WM_KEYDOWN, keys[random() % 8], 0);
                        break;
                    case 2:
                        SendMessage(editor, WM_CHAR, characters[random() % 5], 0);
                        break;
                    case 3:
                        SendMessage(editor, WM_VSCROLL, code, MAKELPARAM(position % 17, 0));
                        break;
                    case 4:
                        SendMessage(editor, WM_HSCROLL, code, MAKELPARAM(position % 52, 0));
                        break;
                    case 5:
                        uitest::ClickAt(editor, static_cast<int>(random() % 700),
                                        static_cast<int>(random() % 500));
                        break;
                }
                ASSERT_TRUE(
                    std::equal(past.begin(), past.end(), app.map.FuseBuffer.begin() + total))
                    << "step " << step;
                ASSERT_EQ(app.map.FuseBuffer[9], '.') << "step " << step;
            }
            SendMessage(editor, WM_COMMAND, IDM_EXIT, 0);
        }
    }
}

}  // namespace
