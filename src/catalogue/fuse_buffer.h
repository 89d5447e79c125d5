// The two fuse buffers, the active fuse geometry and the JEDEC fuse checksum of the working map.
#pragma once

#include <cstdint>

constexpr int BUFFER_SIZE = 16384;

// Fuse characters: '0' intact, '1' programmed.
constexpr uint8_t FUSE_0 = '0';
constexpr uint8_t FUSE_1 = '1';

struct FuseGeometry {
    int16_t deviceCode;
    int16_t rowLength;
    int16_t rowCount;
    int16_t extraCount;
    int16_t arraySize;   // rowLength * rowCount
    int16_t totalFuses;  // arraySize + extraCount
};
extern FuseGeometry fuseGeometry;

// The working fuse map and the copy read back from a chip; BUFFER_SIZE bytes each, fuse n at
// byte n. Null until allocated at start-up.
extern uint8_t* FuseBuffer;
extern uint8_t* ReadBackBuffer;

// The checksum last computed; the high half is always 0.
extern uint32_t checksum;

// Allocation at start-up, zero-filled (bytes of value 0). Each returns false when the memory
// cannot be had; FreeBuffers releases what was allocated, each block exactly once.
bool AllocateFuseBuffer();
bool AllocateReadBackBuffer();
void FreeBuffers();

// Every byte of both buffers becomes the character '0'.
void ClearBuffers();
// Forces the selected type's fixed fuses into FuseBuffer, then takes the type's geometry.
void SetGeometry();
// Forces the fixed fuses, then returns the JEDEC fuse checksum of fuses 0..totalFuses-1.
uint16_t ComputeChecksum();

// The JEDEC fuse checksum (JESD3) of the first `count` fuses of `fuses`: fuse 8k is the least
// significant bit of byte k; only the character '1' counts as set.
uint16_t FuseChecksum(const uint8_t* fuses, uint32_t count);

// For tests: make the next allocations of the named buffers fail, and put everything of this
// file back to its initial state (buffers freed, geometry and checksum 0).
void FailBufferAllocationForTest(bool fuseBuffer, bool readBackBuffer);
void ResetFuseBuffers();
