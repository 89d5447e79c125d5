// The operation dialogs. A run happens inside the Run command, under the wait cursor: the dialog
// paints straight into its Counter field and its Message field or status box (the texts are not
// kept; a redraw of the field loses them), runs the operation, paints how it ended and gives the
// success signal (one beep, then the pass indicator on) or the failure signal (three beeps half a
// second apart). Timer 0 polls the key Y every 300 ms, so that a run can be started from the
// keyboard. The Program and Auto dialogs run the steps ticked in their check boxes, and keep the
// choice in the program's step sets for their next opening. Each dialog keeps what it needs while
// it is open in an OperationDialog of its own, made at WM_INITDIALOG.
#include "desktop/operation_dialogs/operation_dialogs.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "catalogue/fuse_map.h"
#include "desktop/resources/commands.h"
#include "desktop/shell/desktop.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/counter_field.h"
#include "operations/outcome_texts.h"
#include "operations/steps.h"
#include "operations/transfers.h"

namespace {

constexpr int RUN = IDOK;
constexpr int CLOSE = IDCANCEL;  // also what Escape and the title bar's Close come as

constexpr UINT KEY_POLL_TIMER = 0;
constexpr UINT KEY_POLL_MS = 300;
constexpr int VK_Y = 0x59;

constexpr COLORREF NAVY = RGB(0, 0, 128);
constexpr COLORREF TEAL = RGB(0, 128, 128);
constexpr COLORREF MAROON = RGB(128, 0, 0);

constexpr uint16_t SIGNAL_PAUSE_MS = 500;

const char* const READ_QUESTION =
    "Do you want to replace the existing JEDEC file with the JEDEC file data from the part ?";
const char* const READ_QUESTION_CAPTION = "Status";

// Program's question when the map's file would be refused on its way to a chip.
const char* const PROGRAM_QUESTION = "Program the chip all the same?";
const char* const PROGRAM_QUESTION_CAPTION = "Warning";

// Blanks painted over what the previous run left in a field.
constexpr char BLANKS[] = "                                ";
constexpr int COUNTER_BLANKS = 24;        // the Counter field of the one-step dialogs
constexpr int STEPS_COUNTER_BLANKS = 29;  // the Counter field of the Program and Auto dialogs
constexpr int STATUS_LINE_BLANKS = 20;    // each line of the status box

// The Counter field as the operations paint their fuse numbers into it.
class FieldCounter : public CounterField {
  public:
    explicit FieldCounter(HDC dc) : dc_(dc) {}
    void Paint(const char* text, int length) override { TextOut(dc_, 0, 0, text, length); }

