// The program's resources as tables: menus, the accelerator table and the dialog templates,
// handed to the windowing layer, which finds them by name.
#pragma once

#include <span>

#include "platform/ui/templates.h"

std::span<const ui::MenuTemplate> MenuResources();
std::span<const ui::AcceleratorTableTemplate> AcceleratorResources();
std::span<const ui::DialogTemplate> DialogResources();
// The setup dialogs: "MfrTypeBox", "IODEF_Box" and "AboutBox".
std::span<const ui::DialogTemplate> SetupDialogResources();
// The fuse editor: its menu "EditorMenu" and the Fill dialog "FILL_BOX".
std::span<const ui::MenuTemplate> EditorMenuResources();
std::span<const ui::DialogTemplate> EditorDialogResources();
// The operation dialogs: "READBOX", "BLANKBOX", "PROGRAMBOX", "VERIFYBOX" and "AUTOBOX".
std::span<const ui::DialogTemplate> OperationDialogResources();

// The program's icon, which its windows carry (IDI_APPLICATION).
ui::IconTemplate ProgramIconResource();

// Registers all of them (again); called before the classes are registered.
void RegisterResources();
