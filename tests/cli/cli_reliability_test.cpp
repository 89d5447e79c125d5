// ktprog-cli when things go wrong around it: a programmer that hangs up or is killed, signals in
// the middle of a transfer, outputs that cannot take what is written, inputs that are no JEDEC
// files, and words the user got wrong. Each case ends with its outcome and exit code; how long
// it takes is the benchmarks' business.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/line_snapshot.h"
#include "support/line_tap.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// KTPROG_BIN_DIR has to come from the build as a string literal; the command and the simulator are
// both run from that one directory.
const std::string cli = std::string(KTPROG_BIN_DIR) + "/ktprog-cli";
const std::string simProgram = std::string(KTPROG_BIN_DIR) + "/ktprog-sim";

// The smallest fuse map for a 336-fuse chip: F0 makes 0 the default, and the L field sets sixteen
// fuses from number 0, so fuses 0 and 2 are 1 and the rest stay 0.
const std::string map336 = "\x02\nKT5510F\nmap*\nQF336*\nF0*\nL00000 1010000000000000*\n";
// The same for 884 fuses. The L field starts at fuse 27, so 1101 sets fuses 27, 28 and 30 and
// leaves 29 at 0.
const std::string map884 = "\x02\nKT5530A\nmap*\nQF884*\nF0*\nL00027 1101*\n";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The line settings of the simulator's terminal as the kernel holds them.
LineSnapshot LineOf(const std::string& path) {
    LineSnapshot line;
    // O_NOCTTY keeps the simulator's terminal from becoming the test's controlling terminal, and
    // O_NONBLOCK keeps the open from waiting for a carrier.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ReadLineSnapshot(fd, line);
        ::close(fd);
    }
    // When the open fails, this is the snapshot as it was constructed.
    return line;
}

// GoogleTest builds a new fixture for each test, so no simulator and no file carries over from one
// test to the next. The simulator does not run until a test calls StartSim, since some cases need
// no programmer.
class CliReliability : public ::testing::Test {
  protected:
    // ASSERT_TRUE needs a function that returns void. A failure here is recorded and leaves
    // StartSim, while the calling test goes on to its next statement.
    void StartSim(const std::vector<std::string>& options = {}) {
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
    }
    // Puts the simulator's port before the command, so {"blank"} becomes {"-p", link, "blank"}.
    // The tests call it after StartSim, when the link is there to be named.
    std::vector<std::string> Args(std::vector<std::string> command) {
        std::vector<std::string> args = {"-p", sim.LinkPath()};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    SimProcess sim;
    TempDir dir;
};

// --- A programmer that goes away

TEST_F(CliReliability, AProgrammerKilledInMidTransferIsADisconnectionNotABadChip) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        const char* started;  // the simulator's log line once the transfer runs
        const char* out;
        const char* message;
    } cases[] = {
        {"blank check",
         {"-t", "2", "blank"},
         "command R read",
         "Blank checking now...\nBlank error !\n",
         "the programmer was disconnected; reconnect it"},
        {"program",
         {"-t", "2", "program", "MAP"},
         "program first byte",
         "Programming now...\nProgram error !\n",
         "the programmer was disconnected; reconnect it; the chip may be partly programmed"},
    };
    // The killed simulator cannot serve a second case, so the cases share the sim member but start
    // a process of their own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim({"--pace", "--rate", "9600"});
        // The table is const and holds the word MAP in place of a path; the copy gets the path of
        // the file written in this test's directory.
        std::vector<std::string> command = c.command;
        for (std::string& a : command)
            if (a == "MAP") a = dir.Write("map.jed", map884);
        RunningProgram run(cli, Args(command));
        // The kill has to land inside the transfer. Waiting for the simulator's own log line ties
        // it to that moment, where a fixed delay could strike before the command was sent or after
        // it had ended.
        ASSERT_TRUE(sim.WaitForLogLine(c.started)) << sim.Log();
        ::kill(sim.Pid(), SIGKILL);
        ProgramRun ended = run.Wait();
        // Exit code 1 says the chip was not judged; 2 would put the blame on the chip.
        EXPECT_EQ(ended.exitCode, 1) << ended.err;
        // The whole output is compared, so an extra verdict on the chip would fail the test too.
        // The std::string in the middle is needed because two plain character pointers cannot be
        // added.
        EXPECT_EQ(ended.out, c.out +
                                 std::string("Programmer did not answer - the chip was not "
                                             "judged (") +
                                 sim.LinkPath() + ": the line hung up)\n");
        EXPECT_TRUE(Contains(ended.err, c.message)) << ended.err;
        // Ends this simulator so that the same object can be started again for the next case.
        sim.Stop();
    }
}

