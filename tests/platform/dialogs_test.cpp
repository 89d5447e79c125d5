// Dialogs from templates and their controls: placement in dialog units, the modal loop and its
// ending, Escape, Enter and Close, check boxes and radio groups, list boxes and drop-down lists,
// and child dialogs with a caption inside a window.
#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/templates.h"
#include "platform/ui/testing/message_sequence.h"
#include "ui_fixture.h"

namespace {

using ui::ControlTemplate;
using ui::DialogTemplate;
using uitest::ExpectedMessage;
using uitest::MATCH_CODE;
using uitest::MATCH_LPARAM;
using uitest::MATCH_WPARAM;
using uitest::MatchesSequence;

const ControlTemplate testControls[] = {
    {"STATIC", "Counter :", -1, 2, 13, 38, 8, SS_LEFTNOWORDWRAP | WS_VISIBLE},
    {"STATIC", "", 1049, 44, 13, 53, 12, SS_LEFT | SS_NOPREFIX | WS_VISIBLE},
    {"BUTTON", "Blank", 1056, 2, 30, 40, 10, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "Program", 1057, 2, 42, 40, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "Manual", 1058, 2, 54, 40, 10, BS_CHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "Fill 1", 1184, 50, 30, 40, 10,
     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "Fill 0", 1185, 50, 42, 40, 10, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "Other", 1186, 50, 54, 40, 10,
     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "Buffer", 105, 46, 24, 50, 44, BS_GROUPBOX | WS_VISIBLE},
    {"STATIC", "", 101, 100, 24, 60, 40, SS_BLACKFRAME | WS_VISIBLE},
    {"LISTBOX", "", 1096, 100, 70, 60, 40,
     LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
    {"COMBOBOX", "", 1196, 2, 70, 60, 48, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "OK", IDOK, 170, 6, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "Cancel", IDCANCEL, 170, 24, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
};
const ControlTemplate plainControls[] = {
    {"BUTTON", "OK", IDOK, 10, 10, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "Cancel", IDCANCEL, 60, 10, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
};
const ControlTemplate panelControls[] = {
    {"STATIC", "Mfr.  :", -1, 18, 6, 34, 9, SS_RIGHT | WS_VISIBLE},
    {"STATIC", "", 1064, 59, 6, 63, 9, SS_LEFT | SS_NOPREFIX | WS_VISIBLE},
};
// Two lists: the first offers its keys to the dialog, the second does not.
const ControlTemplate keyControls[] = {
    {"LISTBOX", "", 1052, 4, 4, 100, 60,
     LBS_WANTKEYBOARDINPUT | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
    {"LISTBOX", "", 1053, 110, 4, 100, 60, WS_BORDER | WS_TABSTOP | WS_VISIBLE},
    {"BUTTON", "OK", IDOK, 170, 70, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
};
const DialogTemplate dialogs[] = {
    {"KeysBox", "Keys", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 10, 10, 220, 90,
     keyControls},
    {"TestBox", "Test Box", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 37, 30, 220, 120,
     testControls},
    {"PlainBox", "Plain", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 10, 10, 110, 40,
     plainControls, "MS Sans Serif", 8},
    {"PanelBox", "Device", WS_CHILD | WS_VISIBLE | WS_CAPTION, 0, 0, 138, 20, panelControls},
};

using Logged = uitest::MessageRecord;
std::vector<Logged> logged;
int firstFocusId = 0;  // WM_INITDIALOG: the number of the control offered the focus
bool passSysCommandOn = false;

BOOL TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    logged.push_back({dialog, message, wParam, lParam});
    if (message == WM_INITDIALOG) firstFocusId = uitest::ControlId(HWND(static_cast<int>(wParam)));
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_SYSCOMMAND:
            // As a procedure that keeps the screen saver off and hands the rest on.
            if (!passSysCommandOn) return FALSE;
            return static_cast<BOOL>(DefWindowProc(dialog, message, wParam, lParam));
        case WM_COMMAND:
            if (wParam == IDOK) EndDialog(dialog, 7);
            if (wParam == IDCANCEL) EndDialog(dialog, 8);
            return TRUE;
        default:
            return FALSE;
    }
}

// As an operation dialog: a timer polls the key Y, and a press starts a run inside the timer
// message that paints two lines into a field with the fixed font and colours.
std::vector<uitest::DrawRecord> painted;
int lineHeight = 0;
int runs = 0;

BOOL PollingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetTimer(dialog, 0, 20, nullptr);
            GetAsyncKeyState('Y');  // a press from before the dialog does not count
            return TRUE;
        case WM_TIMER:
            if (GetAsyncKeyState('Y')) SendMessage(dialog, WM_COMMAND, 1, 0);
            return TRUE;
        case WM_COMMAND:
            if (wParam == 1) {
                ++runs;
                HWND field = GetDlgItem(dialog, 1049);
                HDC dc = GetDC(field);
                SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
                TEXTMETRIC metrics;
                GetTextMetrics(dc, &metrics);
                lineHeight = metrics.tmHeight + 1;
                SetTextColor(dc, RGB(0, 128, 128));
                TextOut(dc, 0, 0, "Programming now...", 18);
                SetTextColor(dc, RGB(128, 0, 0));
                TextOut(dc, 0, lineHeight, "Program error !", 15);
                painted = uitest::RetainedDrawing(field);
                ReleaseDC(field, dc);
                KillTimer(dialog, 0);
                EndDialog(dialog, 3);
            } else if (wParam == IDCANCEL) {
                EndDialog(dialog, 2);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

// A procedure that keeps a value of its own in the dialog and answers through the dialog's
// message result.
BOOL KeepingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtr(dialog, DWLP_USER, 1234);
            return TRUE;
        case WM_USER:  // answers the kept value and the word parameter
            SetWindowLongPtr(dialog, DWLP_MSGRESULT,
                             GetWindowLongPtr(dialog, DWLP_USER) + static_cast<LONG_PTR>(wParam));
            return TRUE;
        case WM_USER + 1:  // handled, without an answer of its own
            return TRUE;
        default:
            return FALSE;
    }
}

// As the Details box: Ctrl+C in the list copies every item; End makes the second item current;
// every other key is the list's own. Each offered key is kept with whether Ctrl came with it.
struct OfferedKey {
    int key;
    bool control;
    HWND list;
    int current;
};
std::vector<OfferedKey> offered;

BOOL KeysProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_VKEYTOITEM: {
            const int key = static_cast<int>(wParam);
            const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
            offered.push_back({key, control, HWND(static_cast<int>(LOWORD(lParam))),
                               static_cast<int>(HIWORD(lParam))});
            if (key == 'C' && control) {
                HWND list = GetDlgItem(dialog, 1052);
                std::string all;
                const LRESULT count = SendMessage(list, LB_GETCOUNT, 0, 0);
                for (LRESULT i = 0; i < count; ++i) {
                    std::string item;
                    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(&item));
                    all += item + "\n";
                }
                SetClipboardText(all);
                return -2;
            }
            if (key == VK_END) return 1;
            return -1;
        }
        case WM_COMMAND:
            if (wParam == IDOK || wParam == IDCANCEL) EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

class DialogTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        logged.clear();
        passSysCommandOn = false;
        firstFocusId = 0;
        ui::AddDialogTemplates(dialogs);
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = OwnerProc;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = "OwnerWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
        owner = CreateWindow("OwnerWClass", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 600,
                             450, 0, 0, TEST_INSTANCE, nullptr);
        ASSERT_TRUE(owner);
    }

