#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortBindings bindings = ParsePortBindings(c.text);
        EXPECT_EQ(bindings.device, c.devices);
        std::vector<int> lines;
        for (const BindingProblem& p : bindings.problems) {
            lines.push_back(p.line);
            EXPECT_NE(p.reason.find("skipped"), std::string::npos) << p.reason;
        }
        EXPECT_EQ(lines, c.reportedLines);
    }
}

TEST(PortBindings, ProblemsNameTheFileTheLineAndWhatIsWrong) {
    PortBindings bindings = ParsePortBindings("COM7=/dev/ttyUSB0\n");
    ASSERT_EQ(bindings.problems.size(), 1u);
    EXPECT_EQ(BindingProblemText("/home/u/.config/ktprog/ports", bindings.problems[0]),
              "/home/u/.config/ktprog/ports:1: 'COM7' is no port: COM1 to COM4; the line is "
              "skipped");
}

// Binding rewrites only the port's own line: the user's comments and even lines the programs
// cannot read stay as they were written.
TEST(PortBindings, RebindingKeepsEveryOtherLine) {
    const std::string text =
        "# bench 3\nCOM1=/dev/ttyS0\nbad line\nCOM2=/dev/ttyUSB0\n"
        "COM2=/dev/ttyUSB5\n";
    struct Case {
        const char* name;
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
        EXPECT_EQ(RebindPortText(text, c.port, c.device), c.expected);
    }
    EXPECT_EQ(RebindPortText("COM1=/dev/ttyS0", 2, "/x"), "COM1=/dev/ttyS0\nCOM2=/x\n");
}

TEST(PortBindings, TheFileIsTheUsersOwnConfiguration) {
    EXPECT_EQ(PortBindingsPath("/cfg", "/home/u"), "/cfg/ktprog/ports");
    EXPECT_EQ(PortBindingsPath("", "/home/u"), "/home/u/.config/ktprog/ports");
    EXPECT_EQ(PortBindingsPath("relative", "/home/u"), "/home/u/.config/ktprog/ports");
}

class PortBindingsFile : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.File("config/ktprog/ports");
};

TEST_F(PortBindingsFile, AMissingFileBindsNothingAndIsNoProblem) {
    PortBindings bindings = LoadPortBindings(path);
    EXPECT_EQ(bindings.device, Devices{});
    EXPECT_TRUE(bindings.problems.empty());
}

TEST_F(PortBindingsFile, BindingCreatesTheFileAndItsDirectoryForTheUserAlone) {
    ASSERT_EQ(SavePortBinding(path, 2, "/dev/ttyUSB0"), 0);
    EXPECT_EQ(ReadFile(path), "COM2=/dev/ttyUSB0\n");
    struct stat st;
    ASSERT_EQ(::stat(dir.File("config/ktprog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(SavePortBinding(path, 1, "/dev/ttyS0"), 0);
    ASSERT_EQ(SavePortBinding(path, 2, ""), 0);
    EXPECT_EQ(LoadPortBindings(path).device, (Devices{"/dev/ttyS0", "", "", ""}));
}

// A file that cannot be read is one problem for the whole file; nothing is bound from it and
// a binding is not written over it.
TEST_F(PortBindingsFile, AnUnreadableFileIsReportedNeverFatal) {
    ASSERT_EQ(SavePortBinding(path, 2, "/dev/ttyUSB0"), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    {
        PermissionsBind bind;
        ASSERT_TRUE(bind.Holds());
        PortBindings bindings = LoadPortBindings(path);
        EXPECT_EQ(bindings.device, Devices{});
        ASSERT_EQ(bindings.problems.size(), 1u);
        EXPECT_EQ(bindings.problems[0].line, 0);
        EXPECT_EQ(BindingProblemText(path, bindings.problems[0]),
                  path + ": cannot be read (Permission denied); no port is bound from it");
        EXPECT_EQ(SavePortBinding(path, 3, "/dev/ttyUSB1"), EACCES);
    }
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadFile(path), "COM2=/dev/ttyUSB0\n");
}

TEST_F(PortBindingsFile, APipeInItsPlaceIsNeverWaitedOn) {
    ::mkdir(dir.File("config").c_str(), 0700);
    ::mkdir(dir.File("config/ktprog").c_str(), 0700);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(LoadPortBindings(path).problems.size(), 1u);
    EXPECT_NE(SavePortBinding(path, 2, "/dev/ttyUSB0"), 0);
}

}  // namespace
