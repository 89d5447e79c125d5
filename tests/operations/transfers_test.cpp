// The chip operations against ktprog-sim over real pseudo-terminals: what goes over the line,
// what lands in the buffers, what the counter shows, and the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fixed_fuses.h"
#include "catalogue/fuse_map.h"
#include "link/bringup.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/counter_field.h"
#include "operations/transfers.h"
#include "support/line_tap.h"
#include "support/sim_process.h"
#include "support/stall.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

class RecordingCounter : public CounterField {
  public:
    void Paint(const char* text, int length) override { paints.emplace_back(text, length); }
    std::string Last() const { return paints.empty() ? "" : paints.back(); }
    Texts paints;
};

std::string Count(unsigned n) {
    char text[16];
    std::snprintf(text, sizeof text, "%03u", n);
    return text;
}

std::string RandomFuses(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::string fuses;
    for (int n = 0; n < count; ++n) fuses += random() % 2 ? '1' : '0';
    return fuses;
}

std::string JedecOf(const std::string& fuses) {
    return "\x02\nQF" + std::to_string(fuses.size()) + "*\nL00000 " + fuses + "*\n\x03";
}

std::string BufferText(const uint8_t* buffer, int from, int to) {
    return std::string(reinterpret_cast<const char*>(buffer) + from,
                       static_cast<size_t>(to - from));
}

// One position of a program transfer as the programmer sees it.
struct Position {
    int fuse;  // the fuse sent from the map, or -1 for the '0' filler of a pass
    int unit;  // bytes after a refused one are dropped up to the end of its unit
};

// The tests' own account of which types send their extra fuses in six passes of 80 (the types of
// 22-fuse rows); every other type sends them in fuse order.
bool SentInPasses(const FuseMap& map) {
    static const std::set<std::string> passes = {"KT5510F", "KT5520FS", "KT5520FZ"};
    return passes.count(map.type->name) > 0;
}

// The positions of a complete program transfer of the map's type, derived from the rules: the
// array row by row; with passes, six passes of 80 over the two 76-fuse blocks, each carrying one
// slice (25, 25, 26 fuses) and the four fuses after its block; otherwise the extra fuses in order.
std::vector<Position> TransferPositions(const FuseMap& map) {
    const FuseGeometry& g = map.fuseGeometry;
    std::vector<Position> positions;
    for (int n = 0; n < g.arraySize; ++n) positions.push_back({n, n / g.rowLength});
    const int firstExtraUnit = g.rowCount;
    if (SentInPasses(map)) {
        const int slices[3][2] = {{0, 25}, {25, 50}, {50, 76}};
        for (int p = 0; p < 6; ++p) {
            const int block = g.arraySize + (p / 3) * 80;
            for (int q = 0; q < 80; ++q) {
                bool fromMap = (q >= slices[p % 3][0] && q < slices[p % 3][1]) || q >= 76;
                positions.push_back({fromMap ? block + q : -1, firstExtraUnit + p});
            }
        }
    } else {
        for (int k = 0; k < g.extraCount; ++k)
            positions.push_back({g.arraySize + k, firstExtraUnit});
    }
    return positions;
}

// What a transfer of FuseBuffer sends, paints and burns when the programmer refuses the byte at
// `refused` (-1: none).
struct ExpectedTransfer {
    Bytes data;
    Texts paints;
    std::string chip;  // the blank chip afterwards
};

ExpectedTransfer Expect(const FuseMap& map, int refused) {
    const FuseGeometry& fuseGeometry = map.fuseGeometry;
    const uint8_t* FuseBuffer = map.FuseBuffer.data();
    ExpectedTransfer e;
    e.chip.assign(fuseGeometry.totalFuses, '0');
    e.paints.push_back(Count(0));
    std::vector<Position> positions = TransferPositions(map);
    int progress = 0;
    int skipUnit = -1;
    for (int i = 0; i < static_cast<int>(positions.size()); ++i) {
        const Position& p = positions[i];
        if (p.unit == skipUnit) continue;
        e.data.push_back(p.fuse >= 0 ? FuseBuffer[p.fuse] : '0');
        if (p.fuse >= 0) progress = p.fuse;
        e.paints.push_back(Count(progress));
        if (i == refused) {
            skipUnit = p.unit;
        } else if (p.fuse >= 0 && FuseBuffer[p.fuse] == '1') {
            e.chip[p.fuse] = '1';
        }
    }
    e.paints.push_back(Count(refused >= 0 ? progress : fuseGeometry.totalFuses));
    return e;
}

