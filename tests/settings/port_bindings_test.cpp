/*
 * Checks the text file that binds COM1 to COM4 to device paths, from parsing to rewriting on disk.
 * ParsePortBindings turns text into one device for each port and a list of problems with line
 * numbers, and BindingProblemText turns a problem into the warning a user reads. RebindPortText
 * makes the new text for one port; SavePortBinding and LoadPortBindings work on a real file. The
 * first tests need strings alone. Those on PortBindingsFile share a temporary directory in which
 * the configuration directory does not exist yet, so a test that needs a file makes it first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "settings/port_bindings.h"
#include "support/permissions.h"
#include "support/temp_dir.h"

namespace {

using Devices = std::array<std::string, portCount>;

// What a file's text binds, and the lines it reports.
TEST(PortBindings, EachLineBindsAPortOrIsReportedAndSkipped) {
    struct Case {
        const char* name;
        const char* text;
        Devices devices;
        std::vector<int> reportedLines;
    } cases[] = {
        {"empty", "", {}, {}},
        {"one binding", "COM2=/dev/ttyUSB0\n", {"", "/dev/ttyUSB0", "", ""}, {}},
        {"every port, any case, blanks and CR-LF",
         "com1=/dev/ttyS0\r\n  COM2 = /dev/serial/by-id/usb-FTDI_A-if00-port0  \n"
         "Com3=/dev/ttyACM0\nCOM4=/tmp/sim link\n",
         {"/dev/ttyS0", "/dev/serial/by-id/usb-FTDI_A-if00-port0", "/dev/ttyACM0", "/tmp/sim link"},
         {}},
        {"comments and blank lines",
         "# the bench's adaptor\n\n   \nCOM3=/dev/ttyUSB1",
         {"", "", "/dev/ttyUSB1", ""},
         {}},
        {"no '='", "COM2 /dev/ttyUSB0\nCOM1=/dev/ttyS0\n", {"/dev/ttyS0", "", "", ""}, {1}},
        {"no such port", "COM5=/dev/ttyUSB0\nLPT1=/dev/lp0\nCOM0=/x\n", {}, {1, 2, 3}},
        {"a relative or empty device", "COM2=ttyUSB0\nCOM3=\n", {}, {1, 2}},
        {"bound twice: the first line holds",
         "COM2=/dev/ttyUSB0\nCOM2=/dev/ttyUSB1\n",
         {"", "/dev/ttyUSB0", "", ""},
         {2}},
        {"a bad line before a good one",
         "\x01\x02garbage\nCOM4=/dev/ttyUSB9",
         {"", "", "", "/dev/ttyUSB9"},
         {1}},
        {"a control character inside a device",
         "COM1=/dev/tty\x1b[2JS0\nCOM2=/dev/ttyUSB0\x7f\nCOM3=/dev/tty\tUSB1\nCOM3=/dev/a\rb\n"
         "COM4=/dev/ttyACM0\r\n",
         {"", "", "", "/dev/ttyACM0"},
         {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortBindings bindings = ParsePortBindings(c.text);
        EXPECT_EQ(bindings.device, c.devices);
        std::vector<int> lines;
        for (const BindingProblem& p : bindings.problems) {
            lines.push_back(p.line);
            // Each reason has to tell the user what became of the line, whatever was wrong with
            // it.
            EXPECT_NE(p.reason.find("skipped"), std::string::npos) << p.reason;
        }
        EXPECT_EQ(lines, c.reportedLines);
    }
}

TEST(PortBindings, ProblemsNameTheFileTheLineAndWhatIsWrong) {
    PortBindings bindings = ParsePortBindings("COM7=/dev/ttyUSB0\n");
    ASSERT_EQ(bindings.problems.size(), 1u);
    // The warning is the path, the line number and the reason, in the form compilers use for their
    // messages.
    EXPECT_EQ(BindingProblemText("/home/u/.config/ktprog/ports", bindings.problems[0]),
              "/home/u/.config/ktprog/ports:1: 'COM7' is no port: COM1 to COM4; the line is "
              "skipped");
}

// A device is bound as the file reads it back, on one line: a line end in it would bind another
// port, so it and every other control character are refused, and a reported line quotes them
// escaped, unable to end the warning's line or speak to the terminal.
TEST(PortBindings, ADeviceWithAControlCharacterIsRefused) {
    // Written out as it is, this device would take two lines, and the second would bind COM1
    // although another port was asked for.
    const std::string forged = "/dev/ttyS1\nCOM1=/tmp/evil";
    EXPECT_EQ(BindingDeviceProblem(forged),
              "a device path cannot hold a line end or another control character, as "
              "'/dev/ttyS1\\x0ACOM1=/tmp/evil' does");
    // Escape, bell, tab, carriage return and delete. Delete is 0x7F, above the printable
    // characters, so a test for codes below a blank would let it through. The carriage return is
    // refused even at the end, where reading the file back would drop it and give another device.
    for (const char* device : {"/dev/tty\x1b]0;x\x07", "/dev/tty\tS0", "/dev/ttyS0\r", "/x\x7f"})
        EXPECT_NE(BindingDeviceProblem(device), "") << device;
    // An empty answer means the device is accepted. A blank inside the path is allowed; one at its
    // end is not.
    EXPECT_EQ(BindingDeviceProblem("/dev/serial/by-id/usb-FTDI_A-if00-port0"), "");
    EXPECT_EQ(BindingDeviceProblem("/tmp/sim link"), "");
    EXPECT_NE(BindingDeviceProblem("/dev/ttyS0 "), "");  // reading back drops the blank
    EXPECT_NE(BindingDeviceProblem("ttyS0"), "");

    PortBindings read = ParsePortBindings("COM2=/dev/tty\x1b]0;owned\x07S1\n");
    ASSERT_EQ(read.problems.size(), 1u);
    const std::string warning = BindingProblemText("/cfg/ports", read.problems[0]);
    // The escape and bell characters appear as the text \x1B and \x07, so printing the warning
    // sends neither to the terminal.
    EXPECT_EQ(warning,
              "/cfg/ports:1: a device path cannot hold a line end or another control character, "
              "as '/dev/tty\\x1B]0;owned\\x07S1' does; the line is skipped");

    // A name in place of a port is quoted the same way, and cut short when long.
    read = ParsePortBindings("\x1b[2J" + std::string(200, 'X') + "=/dev/ttyS0\n");
    ASSERT_EQ(read.problems.size(), 1u);
    // The name is cut after 80 characters as they were read, before escaping: the escape
    // character, "[2J" and 76 of the 200 X make 1 + 3 + 76 = 80. The escaped text is three
    // characters longer than that.
    EXPECT_EQ(read.problems[0].reason, "'\\x1B[2J" + std::string(76, 'X') +
                                           "...' is no port: COM1 to COM4; the line is "
                                           "skipped");
}

// Binding rewrites only the port's own line: the user's comments and even lines the programs
// cannot read stay as they were written.
TEST(PortBindings, RebindingKeepsEveryOtherLine) {
    // COM2 is bound twice and one line cannot be read, so the cases show what a rewrite does to a
    // duplicate and to a line it does not understand.
    const std::string text =
        "# bench 3\nCOM1=/dev/ttyS0\nbad line\nCOM2=/dev/ttyUSB0\n"
        "COM2=/dev/ttyUSB5\n";
    struct Case {
        const char* name;
        // The port's number as in its name, from 1, not an index into the devices. An empty device
        // removes the binding.
        int port;
        const char* device;
        const char* expected;
    } cases[] = {
        {"replaced in place, a second binding dropped", 2, "/dev/serial/by-id/usb-A",
         "# bench 3\nCOM1=/dev/ttyS0\nbad line\nCOM2=/dev/serial/by-id/usb-A\n"},
        {"added at the end", 3, "/dev/ttyACM0",
         "# bench 3\nCOM1=/dev/ttyS0\nbad line\nCOM2=/dev/ttyUSB0\nCOM2=/dev/ttyUSB5\n"
         "COM3=/dev/ttyACM0\n"},
        {"unbound", 2, "", "# bench 3\nCOM1=/dev/ttyS0\nbad line\n"},
        {"unbinding what is not bound", 4, "", text.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing COM2 drops both of its lines. Dropping just the first would bring the second,
        // until then ignored, into force.
        EXPECT_EQ(RebindPortText(text, c.port, c.device), c.expected);
    }
    // The last line has no line end, so one is added before the new binding; without it the two
    // would run together into a single line.
    EXPECT_EQ(RebindPortText("COM1=/dev/ttyS0", 2, "/x"), "COM1=/dev/ttyS0\nCOM2=/x\n");
}

TEST(PortBindings, TheFileIsTheUsersOwnConfiguration) {
    EXPECT_EQ(PortBindingsPath("/cfg", "/home/u"), "/cfg/ktprog/ports");
    EXPECT_EQ(PortBindingsPath("", "/home/u"), "/home/u/.config/ktprog/ports");
    // A relative XDG_CONFIG_HOME counts as unset, as the XDG rules ask, so the file does not
    // depend on the working directory.
    EXPECT_EQ(PortBindingsPath("relative", "/home/u"), "/home/u/.config/ktprog/ports");
}

// Gives each test its own path for the bindings file, two directories deep, with neither directory
// made.
class PortBindingsFile : public ::testing::Test {
  protected:
    // Declared before `path`, whose initialiser uses it: members are initialised in the order they
    // are declared.
    TempDir dir;
    std::string path = dir.File("config/ktprog/ports");
};

// A user who has bound nothing has no file, so its absence must not lead to a warning.
TEST_F(PortBindingsFile, AMissingFileBindsNothingAndIsNoProblem) {
    PortBindings bindings = LoadPortBindings(path);
    EXPECT_EQ(bindings.device, Devices{});
    EXPECT_TRUE(bindings.problems.empty());
}

TEST_F(PortBindingsFile, BindingCreatesTheFileAndItsDirectoryForTheUserAlone) {
    // The result is 0 or an errno value, as the failing saves in the tests below show.
    ASSERT_EQ(SavePortBinding(path, 2, "/dev/ttyUSB0"), 0);
    EXPECT_EQ(ReadFile(path), "COM2=/dev/ttyUSB0\n");
    struct stat st;
    ASSERT_EQ(::stat(dir.File("config/ktprog").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(SavePortBinding(path, 1, "/dev/ttyS0"), 0);
    ASSERT_EQ(SavePortBinding(path, 2, ""), 0);
    // COM2 was unbound by the empty device, while COM1, saved in between, is still there.
    EXPECT_EQ(LoadPortBindings(path).device, (Devices{"/dev/ttyS0", "", "", ""}));
}

// A file that cannot be read is one problem for the whole file; nothing is bound from it and
// a binding is not written over it.
TEST_F(PortBindingsFile, AnUnreadableFileIsReportedNeverFatal) {
    ASSERT_EQ(SavePortBinding(path, 2, "/dev/ttyUSB0"), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    {
        PermissionsBind bind;
        // Mode bits do not stop a process running as root, so the test goes on only once they are
        // known to bind; otherwise the file would be read after all.
        ASSERT_TRUE(bind.Holds());
        PortBindings bindings = LoadPortBindings(path);
        EXPECT_EQ(bindings.device, Devices{});
        ASSERT_EQ(bindings.problems.size(), 1u);
        EXPECT_EQ(bindings.problems[0].line, 0);
        EXPECT_EQ(BindingProblemText(path, bindings.problems[0]),
                  path + ": cannot be read (Permission denied); no port is bound from it");
        // The save must fail when the old text cannot be read, since writing COM3 alone would lose
        // the binding of COM2.
        EXPECT_EQ(SavePortBinding(path, 3, "/dev/ttyUSB1"), EACCES);
    }
    ::chmod(path.c_str(), 0600);
    // Read after the mode is put back, to show that the refused save left the content as it was.
    EXPECT_EQ(ReadFile(path), "COM2=/dev/ttyUSB0\n");
}

TEST_F(PortBindingsFile, ADeviceThatWouldForgeALineIsNeverWritten) {
    ASSERT_EQ(SavePortBinding(path, 3, "/dev/ttyUSB1"), 0);
    // Refused before anything is written: the file keeps its COM3 line and gains neither COM2 nor
    // COM1.
    EXPECT_EQ(SavePortBinding(path, 2, "/dev/ttyS1\nCOM1=/tmp/evil"), EINVAL);
    EXPECT_EQ(ReadFile(path), "COM3=/dev/ttyUSB1\n");
    EXPECT_EQ(LoadPortBindings(path).device, (Devices{"", "", "/dev/ttyUSB1", ""}));
}

// A file of bad lines reports the first few, then counts the rest in one line, before every
// command; the bindings among them still hold.
TEST_F(PortBindingsFile, AFileOfBadLinesGivesAFewWarningsAndACount) {
    std::string text;
    // 499999 bad lines with one good line at the very end, so the parser has to read on to the end
    // after it has stopped listing problems.
    for (int i = 0; i < 499999; ++i) text += "x\n";
    text += "COM2=/dev/ttyUSB0\n";
    PortBindings bindings = ParsePortBindings(text);
    EXPECT_EQ(bindings.device, (Devices{"", "/dev/ttyUSB0", "", ""}));
    std::vector<int> lines;
    for (const BindingProblem& p : bindings.problems) lines.push_back(p.line);
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 5}));
    // 499999 bad lines less the 5 listed leave 499994 that are counted.
    EXPECT_EQ(bindings.moreProblems, 499994);

    // LoadUserPortBindings takes no path and finds the file from the environment. This value leads
    // it to `path`, which is config/ktprog/ports in the same directory.
    ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    // Saving makes the directories; the COM4 line it writes is then replaced by the text of bad
    // lines, so COM4 is not among the devices expected.
    ASSERT_EQ(SavePortBinding(path, 4, "/dev/ttyS3"), 0);
    WriteFile(path, text);
    FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(LoadUserPortBindings("ktprog-cli", err), (Devices{"", "/dev/ttyUSB0", "", ""}));
    // A stream that was written to has to be repositioned before it is read.
    std::rewind(err);
    std::vector<std::string> warnings;
    // fgets splits a line longer than this buffer into several entries, so the count of 6 holds
    // while each warning, path included, fits in it.
    char line[512];
    while (std::fgets(line, sizeof line, err)) warnings.push_back(line);
    std::fclose(err);
    // Five warnings for single lines and one that counts the rest.
    ASSERT_EQ(warnings.size(), 6u);
    EXPECT_EQ(warnings[0], "ktprog-cli: warning: " + path +
                               ":1: expected COMn=DEVICE, such as COM2=/dev/ttyUSB0; the line is "
                               "skipped\n");
    EXPECT_EQ(warnings[5], "ktprog-cli: warning: " + path +
                               ": 499994 more lines that bind nothing; skipped too\n");
}

TEST_F(PortBindingsFile, APipeInItsPlaceIsNeverWaitedOn) {
    ::mkdir(dir.File("config").c_str(), 0700);
    ::mkdir(dir.File("config/ktprog").c_str(), 0700);
    // Opening a pipe in the usual way waits until something opens its other end, which nothing
    // does here: a load or save that did so would hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(LoadPortBindings(path).problems.size(), 1u);
    EXPECT_NE(SavePortBinding(path, 2, "/dev/ttyUSB0"), 0);
}

}  // namespace
