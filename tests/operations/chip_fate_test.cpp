// What a run of steps came to for the chip, from the run's own value: the outcome, the verdict,
// whether it may be finished, the fuse at fault and the exit class. An empty socket names no fuse;
// a link that failed says nothing of the chip unless it was read back and judged.
#include <gtest/gtest.h>

#include <optional>

#include "operations/chip_fate.h"
#include "operations/transfers.h"

namespace {

struct Case {
    const char* name;
    std::optional<StepKind> failedStep;
    uint16_t result;  // of the failed step
    int fuseAtFault;  // as the failed step painted it
    Verdict verdict;  // as the run judged the chip
    bool interrupted;
    ChipOutcome outcome;
    ExitClass exitClass;
    std::optional<bool> correctable;
    long namedFuse;
    bool namesFuses;
};

StepsResult RunOf(const Case& c) {
    StepsResult run;
    run.failedStep = c.failedStep;
    run.failure.result = c.result;
    run.failure.fuseAtFault = c.fuseAtFault;
    run.judgement.verdict = c.verdict;
    run.interrupted = c.interrupted;
    return run;
}

constexpr auto OK = OPERATION_OK;
constexpr auto LINK = LINK_FAILURE;
constexpr auto DEVICE = DEVICE_FAILURE;
constexpr auto NONE = std::nullopt;

const Case cases[] = {
    {"passed", NONE, OK, -1, Verdict::NotJudged, false, ChipOutcome::Passed, ExitClass::Ok, NONE,
     -1, false},
    {"verify: can be completed", StepKind::Verify, DEVICE, 40, Verdict::CanBeCompleted, false,
     ChipOutcome::Failed, ExitClass::DeviceFailure, true, 40, true},
    {"verify: already holds the map", StepKind::Verify, DEVICE, 7, Verdict::AlreadyProgrammed,
     false, ChipOutcome::Failed, ExitClass::DeviceFailure, true, 7, true},
    {"blank check against the map: scrap", StepKind::Blank, DEVICE, 29, Verdict::CannotBeCorrected,
     false, ChipOutcome::Failed, ExitClass::DeviceFailure, false, 29, true},
    // A blank check alone has no map to measure the chip with.
    {"blank check alone", StepKind::Blank, DEVICE, 29, Verdict::NotJudged, false,
     ChipOutcome::Failed, ExitClass::DeviceFailure, NONE, 29, false},
    {"empty socket", StepKind::Blank, DEVICE, 0, Verdict::NoChip, false, ChipOutcome::NoChip,
     ExitClass::DeviceFailure, NONE, -1, false},
    // After a refused byte the chip was read back and judged: a failed chip, but the exit says
    // what went wrong first.
    {"refused byte, read back", StepKind::Program, LINK, -1, Verdict::CanBeCompleted, false,
     ChipOutcome::Failed, ExitClass::LinkFailure, NONE, -1, true},
    {"programmer gone", StepKind::Program, LINK, -1, Verdict::NotJudged, false,
     ChipOutcome::NotJudged, ExitClass::LinkFailure, NONE, -1, false},
    {"interrupted", StepKind::Program, LINK, -1, Verdict::NotJudged, true, ChipOutcome::NotJudged,
     ExitClass::Interrupted, NONE, -1, false},
    // Whatever a step found before the user cut it short is not said.
    {"interrupted in a verify", StepKind::Verify, DEVICE, 12, Verdict::CanBeCompleted, true,
     ChipOutcome::NotJudged, ExitClass::Interrupted, NONE, -1, false},
};

TEST(ChipFate, EachRunOfStepsHasOneFate) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChipFate fate = FateOf(RunOf(c));
        EXPECT_EQ(fate.outcome, c.outcome);
        EXPECT_EQ(fate.exitClass, c.exitClass);
        EXPECT_EQ(fate.correctable, c.correctable);
        EXPECT_EQ(fate.fuseAtFault, c.namedFuse);
        EXPECT_EQ(fate.NamesFuses(), c.namesFuses);
        EXPECT_EQ(fate.verdict, c.interrupted || !c.failedStep ? Verdict::NotJudged : c.verdict);
    }
}

}  // namespace
