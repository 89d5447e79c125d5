// The catalogue: manufacturers and their device types (the built-in one, or a caller's own),
// the serial ports and the baud rates, and the texts kept with them. Constant data; what is
// selected lives in the values below, which their owners keep and pass.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Fuse characters: '0' intact, '1' programmed.
constexpr uint8_t FUSE_0 = '0';
constexpr uint8_t FUSE_1 = '1';

// The fuses every map of a type carries whatever its design: in each row of the array the row's
// number in binary and columns that are always blank or always set; after the array, runs of
// fixed values.
struct FixedFusePattern {
    int16_t blankColumns = 0;     // columns 0 .. blankColumns-1 of every row hold '0'
    int16_t rowNumberColumn = 0;  // the row's number, most significant digit first, in
    int16_t rowNumberWidth = 0;   //   rowNumberWidth columns from rowNumberColumn (0: none)
    int16_t setColumn = -1;       // a column of every row that holds '1'; -1: none
    struct Run {
        int16_t first = 0;             // a fuse after the array
        const char* values = nullptr;  // '0' and '1' from `first` on; null: no run
    };
    Run extraRuns[2];
    // The verify forces the pattern into the chip read back before it compares: the chip holds
    // these fuses, whatever the programmer reports of them.
    bool forcedIntoReadBack = false;
};

// How a program transfer carries the extra fuses: in fuse order as one unit (no passes), or in
// passes of `length` positions, each over a block of extra fuses, carrying one slice of it from
// the map and '0' in the rest of the block, and from `carriedFrom` on the map's fuses in every
// pass. A byte that is not acknowledged drops the rest of its unit: an array row, or a pass.
struct ExtraPasses {
    int16_t count = 0;  // 0: the extra fuses go in fuse order
    int16_t length = 0;
    int16_t carriedFrom = 0;
    struct Pass {
        int16_t block = 0;  // where the block starts, counted from the first extra fuse
        int16_t sliceFirst = 0;
        int16_t sliceEnd = 0;  // one past the slice
    };
    Pass passes[6];
};

// The fuses an operation compares, in the order it compares them: in each row of the array the
// columns from firstColumn up to rowLength - columnsLeftOut, but only the fuses below the row's
// limit where rowLimits is given (fuse numbers, one per row); then runs of extra fuses.
struct ComparedFuses {
    int16_t firstColumn = 0;
    int16_t columnsLeftOut = 0;
    const uint8_t* rowLimits = nullptr;
    struct Run {
        int16_t offset = 0;  // counted from the first extra fuse
        int16_t count = 0;
    };
    Run extraRuns[2];
};

// One row of the catalogue: everything a device type needs, read by generic code.
struct DeviceType {
    char name[20];
    int16_t deviceCode;  // sent after the select command
    int16_t rowLength;   // fuses per row of the fuse array
    int16_t rowCount;    // rows of the fuse array
    int16_t extraCount;  // fuses that follow the array
    char adaptorName[8];
    FixedFusePattern fixedFuses;
    ExtraPasses passes;        // how a program transfer carries the extra fuses
    ComparedFuses blankCheck;  // what the blank check tests for '0'
    ComparedFuses verify;      // what the verify compares with the map

    int TotalFuses() const { return rowLength * rowCount + extraCount; }
};

// The rules two families of types share.
// 22 fuses a row, 8 rows, 160 extra fuses in two blocks of 76 with four fixed fuses after each.
inline constexpr uint8_t BLANK_ROW_LIMITS_22X8[8] = {18, 30, 62, 84, 106, 128, 150, 172};
inline constexpr FixedFusePattern FIXED_22X8 = {0,    18, 4, -1, {{252, "1000"}, {332, "1001"}},
                                                false};
inline constexpr ExtraPasses PASSES_22X8 = {
    6, 80, 76, {{0, 0, 25}, {0, 25, 50}, {0, 50, 76}, {80, 0, 25}, {80, 25, 50}, {80, 50, 76}}};
inline constexpr ComparedFuses BLANK_22X8 = {0, 0, BLANK_ROW_LIMITS_22X8, {{0, 76}, {80, 76}}};
inline constexpr ComparedFuses VERIFY_22X8 = {0, 0, nullptr, {{0, 76}, {80, 76}}};
// 52 fuses a row, 16 rows, 52 extra fuses of which the last 25 are fixed.
inline constexpr FixedFusePattern FIXED_52X16 = {
    27, 47, 4, 51, {{859, "0000000000000000000000000"}, {}}, true};
inline constexpr ExtraPasses IN_ORDER = {};
inline constexpr ComparedFuses BLANK_52X16 = {27, 5, nullptr, {{0, 27}, {}}};
inline constexpr ComparedFuses VERIFY_52X16 = {0, 0, nullptr, {{0, 52}, {}}};

