#include <gtest/gtest.h>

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
    for (const char* text : {"6", "-1", "kt5510f", "KT5510", "", "10", "KT5510F "})
        EXPECT_EQ(FindDeviceType(manufacturers[0], text), -1) << text;
}

}  // namespace
