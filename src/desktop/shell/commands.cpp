// Command dispatch: what each menu item, button and accelerator key of the main window does.
#include <string>

#include "catalogue/fuse_map.h"
#include "desktop/resources/commands.h"
#include "desktop/shell/desktop.h"
#include "jedec/map_check.h"

namespace {

// Pairs of a name shown and its pattern, each ended by a zero byte, the list by another.
const char FILE_FILTERS[] = "All Files(*.*)\0*.*\0*.JED\0*.JED\0";
const char* const initialDirectory = "";  // the program never names a starting directory

// A map loaded from a file that is no whole fuse map for the type in force is loaded all the
// same, but the user is told of every finding the command line would refuse the file for or warn
// of on its way to a chip (a file cut short, fuses not set or set twice, a C field that disagrees
// or is missing, fixed fuses set against the type, ...); those that refuse it are kept for
// Program to ask about. The gate decides which is which, for both faces.
void WarnOfMapForChip(HWND window, const std::string& path) {
    app.mapRefusals.clear();
    const DeviceType& type = app.selection.SelectedDeviceType();
    MapCheck check;
    if (CheckFileForChip(path, type, check) != 0) return;
    std::string text;
    for (MapFinding finding : FindingsFor(check, MapUse::Chip, FindingEffect::Warn))
        text += FindingText(finding, check, path, type) + ".\n\n";
    for (MapFinding finding : FindingsFor(check, MapUse::Chip, FindingEffect::Refuse))
        app.mapRefusals.push_back(FindingText(finding, check, path, type));
    if (text.empty()) return;
    MessageBox(window, text + "The map is loaded; check it before it goes to a chip.", "Warning",
               MB_OK | MB_ICONEXCLAMATION);
}

// The request of Load's or Save's file dialog: the first filter chosen at every opening, the
// path chosen last proposed, the user's own filter kept.
OPENFILENAME FileDialog(HWND owner, const char* title, uint32_t flags) {
    OPENFILENAME dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = FILE_FILTERS;
    dialog.lpstrCustomFilter = &app.customFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = &app.fileName;
    dialog.lpstrInitialDir = initialDirectory;
    dialog.lpstrTitle = title;
    dialog.Flags = flags;
    return dialog;
}

void LoadFile(HWND window) {
    OPENFILENAME dialog =
        FileDialog(window, "Load  JEDEC  File", OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    if (!GetOpenFileName(&dialog)) return;
    LoadMapFile(window, app.fileName);
}

void SaveFile(HWND window) {
    OPENFILENAME dialog = FileDialog(window, "Save  JEDEC  File", OFN_OVERWRITEPROMPT);
    if (!GetSaveFileName(&dialog)) return;
    WriteJedecFile(window, app.fileName);
}

}  // namespace

void LoadMapFile(HWND window, const std::string& path) {
    app.fileName = path;  // the next Load or Save proposes it
    // Shows its own box when the file cannot be read.
    const bool loaded = ReadJedecFile(window, path) == 1;
    ForgetDifferences();
    app.map.checksum = ComputeChecksum(app.map);
    ShowChecksum();
    SetWindowText(app.mainWindow, app.paths.programName + "--" + app.fileName);
    if (loaded) WarnOfMapForChip(window, path);
}

void ForgetMapRefusals() {
    app.mapRefusals.clear();
}

void DispatchCommand(HWND window, int command) {
    switch (command) {
        case IDM_LOAD:
            LoadFile(window);
            return;
        case IDM_SAVE:
            SaveFile(window);
            return;
        case IDM_EXIT:
            DestroyWindow(window);
            return;
        default:
            break;
    }
    for (const CommandTarget& target : CommandTargets()) {
        if (target.command != command) continue;
        if (target.action) target.action(window);
        if (target.dialogProcedure) RunModalDialog(target.templateName, target.dialogProcedure);
    }
}

void RunModalDialog(const char* templateName, DLGPROC procedure) {
    DLGPROC instance = MakeProcInstance(procedure, app.instance);
    DialogBox(app.instance, templateName, app.mainWindow, instance);
    FreeProcInstance(instance);
}
