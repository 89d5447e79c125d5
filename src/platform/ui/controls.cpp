// Child controls: push buttons, check boxes, radio buttons, group boxes, static texts and frames,
// list boxes and drop-down lists, with their messages and notifications.
#include <QPainter>
#include <QSignalBlocker>

#include "internal.h"

namespace ui::detail {

namespace {

// The masked bits hold one number, not a set of flags, so a type must be compared whole:
// BS_AUTOCHECKBOX (3) contains the bit of BS_CHECKBOX (2), and a bit test would take one for the
// other.
uint32_t ButtonType(uint32_t style) {
    return style & BS_TYPEMASK;
}

// Looks at the direct parent only. The answer depends on window->parent, so MakeControl fills that
// in before it calls SetControlText, which asks here.
bool InDialog(HWND control) {
    Window* window = Find(control);
    Window* parent = window ? Find(window->parent) : nullptr;
    return parent && parent->kind == Kind::Dialog;
}

// The buttons of the group `control` belongs to: from the last sibling with WS_GROUP at or before
// it up to the next sibling with WS_GROUP.
std::vector<HWND> GroupOf(HWND control) {
    Window* window = Find(control);
    Window* parent = window ? Find(window->parent) : nullptr;
    // Without a known parent the control is a group of its own, so the result is never empty.
    if (!parent) return {control};
    const std::vector<HWND>& siblings = parent->children;
    auto at = std::find(siblings.begin(), siblings.end(), control);
    if (at == siblings.end()) return {control};
    auto first = at;
    // The control itself is tested first, so one that carries WS_GROUP starts its own group. With
    // siblings A (WS_GROUP), B, C, D (WS_GROUP), E, a call for C walks back to A, and the loop
    // below gathers A, B and C and stops at D. If no sibling before it has the style, the group
    // starts at the first child.
    while (first != siblings.begin()) {
        Window* w = Find(*first);
        if (w && (w->style & WS_GROUP)) break;
        --first;
    }
    std::vector<HWND> group;
    for (auto it = first; it != siblings.end(); ++it) {
        Window* w = Find(*it);
        // The first entry's own WS_GROUP opened the group and must not end it. A handle that Find
        // no longer knows is kept in the result, so callers look each one up again.
        if (it != first && w && (w->style & WS_GROUP)) break;
        group.push_back(*it);
    }
    return group;
}

// A check box; the manual kind leaves its state to the program.
class CheckBox : public QCheckBox {
  public:
    CheckBox(QWidget* parent, bool automatic) : QCheckBox(parent), automatic_(automatic) {}

  protected:
    // Qt calls this on a click, before it emits clicked. Leaving out the base call keeps the mark
    // as it was, while the click still reaches the parent as BN_CLICKED, and the program can then
    // set the mark with BM_SETCHECK.
    void nextCheckState() override {
        if (automatic_) QCheckBox::nextCheckState();
    }

  private:
    bool automatic_;
};

// A radio button; the automatic kind checks itself and clears the others of its group.
class RadioButton : public QRadioButton {
  public:
    RadioButton(QWidget* parent, bool automatic) : QRadioButton(parent), automatic_(automatic) {
        // Qt's own exclusion covers all radio buttons under one parent and knows nothing of
        // WS_GROUP. It would also refuse to uncheck the checked button of a set, so the
        // setChecked(false) calls in nextCheckState and in BM_SETCHECK would have no effect.
        setAutoExclusive(false);
    }

  protected:
    // Runs before Qt emits clicked, so the whole group is already settled when the parent gets
    // BN_CLICKED and asks for the states.
    void nextCheckState() override {
        if (!automatic_) return;
        HWND self = HandleOf(this);
        for (HWND other : GroupOf(self)) {
            Window* w = Find(other);
            if (!w || other == self || w->kind != Kind::Button) continue;
            uint32_t type = ButtonType(w->style);
            // Both radio kinds are cleared, also the manual ones, but a check box or push button
            // that lies in the same group keeps its state.
            if (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON)
                if (auto* radio = qobject_cast<QRadioButton*>(w->outer.data()))
                    radio->setChecked(false);
        }
        setChecked(true);
    }