class Transfers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(map.FuseBuffer && map.ReadBackBuffer);
        ClearBuffers(map);
        SelectType(0);
    }
    void SelectType(int index) {
        selection.SelectType(static_cast<int16_t>(index));
        SetGeometry(map, selection);
    }
    int Total() const { return fuseGeometry.totalFuses; }

    // Starts the simulator with `chip` in its socket ("" for a blank one) and opens the port at
    // its rate, directly or through the tap.
    void Connect(const std::string& chip, std::vector<std::string> options = {},
                 bool tapped = false) {
        if (!chip.empty()) {
            options.push_back("--chip");
            options.push_back(sim.WriteFile("chip.jed", JedecOf(chip)));
        }
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
        if (tapped) {
            ASSERT_TRUE(tap.Start(sim.LinkPath(), 9600));
        }
        ASSERT_EQ(OpenPort(link, tapped ? tap.ProgramPath() : sim.LinkPath()), 1);
        ASSERT_EQ(SetLine(link, 0xFF16), 1);
    }

    // The fuses the chip in the socket holds now, read through the protocol.
    std::string ChipNow() {
        RecordingCounter ignored;
        EXPECT_EQ(
            ReadDevice(link, map, ReadInto::ReadBackBuffer, READ_RETRIES_READBACK, ignored).result,
            0);
        return BufferText(ReadBackBuffer, 0, Total());
    }

    Bytes Header(uint8_t command) const {
        return {'A', 'T', 's', static_cast<uint8_t>(fuseGeometry.deviceCode), 'A', 'T', command};
    }

    static FuseMap Allocated() {
        FuseMap map;
        AllocateBuffers(map);
        return map;
    }

    Selection selection;
    FuseMap map = Allocated();
    // The map's buffers and geometry under the names the operations know them by.
    uint8_t* const FuseBuffer = map.FuseBuffer.data();
    uint8_t* const ReadBackBuffer = map.ReadBackBuffer.data();
    const FuseGeometry& fuseGeometry = map.fuseGeometry;
    SimProcess sim;
    LineTap tap;
    SerialLink link;
    RecordingCounter counter;
};

// --- Read ---

class Read : public Transfers, public ::testing::WithParamInterface<int> {};

TEST_P(Read, EveryFuseLandsInTheTargetAndNothingElseChanges) {
    SelectType(GetParam());
    const std::string chip = RandomFuses(Total(), 7);
    Connect(chip, {}, true);
    std::fill(FuseBuffer, FuseBuffer + BUFFER_SIZE, 'x');
    std::fill(ReadBackBuffer, ReadBackBuffer + BUFFER_SIZE, 'y');

    ASSERT_EQ(ReadDevice(link, map, ReadInto::FuseBuffer, READ_RETRIES_WORKING, counter).result, 0);
    EXPECT_EQ(BufferText(FuseBuffer, 0, Total()), chip);
    EXPECT_EQ(BufferText(FuseBuffer, Total(), BUFFER_SIZE),
              std::string(BUFFER_SIZE - Total(), 'x'));
    EXPECT_EQ(BufferText(ReadBackBuffer, 0, BUFFER_SIZE), std::string(BUFFER_SIZE, 'y'));

    Texts paints = {"000"};
    for (int n = 0; n < Total(); ++n) paints.push_back(Count(n));
    paints.push_back(Count(Total()));
    EXPECT_EQ(counter.paints, paints);

    Bytes line = Header('R');
    line.insert(line.end(), Total(), ACK);
    line.push_back(ESC);
    EXPECT_EQ(tap.ToDevice(), line);

    // Into the read-back copy, the working map stays as it is.
    std::fill(FuseBuffer, FuseBuffer + BUFFER_SIZE, 'x');
    ASSERT_EQ(
        ReadDevice(link, map, ReadInto::ReadBackBuffer, READ_RETRIES_READBACK, counter).result, 0);
    EXPECT_EQ(BufferText(ReadBackBuffer, 0, Total()), chip);
    EXPECT_EQ(BufferText(FuseBuffer, 0, BUFFER_SIZE), std::string(BUFFER_SIZE, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Types, Read, ::testing::Values(0, 2));

// A programmer that stops answering in mid-read (at fuse 330 of every read) is waited for a
// second more, then the transfer is closed: the working map is not half replaced, a read-back copy
// keeps what the fuses after it held, both reads are link failures, the counter field keeps the
// fuse last asked for and hears that it was not answered, and nothing after it is asked for.
TEST_F(Transfers, ReadThatMissesFusesLeavesTheWorkingMapAndReportsALinkFailure) {
    const std::string chip = RandomFuses(Total(), 3);
    Connect(chip, {"--quiet-at", "330"}, true);
    const std::string before = RandomFuses(BUFFER_SIZE, 4);
    std::copy(before.begin(), before.end(), FuseBuffer);

    Outcome outcome = ReadDevice(link, map, ReadInto::FuseBuffer, READ_RETRIES_WORKING, counter);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.fault, LinkFault::NoAnswer);
    EXPECT_EQ(outcome.unanswered, 330);
    EXPECT_EQ(BufferText(FuseBuffer, 0, BUFFER_SIZE), before);
    EXPECT_EQ(counter.Last(), "330");
    Bytes line = Header('R');
    line.insert(line.end(), 331, ACK);
    line.push_back(ESC);
    EXPECT_EQ(tap.ToDevice(), line);

    // The simulator answers again after the next attention, up to fuse 330.
    counter = RecordingCounter();
    std::fill(ReadBackBuffer, ReadBackBuffer + BUFFER_SIZE, 'r');
    outcome = ReadDevice(link, map, ReadInto::ReadBackBuffer, READ_RETRIES_READBACK, counter);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.unanswered, 330);
    EXPECT_EQ(BufferText(ReadBackBuffer, 0, 330), chip.substr(0, 330));
    EXPECT_EQ(BufferText(ReadBackBuffer, 330, 336), std::string(6, 'r'));
    EXPECT_EQ(BufferText(FuseBuffer, 0, BUFFER_SIZE), before);
}

