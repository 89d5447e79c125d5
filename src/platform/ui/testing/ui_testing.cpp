// The test harness: an observer of the layer that answers and records, actions like a
// person's, and reading back what windows show.
#include "platform/ui/testing/ui_testing.h"

#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <deque>
#include <map>
#include <utility>

#include "internal.h"

using namespace ui::detail;

namespace uitest {

namespace {

// Answers the window layer's questions in place of a person and records what it reports, while
// free functions drive the windows and read them back. A single Harness, made known to the layer
// by Install, holds the queued answers and the records. Answers and dialog actions must be queued
// before the code that opens the box or dialog runs, and each is used once, in order. Tasks go
// through the event loop by way of RunTask and are tied to a generation, so those left from before
// a Reset do not run. Most readers take a handle and return an empty or zero value when it is
// unknown.
const char* const ID_PROPERTY = "ktprog.command";

// Picks the answer for a box nobody prepared one for. The caller masks the style first, so
// MB_YESNO combined with an icon flag still arrives as MB_YESNO and gives IDYES.
int FirstButton(UINT type) {
    switch (type) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return IDYES;
        case MB_RETRYCANCEL:
            return IDRETRY;
        default:
            return IDOK;
    }
}

class Harness : public ui::Observer {
  public:
    bool AnswerMessageBox(const ui::MessageBoxRequest& box, int& answer) override {
        answer = FirstButton(box.style & MB_TYPEMASK);
        // A queued answer replaces the default and is used up; with the queue empty the box still
        // gets an answer, so a test does not hang on it.
        if (!messageBoxAnswers.empty()) {
            answer = messageBoxAnswers.front();
            messageBoxAnswers.pop_front();
        }
        // Recorded after the answer is settled, so the record holds the value really given. The
        // owner's visibility is taken now, because it may change before the test looks.
        messageBoxes.push_back(
            {box.owner, box.text, box.caption, box.style, answer, IsVisible(box.owner)});
        return true;
    }

    bool AnswerFileDialog(const ui::FileDialogRequest& request,
                          std::optional<std::string>& chosen) override {
        fileDialogs.push_back(request);
        // Cleared first: with no answer queued, the dialog ends with no path, the same as when an
        // empty optional was queued.
        chosen.reset();
        if (!fileAnswers.empty()) {
            chosen = std::move(fileAnswers.front());
            fileAnswers.pop_front();
        }
        return true;
    }

    // Takes one action per dialog, in opening order, so a second dialog opened by the first one's
    // action gets the next in the queue. A dialog that finds the queue empty is left alone.
    void OnModalDialog(HWND dialog) override {
        if (dialogActions.empty()) return;
        std::function<void(HWND)> action = std::move(dialogActions.front());
        dialogActions.pop_front();
        // The action is posted, not called, so it runs from the event loop after this callback has
        // returned.
        RunSoon([dialog, action = std::move(action)] {
            // The dialog may have closed between posting and running; the action is then used up
            // without being called.
            if (IsWindow(dialog)) action(dialog);
        });
    }

    void OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (recordMessages) messages.push_back({window, message, wParam, lParam});
    }

    // Emptying the list at the start of a paint keeps lastPaint to the drawing of one paint
    // instead of a growing history.
    void OnPaintBegin(HWND window) override { lastPaint[window].clear(); }

    // Drawing inside a paint and drawing outside it are kept apart: the next OnPaintBegin drops
    // the first, OnInvalidate the second.
    void OnDraw(HWND window, const DrawRecord& drawn, bool inPaint) override {
        (inPaint ? lastPaint : retained)[window].push_back(drawn);
    }

    // Drawing done outside a paint does not survive a repaint, so it is forgotten here. lastPaint
    // stays readable until the next paint begins.
    void OnInvalidate(HWND window) override { retained.erase(window); }

    // Without this the records would stay in both maps under a handle whose window is gone.
    void OnDestroyed(HWND window) override {
        retained.erase(window);
        lastPaint.erase(window);
    }

    void OnBeep(UINT type) override { beeps.push_back(type); }

    void OnWindowSystemServed() override { ++servings; }

    void OnScreenSaverHeld(bool held) override { screenSaverHeld = held; }

    void OnUnsupported(const std::string& what) override { unsupported.push_back(what); }

    std::deque<int> messageBoxAnswers;
    std::vector<MessageBoxRecord> messageBoxes;
    // An entry holding no path is an answer too, which is why the elements are optional.
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<FileDialogRecord> fileDialogs;
    std::deque<std::function<void(HWND)>> dialogActions;
    std::vector<UINT> beeps;
    int servings = 0;
    bool screenSaverHeld = false;
    bool recordMessages = false;
    std::vector<MessageRecord> messages;
    std::map<HWND, std::vector<DrawRecord>> retained;
    std::map<HWND, std::vector<DrawRecord>> lastPaint;
    std::vector<std::string> unsupported;
};

