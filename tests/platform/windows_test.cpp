// Window classes, creation and destruction, message delivery, the message loop with its
// accelerators, timers, the key poll and menus.
#include <algorithm>
#include <vector>

#include "platform/ui/templates.h"
#include "platform/ui/testing/message_sequence.h"
#include "ui_fixture.h"

namespace {

using uitest::ExpectedMessage;
using uitest::MATCH_LPARAM;
using uitest::MATCH_WPARAM;
using uitest::MatchesSequence;
using Logged = uitest::MessageRecord;

// Drives the layer through its window calls and checks what window procedures receive and what a
// window keeps. LoggingProc appends each message to this log, and tests compare the log, or a
// filtered part of it, with a list of expected messages. The log and createResult are globals that
// outlive a test, so the set-up of each test using them resets them, and many tests clear the log
// again just before the step they check. Posted commands and typed keys arrive only when
// ProcessEvents or a GetMessage loop runs. The later tests use procedures of their own to check
// data held per window, replaced procedures and double clicks.
std::vector<Logged> logged;
// What LoggingProc answers to WM_CREATE: 0 lets the creation go on, -1 refuses it.
LRESULT createResult = 0;
// A copy, because the structure behind the long parameter is only good while WM_CREATE is handled.
CREATESTRUCT lastCreate;

// Logs before it acts, so even a window whose creation is refused leaves an entry with its handle.
// WM_USER answers 42 plus wParam, which shows that a result came from this procedure and from the
// argument sent: 1 gives 43.
LRESULT LoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    logged.push_back({window, message, wParam, lParam});
    switch (message) {
        case WM_CREATE:
            lastCreate = *reinterpret_cast<CREATESTRUCT*>(lParam);
            return createResult;
        case WM_USER:
            return 42 + static_cast<LRESULT>(wParam);
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

// The entry without text is a separator; MenuEntries lists it marked as such, and it has no
// command.
const ui::MenuItemTemplate fileItems[] = {
    {"&Load", 1034},
    {nullptr, 0},
    {"&Exit", 1037},
};
// The first entry opens a submenu and so has no command number of its own; the second is a command
// directly on the bar.
const ui::MenuItemTemplate barItems[] = {
    {"&File", 0, fileItems},
    {"&Setup", 1025},
};
const ui::MenuTemplate menus[] = {{"TestMenu", barItems}};

// Without FVIRTKEY an entry matches a character, so upper and lower case need one entry each. The
// last matches the F1 key itself, and only with Ctrl held.
const ui::AcceleratorTemplate keys[] = {
    {'R', 1054, 0},
    {'r', 1054, 0},
    {VK_F1, 99, FVIRTKEY | FCONTROL},
};
const ui::AcceleratorTableTemplate accelerators[] = {{"TESTACC", keys}};

class WindowTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        logged.clear();
        createResult = 0;
        ui::AddMenuTemplates(menus);
        ui::AddAcceleratorTables(accelerators);
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = LoggingProc;
        windowClass.hCursor = LoadCursor(0, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = "TestWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
        // The same structure registers a second class that differs only in name and menu. The menu
        // was added as TestMenu, so this also relies on menu names being found without regard to
        // case.
        windowClass.lpszMenuName = "testmenu";
        windowClass.lpszClassName = "MenuWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
    }

    // The style lacks WS_VISIBLE, so the window starts hidden; tests that type keys or ask for the
    // active window show it first.
    static HWND MakeTop(const char* className = "TestWClass") {
        return CreateWindow(className, "Top", WS_OVERLAPPEDWINDOW, 20, 20, 300, 200, 0, 0,
                            TEST_INSTANCE, nullptr);
    }

    // Returns copies in the order of arrival, so the result stays good after the log is cleared.
    static std::vector<Logged> MessagesTo(HWND window) {
        std::vector<Logged> messages;
        for (const Logged& l : logged)
            if (l.window == window) messages.push_back(l);
        return messages;
    }

    // Takes the commands sent to any window; a test that cares which window got them has to check
    // that as well.
    static std::vector<Logged> Commands() {
        std::vector<Logged> commands;
        for (const Logged& l : logged)
            if (l.message == WM_COMMAND) commands.push_back(l);
        return commands;
    }
};

TEST_F(WindowTest, ClassNamesAreTakenWithoutRegardToCase) {
    WNDCLASS windowClass;
    windowClass.lpfnWndProc = LoggingProc;
    windowClass.lpszClassName = "testwclass";
    // SetUp registered TestWClass, so this is the same name a second time and is refused.
    EXPECT_FALSE(RegisterClass(windowClass));
    EXPECT_TRUE(CreateWindow("TESTWCLASS", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0,
                             TEST_INSTANCE, nullptr));
    // An unknown class name simply fails. It must not be reported as unsupported either, or
    // TearDown would fail.
    EXPECT_FALSE(CreateWindow("NoSuchClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0,
                              TEST_INSTANCE, nullptr));
}

TEST_F(WindowTest, CreationSendsCreateThenTheSizeOfTheClientArea) {
    HWND top = MakeTop();
    ASSERT_TRUE(top);
    static const ExpectedMessage creation[] = {
        {WM_CREATE},
        {WM_SIZE, MATCH_WPARAM | MATCH_LPARAM, SIZE_RESTORED, MAKELPARAM(300, 200)},
    };
    EXPECT_TRUE(MatchesSequence(MessagesTo(top), creation));
    EXPECT_EQ(lastCreate.cx, 300);
    EXPECT_EQ(lastCreate.cy, 200);
    EXPECT_EQ(lastCreate.hInstance, TEST_INSTANCE);
    RECT client;
    GetClientRect(top, &client);
    // The size given to CreateWindow is that of the client area here: no frame or title bar is
    // taken off the 300 by 200.
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_EQ(uitest::WindowText(top), "Top");
    EXPECT_FALSE(uitest::IsVisible(top));
}

TEST_F(WindowTest, AProcedureThatRefusesCreationLeavesNoWindow) {
    createResult = -1;
    EXPECT_FALSE(MakeTop());
    ASSERT_FALSE(logged.empty());
    // The log kept the handle that WM_CREATE came with; after the refusal it must no longer name a
    // window.
    EXPECT_FALSE(IsWindow(logged[0].window));
}

TEST_F(WindowTest, ClassMenuTakesTheClientAreasTop) {
    HWND top = MakeTop("MenuWClass");
    RECT client;
    GetClientRect(top, &client);
    EXPECT_EQ(client.right, 300);
    // Together with the next check this leaves the height of the bar open, from 1 to 49 pixels.
    EXPECT_LT(client.bottom, 200);  // the menu bar takes its height
    EXPECT_GT(client.bottom, 150);
    EXPECT_FALSE(uitest::MenuEntries(top).empty());
}

TEST_F(WindowTest, ButtonsLieInTheClientAreaAndSendTheirNumber) {
    HWND top = MakeTop("MenuWClass");
    // For a child window the menu argument carries its number, here 1054, which GetDlgItem finds
    // and WM_COMMAND brings back.
    HWND button = CreateWindow("BUTTON", "&Read", WS_CHILD | WS_VISIBLE, 15, 20, 120, 30, top,
                               HMENU(1054), TEST_INSTANCE, nullptr);
    ASSERT_TRUE(button);
    EXPECT_EQ(uitest::ControlId(button), 1054);
    EXPECT_EQ(uitest::Parent(button), top);
    EXPECT_EQ(GetDlgItem(top, 1054), button);
    EXPECT_EQ(uitest::WindowText(button), "&Read");
    RECT rect;
    GetWindowRect(button, &rect);
    POINT corner{15, 20};
    // GetWindowRect answers in screen coordinates, so the corner, given relative to the client
    // area below the menu bar, has to be converted before the two can be compared.
    ClientToScreen(top, &corner);
    EXPECT_EQ(rect.left, corner.x);
    EXPECT_EQ(rect.top, corner.y);
    EXPECT_EQ(rect.right - rect.left, 120);
    EXPECT_EQ(rect.bottom - rect.top, 30);
    uitest::Click(button);
    // The long parameter holds the low 16 bits of the button's handle and, above them, the
    // notification code. The last 1 stands for the first window in the list passed to
    // MatchesSequence, here top.
    const ExpectedMessage clicked[] = {
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, 1054,
         MAKELPARAM(static_cast<unsigned>(button.value), BN_CLICKED), 1},
    };
    EXPECT_TRUE(MatchesSequence(Commands(), clicked, {top}));
}

