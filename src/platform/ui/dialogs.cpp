// Dialogs from templates: modal ones run a loop of their own until EndDialog, modeless ones live
// beside the program's windows (as a child with a caption bar inside its owner's client area).
#include <QCloseEvent>
#include <QPainter>

#include "internal.h"

namespace ui::detail {

namespace {

// The client area of a dialog: the controls' parent; drawing outside paint shows on it.
class DialogClient : public QWidget {
  public:
    // A child widget is transparent by default; filling its background keeps whatever lies beneath
    // from showing between the controls.
    explicit DialogClient(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PaintRetained(painter, HandleOf(this));
    }
};

// A pop-up dialog. Escape is Cancel, Enter without a default button is OK, and the title bar's
// close button is the system command Close; the procedure decides what follows.
class DialogWidget : public QDialog {
  public:
    DialogWidget(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}
    // Set by MakeDialog right after construction.
    DialogClient* client = nullptr;

    // Qt calls this for Escape. The base is not called, so the dialog stays up until the procedure
    // ends it. The low half of lParam is the Cancel button's handle, or 0 when the dialog has no
    // such control.
    void reject() override {
        HWND handle = HandleOf(this);
        if (handle)
            Deliver(
                handle, WM_COMMAND, IDCANCEL,
                MAKELPARAM(static_cast<unsigned>(GetDlgItem(handle, IDCANCEL).value), BN_CLICKED));
    }
    // Left empty so that Qt does not close the dialog by itself; EndDialog decides that.
    void accept() override {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            event->modifiers() == Qt::NoModifier) {
            // With a visible default button Qt presses it, and the procedure receives that
            // button's own id, which need not be IDOK. Only when there is none is IDOK sent.
            for (QPushButton* button : findChildren<QPushButton*>())
                if (button->isDefault() && button->isVisible()) {
                    QDialog::keyPressEvent(event);
                    return;
                }
            HWND handle = HandleOf(this);
            if (handle)
                Deliver(
                    handle, WM_COMMAND, IDOK,
                    MAKELPARAM(static_cast<unsigned>(GetDlgItem(handle, IDOK).value), BN_CLICKED));
            return;
        }
        QDialog::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // An ignored close event leaves the window open. The procedure then sees the request as a
        // message and may refuse it.
        event->ignore();
        HWND handle = HandleOf(this);
        if (handle) Deliver(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
};

// A child dialog with a caption: a thin border, the caption bar, and the client area below.
class CaptionFrame : public QWidget {
  public:
    CaptionFrame(QWidget* parent, bool caption) : QWidget(parent), caption_(caption) {}
    DialogClient* client = nullptr;

    // Depends on the widget's font, so MakeDialog sets the font before it asks for OuterSize.
    int CaptionHeight() const { return caption_ ? fontMetrics().height() + 6 : 0; }
    // Adds a border of one pixel on each side and the caption. With a font 16 high the caption is
    // 22, and a client of 200 by 100 needs 202 by 124. resizeEvent takes the same amounts off
    // again, so the two must change together.
    QSize OuterSize(QSize clientSize) const { return clientSize + QSize(2, 2 + CaptionHeight()); }

  protected:
    void resizeEvent(QResizeEvent*) override {
        // The frame may be resized before its client is set, and one smaller than its border gives
        // the client a size of 0 and not a negative one.
        if (client)
            client->setGeometry(1, 1 + CaptionHeight(), std::max(0, width() - 2),
                                std::max(0, height() - 2 - CaptionHeight()));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QColor(64, 64, 64));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        if (!caption_) return;
        QRect bar(1, 1, width() - 2, CaptionHeight());
        painter.fillRect(bar, QColor(0x3a, 0x5f, 0x8f));
        painter.setPen(Qt::white);
        // The caption is read from the Window at each paint, as this widget keeps no copy of it.
        Window* window = Find(HandleOf(this));
        painter.drawText(bar, Qt::AlignCenter, window ? ToQt(window->text) : QString());
    }

