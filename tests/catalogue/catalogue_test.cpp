#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "core_fixture.h"

namespace {

struct TypeRow {
    const char* name;
    int deviceCode;
    const char* adaptor;
    int arraySize;
    int totalFuses;
};

const TypeRow expectedTypes[] = {
    {"KT5510F", 28, "KT7701", 176, 336},
    {"KT5520FS", 28, "KT7702", 176, 336},
    {"KT5530A", 16, "KT7703", 832, 884},
    {"KT5540F8 (8 PIN)", 15, "KT7704", 832, 884},
    {"KT5540F14 (14 PIN)", 14, "KT7705", 832, 884},
    {"KT5520FZ", 28, "KT7706", 176, 336},
};

class CatalogueTypes : public CoreTest {};

TEST_F(CatalogueTypes, EachTypeGivesItsNameCodeAdaptorAndGeometry) {
    const Manufacturer& ketrova = builtInCatalogue.manufacturers[0];
    ASSERT_EQ(builtInCatalogue.ManufacturerCount(), 1);
    ASSERT_EQ(ketrova.TypeCount(), 6);
    EXPECT_STREQ(ketrova.name, "KETROVA");
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expectedTypes[i].name);
        SelectType(i);
        const DeviceType& t = selection.SelectedDeviceType();
        EXPECT_STREQ(t.name, expectedTypes[i].name);
        EXPECT_STREQ(t.adaptorName, expectedTypes[i].adaptor);
        EXPECT_EQ(map.fuseGeometry.deviceCode, expectedTypes[i].deviceCode);
        EXPECT_EQ(map.fuseGeometry.arraySize, expectedTypes[i].arraySize);
        EXPECT_EQ(map.fuseGeometry.totalFuses, expectedTypes[i].totalFuses);
        EXPECT_EQ(FindDeviceType(ketrova, expectedTypes[i].name), i);
        EXPECT_EQ(FindDeviceType(ketrova, std::to_string(i).c_str()), i);
    }
}

TEST(Catalogue, InitialSelectionAndTables) {
    LinkSettings linkSettings;
    Selection selection;
    PortTable ports;
    EXPECT_EQ(linkSettings.portIndex, 1);
    EXPECT_EQ(linkSettings.baudIndex, 3);
    EXPECT_EQ(linkSettings.activeBaudRate, 9600);
    EXPECT_EQ(selection.selectedManufacturer, 0);
    EXPECT_EQ(selection.SelectedTypeIndex(), 0);
    EXPECT_STREQ(selection.SelectedDeviceType().name, "KT5510F");
    const int32_t rates[] = {57600, 28800, 19200, 9600};
    const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(baudRates[i], rates[i]);
        EXPECT_EQ(portBase[i], bases[i]);
        EXPECT_EQ(ports.portPresent[i], 1);
    }
}

TEST(Catalogue, FindDeviceTypeRejectsWhatIsNoType) {
    for (const char* text : {"6", "-1", "+1", "1 ", "0x1", "KT5510", "", "10", "99999999999",
                             "KT5510F ", "(8 PIN)", "KT5540F8 (14 PIN)", "kt5540f8 (8", "kt55"})
        EXPECT_EQ(FindDeviceType(builtInCatalogue.manufacturers[0], text), -1) << text;
}

