// Any bytes as a JEDEC file for its summary (the C and QF fields): the scan must stay inside the
// input (the sanitizers watch), a field not found holds no value, and a damaged field is never
// also taken as found.
#include <cstdint>

#include "jedec/jedec_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JedecInfo info = InspectJedec(data, size);
    if (!info.hasFuseCount && info.fuseCount != 0) __builtin_trap();
    if (!info.hasChecksum && info.fileChecksum != 0) __builtin_trap();
    if (info.hasFuseCount && info.fuseCountDamaged) __builtin_trap();
    if (info.hasChecksum && info.checksumDamaged) __builtin_trap();
    return 0;
}
