#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "link/serial_devices.h"
#include "support/permissions.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace {

// A /dev of the test's own: names as the system makes them, the serial ones leading to real
// pseudo-terminals, the others to plain files.
class SerialDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(adapter.Ok());
        ASSERT_TRUE(builtIn.Ok());
        ASSERT_EQ(::mkdir(dev.File("serial").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dev.File("serial/by-id").c_str(), 0755), 0);
    }
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), dev.File(name).c_str()), 0) << name;
    }
    std::vector<std::string> Paths(const std::vector<FoundDevice>& found) {
        std::vector<std::string> paths;
        for (const FoundDevice& d : found) paths.push_back(d.path);
        return paths;
    }

    TempDir dev;
    PtyPeer adapter, builtIn;
};

TEST_F(SerialDevices, StableNamesFirstThenEachKindInNumberOrder) {
    Link(adapter.Path(), "ttyUSB0");
    Link("../../ttyUSB0", "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    Link(builtIn.Path(), "ttyUSB10");
    Link(builtIn.Path(), "ttyUSB2");
    Link(builtIn.Path(), "ttyACM0");
    Link(builtIn.Path(), "ttyS0");
    dev.Write("ttyS1", "");    // no serial hardware behind it: left out
    dev.Write("ttyUSBx", "");  // not one of the kernel's names
    dev.Write("tty0", "");     // a console, not a serial port
    dev.Write("ttyS", "");

    const std::vector<FoundDevice> found = FindSerialDevices(dev.Path());
    const std::string byId = dev.File("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_EQ(Paths(found),
              (std::vector<std::string>{byId, dev.File("ttyUSB2"), dev.File("ttyUSB10"),
                                        dev.File("ttyACM0"), dev.File("ttyS0")}));
    ASSERT_FALSE(found.empty());
    // The stable name says where it leads; ttyUSB0 is listed under it only.
    char real[PATH_MAX];
    ASSERT_NE(::realpath(adapter.Path().c_str(), real), nullptr);
    EXPECT_EQ(found[0].target, real);
    for (const FoundDevice& d : found) {
        SCOPED_TRACE(d.path);
        EXPECT_EQ(d.probe.state, DeviceState::Present);
        if (&d != &found[0]) {
            EXPECT_EQ(d.target, "");
        }
    }
}

TEST_F(SerialDevices, NoDevicesNoList) {
    EXPECT_TRUE(FindSerialDevices(dev.Path()).empty());
    EXPECT_TRUE(FindSerialDevices(dev.File("none")).empty());
}

// What opening a device says: free, held by another program, not for this user, not there.
TEST_F(SerialDevices, EachDeviceSaysWhetherItCanBeUsed) {
    EXPECT_EQ(ProbeDevice(adapter.Path()).state, DeviceState::Present);
    EXPECT_EQ(ProbeDevice(dev.File("ttyUSB7")).state, DeviceState::Absent);
    EXPECT_EQ(ProbeDevice(dev.Write("plain", "")).state, DeviceState::NotSerial);

    const int holder = ::open(builtIn.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ProbeDevice(builtIn.Path()).state, DeviceState::Busy);
    ::close(holder);
    EXPECT_EQ(ProbeDevice(builtIn.Path()).state, DeviceState::Present) << "the probe left it held";

    ASSERT_EQ(::chmod(adapter.Path().c_str(), 0), 0);
    {
        PermissionsBind bind;
        ASSERT_TRUE(bind.Holds());
        EXPECT_EQ(ProbeDevice(adapter.Path()).state, DeviceState::NoPermission);
    }
    ::chmod(adapter.Path().c_str(), 0620);
}

}  // namespace
