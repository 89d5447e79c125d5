#include "jedec/map_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "catalogue/catalogue.h"
#include "catalogue/fixed_fuses.h"
#include "catalogue/fuse_map.h"
#include "jedec/jedec_reader.h"
#include "jedec/jedec_text.h"
#include "platform/system/files.h"

namespace {

using jedec_text::ETX;
using jedec_text::HexValue;
using jedec_text::IsFieldSpace;
using jedec_text::STX;

// The fuses from 0 to count - 1 for which `wanted` holds, as ranges.
template <typename Wanted>
std::vector<FuseRange> RangesOf(uint32_t count, Wanted wanted) {
    std::vector<FuseRange> ranges;
    for (uint32_t n = 0; n < count; ++n) {
        if (!wanted(n)) continue;
        if (!ranges.empty() && ranges.back().last + 1 == n)
            ranges.back().last = n;
        else
            ranges.push_back({n, n});
    }
    return ranges;
}

uint64_t FuseCount(const std::vector<FuseRange>& ranges) {
    uint64_t n = 0;
    for (const FuseRange& r : ranges) n += uint64_t{r.last} - r.first + 1;
    return n;
}

// Whether the bytes after an end-of-data byte hold what the file was meant to carry: the rest of
// the fuse field it cut, or another fuse field or a C field. Padding (more end-of-data bytes),
// an ETX and a transmission checksum, or a note's rest are not.
bool MoreDataFollows(const uint8_t* data, size_t size, size_t endByte, char openField) {
    size_t pos = endByte + 1;
    if (openField == 'F' || openField == 'L' || openField == 'K') {
        // Inside a fuse field: it goes on after the byte when its '*' comes later.
        for (size_t i = pos; i < size; ++i)
            if (data[i] == '*') return true;
        return false;
    }
    // Each piece up to a '*' is a field (inside another field, the first piece is that field's
    // rest); what it starts with says what it is.
    bool fieldStart = openField == 0;
    for (; pos < size; ++pos) {
        const uint8_t c = data[pos];
        if (c == '*') {
            fieldStart = true;
            continue;
        }
        if (!fieldStart || IsFieldSpace(c)) continue;
        switch (c) {
            case 'L':
            case 'l':
            case 'K':
            case 'k':
            case 'C':
                return true;
            case 'F':
            case 'f':
                if (pos + 1 < size && (data[pos + 1] == '0' || data[pos + 1] == '1')) return true;
                break;
            default:
                break;
        }
        fieldStart = false;
    }
    return false;
}

// The sum after the ETX, checked against the bytes from the STX to the ETX in the forms tools
// write it: over the bytes as they are, or over the text with LF or with CR LF line ends (a tool
// sums the text it wrote before the system's line ends were put in, or after); as 16 bits, or
// not wrapped at all (five digits).
TransmissionCheck CheckTransmission(const uint8_t* data, size_t size) {
    TransmissionCheck t;
    if (size == 0) return t;  // an empty file may come as no buffer at all
    const uint8_t* stx = static_cast<const uint8_t*>(std::memchr(data, STX, size));
    if (!stx) return t;
    const size_t start = static_cast<size_t>(stx - data);
    const uint8_t* etx = static_cast<const uint8_t*>(std::memchr(stx, ETX, size - start));
    if (!etx) return t;
    const size_t end = static_cast<size_t>(etx - data);  // the ETX
    size_t pos = end + 1;
    while (pos < size && IsFieldSpace(data[pos])) ++pos;
    uint64_t value = 0;
    int digits = 0;
    for (int v; pos < size && (v = HexValue(data[pos])) >= 0 && digits <= 8; ++pos, ++digits)
        value = value * 16 + static_cast<uint64_t>(v);
    if (digits < 4 || digits > 8) return t;
    t.present = true;
    t.value = static_cast<uint32_t>(value);
    t.digits = digits;

    uint64_t sum = 0;
    uint64_t crBeforeLf = 0, bareLf = 0;
    for (size_t i = start; i <= end; ++i) {
        sum += data[i];
        if (data[i] == '\n') {
            if (i > start && data[i - 1] == '\r')
                ++crBeforeLf;
            else
                ++bareLf;
        }
    }
    t.sum = static_cast<uint32_t>(sum);
    if (t.NotComputed()) return t;
    auto agrees = [&](uint64_t s) { return value == (s & 0xFFFF) || value == s; };
    if (agrees(sum))
        t.agreesWith = LineEnds::AsWritten;
    else if (crBeforeLf > 0 && agrees(sum - crBeforeLf * '\r'))
        t.agreesWith = LineEnds::Lf;
    else if (bareLf > 0 && agrees(sum + bareLf * '\r'))
        t.agreesWith = LineEnds::CrLf;
    return t;
}

MapCheck Check(const uint8_t* data, size_t size, uint32_t typeFuses, const DeviceType* type) {
    MapCheck check;
    check.info = InspectJedec(data, size);
    const JedecInfo& info = check.info;
    std::unique_ptr<uint8_t[]> fuses(new uint8_t[BUFFER_SIZE]);
    std::unique_ptr<uint8_t[]> timesSet(new uint8_t[BUFFER_SIZE]);
    const JedecFuseData parsed = ParseJedec(data, size, fuses.get(), timesSet.get());
    check.fuseFields = parsed.fuseFields;
    check.lastFuse = parsed.lastFuse;
    const uint32_t count = info.hasFuseCount ? info.fuseCount : typeFuses;
    if (!info.fuseCountDamaged && count > 0 && count <= BUFFER_SIZE)
        check.fileFuseChecksum = FuseChecksum(fuses.get(), count);

    // Cut short: the file ends inside a fuse field, or an end-of-data byte ends the parse before
    // more fuse data or a C field.
    const bool cutShort =
        parsed.fuseFields &&
        (parsed.endByte
             ? MoreDataFollows(data, size, parsed.endByteOffset, parsed.openField)
             : parsed.openField == 'F' || parsed.openField == 'L' || parsed.openField == 'K');
    if (cutShort) {
        check.endByte = parsed.endByte;
        check.endByteOffset = parsed.endByteOffset;
        check.openField = parsed.openField;
    }

    // The structure: every fuse of the map set once by the L and K fields, unless an F field
    // gives the state of those they leave out. A C field is a 16-bit sum of bytes of 8 fuses: a
    // run of 8 fuse characters deleted or doubled in a field shifts the rest of it by a whole
    // byte and may leave the sum as it was, but never the structure.
    const bool madeForType =
        !info.fuseCountDamaged && (!info.hasFuseCount || info.fuseCount == typeFuses);
    if (parsed.fuseFields) {
        check.structureFuses = std::min<uint32_t>(info.fuseCountDamaged ? typeFuses : count,
                                                  static_cast<uint32_t>(BUFFER_SIZE));
        if (!parsed.defaultState)
            check.fusesNotSet =
                RangesOf(check.structureFuses, [&](uint32_t n) { return timesSet[n] == 0; });
        check.fusesSetTwice =
            RangesOf(check.structureFuses, [&](uint32_t n) { return timesSet[n] > 1; });
    }

    // The map a chip of the type gets: the file's fuses with the type's fixed fuses.
    std::unique_ptr<uint8_t[]> chip(new uint8_t[BUFFER_SIZE]);
    std::memcpy(chip.get(), fuses.get(), BUFFER_SIZE);
    if (type) ApplyFixedFusePattern(chip.get(), *type);
    check.chipChecksum = FuseChecksum(chip.get(), typeFuses);
    const bool beyondType = !info.hasFuseCount && !info.fuseCountDamaged &&
                            parsed.lastFuse >= static_cast<int64_t>(typeFuses);
    // Only fuses the file gives a state (a field or the F default): one it leaves unset is
    // said once, as not set, not again as set against the type.
    if (type && parsed.fuseFields && madeForType && !beyondType)
        check.fixedFusesAgainstType = RangesOf(typeFuses, [&](uint32_t n) {
            return chip[n] != fuses[n] && (parsed.defaultState || timesSet[n] > 0);
        });

    check.transmission = CheckTransmission(data, size);

    auto& f = check.findings;
    if (!parsed.fuseFields) f.push_back(MapFinding::NoFuseData);
    if (cutShort) f.push_back(MapFinding::CutShort);
    if (info.fuseCountDamaged) f.push_back(MapFinding::FuseCountDamaged);
    if (info.hasFuseCount && info.fuseCount != typeFuses) f.push_back(MapFinding::OtherFuseCount);
    if (beyondType) f.push_back(MapFinding::FusesBeyondType);
    if (info.hasFuseCount && parsed.lastFuse >= static_cast<int64_t>(info.fuseCount))
        f.push_back(MapFinding::FusesBeyondQf);
    if (!check.fusesNotSet.empty()) f.push_back(MapFinding::FusesNotSet);
    if (!check.fusesSetTwice.empty()) f.push_back(MapFinding::FusesSetTwice);
    if (info.checksumDamaged) f.push_back(MapFinding::ChecksumDamaged);
    // A checksum that cannot be had (QF0, a count beyond any map) cannot agree.
    if (info.hasChecksum &&
        (!check.fileFuseChecksum || *check.fileFuseChecksum != info.fileChecksum) &&
        !info.fuseCountDamaged)
        f.push_back(MapFinding::ChecksumMismatch);
    // A file cut short says so itself; its C field, if any, may lie beyond the cut.
    if (!info.hasChecksum && !info.checksumDamaged && !cutShort)
        f.push_back(MapFinding::NoChecksum);
    if (!check.fixedFusesAgainstType.empty()) f.push_back(MapFinding::FixedFusesAgainstType);
    if (check.transmission.present && !check.transmission.NotComputed() &&
        !check.transmission.agreesWith)
        f.push_back(MapFinding::TransmissionChecksumMismatch);
    return check;
}

// A finding that is about the type rather than the file itself: `info` without a type chosen
// only notes it.
bool OfTheType(MapFinding finding, const MapCheck& check) {
    switch (finding) {
        case MapFinding::OtherFuseCount:
        case MapFinding::FusesBeyondType:
        case MapFinding::FixedFusesAgainstType:
            return true;
        // Without a QF field they are judged over the type's fuses.
        case MapFinding::ChecksumMismatch:
        case MapFinding::FusesNotSet:
        case MapFinding::FusesSetTwice:
            return !check.info.hasFuseCount;
        default:
            return false;
    }
}

// The catalogue's types with `fuses` fuses, by name: "KT5530A, KT5540F8 (8 PIN)".
std::string TypesWithFuseCount(uint32_t fuses) {
    std::string names;
    for (const DeviceType& t : builtInCatalogue.manufacturers[0].types) {
        if (static_cast<uint32_t>(t.TotalFuses()) != fuses) continue;
        names += (names.empty() ? "" : ", ") + std::string(t.name);
    }
    return names;
}

// "fuse 43" or "fuses 43, 51-53": the word fits the count.
std::string FusesText(const std::vector<FuseRange>& ranges) {
    return (FuseCount(ranges) == 1 ? "fuse " : "fuses ") + FuseRangesText(ranges);
}

std::string FieldName(char field) {
    return std::string(field == 'K' ? "a " : "an ") + field + " field";
}

}  // namespace