    // Runs TestBox with `action` inside it; the dialog's result.
    intptr_t Run(std::function<void(HWND)> action, const char* name = "testbox",
                 DLGPROC procedure = TestDialogProc) {
        uitest::ActInNextDialog(std::move(action));
        return DialogBox(TEST_INSTANCE, name, owner, procedure);
    }

    static std::vector<Logged> Commands() {
        std::vector<Logged> commands;
        for (const Logged& l : logged)
            if (l.message == WM_COMMAND) commands.push_back(l);
        return commands;
    }

    HWND owner;
};

TEST_F(DialogTest, ModalDialogRunsUntilEndDialogAndGivesItsResult) {
    HWND seen = 0;
    intptr_t result = Run([&](HWND dialog) {
        seen = dialog;
        uitest::ProcessEvents();
        EXPECT_TRUE(uitest::IsVisible(dialog));
        EXPECT_EQ(GetActiveWindow(), dialog);
        EXPECT_EQ(uitest::WindowText(dialog), "Test Box");
        uitest::Click(GetDlgItem(dialog, IDOK));
    });
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(IsWindow(seen));
    // Initialised, the OK button's command, then the end; focus and paint come and go as the
    // platform has them.
    static const ExpectedMessage lifetime[] = {
        {WM_INITDIALOG},
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, IDOK, MAKELPARAM(0, BN_CLICKED)},
        {WM_DESTROY},
    };
    EXPECT_TRUE(MatchesSequence(
        uitest::OnlyMessages(logged, {WM_INITDIALOG, WM_COMMAND, WM_DESTROY}), lifetime));
    EXPECT_EQ(firstFocusId, 1056);  // the first control with a tab stop
    EXPECT_EQ(logged.front().message, WM_INITDIALOG);
    EXPECT_EQ(logged.back().message, WM_DESTROY);
    EXPECT_EQ(DialogBox(TEST_INSTANCE, "NoSuchBox", owner, TestDialogProc), -1);
}

