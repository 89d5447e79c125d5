// The port setup dialog with the simulator as the programmer: the lists, the programmer's status
// at opening and after each OK, the rate switch from the previous rate, Cancel, double clicks,
// no present port, and the tips that say which device a port is and why it cannot be opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/setup_dialogs/port_dialog.h"
#include "desktop/shell/desktop_fixture.h"
#include "link/port_diagnosis.h"
#include "platform/system/serial.h"

namespace {

const std::vector<std::string> RATES = {"57600", "28800", "19200", "9600"};
const std::string NO_SUCH_DEVICE =
    "no such device; connect the adapter, or bind the port to it with 'ktprog-cli ports --bind "
    "COMn DEVICE'";
constexpr uint16_t FIRST_57600 = 0xFF20;  // the first line setting of a bring-up at 57600
constexpr uint16_t RATE_9600 = 0xFF16;

std::string Panel(int id) {
    return uitest::ItemText(app.devicePanel, id);
}
std::string Status(HWND dialog) {
    return uitest::ItemText(dialog, IDC_PROGRAMMER_STATUS);
}
std::string StatusTip(HWND dialog) {
    return uitest::ToolTip(GetDlgItem(dialog, IDC_PROGRAMMER_STATUS));
}
HWND PortList(HWND dialog) {
    return GetDlgItem(dialog, IDC_PORT_LIST);
}
HWND RateList(HWND dialog) {
    return GetDlgItem(dialog, IDC_BAUD_LIST);
}
void Ok(HWND dialog) {
    uitest::Click(GetDlgItem(dialog, IDOK));
}
void Cancel(HWND dialog) {
    uitest::Click(GetDlgItem(dialog, IDCANCEL));
}
LRESULT EntryData(HWND dialog, int entry) {
    return SendDlgItemMessage(dialog, IDC_PORT_LIST, CB_GETITEMDATA, static_cast<WPARAM>(entry), 0);
}
LRESULT Current(HWND list) {
    return SendMessage(list, CB_GETCURSEL, 0, 0);
}

class PortDialogTest : public DesktopTest {
  protected:
    // Start-up with the simulator on COM<port> (answering the question with OK when it fails),
    // then every line setting of the link is kept in `lineValues`.
    void StartWith(SimProcess& sim, const std::vector<std::string>& options, int port = 2) {
        ASSERT_TRUE(sim.Start(options)) << sim.Error();
        Connect(port, sim);
        StartWithoutProgrammer();
    }
    void StartWithoutProgrammer() {
        uitest::AnswerMessageBox(IDOK);
        ASSERT_TRUE(StartProgram());
        app.link.trace.lineSet = [this](uint16_t value) { lineValues.push_back(value); };
    }

    // Opens the dialog with the Setup command, runs `action` inside it; false when the dialog
    // did not open.
    static bool RunDialog(std::function<void(HWND)> action) {
        bool ran = false;
        uitest::ActInNextDialog([&ran, action = std::move(action)](HWND dialog) {
            ran = true;
            action(dialog);
        });
        Command(IDM_SETUP);
        return ran;
    }

