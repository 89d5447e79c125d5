// The serial devices of this computer and what opening one says of it: the stable names under
// /dev/serial/by-id/ (USB adapters, named after their make and serial number, the same in
// whichever socket they are plugged), the USB adapters and modems (ttyUSB*, ttyACM*) and the
// built-in ports (ttyS*).
#pragma once

#include <string>
#include <vector>

// What an attempt to open a device found.
enum class DeviceState {
    Present,       // opened: free to use
    Busy,          // another program holds it
    NoPermission,  // this user may not open it
    Absent,        // no such device
    NoHardware,    // the device node is there, but no serial hardware answers behind it
    NotSerial,     // opened, but it is no serial device
    Failed,        // some other reason (`error` says which)
};
struct DeviceProbe {
    DeviceState state = DeviceState::Absent;
    int handle = 0;  // CommPort::Open's result
    int error = 0;   // the system's error code, 0 when none
};
// What CommPort::Open's result and error code say of the device. Why, in full and in words:
// port_diagnosis.h.
DeviceProbe DescribeOpen(int handle, int error);
// Opens `path` as a serial port and closes it again at once.
DeviceProbe ProbeDevice(const std::string& path);

struct FoundDevice {
    std::string path;    // as it is found: /dev/serial/by-id/usb-..., /dev/ttyUSB0
    std::string target;  // the device a by-id name leads to; empty for the others
    DeviceProbe probe;
};
// Every serial device under `devDirectory` (the system's /dev; a test gives a directory of its
// own): the by-id names first, each with its target, then ttyUSB*, ttyACM* and ttyS* in number
// order. A device a by-id name leads to is listed only under that name; a ttyS* without serial
// hardware behind it (most of them) is left out.
std::vector<FoundDevice> FindSerialDevices(const std::string& devDirectory = "/dev");