// A programmer that stalls for half a second in mid-transfer (stopped, then let go on) costs
// nothing: its late byte is the answer to the fuse asked for, and every operation ends as it
// would have.
TEST_F(Transfers, AProgrammerThatStallsForHalfASecondCostsNothing) {
    const std::string chip = RandomFuses(Total(), 9);
    std::copy(chip.begin(), chip.end(), FuseBuffer);
    ComputeChecksum(map);
    const std::string fixedChip = BufferText(FuseBuffer, 0, Total());
    // Paced at 9600 baud a transfer takes most of a second: the stall falls inside it.
    Connect(fixedChip, {"--pace"});
    using Operation = std::function<Outcome()>;
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"read", [&] { return ReadDevice(link, map, ReadInto::FuseBuffer, 85, counter); }},
        {"verify", [&] { return VerifyDevice(link, map, counter); }},
        {"program", [&] { return ProgramDevice(link, map, counter); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        counter = RecordingCounter();
        StallDuringNextTransfer stall(sim, 500);
        const Outcome outcome = operation();
        EXPECT_EQ(outcome.result, 0);
        EXPECT_TRUE(stall.Stalled());
        EXPECT_EQ(outcome.unanswered, -1);
        EXPECT_EQ(counter.Last(), Count(Total()));
    }
    EXPECT_EQ(BufferText(FuseBuffer, 0, Total()), fixedChip);
}

