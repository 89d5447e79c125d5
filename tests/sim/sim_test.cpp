// The simulator's own behaviour, spoken to over a real pseudo-terminal: the virtual chip, the
// transfers' positions, the rate realism, the fault options and the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "catalogue/fuse_map.h"
#include "jedec/jedec_reader.h"
#include "sim_session.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t ESC = 0x1B;

std::string RandomFuses(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::string fuses;
    for (int n = 0; n < count; ++n) fuses += random() % 2 ? '1' : '0';
    return fuses;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Runs ktprog-sim with --link <dir>/line --log and `options` where it must end by itself before
// it makes its link: its exit status, or 124 when it was still running after ten seconds (and
// was stopped then) rather than a test that never ends.
ProgramRun RunSimToItsEnd(const TempDir& dir, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"10", KTPROG_BIN_DIR "/ktprog-sim", "--link", dir.File("line"),
                                     "--log"};
    args.insert(args.end(), options.begin(), options.end());
    return RunProgram("/usr/bin/timeout", args);
}

class Sim : public ::testing::Test {
  protected:
    // Starts the simulator with `args` and opens its line raw at `rate`.
    void Start(const std::vector<std::string>& args, int rate = 9600) {
        sim = std::make_unique<SimProcess>();
        ASSERT_TRUE(sim->Start(args)) << sim->Error();
        port = std::make_unique<SimPort>(sim->LinkPath(), true, rate);
        ASSERT_TRUE(port->IsOpen());
    }

    // Ends the simulator as a user would; it must exit cleanly and take its link with it.
    void TearDown() override {
        if (!sim || !stopAtEnd) return;
        port.reset();
        const std::string link = sim->LinkPath();
        EXPECT_EQ(sim->Stop(stopSignal), 0);
        EXPECT_FALSE(Exists(link)) << "the link outlived the simulator";
    }

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SimPort> port;
    bool stopAtEnd = true;
    int stopSignal = SIGTERM;
};

// Program, then read back: the chip holds exactly the map, whatever the passes' filler said.
class SimRoundTrip : public Sim, public ::testing::WithParamInterface<int> {};

TEST_P(SimRoundTrip, ProgrammedMapReadsBack) {
    const int code = GetParam();
    const CodeGeometry g = GeometryOfCode(code);
    Start({});
    const std::string map = RandomFuses(g.Total(), static_cast<unsigned>(code));

    // The program sends '0' at the filler positions; '1' there must burn nothing.
    const ProgramTransfer program = RunProgramTransfer(*port, code, map, '1');
    ASSERT_TRUE(program.accepted);
    EXPECT_TRUE(program.refused.empty());
    EXPECT_EQ(program.sent, g.passes ? 656 : 884);
    EXPECT_TRUE(program.closingByte);
    EXPECT_EQ(program.afterClosing, "") << "exactly one closing byte";

    const ReadTransfer read = RunReadTransfer(*port, code, g.Total());
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(read.fuses, map);
    EXPECT_TRUE(read.closingByte);
    EXPECT_TRUE(port->Command(0x00)) << "back between exchanges";

    EXPECT_TRUE(
        sim->WaitForLogLine("program " + std::to_string(program.sent) + " bytes, 0 refused"));
    EXPECT_TRUE(sim->WaitForLogLine("read " + std::to_string(g.Total()) + " fuses"));
}

INSTANTIATE_TEST_SUITE_P(DeviceCodes, SimRoundTrip, ::testing::Values(28, 16, 15, 14),
                         [](const auto& info) { return "Code" + std::to_string(info.param); });

TEST_F(Sim, ProgrammedFusesNeverReturnToZero) {
    Start({});
    const std::string first = RandomFuses(884, 1), second = RandomFuses(884, 2);
    ASSERT_TRUE(RunProgramTransfer(*port, 16, first).accepted);
    ASSERT_TRUE(RunProgramTransfer(*port, 16, second).accepted);
    std::string both = first;
    for (size_t n = 0; n < both.size(); ++n)
        if (second[n] == '1') both[n] = '1';
    EXPECT_EQ(RunReadTransfer(*port, 16, 884).fuses, both);
}

