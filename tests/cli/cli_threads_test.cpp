// Two programmers driven at the same time from two threads of one process, each through the
// command library with state of its own: every byte on each line is what the same command sends
// and receives when it runs alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/chip_commands.h"
#include "cli/cli.h"
#include "jedec/jedec_writer.h"
#include "support/line_tap.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One programmer: a blank simulator behind a tap, a map file and the command's options.
struct Programmer {
    std::string type;
    std::string map;  // JEDEC text
    SimProcess sim;
    LineTap tap;
    TempDir dir;
    std::string mapPath;

    Programmer(std::string t, std::string m) : type(std::move(t)), map(std::move(m)) {}

    void Start() {
        ASSERT_TRUE(sim.Start({"--rate", "9600"})) << sim.Error();
        ASSERT_TRUE(tap.Start(sim.LinkPath(), 9600));
        mapPath = dir.Write("map.jed", map);
    }
};

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
    Bytes toDevice;
    Bytes toProgram;
};

// `program FILE` (program, then verify) on one programmer, as ktprog-cli runs it.
Outcome Program(Programmer& p) {
    CliOptions options;
    options.port = p.tap.ProgramPath();
    options.rate = 9600;
    options.type = p.type;
    Outcome o;
    std::string outPath = p.dir.File("out.txt"), errPath = p.dir.File("err.txt");
    std::FILE* out = std::fopen(outPath.c_str(), "w");
    Console console{std::fopen(errPath.c_str(), "w")};
    {
        CommandState state;
        ChipResult result("program");
        const CommandRun run{options, console, result};
        o.exitCode = StartCore(run, state);
        if (o.exitCode == EXIT_OK)
            o.exitCode = RunProgram(run, state, p.mapPath, AfterProgramming::Verify, result);
        result.PrintText(out, console.err);
    }
    std::fclose(out);
    std::fclose(console.err);
    o.out = ReadFile(outPath);
    o.err = ReadFile(errPath);
    o.toDevice = p.tap.ToDevice();
    o.toProgram = p.tap.ToProgram();
    return o;
}

// A whole map of the type as the writer makes it, with `fuses` programmed besides the type's
// fixed fuses: one the check of a file for a chip has nothing to say of.
std::string WholeMap(int16_t typeIndex, const std::vector<int>& fuses) {
    Selection selection;
    selection.SelectType(typeIndex);
    FuseMap map;
    if (!AllocateBuffers(map)) return "";
    ClearBuffers(map);
    SetGeometry(map, selection);
    for (int n : fuses) map.FuseBuffer[static_cast<size_t>(n)] = FUSE_1;
    map.checksum = ComputeChecksum(map);
    return FormatJedecFile(map, selection.SelectedDeviceType());
}

const std::string MAP_A = WholeMap(0, {0, 2, 45, 46, 180, 181});
const std::string MAP_B = WholeMap(2, {27, 28, 30, 102, 858});

TEST(CliThreads, TwoProgrammersAtOnceEachGetTheStreamTheyGetAlone) {
    // Alone, one after the other.
    Outcome aloneA, aloneB;
    {
        Programmer a("0", MAP_A), b("2", MAP_B);
        a.Start();
        b.Start();
        aloneA = Program(a);
        aloneB = Program(b);
    }
    ASSERT_EQ(aloneA.exitCode, EXIT_OK) << aloneA.err;
    ASSERT_EQ(aloneB.exitCode, EXIT_OK) << aloneB.err;
    EXPECT_EQ(aloneA.out, "Programming now...\nProgram OK !\nVerifying now...\nVerify OK !\n");
    EXPECT_EQ(aloneB.out, aloneA.out);
    ASSERT_NE(aloneA.toDevice, aloneB.toDevice) << "the two maps must give different streams";

    // At the same time, on fresh blank chips, from two threads.
    Programmer a("0", MAP_A), b("2", MAP_B);
    a.Start();
    b.Start();
    Outcome togetherA, togetherB;
    std::thread first([&] { togetherA = Program(a); });
    std::thread second([&] { togetherB = Program(b); });
    first.join();
    second.join();

    EXPECT_EQ(togetherA.exitCode, EXIT_OK) << togetherA.err;
    EXPECT_EQ(togetherB.exitCode, EXIT_OK) << togetherB.err;
    EXPECT_EQ(togetherA.out, aloneA.out);
    EXPECT_EQ(togetherB.out, aloneB.out);
    EXPECT_EQ(togetherA.err, aloneA.err);
    EXPECT_EQ(togetherB.err, aloneB.err);
    EXPECT_TRUE(togetherA.toDevice == aloneA.toDevice) << "line A differs";
    EXPECT_TRUE(togetherA.toProgram == aloneA.toProgram) << "line A's answers differ";
    EXPECT_TRUE(togetherB.toDevice == aloneB.toDevice) << "line B differs";
    EXPECT_TRUE(togetherB.toProgram == aloneB.toProgram) << "line B's answers differ";
    EXPECT_TRUE(a.sim.WaitForLogLine("command W shutdown"));
    EXPECT_TRUE(b.sim.WaitForLogLine("command W shutdown"));
}

}  // namespace
