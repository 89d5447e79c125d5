// The one check of a file that is to go to a chip: whether it is a whole fuse map made for the
// type, as far as the file can tell. Loading stays lenient (any bytes load); this says what may
// go to a chip, and why not. What a finding means for each use of a map (refuse, warn, note) is
// decided here once, for the CLI and the desktop program alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jedec/jedec_info.h"

struct DeviceType;

// What is wrong with a file, or worth saying of it, in the order they are reported.
enum class MapFinding {
    NoFuseData,        // the parse reached no L, F or K field: an empty file, no '*', text
    CutShort,          // it ends inside a fuse field, or an end-of-data byte comes before more data
    FuseCountDamaged,  // its QF field holds no count
    OtherFuseCount,    // its QF field names another fuse count than the type's
    FusesBeyondType,   // without a QF field: fuses set past the type's last fuse
    FusesBeyondQf,     // fuses set past its own QF count
    FusesNotSet,       // fuses no L or K field sets, with no F field to give a default
    FusesSetTwice,     // fuses that two L or K fields (or one twice) set
    ChecksumDamaged,   // its C field holds no checksum
    ChecksumMismatch,  // its C field disagrees with its fuses
    NoChecksum,  // no C field: a file cut short at a field's end cannot be told from a whole one
    FixedFusesAgainstType,         // it sets fixed fuses of the type against the type's pattern
    TransmissionChecksumMismatch,  // the sum after its ETX agrees with its bytes in no form
};

// What a map is checked for: the command (or the desktop's action) that uses it.
enum class MapUse {
    Load,        // checksum, the desktop's Load itself: read leniently, nothing is said
    Convert,     // convert: refused as for a chip; what the written file mends is said apart
    Chip,        // program, verify, auto: the check of a file for a chip (a missing C field warns)
    Production,  // run: the same, and a missing C field refuses too
    Inspect,     // info without -t: the file on its own; what concerns the type is a note
    InspectForType,  // info -t: the file for the chosen type
};

// What a finding does for a use. For Inspect and InspectForType, Refuse means that `info` fails
// (exit 3); elsewhere that the file is refused (exit 3) unless forced, nothing sent or written.
enum class FindingEffect { None, Note, Warn, Refuse };

// The gate's own table: each finding with its word, the words a list of refusals names it by, and
// what it does for each use of a map (Load: nothing). For Inspect, a finding that concerns the
// type rather than the file is only noted (see EffectOf).
struct FindingRow {
    MapFinding finding;
    const char* word;  // in JSON: "no-fuse-data", ...
    const char* gist;  // "no fuse data", "a C field that disagrees with its fuses", ...
    FindingEffect chip, production, convert, inspectForType, inspect;
};
std::span<const FindingRow> FindingRows();
const FindingRow& RowOf(MapFinding finding);

// Fuses first..last, both included.
struct FuseRange {
    uint32_t first = 0;
    uint32_t last = 0;
    bool operator==(const FuseRange&) const = default;
};

// The line ends a transmission checksum was counted over: the file's own bytes, or the same text
// with every line ending in LF or every one in CR LF (tools sum the text before the system
// changed its line ends, or after).
enum class LineEnds { AsWritten, Lf, CrLf };

// The transmission checksum: the hexadecimal number after the ETX (0x03) byte, the sum of the
// bytes from the STX (0x02) to the ETX inclusive, as 16 bits or not wrapped at all.
struct TransmissionCheck {
    bool present = false;  // an STX, then an ETX, then four to eight hexadecimal digits
    uint32_t value = 0;    // as written
    int digits = 0;
    uint32_t sum = 0;  // of the bytes from the STX to the ETX inclusive, as they stand
    // The form it agrees in; none when it agrees in none (or was not computed: 0000).
    std::optional<LineEnds> agreesWith;
    // 0000 is what tools write when they computed none.
    bool NotComputed() const { return present && value == 0; }
};