TEST_F(Sim, ChipFileIsLoadedAndTheChipIsWrittenAtExit) {
    const std::string array = RandomFuses(176, 3), extra = RandomFuses(160, 4);
    TempDir dir;
    const std::string chipFile =
        dir.Write("in.jed", "\x02\nQF336*\nF0*\nL0 " + array + "*\nL176 " + extra + "*\n\x03");
    const std::string savedFile = dir.File("out.jed");

    Start({"--chip", chipFile, "--save-chip", savedFile, "--dump-chip"});
    EXPECT_EQ(RunReadTransfer(*port, 28, 336).fuses, array + extra);
    const std::string programmed = RandomFuses(336, 5);
    ASSERT_TRUE(RunProgramTransfer(*port, 28, programmed).accepted);
    std::string expected = array + extra;
    for (size_t n = 0; n < expected.size(); ++n)
        if (programmed[n] == '1') expected[n] = '1';

    port.reset();
    EXPECT_EQ(sim->Stop(SIGTERM), 0);
    stopAtEnd = false;
    EXPECT_EQ(sim->CountLogLines("chip " + expected), 1);
    FuseMap saved;
    ASSERT_TRUE(AllocateBuffers(saved));
    ASSERT_EQ(LoadJedecFile(savedFile, saved).status, JedecReadStatus::Loaded);
    EXPECT_EQ(std::string(saved.FuseBuffer.begin(), saved.FuseBuffer.begin() + 336), expected);
}

TEST_F(Sim, UnreadableChipFileEndsTheStartWithAnError) {
    TempDir dir;
    EXPECT_EQ(RunSimToItsEnd(dir, {"--chip", "/nonexistent/chip.jed"}).exitCode, 1);
    EXPECT_FALSE(Exists(dir.File("line")));
}

// A refused byte: NAK, the byte is not burnt, and the device follows the program to the next
// unit; with no ESC coming, the closing byte follows the last position.
struct RefusalCase {
    int code;
    int refuseAt;
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << "code " << c.code << ", refuse at " << c.refuseAt;
}
class SimRefusal : public Sim, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SimRefusal, SkipsToTheNextUnitAndClosesWithoutEsc) {
    const auto [code, refuseAt] = GetParam();
    const CodeGeometry g = GeometryOfCode(code);
    Start({"--refuse-at", std::to_string(refuseAt)});

    const ProgramTransfer program = RunProgramTransfer(*port, code, std::string(g.Total(), '1'));
    ASSERT_TRUE(program.accepted);
    EXPECT_EQ(program.refused, std::vector<int>{refuseAt});
    EXPECT_FALSE(program.escSent);
    EXPECT_TRUE(program.closingByte);
    EXPECT_EQ(program.afterClosing, "");
    EXPECT_TRUE(
        sim->WaitForLogLine("program " + std::to_string(program.sent) + " bytes, 1 refused"));

    // Every acknowledged '1' is burnt at its own fuse, and nothing else.
    std::string expected(g.Total(), '0');
    for (int fuse : program.burntFuses) expected[fuse] = '1';
    EXPECT_EQ(RunReadTransfer(*port, code, g.Total()).fuses, expected);
}

INSTANTIATE_TEST_SUITE_P(Positions, SimRefusal,
                         ::testing::Values(RefusalCase{28, 0}, RefusalCase{28, 30},
                                           RefusalCase{28, 175}, RefusalCase{28, 176 + 80 + 30},
                                           RefusalCase{28, 176 + 5 * 80 + 60}, RefusalCase{28, 655},
                                           RefusalCase{16, 40}, RefusalCase{16, 831},
                                           RefusalCase{16, 842}, RefusalCase{16, 883}),
                         [](const auto& info) {
                             return "Code" + std::to_string(info.param.code) + "At" +
                                    std::to_string(info.param.refuseAt);
                         });