    // The line settings from `from` on, and the first of them.
    std::vector<uint16_t> lineValues;
    uint16_t FirstLineValueFrom(size_t from) const {
        return from < lineValues.size() ? lineValues[from] : 0;
    }
};

TEST_F(PortDialogTest, OpensWithThePresentPortsTheRatesAndTheProgrammerFound) {
    SimProcess com1("com1");
    SimProcess com3("com3");
    ASSERT_TRUE(com3.Start()) << com3.Error();
    Connect(3, com3);
    // COM2, the port of a first start, is absent: the program starts on COM1, the lowest present.
    StartWith(com1, {"--rate", "9600"}, 1);
    ASSERT_TRUE(uitest::MessageBoxes().empty());
    ASSERT_TRUE(com1.WaitForLogLine("command c identify"));
    const int bringUps = com1.CountLogLines("command c identify");
    ASSERT_TRUE(RunDialog([&](HWND dialog) {
        EXPECT_EQ(uitest::WindowText(dialog), "I/O Base address");
        EXPECT_EQ(uitest::ListItems(PortList(dialog)),
                  (std::vector<std::string>{"COM 1 (3F8)", "COM 3 (3E8)"}));
        EXPECT_EQ(EntryData(dialog, 0), 0);
        EXPECT_EQ(EntryData(dialog, 1), 2);
        EXPECT_EQ(Current(PortList(dialog)), 0);
        EXPECT_EQ(uitest::ListItems(RateList(dialog)), RATES);
        EXPECT_EQ(Current(RateList(dialog)), 3);
        // The bring-up ran again on the open port at opening.
        EXPECT_EQ(Status(dialog), "EXIST");
        EXPECT_TRUE(com1.WaitForLogLines("command c identify", bringUps + 1)) << com1.Log();
        EXPECT_EQ(StatusTip(dialog), "COM1: " + com1.LinkPath() + ", 9600 baud");
        // Which device each entry stands for.
        EXPECT_EQ(uitest::ItemToolTip(PortList(dialog), 0),
                  "COM1: " + com1.LinkPath() + " (from KTPROG_COM1)");
        EXPECT_EQ(uitest::ItemToolTip(PortList(dialog), 1),
                  "COM3: " + com3.LinkPath() + " (from KTPROG_COM3)");
        // The list's own tip: the device of the entry shown, and that COM1 only stands in.
        const std::string standIn =
            "COM2, the port in the settings, could not be used at start-up (no such device; "
            "connect the adapter, or bind the port to it with 'ktprog-cli ports --bind COMn "
            "DEVICE'): COM1 stands in for it until the program ends.\nCOM2 stays in the settings "
            "and waits for its device, " +
            directory.File("no-port-2") + ".";
        EXPECT_EQ(uitest::ToolTip(PortList(dialog)),
                  "COM1: " + com1.LinkPath() + " (from KTPROG_COM1)\n" + standIn);

        // The other port: nothing happens until OK.
        uitest::SelectItem(PortList(dialog), 1);
        EXPECT_EQ(uitest::ToolTip(PortList(dialog)),
                  "COM3: " + com3.LinkPath() + " (from KTPROG_COM3)\n" + standIn);
        EXPECT_EQ(app.linkSettings.portIndex, 0);
        EXPECT_EQ(app.link.devicePath(), com1.LinkPath());
        Ok(dialog);
        EXPECT_TRUE(IsWindow(dialog));  // the dialog stays open
        EXPECT_EQ(Status(dialog), "EXIST");
        EXPECT_EQ(app.linkSettings.portIndex, 2);
        EXPECT_TRUE(app.link.IsOpen());
        EXPECT_EQ(app.link.devicePath(), com3.LinkPath());
        EXPECT_EQ(Panel(IDC_PORT_TEXT), "COM3(3E8)");
        // The port chosen is the user's now: nothing stands in any more.
        EXPECT_EQ(uitest::ToolTip(GetDlgItem(app.devicePanel, IDC_PORT_TEXT)),
                  "COM3: " + com3.LinkPath() + " (from KTPROG_COM3)");
        EXPECT_EQ(uitest::ToolTip(PortList(dialog)),
                  "COM3: " + com3.LinkPath() + " (from KTPROG_COM3)");
        EXPECT_EQ(Panel(IDC_BAUD_TEXT), "9600");
        Cancel(dialog);
    }));
    EXPECT_TRUE(com3.WaitForLogLine("command c identify")) << com3.Log();
    EXPECT_EQ(app.linkSettings.portIndex, 2);  // Cancel undoes nothing
    EXPECT_EQ(app.link.devicePath(), com3.LinkPath());
}

TEST_F(PortDialogTest, ANewRateSwitchesTheProgrammerFromTheRateItWasAt) {
    SimProcess sim;
    StartWith(sim, {"--rate", "9600"});
    ASSERT_TRUE(uitest::MessageBoxes().empty());
    const HCURSOR before = uitest::CurrentCursor();
    ASSERT_TRUE(RunDialog([&](HWND dialog) {
        ASSERT_EQ(Status(dialog), "EXIST");
        uitest::SelectItem(RateList(dialog), 0);
        EXPECT_EQ(app.linkSettings.baudIndex, 3);  // not before OK
        EXPECT_EQ(sim.CountLogLines("rate 57600"), 0);

        // OK: the programmer is looked for at 9600 first and switched to 57600.
        size_t from = lineValues.size();
        Ok(dialog);
        EXPECT_EQ(Status(dialog), "EXIST");
        EXPECT_EQ(FirstLineValueFrom(from), RATE_9600);
        EXPECT_TRUE(sim.WaitForLogLine("rate 57600")) << sim.Log();
        EXPECT_EQ(app.linkSettings.baudIndex, 0);
        EXPECT_EQ(app.linkSettings.activeBaudRate, 57600);
        EXPECT_EQ(Panel(IDC_BAUD_TEXT), "57600");
        EXPECT_EQ(Panel(IDC_PORT_TEXT), "COM2(2F8)");
        EXPECT_EQ(StatusTip(dialog), "COM2: " + sim.LinkPath() + ", 57600 baud");
        EXPECT_EQ(uitest::CurrentCursor(), before);  // the wait cursor is gone again

        // A second OK starts from the new rate, where the programmer now is.
        from = lineValues.size();
        Ok(dialog);
        EXPECT_EQ(Status(dialog), "EXIST");
        EXPECT_EQ(FirstLineValueFrom(from), FIRST_57600);
        Cancel(dialog);
    }));
    // The programmer ends at 57600, and the settings file written at Exit says so.
    EXPECT_TRUE(sim.WaitForLogLines("rate 57600", 2)) << sim.Log();
    std::vector<std::string> rates;
    for (const std::string& line : sim.LogLines())
        if (line.rfind("rate ", 0) == 0) rates.push_back(line);
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(rates.back(), "rate 57600");
    Command(IDM_EXIT);
    EXPECT_EQ(ReadFile(SettingsFile()), "1\r\n0\r\n0\r\n0\r\n");
}

// A double click in either list is OK.
TEST_F(PortDialogTest, ADoubleClickInEitherListIsOk) {
    SimProcess sim;
    StartWith(sim, {"--rate", "9600"});
    ASSERT_TRUE(RunDialog([&](HWND dialog) {
        uitest::DoubleClickItem(RateList(dialog), 2);
        EXPECT_TRUE(sim.WaitForLogLine("rate 19200")) << sim.Log();
        EXPECT_EQ(app.linkSettings.baudIndex, 2);
        EXPECT_EQ(Panel(IDC_BAUD_TEXT), "19200");
        EXPECT_EQ(Status(dialog), "EXIST");

        uitest::SelectItem(RateList(dialog), 1);
        uitest::DoubleClickItem(PortList(dialog), 0);
        EXPECT_TRUE(sim.WaitForLogLine("rate 28800")) << sim.Log();
        EXPECT_EQ(app.linkSettings.baudIndex, 1);
        EXPECT_EQ(Panel(IDC_BAUD_TEXT), "28800");
        EXPECT_EQ(Status(dialog), "EXIST");
        EXPECT_TRUE(IsWindow(dialog));
        Cancel(dialog);
    }));
}

// Changing the lists and leaving without OK changes nothing: not the settings, not the port.
TEST_F(PortDialogTest, LeavingWithoutOkChangesNothing) {
    SimProcess sim;
    SimProcess other("other");
    ASSERT_TRUE(other.Start()) << other.Error();
    Connect(4, other);
    StartWith(sim, {"--rate", "9600"});
    const std::function<void(HWND)> leaves[] = {
        Cancel,
        [](HWND dialog) { uitest::TypeKey(dialog, VK_ESCAPE); },
        [](HWND dialog) { uitest::CloseFromTitleBar(dialog); },
    };
    for (const auto& leave : leaves) {
        HWND shown;
        ASSERT_TRUE(RunDialog([&](HWND dialog) {
            shown = dialog;
            uitest::SelectItem(RateList(dialog), 0);
            uitest::SelectItem(PortList(dialog), 1);  // COM4
            leave(dialog);
        }));
        EXPECT_FALSE(IsWindow(shown));
        EXPECT_EQ(app.linkSettings.portIndex, 1);
        EXPECT_EQ(app.linkSettings.baudIndex, 3);
        EXPECT_EQ(app.linkSettings.activeBaudRate, 9600);
        EXPECT_TRUE(app.link.IsOpen());
        EXPECT_EQ(app.link.devicePath(), sim.LinkPath());
        EXPECT_EQ(Panel(IDC_PORT_TEXT), "COM2(2F8)");
        EXPECT_EQ(Panel(IDC_BAUD_TEXT), "9600");
    }
    EXPECT_EQ(sim.CountLogLines("rate 57600"), 0);
    EXPECT_EQ(other.CountLogLines("command 0x00 ping"), 0) << other.Log();
}

// After a start-up without an answer the port is closed: "NOT EXIST" at once, and OK opens the
// port again and looks once more.
struct ClosedAtStartUp {
    const char* name;
    std::vector<std::string> options;
    const char* bringUpLine;  // a log line each bring-up leaves once; "" for none
};
class ClosedAtStartUpTest : public PortDialogTest,
                            public ::testing::WithParamInterface<ClosedAtStartUp> {};

TEST_P(ClosedAtStartUpTest, NotExistAtOnceAndOkLooksAgain) {
    const ClosedAtStartUp& c = GetParam();
    SimProcess sim;
    StartWith(sim, c.options);
    ASSERT_EQ(uitest::MessageBoxes().size(), 1u);  // the identification question
    ASSERT_FALSE(app.link.IsOpen());
    if (*c.bringUpLine) {
        ASSERT_TRUE(sim.WaitForLogLines(c.bringUpLine, 1)) << sim.Log();
    }
    ASSERT_TRUE(RunDialog([&](HWND dialog) {
        EXPECT_EQ(Status(dialog), "NOT EXIST");
        EXPECT_EQ(StatusTip(dialog), "COM2: " + sim.LinkPath() + ": not open");
        Ok(dialog);
        EXPECT_EQ(Status(dialog), "NOT EXIST");
        EXPECT_TRUE(app.link.IsOpen());  // the port stays open with the choice
        EXPECT_EQ(StatusTip(dialog), "COM2: " + sim.LinkPath() +
                                         ": the programmer does not answer, or does not "
                                         "identify itself");
        EXPECT_EQ(Panel(IDC_PORT_TEXT), "COM2(2F8)");
        EXPECT_EQ(Panel(IDC_BAUD_TEXT), "9600");
        Cancel(dialog);
    }));
    // None at opening, on the closed port; one at OK.
    if (*c.bringUpLine) {
        EXPECT_TRUE(sim.WaitForLogLines(c.bringUpLine, 2)) << sim.Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Programmers, ClosedAtStartUpTest,
                         ::testing::Values(ClosedAtStartUp{"silent", {"--silent"}, ""},
                                           ClosedAtStartUp{"wrong_identification",
                                                           {"--ident", "SOMEONE ELS"},
                                                           "command c identify"}),
                         [](const ::testing::TestParamInfo<ClosedAtStartUp>& info) {
                             return info.param.name;
                         });

// No port present at start-up: the list is empty, and OK keeps the port in force (an index
// inside the table), applies the rate and tries that port again.
// A port bound once (with ktprog-cli ports --bind) leads to its device when no variable names
// one, and its tool tips say where the device was named.
TEST_F(PortDialogTest, APortBoundOnceLeadsToItsDeviceAndSaysSo) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "9600"})) << sim.Error();
    PointPort(3, "");  // an empty variable counts as none
    ::mkdir(directory.File("config").c_str(), 0700);
    ::mkdir(directory.File("config/ktprog").c_str(), 0700);
    WriteFile("config/ktprog/ports",
              "# the bench's adaptor\nCOM3=" + sim.LinkPath() + "\nCOM9=/dev/ttyUSB0\n");
    StartWithoutProgrammer();
    EXPECT_EQ(app.ports.portPresent[2], 1);
    ASSERT_TRUE(RunDialog([&](HWND dialog) {
        ASSERT_EQ(uitest::ListItems(PortList(dialog)), std::vector<std::string>{"COM 3 (3E8)"});
        EXPECT_EQ(uitest::ItemToolTip(PortList(dialog), 0),
                  "COM3: " + sim.LinkPath() + " (bound with ktprog-cli ports --bind)");
        uitest::SelectItem(PortList(dialog), 0);
        Ok(dialog);
        EXPECT_EQ(Status(dialog), "EXIST");
        EXPECT_EQ(app.link.devicePath(), sim.LinkPath());
        Cancel(dialog);
    }));
}

