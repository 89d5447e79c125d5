// The test harness of the windowing layer: an observer that answers message boxes and file
// dialogs, acts inside modal dialogs and keeps what was drawn, delivered and beeped; helpers
// that act like a person at the keyboard and mouse; and what each window shows, read back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/observer.h"
#include "platform/ui/types.h"
#include "platform/ui/ui.h"

namespace ui {

// A handle prints as its number.
template <class Tag>
std::ostream& operator<<(std::ostream& out, const Handle<Tag>& handle) {
    return out << handle.value;
}

}  // namespace ui

namespace uitest {

// From now on the harness observes the layer: message boxes and file dialogs are answered by
// the test, never shown.
void Install();
// Destroys every window and forgets classes, templates, timers, the caret, answers and records;
// the harness observes no more until the next Install.
void Reset();

// ---- Message boxes: answered from the queue, else with their first button.
struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;  // the default caption when none was given
    UINT style;
    int answer;
    bool ownerVisible;  // whether the owner window was on the screen when the box came
};
void AnswerMessageBox(int answer);
const std::vector<MessageBoxRecord>& MessageBoxes();

// ---- File dialogs: each showing takes the next answer (a path, or nullopt for Cancel); with
// none queued the dialog is cancelled.
using FileDialogRecord = ui::FileDialogRequest;
void AnswerFileDialog(std::optional<std::string> path);
const std::vector<FileDialogRecord>& FileDialogs();

// ---- Acting
// Runs `action` inside the next modal dialog's loop once the dialog is initialised and shown.
void ActInNextDialog(std::function<void(HWND dialog)> action);
// Runs `task` from the event loop (inside GetMessage or a modal loop), after what is pending.
void RunSoon(std::function<void()> task);
// Runs `task` from the event loop once `milliseconds` have passed.
void RunAfter(int milliseconds, std::function<void()> task);
// Delivers what is pending now, without waiting.
void ProcessEvents();
// Runs the event loop for about `milliseconds` (timers fire, posted messages arrive).
void RunFor(int milliseconds);
// A click on a button, check box or radio button, as the mouse does it.
void Click(HWND control);
// A user's selection (with its notification) or double click in a list box or drop-down list.
void SelectItem(HWND list, int index);
void DoubleClickItem(HWND list, int index);
// A key typed into `window` (its focus widget): virtual key, the characters it makes, and
// MK_SHIFT / MK_CONTROL / MK_ALT. Queued like real typing; delivered by the running loop.
void TypeKey(HWND window, int virtualKey, const std::string& text = "", int modifiers = 0);
// A left click at client coordinates of `window`; `twice` makes it a double click.
void ClickAt(HWND window, int x, int y, bool twice = false);
// A user action on a window's scroll bar: a scroll code; for SB_THUMBTRACK the position.
void ScrollBarAction(HWND window, int bar, int code, int position = 0);
// The window's title bar close button.
void CloseFromTitleBar(HWND window);
// A click on a menu item of the window's menu bar, by command number; false when none.
bool ChooseMenuItem(HWND window, int id);

// ---- Reading back
using DrawRecord = ui::DrawRecord;
// Drawn outside paint messages since the window was last invalidated or given a text.
std::vector<DrawRecord> RetainedDrawing(HWND window);
// Drawn by the window's last paint message.
std::vector<DrawRecord> LastPaint(HWND window);

struct CaretState {
    HWND owner;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool shown = false;
};
CaretState Caret();

struct MenuEntry {
    std::string path;  // e.g. "&File/&Load JEDEC File"; items on the bar have no slash
    int id;            // 0 for pull-down menus and separators
    bool separator;
};
std::vector<MenuEntry> MenuEntries(HWND window);

// Beeps since Install or Reset, with their types.
const std::vector<UINT>& Beeps();
// The times since Install or Reset that the layer served the window system while a procedure
// held the thread.
int WindowSystemServings();
// Whether a window keeps the desktop's screen saver off now.
bool ScreenSaverHeld();
// The cursor shown now (the arrow when the program set none).
HCURSOR CurrentCursor();
// The text of each list box or drop-down list item.
std::vector<std::string> ListItems(HWND list);
// The window's text (a drop-down list's: its chosen item); a dialog item's by its number.
std::string WindowText(HWND window);
std::string ItemText(HWND dialog, int id);
// The window whose client area holds `window`, else its owner; 0 for none.
HWND Parent(HWND window);
// A control's or child window's number.
int ControlId(HWND window);
bool IsVisible(HWND window);
bool IsEnabled(HWND window);
// The position and range of a window's scroll bar (SB_HORZ, SB_VERT); 0 where it has none.
struct BarRange {
    int minimum = 0;
    int maximum = 0;
};
int ScrollPos(HWND window, int bar);
BarRange ScrollRange(HWND window, int bar);
// What the clipboard holds as text now.
std::string ClipboardText();
// The tool tip of a window, or of one item of a list box or drop-down list; "" for none.
std::string ToolTip(HWND window);
std::string ItemToolTip(HWND list, int index);
// The controls and child windows in the client area of `window`, in the order they were made.
std::vector<HWND> Children(HWND window);

// Every message delivered to a window or dialog procedure while recording is on.
struct MessageRecord {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
void RecordMessages(bool on);
const std::vector<MessageRecord>& Messages();

// What the layer reported it cannot do since Install, Reset or the last call ("kind: case").
std::vector<std::string> TakeUnsupportedReports();

// The colour of one pixel of what the window shows now (client coordinates).
COLORREF PixelAt(HWND window, int x, int y);
// What the window shows now, taken once: for a check of many pixels (each PixelAt takes the
// whole window's picture anew).
class WindowPicture {
  public:
    explicit WindowPicture(HWND window);
    ~WindowPicture();
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;
    // The colour at client coordinates; 0 outside the picture.
    COLORREF At(int x, int y) const;

  private:
    struct Image;
    std::unique_ptr<Image> image_;
};
// The colour of one pixel as it is on the screen now: what has been put out, not what a repaint
// would draw.
COLORREF ScreenPixelAt(HWND window, int x, int y);
// Writes what the window shows (with its children) as a PNG file; false on failure.
bool SaveWindowImage(HWND window, const std::string& path);
// Pixel size of a text in the font of a control (its dialog's font), to check that it fits.
SIZE TextSizeInControl(HWND control, const std::string& text);
// Pixel size of a text as TextOut draws it with the device context's font.
SIZE TextExtent(HDC dc, const std::string& text);

}  // namespace uitest
