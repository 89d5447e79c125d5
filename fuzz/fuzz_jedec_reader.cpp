// Any bytes as a JEDEC file: the parse must stay inside its buffers (the sanitizers watch),
// write only fuse characters, give the same map however the file's bytes arrive in reads, and
// keep the map untouched when a read fails in mid-file. The harness itself only compares whole
// blocks, so that the time goes to the reader. (The file's summary has a target of its own.)
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "catalogue/fuse_map.h"
#include "jedec/jedec_reader.h"

namespace {

// Every byte is '0' or '1' (0x30, 0x31): eight at a time, with no early end so that the compiler
// can take several words at once, and without the coverage and address probes, which would
// otherwise cost more than the reader itself and tell nothing about it (the buffer is the
// harness's own).
__attribute__((no_sanitize("coverage", "address"), noinline)) bool OnlyFuseCharacters(
    const uint8_t* bytes, size_t size) {
    constexpr uint64_t MASK = 0xFEFEFEFEFEFEFEFEull;
    constexpr uint64_t ZEROS = 0x3030303030303030ull;
    uint64_t strays = 0;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        strays |= (word & MASK) ^ ZEROS;
    }
    return strays == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> parsed(BUFFER_SIZE);
    static std::vector<uint8_t> loaded(BUFFER_SIZE);
    static std::vector<uint8_t> before(BUFFER_SIZE);

    ParseJedec(data, size, parsed.data());
    if (!OnlyFuseCharacters(parsed.data(), parsed.size())) __builtin_trap();

    // The same bytes through the file loader in uneven reads, sized from the input itself; for
    // some inputs a read fails at a point the input chooses. Where the first read would bring the
    // whole input and none fails, the loader would see exactly what the parse above saw: that
    // second parse would tell nothing.
    const size_t failAt = size > 2 && data[0] % 8 == 0 ? (data[1] * 131u) % size : SIZE_MAX;
    size_t offset = 0;
    size_t chunk = size > 0 ? 1 + data[size - 1] % 4096 : 1;
    if (failAt == SIZE_MAX && chunk >= size) return 0;
    JedecBlockRead read = [&](void* out, size_t want) -> ssize_t {
        if (offset >= failAt) {
            errno = EIO;
            return -1;
        }
        size_t n = std::min({want, chunk, size - offset});
        if (n > 0) std::memcpy(out, data + offset, n);
        offset += n;
        chunk = chunk % 4096 + 1;
        return static_cast<ssize_t>(n);
    };
    // Only a failing read needs the map as it was, to see it kept.
    if (failAt != SIZE_MAX) std::memcpy(before.data(), loaded.data(), BUFFER_SIZE);
    JedecReadResult result = LoadJedec(read, loaded.data());
    if (result.status == JedecReadStatus::ReadFailed) {
        // Only a read the input made fail can fail, and the map keeps what it held.
        if (failAt == SIZE_MAX || result.error != EIO) __builtin_trap();
        if (std::memcmp(before.data(), loaded.data(), BUFFER_SIZE) != 0) __builtin_trap();
    } else if (result.status != JedecReadStatus::Loaded ||
               std::memcmp(loaded.data(), parsed.data(), BUFFER_SIZE) != 0) {
        __builtin_trap();
    }
    return 0;
}
