// The desktop program's shell: the entry function, start-up and shutdown, the main window and
// its message loop, command dispatch, the status panels, and loading and saving JEDEC files.
#pragma once

#include <string>

#include "platform/ui/ui.h"

// ---- Application-wide state of the shell
extern HINSTANCE appInstance;
extern HWND mainWindow;
extern HWND previousActiveWindow;  // active when the program started; 0 when none
extern HACCEL accelerators;
extern HWND editorWindow;  // the editor window created last; not cleared when it closes
extern HWND devicePanel;
extern HWND checksumPanel;
extern DLGPROC deviceProcInstance;
extern DLGPROC mappingProcInstance;
extern HCURSOR waitCursor;
extern HCURSOR savedCursor;  // the cursor the wait cursor replaced last
// The window procedure of "EditorWClass"; null until the fuse editor exists.
extern const WNDPROC editorProcedure;
// One shared scratch text for short numbers and messages; paths and titles are std::string.
extern char outputText[128];

// The file dialogs' state, kept between commands.
extern OPENFILENAME fileDialog;
extern std::string fileName;      // the path chosen last, proposed at the next Load or Save
extern std::string customFilter;  // a filter pattern the user typed
extern std::string jedecPath;     // the path handed to the JEDEC reader or writer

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
// Shows `checksum` in the Checksum panel as four hexadecimal digits.
void ShowChecksum();

// ---- For tests
// Start-up takes this as the program's path instead of the running program's (empty: none).
void SetModulePathForTest(const std::string& path);
// Every field above back to its initial value.
void ResetShellState();
