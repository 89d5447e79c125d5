/*
 * Checks the checksum and the life of the two buffers through functions that take no map:
 * FuseBuffer, ReadBackBuffer and fuseGeometry are shared by the calls. Computing a checksum also
 * writes to FuseBuffer, since it puts the fixed fuses back first. The order of calls therefore
 * matters in these tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/fuse_buffer.h"
#include "core_fixture.h"

namespace {

class Checksum : public CoreTest {};

struct ChecksumCase {
    int type;
    bool allSet;
    uint16_t expected;
};

TEST_F(Checksum, BlankAndFullMapsWithTheirFixedFuses) {
    // For type 0 the blank sum is the fixed ones alone: each counts 1 << (n % 8), so fuse 43 adds
    // 8 and fuse 64 adds 1, and the fifteen of them make 732, 0x02DC. With all set, 42 bytes of
    // 255 less the 768 of the fixed zeros give 9942, 0x26D6.
    const ChecksumCase cases[] = {
        {0, false, 0x02DC}, {1, false, 0x02DC}, {5, false, 0x02DC}, {2, false, 0x092C},
        {3, false, 0x092C}, {4, false, 0x092C}, {0, true, 0x26D6},  {2, true, 0x3408},
    };
    for (const ChecksumCase& c : cases) {
        SCOPED_TRACE(c.type);
        SelectType(c.type);
        if (c.allSet) std::memset(FuseBuffer, FUSE_1, BUFFER_SIZE);
        EXPECT_EQ(ComputeChecksum(), c.expected);
    }
}

TEST_F(Checksum, FreeFusesCountByTheirBitAndNothingBeyondTheDeviceCounts) {
    uint16_t blank = ComputeChecksum();
    FuseBuffer[8] = FUSE_1;  // bit 0 of byte 1
    EXPECT_EQ(ComputeChecksum(), blank + 1);
    FuseBuffer[8] = FUSE_0;
    FuseBuffer[15] = FUSE_1;  // bit 7 of byte 1
    EXPECT_EQ(ComputeChecksum(), blank + 128);
    FuseBuffer[15] = FUSE_0;
    // Type 0 has fuses 0 to 335, so this is the first one past its end.
    FuseBuffer[336] = FUSE_1;
    FuseBuffer[BUFFER_SIZE - 1] = FUSE_1;
    EXPECT_EQ(ComputeChecksum(), blank);
}

TEST_F(Checksum, OnlyTheCharacterOneCounts) {
    uint16_t blank = ComputeChecksum();
    for (uint8_t b : {uint8_t{0}, uint8_t{'.'}, uint8_t{1}, uint8_t{0xFF}, uint8_t{'2'}}) {
        FuseBuffer[8] = b;
        EXPECT_EQ(ComputeChecksum(), blank) << int{b};
    }
}

TEST_F(Checksum, ComputingForcesTheFixedFusesBack) {
    uint16_t blank = ComputeChecksum();
    FuseBuffer[43] = FUSE_0;  // a fixed 1 of the 22-fuse rows
    // An equal sum alone could mean that fuse 43 was ignored; the next check shows that the buffer
    // itself was mended.
    EXPECT_EQ(ComputeChecksum(), blank);
    EXPECT_EQ(FuseBuffer[43], FUSE_1);
}

TEST(FuseChecksum, SumsBytesWithWrapAround) {
    // 16384 fuses all set: 2048 bytes of 0xFF = 522240, modulo 65536.
    static uint8_t fuses[BUFFER_SIZE];
    std::memset(fuses, FUSE_1, sizeof fuses);
    // The second argument counts fuses, not bytes. The sum keeps 16 bits: 522240 leaves 63488.
    EXPECT_EQ(FuseChecksum(fuses, BUFFER_SIZE), (2048u * 255u) % 65536u);
    // A last incomplete byte is padded with 0.
    EXPECT_EQ(FuseChecksum(fuses, 3), 7);
}

class Buffers : public CoreTest {};

TEST_F(Buffers, AllocationIsZeroFilledAndClearMakesCharacterZero) {
    // Starts without buffers or geometry, so that the zero bytes and the zero fuse count come from
    // the allocation and not from an earlier set-up.
    ResetFuseBuffers();
    ASSERT_TRUE(AllocateFuseBuffer());
    ASSERT_TRUE(AllocateReadBackBuffer());
    for (int n = 0; n < BUFFER_SIZE; ++n) ASSERT_EQ(FuseBuffer[n], 0);
    EXPECT_EQ(fuseGeometry.totalFuses, 0);
    ClearBuffers();
    for (int n = 0; n < BUFFER_SIZE; ++n) {
        ASSERT_EQ(FuseBuffer[n], FUSE_0);
        ASSERT_EQ(ReadBackBuffer[n], FUSE_0);
    }
}

TEST_F(Buffers, AllocationFailureIsReportedPerBuffer) {
    ResetFuseBuffers();
    FailBufferAllocationForTest(false, true);
    EXPECT_TRUE(AllocateFuseBuffer());
    EXPECT_FALSE(AllocateReadBackBuffer());
    EXPECT_EQ(ReadBackBuffer, nullptr);
    FreeBuffers();
    FreeBuffers();  // freeing twice is harmless
    EXPECT_EQ(FuseBuffer, nullptr);
    FailBufferAllocationForTest(true, false);
    EXPECT_FALSE(AllocateFuseBuffer());
}

TEST_F(Buffers, GeometryChangeKeepsBytesBeyondTheNewDevice) {
    SelectType(2);
    ComputeChecksum();
    uint8_t beyond = FuseBuffer[883];  // a fixed 0 of the 52-fuse rows' extra part
    // Fuse 700 is a fixed 0 of type 2 (676 to 702), so a checksum taken before the type changes
    // would undo this.
    FuseBuffer[700] = FUSE_1;
    manufacturers[0].selectedType = 0;
    SetGeometry();
    EXPECT_EQ(fuseGeometry.totalFuses, 336);
    EXPECT_EQ(FuseBuffer[700], FUSE_1);
    EXPECT_EQ(FuseBuffer[883], beyond);
    uint16_t sum = ComputeChecksum();
    FuseBuffer[700] = FUSE_0;  // beyond the new device: does not count
    EXPECT_EQ(ComputeChecksum(), sum);
}

}  // namespace
