/*
 * Holds one process-wide fuse map in globals that the functions here share. Both buffers must be
 * allocated before ClearBuffers writes through them, and SetGeometry must run before
 * ComputeChecksum, which takes its fuse count from the stored geometry.
 */
#include "catalogue/fuse_buffer.h"

#include <cstring>
#include <new>

#include "catalogue/catalogue.h"
#include "catalogue/fixed_fuses.h"

FuseGeometry fuseGeometry = {};
uint8_t* FuseBuffer = nullptr;
uint8_t* ReadBackBuffer = nullptr;
uint32_t checksum = 0;

namespace {

bool failFuseAllocation = false;
bool failReadBackAllocation = false;

bool Allocate(uint8_t*& block, bool& fail) {
    // The flag clears itself, so one request fails and the next can succeed.
    if (fail) {
        fail = false;
        return false;
    }
    // A block already held is kept with its contents, so a repeated call succeeds without leaking
    // or zeroing it.
    if (block == nullptr) block = new (std::nothrow) uint8_t[BUFFER_SIZE]();
    return block != nullptr;
}

}  // namespace

bool AllocateFuseBuffer() {
    return Allocate(FuseBuffer, failFuseAllocation);
}
bool AllocateReadBackBuffer() {
    return Allocate(ReadBackBuffer, failReadBackAllocation);
}

void FreeBuffers() {
    delete[] FuseBuffer;
    // Null again, so a second FreeBuffers does nothing and a later Allocate takes a new block.
    FuseBuffer = nullptr;
    delete[] ReadBackBuffer;
    ReadBackBuffer = nullptr;
}

void ClearBuffers() {
    std::memset(FuseBuffer, FUSE_0, BUFFER_SIZE);
    std::memset(ReadBackBuffer, FUSE_0, BUFFER_SIZE);
}

void SetGeometry() {
    ApplyFixedFuses();
    const DeviceType& t = SelectedDeviceType();
    fuseGeometry.deviceCode = t.deviceCode;
    fuseGeometry.rowLength = t.rowLength;
    fuseGeometry.rowCount = t.rowCount;
    fuseGeometry.extraCount = t.extraCount;
    fuseGeometry.arraySize = static_cast<int16_t>(t.rowLength * t.rowCount);
    fuseGeometry.totalFuses = static_cast<int16_t>(fuseGeometry.arraySize + t.extraCount);
}

uint16_t FuseChecksum(const uint8_t* fuses, uint32_t count) {
    uint16_t sum = 0;
    // Fuse n adds 1 << (n % 8), modulo 65536: with fuses 0, 1 and 9 set the sum is 1 + 2 + 2 = 5.
    for (uint32_t n = 0; n < count; ++n)
        if (fuses[n] == FUSE_1) sum = static_cast<uint16_t>(sum + (1u << (n % 8)));
    return sum;
}

uint16_t ComputeChecksum() {
    ApplyFixedFuses();
    return FuseChecksum(FuseBuffer, static_cast<uint16_t>(fuseGeometry.totalFuses));
}

void FailBufferAllocationForTest(bool fuseBuffer, bool readBackBuffer) {
    failFuseAllocation = fuseBuffer;
    failReadBackAllocation = readBackBuffer;
}

void ResetFuseBuffers() {
    FreeBuffers();
    fuseGeometry = {};
    checksum = 0;
    failFuseAllocation = failReadBackAllocation = false;
}