// A name in any case, and without its pin suffix where that leaves one type.
TEST(Catalogue, FindDeviceTypeTakesANameInAnyCaseAndWithoutItsPinSuffix) {
    struct Case {
        const char* text;
        int index;
    } cases[] = {{"kt5510f", 0},  {"Kt5520Fs", 1},  {"kt5540f8 (8 pin)", 3},  {"KT5540F8", 3},
                 {"kt5540f8", 3}, {"kt5540f14", 4}, {"KT5540F14 (14 PIN)", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(FindDeviceType(builtInCatalogue.manufacturers[0], c.text), c.index) << c.text;

    // Two types that differ only in their pin suffix: the name alone is none of them.
    std::vector<DeviceType> types(std::begin(ketrovaTypes), std::end(ketrovaTypes));
    const Manufacturer twins{"KETROVA", types};
    std::snprintf(types[3].name, sizeof types[3].name, "KT5540F (8 PIN)");
    std::snprintf(types[4].name, sizeof types[4].name, "KT5540F (14 PIN)");
    EXPECT_EQ(FindDeviceType(twins, "kt5540f"), TYPE_AMBIGUOUS);
    EXPECT_EQ(FindDeviceType(twins, "KT5540F (14 pin)"), 4);
    // The exact name wins over a name that is the same in another case.
    std::snprintf(types[5].name, sizeof types[5].name, "kt5510f");
    EXPECT_EQ(FindDeviceType(twins, "kt5510f"), 5);
    EXPECT_EQ(FindDeviceType(twins, "KT5510f"), TYPE_AMBIGUOUS);
}

// A name without its pin count fits every type of that name: it is ambiguous, and the lookup says
// which types it fits; fitting one type, it is only a near name, suggested but not taken.
TEST(Catalogue, ANameWithoutItsPinCountFitsTheTypesOfThatName) {
    const Manufacturer& ketrova = builtInCatalogue.manufacturers[0];
    for (const char* text : {"kt5540f", "KT5540F"}) {
        const TypeLookup lookup = LookUpDeviceType(ketrova, text);
        EXPECT_TRUE(lookup.Ambiguous()) << text;
        EXPECT_EQ(lookup.candidates, (std::vector<int>{3, 4})) << text;
        EXPECT_EQ(FindDeviceType(ketrova, text), TYPE_AMBIGUOUS) << text;
    }
    EXPECT_EQ(ShortTypeName(ketrova, 3), "KT5540F8");
    EXPECT_EQ(ShortTypeName(ketrova, 4), "KT5540F14");
    EXPECT_EQ(ShortTypeName(ketrova, 0), "KT5510F");
    EXPECT_TRUE(LookUpDeviceType(ketrova, "kt55").candidates.empty());

    std::vector<DeviceType> types(std::begin(ketrovaTypes), std::end(ketrovaTypes));
    types.push_back({"KT5560F20 (20 PIN)", 13, 52, 16, 52, "KT7707", FIXED_52X16, IN_ORDER,
                     BLANK_52X16, VERIFY_52X16});
    const Manufacturer seven{"KETROVA", types};
    const TypeLookup near = LookUpDeviceType(seven, "kt5560f");
    EXPECT_EQ(near.index, -1);
    EXPECT_FALSE(near.Ambiguous());
    EXPECT_EQ(near.candidates, std::vector<int>{6});

    // Two types that differ only in their pin suffix are named whole.
    std::snprintf(types[3].name, sizeof types[3].name, "KT5540F (8 PIN)");
    std::snprintf(types[4].name, sizeof types[4].name, "KT5540F (14 PIN)");
    EXPECT_EQ(ShortTypeName(seven, 3), "KT5540F (8 PIN)");
    EXPECT_EQ(LookUpDeviceType(seven, "kt5540f").candidates, (std::vector<int>{3, 4}));
}

// A catalogue of the caller's own: the built-in types and a seventh one after them.
class SevenTypes : public ::testing::Test {
  protected:
    std::vector<DeviceType> types = SevenTypeTable();
    const Manufacturer maker{"KETROVA", types};
    const Catalogue catalogue{std::span<const Manufacturer>(&maker, 1)};

    static std::vector<DeviceType> SevenTypeTable() {
        std::vector<DeviceType> table(std::begin(ketrovaTypes), std::end(ketrovaTypes));
        table.push_back({"KT5560F20 (20 PIN)", 13, 52, 16, 52, "KT7707", FIXED_52X16, IN_ORDER,
                         BLANK_52X16, VERIFY_52X16});
        return table;
    }
};

// The seventh type is found as the built-in ones are: by index, by name, in any case, without
// its pin suffix; and nothing past it is.
TEST_F(SevenTypes, TheLookupSeesTheSeventhTypeAsTheBuiltInOnes) {
    struct Case {
        const char* text;
        int index;
    } cases[] = {{"6", 6},
                 {"KT5560F20 (20 PIN)", 6},
                 {"kt5560f20 (20 pin)", 6},
                 {"kt5560f20", 6},
                 {"0", 0},
                 {"kt5540f8", 3},
                 {"7", -1},
                 {"KT5560F", -1}};
    for (const Case& c : cases) EXPECT_EQ(FindDeviceType(maker, c.text), c.index) << c.text;
    EXPECT_EQ(FindDeviceType(builtInCatalogue.manufacturers[0], "6"), -1);
    EXPECT_EQ(FindDeviceType(builtInCatalogue.manufacturers[0], "kt5560f20"), -1);
}

// A selection made on the catalogue selects the seventh type, and a fuse map takes its geometry.
TEST_F(SevenTypes, ASelectionOnTheCatalogueSelectsTheSeventhType) {
    Selection selection(catalogue);
    EXPECT_EQ(selection.catalogue, &catalogue);
    EXPECT_STREQ(selection.SelectedDeviceType().name, "KT5510F");
    selection.SelectType(static_cast<int16_t>(FindDeviceType(maker, "kt5560f20")));
    EXPECT_EQ(selection.SelectedTypeIndex(), 6);
    EXPECT_EQ(&selection.SelectedDeviceType(), &types[6]);
    FuseMap map;
    ASSERT_TRUE(AllocateBuffers(map));
    ClearBuffers(map);
    SetGeometry(map, selection);
    EXPECT_EQ(map.fuseGeometry.deviceCode, 13);
    EXPECT_EQ(map.fuseGeometry.totalFuses, 884);
    EXPECT_EQ(map.type, &types[6]);
}

// Indexes of more than one digit, in a catalogue of twelve types.
TEST(Catalogue, IndexesGoAsFarAsTheTypes) {
    std::vector<DeviceType> types;
    for (int i = 0; i < 12; ++i) {
        DeviceType t = ketrovaTypes[0];
        std::snprintf(t.name, sizeof t.name, "TYPE%c", 'A' + i);
        types.push_back(t);
    }
    const Manufacturer twelve{"MANY", types};
    EXPECT_EQ(twelve.TypeCount(), 12);
    EXPECT_EQ(FindDeviceType(twelve, "11"), 11);
    EXPECT_EQ(FindDeviceType(twelve, "10"), 10);
    EXPECT_EQ(FindDeviceType(twelve, "12"), -1);
    EXPECT_EQ(FindDeviceType(twelve, "typel"), 11);
}

}  // namespace
