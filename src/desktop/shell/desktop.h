// The desktop program's shell: the entry function, start-up and shutdown, the main window and
// its message loop, command dispatch, the status panels, and loading and saving JEDEC files; and
// the program's one instance of program-wide state, which the window and dialog procedures share.
// What one window or dialog needs only while it is open it keeps with its window
// (NewWindowData), never here.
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
#include "settings/port_bindings.h"
#include "settings/settings.h"

// Where the fuse editor stood when it was last left with Exit: the next opening starts there.
struct EditorPosition {
    int32_t topRow = 0;       // the row on the first line
    int16_t caretRow = 0;     // the caret's line
    int16_t caretColumn = 0;  // the caret's column, counted from the first column shown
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

    // ---- The program's paths, the ports, the link and the selection
    ProgramPaths paths;
    SettingsFiles settingsFiles;  // where the settings are read from and written to
    PortDevices portDevices;      // what COM1..COM4 stand for: environment, the user's bindings
    PortTable ports;
    LinkSettings linkSettings;
    Selection selection;
    SerialLink link;
    // The port the settings file keeps: the one it named at start-up (a port absent then gives
    // way to another for the run, but stays the user's), until the user chooses another port in
    // the Setup dialog.
    int16_t keptPort = 0;
    // Why the kept port could not be used at start-up, when another stands in for it (as the
    // command line says it); empty otherwise.
    std::string keptPortTrouble;

    // ---- The fuse map: its buffers are had at start-up and given back at shutdown.
    FuseMap map;
    // What the file the map was loaded from is refused for on its way to a chip (each finding's
    // sentence), until the map is replaced as a whole; Program asks before such a map is sent.
    std::vector<std::string> mapRefusals;

    // ---- The file dialogs' memory, kept between commands
    std::string fileName;      // the path chosen last, proposed at the next Load or Save
    std::string customFilter;  // a filter pattern the user typed

    // ---- Kept between openings of the fuse editor and the operation dialogs
    EditorPosition editorPosition;
    int programOptions = 3;  // the steps the Program dialog runs
    int autoOptions = 15;    // the steps the Auto dialog runs

    // ---- The last failed comparison of a chip with the map (a blank check, a verify, a chip
    // read back after its program transfer broke off): its differences, listed by the Details
    // box and marked in the fuse editor until the map, the type or the chip changes; and the
    // fuses among them that make the chip scrap (programmed on the chip, intact in the map),
    // where the chip was judged against the map.
    bool comparedBlank = false;
    std::vector<FuseDifference> differences;
    std::vector<uint16_t> scrapFuses;
};

extern Desktop app;

// ---- What the shell is handed from above by the program's top (program.cpp), so that it names
// none of the procedures that stand on it: the window procedure of "EditorWClass", what each
// command of the main window that is not the shell's own does (a modal dialog, or the Edit
// command's procedure), and the registration of every template and table of the program.
WNDPROC EditorProcedure();
struct CommandTarget {
    int command;
    const char* templateName;  // the modal dialog it opens, or null
    DLGPROC dialogProcedure;
    void (*action)(HWND mainWindow);  // what it does instead of a dialog, or null
};
std::span<const CommandTarget> CommandTargets();
// Registers all of them (again); called before the classes are registered.
void RegisterResources();

// ---- Start-up, main window, shutdown
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine, int showState);
// Registers "GenericWClass" and "EditorWClass"; non-zero when both were registered.
int RegisterClasses(HINSTANCE instance);
// Creates the main window and brings every subsystem into its first state; 0 when the program
// is to end at once.
int StartInstance(HINSTANCE instance, int showState);
LRESULT MAINWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The hourglass over the program's windows for long work; gives the cursor it replaced, which
// the caller sets again when the work is done.
HCURSOR ShowWaitCursor();

// ---- Commands
void DispatchCommand(HWND window, int command);
// Loads the JEDEC file at `path` as File > Load does once a file is chosen: its boxes when it
// cannot be read or is no whole map for the type, the checksum and the title.
void LoadMapFile(HWND window, const std::string& path);
void RunModalDialog(const char* templateName, DLGPROC procedure);
// The map was replaced as a whole (read from a chip, cleared for another type, filled): what the
// file it came from was refused for holds no more.
void ForgetMapRefusals();

// ---- JEDEC files with their message boxes; 1 when the file was read or written whole.
int ReadJedecFile(HWND owner, const std::string& path);
int WriteJedecFile(HWND owner, const std::string& path);

// ---- The status panels
// Shows the map's checksum in the Checksum panel as four hexadecimal digits.
void ShowChecksum();
// Shows the selected manufacturer, type and adaptor in the Device panel.
void ShowDevice();
// Shows the port and the rate in force in the Device panel, with the port's device in its tip.
void ShowPort();

// ---- The last failed comparison, kept; and forgotten, because the map, the type or the chip
// changed. An open fuse editor shows the change.
void KeepDifferences(bool blankCheck, std::vector<FuseDifference> differences,
                     std::vector<uint16_t> scrapFuses);
void ForgetDifferences();

// ---- The ports
// Reads what COM1..COM4 stand for afresh: the environment over the user's bindings (whose bad
// lines are reported on the standard error) over the standard devices.
void LoadPortDevices();
// Which device a port number stands for, as the tool tips say it: "COM2: /dev/ttyS1".
std::string PortDeviceText(int portNumber);
// The user chose the port in force in the Setup dialog: the settings file keeps it.
void KeepPortInForce();
// When the port the settings keep could not be used at start-up and another stands in for it:
// that, why, and the device the kept port waits for; empty otherwise.
std::string StandInText();
