/*
 * Checks which fuses the fixed-fuse functions write, and that they leave the others alone. Written
 * fills a buffer with marker bytes, runs the pattern over it and sorts the bytes into ones, zeros
 * and untouched; the table test compares these sets with the lists below. The lists state the
 * patterns a second time, so a change to a pattern has to be made in both places. The other tests
 * cover a map without a type and which of the two buffers is touched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "catalogue/fixed_fuses.h"
#include "catalogue/fuse_map.h"
#include "core_fixture.h"

namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Both ends of a range count, so {40, 42} gives 40, 41 and 42. Overlapping ranges merge in the
// set, which the size checks of the table test would show as a count too small.
std::set<int> Expand(const Ranges& ranges) {
    std::set<int> s;
    for (auto [a, b] : ranges)
        for (int n = a; n <= b; ++n) s.insert(n);
    return s;
}

// The assignments written out as lists, fuse by fuse.
const Ranges patternAOnes = {{43, 43},   {64, 64},   {86, 87},   {107, 107}, {129, 129}, {131, 131},
                             {151, 152}, {173, 175}, {252, 252}, {332, 332}, {335, 335}};
// With the ones above, the last four fuses of a 22-fuse row spell the row number in binary: row 5
// is fuses 110 to 131, and 128 to 131 are 0, 1, 0, 1.
const Ranges patternAZeros = {{18, 21},   {40, 42},   {62, 63},   {65, 65},   {84, 85},
                              {106, 106}, {108, 109}, {128, 128}, {130, 130}, {150, 150},
                              {153, 153}, {172, 172}, {253, 255}, {333, 334}};
// In rows 0 to 15 of 52 fuses, columns 47 to 50 hold the row number and column 51 a 1: row 10
// starts at 520, and 567 to 571 are 1, 0, 1, 0, 1.
const Ranges patternBOnes = {{51, 51},   {102, 103}, {153, 153}, {155, 155}, {205, 207}, {256, 256},
                             {259, 259}, {308, 308}, {310, 311}, {360, 361}, {363, 363}, {412, 415},
                             {463, 463}, {467, 467}, {515, 515}, {518, 519}, {567, 567}, {569, 569},
                             {571, 571}, {619, 619}, {621, 623}, {671, 672}, {675, 675}, {723, 724},
                             {726, 727}, {775, 777}, {779, 779}, {827, 831}};
const Ranges patternBZeros = {
    {0, 26},    {47, 50},   {52, 78},   {99, 101},  {104, 130}, {151, 152}, {154, 154}, {156, 182},
    {203, 204}, {208, 234}, {255, 255}, {257, 258}, {260, 286}, {307, 307}, {309, 309}, {312, 338},
    {359, 359}, {362, 362}, {364, 390}, {411, 411}, {416, 442}, {464, 466}, {468, 494}, {516, 517},
    {520, 546}, {568, 568}, {570, 570}, {572, 598}, {620, 620}, {624, 650}, {673, 674}, {676, 702},
    {725, 725}, {728, 754}, {778, 778}, {780, 806}, {859, 883}};

// Applies the type's pattern over a buffer of marker bytes (to the working map, or to a chip read
// back) and returns what it wrote.
void Written(int type, std::set<int>& ones, std::set<int>& zeros, bool readBack) {
    FuseMap map;
    ASSERT_TRUE(AllocateBuffers(map));
    Selection selection;
    selection.SelectType(static_cast<int16_t>(type));
    SetGeometry(map, selection);
    FuseBlock& buffer = readBack ? map.ReadBackBuffer : map.FuseBuffer;
    // The marker differs from FUSE_0 and FUSE_1, so a fixed 0 that was written can be told from a
    // byte left alone.
    std::memset(buffer.data(), 'x', BUFFER_SIZE);
    if (readBack)
        ApplyFixedFusesReadBack(map);
    else
        ApplyFixedFuses(map);
    // Goes through the whole buffer, not just the type's fuses, so a write past the last fuse is
    // caught too.
    for (int n = 0; n < BUFFER_SIZE; ++n) {
        if (buffer[n] == FUSE_1)
            ones.insert(n);
        else if (buffer[n] == FUSE_0)
            zeros.insert(n);
        else
            ASSERT_EQ(buffer[n], 'x') << n;
    }
}

struct PatternCase {
    int type;
    bool readBack;
    const Ranges* ones;
    const Ranges* zeros;
};

TEST(FixedFuses, AssignmentsEqualTheListsForEveryType) {
    const Ranges none;
    // Types 0 and 5 expect nothing written in the read-back, while types 2 and 4 get the same
    // pattern there as in the working map.
    const PatternCase cases[] = {
        {0, false, &patternAOnes, &patternAZeros},
        {1, false, &patternAOnes, &patternAZeros},
        {5, false, &patternAOnes, &patternAZeros},
        {2, false, &patternBOnes, &patternBZeros},
        {3, false, &patternBOnes, &patternBZeros},
        {4, false, &patternBOnes, &patternBZeros},
        {0, true, &none, &none},
        {5, true, &none, &none},
        {2, true, &patternBOnes, &patternBZeros},
        {4, true, &patternBOnes, &patternBZeros},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.readBack ? " read-back" : ""));
        std::set<int> ones, zeros;
        Written(c.type, ones, zeros, c.readBack);
        EXPECT_EQ(ones, Expand(*c.ones));
        EXPECT_EQ(zeros, Expand(*c.zeros));
    }
    EXPECT_EQ(Expand(patternAOnes).size() + Expand(patternAZeros).size(), 40u);
    EXPECT_EQ(Expand(patternBOnes).size(), 48u);
    EXPECT_EQ(Expand(patternBZeros).size(), 489u);
}

// A map that has no type yet has no fixed fuses.
TEST(FixedFuses, AMapWithoutATypeIsLeftAlone) {
    FuseMap map;
    ASSERT_TRUE(AllocateBuffers(map));
    std::memset(map.FuseBuffer.data(), 'x', BUFFER_SIZE);
    ApplyFixedFuses(map);
    for (int n = 0; n < BUFFER_SIZE; ++n) ASSERT_EQ(map.FuseBuffer[n], 'x') << n;
}

class FixedFusesOnBuffers : public CoreTest {};

TEST_F(FixedFusesOnBuffers, ReadBackOfACode28TypeStaysAsRead) {
    std::memset(map.ReadBackBuffer.data(), '.', BUFFER_SIZE);
    ApplyFixedFusesReadBack(map);
    for (int n = 0; n < BUFFER_SIZE; ++n) ASSERT_EQ(map.ReadBackBuffer[n], '.');
}

TEST_F(FixedFusesOnBuffers, SelectedTypeDecidesWhichBufferPatternApplies) {
    SelectType(3);
    std::memset(map.FuseBuffer.data(), '.', BUFFER_SIZE);
    // Both buffers get the marker, so a pattern that lands in the wrong one shows.
    std::memset(map.ReadBackBuffer.data(), '.', BUFFER_SIZE);
    ApplyFixedFusesReadBack(map);
    EXPECT_EQ(map.FuseBuffer[51], '.');
    EXPECT_EQ(map.ReadBackBuffer[51], FUSE_1);
    EXPECT_EQ(map.ReadBackBuffer[27], '.');
    ApplyFixedFuses(map);
    EXPECT_EQ(map.FuseBuffer[51], FUSE_1);
}

}  // namespace