// --- Signals

TEST_F(CliReliability, ASignalEndsTheTransferInOrderAndGivesTheLineBack) {
    // One row for a signal and the command it interrupts. Rows that write to the chip expect the
    // warning about a partly programmed chip; rows that just read expect the word "interrupted".
    struct Case {
        int signal;
        std::vector<std::string> command;
        const char* started;
        const char* message;
    } cases[] = {
        {SIGINT,
         {"-t", "2", "program", "MAP"},
         "program first byte",
         "interrupted: the chip may be partly programmed"},
        {SIGTERM,
         {"-t", "2", "auto", "MAP"},
         "program first byte",
         "interrupted: the chip may be partly programmed"},

        {SIGHUP, {"-t", "2", "blank"}, "command R read", "interrupted"},
        {SIGTERM, {"-t", "2", "read", "-o", "OUT"}, "command R read", "interrupted"},
    };
    for (const Case& c : cases) {
        // Index 2 is the command word, because the rows all begin with "-t" and "2".
        SCOPED_TRACE(c.command[2]);
        StartSim({"--pace", "--rate", "9600"});
        // Taken after the simulator has made its terminal and before the command opens it, so it
        // holds the settings that have to come back.
        const LineSnapshot before = LineOf(sim.LinkPath());
        std::vector<std::string> command = c.command;
        // MAP becomes a file that exists; OUT becomes a path that must still be free after the
        // interrupted read.
        for (std::string& a : command) {
            if (a == "MAP") a = dir.Write("map.jed", map884);
            if (a == "OUT") a = dir.File("read.jed");
        }
        RunningProgram run(cli, Args(command));
        ASSERT_TRUE(sim.WaitForLogLine(c.started)) << sim.Log();
        // Sent after the simulator has logged the transfer, so the signal meets the command at
        // work and not while it is starting.
        run.Signal(c.signal);
        ProgramRun ended = run.Wait();
        // The shell's convention for a program ended by a signal: 130 for SIGINT (2), 143 for
        // SIGTERM (15) and 129 for SIGHUP (1).
        EXPECT_EQ(ended.exitCode, 128 + c.signal) << ended.err;
        EXPECT_TRUE(Contains(ended.err, c.message)) << ended.err;
        // The transfer was closed and the programmer told, and the line is as it was found.
        EXPECT_TRUE(sim.WaitForLogLine("command W shutdown")) << sim.Log();
        EXPECT_TRUE(LineOf(sim.LinkPath()) == before) << "the line settings were not given back";
        // A read that was cut short must not leave a file that looks like a finished map. The path
        // is checked in the other cases too, where nothing names it.
        EXPECT_FALSE(fs::exists(dir.File("read.jed")));
        sim.Stop();
    }
    // Nothing but the map written by the cases is left in the directory.
    for (const std::string& name : dir.Names()) EXPECT_EQ(name, "map.jed");
}

// --- Outputs

