// The test hooks: answers, actions like a person's, and reading back what windows show.
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

#include "platform/ui/internal.h"

using namespace ui_detail;

namespace uitest {

namespace {

// Drives windows from code and reads back what they show. Answers and dialog actions are queued in
// state shared with the window layer before the code that opens a box or dialog runs, and the
// records are read from that state afterwards. Calls that act on a window look its handle up with
// Find first and do nothing, or return an empty value, when it is unknown. Button clicks and
// selections take effect before the call returns, while typed keys and RunAfter tasks wait for the
// event loop, so ProcessEvents or RunFor has to follow them.
const char* const ID_PROPERTY = "ktprog.command";

// Walks the menus depth first and keeps only the leaves, in menu order: an item Open in a menu
// File becomes "File/Open", and File itself gets no entry. Separators count as leaves and are
// listed too.
void CollectActions(const QList<QAction*>& actions, const std::string& prefix,
                    std::vector<std::pair<std::string, QAction*>>& out) {
    for (QAction* action : actions) {
        if (action->menu()) {
            CollectActions(action->menu()->actions(), prefix + FromQt(action->text()) + "/", out);
        } else {
            out.emplace_back(prefix + FromQt(action->text()), action);
        }
    }
}

std::vector<std::pair<std::string, QAction*>> MenuActions(HWND window) {
    std::vector<std::pair<std::string, QAction*>> actions;
    Window* w = Find(window);
    if (!w || !w->outer) return actions;
    // The search stops at direct children, so a menu bar that belongs to a window nested deeper is
    // not taken for this window's own.
    QMenuBar* bar = w->outer->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar) CollectActions(bar->actions(), "", actions);
    return actions;
}

}  // namespace

void Install() {
    S().hooked = true;
}

void Reset() {
    ResetState();
}

// Each call appends, so a test can line up several answers before the boxes open.
void AnswerMessageBox(int answer) {
    S().messageBoxAnswers.push_back(answer);
}

const std::vector<MessageBoxRecord>& MessageBoxes() {
    return S().messageBoxes;
}

// An empty optional is queued like a path and takes its own place in the order.
void AnswerFileDialog(std::optional<std::string> path) {
    S().fileAnswers.push_back(std::move(path));
}

const std::vector<FileDialogRecord>& FileDialogs() {
    return S().fileDialogs;
}

void ActInNextDialog(std::function<void(HWND)> action) {
    S().dialogActions.push_back(std::move(action));
}

void RunSoon(std::function<void()> task) {
    RunTask(std::move(task));
}

void RunAfter(int milliseconds, std::function<void()> task) {
    QTimer::singleShot(milliseconds, qApp,
                       [task = std::move(task), generation = S().taskGeneration]() mutable {
                           // The generation is compared when the timer fires, so a task scheduled
                           // before taskGeneration changed is dropped instead of running against
                           // the new state.
                           if (generation == S().taskGeneration) RunTask(std::move(task));
                       });
}

void ProcessEvents() {
    QCoreApplication::processEvents();
}

// Blocks the caller for the whole time but keeps timers, posted keys and paints going through a
// nested event loop; ProcessEvents handles only what is already pending.
void RunFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void Click(HWND control) {
    Window* window = Find(control);
    if (!window) return;
    // click() runs the button's handlers before it returns and does nothing on a disabled button.
    // A handle that is not a button gives a null cast and is ignored.
    if (auto* button = qobject_cast<QAbstractButton*>(window->outer.data())) button->click();
}

void SelectItem(HWND list, int index) {
    Window* window = Find(list);
    if (!window) return;
    if (auto* listBox = qobject_cast<QListWidget*>(window->outer.data())) {
        {
            // With the signals blocked the change of row cannot be reported by the widget as well,
            // so the Notify below is the only notification sent from here.
            QSignalBlocker quiet(listBox);
            listBox->setCurrentRow(index);
        }
        // A list box without LBS_NOTIFY changes its selection silently; the combo box branch has
        // no such condition.
        if (window->style & LBS_NOTIFY) Notify(list, LBN_SELCHANGE);
    } else if (auto* combo = qobject_cast<QComboBox*>(window->outer.data())) {
        {
            QSignalBlocker quiet(combo);
            combo->setCurrentIndex(index);
        }
        Notify(list, CBN_SELCHANGE);
    }
}