TEST_F(Sim, QuietReadSendsTheFirstFusesThenNothingUntilTheNextAttention) {
    Start({"--quiet-at", "10"});
    ASSERT_TRUE(port->Command('s'));
    port->WriteByte(28);
    ASSERT_TRUE(port->Command('R'));
    ASSERT_EQ(port->ReadByte(), ACK);
    for (int n = 0; n < 10; ++n) {
        port->WriteByte(ACK);
        EXPECT_EQ(port->ReadByte(), '0');
    }
    port->Write(std::string(326, static_cast<char>(ACK)) + static_cast<char>(ESC));
    EXPECT_EQ(port->ReadAll(), "") << "no fuse, no closing byte";
    EXPECT_TRUE(port->Command(0x00));
    EXPECT_TRUE(sim->WaitForLogLine("read 10 fuses"));
}

TEST_F(Sim, AnAttentionEndsAProgramTransferTheComputerGaveUp) {
    Start({});
    ASSERT_TRUE(port->Command('s'));
    port->WriteByte(28);
    ASSERT_TRUE(port->Command('P'));
    ASSERT_EQ(port->ReadByte(), ACK);
    for (int n = 0; n < 10; ++n) {
        port->WriteByte('1');
        ASSERT_EQ(port->ReadByte(), ACK);
    }
    // The computer stopped in mid-transfer. Its first attention still looks like data (the A is
    // acknowledged before the T shows what it is), so that attention fails; the next one works.
    EXPECT_FALSE(port->Command(0x00));
    EXPECT_TRUE(sim->WaitForLogLine("program abandoned"));
    port->ReadAll();
    EXPECT_TRUE(port->Command(0x00));
    EXPECT_TRUE(port->Command('c'));
    port->WriteByte(ACK);
    EXPECT_EQ(port->ReadByte(), 'K');
}

TEST_F(Sim, NoClosingByteAfterReadOrProgram) {
    Start({"--no-closing-byte"});
    const ReadTransfer read = RunReadTransfer(*port, 28, 336);
    EXPECT_EQ(read.fuses, std::string(336, '0'));
    EXPECT_FALSE(read.closingByte);
    EXPECT_TRUE(port->Command(0x00));
    const ProgramTransfer program = RunProgramTransfer(*port, 28, std::string(336, '1'));
    EXPECT_TRUE(program.escSent);
    EXPECT_FALSE(program.closingByte);
    EXPECT_TRUE(port->Command(0x00));
}

// A read ('R') or a program ('P') of a blank chip of device code 28 taken up to `position`, and
// the byte of the next position sent.
class SimMidTransfer : public Sim, public ::testing::WithParamInterface<uint8_t> {
  protected:
    void TransferPastPosition(uint8_t command, int position) {
        ASSERT_TRUE(port->Command('s'));
        port->WriteByte(28);
        ASSERT_TRUE(port->Command(command));
        ASSERT_EQ(port->ReadByte(), ACK);
        for (int n = 0; n < position; ++n) {
            port->WriteByte(command == 'R' ? ACK : '1');
            EXPECT_EQ(port->ReadByte(), command == 'R' ? '0' : ACK) << "position " << n;
        }
        port->WriteByte(command == 'R' ? ACK : '1');
    }
};

class SimDisconnect : public SimMidTransfer {};

TEST_P(SimDisconnect, LineClosesAtThePositionAndTheSimulatorEnds) {
    const uint8_t command = GetParam();
    Start({"--disconnect-at", "5"});
    ASSERT_NO_FATAL_FAILURE(TransferPastPosition(command, 5));
    EXPECT_TRUE(port->HungUp());
    EXPECT_EQ(sim->WaitForExit(), 0);
    EXPECT_FALSE(Exists(sim->LinkPath()));
    stopAtEnd = false;
}

INSTANTIATE_TEST_SUITE_P(Transfers, SimDisconnect, ::testing::Values('R', 'P'),
                         [](const auto& info) { return info.param == 'R' ? "Read" : "Program"; });

// A programmer that hangs in mid-transfer: it answers up to the position, then nothing ever
// again (not the ESC, not an attention), while its line stays up.
class SimFreeze : public SimMidTransfer {};

