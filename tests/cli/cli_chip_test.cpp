// ktprog-cli's chip commands end to end against ktprog-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using Json = nlohmann::json;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The tests run the built program as a process of its own, so they see its real exit code and its
// two output streams apart.
const std::string cli = std::string(KTPROG_BIN_DIR) + "/ktprog-cli";

// A map for a 22-fuse-row type with some free fuses set in the array and in both extra blocks.
const std::string mapA =
    "\x02\nKT5510F\nmap*\nQF336*\nF0*\nL00000 1010000000000000*\nL00044 0110*\nL00180 11*\n"
    "L00260 1*\nL00300 0000011*\n";

// Base of the tests in which the program talks to a simulated programmer. Each test has its own
// simulator and starts it itself, because the options that make it misbehave differ; files go to
// the simulator's directory.
class CliChip : public ::testing::Test {
  protected:
    void StartSim(const std::vector<std::string>& options = {}) {
        // A failed start ends only this helper, not the test that called it; the test's own checks
        // then fail after it.
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
    }
    // COM2, the settings' port, is the simulator's line.
    std::string Com2() const { return "KTPROG_COM2=" + sim.LinkPath(); }
    // Without -p the program uses COM2, which the environment entry leads to the simulator. A test
    // that needs other variables calls RunProgram itself.
    ProgramRun Cli(std::vector<std::string> args) { return RunProgram(cli, args, {Com2()}); }
    std::string File(const std::string& name, const std::string& content) {
        return sim.WriteFile(name, content);
    }
    // What `convert` makes of a map: what a read of a chip programmed from it must give.
    std::string Converted(const std::string& type, const std::string& map) {
        // Each call writes the same file again, so the text is returned and not the path.
        std::string out = sim.Directory() + "/converted.jed";
        EXPECT_EQ(Cli({"-t", type, "convert", map, out}).exitCode, 0);
        return ReadFile(out);
    }
    SimProcess sim;
};

