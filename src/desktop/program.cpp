// The program's top: the one place that names the procedures standing on the shell (the setup
// dialogs, the operation dialogs, the fuse editor) and hands them to it, with every template and
// table the program registers.
#include "desktop/editor/editor.h"
#include "desktop/operation_dialogs/operation_dialogs.h"
#include "desktop/resources/commands.h"
#include "desktop/resources/resources.h"
#include "desktop/setup_dialogs/about_box.h"
#include "desktop/setup_dialogs/device_dialog.h"
#include "desktop/setup_dialogs/port_dialog.h"
#include "desktop/shell/desktop.h"
#include "desktop/shell/status_panels.h"

namespace {

const CommandTarget commandTargets[] = {
    {IDM_ABOUT, ABOUT_BOX, ABOUT, nullptr},
    {IDM_SETUP, PORT_DIALOG, IODEFWNDPROC, nullptr},
    {IDM_DEVICE, DEVICE_DIALOG, MFRTYPEWNDPROC, nullptr},
    {IDM_EDIT, nullptr, nullptr, OpenEditor},
    {IDM_READ, READ_DIALOG, READWNDPROC, nullptr},
    {IDM_BLANK, BLANK_DIALOG, BLANKWNDPROC, nullptr},
    {IDM_PROGRAM, PROGRAM_DIALOG, PROGRAMWNDPROC, nullptr},
    {IDM_VERIFY, VERIFY_DIALOG, VERIFYWNDPROC, nullptr},
    {IDM_AUTO, AUTO_DIALOG, AUTOWNDPROC, nullptr},
};

}  // namespace

WNDPROC EditorProcedure() {
    return EDITORWNDPROC;
}

std::span<const CommandTarget> CommandTargets() {
    return commandTargets;
}

void RegisterResources() {
    ui::AddMenuTemplates(MainMenuResources());
    ui::AddAcceleratorTables(AcceleratorResources());
    ui::SetProgramIcon(ProgramIconResource());
    ui::AddDialogTemplates(PanelTemplates());
    ui::AddDialogTemplates(DeviceDialogTemplates());
    ui::AddDialogTemplates(PortDialogTemplates());
    ui::AddDialogTemplates(AboutBoxTemplates());
    ui::AddMenuTemplates(EditorMenus());
    ui::AddDialogTemplates(EditorDialogTemplates());
    ui::AddDialogTemplates(OperationDialogTemplates());
}
