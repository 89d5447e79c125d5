/*
 * Carries changes of the fuse map, the device type, the link and the last comparison to the
 * windows. A method alters the shared fields and then emits a signal, or only emits when the
 * caller has already made the change. Selecting a type ends in UpdateChecksum, which announces
 * both the new sum and the map. The port methods turn an index into text for messages.
 */
#include "desktop/state/program_state.h"

#include <algorithm>
#include <cstdio>

#include "settings/port_bindings.h"

ProgramState::ProgramState(std::pmr::memory_resource* memoryResource) : memory(memoryResource) {}

// The port closes with its line settings given back; the buffers go back to their memory.
ProgramState::~ProgramState() {
    ClosePort(link);
    FreeBuffers(map);
}

void ProgramState::UpdateChecksum() {
    // Without buffers nothing is computed and neither signal goes out.
    if (!map.FuseBuffer) return;
    map.checksum = ComputeChecksum(map);
    emit checksumChanged();
    emit mapChanged();  // the fixed fuses may have been forced back
}

void ProgramState::MapChanged() {
    emit mapChanged();
}

void ProgramState::SelectDeviceType(int16_t manufacturer, int16_t type) {
    selection.selectedManufacturer = manufacturer;
    selection.SelectType(type);
    // The geometry is set before the fill, which takes its length from map.fuseGeometry; the fill
    // precedes UpdateChecksum so that the sum is that of the blank map.
    SetGeometry(map, selection);
    ForgetComparison();   // another type
    ForgetMapRefusals();  // and a blank map
    if (map.FuseBuffer)
        std::fill_n(map.FuseBuffer.data(), std::max<int>(map.fuseGeometry.totalFuses, 0), FUSE_0);
    emit deviceChanged();
    UpdateChecksum();
}

void ProgramState::LinkChanged() {
    emit linkChanged();
}

void ProgramState::KeepComparison(Comparison kept) {
    comparison = std::move(kept);
    emit comparisonChanged();
}

// scrapFuses is cleared in every case, but the signal goes out only if there were differences to
// drop.
void ProgramState::ForgetComparison() {
    comparison.scrapFuses.clear();
    if (comparison.differences.empty()) return;
    comparison.differences.clear();
    emit comparisonChanged();
}

std::string ProgramState::PortName() const {
    return "COM" + std::to_string(linkSettings.portIndex + 1);
}

// portIndex counts from 0, so 1 gives COM2; an index outside 0 to portCount - 1 gives an empty
// text.
std::string ProgramState::PortWithDevice(int16_t portIndex) const {
    if (portIndex < 0 || portIndex >= portCount) return "";
    return "COM" + std::to_string(portIndex + 1) + " (" +
           portDevices[static_cast<size_t>(portIndex)].path + ")";
}

void ProgramState::LoadPortDevices() {
    portDevices = ResolvePortDevices(LoadUserPortBindings("ktprog", stderr));
}

std::string ProgramState::PortDeviceText(int16_t portIndex) const {
    if (portIndex < 0 || portIndex >= portCount) return "";
    const PortDevice& device = portDevices[static_cast<size_t>(portIndex)];
    const std::string port = "COM" + std::to_string(portIndex + 1);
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
