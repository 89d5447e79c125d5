#include "operations/chip_differences.h"

#include <algorithm>

#include "catalogue/fixed_fuses.h"
#include "catalogue/fuse_map.h"

namespace {

constexpr int16_t CODE_PASSES = 28;  // the device code whose extra fuses go in six passes
constexpr int PASS_LENGTH = 80;
constexpr int BLOCK_FUSES = 76;  // extra fuses per block; the four after each block are fixed

// Device code 28: per array row, the first fuse index not tested by the blank check.
constexpr uint8_t blankRowLimits[] = {18, 30, 62, 84, 106, 128, 150, 172};
constexpr int BLANK_ROWS = sizeof blankRowLimits;
// Other codes: the columns of each row and the extra fuses the blank check tests.
constexpr int BLANK_FIRST_COLUMN = 27;
constexpr int BLANK_COLUMNS_LEFT_OUT_AT_END = 5;
constexpr int BLANK_EXTRA_FUSES = 27;

uint16_t Fuse(int n) {
    return static_cast<uint16_t>(n);
}

// The fuses of the two 76-fuse blocks after the array (code 28), without the four after each.
void AppendBlocks(const FuseGeometry& g, std::vector<uint16_t>& fuses) {
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < BLOCK_FUSES; ++k)
            fuses.push_back(Fuse(g.arraySize + PASS_LENGTH * b + k));
}

}  // namespace

std::vector<uint16_t> BlankCheckRegion(const FuseGeometry& g) {
    std::vector<uint16_t> fuses;
    if (g.deviceCode == CODE_PASSES) {
        for (int j = 0; j < g.rowCount && j < BLANK_ROWS; ++j)
            for (int k = 0; k < g.rowLength; ++k) {
                int n = j * g.rowLength + k;
                if (n < blankRowLimits[j]) fuses.push_back(Fuse(n));
            }
        AppendBlocks(g, fuses);
    } else {
        for (int j = 0; j < g.rowCount; ++j)
            for (int k = BLANK_FIRST_COLUMN; k < g.rowLength - BLANK_COLUMNS_LEFT_OUT_AT_END; ++k)
                fuses.push_back(Fuse(j * g.rowLength + k));
        for (int k = 0; k < BLANK_EXTRA_FUSES; ++k) fuses.push_back(Fuse(g.arraySize + k));
    }
    return fuses;
}

std::vector<uint16_t> VerifyRegion(const FuseGeometry& g) {
    std::vector<uint16_t> fuses;
    for (int n = 0; n < g.arraySize; ++n) fuses.push_back(Fuse(n));
    if (g.deviceCode == CODE_PASSES) {
        AppendBlocks(g, fuses);
    } else {
        for (int k = 0; k < g.extraCount; ++k) fuses.push_back(Fuse(g.arraySize + k));
    }
    return fuses;
}

FusePlace PlaceOf(const FuseGeometry& g, unsigned fuse) {
    const unsigned array = g.arraySize > 0 ? static_cast<unsigned>(g.arraySize) : 0;
    if (fuse < array && g.rowLength > 0)
        return {static_cast<int>(fuse / g.rowLength), static_cast<int>(fuse % g.rowLength)};
    return {g.rowCount, static_cast<int>(fuse - array)};
}

int FuseValue(uint8_t byte) {
    return byte == FUSE_1 ? 1 : byte == FUSE_0 ? 0 : -1;
}

std::vector<FuseDifference> BlankDifferences(const FuseMap& map) {
    const FuseGeometry& g = map.fuseGeometry;
    const uint8_t* chip = map.ReadBackBuffer.data();
    std::vector<FuseDifference> differences;
    for (uint16_t n : BlankCheckRegion(g))
        if (chip[n] != FUSE_0) differences.push_back({n, PlaceOf(g, n), FuseValue(chip[n]), 0});
    return differences;
}

std::vector<FuseDifference> VerifyDifferences(const FuseMap& map) {
    const FuseGeometry& g = map.fuseGeometry;
    std::vector<uint8_t> chip(map.ReadBackBuffer.begin(), map.ReadBackBuffer.end());
    ApplyFixedFusePatternB(chip.data(), map.typeIndex);
    const uint8_t* fuses = map.FuseBuffer.data();
    std::vector<FuseDifference> differences;
    for (uint16_t n : VerifyRegion(g))
        if (chip[n] != fuses[n])
            differences.push_back({n, PlaceOf(g, n), FuseValue(chip[n]), FuseValue(fuses[n])});
    return differences;
}

ChipVerdict JudgeDifferences(const std::vector<FuseDifference>& differences) {
    ChipVerdict verdict;
    for (const FuseDifference& d : differences) {
        if (d.chip == 0 && d.map == 1) continue;
        verdict.canBeCompleted = false;
        if (d.chip == 1) ++verdict.programmedNotInMap;
    }
    return verdict;
}