  private:
    HDC dc_;
};

void Draw(HDC dc, int y, const char* text) {
    TextOut(dc, 0, y, text, static_cast<int>(std::strlen(text)));
}

void DrawBlanks(HDC dc, int y, int count) {
    TextOut(dc, 0, y, BLANKS, count);
}

// ---- Signals (the success signal, one beep, is given as the last step ends; the run then puts
// the pass indicator on)
// The dialog does not answer meanwhile.
void FailureSignal() {
    MessageBeep(MB_ICONQUESTION);
    DelayMs(SIGNAL_PAUSE_MS);
    MessageBeep(MB_ICONQUESTION);
    DelayMs(SIGNAL_PAUSE_MS);
    MessageBeep(MB_ICONQUESTION);
}

// ---- What every dialog does the same way
void StartKeyPoll(HWND dialog) {
    SetTimer(dialog, KEY_POLL_TIMER, KEY_POLL_MS, nullptr);
    GetAsyncKeyState(VK_Y);  // a press from before the dialog opened does not count
}

void Close(HWND dialog) {
    SetPassIndicator(app.link, false);
    KillTimer(dialog, KEY_POLL_TIMER);
    EndDialog(dialog, 1);
}

// The key Y, down now or pressed since the last poll, runs the dialog's operation right here;
// while a question of the run is up it is only taken from the poll.
void PollKey(HWND dialog, const OperationDialog& data) {
    if (GetAsyncKeyState(VK_Y) && !data.asking) SendMessage(dialog, WM_COMMAND, RUN, 0);
}

// Asks `text` with Yes and No (No the default) while the dialog keeps the key poll from starting
// another run; true for Yes.
bool AskYesNo(HWND dialog, OperationDialog& data, const std::string& text) {
    data.asking = true;
    const int answer = MessageBox(dialog, text, PROGRAM_QUESTION_CAPTION,
                                  MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
    data.asking = false;
    return answer == IDYES;
}

// The screen saver does not start while the dialog is up; other system commands are the
// default's.
BOOL SystemCommand(HWND dialog, WPARAM wParam, LPARAM lParam) {
    if ((wParam & 0xFFF0) == SC_SCREENSAVE) return TRUE;
    return static_cast<BOOL>(DefWindowProc(dialog, WM_SYSCOMMAND, wParam, lParam));
}

// ---- Why a run failed: the line below the controls, and the Details box behind its button.
void ClearExplanation(HWND dialog) {
    SetDlgItemText(dialog, IDC_EXPLANATION, "");
    EnableWindow(GetDlgItem(dialog, IDC_DETAILS), FALSE);
    ForgetDifferences();  // the chip may have changed
}

// After a failed run: the line that says why, and the differences for Details and the fuse
// editor.
void Explain(HWND dialog, const StepsResult& run) {
    const std::string port = "COM" + std::to_string(app.linkSettings.portIndex + 1);
    SetDlgItemText(dialog, IDC_EXPLANATION, ExplanationLine(run, port));
    EnableWindow(GetDlgItem(dialog, IDC_DETAILS), run.differences.empty() ? FALSE : TRUE);
    KeepDifferences(run.againstBlank, run.differences, ScrapFuses(run.judgement));
}

void ShowDetails(HWND dialog) {
    DLGPROC procedure = MakeProcInstance(DETAILSWNDPROC, app.instance);
    DialogBox(app.instance, DETAILS_BOX, dialog, procedure);
    FreeProcInstance(procedure);
}

// ---- The one-step dialogs: Read, Blank check and Verify
// The one-step dialogs' face of a run: the Message field says how the step ended, both fields
// turn maroon after a failure (a link failure and a chip at fault read the same; after the latter
// the Counter field shows the fuse at fault, and the line below says which it was).
class OneStepPainter : public StepObserver {
  public:
    OneStepPainter(HDC counterDc, HDC messageDc)
        : counterDc_(counterDc), messageDc_(messageDc), counter_(counterDc) {}
    CounterField& StepStarting(StepKind, size_t, size_t) override { return counter_; }
    void StepEnded(StepKind kind, const Outcome& outcome, bool) override {
        const StepTexts texts = TextsOf(kind, false);
        if (outcome.Ok()) {
            Draw(messageDc_, 0, texts.success);
            MessageBeep(0);  // the success signal; the pass indicator follows
            return;
        }
        SetTextColor(counterDc_, MAROON);
        SetTextColor(messageDc_, MAROON);
        Draw(messageDc_, 0, texts.failure);
    }

  private:
    HDC counterDc_, messageDc_;
    FieldCounter counter_;
};

// Runs the step under the wait cursor the caller shows; what it came to.
StepsResult RunOneStep(HWND dialog, StepKind kind) {
    HWND counterField = GetDlgItem(dialog, IDC_COUNTER);
    HWND messageField = GetDlgItem(dialog, IDC_MESSAGE);
    HDC counterDc = GetDC(counterField);
    HDC messageDc = GetDC(messageField);
    SetTextColor(counterDc, NAVY);
    SetTextColor(messageDc, NAVY);
    DrawBlanks(counterDc, 0, COUNTER_BLANKS);
    Draw(messageDc, 0, TextsOf(kind, false).running);
    ClearExplanation(dialog);
    OneStepPainter painter(counterDc, messageDc);
    const StepsResult run = RunSteps(app.link, app.map, {{kind}, false}, painter);
    if (!run.Ok()) {
        Explain(dialog, run);
        FailureSignal();
    }
    ReleaseDC(counterField, counterDc);
    ReleaseDC(messageField, messageDc);
    return run;
}

// ---- The Read dialog asks before every run whether the map may be replaced.
void RunRead(HWND dialog, OperationDialog& data) {
    data.asking = true;
    int answer =
        MessageBox(dialog, READ_QUESTION, READ_QUESTION_CAPTION, MB_OKCANCEL | MB_ICONQUESTION);
    data.asking = false;
    if (answer == IDCANCEL) {
        Close(dialog);
        return;
    }
    const HCURSOR saved = ShowWaitCursor();
    // The map read whole is the chip's: what its file was refused for holds no more.
    if (RunOneStep(dialog, StepKind::Read).Ok()) ForgetMapRefusals();
    // Failed or not, the Checksum panel shows the map as it is now.
    app.map.checksum = ComputeChecksum(app.map);
    ShowChecksum();
    SetCursor(saved);
}

BOOL OneStepDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, StepKind step) {
    if (message == WM_INITDIALOG) {
        if (!NewWindowData<OperationDialog>(dialog)) return FALSE;
        StartKeyPoll(dialog);
        return TRUE;
    }
    OperationDialog* data = WindowData<OperationDialog>(dialog);
    if (!data) return FALSE;
    switch (message) {
        case WM_TIMER:
            PollKey(dialog, *data);
            return TRUE;
        case WM_SYSCOMMAND:
            return SystemCommand(dialog, wParam, lParam);
        case WM_COMMAND:
            if (wParam == RUN && step == StepKind::Read) {
                RunRead(dialog, *data);
            } else if (wParam == RUN) {
                const HCURSOR saved = ShowWaitCursor();
                RunOneStep(dialog, step);
                SetCursor(saved);
            } else if (wParam == CLOSE) {
                Close(dialog);
            } else if (wParam == IDC_DETAILS) {
                ShowDetails(dialog);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

// ---- The multi-step dialogs: Program and Auto
struct Step {
    int box;  // its check box, numbered as its command
    int bit;  // in the dialog's step set
    StepKind kind;
};
constexpr Step programSteps[] = {
    {IDM_PROGRAM, 1, StepKind::Program},
    {IDM_VERIFY, 2, StepKind::Verify},
};
constexpr Step autoSteps[] = {
    {IDM_BLANK, 1, StepKind::Blank},
    {IDM_PROGRAM, 2, StepKind::Program},
    {IDM_VERIFY, 4, StepKind::Verify},
};

struct Steps {
    std::span<const Step> steps;
    int Desktop::*options;  // the program's step set of the dialog
    int statusLines;        // lines of the status box cleared at each run
};
constexpr Steps PROGRAM_STEPS = {programSteps, &Desktop::programOptions, 4};
constexpr Steps AUTO_STEPS = {autoSteps, &Desktop::autoOptions, 8};

void InitSteps(HWND dialog, OperationDialog& data, const Steps& steps) {
    const int options = app.*steps.options;
    for (const Step& step : steps.steps)
        if (options & step.bit) CheckDlgButton(dialog, step.box, BST_CHECKED);
    HWND statusBox = GetDlgItem(dialog, IDC_MESSAGE);
    HDC dc = GetDC(statusBox);
    SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    ReleaseDC(statusBox, dc);
    data.statusLineHeight = metrics.tmHeight + 1;
}

// The multi-step dialogs' face of a run: the steps that run take the status box's lines from the
// top, two each; a failed step turns both fields maroon.
class StepLinesPainter : public StepObserver {
  public:
    StepLinesPainter(HDC statusDc, HDC counterDc, int lineHeight)
        : statusDc_(statusDc),
          counterDc_(counterDc),
          lineHeight_(lineHeight),
          counter_(counterDc) {}
    CounterField& StepStarting(StepKind kind, size_t, size_t) override {
        Draw(statusDc_, line_++ * lineHeight_, TextsOf(kind, true).running);
        return counter_;
    }
    void StepEnded(StepKind kind, const Outcome& outcome, bool lastStep) override {
        const StepTexts texts = TextsOf(kind, true);
        if (outcome.Ok()) {
            Draw(statusDc_, line_++ * lineHeight_, texts.success);
            if (lastStep) MessageBeep(0);  // the success signal; the pass indicator follows
            return;
        }
        SetTextColor(statusDc_, MAROON);
        SetTextColor(counterDc_, MAROON);
        Draw(statusDc_, line_++ * lineHeight_, texts.failure);
    }

  private:
    HDC statusDc_, counterDc_;
    int lineHeight_;
    FieldCounter counter_;
    int line_ = 0;
};

// A map whose file would be refused on its way to a chip (a file cut short, a C field that
// disagrees, ...) goes to one only when the user says so once more, at every run: the desktop's
// form of --force. No sends nothing at all.
bool MayProgramMap(HWND dialog, OperationDialog& data) {
    if (app.mapRefusals.empty()) return true;
    std::string text;
    for (const std::string& refusal : app.mapRefusals) text += refusal + ". ";
    return AskYesNo(dialog, data, text + PROGRAM_QUESTION);
}

void RunSteps(HWND dialog, OperationDialog& data, const Steps& steps) {
    int& options = app.*steps.options;
    options = 0;
    for (const Step& step : steps.steps)
        if (IsDlgButtonChecked(dialog, step.box)) options |= step.bit;
    for (const Step& step : steps.steps)
        if (step.kind == StepKind::Program && (options & step.bit) && !MayProgramMap(dialog, data))
            return;
    const HCURSOR saved = ShowWaitCursor();

    HWND statusBox = GetDlgItem(dialog, IDC_MESSAGE);
    HWND counterField = GetDlgItem(dialog, IDC_COUNTER);
    HDC statusDc = GetDC(statusBox);
    HDC counterDc = GetDC(counterField);
    SetTextColor(counterDc, NAVY);
    SelectObject(statusDc, GetStockObject(SYSTEM_FIXED_FONT));
    SetTextColor(statusDc, TEAL);
    const int lineHeight = data.statusLineHeight;
    for (int line = 0; line < steps.statusLines; ++line)
        DrawBlanks(statusDc, line * lineHeight, STATUS_LINE_BLANKS);
    DrawBlanks(counterDc, 0, STEPS_COUNTER_BLANKS);

    ClearExplanation(dialog);
    // The Auto dialog's blank check measures the chip against the map it is to take.
    StepPlan plan{{}, true};
    for (const Step& step : steps.steps)
        if (options & step.bit) plan.steps.push_back(step.kind);
    StepLinesPainter painter(statusDc, counterDc, lineHeight);
    const StepsResult run = ::RunSteps(app.link, app.map, plan, painter);
    if (!run.Ok()) {
        Explain(dialog, run);
        FailureSignal();
    }
    ReleaseDC(statusBox, statusDc);
    ReleaseDC(counterField, counterDc);
    SetCursor(saved);
}

BOOL StepsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const Steps& steps) {
    if (message == WM_INITDIALOG) {
        OperationDialog* data = NewWindowData<OperationDialog>(dialog);
        if (!data) return FALSE;
        InitSteps(dialog, *data, steps);
        StartKeyPoll(dialog);
        return TRUE;
    }
    OperationDialog* data = WindowData<OperationDialog>(dialog);
    if (!data) return FALSE;
    switch (message) {
        case WM_TIMER:
            PollKey(dialog, *data);
            return TRUE;
        case WM_SYSCOMMAND:
            return SystemCommand(dialog, wParam, lParam);
        case WM_COMMAND:
            if (wParam == RUN)
                RunSteps(dialog, *data, steps);
            else if (wParam == CLOSE)
                Close(dialog);
            else if (wParam == IDC_DETAILS)
                ShowDetails(dialog);
            return TRUE;  // the check boxes tick themselves
        default:
            return FALSE;
    }
}

}  // namespace

BOOL READWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return OneStepDialog(dialog, message, wParam, lParam, StepKind::Read);
}

BOOL BLANKWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return OneStepDialog(dialog, message, wParam, lParam, StepKind::Blank);
}

BOOL VERIFYWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return OneStepDialog(dialog, message, wParam, lParam, StepKind::Verify);
}

BOOL PROGRAMWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return StepsDialog(dialog, message, wParam, lParam, PROGRAM_STEPS);
}

BOOL AUTOWNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return StepsDialog(dialog, message, wParam, lParam, AUTO_STEPS);
}
