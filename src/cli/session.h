// Inside the chip commands: one command's run on a programmer (its options, console, state and
// result), the programmer session it holds, and the steps of an operation with what they found.
// The commands and the production run are made of these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/progress_line.h"
#include "operations/chip_fate.h"
#include "operations/counter_field.h"
#include "operations/steps.h"
#include "operations/transfers.h"

class SerialLink;

// A chip command at work: the command's run, its state, and the result its outcome lines go to.
struct ChipRun {
    const CommandRun& command;
    CommandState& state;
    ChipResult& result;
    bool stepLines = true;  // each step's outcome lines and explanation are kept
    // A production run's outcome lines are shown as they come, here (null: at the end only).
    FILE* live = nullptr;

    // An outcome line (trailing blanks dropped), kept in the result (and shown when live).
    void Outcome(const std::string& text) const;
    // The "now..." line of a step, unless quiet.
    void Running(const std::string& text) const;
    void Error(const std::string& text) const { command.Error(text); }
    // The port as the explanation lines name it: "COM2", or the device path given.
    std::string PortShortName() const;
    SerialLink& Link() const { return state.link; }
};

// The programmer session of one command: opened and brought up by Connect, ended as the
// desktop's shutdown does when it goes. An interrupt ends it in order: the transfer is closed,
// the programmer told, the port's line settings given back.
class Session {
  public:
    explicit Session(const ChipRun& run) : run_(run) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // What Connect does once the port is open.
    enum class BringUp { RateAndIdentity, RateOnly };
    // Opens the port and brings the link up. Returns an exit code (EXIT_OK to go on); says what
    // went wrong.
    int Connect(BringUp bringUp = BringUp::RateAndIdentity);
    // Ends the command after an interrupt (the session's end follows when it goes): what to
    // say, and 128 + the signal's number.
    int Interrupted(bool programming) const;

  private:
    const ChipRun& run_;
};

// -p: COM1..COM4 (any case) or a device path, which is opened as it stands: the state gets the
// device path and the port's name for messages. False (said) for a port that is neither.
bool ChoosePort(const CommandRun& run, CommandState& state);

// The command line's face of a run of steps: each step's "now..." line (unless the run keeps no
// step lines) and its progress line, and how it ended.
class PrintedSteps : public StepObserver {
  public:
    PrintedSteps(const ChipRun& run, bool multiStep) : run_(run), multiStep_(multiStep) {}
    CounterField& StepStarting(StepKind kind, size_t index, size_t count) override;
    void StepEnded(StepKind kind, const Outcome& outcome, bool lastStep) override;
    // The progress line is ended before anything else is said.
    void Finish();

  private:
    const ChipRun& run_;
    bool multiStep_;
    std::unique_ptr<ProgressLine> progress_;
};

// What the steps of a chip command came to: the run as the core gives it, and what it means for
// the chip.
struct StepsOutcome {
    StepsResult run;
    ChipFate fate;
};

// Runs the plan's steps on the command's link and map, keeping each step's outcome lines as the
// matching operation dialog paints them (`multiStep`: the Program and Auto dialogs' lines, else
// the one-step dialogs'); after a blank-check or verify failure the fuse at fault, the
// differences and the verdict; after a link failure why, and the explanation line. An interrupt
// ends it at once (nothing said yet).
StepsOutcome RunSteps(const ChipRun& run, const StepPlan& plan, bool multiStep);