// Made on first use and kept at one address until the program ends, so the pointer handed to
// SetObserver stays good.
Harness& TheHarness() {
    static Harness harness;
    return harness;
}

// Posted to the event loop; dropped after a reset, held back while UpdateWindow lets a window
// come onto the screen, and, like a person's input, while a procedure holds the thread.
void RunTask(std::function<void()> task) {
    // A queued call is never run on the spot, even from the same thread, so the caller always
    // finishes its own step first.
    QMetaObject::invokeMethod(
        qApp,
        [task = std::move(task), generation = S().generation]() mutable {
            State& s = S();
            // Has to come before the repost below: posting again captures the current generation,
            // which would let a stale task pass as a new one.
            if (generation != s.generation) return;
            if (s.awaitingExposure) {
                // Goes to the back of the event queue and tries again on a later turn, until
                // awaitingExposure is off.
                RunTask(std::move(task));
                return;
            }
            if (s.serving) {
                DeferTask(std::move(task));
                return;
            }
            task();
        },
        Qt::QueuedConnection);
}

// Joins the texts of the enclosing menus with slashes: Open inside Recent inside File gives
// "File/Recent/Open". A menu without items adds nothing.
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
    // The outer widget can be gone while the window is still found, so both are checked.
    if (!w || !w->outer) return actions;
    QMenuBar* bar = w->outer->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar) CollectActions(bar->actions(), "", actions);
    return actions;
}

}  // namespace

void Install() {
    ui::SetObserver(&TheHarness());
}

// The harness is renewed second, so whatever RenewState reports to the observer is wiped as well.
// It is assigned in place, so references from Messages() or Beeps() stay valid and now see empty
// lists.
void Reset() {
    RenewState();
    TheHarness() = Harness();
}

void AnswerMessageBox(int answer) {
    TheHarness().messageBoxAnswers.push_back(answer);
}

// A reference to the live list: boxes opened later show up in it, so a test that compares before
// and after needs a copy.
const std::vector<MessageBoxRecord>& MessageBoxes() {
    return TheHarness().messageBoxes;
}

void AnswerFileDialog(std::optional<std::string> path) {
    TheHarness().fileAnswers.push_back(std::move(path));
}

const std::vector<FileDialogRecord>& FileDialogs() {
    return TheHarness().fileDialogs;
}

void ActInNextDialog(std::function<void(HWND)> action) {
    TheHarness().dialogActions.push_back(std::move(action));
}

void RunSoon(std::function<void()> task) {
    RunTask(std::move(task));
}

void RunAfter(int milliseconds, std::function<void()> task) {
    QTimer::singleShot(milliseconds, qApp,
                       [task = std::move(task), generation = S().generation]() mutable {
                           // Checked here as well as in RunTask, because RunTask captures the
                           // generation only when called and would take an old task for a current
                           // one.
                           if (generation == S().generation) RunTask(std::move(task));
                       });
}

void ProcessEvents() {
    QCoreApplication::processEvents();
}

// Returns only when the time is up, however early the awaited work is done.
void RunFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void Click(HWND control) {
    Window* window = Find(control);
    if (!window) return;
    if (auto* button = qobject_cast<QAbstractButton*>(window->outer.data())) button->click();
}

void SelectItem(HWND list, int index) {
    Window* window = Find(list);
    if (!window) return;
    if (auto* listBox = qobject_cast<QListWidget*>(window->outer.data())) {
        {
            // Keeps the widget's own change signal from reaching its handlers, so the program
            // hears of the selection once, through Notify.
            QSignalBlocker quiet(listBox);
            listBox->setCurrentRow(index);
        }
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
    // The first click's notification may have closed the dialog, so the pointer is fetched afresh.
    Window* window = Find(list);
    if (!window) return;
    if (window->kind == Kind::ListBox && (window->style & LBS_NOTIFY)) Notify(list, LBN_DBLCLK);
    // A combo box is told of the double click whatever its style; a list box needs LBS_NOTIFY.
    if (window->kind == Kind::ComboBox) Notify(list, CBN_DBLCLK);
}

void TypeKey(HWND window, int virtualKey, const std::string& text, int modifiers) {
    Window* w = Find(window);
    if (!w || !w->client) return;
    QWidget* target = w->client;
    QWidget* focus = QApplication::focusWidget();
    // A focused child, such as a list box in a dialog, gets the keys itself; when another window
    // has the focus, the client widget does.
    if (focus && w->outer && (focus == w->outer || w->outer->isAncestorOf(focus))) target = focus;
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & MK_SHIFT) qtModifiers |= Qt::ShiftModifier;
    if (modifiers & MK_CONTROL) qtModifiers |= Qt::ControlModifier;
    if (modifiers & MK_ALT) qtModifiers |= Qt::AltModifier;
    int key = QtKeyOf(virtualKey);
    // Qt takes over the posted events and deletes them after delivery. The press is queued ahead
    // of the release, and neither arrives before the event loop runs.
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyPress, key, qtModifiers, ToQt(text)));
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyRelease, key, qtModifiers, ToQt(text)));
}

