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

const char* SourceWord(PortSource source) {
    switch (source) {
        case PortSource::Bound:
            return "bound";
        case PortSource::Environment:
            return "environment";
        case PortSource::Standard:
            break;
    }
    return "standard";
}

// "present", "present, but busy: ...", "absent: no such device; ...".
std::string Verdict(const std::string& path, const DeviceProbe& probe) {
    return PortVerdict(DiagnoseDevice(path, probe));
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The port a device stands behind: the one whose device is the same file; empty when none.
std::string PortOf(const PortDevices& devices, const std::string& path, const std::string& target) {
    const std::string real = target.empty() ? RealPath(path) : target;
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string& port = devices[i].path;
        if (port == path || (!real.empty() && RealPath(port) == real))
            return "COM" + std::to_string(i + 1);
    }
    return {};
}

int ListPorts(const CliOptions& options, Console& console, PortsResult& result) {
    for (size_t i = 0; i < options.devices.size(); ++i) {
        const PortDevice& device = options.devices[i];
        const std::string name = "COM" + std::to_string(i + 1);
        const DeviceProbe probe = ProbeDevice(device.path);
        const std::string verdict = Verdict(device.path, probe);
        const std::string from = device.source == PortSource::Bound ? "  (bound)"
                                 : device.source == PortSource::Environment
                                     ? "  (KTPROG_" + name + ")"
                                     : "";
        std::fprintf(console.out, "%s  %-24s %s%s\n", name.c_str(), device.path.c_str(),
                     verdict.c_str(), from.c_str());
        result.ports.push_back(
            {name, device.path, SourceWord(device.source), {}, StateWord(probe.state), verdict});
    }
    const std::vector<FoundDevice> found = FindSerialDevices(DEV);
    std::fprintf(console.out, "\nserial devices:%s\n", found.empty() ? " none found" : "");
    for (const FoundDevice& device : found) {
        const std::string port = PortOf(options.devices, device.path, device.target);
        const std::string verdict = Verdict(device.path, device.probe);
        const std::string name =
            device.target.empty() ? device.path : device.path + " -> " + device.target;
        std::fprintf(console.out, "  %-22s %s%s\n", name.c_str(), verdict.c_str(),
                     port.empty() ? "" : ("  (" + port + ")").c_str());
        result.serialDevices.push_back(
            {port, device.path, {}, device.target, StateWord(device.probe.state), verdict});
    }
    return EXIT_OK;
}

// The device as it is recorded: a full path, and the stable by-id name of the device where
// there is exactly one.
std::string StableName(const std::string& given) {
    std::string path = given;
    if (path.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    const std::string byId = std::string(DEV) + "/serial/by-id/";
    if (path.compare(0, byId.size(), byId) == 0) return path;  // the stable name already
    const std::string real = RealPath(path);
    if (real.empty()) return path;
    std::string stable;
    for (const FoundDevice& device : FindSerialDevices(DEV)) {
        if (device.target != real) continue;
        if (!stable.empty()) return path;  // two names: neither is the one
        stable = device.path;
    }
    return stable.empty() ? path : stable;
}

int Bind(const CliOptions& options, Console& console, const PortsArguments& arguments,
         PortsResult& result) {
    const bool binding = !arguments.bindPort.empty();
    const std::string& portName = binding ? arguments.bindPort : arguments.unbindPort;
    const int number = PortNumberOf(portName);
    const std::string port = "COM" + std::to_string(number);
    const std::string device = binding ? StableName(arguments.bindDevice) : std::string();
    if (binding) {
        if (std::string problem = BindingDeviceProblem(device); !problem.empty()) {
            PrintError(console, "cannot bind " + port + ": " + problem);
            return EXIT_USAGE;
        }
    }
    const std::string file = PortBindingsPath();
    const PortBindings before = LoadPortBindings(file);
    if (int error = SavePortBinding(file, number, device)) {
        PrintError(console, "cannot record the binding in " + file + ": " + ErrorText(error));
        return EXIT_FILE_ERROR;
    }
    result.binding = BindingReport{port, device, file};
    if (binding) {
        std::fprintf(console.out, "%s is bound to %s%s\n", port.c_str(), device.c_str(),
                     device != arguments.bindDevice && device.rfind(DEV, 0) == 0
                         ? (" (the stable name of " + arguments.bindDevice + ")").c_str()
                         : "");
        const DeviceProbe probe = ProbeDevice(device);
        if (probe.state != DeviceState::Present)
            PrintWarning(console, device + ": " + Verdict(device, probe));
    } else if (before.device[static_cast<size_t>(number - 1)].empty()) {
        std::fprintf(console.out, "%s was not bound; it stands for /dev/ttyS%d\n", port.c_str(),
                     number - 1);
    } else {
        std::fprintf(console.out, "%s is no longer bound; it stands for /dev/ttyS%d\n",
                     port.c_str(), number - 1);
    }
    if (options.devices[static_cast<size_t>(number - 1)].source == PortSource::Environment)
        PrintWarning(console, "KTPROG_" + port + " is set and wins over the binding while it is");
    return EXIT_OK;
}

}  // namespace

int RunPorts(const CliOptions& options, Console& console, const PortsArguments& arguments,
             PortsResult& result) {
    if (!arguments.bindPort.empty() || !arguments.unbindPort.empty())
        return Bind(options, console, arguments, result);
    return ListPorts(options, console, result);
}