  private:
    bool automatic_;
};

// Static texts, frames and rectangles; drawing outside paint messages shows over them.
class StaticControl : public QWidget {
  public:
    explicit StaticControl(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        HWND handle = HandleOf(this);
        Window* window = Find(handle);
        if (!window) return;
        QPainter painter(this);
        QRect box = rect();
        // The static's type is a number as well, so the masked value is compared whole here and
        // again for the text kinds below.
        switch (window->style & SS_TYPEMASK) {
            case SS_BLACKRECT:
                painter.fillRect(box, Qt::black);
                break;
            case SS_GRAYRECT:
                painter.fillRect(box, QColor(128, 128, 128));
                break;
            case SS_WHITERECT:
                painter.fillRect(box, Qt::white);
                break;
            case SS_BLACKFRAME:
                painter.setPen(Qt::black);
                // With a one-pixel pen drawRect covers one pixel more than the given width and
                // height. In a box 100 wide the rectangle is therefore made 99 wide and covers
                // pixels 0 to 99; without the adjustment the right and bottom edges would be
                // clipped away.
                painter.drawRect(box.adjusted(0, 0, -1, -1));
                break;
            case SS_GRAYFRAME:
                painter.setPen(QColor(128, 128, 128));
                painter.drawRect(box.adjusted(0, 0, -1, -1));
                break;
            case SS_WHITEFRAME:
                painter.setPen(Qt::white);
                painter.drawRect(box.adjusted(0, 0, -1, -1));
                break;
            default: {
                int flags = Qt::AlignTop;
                switch (window->style & SS_TYPEMASK) {
                    case SS_CENTER:
                        flags |= Qt::AlignHCenter | Qt::TextWordWrap;
                        break;
                    case SS_RIGHT:
                        flags |= Qt::AlignRight | Qt::TextWordWrap;
                        break;
                    case SS_LEFT:
                        flags |= Qt::AlignLeft | Qt::TextWordWrap;
                        break;
                    // The remaining kinds, such as SS_SIMPLE and SS_LEFTNOWORDWRAP, are drawn from
                    // the left without wrapping at words.
                    default:
                        flags |= Qt::AlignLeft;
                        break;
                }
                // The text is read from the Window at each paint, so SetControlText needs to do no
                // more than store it and ask for an update.
                QString text = (window->style & SS_NOPREFIX) ? ToQt(window->text)
                                                             : WithoutPrefix(window->text);
                painter.setPen(palette().color(QPalette::WindowText));
                painter.drawText(box, flags, text);
                break;
            }
        }
        // Comes last so that what was drawn outside paint messages lies over the text or frame.
        // SetControlText empties that image when the text changes.
        PaintRetained(painter, handle);
    }
};

// A list box. With LBS_WANTKEYBOARDINPUT each key typed in it is offered to its parent first
// (WM_VKEYTOITEM), which may take it (-2), leave it to the list (-1) or name the item to make
// current.
class ListBox : public QListWidget {
  public:
    using QListWidget::QListWidget;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        HWND handle = HandleOf(this);
        Window* window = Find(handle);
        if (window && (window->style & LBS_WANTKEYBOARDINPUT) && Find(window->parent)) {
            // The key goes alone in wParam. The lParam packs the list's handle in its low half and
            // the current row in its high half, 16 bits each. With no current row, currentRow() is
            // -1 and 0 is sent instead.
            const LRESULT answer = Deliver(
                window->parent, WM_VKEYTOITEM, static_cast<WPARAM>(VirtualKeyOf(event->key())),
                MAKELPARAM(static_cast<unsigned>(handle.value),
                           static_cast<unsigned>(std::max(0, currentRow()))));
            if (answer == -2) {
                event->accept();
                return;
            }
            // The answer is taken as a row only if the list has it; -1 and any other number fall
            // through to the list's normal key handling. The change of row made here is not
            // blocked, so with LBS_NOTIFY the parent gets LBN_SELCHANGE for it, as for a key the
            // list handles itself.
            if (answer >= 0 && answer < count()) {
                setCurrentRow(static_cast<int>(answer));
                event->accept();
                return;
            }
        }
        QListWidget::keyPressEvent(event);
    }
};

// Gives null when the widget is gone or is of another kind. The cast names QListWidget because
// ListBox declares no Q_OBJECT of its own.
QListWidget* List(Window& window) {
    return qobject_cast<QListWidget*>(window.outer.data());
}
QComboBox* Combo(Window& window) {
    return qobject_cast<QComboBox*>(window.outer.data());
}

// The lParam carries a pointer to zero-terminated UTF-8 text; zero stands for an empty string.
QString ItemText(LPARAM lParam) {
    return lParam ? QString::fromUtf8(reinterpret_cast<const char*>(lParam)) : QString();
}

// Case-blind search from the item after `start` round to `start` itself, as list boxes do.
int FindItem(const QStringList& items, WPARAM start, const QString& text, bool exact) {
    int count = static_cast<int>(items.size());
    if (count == 0) return -1;
    // A caller's -1 arrives as a huge unsigned number; going through intptr_t brings it back as
    // -1.
    int first = static_cast<int>(static_cast<intptr_t>(start));
    // Any start outside the list means a search from the top, the same as -1.
    if (first < -1 || first >= count) first = -1;
    for (int n = 1; n <= count; ++n) {
        // With 4 items and start 2 the rows are tried in the order 3, 0, 1, 2; with start -1 the
        // order is 0, 1, 2, 3. The start row comes last, so repeating a search from the last hit
        // steps on to the next match and returns the same row only when there is no other.
        int i = (first + n) % count;
        // An empty text is a prefix of every item, so a search that is not exact then returns the
        // row after the start.
        bool hit = exact ? items[i].compare(text, Qt::CaseInsensitive) == 0
                         : items[i].startsWith(text, Qt::CaseInsensitive);
        if (hit) return i;
    }
    return -1;
}

// Finds the place before the first item that sorts after the text, ignoring case, so equal texts
// keep the order in which they were added: "pear" put into "Apple", "Pear", "Plum" lands at 2. The
// result keeps the list sorted only if it was sorted before, and LB_INSERTSTRING and
// CB_INSERTSTRING can break that order.
int SortedPosition(const QStringList& items, const QString& text) {
    int i = 0;
    while (i < items.size() && items[i].compare(text, Qt::CaseInsensitive) <= 0) ++i;
    return i;
}

// Copies the texts so that FindItem and SortedPosition can serve list boxes and drop-down lists
// alike. The cost grows with the number of items for each search and each sorted insertion.
QStringList ListTexts(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

QStringList ComboTexts(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// Carries out one list message on the widget. The items live in the QListWidget alone, with no
// second copy in the Window. A message added to this switch must also be named in IsListMessage,
// or ControlMessage will not pass it on.
LRESULT ListMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
    QListWidget* list = List(window);
    if (!list) return LB_ERR;
    // The block lasts until the function returns. It silences the list widget's own signals, not
    // those of its model, which is a separate object, so the display still follows the changes.
    QSignalBlocker quiet(list);  // only the user's changes notify
    // Worked out for each message, though it means a row only where wParam is one. LB_ADDSTRING
    // ignores it, and the searches read wParam afresh as their start.
    int index = static_cast<int>(static_cast<intptr_t>(wParam));
    bool valid = index >= 0 && index < list->count();
    switch (message) {
        case LB_ADDSTRING: {
            QString text = ItemText(lParam);
            int at =
                (window.style & LBS_SORT) ? SortedPosition(ListTexts(list), text) : list->count();
            list->insertItem(at, text);
            return at;
        }
        case LB_INSERTSTRING: {
            // A row of -1 or one past the end appends. LBS_SORT is not looked at here; the caller
            // chooses the place.
            int at = index < 0 || index > list->count() ? list->count() : index;
            list->insertItem(at, ItemText(lParam));
            return at;
        }
        case LB_DELETESTRING:
            if (!valid) return LB_ERR;
            // takeItem takes the item out of the list and hands over its ownership, so it has to
            // be deleted here.
            delete list->takeItem(index);
            return list->count();
        case LB_RESETCONTENT:
            list->clear();
            return 0;
        case LB_SETCURSEL:
            // A row the list does not have, -1 included, clears the selection. The answer is
            // LB_ERR even when clearing was what the caller wanted.
            if (!valid) {
                list->setCurrentRow(-1);
                return LB_ERR;
            }
            list->setCurrentRow(index);
            return index;
        case LB_GETCURSEL:
            return list->currentRow() < 0 ? LB_ERR : list->currentRow();
        case LB_GETTEXT:
            if (!valid) return LB_ERR;
            // The lParam must point to a std::string, not to a character buffer; zero asks for the
            // length alone. The length returned is that of the converted std::string, so it can be
            // greater than the number of characters shown.
            if (lParam) *reinterpret_cast<std::string*>(lParam) = FromQt(list->item(index)->text());
            return static_cast<LRESULT>(FromQt(list->item(index)->text()).size());
        case LB_GETTEXTLEN:
            if (!valid) return LB_ERR;
            return static_cast<LRESULT>(FromQt(list->item(index)->text()).size());
        case LB_GETCOUNT:
            return list->count();
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
        case LB_SELECTSTRING: {
            // wParam is the row to start after. Only LB_FINDSTRINGEXACT compares whole texts;
            // LB_SELECTSTRING matches a prefix like LB_FINDSTRING and then makes the hit current.
            int found =
                FindItem(ListTexts(list), wParam, ItemText(lParam), message == LB_FINDSTRINGEXACT);
            if (found < 0) return LB_ERR;
            if (message == LB_SELECTSTRING) list->setCurrentRow(found);
            return found;
        }
        case LB_SETITEMDATA:
            if (!valid) return LB_ERR;
            list->item(index)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(lParam));
            return 0;
        case LB_GETITEMDATA:
            if (!valid) return LB_ERR;
            // An item that was never given data has an empty QVariant, which reads as 0.
            return static_cast<LRESULT>(list->item(index)->data(Qt::UserRole).toLongLong());
        default:
            return 0;
    }
}

// The counterpart of ListMessage for drop-down lists, with the same rules for rows, text pointers
// and item data. Its switch must agree with IsComboMessage.
LRESULT ComboMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
    QComboBox* combo = Combo(window);
    if (!combo) return CB_ERR;
    QSignalBlocker quiet(combo);
    int index = static_cast<int>(static_cast<intptr_t>(wParam));
    bool valid = index >= 0 && index < combo->count();
    switch (message) {
        case CB_ADDSTRING: {
            QString text = ItemText(lParam);
            int at = (window.style & CBS_SORT) ? SortedPosition(ComboTexts(combo), text)
                                               : combo->count();
            combo->insertItem(at, text);
            // QComboBox makes the first item put into an empty box current by itself. Setting -1
            // undoes that, so CB_GETCURSEL answers CB_ERR until something is picked. The signals
            // are blocked, so neither step reaches the parent.
            if (combo->count() == 1) combo->setCurrentIndex(-1);  // nothing chosen yet
            return at;
        }
        case CB_INSERTSTRING: {
            int at = index < 0 || index > combo->count() ? combo->count() : index;
            combo->insertItem(at, ItemText(lParam));
            if (combo->count() == 1) combo->setCurrentIndex(-1);
            return at;
        }
        case CB_DELETESTRING:
            if (!valid) return CB_ERR;
            combo->removeItem(index);
            return combo->count();
        case CB_RESETCONTENT:
            combo->clear();
            return 0;
        case CB_SETCURSEL:
            // As in the list box, an invalid row clears the choice and answers CB_ERR.
            combo->setCurrentIndex(valid ? index : -1);
            return valid ? index : CB_ERR;
        case CB_GETCURSEL:
            return combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
        case CB_GETLBTEXT:
            if (!valid) return CB_ERR;
            if (lParam) *reinterpret_cast<std::string*>(lParam) = FromQt(combo->itemText(index));
            return static_cast<LRESULT>(FromQt(combo->itemText(index)).size());
        case CB_GETLBTEXTLEN:
            if (!valid) return CB_ERR;
            return static_cast<LRESULT>(FromQt(combo->itemText(index)).size());
        case CB_GETCOUNT:
            return combo->count();
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
        case CB_SELECTSTRING: {
            int found = FindItem(ComboTexts(combo), wParam, ItemText(lParam),
                                 message == CB_FINDSTRINGEXACT);
            if (found < 0) return CB_ERR;
            if (message == CB_SELECTSTRING) combo->setCurrentIndex(found);
            return found;
        }
        case CB_SETITEMDATA:
            if (!valid) return CB_ERR;
            combo->setItemData(index, QVariant::fromValue<qlonglong>(lParam), Qt::UserRole);
            return 0;
        case CB_GETITEMDATA:
            if (!valid) return CB_ERR;
            return static_cast<LRESULT>(combo->itemData(index, Qt::UserRole).toLongLong());
        default:
            return 0;
    }
}

