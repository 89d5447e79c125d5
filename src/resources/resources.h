// The program's resources as tables: menus, the accelerator table and the dialog templates,
// handed to the windowing layer, which finds them by name.
#pragma once

#include <span>

#include "platform/ui/templates.h"

std::span<const ui::MenuTemplate> MenuResources();
std::span<const ui::AcceleratorTableTemplate> AcceleratorResources();
std::span<const ui::DialogTemplate> DialogResources();

// Registers all of them (again); called before the classes are registered.
void RegisterResources();