TEST_P(SimFreeze, HangsAtThePositionForGood) {
    const uint8_t command = GetParam();
    Start({"--freeze-at", "5"});
    ASSERT_NO_FATAL_FAILURE(TransferPastPosition(command, 5));
    EXPECT_EQ(port->ReadAll(), "");
    port->WriteByte(ESC);
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "") << "answered after it froze";
    EXPECT_FALSE(port->HungUp(ABSENT_MS));
    EXPECT_TRUE(sim->WaitForLogLine(command == 'R' ? "frozen at fuse 5" : "frozen at position 5"));
}

INSTANTIATE_TEST_SUITE_P(Transfers, SimFreeze, ::testing::Values('R', 'P'),
                         [](const auto& info) { return info.param == 'R' ? "Read" : "Program"; });

// A busy programmer: after each transfer and each rate switch it takes nothing for a while, and
// then handles what came meanwhile, in order. The pause is long beside the time the test looks
// for an answer in it, so that a busy machine cannot make it look shorter than it is.
TEST_F(Sim, StallsAfterEachStepAndThenAnswersWhatCameInOrder) {
    Start({"--pause-after-step", "1.5"});
    const ReadTransfer read = RunReadTransfer(*port, 28, 336);
    ASSERT_TRUE(read.accepted);
    EXPECT_TRUE(read.closingByte) << "the closing byte goes out before the pause";
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "") << "answered in its pause";
    EXPECT_EQ(port->ReadByte(), CR);
    port->WriteByte(0x00);
    EXPECT_TRUE(sim->WaitForLogLine("command 0x00 ping"));

    ASSERT_TRUE(port->Command('b'));
    port->WriteByte(1);  // 9600, the rate it has
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "") << "answered in its pause";
    EXPECT_EQ(port->ReadByte(), CR);
    port->WriteByte('h');
    port->WriteByte(ACK);
    EXPECT_EQ(port->ReadByte(), 1) << "the version's major byte";
    port->WriteByte(ESC);

    const std::vector<std::string> lines = sim->LogLines();
    const std::vector<std::string> expected = {
        "read 336 fuses", "pause 1500 ms", "command 0x00 ping", "command b baud",
        "rate 9600",      "pause 1500 ms", "command h version"};
    auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(at, lines.end()) << sim->Log();
}

// A pause at a given moment comes once, at that moment alone: the second attention, the first
// rate code, the third character of the identification; what came meanwhile is answered after.
TEST_F(Sim, PausesOnceAtEachMomentItIsGiven) {
    Start({"--pause-at", "attention:2:1.5", "--pause-at", "rate-code:1:1.5", "--pause-at",
           "ident:3:1.5"});
    EXPECT_TRUE(port->Command(0x00)) << "the first attention is answered at once";
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "") << "answered in its pause";
    EXPECT_EQ(port->ReadByte(), CR);
    port->WriteByte('b');
    port->WriteByte(1);  // 9600, the rate it has
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "") << "answered in its pause";
    EXPECT_EQ(port->ReadByte(), CR);
    port->WriteByte('c');
    std::string received;
    for (int n = 0; n < 4; ++n) {
        port->WriteByte(ACK);
        if (n == 2) {
            EXPECT_EQ(port->ReadAll(), "") << "answered in its pause";
        }
        if (auto byte = port->ReadByte()) received += *byte;
    }
    port->WriteByte(ESC);
    EXPECT_EQ(received, "KTPR");
    EXPECT_TRUE(port->Command(0x00)) << "no pause the second time";
    ASSERT_TRUE(sim->WaitForLogLines("command 0x00 ping", 2)) << sim->Log();
    const std::vector<std::string> lines = sim->LogLines();
    const std::vector<std::string> expected = {
        "command 0x00 ping", "pause 1500 ms", "command b baud",
        "pause 1500 ms",     "rate 9600",     "command c identify",
        "pause 1500 ms",     "esc",           "command 0x00 ping"};
    std::vector<std::string> seen;
    for (const std::string& line : lines)
        if (std::find(expected.begin(), expected.end(), line) != expected.end())
            seen.push_back(line);
    EXPECT_EQ(seen, expected) << sim->Log();
}

