// Our small windowing layer: windows behind handles, window procedures driven by messages,
// dialogs from templates, child controls, menus, accelerators, timers, the caret, scroll bars,
// drawing, message boxes, file dialogs, cursors, the beep and the key-state poll. The calls carry
// the names the procedures use and do what those procedures expect of them; the layer's own
// names (the session, the resource tables, the observer) live in namespace ui.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/ui/templates.h"
#include "platform/ui/types.h"

namespace ui {

// The windowing system for the life of the program (or of a test run). Exactly one at a time.
class Session {
  public:
    Session(int& argc, char** argv);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui

// ---- Window classes and windows
// A class maps a name to a procedure, cursor, background and menu. FALSE when the name is taken.
BOOL RegisterClass(const WNDCLASS& windowClass);

// Registered classes and the control classes "BUTTON", "STATIC", "LISTBOX", "COMBOBOX". A window
// with WS_CHILD lies in the client area of `parent` and `menuOrId` is its control number, given
// as HMENU(number); otherwise `parent` is the owner, the window is placed in screen coordinates
// and `menuOrId` a menu (0: the class menu). The class's cbWndExtra bytes start as zeros. Sends
// WM_CREATE (which may refuse with -1) and WM_SIZE; 0 on failure.
HWND CreateWindow(const char* className, const std::string& title, uint32_t style, int x, int y,
                  int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                  void* param);
// Destroys the window's owned windows, then sends WM_DESTROY to it and its children.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL ShowWindow(HWND window, int showCommand);
// Paints the window now; a window that is not on the screen yet is first given a moment to be.
void UpdateWindow(HWND window);
// The window repaints (what was drawn outside a paint message is lost, as on a redraw).
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);

void SetWindowText(HWND window, const std::string& text);

void GetClientRect(HWND window, RECT* rect);
void GetWindowRect(HWND window, RECT* rect);  // outer edges, screen coordinates
void ClientToScreen(HWND window, POINT* point);
void ScreenToClient(HWND window, POINT* point);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// The data a window carries: at a byte offset into its extra bytes (cbWndExtra of its class,
// DLGWINDOWEXTRA for a dialog), or at GWLP_USERDATA, GWLP_ID, GWLP_WNDPROC, GWLP_HINSTANCE and
// GWL_STYLE (read only). The setter answers the value that was there; 0 for an offset outside
// the bytes.
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);

// A window's own data: one structure of a type of its procedure's own, made by the procedure when
// its window is created (WM_CREATE, WM_INITDIALOG) and freed with the window once its WM_DESTROY
// has been handled. A window carries at most one; a new one replaces the old. Asked for as another
// type, or of a window that is gone, it is null: a number never stands for a pointer.
namespace ui {
bool KeepWindowData(HWND window, std::shared_ptr<void> data, const std::type_info& type);
void* FindWindowData(HWND window, const std::type_info& type);
}  // namespace ui
template <class Data>
Data* NewWindowData(HWND window) {
    auto data = std::make_shared<Data>();
    Data* made = data.get();
    return ui::KeepWindowData(window, std::move(data), typeid(Data)) ? made : nullptr;
}
template <class Data>
Data* WindowData(HWND window) {
    return static_cast<Data*>(ui::FindWindowData(window, typeid(Data)));
}

// The program's own windows only: 0 while none of them is active.
HWND GetActiveWindow();
HWND GetFocus();
HWND SetFocus(HWND window);

// ---- Messages
// A procedure may hold the thread for long (a chip operation inside its command). Meanwhile the
// layer's own calls (drawing, device contexts, the cursor, the beep) now and then answer the
// window system and put uncovered windows back from what they show, but the program is handed
// nothing: messages, timer ticks, posted messages, keys and clicks reach it afterwards, in order.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The message loop: keystrokes for the program's windows come through GetMessage so that the loop
// can offer them to an accelerator table; everything else is delivered while GetMessage waits.
// FALSE once the quit message arrives (its word parameter is the exit code).
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int exitCode);

HACCEL LoadAccelerators(HINSTANCE instance, const char* tableName);
// Sends WM_COMMAND (command, 1 in the high half of the long parameter) to `window` when the key
// message matches an entry; non-zero then.
int TranslateAccelerator(HWND window, HACCEL table, const MSG* msg);

