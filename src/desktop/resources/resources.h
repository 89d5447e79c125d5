// The program's own resources as tables: the main menu "VELMOMenu", the accelerator table
// "VELMOACC" and the program's icon. The templates of a dialog, and the menu of a window other
// than the main window, are kept beside their procedures.
#pragma once

#include <span>

#include "platform/ui/templates.h"

std::span<const ui::MenuTemplate> MainMenuResources();
std::span<const ui::AcceleratorTableTemplate> AcceleratorResources();

// The program's icon, which its windows carry (IDI_APPLICATION).
ui::IconTemplate ProgramIconResource();