  private:
    bool caption_;
};

// Only the size comes from the template. The family stays that of the system font, and fontName
// merely decides, together with a positive size, whether the size is used.
QFont TemplateFont(const DialogTemplate& dialog) {
    if (!dialog.fontName || dialog.pointSize <= 0) return S().systemFont;
    QFont font = S().systemFont;
    // A point is 4/3 of a pixel here, rounded to the nearest: 8 points give 33 / 3 = 11 pixels and
    // 10 points give 41 / 3 = 13. Nothing gets smaller than 6.
    font.setPixelSize(std::max(6, (dialog.pointSize * 4 + 1) / 3));  // points at 96 dots an inch
    return font;
}

// Without an owner that has a client area the answer is the screen's origin, so the template's
// offset then counts from there.
QPoint ClientOriginOf(HWND window) {
    Window* w = Find(window);
    if (!w || !w->client) return QPoint(0, 0);
    return w->client->mapToGlobal(QPoint(0, 0));
}

// Takes the first child in order of creation that is a tab stop and enabled, and 0 if there is
// none.
HWND FirstTabStop(HWND dialog) {
    Window* window = Find(dialog);
    if (!window) return 0;
    for (HWND child : window->children) {
        Window* c = Find(child);
        if (c && (c->style & WS_TABSTOP) && c->outer && c->outer->isEnabled()) return child;
    }
    return 0;
}

// Builds the dialog with its controls but neither shows it nor sends WM_INITDIALOG; the callers do
// that. Returns 0 when a child dialog has no owner with a client area to live in.
HWND MakeDialog(const DialogTemplate& dialog, HWND owner, DLGPROC procedure) {
    Window* ownerWindow = Find(owner);
    bool child = dialog.style & WS_CHILD;
    if (child && (!ownerWindow || !ownerWindow->client)) return 0;
    constexpr uint32_t dialogStyles =
        WS_POPUP | WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    if (uint32_t unknown = dialog.style & ~dialogStyles)
        ReportUnsupported("dialog style", Hex(unknown) + " of " + dialog.name);
    Window& window = AddWindow(Kind::Dialog, DLGWINDOWEXTRA);
    HWND handle = window.handle;
    window.className = "#dialog";
    window.style = dialog.style;
    window.dlgProc = procedure;
    window.text = dialog.caption ? dialog.caption : "";
    QFont font = TemplateFont(dialog);
    // Template measures are in dialog units, which depend on the font, so the font has to be
    // settled before anything is placed. The controls use the same units and font.
    BaseUnits units = DialogBaseUnits(font);
    QSize clientSize = DialogRect(units, 0, 0, dialog.cx, dialog.cy).size();
    QPoint offset = DialogRect(units, dialog.x, dialog.y, 0, 0).topLeft();
    if (child) {
        window.parent = owner;
        ownerWindow->children.push_back(handle);
        auto* frame = new CaptionFrame(ownerWindow->client, (dialog.style & WS_CAPTION) != 0);
        frame->setFont(font);
        frame->client = new DialogClient(frame);
        window.outer = frame;
        window.client = frame->client;
        frame->setGeometry(QRect(offset, frame->OuterSize(clientSize)));
        frame->hide();  // until its initialisation is done
    } else {
        // A pop-up has an owner but no parent: it is not entered among the owner's children, and
        // its place is reckoned in screen coordinates.
        if (ownerWindow) window.owner = owner;
        QWidget* parent =
            ownerWindow && ownerWindow->outer ? ownerWindow->outer->window() : nullptr;
        // CustomizeWindowHint turns off Qt's default title bar buttons, so the close button
        // appears only when the template has WS_SYSMENU.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (dialog.style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        auto* widget = new DialogWidget(parent, flags);
        widget->setFont(font);
        widget->setWindowTitle(ToQt(window.text));
        widget->client = new DialogClient(widget);
        widget->client->setGeometry(QRect(QPoint(0, 0), clientSize));
        widget->setFixedSize(clientSize);
        widget->move(ClientOriginOf(owner) + offset);
        window.outer = widget;
        window.client = widget->client;
    }
    // Both widgets lead to the same handle, so key and close events on the outer one and painting
    // on the inner one find the same Window.
    Bind(window.outer, handle);
    Bind(window.client, handle);
    for (const ControlTemplate& control : dialog.controls) {
        // The dialog is looked up again before each control, and the rest are left out once it is
        // gone.
        if (!Find(handle)) break;
        MakeControl(handle, control.className ? control.className : "",
                    control.text ? control.text : "", control.style | WS_CHILD,
                    DialogRect(units, control.x, control.y, control.cx, control.cy), control.id,
                    font);
    }
    return handle;
}

// While a modal dialog is up, the desktop's screen saver starts only if the dialog lets it:
// asked once when the dialog is shown, as the saver asks the active window before it starts
// (WM_SYSCOMMAND with SC_SCREENSAVE), a dialog whose procedure keeps the request from
// DefWindowProc holds the saver off until it ends.
class ScreenSaverQuestion {
  public:
    explicit ScreenSaverQuestion(HWND dialog) {
        State& s = S();
        // The flag is cleared first, so that after the message it tells about this dialog's answer
        // and not an earlier one.
        s.screenSaverLetGo = false;
        Deliver(dialog, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
        // A dialog destroyed while it handled the message holds nothing.
        held_ = Find(dialog) && !s.screenSaverLetGo;
        if (held_) HoldScreenSaver(true);
    }
    ~ScreenSaverQuestion() {
        // Released only if this object took the hold, so the calls stay in pairs. Copying is
        // forbidden for the same reason: a copy would release a second time.
        if (held_) HoldScreenSaver(false);
    }
    ScreenSaverQuestion(const ScreenSaverQuestion&) = delete;
    ScreenSaverQuestion& operator=(const ScreenSaverQuestion&) = delete;

  private:
    bool held_ = false;
};

// WM_INITDIALOG, and the focus on the first tab stop when the procedure asks for it.
bool InitDialog(HWND handle) {
    HWND first = FirstTabStop(handle);
    BOOL focus =
        static_cast<BOOL>(Deliver(handle, WM_INITDIALOG, static_cast<WPARAM>(first.value), 0));
    // The procedure may destroy the dialog, or the control chosen above, while it handles the
    // message, so both are looked up again. False tells the caller that the handle is dead.
    if (!Find(handle)) return false;
    // A procedure that answers FALSE has placed the focus itself, and it is left there.
    if (focus && first && Find(first)) SetFocus(first);
    return true;
}

}  // namespace

}  // namespace ui::detail

namespace ui {

// Names are stored in capitals, so lookups ignore case. A template with a name already known
// replaces the earlier one, and one without a name is skipped.
void AddDialogTemplates(std::span<const DialogTemplate> templates) {
    for (const DialogTemplate& t : templates)
        if (t.name) detail::S().dialogTemplates[detail::Upper(t.name)] = t;
}

const DialogTemplate* FindDialogTemplate(const char* name) {
    if (!name) return nullptr;
    auto& templates = detail::S().dialogTemplates;
    auto it = templates.find(detail::Upper(name));
    return it == templates.end() ? nullptr : &it->second;
}

}  // namespace ui

using namespace ui::detail;
using ui::DialogTemplate;
using ui::FindDialogTemplate;
using ui::Observer;

// Returns the value given to EndDialog, or -1 when the template is unknown, the dialog cannot be
// built, or it is destroyed before its result can be read.
intptr_t DialogBox(HINSTANCE, const char* templateName, HWND owner, DLGPROC procedure) {
    const DialogTemplate* dialog = FindDialogTemplate(templateName);
    if (!dialog) return -1;
    HWND handle = MakeDialog(*dialog, owner, procedure);
    if (!handle) return -1;
    if (!InitDialog(handle)) return -1;
    Window* window = Find(handle);
    // If the procedure calls EndDialog during WM_INITDIALOG, the dialog is never shown and its
    // result is returned directly.
    if (!window->ended && window->outer) {
        ModalScope modal;
        // Has to come before show(), since Qt applies a change of modality only when the window is
        // next shown.
        window->outer->setWindowModality(Qt::ApplicationModal);
        window->outer->show();
        Raise(window->outer);
        window->outer->activateWindow();
        ScreenSaverQuestion screenSaver(handle);
        if (Observer* observer = Watching()) observer->OnModalDialog(handle);
        // The screen saver question and the observer may both have led to the dialog ending or
        // going away, so it is looked up again. Starting the loop after EndDialog has run would
        // leave nothing to stop it.
        window = Find(handle);
        if (window && !window->ended) {
            QEventLoop loop;
            // Lets EndDialog stop this loop. The loop lives on the stack, so the pointer is
            // cleared once exec returns.
            window->loop = &loop;
            loop.exec();
            window = Find(handle);
            if (window) window->loop = nullptr;
        }
    }
    window = Find(handle);
    if (!window) return -1;
    // Read before DestroyWindow, after which the Window can no longer be used.
    intptr_t result = window->result;
    DestroyWindow(handle);
    return result;
}

// Returns at once with the handle. Unlike DialogBox it shows the dialog only if the template has
// WS_VISIBLE; otherwise the program shows it later.
HWND CreateDialog(HINSTANCE, const char* templateName, HWND owner, DLGPROC procedure) {
    const DialogTemplate* dialog = FindDialogTemplate(templateName);
    if (!dialog) return 0;
    HWND handle = MakeDialog(*dialog, owner, procedure);
    if (!handle || !InitDialog(handle)) return 0;
    Window* window = Find(handle);
    if (window && window->outer && (dialog->style & WS_VISIBLE) && !window->ended)
        window->outer->show();
    return handle;
}

// Records the result but destroys nothing. A modal dialog is destroyed by DialogBox when its loop
// returns, while one without a loop is just hidden and keeps its handle. Returns FALSE for
// anything but a dialog.
BOOL EndDialog(HWND dialog, intptr_t result) {
    Window* window = Find(dialog);
    if (!window || window->kind != Kind::Dialog) return FALSE;
    window->ended = true;
    window->result = result;
    if (window->loop)
        window->loop->quit();
    else if (window->outer)
        window->outer->hide();
    return TRUE;
}

// Searches the direct children and returns the first with this id, or 0.
HWND GetDlgItem(HWND dialog, int id) {
    Window* window = Find(dialog);
    if (!window) return 0;
    for (HWND child : window->children) {
        Window* c = Find(child);
        if (c && c->id == id) return child;
    }
    return 0;
}

void SetDlgItemText(HWND dialog, int id, const std::string& text) {
    if (HWND item = GetDlgItem(dialog, id)) SetWindowText(item, text);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    // A missing control answers 0, which IsDlgButtonChecked passes on as BST_UNCHECKED.
    return item ? SendMessage(item, message, wParam, lParam) : 0;
}

void CheckDlgButton(HWND dialog, int id, UINT check) {
    SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0);
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

void CheckRadioButton(HWND dialog, int first, int last, int check) {
    Window* window = Find(dialog);
    if (!window) return;
    // Works on a copy, because handling a message may change the dialog's list of children and
    // upset a loop over it.
    std::vector<HWND> children = window->children;
    for (HWND child : children) {
        Window* c = Find(child);
        // The range includes both ends: with first 101, last 103 and check 102, the buttons 101
        // and 103 are cleared and 102 is set. A check outside the range clears them all.
        if (c && c->id >= first && c->id <= last)
            SendMessage(child, BM_SETCHECK, c->id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}
