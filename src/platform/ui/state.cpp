// The handle table, the session with its event filter, and the small conversions the rest of the
// layer shares.
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyleFactory>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace ui::detail {

namespace {

const char* const HANDLE_PROPERTY = "ktprog.hwnd";

// Sees every event of the program first: it keeps the key state for the key poll, takes the
// keystrokes of the program's windows into the message loop's queue, notes the pointer and lets
// the class cursor take over from the wait cursor when the mouse moves again.
class EventFilter : public QObject {
  public:
    bool eventFilter(QObject* object, QEvent* event) override {
        State& s = S();
        // Input that reaches a widget while a procedure holds the thread (the window system's
        // own input stays queued there meanwhile) comes to the program afterwards.
        if (s.serving && event->isInputEvent() && object->isWidgetType()) {
            DeferEvent(object, std::unique_ptr<QEvent>(event->clone()));
            return true;
        }
        switch (event->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                s.lastMouse = mouse->globalPosition().toPoint();
                s.haveMouse = true;
                if (event->type() == QEvent::MouseMove && s.waitOverride) {
                    QApplication::restoreOverrideCursor();
                    s.waitOverride = false;
                    s.cursor = HCURSOR(IDC_ARROW);
                }
                break;
            }
            case QEvent::KeyPress: {
                s.keyModifiers = static_cast<QKeyEvent*>(event)->modifiers();
                if (s.bypassKeys > 0) break;
                auto* key = static_cast<QKeyEvent*>(event);
                KeyDown(VirtualKeyOf(key->key()));
                if (QueueKey(object, key)) return true;
                break;
            }
            case QEvent::KeyRelease: {
                if (s.bypassKeys > 0) break;
                auto* key = static_cast<QKeyEvent*>(event);
                if (!key->isAutoRepeat()) KeyUp(VirtualKeyOf(key->key()));
                break;
            }
            default:
                break;
        }
        return false;
    }

  private:
    // A keystroke for a window of a registered class goes to the queue while the main message
    // loop waits in GetMessage; modal loops and the layer's own dialogs take keys the usual way.
    static bool QueueKey(QObject* object, QKeyEvent* key) {
        State& s = S();
        if (!s.getMessageLoop || s.modalLevel > 0) return false;
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget) return false;
        // A menu that has the keyboard (after Alt, or while open) takes its keys itself.
        if (qobject_cast<QMenuBar*>(widget) || QApplication::activePopupWidget()) return false;
        Window* top = Find(HandleOf(widget->window()));
        if (!top || top->kind != Kind::Frame) return false;
        KeyMessage queued;
        queued.msg.hwnd = HandleOf(widget);
        queued.msg.message = WM_KEYDOWN;
        queued.msg.wParam = static_cast<WPARAM>(VirtualKeyOf(key->key()));
        queued.msg.lParam = MAKELPARAM(1, 0);
        queued.msg.time = static_cast<uint32_t>(key->timestamp());
        queued.msg.pt = {s.lastMouse.x(), s.lastMouse.y()};
        queued.msg.text = FromQt(key->text());
        queued.msg.modifiers = ModifiersOf(key->modifiers());
        queued.event.reset(static_cast<QKeyEvent*>(key->clone()));
        queued.target = widget;
        s.keyQueue.push_back(std::move(queued));
        s.getMessageLoop->exit();
        return true;
    }
};

}  // namespace

namespace {

// The session's state, while there is a session.
std::unique_ptr<State>* sessionState = nullptr;

// The two fonts every window draws with, and the fixed font's glyphs.
void MakeFonts(State& s) {
    s.systemFont = QFont(QStringLiteral("DejaVu Sans"));
    s.systemFont.setPixelSize(12);
    s.fixedFont = QFont(QStringLiteral("DejaVu Sans Mono"));
    s.fixedFont.setPixelSize(13);
    s.fixedFont.setStyleHint(QFont::TypeWriter);
    s.fixedFont.setFixedPitch(true);
    s.fixedGlyphs = QRawFont::fromFont(s.fixedFont);
    QApplication::setFont(s.systemFont);
}

}  // namespace

State& S() {
    if (!sessionState || !*sessionState) {
        std::fprintf(stderr, "ui: the windowing layer was used without a ui::Session\n");
        std::abort();
    }
    return **sessionState;
}

Window* Find(HWND handle) {
    if (handle == 0) return nullptr;
    auto& windows = S().windows;
    auto it = windows.find(handle);
    return it == windows.end() ? nullptr : it->second.get();
}

void ReportUnsupported(const std::string& kind, const std::string& detail) {
    if (Observer* observer = Watching()) observer->OnUnsupported(kind + ": " + detail);
#ifndef NDEBUG
    if (S().reportedKinds.insert(kind).second)
        std::fprintf(stderr, "ui: not supported: %s: %s\n", kind.c_str(), detail.c_str());
#endif
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

HWND HandleOf(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        QVariant value = o->property(HANDLE_PROPERTY);
        if (value.isValid()) {
            HWND handle(value.toInt());
            if (Find(handle)) return handle;
        }
        auto* widget = qobject_cast<const QWidget*>(o);
        if (widget && widget->isWindow()) break;
    }
    return 0;
}

