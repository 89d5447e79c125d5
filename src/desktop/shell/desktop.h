// The desktop program's shell: the entry function, start-up and shutdown, the main window and
// its message loop, command dispatch, the status panels, and loading and saving JEDEC files; and
// the program's one instance of application-wide state, which the window and dialog procedures
// share.
#pragma once

#include <memory_resource>
#include <span>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "link/serial_port.h"
#include "operations/chip_differences.h"
#include "platform/ui/ui.h"
#include "settings/settings.h"

// The fuse editor's state: one for the program, shared by every editor window. Rows are rows of
// rowLength fuses over all the map's fuses; lines are counted from 0 below the header.
struct EditorState {
    int16_t charWidth = 0;    // of the system fixed font
    int16_t lineHeight = 0;   // the font's height + 1
    int16_t clientWidth = 0;  // the client area in pixels
    int16_t clientHeight = 0;
    int16_t visibleRows = 0;     // rows drawn below the header, at most 24
    int16_t visibleColumns = 0;  // fuse columns that fit beside the row numbers
    int32_t fullRows = 0;        // rows of rowLength fuses
    int16_t lastRowLength = 0;   // the fuses of the short last row; 0 when there is none
    int32_t topRow = 0;          // the row on the first line; the vertical scroll position
    int32_t firstColumn = 0;     // the first fuse column shown; the horizontal scroll position
    int16_t caretRow = 0;        // the caret's line
    int16_t caretColumn = 0;     // the caret's column, counted from firstColumn
    // The position kept by Exit for the next opening.
    int32_t savedTopRow = 0;
    int16_t savedCaretRow = 0;
    int16_t savedCaretColumn = 0;
    // The geometry the rows are laid out for, and the editor window open now (0: none).
    int16_t rowLength = 0;
    int16_t totalFuses = 0;
    HWND openWindow;
    // The last keystroke came before the editor showed another device type's map; its
    // characters go with it.
    bool keystrokeDropped = false;
    // Which fuses are the fixed fuses of the type (shown in grey), and the type they are of.
    std::vector<bool> fixedFuses;
    const DeviceType* fixedFusesOf = nullptr;
};

// Everything the program keeps while it runs. A test gets a fresh program with `app = Desktop{}`.
struct Desktop {
    // ---- Set before start-up to run the program elsewhere
    // What start-up asks for the fuse map's buffers; one that cannot give them ends the start-up
    // with the box that says so.
    std::pmr::memory_resource* memory = std::pmr::get_default_resource();
    // The program's own path; empty: the running program's, as the system gives it.
    std::string modulePath;
    // A JEDEC file named on the command line, loaded once start-up is done; empty: none.
    std::string startFile;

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
    SettingsFiles settingsFiles;  // where the settings are read from and written to
    PortDevices portDevices;      // what COM1..COM4 stand for: environment, the user's bindings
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
    EditorState editor;
    int programOptions = 3;  // the steps the Program dialog runs
    int autoOptions = 15;    // the steps the Auto dialog runs

    // ---- The device selection dialog's choice while it is open
    int16_t workingManufacturer = 0;
    int16_t workingType = 0;

    // ---- The last failed comparison of a chip with the map (a blank check, a verify, a chip
    // read back after its program transfer broke off): its differences, listed by the Details
    // box and marked in the fuse editor until the map, the type or the chip changes.
    bool comparedBlank = false;
    std::vector<FuseDifference> differences;
};

extern Desktop app;

// ---- What the shell hands on to the procedures that stand on it, given from above by
// procedures.cpp: the window procedure of "EditorWClass", and what each command of the main
// window that is not the shell's own does (a modal dialog, or the Edit command's procedure).
WNDPROC EditorProcedure();
struct CommandTarget {
    int command;
    const char* templateName;  // the modal dialog it opens, or null
    DLGPROC dialogProcedure;
    void (*action)(HWND mainWindow);  // what it does instead of a dialog, or null
};
std::span<const CommandTarget> CommandTargets();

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
// Loads the JEDEC file at `path` as File > Load does once a file is chosen: its boxes when it
// cannot be read or is no whole map for the type, the checksum and the title.
void LoadMapFile(HWND window, const std::string& path);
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
// The last failed comparison, kept; and forgotten, because the map, the type or the chip changed.
// An open fuse editor shows the change.
void KeepDifferences(bool blankCheck, std::vector<FuseDifference> differences);
void ForgetDifferences();
// Shows the port and the rate in force in the Device panel, with the port's device in its tip.
void ShowPort();
// Which device a port number stands for, as the tool tips say it: "COM2: /dev/ttyS1".
std::string PortDeviceText(int portNumber);
// Reads what COM1..COM4 stand for afresh: the environment over the user's bindings (whose bad
// lines are reported on the standard error) over the standard devices.
void LoadPortDevices();
