// Messages: delivery to procedures, the default handling, the message loop with its accelerator
// translation, timers and the key-state poll.
#include "internal.h"

namespace ui::detail {

// A dialog procedure that handled a message answers with the dialog's DWLP_MSGRESULT, which is
// 0 unless it set one; WM_INITDIALOG is answered with what the procedure returned, whether the
// focus goes to the control offered.
LRESULT Deliver(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = Find(handle);
    // A handle of 0, or one whose window is gone, is answered with 0, so callers may send to a
    // window that was destroyed in the meantime.
    if (!window) return 0;
    // While a procedure holds the thread the program hears nothing; it gets this afterwards.
    if (S().serving) {
        DeferMessage(handle, message, wParam, lParam);
        // The sender gets 0 at once, not the procedure's answer, so a result obtained while
        // serving says nothing about what the procedure will do.
        return 0;
    }
    ProcedureCall call;
    switch (window->kind) {
        case Kind::Frame:
            if (Observer* observer = Watching())
                observer->OnMessage(handle, message, wParam, lParam);
            if (window->wndProc) return window->wndProc(handle, message, wParam, lParam);
            return DefWindowProc(handle, message, wParam, lParam);
        case Kind::Dialog: {
            if (Observer* observer = Watching())
                observer->OnMessage(handle, message, wParam, lParam);
            // Cleared before each call, or an answer left by an earlier message would be returned
            // for this one. The value belongs to the dialog, so a message sent to it from inside
            // the procedure clears it too: set it last.
            SetWindowLongPtr(handle, DWLP_MSGRESULT, 0);
            BOOL handled =
                window->dlgProc ? window->dlgProc(handle, message, wParam, lParam) : FALSE;
            // From here on only the handle is used: the procedure may have destroyed the dialog,
            // and then `window` no longer points to anything.
            if (!handled) return DefDialogProc(handle, message, wParam, lParam);
            // These answer with the procedure's own value.
            if (message == WM_INITDIALOG || message == WM_VKEYTOITEM) return handled;
            return GetWindowLongPtr(handle, DWLP_MSGRESULT);
        }
        default:
            return ControlMessage(*window, message, wParam, lParam);
    }
}

// Delivers from Qt's event loop after the caller has returned. The handle is looked up now and
// again on delivery, since the window may disappear in between. A dialog that has ended but still
// has its record gets nothing more.
void Post(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Find(handle)) return;
    QMetaObject::invokeMethod(
        qApp,
        [handle, message, wParam, lParam, generation = S().generation] {
            if (generation != S().generation) return;  // posted before a reset
            Window* target = Find(handle);
            if (!target || (target->kind == Kind::Dialog && target->ended)) return;
            Deliver(handle, message, wParam, lParam);
        },
        Qt::QueuedConnection);
}

// Tells the parent synchronously. The control's id goes in wParam, its handle in the low half of
// lParam and the code in the high half: handle 5 with code 1 gives 0x00010005. This works because
// NewHandle keeps handles within 0x7FFF.
void Notify(HWND control, UINT code) {
    Window* window = Find(control);
    if (!window || !window->parent) return;
    Deliver(window->parent, WM_COMMAND, static_cast<WPARAM>(window->id),
            MAKELPARAM(static_cast<unsigned>(control.value), code));
}

// What a dialog does with a message its procedure left: the Close command becomes Cancel,
// posted, so that a dialog ended meanwhile does not hear it twice.
LRESULT DefDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            Post(dialog, WM_COMMAND, IDCANCEL,
                 MAKELPARAM(static_cast<unsigned>(GetDlgItem(dialog, IDCANCEL).value), BN_CLICKED));
            return 0;
        // Answered here so that an unhandled paint does not reach DefWindowProc, which would begin
        // and end a paint of its own.
        case WM_PAINT:
        case WM_INITDIALOG:
            return 0;
        case WM_VKEYTOITEM:
            return -1;  // the list box's own action
        default:
            return DefWindowProc(dialog, message, wParam, lParam);
    }
}

int VirtualKeyOf(int key) {
    // Qt's codes for letters and digits are their ASCII values, as are the virtual key codes, so
    // they pass unchanged.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            // Not a virtual key: KeyDown and KeyUp ignore 0, so an unmapped key leaves no trace in
            // the key state.
            return 0;
    }
}

int QtKeyOf(int virtualKey) {
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9'))
        return virtualKey;
    if (virtualKey >= VK_F1 && virtualKey < VK_F1 + 24) return Qt::Key_F1 + (virtualKey - VK_F1);
    // Searches VirtualKeyOf backwards, so a key added to its switch must be added to this list
    // too. Where two Qt keys share a code the listed one is returned: VK_RETURN gives Key_Return,
    // not Key_Enter, and VK_TAB gives Key_Tab, not Key_Backtab.
    for (int key : {Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Shift, Qt::Key_Control,
                    Qt::Key_Alt, Qt::Key_Escape, Qt::Key_Space, Qt::Key_PageUp, Qt::Key_PageDown,
                    Qt::Key_End, Qt::Key_Home, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right,
                    Qt::Key_Down, Qt::Key_Insert, Qt::Key_Delete})
        if (VirtualKeyOf(key) == virtualKey) return key;
    return Qt::Key_unknown;
}

