#include "operations/chip_fate.h"

#include "operations/transfers.h"

ChipFate FateOf(const StepsResult& run) {
    ChipFate fate;
    if (run.interrupted) {
        // Nothing is said of a chip whose steps the user cut short.
        fate.outcome = ChipOutcome::NotJudged;
        fate.exitClass = ExitClass::Interrupted;
        return fate;
    }
    if (run.Ok()) return fate;
    fate.verdict = run.judgement.verdict;
    if (run.Result() == DEVICE_FAILURE) {
        fate.exitClass = ExitClass::DeviceFailure;
        if (fate.verdict == Verdict::NoChip) {
            fate.outcome = ChipOutcome::NoChip;
            return fate;
        }
        fate.outcome = ChipOutcome::Failed;
        fate.fuseAtFault = run.failure.fuseAtFault;
        if (run.Judged()) fate.correctable = fate.verdict != Verdict::CannotBeCorrected;
        return fate;
    }
    // A byte the programmer refused leaves it answering: the chip read back was judged.
    fate.exitClass = ExitClass::LinkFailure;
    fate.outcome = run.Judged() ? ChipOutcome::Failed : ChipOutcome::NotJudged;
    return fate;
}
