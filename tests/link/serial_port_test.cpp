// The serial port over real pseudo-terminals: opening and its errors, the exclusive lock, the
// line settings and their restoration, the probe of the four ports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "catalogue/catalogue.h"
#include "link/bringup.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "platform/system/serial.h"
#include "support/line_snapshot.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace {

// A file descriptor closed at the end of the scope.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Points KTPROG_COM<port> at `path` for one test.
struct EnvPort : ScopedEnv {
    EnvPort(int port, const std::string& path)
        : ScopedEnv("KTPROG_COM" + std::to_string(port), path) {}
};

class SerialPort : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(peer.Ok()); }
    PtyPeer peer;
    EnvPort com2{2, peer.Path()};
    SerialLink link;
    LinkSettings settings;
};

TEST_F(SerialPort, OpenPortTakesOnePortAndClosingTwiceIsHarmless) {
    ASSERT_EQ(OpenPort(link, ResolvePortDevices(), 2), 1);
    const int handle = link.portHandle();
    EXPECT_GE(handle, 0);
    EXPECT_EQ(ResolvePortDevices()[1].path, peer.Path());
    EXPECT_EQ(link.devicePath(), peer.Path());

    // While a port is open no other open happens, and the open one stays as it is.
    EXPECT_EQ(OpenPort(link, ResolvePortDevices(), 2), 0);
    EXPECT_EQ(OpenPort(link, ResolvePortDevices(), 3), 0);
    EXPECT_EQ(link.portHandle(), handle);
    ASSERT_EQ(SetLine(link, 0xFF16), 1);
    peer.Send({0x41});
    EXPECT_EQ(ReadByte(link, 5), 0x41);

    ClosePort(link);
    EXPECT_EQ(link.portHandle(), -1);
    ClosePort(link);
    EXPECT_EQ(link.portHandle(), -1);
    EXPECT_EQ(OpenPort(link, ResolvePortDevices(), 2), 1);  // and it can be opened again
}

TEST_F(SerialPort, OpeningDiscardsWhatWasWaitingOnTheLine) {
    peer.Send({'Z'});
    ASSERT_EQ(OpenPort(link, ResolvePortDevices(), 2), 1);
    EXPECT_EQ(ReadByte(link, 3), 0);
    peer.Send({'Y'});
    EXPECT_EQ(ReadByte(link, 3), 'Y');
}

// The environment wins over a binding, a binding over the standard device; an empty variable
// counts as unset.
TEST(SerialPortPaths, PortNumberMapsToItsVariableItsBindingOrTheSerialDevice) {
    EnvPort com1(1, "");
    EnvPort com2(2, "");
    EnvPort com3(3, "/some/where");
    EnvPort com4(4, "");
    const PortDevices devices = ResolvePortDevices({"", "/dev/serial/by-id/usb-x", "/bound", ""});
    struct Expected {
        std::string path;
        PortSource source;
    } expected[portCount] = {{"/dev/ttyS0", PortSource::Standard},
                             {"/dev/serial/by-id/usb-x", PortSource::Bound},
                             {"/some/where", PortSource::Environment},
                             {"/dev/ttyS3", PortSource::Standard}};
    for (int i = 0; i < portCount; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(devices[i].path, expected[i].path);
        EXPECT_EQ(devices[i].source, expected[i].source);
    }
}

// A pseudo-terminal whose slave was never unlocked fails to open with EIO, as a serial device
// without its hardware does.
struct LockedPty {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string path = master >= 0 && ::grantpt(master) == 0 ? ::ptsname(master) : "";
    ~LockedPty() {
        if (master >= 0) ::close(master);
    }
};