TEST_F(CliChip, AutoFindsTheProgrammerSwitchesItsRateAndTheChipReadsBackAsTheMap) {
    StartSim({"--rate", "9600"});
    std::string map = File("map.jed", mapA);
    // The simulator starts at 9600 while 57600 is asked for, so the program has to find it at one
    // rate and then move it to the other.
    ProgramRun run = Cli({"-p", sim.LinkPath(), "-b", "57600", "-t", "0", "auto", map});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Blank check now...\nBlank OK !\nProgramming now...\nProgram OK !\n"
              "Verifying now...\nVerify OK !\n");
    // The log is written by another process and may lag behind the end of the run, so the lines
    // are waited for.
    EXPECT_TRUE(sim.WaitForLogLine("rate 57600"));
    EXPECT_TRUE(sim.WaitForLogLine("command W shutdown"));

    // The programmer now listens at 57600: a later run from 9600 finds it by the scan.
    ProgramRun read = Cli({"-p", "COM2", "-b", "9600", "-t", "0", "read"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // Without -o the map itself goes to stdout, and the progress lines move to stderr so that they
    // do not mix with it.
    EXPECT_EQ(read.out, Converted("0", map));
    EXPECT_EQ(read.err, "Reading now...\nRead OK !\n");
}

TEST_F(CliChip, ProgramThenVerifyOnACode16Type) {
    StartSim();
    // The fields set fuses 27, 28 and 30 (1101 from 27 on) and fuse 858. On this type 27 is the
    // first free fuse of row 0, and 858 the last free one before the fixed zeros from 859.
    std::string map = File("map.jed", "\x02\nKT5530A\n*\nF0*\nL00027 1101*\nL00858 1*\n");
    ProgramRun run = Cli({"-t", "2", "program", map});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Programming now...\nProgram OK !\nVerifying now...\nVerify OK !\n");
    // Programs the same map into the same chip once more, which succeeds because no fuse has to go
    // back to 0. With -q the progress line goes and the outcome stays.
    ProgramRun noVerify = Cli({"-t", "2", "-q", "program", map, "--no-verify"});
    EXPECT_EQ(noVerify.exitCode, 0);
    EXPECT_EQ(noVerify.out, "Program OK !\n");
    ProgramRun verify = Cli({"-t", "2", "verify", map});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_EQ(verify.out, "Verifying now...\nVerify OK !\n");
    // The chip was programmed above, so the blank check has to fail and name the four fuses of the
    // map. The type's fixed ones are not counted. Fuse 858 is row 16, column 26, as 16 * 52 + 26 =
    // 858.
    ProgramRun blank = Cli({"-t", "2", "blank"});
    EXPECT_EQ(blank.exitCode, 2);
    EXPECT_EQ(
        blank.out,
        "Blank checking now...\nBlank error !\nFuse at fault : 027\nFuses programmed : 4\n"
        "  027 (row 0, column 27): chip 1, blank 0\n  028 (row 0, column 28): chip 1, blank 0\n"
        "  030 (row 0, column 30): chip 1, blank 0\n  858 (row 16, column 26): chip 1, blank 0\n");
}

// One run of the program against a simulator with a given fault. CHIP in the simulator's options
// and FILE or BLANK in the command are replaced by real paths in the test body, since the table is
// built before there is a directory to hold the files.
struct FaultCase {
    const char* name;
    std::vector<std::string> simOptions;
    std::vector<std::string> command;  // FILE stands for a map file
    int exitCode;
    const char* out;  // after a chip that differs, the explanation of the differences follows
    const char* errPart;
    const char* explanation = "";  // after a link failure: the line that says why
};
// GoogleTest calls this to show a parameter in its messages; without it, it would print the bytes
// of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class CliFault : public CliChip, public ::testing::WithParamInterface<FaultCase> {};

// Exit code 2 means a chip that differs, 1 a failure of the link or the programmer. The chip file
// sets fuse 29 and the map sets fuse 0, so a blank check names 029, while verify names 000, the
// lowest fuse that differs. The refusal at 30 leaves one difference, the fixed fuse 43, as the
// rest of its row is dropped. The progress texts are compared literally, and auto words its blank
// check differently from blank.
const FaultCase faultCases[] = {
    {"blank chip", {}, {"blank"}, 0, "Blank checking now...\nBlank OK !\n", ""},
    {"fuse 29 set",
     {"--chip", "CHIP"},
     {"blank"},
     2,
     "Blank checking now...\nBlank error !\nFuse at fault : 029\n",
     ""},
    {"verify against another map",
     {"--chip", "CHIP"},
     {"verify", "FILE"},
     2,
     "Verifying now...\nVerify error !\nFuse at fault : 000\n",
     ""},
    {"auto on a used chip",
     {"--chip", "CHIP"},
     {"auto", "FILE"},
     2,
     "Blank check now...\nBlank check error !\nFuse at fault : 029\n",
     ""},
    {"refused byte",
     {"--refuse-at", "30"},
     {"program", "FILE"},
     1,
     "Programming now...\nProgram error !\n",
     "not acknowledged",
     "byte 30 (fuse 030) refused - read back: 1 fuse differs - can be completed\n"},
    // A programmer that goes quiet says nothing about the chip: a link failure (1), never a
    // chip at fault, with where it stopped answering.
    {"quiet in mid-read, blank",
     {"--quiet-at", "320"},
     {"blank"},
     1,
     "Blank checking now...\nBlank error !\n",
     "the programmer stopped answering at fuse 320; check the link",
     "Programmer did not answer - the chip was not judged (COM2: no answer at fuse 320)\n"},
    // The 52-fuse rows' fixed fuses are forced into the read-back, so a blank chip verifies
    // against a blank map up to where the chip went quiet.
    {"quiet in mid-read, verify",
     {"--quiet-at", "850"},
     {"-t", "2", "verify", "BLANK"},
     1,
     "Verifying now...\nVerify error !\n",
     "the programmer stopped answering at fuse 850",
     "Programmer did not answer - the chip was not judged (COM2: no answer at fuse 850)\n"},
    {"disconnect in a blank check",
     {"--disconnect-at", "0"},
     {"blank"},
     1,
     "Blank checking now...\nBlank error !\n",
     "the programmer was disconnected; reconnect it",
     "Programmer did not answer - the chip was not judged (COM2: the line hung up)\n"},
    {"programmer that answers but does not switch its rate",
     {"--rate", "9600", "--no-switch"},
     {"-b", "57600", "blank"},
     1,
     "",
     "answered at 9600 baud but not at 57600 baud after the rate command: it cannot take "
     "that rate, or it missed the command"},
    {"no closing byte",
     {"--no-closing-byte"},
     {"blank"},
     0,
     "Blank checking now...\nBlank OK !\n",
     ""},
    {"silent", {"--silent"}, {"blank"}, 1, "", "did not answer at any rate"},
    {"short identification", {"--ident", "KTPROG V2."}, {"blank"}, 1, "", "did not identify"},
    {"wrong identification",
     {"--ident", "OTHER PROGR"},
     {"auto", "FILE"},
     1,
     "",
     "did not identify"},
    {"disconnect in the last pass",
     {"--disconnect-at", "586"},
     {"program", "FILE"},
     1,
     "Programming now...\nProgram error !\n",
     "the programmer was disconnected; reconnect it; the chip may be partly programmed",
     "Programmer did not answer - the chip was not judged (COM2: the line hung up)\n"},
};

TEST_P(CliFault, EndsWithItsOutcomeExitCodeAndMessage) {
    const FaultCase& c = GetParam();
    const std::string chip = File("chip.jed", "*L00029 1*");
    const std::string map = File("map.jed", "*F0*L00000 1*");
    const std::string blankMap = File("blank.jed", "*F0*");
    std::vector<std::string> simOptions = c.simOptions;
    // Works on a copy, because the parameter is constant and shared.
    for (std::string& o : simOptions)
        if (o == "CHIP") o = chip;
    StartSim(simOptions);
    std::vector<std::string> args;
    // A row that begins with an option of its own gets no type added; the others run as type 0.
    if (c.command[0] != "-t" && c.command[0] != "-b") args = {"-t", "0"};
    for (const std::string& a : c.command)
        args.push_back(a == "FILE" ? map : a == "BLANK" ? blankMap : a);
    ProgramRun run = Cli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string out = c.out;
    // Compares only the beginning of stdout; what follows is the explanation, which is checked on
    // its own.
    EXPECT_EQ(run.out.substr(0, out.size()), out);
    // The limit matters when the program printed less than expected: substr throws when its start
    // lies past the end, and the failed check above would be lost in an exception.
    const std::string explanation = run.out.substr(std::min(out.size(), run.out.size()));
    // For a chip that differs it is enough that the explanation starts with its count of fuses. In
    // the other cases the text has to match in full, so a row without an explanation also checks
    // that nothing more was printed.
    if (c.exitCode == 2)
        EXPECT_EQ(explanation.rfind("Fuses ", 0), 0u) << explanation;
    else
        EXPECT_EQ(explanation, c.explanation);
    // An empty errPart is found in any text, so those rows check nothing on stderr.
    EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliFault, ::testing::ValuesIn(faultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names. Other characters are dropped and the next letter is made
                             // upper case: "fuse 29 set" becomes Fuse29Set. Two rows whose names
                             // differ only in punctuation would collide.
                             std::string name;
                             bool upper = true;
                             for (const char* p = info.param.name; *p; ++p) {
                                 // The cast is needed because isalnum is undefined for a negative
                                 // char.
                                 if (std::isalnum(static_cast<unsigned char>(*p))) {
                                     name += upper ? static_cast<char>(std::toupper(*p)) : *p;
                                     upper = false;
                                 } else {
                                     upper = true;
                                 }
                             }
                             return name;
                         });

TEST_F(CliChip, AReadThatMissedFusesWritesNoFile) {
    // Stops six fuses before the end of the 336, so that even a nearly whole map has to be
    // withheld.
    StartSim({"--quiet-at", "330"});
    std::string out = sim.Directory() + "/read.jed";
    ProgramRun run = Cli({"-t", "0", "read", "-o", out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              "Reading now...\nRead error\nProgrammer did not answer - the chip was not judged "
              "(COM2: no answer at fuse 330)\n");
    // access returns 0 when the file exists, so any other value means that none was left behind.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "a partial map was written";
    ProgramRun toStdout = Cli({"-t", "0", "read"});
    EXPECT_EQ(toStdout.exitCode, 1);
    // A reader of stdout, such as a pipe, must not get part of a map either.
    EXPECT_EQ(toStdout.out, "");
}

// An empty socket reads every fuse programmed: a device failure that names no fuse at fault, as
// the production run's records do, in the text and in the JSON alike.
TEST_F(CliChip, AnEmptySocketNamesNoFuseAtFault) {
    // The two forms of output are made from the same fault, each with a simulator started afresh.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        StartSim({"--tray", "1", "--absent", "1"});
        std::vector<std::string> args = {"-t", "0", "blank"};
        // Placed before the command, with the other general options.
        if (json) args.insert(args.begin(), "--json");
        ProgramRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        if (json) {
            Json result = Json::parse(run.out);
            EXPECT_EQ(result["verdict"], "no-chip");
            // The key has to be missing altogether; a null or a 0 in its place would fail this
            // check.
            EXPECT_FALSE(result.contains("fuse_at_fault")) << run.out;
            EXPECT_FALSE(result.contains("correctable")) << run.out;
            EXPECT_GT(result["programmed_count"].get<int>(), 0) << run.out;
        } else {
            EXPECT_EQ(run.out.rfind("Blank checking now...\nBlank error !\nFuses programmed : ", 0),
                      0u)
                << run.out;
            EXPECT_FALSE(Contains(run.out, "Fuse at fault")) << run.out;
            EXPECT_TRUE(Contains(run.out, "Verdict : no chip in the socket, or no contact"))
                << run.out;
        }
        // The simulator belongs to the fixture and outlives the loop body, so it is stopped before
        // the next round starts it with the same options.
        sim.Stop();
    }
}

TEST_F(CliChip, IdentPrintsTheVerdictAndTheDriverVersion) {
    StartSim({"--driver-version", "2.40"});
    ProgramRun run = Cli({"ident"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Programmer identified\nDriver version : V2.40\n");
    sim.Stop();
    // This identification is cut short. The verdict and the exit code change, but a driver version
    // is still printed.
    StartSim({"--ident", "KTPROG"});
    ProgramRun wrong = Cli({"ident"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, "Programmer did not identify itself\nDriver version : V1.05\n");
}

TEST_F(CliChip, PortErrorsNameTheCauseAndTheFix) {
    StartSim();
    // A port given by its path is named by it; COM2 by its name and device.
    const std::string nothing = sim.Directory() + "/nothing";
    ProgramRun missing = Cli({"-p", nothing, "blank"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open " + nothing + ": no such device"), std::string::npos)
        << missing.err;

    // O_NOCTTY keeps the line from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    int fd = open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open of the device, so the program, which opens it for itself,
    // meets it as a stranger's. LOCK_NB makes the test fail rather than hang if the lock is
    // already held.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ProgramRun busy = Cli({"blank"});
    EXPECT_EQ(busy.exitCode, 1);
    // The holder is named: this test's own process.
    EXPECT_NE(busy.err.find("cannot open COM2 (" + sim.LinkPath() + "): busy: held by "),
              std::string::npos)
        << busy.err;
    EXPECT_NE(busy.err.find("(pid " + std::to_string(getpid()) + "); close it and try again"),
              std::string::npos)
        << busy.err;
    close(fd);

    // There are four ports, so COM5 is a mistake in the command line (64) and not a device that
    // failed to open (1).
    ProgramRun badPort = Cli({"-p", "COM5", "blank"});
    EXPECT_EQ(badPort.exitCode, 64);
}

TEST_F(CliChip, PortsShowsEachPortsDeviceAndVerdict) {
    StartSim();
    std::string missing = sim.Directory() + "/none";
    // All four ports are set, so the serial devices of the machine that runs the test have no part
    // in the result.
    ProgramRun run = RunProgram(
        cli, {"ports"},
        {"KTPROG_COM1=" + missing, Com2(), "KTPROG_COM3=" + missing, "KTPROG_COM4=" + missing});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("COM2  " + sim.LinkPath()), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(sim.LinkPath() + " present"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("COM1  " + missing), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("absent: no such device"), std::string::npos) << run.out;
}

// A port bound once is the device from then on, for every command; the environment still wins,
// and a line of the bindings file that binds nothing is reported, never fatal.
TEST_F(CliChip, APortBoundOnceLeadsToItsDevice) {
    StartSim();
    // The bindings are kept under XDG_CONFIG_HOME, so a directory of the test's own leaves the
    // user's bindings untouched.
    TempDir config;
    const std::string home = "XDG_CONFIG_HOME=" + config.Path();
    const std::string none = "KTPROG_COM3=";
    // The caller's entries stand before the shared ones. The KTPROG_COM3 case below depends on
    // this order: it expects its own value to be the one in force.
    auto cli3 = [&](std::vector<std::string> args, std::vector<std::string> env = {}) {
        env.push_back(home);
        env.push_back(none);
        return RunProgram(cli, args, env);
    };
    // The port is given in lower case here, and the answer and the file both show it in upper
    // case.
    ProgramRun bind = cli3({"ports", "--bind", "com3", sim.LinkPath()});
    ASSERT_EQ(bind.exitCode, 0) << bind.err;
    EXPECT_EQ(bind.out, "COM3 is bound to " + sim.LinkPath() + "\n");
    EXPECT_EQ(ReadFile(config.File("ktprog/ports")), "COM3=" + sim.LinkPath() + "\n");

    ProgramRun ports = cli3({"ports"});
    EXPECT_TRUE(Contains(ports.out, "COM3  " + sim.LinkPath())) << ports.out;
    EXPECT_TRUE(Contains(ports.out, "present  (bound)")) << ports.out;
    EXPECT_EQ(cli3({"-p", "COM3", "-t", "0", "blank"}).exitCode, 0);

    // Bad lines are skipped with a warning naming the file and the line; the binding holds.
    WriteFile(config.File("ktprog/ports"),
              "COM9=/dev/ttyUSB0\nCOM3=" + sim.LinkPath() + "\nCOM3=/dev/ttyUSB5\n");
    ProgramRun warned = cli3({"-p", "COM3", "-t", "0", "blank"});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    EXPECT_TRUE(Contains(warned.err, "ktprog-cli: warning: " + config.File("ktprog/ports") +
                                         ":1: 'COM9' is no port"))
        << warned.err;
    EXPECT_TRUE(Contains(warned.err, ":3: COM3 is bound on line 2 already")) << warned.err;

    // KTPROG_COM3 wins over the binding.
    const std::string missing = config.File("missing");
    ProgramRun env = cli3({"--json", "ports"}, {"KTPROG_COM3=" + missing});
    Json report = Json::parse(env.out);
    // The ports are listed in order from COM1, so index 2 is COM3.
    EXPECT_EQ(report["ports"][2]["device"], missing);
    EXPECT_EQ(report["ports"][2]["source"], "environment");
    EXPECT_EQ(report["ports"][2]["state"], "absent");
    // Which devices are in the list depends on the machine, so only its kind is checked.
    ASSERT_TRUE(report["serial_devices"].is_array());

    ProgramRun unbind = cli3({"--json", "ports", "--unbind", "COM3"});
    ASSERT_EQ(unbind.exitCode, 0) << unbind.err;
    EXPECT_EQ(Json::parse(unbind.out)["binding"]["device"], nullptr);
    // Unbinding removes both COM3 lines, the one in force and the repeated one, as the second
    // would otherwise take over. The COM9 line, which the program cannot use, is kept as it was.
    EXPECT_EQ(ReadFile(config.File("ktprog/ports")), "COM9=/dev/ttyUSB0\n");

    // Each row fails for a different reason: a port out of range, a name that is no port, a
    // missing device, two actions at once, and a device with a line break, which would add a
    // second binding to a file that holds one per line.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"ports", "--bind", "COM5", "/dev/ttyUSB0"},
          {"ports", "--unbind", "LPT1"},
          {"ports", "--bind", "COM2"},
          {"ports", "--bind", "COM2", "/x", "--unbind", "COM2"},
          {"ports", "--bind", "COM2", "/dev/ttyS1\nCOM1=/tmp/evil"}}) {
        SCOPED_TRACE(wrong[2]);
        EXPECT_EQ(cli3(wrong).exitCode, 64);
    }
    // The refused commands must not have changed the file, not even in part.
    EXPECT_EQ(ReadFile(config.File("ktprog/ports")), "COM9=/dev/ttyUSB0\n");
}

// -v says, of an exchange that went wrong, what it expected and what came.
TEST_F(CliChip, VerboseTracesShowWhatWasExpectedAndWhatCame) {
    // The simulator answers byte 30 with NAK in place of ACK, and the trace has to name both.
    StartSim({"--refuse-at", "30"});
    ProgramRun run = Cli({"-t", "0", "-v", "program", File("map.jed", "*F0*L00000 1*")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the acknowledgement of position 30 (fuse 030): expected ACK (0x06), "
                           "got NAK (0x15)"),
              std::string::npos)
        << run.err;
    sim.Stop();
    // Characters are counted from 1: six letters and a space come first, so the X stands at 8.
    StartSim({"--ident", "KTPROG X2.0"});
    ProgramRun ident = Cli({"-v", "ident"});
    EXPECT_EQ(ident.exitCode, 1);
    EXPECT_NE(ident.err.find("character 8 of the identification: expected 'V' (0x56), got 'X' "
                             "(0x58)"),
              std::string::npos)
        << ident.err;
}

// --- The check of a file that is to go to a chip

struct GateCase {
    // Also the name of the test, used unchanged, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::string content;
    const char* command;  // program or run
    const char* reason;   // what the refusal says
    const char* word;     // the finding in JSON
};

class CliGate : public CliChip, public ::testing::WithParamInterface<GateCase> {};

// Refused with exit 3 and the reason before anything is sent; with --force a warning, the file
// goes to the chip and the JSON says it was forced.
TEST_P(CliGate, RefusesBeforeAnythingIsSentUnlessForced) {
    const GateCase& c = GetParam();
    const std::string file = File("map.jed", c.content);
    StartSim();
    std::vector<std::string> args = {"-t", "0", "--json", c.command, file};
    // A production run needs a number of chips; one is enough to reach the check of the file.
    if (std::string(c.command) == "run") args = {"-t", "0", "--json", "run", file, "--count", "1"};
    ProgramRun refused = Cli(args);
    EXPECT_EQ(refused.exitCode, 3) << refused.err;
    EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("give --force"), std::string::npos) << refused.err;
    // With false as the last argument the parser returns a discarded value for bad input and does
    // not throw, so the check below can show the text that came.
    nlohmann::json json = nlohmann::json::parse(refused.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << refused.out;
    EXPECT_EQ(json["forced"], false);
    EXPECT_NE(std::find(json["findings"].begin(), json["findings"].end(), c.word),
              json["findings"].end())
        << json.dump();
    // The sum is 0 only if none of the three commands was logged: the refusal comes before the
    // programmer is even asked to identify itself.
    EXPECT_EQ(sim.CountLogLines("command R read") + sim.CountLogLines("command P program") +
                  sim.CountLogLines("command c identify"),
              0)
        << sim.Log();

    args.insert(args.begin(), "--force");
    ProgramStreams streams;
    // The run waits for Enter before a chip, and here the key comes from a file. Without it the
    // program would read the test's own stdin.
    if (std::string(c.command) == "run") streams.input = File("enter", "\n");
    ProgramRun forced = RunProgram(cli, args, {Com2()}, streams);
    // Only the refusal is ruled out. How the programming ends is not judged here, since these
    // files are faulty on purpose.
    EXPECT_NE(forced.exitCode, 3) << forced.err;
    EXPECT_NE(forced.err.find("warning: "), std::string::npos) << forced.err;
    EXPECT_NE(forced.err.find("going on because of --force"), std::string::npos) << forced.err;
    json = nlohmann::json::parse(forced.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << forced.out;
    EXPECT_EQ(json["forced"], true);
    EXPECT_TRUE(sim.WaitForLogLine("command P program")) << sim.Log();
}

// The fuse count fits KT5510F, so a file built on this header is refused for what is added to it.
// Fuse 0 alone is bit 0 of byte 0 and gives the sum 0001, so C0002 is wrong, while the rows with
// C0001 have a matching sum and are refused for something else. The type's fixed ones are not part
// of this sum.
const std::string wholeHeader = "\x02\nKT5510F*\nQF336*\nF0*\n";
INSTANTIATE_TEST_SUITE_P(
    Files, CliGate,
    ::testing::Values(
        GateCase{"Empty", "", "program", "holds no fuse data", "no-fuse-data"},
        GateCase{"NoStar", "KT5510F\nL00000 1\n", "program", "holds no fuse data", "no-fuse-data"},
        GateCase{"Text", "This is a note about the clock chip.\n", "program", "holds no fuse data",
                 "no-fuse-data"},
        GateCase{"CWrong", wholeHeader + "L00000 1*\nC0002*\n", "program",
                 "the C field (0002) does not match the fuses (0001)", "c-mismatch"},
        GateCase{"NoCInARun", wholeHeader + "L00000 1*\n", "run", "has no C field", "no-c"},
        GateCase{"QfWrong", "\x02\n*QF884*\nL00000 1*\nC0001*\n", "program",
                 "was made for 884 fuses (QF884), but KT5510F has 336", "other-fuse-count"},
        GateCase{"FusesPastTheType", "\x02\n*L00880 1*\nC0001*\n", "program",
                 "sets fuses up to 880, past the last fuse of KT5510F (336 fuses)",
                 "fuses-beyond-type"}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

// A file without a C field goes to a chip on its own with a warning: it may be cut short.
TEST_F(CliChip, AFileWithoutACFieldIsProgrammedWithAWarning) {
    // The same lack stops a production run, as the NoCInARun case above shows; a single program
    // command only warns.
    StartSim();
    ProgramRun run = Cli({"-t", "0", "program", File("map.jed", "*F0*L00000 1*")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("has no C field"), std::string::npos) << run.err;
}

// --- A program transfer that broke off: the chip read back and judged

struct VerdictCase {
    // One state of the chip after a broken transfer, and the judgement expected for it.
    const char* name;
    const char* chip;  // what the chip holds before (a JEDEC file), or "" for a blank one
    std::vector<std::string> simOptions;
    const char* verdict;
    bool partlyProgrammed;
    const char* line;  // the explanation line on stdout
};
void PrintTo(const VerdictCase& c, std::ostream* out) {
    *out << c.name;
}

class CliVerdict : public CliChip, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(CliVerdict, ARefusedByteIsJudgedByTheChipReadBack) {
    const VerdictCase& c = GetParam();
    // Fuses 0 and 35 of a KT5510F; a refusal at position 30 drops the rest of row 1 (fuses 31
    // to 43), so fuse 35 and the fixed fuse 43 do not get burnt.
    const std::string map = File("map.jed", "*F0*L00000 1*L00035 1*");
    std::vector<std::string> options = c.simOptions;
    // True when the text is not empty; a blank chip needs no file.
    if (*c.chip) options.insert(options.end(), {"--chip", File("chip.jed", c.chip)});
    StartSim(options);
    // With --no-verify the read-back that the verdict rests on cannot come from the usual verify
    // step.
    ProgramRun run = Cli({"-t", "0", "--json", "program", map, "--no-verify"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << run.out;
    // The run counts as a link failure, exit 1, even where the chip turns out to hold the whole
    // map; the verdict is reported beside it.
    EXPECT_EQ(json["result"], "link-failure");
    EXPECT_EQ(json["failed_step"], "program");
    EXPECT_EQ(json["verdict"], c.verdict);
    EXPECT_EQ(json["partly_programmed"], c.partlyProgrammed);
    const auto& outcome = json["outcome"];
    // Calling back() on an empty array is undefined, so the test stops here if there are no lines.
    ASSERT_FALSE(outcome.empty());
    EXPECT_EQ(outcome.back(), c.line);
}

// With a blank chip, fuses 35 and 43 are missing: two differences, both still to be burnt. A chip
// that already had fuse 2 set adds a third, and a burnt fuse cannot go back to 0, so it cannot be
// corrected. The second chip holds fuses 0 and 35 and the type's fixed ones, so the dropped bytes
// change nothing.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, CliVerdict,
    ::testing::Values(
        VerdictCase{"CanBeCompleted",
                    "",
                    {"--refuse-at", "30"},
                    "can-be-completed",
                    true,
                    "byte 30 (fuse 030) refused - read back: 2 fuses differ - can be completed"},
        // The chip held the map already: the transfer only burnt what was there.
        VerdictCase{"AlreadyProgrammed",
                    "*L00000 1*L00035 1*L00043 1*L00064 1*L00086 11*L00107 1*L00129 1*L00131 1*"
                    "L00151 11*L00173 111*L00252 1*L00332 1*L00335 1*",
                    {"--refuse-at", "30"},
                    "already-programmed",
                    false,
                    "byte 30 (fuse 030) refused - read back: the chip already holds the map"},
        VerdictCase{"CannotBeCorrected",
                    "*L00002 1*",
                    {"--refuse-at", "30"},
                    "cannot-be-corrected",
                    true,
                    "byte 30 (fuse 030) refused - read back: 3 fuses differ - cannot be corrected"},
        // Refused, then silent when asked for the chip: nothing to judge by.
        VerdictCase{"NotJudged",
                    "",
                    {"--refuse-at", "30", "--quiet-at", "0"},
                    "not-judged",
                    true,
                    "Programmer did not answer - the chip was not judged (COM2: byte 30 (fuse "
                    "030) refused)"}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

}  // namespace
