// A fuse map: the geometry of its device type, the working fuses (FuseBuffer), the fuses read
// back from a chip (ReadBackBuffer) and the JEDEC fuse checksum of the working fuses. Its owner
// keeps it and passes it to the operations on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>

#include "catalogue/catalogue.h"

constexpr int BUFFER_SIZE = 16384;

struct FuseGeometry {
    int16_t deviceCode = 0;
    int16_t rowLength = 0;
    int16_t rowCount = 0;
    int16_t extraCount = 0;
    int16_t arraySize = 0;   // rowLength * rowCount
    int16_t totalFuses = 0;  // arraySize + extraCount
};

// The geometry of a catalogue type.
FuseGeometry GeometryOf(const DeviceType& type);

// One fuse buffer: BUFFER_SIZE bytes taken from a memory resource, or none.
class FuseBlock {
  public:
    FuseBlock() = default;
    ~FuseBlock() { Free(); }
    FuseBlock(FuseBlock&& other) noexcept;
    FuseBlock& operator=(FuseBlock&& other) noexcept;
    FuseBlock(const FuseBlock&) = delete;
    FuseBlock& operator=(const FuseBlock&) = delete;

    // Takes BUFFER_SIZE zero bytes from `memory` (after giving back any held); false when the
    // memory cannot be had, and the block then holds none.
    bool Allocate(std::pmr::memory_resource* memory);
    void Free();
    explicit operator bool() const { return bytes_ != nullptr; }

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    uint8_t& operator[](size_t n) { return bytes_[n]; }
    const uint8_t& operator[](size_t n) const { return bytes_[n]; }
    uint8_t* begin() { return bytes_; }
    uint8_t* end() { return bytes_ ? bytes_ + BUFFER_SIZE : nullptr; }
    const uint8_t* begin() const { return bytes_; }
    const uint8_t* end() const { return bytes_ ? bytes_ + BUFFER_SIZE : nullptr; }
    size_t size() const { return bytes_ ? BUFFER_SIZE : 0; }

  private:
    uint8_t* bytes_ = nullptr;
    std::pmr::memory_resource* memory_ = nullptr;
};

// A map starts without buffers; AllocateBuffers gives it both, FreeBuffers takes them back.
struct FuseMap {
    // Fuse n at byte n of each buffer.
    FuseBlock FuseBuffer;
    FuseBlock ReadBackBuffer;
    // All 0 until the first SetGeometry.
    FuseGeometry fuseGeometry;
    // The checksum last computed and stored by the map's owner; the high half is always 0.
    uint32_t checksum = 0;
    // The catalogue row whose geometry, fixed fuses and rules the map has; none before the
    // first SetGeometry.
    const DeviceType* type = nullptr;
};

// Both buffers, zero-filled (bytes of value 0), FuseBuffer first, taken from `memory`; false
// when either cannot be had, and the map then holds neither.
bool AllocateBuffers(FuseMap& map,
                     std::pmr::memory_resource* memory = std::pmr::get_default_resource());
// Gives both buffers back; harmless when there are none.
void FreeBuffers(FuseMap& map);

// Every byte of both buffers becomes the character '0'.
void ClearBuffers(FuseMap& map);
// Forces the fixed fuses of `type` into FuseBuffer, then takes the type's geometry and rules.
void SetGeometry(FuseMap& map, const DeviceType& type);
// The same for the selected type.
void SetGeometry(FuseMap& map, const Selection& selection);
// FuseBuffer with the fixed fuses of the map's type (nothing while the map has no type).
void ApplyFixedFuses(FuseMap& map);
// ReadBackBuffer with the fixed fuses where the map's type forces them into a chip read back;
// otherwise left exactly as read.
void ApplyFixedFusesReadBack(FuseMap& map);
// Forces the map's fixed fuses, then returns the JEDEC fuse checksum of fuses 0..totalFuses-1.
uint16_t ComputeChecksum(FuseMap& map);

// The JEDEC fuse checksum (JESD3) of the first `count` fuses of `fuses`: fuse 8k is the least
// significant bit of byte k; only the character '1' counts as set.
uint16_t FuseChecksum(const uint8_t* fuses, uint32_t count);

// How fuse numbers and checksums are written wherever they are shown: a fuse number with at least
// three digits, as the Counter field shows it ("029"); a checksum in four upper-case hexadecimal
// digits ("02DC").
std::string FuseNumberText(unsigned fuse);
std::string ChecksumText(uint16_t checksum);