// One manufacturer: its name and its types, in the order lists show them and indexes count
// them. The type table may be of any length (up to the 16-bit selection's 32767 types).
struct Manufacturer {
    const char* name;
    std::span<const DeviceType> types;

    int TypeCount() const { return static_cast<int>(types.size()); }
};

// A catalogue: its manufacturers, each with at least one type, and no type with more fuses than
// a fuse buffer holds (BUFFER_SIZE in fuse_map.h). Constant data; the built-in one is below, and a
// caller may pass one of its own (a test's with a further type) to every Selection it makes,
// keeping it for as long as they live.
struct Catalogue {
    std::span<const Manufacturer> manufacturers;

    int ManufacturerCount() const { return static_cast<int>(manufacturers.size()); }
};

inline constexpr DeviceType ketrovaTypes[] = {
    {"KT5510F", 28, 22, 8, 160, "KT7701", FIXED_22X8, PASSES_22X8, BLANK_22X8, VERIFY_22X8},
    {"KT5520FS", 28, 22, 8, 160, "KT7702", FIXED_22X8, PASSES_22X8, BLANK_22X8, VERIFY_22X8},
    {"KT5530A", 16, 52, 16, 52, "KT7703", FIXED_52X16, IN_ORDER, BLANK_52X16, VERIFY_52X16},
    {"KT5540F8 (8 PIN)", 15, 52, 16, 52, "KT7704", FIXED_52X16, IN_ORDER, BLANK_52X16,
     VERIFY_52X16},
    {"KT5540F14 (14 PIN)", 14, 52, 16, 52, "KT7705", FIXED_52X16, IN_ORDER, BLANK_52X16,
     VERIFY_52X16},
    {"KT5520FZ", 28, 22, 8, 160, "KT7706", FIXED_22X8, PASSES_22X8, BLANK_22X8, VERIFY_22X8},
};
inline constexpr Manufacturer builtInManufacturers[] = {{"KETROVA", ketrovaTypes}};
// The catalogue compiled into the programs: one manufacturer with six types.
inline constexpr Catalogue builtInCatalogue = {builtInManufacturers};

// The selection on a catalogue: a manufacturer, and for each manufacturer its selected type.
// The catalogue is the caller's and outlives the selection.
struct Selection {
    Selection() : Selection(builtInCatalogue) {}
    explicit Selection(const Catalogue& from)
        : catalogue(&from), selectedType(from.manufacturers.size(), 0) {}

    const Catalogue* catalogue;
    int16_t selectedManufacturer = 0;
    std::vector<int16_t> selectedType;  // one per manufacturer of the catalogue

    const Manufacturer& SelectedManufacturer() const {
        return catalogue->manufacturers[selectedManufacturer];
    }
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
// Switches `link` to `rate` where it is one of baudRates (0, or another: kept as it is).
void SelectRate(LinkSettings& link, long rate);

// Texts kept with the catalogue.
inline constexpr char modelText[] = "Model : Ketrova Programmer";  // first line of the About box
inline constexpr char versionText[] = "( V2.04 )";   // second half of the first main window title
inline constexpr char shortVersionText[] = "V2.04";  // after the program name in the About box

// What a text given for a type names: the type, or the types it may have meant.
struct TypeLookup {
    int index = -1;  // the type it names; -1: none
    // Named by none: the types it fits, in the catalogue's order. Several: it is ambiguous
    // ("kt5540f" fits KT5540F8 and KT5540F14); one: a near name, only to be suggested.
    std::vector<int> candidates;

    bool Ambiguous() const { return index < 0 && candidates.size() > 1; }
};
// Looks a type of `manufacturer` up by name or index: the exact name, else the index in decimal
// ("0" up to the type count - 1), else the name in any case, else the name in any case without
// its pin suffix ("kt5540f8" for "KT5540F8 (8 PIN)") where only one type is left, else nothing;
// then the name without its pin suffix and the pin count before it ("kt5540f" for KT5540F8 (8 PIN)
// and KT5540F14 (14 PIN)) gives the candidates.
TypeLookup LookUpDeviceType(const Manufacturer& manufacturer, std::string_view text);
// The same as an index: -1 when none is named, TYPE_AMBIGUOUS when the text fits several types.
constexpr int TYPE_AMBIGUOUS = -2;
int FindDeviceType(const Manufacturer& manufacturer, const char* text);
// How a message names a type for the user to give: without its pin suffix where that names it
// alone ("KT5540F8"), else whole.
std::string ShortTypeName(const Manufacturer& manufacturer, int index);
