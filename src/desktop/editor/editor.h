// The fuse editor: a modeless window over the main window's client area that shows FuseBuffer as
// rows of '0', '1' and '.' cells and sets single fuses with the keys 0 and 1, and its menu
// commands Fill, CalcSum and Exit. Its state is the program's one EditorState (app.editor).
#pragma once

#include "platform/ui/ui.h"

// The window procedure of "EditorWClass".
LRESULT EDITORWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Edit command: an editor window over the main window's client area, or the one open brought
// to the front.
void OpenEditor(HWND mainWindow);

// The editor's menu commands (IDM_FILL, IDM_CALCSUM, IDM_EXIT); any other command goes to
// DefWindowProc.
LRESULT EditorCommand(HWND window, WPARAM command, LPARAM lParam);

// The dialog procedure of "FILL_BOX": every fuse of the map becomes '1' or '0'.
BOOL FILLWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
