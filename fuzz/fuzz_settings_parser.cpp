// Any bytes as the settings file: the selections that come out must stay in their ranges, on a
// present port, and survive being written and read again.
#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Vary which ports the probe found, from the input's length, so the fall-back is exercised.
    PortTable ports;
    unsigned present = static_cast<unsigned>(size % 16);
    for (int i = 0; i < portCount; ++i) ports.portPresent[i] = (present >> i) & 1;
    LinkSettings link;
    Selection selection;

    ApplySettings(ParseSettings(reinterpret_cast<const char*>(data), size), ports, link, selection);

    int16_t port = link.portIndex;
    int16_t manufacturer = selection.selectedManufacturer;
    if (port < 0 || port >= portCount) __builtin_trap();
    if (manufacturer < 0 || manufacturer >= selection.catalogue->ManufacturerCount())
        __builtin_trap();
    int16_t type = selection.SelectedTypeIndex();
    if (type < 0 || type >= selection.SelectedManufacturer().TypeCount()) __builtin_trap();
    if (link.baudIndex < 0 || link.baudIndex >= baudCount) __builtin_trap();
    if (present != 0 && !ports.portPresent[port]) __builtin_trap();

    std::string text = FormatSettings(link, selection);
    ParsedSettings again = ParseSettings(text.data(), text.size());
    if (again.count != 4 || again.values[0] != port || again.values[1] != manufacturer ||
        again.values[2] != type || again.values[3] != link.baudIndex)
        __builtin_trap();
    return 0;
}
