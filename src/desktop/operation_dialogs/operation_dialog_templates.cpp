// The templates of the operation dialogs: "READBOX", "BLANKBOX", "VERIFYBOX" (one step each),
// "PROGRAMBOX" and "AUTOBOX" (the steps chosen with check boxes), and "DETAILSBOX".
#include "desktop/operation_dialogs/operation_dialogs.h"
#include "desktop/resources/commands.h"
#include "platform/ui/ui.h"

using ui::ControlTemplate;
using ui::DialogTemplate;

namespace {

constexpr uint32_t RUN_BUTTON = WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON;
constexpr uint32_t CLOSE_BUTTON = WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr uint32_t ONE_LINE_TEXT = WS_VISIBLE | SS_LEFTNOWORDWRAP;
constexpr uint32_t TEXT = WS_VISIBLE | SS_LEFT;
constexpr uint32_t TEXT_AS_IS = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
constexpr uint32_t FIRST_STEP_BOX = WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr uint32_t STEP_BOX = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr uint32_t FRAME = WS_VISIBLE | SS_BLACKFRAME;

constexpr uint32_t DETAILS_BUTTON = WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON;
// The Details list offers its keys to the box (Ctrl+C copies every row).
constexpr uint32_t LIST =
    WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT;
constexpr uint32_t BUTTON = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

constexpr uint32_t ONE_STEP = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr uint32_t STEPS = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// Every dialog has one more line below its controls: why a run failed (two lines of text, wrapped)
// and the Details button; the dialog grows by it and is wide enough for the line.
constexpr int WIDE = 190;
constexpr int LINE_HEIGHT = 24;
// The line, `top` dialog units down.
constexpr ControlTemplate Explanation(int top) {
    return {"STATIC", "", IDC_EXPLANATION, 2, top + 2, WIDE - 42, 20, TEXT_AS_IS};
}
constexpr ControlTemplate DetailsButton(int top) {
    return {"BUTTON", "Details", IDC_DETAILS, WIDE - 37, top + 4, 34, 14, DETAILS_BUTTON};
}

// ---- One step: Run and Close below the Counter and Message fields.
const ControlTemplate readBox[] = {
    {"BUTTON", "Run", IDOK, 14, 49, 32, 14, RUN_BUTTON},
    {"BUTTON", "Close", IDCANCEL, 64, 49, 32, 14, CLOSE_BUTTON},
    {"STATIC", "Counter :", -1, 2, 13, 38, 8, ONE_LINE_TEXT},
    {"STATIC", "", IDC_COUNTER, 44, 13, 53, 12, TEXT},
    {"STATIC", "Message :", -1, 2, 27, 35, 8, TEXT},
    {"STATIC", "", IDC_MESSAGE, 40, 27, 66, 11, TEXT_AS_IS},
    Explanation(67),
    DetailsButton(67),
};

const ControlTemplate blankBox[] = {
    {"BUTTON", "Run", IDOK, 12, 50, 32, 14, RUN_BUTTON},
    {"BUTTON", "Close", IDCANCEL, 67, 50, 32, 14, CLOSE_BUTTON},
    {"STATIC", "Counter :", -1, 2, 13, 38, 8, ONE_LINE_TEXT},
    {"STATIC", "", IDC_COUNTER, 43, 13, 53, 12, TEXT},
    {"STATIC", "Message :", -1, 2, 27, 35, 8, TEXT},
    {"STATIC", "", IDC_MESSAGE, 39, 27, 69, 11, TEXT_AS_IS},
    Explanation(67),
    DetailsButton(67),
};

const ControlTemplate verifyBox[] = {
    {"BUTTON", "Run", IDOK, 15, 49, 32, 14, RUN_BUTTON},
    {"BUTTON", "Close", IDCANCEL, 64, 49, 32, 14, CLOSE_BUTTON},
    {"STATIC", "Counter :", -1, 2, 13, 38, 8, ONE_LINE_TEXT},
    {"STATIC", "", IDC_COUNTER, 43, 13, 53, 12, TEXT},
    {"STATIC", "Message :", -1, 2, 27, 35, 8, TEXT},
    {"STATIC", "", IDC_MESSAGE, 40, 27, 66, 11, TEXT_AS_IS},
    Explanation(67),
    DetailsButton(67),
};

// ---- Several steps: the check boxes on the left, the status box in its frame on the right.
const ControlTemplate programBox[] = {
    {"BUTTON", "Run", IDOK, 49, 73, 32, 14, RUN_BUTTON},
    {"BUTTON", "Close", IDCANCEL, 95, 73, 32, 14, CLOSE_BUTTON},
    {"STATIC", "Counter :", -1, 2, 5, 40, 8, ONE_LINE_TEXT},
    {"BUTTON", "Program", IDM_PROGRAM, 2, 20, 42, 10, STEP_BOX},
    {"BUTTON", "Verify", IDM_VERIFY, 2, 36, 42, 10, STEP_BOX},
    {"STATIC", "", IDC_STATUS_FRAME, 45, 18, 87, 48, FRAME},
    {"STATIC", "", IDC_MESSAGE, 47, 20, 84, 43, TEXT},
    {"STATIC", "", IDC_COUNTER, 44, 5, 30, 8, TEXT_AS_IS},
    Explanation(91),
    DetailsButton(91),
};

const ControlTemplate autoBox[] = {
    {"BUTTON", "Run", IDOK, 50, 94, 31, 14, RUN_BUTTON},
    {"BUTTON", "Close", IDCANCEL, 100, 94, 32, 14, CLOSE_BUTTON},
    {"STATIC", "Counter :", -1, 2, 5, 32, 8, ONE_LINE_TEXT},
    {"BUTTON", "Blank", IDM_BLANK, 2, 17, 30, 13, FIRST_STEP_BOX},
    {"BUTTON", "Program", IDM_PROGRAM, 2, 34, 36, 10, STEP_BOX},
    {"BUTTON", "Verify", IDM_VERIFY, 2, 51, 33, 10, STEP_BOX},
    {"STATIC", "", IDC_STATUS_FRAME, 44, 16, 94, 71, FRAME},
    {"STATIC", "", IDC_MESSAGE, 45, 18, 91, 68, TEXT},
    {"STATIC", "", IDC_COUNTER, 37, 5, 37, 8, TEXT_AS_IS},
    Explanation(112),
    DetailsButton(112),
};

// ---- Details: every difference the last failed comparison found, Copy and OK below.
const ControlTemplate detailsBox[] = {
    {"LISTBOX", "", IDC_DETAILS_LIST, 3, 3, 214, 120, LIST},
    {"BUTTON", "&Copy", IDC_DETAILS_COPY, 72, 127, 36, 14, BUTTON},
    {"BUTTON", "OK", IDOK, 112, 127, 36, 14, CLOSE_BUTTON},
};

const DialogTemplate dialogs[] = {
    {READ_DIALOG, "Read Device", ONE_STEP, 37, 30, WIDE, 67 + LINE_HEIGHT, readBox},
    {BLANK_DIALOG, "Blank check Device", ONE_STEP, 37, 30, WIDE, 67 + LINE_HEIGHT, blankBox},
    {VERIFY_DIALOG, "Verify Device", ONE_STEP, 37, 30, WIDE, 67 + LINE_HEIGHT, verifyBox},
    {PROGRAM_DIALOG, "Program Device", STEPS, 37, 30, WIDE, 91 + LINE_HEIGHT, programBox},
    {AUTO_DIALOG, "AUTO (B/P/V)", STEPS, 37, 30, WIDE, 112 + LINE_HEIGHT, autoBox},
    {DETAILS_BOX, "Details", STEPS, 20, 20, 220, 145, detailsBox},
};

}  // namespace

std::span<const DialogTemplate> OperationDialogTemplates() {
    return dialogs;
}