void DoubleClickItem(HWND list, int index) {
    SelectItem(list, index);
    // Looked up again because the selection notification runs program code, which may have
    // destroyed the list.
    Window* window = Find(list);
    if (!window) return;
    if (window->kind == Kind::ListBox && (window->style & LBS_NOTIFY)) Notify(list, LBN_DBLCLK);
    if (window->kind == Kind::ComboBox) Notify(list, CBN_DBLCLK);
}

void TypeKey(HWND window, int virtualKey, const std::string& text, int modifiers) {
    Window* w = Find(window);
    if (!w || !w->client) return;
    QWidget* target = w->client;
    QWidget* focus = QApplication::focusWidget();
    // Keys go to the focused widget if it lies within this window, such as a list box in a dialog;
    // with the focus elsewhere they go to the client widget.
    if (focus && w->outer && (focus == w->outer || w->outer->isAncestorOf(focus))) target = focus;
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & MK_SHIFT) qtModifiers |= Qt::ShiftModifier;
    if (modifiers & MK_CONTROL) qtModifiers |= Qt::ControlModifier;
    if (modifiers & MK_ALT) qtModifiers |= Qt::AltModifier;
    int key = QtKeyOf(virtualKey);
    // Posted events belong to Qt's queue, which deletes them after delivery, so they must come
    // from new. Nothing has been typed yet when this function returns.
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyPress, key, qtModifiers, ToQt(text)));
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyRelease, key, qtModifiers, ToQt(text)));
}

void ClickAt(HWND window, int x, int y) {
    Window* w = Find(window);
    if (!w || !w->client) return;
    // Guarded, because the handler of the press may delete the widget before the release is sent.
    QPointer<QWidget> target = w->client;
    QPointF local(x, y);
    QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    if (!target) return;
    // The button that changed is the left one, but none is held any more, hence NoButton as the
    // state after the release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void ScrollBarAction(HWND window, int bar, int code, int position) {
    Window* w = Find(window);
    // The test of `bar` comes before it is used as an index into bars.
    if (!w || (bar != SB_HORZ && bar != SB_VERT) || !w->bars[bar]) return;
    QScrollBar* scrollBar = w->bars[bar];
    QAbstractSlider::SliderAction action;
    // The named codes become slider actions, so the bar moves itself within its range and
    // `position` is ignored. Any other code is delivered as a scroll message with `position` in
    // the low half of the long parameter, and the bar is not touched here.
    switch (code) {
        case SB_LINEUP:
            action = QAbstractSlider::SliderSingleStepSub;
            break;
        case SB_LINEDOWN:
            action = QAbstractSlider::SliderSingleStepAdd;
            break;
        case SB_PAGEUP:
            action = QAbstractSlider::SliderPageStepSub;
            break;
        case SB_PAGEDOWN:
            action = QAbstractSlider::SliderPageStepAdd;
            break;
        case SB_TOP:
            action = QAbstractSlider::SliderToMinimum;
            break;
        case SB_BOTTOM:
            action = QAbstractSlider::SliderToMaximum;
            break;
        default:
            // The thumb: what dragging it sends.
            Deliver(window, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code),
                    MAKELPARAM(static_cast<unsigned>(position), 0));
            return;
    }
    scrollBar->triggerAction(action);
}

void CloseFromTitleBar(HWND window) {
    Window* w = Find(window);
    if (w && w->outer) w->outer->close();
}

bool ChooseMenuItem(HWND window, int id) {
    for (auto& [path, action] : MenuActions(window)) {
        QVariant value = action->property(ID_PROPERTY);
        // isValid() matters for id 0: an action without the property, such as a separator, would
        // otherwise convert to 0 and match.
        if (value.isValid() && value.toInt() == id) {
            action->trigger();
            // Leaves the loop at once, since the handler may have rebuilt the menu and the
            // remaining pointers may be stale.
            return true;
        }
    }
    return false;
}