struct MapCheck {
    JedecInfo info;  // its QF and C fields
    bool fuseFields = false;
    int64_t lastFuse = -1;  // the highest fuse an L or K field sets; -1: none
    // The checksum of the file's own fuses as it sets them (no fixed fuses forced): of its first
    // QF fuses, or of the type's count without a QF field; what its C field is checked against.
    // None when the count is unknown or beyond any map.
    std::optional<uint16_t> fileFuseChecksum;
    // The checksum of the map a chip of the type gets from the file: its fuses with the type's
    // fixed fuses, over the type's fuses. `checksum` prints it, and the desktop's Checksum panel.
    uint16_t chipChecksum = 0;

    // Where the data ended, when the file is cut short: at an end-of-data byte (0x1A) at
    // `endByteOffset`, or at the end of the file; and inside which field ('F', 'L' or 'K' for a
    // fuse field, '*' another, 0 between fields).
    bool endByte = false;
    size_t endByteOffset = 0;
    char openField = 0;

    // The fuses the structure was checked over: 0 to structureFuses - 1 (its QF count, or the
    // type's without one).
    uint32_t structureFuses = 0;
    std::vector<FuseRange> fusesNotSet;    // complete, in order
    std::vector<FuseRange> fusesSetTwice;  // complete, in order
    // The type's fixed fuses the file sets otherwise (as parsed: an F field's default counts).
    std::vector<FuseRange> fixedFusesAgainstType;

    TransmissionCheck transmission;
    std::vector<MapFinding> findings;

    bool Has(MapFinding f) const;
};

// Reads the regular file `path` whole, up to the size of the largest JEDEC file: 0, or the error
// code (errno, NOT_A_REGULAR_FILE, EFBIG).
int ReadMapFile(const std::string& path, std::vector<uint8_t>& data);
// What went wrong reading a map file, for a message: "cannot read X: ...", "X is not a regular
// file; give the path of a JEDEC file", "X is not a JEDEC fuse map: it is larger than any can be".
std::string MapFileError(const std::string& path, int error);

// Checks the bytes of a JEDEC file against `type`.
MapCheck CheckMapForChip(const uint8_t* data, size_t size, const DeviceType& type);
// The same for the file at `path`: 0, or the error code of reading it (errno,
// NOT_A_REGULAR_FILE, EFBIG).
int CheckFileForChip(const std::string& path, const DeviceType& type, MapCheck& check);
// For a caller that knows only the type's fuse count: the same check without the type's fixed
// fuses (no FixedFusesAgainstType; chipChecksum without them).
int CheckFileForChip(const std::string& path, uint32_t typeFuses, MapCheck& check);

// What `finding` of `check` does for `use`: the one policy both faces follow.
FindingEffect EffectOf(MapFinding finding, MapUse use, const MapCheck& check);
// The findings whose effect for `use` is at least `least`, in the order they are reported: with
// Refuse, what keeps the file from a chip without --force (the desktop asks once more); with
// Warn, what the desktop's Load warns of.
std::vector<MapFinding> FindingsFor(const MapCheck& check, MapUse use, FindingEffect least);
// Whether any finding refuses the file for `use`.
bool Refused(const MapCheck& check, MapUse use);

// What a finding means, naming the file (as given) and the type: one sentence without its end,
// which reads on its own and before "; going on", ". Program the chip all the same?" and the like.
std::string FindingText(MapFinding finding, const MapCheck& check, const std::string& file,
                        const DeviceType& type);
// The word of a finding in JSON (FindingRows): "no-fuse-data", "cut-short", ...
const char* FindingWord(MapFinding finding);

// Fuse ranges as messages give them: "176-183, 200, 320-335", the first `shown` of them and then
// how many fuses more ("and 12 more").
std::string FuseRangesText(const std::vector<FuseRange>& ranges, size_t shown = 4);

// What writing the map that `check` describes as a file of `type` changes against the file's own
// claims (`convert`): one sentence each without its end, naming the file written (`out`) and the
// file read (`in`). `writtenChecksum` is the C field written.
std::vector<std::string> ConversionMends(const MapCheck& check, const std::string& in,
                                         const std::string& out, const DeviceType& type,
                                         uint16_t writtenChecksum);
