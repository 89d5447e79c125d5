// What a JEDEC file says about itself: its QF (fuse count) and C (fuse checksum) fields.
#pragma once

#include <cstddef>
#include <cstdint>

struct JedecInfo {
    bool hasFuseCount = false;  // a QF field was found
    uint32_t fuseCount = 0;
    bool hasChecksum = false;  // a C field was found
    uint16_t fileChecksum = 0;
};

// The first QF and C fields of the file's field part (after the header), read with the same
// field rules as the reader.
JedecInfo InspectJedec(const uint8_t* data, size_t size);
