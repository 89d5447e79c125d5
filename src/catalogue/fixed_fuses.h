// The fixed fuses that every fuse map of a type carries (its catalogue row's pattern): the row
// numbers in binary in each row of the array, and fuses that are always blank or always set.
#pragma once

#include <cstdint>

struct DeviceType;

// Forces the fixed fuses of `type` into `buffer`; touches no other byte. (A fuse map's own buffers
// get them through ApplyFixedFuses and ApplyFixedFusesReadBack in fuse_map.h.)
void ApplyFixedFusePattern(uint8_t* buffer, const DeviceType& type);
