// The check of a file that is to go to a chip, end to end: damaged maps of every kind through
// info, program, auto, run and convert, refused with nothing sent to the simulator's chip unless
// forced, and a map that only warns going to the chip with its warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;

const std::string cli = std::string(KTPROG_BIN_DIR) + "/ktprog-cli";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string TestMap(const std::string& name) {
    return ReadFile(std::string(KTPROG_TEST_DATA) + "/jedec/" + name);
}

const std::string everyThird = TestMap("kt5510f_every_third.jed");  // KT5510F, C0E52
const std::string blank884 = TestMap("kt5540f14_blank.jed");        // KT5540F14 (14 PIN)
const std::string allSet884 = TestMap("kt5530a_all_set.jed");       // KT5530A

// The map with `count` characters from `at` deleted, or doubled.
std::string Deleted(std::string text, size_t at, size_t count) {
    return text.erase(at, count);
}
std::string Doubled(std::string text, size_t at, size_t count) {
    return text.insert(at, text.substr(at, count));
}
// Where the fuse data of the L line at `address` starts, plus `column`.
size_t FuseAt(const std::string& text, const std::string& address, size_t column) {
    return text.find("\nL" + address + " ") + address.size() + 3 + column;
}

struct GateCase {
    const char* name;
    std::string content;
    const char* type;
    const char* reason;  // what the refusal (or the warning) says
    const char* word;    // the finding in JSON
    bool refuses;        // false: a warning, and the file goes to the chip
    bool cAgrees;        // the file's C field still agrees: only the structure tells
};
void PrintTo(const GateCase& c, std::ostream* out) {
    *out << c.name;
}

class CliGateTable : public ::testing::TestWithParam<GateCase> {
  protected:
    void SetUp() override { file = dir.Write("map.jed", GetParam().content); }
    // A fresh simulator with a blank chip for each command that is to reach it.
    void StartSim() {
        sim = std::make_unique<SimProcess>();
        ASSERT_TRUE(sim->Start()) << sim->Error();
    }
    ProgramRun Cli(const std::string& command, bool force) {
        std::vector<std::string> args = {"-t", GetParam().type, "--json"};
        if (force) args.push_back("--force");
        args.push_back(command);
        args.push_back(file);
        ProgramStreams streams;
        if (command == "run") {
            args.insert(args.end(), {"--count", "1"});
            streams.input = dir.Write("enter", "\n");
        }
        if (command == "convert") args.push_back(dir.File("out.jed"));
        return RunProgram(cli, args, {"KTPROG_COM2=" + sim->LinkPath()}, streams);
    }
    bool NothingSent() const {
        for (const std::string& line : sim->LogLines())
            if (Contains(line, "command")) return false;
        return true;
    }
    static bool Lists(const Json& json, const std::string& word) {
        const Json& findings = json["findings"];
        return std::find(findings.begin(), findings.end(), word) != findings.end();
    }

    TempDir dir;
    std::string file;
    std::unique_ptr<SimProcess> sim;
};

