// Inside the windowing layer: the handle table, the layer's state and the widgets that stand
// behind the handles. Only the layer's own sources include this (and with it Qt), and the
// testing library built beside them.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/observer.h"
#include "platform/ui/templates.h"
#include "platform/ui/types.h"
#include "platform/ui/ui.h"

namespace ui::detail {

enum class Kind { Frame, Dialog, Button, Static, ListBox, ComboBox };

// One window behind a handle. `outer` is what is placed and shown; `client` is where children,
// painting and input live (the same widget for controls).
struct Window {
    HWND handle = 0;
    Kind kind = Kind::Frame;
    std::string className;
    uint32_t style = 0;
    int id = 0;
    HWND parent = 0;  // the window whose client area holds this child
    HWND owner = 0;   // the owner of a top-level window or dialog
    std::vector<HWND> children;
    WNDPROC wndProc = nullptr;
    DLGPROC dlgProc = nullptr;
    UINT classStyle = 0;
    HINSTANCE instance;
    std::vector<uint8_t> extra;  // the window's extra bytes, zeros at first
    LONG_PTR userData = 0;       // GWLP_USERDATA
    // The procedure's own data (NewWindowData), of the type it was made as.
    std::shared_ptr<void> data;
    const std::type_info* dataType = nullptr;
    QPointer<QWidget> outer;
    QPointer<QWidget> client;
    std::string text;
    QSize sentSize{-1, -1};  // the client size last reported with WM_SIZE

    // Drawing outside paint messages, kept and shown over the window's own painting.
    QImage retained;
    QPainter* painter = nullptr;  // set while the window's paint message runs
    QElapsedTimer shownAt;        // when retained drawing was last put on the screen
    QRect unshown;                // retained drawing still waiting for the screen

    // Dialogs.
    bool ended = false;
    intptr_t result = 0;
    QEventLoop* loop = nullptr;

    // Deleted once the event loop is back, since a timer may end its own window.
    std::map<UINT, QPointer<QTimer>> timers;
    QPointer<QScrollBar> bars[2];  // SB_HORZ, SB_VERT
    bool destroying = false;

    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() {
        for (auto& [id, timer] : timers) {
            if (!timer) continue;
            timer->stop();
            timer->deleteLater();
        }
    }
};

struct DeviceContext {
    HWND window = 0;
    bool paint = false;
    QPainter* painter = nullptr;  // the paint message's painter
    int font = SYSTEM_FONT;       // stock object numbers
    int pen = BLACK_PEN;
    int brush = WHITE_BRUSH;
    COLORREF textColor = 0;
    COLORREF background = 0xFFFFFF;  // what text covers its box with: the window's colour
    QPoint position;
};

struct CaretData {
    HWND owner = 0;
    QRect rect;
    int hideCount = 1;  // a new caret is hidden until ShowCaret
    bool phaseOn = true;
    std::unique_ptr<QTimer> blink;
};

struct KeyMessage {
    MSG msg;
    std::unique_ptr<QKeyEvent> event;
    QPointer<QWidget> target;
};

// What came for the program while a procedure held the thread and the layer served the window
// system meanwhile: a message for a procedure, an input event for a widget, or a task of the
// test harness. Handed on, in order, once no procedure holds the thread any more.
struct Deferred {
    HWND window;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    QPointer<QObject> target;       // an input event's widget
    std::unique_ptr<QEvent> event;  // the input event
    std::function<void()> task;     // a task, or a window to repaint
};

// The desktop's screen saver held off: asked for, granted (with the cookie that ends it), or none.
struct Inhibition {
    bool asked = false;
    std::optional<uint32_t> cookie;
    bool wanted = false;  // whether the program still wants it once the answer comes
};

// Plays the beeps' sounds on a thread of its own (sound.cpp).
class SoundThread;
struct SoundThreadEnd {
    void operator()(SoundThread* sounds) const;
};

// Everything the layer keeps: one object, owned by the session (ui::Session), made afresh for a
// test by RenewState.
struct State {
    std::map<HWND, std::unique_ptr<Window>> windows;
    int nextHandle = 1;
    std::map<std::string, WNDCLASS> classes;  // by upper-case name
    std::map<std::string, std::string> classNames;
    std::map<HDC, DeviceContext> dcs;
    int nextDc = 1;