// Only Shift, Ctrl and Alt are carried over. TranslateAccelerator compares the result for
// equality, so a further bit, such as one for the keypad, would stop accelerators from matching.
int ModifiersOf(Qt::KeyboardModifiers modifiers) {
    int result = 0;
    if (modifiers & Qt::ShiftModifier) result |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) result |= MK_CONTROL;
    if (modifiers & Qt::AltModifier) result |= MK_ALT;
    return result;
}

// Sets two marks: keyDown lasts until KeyUp, keyPressed until GetAsyncKeyState reads it.
void KeyDown(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return;
    S().keyDown[virtualKey] = true;
    S().keyPressed[virtualKey] = true;
}

void KeyUp(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return;
    // keyPressed stays set, so a tap that begins and ends between two polls is still noticed.
    S().keyDown[virtualKey] = false;
}

}  // namespace ui::detail

using namespace ui::detail;
using ui::Observer;

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Deliver(window, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits are not part of the command: 0xF063 is treated as 0xF060.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Goes through WM_CLOSE rather than destroying the window directly, so that
                    // its procedure can refuse or ask first.
                    SendMessage(window, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(window, SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(window, SW_SHOWMAXIMIZED);
                    break;
                case SC_RESTORE:
                    ShowWindow(window, SW_RESTORE);
                    break;
                case SC_SCREENSAVE:
                    // The window lets the screen saver start: the desktop's own saver does.
                    S().screenSaverLetGo = true;
                    break;
                default:
                    ReportUnsupported("system command", Hex(static_cast<unsigned>(wParam)));
                    break;
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_SETTEXT:
            SetWindowText(window, lParam ? reinterpret_cast<const char*>(lParam) : "");
            return TRUE;
        case WM_GETTEXT: {
            std::string text = TextOf(window);
            // lParam points to a std::string, not to a character buffer, and wParam is not used as
            // a limit. With a null lParam only the length in bytes is returned.
            if (lParam) *reinterpret_cast<std::string*>(lParam) = text;
            return static_cast<LRESULT>(text.size());
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(TextOf(window).size());
        case WM_VKEYTOITEM:
            return -1;
        default:
            return 0;
    }
}

// Returns only keystrokes and the quit message; the window and range filters are ignored. Paints,
// timers, mouse input and posted messages are handled inside the event loop while this waits.
BOOL GetMessage(MSG* msg, HWND, UINT, UINT) {
    State& s = S();
    // Drops the previous keystroke if it was never dispatched, which is how a key taken by an
    // accelerator stays away from its widget.
    s.currentKey = KeyMessage();
    while (s.keyQueue.empty() && !s.quitPosted) {
        QEventLoop loop;
        QEventLoop* outer = s.getMessageLoop;
        // QueueKey and PostQuitMessage end the wait through this pointer. The outer value is put
        // back afterwards because calls can nest and `loop` dies with this pass; null means that
        // nobody is waiting.
        s.getMessageLoop = &loop;
        loop.exec();
        s.getMessageLoop = outer;
    }
    // Keys come before quitting: with both pending, the keys are returned first and WM_QUIT by a
    // later call.
    if (!s.keyQueue.empty()) {
        s.currentKey = std::move(s.keyQueue.front());
        s.keyQueue.pop_front();
        *msg = s.currentKey.msg;
        return TRUE;
    }
    // Cleared so that a message loop started later does not end at once.
    s.quitPosted = false;
    *msg = MSG();
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(s.exitCode);
    return FALSE;
}

// The key event carries its characters, which the window receives as WM_CHAR after WM_KEYDOWN.
BOOL TranslateMessage(const MSG* msg) {
    return msg && msg->message == WM_KEYDOWN ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    State& s = S();
    KeyMessage& key = s.currentKey;
    // Only the message GetMessage returned last, with its window and key unchanged, replays the
    // original Qt event. Anything else is delivered as a plain message.
    if (msg->message == WM_KEYDOWN && key.event && key.msg.hwnd == msg->hwnd &&
        key.msg.wParam == msg->wParam) {
        QPointer<QWidget> target = key.target;
        // Taken out of the shared state first: a handler that runs its own GetMessage resets
        // currentKey while the event is still in use.
        std::unique_ptr<QKeyEvent> event = std::move(key.event);
        if (!target || !Find(msg->hwnd)) return 0;
        // Tells the event filter to let this key through. Otherwise it would record the press
        // again and, under an outer GetMessage, put it back in the queue. It is a counter because
        // dispatches can nest.
        ++s.bypassKeys;
        QApplication::sendEvent(target, event.get());
        --s.bypassKeys;
        return 0;
    }
    return Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    State& s = S();
    s.quitPosted = true;
    s.exitCode = exitCode;
    // Wakes a waiting GetMessage; without one, the flag makes the next call return without
    // waiting, once the queued keys are used up.
    if (s.getMessageLoop) s.getMessageLoop->exit();
}

HACCEL LoadAccelerators(HINSTANCE, const char* tableName) {
    if (!tableName) return 0;
    State& s = S();
    std::string key = Upper(tableName);
    if (!s.acceleratorTables.count(key)) return 0;
    // A handle is the name's position plus one, so the first table loaded is 1 and 0 is left to
    // mean failure. Loading a name again gives the same handle.
    for (size_t i = 0; i < s.acceleratorNames.size(); ++i)
        if (s.acceleratorNames[i] == key) return HACCEL(static_cast<int>(i + 1));
    s.acceleratorNames.push_back(key);
    return HACCEL(static_cast<int>(s.acceleratorNames.size()));
}

int TranslateAccelerator(HWND window, HACCEL table, const MSG* msg) {
    State& s = S();
    if (!msg || msg->message != WM_KEYDOWN || table.value <= 0 ||
        table.value > static_cast<int>(s.acceleratorNames.size()) || !Find(window))
        return 0;
    auto it = s.acceleratorTables.find(s.acceleratorNames[static_cast<size_t>(table.value - 1)]);
    if (it == s.acceleratorTables.end()) return 0;
    for (const ui::AcceleratorTemplate& entry : it->second.entries) {
        bool hit;
        if (entry.flags & FVIRTKEY) {
            int wanted = ((entry.flags & FSHIFT) ? MK_SHIFT : 0) |
                         ((entry.flags & FCONTROL) ? MK_CONTROL : 0) |
                         ((entry.flags & FALT) ? MK_ALT : 0);
            // The modifiers must match exactly: an entry for Ctrl+S is not hit by Ctrl+Shift+S.
            // The first matching entry wins.
            hit = static_cast<int>(msg->wParam) == entry.key && msg->modifiers == wanted;
        } else {
            // A character entry: the very character typed, without Ctrl or Alt.
            hit = msg->text.size() == 1 && static_cast<unsigned char>(msg->text[0]) == entry.key &&
                  !(msg->modifiers & (MK_CONTROL | MK_ALT));
        }
        if (hit) {
            SendMessage(window, WM_COMMAND, static_cast<WPARAM>(entry.command), MAKELPARAM(0, 1));
            return 1;
        }
    }
    return 0;
}

UINT SetTimer(HWND window, UINT id, UINT milliseconds, void*) {
    Window* target = Find(window);
    if (!target) return 0;
    // Setting an id that is already in use restarts the same timer with the new interval instead
    // of adding a second one.
    QPointer<QTimer>& timer = target->timers[id];
    if (!timer) {
        timer = new QTimer();
        // Captures the handle rather than the Window, so a timeout that comes after the window is
        // gone ends in Deliver's lookup.
        QObject::connect(timer, &QTimer::timeout, timer,
                         [window, id] { Deliver(window, WM_TIMER, id, 0); });
    }
    // At least 1 ms, since a Qt timer of 0 fires whenever the event loop has nothing else to do.
    timer->start(static_cast<int>(std::max(1u, milliseconds)));
    // 0 would mean failure, so id 0 reports 1; the timer is still kept under 0, and its WM_TIMER
    // carries 0.
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT id) {
    Window* target = Find(window);
    if (!target) return FALSE;
    auto it = target->timers.find(id);
    if (it == target->timers.end()) return FALSE;
    if (it->second) {
        it->second->stop();
        // Deleted later because the call may come from this timer's own WM_TIMER, while its signal
        // is still being emitted.
        it->second->deleteLater();
    }
    target->timers.erase(it);
    return TRUE;
}

int16_t GetKeyState(int virtualKey) {
    // These are the modifiers the event filter noted from a key press, including one replayed by
    // DispatchMessage, so the answer fits the key being handled.
    const Qt::KeyboardModifiers modifiers = S().keyModifiers;
    bool down = false;
    switch (virtualKey) {
        case VK_SHIFT:
            down = modifiers.testFlag(Qt::ShiftModifier);
            break;
        case VK_CONTROL:
            down = modifiers.testFlag(Qt::ControlModifier);
            break;
        case VK_MENU:
            down = modifiers.testFlag(Qt::AltModifier);
            break;
        default:
            down = virtualKey > 0 && virtualKey <= 255 && S().keyDown[virtualKey];
            break;
    }
    return static_cast<int16_t>(down ? 0x8000 : 0);
}

int16_t GetAsyncKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return 0;
    State& s = S();
    // The high bit means held now, the low bit pressed since the last poll. A tap between polls
    // gives 1 and then 0; a held key gives 0x8001, then 0x8000 until it repeats. Reading clears
    // the low bit for every other caller as well.
    int result = (s.keyDown[virtualKey] ? 0x8000 : 0) | (s.keyPressed[virtualKey] ? 1 : 0);
    s.keyPressed[virtualKey] = false;
    return static_cast<int16_t>(result);
}
