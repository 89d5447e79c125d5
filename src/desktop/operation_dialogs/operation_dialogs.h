// The five operation dialogs of the desktop program: Read, Blank check, Program, Verify and Auto
// (blank check, program and verify in one run), and the Details box behind their failures. Each
// runs its operation synchronously when Run is pressed or the key Y is seen, paints the fuse
// counter and what it is doing into its fields, and signals the outcome with beeps and the
// programmer's pass indicator.
#pragma once

#include <span>

#include "platform/ui/templates.h"
#include "platform/ui/ui.h"

constexpr const char* READ_DIALOG = "READBOX";
constexpr const char* BLANK_DIALOG = "BLANKBOX";
constexpr const char* PROGRAM_DIALOG = "PROGRAMBOX";
constexpr const char* VERIFY_DIALOG = "VERIFYBOX";
constexpr const char* AUTO_DIALOG = "AUTOBOX";
constexpr const char* DETAILS_BOX = "DETAILSBOX";

// The fields the runs paint into: the Message field (one step) or status box (several steps),
// and the Counter field. The step check boxes of Program and Auto carry the numbers of the
// commands they stand for (IDM_BLANK, IDM_PROGRAM, IDM_VERIFY).
constexpr int IDC_MESSAGE = 1048;
constexpr int IDC_COUNTER = 1049;
constexpr int IDC_STATUS_FRAME = 101;  // the black frame round the status box
// The line below them that says why a run failed, and its Details button.
constexpr int IDC_EXPLANATION = 1050;
constexpr int IDC_DETAILS = 1051;
// The Details box's list of differences and its Copy button.
constexpr int IDC_DETAILS_LIST = 1052;
constexpr int IDC_DETAILS_COPY = 1053;

// What an operation dialog keeps while it is open.
struct OperationDialog {
    // The status box's line height: its fixed font's height + 1 (Program and Auto).
    int statusLineHeight = 0;
    // A question of the run is up (Read's, or Program's about a map its file does not let go to
    // a chip): a Y seen meanwhile starts nothing.
    bool asking = false;
};

BOOL READWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL BLANKWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PROGRAMWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL VERIFYWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL AUTOWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// "DETAILSBOX": every difference of the last failed comparison, as the command line lists them,
// those that make the chip scrap marked; Copy and Ctrl+C put them on the clipboard as a table.
BOOL DETAILSWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

std::span<const ui::DialogTemplate> OperationDialogTemplates();
