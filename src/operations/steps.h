// One run of chip steps (read, blank check, program, verify) over a link and a fuse map: the steps
// in order until one fails, and after a failure what the chip is still good for. The run comes
// back as one value that the command line prints and the operation dialogs paint; the judging
// (reading the chip back after a refused byte, measuring it against the map) is done here, once,
// for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/chip_differences.h"
#include "outcomes/outcomes.h"
#include "operations/transfers.h"

class SerialLink;
struct FuseMap;

// What to run.
struct StepPlan {
    std::vector<StepKind> steps;
    // A chip that is not blank is judged against the working map (the Auto run's blank check, the
    // command line's auto and run); without it a failed blank check gives no verdict.
    bool judgeBlankAgainstMap = false;
};

// Blank check, program and verify: the steps of an Auto.
StepPlan AutoPlan();

// Where a run shows itself while it goes: the line before a step, its progress, how it ended.
class StepObserver {
  public:
    virtual ~StepObserver() = default;
    // A step is about to run (`index` of `count`): the counter field its transfer paints into.
    virtual CounterField& StepStarting(StepKind kind, size_t index, size_t count) = 0;
    // Its transfer ended with `outcome` (a failed step is judged after this, when it can be). On
    // the success of the last step the pass indicator goes on right after this call.
    virtual void StepEnded(StepKind kind, const Outcome& outcome, bool lastStep) = 0;
};

// What a run of steps came to.
struct StepsResult {
    size_t stepsRun = 0;                 // the steps whose transfer was begun
    std::optional<StepKind> failedStep;  // none when every step passed (or none ran)
    Outcome failure;                     // the failed step's outcome
    bool interrupted = false;            // the user's interrupt ended it (failedStep: where)
    // The chip measured against the map after the failure, where it could be: a verify, a blank
    // check with the map (judgeBlankAgainstMap), the chip read back after a byte it refused.
    // NotJudged otherwise (a link failure, a blank check alone).
    ChipJudgement judgement;
    // The differences behind the failure, for a list: the failed comparison's, or the read-back
    // judgement's after a refused byte; `againstBlank` when they were measured against a blank
    // chip.
    std::vector<FuseDifference> differences;
    bool againstBlank = false;
    // A data byte of a program transfer went out.
    bool dataSent = false;
    // The chip holds some but not all fuses the map programs: as read back when it was judged,
    // else whether a data byte went out (interrupted: likewise).
    bool partlyProgrammed = false;
    // The checksum of the chip as a verify read it back whole (whatever it found); none when no
    // verify read the chip whole.
    std::optional<uint16_t> readbackChecksum;

    bool Ok() const { return !failedStep && !interrupted; }
    // OPERATION_OK, LINK_FAILURE or DEVICE_FAILURE.
    uint16_t Result() const { return failedStep ? failure.result : uint16_t{OPERATION_OK}; }
    bool Judged() const { return judgement.verdict != Verdict::NotJudged; }
    Verdict ChipVerdict() const { return judgement.verdict; }
};

// Runs the plan's steps in order until one fails: the pass indicator off first, and on after the
// last step passed. After a byte the programmer refused while programming, the chip is read back
// and judged against the map, so that a good chip is not thrown away for it. An interrupt on the
// link ends the run at once.
StepsResult RunSteps(SerialLink& link, FuseMap& map, const StepPlan& plan, StepObserver& observer);

// The one line that says why a run failed, as the operation dialogs show it below their controls
// and the command line prints it after the outcome lines. `port` names the programmer's port
// ("COM2"). Empty after a run that passed.
//   "141 fuses differ - cannot be corrected"         a verify
//   "27 fuses programmed", "... - can be completed"  a blank check alone, or with a map
//   "Programmer did not answer - the chip was not judged (COM2: no answer at fuse 320)"
//   "byte 30 (fuse 030) refused - read back: 2 fuses differ - can be completed"
std::string ExplanationLine(const StepsResult& run, const std::string& port);

// What to do after a step failed on the link's side, as the command line's error says it:
// "the programmer stopped answering at fuse 320; check the link and try again"; it adds "; the
// chip may be partly programmed" only where a data byte was sent and the chip was not read back.
std::string LinkFailureAdvice(const StepsResult& run);

// Why the verdict is what it is: "1 fuse programmed on the chip is intact in the map", "every
// difference is a fuse the map programs and the chip still has intact"; empty for the others.
std::string VerdictReason(const ChipJudgement& judgement);
