// The main menu and the accelerator keys.
#include "desktop/resources/resources.h"

#include "desktop/resources/commands.h"
#include "platform/ui/ui.h"

using ui::AcceleratorTableTemplate;
using ui::AcceleratorTemplate;
using ui::MenuItemTemplate;
using ui::MenuTemplate;

namespace {

// ---- Main menu "VELMOMenu"
const MenuItemTemplate fileMenu[] = {
    {"&Load JEDEC File", IDM_LOAD},
    {"&Save JEDEC File", IDM_SAVE},
    {nullptr, 0},
    {"&Exit", IDM_EXIT},
};
const MenuItemTemplate editMenu[] = {
    {"&Edit", IDM_EDIT},
};
const MenuItemTemplate deviceMenu[] = {
    {"&Device", IDM_DEVICE},
};
// The letters marked with & differ within this menu, and each is also the command's plain key in
// the accelerator table below, so a changed letter has to be changed in both places.
const MenuItemTemplate operationMenu[] = {
    {"&Read", IDM_READ},     {"&Blank", IDM_BLANK}, {"&Program", IDM_PROGRAM},
    {"&Verify", IDM_VERIFY}, {nullptr, 0},          {"&Auto(B+P+V)", IDM_AUTO},
};
// An entry that opens a submenu has the command number 0 and names its array, which therefore has
// to be defined above; Setup and About have no submenu and carry their command themselves.
const MenuItemTemplate mainMenu[] = {
    {"&File", 0, fileMenu},     {"&Edit", 0, editMenu},
    {"&Device", 0, deviceMenu}, {"&Operation", 0, operationMenu},
    {"&Setup", IDM_SETUP},  // on the menu bar itself
    {"&About", IDM_ABOUT},
};

const MenuTemplate menus[] = {
    {"VELMOMenu", mainMenu},
};

// ---- Accelerators "VELMOACC": plain characters, each letter in both cases.
const AcceleratorTemplate mainKeys[] = {
    {'R', IDM_READ, 0},    {'r', IDM_READ, 0},    {'B', IDM_BLANK, 0},  {'b', IDM_BLANK, 0},
    {'P', IDM_PROGRAM, 0}, {'p', IDM_PROGRAM, 0}, {'V', IDM_VERIFY, 0}, {'v', IDM_VERIFY, 0},
    {'A', IDM_AUTO, 0},    {'a', IDM_AUTO, 0},
};

const AcceleratorTableTemplate acceleratorTables[] = {
    {"VELMOACC", mainKeys},
};

}  // namespace

// The span views a static array, so it stays valid while the program runs, and its length follows
// the table.
std::span<const MenuTemplate> MainMenuResources() {
    return menus;
}
std::span<const AcceleratorTableTemplate> AcceleratorResources() {
    return acceleratorTables;
}