// A programmer busy for 0.6 s after each step (each transfer, and the rate switch of the
// bring-up), as a real one may be right after it: every attention that follows a step waits for
// its answer, so the rate is agreed and blank check, program, verify and a read all pass as they
// would without the pauses. Only the program sends a data byte.
TEST_F(Transfers, AProgrammerThatStallsAfterEachStepCostsOnlyTime) {
    SelectType(2);
    const std::string fuses = RandomFuses(Total(), 12);
    std::copy(fuses.begin(), fuses.end(), FuseBuffer);
    ComputeChecksum(map);
    const std::string sent = BufferText(FuseBuffer, 0, Total());
    Connect("", {"--pause-after-step", "0.6"});
    LinkSettings settings;
    settings.baudIndex = 0;  // 57600: the programmer pauses after it took the rate
    ASSERT_EQ(ConnectProgrammer(link, settings, 3), LINK_UP) << sim.Log();

    using Operation = std::function<Outcome()>;
    const struct {
        const char* name;
        Operation operation;
        bool sendsData;
    } steps[] = {
        {"blank check", [&] { return BlankCheckDevice(link, map, counter); }, false},
        {"program", [&] { return ProgramDevice(link, map, counter); }, true},
        {"verify", [&] { return VerifyDevice(link, map, counter); }, false},
        {"read", [&] { return ReadDevice(link, map, ReadInto::FuseBuffer, 85, counter); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const Outcome outcome = step.operation();
        EXPECT_EQ(outcome.result, OPERATION_OK) << sim.Log();
        EXPECT_EQ(outcome.dataSent, step.sendsData);
        EXPECT_EQ(counter.Last(), Count(Total()));
    }
    EXPECT_EQ(BufferText(FuseBuffer, 0, Total()), sent) << "the chip read back";
    SetPassIndicator(link, true);
    EXPECT_TRUE(sim.WaitForLogLine("indicator on")) << sim.Log();
    EXPECT_TRUE(sim.WaitForLogLines("pause 600 ms", 5)) << sim.Log();
}

// A programmer that hangs in the middle of a transfer (at fuse or position 100), in any step: a
// link failure that names where it stopped, never a chip that differs; the transfer is closed
// with ESC, and only a program has sent data bytes.
enum class Step { Read, BlankCheck, Program, Verify };

struct FrozenCase {
    const char* name;
    Step step;
};

void PrintTo(const FrozenCase& c, std::ostream* os) {
    *os << c.name;
}

class Frozen : public Transfers, public ::testing::WithParamInterface<FrozenCase> {};

TEST_P(Frozen, AProgrammerGoneQuietForGoodIsALinkFailureAndTheTransferIsClosed) {
    const Step step = GetParam().step;
    Connect("", {"--freeze-at", "100"}, true);
    std::fill(FuseBuffer, FuseBuffer + BUFFER_SIZE, '0');
    ComputeChecksum(map);
    const std::string before = BufferText(FuseBuffer, 0, BUFFER_SIZE);
    Outcome outcome;
    switch (step) {
        case Step::Read:
            outcome = ReadDevice(link, map, ReadInto::FuseBuffer, READ_RETRIES_WORKING, counter);
            break;
        case Step::BlankCheck:
            outcome = BlankCheckDevice(link, map, counter);
            break;
        case Step::Program:
            outcome = ProgramDevice(link, map, counter);
            break;
        case Step::Verify:
            outcome = VerifyDevice(link, map, counter);
            break;
    }
    EXPECT_EQ(outcome.result, LINK_FAILURE);
    EXPECT_EQ(outcome.fault, LinkFault::NoAnswer);
    EXPECT_EQ(outcome.unanswered, 100);
    EXPECT_TRUE(outcome.differences.empty());
    EXPECT_EQ(outcome.dataSent, step == Step::Program);
    EXPECT_EQ(counter.Last(), "100");
    const Bytes line = tap.ToDevice();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), ESC) << "the transfer was not closed";
    EXPECT_EQ(BufferText(FuseBuffer, 0, BUFFER_SIZE), before);
    EXPECT_TRUE(sim.WaitForLogLine(step == Step::Program ? "frozen at position 100"
                                                         : "frozen at fuse 100"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Frozen,
    ::testing::Values(FrozenCase{"Read", Step::Read}, FrozenCase{"BlankCheck", Step::BlankCheck},
                      FrozenCase{"Program", Step::Program}, FrozenCase{"Verify", Step::Verify}),
    [](const ::testing::TestParamInfo<FrozenCase>& info) { return info.param.name; });

// A programmer that ends its transfers without the closing byte: the first transfer on the link
// waits it out (and the trace says so), the later ones do not; a port opened afresh may have
// another programmer behind it and waits once again.
TEST_F(Transfers, AMissingClosingByteIsWaitedForOncePerLink) {
    const std::string chip = RandomFuses(Total(), 15);
    Connect(chip, {"--no-closing-byte"});
    Texts traced;
    link.trace.unexpected = [&traced](const std::string& text) { traced.push_back(text); };
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(
            ReadDevice(link, map, ReadInto::ReadBackBuffer, READ_RETRIES_READBACK, counter).result,
            0);
        EXPECT_EQ(BufferText(ReadBackBuffer, 0, Total()), chip);
        EXPECT_TRUE(link.ClosingByteMissing());
    }
    std::fill(FuseBuffer, FuseBuffer + Total(), '0');
    EXPECT_EQ(ProgramDevice(link, map, counter).result, 0);
    EXPECT_EQ(SendCommand(link, CMD_PING), 0);
    EXPECT_EQ(traced,
              Texts{"the byte that closes the read (not waited for again on this link): expected "
                    "a byte, nothing came"});

    ClosePort(link);
    EXPECT_FALSE(link.ClosingByteMissing());
    ASSERT_EQ(OpenPort(link, sim.LinkPath()), 1);
    ASSERT_EQ(SetLine(link, 0xFF16), 1);
    traced.clear();
    EXPECT_EQ(ProgramDevice(link, map, counter).result, 0);
    EXPECT_EQ(
        ReadDevice(link, map, ReadInto::ReadBackBuffer, READ_RETRIES_READBACK, counter).result, 0);
    EXPECT_EQ(traced, Texts{"the byte that closes the program transfer (not waited for again on "
                            "this link): expected a byte, nothing came"});
}

// A programmer that sends it is never taken for one that does not.
TEST_F(Transfers, AClosingByteThatComesIsAwaitedEveryTime) {
    Connect("");
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(BlankCheckDevice(link, map, counter).result, 0);
        EXPECT_FALSE(link.ClosingByteMissing());
    }
}

