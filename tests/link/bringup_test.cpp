// Link bring-up against ktprog-sim: the rate scan, the values each line setting uses, the
// switch, and the identification.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "link/bringup.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "platform/system/serial.h"
#include "support/line_tap.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records the rate value of every line setting the link applies from now on.
class LineSettings {
  public:
    explicit LineSettings(SerialLink& link) : link_(link) {
        link_.trace.lineSet = [this](uint16_t value) { values.push_back(value); };
    }
    ~LineSettings() { link_.trace.lineSet = nullptr; }
    std::vector<uint16_t> values;

  private:
    SerialLink& link_;
};

struct BringUpCase {
    const char* name;
    std::vector<std::string> simOptions;
    int16_t configured;  // baudIndex
    int16_t first;       // firstIndex
    uint16_t result;
    std::vector<uint16_t> settings;
    const char* rateLine;  // a line the simulator logs when it changed rate, or nullptr
};

void PrintTo(const BringUpCase& c, std::ostream* os) {
    *os << c.name;
}

class BringUp : public ::testing::TestWithParam<BringUpCase> {
  protected:
    SimProcess sim;
    SerialLink link;
    LinkSettings settings;
};

TEST_P(BringUp, FindsSwitchesAndFollowsTheProgrammer) {
    const BringUpCase& c = GetParam();
    ASSERT_TRUE(sim.Start(c.simOptions)) << sim.Error();
    ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
    settings.baudIndex = c.configured;
    LineSettings line(link);
    EXPECT_EQ(BringUpLink(link, settings, c.first), c.result) << sim.Log();
    EXPECT_EQ(line.values, c.settings) << sim.Log();
    if (c.rateLine != nullptr) {
        EXPECT_TRUE(sim.WaitForLogLine(c.rateLine)) << sim.Log();
    }
    if (c.result == 0) {
        EXPECT_EQ(SendCommand(link, CMD_PING), 0) << "not at the agreed rate";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, BringUp,
    ::testing::Values(
        // Already at the configured rate: switched anyway, the line set again.
        BringUpCase{"AlreadyThere", {"--rate", "9600"}, 3, 3, 0, {0xFF16, 0xFF16}, nullptr},
        BringUpCase{"FirstSettingOf57600", {"--rate", "57600"}, 0, 0, 0, {0xFF20, 0xFF1F}, nullptr},
        // Found at once and moved to each of the other rates by its code byte.
        BringUpCase{"SwitchTo57600", {"--rate", "9600"}, 0, 3, 0, {0xFF16, 0xFF1F}, "rate 57600"},
        BringUpCase{"SwitchTo28800", {"--rate", "9600"}, 1, 3, 0, {0xFF16, 28800}, "rate 28800"},
        // Elsewhere: the scan runs from 9600 upwards and stops where it answers.
        BringUpCase{"ScanFinds28800",
                    {"--rate", "28800"},
                    2,
                    0,
                    0,
                    {0xFF20, 0xFF16, 0xFF18, 28800, 0xFF18},
                    "rate 19200"},
        BringUpCase{"ScanFinds57600Last",
                    {"--rate", "57600"},
                    3,
                    3,
                    0,
                    {0xFF16, 0xFF16, 0xFF18, 28800, 0xFF1F, 0xFF16},
                    "rate 9600"},
        // Answers the first probe but not after the switch: the scan starts at 9600 and a second
        // switch follows, and after that once more a scan and a switch. The programmer owed the
        // probe after each switch its answer, so its silence there is waited out with the
        // late-byte grace.
        BringUpCase{"NoSwitchStaysSilentAtTheNewRate",
                    {"--rate", "9600", "--no-switch"},
                    0,
                    3,
                    1,
                    {0xFF16, 0xFF1F, 0xFF16, 0xFF1F, 0xFF16, 0xFF1F},
                    nullptr},
        // Nobody: every probe of both scans fails and the attention before the switch is not
        // answered.
        BringUpCase{"Silent",
                    {"--silent"},
                    3,
                    3,
                    1,
                    {0xFF16, 0xFF16, 0xFF18, 28800, 0xFF1F, 0xFF16, 0xFF18, 28800, 0xFF1F},
                    nullptr}),
    [](const ::testing::TestParamInfo<BringUpCase>& info) { return info.param.name; });

// A programmer busy for 0.6 s after it took the new rate (as after each step): the probe at the
// new rate waits for its answer, so the rate is agreed without a search, and it is identified.
class BringUpAfterAStall : public ::testing::TestWithParam<int16_t> {
  protected:
    SimProcess sim;
    SerialLink link;
    LinkSettings settings;
};

TEST_P(BringUpAfterAStall, StillAgreesTheRate) {
    const int16_t configured = GetParam();
    ASSERT_TRUE(sim.Start({"--rate", "9600", "--pause-after-step", "0.6"})) << sim.Error();
    ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
    settings.baudIndex = configured;
    LineSettings line(link);
    BringUpReport report;
    EXPECT_EQ(ConnectProgrammer(link, settings, 3, &report), LINK_UP) << sim.Log();
    EXPECT_TRUE(report.atConfiguredRate);
    EXPECT_TRUE(report.identified);
    const uint16_t later[] = {0xFF1F, 28800, 0xFF18, 0xFF16};
    EXPECT_EQ(line.values, (std::vector<uint16_t>{0xFF16, later[configured]})) << "a search ran";
    EXPECT_EQ(sim.CountLogLines("pause 600 ms"), 1) << sim.Log();
    EXPECT_TRUE(link.ProgrammerExpected());
}

INSTANTIATE_TEST_SUITE_P(Rates, BringUpAfterAStall, ::testing::Values(3, 0, 1),
                         [](const ::testing::TestParamInfo<int16_t>& info) {
                             return "To" + std::to_string(baudRates[info.param]);
                         });

// A programmer that takes nothing for a while at some moment of the bring-up (the first probe, a
// probe of the scan, the rate command, its code byte, the probe after the switch, the identify
// command, a character of the identification), for a second or for the whole late-byte grace:
// the pause costs time, never the verdict. Which exchange then finds it may depend on how late
// its answer comes; that it is found, at the configured rate, and identified does not.
struct PauseCase {
    const char* name;
    const char* rate;     // the simulator's
    const char* pauseAt;  // --pause-at
    int16_t configured;   // baudIndex
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class BringUpThroughAPause : public ::testing::TestWithParam<PauseCase> {
  protected:
    SimProcess sim;
    SerialLink link;
    LinkSettings settings;
};

TEST_P(BringUpThroughAPause, CostsTimeNotTheProgrammer) {
    const PauseCase& c = GetParam();
    ASSERT_TRUE(sim.Start({"--rate", c.rate, "--pause-at", c.pauseAt})) << sim.Error();
    ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
    settings.baudIndex = c.configured;
    BringUpReport report;
    EXPECT_EQ(ConnectProgrammer(link, settings, 3, &report), LINK_UP) << sim.Log();
    EXPECT_TRUE(report.atConfiguredRate);
    EXPECT_TRUE(report.identified);
    const std::string seconds = std::string(c.pauseAt).substr(std::string(c.pauseAt).rfind(':'));
    EXPECT_EQ(sim.CountLogLines(seconds == ":1.5" ? "pause 1500 ms" : "pause 1000 ms"), 1)
        << "the pause did not come: " << sim.Log();
    EXPECT_EQ(SendCommand(link, CMD_PING), 0) << "not at the agreed rate";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, BringUpThroughAPause,
    ::testing::Values(
        // The first probe, at the programmer's rate: the scan runs while it pauses.
        PauseCase{"AtTheFirstProbe", "9600", "attention:1:1", 3},
        // Found by the scan: the first attention it hears is the scan's probe at its rate, and
        // the rest of that scan passes while it pauses.
        PauseCase{"AtTheScan", "19200", "attention:1:1", 3},
        PauseCase{"AtTheScanForTheWholeGrace", "19200", "attention:1:1.5", 3},
        PauseCase{"AtTheScanAtTheLastRate", "57600", "attention:1:1.5", 3},
        // The rate command's attention, and its code byte.
        PauseCase{"AtTheRateCommand", "9600", "attention:2:1", 0},
        PauseCase{"AtTheRateCommandForTheWholeGrace", "9600", "attention:2:1.5", 0},
        PauseCase{"AtTheSwitch", "9600", "rate-code:1:1.5", 1},
        // The probe at the new rate, owed its answer.
        PauseCase{"AfterTheSwitch", "9600", "attention:3:1.5", 0},
        // The identify command's attention and the characters of the identification.
        PauseCase{"AtTheIdentifyCommand", "9600", "attention:4:1", 0},
        PauseCase{"AtTheIdentifyCommandForTheWholeGrace", "9600", "attention:4:1.5", 2},
        PauseCase{"AtTheIdentification", "9600", "ident:1:1", 3},
        PauseCase{"InTheIdentificationForTheWholeGrace", "28800", "ident:6:1.5", 3}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

// Nobody on the line: given up within the six seconds the README promises (the probe at the
// first rate, two scans of the four rates and the rate command's attention, half a second each).
TEST_F(BringUp, ASilentProgrammerIsGivenUpWithinSixSeconds) {
    ASSERT_TRUE(sim.Start({"--silent"})) << sim.Error();
    ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ConnectProgrammer(link, settings, 3), LINK_DOWN);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 6.0);
}

// Nobody on the line: the search gives each probe only the plain wait, and the link does not
// expect a programmer afterwards.
TEST_F(BringUp, ASilentLineIsFoundAbsentAndNothingIsExpectedOfIt) {
    ASSERT_TRUE(sim.Start({"--silent"})) << sim.Error();
    ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
    BringUpReport report;
    EXPECT_EQ(ConnectProgrammer(link, settings, 3, &report), LINK_DOWN);
    EXPECT_EQ(report.answeredAt, -1);
    EXPECT_FALSE(link.ProgrammerExpected());
}

TEST_F(BringUp, FirstIndexOutsideTheTableProbesAtTheRateTheLineHas) {
    ASSERT_TRUE(sim.Start({"--rate", "9600"})) << sim.Error();
    ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
    ASSERT_EQ(SetLine(link, 0xFF16), 1);
    settings.baudIndex = 3;
    LineSettings line(link);
    EXPECT_EQ(BringUpLink(link, settings, 7), 0);
    EXPECT_EQ(line.values, (std::vector<uint16_t>{0xFF16}));  // only the switch set the line
    EXPECT_TRUE(sim.WaitForLogLines("command 0x00 ping", 2)) << sim.Log();
}

TEST(BringUpNoPort, FailsWithoutSettingTheLine) {
    SerialLink link;
    LinkSettings settings;
    LineSettings line(link);
    EXPECT_EQ(BringUpLink(link, settings, 3), 1);
    EXPECT_EQ(ConnectProgrammer(link, settings, 3), 1);
    EXPECT_TRUE(line.values.empty());
}

struct IdentCase {
    const char* name;
    std::vector<std::string> simOptions;
    uint16_t result;
    int acks;  // ACKs the program sends before its ESC
};

void PrintTo(const IdentCase& c, std::ostream* os) {
    *os << c.name;
}

class Identify : public ::testing::TestWithParam<IdentCase> {
  protected:
    SimProcess sim;
    LineTap tap;
    SerialLink link;
};

TEST_P(Identify, ComparesEveryCharacterAndEndsWithEscape) {
    const IdentCase& c = GetParam();
    ASSERT_TRUE(sim.Start(c.simOptions)) << sim.Error();
    ASSERT_TRUE(tap.Start(sim.LinkPath(), 9600));
    ASSERT_EQ(OpenPort(link, tap.ProgramPath()), 1);
    ASSERT_EQ(SetLine(link, 0xFF16), 1);
    EXPECT_EQ(IdentifyProgrammer(link), c.result);
    Bytes expected = {'A', 'T', 'c'};
    expected.insert(expected.end(), c.acks, ACK);
    expected.push_back(ESC);
    EXPECT_EQ(tap.ToDevice(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Identify,
    ::testing::Values(IdentCase{"Expected", {}, 0, 11},
                      // The eleventh character never comes: its read gives up, then ESC.
                      IdentCase{"TenCharacters", {"--ident", "KTPROG V2."}, 1, 11},
                      IdentCase{"WrongSecondCharacter", {"--ident", "KXPROG V2.0"}, 1, 2},
                      IdentCase{"WrongLastCharacter", {"--ident", "KTPROG V2.1"}, 1, 11}),
    [](const ::testing::TestParamInfo<IdentCase>& info) { return info.param.name; });

// A programmer that identifies itself wrongly is asked once; one that goes quiet in the middle is
// brought up again and asked once more.
TEST(Connect, IdentifiesOnlyAProgrammerThatWasFound) {
    struct Case {
        std::vector<std::string> options;
        uint16_t result;
        int identifyAsked;
    } cases[] = {
        {{"--rate", "19200"}, 0, 1},
        {{"--rate", "19200", "--ident", "SOMETHING  "}, 1, 1},
        {{"--rate", "19200", "--ident", "KTPROG V2."}, 1, 2},
        {{"--silent"}, 1, 0},
    };
    for (const Case& c : cases) {
        SimProcess sim;
        ASSERT_TRUE(sim.Start(c.options)) << sim.Error();
        SerialLink link;
        LinkSettings settings;
        ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
        settings.baudIndex = 0;
        EXPECT_EQ(ConnectProgrammer(link, settings, 3), c.result);
        ClosePort(link);
        sim.Stop();
        EXPECT_EQ(sim.CountLogLines("command c identify"), c.identifyAsked) << sim.Log();
    }
}

}  // namespace
