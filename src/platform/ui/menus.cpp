// Menus from templates: pull-down menus and items directly on the bar, each item posting
// WM_COMMAND with its number to the window once the menu has closed.
#include <QMenu>

#include "internal.h"

namespace ui::detail {

namespace {

// Builds Qt menus from registered templates and maps between template names and menu handles.
// Templates are stored under upper-case names first; MenuNamed then turns a name into a handle,
// MenuByHandle turns that back into the template, and BuildMenuBar fills a bar from it.
// Accelerator tables are stored the same way.
const char* const ID_PROPERTY = "ktprog.command";

void Wire(QAction* action, HWND window, int id) {
    action->setProperty(ID_PROPERTY, id);
    // The action is also the connection's context, so the connection ends with it. The lambda
    // holds a handle, not a pointer, and Post drops the message if the window is gone by then.
    QObject::connect(action, &QAction::triggered, action,
                     [window, id] { Post(window, WM_COMMAND, static_cast<WPARAM>(id), 0); });
}

void AddItems(QMenu* menu, HWND window, std::span<const MenuItemTemplate> items) {
    for (const MenuItemTemplate& item : items) {
        // A null text marks a separator. An entry with a popup opens a submenu, to any depth, and
        // its own id is not used.
        if (!item.text) {
            menu->addSeparator();
        } else if (!item.popup.empty()) {
            AddItems(menu->addMenu(ToQt(item.text)), window, item.popup);
        } else {
            Wire(menu->addAction(ToQt(item.text)), window, item.id);
        }
    }
}

}  // namespace

void BuildMenuBar(QMenuBar* bar, HWND window, const MenuTemplate& menu) {
    for (const MenuItemTemplate& item : menu.items) {
        // Separators are left out on the bar itself.
        if (!item.text) continue;
        if (!item.popup.empty())
            AddItems(bar->addMenu(ToQt(item.text)), window, item.popup);
        else
            Wire(bar->addAction(ToQt(item.text)), window, item.id);
    }
}

// Menu handles number the templates in the order they were first asked for.
HMENU MenuNamed(const char* name) {
    if (!name) return 0;
    State& s = S();
    std::string key = Upper(name);
    if (!s.menuTemplates.count(key)) return 0;
    // Asking again for a name gives the same number: the first name asked for is 1, the second 2,
    // and the first again 1.
    for (size_t i = 0; i < s.menuNames.size(); ++i)
        if (s.menuNames[i] == key) return HMENU(static_cast<int>(i + 1));
    s.menuNames.push_back(key);
    return HMENU(static_cast<int>(s.menuNames.size()));
}

const MenuTemplate* MenuByHandle(HMENU menu) {
    State& s = S();
    if (menu.value <= 0 || menu.value > static_cast<int>(s.menuNames.size())) return nullptr;
    // Goes through the name each time, so a template registered again under that name is found by
    // handles given out earlier.
    auto it = s.menuTemplates.find(s.menuNames[static_cast<size_t>(menu.value - 1)]);
    return it == s.menuTemplates.end() ? nullptr : &it->second;
}

}  // namespace ui::detail

namespace ui {

using namespace detail;

void AddMenuTemplates(std::span<const MenuTemplate> menus) {
    for (const MenuTemplate& menu : menus)
        if (menu.name) S().menuTemplates[Upper(menu.name)] = menu;
}

void AddAcceleratorTables(std::span<const AcceleratorTableTemplate> tables) {
    for (const AcceleratorTableTemplate& table : tables) {
        if (!table.name) continue;
        for (const AcceleratorTemplate& entry : table.entries)
            if (uint32_t unknown = entry.flags & ~(FVIRTKEY | FSHIFT | FCONTROL | FALT))
                ReportUnsupported("accelerator flag", Hex(unknown) + " in " + table.name);
        S().acceleratorTables[Upper(table.name)] = table;
    }
}

}  // namespace ui
