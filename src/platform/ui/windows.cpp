// Window classes and windows: the frame of a class window (menu bar, scroll bars) around its
// client area, creation, destruction, showing, placing and window texts.
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPainter>
#include <QStyle>
#include <QWindow>
#include <cstring>
#include <optional>

#include "internal.h"

namespace ui::detail {

namespace {

// The client area of a class window: paint, size, keys, mouse and focus become messages.
class ClientWidget : public QWidget {
  public:
    // Strong focus lets a click or Tab give the client area the keyboard. Mouse tracking makes
    // moves arrive with no button held, which WM_MOUSEMOVE needs. The automatic fill paints the
    // palette's Window colour before each paintEvent, so the procedure draws on the class
    // background.
    explicit ClientWidget(QWidget* parent) : QWidget(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAutoFillBackground(true);
    }

  protected:
    bool event(QEvent* event) override {
        // Tab and Backtab are keys like any other here, not focus moves.
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                keyPressEvent(key);
                // Answering true here keeps the event from QWidget::event, which would otherwise
                // use Tab to move the focus to another widget.
                return true;
            }
        }
        return QWidget::event(event);
    }

    // Paints in one of two ways. While the procedure is busy, only the retained image and the
    // caret are shown and a full repaint is put off. Otherwise WM_PAINT goes to the procedure
    // first, then the retained image and the caret are laid over its result, so drawing made
    // outside paint messages stays on top.
    void paintEvent(QPaintEvent*) override {
        HWND handle = HandleOf(this);
        Window* window = Find(handle);
        if (!window) return;
        QPainter painter(this);
        State& s = S();
        if (s.serving || (s.showingRetained && s.programDepth > 0)) {
            // The procedure is busy (this paint comes from serving the window system, or from
            // putting a child's drawing on the screen): what was drawn outside paint messages
            // shows now, the window's own paint follows once the procedure is done.
            PaintRetained(painter, handle);
            PaintCaret(painter, handle);
            // The window may be destroyed before the deferred task runs. The guarded pointer is
            // null by then, and the task does nothing.
            QPointer<QWidget> self = this;
            DeferTask([self] {
                if (self) self->update();
            });
            return;
        }
        if (Observer* observer = Watching()) observer->OnPaintBegin(handle);
        // The painter lives on this call's stack, so the window may point to it only while
        // WM_PAINT is being handled. It is cleared below before this function returns.
        window->painter = &painter;
        ++s.painting;
        Deliver(handle, WM_PAINT, 0, 0);
        --s.painting;
        // The procedure may have destroyed its window during WM_PAINT, so the old pointer cannot
        // be trusted and the handle is looked up again.
        window = Find(handle);
        if (!window) return;
        window->painter = nullptr;
        PaintRetained(painter, handle);
        PaintCaret(painter, handle);
    }

    void resizeEvent(QResizeEvent*) override { SendSizeIfChanged(HandleOf(this)); }

    // One key press gives one WM_KEYDOWN and then a WM_CHAR for each UTF-16 unit of its text. The
    // A key gives WM_KEYDOWN and WM_CHAR 0x61 when unshifted, and an arrow key, which has no text,
    // gives WM_KEYDOWN alone.
    void keyPressEvent(QKeyEvent* event) override {
        HWND handle = HandleOf(this);
        Deliver(handle, WM_KEYDOWN, static_cast<WPARAM>(VirtualKeyOf(event->key())),
                MAKELPARAM(1, 0));
        for (QChar c : event->text()) {
            // The handler of WM_KEYDOWN or of an earlier WM_CHAR may have closed the window, and
            // the remaining characters are then dropped.
            if (!Find(handle)) break;
            Deliver(handle, WM_CHAR, c.unicode(), MAKELPARAM(1, 0));
        }
    }

    void keyReleaseEvent(QKeyEvent* event) override {
        Deliver(HandleOf(this), WM_KEYUP, static_cast<WPARAM>(VirtualKeyOf(event->key())),
                MAKELPARAM(1, 0));
    }

