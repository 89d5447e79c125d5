// The one check of a file that is to go to a chip: whether it is a whole fuse map made for the
// type, as far as the file can tell. Loading stays lenient (any bytes load); this says what may
// go to a chip, and why not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jedec/jedec_info.h"

struct DeviceType;

// What is wrong with a file for a chip of the type, in the order they are reported.
enum class MapFinding {
    NoFuseData,        // the parse reached no L, F or K field: an empty file, no '*', text
    FuseCountDamaged,  // its QF field holds no count
    OtherFuseCount,    // its QF field names another fuse count than the type's
    FusesBeyondType,   // without a QF field: fuses set past the type's last fuse
    ChecksumDamaged,   // its C field holds no checksum
    ChecksumMismatch,  // its C field disagrees with its fuses
    NoChecksum,        // no C field: a file cut short cannot be told from a whole one
};

struct MapCheck {
    JedecInfo info;  // its QF and C fields
    bool fuseFields = false;
    int64_t lastFuse = -1;  // the highest fuse an L or K field sets; -1: none
    // The checksum of its fuses: of its first QF fuses, or of the type's count without a QF field;
    // none when the count is unknown or beyond any map.
    std::optional<uint16_t> fuseChecksum;
    std::vector<MapFinding> findings;

    bool Has(MapFinding f) const;
};

// Checks the bytes of a JEDEC file against a type of `typeFuses` fuses.
MapCheck CheckMapForChip(const uint8_t* data, size_t size, uint32_t typeFuses);
// The same for the file at `path`: 0, or the error code of reading it (errno,
// NOT_A_REGULAR_FILE, EFBIG).
int CheckFileForChip(const std::string& path, uint32_t typeFuses, MapCheck& check);

// Whether a finding keeps the file from a chip: every one does, but a missing C field only keeps
// it from a production run (a command on one chip goes on with a warning).
bool Refuses(MapFinding finding, bool productionRun);

// What a finding means, naming the file (as given) and the type: one sentence without its end.
std::string FindingText(MapFinding finding, const MapCheck& check, const std::string& file,
                        const DeviceType& type);
// The word of a finding in JSON: "no-fuse-data", "qf-damaged", "other-fuse-count",
// "fuses-beyond-type", "c-damaged", "c-mismatch", "no-c".
const char* FindingWord(MapFinding finding);
