// What a read-back chip holds next to its map: the differences over the regions the blank check
// and the verify look at, where each fuse sits in the JEDEC file, and the verdict for a
// one-time-programmable chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "operations/chip_differences.h"

namespace {

class ChipDifferences : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(AllocateBuffers(map));
        SelectType(0);
    }
    // A fresh map of type `index`: both buffers cleared, the working map with its fixed fuses,
    // the read-back chip as a blank chip reads back (the fixed fuses it carries too).
    void SelectType(int index) {
        Selection selection;
        selection.SelectType(static_cast<int16_t>(index));
        ClearBuffers(map);
        SetGeometry(map, selection);
        ComputeChecksum(map);
        std::copy(map.FuseBuffer.begin(), map.FuseBuffer.end(), map.ReadBackBuffer.begin());
    }
    void Set(FuseBlock& buffer, std::vector<int> fuses, uint8_t value = FUSE_1) {
        for (int n : fuses) buffer[n] = value;
    }
    FuseMap map;
};

std::vector<int> FusesOf(const std::vector<FuseDifference>& differences) {
    std::vector<int> fuses;
    for (const FuseDifference& d : differences) fuses.push_back(d.fuse);
    return fuses;
}

TEST_F(ChipDifferences, TheVerdictFollowsTheKindOfEveryDifference) {
    struct Case {
        const char* name;
        std::vector<int> chipOnly;  // programmed on the chip, intact in the map
        std::vector<int> mapOnly;   // programmed in the map, intact on the chip
        bool canBeCompleted;
        unsigned programmedNotInMap;
    } cases[] = {
        {"chip 1, map 0", {3, 200}, {}, false, 2},
        {"chip 0, map 1 only", {}, {5, 44, 300}, true, 0},
        {"both", {7}, {8, 9}, false, 1},
        {"none", {}, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectType(0);
        Set(map.ReadBackBuffer, c.chipOnly);
        Set(map.FuseBuffer, c.mapOnly);
        std::vector<FuseDifference> differences = VerifyDifferences(map);
        std::vector<int> expected = c.chipOnly;
        expected.insert(expected.end(), c.mapOnly.begin(), c.mapOnly.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FusesOf(differences), expected);
        for (const FuseDifference& d : differences) {
            bool onChip = std::count(c.chipOnly.begin(), c.chipOnly.end(), d.fuse) > 0;
            EXPECT_EQ(d.chip, onChip ? 1 : 0) << d.fuse;
            EXPECT_EQ(d.map, onChip ? 0 : 1) << d.fuse;
        }
        ChipVerdict verdict = JudgeDifferences(differences);
        EXPECT_EQ(verdict.canBeCompleted, c.canBeCompleted);
        EXPECT_EQ(verdict.programmedNotInMap, c.programmedNotInMap);
    }
}

TEST_F(ChipDifferences, AnUnreadableFuseCannotBeCompleted) {
    map.ReadBackBuffer[10] = 'x';
    std::vector<FuseDifference> differences = VerifyDifferences(map);
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences[0].chip, -1);
    EXPECT_FALSE(JudgeDifferences(differences).canBeCompleted);
}

TEST_F(ChipDifferences, TheVerifyLeavesOutWhatItLeavesOut) {
    // The four fixed fuses after each 76-fuse block of a 22-fuse-row type are not compared.
    Set(map.ReadBackBuffer, {252, 253, 254, 255, 332, 333, 334, 335}, '?');
    EXPECT_TRUE(VerifyDifferences(map).empty());
    // The 52-fuse-row types' fixed fuses are forced into the chip as the verify reads it: a
    // chip that lacks them still matches.
    SelectType(2);
    Set(map.ReadBackBuffer, {51, 103}, FUSE_0);
    EXPECT_TRUE(VerifyDifferences(map).empty());
    Set(map.ReadBackBuffer, {858});
    EXPECT_EQ(FusesOf(VerifyDifferences(map)), std::vector<int>{858});
}

TEST_F(ChipDifferences, ABlankCheckCountsTheProgrammedFusesWhereItLooks) {
    struct Case {
        int type;
        std::vector<int> programmed;
        std::vector<int> found;
    } cases[] = {
        // 22-fuse rows: row 1 is tested up to fuse 29 only; fuse 30 is not looked at.
        {0, {0, 17, 18, 29, 30, 180, 255, 256}, {0, 17, 29, 180, 256}},
        // 52-fuse rows: columns 27 to 46 of each row and the first 27 fuses after the array.
        {2, {26, 27, 46, 47, 79, 832, 858, 859}, {27, 46, 79, 832, 858}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SelectType(c.type);
        Set(map.ReadBackBuffer, c.programmed);
        std::vector<FuseDifference> differences = BlankDifferences(map);
        EXPECT_EQ(FusesOf(differences), c.found);
        for (const FuseDifference& d : differences) {
            EXPECT_EQ(d.chip, 1);
            EXPECT_EQ(d.map, 0);
        }
    }
}

TEST(FusePlaces, ArrayFusesByRowAndColumnExtraFusesOnTheRowAfterTheArray) {
    struct Case {
        int type;
        unsigned fuse;
        int row, column;
    } cases[] = {
        {0, 0, 0, 0},   {0, 21, 0, 21},   {0, 22, 1, 0},    {0, 175, 7, 21},
        {0, 176, 8, 0}, {0, 335, 8, 159}, {2, 831, 15, 51}, {2, 858, 16, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fuse);
        FusePlace place = PlaceOf(builtInCatalogue.manufacturers[0].types[c.type], c.fuse);
        EXPECT_EQ(place.row, c.row);
        EXPECT_EQ(place.column, c.column);
    }
}

}  // namespace