// Acts on whatever QAbstractButton the window has. A group box is of Kind::Button too but is no
// QAbstractButton, so it gets 0 for each of these messages.
LRESULT ButtonMessage(Window& window, UINT message, WPARAM wParam) {
    auto* button = qobject_cast<QAbstractButton*>(window.outer.data());
    if (!button) return 0;
    switch (message) {
        case BM_GETCHECK:
            // A push button cannot be checked and therefore reads as BST_UNCHECKED.
            return button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            // Any value other than BST_CHECKED clears the mark. Just this button changes, not the
            // rest of its group, and setChecked emits no clicked, so the parent is not notified.
            if (button->isCheckable()) button->setChecked(wParam == BST_CHECKED);
            return 0;
        case BM_CLICK:
            // Takes the same path as a user's click: nextCheckState first, then clicked and with
            // it BN_CLICKED. Qt ignores the call on a disabled button.
            button->click();
            return 0;
        default:
            return 0;
    }
}

bool IsButtonMessage(UINT message) {
    return message == BM_GETCHECK || message == BM_SETCHECK || message == BM_CLICK;
}
// Decides which messages ControlMessage hands to ListMessage. It must name the same messages as
// the switch there.
bool IsListMessage(UINT message) {
    switch (message) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
        case LB_DELETESTRING:
        case LB_RESETCONTENT:
        case LB_SETCURSEL:
        case LB_GETCURSEL:
        case LB_GETTEXT:
        case LB_GETTEXTLEN:
        case LB_GETCOUNT:
        case LB_SELECTSTRING:
        case LB_FINDSTRING:
        case LB_GETITEMDATA:
        case LB_SETITEMDATA:
        case LB_FINDSTRINGEXACT:
            return true;
        default:
            return false;
    }
}
// The same gate for ComboMessage, to be kept in step with its switch.
bool IsComboMessage(UINT message) {
    switch (message) {
        case CB_ADDSTRING:
        case CB_DELETESTRING:
        case CB_GETCOUNT:
        case CB_GETCURSEL:
        case CB_GETLBTEXT:
        case CB_GETLBTEXTLEN:
        case CB_INSERTSTRING:
        case CB_RESETCONTENT:
        case CB_FINDSTRING:
        case CB_SELECTSTRING:
        case CB_SETCURSEL:
        case CB_GETITEMDATA:
        case CB_SETITEMDATA:
        case CB_FINDSTRINGEXACT:
            return true;
        default:
            return false;
    }
}