TEST_F(WindowTest, DestroyEndsOwnedWindowsFirstThenTheWindowThenItsChildren) {
    HWND top = MakeTop();
    HWND child = CreateWindow("TestWClass", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, HMENU(7),
                              TEST_INSTANCE, nullptr);
    // With a parent but without WS_CHILD the window is owned by top, not a child of it, and that
    // decides its place in the order of destruction.
    HWND popup = CreateWindow("TestWClass", "Popup", WS_POPUPWINDOW | WS_CAPTION, 40, 40, 100, 100,
                              top, 0, TEST_INSTANCE, nullptr);
    ASSERT_TRUE(child);
    ASSERT_TRUE(popup);
    logged.clear();
    EXPECT_TRUE(DestroyWindow(top));
    // Windows: 1 the owned pop-up, 2 the window, 3 its child.
    static const ExpectedMessage destruction[] = {
        {WM_DESTROY, 0, 0, 0, 1},
        {WM_DESTROY, 0, 0, 0, 2},
        {WM_DESTROY, 0, 0, 0, 3},
    };
    EXPECT_TRUE(MatchesSequence(uitest::OnlyMessages(logged, {WM_DESTROY}), destruction,
                                {popup, top, child}));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(popup));
    // A living window of this class would answer 43; 0 shows that the message reached no
    // procedure.
    EXPECT_EQ(SendMessage(top, WM_USER, 1, 0), 0);
    EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(WindowTest, TitleBarCloseIsTheSystemCommandCloseWhichDestroys) {
    HWND top = MakeTop();
    ShowWindow(top, SW_SHOW);
    logged.clear();
    // LoggingProc hands all three messages on to DefWindowProc, which turns the system command
    // into WM_CLOSE and answers WM_CLOSE by destroying the window.
    uitest::CloseFromTitleBar(top);
    static const ExpectedMessage closing[] = {
        {WM_SYSCOMMAND, MATCH_WPARAM, SC_CLOSE},
        {WM_CLOSE},
        {WM_DESTROY},
    };
    EXPECT_TRUE(MatchesSequence(MessagesTo(top), closing));
    EXPECT_FALSE(IsWindow(top));
}