TEST_F(Transfers, MissingClosingByteOnlyCostsItsWait) {
    const std::string chip = RandomFuses(Total(), 5);
    Connect(chip, {"--no-closing-byte"});
    EXPECT_EQ(ReadDevice(link, map, ReadInto::FuseBuffer, READ_RETRIES_WORKING, counter).result, 0);
    EXPECT_EQ(BufferText(FuseBuffer, 0, Total()), chip);
    EXPECT_EQ(ProgramDevice(link, map, counter).result, 0);
    EXPECT_EQ(SendCommand(link, CMD_PING), 0);
}

TEST_F(Transfers, ProgrammerThatIsGoneFailsEveryOperationWithoutTouchingTheBuffers) {
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        std::fill(FuseBuffer, FuseBuffer + BUFFER_SIZE, 'f');
        std::fill(ReadBackBuffer, ReadBackBuffer + BUFFER_SIZE, 'r');
        counter.paints.clear();
        EXPECT_EQ(ReadDevice(link, map, ReadInto::FuseBuffer, READ_RETRIES_WORKING, counter).result,
                  1);
        EXPECT_EQ(
            ReadDevice(link, map, ReadInto::ReadBackBuffer, READ_RETRIES_READBACK, counter).result,
            1);
        EXPECT_EQ(BlankCheckDevice(link, map, counter).result, 1);
        const Outcome program = ProgramDevice(link, map, counter);
        EXPECT_EQ(program.result, 1);
        EXPECT_FALSE(program.dataSent) << "the programmer never took the command";
        EXPECT_EQ(VerifyDevice(link, map, counter).result, 1);
        EXPECT_TRUE(counter.paints.empty());
        EXPECT_EQ(BufferText(FuseBuffer, 0, BUFFER_SIZE), std::string(BUFFER_SIZE, 'f'));
        EXPECT_EQ(BufferText(ReadBackBuffer, 0, BUFFER_SIZE), std::string(BUFFER_SIZE, 'r'));
    };
    check("no port open");
    Connect("", {"--silent"});
    check("silent programmer");
}

TEST_F(Transfers, DisconnectionInMidTransferIsALinkFailure) {
    const std::string chip = RandomFuses(Total(), 6);
    Connect(chip, {"--disconnect-at", "330"});
    const std::string before = RandomFuses(BUFFER_SIZE, 8);
    std::copy(before.begin(), before.end(), FuseBuffer);
    EXPECT_EQ(ReadDevice(link, map, ReadInto::FuseBuffer, READ_RETRIES_WORKING, counter).result, 1);
    EXPECT_EQ(BufferText(FuseBuffer, 0, BUFFER_SIZE), before);
    EXPECT_EQ(sim.WaitForExit(5000), 0);
    EXPECT_EQ(SendCommand(link, CMD_PING), 2);
    const Outcome program = ProgramDevice(link, map, counter);
    EXPECT_EQ(program.result, 1);
    EXPECT_FALSE(program.dataSent);
    ClosePort(link);
    EXPECT_EQ(link.portHandle(), -1);
}

// --- Program ---

class Program : public Transfers, public ::testing::WithParamInterface<int> {};

TEST_P(Program, SendsTheMapInItsOrderClosesWithEscapeAndTheChipReadsBackAsTheMap) {
    SelectType(GetParam());
    const std::string fuses = RandomFuses(Total(), 11);
    std::copy(fuses.begin(), fuses.end(), FuseBuffer);
    if (SentInPasses(map))
        std::fill(FuseBuffer + 176, FuseBuffer + 201, '1');  // pass 1 must still send '0' there
    ComputeChecksum(map);  // the fixed fuses, as the map always carries them
    const std::string sent = BufferText(FuseBuffer, 0, BUFFER_SIZE);
    Connect("", {}, true);

    const ExpectedTransfer e = Expect(map, -1);
    ASSERT_EQ(ProgramDevice(link, map, counter).result, 0);
    Bytes line = Header('P');
    line.insert(line.end(), e.data.begin(), e.data.end());
    line.push_back(ESC);
    EXPECT_EQ(tap.ToDevice(), line);
    EXPECT_EQ(e.data.size(), SentInPasses(map) ? 656u : 884u);
    EXPECT_EQ(counter.paints, e.paints);
    EXPECT_EQ(counter.Last(), Count(Total()));
    EXPECT_EQ(BufferText(FuseBuffer, 0, BUFFER_SIZE), sent);

    if (SentInPasses(map)) {
        // Pass 1 opens with 25 filler bytes while the counter keeps showing fuse 255.
        const size_t pass1 = 176 + 80;
        EXPECT_EQ(Bytes(e.data.begin() + pass1, e.data.begin() + pass1 + 25), Bytes(25, '0'));
        for (size_t i = 0; i < 25; ++i) EXPECT_EQ(counter.paints[1 + pass1 + i], "255");
    }

    EXPECT_EQ(ChipNow(), BufferText(FuseBuffer, 0, Total()));
    EXPECT_EQ(VerifyDevice(link, map, counter).result, 0);
}

