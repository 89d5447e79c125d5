// Any bytes as a JEDEC file: the parse must stay inside its buffers, write only fuse characters,
// and give the same map however the file's bytes arrive in reads.
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "catalogue/fuse_map.h"
#include "jedec/jedec_info.h"
#include "jedec/jedec_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> parsed(BUFFER_SIZE);
    static std::vector<uint8_t> loaded(BUFFER_SIZE);

    ParseJedec(data, size, parsed.data());
    for (uint8_t b : parsed)
        if (b != FUSE_0 && b != FUSE_1) __builtin_trap();

    // The same bytes through the file loader in uneven reads, sized from the input itself.
    size_t offset = 0;
    size_t chunk = size > 0 ? 1 + data[size - 1] % 4096 : 1;
    JedecBlockRead read = [&](void* out, size_t want) -> ssize_t {
        size_t n = std::min({want, chunk, size - offset});
        if (n > 0) std::memcpy(out, data + offset, n);
        offset += n;
        chunk = chunk % 4096 + 1;
        return static_cast<ssize_t>(n);
    };
    std::fill(loaded.begin(), loaded.end(), 'x');
    JedecReadResult result = LoadJedec(read, loaded.data());
    if (result.status != JedecReadStatus::Loaded || loaded != parsed) __builtin_trap();

    JedecInfo info = InspectJedec(data, size);
    if (!info.hasFuseCount && info.fuseCount != 0) __builtin_trap();
    if (!info.hasChecksum && info.fileChecksum != 0) __builtin_trap();
    return 0;
}