// A menu command is posted: it arrives from the loop, in the order chosen.
TEST_F(WindowTest, SendAnswersAtOncePostedCommandsArriveFromTheLoop) {
    HWND top = MakeTop("MenuWClass");
    EXPECT_EQ(SendMessage(top, WM_USER, 1, 0), 43);
    logged.clear();
    ASSERT_TRUE(uitest::ChooseMenuItem(top, 1034));
    ASSERT_TRUE(uitest::ChooseMenuItem(top, 1025));
    EXPECT_TRUE(logged.empty());
    uitest::ProcessEvents();
    static const ExpectedMessage posted[] = {
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, 1034, 0},
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, 1025, 0},
    };
    EXPECT_TRUE(MatchesSequence(MessagesTo(top), posted));

    // A message posted to a window destroyed before it arrives is dropped.
    ASSERT_TRUE(uitest::ChooseMenuItem(top, 1037));
    DestroyWindow(top);
    // Removes what the destruction itself logged, so that only the dropped command could still
    // appear.
    logged.clear();
    uitest::ProcessEvents();
    EXPECT_TRUE(logged.empty());
}

TEST_F(WindowTest, TheLoopEndsWithTheQuitMessagesCode) {
    // The quit request runs from within the loop; GetMessage then answers false and passes the
    // exit code in wParam.
    uitest::RunSoon([] { PostQuitMessage(3); });
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowTest, KeysComeThroughTheLoopWhereAcceleratorsTranslateThem) {
    HWND top = MakeTop();
    ShowWindow(top, SW_SHOW);
    HACCEL table = LoadAccelerators(TEST_INSTANCE, "testacc");
    ASSERT_TRUE(table);
    // All keys are queued before the loop starts, with the quit request after them, so the loop
    // handles each key and then ends. By the table, r and Shift+R give 1054 and Ctrl+F1 gives 99;
    // Ctrl+R and X match nothing.
    uitest::TypeKey(top, 'R', "r");
    uitest::TypeKey(top, 'R', "R", MK_SHIFT);
    uitest::TypeKey(top, 'R', "\x12", MK_CONTROL);  // Ctrl+R is not the character R
    uitest::TypeKey(top, 'X', "x");
    uitest::TypeKey(top, VK_F1, "", MK_CONTROL);
    uitest::RunSoon([] { PostQuitMessage(0); });
    logged.clear();
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        // A key the table takes must go no further, or the window would get it as a key and a
        // character besides the command.
        if (TranslateAccelerator(top, table, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // Commands from an accelerator carry 1 in the high half of the long parameter.
    static const ExpectedMessage commands[] = {
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, 1054, MAKELPARAM(0, 1)},
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, 1054, MAKELPARAM(0, 1)},
        {WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, 99, MAKELPARAM(0, 1)},
    };
    EXPECT_TRUE(MatchesSequence(Commands(), commands));
    // Only the two keys without an entry show up here. Ctrl+R comes as the control character 0x12,
    // which is 0x52, the code of R, with only its low five bits kept, so neither character entry
    // matches it.
    static const ExpectedMessage untranslated[] = {
        {WM_KEYDOWN, MATCH_WPARAM, 'R'},
        {WM_CHAR, MATCH_WPARAM, 0x12},
        {WM_KEYDOWN, MATCH_WPARAM, 'X'},
        {WM_CHAR, MATCH_WPARAM, 'x'},
    };
    EXPECT_TRUE(MatchesSequence(uitest::OnlyMessages(logged, {WM_KEYDOWN, WM_CHAR}), untranslated));
}