    void mousePressEvent(QMouseEvent* event) override { Mouse(event, true, false); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { Mouse(event, true, true); }
    void mouseReleaseEvent(QMouseEvent* event) override { Mouse(event, false, false); }
    void mouseMoveEvent(QMouseEvent* event) override {
        QPoint p = event->position().toPoint();
        Deliver(HandleOf(this), WM_MOUSEMOVE, Buttons(event), MAKELPARAM(p.x(), p.y()));
    }

    void focusInEvent(QFocusEvent*) override { Deliver(HandleOf(this), WM_SETFOCUS, 0, 0); }
    void focusOutEvent(QFocusEvent*) override { Deliver(HandleOf(this), WM_KILLFOCUS, 0, 0); }

  private:
    // Builds the word parameter of mouse messages. Qt's buttons() is the state after the event, so
    // a press of the left button already carries MK_LBUTTON and its release no longer does.
    static WPARAM Buttons(QMouseEvent* event) {
        WPARAM keys = 0;
        if (event->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
        if (event->buttons() & Qt::RightButton) keys |= MK_RBUTTON;
        if (event->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
        if (event->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
        return keys;
    }

    // The second press of a double click is a double click only for a class that asks for
    // them; for the others it is one more press.
    void Mouse(QMouseEvent* event, bool down, bool second) {
        // Turns a press or release into a message to the procedure. With `second` true, a left
        // press becomes WM_LBUTTONDBLCLK for a class with CS_DBLCLKS and WM_LBUTTONDOWN for one
        // without. Buttons other than left and right send nothing. Positions are in client
        // coordinates, x in the low half and y in the high half.
        HWND handle = HandleOf(this);
        Window* window = Find(handle);
        if (!window) return;
        bool doubleClick = second && (window->classStyle & CS_DBLCLKS);
        UINT message;
        if (event->button() == Qt::LeftButton)
            message = !down ? WM_LBUTTONUP : doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        else if (event->button() == Qt::RightButton)
            message = !down ? WM_RBUTTONUP : doubleClick ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
        else
            return;
        QPoint p = event->position().toPoint();
        Deliver(handle, message, Buttons(event), MAKELPARAM(p.x(), p.y()));
    }
};

// The frame of a class window: the menu bar on top, the scroll bars right and below, the client
// area in the rest. Closing it from the title bar is the system command Close.
class FrameWidget : public QWidget {
  public:
    FrameWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

    // Stays null for a frame without a menu. Like the other widgets here, it is a Qt child of the
    // frame and is deleted with it.
    QMenuBar* menuBar = nullptr;
    ClientWidget* client = nullptr;
    // Indexed by SB_HORZ and SB_VERT. An entry is null when the window style did not ask for that
    // bar.
    QScrollBar* bars[2] = {nullptr, nullptr};

    // Divides the frame among its parts. In a frame 400 wide and 300 high with a menu bar 20 high
    // and a vertical bar 15 wide, the client gets 385 by 280 at (0, 20) and the bar lies at x 385.
    // When both bars show, the corner where they would meet stays free.
    void Arrange() {
        int top = 0;
        if (menuBar) {
            // A narrow menu bar wraps its entries onto more rows, so its height depends on the
            // width. A layout that gives no such height answers zero or less, and the size hint is
            // used.
            int height = menuBar->heightForWidth(width());
            if (height <= 0) height = menuBar->sizeHint().height();
            menuBar->setGeometry(0, 0, width(), height);
            top = height;
        }
        int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // isHidden tells only whether the bar itself was hidden, not whether it is on the screen.
        // A bar therefore gets its room even while the frame is not shown yet, as during creation.
        bool vertical = bars[SB_VERT] && !bars[SB_VERT]->isHidden();
        bool horizontal = bars[SB_HORZ] && !bars[SB_HORZ]->isHidden();
        // A frame smaller than its bars would give a negative size, so the client shrinks to zero
        // instead.
        int w = std::max(0, width() - (vertical ? extent : 0));
        int h = std::max(0, height() - top - (horizontal ? extent : 0));
        client->setGeometry(0, top, w, h);
        if (vertical) bars[SB_VERT]->setGeometry(w, top, extent, h);
        if (horizontal) bars[SB_HORZ]->setGeometry(0, top + h, w, extent);
    }

  protected:
    void resizeEvent(QResizeEvent*) override { Arrange(); }
    // The event is refused so that Qt does not hide the window by itself. The procedure gets
    // SC_CLOSE and decides what becomes of the window.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        HWND handle = HandleOf(this);
        if (handle) Deliver(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
};

// A stock colour with zero alpha means that the brush names no colour of its own, and the desktop
// palette's window colour takes its place.
QColor BrushColor(HBRUSH brush) {
    QColor color = StockBrushColor(brush);
    return color.alpha() == 0 ? QApplication::palette().color(QPalette::Window) : color;
}

Qt::CursorShape CursorShape(HCURSOR cursor) {
    switch (cursor.value) {
        case IDC_IBEAM:
            return Qt::IBeamCursor;
        case IDC_WAIT:
            return Qt::WaitCursor;
        default:
            return Qt::ArrowCursor;
    }
}

// Marks the window as ended even when no loop runs for it, and stops the loop if there is one.
void QuitLoop(Window& window) {
    window.ended = true;
    if (window.loop) window.loop->quit();
}

// Tells a window before its children: for P with child C and grandchild G the order is P, C, G. A
// handler may destroy windows, so the window is looked up again after its message, the child list
// is copied, and each child is checked before its turn.
void SendDestroy(HWND handle) {
    Deliver(handle, WM_DESTROY, 0, 0);
    Window* window = Find(handle);
    if (!window) return;
    std::vector<HWND> children = window->children;
    for (HWND child : children)
        if (Find(child)) SendDestroy(child);
}

// Removes a window and everything below it from the records, children first, and sends no
// WM_DESTROY. That message must already have gone out through SendDestroy, because the handles
// stop working here. The widgets are left to the caller.
void EraseTree(HWND handle) {
    Window* window = Find(handle);
    if (!window) return;
    std::vector<HWND> children = window->children;
    for (HWND child : children) EraseTree(child);
    // The caret belongs to a handle, so it must go before that handle is forgotten.
    if (S().caret.owner == handle) DestroyCaret();
    QuitLoop(*window);
    Forget(handle);
}

}  // namespace

// Builds the widgets of a class window. `window.handle` must already be set, since the menu and
// the scroll bar connections use it. The scroll bars are stored in `window`, while the caller
// stores the frame and the client and binds them to the handle.
QWidget* MakeFrame(Window& window, QWidget* parent, bool topLevel, HMENU menu) {
    Qt::WindowFlags flags = topLevel ? Qt::Window : Qt::Widget;
    if (topLevel && !(window.style & WS_CHILD) && (window.style & WS_POPUP)) {
        // The customize hint switches off Qt's default title bar buttons, so that only those named
        // by the style appear. WS_POPUP with WS_SYSMENU gives a title, a system menu and a close
        // button, but no minimize or maximize button. Windows without WS_POPUP keep Qt's default
        // decoration.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (window.style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (window.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
        if (window.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    }
    auto* frame = new FrameWidget(parent, flags);
    frame->client = new ClientWidget(frame);
    // Focus given to the frame lands in the client area, the widget that turns keys into messages.
    frame->setFocusProxy(frame->client);
    if (const MenuTemplate* menuTemplate = MenuByHandle(menu)) {
        frame->menuBar = new QMenuBar(frame);
        // The bar must stay inside the frame even on desktops with a global menu bar, since
        // Arrange reserves its height at the top.
        frame->menuBar->setNativeMenuBar(false);
        BuildMenuBar(frame->menuBar, window.handle, *menuTemplate);
    }
    if (window.style & WS_HSCROLL) frame->bars[SB_HORZ] = new QScrollBar(Qt::Horizontal, frame);
    if (window.style & WS_VSCROLL) frame->bars[SB_VERT] = new QScrollBar(Qt::Vertical, frame);
    for (int bar = 0; bar < 2; ++bar) {
        QScrollBar* scrollBar = frame->bars[bar];
        if (!scrollBar) continue;
        scrollBar->setRange(0, 100);
        scrollBar->setPageStep(1);
        // A click on the bar leaves the keyboard with the client area.
        scrollBar->setFocusPolicy(Qt::NoFocus);
        window.bars[bar] = scrollBar;
        // The connections below keep the handle and not the `Window` reference, which would dangle
        // if the record went away before a signal arrived.
        HWND handle = window.handle;
        // Qt emits this signal after moving the slider position but before changing the value.
        // With value 10 and page step 1, a click below the thumb gives position 11. The slider is
        // put back to 10, and the procedure gets SB_PAGEDOWN with 11 in the low half of the long
        // parameter.
        QObject::connect(scrollBar, &QAbstractSlider::actionTriggered, scrollBar,
                         [handle, bar, scrollBar](int action) {
                             // The procedure moves the bar; the user's action only asks.
                             int position = scrollBar->sliderPosition();
                             scrollBar->setSliderPosition(scrollBar->value());
                             WPARAM code;
                             switch (action) {
                                 case QAbstractSlider::SliderSingleStepAdd:
                                     code = SB_LINEDOWN;
                                     break;
                                 case QAbstractSlider::SliderSingleStepSub:
                                     code = SB_LINEUP;
                                     break;
                                 case QAbstractSlider::SliderPageStepAdd:
                                     code = SB_PAGEDOWN;
                                     break;
                                 case QAbstractSlider::SliderPageStepSub:
                                     code = SB_PAGEUP;
                                     break;
                                 case QAbstractSlider::SliderToMinimum:
                                     code = SB_TOP;
                                     break;
                                 case QAbstractSlider::SliderToMaximum:
                                     code = SB_BOTTOM;
                                     break;
                                 case QAbstractSlider::SliderMove:
                                     code = SB_THUMBTRACK;
                                     break;
                                 default:
                                     return;
                             }
                             Deliver(handle, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, code,
                                     MAKELPARAM(static_cast<unsigned>(position), 0));
                         });
        QObject::connect(scrollBar, &QAbstractSlider::sliderReleased, scrollBar,
                         [handle, bar, scrollBar] {
                             UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
                             Deliver(handle, message, SB_THUMBPOSITION,
                                     MAKELPARAM(static_cast<unsigned>(scrollBar->value()), 0));
                             Deliver(handle, message, SB_ENDSCROLL, 0);
                         });
    }
    return frame;
}

// Does nothing for a widget that is not a class window's frame, so callers may pass the outer
// widget of a dialog or control as well.
void ArrangeFrame(QWidget* frame) {
    if (auto* f = dynamic_cast<FrameWidget*>(frame)) f->Arrange();
}

// Sends WM_SIZE to a class window only when its client size differs from the one last reported.
// The resize event, CreateWindow, ShowWindow and SetWindowPos can therefore all call it for the
// same change, and the procedure hears of it once.
void SendSizeIfChanged(HWND handle) {
    Window* window = Find(handle);
    if (!window || !window->client || window->kind != Kind::Frame) return;
    QSize size = window->client->size();
    if (size == window->sentSize) return;
    // Recorded before the message goes out. A procedure that shows or places its window inside
    // WM_SIZE comes back here and would otherwise be sent the same size again.
    window->sentSize = size;
    WPARAM kind = SIZE_RESTORED;
    // Only a top-level window can report being maximized or minimized. A child reports
    // SIZE_RESTORED. When both states are set, minimized wins because it is tested last.
    if (window->outer && window->outer->isWindow()) {
        if (window->outer->isMaximized()) kind = SIZE_MAXIMIZED;
        if (window->outer->isMinimized()) kind = SIZE_MINIMIZED;
    }
    Deliver(handle, WM_SIZE, kind,
            MAKELPARAM(static_cast<unsigned>(size.width()), static_cast<unsigned>(size.height())));
}

// Reads back the palette colour that CreateWindow took from the class brush, and answers white for
// a window without a client area.
COLORREF BackgroundOf(const Window& window) {
    if (!window.client) return RGB(255, 255, 255);
    return FromColor(window.client->palette().color(QPalette::Window));
}

std::string TextOf(HWND handle) {
    Window* window = Find(handle);
    if (!window) return std::string();
    // A combo box's text changes as the user picks or types, so it is read from the widget. Other
    // kinds answer the text stored in the record.
    if (window->kind == Kind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(window->outer.data());
        return combo ? FromQt(combo->currentText()) : std::string();
    }
    return window->text;
}

}  // namespace ui::detail

using namespace ui::detail;
using ui::Observer;

BOOL RegisterClass(const WNDCLASS& windowClass) {
    if (!windowClass.lpszClassName) return FALSE;
    // Class names are compared without regard to case: after "Main", registering "MAIN" fails. The
    // spelling given here is kept separately and becomes the class name of the windows made from
    // it.
    std::string key = Upper(windowClass.lpszClassName);
    State& s = S();
    if (s.classes.count(key)) return FALSE;
    // Styles and extra bytes that have no effect here are reported, but the class is registered
    // all the same.
    if (UINT unknown = windowClass.style & ~(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS))
        ReportUnsupported("class style", Hex(unknown) + " of " + windowClass.lpszClassName);
    if (windowClass.cbClsExtra != 0)
        ReportUnsupported("class extra bytes", std::string(windowClass.lpszClassName));
    s.classes[key] = windowClass;
    s.classNames[key] = windowClass.lpszClassName;
    return TRUE;
}

HWND CreateWindow(const char* className, const std::string& title, uint32_t style, int x, int y,
                  int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                  void* param) {
    if (!className) return 0;
    State& s = S();
    bool child = style & WS_CHILD;
    Window* parentWindow = Find(parent);
    if (child && !parentWindow) return 0;
    auto it = s.classes.find(Upper(className));
    // A name that was not registered can only be a control, and controls exist only as children.
    // The control takes its parent's font, so controls in one window match.
    if (it == s.classes.end()) {
        if (!child) return 0;
        QRect rect(x, y, width, height);
        QFont font = parentWindow->outer ? parentWindow->outer->font() : s.systemFont;
        HWND control = MakeControl(parent, className, title, style, rect, menuOrId.value, font);
        if (control) Find(control)->instance = instance;
        return control;
    }
    const WNDCLASS& windowClass = it->second;
    constexpr uint32_t frameStyles = WS_POPUP | WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CAPTION |
                                     WS_VSCROLL | WS_HSCROLL | WS_SYSMENU | WS_THICKFRAME |
                                     WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    if (uint32_t unknown = style & ~frameStyles)
        ReportUnsupported("window style", Hex(unknown) + " of a " + className + " window");
    Window& window = AddWindow(Kind::Frame, windowClass.cbWndExtra);
    HWND handle = window.handle;
    window.className = s.classNames[it->first];
    window.style = style;
    window.wndProc = windowClass.lpfnWndProc;
    window.classStyle = windowClass.style;
    window.instance = instance;
    window.text = title;
    // A child is entered in its parent's list, which SendDestroy and EraseTree walk. An owned
    // window is in no such list and only remembers its owner, and DestroyWindow finds it by
    // searching all windows.
    if (child) {
        window.parent = parent;
        window.id = menuOrId.value;
        parentWindow->children.push_back(handle);
    } else if (parentWindow) {
        window.owner = parent;
    }
    HMENU menu = 0;
    // For a child the menu argument is its control number, so neither that value nor the class
    // menu may be taken as a menu.
    if (!child) {
        menu = menuOrId;
        if (!menu && windowClass.lpszMenuName) menu = MenuNamed(windowClass.lpszMenuName);
    }
    // A child lies inside its parent's client area, clear of the menu and scroll bars. An owned
    // window hangs on the owner's top-level widget, even when the owner is itself a child.
    QWidget* parentWidget = nullptr;
    if (child)
        parentWidget = parentWindow->client;
    else if (parentWindow && parentWindow->outer)
        parentWidget = parentWindow->outer->window();
    QWidget* frame = MakeFrame(window, parentWidget, !child, menu);
    auto* frameWidget = static_cast<FrameWidget*>(frame);
    window.outer = frame;
    window.client = frameWidget->client;
    // Both widgets lead to the same handle: closing arrives at the frame, while keys, mouse and
    // paint arrive at the client.
    Bind(frame, handle);
    Bind(frameWidget->client, handle);
    QPalette palette = frameWidget->client->palette();
    palette.setColor(QPalette::Window, BrushColor(windowClass.hbrBackground));
    frameWidget->client->setPalette(palette);
    frameWidget->client->setCursor(CursorShape(windowClass.hCursor));
    frame->setFont(s.systemFont);
    if (style & WS_DISABLED) frame->setEnabled(false);
    if (!child) {
        QString shown = ToQt(title);
        // Qt reads "[*]" in a title as the place of its modified mark and shows a doubled one as
        // plain text. "a[*]b" is therefore passed on as "a[*][*]b".
        shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
        frame->setWindowTitle(shown);
    }
    // The defaults must be filled in before the window is placed, because both the geometry and
    // the CREATESTRUCT use these values.
    if (width == CW_USEDEFAULT) width = 400;
    if (height == CW_USEDEFAULT) height = 300;
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (child) {
        frame->setGeometry(x, y, width, height);
        // Hiding it explicitly keeps Qt from showing the child along with its parent. It appears
        // only through ShowWindow.
        frame->hide();  // until shown
    } else {
        frame->resize(width, height);
        frame->move(x, y);
    }
    // Qt holds back the resize event of a window that is not shown, so the parts are laid out
    // here. A WM_CREATE handler can then already ask for the client size.
    frameWidget->Arrange();

    // The structure and the two strings it points to are valid only while WM_CREATE is handled, so
    // a procedure must copy what it wants to keep.
    CREATESTRUCT create;
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.x = x;
    create.y = y;
    create.cx = width;
    create.cy = height;
    create.style = style;
    create.lpszName = title.c_str();
    create.lpszClass = className;
    // A refusal takes the normal way out through DestroyWindow, so the procedure still gets
    // WM_DESTROY and can release what it had already made.
    if (Deliver(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return 0;
    }
    SendSizeIfChanged(handle);
    // The procedure may destroy the window in WM_CREATE, WM_SIZE or while it is shown. The handle
    // is therefore checked before showing and once more before it is answered.
    if (Find(handle) && (style & WS_VISIBLE)) ShowWindow(handle, SW_SHOW);
    return Find(handle) ? handle : 0;
}

BOOL DestroyWindow(HWND handle) {
    Window* window = Find(handle);
    // A second call for the same window, for instance from its own WM_DESTROY handler, answers
    // FALSE instead of sending the messages again.
    if (!window || window->destroying) return FALSE;
    window->destroying = true;
    // Owned windows go first, then the window and its children hear WM_DESTROY.
    std::vector<HWND> owned;
    // The owned handles are gathered first, since destroying a window removes it from the map
    // being walked.
    for (auto& [h, w] : S().windows)
        if (w->owner == handle && !w->parent) owned.push_back(h);
    for (HWND h : owned) DestroyWindow(h);
    SendDestroy(handle);
    window = Find(handle);
    if (!window) return TRUE;
    // Taken out before EraseTree, which removes the record they are read from. The widget goes
    // last, once its handle leads nowhere.
    QPointer<QWidget> outer = window->outer;
    HWND parent = window->parent;
    EraseTree(handle);
    if (Window* parentWindow = Find(parent)) std::erase(parentWindow->children, handle);
    Dispose(outer);
    return TRUE;
}

BOOL IsWindow(HWND handle) {
    return Find(handle) ? TRUE : FALSE;
}

// Answers whether the window was disabled before. Qt counts the parents too, so a child of a
// disabled window was disabled even if it was never disabled itself.
BOOL EnableWindow(HWND handle, BOOL enable) {
    Window* window = Find(handle);
    if (!window || !window->outer) return FALSE;
    BOOL wasDisabled = window->outer->isEnabled() ? FALSE : TRUE;
    window->outer->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL ShowWindow(HWND handle, int command) {
    Window* window = Find(handle);
    if (!window || !window->outer) return FALSE;
    QWidget* outer = window->outer;
    // The answer is the state before the command. A child inside a hidden parent counts as not
    // visible.
    BOOL wasVisible = outer->isVisible() ? TRUE : FALSE;
    switch (command) {
        case SW_HIDE:
            outer->hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            outer->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            outer->showMaximized();
            break;
        case SW_SHOWNOACTIVATE:
            // The attribute is set for this one show only, so that a later SW_SHOW can activate
            // the window again.
            outer->setAttribute(Qt::WA_ShowWithoutActivating, true);
            outer->show();
            outer->setAttribute(Qt::WA_ShowWithoutActivating, false);
            break;
        case SW_RESTORE:
            outer->showNormal();
            break;
        default:
            ReportUnsupported("ShowWindow command", std::to_string(command) + ", shown as SW_SHOW");
            [[fallthrough]];
        case SW_SHOWNORMAL:
        case SW_SHOW:
            // A plain show would leave a minimized window minimized, so it is restored first. Only
            // top-level windows are raised and activated, and a child is just made visible.
            if (outer->isMinimized()) outer->showNormal();
            outer->show();
            if (outer->isWindow()) {
                Raise(outer);
                outer->activateWindow();
            }
            break;
    }
    if (window->kind == Kind::Frame) SendSizeIfChanged(handle);
    return wasVisible;
}

void UpdateWindow(HWND handle) {
    Window* window = Find(handle);
    if (!window || !window->outer) return;
    QPointer<QWidget> outer = window->outer;
    QWidget* top = outer->window();
    // A window just shown is on the screen only once the display has answered; let it, briefly,
    // so that it is painted before the caller holds the thread. Test tasks wait meanwhile.
    if (top->isVisible() && top->windowHandle() && !top->windowHandle()->isExposed()) {
        State& s = S();
        // The previous value is put back afterwards, so that a nested call does not end the wait
        // of an outer one.
        bool held = s.awaitingExposure;
        s.awaitingExposure = true;
        QElapsedTimer clock;
        clock.start();
        // Waits in slices of 20 ms, for about half a second at most. Events handled here may
        // delete the window, so the guarded pointer is tested on each round and again before
        // painting. User input is left out, and keys and clicks stay queued.
        while (outer && outer->window()->windowHandle() &&
               !outer->window()->windowHandle()->isExposed() && clock.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        s.awaitingExposure = held;
    }
    // repaint draws before it returns, whereas update would wait for the event loop.
    if (outer) outer->repaint();
}

void InvalidateRect(HWND handle, const RECT* rect, BOOL) {
    Window* window = Find(handle);
    if (!window || !window->client) return;
    // Whatever was drawn outside a paint message is painted over, as on any redraw.
    window->retained = QImage();
    if (Observer* observer = Watching()) observer->OnInvalidate(handle);
    // `right` and `bottom` lie just outside the rectangle, so the differences are its size: {10,
    // 10, 30, 20} becomes 20 wide and 10 high at (10, 10).
    if (rect)
        window->client->update(
            QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        window->client->update();
}

void SetWindowText(HWND handle, const std::string& text) {
    Window* window = Find(handle);
    if (!window) return;
    // Windows and dialogs keep the text as given in their record, and only the title handed to Qt
    // has its "[*]" doubled. Controls hand the text to SetControlText.
    switch (window->kind) {
        case Kind::Frame:
        case Kind::Dialog:
            window->text = text;
            if (window->outer && window->outer->isWindow()) {
                QString shown = ToQt(text);
                shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
                window->outer->setWindowTitle(shown);
            } else if (window->outer) {
                window->outer->update();  // a child dialog's caption bar
            }
            break;
        default:
            SetControlText(*window, text);
            break;
    }
}

// All fields are zero when the window is gone or has no client area. Otherwise left and top are
// zero and the other two are the client size.
void GetClientRect(HWND handle, RECT* rect) {
    *rect = RECT();
    Window* window = Find(handle);
    if (!window || !window->client) return;
    rect->right = window->client->width();
    rect->bottom = window->client->height();
}

void GetWindowRect(HWND handle, RECT* rect) {
    *rect = RECT();
    Window* window = Find(handle);
    if (!window || !window->outer) return;
    QWidget* outer = window->outer;
    QRect r;
    // A top-level window is measured with its title bar and borders, and a child by its own
    // widget. The result uses left plus width because QRect::right() is one less: left 10 and
    // width 100 give 110, not 109.
    if (outer->isWindow())
        r = outer->frameGeometry();
    else
        r = QRect(outer->mapToGlobal(QPoint(0, 0)), outer->size());
    *rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Leaves the point untouched when the window is gone or has no client area, and so does
// ScreenToClient.
void ClientToScreen(HWND handle, POINT* point) {
    Window* window = Find(handle);
    if (!window || !window->client) return;
    QPoint p = window->client->mapToGlobal(QPoint(point->x, point->y));
    *point = {p.x(), p.y()};
}

void ScreenToClient(HWND handle, POINT* point) {
    Window* window = Find(handle);
    if (!window || !window->client) return;
    QPoint p = window->client->mapFromGlobal(QPoint(point->x, point->y));
    *point = {p.x(), p.y()};
}

// Applies size, place, stacking and visibility in that order. Flags it does not know are reported
// and otherwise ignored. It can put a window only at the top or the bottom, so a request to go
// behind a particular window is reported and raises it instead.
BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    Window* window = Find(handle);
    if (!window || !window->outer) return FALSE;
    constexpr UINT known =
        SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_HIDEWINDOW;
    if (UINT unknown = flags & ~known) ReportUnsupported("SetWindowPos flag", Hex(unknown));
    if (!(flags & SWP_NOZORDER) && insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM)
        ReportUnsupported("SetWindowPos place",
                          "after " + std::to_string(insertAfter.value) + ", put on top");
    QWidget* outer = window->outer;
    if (!(flags & SWP_NOSIZE)) {
        // A fixed size is both minimum and maximum, so the user cannot drag a top-level dialog to
        // another size.
        if (window->kind == Kind::Dialog && outer->isWindow())
            outer->setFixedSize(width, height);
        else
            outer->resize(width, height);
        // Laid out at once, because a hidden frame gets its resize event only when it is shown,
        // and the size reported below must already be right.
        ArrangeFrame(outer);
    }
    if (!(flags & SWP_NOMOVE)) outer->move(x, y);
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_BOTTOM)
            outer->lower();
        else
            Raise(outer);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(handle, (flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    // Hiding comes after showing, so with both flags given the window ends up hidden.
    if (flags & SWP_HIDEWINDOW) outer->hide();
    SendSizeIfChanged(handle);
    return TRUE;
}

HWND GetActiveWindow() {
    return HandleOf(QApplication::activeWindow());
}

HWND GetFocus() {
    return HandleOf(QApplication::focusWidget());
}

HWND SetFocus(HWND handle) {
    // Read before the focus moves, since the caller is given the window that had it until now.
    HWND previous = GetFocus();
    Window* window = Find(handle);
    if (window && window->client) window->client->setFocus(Qt::OtherFocusReason);
    return previous;
}

namespace {

// Window data by index: the bytes at a non-negative offset into the window's extra bytes, else
// what the negative index names. `value` is the new value of a setter. Answers the value that
// was there.
LONG_PTR LongData(const char* call, HWND handle, int index, std::optional<LONG_PTR> value) {
    Window* window = Find(handle);
    if (!window) return 0;
    // Tested before the general offset branch, so that this index reaches the stored dialog
    // procedure and not the extra bytes.
    if (window->kind == Kind::Dialog && index == DWLP_DLGPROC) {
        LONG_PTR previous = reinterpret_cast<LONG_PTR>(window->dlgProc);
        if (value) window->dlgProc = reinterpret_cast<DLGPROC>(*value);
        return previous;
    }
    if (index >= 0) {
        // The whole value must fit in the extra bytes. With 8-byte values and 16 extra bytes,
        // offset 8 is the last that passes, since 8 + 8 is not above 16, and offset 9 is reported
        // and answers 0.
        if (static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) {
            ReportUnsupported("window data offset",
                              std::string(call) + " at " + std::to_string(index) + " of " +
                                  std::to_string(window->extra.size()) + " extra bytes");
            return 0;
        }
        uint8_t* bytes = window->extra.data() + index;
        LONG_PTR previous;
        // The offset need not be aligned for a LONG_PTR, so the value is copied bytewise and not
        // read through a cast pointer.
        std::memcpy(&previous, bytes, sizeof previous);
        if (value) std::memcpy(bytes, &*value, sizeof *value);
        return previous;
    }
    auto unsupported = [&](const char* what) {
        ReportUnsupported("window data index",
                          std::string(call) + " " + what + " (" + std::to_string(index) + ")");
        return LONG_PTR(0);
    };
    switch (index) {
        case GWLP_USERDATA: {
            LONG_PTR previous = window->userData;
            if (value) window->userData = *value;
            return previous;
        }
        case GWLP_ID: {
            LONG_PTR previous = window->id;
            if (value) window->id = static_cast<int>(*value);
            return previous;
        }
        case GWL_STYLE:
            if (value) return unsupported("changing the style");
            return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
        case GWLP_HINSTANCE:
            if (value) return unsupported("GWLP_HINSTANCE");
            return window->instance.value;
        case GWLP_WNDPROC: {
            // Only class windows run a window procedure that can be exchanged here. For a dialog
            // or control the request is reported and answers 0.
            if (window->kind != Kind::Frame) return unsupported("GWLP_WNDPROC");
            LONG_PTR previous = reinterpret_cast<LONG_PTR>(window->wndProc);
            if (value) window->wndProc = reinterpret_cast<WNDPROC>(*value);
            return previous;
        }
        default:
            return unsupported("index");
    }
}

}  // namespace

LONG_PTR GetWindowLongPtr(HWND window, int index) {
    // The empty optional makes the call a pure read. SetWindowLongPtr shares the same code and
    // passes a value.
    return LongData("GetWindowLongPtr", window, index, {});
}

LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
    return LongData("SetWindowLongPtr", window, index, value);
}

namespace ui {

bool KeepWindowData(HWND handle, std::shared_ptr<void> data, const std::type_info& type) {
    Window* window = Find(handle);
    if (!window) return false;
    // Frees the previous data unless another shared pointer still holds it. The pointer remembers
    // how to delete the original type although it is held as void.
    window->data = std::move(data);
    // Type descriptions made by typeid last as long as the program, so keeping the address is
    // enough.
    window->dataType = &type;
    return true;
}

void* FindWindowData(HWND handle, const std::type_info& type) {
    Window* window = Find(handle);
    // The type must match exactly, so asking for a base class of the stored type answers null. The
    // cast in WindowData relies on this test.
    if (!window || !window->dataType || *window->dataType != type) return nullptr;
    return window->data.get();
}

}  // namespace ui
