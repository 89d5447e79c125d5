#include "catalogue/fixed_fuses.h"

#include "catalogue/fuse_map.h"

namespace {

uint8_t Bit(int value, int bit) {
    return ((value >> bit) & 1) ? FUSE_1 : FUSE_0;
}

// Pattern A: 22 fuses a row, 8 rows; columns 18..21 hold the row number (MSB first); the four
// fuses after each block of 76 extra fuses hold 1000 and 1001.
void PatternA(uint8_t* b) {
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 4; ++i) b[r * 22 + 18 + i] = Bit(r, 3 - i);
    const uint8_t tail0[4] = {FUSE_1, FUSE_0, FUSE_0, FUSE_0};
    const uint8_t tail1[4] = {FUSE_1, FUSE_0, FUSE_0, FUSE_1};
    for (int i = 0; i < 4; ++i) {
        b[252 + i] = tail0[i];
        b[332 + i] = tail1[i];
    }
}

// Pattern B: 52 fuses a row, 16 rows; columns 0..26 blank, 47..50 the row number (MSB first),
// column 51 set; extra fuses 859..883 blank.
void PatternB(uint8_t* b) {
    for (int r = 0; r < 16; ++r) {
        uint8_t* row = b + r * 52;
        for (int c = 0; c <= 26; ++c) row[c] = FUSE_0;
        for (int i = 0; i < 4; ++i) row[47 + i] = Bit(r, 3 - i);
        row[51] = FUSE_1;
    }
    for (int n = 859; n <= 883; ++n) b[n] = FUSE_0;
}

bool UsesPatternA(int typeIndex) {
    return typeIndex == 0 || typeIndex == 1 || typeIndex == 5;
}
bool UsesPatternB(int typeIndex) {
    return typeIndex >= 2 && typeIndex <= 4;
}

}  // namespace

void ApplyFixedFusePattern(uint8_t* buffer, int typeIndex) {
    if (UsesPatternA(typeIndex)) PatternA(buffer);
    ApplyFixedFusePatternB(buffer, typeIndex);
}

void ApplyFixedFusePatternB(uint8_t* buffer, int typeIndex) {
    if (UsesPatternB(typeIndex)) PatternB(buffer);
}

void ApplyFixedFuses(FuseMap& map) {
    ApplyFixedFusePattern(map.FuseBuffer.data(), map.typeIndex);
}

void ApplyFixedFusesReadBack(FuseMap& map) {
    ApplyFixedFusePatternB(map.ReadBackBuffer.data(), map.typeIndex);
}
