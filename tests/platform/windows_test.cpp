// Window classes, creation and destruction, message delivery, the message loop with its
// accelerators, timers, the key poll and menus.
#include <algorithm>
#include <vector>

#include "platform/ui/templates.h"
#include "ui_fixture.h"

namespace {

struct Logged {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Logged> logged;
LRESULT createResult = 0;
CREATESTRUCT lastCreate;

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

const MenuItemTemplate fileItems[] = {
    {"&Load", 1034},
    {nullptr, 0},
    {"&Exit", 1037},
};
const MenuItemTemplate barItems[] = {
    {"&File", 0, fileItems},
    {"&Setup", 1025},
};
const MenuTemplate menus[] = {{"TestMenu", barItems}};

const AcceleratorTemplate keys[] = {
    {'R', 1054, 0},
    {'r', 1054, 0},
    {VK_F1, 99, FVIRTKEY | FCONTROL},
};
const AcceleratorTableTemplate accelerators[] = {{"TESTACC", keys}};

class WindowTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        logged.clear();
        createResult = 0;
        AddMenuTemplates(menus);
        AddAcceleratorTables(accelerators);
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = LoggingProc;
        windowClass.hCursor = LoadCursor(0, IDC_ARROW);
        windowClass.hbrBackground = GetStockObject(WHITE_BRUSH);
        windowClass.lpszClassName = "TestWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
        windowClass.lpszMenuName = "testmenu";
        windowClass.lpszClassName = "MenuWClass";
        ASSERT_TRUE(RegisterClass(windowClass));
    }

    static HWND MakeTop(const char* className = "TestWClass") {
        return CreateWindow(className, "Top", WS_OVERLAPPEDWINDOW, 20, 20, 300, 200, 0, 0, 1,
                            nullptr);
    }

    static std::vector<UINT> MessagesTo(HWND window) {
        std::vector<UINT> messages;
        for (const Logged& l : logged)
            if (l.window == window) messages.push_back(l.message);
        return messages;
    }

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
    EXPECT_FALSE(RegisterClass(windowClass));
    EXPECT_NE(
        CreateWindow("TESTWCLASS", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 1, nullptr), 0);
    EXPECT_EQ(
        CreateWindow("NoSuchClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 1, nullptr), 0);
}

TEST_F(WindowTest, CreationSendsCreateThenTheSizeOfTheClientArea) {
    HWND top = MakeTop();
    ASSERT_NE(top, 0);
    std::vector<UINT> messages = MessagesTo(top);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], WM_CREATE);
    EXPECT_EQ(messages[1], WM_SIZE);
    EXPECT_EQ(lastCreate.cx, 300);
    EXPECT_EQ(lastCreate.cy, 200);
    RECT client;
    GetClientRect(top, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    const Logged& size = logged[1];
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(size.lParam)), client.right);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(size.lParam)), client.bottom);
    EXPECT_EQ(GetWindowText(top), "Top");
    EXPECT_FALSE(IsWindowVisible(top));
}

TEST_F(WindowTest, AProcedureThatRefusesCreationLeavesNoWindow) {
    createResult = -1;
    EXPECT_EQ(MakeTop(), 0);
    ASSERT_FALSE(logged.empty());
    EXPECT_FALSE(IsWindow(logged[0].window));
}

