#include "operations/steps.h"

#include "catalogue/fuse_map.h"
#include "link/protocol.h"
#include "link/serial_port.h"

StepPlan AutoPlan() {
    return {{StepKind::Blank, StepKind::Program, StepKind::Verify}, true};
}

namespace {

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The step's exchange. A read goes into the working map (a chip read replaces it only whole).
Outcome RunStep(StepKind kind, SerialLink& link, FuseMap& map, CounterField& counter) {
    switch (kind) {
        case StepKind::Read:
            return ReadDevice(link, map, ReadInto::FuseBuffer, READ_RETRIES_WORKING, counter);
        case StepKind::Blank:
            return BlankCheckDevice(link, map, counter);
        case StepKind::Program:
            return ProgramDevice(link, map, counter);
        case StepKind::Verify:
            return VerifyDevice(link, map, counter);
    }
    return {};
}

class NoCounter : public CounterField {
  public:
    void Paint(const char*, int) override {}
    void Count(unsigned) override {}
};

// After a program transfer that failed while the programmer still answered (a byte it refused):
// the chip read back into ReadBackBuffer and measured against the map. NotJudged when the chip
// cannot be read. The read paints nothing: the counter field keeps the fuse at fault.
ChipJudgement ReadBackAndJudge(SerialLink& link, FuseMap& map) {
    if (!link.Usable()) return {};
    NoCounter silent;
    if (!ReadDevice(link, map, ReadInto::ReadBackBuffer, READ_RETRIES_READBACK, silent).Ok())
        return {};
    ApplyFixedFusesReadBack(map);
    return JudgeChip(map);
}

// A failed step: what the chip is still good for, where that can be told.
void Judge(StepsResult& run, SerialLink& link, FuseMap& map, const StepPlan& plan) {
    const StepKind kind = *run.failedStep;
    const Outcome& outcome = run.failure;
    if (outcome.result == DEVICE_FAILURE) {
        run.differences = outcome.differences;
        run.againstBlank = kind == StepKind::Blank;
        if (kind != StepKind::Read && ReadsAsNoChip(map)) {
            // An empty socket, or a chip without contact: nothing is said of a chip.
            run.judgement.verdict = Verdict::NoChip;
        } else if (kind != StepKind::Blank || plan.judgeBlankAgainstMap) {
            // A chip that is not blank is judged against the map, when there is one.
            run.judgement = JudgeChip(map);
        }
    } else if (kind == StepKind::Program && outcome.fault == LinkFault::Refused) {
        // A byte the programmer refused leaves it answering: the chip is read back and judged
        // against the map, so that a good chip is not thrown away for it.
        run.judgement = ReadBackAndJudge(link, map);
        if (link.Interrupted()) {
            run.interrupted = true;
            run.judgement = {};
        }
        if (run.Judged()) run.differences = run.judgement.differences;
    }
    run.partlyProgrammed = run.Judged() ? run.judgement.partlyProgrammed : outcome.dataSent;
}

// Why a step failed on the link's side, in a few words.
std::string Cause(const Outcome& outcome) {
    switch (outcome.fault) {
        case LinkFault::NoPort:
            return "the port is not open";
        case LinkFault::NotTaken:
            return "no answer to the command";
        case LinkFault::NoAnswer:
            return "no answer at fuse " + FuseNumberText(static_cast<unsigned>(outcome.unanswered));
        case LinkFault::Refused:
            return "byte " + std::to_string(outcome.refusedPosition) +
                   (outcome.refusedFuse >= 0
                        ? " (fuse " + FuseNumberText(static_cast<unsigned>(outcome.refusedFuse)) +
                              ")"
                        : std::string()) +
                   " refused";
        case LinkFault::LineLost:
            return "the line hung up";
        case LinkFault::Interrupted:
            return "interrupted";
        case LinkFault::None:
            break;
    }
    return "no answer";
}

// What a chip measured against the map is: "2 fuses differ - can be completed".
std::string Judged(const ChipJudgement& judgement) {
    if (judgement.verdict == Verdict::AlreadyProgrammed) return VerdictText(judgement.verdict);
    return Count(judgement.differences.size(), "fuse differs", "fuses differ") + " - " +
           VerdictText(judgement.verdict);
}

}  // namespace