void ClickAt(HWND window, int x, int y, bool twice) {
    Window* w = Find(window);
    if (!w || !w->client) return;
    QPointer<QWidget> target = w->client;
    QPointF local(x, y);
    QPointF global = target->mapToGlobal(local);
    // A double click reaches a widget as press, release, double click, release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
        // A single click leaves the loop here, after one press and one release.
        if (type == QEvent::MouseButtonDblClick && !twice) break;
        QMouseEvent press(type, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // Checked after every event, because a handler may delete the widget; the rest of the
        // click is then dropped.
        if (!target) return;
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        if (!target) return;
    }
}

void ScrollBarAction(HWND window, int bar, int code, int position) {
    Window* w = Find(window);
    // The order matters: `bar` is an index, so it is tested before bars is read. A window without
    // that bar is left alone.
    if (!w || (bar != SB_HORZ && bar != SB_VERT) || !w->bars[bar]) return;
    QScrollBar* scrollBar = w->bars[bar];
    QAbstractSlider::SliderAction action;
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
    // Moves the bar as its arrows or trough would, stopping at its limits.
    scrollBar->triggerAction(action);
}

void CloseFromTitleBar(HWND window) {
    Window* w = Find(window);
    if (w && w->outer) w->outer->close();
}

// The result tells whether an item with this id was found and triggered, not what its handler did.
bool ChooseMenuItem(HWND window, int id) {
    for (auto& [path, action] : MenuActions(window)) {
        QVariant value = action->property(ID_PROPERTY);
        // An action that carries no id would read as 0, so it is ruled out before the comparison.
        if (value.isValid() && value.toInt() == id) {
            action->trigger();
            return true;
        }
    }
    return false;
}

std::vector<DrawRecord> RetainedDrawing(HWND window) {
    const auto& retained = TheHarness().retained;
    auto it = retained.find(window);
    return it == retained.end() ? std::vector<DrawRecord>() : it->second;
}

std::vector<DrawRecord> LastPaint(HWND window) {
    const auto& painted = TheHarness().lastPaint;
    auto it = painted.find(window);
    return it == painted.end() ? std::vector<DrawRecord>() : it->second;
}

CaretState Caret() {
    const CaretData& caret = S().caret;
    CaretState state;
    state.owner = caret.owner;
    state.x = caret.rect.x();
    state.y = caret.rect.y();
    state.width = caret.rect.width();
    state.height = caret.rect.height();
    // A caret is shown only with an owner and a hideCount of exactly 0.
    state.shown = caret.owner && caret.hideCount == 0;
    return state;
}

std::vector<MenuEntry> MenuEntries(HWND window) {
    std::vector<MenuEntry> entries;
    for (auto& [path, action] : MenuActions(window)) {
        QVariant value = action->property(ID_PROPERTY);
        entries.push_back({path, value.isValid() ? value.toInt() : 0, action->isSeparator()});
    }
    return entries;
}

const std::vector<UINT>& Beeps() {
    return TheHarness().beeps;
}

// Counts since the last Reset.
int WindowSystemServings() {
    return TheHarness().servings;
}

bool ScreenSaverHeld() {
    return TheHarness().screenSaverHeld;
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

std::string WindowText(HWND window) {
    return TextOf(window);
}

std::string ItemText(HWND dialog, int id) {
    return TextOf(GetDlgItem(dialog, id));
}

// A window with a parent answers with it, any other with its owner, so a dialog without a parent
// leads to the window that owns it.
HWND Parent(HWND window) {
    Window* w = Find(window);
    if (!w) return 0;
    return w->parent ? w->parent : w->owner;
}

int ControlId(HWND window) {
    Window* w = Find(window);
    return w ? w->id : 0;
}

// Qt counts a widget as visible only when its ancestors are shown too; one merely covered by
// another window still counts.
bool IsVisible(HWND window) {
    Window* w = Find(window);
    return w && w->outer && w->outer->isVisible();
}

// Also false for an enabled control inside a disabled window, since Qt passes the disabled state
// down to children.
bool IsEnabled(HWND window) {
    Window* w = Find(window);
    return w && w->outer && w->outer->isEnabled();
}

int ScrollPos(HWND window, int bar) {
    Window* w = Find(window);
    if (!w || (bar != SB_HORZ && bar != SB_VERT) || !w->bars[bar]) return 0;
    return w->bars[bar]->value();
}

BarRange ScrollRange(HWND window, int bar) {
    Window* w = Find(window);
    if (!w || (bar != SB_HORZ && bar != SB_VERT) || !w->bars[bar]) return {};
    // These are the lowest and highest values ScrollPos can return; the page size is not included.
    return {w->bars[bar]->minimum(), w->bars[bar]->maximum()};
}

std::string ClipboardText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? FromQt(clipboard->text()) : std::string();
}

