// Reading a production run's log back: each line as the record it holds, or why it holds none.
// Nothing in a log is trusted: a line that cannot be read as a whole record of its kind (not
// JSON, an unknown event or result, a field missing or of the wrong kind, a fuse number out of
// range, a list longer than any map) is damaged, never taken as a chip that failed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "line/records.h"

namespace line {

// No record of a run is this long (a chip record lists at most every fuse of a map); a longer
// line is damaged, and is not kept in memory to find that out.
constexpr size_t LOG_LINE_LIMIT = size_t{1} << 20;

struct LogLine {
    enum class Kind {
        Record,   // `record` holds it
        Blank,    // an empty line (or only blanks): skipped without a word
        NotOurs,  // a JSON object that is no record of a run: skipped without a word
        Damaged,  // `problem` says why
    } kind = Kind::Damaged;
    LogRecord record;
    std::string problem;
};

// Reads one line of a log (without its end). A chip record written before records carried an
// event (an object with "chip" and "result") is read as a chip record.
LogLine ReadLogLine(std::string_view text);

// Whether a chip record fits a type of `totalFuses` fuses: every fuse it names is one of the
// type's, and it lists no more of them than the type has. Empty when it fits, else why not.
std::string CheckFuses(const ChipRecord& record, int totalFuses);

}  // namespace line
