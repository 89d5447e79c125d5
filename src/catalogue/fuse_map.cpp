/*
 * Carries a fuse map through its life. AllocateBuffers fills both blocks from one memory resource,
 * SetGeometry records the type and its sizes, and the fixed fuses and the checksum then work from
 * that record. A FuseBlock owns its bytes and remembers the resource they came from, so that they
 * go back to the same one.
 */
#include "catalogue/fuse_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "catalogue/fixed_fuses.h"

FuseGeometry GeometryOf(const DeviceType& t) {
    FuseGeometry g;
    g.deviceCode = t.deviceCode;
    g.rowLength = t.rowLength;
    g.rowCount = t.rowCount;
    g.extraCount = t.extraCount;
    g.arraySize = static_cast<int16_t>(t.rowLength * t.rowCount);
    g.totalFuses = static_cast<int16_t>(g.arraySize + t.extraCount);
    return g;
}

// The source is left without bytes, so its destructor gives nothing back and the block has one
// owner.
FuseBlock::FuseBlock(FuseBlock&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), memory_(other.memory_) {}

FuseBlock& FuseBlock::operator=(FuseBlock&& other) noexcept {
    if (this != &other) {
        // The bytes held so far must go back while memory_ still names their own resource.
        Free();
        bytes_ = std::exchange(other.bytes_, nullptr);
        memory_ = other.memory_;
    }
    return *this;
}

bool FuseBlock::Allocate(std::pmr::memory_resource* memory) {
    Free();
    try {
        bytes_ = static_cast<uint8_t*>(memory->allocate(BUFFER_SIZE, alignof(uint8_t)));
    } catch (const std::bad_alloc&) {
        // Free has already set bytes_ to null, so the block is empty here.
        return false;
    }
    memory_ = memory;
    std::memset(bytes_, 0, BUFFER_SIZE);
    return true;
}

void FuseBlock::Free() {
    if (bytes_) memory_->deallocate(bytes_, BUFFER_SIZE, alignof(uint8_t));
    bytes_ = nullptr;
}

bool AllocateBuffers(FuseMap& map, std::pmr::memory_resource* memory) {
    // If the second allocation fails, FreeBuffers gives back the first, so a map has both buffers
    // or neither.
    if (map.FuseBuffer.Allocate(memory) && map.ReadBackBuffer.Allocate(memory)) return true;
    FreeBuffers(map);
    return false;
}

void FreeBuffers(FuseMap& map) {
    map.FuseBuffer.Free();
    map.ReadBackBuffer.Free();
}

void ClearBuffers(FuseMap& map) {
    // An empty block has null for both ends, so nothing is written.
    std::fill(map.FuseBuffer.begin(), map.FuseBuffer.end(), FUSE_0);
    std::fill(map.ReadBackBuffer.begin(), map.ReadBackBuffer.end(), FUSE_0);
}

void SetGeometry(FuseMap& map, const DeviceType& type) {
    // Set first, because ApplyFixedFuses takes the pattern from map.type.
    map.type = &type;
    ApplyFixedFuses(map);
    map.fuseGeometry = GeometryOf(type);
}

void SetGeometry(FuseMap& map, const Selection& selection) {
    SetGeometry(map, selection.SelectedDeviceType());
}

void ApplyFixedFuses(FuseMap& map) {
    if (map.type) ApplyFixedFusePattern(map.FuseBuffer.data(), *map.type);
}

void ApplyFixedFusesReadBack(FuseMap& map) {
    if (map.type && map.type->fixedFuses.forcedIntoReadBack)
        ApplyFixedFusePattern(map.ReadBackBuffer.data(), *map.type);
}

uint16_t FuseChecksum(const uint8_t* fuses, uint32_t count) {
    uint16_t sum = 0;
    for (uint32_t n = 0; n < count; ++n)
        if (fuses[n] == FUSE_1) sum = static_cast<uint16_t>(sum + (1u << (n % 8)));
    return sum;
}

uint16_t ComputeChecksum(FuseMap& map) {
    // This changes FuseBuffer, so the sum covers the fixed fuses even if they were edited.
    ApplyFixedFuses(map);
    return FuseChecksum(map.FuseBuffer.data(), static_cast<uint16_t>(map.fuseGeometry.totalFuses));
}

std::string FuseNumberText(unsigned fuse) {
    char text[16];
    // The width is a minimum: 29 gives "029" and 1234 stays "1234".
    const int n = std::snprintf(text, sizeof text, "%03u", fuse);
    return std::string(text, static_cast<size_t>(n));
}

std::string ChecksumText(uint16_t checksum) {
    char text[8];
    const int n = std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(checksum));
    return std::string(text, static_cast<size_t>(n));
}
