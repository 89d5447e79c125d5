// Reading a production run's log back: each line as the record it holds, or why it holds none.
// Nothing in a log is trusted: a line that cannot be read as a whole record of its kind is
// damaged, never taken as a chip that failed. Damaged are: a line that is no JSON object (or is
// longer than any record), an unknown event, a key given twice, a field of the wrong kind, a
// record without the fields its kind must have, a time that is no ISO 8601 time with its offset,
// an unknown result, outcome, verdict, step, port state or reason to stop, an outcome that
// contradicts the result, a negative count or duration, and a chip record whose type is not in
// the catalogue or whose fuses are not its type's (see CheckChipRecord). Fields a record does not
// know are passed over, so that a later version's records still read. The fields each kind has,
// and which it must have, are those records.h declares.
//
// A record written before records had events (an object with "chip" and "result") is a chip
// record; one written before outcomes were kept apart (no "outcome") gets its outcome from its
// result: "ok" passed, "device-failure" failed (but no-chip when it failed the blank check with
// every fuse the blank check looks at programmed: an empty socket), "link-failure" and
// "interrupted" not judged unless the chip was judged (a verdict other than "not-judged"). An
// empty socket names no fuse at fault, whatever an older log gave.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "line/log_time.h"
#include "line/records.h"

namespace line {

// No record of a run is this long (a chip record lists at most every fuse of a map); a longer
// line is damaged, and is not kept in memory to find that out.
constexpr size_t LOG_LINE_LIMIT = size_t{1} << 20;

// How many bytes after a line LogReader::ReadPadded may read (what they hold does not matter).
constexpr size_t LOG_LINE_PADDING = 64;

struct LogLine {
    enum class Kind {
        Record,   // `record` holds it
        Blank,    // an empty line (or only blanks): skipped without a word
        NotOurs,  // a JSON object that is no record of a run: skipped without a word
        Damaged,  // `problem` says why
    } kind = Kind::Damaged;
    LogRecord record;
    std::string problem;  // values from the line in it are cut short, but not made printable
};

// A line as the reader found it, with a chip record left in the reader.
struct ScannedLine {
    LogLine::Kind kind = LogLine::Kind::Damaged;
    const ChipRecord* chip = nullptr;  // a chip record: until the reader's next line
    LogRecord record;                  // any other record: a run's start or end, a port's state
    std::string problem;
};

// Reads the lines of logs one after the other, keeping its parser's memory from one line to the
// next (at most what the longest line needs) and the chip record last read (its texts keep their
// room): the way to read many lines.
class LogReader {
  public:
    // Types are those of `catalogue` (which outlives the reader).
    explicit LogReader(const Catalogue& catalogue = builtInCatalogue);
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // One line of a log, without its end.
    LogLine Read(std::string_view text);
    // The same for a line followed by LOG_LINE_PADDING bytes that may be read (a line in the
    // buffer of LogLines): read where it is, without a copy.
    LogLine ReadPadded(std::string_view text);
    // The same, with a chip record left in the reader rather than copied: the way `report`
    // reads.
    ScannedLine Scan(std::string_view paddedText);

    // A run's end's ports as JSON (as the store keeps them), read as a log's run end gives them:
    // empty with `problem` when they are not.
    std::optional<std::vector<PortEnd>> ReadPortEnds(std::string_view json, std::string& problem);

  private:
    ScannedLine ReadJson(std::string_view text, bool padded);
    static LogLine Whole(ScannedLine&& scanned);

    struct Parser;
    std::unique_ptr<Parser> parser_;
};

// One line of a log (without its end), with a reader of its own.
LogLine ReadLogLine(std::string_view text, const Catalogue& catalogue = builtInCatalogue);

// What the reader checks of a chip record once its fields are read, for a record from elsewhere
// (a row of the store) as for a line: its type is one of `catalogue`'s, its fuses are the type's,
// its outcome agrees with its result (or, when the record gives none, `outcomeGiven` false, is
// told by its result and verdict), and an empty socket names no fuse. Empty when it holds, else
// why not; the record is settled in place.
std::string CheckChipRecord(ChipRecord& record, const Catalogue& catalogue = builtInCatalogue,
                            bool outcomeGiven = true);

// Whether a chip record fits a type of `totalFuses` fuses: every fuse it names is one of the
// type's, and it lists no more of them than the type has. Empty when it fits, else why not.
std::string CheckFuses(const ChipRecord& record, int totalFuses);

// The type of this name in the catalogue (any of its manufacturers'); none when it has none.
const DeviceType* TypeNamed(std::string_view type, const Catalogue& catalogue = builtInCatalogue);
// Its fuse count; 0 for a name the catalogue does not know.
int TypeFuseCount(std::string_view type, const Catalogue& catalogue = builtInCatalogue);

}  // namespace line