TEST_P(CliGateTable, InfoSaysWhatIsWrong) {
    const GateCase& c = GetParam();
    StartSim();
    ProgramRun info = Cli("info", false);
    EXPECT_EQ(info.exitCode, c.refuses ? 3 : 0) << info.err;
    EXPECT_TRUE(Contains(info.err, c.reason)) << info.err;
    const Json json = Json::parse(info.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << info.out;
    EXPECT_TRUE(Lists(json, c.word)) << json.dump();
    EXPECT_EQ(Lists(json, "c-mismatch"), !c.cAgrees) << json.dump();
    // One fuse checksum for one file: what `checksum` prints for it.
    ProgramRun checksum = RunProgram(cli, {"-t", c.type, "checksum", file});
    ASSERT_EQ(checksum.exitCode, 0) << checksum.err;
    EXPECT_EQ(json["fuse_checksum"], checksum.out.substr(0, 4));
}

TEST_P(CliGateTable, AChipCommandRefusesBeforeAnythingIsSentUnlessForced) {
    const GateCase& c = GetParam();
    for (const char* command : {"program", "auto", "run"}) {
        SCOPED_TRACE(command);
        StartSim();
        ProgramRun first = Cli(command, false);
        Json json = Json::parse(first.out, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << first.out;
        EXPECT_TRUE(Contains(first.err, c.reason)) << first.err;
        EXPECT_TRUE(Lists(json, c.word)) << json.dump();
        if (c.refuses) {
            EXPECT_EQ(first.exitCode, 3) << first.err;
            EXPECT_TRUE(Contains(first.err, "; nothing was sent to the chip; give --force"))
                << first.err;
            // The refusals only: no warning follows them.
            EXPECT_FALSE(Contains(first.err, "warning")) << first.err;
            EXPECT_FALSE(Contains(first.err, "note:")) << first.err;
            EXPECT_EQ(json["forced"], false);
            EXPECT_TRUE(NothingSent()) << sim->Log();

            StartSim();
            ProgramRun forced = Cli(command, true);
            EXPECT_EQ(forced.exitCode, 0) << forced.err;
            EXPECT_TRUE(Contains(forced.err, c.reason)) << forced.err;
            EXPECT_TRUE(Contains(forced.err, "; going on because of --force")) << forced.err;
            json = Json::parse(forced.out, nullptr, false);
            ASSERT_FALSE(json.is_discarded()) << forced.out;
            EXPECT_EQ(json["forced"], true);
        } else {
            EXPECT_EQ(first.exitCode, 0) << first.err;
            EXPECT_TRUE(Contains(first.err, "warning: ")) << first.err;
            EXPECT_TRUE(Contains(first.err, c.reason + std::string(": the chip gets the type's "
                                                                   "fixed values there; going on")))
                << first.err;
            EXPECT_EQ(json["forced"], false);
        }
        EXPECT_TRUE(sim->WaitForLogLine("command P program")) << sim->Log();
    }
}

TEST_P(CliGateTable, ConvertRefusesUnlessForcedAndSaysWhatItMended) {
    const GateCase& c = GetParam();
    StartSim();
    const std::string out = dir.File("out.jed");
    ProgramRun first = Cli("convert", false);
    if (c.refuses) {
        EXPECT_EQ(first.exitCode, 3) << first.err;
        EXPECT_TRUE(Contains(first.err, c.reason)) << first.err;
        EXPECT_FALSE(std::filesystem::exists(out));
        first = Cli("convert", true);
    }
    EXPECT_EQ(first.exitCode, 0) << first.err;
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(Contains(first.err, "warning: wrote " + out + " ")) << first.err;
    // What it wrote is the map the chip gets, and says so of itself.
    ProgramRun info = RunProgram(cli, {"-t", c.type, "info", out});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    ProgramRun before = RunProgram(cli, {"-t", c.type, "checksum", file});
    ProgramRun after = RunProgram(cli, {"-t", c.type, "checksum", out});
    EXPECT_EQ(after.out, before.out);
}

const size_t lastLine = everyThird.find("L00176");
const std::string beforeC = everyThird.substr(0, everyThird.find("C0E52"));
// Fuse 43 (a fixed 1 of KT5510F) made 0 and the C field made to match (0E52 - 8).
std::string FixedFuseSetOtherwise() {
    std::string text = everyThird;
    text[FuseAt(text, "00022", 21)] = '0';
    return text.replace(text.find("C0E52"), 5, "C0E4A");
}

INSTANTIATE_TEST_SUITE_P(
    Maps, CliGateTable,
    ::testing::Values(
        // Cut inside a field at several points: its data, its address, after its letter, the
        // first line.
        GateCase{"CutInTheData", everyThird.substr(0, 470), "0",
                 "is cut short: its last field never ends (the file ends inside an L field)",
                 "cut-short", true, true},
        GateCase{"CutInTheAddress", everyThird.substr(0, lastLine + 4), "0", "is cut short",
                 "cut-short", true, true},
        GateCase{"CutAfterTheLetter", everyThird.substr(0, everyThird.find("L00154") + 1), "0",
                 "is cut short", "cut-short", true, true},
        GateCase{"CutInTheFirstLine", everyThird.substr(0, everyThird.find("L00000") + 12), "0",
                 "is cut short", "cut-short", true, true},
        // 8 fuse characters deleted or doubled: in runs of 0s the C field stays as it was.
        GateCase{"ZeroRunDeleted", Deleted(blank884, FuseAt(blank884, "00104", 5), 8), "4",
                 "leaves fuses 148-155 unset", "fuses-not-set", true, true},
        GateCase{"ZeroRunDoubled", Doubled(blank884, FuseAt(blank884, "00832", 3), 8), "4",
                 "sets fuses up to 891, past its own fuse count (QF884)", "fuses-beyond-qf", true,
                 true},
        GateCase{"OneRunDeleted", Deleted(allSet884, FuseAt(allSet884, "00208", 30), 8), "2",
                 "leaves fuses 252-259 unset", "fuses-not-set", true, false},
        GateCase{"OneRunDoubled", Doubled(allSet884, FuseAt(allSet884, "00260", 28), 8), "2",
                 "sets fuses 312-319 twice", "fuses-set-twice", true, false},
        GateCase{"EightDeletedInTheFirstRow",
                 Deleted(everyThird, FuseAt(everyThird, "00000", 2), 8), "0",
                 "leaves fuses 14-21 unset", "fuses-not-set", true, false},
        GateCase{"LPastQf", beforeC + "L00400 1*\nC0E52*\n", "0",
                 "sets fuses up to 400, past its own fuse count (QF336)", "fuses-beyond-qf", true,
                 true},
        GateCase{"EndByteInALine", everyThird.substr(0, 470) + '\x1A' + everyThird.substr(470), "0",
                 "is cut short: an end-of-data byte (0x1A) at offset 470 ends its data",
                 "cut-short", true, true},
        // Warned of, not refused: the chip gets the type's fixed fuses.
        GateCase{"FixedFuseAgainstTheType", FixedFuseSetOtherwise(), "0",
                 "sets fuse 43 against the fixed fuses of KT5510F", "fixed-fuses-against-type",
                 false, true}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

// A refused file gets its refusals said and nothing else; and a file cut before its C field (a
// 0x1A byte) is said to be cut, not to lack a C field.
TEST(CliGate, ARefusalIsSaidAlone) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    TempDir dir;
    const std::vector<std::string> com2 = {"KTPROG_COM2=" + sim.LinkPath()};
    ProgramRun empty = RunProgram(cli, {"-t", "0", "program", dir.Write("empty.jed", "")}, com2);
    EXPECT_EQ(empty.exitCode, 3);
    EXPECT_EQ(empty.err, "ktprog-cli: " + dir.File("empty.jed") +
                             " holds no fuse data (no L, F or K field): it is no JEDEC fuse map; "
                             "nothing was sent to the chip; give --force to use it all the same\n");

    const std::string cut =
        dir.Write("cut.jed", everyThird.substr(0, 470) + '\x1A' + everyThird.substr(470));
    for (const char* command : {"info", "program"}) {
        ProgramRun run = RunProgram(cli, {"-t", "0", command, cut}, com2);
        EXPECT_EQ(run.exitCode, 3) << command;
        EXPECT_TRUE(Contains(run.err, "is cut short")) << run.err;
        EXPECT_FALSE(Contains(run.err, "no C field")) << run.err;
    }
    for (const std::string& line : sim.LogLines())
        EXPECT_FALSE(Contains(line, "command")) << "sent: " << line;
}

// A file whose C field disagrees does not come out of convert looking whole: refused, and with
// --force the new C field is said.
TEST(CliGate, ConvertLaundersNothing) {
    TempDir dir;
    std::string text = everyThird;
    text.replace(text.find("C0E52"), 5, "C0E53");
    const std::string in = dir.Write("in.jed", text);
    const std::string out = dir.File("out.jed");
    ProgramRun refused = RunProgram(cli, {"-t", "0", "--json", "convert", in, out});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(Contains(refused.err, "the C field (0E53) does not match the fuses (0E52)"))
        << refused.err;
    const Json json = Json::parse(refused.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << refused.out;
    EXPECT_EQ(json["forced"], false);
    EXPECT_EQ(json["findings"], Json::array({"c-mismatch"}));

    ProgramRun forced = RunProgram(cli, {"-t", "0", "--force", "convert", in, out});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(Contains(forced.err, "; going on because of --force\n")) << forced.err;
    EXPECT_TRUE(Contains(forced.err, "ktprog-cli: warning: wrote " + out +
                                         " with a new C field 0E52 in place of " + in +
                                         "'s 0E53\n"))
        << forced.err;

    // A whole file converts without a word.
    ProgramRun whole = RunProgram(cli, {"-t", "0", "convert", dir.Write("w.jed", everyThird), out});
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(ReadFile(out), everyThird);
}

// The real-world files keep loading, and their transmission checksums (in the forms their
// tools wrote them) fail nothing.
TEST(CliGate, RealWorldTransmissionChecksumsAreShownAndFailNothing) {
    const std::string dir = std::string(KTPROG_TEST_DATA) + "/jedec/corpus/restored";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().filename().string());
        ProgramRun info = RunProgram(cli, {"--json", "info", e.path().string()});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        const Json json = Json::parse(info.out, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << info.out;
        EXPECT_EQ(json["transmission_checksum_ok"], true);
        EXPECT_TRUE(json["transmission_checksum"].is_string());
        ProgramRun text = RunProgram(cli, {"info", e.path().string()});
        EXPECT_TRUE(Contains(text.out, "transmission checksum: ")) << text.out;
        EXPECT_TRUE(Contains(text.out, " OK")) << text.out;
    }
    // One whose sum disagrees: shown, noted, not failed.
    TempDir temp;
    std::string galasm = ReadFile(dir + "/galasm__ic6_watchdog.jed");
    galasm.replace(galasm.rfind("cad8"), 4, "cad9");
    ProgramRun off = RunProgram(cli, {"info", temp.Write("off.jed", galasm)});
    EXPECT_EQ(off.exitCode, 0) << off.err;
    EXPECT_TRUE(Contains(off.out,
                         "transmission checksum: CAD9 MISMATCH (the bytes from STX to ETX "
                         "sum to CAD8)"))
        << off.out;
    EXPECT_TRUE(Contains(off.err, "note: ")) << off.err;
}

}  // namespace