TEST_F(WindowTest, KeyPollReportsAPressOnceSinceThePreviousPoll) {
    HWND top = MakeTop();
    ShowWindow(top, SW_SHOW);
    // Uses up a press that may be left from earlier, so the next poll has a known start.
    GetAsyncKeyState('Y');
    EXPECT_EQ(GetAsyncKeyState('Y'), 0);
    uitest::TypeKey(top, 'Y', "y");
    uitest::ProcessEvents();
    EXPECT_NE(GetAsyncKeyState('Y'), 0);  // pressed (and let go) since the last poll
    // The poll before has used up the press, so the same one is not reported twice.
    EXPECT_EQ(GetAsyncKeyState('Y'), 0);
    EXPECT_EQ(GetAsyncKeyState('N'), 0);
}

TEST_F(WindowTest, TimersDeliverTheirNumberUntilKilled) {
    HWND top = MakeTop();
    // 0 is a valid timer number for a window. A result other than 0 means success and is not that
    // number.
    EXPECT_NE(SetTimer(top, 0, 10, nullptr), 0u);
    logged.clear();
    uitest::RunFor(200);
    std::vector<Logged> ticks = uitest::OnlyMessages(logged, {WM_TIMER});
    // One tick is enough; how many arrive depends on the machine, so no count is checked.
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].wParam, 0u);
    EXPECT_TRUE(KillTimer(top, 0));
    // The timer is already gone, so there is nothing to kill the second time.
    EXPECT_FALSE(KillTimer(top, 0));
    logged.clear();
    uitest::RunFor(60);
    EXPECT_TRUE(logged.empty());
}