// Procedures need no instance thunk here; these keep the callers' shape.
template <typename Procedure>
Procedure MakeProcInstance(Procedure procedure, HINSTANCE) {
    return procedure;
}
template <typename Procedure>
void FreeProcInstance(Procedure) {}

// ---- Dialogs
// Runs the template's dialog modally over `owner` until EndDialog; -1 when the template is
// unknown or the dialog cannot be made.
// Once shown, the dialog is asked whether the screen saver may start (WM_SYSCOMMAND with
// SC_SCREENSAVE); one whose procedure keeps that from DefWindowProc holds the desktop's screen
// saver off until it ends.
intptr_t DialogBox(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC procedure);
// A modeless dialog; with WS_CHILD in its template it lies in the owner's client area.
HWND CreateDialog(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC procedure);
BOOL EndDialog(HWND dialog, intptr_t result);

HWND GetDlgItem(HWND dialog, int id);
void SetDlgItemText(HWND dialog, int id, const std::string& text);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
void CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears the other buttons numbered first..last.
void CheckRadioButton(HWND dialog, int first, int last, int check);

// ---- Timers: WM_TIMER with the timer's number every `milliseconds`.
UINT SetTimer(HWND window, UINT id, UINT milliseconds, void* unused);
BOOL KillTimer(HWND window, UINT id);

// ---- Keyboard
// Bit 15: the key is down now; bit 0: it was pressed since the previous poll of that key.
int16_t GetAsyncKeyState(int virtualKey);
// Bit 15: the key was down as the last key typed came; for VK_SHIFT, VK_CONTROL and VK_MENU the
// modifiers that key came with, so that a key message's handler knows them.
int16_t GetKeyState(int virtualKey);

// ---- The caret: one for the program, a blinking block in the client area of its window.
BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL ShowCaret(HWND window);
BOOL HideCaret(HWND window);

// ---- Scroll bars of a window made with WS_VSCROLL or WS_HSCROLL. A user action on a bar sends
// WM_VSCROLL or WM_HSCROLL with the scroll code and, for the thumb, the position in the low half
// of the long parameter; the bar moves only when the procedure sets its position.
int SetScrollPos(HWND window, int bar, int position, BOOL redraw);
void SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw);

// ---- Drawing. GetDC draws outside paint messages into a retained image of the window that is
// shown at once and kept until the window is invalidated or its text set; BeginPaint draws the
// window's paint. A device context starts with the system font and black text; text covers its
// box with the window's background colour.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL TextOut(HDC dc, int x, int y, const char* text, int length);
COLORREF SetTextColor(HDC dc, COLORREF color);
HGDIOBJ GetStockObject(int object);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
POINT MoveTo(HDC dc, int x, int y);
BOOL LineTo(HDC dc, int x, int y);

// ---- Message boxes, file dialogs, cursors, the beep
// Caption null: the default caption "Error". Answers IDOK, IDCANCEL, IDYES, IDNO or IDRETRY.
int MessageBox(HWND owner, const std::string& text, const char* caption, UINT style);
// The file dialogs with the filters, title and flags of `request`; the existence checks and the
// overwrite question are made before a name is given back. FALSE on Cancel.
BOOL GetOpenFileName(OPENFILENAME* request);
BOOL GetSaveFileName(OPENFILENAME* request);
HCURSOR LoadCursor(HINSTANCE instance, int cursor);
HICON LoadIcon(HINSTANCE instance, int icon);
// Shows `cursor` over the program's windows until it is set again or, for the cursor of a long
// piece of work, until the next mouse movement that the program handles. Returns the previous.
HCURSOR SetCursor(HCURSOR cursor);
BOOL GetCursorPos(POINT* point);
// The sound of the desktop's sound theme for a beep of `type` (MB_ICONQUESTION, ...), played
// without waiting for it; the bell where there is no sound.
BOOL MessageBeep(UINT type);

// ---- The clipboard: text put on it for other programs to paste. FALSE when there is none.
BOOL SetClipboardText(const std::string& text);

// ---- Tool tips: a short text shown while the mouse rests on a window, or on one item of a list
// box or drop-down list (the item tip lives with the item). An empty text takes the tip away.
// FALSE when there is no such window or item.
BOOL SetToolTip(HWND window, const std::string& text);
BOOL SetItemToolTip(HWND list, int index, const std::string& text);