TEST_F(DialogTest, ADialogKeepsItsProceduresValueAndAnswersThroughItsMessageResult) {
    intptr_t result = Run(
        [](HWND dialog) {
            EXPECT_EQ(GetWindowLongPtr(dialog, DWLP_USER), 1234);
            EXPECT_EQ(SendMessage(dialog, WM_USER, 5, 0), 1239);
            EXPECT_EQ(GetWindowLongPtr(dialog, DWLP_MSGRESULT), 1239);
            EXPECT_EQ(SendMessage(dialog, WM_USER + 1, 0, 0), 0);  // not what was left before
            // What the procedure leaves has the default handling and its answer.
            EXPECT_EQ(SendMessage(dialog, WM_GETTEXTLENGTH, 0, 0), 8);  // "Test Box"
            EXPECT_EQ(GetWindowLongPtr(dialog, DWLP_DLGPROC),
                      reinterpret_cast<LONG_PTR>(&KeepingProc));
            EndDialog(dialog, 5);
        },
        "testbox", KeepingProc);
    EXPECT_EQ(result, 5);
}

TEST_F(DialogTest, ControlsArePlacedInDialogUnitsOfTheDialogFont) {
    Run([](HWND dialog) {
        // Dialog units: x in quarters of the letters' average width (plus half a pixel), y in
        // eighths of the font height.
        HDC dc = GetDC(dialog);
        TEXTMETRIC metrics;
        GetTextMetrics(dc, &metrics);
        SIZE letters =
            uitest::TextExtent(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        ReleaseDC(dialog, dc);
        double baseX = (letters.cx / 26.0 + 1) / 2;
        double baseY = metrics.tmHeight;
        auto px = [&](int du) { return static_cast<int>(std::lround(du * baseX / 4)); };
        auto py = [&](int du) { return static_cast<int>(std::lround(du * baseY / 8)); };

        RECT client;
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.right, px(220));
        EXPECT_EQ(client.bottom, py(120));
        POINT origin{0, 0};
        ClientToScreen(dialog, &origin);
        RECT field;
        GetWindowRect(GetDlgItem(dialog, 1049), &field);
        EXPECT_EQ(field.left - origin.x, px(44));
        EXPECT_EQ(field.top - origin.y, py(13));
        EXPECT_EQ(field.right - origin.x, px(44 + 53));
        EXPECT_EQ(field.bottom - origin.y, py(13 + 12));
        EXPECT_EQ(py(8), metrics.tmHeight);  // eight units: one line of text
        EndDialog(dialog, 0);
    });
}

