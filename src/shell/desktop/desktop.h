// The desktop program's shell: the entry function, start-up and shutdown, the main window and
// its message loop, command dispatch, the status panels, and loading and saving JEDEC files; and
// the program's one instance of application-wide state, which the window and dialog procedures
// share.
#pragma once

#include <memory_resource>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "link/serial_port.h"
#include "platform/ui/ui.h"
#include "shell/settings.h"

// Where the fuse editor was when it was closed last; it opens there again.
struct EditorPosition {
    int topRow = 0;     // the first row shown
    int caretFuse = 0;  // the fuse under the caret
};

// Everything the program keeps while it runs. A test gets a fresh program with `app = Desktop{}`.
struct Desktop {
    // ---- Set before start-up to run the program elsewhere
    // What start-up asks for the fuse map's buffers; one that cannot give them ends the start-up
    // with the box that says so.
    std::pmr::memory_resource* memory = std::pmr::get_default_resource();
    // The program's own path; empty: the running program's, as the system gives it.
    std::string modulePath;

    // ---- Windows and the procedures' handles
    HINSTANCE instance;
    HWND mainWindow;
    HWND previousActiveWindow;  // active when the program started; 0 when none
    HACCEL accelerators;
    HWND editorWindow;  // the editor window created last; not cleared when it closes
    HWND devicePanel;
    HWND checksumPanel;
    DLGPROC deviceProcInstance = nullptr;
    DLGPROC mappingProcInstance = nullptr;
    HCURSOR waitCursor;
    HCURSOR savedCursor;  // the cursor the wait cursor replaced last

    // ---- The program's paths, the ports, the link and the selection
    ProgramPaths paths;
    PortTable ports;
    LinkSettings linkSettings;
    Selection selection;
    SerialLink link;

    // ---- The fuse map: its buffers are had at start-up and given back at shutdown.
    FuseMap map;

    // ---- The file dialogs' state, kept between commands
    OPENFILENAME fileDialog;
    std::string fileName;      // the path chosen last, proposed at the next Load or Save
    std::string customFilter;  // a filter pattern the user typed
    std::string jedecPath;     // the path handed to the JEDEC reader or writer

    // One shared scratch text for short numbers and messages; paths and titles are std::string.
    char outputText[128] = {};

    // ---- Kept between openings of the fuse editor and the operation dialogs
    EditorPosition editorPosition;
    int programOptions = 3;  // the steps the Program dialog runs
    int autoOptions = 15;    // the steps the Auto dialog runs
};

extern Desktop app;

// The window procedure of "EditorWClass"; null until the fuse editor exists.
extern const WNDPROC editorProcedure;

// ---- Start-up, main window, shutdown
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine, int showState);
// Registers "GenericWClass" and "EditorWClass"; non-zero when both were registered.
int RegisterClasses(HINSTANCE instance);
// Creates the main window and brings every subsystem into its first state; 0 when the program
// is to end at once.
int StartInstance(HINSTANCE instance, int showState);
LRESULT MAINWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Commands
void DispatchCommand(HWND window, int command);
void PrepareFileDialog(HWND owner);
void RunModalDialog(const char* templateName, DLGPROC procedure);

// ---- JEDEC files with their message boxes; 1 when the file was read or written whole.
int ReadJedecFile(HWND owner, const std::string& path);
int WriteJedecFile(HWND owner, const std::string& path);

// ---- Status panels
BOOL DEVICEWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL MAPPINGWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the map's checksum in the Checksum panel as four hexadecimal digits.
void ShowChecksum();
