// Command dispatch: what each menu item, button and accelerator key of the main window does.
#include "catalogue/fuse_map.h"
#include "desktop/resources/velmo.h"
#include "desktop/shell/desktop.h"

namespace {

// Pairs of a name shown and its pattern, each ended by a zero byte, the list by another.
const char FILE_FILTERS[] = "All Files(*.*)\0*.*\0*.JED\0*.JED\0";
const char* const initialDirectory = "";  // the program never names a starting directory

void LoadFile(HWND window) {
    PrepareFileDialog(window);
    app.fileDialog.lpstrTitle = "Load  JEDEC  File";
    app.fileDialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileName(&app.fileDialog)) return;
    app.jedecPath = app.fileName;
    ReadJedecFile(window, app.jedecPath);  // shows its own box when the file cannot be read
    app.map.checksum = ComputeChecksum(app.map);
    ShowChecksum();
    SetWindowText(app.mainWindow, app.paths.programName + "--" + app.fileName);
}

void SaveFile(HWND window) {
    PrepareFileDialog(window);
    app.fileDialog.lpstrTitle = "Save  JEDEC  File";
    app.fileDialog.Flags = OFN_OVERWRITEPROMPT;
    if (!GetSaveFileName(&app.fileDialog)) return;
    app.jedecPath = app.fileName;
    WriteJedecFile(window, app.jedecPath);
}

}  // namespace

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

void PrepareFileDialog(HWND owner) {
    OPENFILENAME& dialog = app.fileDialog;
    dialog = OPENFILENAME();
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = FILE_FILTERS;
    dialog.lpstrCustomFilter = &app.customFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = &app.fileName;
    dialog.lpstrInitialDir = initialDirectory;
    dialog.Flags = 0;
}

void RunModalDialog(const char* templateName, DLGPROC procedure) {
    DLGPROC instance = MakeProcInstance(procedure, app.instance);
    DialogBox(app.instance, templateName, app.mainWindow, instance);
    FreeProcInstance(instance);
}