INSTANTIATE_TEST_SUITE_P(Types, Program, ::testing::Values(0, 2));

struct RefusalCase {
    const char* name;
    int type;
    int refused;   // transfer position answered with something other than ACK
    int nextSent;  // the fuse sent next, -1 when none
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Refusal : public Transfers, public ::testing::WithParamInterface<RefusalCase> {};

// A byte that is not acknowledged drops the rest of its unit; the transfer goes on with the next
// unit, ends without ESC and reports the failure.
TEST_P(Refusal, DropsTheRestOfTheUnitAndEndsWithoutEscape) {
    const RefusalCase& c = GetParam();
    SelectType(c.type);
    std::fill(FuseBuffer, FuseBuffer + Total(), '1');
    ComputeChecksum(map);
    Connect("", {"--refuse-at", std::to_string(c.refused)}, true);

    const ExpectedTransfer e = Expect(map, c.refused);
    const Outcome outcome = ProgramDevice(link, map, counter);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_TRUE(outcome.dataSent);
    EXPECT_EQ(outcome.refusedPosition, c.refused);
    Bytes line = Header('P');
    line.insert(line.end(), e.data.begin(), e.data.end());
    EXPECT_EQ(tap.ToDevice(), line);
    EXPECT_EQ(counter.paints, e.paints);
    if (c.nextSent >= 0) {
        std::vector<Position> positions = TransferPositions(map);
        int next = c.refused + 1;
        while (positions[next].unit == positions[c.refused].unit) ++next;
        EXPECT_EQ(positions[next].fuse, c.nextSent) << "the model disagrees with the case";
    }
    EXPECT_EQ(ChipNow(), e.chip);
}

INSTANTIATE_TEST_SUITE_P(
    Units, Refusal,
    ::testing::Values(RefusalCase{"InARowOfCode28", 0, 30, 44},
                      // Pass 1, position 10 (a filler byte): fuses 201 to 225 are never sent.
                      RefusalCase{"InAPassOfCode28", 0, 176 + 80 + 10, -1},
                      RefusalCase{"InTheLastPassOfCode28", 0, 176 + 400 + 79, -1},
                      RefusalCase{"InARowOfCode16", 2, 60, 104},
                      RefusalCase{"InTheExtraFusesOfCode16", 2, 837, -1}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(Transfers, RefusalKeepsTheFusesOfTheDroppedRestBlank) {
    std::fill(FuseBuffer, FuseBuffer + Total(), '1');
    Connect("", {"--refuse-at", "30"});
    EXPECT_EQ(ProgramDevice(link, map, counter).result, 1);
    EXPECT_EQ(counter.Last(), "335");
    const std::string chip = ChipNow();
    EXPECT_EQ(chip.substr(22, 8), std::string(8, '1'));
    EXPECT_EQ(chip.substr(30, 14), std::string(14, '0'));
    EXPECT_EQ(chip.substr(44, 22), std::string(22, '1'));
}

// --- Blank check ---

struct RegionCase {
    const char* name;
    int type;
    std::vector<int> ones;  // fuses of the chip that differ from the expectation
    uint16_t result;
    int reported;  // the fuse painted last for result 2
};

void PrintTo(const RegionCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> fuses;
    for (int n = from; n <= to; ++n) fuses.push_back(n);
    return fuses;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class BlankCheck : public Transfers, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(BlankCheck, TestsItsRegionsInOrderAndReportsTheFirstFuseSet) {
    const RegionCase& c = GetParam();
    SelectType(c.type);
    std::string chip(Total(), '0');
    for (int n : c.ones) chip[n] = '1';
    Connect(chip);
    EXPECT_EQ(BlankCheckDevice(link, map, counter).result, c.result);
    EXPECT_EQ(counter.Last(), Count(c.result == 2 ? c.reported : Total()));
}

INSTANTIATE_TEST_SUITE_P(
    Regions, BlankCheck,
    ::testing::Values(RegionCase{"Code28Blank", 0, {}, 0, 0},
                      RegionCase{"Code28RowOneTestedUpTo29", 0, {29}, 2, 29},
                      RegionCase{"Code28UntestedArrayFuses", 0,
                                 Join(Join(Range(18, 21), Range(30, 39)), Range(172, 175)), 0, 0},
                      RegionCase{"Code28LastTestedExtraFuse", 0, {251}, 2, 251},
                      RegionCase{"Code28FuseAfterEachBlockUntested", 0,
                                 Join(Range(252, 255), Range(332, 335)), 0, 0},
                      RegionCase{"Code28LowestRowFirst", 0, {150, 60, 200}, 2, 60},
                      RegionCase{"Code28ArrayBeforeExtra", 0, {200, 171}, 2, 171},
                      RegionCase{"Code16Blank", 2, {}, 0, 0},
                      RegionCase{
                          "Code16Columns26And47Untested", 2, {3 * 52 + 26, 3 * 52 + 47}, 0, 0},
                      RegionCase{"Code16Column27Tested", 2, {3 * 52 + 27}, 2, 3 * 52 + 27},
                      RegionCase{"Code16Column46Tested", 2, {3 * 52 + 46}, 2, 3 * 52 + 46},
                      RegionCase{"Code16LowestColumnInLowestRow",
                                 2,
                                 {5 * 52 + 40, 5 * 52 + 30, 6 * 52 + 27},
                                 2,
                                 5 * 52 + 30},
                      RegionCase{"Code16ExtraFuse858Tested", 2, {858}, 2, 858},
                      RegionCase{"Code16ExtraFuse859Untested", 2, {859}, 0, 0}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

TEST_F(Transfers, ChipCarryingItsFixedFusesIsBlank) {
    for (int type : {0, 2}) {
        SCOPED_TRACE(type);
        SelectType(type);
        std::string chip(Total(), '0');
        ApplyFixedFusePattern(reinterpret_cast<uint8_t*>(chip.data()), *map.type);
        SimProcess socket;
        ASSERT_TRUE(socket.Start({"--chip", socket.WriteFile("c.jed", JedecOf(chip))}));
        ASSERT_EQ(OpenPort(link, socket.LinkPath()), 1);
        ASSERT_EQ(SetLine(link, 0xFF16), 1);
        EXPECT_EQ(BlankCheckDevice(link, map, counter).result, 0);
        ClosePort(link);
    }
}

// A programmer that goes quiet in a blank check's or a verify's read-back says nothing about the
// chip: a link failure, never a blank-check or verify error, the counter field showing the fuse
// it stopped at.
TEST_F(Transfers, FusesThatNeverCameAreALinkFailureNotABadChip) {
    Connect("", {"--quiet-at", "320"});
    Outcome outcome = BlankCheckDevice(link, map, counter);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.unanswered, 320);
    EXPECT_TRUE(outcome.differences.empty());
    EXPECT_EQ(counter.Last(), "320");
    counter = RecordingCounter();
    ComputeChecksum(map);  // a blank map with its fixed fuses, as the chip holds up to 320
    outcome = VerifyDevice(link, map, counter);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.unanswered, 320);
    EXPECT_EQ(counter.Last(), "320");
}

// A chip that really differs, with every byte answered, is still a device failure.
TEST_F(Transfers, AChipThatDiffersIsADeviceFailure) {
    std::string chip(Total(), '0');
    chip[60] = '1';
    Connect(chip);
    const Outcome outcome = BlankCheckDevice(link, map, counter);
    EXPECT_EQ(outcome.result, 2);
    EXPECT_EQ(outcome.fuseAtFault, 60);
    EXPECT_EQ(outcome.unanswered, -1);
    ASSERT_EQ(outcome.differences.size(), 1u);
    EXPECT_EQ(outcome.differences[0].fuse, 60);
    EXPECT_EQ(counter.Last(), "060");
}

// --- Verify ---

class Verify : public Transfers, public ::testing::WithParamInterface<RegionCase> {};

// The chip holds the working map except at `ones`, where it holds the other value.
TEST_P(Verify, ComparesItsRegionsAndReportsTheFirstDifference) {
    const RegionCase& c = GetParam();
    SelectType(c.type);
    const std::string fuses = RandomFuses(Total(), 21);
    std::copy(fuses.begin(), fuses.end(), FuseBuffer);
    ComputeChecksum(map);
    const std::string before = BufferText(FuseBuffer, 0, BUFFER_SIZE);
    std::string chip = BufferText(FuseBuffer, 0, Total());
    for (int n : c.ones) chip[n] = chip[n] == '1' ? '0' : '1';
    Connect(chip);
    EXPECT_EQ(VerifyDevice(link, map, counter).result, c.result);
    EXPECT_EQ(counter.Last(), Count(c.result == 2 ? c.reported : Total()));
    EXPECT_EQ(BufferText(FuseBuffer, 0, BUFFER_SIZE), before);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, Verify,
    ::testing::Values(
        RegionCase{"Code28Same", 0, {}, 0, 0},
        RegionCase{"Code28FusesAfterEachBlockNotCompared", 0,
                   Join(Range(252, 255), Range(332, 335)), 0, 0},
        RegionCase{"Code28FixedArrayFuseComparedAsRead", 0, {20}, 2, 20},
        RegionCase{"Code28LastComparedFuse", 0, {331}, 2, 331},
        RegionCase{"Code28LowestFirst", 0, {300, 175, 90}, 2, 90},
        RegionCase{"Code16Same", 2, {}, 0, 0},
        // Fuses the pattern forces into the read-back copy: forced back before comparing.
        RegionCase{"Code16ForcedFusesNotReported", 2,
                   Join(Range(0, 26), Join({51, 827}, Range(859, 883))), 0, 0},
        RegionCase{"Code16FreeExtraFuse858", 2, {858}, 2, 858},
        RegionCase{"Code16LowestFirst", 2, {858, 500, 40}, 2, 40}),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

// --- A type added to the catalogue ---

// A seventh type that only this test knows: its row carries everything it needs, and the generic
// code runs its blank check, program and verify against a simulator told of the same device code
// (10 fuses a row, 5 rows, 12 extra fuses in fuse order). Columns 0 and 1 of each row are blank,
// 6 to 8 the row's number, 9 set; extra fuses 56 and 57 hold 1 and 0, also in a chip read back.
// The blank check tests columns 2 to 6 and the first four extra fuses; the verify compares the
// array and the first six extra fuses.
constexpr DeviceType SEVENTH = {"KT9990T",
                                99,
                                10,
                                5,
                                12,
                                "KT7799",
                                {2, 6, 3, 9, {{56, "10"}, {}}, true},
                                IN_ORDER,
                                {2, 3, nullptr, {{0, 4}, {}}},
                                {0, 0, nullptr, {{0, 6}, {}}}};

TEST_F(Transfers, ASeventhTypeIsOneCatalogueRow) {
    SetGeometry(map, SEVENTH);
    ASSERT_EQ(Total(), 62);
    Connect("", {"--type-row", "99:10x5+12"}, true);
    ASSERT_EQ(BlankCheckDevice(link, map, counter).result, 0);

    const std::string fuses = RandomFuses(Total(), 77);
    std::copy(fuses.begin(), fuses.end(), FuseBuffer);
    ComputeChecksum(map);  // its fixed fuses
    EXPECT_EQ(BufferText(FuseBuffer, 0, 10), "00" + fuses.substr(2, 4) + "000" + "1");
    EXPECT_EQ(BufferText(FuseBuffer, 56, 58), "10");
    tap.Clear();
    ASSERT_EQ(ProgramDevice(link, map, counter).result, 0);
    Bytes line = Header('P');
    line.insert(line.end(), FuseBuffer, FuseBuffer + Total());
    line.push_back(ESC);
    EXPECT_EQ(tap.ToDevice(), line);
    EXPECT_EQ(ChipNow(), BufferText(FuseBuffer, 0, Total()));
    EXPECT_EQ(VerifyDevice(link, map, counter).result, 0);

    // The blank check of the programmed chip finds the first set fuse of its region.
    int first = -1;
    for (int r = 0; r < 5 && first < 0; ++r)
        for (int c = 2; c <= 6 && first < 0; ++c)
            if (FuseBuffer[r * 10 + c] == '1') first = r * 10 + c;
    ASSERT_GE(first, 0);
    const Outcome blank = BlankCheckDevice(link, map, counter);
    EXPECT_EQ(blank.result, 2);
    EXPECT_EQ(blank.fuseAtFault, first);

    // A map that programs a fuse the chip lacks: the verify names it, in its row and column.
    const int missing = FuseBuffer[43] == '0' ? 43 : 44;
    FuseBuffer[missing] = FuseBuffer[missing] == '0' ? '1' : '0';
    const Outcome verify = VerifyDevice(link, map, counter);
    EXPECT_EQ(verify.result, 2);
    EXPECT_EQ(verify.fuseAtFault, missing);
    ASSERT_EQ(verify.differences.size(), 1u);
    EXPECT_EQ(verify.differences[0].place.row, 4);
    EXPECT_EQ(verify.differences[0].place.column, missing - 40);
}

}  // namespace
