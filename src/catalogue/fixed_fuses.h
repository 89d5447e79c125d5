// The fixed fuses that every fuse map of a type carries (its catalogue row's pattern): the row
// numbers in binary in each row of the array, and fuses that are always blank or always set.
#pragma once

#include <cstdint>

struct DeviceType;
struct FuseMap;

// Forces the fixed fuses of `type` into `buffer`; touches no other byte.
void ApplyFixedFusePattern(uint8_t* buffer, const DeviceType& type);
// FuseBuffer with the pattern of the map's type (nothing while the map has no type).
void ApplyFixedFuses(FuseMap& map);
// ReadBackBuffer with the pattern where the map's type forces it into a chip read back;
// otherwise left exactly as read.
void ApplyFixedFusesReadBack(FuseMap& map);
