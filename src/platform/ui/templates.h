// Resources as C++ tables: dialog templates in dialog units, menus and accelerator tables. The
// program registers its tables once; the calls that need one (DialogBox, a class menu, ...) look it
// up by name, without regard to case.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ui/types.h"

namespace ui {

// One control of a dialog template. Class "BUTTON", "STATIC", "LISTBOX" or "COMBOBOX"; position
// and size in dialog units; style WS_* together with the class's own BS_*, SS_*, LBS_*, CBS_*.
struct ControlTemplate {
    const char* className;
    const char* text;
    int id;
    int x;
    int y;
    int cx;
    int cy;
    uint32_t style;
};

// A dialog: its client area is cx x cy dialog units. With fontName null the dialog uses the
// system font, otherwise a font of that point size (the name itself is only a wish).
struct DialogTemplate {
    const char* name;
    const char* caption;
    uint32_t style;
    int x;
    int y;
    int cx;
    int cy;
    std::span<const ControlTemplate> controls;
    const char* fontName = nullptr;
    int pointSize = 0;
};

// A menu item: with `popup` non-empty a pull-down menu, with text null a separator, otherwise a
// command item. Items at the top level without a pull-down sit directly on the menu bar.
struct MenuItemTemplate {
    const char* text;
    int id;
    std::span<const MenuItemTemplate> popup = {};
};
struct MenuTemplate {
    const char* name;
    std::span<const MenuItemTemplate> items;
};

// An accelerator: a character (flags without FVIRTKEY) or a virtual key with FSHIFT, FCONTROL
// and FALT, and the command it sends.
struct AcceleratorTemplate {
    int key;
    int command;
    uint32_t flags;
};
struct AcceleratorTableTemplate {
    const char* name;
    std::span<const AcceleratorTemplate> entries;
};

// The program's icon: the name the desktop's icon theme (and its desktop entry) knows it by, and a
// PNG picture of it for where the theme has none (a program run from its build tree); either may
// be empty.
struct IconTemplate {
    const char* themeName;
    std::span<const unsigned char> png;
};

// Registration; a later table of the same name replaces an earlier one.
void AddDialogTemplates(std::span<const DialogTemplate> templates);
void AddMenuTemplates(std::span<const MenuTemplate> menus);
void AddAcceleratorTables(std::span<const AcceleratorTableTemplate> tables);
const DialogTemplate* FindDialogTemplate(const char* name);
// Every window of the program carries this icon (the task bar shows it).
void SetProgramIcon(const IconTemplate& icon);

}  // namespace ui
