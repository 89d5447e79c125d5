// The fixed fuses that every fuse map of a type carries: the row numbers in binary in each row
// of the array, and fuses that are always blank or always set.
#pragma once

#include <cstdint>

struct FuseMap;

// Forces the fixed fuses of device type `typeIndex` into `buffer` (types 0, 1, 5: pattern A;
// 2, 3, 4: pattern B; any other index: nothing). Touches no other byte.
void ApplyFixedFusePattern(uint8_t* buffer, int typeIndex);
// The same with only pattern B (types 2, 3, 4); nothing for any other type.
void ApplyFixedFusePatternB(uint8_t* buffer, int typeIndex);

// FuseBuffer with the pattern of the map's type.
void ApplyFixedFuses(FuseMap& map);
// ReadBackBuffer with pattern B when the map's type uses it; otherwise left exactly as read.
void ApplyFixedFusesReadBack(FuseMap& map);
