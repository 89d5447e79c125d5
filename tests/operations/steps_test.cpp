// A run of steps against ktprog-sim over a real pseudo-terminal: the order in which the faces are
// told of it, and the one value it comes back as (which step failed, the verdict on the chip,
// whether it may be partly programmed, the explanation line).
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/steps.h"
#include "support/sim_process.h"

namespace {

using Events = std::vector<std::string>;

// Records what a face is told, in order: "start blank", "end blank ok", "end program failed".
class RecordingFace : public StepObserver {
  public:
    CounterField& StepStarting(StepKind kind, size_t index, size_t count) override {
        events.push_back(std::string("start ") + StepName(kind) + " " + std::to_string(index + 1) +
                         "/" + std::to_string(count));
        return counter;
    }
    void StepEnded(StepKind kind, const Outcome& outcome, bool lastStep) override {
        events.push_back(std::string("end ") + StepName(kind) + (outcome.Ok() ? " ok" : " failed") +
                         (lastStep ? " last" : ""));
    }

    class Silent : public CounterField {
      public:
        void Paint(const char*, int) override {}
    } counter;
    Events events;
};

// KT5510F (type 0, 336 fuses): the map programs fuses 0 and 2 of the array; fuse 1 is intact.
constexpr int TYPE = 0;
const char* const MAP_FUSES = "101";

struct Case {
    const char* name;
    std::vector<StepKind> steps;
    bool judgeBlank;
    std::vector<std::string> sim;  // options; CHIP: the chip holds fuse 1 (against the map)
    Events events;
    std::optional<StepKind> failedStep;
    Verdict verdict;
    bool partlyProgrammed;
    // The line as the face shows it; with a map of 3 fuses of the array and the type's 11 fixed
    // fuses programmed, a blank chip differs at 14.
    const char* explanation;  // "" when it passed
    bool indicatorOn;
};

const Case cases[] = {
    {"auto on a blank chip",
     {StepKind::Blank, StepKind::Program, StepKind::Verify},
     true,
     {},
     {"start blank 1/3", "end blank ok", "start program 2/3", "end program ok", "start verify 3/3",
      "end verify ok last"},
     std::nullopt,
     Verdict::NotJudged,
     false,
     "",
     true},
    {"auto on a chip with a fuse the map leaves intact",
     {StepKind::Blank, StepKind::Program, StepKind::Verify},
     true,
     {"CHIP"},
     {"start blank 1/3", "end blank failed"},
     StepKind::Blank,
     Verdict::CannotBeCorrected,
     false,
     "1 fuse programmed - cannot be corrected",
     false},
    {"a blank check alone judges nothing",
     {StepKind::Blank},
     false,
     {"CHIP"},
     {"start blank 1/1", "end blank failed last"},
     StepKind::Blank,
     Verdict::NotJudged,
     false,
     "1 fuse programmed",
     false},
    {"verify of a blank chip: every difference can still be programmed",
     {StepKind::Verify},
     false,
     {},
     {"start verify 1/1", "end verify failed last"},
     StepKind::Verify,
     Verdict::CanBeCompleted,
     false,
     "14 fuses differ - can be completed",
     false},
    {"a refused byte: the chip is read back and judged",
     {StepKind::Program, StepKind::Verify},
     false,
     {"--refuse-at", "2"},
     {"start program 1/2", "end program failed"},
     StepKind::Program,
     Verdict::CanBeCompleted,
     true,
     "byte 2 (fuse 002) refused - read back: 1 fuse differs - can be completed",
     false},
    {"a programmer unplugged while programming: not judged, data went out",
     {StepKind::Program},
     false,
     {"--disconnect-at", "5"},
     {"start program 1/1", "end program failed last"},
     StepKind::Program,
     Verdict::NotJudged,
     true,
     "Programmer did not answer - the chip was not judged (COM2: the line hung up)",
     false},
    {"no steps: nothing runs and the indicator stays off",
     {},
     false,
     {},
     {},
     std::nullopt,
     Verdict::NotJudged,
     false,
     "",
     false},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Steps : public ::testing::TestWithParam<Case> {};

TEST_P(Steps, TheFacesAreToldInOrderAndTheRunComesBackAsOneValue) {
    const Case& c = GetParam();
    FuseMap map;
    ASSERT_TRUE(AllocateBuffers(map));
    ClearBuffers(map);
    Selection selection;
    selection.SelectType(TYPE);
    SetGeometry(map, selection);
    for (int n = 0; MAP_FUSES[n]; ++n) map.FuseBuffer[static_cast<size_t>(n)] = MAP_FUSES[n];
    map.checksum = ComputeChecksum(map);

    SimProcess sim;
    std::vector<std::string> options;
    for (const std::string& o : c.sim) {
        if (o != "CHIP") {
            options.push_back(o);
            continue;
        }
        std::string fuses(static_cast<size_t>(map.fuseGeometry.totalFuses), '0');
        fuses[1] = '1';
        options.push_back("--chip");
        options.push_back(sim.WriteFile("chip.jed", "\x02\nQF" + std::to_string(fuses.size()) +
                                                        "*\nL00000 " + fuses + "*\n\x03"));
    }
    ASSERT_TRUE(sim.Start(options)) << sim.Error();
    SerialLink link;
    ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
    ASSERT_EQ(SetLine(link, 0xFF16), 1);

    RecordingFace face;
    const StepsResult run = RunSteps(link, map, {c.steps, c.judgeBlank}, face);

    EXPECT_EQ(face.events, c.events);
    EXPECT_EQ(run.failedStep, c.failedStep);
    EXPECT_EQ(run.Ok(), !c.failedStep);
    EXPECT_EQ(run.judgement.verdict, c.verdict);
    EXPECT_EQ(run.partlyProgrammed, c.partlyProgrammed);
    EXPECT_EQ(ExplanationLine(run, "COM2"), c.explanation);
    // The same facts make the command line's advice: "partly programmed" only where it is so.
    if (run.Result() == LINK_FAILURE) {
        EXPECT_EQ(LinkFailureAdvice(run).find("partly programmed") != std::string::npos,
                  c.partlyProgrammed)
            << LinkFailureAdvice(run);
    }
    // The pass indicator goes on only after the last step passed.
    if (!link.LineLost()) {
        SendCommand(link, CMD_SHUTDOWN);
        ASSERT_TRUE(sim.WaitForLogLine("command W shutdown")) << sim.Log();
    }
    EXPECT_EQ(sim.CountLogLines("indicator on"), c.indicatorOn ? 1 : 0) << sim.Log();
    ClosePort(link);
}

INSTANTIATE_TEST_SUITE_P(Cases, Steps, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

}  // namespace
