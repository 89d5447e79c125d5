#include "operations/chip_differences.h"

#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fixed_fuses.h"
#include "catalogue/fuse_map.h"

int FuseValue(uint8_t byte) {
    return byte == FUSE_1 ? 1 : byte == FUSE_0 ? 0 : -1;
}

std::vector<FuseDifference> BlankDifferences(const FuseMap& map) {
    const uint8_t* chip = map.ReadBackBuffer.data();
    std::vector<FuseDifference> differences;
    for (uint16_t n : BlankCheckRegion(*map.type))
        if (chip[n] != FUSE_0)
            differences.push_back({n, PlaceOf(*map.type, n), FuseValue(chip[n]), 0});
    return differences;
}

std::vector<FuseDifference> VerifyDifferences(const FuseMap& map) {
    std::vector<uint8_t> chip(map.ReadBackBuffer.begin(), map.ReadBackBuffer.end());
    if (map.type->fixedFuses.forcedIntoReadBack) ApplyFixedFusePattern(chip.data(), *map.type);
    const uint8_t* fuses = map.FuseBuffer.data();
    std::vector<FuseDifference> differences;
    for (uint16_t n : VerifyRegion(*map.type))
        if (chip[n] != fuses[n])
            differences.push_back(
                {n, PlaceOf(*map.type, n), FuseValue(chip[n]), FuseValue(fuses[n])});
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
