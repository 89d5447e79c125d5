#include "jedec/map_check.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "jedec/jedec_reader.h"
#include "platform/system/files.h"

bool MapCheck::Has(MapFinding f) const {
    return std::find(findings.begin(), findings.end(), f) != findings.end();
}

MapCheck CheckMapForChip(const uint8_t* data, size_t size, uint32_t typeFuses) {
    MapCheck check;
    check.info = InspectJedec(data, size);
    const JedecInfo& info = check.info;
    std::unique_ptr<uint8_t[]> fuses(new uint8_t[BUFFER_SIZE]);
    const JedecFuseData parsed = ParseJedec(data, size, fuses.get());
    check.fuseFields = parsed.fuseFields;
    check.lastFuse = parsed.lastFuse;
    const uint32_t count = info.hasFuseCount ? info.fuseCount : typeFuses;
    if (!info.fuseCountDamaged && count > 0 && count <= BUFFER_SIZE)
        check.fuseChecksum = FuseChecksum(fuses.get(), count);

    auto& f = check.findings;
    if (!parsed.fuseFields) f.push_back(MapFinding::NoFuseData);
    if (info.fuseCountDamaged) f.push_back(MapFinding::FuseCountDamaged);
    if (info.hasFuseCount && info.fuseCount != typeFuses) f.push_back(MapFinding::OtherFuseCount);
    if (!info.hasFuseCount && !info.fuseCountDamaged && parsed.lastFuse >= typeFuses)
        f.push_back(MapFinding::FusesBeyondType);
    if (info.checksumDamaged) f.push_back(MapFinding::ChecksumDamaged);
    // A checksum that cannot be had (QF0, a count beyond any map) cannot agree.
    if (info.hasChecksum && (!check.fuseChecksum || *check.fuseChecksum != info.fileChecksum) &&
        !info.fuseCountDamaged)
        f.push_back(MapFinding::ChecksumMismatch);
    if (!info.hasChecksum && !info.checksumDamaged) f.push_back(MapFinding::NoChecksum);
    return check;
}

int CheckFileForChip(const std::string& path, uint32_t typeFuses, MapCheck& check) {
    InputFile file;
    if (int error = file.Open(path)) return error;
    if (static_cast<uint64_t>(file.Size()) > JEDEC_SIZE_LIMIT) return EFBIG;
    std::vector<uint8_t> data;
    uint8_t block[65536];
    for (;;) {
        const ssize_t n = file.Read(block, sizeof block);
        if (n < 0) return errno;
        if (n == 0) break;
        data.insert(data.end(), block, block + n);
        if (data.size() > JEDEC_SIZE_LIMIT) return EFBIG;
    }
    check = CheckMapForChip(data.data(), data.size(), typeFuses);
    return 0;
}

bool Refuses(MapFinding finding, bool productionRun) {
    return finding != MapFinding::NoChecksum || productionRun;
}

namespace {

// The catalogue's types with `fuses` fuses, by name: "KT5530A, KT5540F8 (8 PIN)".
std::string TypesWithFuseCount(uint32_t fuses) {
    std::string names;
    for (const DeviceType& t : builtInCatalogue.manufacturers[0].types) {
        if (static_cast<uint32_t>(t.TotalFuses()) != fuses) continue;
        names += (names.empty() ? "" : ", ") + std::string(t.name);
    }
    return names;
}

}  // namespace

std::string FindingText(MapFinding finding, const MapCheck& check, const std::string& file,
                        const DeviceType& type) {
    const std::string fuses = std::to_string(type.TotalFuses());
    const JedecInfo& info = check.info;
    switch (finding) {
        case MapFinding::NoFuseData:
            return file + " holds no fuse data (no L, F or K field): it is no JEDEC fuse map";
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
        case MapFinding::ChecksumDamaged:
            return file + ": its C field (the fuse checksum) is damaged";
        case MapFinding::ChecksumMismatch:
            if (!check.fuseChecksum)
                return file + ": its C field (" + ChecksumText(info.fileChecksum) +
                       ") cannot be checked: QF" + std::to_string(info.fuseCount) +
                       " names no fuse count a map can have";
            return file + ": the C field (" + ChecksumText(info.fileChecksum) +
                   ") does not match the fuses (" + ChecksumText(*check.fuseChecksum) +
                   "): the file is damaged or was edited";
        case MapFinding::NoChecksum:
            return file +
                   " has no C field (the fuse checksum): a file cut short cannot be told "
                   "from a whole one";
    }
    return file;
}

const char* FindingWord(MapFinding finding) {
    switch (finding) {
        case MapFinding::NoFuseData:
            return "no-fuse-data";
        case MapFinding::FuseCountDamaged:
            return "qf-damaged";
        case MapFinding::OtherFuseCount:
            return "other-fuse-count";
        case MapFinding::FusesBeyondType:
            return "fuses-beyond-type";
        case MapFinding::ChecksumDamaged:
            return "c-damaged";
        case MapFinding::ChecksumMismatch:
            return "c-mismatch";
        case MapFinding::NoChecksum:
            return "no-c";
    }
    return "";
}