    std::map<std::string, DialogTemplate> dialogTemplates;
    std::map<std::string, MenuTemplate> menuTemplates;
    std::map<std::string, AcceleratorTableTemplate> acceleratorTables;
    std::vector<std::string> menuNames;  // HMENU n names menuNames[n - 1]
    std::vector<std::string> acceleratorNames;

    // The message loop.
    std::deque<KeyMessage> keyQueue;
    KeyMessage currentKey;
    QEventLoop* getMessageLoop = nullptr;
    int modalLevel = 0;  // modal loops running (dialogs, message boxes, file dialogs)
    int bypassKeys = 0;  // a key being handed on by DispatchMessage
    bool quitPosted = false;
    int exitCode = 0;
    // UpdateWindow runs the event loop while a window it shows comes onto the screen; what an
    // observer runs from the loop waits meanwhile.
    bool awaitingExposure = false;
    int generation = 0;                // counts resets: what was posted before one is dropped
    std::vector<HWND> unshownWindows;  // windows with retained drawing not yet on the screen

    bool keyDown[256] = {};
    bool keyPressed[256] = {};
    Qt::KeyboardModifiers keyModifiers;  // those the last key typed came with

    CaretData caret;
    HCURSOR cursor{IDC_ARROW};
    bool waitOverride = false;
    QPoint lastMouse{-1, -1};
    bool haveMouse = false;

    QFont systemFont;
    QFont fixedFont;
    // Their metrics, made at the first use (text is drawn and measured often).
    std::unique_ptr<QFontMetrics> systemMetrics;
    std::unique_ptr<QFontMetrics> fixedMetrics;
    int fixedCellWidth = 0;
    QRawFont fixedGlyphs;  // the fixed font's glyphs, for text set one character a cell

    Observer* observer = nullptr;
    std::set<std::string> reportedKinds;  // what was said on stderr already

    // A procedure holding the thread: procedure calls in progress since the innermost event loop
    // began. Meanwhile the layer's own calls serve the window system now and then (`serving`),
    // handing the program nothing: what comes for it waits in `deferred`.
    int programDepth = 0;
    bool serving = false;
    bool showingRetained = false;  // drawing outside paint messages is being put on the screen
    int painting = 0;              // paint messages being handled (no serving inside one)
    QElapsedTimer sinceServed;
    std::deque<Deferred> deferred;
    bool releaseScheduled = false;

    // The screen saver: modal dialogs that keep it off now; set when DefWindowProc is given
    // SC_SCREENSAVE, so that the layer can tell a procedure that kept it. The inhibition is
    // shared with the answer from the bus that may come after the state was renewed.
    int screenSaverHolds = 0;
    bool screenSaverLetGo = false;
    std::shared_ptr<Inhibition> inhibition = std::make_shared<Inhibition>();

    // Sounds: whether the program makes any (decided at the first beep), and their thread.
    std::optional<bool> soundWanted;
    std::unique_ptr<SoundThread, SoundThreadEnd> sounds;
};

// The session's state.
State& S();
// Destroys every window and gives the session a fresh state (a test's fresh start): what was
// posted before is dropped, the fonts are made again, nothing else is kept.
void RenewState();
// The observer when one is installed, else null.
inline Observer* Watching() {
    return S().observer;
}
// What the layer cannot do, one kind (e.g. "ShowWindow command") with the case at hand: told to
// the observer; in a debug build also said on stderr, once for each kind.
void ReportUnsupported(const std::string& kind, const std::string& detail);
std::string Hex(unsigned value);

Window* Find(HWND handle);
HWND HandleOf(const QObject* object);  // nearest widget at or above with a handle, same window
HWND NewHandle();
// A window record with `extraBytes` zeros of its own.
Window& AddWindow(Kind kind, int extraBytes = 0);
void Bind(QWidget* widget, HWND handle);
void Forget(HWND handle);  // the record only

std::string Upper(const std::string& text);
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);
QColor ToColor(COLORREF color);
COLORREF FromColor(const QColor& color);
// The colour of a stock brush; transparent for the null brush and what is no stock brush.
QColor StockBrushColor(HBRUSH brush);
QString WithoutPrefix(const std::string& text);  // "&x" shows x, "&&" shows &