TEST_F(WindowTest, ClassMenuTakesTheClientAreasTop) {
    HWND top = MakeTop("MenuWClass");
    RECT client;
    GetClientRect(top, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_LT(client.bottom, 200);  // the menu bar takes its height
    EXPECT_GT(client.bottom, 150);
    EXPECT_NE(GetMenu(top), 0);
}

TEST_F(WindowTest, ButtonsLieInTheClientAreaAndSendTheirNumber) {
    HWND top = MakeTop("MenuWClass");
    HWND button = CreateWindow("BUTTON", "&Read", WS_CHILD | WS_VISIBLE, 15, 20, 120, 30, top, 1054,
                               1, nullptr);
    ASSERT_NE(button, 0);
    EXPECT_EQ(GetDlgCtrlID(button), 1054);
    EXPECT_EQ(GetParent(button), top);
    EXPECT_EQ(GetDlgItem(top, 1054), button);
    EXPECT_EQ(GetWindowText(button), "&Read");
    RECT rect;
    GetWindowRect(button, &rect);
    POINT corner{15, 20};
    ClientToScreen(top, &corner);
    EXPECT_EQ(rect.left, corner.x);
    EXPECT_EQ(rect.top, corner.y);
    EXPECT_EQ(rect.right - rect.left, 120);
    EXPECT_EQ(rect.bottom - rect.top, 30);
    uitest::Click(button);
    std::vector<Logged> commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].window, top);
    EXPECT_EQ(commands[0].wParam, 1054u);
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(commands[0].lParam)), button);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(commands[0].lParam)), BN_CLICKED);
}

TEST_F(WindowTest, DestroyEndsOwnedWindowsFirstThenTheWindowThenItsChildren) {
    HWND top = MakeTop();
    HWND child =
        CreateWindow("TestWClass", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, 7, 1, nullptr);
    HWND popup = CreateWindow("TestWClass", "Popup", WS_POPUPWINDOW | WS_CAPTION, 40, 40, 100, 100,
                              top, 0, 1, nullptr);
    ASSERT_NE(child, 0);
    ASSERT_NE(popup, 0);
    logged.clear();
    EXPECT_TRUE(DestroyWindow(top));
    std::vector<HWND> destroyed;
    for (const Logged& l : logged)
        if (l.message == WM_DESTROY) destroyed.push_back(l.window);
    EXPECT_EQ(destroyed, (std::vector<HWND>{popup, top, child}));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(SendMessage(top, WM_USER, 1, 0), 0);
    EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(WindowTest, TitleBarCloseIsTheSystemCommandCloseWhichDestroys) {
    HWND top = MakeTop();
    ShowWindow(top, SW_SHOW);
    logged.clear();
    uitest::CloseFromTitleBar(top);
    std::vector<UINT> messages = MessagesTo(top);
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], WM_SYSCOMMAND);
    EXPECT_EQ(logged[0].wParam & 0xFFF0, SC_CLOSE);
    EXPECT_EQ(messages[1], WM_CLOSE);
    EXPECT_EQ(messages[2], WM_DESTROY);
    EXPECT_FALSE(IsWindow(top));
}

