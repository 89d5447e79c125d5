// The entry function, the registration of the window classes, start-up, the main window's
// procedure and the shutdown that runs when the main window is destroyed.
#include "catalogue/catalogue.h"
#include "catalogue/fuse_buffer.h"
#include "link/bringup.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "platform/system/system.h"
#include "resources/resources.h"
#include "resources/velmo.h"
#include "shell/desktop/desktop.h"
#include "shell/settings.h"

HINSTANCE appInstance = 0;
HWND mainWindow = 0;
HWND previousActiveWindow = 0;
HACCEL accelerators = 0;
HWND editorWindow = 0;
HWND devicePanel = 0;
HWND checksumPanel = 0;
DLGPROC deviceProcInstance = nullptr;
DLGPROC mappingProcInstance = nullptr;
HCURSOR waitCursor = 0;
HCURSOR savedCursor = 0;
char outputText[128] = {};
const WNDPROC editorProcedure = nullptr;  // the fuse editor's procedure, once it is built

namespace {

const char* const STATUS_CAPTION = "Programmer Status";
const char* const MEMORY_TEXT = "Memory Size not enougth!\n\nPress <OK> to Exit";
const char* const IDENTIFICATION_TEXT =
    "Error Identification on hardware !\n\nPress <OK> to continue testing...\n"
    "or press <Cancel> to Quit ";

std::string modulePathForTest;

struct ButtonPlace {
    const char* text;
    int command;
    int x;
    int y;
};
const ButtonPlace buttons[] = {
    {"&Read", IDM_READ, 15, 20},         {"&Blank check", IDM_BLANK, 15, 100},
    {"&Program", IDM_PROGRAM, 155, 100}, {"&Verify", IDM_VERIFY, 15, 140},
    {"&Auto", IDM_AUTO, 155, 140},
};
constexpr int BUTTON_WIDTH = 120;
constexpr int BUTTON_HEIGHT = 30;

// Destroying the main window runs the shutdown with whatever exists so far; the loop then finds
// the quit message.
int AbortStart() {
    DestroyWindow(mainWindow);
    return 1;
}

void Shutdown() {
    SaveSettings();
    SendCommand(CMD_SHUTDOWN);  // tell the programmer the program ends; no answer is awaited
    DelayMs(10);
    ClosePort();
    if (devicePanel) {
        DestroyWindow(devicePanel);
        FreeProcInstance(deviceProcInstance);
        devicePanel = 0;
    }
    if (checksumPanel) {
        DestroyWindow(checksumPanel);
        FreeProcInstance(mappingProcInstance);
        checksumPanel = 0;
    }
    FreeBuffers();
    ShowWindow(previousActiveWindow, SW_RESTORE);
    PostQuitMessage(0);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, const char*, int showState) {
    previousActiveWindow = GetActiveWindow();
    ShowWindow(previousActiveWindow, SW_SHOWMINIMIZED);
    RegisterResources();
    if (!previousInstance && !RegisterClasses(instance)) return 0;
    if (!StartInstance(instance, showState)) return 0;
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        // The accelerator keys act on the main window from anywhere in the program except the
        // editor window created last, which takes the letters itself.
        if (GetActiveWindow() != editorWindow && accelerators &&
            TranslateAccelerator(mainWindow, accelerators, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}

int RegisterClasses(HINSTANCE instance) {
    WNDCLASS windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = MAINWNDPROC;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIcon(0, IDI_APPLICATION);
    windowClass.hCursor = LoadCursor(0, IDC_ARROW);
    windowClass.hbrBackground = GetStockObject(WHITE_BRUSH);
    windowClass.lpszMenuName = "VELMOMenu";
    windowClass.lpszClassName = "GenericWClass";
    if (!RegisterClass(windowClass)) return 0;
    windowClass.lpfnWndProc = editorProcedure ? editorProcedure : DefWindowProc;
    windowClass.hCursor = LoadCursor(0, IDC_IBEAM);
    windowClass.lpszMenuName = "EditorMenu";
    windowClass.lpszClassName = "EditorWClass";
    return RegisterClass(windowClass);
}

int StartInstance(HINSTANCE instance, int showState) {
    // The hourglass is not put back at the end: the class cursor takes over at the next move.
    waitCursor = LoadCursor(0, IDC_WAIT);
    savedCursor = SetCursor(waitCursor);
    appInstance = instance;

    // Formed before the module path is split, so it always names the built-in program name.
    std::string title = programName + "--" + versionText;
    mainWindow = CreateWindow("GenericWClass", title, WS_OVERLAPPEDWINDOW, 20, 20, 600, 450, 0, 0,
                              instance, nullptr);
    if (!mainWindow) return 0;

    RECT client;
    GetClientRect(mainWindow, &client);
    for (const ButtonPlace& button : buttons) {
        if (!CreateWindow("BUTTON", button.text, WS_CHILD | WS_VISIBLE, client.left + button.x,
                          client.top + button.y, BUTTON_WIDTH, BUTTON_HEIGHT, mainWindow,
                          button.command, instance, nullptr))
            return 0;
    }

    accelerators = LoadAccelerators(instance, "VELMOACC");

    std::string modulePath = modulePathForTest.empty() ? GetModuleFileName() : modulePathForTest;
    SplitModulePath(modulePath, programDirectory, programName);
    settingsPath = programDirectory + SETTINGS_FILE_NAME;

    ProbePorts();
    LoadSettings();
    linkSettings.activeBaudRate = baudRates[linkSettings.baudIndex];

    if (!AllocateFuseBuffer() || !AllocateReadBackBuffer()) {
        MessageBox(mainWindow, MEMORY_TEXT, STATUS_CAPTION, MB_OK | MB_ICONQUESTION);
        return AbortStart();
    }

    // Visible before the link is brought up, so the user sees it during the exchange.
    ShowWindow(mainWindow, showState);
    UpdateWindow(mainWindow);

    OpenPort(static_cast<uint16_t>(linkSettings.portIndex + 1));
    if (ConnectProgrammer(linkSettings.baudIndex) != 0) {
        int answer = MessageBox(mainWindow, IDENTIFICATION_TEXT, STATUS_CAPTION,
                                MB_OKCANCEL | MB_ICONQUESTION);
        ClosePort();
        if (answer == IDCANCEL) return AbortStart();
    }

    deviceProcInstance = MakeProcInstance(DEVICEWNDPROC, appInstance);
    devicePanel = CreateDialog(appInstance, "DeviceBox", mainWindow, deviceProcInstance);
    mappingProcInstance = MakeProcInstance(MAPPINGWNDPROC, appInstance);
    checksumPanel = CreateDialog(appInstance, "MappingBox", mainWindow, mappingProcInstance);
    SetFocus(mainWindow);

    ClearBuffers();
    SetGeometry();
    checksum = ComputeChecksum();
    ShowChecksum();
    return 1;
}

LRESULT MAINWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            DispatchCommand(window, static_cast<int>(wParam));
            return 1;
        case WM_DESTROY:
            Shutdown();
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void SetModulePathForTest(const std::string& path) {
    modulePathForTest = path;
}

void ResetShellState() {
    appInstance = 0;
    mainWindow = 0;
    previousActiveWindow = 0;
    accelerators = 0;
    editorWindow = 0;
    devicePanel = 0;
    checksumPanel = 0;
    deviceProcInstance = nullptr;
    mappingProcInstance = nullptr;
    waitCursor = 0;
    savedCursor = 0;
    outputText[0] = '\0';
    fileDialog = OPENFILENAME();
    fileName.clear();
    customFilter.clear();
    jedecPath.clear();
    modulePathForTest.clear();
}
