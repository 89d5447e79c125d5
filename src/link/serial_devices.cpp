/*
 * Lists the serial devices below a directory, each with what an attempt to open it found. The
 * stable by-id names come first, then the numbered nodes that none of those names lead to, so an
 * adapter is not shown under both. Each path is opened and closed again on the way, and the
 * resulting handle and system error code are turned into one device state. Nothing is kept between
 * calls, so every listing opens the devices anew.
 */
#include "link/serial_devices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/system/serial.h"

// The handle decides first; the error code picks the state only for a handle without a case of its
// own: EACCES gives NoPermission, ENOTTY gives NotSerial, and EIO, say, gives Failed.
DeviceProbe DescribeOpen(int handle, int error) {
    DeviceProbe probe;
    probe.handle = handle;
    probe.error = error;
    switch (probe.handle) {
        case 0:
            probe.state = DeviceState::Present;
            break;
        case IE_BADID:
            probe.state = DeviceState::Absent;
            break;
        case IE_OPEN:
            probe.state = DeviceState::Busy;
            break;
        case IE_HARDWARE:
            probe.state = DeviceState::NoHardware;
            break;
        default:
            probe.state = probe.error == EACCES || probe.error == EPERM ? DeviceState::NoPermission
                          : probe.error == ENOTTY || probe.error == EINVAL || probe.error == EISDIR
                              ? DeviceState::NotSerial
                              : DeviceState::Failed;
            break;
    }
    return probe;
}

DeviceProbe ProbeDevice(const std::string& path) {
    CommPort port;
    int error = 0;
    const int handle = port.Open(path, &error);
    // Handle and error outlive the port, so it can be given back before they are described.
    port.Close();
    return DescribeOpen(handle, error);
}

namespace {

// The entries of a directory, sorted; none when it cannot be read.
std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    // readdir promises no order; sorting keeps the by-id part of the list the same from call to
    // call.
    std::sort(names.begin(), names.end());
    return names;
}

// The kind of a name in /dev ("ttyUSB" for ttyUSB0) and its number; -1 when it is none of ours.
long DeviceNumber(const std::string& name, const std::string& kind) {
    // At least one character must follow the kind, so a bare "ttyS" is refused.
    if (name.size() <= kind.size() || name.compare(0, kind.size(), kind) != 0) return -1;
    long number = 0;
    for (size_t i = kind.size(); i < name.size(); ++i) {
        // The bound is tested before the next digit is added, so the number never exceeds 1000009
        // and cannot overflow.
        if (name[i] < '0' || name[i] > '9' || number > 100000) return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

std::vector<FoundDevice> FindSerialDevices(const std::string& devDirectory) {
    std::vector<FoundDevice> found;
    std::vector<std::string> named;  // the targets of the by-id names
    const std::string byId = devDirectory + "/serial/by-id";
    for (const std::string& name : Entries(byId)) {
        FoundDevice device{byId + "/" + name, RealPath(byId + "/" + name), {}};
        device.probe = ProbeDevice(device.path);
        // A link that leads nowhere has an empty target; it is still listed, but hides no node.
        if (!device.target.empty()) named.push_back(device.target);
        found.push_back(std::move(device));
    }
    const std::vector<std::string> names = Entries(devDirectory);
    for (const std::string kind : {"ttyUSB", "ttyACM", "ttyS"}) {
        std::vector<std::pair<long, std::string>> numbered;
        for (const std::string& name : names)
            if (long number = DeviceNumber(name, kind); number >= 0)
                numbered.emplace_back(number, name);
        // Sorted by number, ttyUSB2 comes before ttyUSB10; by name it would come after.
        std::sort(numbered.begin(), numbered.end());
        for (const auto& [number, name] : numbered) {
            const std::string path = devDirectory + "/" + name;
            const std::string real = RealPath(path);
            if (!real.empty() && std::find(named.begin(), named.end(), real) != named.end())
                continue;
            FoundDevice device{path, {}, ProbeDevice(path)};
            // Only ttyS nodes are dropped for these states; a busy or forbidden one stays listed.
            if (kind == std::string("ttyS") && (device.probe.state == DeviceState::NoHardware ||
                                                device.probe.state == DeviceState::NotSerial))
                continue;
            found.push_back(std::move(device));
        }
    }
    return found;
}
