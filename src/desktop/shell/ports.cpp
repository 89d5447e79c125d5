// What COM1..COM4 stand for, and the port the settings file keeps.
#include <cstdio>
#include <string>

#include "desktop/shell/desktop.h"
#include "settings/port_bindings.h"

// StartInstance runs this before ProbePorts and TellOfStandIn, which both read app.portDevices.
void LoadPortDevices() {
    app.portDevices = ResolvePortDevices(LoadUserPortBindings("ktprog", stderr));
}

// portNumber counts from 1, so 2 reads portDevices[1]; callers must pass 1 to portCount, as the
// index is used unchecked.
std::string PortDeviceText(int portNumber) {
    const PortDevice& device = app.portDevices[static_cast<size_t>(portNumber - 1)];
    const std::string port = "COM" + std::to_string(portNumber);
    switch (device.source) {
        case PortSource::Bound:
            return port + ": " + device.path + " (bound with ktprog-cli ports --bind)";
        case PortSource::Environment:
            return port + ": " + device.path + " (from KTPROG_" + port + ")";
        case PortSource::Standard:
            break;
    }
    return port + ": " + device.path;
}

// Once the two indices are equal, StandInText returns an empty text and Shutdown saves the port in
// force.
void KeepPortInForce() {
    app.keptPort = app.linkSettings.portIndex;
}

std::string StandInText() {
    const int16_t kept = app.keptPort;
    const int16_t inForce = app.linkSettings.portIndex;
    if (kept == inForce || kept < 0 || kept >= portCount) return "";
    const std::string keptName = "COM" + std::to_string(kept + 1);
    const std::string device = app.portDevices[static_cast<size_t>(kept)].path;
    const std::string why = app.keptPortTrouble.empty() ? "" : " (" + app.keptPortTrouble + ")";
    return keptName + ", the port in the settings, could not be used at start-up" + why + ": COM" +
           std::to_string(inForce + 1) + " stands in for it until the program ends.\n" + keptName +
           " stays in the settings and waits for its device, " + device + ".";
}
