// The one place where something outside the program may look on and answer for the user: an
// observer, when one is installed, is told of messages delivered, drawing, invalidation, beeps,
// modal dialogs and what the layer cannot do, and may answer message boxes and file dialogs
// before they are shown. The program installs none.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/types.h"

namespace ui {

// One piece of drawing: a text run (on the window's background colour) or a line (x, y to x2,
// y2).
struct DrawRecord {
    bool line = false;
    int x = 0;
    int y = 0;
    int x2 = 0;
    int y2 = 0;
    std::string text;
    COLORREF color = 0;
    bool fixedFont = false;
};

struct MessageBoxRequest {
    HWND owner;
    std::string text;
    std::string caption;  // the default caption when none was given
    UINT style;
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;  // shown name, patterns
    unsigned filterIndex = 0;
    std::string proposedName;
    uint32_t flags = 0;
};

class Observer {
  public:
    virtual ~Observer() = default;

    // A message box is about to be shown: true with `answer` set (IDOK, IDCANCEL, ...) to give
    // that answer instead of showing it.
    virtual bool AnswerMessageBox(const MessageBoxRequest&, int& /*answer*/) { return false; }
    // A file dialog is about to be shown (again, after a name that failed its checks): true with
    // `chosen` set to a path, or to nothing for Cancel, to answer instead of showing it.
    virtual bool AnswerFileDialog(const FileDialogRequest&,
                                  std::optional<std::string>& /*chosen*/) {
        return false;
    }
    // A modal dialog is initialised and shown; its loop starts next.
    virtual void OnModalDialog(HWND /*dialog*/) {}
    // A message is delivered to the procedure of a window or dialog.
    virtual void OnMessage(HWND, UINT, WPARAM, LPARAM) {}
    // The window's paint message begins.
    virtual void OnPaintBegin(HWND) {}
    // Something was drawn into the window: in its paint message, or outside one (kept and shown
    // until the window is invalidated).
    virtual void OnDraw(HWND, const DrawRecord&, bool /*inPaint*/) {}
    // What was drawn into the window outside paint messages is gone (InvalidateRect, a new text
    // of a static control).
    virtual void OnInvalidate(HWND) {}
    // The window no longer exists; its handle may name another window later.
    virtual void OnDestroyed(HWND) {}
    virtual void OnBeep(UINT /*type*/) {}
    // The window system was served while a procedure held the thread (nothing was handed to
    // the program).
    virtual void OnWindowSystemServed() {}
    // The screen saver is kept off from now on (held) or no longer.
    virtual void OnScreenSaverHeld(bool /*held*/) {}
    // A message, style, command or object the layer does not support was asked for.
    virtual void OnUnsupported(const std::string& /*what*/) {}
};

// Installs `observer` (null: none) and returns the one installed before.
Observer* SetObserver(Observer* observer);

}  // namespace ui