TEST_F(CliReliability, AnOutputThatCannotTakeWhatIsWrittenIsAFileError) {
    StartSim();
    std::string map = dir.Write("map.jed", map336);
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {Args({"-t", "0", "read"})},
        {{"devices"}},
        {{"-t", "0", "checksum", map}},
        {{"info", map}},
    };
    ProgramStreams full;
    // Linux's /dev/full can be opened like any file, but a write to it fails with ENOSPC. With
    // buffered output the error may show as late as the flush, so a command that does not check
    // its flush would end with 0.
    full.output = "/dev/full";
    for (const Case& c : cases) {
        // The read row is the one built by Args, so it is the one that starts with "-p".
        SCOPED_TRACE(c.args[0] == "-p" ? "read" : c.args[0]);
        ProgramRun run = RunProgram(cli, c.args, {}, full);
        // 3 is the exit code for file errors; a full output counts as one even when the command's
        // own work succeeded.
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_TRUE(Contains(run.err, "No space left on device")) << run.err;
    }
}

// With standard output closed, descriptor 1 is free, and the kernel gives a newly opened file the
// lowest free number. The serial port could then become descriptor 1, and a map printed to
// standard output would be sent to the programmer.
TEST_F(CliReliability, AClosedStandardOutputNeverLeadsIntoTheProgrammer) {
    StartSim();
    LineTap tap;
    // The tap sits between the command and the simulator and keeps the bytes that pass. Its rate
    // of 9600 matches the -b 9600 given to the command.
    ASSERT_TRUE(tap.Start(sim.LinkPath(), 9600));
    ProgramStreams closed;
    closed.closeOutput = true;
    ProgramRun run =
        RunProgram(cli, {"-p", tap.ProgramPath(), "-b", "9600", "-t", "0", "read"}, {}, closed);
    // The map would go nowhere: refused before the programmer is even asked.
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_TRUE(Contains(run.err, "the standard output is closed")) << run.err;
    EXPECT_TRUE(Contains(run.err, "-o FILE")) << run.err;
    // Collected before the second run, which does talk to the programmer and would fill the tap.
    std::vector<uint8_t> line = tap.ToDevice();
    std::string sent(line.begin(), line.end());
    // The type's name stands in the header of a map, so finding it here would mean the map itself
    // had gone down the line. The next check is stricter: not one byte may have been sent.
    EXPECT_FALSE(Contains(sent, "KT5510F")) << "the map went to the programmer";
    EXPECT_TRUE(line.empty()) << "the programmer was asked";

    // With -o the result has somewhere to go: the read runs.
    ProgramRun toFile = RunProgram(
        cli, {"-p", tap.ProgramPath(), "-b", "9600", "-t", "0", "read", "-o", dir.File("r.jed")},
        {}, closed);
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    // A checksum needs no programmer, but its result goes to standard output, so it is refused in
    // the same way.
    ProgramRun checksum = RunProgram(cli, {"checksum", dir.Write("m.jed", map336)}, {}, closed);
    EXPECT_EQ(checksum.exitCode, 3) << checksum.err;
}

TEST_F(CliReliability, TargetsThatAreNoPlainFileAreWrittenInPlaceOrRefused) {
    std::string in = dir.Write("in.jed", map336);
    // Writing a temporary file and renaming it over the target would replace a device by a plain
    // file. The stat below checks that /dev/null is still a character device.
    ProgramRun toNull = RunProgram(cli, {"-t", "0", "convert", in, "/dev/null"});
    EXPECT_EQ(toNull.exitCode, 0) << toNull.err;
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain open for writing on a pipe without a reader waits until one comes. The command has
    // to end with a file error instead.
    ProgramRun noReader = RunProgram(cli, {"-t", "0", "convert", in, fifo});
    EXPECT_EQ(noReader.exitCode, 3) << noReader.err;

    std::string real = dir.File("real.jed"), link = dir.File("link.jed");
    // The target is relative, so it is resolved from the link's own directory and means the same
    // file as real.
    ASSERT_EQ(::symlink("real.jed", link.c_str()), 0);  // dangling until the write
    ProgramRun throughLink = RunProgram(cli, {"-t", "0", "convert", in, link});
    EXPECT_EQ(throughLink.exitCode, 0) << throughLink.err;
    // A rename over the link's name would have left a plain file here; the link has to survive and
    // its target receive the map.
    EXPECT_TRUE(fs::is_symlink(link));
    // The source map says QF336, while the written one pads the count to five digits, which shows
    // that the converter wrote this file.
    EXPECT_TRUE(Contains(ReadFile(real), "QF00336*"));
}