// The style bits each control class knows: its own (the low half) and the window styles it
// acts on.
struct ControlStyles {
    // Bits 0 to 15, whose meaning depends on the control class.
    uint32_t own;
    // Bits 16 to 31, the window styles common to all classes.
    uint32_t window;
};
constexpr uint32_t CONTROL_WINDOW_STYLES =
    WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_GROUP | WS_TABSTOP;

// Reports the style bits and kinds the control class cannot show.
void CheckControlStyle(const std::string& kind, uint32_t style) {
    ControlStyles known{0, CONTROL_WINDOW_STYLES};
    bool typeKnown = true;
    if (kind == "BUTTON") {
        known.own = BS_TYPEMASK;
        uint32_t type = style & BS_TYPEMASK;
        // The values are tested one by one, since those in between, such as the three-state boxes,
        // have no widget here. MakeControl would turn them into push buttons, and this check
        // reports it.
        typeKnown = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_CHECKBOX ||
                    type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_GROUPBOX ||
                    type == BS_AUTORADIOBUTTON;
    } else if (kind == "STATIC") {
        known.own = SS_TYPEMASK | SS_NOPREFIX;
        uint32_t type = style & SS_TYPEMASK;
        // The rectangles and frames have consecutive numbers from SS_BLACKRECT (4) to
        // SS_WHITEFRAME (9). SS_ICON (3) falls into the gap before them and is reported.
        typeKnown = type <= SS_RIGHT || (type >= SS_BLACKRECT && type <= SS_WHITEFRAME) ||
                    type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
    } else if (kind == "LISTBOX") {
        known = {LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT,
                 CONTROL_WINDOW_STYLES | WS_BORDER | WS_VSCROLL};
    } else if (kind == "COMBOBOX") {
        // Only the list a user picks from; no box to type into.
        known = {CBS_DROPDOWNLIST | CBS_SORT, CONTROL_WINDOW_STYLES | WS_VSCROLL};
        // CBS_DROPDOWNLIST (3) is made of the bits of CBS_SIMPLE (1) and CBS_DROPDOWN (2), so both
        // must be set. CBS_DROPDOWN alone leaves 2 and is reported as an unknown kind.
        typeKnown = (style & CBS_DROPDOWNLIST) == CBS_DROPDOWNLIST;
    }
    if (!typeKnown) ReportUnsupported("control kind", kind + " of style " + Hex(style & 0xFFFF));
    // Each half of the style is held against its own mask, and what is left over is reported. A
    // push button with WS_CHILD and WS_VSCROLL leaves 0x00200000, the scroll bar bit, because only
    // list boxes and drop-down lists know that style.
    uint32_t unknown = (style & 0xFFFF & ~known.own) | (style & 0xFFFF0000 & ~known.window);
    if (unknown) ReportUnsupported("control style", kind + " " + Hex(unknown));
}

}  // namespace

