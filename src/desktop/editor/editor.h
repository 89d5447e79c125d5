// The fuse editor: a modeless window over the main window's client area that shows FuseBuffer as
// rows of '0', '1' and '.' cells and sets single fuses with the keys 0 and 1, its menu
// "EditorMenu" with the commands Fill, CalcSum and Exit, and the Fill dialog "FILL_BOX". Each
// editor window keeps its view in an EditorWindow of its own; only the position Exit keeps for
// the next opening is the program's (app.editorPosition).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/ui/templates.h"
#include "platform/ui/ui.h"

constexpr const char* EDITOR_CLASS = "EditorWClass";
constexpr const char* FILL_DIALOG = "FILL_BOX";

// The Fill dialog's radio buttons and their group box.
constexpr int IDC_FILL_GROUP = 105;
constexpr int IDC_FILL_1 = 1184;
constexpr int IDC_FILL_0 = 1185;

// What one editor window keeps, from WM_CREATE to its destruction. Rows are rows of rowLength
// fuses over all the map's fuses; lines are counted from 0 below the header.
struct EditorWindow {
    int16_t charWidth = 0;    // of the system fixed font
    int16_t lineHeight = 0;   // the font's height + 1
    int16_t clientWidth = 0;  // the client area in pixels
    int16_t clientHeight = 0;
    int16_t visibleRows = 0;     // rows drawn below the header, at most 24
    int16_t visibleColumns = 0;  // fuse columns that fit beside the row numbers
    int32_t fullRows = 0;        // rows of rowLength fuses
    int16_t lastRowLength = 0;   // the fuses of the short last row; 0 when there is none
    int32_t topRow = 0;          // the row on the first line; the vertical scroll position
    int32_t firstColumn = 0;     // the first fuse column shown; the horizontal scroll position
    int16_t caretRow = 0;        // the caret's line
    int16_t caretColumn = 0;     // the caret's column, counted from firstColumn
    // The geometry the rows are laid out for.
    int16_t rowLength = 0;
    int16_t totalFuses = 0;
    // The last keystroke came before the editor showed another device type's map; its
    // characters go with it.
    bool keystrokeDropped = false;
    // Which fuses are the fixed fuses of the type (shown in grey), and the type they are of.
    std::vector<bool> fixedFuses;
    const DeviceType* fixedFusesOf = nullptr;
};

// The window procedure of "EditorWClass".
LRESULT EDITORWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Edit command: an editor window over the main window's client area, or the one open brought
// to the front.
void OpenEditor(HWND mainWindow);

// The editor's menu commands (IDM_FILL, IDM_CALCSUM, IDM_EXIT); any other command goes to
// DefWindowProc.
LRESULT EditorCommand(HWND window, EditorWindow& editor, WPARAM command, LPARAM lParam);

// The dialog procedure of "FILL_BOX": every fuse of the map becomes '1' or '0'.
BOOL FILLWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The editor's menu "EditorMenu" and the Fill dialog's template.
std::span<const ui::MenuTemplate> EditorMenus();
std::span<const ui::DialogTemplate> EditorDialogTemplates();
