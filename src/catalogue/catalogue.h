// The built-in catalogue: the manufacturer and its device types, the serial ports and the baud
// rates, and the selection fields that the rest of the program reads.
#pragma once

#include <cstdint>

struct DeviceType {
    const char* name;
    int16_t deviceCode;  // sent after the select command; also picks the operation rules
    int16_t rowLength;   // fuses per row of the fuse array
    int16_t rowCount;    // rows of the fuse array
    int16_t extraCount;  // fuses that follow the array
    const char* adaptorName;
};

struct Manufacturer {
    const char* name;
    int16_t typeCount;
    int16_t selectedType;  // index of its currently selected type
    const DeviceType* types;
};

constexpr int16_t manufacturerCount = 1;
extern Manufacturer manufacturers[manufacturerCount];
extern int16_t selectedManufacturer;

// Serial ports COM1..COM4: conventional I/O base (shown only) and whether the port can be used.
constexpr int16_t portCount = 4;
extern const uint16_t portBase[portCount];
extern int16_t portPresent[portCount];

constexpr int16_t baudCount = 4;
extern const int32_t baudRates[baudCount];

struct LinkSettings {
    int16_t portIndex;       // 0 = COM1
    int16_t baudIndex;       // 0 = 57600 ... 3 = 9600
    int32_t activeBaudRate;  // baudRates[baudIndex], kept for display
};
extern LinkSettings linkSettings;

// Texts kept with the catalogue.
extern const char* const modelText;         // first line of the About box
extern const char* const versionText;       // second half of the first main window title
extern const char* const shortVersionText;  // shown after the program name in the About box

// The selected device type: row selectedType of manufacturer selectedManufacturer.
const Manufacturer& SelectedManufacturer();
const DeviceType& SelectedDeviceType();
int16_t SelectedTypeIndex();

// Looks a type of the selected manufacturer up by index text ("0".."5") or exact name; -1 if none.
int FindDeviceType(const char* text);

// Puts every selection field and portPresent back to its initial value (for tests).
void ResetCatalogue();