// Sends a message to the code for the control's kind. Text and lifetime messages are the same for
// every kind and are dealt with first; whatever no branch takes is reported and answered with 0.
LRESULT ControlMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            SetControlText(window, lParam ? reinterpret_cast<const char*>(lParam) : "");
            return TRUE;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return DefWindowProc(window.handle, message, wParam, lParam);
        case WM_NULL:
        case WM_DESTROY:
            return 0;  // a control has nothing to do at its end
        default:
            break;
    }
    // Kind and message are tested together, so a list message sent to a button ends in the report
    // below instead of being taken for something else.
    if (window.kind == Kind::Button && IsButtonMessage(message))
        return ButtonMessage(window, message, wParam);
    if (window.kind == Kind::ListBox && IsListMessage(message))
        return ListMessage(window, message, wParam, lParam);
    if (window.kind == Kind::ComboBox && IsComboMessage(message))
        return ComboMessage(window, message, wParam, lParam);
    ReportUnsupported("control message", Hex(message) + " to a " + window.className + " control");
    return 0;
}

void SetControlText(Window& window, const std::string& text) {
    // Stored before the widget is looked at, so the text is kept even when the widget is gone. For
    // list boxes and drop-down lists this is all that happens.
    window.text = text;
    QWidget* widget = window.outer;
    if (!widget) return;
    switch (window.kind) {
        case Kind::Button:
            // Group boxes share Kind::Button with the real buttons but show their text as a title,
            // so the widget's type decides.
            if (auto* box = qobject_cast<QGroupBox*>(widget)) {
                box->setTitle(ToQt(text));
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                // Qt derives a shortcut from the letter after an ampersand each time the text is
                // set, so the shortcut has to be cleared after this call and again for every new
                // text.
                button->setText(ToQt(text));
                // Outside dialogs an underlined letter is a mark, not a shortcut.
                if (!InDialog(window.handle)) button->setShortcut(QKeySequence());
            }
            break;
        case Kind::Static:
            // A new text repaints the field: what was drawn into it before is gone.
            window.retained = QImage();
            if (Observer* observer = Watching()) observer->OnInvalidate(window.handle);
            widget->update();
            break;
        default:
            break;
    }
}