TEST_F(WindowTest, TheActiveWindowIsOneOfTheProgramsOwnOrNone) {
    EXPECT_EQ(GetActiveWindow(), HWND());
    HWND top = MakeTop();
    ShowWindow(top, SW_SHOW);
    uitest::ProcessEvents();
    EXPECT_EQ(GetActiveWindow(), top);
    DestroyWindow(top);
    uitest::ProcessEvents();
    EXPECT_EQ(GetActiveWindow(), HWND());
}

TEST_F(WindowTest, MenuItemsPostTheirCommandOnceTheMenuHasClosed) {
    HWND top = MakeTop("MenuWClass");
    std::vector<uitest::MenuEntry> entries = uitest::MenuEntries(top);
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& e : entries)
        if (!e.separator) seen.emplace_back(e.path, e.id);
    // A path joins the texts from the bar downwards with a slash and keeps the ampersands. The
    // File entry itself is not listed, only what it opens.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                        {"&File/&Load", 1034}, {"&File/&Exit", 1037}, {"&Setup", 1025}}));
    logged.clear();
    ASSERT_TRUE(uitest::ChooseMenuItem(top, 1025));
    EXPECT_TRUE(Commands().empty());
    uitest::ProcessEvents();
    static const ExpectedMessage chosen[] = {{WM_COMMAND, MATCH_WPARAM | MATCH_LPARAM, 1025, 0}};
    EXPECT_TRUE(MatchesSequence(Commands(), chosen));
    // No entry has this number, so nothing is chosen and the call says so.
    EXPECT_FALSE(uitest::ChooseMenuItem(top, 4711));
}

// ---- What a window carries: extra bytes, a value of the procedure's own, its number.

// A procedure that keeps an object of its own in each of its windows, as it is handed over at
// creation, and counts in it the messages the window gets.
struct Counter {
    int count = 0;
    // Starts at -1 so that a 0 found later must have been read from the window during WM_CREATE.
    LONG_PTR extraAtCreate = -1;
};

LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
            // This is the last argument of CreateWindow. It is used without a null check, so each
            // window of this procedure needs a Counter, and one that outlives its use by the
            // window.
            auto* counter = static_cast<Counter*>(create->lpCreateParams);
            counter->extraAtCreate = GetWindowLongPtr(window, 8);
            SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(counter));
            return 0;
        }
        case WM_USER: {
            auto* counter = reinterpret_cast<Counter*>(GetWindowLongPtr(window, GWLP_USERDATA));
            // With no object stored, the answer is -1, which no count can be.
            return counter ? ++counter->count : -1;
        }
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

// A value takes 8 bytes, so 12 is the last offset at which one fits: 12 + 8 = 20.
constexpr int EXTRA_BYTES = 20;

class WindowDataTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = CountingProc;
        windowClass.cbWndExtra = EXTRA_BYTES;
        windowClass.lpszClassName = "DataWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
    }

    // The number goes in as the menu argument, so it counts as the window's number only with
    // WS_CHILD; the default 0 is no menu at all.
    static HWND Make(Counter* counter, HWND parent = 0, uint32_t style = WS_OVERLAPPEDWINDOW,
                     int id = 0) {
        return CreateWindow("DataWClass", "Data", style, 10, 10, 100, 80, parent, HMENU(id),
                            TEST_INSTANCE, counter);
    }
};

TEST_F(WindowDataTest, EachWindowKeepsTheObjectItsProcedureGaveItAtCreation) {
    Counter first;
    Counter second;
    HWND a = Make(&first);
    HWND b = Make(&second);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(first.extraAtCreate, 0);  // the extra bytes are zeros before WM_CREATE
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 1);
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 2);
    EXPECT_EQ(SendMessage(b, WM_USER, 0, 0), 1);
    EXPECT_EQ(first.count, 2);
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(GetWindowLongPtr(a, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&first));
    // The value is the procedure's own: setting it answers the one before.
    EXPECT_EQ(SetWindowLongPtr(a, GWLP_USERDATA, 0), reinterpret_cast<LONG_PTR>(&first));
    // The stored pointer is now 0, so the procedure finds no Counter and first.count stays at 2.
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), -1);
}