std::vector<DrawRecord> RetainedDrawing(HWND window) {
    Window* w = Find(window);
    return w ? w->retainedDrawing : std::vector<DrawRecord>();
}

std::vector<DrawRecord> LastPaint(HWND window) {
    Window* w = Find(window);
    return w ? w->lastPaint : std::vector<DrawRecord>();
}

CaretState Caret() {
    const CaretData& caret = S().caret;
    CaretState state;
    state.owner = caret.owner;
    state.x = caret.rect.x();
    state.y = caret.rect.y();
    state.width = caret.rect.width();
    state.height = caret.rect.height();
    // Both conditions are needed: a caret with an owner but a hideCount of 1 is reported as not
    // shown.
    state.shown = caret.owner && caret.hideCount == 0;
    return state;
}

std::vector<MenuEntry> MenuEntries(HWND window) {
    std::vector<MenuEntry> entries;
    for (auto& [path, action] : MenuActions(window)) {
        QVariant value = action->property(ID_PROPERTY);
        // An entry without a command id reports 0; separators keep their place in the list and are
        // told apart by the flag.
        entries.push_back({path, value.isValid() ? value.toInt() : 0, action->isSeparator()});
    }
    return entries;
}

const std::vector<UINT>& Beeps() {
    return S().beeps;
}

HCURSOR CurrentCursor() {
    return S().cursor;
}

std::vector<std::string> ListItems(HWND list) {
    std::vector<std::string> items;
    Window* w = Find(list);
    if (!w) return items;
    if (auto* listBox = qobject_cast<QListWidget*>(w->outer.data()))
        for (int i = 0; i < listBox->count(); ++i)
            items.push_back(FromQt(listBox->item(i)->text()));
    if (auto* combo = qobject_cast<QComboBox*>(w->outer.data()))
        for (int i = 0; i < combo->count(); ++i) items.push_back(FromQt(combo->itemText(i)));
    return items;
}

void RecordMessages(bool on) {
    S().recordMessages = on;
    // Only switching on clears the list, so the messages can still be read after recording is
    // switched off.
    if (on) S().messages.clear();
}

const std::vector<MessageRecord>& Messages() {
    return S().messages;
}

COLORREF PixelAt(HWND window, int x, int y) {
    Window* w = Find(window);
    if (!w || !w->client) return 0;
    QImage image = w->client->grab().toImage();
    // A point outside the picture gives 0, which is also the value of black.
    if (!image.rect().contains(x, y)) return 0;
    return FromColor(image.pixelColor(x, y));
}

COLORREF ScreenPixelAt(HWND window, int x, int y) {
    Window* w = Find(window);
    if (!w || !w->client) return 0;
    QWidget* top = w->client->window();
    QPoint at = w->client->mapTo(top, QPoint(x, y));
    // Unlike PixelAt, which has the widget draw itself into a picture, this reads one pixel from
    // the screen, at a position relative to the top-level window.
    QScreen* screen = top->screen();
    if (!screen) return 0;
    QImage image = screen->grabWindow(top->winId(), at.x(), at.y(), 1, 1).toImage();
    return image.isNull() ? 0 : FromColor(image.pixelColor(0, 0));
}

bool SaveWindowImage(HWND window, const std::string& path) {
    Window* w = Find(window);
    if (!w || !w->outer) return false;
    // Takes the outer widget, so a menu bar is in the picture too. The format is PNG whatever the
    // path ends in, and a failed write returns false.
    return w->outer->grab().save(ToQt(path), "PNG");
}

SIZE TextSizeInControl(HWND control, const std::string& text) {
    Window* w = Find(control);
    if (!w || !w->outer) return SIZE();
    // TextSingleLine measures line breaks as blanks, so the height is that of one line.
    QSize size = QFontMetrics(w->outer->font()).size(Qt::TextSingleLine, ToQt(text));
    return {size.width(), size.height()};
}

}  // namespace uitest
