// What the shell hands on: the procedures of the fuse editor, the setup dialogs and the operation
// dialogs, which all stand on the shell's state. Kept apart from the shell so that it names none
// of them.
#include "desktop/editor/editor.h"
#include "desktop/operation_dialogs/operation_dialogs.h"
#include "desktop/resources/velmo.h"
#include "desktop/setup_dialogs/setup_dialogs.h"
#include "desktop/shell/desktop.h"

namespace {

const CommandTarget commandTargets[] = {
    {IDM_ABOUT, "AboutBox", ABOUT, nullptr},
    {IDM_SETUP, "IODEF_Box", IODEFWNDPROC, nullptr},
    {IDM_DEVICE, "MfrTypeBox", MFRTYPEWNDPROC, nullptr},
    {IDM_EDIT, nullptr, nullptr, OpenEditor},
    {IDM_READ, "READBOX", READWNDPROC, nullptr},
    {IDM_BLANK, "BLANKBOX", BLANKWNDPROC, nullptr},
    {IDM_PROGRAM, "PROGRAMBOX", PROGRAMWNDPROC, nullptr},
    {IDM_VERIFY, "VERIFYBOX", VERIFYWNDPROC, nullptr},
    {IDM_AUTO, "AUTOBOX", AUTOWNDPROC, nullptr},
};

}  // namespace

WNDPROC EditorProcedure() {
    return EDITORWNDPROC;
}

std::span<const CommandTarget> CommandTargets() {
    return commandTargets;
}