// Builds the widget, then its Window entry, then the connections that turn Qt signals into
// notifications. Returns 0, with nothing created, when the parent has no client area or the class
// is unknown.
HWND MakeControl(HWND parent, const std::string& className, const std::string& text, uint32_t style,
                 const QRect& rect, int id, const QFont& font) {
    Window* parentWindow = Find(parent);
    if (!parentWindow || !parentWindow->client) return 0;
    QWidget* host = parentWindow->client;
    std::string kind = Upper(className);
    Kind controlKind;
    QWidget* widget = nullptr;
    // Differs from rect only for a drop-down list, whose closed height is worked out below.
    QRect place = rect;
    bool inDialog = parentWindow->kind == Kind::Dialog;
    if (kind == "BUTTON") {
        controlKind = Kind::Button;
        switch (ButtonType(style)) {
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
                widget = new CheckBox(host, ButtonType(style) == BS_AUTOCHECKBOX);
                break;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON:
                widget = new RadioButton(host, ButtonType(style) == BS_AUTORADIOBUTTON);
                break;
            case BS_GROUPBOX: {
                auto* box = new QGroupBox(host);
                box->setAttribute(Qt::WA_TransparentForMouseEvents);
                box->setFocusPolicy(Qt::NoFocus);
                widget = box;
                break;
            }
            // Every button type without a case of its own becomes a push button.
            default: {
                auto* button = new QPushButton(host);
                button->setAutoDefault(inDialog);
                // The default button answers Enter in a dialog; DialogWidget::keyPressEvent looks
                // for it before it falls back to IDOK.
                button->setDefault(inDialog && ButtonType(style) == BS_DEFPUSHBUTTON);
                widget = button;
                break;
            }
        }
        // A group box already has its policy. Other buttons can be reached with Tab only inside a
        // dialog and with WS_TABSTOP; elsewhere they take the focus by a click.
        if (ButtonType(style) != BS_GROUPBOX)
            widget->setFocusPolicy(inDialog && (style & WS_TABSTOP) ? Qt::StrongFocus
                                                                    : Qt::ClickFocus);
    } else if (kind == "STATIC") {
        controlKind = Kind::Static;
        widget = new StaticControl(host);
        widget->setFocusPolicy(Qt::NoFocus);
    } else if (kind == "LISTBOX") {
        controlKind = Kind::ListBox;
        auto* list = new ListBox(host);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                              : Qt::ScrollBarAlwaysOff);
        if (!(style & WS_BORDER)) list->setFrameShape(QFrame::NoFrame);
        list->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        widget = list;
    } else if (kind == "COMBOBOX") {
        controlKind = Kind::ComboBox;
        auto* combo = new QComboBox(host);
        combo->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        // The template gives the height with the list dropped down; closed, it is one line.
        QFontMetrics metrics(font);
        int closed = metrics.height() + 8;
        // With a line height of 16 and a template height of 104 the closed box is 24 high, and
        // (104 - 24) / 16 gives 5 visible items. A template no higher than the closed box still
        // gets one.
        combo->setMaxVisibleItems(std::max(1, (rect.height() - closed) / metrics.height()));
        place.setHeight(closed);
        widget = combo;
    } else {
        ReportUnsupported("control class", className);
        return 0;
    }
    CheckControlStyle(kind, style);
    Window& window = AddWindow(controlKind);
    HWND handle = window.handle;
    window.className = kind;
    window.style = style;
    window.id = id;
    window.parent = parent;
    window.outer = widget;
    window.client = widget;
    // Children are kept in the order of creation. GroupOf, FirstTabStop and GetDlgItem walk them
    // in that order, so the order of the controls in a template sets the groups, the first focus
    // and which of two equal ids is found.
    parentWindow->children.push_back(handle);
    // The widgets find their Window through HandleOf, which their paint and key handlers need.
    Bind(widget, handle);
    widget->setFont(font);
    widget->setGeometry(place);
    // Comes after parent and outer are set, since it reads both: outer to reach the widget and
    // parent to decide about shortcuts.
    SetControlText(window, text);

    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // The signals are connected after the set-up, so creation itself notifies nobody. The
        // handlers keep the handle and not a pointer to the Window, which may be gone by then.
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [handle] { Notify(handle, BN_CLICKED); });
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        // Without LBS_NOTIFY the parent hears of neither changes nor double clicks and has to ask
        // with LB_GETCURSEL.
        if (style & LBS_NOTIFY) {
            QObject::connect(list, &QListWidget::currentRowChanged, list,
                             [handle](int) { Notify(handle, LBN_SELCHANGE); });
            QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                             [handle](QListWidgetItem*) { Notify(handle, LBN_DBLCLK); });
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // Qt emits activated when the user picks an item, even the one already current, and not
        // when the program sets the index.
        QObject::connect(combo, &QComboBox::activated, combo,
                         [handle](int) { Notify(handle, CBN_SELCHANGE); });
    }
    if (style & WS_DISABLED) widget->setEnabled(false);
    // Group boxes and frames lie under the controls they surround.
    if (qobject_cast<QGroupBox*>(widget) ||
        (controlKind == Kind::Static && (style & SS_TYPEMASK) >= SS_BLACKRECT &&
         (style & SS_TYPEMASK) <= SS_WHITEFRAME)) {
        widget->lower();
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Said outright for both cases, because Qt leaves a widget added to a parent already on screen
    // hidden until it is shown.
    widget->setVisible(style & WS_VISIBLE);
    return handle;
}

}  // namespace ui::detail
