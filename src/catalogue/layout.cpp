/*
 * Turns the numbers of a catalogue row into lists of fuses and places. Array fuses are numbered
 * row by row from 0 and the extra fuses follow at rowLength * rowCount, a numbering that all the
 * functions here share. The blank check and the verify use the same builder with different limits.
 */
#include "catalogue/layout.h"

#include "catalogue/catalogue.h"

namespace {

int16_t Fuse(int n) {
    return static_cast<int16_t>(n);
}

std::vector<uint16_t> Compared(const DeviceType& type, const ComparedFuses& compared) {
    std::vector<uint16_t> fuses;
    for (int r = 0; r < type.rowCount; ++r)
        for (int c = compared.firstColumn; c < type.rowLength - compared.columnsLeftOut; ++c) {
            const int n = r * type.rowLength + c;
            // The limit is an absolute fuse number, not a column: with rows of 10, a limit of 25
            // for row 2 keeps columns 0 to 4.
            if (!compared.rowLimits || n < compared.rowLimits[r])
                fuses.push_back(static_cast<uint16_t>(n));
        }
    const int arraySize = type.rowLength * type.rowCount;
    for (const ComparedFuses::Run& run : compared.extraRuns)
        for (int k = 0; k < run.count; ++k)
            fuses.push_back(static_cast<uint16_t>(arraySize + run.offset + k));
    return fuses;
}

}  // namespace

std::vector<ProgramPosition> ProgramPositions(const DeviceType& type) {
    std::vector<ProgramPosition> positions;
    const int arraySize = type.rowLength * type.rowCount;
    for (int n = 0; n < arraySize; ++n) positions.push_back({Fuse(n), Fuse(n / type.rowLength)});
    const ExtraPasses& passes = type.passes;
    // Without passes the extra fuses go out in fuse order and form one unit, numbered just after
    // the last row.
    if (passes.count == 0) {
        for (int k = 0; k < type.extraCount; ++k)
            positions.push_back({Fuse(arraySize + k), type.rowCount});
        return positions;
    }
    for (int p = 0; p < passes.count; ++p) {
        const ExtraPasses::Pass& pass = passes.passes[p];
        const int base = arraySize + pass.block;
        for (int q = 0; q < passes.length; ++q) {
            // With a slice of 2 to 4, carriedFrom 6 and length 8, positions 2, 3, 6 and 7 carry
            // fuses; the other four get -1 but still take their place in the transfer.
            const bool fromMap =
                (q >= pass.sliceFirst && q < pass.sliceEnd) || q >= passes.carriedFrom;
            positions.push_back({fromMap ? Fuse(base + q) : int16_t{-1}, Fuse(type.rowCount + p)});
        }
    }
    return positions;
}

std::vector<uint16_t> BlankCheckRegion(const DeviceType& type) {
    return Compared(type, type.blankCheck);
}

std::vector<uint16_t> VerifyRegion(const DeviceType& type) {
    return Compared(type, type.verify);
}

FusePlace PlaceOf(const DeviceType& type, unsigned fuse) {
    const unsigned array = static_cast<unsigned>(type.rowLength * type.rowCount);
    if (fuse < array && type.rowLength > 0)
        return {static_cast<int>(fuse / type.rowLength), static_cast<int>(fuse % type.rowLength)};
    // With 4 rows of 10, fuse 23 is row 2, column 3, and fuse 43 is row 4, column 3.
    return {type.rowCount, static_cast<int>(fuse - array)};
}
