/*
 * Lists the COM ports and the serial devices found under /dev with the state of each, or changes
 * which device a COM port is bound to. RunPorts goes to Bind when a port to bind or unbind is
 * named and to ListPorts otherwise; both put their findings into the PortsResult and return the
 * exit code. PortsArgumentsProblem has to accept the arguments first, because Bind uses the port
 * number less one as an index and StableName reads the first character of the device.
 */
#include "cli/port_commands.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "link/serial_port.h"
#include "platform/system/files.h"
#include "platform/system/serial.h"
#include "settings/port_bindings.h"

namespace {

constexpr const char* DEV = "/dev";

const char* StateWord(DeviceState state) {
    switch (state) {
        case DeviceState::Present:
            return "present";
        case DeviceState::Busy:
            return "busy";
        case DeviceState::NoPermission:
            return "no-permission";
        case DeviceState::Absent:
            return "absent";
        case DeviceState::NoHardware:
            return "no-hardware";
        case DeviceState::NotSerial:
            return "not-serial";
        case DeviceState::Failed:
            break;
    }
    return "failed";
}

// "present", "present, but busy: ...", "absent: no such device; ...".
std::string Verdict(const std::string& path, const DeviceProbe& probe) {
    return PortVerdict(DiagnoseDevice(path, probe));
}

// Follows symbolic links to the real file. An empty answer means the path could not be resolved,
// as for an unplugged device, so callers test for it before they compare.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The port a device stands behind: the one whose device is the same file; empty when none.
std::string PortOf(const PortDevices& devices, const std::string& path, const std::string& target) {
    const std::string real = target.empty() ? RealPath(path) : target;
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string& port = devices[i].path;
        // The plain comparison also finds a port whose device is gone and resolves to nothing.
        // Without the test for an empty `real`, two missing devices would count as the same file.
        // The first match wins: a device behind both COM1 and COM3 is named COM1.
        if (port == path || (!real.empty() && RealPath(port) == real))
            return "COM" + std::to_string(i + 1);
    }
    return {};
}

int ListPorts(const CommandRun& run, PortsResult& result) {
    const PortDevices& devices = run.options.devices;
    for (size_t i = 0; i < devices.size(); ++i) {
        const PortDevice& device = devices[i];
        const DeviceProbe probe = ProbeDevice(device.path);
        result.ports.push_back({"COM" + std::to_string(i + 1),
                                device.path,
                                device.source,
                                {},
                                StateWord(probe.state),
                                Verdict(device.path, probe)});
    }
    for (const FoundDevice& device : FindSerialDevices(DEV))
        result.serialDevices.push_back({PortOf(devices, device.path, device.target),
                                        device.path,
                                        {},
                                        device.target,
                                        StateWord(device.probe.state),
                                        Verdict(device.path, device.probe)});
    // A busy or absent port is a finding, not a failure of the command.
    return EXIT_OK;
}

// The device as it is recorded: a full path, and the stable by-id name of the device where
// there is exactly one.
std::string StableName(const std::string& given) {
    std::string path = given;
    // A relative path would mean another file once it is used from another directory: `ttyUSB0`
    // given in /dev becomes `/dev/ttyUSB0`. If getcwd fails, the path stays as given.
    if (path.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    const std::string byId = std::string(DEV) + "/serial/by-id/";
    if (path.compare(0, byId.size(), byId) == 0) return path;  // the stable name already
    const std::string real = RealPath(path);
    // A device that is not there now has no real file to match against the by-id names, so its
    // path is recorded as it is.
    if (real.empty()) return path;
    std::string stable;
    for (const FoundDevice& device : FindSerialDevices(DEV)) {
        if (device.target != real) continue;
        if (!stable.empty()) return path;  // two names: neither is the one
        stable = device.path;
    }
    return stable.empty() ? path : stable;
}

int Bind(const CommandRun& run, const PortsArguments& arguments, PortsResult& result) {
    const bool binding = !arguments.bindPort.empty();
    const std::string& portName = binding ? arguments.bindPort : arguments.unbindPort;
    const int number = PortNumberOf(portName);
    const std::string port = "COM" + std::to_string(number);
    // An empty device is what unbinds the port when it is saved below.
    const std::string device = binding ? StableName(arguments.bindDevice) : std::string();
    if (binding) {
        if (std::string problem = BindingDeviceProblem(device); !problem.empty()) {
            run.Error("cannot bind " + port + ": " + problem);
            return EXIT_USAGE;
        }
    }
    const std::string file = PortBindingsPath();
    // Read before the save, since afterwards the file no longer tells whether the port had a
    // device.
    const PortBindings before = LoadPortBindings(file);
    if (int error = SavePortBinding(file, number, device)) {
        run.Error("cannot record the binding in " + file + ": " + ErrorText(error));
        return EXIT_FILE_ERROR;
    }
    const bool wasBound = !before.device[static_cast<size_t>(number - 1)].empty();
    result.binding = BindingReport{port, device, file, arguments.bindDevice, wasBound};
    // The binding is already recorded, so a device that is not present costs a warning and not the
    // exit code; an unplugged device can be bound ahead.
    if (binding) {
        const DeviceProbe probe = ProbeDevice(device);
        if (probe.state != DeviceState::Present)
            run.Warning(device + ": " + Verdict(device, probe));
    }
    if (run.options.devices[static_cast<size_t>(number - 1)].source == PortSource::Environment)
        run.Warning("KTPROG_" + port + " is set and wins over the binding while it is");
    return EXIT_OK;
}

}  // namespace

std::string PortsArgumentsProblem(const PortsArguments& arguments) {
    for (const std::string& port : {arguments.bindPort, arguments.unbindPort})
        if (!port.empty() && PortNumberOf(port) == 0)
            return "'" + port + "' is no port: give COM1-COM4";
    if (!arguments.bindPort.empty() && arguments.bindDevice.empty())
        return "--bind: the device must not be empty";
    return "";
}

int RunPorts(const CommandRun& run, const PortsArguments& arguments, PortsResult& result) {
    if (!arguments.bindPort.empty() || !arguments.unbindPort.empty())
        return Bind(run, arguments, result);
    return ListPorts(run, result);
}