int ReadMapFile(const std::string& path, std::vector<uint8_t>& data) {
    InputFile file;
    if (int error = file.Open(path)) return error;
    if (static_cast<uint64_t>(file.Size()) > JEDEC_SIZE_LIMIT) return EFBIG;
    data.clear();
    uint8_t block[65536];
    for (;;) {
        const ssize_t n = file.Read(block, sizeof block);
        if (n < 0) return errno;
        if (n == 0) return 0;
        data.insert(data.end(), block, block + n);
        if (data.size() > JEDEC_SIZE_LIMIT) return EFBIG;  // it grew while being read
    }
}

std::string MapFileError(const std::string& path, int error) {
    if (error == EFBIG) return path + " is not a JEDEC fuse map: it is larger than any can be";
    if (error == NOT_A_REGULAR_FILE)
        return path + " is not a regular file; give the path of a JEDEC file";
    return "cannot read " + path + ": " + ErrorText(error);
}

bool MapCheck::Has(MapFinding f) const {
    return std::find(findings.begin(), findings.end(), f) != findings.end();
}

MapCheck CheckMapForChip(const uint8_t* data, size_t size, const DeviceType& type) {
    return Check(data, size, static_cast<uint32_t>(type.TotalFuses()), &type);
}

int CheckFileForChip(const std::string& path, const DeviceType& type, MapCheck& check) {
    std::vector<uint8_t> data;
    if (int error = ReadMapFile(path, data)) return error;
    check = CheckMapForChip(data.data(), data.size(), type);
    return 0;
}

