// Any bytes as a JEDEC file for its summary (the C and QF fields) and for the check of a file
// that is to go to a chip: the scans must stay inside the input (the sanitizers watch), a field
// not found holds no value, a damaged field is never also taken as found, and what the check
// reports holds together (fuse ranges in order and inside the map, a cut only where fuse data
// were read, a text for every finding).
#include <cstdint>

#include "catalogue/catalogue.h"
#include "jedec/jedec_info.h"
#include "jedec/map_check.h"

namespace {

bool RangesHoldTogether(const std::vector<FuseRange>& ranges, uint32_t limit) {
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].first > ranges[i].last || ranges[i].last >= limit) return false;
        if (i > 0 && ranges[i].first <= ranges[i - 1].last + 1) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JedecInfo info = InspectJedec(data, size);
    if (!info.hasFuseCount && info.fuseCount != 0) __builtin_trap();
    if (!info.hasChecksum && info.fileChecksum != 0) __builtin_trap();
    if (info.hasFuseCount && info.fuseCountDamaged) __builtin_trap();
    if (info.hasChecksum && info.checksumDamaged) __builtin_trap();

    const Manufacturer& m = builtInCatalogue.manufacturers[0];
    const DeviceType& type = m.types[size % static_cast<size_t>(m.TypeCount())];
    const MapCheck check = CheckMapForChip(data, size, type);
    const uint32_t typeFuses = static_cast<uint32_t>(type.TotalFuses());
    if (!RangesHoldTogether(check.fusesNotSet, check.structureFuses)) __builtin_trap();
    if (!RangesHoldTogether(check.fusesSetTwice, check.structureFuses)) __builtin_trap();
    if (!RangesHoldTogether(check.fixedFusesAgainstType, typeFuses)) __builtin_trap();
    if (check.Has(MapFinding::CutShort)) {
        if (!check.fuseFields || check.Has(MapFinding::NoChecksum)) __builtin_trap();
        if (check.endByte && (check.endByteOffset >= size || data[check.endByteOffset] != 0x1A))
            __builtin_trap();
    }
    if (check.Has(MapFinding::NoFuseData) == check.fuseFields) __builtin_trap();
    const TransmissionCheck& t = check.transmission;
    if (t.present && (t.digits < 4 || t.digits > 8)) __builtin_trap();
    if (!t.present && (t.agreesWith || check.Has(MapFinding::TransmissionChecksumMismatch)))
        __builtin_trap();
    for (MapFinding f : check.findings) {
        if (FindingText(f, check, "f.jed", type).size() <= 5 || *FindingWord(f) == '\0')
            __builtin_trap();
        if (EffectOf(f, MapUse::Load, check) != FindingEffect::None) __builtin_trap();
    }
    return 0;
}
