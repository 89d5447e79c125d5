// The fuse editor's resources: the menu "EditorMenu" of its window class, with three commands
// directly on the bar, and the Fill dialog "FILL_BOX".
#include "desktop/resources/resources.h"
#include "desktop/resources/velmo.h"
#include "platform/ui/ui.h"

using ui::ControlTemplate;
using ui::DialogTemplate;
using ui::MenuItemTemplate;
using ui::MenuTemplate;

namespace {

const MenuItemTemplate editorMenu[] = {
    {"&Fill", IDM_FILL},
    {"&CalcSum", IDM_CALCSUM},
    {"E&xit", IDM_EXIT},
};

const MenuTemplate menus[] = {
    {"EditorMenu", editorMenu},
};

// "Fill 0" stands above "Fill 1" in the group box; neither push button is a default button.
constexpr uint32_t CONTROL = WS_CHILD | WS_VISIBLE;
const ControlTemplate fillBox[] = {
    {"BUTTON", "Fill 1", IDC_FILL_1, 15, 43, 39, 10,
     CONTROL | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
    {"BUTTON", "Fill 0", IDC_FILL_0, 14, 20, 39, 10, CONTROL | BS_AUTORADIOBUTTON | WS_TABSTOP},
    {"BUTTON", "OK", IDOK, 81, 18, 40, 14, CONTROL | BS_PUSHBUTTON | WS_TABSTOP},
    {"BUTTON", "Cancel", IDCANCEL, 81, 44, 40, 14, CONTROL | BS_PUSHBUTTON | WS_TABSTOP},
    {"BUTTON", "Buffer", IDC_FILL_GROUP, 4, 7, 70, 56, CONTROL | BS_GROUPBOX},
};

const DialogTemplate dialogs[] = {
    {"FILL_BOX", "FILL", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 21, 28,
     125, 74, fillBox, "MS Sans Serif", 8},
};

}  // namespace

std::span<const MenuTemplate> EditorMenuResources() {
    return menus;
}

std::span<const DialogTemplate> EditorDialogResources() {
    return dialogs;
}