// A procedure's own typed data: made at WM_CREATE, found by its type alone, there still at
// WM_DESTROY, and freed with the window.
struct Tally {
    int count = 0;
    int* seenAtDestroy = nullptr;  // where WM_DESTROY writes the count it found
    // Points outside the object, so that the destructor can leave word that it ran.
    bool* freed = nullptr;
    ~Tally() {
        if (freed) *freed = true;
    }
};
// Laid out like the start of Tally on purpose of the check: only the type asked for can tell the
// two apart.
struct OtherData {
    int count = 0;
};
// Handed over through the last argument of CreateWindow. Only the pointers are copied into the
// Tally, so what they point to must last as long as the Tally does.
struct TallyStart {
    int* seenAtDestroy;
    bool* freed;
};

LRESULT TallyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            auto* start = static_cast<TallyStart*>(
                reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams);
            Tally* tally = NewWindowData<Tally>(window);
            // Without its data the window is of no use, so -1 refuses the creation.
            if (!tally) return -1;
            tally->seenAtDestroy = start->seenAtDestroy;
            tally->freed = start->freed;
            return 0;
        }
        case WM_USER: {
            Tally* tally = WindowData<Tally>(window);
            return tally ? ++tally->count : -1;
        }
        case WM_DESTROY:
            // The data is still there during WM_DESTROY. The check for null matters for a window
            // whose Tally has been replaced by another type.
            if (Tally* tally = WindowData<Tally>(window)) *tally->seenAtDestroy = tally->count;
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

TEST_F(WindowDataTest, AProceduresOwnDataLivesAsLongAsItsWindow) {
    WNDCLASS windowClass;
    windowClass.lpfnWndProc = TallyProc;
    windowClass.lpszClassName = "TallyWClass";
    ASSERT_TRUE(RegisterClass(windowClass));
    int seenA = -1;
    int seenB = -1;
    bool freedA = false;
    bool freedB = false;
    TallyStart startA{&seenA, &freedA};
    TallyStart startB{&seenB, &freedB};
    HWND a = CreateWindow("TallyWClass", "A", WS_OVERLAPPEDWINDOW, 10, 10, 100, 80, 0, 0,
                          TEST_INSTANCE, &startA);
    HWND b = CreateWindow("TallyWClass", "B", WS_OVERLAPPEDWINDOW, 10, 10, 100, 80, 0, 0,
                          TEST_INSTANCE, &startB);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 1);
    EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 2);
    EXPECT_EQ(SendMessage(b, WM_USER, 0, 0), 1);  // each window its own
    ASSERT_TRUE(WindowData<Tally>(a));
    EXPECT_NE(WindowData<Tally>(a), WindowData<Tally>(b));
    // Asked for as another type it is none, and a window without any has none.
    EXPECT_EQ(WindowData<OtherData>(a), nullptr);
    Counter counter;
    EXPECT_EQ(WindowData<Tally>(Make(&counter)), nullptr);
    // The user data is left to the procedure.
    EXPECT_EQ(GetWindowLongPtr(a, GWLP_USERDATA), 0);

    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_EQ(seenA, 2);  // still there at WM_DESTROY
    EXPECT_TRUE(freedA);  // and freed afterwards
    EXPECT_FALSE(freedB);
    EXPECT_EQ(WindowData<Tally>(a), nullptr);
    EXPECT_EQ(SendMessage(b, WM_USER, 0, 0), 2);
    // A new one replaces the old, which is freed.
    ASSERT_TRUE(NewWindowData<OtherData>(b));
    EXPECT_TRUE(freedB);
    EXPECT_EQ(WindowData<Tally>(b), nullptr);
    EXPECT_EQ(NewWindowData<Tally>(a), nullptr);  // a window that is gone takes none
}

