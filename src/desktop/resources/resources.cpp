#include "desktop/resources/resources.h"

#include "desktop/resources/velmo.h"
#include "platform/ui/ui.h"

using ui::AcceleratorTableTemplate;
using ui::AcceleratorTemplate;
using ui::ControlTemplate;
using ui::DialogTemplate;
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
const MenuItemTemplate operationMenu[] = {
    {"&Read", IDM_READ},     {"&Blank", IDM_BLANK}, {"&Program", IDM_PROGRAM},
    {"&Verify", IDM_VERIFY}, {nullptr, 0},          {"&Auto(B+P+V)", IDM_AUTO},
};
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

// ---- Status panels: child dialogs with a caption in the system font.
constexpr uint32_t LABEL = WS_CHILD | WS_VISIBLE | WS_GROUP;
constexpr uint32_t FIELD = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX;
constexpr uint32_t PANEL = WS_CHILD | WS_VISIBLE | WS_CAPTION;

const ControlTemplate deviceBox[] = {
    {"STATIC", "Mfr.  :", -1, 18, 6, 34, 9, LABEL | SS_RIGHT},
    {"STATIC", "", IDC_MFR_NAME, 59, 6, 63, 9, FIELD},
    {"STATIC", "Type  :", -1, 22, 19, 30, 9, LABEL | SS_RIGHT},
    {"STATIC", "", IDC_TYPE_NAME, 59, 19, 76, 9, FIELD},
    {"STATIC", "Adaptor  :", -1, 18, 32, 34, 9, LABEL | SS_RIGHT},
    {"STATIC", "", IDC_ADAPTOR_NAME, 59, 32, 63, 9, FIELD},
    {"STATIC", "I/O Base addr. :", -1, 4, 45, 51, 9, LABEL | SS_LEFT},
    {"STATIC", "", IDC_PORT_TEXT, 59, 45, 63, 9, FIELD},
    {"STATIC", "Baudrate :", -1, 18, 58, 34, 9, LABEL | SS_RIGHT},
    {"STATIC", "", IDC_BAUD_TEXT, 59, 58, 60, 9, FIELD},
};

const ControlTemplate mappingBox[] = {
    {"STATIC", "Buffer Checksum :", -1, 3, 3, 63, 8, LABEL | SS_LEFT},
    {"STATIC", "", IDC_CHECKSUM, 66, 4, 32, 8, FIELD},
};

const DialogTemplate dialogs[] = {
    {"DeviceBox", "Device", PANEL, 0, 0, 138, 72, deviceBox},
    {"MappingBox", "  Checksum ", PANEL, 0, 0, 100, 15, mappingBox},
};

}  // namespace

std::span<const MenuTemplate> MenuResources() {
    return menus;
}
std::span<const AcceleratorTableTemplate> AcceleratorResources() {
    return acceleratorTables;
}
std::span<const DialogTemplate> DialogResources() {
    return dialogs;
}

void RegisterResources() {
    ui::AddMenuTemplates(MenuResources());
    ui::AddAcceleratorTables(AcceleratorResources());
    ui::AddDialogTemplates(DialogResources());
    ui::AddDialogTemplates(SetupDialogResources());
    ui::AddMenuTemplates(EditorMenuResources());
    ui::AddDialogTemplates(EditorDialogResources());
    ui::AddDialogTemplates(OperationDialogResources());
    ui::SetProgramIcon(ProgramIconResource());
}