// Random pauses come from their seed: the same seed and the same exchange, the same pauses.
TEST(SimRandomStalls, RepeatWithTheirSeed) {
    std::vector<std::string> pauses[2];
    for (std::vector<std::string>& seen : pauses) {
        SimProcess sim;
        ASSERT_TRUE(sim.Start({"--random-pauses", "2"})) << sim.Error();
        {
            SimPort port(sim.LinkPath());
            ASSERT_TRUE(port.IsOpen());
            const ReadTransfer read = RunReadTransfer(port, 28, 336);
            EXPECT_EQ(read.fuses, std::string(336, '0'));
            EXPECT_TRUE(read.closingByte);
        }
        EXPECT_TRUE(sim.WaitForLogLine("read 336 fuses"));
        for (const std::string& line : sim.LogLines())
            if (line.rfind("pause ", 0) == 0) seen.push_back(line);
    }
    EXPECT_FALSE(pauses[0].empty());
    EXPECT_EQ(pauses[0], pauses[1]);
}

// The rate command: the device moves to the code's rate; bytes at another rate are lost.
struct RateCase {
    int start;
    uint8_t code;
    int rate;
};
void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.start << " then code " << int{c.code} << " to " << c.rate;
}
class SimRate : public Sim, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SimRate, FollowsTheRateCommand) {
    const auto [start, code, rate] = GetParam();
    Start({"--rate", std::to_string(start)}, start);
    ASSERT_TRUE(port->Command('b'));
    port->WriteByte(code);
    EXPECT_TRUE(sim->WaitForLogLine("rate " + std::to_string(rate)));
    if (rate != start) {
        port->Write("AT");
        EXPECT_EQ(port->ReadAll(), "") << "answered at the old rate";
        EXPECT_TRUE(sim->WaitForLogLine("not understood 0x41"));
        EXPECT_TRUE(sim->WaitForLogLine("not understood 0x54"));
    }
    ASSERT_TRUE(port->SetRate(rate));
    EXPECT_EQ(LineRateOf(port->Fd()), rate);
    EXPECT_TRUE(port->Command(0x00));
    EXPECT_TRUE(port->Command('h'));
    port->WriteByte(ACK);
    EXPECT_EQ(port->ReadByte(), 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, SimRate,
                         ::testing::Values(RateCase{9600, 8, 57600}, RateCase{9600, 4, 28800},
                                           RateCase{57600, 2, 19200}, RateCase{28800, 1, 9600},
                                           RateCase{9600, 1, 9600}),
                         [](const auto& info) {
                             return "From" + std::to_string(info.param.start) + "To" +
                                    std::to_string(info.param.rate);
                         });

// On a busy machine the simulator may read the rate code only after the computer has moved its
// line (the computer moves it 10 ms after the code): the code still counts, as it left at the
// old rate; what follows at the new rate is understood.
TEST_F(Sim, TakesARateCodeReadOnlyAfterTheComputerMovedOn) {
    Start({"--rate", "9600"}, 9600);
    ASSERT_TRUE(port->Command('b'));
    ASSERT_TRUE(sim->WaitForLogLine("command b baud"));
    ASSERT_EQ(::kill(sim->Pid(), SIGSTOP), 0);
    port->WriteByte(4);  // 28800
    ASSERT_TRUE(port->SetRate(28800));
    ASSERT_EQ(::kill(sim->Pid(), SIGCONT), 0);
    EXPECT_TRUE(sim->WaitForLogLine("rate 28800")) << sim->Log();
    EXPECT_TRUE(port->Command(0x00));
}

TEST_F(Sim, StartsAtItsRateAndIgnoresTheComputerAtAnother) {
    Start({"--rate", "28800"}, 9600);
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "");
    EXPECT_TRUE(sim->WaitForLogLine("not understood 0x41"));
    ASSERT_TRUE(port->SetRate(28800));
    EXPECT_TRUE(port->Command(0x00));
}