// Values written at byte offsets of the extra bytes, in order, some over others' bytes; each
// write answers what was there, and each place reads back the bytes last written to it.
TEST_F(WindowDataTest, ExtraBytesHoldValuesAtTheirOffsets) {
    Counter counter;
    HWND window = Make(&counter);
    HWND other = Make(&counter);
    ASSERT_TRUE(window);
    struct Write {
        int offset;
        LONG_PTR value;
        LONG_PTR before;  // what the write answers
    };
    // Values lie with their low byte first. The first write puts 0x55667788 at 0 to 3 and
    // 0x11223344 at 4 to 7. The write at 4 covers bytes 4 to 11, so it answers the latter half
    // with zeros above it.
    const Write writes[] = {
        {0, 0x1122334455667788, 0},
        {12, -5, 0},
        {4, 0x0102030405060708, 0x11223344},  // the first value's high half, then zeros
        {0, 7, 0x0506070855667788},           // its low half, then the second's low half
    };
    for (const Write& w : writes)
        EXPECT_EQ(SetWindowLongPtr(window, w.offset, w.value), w.before) << "offset " << w.offset;
    // The last write, 7, also zeroed bytes 4 to 7, so reading at 4 gives zeros below 0x01020304.
    // Reading at 8 gives that half with the low half of -5, 0xFFFFFFFB, above it.
    const std::pair<int, LONG_PTR> reads[] = {
        {0, 7},
        {4, 0x0102030400000000},
        {8, static_cast<LONG_PTR>(0xFFFFFFFB01020304)},
        {12, -5},
    };
    for (const auto& [offset, value] : reads)
        EXPECT_EQ(GetWindowLongPtr(window, offset), value) << "offset " << offset;
    EXPECT_EQ(GetWindowLongPtr(other, 0), 0);  // another window of the class has bytes of its own
    // Offsets that are not multiples of 8 are supported too. Taking the list here leaves it empty
    // for the checks below.
    EXPECT_EQ(uitest::TakeUnsupportedReports(), std::vector<std::string>());

    // Past the end: nothing is read or written, and the layer says so.
    EXPECT_EQ(GetWindowLongPtr(window, EXTRA_BYTES - 4), 0);
    // Offset 13 would end at byte 21, one past the end. Nothing is written, not even the part that
    // would fit, as the read at 12 below shows.
    EXPECT_EQ(SetWindowLongPtr(window, EXTRA_BYTES - 7, 1), 0);
    // A negative number is not an offset but the index of a named value, and -2 names none, hence
    // the other wording of its report.
    EXPECT_EQ(SetWindowLongPtr(window, -2, 1), 0);
    EXPECT_EQ(GetWindowLongPtr(window, 12), -5);
    EXPECT_EQ(
        uitest::TakeUnsupportedReports(),
        (std::vector<std::string>{"window data offset: GetWindowLongPtr at 16 of 20 extra bytes",
                                  "window data offset: SetWindowLongPtr at 13 of 20 extra bytes",
                                  "window data index: SetWindowLongPtr index (-2)"}));
}

TEST_F(WindowDataTest, TheNamedValuesAreTheWindowsNumberStyleInstanceAndProcedure) {
    Counter counter;
    HWND top = Make(&counter);
    HWND child = Make(&counter, top, WS_CHILD | WS_VISIBLE, 1049);
    ASSERT_TRUE(child);
    EXPECT_EQ(GetWindowLongPtr(child, GWLP_ID), 1049);
    EXPECT_EQ(SetWindowLongPtr(child, GWLP_ID, 1050), 1049);
    EXPECT_EQ(uitest::ControlId(child), 1050);
    // The new number counts at once for finding the child by it.
    EXPECT_EQ(GetDlgItem(top, 1050), child);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongPtr(child, GWL_STYLE)), WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(GetWindowLongPtr(top, GWLP_HINSTANCE), TEST_INSTANCE.value);
    EXPECT_EQ(GetWindowLongPtr(top, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&CountingProc));
    // A style changed afterwards would not show: refused and reported.
    EXPECT_EQ(SetWindowLongPtr(top, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP)), 0);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongPtr(top, GWL_STYLE)), WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(
        uitest::TakeUnsupportedReports(),
        (std::vector<std::string>{"window data index: SetWindowLongPtr changing the style (-16)"}));
}