TEST_F(SerialPort, FailedOpenKeepsItsCodeAndEveryExchangeFailsAtOnce) {
    char dir[] = "/tmp/ktprog-link-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    LockedPty locked;
    Fd holder(::open(peer.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.fd, LOCK_EX | LOCK_NB), 0);  // another program holds the port

    struct Case {
        std::string path;
        int16_t code;
        int error;
    } cases[] = {
        {std::string(dir) + "/missing", IE_BADID, ENOENT},
        {peer.Path(), IE_OPEN, EWOULDBLOCK},
        {locked.path, IE_HARDWARE, EIO},
        {dir, IE_OTHER, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EnvPort port(2, c.path);
        EXPECT_EQ(OpenPort(link, ResolvePortDevices(), 2), 0);
        EXPECT_EQ(link.portHandle(), c.code);
        EXPECT_EQ(link.openError(), c.error);
        EXPECT_EQ(FlushPort(link), 1);
        EXPECT_EQ(SetLine(link, 0xFF16), 0);
        EXPECT_EQ(SendCommand(link, CMD_PING), 1);
        EXPECT_EQ(WriteByte(link, ACK), 0);
        EXPECT_EQ(ReadByte(link, 1365), 0);
        EXPECT_EQ(BringUpLink(link, settings, 3), 1);
        EXPECT_EQ(ConnectProgrammer(link, settings, 3), 1);
        // A failed open counts as closed: the next open is tried.
        EnvPort good(2, "/dev/null");
        EXPECT_EQ(OpenPort(link, ResolvePortDevices(), 2), 0);
        EXPECT_EQ(link.portHandle(), IE_OTHER);  // /dev/null is no terminal
        ClosePort(link);
    }
    ::rmdir(dir);
}

TEST_F(SerialPort, OpenPortHoldsThePortAgainstOtherOpens) {
    ASSERT_EQ(OpenPort(link, ResolvePortDevices(), 2), 1);
    // Another descriptor in this program...
    EXPECT_EQ(CommPort().Open(peer.Path()), IE_OPEN);
    // ...and another program.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(CommPort().Open(peer.Path()) == IE_OPEN ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ClosePort(link);
    EXPECT_EQ(CommPort().Open(peer.Path()), 0) << "the lock outlived ClosePort";
}

TEST_F(SerialPort, ProbeMarksMissingHeldAndTakenPortsAbsent) {
    char dir[] = "/tmp/ktprog-link-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    LockedPty locked;
    PtyPeer held;
    Fd holder(::open(held.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.fd, LOCK_EX | LOCK_NB), 0);

    {
        EnvPort com1(1, peer.Path());                    // a working port
        EnvPort com2(2, std::string(dir) + "/missing");  // no such device
        EnvPort com3(3, held.Path());                    // held by another program
        EnvPort com4(4, dir);                            // exists, fails otherwise: present
        PortTable ports = ProbePorts(ResolvePortDevices());
        EXPECT_EQ(ports.portPresent[0], 1);
        EXPECT_EQ(ports.portPresent[1], 0);
        EXPECT_EQ(ports.portPresent[2], 0);
        EXPECT_EQ(ports.portPresent[3], 1);
        EXPECT_EQ(link.portHandle(), -1);
        EXPECT_EQ(CommPort().Open(peer.Path()), 0) << "the probe left COM1 locked";
    }
    {
        EnvPort com1(1, locked.path);  // hardware taken
        EXPECT_EQ(ProbePorts(ResolvePortDevices()).portPresent[0], 0);
    }
    ::rmdir(dir);
}

TEST_F(SerialPort, SetLineRunsRaw8N1AtTheRateOfEachValue) {
    ASSERT_EQ(OpenPort(link, ResolvePortDevices(), 2), 1);
    Fd view(::open(peer.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    struct Case {
        uint16_t value;
        uint32_t rate;
    } cases[] = {{0xFF16, 9600},  {0xFF18, 19200}, {28800, 28800},
                 {0xFF1F, 57600}, {0xFF20, 57600}, {0xFF16, 9600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(SetLine(link, c.value), 1);
        LineSnapshot line;
        ASSERT_TRUE(ReadLineSnapshot(view.fd, line));
        EXPECT_EQ(LineRate(line), c.rate);
        EXPECT_TRUE(IsRaw8N1WithoutFlowControl(line));
    }
    // A rate code with no rate behind it is refused and changes nothing.
    LineSnapshot before, after;
    ASSERT_TRUE(ReadLineSnapshot(view.fd, before));
    EXPECT_EQ(SetLine(link, 0xFF19), 0);
    ASSERT_TRUE(ReadLineSnapshot(view.fd, after));
    EXPECT_EQ(after, before);
}

TEST_F(SerialPort, ClosePortRestoresTheLineItFound) {
    Fd view(::open(peer.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios t;
    ASSERT_EQ(::tcgetattr(view.fd, &t), 0);
    t.c_iflag |= IXON | ICRNL;
    t.c_oflag |= OPOST;
    t.c_lflag |= ICANON | ECHO;
    t.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    t.c_cflag &= ~CLOCAL;
    ::cfsetspeed(&t, B38400);
    ASSERT_EQ(::tcsetattr(view.fd, TCSANOW, &t), 0);
    LineSnapshot found;
    ASSERT_TRUE(ReadLineSnapshot(view.fd, found));

    ASSERT_EQ(OpenPort(link, ResolvePortDevices(), 2), 1);
    LineSnapshot line;
    ASSERT_TRUE(ReadLineSnapshot(view.fd, line));
    EXPECT_EQ(line, found) << "opening changed the line";
    ASSERT_EQ(SetLine(link, 28800), 1);
    ASSERT_EQ(SetLine(link, 0xFF20), 1);
    ClosePort(link);
    ASSERT_TRUE(ReadLineSnapshot(view.fd, line));
    EXPECT_EQ(line, found);
}

TEST(Delay, WaitsAtLeastTheTicksAskedFor) {
    for (uint16_t ms : {0, 1, 2, 15}) {
        auto start = std::chrono::steady_clock::now();
        DelayMs(ms);
        auto waited = std::chrono::steady_clock::now() - start;
        // The tick count moves in whole milliseconds, so the first tick may come at once.
        EXPECT_GE(waited, std::chrono::milliseconds(ms > 0 ? ms - 1 : 0)) << ms;
    }
}

}  // namespace