TEST_F(DialogTest, EscapeIsCancel) {
    EXPECT_EQ(Run([](HWND dialog) { uitest::TypeKey(dialog, VK_ESCAPE, "\x1b"); }), 8);
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonOrElseIsOk) {
    EXPECT_EQ(Run([](HWND dialog) {
                  SetFocus(GetDlgItem(dialog, 1096));
                  uitest::TypeKey(dialog, VK_RETURN, "\r");
              }),
              7);
    logged.clear();
    EXPECT_EQ(Run([](HWND dialog) { uitest::TypeKey(dialog, VK_RETURN, "\r"); }, "plainbox"), 7);
}

// Closing from the title bar reaches the procedure as the system command; left to the default
// handling it becomes Cancel, once, also when the procedure passes it on itself.
TEST_F(DialogTest, TitleBarCloseBecomesCancelOnce) {
    for (bool passOn : {false, true}) {
        logged.clear();
        passSysCommandOn = passOn;
        EXPECT_EQ(Run([](HWND dialog) { uitest::CloseFromTitleBar(dialog); }), 8);
        static const ExpectedMessage closing[] = {
            {WM_SYSCOMMAND, MATCH_WPARAM, SC_SCREENSAVE},  // asked once when the dialog shows
            {WM_SYSCOMMAND, MATCH_WPARAM, SC_CLOSE},
            {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, IDCANCEL, MAKELPARAM(0, BN_CLICKED)},
        };
        EXPECT_TRUE(
            MatchesSequence(uitest::OnlyMessages(logged, {WM_SYSCOMMAND, WM_COMMAND}), closing))
            << "passOn " << passOn;
    }
}

TEST_F(DialogTest, CheckBoxesAndRadioGroups) {
    Run([](HWND dialog) {
        // Automatic check boxes toggle themselves; a manual one only tells.
        uitest::Click(GetDlgItem(dialog, 1056));
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1056), static_cast<UINT>(BST_CHECKED));
        uitest::Click(GetDlgItem(dialog, 1056));
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1056), static_cast<UINT>(BST_UNCHECKED));
        uitest::Click(GetDlgItem(dialog, 1058));
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1058), static_cast<UINT>(BST_UNCHECKED));
        CheckDlgButton(dialog, 1058, BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1058), static_cast<UINT>(BST_CHECKED));

        // An automatic radio button clears the others of its group, not those of the next.
        CheckRadioButton(dialog, 1184, 1185, 1184);
        CheckDlgButton(dialog, 1186, BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1184), static_cast<UINT>(BST_CHECKED));
        uitest::Click(GetDlgItem(dialog, 1185));
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1184), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1185), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1186), static_cast<UINT>(BST_CHECKED));
        EndDialog(dialog, 0);
    });
    static const ExpectedMessage clicks[] = {
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, 1056, MAKELPARAM(0, BN_CLICKED)},
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, 1056, MAKELPARAM(0, BN_CLICKED)},
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, 1058, MAKELPARAM(0, BN_CLICKED)},
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, 1185, MAKELPARAM(0, BN_CLICKED)},
    };
    EXPECT_TRUE(MatchesSequence(Commands(), clicks));
}

