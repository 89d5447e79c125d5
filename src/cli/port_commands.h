// `ports`: what COM1..COM4 stand for and every serial device of the computer, each with whether
// it can be used; and the bindings of COM ports to devices the user records once.
#pragma once

#include <string>

#include "cli/cli.h"
#include "link/port_diagnosis.h"

// What `ports` is given: at most one of a binding to record and a port to unbind.
struct PortsArguments {
    std::string bindPort, bindDevice;  // --bind COMn DEVICE
    std::string unbindPort;            // --unbind COMn
};

int RunPorts(const CommandRun& run, const PortsArguments& arguments, PortsResult& result);
// Why --bind or --unbind cannot be as given; empty when it can.
std::string PortsArgumentsProblem(const PortsArguments& arguments);
