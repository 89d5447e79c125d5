#include "catalogue/catalogue.h"

#include <cstdlib>
#include <cstring>

namespace {

const DeviceType ketrovaTypes[] = {
    {"KT5510F", 28, 22, 8, 160, "KT7701"},
    {"KT5520FS", 28, 22, 8, 160, "KT7702"},
    {"KT5530A", 16, 52, 16, 52, "KT7703"},
    {"KT5540F8 (8 PIN)", 15, 52, 16, 52, "KT7704"},
    {"KT5540F14 (14 PIN)", 14, 52, 16, 52, "KT7705"},
    {"KT5520FZ", 28, 22, 8, 160, "KT7706"},
};

}  // namespace

Manufacturer manufacturers[manufacturerCount] = {
    {"KETROVA", 6, 0, ketrovaTypes},
};
int16_t selectedManufacturer = 0;

const uint16_t portBase[portCount] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
int16_t portPresent[portCount] = {1, 1, 1, 1};

const int32_t baudRates[baudCount] = {57600, 28800, 19200, 9600};

LinkSettings linkSettings = {1, 3, 9600};

const char* const modelText = "Model : Ketrova Programmer";
const char* const versionText = "( V2.04 )";
const char* const shortVersionText = "V2.04";

const Manufacturer& SelectedManufacturer() {
    return manufacturers[selectedManufacturer];
}

const DeviceType& SelectedDeviceType() {
    const Manufacturer& m = SelectedManufacturer();
    return m.types[m.selectedType];
}

int16_t SelectedTypeIndex() {
    return SelectedManufacturer().selectedType;
}

int FindDeviceType(const char* text) {
    const Manufacturer& m = SelectedManufacturer();
    for (int i = 0; i < m.typeCount; ++i)
        if (std::strcmp(text, m.types[i].name) == 0) return i;
    if (text[0] >= '0' && text[0] <= '9' && text[1] == '\0') {
        int i = text[0] - '0';
        if (i < m.typeCount) return i;
    }
    return -1;
}

void ResetCatalogue() {
    for (Manufacturer& m : manufacturers) m.selectedType = 0;
    selectedManufacturer = 0;
    for (int16_t& p : portPresent) p = 1;
    linkSettings = {1, 3, 9600};
}