TEST_F(WindowTest, SendAnswersAtOncePostArrivesFromTheLoop) {
    HWND top = MakeTop();
    EXPECT_EQ(SendMessage(top, WM_USER, 1, 0), 43);
    logged.clear();
    EXPECT_TRUE(PostMessage(top, WM_USER + 1, 5, 6));
    EXPECT_TRUE(PostMessage(top, WM_USER + 2, 0, 0));
    EXPECT_TRUE(logged.empty());
    uitest::ProcessEvents();
    EXPECT_EQ(MessagesTo(top), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_EQ(logged[0].wParam, 5u);
    EXPECT_EQ(logged[0].lParam, 6);

    // A message posted to a window destroyed before it arrives is dropped.
    PostMessage(top, WM_USER + 3, 0, 0);
    DestroyWindow(top);
    logged.clear();
    uitest::ProcessEvents();
    EXPECT_TRUE(logged.empty());
}

TEST_F(WindowTest, TheLoopEndsWithTheQuitMessagesCode) {
    uitest::RunSoon([] { PostQuitMessage(3); });
    MSG msg;
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowTest, KeysComeThroughTheLoopWhereAcceleratorsTranslateThem) {
    HWND top = MakeTop();
    ShowWindow(top, SW_SHOW);
    HACCEL table = LoadAccelerators(1, "testacc");
    ASSERT_NE(table, 0);
    uitest::TypeKey(top, 'R', "r");
    uitest::TypeKey(top, 'R', "R", MK_SHIFT);
    uitest::TypeKey(top, 'R', "\x12", MK_CONTROL);  // Ctrl+R is not the character R
    uitest::TypeKey(top, 'X', "x");
    uitest::TypeKey(top, VK_F1, "", MK_CONTROL);
    uitest::RunSoon([] { PostQuitMessage(0); });
    logged.clear();
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (TranslateAccelerator(top, table, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    std::vector<WPARAM> commands;
    for (const Logged& l : Commands()) {
        commands.push_back(l.wParam);
        EXPECT_EQ(HIWORD(static_cast<uintptr_t>(l.lParam)), 1);  // from an accelerator
    }
    EXPECT_EQ(commands, (std::vector<WPARAM>{1054, 1054, 99}));
    std::vector<std::pair<UINT, WPARAM>> keys;
    for (const Logged& l : logged)
        if (l.message == WM_KEYDOWN || l.message == WM_CHAR) keys.emplace_back(l.message, l.wParam);
    EXPECT_EQ(keys, (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_KEYDOWN, 'R'}, {WM_CHAR, 0x12}, {WM_KEYDOWN, 'X'}, {WM_CHAR, 'x'}}));
}

TEST_F(WindowTest, KeyPollReportsAPressOnceSinceThePreviousPoll) {
    HWND top = MakeTop();
    ShowWindow(top, SW_SHOW);
    GetAsyncKeyState('Y');
    EXPECT_EQ(GetAsyncKeyState('Y'), 0);
    uitest::TypeKey(top, 'Y', "y");
    uitest::ProcessEvents();
    EXPECT_NE(GetAsyncKeyState('Y'), 0);  // pressed (and let go) since the last poll
    EXPECT_EQ(GetAsyncKeyState('Y'), 0);
    EXPECT_EQ(GetAsyncKeyState('N'), 0);
}

TEST_F(WindowTest, TimersDeliverTheirNumberUntilKilled) {
    HWND top = MakeTop();
    EXPECT_NE(SetTimer(top, 0, 10, nullptr), 0u);
    logged.clear();
    uitest::RunFor(200);
    std::vector<Logged> ticks;
    for (const Logged& l : logged)
        if (l.message == WM_TIMER) ticks.push_back(l);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].wParam, 0u);
    EXPECT_TRUE(KillTimer(top, 0));
    EXPECT_FALSE(KillTimer(top, 0));
    logged.clear();
    uitest::RunFor(60);
    EXPECT_TRUE(logged.empty());
}

TEST_F(WindowTest, TheActiveWindowIsOneOfTheProgramsOwnOrNone) {
    EXPECT_EQ(GetActiveWindow(), 0);
    HWND top = MakeTop();
    ShowWindow(top, SW_SHOW);
    uitest::ProcessEvents();
    EXPECT_EQ(GetActiveWindow(), top);
    DestroyWindow(top);
    uitest::ProcessEvents();
    EXPECT_EQ(GetActiveWindow(), 0);
}

TEST_F(WindowTest, MenuItemsPostTheirCommandOnceTheMenuHasClosed) {
    HWND top = MakeTop("MenuWClass");
    std::vector<uitest::MenuEntry> entries = uitest::MenuEntries(top);
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& e : entries)
        if (!e.separator) seen.emplace_back(e.path, e.id);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                        {"&File/&Load", 1034}, {"&File/&Exit", 1037}, {"&Setup", 1025}}));
    logged.clear();
    ASSERT_TRUE(uitest::ChooseMenuItem(top, 1025));
    EXPECT_TRUE(Commands().empty());
    uitest::ProcessEvents();
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0].wParam, 1025u);
    EXPECT_EQ(Commands()[0].lParam, 0);
    EXPECT_FALSE(uitest::ChooseMenuItem(top, 4711));
}

}  // namespace
