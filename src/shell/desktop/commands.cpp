// Command dispatch: what each menu item, button and accelerator key of the main window does.
#include "catalogue/fuse_map.h"
#include "dialogs/setup_dialogs.h"
#include "operations/dialogs/operation_dialogs.h"
#include "resources/velmo.h"
#include "shell/desktop/desktop.h"

namespace {

// Pairs of a name shown and its pattern, each ended by a zero byte, the list by another.
const char FILE_FILTERS[] = "All Files(*.*)\0*.*\0*.JED\0*.JED\0";
const char* const initialDirectory = "";  // the program never names a starting directory

// The modal dialogs of the commands. A command whose dialog is not built yet does nothing.
struct CommandDialog {
    int command;
    const char* templateName;
    DLGPROC procedure;
};
const CommandDialog commandDialogs[] = {
    {IDM_ABOUT, "AboutBox", ABOUT},
    {IDM_SETUP, "IODEF_Box", IODEFWNDPROC},
    {IDM_DEVICE, "MfrTypeBox", MFRTYPEWNDPROC},
    {IDM_READ, "READBOX", READWNDPROC},
    {IDM_BLANK, "BLANKBOX", BLANKWNDPROC},
    {IDM_PROGRAM, "PROGRAMBOX", PROGRAMWNDPROC},
    {IDM_VERIFY, "VERIFYBOX", VERIFYWNDPROC},
    {IDM_AUTO, "AUTOBOX", AUTOWNDPROC},
};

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

// The editor lies exactly over the main window's client area, buttons and panels included.
void OpenEditor(HWND window) {
    if (ActivateOpenEditor()) return;  // one editor at a time: the open one comes to the front
    RECT client;
    GetClientRect(window, &client);
    POINT topLeft{client.left, client.top};
    POINT bottomRight{client.right, client.bottom};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    app.editorWindow = CreateWindow(
        "EditorWClass", "Editor",
        WS_POPUPWINDOW | WS_CAPTION | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_MAXIMIZEBOX,
        topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y, app.mainWindow,
        0, app.instance, nullptr);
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
        case IDM_EDIT:
            if (editorProcedure) OpenEditor(window);  // once the fuse editor is built
            return;
        default:
            break;
    }
    for (const CommandDialog& dialog : commandDialogs)
        if (dialog.command == command && dialog.procedure)
            RunModalDialog(dialog.templateName, dialog.procedure);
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