HWND NewHandle() {
    State& s = S();
    for (;;) {
        HWND handle(s.nextHandle++);
        if (s.nextHandle > 0x7FFF) s.nextHandle = 1;  // handles fit the low half of a parameter
        if (!s.windows.count(handle)) return handle;
    }
}

Window& AddWindow(Kind kind, int extraBytes) {
    auto window = std::make_unique<Window>();
    window->handle = NewHandle();
    window->kind = kind;
    window->extra.assign(static_cast<size_t>(std::max(0, extraBytes)), 0);
    Window& ref = *window;
    S().windows[ref.handle] = std::move(window);
    return ref;
}

void Bind(QWidget* widget, HWND handle) {
    widget->setProperty(HANDLE_PROPERTY, handle.value);
}

void Forget(HWND handle) {
    State& s = S();
    auto it = s.windows.find(handle);
    if (it == s.windows.end()) return;
    s.windows.erase(it);
    if (Observer* observer = Watching()) observer->OnDestroyed(handle);
}

std::string Upper(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) {
    return text.toStdString();
}

QColor ToColor(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

COLORREF FromColor(const QColor& color) {
    return RGB(color.red(), color.green(), color.blue());
}

QString WithoutPrefix(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return ToQt(shown);
}

// The average width of the letters plus half a pixel, as dialog base units are usually reckoned,
// and the font's height.
BaseUnits DialogBaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(letters / 26.0 + 1) / 2, static_cast<double>(metrics.height())};
}

// Both edges are converted, so neighbouring controls stay neighbours after rounding.
QRect DialogRect(const BaseUnits& units, int x, int y, int cx, int cy) {
    auto px = [&](int du) { return static_cast<int>(std::lround(du * units.x / 4)); };
    auto py = [&](int du) { return static_cast<int>(std::lround(du * units.y / 8)); };
    int left = px(x);
    int top = py(y);
    return QRect(left, top, px(x + cx) - left, py(y + cy) - top);
}

void Dispose(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

void Raise(QWidget* widget) {
    // The offscreen platform has no stacking of windows and says so for every attempt.
    if (widget->isWindow() && QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    widget->raise();
}

void DestroyAll() {
    State& s = S();
    // Records first, so nothing reached from a widget's destruction finds a window half gone.
    std::vector<QPointer<QWidget>> tops;
    for (auto& [handle, window] : s.windows) {
        if (window->loop) window->loop->quit();
        if (window->outer && !window->parent) tops.push_back(window->outer);
    }
    auto windows = std::move(s.windows);
    s.windows.clear();
    windows.clear();
    for (auto& widget : tops)
        if (widget) delete widget.data();
    s.dcs.clear();
    s.unshownWindows.clear();
    s.caret.owner = 0;
    s.caret.blink.reset();
    s.keyQueue.clear();
    s.currentKey = KeyMessage();
}

void RenewState() {
    DestroyAll();
    State& old = S();
    if (old.waitOverride) QApplication::restoreOverrideCursor();
    auto fresh = std::make_unique<State>();
    fresh->generation = old.generation + 1;  // what was posted for the old one is dropped
    MakeFonts(*fresh);
    *sessionState = std::move(fresh);
    if (qApp) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace ui::detail

namespace ui {

using namespace detail;

Observer* SetObserver(Observer* observer) {
    Observer* previous = S().observer;
    S().observer = observer;
    return previous;
}

struct Session::Impl {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<EventFilter> filter;
    std::unique_ptr<State> state;
};

Session::Session(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
    impl_->app = std::make_unique<QApplication>(argc, argv);
    // One look everywhere, whatever the desktop around the program prefers.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setQuitOnLastWindowClosed(false);
    impl_->state = std::make_unique<State>();
    sessionState = &impl_->state;
    MakeFonts(*impl_->state);
    impl_->filter = std::make_unique<EventFilter>();
    impl_->app->installEventFilter(impl_->filter.get());
}

Session::~Session() {
    DestroyAll();
    if (S().waitOverride) QApplication::restoreOverrideCursor();
    impl_->app->removeEventFilter(impl_->filter.get());
    impl_->filter.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    impl_->state.reset();  // the sounds end, the screen saver is let go
    sessionState = nullptr;
    impl_->app.reset();
}

void SetProgramIcon(const IconTemplate& icon) {
    if (!qApp) return;
    const QString name = QString::fromUtf8(icon.themeName ? icon.themeName : "");
    // The desktop entry of that name: a Wayland compositor finds the icon through it.
    if (!name.isEmpty()) QGuiApplication::setDesktopFileName(name);
    QIcon picture = name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
    if (picture.isNull() && !icon.png.empty()) {
        QPixmap pixmap;
        if (pixmap.loadFromData(icon.png.data(), static_cast<unsigned>(icon.png.size()), "PNG"))
            picture = QIcon(pixmap);
    }
    if (!picture.isNull()) QApplication::setWindowIcon(picture);
}

}  // namespace ui