// A procedure put in place of another takes the messages first and hands the rest on.
WNDPROC replaced = nullptr;
std::vector<UINT> seenFirst;

LRESULT ReplacingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seenFirst.push_back(message);
    // Answered here and not handed on, so CountingProc never sees this message; the others go to
    // it unchanged.
    if (message == WM_USER + 1) return 99;
    return replaced(window, message, wParam, lParam);
}

TEST_F(WindowDataTest, AProcedurePutInPlaceOfAnotherHandsOnWhatItLeaves) {
    Counter counter;
    HWND window = Make(&counter);
    seenFirst.clear();
    replaced = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReplacingProc)));
    // Setting the procedure answers the one before, which is how the new one learns whom to call.
    EXPECT_EQ(replaced, &CountingProc);
    EXPECT_EQ(SendMessage(window, WM_USER + 1, 0, 0), 99);
    EXPECT_EQ(SendMessage(window, WM_USER, 0, 0), 1);  // counted by the procedure replaced
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(seenFirst, (std::vector<UINT>{WM_USER + 1, WM_USER}));
}

// ---- The mouse: the second press of a double click is a double click only for a class that
// asks for them.
struct DoubleClickCase {
    const char* name;
    UINT classStyle;
    UINT secondPress;
};

class DoubleClickTest : public UiTest, public ::testing::WithParamInterface<DoubleClickCase> {};

TEST_P(DoubleClickTest, TheSecondPressIsADoubleClickWhenTheClassAsks) {
    // This fixture derives from UiTest and not from WindowTest, so it has to reset the shared log
    // and answer itself.
    logged.clear();
    createResult = 0;
    WNDCLASS windowClass;
    windowClass.style = GetParam().classStyle;
    windowClass.lpfnWndProc = LoggingProc;
    windowClass.lpszClassName = "ClickWClass";
    ASSERT_TRUE(RegisterClass(windowClass));
    HWND window = CreateWindow("ClickWClass", "Clicks", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20,
                               200, 100, 0, 0, TEST_INSTANCE, nullptr);
    ASSERT_TRUE(window);
    uitest::ClickAt(window, 30, 40, true);
    // Only the third message depends on the case; the releases are compared by position alone,
    // without their wParam.
    const ExpectedMessage clicks[] = {
        {WM_LBUTTONDOWN, MATCH_WPARAM | MATCH_LPARAM, MK_LBUTTON, MAKELPARAM(30, 40)},
        {WM_LBUTTONUP, MATCH_LPARAM, 0, MAKELPARAM(30, 40)},
        {GetParam().secondPress, MATCH_WPARAM | MATCH_LPARAM, MK_LBUTTON, MAKELPARAM(30, 40)},
        {WM_LBUTTONUP, MATCH_LPARAM, 0, MAKELPARAM(30, 40)},
    };
    // The filter lets all three kinds of button message through, so a double click sent to the
    // plain class would show as a mismatch instead of being dropped.
    EXPECT_TRUE(MatchesSequence(
        uitest::OnlyMessages(logged, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}, window),
        clicks));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, DoubleClickTest,
    ::testing::Values(DoubleClickCase{"Plain", 0, WM_LBUTTONDOWN},
                      DoubleClickCase{"DoubleClicks", CS_DBLCLKS, WM_LBUTTONDBLCLK}),
    [](const ::testing::TestParamInfo<DoubleClickCase>& info) { return info.param.name; });

}  // namespace
