// What a JEDEC file says about itself: its QF (fuse count) and C (fuse checksum) fields.
#pragma once

#include <cstddef>
#include <cstdint>

struct JedecInfo {
    bool hasFuseCount = false;  // a QF field was found and holds a count
    uint32_t fuseCount = 0;
    bool fuseCountDamaged = false;  // the first QF field holds no count ("QFx", "QF12 x")
    bool hasChecksum = false;       // a C field was found and holds a checksum
    uint16_t fileChecksum = 0;
    bool checksumDamaged = false;  // the first C field holds no checksum ("C34O8", "C12345")
};

// The first QF and C fields of the file's field part (after the header), read with the same
// field rules as the reader. A field that is there but holds nothing valid is damaged.
JedecInfo InspectJedec(const uint8_t* data, size_t size);
