// The program's resources as tables: menus, the accelerator table and the dialog templates,
// handed to the windowing layer, which finds them by name.
#pragma once

#include <span>

#include "platform/ui/templates.h"

std::span<const MenuTemplate> MenuResources();
std::span<const AcceleratorTableTemplate> AcceleratorResources();
std::span<const DialogTemplate> DialogResources();

// Registers all of them (again); called before the classes are registered.
void RegisterResources();