TEST_F(PortDialogTest, WithNoPresentPortOkKeepsThePortInForce) {
    StartWithoutProgrammer();
    ASSERT_EQ(app.ports.portPresent[0] + app.ports.portPresent[1] + app.ports.portPresent[2] +
                  app.ports.portPresent[3],
              0);
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--rate", "9600"})) << sim.Error();
    ASSERT_TRUE(RunDialog([&](HWND dialog) {
        EXPECT_TRUE(uitest::ListItems(PortList(dialog)).empty());
        // The port tried at start-up is not there: the tip says so.
        const std::string nowhere = directory.File("no-port-2");
        EXPECT_EQ(Status(dialog), "NOT EXIST");
        EXPECT_EQ(StatusTip(dialog), "COM2: " + nowhere + ": " + NO_SUCH_DEVICE);
        EXPECT_EQ(Current(PortList(dialog)), CB_ERR);
        EXPECT_EQ(uitest::ToolTip(PortList(dialog)), "");
        uitest::SelectItem(RateList(dialog), 0);
        Ok(dialog);
        EXPECT_EQ(Status(dialog), "NOT EXIST");
        EXPECT_EQ(app.linkSettings.portIndex, 1);
        EXPECT_EQ(app.linkSettings.baudIndex, 0);
        EXPECT_EQ(Panel(IDC_PORT_TEXT), "COM2(2F8)");
        EXPECT_EQ(Panel(IDC_BAUD_TEXT), "57600");
        // The device turns up later: the next OK finds it on the port in force.
        Connect(2, sim);
        Ok(dialog);
        EXPECT_EQ(Status(dialog), "EXIST");
        Cancel(dialog);
    }));
    EXPECT_TRUE(sim.WaitForLogLine("rate 57600")) << sim.Log();
}