// The stock object behind a handle (GetStockObject), or -1.
int StockObjectOf(HGDIOBJ object);

// Dialog units to pixels in `font`.
struct BaseUnits {
    double x;
    double y;
};
BaseUnits DialogBaseUnits(const QFont& font);
QRect DialogRect(const BaseUnits& units, int x, int y, int cx, int cy);

// Calls the window's procedure (or the control's own handling) and records the message.
LRESULT Deliver(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers the message from the event loop, after what is pending now; dropped when the window
// is gone (or the dialog ended) by then.
void Post(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
// A control's notification to its parent: WM_COMMAND (id, control and code).
void Notify(HWND control, UINT code);
LRESULT ControlMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Controls of dialogs and windows.
HWND MakeControl(HWND parent, const std::string& className, const std::string& text, uint32_t style,
                 const QRect& rect, int id, const QFont& font);
void SetControlText(Window& window, const std::string& text);

// Menus.
void BuildMenuBar(QMenuBar* bar, HWND window, const MenuTemplate& menu);
// The handle of the menu template of that name (any case), 0 when there is none.
HMENU MenuNamed(const char* name);
const MenuTemplate* MenuByHandle(HMENU menu);

// Painting helpers for widgets with retained drawing and the caret.
void PaintRetained(QPainter& painter, HWND handle);
// Puts every retained drawing that still waits onto the screen now.
void ShowRetainedNow();
void PaintCaret(QPainter& painter, HWND handle);
void WindowPainted(HWND handle);
COLORREF BackgroundOf(const Window& window);
// The window's text; a drop-down list's is its chosen item.
std::string TextOf(HWND handle);
QFont StockFont(int object);
const QFontMetrics& StockFontMetrics(int object);
bool IsFixedFont(int object);
int FixedCellWidth();

// Keys.
int VirtualKeyOf(int qtKey);
int QtKeyOf(int virtualKey);
int ModifiersOf(Qt::KeyboardModifiers modifiers);
void KeyDown(int virtualKey);
void KeyUp(int virtualKey);

// Widgets of class windows: frame (menu bar, scroll bars) and client.
QWidget* MakeFrame(Window& window, QWidget* parent, bool topLevel, HMENU menu);
void ArrangeFrame(QWidget* frame);
void SendSizeIfChanged(HWND handle);
// Hides the widget now and deletes it once the event loop is back.
void Dispose(QWidget* widget);
// Brings a widget to the top of its siblings, or a window to the front where the platform can.
void Raise(QWidget* widget);

// A procedure holding the thread: served now and then (at most every few tens of
// milliseconds) from the layer's calls while it does, the window system gets its answers and
// the windows are repainted from what they show; the program is handed nothing meanwhile.
void ServeWindowSystem();
// What Deliver does with a message while the window system is being served.
void DeferMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// An input event for `target` that came while the window system was being served; `event` is
// the layer's own copy.
void DeferEvent(QObject* target, std::unique_ptr<QEvent> event);
void DeferTask(std::function<void()> task);
// Hands on what waits once the event loop runs again with no procedure holding the thread.
void ReleaseDeferredSoon();

// One call into a procedure (Deliver): the program holds the thread until it returns.
struct ProcedureCall {
    ProcedureCall();
    ~ProcedureCall();
    ProcedureCall(const ProcedureCall&) = delete;
    ProcedureCall& operator=(const ProcedureCall&) = delete;
};

// Modal loops. The procedure that started one no longer holds the thread while it runs.
struct ModalScope {
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

  private:
    int heldDepth_;
};

// The desktop's services: sounds through its sound theme, and the screen saver held off.
// Plays the sound of a beep of `type` without waiting for it; the bell where there is no sound.
void PlayBeep(UINT type);
// A modal dialog keeps the screen saver off (hold) or no longer (release).
void HoldScreenSaver(bool hold);

void DestroyAll();  // every window, silently

}  // namespace ui::detail