TEST_F(Sim, NoSwitchTakesTheRateCommandButKeepsItsRate) {
    Start({"--no-switch"});
    ASSERT_TRUE(port->Command('b'));
    port->WriteByte(8);
    EXPECT_TRUE(port->Command(0x00)) << "still at 9600";
    ASSERT_TRUE(port->SetRate(57600));
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "");
    for (const std::string& line : sim->LogLines()) EXPECT_NE(line.rfind("rate ", 0), 0u) << line;
}

TEST_F(Sim, IdentificationStopsAtItsEndAndAtAnEarlyEsc) {
    Start({"--ident", "KTPROG"});
    ASSERT_TRUE(port->Command('c'));
    std::string received;
    for (int n = 0; n < 11; ++n) {
        port->WriteByte(ACK);
        if (auto byte = port->ReadByte(n < 6 ? EXPECTED_MS : ABSENT_MS)) received += *byte;
    }
    port->WriteByte(ESC);
    EXPECT_EQ(received, "KTPROG");

    ASSERT_TRUE(port->Command('c'));
    port->WriteByte(ACK);
    EXPECT_EQ(port->ReadByte(), 'K');
    port->WriteByte(ESC);
    EXPECT_TRUE(port->Command(0x00));
    EXPECT_EQ(port->ReadAll(), "");
}

TEST_F(Sim, DefaultIdentificationIsTheProgramsText) {
    Start({});
    ASSERT_TRUE(port->Command('c'));
    std::string received;
    for (int n = 0; n < 11; ++n) {
        port->WriteByte(ACK);
        if (auto byte = port->ReadByte()) received += *byte;
    }
    port->WriteByte(ESC);
    EXPECT_EQ(received, "KTPROG V2.0");
}

struct VersionCase {
    std::string name;
    std::vector<std::string> args;
    uint8_t major, minor;
};
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}
class SimVersion : public Sim, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(SimVersion, AnswersMajorThenMinorThenNothing) {
    Start(GetParam().args);
    ASSERT_TRUE(port->Command('h'));
    port->WriteByte(ACK);
    EXPECT_EQ(port->ReadByte(), GetParam().major);
    port->WriteByte(ACK);
    EXPECT_EQ(port->ReadByte(), GetParam().minor);
    port->WriteByte(ACK);
    EXPECT_EQ(port->ReadAll(), "");
    port->WriteByte(ESC);
    EXPECT_TRUE(port->Command(0x00));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SimVersion,
    ::testing::Values(VersionCase{"Default", {}, 1, 5},
                      VersionCase{"V2_40", {"--driver-version", "2.40"}, 2, 40},
                      VersionCase{"V1_123", {"--driver-version", "1.123"}, 1, 123}),
    [](const auto& info) { return info.param.name; });

TEST(SimOptions, BadValuesAreUsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--driver-version", "1.256"},
          {"--driver-version", "105"},
          {"--rate", "38400"},
          {"--refuse-at", "-1"},
          {"--tray", "0"},
          {"--stuck-fuse", "2:5"},
          {"--tray", "3", "--stuck-fuse", "3:x"},
          {"--absent", "2"},
          {"--preprogrammed", "1"},
          {"--freeze-at", "-1"},
          {"--pause-after-step", "-0.5"},
          {"--pause-after-step", "61"},
          {"--random-pauses", "x"},
          {"--pause-at", "attention:0:1"},
          {"--pause-at", "attention:1:0"},
          {"--pause-at", "rate-code:1"},
          {"--pause-at", "ident:1:61"},
          {"--pause-at", "step:1:1"},
          {"--pause-at", "ident:1:1x"},
          {"--bogus"}}) {
        TempDir dir;
        EXPECT_EQ(RunSimToItsEnd(dir, args).exitCode, 64) << args[0];
        EXPECT_FALSE(Exists(dir.File("line")));
    }
}

