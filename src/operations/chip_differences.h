// What a chip read back holds next to what it should hold, fuse by fuse, over the regions the
// blank check and the verify look at; and what that means for a one-time-programmable chip, whose
// programmed fuses can never be made intact again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/layout.h"
#include "outcomes/outcomes.h"

struct FuseMap;

// A fuse's state as a number: 1 programmed ('1'), 0 intact ('0'), -1 for any other byte.
int FuseValue(uint8_t byte);

struct FuseDifference {
    uint16_t fuse;
    FusePlace place;
    int chip;  // FuseValue of the chip's fuse
    int map;   // FuseValue of what it was compared with: the map's fuse, 0 for a blank check
};

// The fuses of the blank check's regions that the read-back chip does not hold intact.
std::vector<FuseDifference> BlankDifferences(const FuseMap& map);
// The fuses of the verify's regions where the read-back chip and the working map differ. The
// chip is taken as the verify takes it: with the type's fixed fuses of the read-back forced
// (already forced or not: the result is the same).
std::vector<FuseDifference> VerifyDifferences(const FuseMap& map);

// What can still be done with a chip that differs from its map.
struct ChipVerdict {
    // Every difference is a fuse the map programs and the chip still has intact: programming
    // again may finish the chip. False when any fuse is programmed on the chip but intact in
    // the map (or unreadable): the chip cannot be corrected for this map.
    bool canBeCompleted = true;
    // Fuses programmed on the chip but intact in the map.
    unsigned programmedNotInMap = 0;
};
ChipVerdict JudgeDifferences(const std::vector<FuseDifference>& differences);

struct ChipJudgement {
    Verdict verdict = Verdict::NotJudged;
    std::vector<FuseDifference> differences;  // over the verify's region
    unsigned programmedNotInMap = 0;
    // It holds some but not all of the fuses the map programs.
    bool partlyProgrammed = false;
};
// The chip in ReadBackBuffer against the working map, over the fuses the verify compares.
ChipJudgement JudgeChip(const FuseMap& map);
// The fuses that make a chip judged against the map scrap: programmed on the chip where the map
// has them intact. None unless the verdict is "cannot be corrected".
std::vector<uint16_t> ScrapFuses(const ChipJudgement& judgement);

// Whether the chip in ReadBackBuffer reads as no chip at all: every fuse programmed, also those
// no chip of the type can hold programmed (the fixed fuses it always holds intact), which an
// empty socket or a chip without contact gives. Fuses a verify forced into the read-back are not
// looked at.
bool ReadsAsNoChip(const FuseMap& map);

// A difference as the explanations list it: "029 (row 0, column 29): chip 1, map 0" (a blank
// check's: "chip 1, blank 0").
std::string DifferenceText(const FuseDifference& difference, bool blankCheck);
