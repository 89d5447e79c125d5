#include <gtest/gtest.h>

#include <cstring>
#include <memory_resource>
#include <new>
#include <utility>
#include <vector>

#include "catalogue/fuse_map.h"
#include "core_fixture.h"

namespace {

class Checksum : public CoreTest {};

struct ChecksumCase {
    int type;
    bool allSet;
    uint16_t expected;
};

TEST_F(Checksum, BlankAndFullMapsWithTheirFixedFuses) {
    const ChecksumCase cases[] = {
        {0, false, 0x02DC}, {1, false, 0x02DC}, {5, false, 0x02DC}, {2, false, 0x092C},
        {3, false, 0x092C}, {4, false, 0x092C}, {0, true, 0x26D6},  {2, true, 0x3408},
    };
    for (const ChecksumCase& c : cases) {
        SCOPED_TRACE(c.type);
        SelectType(c.type);
        if (c.allSet) std::memset(map.FuseBuffer.data(), FUSE_1, BUFFER_SIZE);
        EXPECT_EQ(ComputeChecksum(map), c.expected);
    }
}

TEST_F(Checksum, FreeFusesCountByTheirBitAndNothingBeyondTheDeviceCounts) {
    uint16_t blank = ComputeChecksum(map);
    map.FuseBuffer[8] = FUSE_1;  // bit 0 of byte 1
    EXPECT_EQ(ComputeChecksum(map), blank + 1);
    map.FuseBuffer[8] = FUSE_0;
    map.FuseBuffer[15] = FUSE_1;  // bit 7 of byte 1
    EXPECT_EQ(ComputeChecksum(map), blank + 128);
    map.FuseBuffer[15] = FUSE_0;
    map.FuseBuffer[336] = FUSE_1;
    map.FuseBuffer[BUFFER_SIZE - 1] = FUSE_1;
    EXPECT_EQ(ComputeChecksum(map), blank);
}

TEST_F(Checksum, OnlyTheCharacterOneCounts) {
    uint16_t blank = ComputeChecksum(map);
    for (uint8_t b : {uint8_t{0}, uint8_t{'.'}, uint8_t{1}, uint8_t{0xFF}, uint8_t{'2'}}) {
        map.FuseBuffer[8] = b;
        EXPECT_EQ(ComputeChecksum(map), blank) << int{b};
    }
}

TEST_F(Checksum, ComputingForcesTheFixedFusesBack) {
    uint16_t blank = ComputeChecksum(map);
    map.FuseBuffer[43] = FUSE_0;  // a fixed 1 of the 22-fuse rows
    EXPECT_EQ(ComputeChecksum(map), blank);
    EXPECT_EQ(map.FuseBuffer[43], FUSE_1);
}

TEST(FuseChecksum, SumsBytesWithWrapAround) {
    // 16384 fuses all set: 2048 bytes of 0xFF = 522240, modulo 65536.
    std::vector<uint8_t> all(BUFFER_SIZE, FUSE_1);
    const uint8_t* fuses = all.data();
    EXPECT_EQ(FuseChecksum(fuses, BUFFER_SIZE), (2048u * 255u) % 65536u);
    // A last incomplete byte is padded with 0.
    EXPECT_EQ(FuseChecksum(fuses, 3), 7);
}

class Buffers : public CoreTest {};

// Gives the first `failAt` - 1 blocks asked for and refuses the rest.
class FailingMemory : public std::pmr::memory_resource {
  public:
    explicit FailingMemory(int failAt) : failAt_(failAt) {}
    int taken = 0;        // blocks asked for
    int outstanding = 0;  // blocks given and not yet given back

  private:
    void* do_allocate(size_t bytes, size_t alignment) override {
        if (++taken >= failAt_) throw std::bad_alloc();
        ++outstanding;
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* p, size_t bytes, size_t alignment) override {
        --outstanding;
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }
    int failAt_;
};

TEST(FuseMaps, AllocationIsZeroFilledAndClearMakesCharacterZero) {
    FuseMap fresh;
    EXPECT_FALSE(fresh.FuseBuffer);  // no buffers until they are had
    ASSERT_TRUE(AllocateBuffers(fresh));
    ASSERT_EQ(fresh.FuseBuffer.size(), size_t{BUFFER_SIZE});
    ASSERT_EQ(fresh.ReadBackBuffer.size(), size_t{BUFFER_SIZE});
    for (int n = 0; n < BUFFER_SIZE; ++n) ASSERT_EQ(fresh.FuseBuffer[n], 0);
    EXPECT_EQ(fresh.fuseGeometry.totalFuses, 0);
    EXPECT_EQ(fresh.checksum, 0u);
    ClearBuffers(fresh);
    for (int n = 0; n < BUFFER_SIZE; ++n) {
        ASSERT_EQ(fresh.FuseBuffer[n], FUSE_0);
        ASSERT_EQ(fresh.ReadBackBuffer[n], FUSE_0);
    }
    FreeBuffers(fresh);
    FreeBuffers(fresh);  // freeing twice is harmless
    EXPECT_FALSE(fresh.FuseBuffer);
    EXPECT_FALSE(fresh.ReadBackBuffer);
}

TEST(FuseMaps, AllocationFailureOfEitherBufferIsReported) {
    // FuseBuffer is taken first, ReadBackBuffer second; a refusal of either fails the map, which
    // then holds neither, and the read-back buffer is not asked for after the first refusal.
    for (int failAt : {1, 2}) {
        SCOPED_TRACE(failAt);
        FailingMemory memory(failAt);
        FuseMap map;
        EXPECT_FALSE(AllocateBuffers(map, &memory));
        EXPECT_EQ(memory.taken, failAt);
        EXPECT_FALSE(map.FuseBuffer);
        EXPECT_FALSE(map.ReadBackBuffer);
        EXPECT_EQ(memory.outstanding, 0);
    }
    FailingMemory enough(3);
    {
        FuseMap map;
        EXPECT_TRUE(AllocateBuffers(map, &enough));
        EXPECT_EQ(enough.outstanding, 2);
    }
    EXPECT_EQ(enough.outstanding, 0) << "a map gives its buffers back when it goes";
}

TEST(FuseMaps, MapsAreIndependentOfEachOther) {
    Selection a, b;
    b.SelectType(2);
    FuseMap first, second;
    for (auto [map, selection] : {std::pair{&first, &a}, std::pair{&second, &b}}) {
        ASSERT_TRUE(AllocateBuffers(*map));
        ClearBuffers(*map);
        SetGeometry(*map, *selection);
    }
    second.FuseBuffer[30] = FUSE_1;  // a free fuse of the 52-fuse rows, bit 6 of byte 3
    EXPECT_EQ(ComputeChecksum(first), 0x02DC);
    EXPECT_EQ(ComputeChecksum(second), 0x092C + 64);
}

TEST_F(Buffers, GeometryChangeKeepsBytesBeyondTheNewDevice) {
    SelectType(2);
    ComputeChecksum(map);
    uint8_t beyond = map.FuseBuffer[883];  // a fixed 0 of the 52-fuse rows' extra part
    map.FuseBuffer[700] = FUSE_1;
    selection.SelectType(0);
    SetGeometry(map, selection);
    EXPECT_EQ(map.fuseGeometry.totalFuses, 336);
    EXPECT_EQ(map.FuseBuffer[700], FUSE_1);
    EXPECT_EQ(map.FuseBuffer[883], beyond);
    uint16_t sum = ComputeChecksum(map);
    map.FuseBuffer[700] = FUSE_0;  // beyond the new device: does not count
    EXPECT_EQ(ComputeChecksum(map), sum);
}

}  // namespace