TEST(SimLink, RefusesToReplaceAFile) {
    TempDir dir;
    const std::string file = dir.Write("line", "keep");
    EXPECT_EQ(RunSimToItsEnd(dir, {}).exitCode, 1);
    EXPECT_EQ(ReadFile(file), "keep");
}

TEST_F(Sim, ReplacesAStaleLinkAndLeavesNoEchoOnAPlainOpen) {
    sim = std::make_unique<SimProcess>();
    const std::string linkPath = sim->LinkPath();
    ASSERT_EQ(symlink("/nonexistent/old-terminal", linkPath.c_str()), 0);
    // The stale link counts as present at once, so Start returns before the simulator has its
    // line: wait for the fresh link to answer.
    ASSERT_TRUE(sim->Start()) << sim->Error();
    for (int tries = 0; tries < 3000; ++tries) {
        port = std::make_unique<SimPort>(linkPath, false);
        if (port->IsOpen()) break;
        usleep(2000);
    }
    ASSERT_TRUE(port->IsOpen());
    // Opened as the program opens a port, before any line setting: raw already, no echo.
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "\r");
    // Ports are closed and opened again between probing and setup; the line stays up. The
    // attention above got no command byte: the next attention must still be answered.
    port->Close();
    port = std::make_unique<SimPort>(linkPath);
    EXPECT_TRUE(port->Command(0x00));
    stopSignal = SIGINT;
}

TEST_F(Sim, SilentNeverAnswers) {
    Start({"--silent"});
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "");
    port->WriteByte(0x00);
    port->Write("AT");
    EXPECT_EQ(port->ReadAll(), "");
}

TEST_F(Sim, LogShowsEveryCommandInItsFixedForm) {
    Start({});
    ASSERT_TRUE(port->Command(0x00));
    ASSERT_TRUE(port->Command('s'));
    port->WriteByte(28);
    ASSERT_TRUE(port->Command('l'));
    port->WriteByte(1);
    ASSERT_TRUE(port->Command('l'));
    port->WriteByte(0);
    ASSERT_TRUE(port->Command('X'));
    ASSERT_TRUE(port->Command(0x7F));
    ASSERT_TRUE(port->Command('h'));
    port->WriteByte(ESC);
    ASSERT_TRUE(port->Command('W'));
    ASSERT_TRUE(sim->WaitForLogLine("command W shutdown"));
    const std::vector<std::string> expected = {
        "listening on " + sim->LinkPath(),
        "command 0x00 ping",
        "command s select",
        "select 28",
        "command l indicator",
        "indicator on",
        "command l indicator",
        "indicator off",
        "command X unknown",
        "command 0x7F unknown",
        "command h version",
        "esc",
        "command W shutdown",
    };
    EXPECT_EQ(sim->LogLines(), expected);
}

TEST_F(Sim, ShutdownLeavesItRunningForTheNextStart) {
    Start({});
    ASSERT_TRUE(port->Command('W'));
    port->Close();
    port = std::make_unique<SimPort>(sim->LinkPath());
    EXPECT_TRUE(port->Command(0x00));
}

// Pacing: each byte costs its line time at the current rate, both ways.
TEST_F(Sim, PaceSpendsTheLineTimeOfEveryByte) {
    Start({"--pace"});
    ASSERT_TRUE(port->Command('s'));
    port->WriteByte(28);
    ASSERT_TRUE(port->Command('R'));
    ASSERT_EQ(port->ReadByte(), ACK);
    constexpr int ROUND_TRIPS = 100;
    timespec begin{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (int n = 0; n < ROUND_TRIPS; ++n) {
        port->WriteByte(ACK);
        ASSERT_TRUE(port->ReadByte().has_value());
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    port->WriteByte(ESC);
    const double seconds = double(end.tv_sec - begin.tv_sec) + (end.tv_nsec - begin.tv_nsec) / 1e9;
    // ACK in and fuse out: two bytes of 10 bits at 9600 baud per round trip, at the least.
    EXPECT_GE(seconds, ROUND_TRIPS * 2 * 10 / 9600.0);
}

}  // namespace