int CheckFileForChip(const std::string& path, uint32_t typeFuses, MapCheck& check) {
    std::vector<uint8_t> data;
    if (int error = ReadMapFile(path, data)) return error;
    check = Check(data.data(), data.size(), typeFuses, nullptr);
    return 0;
}

namespace {

constexpr FindingEffect N = FindingEffect::None, NOTE = FindingEffect::Note,
                        WARN = FindingEffect::Warn, REFUSE = FindingEffect::Refuse;

// clang-format off
constexpr FindingRow FINDING_ROWS[] = {
    // finding, word, gist;                             chip    run     convert info -t info
    {MapFinding::NoFuseData, "no-fuse-data", "no fuse data",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    {MapFinding::CutShort, "cut-short", "cut short",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    {MapFinding::FuseCountDamaged, "qf-damaged", "a damaged QF field",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    {MapFinding::OtherFuseCount, "other-fuse-count", "another fuse count than the type's",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    {MapFinding::FusesBeyondType, "fuses-beyond-type", "fuses past the type's last",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    {MapFinding::FusesBeyondQf, "fuses-beyond-qf", "fuses past its QF count",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    {MapFinding::FusesNotSet, "fuses-not-set", "fuses left unset",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    {MapFinding::FusesSetTwice, "fuses-set-twice", "fuses set twice",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    {MapFinding::ChecksumDamaged, "c-damaged", "a damaged C field",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    {MapFinding::ChecksumMismatch, "c-mismatch", "a C field that disagrees with its fuses",
                                                        REFUSE, REFUSE, REFUSE, REFUSE, REFUSE},
    // A file cut at the end of a field is whole in every other respect: one chip may take it
    // with a warning, a production run may not; convert writes a C field and says so.
    {MapFinding::NoChecksum, "no-c", "no C field",
                                                        WARN,   REFUSE, N,      NOTE,   NOTE},
    // The chip gets the type's fixed values whatever the file says; convert writes them and
    // says so.
    {MapFinding::FixedFusesAgainstType, "fixed-fuses-against-type",
     "fixed fuses set against the type",                WARN,   WARN,   N,      WARN,   NOTE},
    // Whole files from other tools disagree with it: it says nothing on its own.
    {MapFinding::TransmissionChecksumMismatch, "transmission-checksum-mismatch",
     "a transmission checksum that agrees in no form",  NOTE,   NOTE,   N,      NOTE,   NOTE},
};
// clang-format on

}  // namespace

std::span<const FindingRow> FindingRows() {
    return FINDING_ROWS;
}

const FindingRow& RowOf(MapFinding finding) {
    for (const FindingRow& row : FINDING_ROWS)
        if (row.finding == finding) return row;
    return FINDING_ROWS[0];
}

FindingEffect EffectOf(MapFinding finding, MapUse use, const MapCheck& check) {
    const FindingRow& row = RowOf(finding);
    switch (use) {
        case MapUse::Load:
            return FindingEffect::None;
        case MapUse::Convert:
            return row.convert;
        case MapUse::Chip:
            return row.chip;
        case MapUse::Production:
            return row.production;
        case MapUse::InspectForType:
            return row.inspectForType;
        case MapUse::Inspect:
            break;
    }
    return row.inspect == FindingEffect::Refuse && OfTheType(finding, check) ? FindingEffect::Note
                                                                             : row.inspect;
}

std::vector<MapFinding> FindingsFor(const MapCheck& check, MapUse use, FindingEffect least) {
    std::vector<MapFinding> found;
    for (MapFinding f : check.findings) {
        const FindingEffect effect = EffectOf(f, use, check);
        if (effect != FindingEffect::None && effect >= least) found.push_back(f);
    }
    return found;
}

bool Refused(const MapCheck& check, MapUse use) {
    return !FindingsFor(check, use, FindingEffect::Refuse).empty();
}

std::string FuseRangesText(const std::vector<FuseRange>& ranges, size_t shown) {
    std::string text;
    size_t i = 0;
    for (; i < ranges.size() && i < shown; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(ranges[i].first);
        if (ranges[i].last != ranges[i].first) text += "-" + std::to_string(ranges[i].last);
    }
    if (i < ranges.size()) {
        const std::vector<FuseRange> rest(ranges.begin() + static_cast<ptrdiff_t>(i), ranges.end());
        text += " and " + std::to_string(FuseCount(rest)) + " more";
    }
    return text;
}

std::string FindingText(MapFinding finding, const MapCheck& check, const std::string& file,
                        const DeviceType& type) {
    const std::string fuses = std::to_string(type.TotalFuses());
    const JedecInfo& info = check.info;
    switch (finding) {
        case MapFinding::NoFuseData:
            return file + " holds no fuse data (no L, F or K field): it is no JEDEC fuse map";
        case MapFinding::CutShort:
            if (check.endByte)
                return file + " is cut short: an end-of-data byte (0x1A) at offset " +
                       std::to_string(check.endByteOffset) +
                       " ends its data, but more fuse data or a C field follow it";
            return file + " is cut short: its last field never ends (the file ends inside " +
                   FieldName(check.openField) + ")";
        case MapFinding::FuseCountDamaged:
            return file +
                   ": its QF field (the fuse count) is damaged, so it cannot be told "
                   "whether the file was made for " +
                   type.name;
        case MapFinding::OtherFuseCount: {
            const std::string others = TypesWithFuseCount(info.fuseCount);
            return file + " was made for " + std::to_string(info.fuseCount) + " fuses (QF" +
                   std::to_string(info.fuseCount) + "), but " + type.name + " has " + fuses + "; " +
                   (others.empty()
                        ? "no type has that many"
                        : "the types with that many are " + others + " (choose one with -t)");
        }
        case MapFinding::FusesBeyondType:
            return file + " sets fuses up to " + std::to_string(check.lastFuse) +
                   ", past the last fuse of " + type.name + " (" + fuses +
                   " fuses): it was made for another type";
        case MapFinding::FusesBeyondQf:
            return file + " sets fuses up to " + std::to_string(check.lastFuse) +
                   ", past its own fuse count (QF" + std::to_string(info.fuseCount) +
                   "): its fuse data is damaged";
        case MapFinding::FusesNotSet:
            return file + " leaves " + FusesText(check.fusesNotSet) +
                   " unset (no L or K field sets them, no F field gives a default): its fuse "
                   "data is incomplete or shifted";
        case MapFinding::FusesSetTwice:
            return file + " sets " + FusesText(check.fusesSetTwice) +
                   " twice: its L or K fields overlap, so its fuse data is damaged or shifted";
        case MapFinding::ChecksumDamaged:
            return file + ": its C field (the fuse checksum) is damaged";
        case MapFinding::ChecksumMismatch:
            if (!check.fileFuseChecksum)
                return file + ": its C field (" + ChecksumText(info.fileChecksum) +
                       ") cannot be checked: QF" + std::to_string(info.fuseCount) +
                       " names no fuse count a map can have";
            return file + ": the C field (" + ChecksumText(info.fileChecksum) +
                   ") does not match the fuses (" + ChecksumText(*check.fileFuseChecksum) +
                   "): the file is damaged or was edited";
        case MapFinding::NoChecksum:
            return file +
                   " has no C field (the fuse checksum): a file cut short cannot be told "
                   "from a whole one";
        case MapFinding::FixedFusesAgainstType:
            return file + " sets " + FusesText(check.fixedFusesAgainstType) +
                   " against the fixed fuses of " + type.name +
                   ": the chip gets the type's fixed values there";
        case MapFinding::TransmissionChecksumMismatch: {
            char text[64];
            std::snprintf(text, sizeof text, "%0*X", check.transmission.digits,
                          check.transmission.value);
            return file + ": its transmission checksum (" + text +
                   ", after the ETX) matches its bytes in no form tools write; on its own "
                   "that says nothing of the fuses";
        }
    }
    return file;
}

const char* FindingWord(MapFinding finding) {
    return RowOf(finding).word;
}

std::vector<std::string> ConversionMends(const MapCheck& check, const std::string& in,
                                         const std::string& out, const DeviceType& type,
                                         uint16_t writtenChecksum) {
    std::vector<std::string> mends;
    const std::string wrote = "wrote " + out + " ";
    const JedecInfo& info = check.info;
    if (info.hasFuseCount && info.fuseCount != static_cast<uint32_t>(type.TotalFuses()))
        mends.push_back(wrote + "for " + type.name + " (QF" + std::to_string(type.TotalFuses()) +
                        ") in place of " + in + "'s QF" + std::to_string(info.fuseCount));
    if (check.lastFuse >= type.TotalFuses())
        mends.push_back(wrote + "without the fuses " + in + " sets past fuse " +
                        std::to_string(type.TotalFuses() - 1));
    if (!check.fusesNotSet.empty())
        mends.push_back(wrote + "with " + FusesText(check.fusesNotSet) + " as 0, which " + in +
                        " does not set");
    if (!check.fusesSetTwice.empty())
        mends.push_back(wrote + "with the last value " + in + " gives " +
                        FusesText(check.fusesSetTwice) + ", which it sets twice");
    if (!check.fixedFusesAgainstType.empty())
        mends.push_back(wrote + "with " + type.name + "'s fixed values at " +
                        FusesText(check.fixedFusesAgainstType) + ", which " + in +
                        " sets otherwise");
    const std::string written = ChecksumText(writtenChecksum);
    if (info.hasChecksum && info.fileChecksum != writtenChecksum)
        mends.push_back(wrote + "with a new C field " + written + " in place of " + in + "'s " +
                        ChecksumText(info.fileChecksum));
    else if (info.checksumDamaged)
        mends.push_back(wrote + "with a new C field " + written + " in place of " + in +
                        "'s damaged one");
    else if (!info.hasChecksum)
        mends.push_back(wrote + "with a C field " + written + ", which " + in + " lacks");
    return mends;
}