TEST_F(DialogTest, ListBoxesFindItemsAndNotifyOnlyWhatTheUserDoes) {
    Run([](HWND dialog) {
        HWND list = GetDlgItem(dialog, 1096);
        for (const char* name : {"KT5510F", "KT5520FS", "KT5530A"})
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
        auto find = [&](UINT message, intptr_t start, const char* text) {
            return SendMessage(list, message, static_cast<WPARAM>(start),
                               reinterpret_cast<LPARAM>(text));
        };
        EXPECT_EQ(find(LB_FINDSTRING, -1, "kt5520"), 1);  // a prefix, in any case
        EXPECT_EQ(find(LB_FINDSTRING, 0, "KT55"), 1);     // after the start, round the end
        EXPECT_EQ(find(LB_FINDSTRING, 2, "KT55"), 0);
        EXPECT_EQ(find(LB_FINDSTRING, -1, "KT9"), LB_ERR);
        EXPECT_EQ(find(LB_FINDSTRINGEXACT, -1, "KT5520"), LB_ERR);
        EXPECT_EQ(find(LB_FINDSTRINGEXACT, -1, "kt5530a"), 2);
        EXPECT_EQ(SendMessage(list, LB_SETITEMDATA, 2, 5), 0);
        EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 2, 0), 5);
        EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 7, 0), LB_ERR);
        std::string text;
        EXPECT_EQ(SendMessage(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(&text)), 8);
        EXPECT_EQ(text, "KT5520FS");
        EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
        EXPECT_TRUE(Commands().empty());  // the program's own changes tell nobody
        uitest::SelectItem(list, 2);
        uitest::DoubleClickItem(list, 0);
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
        SendMessage(list, LB_RESETCONTENT, 0, 0);
        EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 0, 0), LB_ERR);
        EndDialog(dialog, 0);
    });
    static const ExpectedMessage notes[] = {
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, 1096, MAKELPARAM(0, LBN_SELCHANGE)},
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, 1096, MAKELPARAM(0, LBN_SELCHANGE)},
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, 1096, MAKELPARAM(0, LBN_DBLCLK)},
    };
    EXPECT_TRUE(MatchesSequence(Commands(), notes));
}

// A list box that wants the keyboard offers each key to its dialog first, with the list and its
// current item; the dialog takes it, leaves it to the list, or names the item to make current.
// What the clipboard is given, the harness reads back.
TEST_F(DialogTest, AListBoxOffersItsKeysToTheDialogWhenItWantsThem) {
    offered.clear();
    SetClipboardText("before");
    HWND wanting;
    Run(
        [&wanting](HWND dialog) {
            wanting = GetDlgItem(dialog, 1052);
            HWND plain = GetDlgItem(dialog, 1053);
            for (HWND list : {wanting, plain})
                for (const char* row : {"header", "029", "031"})
                    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
            SendMessage(wanting, LB_SETCURSEL, 0, 0);
            SetFocus(wanting);
            uitest::TypeKey(wanting, 'C', "c");  // without Ctrl: the list's own
            uitest::ProcessEvents();
            EXPECT_EQ(uitest::ClipboardText(), "before");
            uitest::TypeKey(wanting, 'C', "\x03", MK_CONTROL);
            uitest::ProcessEvents();
            EXPECT_EQ(uitest::ClipboardText(), "header\n029\n031\n");
            uitest::TypeKey(wanting, VK_END);
            uitest::ProcessEvents();
            EXPECT_EQ(SendMessage(wanting, LB_GETCURSEL, 0, 0), 1);
            uitest::TypeKey(wanting, VK_DOWN);  // the list's own: one item down
            uitest::ProcessEvents();
            EXPECT_EQ(SendMessage(wanting, LB_GETCURSEL, 0, 0), 2);
            // The other list keeps its keys to itself.
            SetFocus(plain);
            uitest::TypeKey(plain, 'C', "\x03", MK_CONTROL);
            uitest::ProcessEvents();
            EndDialog(dialog, 0);
        },
        "KeysBox", KeysProc);
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[0].key, 'C');
    EXPECT_FALSE(offered[0].control);
    EXPECT_EQ(offered[1].key, 'C');
    EXPECT_TRUE(offered[1].control);
    EXPECT_EQ(offered[1].list, wanting);
    EXPECT_EQ(offered[1].current, 0);
    EXPECT_EQ(offered[2].key, VK_END);
    EXPECT_EQ(offered[3].key, VK_DOWN);
    EXPECT_EQ(offered[3].current, 1);
}