// A port that cannot be opened at OK shows "NOT EXIST"; its tip says why, as the command line
// says it: what to do, which process holds a busy port.
TEST_F(PortDialogTest, TheReasonAPortCannotBeOpenedIsInTheStatusTip) {
    SimProcess sim;
    StartWith(sim, {"--rate", "9600"});
    SimProcess held("held");
    ASSERT_TRUE(held.Start()) << held.Error();
    CommPort holder;  // another program holding the port
    ASSERT_EQ(holder.Open(held.LinkPath()), 0);
    const std::string plainFile = WriteFile("plain-file", "not a serial device");
    // A device this user may not open: a file without permissions, or for the superuser, who
    // may open those, a system file that refuses writers.
    std::string forbidden = WriteFile("forbidden", "");
    ::chmod(forbidden.c_str(), 0);
    if (::geteuid() == 0) forbidden = "/sys/devices/system/cpu/online";
    int fd = ::open(forbidden.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool canForbid = fd < 0 && errno == EACCES;
    if (fd >= 0) ::close(fd);

    struct Case {
        const char* name;
        std::string path;
        std::string reason;
    };
    // The holder is this test's own process, by the name /proc gives it.
    std::string self = ReadFile("/proc/self/comm");
    if (!self.empty() && self.back() == '\n') self.pop_back();
    std::vector<Case> cases = {
        {"missing", directory.File("unplugged"), NO_SUCH_DEVICE},
        {"held by another program", held.LinkPath(),
         "busy: held by " + self + " (pid " + std::to_string(::getpid()) +
             "); close it and try again"},
        {"a plain file", plainFile,
         "not a serial device; give the serial port or USB adapter the programmer is on"},
    };
    // Who may open it the command line says too, from the one explanation.
    if (canForbid)
        cases.push_back({"no permission", forbidden, OpenFailureText(DiagnoseDevice(forbidden))});
    ASSERT_TRUE(RunDialog([&](HWND dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PointPort(2, c.path);
            Ok(dialog);
            EXPECT_EQ(Status(dialog), "NOT EXIST");
            EXPECT_FALSE(app.link.IsOpen());
            EXPECT_EQ(StatusTip(dialog), "COM2: " + c.path + ": " + c.reason);
            EXPECT_EQ(Panel(IDC_PORT_TEXT), "COM2(2F8)");
            EXPECT_EQ(uitest::ToolTip(GetDlgItem(app.devicePanel, IDC_PORT_TEXT)),
                      "COM2: " + c.path + " (from KTPROG_COM2)");
        }
        // Back to the programmer: found again.
        Connect(2, sim);
        Ok(dialog);
        EXPECT_EQ(Status(dialog), "EXIST");
        Cancel(dialog);
    }));
}

}  // namespace
