// Writing the fuse map of the selected device type as a JEDEC fuse-map file.
#pragma once

#include <string>

// The whole file for the selected type: header, QF, one L line per row, one for the extra fuses,
// and the checksum last computed. LF line ends, nothing after the C line.
std::string FormatJedecFile();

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
JedecWriteResult SaveJedecFile(const std::string& path);
