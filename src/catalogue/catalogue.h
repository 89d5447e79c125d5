// The built-in catalogue: the manufacturer and its device types, the serial ports and the baud
// rates, and the texts kept with them. Constant data; what is selected lives in the values
// below, which their owners keep and pass.
#pragma once

#include <cstdint>

struct DeviceType {
    char name[20];
    int16_t deviceCode;  // sent after the select command; also picks the operation rules
    int16_t rowLength;   // fuses per row of the fuse array
    int16_t rowCount;    // rows of the fuse array
    int16_t extraCount;  // fuses that follow the array
    char adaptorName[8];

    int TotalFuses() const { return rowLength * rowCount + extraCount; }
};

constexpr int16_t maxTypeCount = 6;

struct Manufacturer {
    char name[12];
    int16_t typeCount;
    DeviceType types[maxTypeCount];
};

constexpr int16_t manufacturerCount = 1;
inline constexpr Manufacturer manufacturers[manufacturerCount] = {
    {"KETROVA",
     6,
     {
         {"KT5510F", 28, 22, 8, 160, "KT7701"},
         {"KT5520FS", 28, 22, 8, 160, "KT7702"},
         {"KT5530A", 16, 52, 16, 52, "KT7703"},
         {"KT5540F8 (8 PIN)", 15, 52, 16, 52, "KT7704"},
         {"KT5540F14 (14 PIN)", 14, 52, 16, 52, "KT7705"},
         {"KT5520FZ", 28, 22, 8, 160, "KT7706"},
     }},
};

// The selection: a manufacturer, and for each manufacturer its selected type.
struct Selection {
    int16_t selectedManufacturer = 0;
    int16_t selectedType[manufacturerCount] = {};

    const Manufacturer& SelectedManufacturer() const { return manufacturers[selectedManufacturer]; }
    int16_t SelectedTypeIndex() const { return selectedType[selectedManufacturer]; }
    const DeviceType& SelectedDeviceType() const {
        return SelectedManufacturer().types[SelectedTypeIndex()];
    }
    // Selects type `index` of the selected manufacturer.
    void SelectType(int16_t index) { selectedType[selectedManufacturer] = index; }
};

// Serial ports COM1..COM4: conventional I/O base (shown only) and whether the port can be used.
constexpr int16_t portCount = 4;
inline constexpr uint16_t portBase[portCount] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
struct PortTable {
    int16_t portPresent[portCount] = {1, 1, 1, 1};
};

constexpr int16_t baudCount = 4;
inline constexpr int32_t baudRates[baudCount] = {57600, 28800, 19200, 9600};

struct LinkSettings {
    int16_t portIndex = 1;          // 0 = COM1
    int16_t baudIndex = 3;          // 0 = 57600 ... 3 = 9600
    int32_t activeBaudRate = 9600;  // baudRates[baudIndex], kept for display
};

// Texts kept with the catalogue.
inline constexpr char modelText[] = "Model : Ketrova Programmer";  // first line of the About box
inline constexpr char versionText[] = "( V2.04 )";   // second half of the first main window title
inline constexpr char shortVersionText[] = "V2.04";  // after the program name in the About box

// Looks a type of `manufacturer` up by index text ("0".."5") or exact name; -1 if none.
int FindDeviceType(const Manufacturer& manufacturer, const char* text);