StepsResult RunSteps(SerialLink& link, FuseMap& map, const StepPlan& plan, StepObserver& observer) {
    StepsResult run;
    SetPassIndicator(link, false);
    const size_t count = plan.steps.size();
    const uint16_t total = static_cast<uint16_t>(map.fuseGeometry.totalFuses);
    for (size_t i = 0; i < count; ++i) {
        const StepKind kind = plan.steps[i];
        CounterField& counter = observer.StepStarting(kind, i, count);
        ++run.stepsRun;
        const Outcome outcome = RunStep(kind, link, map, counter);
        run.dataSent = run.dataSent || outcome.dataSent;
        if (kind == StepKind::Verify && (outcome.Ok() || outcome.result == DEVICE_FAILURE))
            run.readbackChecksum = FuseChecksum(map.ReadBackBuffer.data(), total);
        if (link.Interrupted()) {
            // Nothing is said of a step the user cut short.
            run.interrupted = true;
            run.failedStep = kind;
            run.failure = outcome;
            run.partlyProgrammed = outcome.dataSent;
            return run;
        }
        const bool last = i + 1 == count;
        observer.StepEnded(kind, outcome, last);
        if (outcome.Ok()) {
            if (last) SetPassIndicator(link, true);
            continue;
        }
        run.failedStep = kind;
        run.failure = outcome;
        Judge(run, link, map, plan);
        return run;
    }
    return run;
}

std::string ExplanationLine(const StepsResult& run, const std::string& port) {
    if (!run.failedStep || run.interrupted) return "";
    const Outcome& outcome = run.failure;
    if (outcome.result == DEVICE_FAILURE) {
        if (run.judgement.verdict == Verdict::NoChip)
            return "every fuse reads programmed - no chip in the socket, or no contact; check the "
                   "socket";
        if (run.againstBlank) {
            std::string line =
                Count(outcome.differences.size(), "fuse programmed", "fuses programmed");
            if (run.Judged()) line += std::string(" - ") + VerdictText(run.judgement.verdict);
            return line;
        }
        if (run.Judged()) return Judged(run.judgement);
        return Count(outcome.differences.size(), "fuse differs", "fuses differ");
    }
    if (run.Judged()) return Cause(outcome) + " - read back: " + Judged(run.judgement);
    return "Programmer did not answer - the chip was not judged (" + port + ": " + Cause(outcome) +
           ")";
}

std::string LinkFailureAdvice(const StepsResult& run) {
    const Outcome& outcome = run.failure;
    // Said only where it is so: as read back, or where a data byte went out unread.
    const std::string partly = !run.partlyProgrammed ? ""
                               : run.Judged()        ? "; the chip is partly programmed"
                                                     : "; the chip may be partly programmed";
    switch (outcome.fault) {
        case LinkFault::LineLost:
            return "the programmer was disconnected; reconnect it" + partly;
        case LinkFault::NoAnswer:
            return "the programmer stopped answering at fuse " +
                   FuseNumberText(static_cast<unsigned>(outcome.unanswered)) +
                   "; check the link and try again" + partly;
        case LinkFault::Refused:
            return "a byte was not acknowledged (transfer position " +
                   std::to_string(outcome.refusedPosition) +
                   (outcome.refusedFuse >= 0
                        ? ", fuse " + FuseNumberText(static_cast<unsigned>(outcome.refusedFuse))
                        : std::string()) +
                   ")" + partly;
        default:
            return "the programmer stopped answering; check the link and try again" + partly;
    }
}

std::string VerdictReason(const ChipJudgement& judgement) {
    const unsigned n = judgement.programmedNotInMap;
    switch (judgement.verdict) {
        case Verdict::CannotBeCorrected:
            if (n == 0) return "a fuse of the chip reads as neither 0 nor 1";
            return Count(n, "fuse", "fuses") + " programmed on the chip " +
                   (n == 1 ? "is" : "are") + " intact in the map";
        case Verdict::CanBeCompleted:
            return "every difference is a fuse the map programs and the chip still has intact";
        case Verdict::NoChip:
            return "every fuse reads programmed; check the socket";
        default:
            return "";
    }
}
