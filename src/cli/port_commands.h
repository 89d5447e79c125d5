// `ports`: what COM1..COM4 stand for and every serial device of the computer, each with whether
// it can be used; and the bindings of COM ports to devices the user records once.
#pragma once

#include <string>

#include "cli/cli.h"
#include "link/serial_devices.h"

// What `ports` is given: at most one of a binding to record and a port to unbind.
struct PortsArguments {
    std::string bindPort, bindDevice;  // --bind COMn DEVICE
    std::string unbindPort;            // --unbind COMn
};

int RunPorts(const CliOptions& options, Console& console, const PortsArguments& arguments);

// Why a device cannot be used, with the fix where there is one ("busy: another program holds
// the port; close it and try again").
std::string OpenFailureText(const std::string& path, const DeviceProbe& probe);