// --- Inputs

TEST_F(CliReliability, InputsThatAreNoJedecFileAreRefusedAtOnce) {
    std::string fifo = dir.File("pipe.jed");
    // Opening a pipe for reading waits for a writer, and none ever comes, so a command that did
    // not look at the file's type first would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string huge = dir.Write("huge.jed", "*");
    // Grows the one-byte file to 17 * 1048576 = 17825792 bytes. The added part reads as zero bytes
    // and normally takes no room on the disk.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{17} << 20), 0);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"info", "/dev/zero"}, "is not a regular file"},
        {{"-t", "0", "checksum", "/dev/zero"}, "is not a regular file"},
        {{"-t", "0", "checksum", fifo}, "is not a regular file"},
        {{"info", fifo}, "is not a regular file"},
        {{"-t", "0", "convert", fifo, dir.File("out.jed")}, "is not a regular file"},
        {{"info", huge}, "is not a JEDEC fuse map"},
        {{"-t", "0", "checksum", huge}, "is not a JEDEC fuse map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        // /dev/zero never ends, so a command that read to the end of its input would not come back
        // from these cases.
        ProgramRun run = RunProgram(cli, c.args);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    }
}

// The program is copied so that a settings file can be put beside it without touching the build
// directory. The pipe has no writer, so opening it for reading in the usual way would wait for
// ever; a printed checksum and exit code 0 show that the run went past it.
TEST_F(CliReliability, ASettingsFileThatIsAPipeIsPassedOver) {
    fs::copy_file(cli, dir.File("ktprog-cli"));
    ASSERT_EQ(::mkfifo(dir.File("KT_FTG1.DAT").c_str(), 0600), 0);
    ProgramRun run = RunProgram(dir.File("ktprog-cli"), {"checksum", dir.Write("m.jed", "*")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "02DC\n");
}

TEST_F(CliReliability, InfoReportsADamagedFieldAsDamaged) {
    // The damage takes several forms: a letter O among the digits, five digits, a minus sign,
    // words after a good value, and a fuse count that is no number.
    struct Case {
        const char* field;
        const char* shown;
    } cases[] = {
        {"C34O8", "C: damaged"},      {"C12345", "C: damaged"}, {"C-3408", "C: damaged"},
        {"C3408 junk", "C: damaged"}, {"QFx", "QF: damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The file gets exactly one QF field. "C34O8" is preceded by a good QF884, while "QFx"
        // stands alone, so that the damaged count is not hidden by a good one.
        std::string text =
            std::string("\x02\nX*\n") + (c.field[0] == 'Q' ? "" : "QF884*\n") + c.field + "*\n";
        ProgramRun run = RunProgram(cli, {"info", dir.Write("d.jed", text)});
        // The command prints the fields and still ends with a file error, so a script notices
        // damage that a reader sees in the output.
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_TRUE(Contains(run.out, c.shown)) << run.out;
        EXPECT_TRUE(Contains(run.err, "damaged")) << run.err;
    }
}

// Type 0 takes 336 fuses and type 2 takes 884. No port is given and no simulator runs, so the
// refusal of program, verify and auto has to come from the file alone.
TEST_F(CliReliability, AFileMadeForAnotherFuseCountIsRefusedUnlessForced) {
    std::string big = dir.Write("big.jed", map884);
    std::string damaged = dir.Write("damaged.jed", "\x02\nX*\nQFx*\nL0 1*\n");
    // The message has to name the types the file would fit, to help a user who gave the wrong -t.
    const char* const types884 = "KT5530A, KT5540F8 (8 PIN), KT5540F14 (14 PIN)";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-t", "0", "program", big},
                                               {"-t", "0", "verify", big},
                                               {"-t", "0", "auto", big},
                                               {"-t", "0", "convert", big, dir.File("o.jed")}}) {
        SCOPED_TRACE(args[2]);
        ProgramRun run = RunProgram(cli, args);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_TRUE(Contains(run.err, "made for 884 fuses")) << run.err;
        EXPECT_TRUE(Contains(run.err, types884)) << run.err;
        // Just the convert row names this path, but the file must be absent after the others as
        // well. The forced run further down creates it, so these checks have to come first.
        EXPECT_FALSE(fs::exists(dir.File("o.jed")));
    }
    ProgramRun damagedRun = RunProgram(cli, {"-t", "0", "convert", damaged, dir.File("o.jed")});
    EXPECT_EQ(damagedRun.exitCode, 3);
    EXPECT_TRUE(Contains(damagedRun.err, "QF field (the fuse count) is damaged"));

    ProgramRun forced = RunProgram(cli, {"--force", "-t", "0", "convert", big, dir.File("o.jed")});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // With --force the result has the size of the chosen type, 336, and not the 884 of the source.
    EXPECT_TRUE(Contains(ReadFile(dir.File("o.jed")), "QF00336*"));
    // The right type takes it without more ado; a checksum never refuses.
    EXPECT_EQ(RunProgram(cli, {"-t", "2", "convert", big, dir.File("o.jed")}).exitCode, 0);
    EXPECT_EQ(RunProgram(cli, {"-t", "0", "checksum", big}).exitCode, 0);
}

