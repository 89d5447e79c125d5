// Writing a fuse map as a JEDEC fuse-map file.
#pragma once

#include <string>

struct DeviceType;
struct FuseMap;

// The whole file for the map of `type`: header with the type's name, QF, one L line per row,
// one for the extra fuses, and the checksum last stored in the map. LF line ends, nothing after
// the C line.
std::string FormatJedecFile(const FuseMap& map, const DeviceType& type);

enum class JedecWriteStatus {
    Written,     // complete and in place
    NotCreated,  // the file could not be created; nothing was written
    NotWritten   // a write failed (disk full...); the file that was there is untouched
};
struct JedecWriteResult {
    JedecWriteStatus status;
    int error;  // the system's error code when not Written
};

// Writes FormatJedecFile() to `path` through a temporary file renamed over it when complete.
JedecWriteResult SaveJedecFile(const std::string& path, const FuseMap& map, const DeviceType& type);
