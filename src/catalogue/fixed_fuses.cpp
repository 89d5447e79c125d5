/*
 * Writes a type's fixed pattern over a buffer, first through the array rows and then the extra
 * runs, so a later write wins where two overlap.
 */
#include "catalogue/fixed_fuses.h"

#include "catalogue/catalogue.h"

void ApplyFixedFusePattern(uint8_t* buffer, const DeviceType& type) {
    const FixedFusePattern& p = type.fixedFuses;
    for (int r = 0; r < type.rowCount; ++r) {
        uint8_t* row = buffer + r * type.rowLength;
        for (int c = 0; c < p.blankColumns; ++c) row[c] = FUSE_0;
        // Most significant bit first: row 5 with a width of 4 becomes 0101.
        for (int i = 0; i < p.rowNumberWidth; ++i)
            row[p.rowNumberColumn + i] = ((r >> (p.rowNumberWidth - 1 - i)) & 1) ? FUSE_1 : FUSE_0;
        if (p.setColumn >= 0) row[p.setColumn] = FUSE_1;
    }
    for (const FixedFusePattern::Run& run : p.extraRuns) {
        if (!run.values) continue;
        for (int i = 0; run.values[i] != '\0'; ++i)
            buffer[run.first + i] = static_cast<uint8_t>(run.values[i]);
    }
}