TEST_F(DialogTest, DropDownListsKeepItemDataAndNotifyTheUsersChoice) {
    Run([](HWND dialog) {
        HWND combo = GetDlgItem(dialog, 1196);
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("COM 1 (3F8)"));
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("COM 3 (3E8)"));
        SendMessage(combo, CB_SETITEMDATA, 1, 2);
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);  // nothing chosen yet
        EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 1, 0), 2);
        EXPECT_EQ(uitest::WindowText(combo), "COM 3 (3E8)");
        EXPECT_EQ(uitest::ListItems(combo),
                  (std::vector<std::string>{"COM 1 (3F8)", "COM 3 (3E8)"}));
        EXPECT_TRUE(Commands().empty());
        uitest::SelectItem(combo, 0);
        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
        EndDialog(dialog, 0);
    });
    static const ExpectedMessage chosen[] = {
        {WM_COMMAND, MATCH_WPARAM | MATCH_CODE, 1196, MAKELPARAM(0, CBN_SELCHANGE)},
    };
    EXPECT_TRUE(MatchesSequence(Commands(), chosen));
}

TEST_F(DialogTest, ItemTextsAreKeptWhole) {
    std::string longText(300, 'x');
    Run([&](HWND dialog) {
        SetDlgItemText(dialog, 1049, "A&B");
        EXPECT_EQ(uitest::ItemText(dialog, 1049), "A&B");
        SetDlgItemText(dialog, 1049, longText);
        EXPECT_EQ(uitest::ItemText(dialog, 1049), longText);
        EXPECT_FALSE(GetDlgItem(dialog, 4711));
        SetDlgItemText(dialog, 4711, "ignored");  // no such item: nothing happens
        EndDialog(dialog, 0);
    });
}

TEST_F(DialogTest, ATimerPollsTheKeyAndARunPaintsIntoAField) {
    painted.clear();
    runs = 0;
    uitest::TypeKey(owner, 'Y', "y");  // before the dialog opens
    uitest::ProcessEvents();
    int runsBeforeTyping = -1;
    uitest::ActInNextDialog([&](HWND dialog) {
        uitest::RunAfter(120, [&, dialog] {
            runsBeforeTyping = runs;
            uitest::TypeKey(dialog, 'Y', "y");
        });
    });
    EXPECT_EQ(DialogBox(TEST_INSTANCE, "TestBox", owner, PollingProc), 3);
    EXPECT_EQ(runsBeforeTyping, 0);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted[0].text, "Programming now...");
    EXPECT_EQ(painted[0].color, RGB(0, 128, 128));
    EXPECT_TRUE(painted[0].fixedFont);
    EXPECT_EQ(painted[1].text, "Program error !");
    EXPECT_EQ(painted[1].color, RGB(128, 0, 0));
    EXPECT_EQ(painted[1].y, lineHeight);
}

TEST_F(DialogTest, ChildDialogWithACaptionLiesInItsOwnersClientArea) {
    HWND panel = CreateDialog(TEST_INSTANCE, "PANELBOX", owner, TestDialogProc);
    ASSERT_TRUE(panel);
    EXPECT_EQ(logged.front().message, WM_INITDIALOG);
    EXPECT_TRUE(uitest::IsVisible(panel));
    EXPECT_EQ(uitest::Parent(panel), owner);
    SetWindowPos(panel, HWND_TOP, 290, 20, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    RECT outer;
    GetWindowRect(panel, &outer);
    POINT corner{290, 20};
    ClientToScreen(owner, &corner);
    EXPECT_EQ(outer.left, corner.x);
    EXPECT_EQ(outer.top, corner.y);
    RECT client;
    GetClientRect(panel, &client);
    EXPECT_GT(outer.bottom - outer.top, client.bottom + 10);  // the caption bar above the client
    POINT clientCorner{0, 0};
    ClientToScreen(panel, &clientCorner);
    EXPECT_GT(clientCorner.y, outer.top);
    SetDlgItemText(panel, 1064, "KETROVA");
    EXPECT_EQ(uitest::ItemText(panel, 1064), "KETROVA");
    logged.clear();
    EXPECT_TRUE(DestroyWindow(panel));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_TRUE(IsWindow(owner));
}

}  // namespace