std::string ToolTip(HWND window) {
    Window* w = Find(window);
    if (!w || !w->outer) return {};
    return FromQt(w->outer->toolTip());
}

std::string ItemToolTip(HWND list, int index) {
    Window* w = Find(list);
    if (!w || index < 0) return {};
    QVariant tip;
    if (auto* listBox = qobject_cast<QListWidget*>(w->outer.data())) {
        // The index is tested first because item() returns null past the end of the list.
        if (index >= listBox->count()) return {};
        tip = listBox->item(index)->data(Qt::ToolTipRole);
    } else if (auto* combo = qobject_cast<QComboBox*>(w->outer.data())) {
        if (index >= combo->count()) return {};
        tip = combo->itemData(index, Qt::ToolTipRole);
    }
    // An item without a tip, or a handle that is neither kind of list, leaves an invalid QVariant,
    // which converts to empty text.
    return FromQt(tip.toString());
}

void RecordMessages(bool on) {
    Harness& harness = TheHarness();
    harness.recordMessages = on;
    // Starting again begins a fresh list, while stopping leaves the recorded messages to be read.
    if (on) harness.messages.clear();
}

const std::vector<MessageRecord>& Messages() {
    return TheHarness().messages;
}

// Holds the QImage behind a pointer, so the class can be declared without the type being complete.
struct WindowPicture::Image {
    QImage image;
};

// Takes the picture once; later changes in the window do not reach it. For an unknown window the
// image stays null, its rectangle contains no point, and At returns 0 throughout.
WindowPicture::WindowPicture(HWND window) : image_(std::make_unique<Image>()) {
    Window* w = Find(window);
    if (w && w->client) image_->image = w->client->grab().toImage();
}

// Defined here, where Image is complete, because unique_ptr needs the full type to delete it.
WindowPicture::~WindowPicture() = default;

COLORREF WindowPicture::At(int x, int y) const {
    const QImage& image = image_->image;
    if (!image.rect().contains(x, y)) return 0;
    return FromColor(image.pixelColor(x, y));
}

// Draws the whole client area anew for one pixel; to compare many points, keep one WindowPicture
// and call At.
COLORREF PixelAt(HWND window, int x, int y) {
    return WindowPicture(window).At(x, y);
}

COLORREF ScreenPixelAt(HWND window, int x, int y) {
    Window* w = Find(window);
    if (!w || !w->client) return 0;
    QWidget* top = w->client->window();
    // The grab is relative to the top-level window, so a point in a nested client area is first
    // carried over to that window's coordinates.
    QPoint at = w->client->mapTo(top, QPoint(x, y));
    QScreen* screen = top->screen();
    if (!screen) return 0;
    QImage image = screen->grabWindow(top->winId(), at.x(), at.y(), 1, 1).toImage();
    return image.isNull() ? 0 : FromColor(image.pixelColor(0, 0));
}

bool SaveWindowImage(HWND window, const std::string& path) {
    Window* w = Find(window);
    if (!w || !w->outer) return false;
    return w->outer->grab().save(ToQt(path), "PNG");
}

SIZE TextSizeInControl(HWND control, const std::string& text) {
    Window* w = Find(control);
    if (!w || !w->outer) return SIZE();
    QSize size = QFontMetrics(w->outer->font()).size(Qt::TextSingleLine, ToQt(text));
    return {size.width(), size.height()};
}

SIZE TextExtent(HDC dc, const std::string& text) {
    const auto& dcs = S().dcs;
    auto it = dcs.find(dc);
    if (it == dcs.end()) return SIZE();
    int font = it->second.font;
    QString shown = ToQt(text);
    QFontMetrics metrics(StockFont(font));
    // A fixed font is measured by cells, not by glyphs: with a cell width of 8, five characters
    // are 40 wide whatever they are.
    int width = IsFixedFont(font) ? FixedCellWidth() * static_cast<int>(shown.size())
                                  : metrics.horizontalAdvance(shown);
    return {width, metrics.height()};
}

std::vector<std::string> TakeUnsupportedReports() {
    // Hands over the reports and leaves an empty list, so each report is returned once.
    return std::exchange(TheHarness().unsupported, {});
}

std::vector<HWND> Children(HWND window) {
    Window* w = Find(window);
    // A copy, so the caller can destroy windows while walking through it.
    return w ? w->children : std::vector<HWND>();
}

}  // namespace uitest
