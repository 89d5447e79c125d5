// Reading JEDEC fuse-map files (JESD3 text) into a fuse buffer. Lenient: it takes fuse states
// from the F, L and K fields and passes over everything else.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What a parse met of fuse data, for the check of a file that is to go to a chip.
struct JedecFuseData {
    bool fuseFields = false;    // an L, F or K field was reached
    int64_t lastFuse = -1;      // the highest fuse number an L or K field set (as unsigned 32-bit)
    bool defaultState = false;  // an F field gave the state of the fuses no L or K field sets
    // How the parse ended: at the end of the bytes, or at an end-of-data byte (0x1A) among them
    // (its offset).
    bool endByte = false;
    size_t endByteOffset = 0;
    // The field the data ended inside: 'F' (with its state digit or before it), 'L' or 'K' for
    // a fuse field; '*' for any other field or the header; 0 between fields.
    char openField = 0;
};

// Clears `buffer` (BUFFER_SIZE bytes) to '0' and parses `size` bytes of JEDEC text into it, as
// a file of exactly these bytes is read. With `timesSet` (BUFFER_SIZE bytes, cleared here) it
// also counts for each fuse how often an L or K field set it, up to 2.
JedecFuseData ParseJedec(const uint8_t* data, size_t size, uint8_t* buffer,
                         uint8_t* timesSet = nullptr);

// No JEDEC fuse map is this large: a longer input is refused (ReadFailed with EFBIG) rather than
// read to its end, which a device such as /dev/zero never reaches.
constexpr size_t JEDEC_SIZE_LIMIT = size_t{16} << 20;

enum class JedecReadStatus {
    Loaded,     // the file was read to its end and parsed
    NotOpened,  // the file could not be opened; `error` holds the system's error code
    ReadFailed  // a read failed in mid-file; `error` holds the system's error code
};
struct JedecReadResult {
    JedecReadStatus status;
    int error;
    JedecFuseData fuseData;  // when Loaded
};

struct FuseMap;

// Reads `path` into the map's FuseBuffer. The file is parsed into a scratch map that replaces
// FuseBuffer only when the whole file was read, so on NotOpened and ReadFailed it keeps what it
// held. Each call has its own parse state: loads may run side by side.
JedecReadResult LoadJedecFile(const std::string& path, FuseMap& map);

// The loader behind LoadJedecFile once the file is open: `read` delivers the file's bytes with
// the contract of InputFile::Read (count, 0 at the end, -1 with errno on an error). Separate so
// that a read error in mid-file can be fed in where no file system produces one on demand.
using JedecBlockRead = std::function<ssize_t(void* data, size_t size)>;
JedecReadResult LoadJedec(const JedecBlockRead& read, uint8_t* buffer);
