// Tool tips: a short text that shows while the mouse rests on a window or on one item of a list
// box or drop-down list.
#include "internal.h"

using namespace ui::detail;

namespace {

// The item `index` of a list box or drop-down list: its widget and row; row -1 when none.
struct ListItem {
    QListWidget* list = nullptr;
    QComboBox* combo = nullptr;
    int row = -1;
};

ListItem ItemOf(HWND window, int index) {
    ListItem item;
    Window* w = Find(window);
    if (!w) return item;
    item.list = qobject_cast<QListWidget*>(w->outer.data());
    item.combo = qobject_cast<QComboBox*>(w->outer.data());
    int count = item.list ? item.list->count() : item.combo ? item.combo->count() : 0;
    if (index >= 0 && index < count) item.row = index;
    return item;
}

}  // namespace

BOOL SetToolTip(HWND window, const std::string& text) {
    Window* w = Find(window);
    if (!w || !w->outer) return FALSE;
    w->outer->setToolTip(ToQt(text));
    return TRUE;
}

BOOL SetItemToolTip(HWND list, int index, const std::string& text) {
    ListItem item = ItemOf(list, index);
    if (item.row < 0) return FALSE;
    QVariant tip = text.empty() ? QVariant() : QVariant(ToQt(text));
    if (item.list) item.list->item(item.row)->setData(Qt::ToolTipRole, tip);
    if (item.combo) item.combo->setItemData(item.row, tip, Qt::ToolTipRole);
    return TRUE;
}
