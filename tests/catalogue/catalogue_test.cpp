#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
    ASSERT_EQ(manufacturers[0].typeCount, 6);
    EXPECT_STREQ(manufacturers[0].name, "KETROVA");
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expectedTypes[i].name);
        SelectType(i);
        const DeviceType& t = selection.SelectedDeviceType();
        EXPECT_STREQ(t.name, expectedTypes[i].name);
        EXPECT_STREQ(t.adaptorName, expectedTypes[i].adaptor);
        EXPECT_EQ(map.fuseGeometry.deviceCode, expectedTypes[i].deviceCode);
        EXPECT_EQ(map.fuseGeometry.arraySize, expectedTypes[i].arraySize);
        EXPECT_EQ(map.fuseGeometry.totalFuses, expectedTypes[i].totalFuses);
        EXPECT_EQ(FindDeviceType(manufacturers[0], expectedTypes[i].name), i);
        EXPECT_EQ(FindDeviceType(manufacturers[0], std::to_string(i).c_str()), i);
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
    for (const char* text : {"6", "-1", "KT5510", "", "10", "KT5510F ", "KT5540F", "(8 PIN)",
                             "KT5540F8 (14 PIN)", "kt5540f8 (8"})
        EXPECT_EQ(FindDeviceType(manufacturers[0], text), -1) << text;
}

// A name in any case, and without its pin suffix where that leaves one type.
TEST(Catalogue, FindDeviceTypeTakesANameInAnyCaseAndWithoutItsPinSuffix) {
    struct Case {
        const char* text;
        int index;
    } cases[] = {{"kt5510f", 0},  {"Kt5520Fs", 1},  {"kt5540f8 (8 pin)", 3},  {"KT5540F8", 3},
                 {"kt5540f8", 3}, {"kt5540f14", 4}, {"KT5540F14 (14 PIN)", 4}};
    for (const Case& c : cases)
        EXPECT_EQ(FindDeviceType(manufacturers[0], c.text), c.index) << c.text;

    // Two types that differ only in their pin suffix: the name alone is none of them.
    Manufacturer twins = manufacturers[0];
    std::snprintf(twins.types[3].name, sizeof twins.types[3].name, "KT5540F (8 PIN)");
    std::snprintf(twins.types[4].name, sizeof twins.types[4].name, "KT5540F (14 PIN)");
    EXPECT_EQ(FindDeviceType(twins, "kt5540f"), TYPE_AMBIGUOUS);
    EXPECT_EQ(FindDeviceType(twins, "KT5540F (14 pin)"), 4);
    // The exact name wins over a name that is the same in another case.
    std::snprintf(twins.types[5].name, sizeof twins.types[5].name, "kt5510f");
    EXPECT_EQ(FindDeviceType(twins, "kt5510f"), 5);
    EXPECT_EQ(FindDeviceType(twins, "KT5510f"), TYPE_AMBIGUOUS);
}

}  // namespace
