// Where a type's fuses go, from its catalogue row: the positions of a program transfer, the fuses
// the blank check and the verify compare, and where a fuse sits in the rows of a JEDEC file.
#pragma once

#include <cstdint>
#include <vector>

struct ComparedFuses;
struct DeviceType;

// One data byte of a program transfer.
struct ProgramPosition {
    int16_t fuse;  // the map's fuse it carries; -1 for a '0' that carries none (in a pass)
    int16_t unit;  // what a byte that is not acknowledged drops the rest of: an array row or a pass
};
// Every position of a complete program transfer of `type`, in the order they are sent: the array
// row by row, then the extra fuses in their passes or in fuse order.
std::vector<ProgramPosition> ProgramPositions(const DeviceType& type);

// The fuses the blank check tests, and the fuses the verify compares, in the order they do.
std::vector<uint16_t> BlankCheckRegion(const DeviceType& type);
std::vector<uint16_t> VerifyRegion(const DeviceType& type);

// Where a fuse sits as a JEDEC file of the map lays it out: a fuse of the array in its row and
// column; a fuse after the array on the row after the last one (the file's last L line), its
// column its place in that run.
struct FusePlace {
    int row = 0;
    int column = 0;
};
FusePlace PlaceOf(const DeviceType& type, unsigned fuse);
