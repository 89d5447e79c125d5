/*
 * Compares the chip image in ReadBackBuffer with blank or with FuseBuffer, fuse by fuse, and turns
 * the mismatches into a verdict. JudgeChip runs the whole path: VerifyDifferences lists the
 * mismatches, JudgeDifferences weighs them, and ScrapFuses can then filter the finished judgement.
 * The map is only read here, so ReadBackBuffer must have been filled beforehand.
 */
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
    // A byte that is neither FUSE_0 nor FUSE_1 counts as not blank too, and is listed with chip
    // -1.
    for (uint16_t n : BlankCheckRegion(*map.type))
        if (chip[n] != FUSE_0)
            differences.push_back({n, PlaceOf(*map.type, n), FuseValue(chip[n]), 0});
    return differences;
}

std::vector<FuseDifference> VerifyDifferences(const FuseMap& map) {
    // Works on a copy: the forced fuses must not alter the caller's ReadBackBuffer.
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

bool ReadsAsNoChip(const FuseMap& map) {
    const uint8_t* chip = map.ReadBackBuffer.data();
    // The fuses the verify forces into the chip read back are marked, and passed over.
    std::vector<uint8_t> forced;
    if (map.type->fixedFuses.forcedIntoReadBack) {
        forced.assign(BUFFER_SIZE, 0);
        ApplyFixedFusePattern(forced.data(), *map.type);
    }
    const int total = map.fuseGeometry.totalFuses;
    // Without this, a type with no fuses would skip the loop and read as no chip.
    if (total <= 0) return false;
    for (int n = 0; n < total; ++n) {
        // The pattern was laid over zeros, so a nonzero byte marks a forced fuse, whose value says
        // nothing about the socket.
        if (!forced.empty() && forced[static_cast<size_t>(n)] != 0) continue;
        if (chip[n] != FUSE_1) return false;
    }
    return true;
}

ChipVerdict JudgeDifferences(const std::vector<FuseDifference>& differences) {
    ChipVerdict verdict;
    for (const FuseDifference& d : differences) {
        // Chip 0, map 1 can still be programmed. Chip 1, map 0 rules completion out and is
        // counted; chip -1 rules it out uncounted.
        if (d.chip == 0 && d.map == 1) continue;
        verdict.canBeCompleted = false;
        if (d.chip == 1) ++verdict.programmedNotInMap;
    }
    return verdict;
}

ChipJudgement JudgeChip(const FuseMap& map) {
    ChipJudgement judgement;
    judgement.differences = VerifyDifferences(map);
    const ChipVerdict verdict = JudgeDifferences(judgement.differences);
    judgement.programmedNotInMap = verdict.programmedNotInMap;
    // Emptiness is tested first because canBeCompleted also stays true for an empty list.
    judgement.verdict = judgement.differences.empty() ? Verdict::AlreadyProgrammed
                        : verdict.canBeCompleted      ? Verdict::CanBeCompleted
                                                      : Verdict::CannotBeCorrected;
    // The fuses the map programs that the chip lacks are the differences of chip 0, map 1.
    unsigned programmed = 0, lacking = 0;
    for (uint16_t n : VerifyRegion(*map.type))
        if (map.FuseBuffer[n] == FUSE_1) ++programmed;
    for (const FuseDifference& d : judgement.differences)
        if (d.map == 1 && d.chip != 1) ++lacking;
    // If the map programs 100 fuses, a chip lacking 30 is partly programmed; one lacking 0 or all
    // 100 is not.
    judgement.partlyProgrammed = lacking > 0 && lacking < programmed;
    return judgement;
}

std::vector<uint16_t> ScrapFuses(const ChipJudgement& judgement) {
    std::vector<uint16_t> scrap;
    if (judgement.verdict != Verdict::CannotBeCorrected) return scrap;
    // Unreadable fuses (chip -1) are not listed, so the result can be empty even when the verdict
    // is CannotBeCorrected.
    for (const FuseDifference& d : judgement.differences)
        if (d.chip == 1 && d.map == 0) scrap.push_back(d.fuse);
    return scrap;
}

std::string DifferenceText(const FuseDifference& d, bool blankCheck) {
    auto value = [](int v) { return v < 0 ? std::string("?") : std::to_string(v); };
    return FuseNumberText(d.fuse) + " (row " + std::to_string(d.place.row) + ", column " +
           std::to_string(d.place.column) + "): chip " + value(d.chip) +
           (blankCheck ? ", blank " : ", map ") + value(d.map);
}
