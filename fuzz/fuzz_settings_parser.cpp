// Any bytes as the settings file: the selections that come out must stay in their ranges, on a
// present port, and survive being written and read again.
#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"
#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetCatalogue();
    // Vary which ports the probe found, from the input's length, so the fall-back is exercised.
    unsigned present = static_cast<unsigned>(size % 16);
    for (int i = 0; i < portCount; ++i) portPresent[i] = (present >> i) & 1;

    ApplySettings(ParseSettings(reinterpret_cast<const char*>(data), size));

    int16_t port = linkSettings.portIndex;
    int16_t type = SelectedManufacturer().selectedType;
    if (port < 0 || port >= portCount) __builtin_trap();
    if (selectedManufacturer < 0 || selectedManufacturer >= manufacturerCount) __builtin_trap();
    if (type < 0 || type >= SelectedManufacturer().typeCount) __builtin_trap();
    if (linkSettings.baudIndex < 0 || linkSettings.baudIndex >= baudCount) __builtin_trap();
    if (present != 0 && !portPresent[port]) __builtin_trap();

    std::string text = FormatSettings();
    ParsedSettings again = ParseSettings(text.data(), text.size());
    if (again.count != 4 || again.values[0] != port || again.values[1] != selectedManufacturer ||
        again.values[2] != type || again.values[3] != linkSettings.baudIndex)
        __builtin_trap();
    return 0;
}