// --- Words the user got wrong, and what the port is

TEST_F(CliReliability, MessagesSayWhatHappened) {
    // The simulator is there for the busy port at the end; the rows of the table do not use it.
    StartSim();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"frobnicate"}, 64, "unknown command 'frobnicate'"},
        {{"-p", "", "blank"}, 64, "must not be empty"},
        {{"-t", "", "devices"}, 64, "must not be empty"},
        {{"read", "-o", ""}, 64, "must not be empty"},
        {{"-p", "/dev/null", "-t", "0", "blank"}, 1, "/dev/null: not a serial device"},
    };
    // 64 is EX_USAGE of sysexits.h, for a command line that is wrong in itself. /dev/null as a
    // port is a well-formed word that turns out to be no terminal, so it ends with 1 instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun run = RunProgram(cli, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    }

    // A port another program holds is there, only busy.
    int fd = ::open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open of the terminal, so the command's own open of it conflicts.
    // LOCK_NB makes the test fail rather than wait if the lock is already taken.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // KTPROG_COM3 makes the simulator one of the ports that are listed. The command has to run
    // before the close below, which gives up the lock.
    ProgramRun ports = RunProgram(cli, {"ports"}, {"KTPROG_COM3=" + sim.LinkPath()});
    ::close(fd);
    EXPECT_TRUE(Contains(ports.out, sim.LinkPath() + " present, but busy")) << ports.out;
}

// Uses no fixture, because the simulator is run here as an ordinary program that is expected to
// end by itself.
TEST(SimulatorChip, AChipFileThatIsNoRegularFileIsRefused) {
    TempDir dir;
    for (const std::string& chip : {dir.Path(), std::string("/dev/zero")}) {
        SCOPED_TRACE(chip);
        // timeout passes on the exit code of the program it runs, but gives 124 when it has to
        // stop it. A simulator that kept reading the endless /dev/zero would therefore fail the
        // check for 1 after ten seconds.
        ProgramRun run = RunProgram("/usr/bin/timeout",
                                    {"10", simProgram, "--link", dir.File("line"), "--chip", chip});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(Contains(run.err, "cannot read the chip file")) << run.err;
    }
}

}  // namespace
