// The entry function, the registration of the window classes, start-up, the main window's
// procedure and the shutdown that runs when the main window is destroyed.
#include <cstdio>
#include <new>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "desktop/resources/commands.h"
#include "desktop/shell/desktop.h"
#include "desktop/shell/status_panels.h"
#include "link/bringup.h"
#include "link/port_diagnosis.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "platform/system/files.h"
#include "platform/system/system.h"
#include "settings/settings.h"

namespace {

const char* const STATUS_CAPTION = "Programmer Status";
const char* const MEMORY_TEXT = "Memory Size not enougth!\n\nPress <OK> to Exit";
const char* const IDENTIFICATION_TEXT =
    "Error Identification on hardware !\n\nPress <OK> to continue testing...\n"
    "or press <Cancel> to Quit ";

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

// A port that stands in for the one in the settings: why the kept port could not be used, on
// the standard error (and, kept, in the tips of the Device panel and Setup).
void TellOfStandIn() {
    const int16_t kept = app.keptPort;
    if (kept == app.linkSettings.portIndex) return;
    const std::string& device = app.portDevices[static_cast<size_t>(kept)].path;
    app.keptPortTrouble = OpenFailureText(DiagnoseDevice(device));
    std::fprintf(stderr,
                 "ktprog: cannot open COM%d (%s), the port in the settings: %s; COM%d stands in "
                 "for this run\n",
                 kept + 1, device.c_str(), app.keptPortTrouble.c_str(),
                 app.linkSettings.portIndex + 1);
}

// The question at start-up keeps its words; why it comes goes to the standard error: the port
// that did not open and why (busy, and by which process; no permission; no such device), or the
// programmer that did not answer on a port that opened.
void TellWhyNoProgrammer() {
    const int port = app.linkSettings.portIndex + 1;
    if (app.link.IsOpen()) {
        std::fprintf(stderr,
                     "ktprog: the programmer on COM%d (%s) does not answer, or does not identify "
                     "itself\n",
                     port, app.link.devicePath().c_str());
        return;
    }
    std::fprintf(stderr, "ktprog: cannot open COM%d (%s): %s\n", port,
                 app.link.devicePath().c_str(),
                 OpenFailureText(DiagnoseOpenFailure(app.link)).c_str());
}

// Destroying the main window runs the shutdown with whatever exists so far; the loop then finds
// the quit message.
int AbortStart() {
    DestroyWindow(app.mainWindow);
    return 1;
}

void Shutdown() {
    // The port kept is the user's: one that only stood in for it during the run is not written.
    // A file that cannot be written is named on the standard error; no box holds up the end.
    LinkSettings kept = app.linkSettings;
    kept.portIndex = app.keptPort;
    int error = 0;
    if (!SaveSettings(app.settingsFiles, kept, app.selection, &error))
        std::fprintf(stderr, "ktprog: the settings were not written to %s: %s\n",
                     app.settingsFiles.write.c_str(), ErrorText(error).c_str());
    // Tell the programmer the program ends; no answer is awaited.
    SendCommand(app.link, CMD_SHUTDOWN);
    DelayMs(10);
    ClosePort(app.link);
    if (app.devicePanel) {
        DestroyWindow(app.devicePanel);
        FreeProcInstance(app.deviceProcInstance);
        app.devicePanel = 0;
    }
    if (app.checksumPanel) {
        DestroyWindow(app.checksumPanel);
        FreeProcInstance(app.mappingProcInstance);
        app.checksumPanel = 0;
    }
    FreeBuffers(app.map);
    ShowWindow(app.previousActiveWindow, SW_RESTORE);
    PostQuitMessage(0);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, const char*, int showState) {
    app.previousActiveWindow = GetActiveWindow();
    ShowWindow(app.previousActiveWindow, SW_SHOWMINIMIZED);
    RegisterResources();
    if (!previousInstance && !RegisterClasses(instance)) return 0;
    if (!StartInstance(instance, showState)) return 0;
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        // The accelerator keys act on the main window from anywhere in the program except the
        // editor window created last, which takes the letters itself.
        if (GetActiveWindow() != app.editorWindow && app.accelerators &&
            TranslateAccelerator(app.mainWindow, app.accelerators, &msg))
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
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszMenuName = "VELMOMenu";
    windowClass.lpszClassName = "GenericWClass";
    if (!RegisterClass(windowClass)) return 0;
    windowClass.lpfnWndProc = EditorProcedure();
    windowClass.hCursor = LoadCursor(0, IDC_IBEAM);
    windowClass.lpszMenuName = "EditorMenu";
    windowClass.lpszClassName = "EditorWClass";
    return RegisterClass(windowClass);
}

int StartInstance(HINSTANCE instance, int showState) {
    // The hourglass is not put back at the end: the class cursor takes over at the next move.
    ShowWaitCursor();
    app.instance = instance;

    // Formed before the module path is split, so it always names the built-in program name.
    std::string title = app.paths.programName + "--" + versionText;
    app.mainWindow = CreateWindow("GenericWClass", title, WS_OVERLAPPEDWINDOW, 20, 20, 600, 450, 0,
                                  0, instance, nullptr);
    if (!app.mainWindow) return 0;

    RECT client;
    GetClientRect(app.mainWindow, &client);
    for (const ButtonPlace& button : buttons) {
        if (!CreateWindow("BUTTON", button.text, WS_CHILD | WS_VISIBLE, client.left + button.x,
                          client.top + button.y, BUTTON_WIDTH, BUTTON_HEIGHT, app.mainWindow,
                          HMENU(button.command), instance, nullptr))
            return 0;
    }

    app.accelerators = LoadAccelerators(instance, "VELMOACC");

    app.paths = FindProgramPaths(app.modulePath.empty() ? GetModuleFileName() : app.modulePath);

    LoadPortDevices();
    app.ports = ProbePorts(app.portDevices);
    app.settingsFiles = LocateSettingsFiles(app.paths.programDirectory);
    app.keptPort = LoadSettings(app.settingsFiles, app.ports, app.linkSettings, app.selection);
    TellOfStandIn();
    app.linkSettings.activeBaudRate = baudRates[app.linkSettings.baudIndex];

    if (!AllocateBuffers(app.map, app.memory)) {
        MessageBox(app.mainWindow, MEMORY_TEXT, STATUS_CAPTION, MB_OK | MB_ICONQUESTION);
        return AbortStart();
    }

    // Visible before the link is brought up, so the user sees it during the exchange.
    ShowWindow(app.mainWindow, showState);
    UpdateWindow(app.mainWindow);

    OpenPort(app.link, app.portDevices, static_cast<uint16_t>(app.linkSettings.portIndex + 1));
    if (ConnectProgrammer(app.link, app.linkSettings, app.linkSettings.baudIndex) != LINK_UP) {
        TellWhyNoProgrammer();
        int answer = MessageBox(app.mainWindow, IDENTIFICATION_TEXT, STATUS_CAPTION,
                                MB_OKCANCEL | MB_ICONQUESTION);
        ClosePort(app.link);
        if (answer == IDCANCEL) return AbortStart();
    }

    app.deviceProcInstance = MakeProcInstance(DEVICEWNDPROC, app.instance);
    app.devicePanel =
        CreateDialog(app.instance, "DeviceBox", app.mainWindow, app.deviceProcInstance);
    app.mappingProcInstance = MakeProcInstance(MAPPINGWNDPROC, app.instance);
    app.checksumPanel =
        CreateDialog(app.instance, "MappingBox", app.mainWindow, app.mappingProcInstance);
    SetFocus(app.mainWindow);

    ClearBuffers(app.map);
    SetGeometry(app.map, app.selection);
    app.map.checksum = ComputeChecksum(app.map);
    ShowChecksum();
    // A file given on the command line (a double click in the file manager) is loaded as
    // File > Load would; its boxes show over the main window.
    if (!app.startFile.empty()) LoadMapFile(app.mainWindow, app.startFile);
    return 1;
}

HCURSOR ShowWaitCursor() {
    return SetCursor(LoadCursor(0, IDC_WAIT));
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
