// The five operation dialogs of the desktop program: Read, Blank check, Program, Verify and Auto
// (blank check, program and verify in one run). Each runs its operation synchronously when Run is
// pressed or the key Y is seen, paints the fuse counter and what it is doing into its fields, and
// signals the outcome with beeps and the programmer's pass indicator.
#pragma once

#include "platform/ui/ui.h"

BOOL READWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL BLANKWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PROGRAMWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL VERIFYWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL AUTOWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// "DETAILSBOX": every difference of the last failed comparison, as the command line lists them.
BOOL DETAILSWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
