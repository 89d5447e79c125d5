// What production runs' chip records come to: chips counted in groups (by type, file, job,
// station, port, operator, lot, day or run, or a combination of them), each group's figures, the
// figures of all chips, and per type the fuses failed chips had at fault. The records are taken
// one at a time and let go: memory grows with the groups (and the runs in each group, and the
// spread of the durations), never with the records.
//
// A store that keeps the same records in a database gives the same report in SQL. Each figure is
// defined here so that it can: the records are the chip records a LogReader reads (damaged ones
// are never among them), within the range of times; "chips" below are those records.
//
// Groups. A group is the chips whose keys have the same values; a missing value is the empty
// text. The keys:
//   type      the record's "type"
//   file      its "file_sha256", or its "file" where it has none (records of the first logs);
//             the group's file name is the least "file" among its chips, in byte order
//   job       "job"
//   station   "station"
//   port      "port": a port is always grouped with its station (GroupKeys puts "station" in
//             front of "port" when it is not asked for), so two stations' COM2 are never one
//   operator  "operator"
//   lot       "lot"
//   day       the first ten characters of "time": the date on the station's clock
//   run       "run_id" (empty for records written before runs had ids)
// Groups come in the order of their keys' values, compared key by key in byte order (COLLATE "C").
//
// Range. --since and --until keep the chips whose "time" is within them, both ends included. A
// day compares with the record's local date (the first ten characters of "time"); a time compares
// with the record's instant (its time at its offset from UTC).
//
// Figures of a group (and of all chips):
//   chips, passed, failed, no_chip, not_judged   count(*) by "outcome"
//   interrupted   chips not judged whose "result" is "interrupted"
//   judged        passed + failed
//   yield         100 * passed / judged; none when nothing was judged
//   failed_steps  failed chips by "failed_step" (a failed chip without one is left out)
//   verdicts      failed chips by "verdict"
//   running_seconds  the time the group's chips were being run: for each run (by "run_id") the
//             span of the group's chips in it, from the earliest start to the latest end, where a
//             chip ends at its "time" and starts "seconds" before; summed over the runs. A chip
//             without a run id (the first logs) adds its own "seconds". In SQL:
//               sum over the group's run ids <> '' of max(t) - min(t - seconds)
//               + sum(seconds) of its chips with run id ''
//             with t the record's instant in seconds and seconds 0 where the record has none.
//   chips_per_hour  chips * 3600 / running_seconds; none when running_seconds is 0
//   seconds per chip (median, p95)  over the chips' "seconds" greater than 0, every outcome
//   seconds per step (median, p95)  over each step's "step_seconds" greater than 0
// The median is the 0.5 quantile, p95 the 0.95 quantile, both by nearest rank over durations
// kept to log-spaced bins (see Durations): in SQL percentile_disc(q) WITHIN GROUP (ORDER BY bin)
// with bin = least(599, greatest(-300, floor(100 * log(seconds)))) (log to base 10), shown as
// power(10, (bin + 0.5) / 100).
//
// Fuses at fault, per type: over the failed chips of the type (never an empty socket, never a
// chip not judged), each fuse of "differing_fuses" counts once for each time it is listed; a
// failed chip with an empty list counts its fuse at fault (when it has one). In SQL: count(*)
// of unnest(differing_fuses) of the failed chips, plus the fuse_at_fault of those with none.
//
// A report made elsewhere (from a store) fills a YieldReport with these figures (the durations by
// bin through Durations::AddToBin) and is printed by the same code as this one.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "line/log_reader.h"
#include "line/log_time.h"
#include "line/records.h"

namespace line {

enum class GroupKey : uint8_t { Type, File, Job, Station, Port, Operator, Lot, Day, Run };
// "type", "file", "job", "station", "port", "operator", "lot", "day", "run".
const char* GroupKeyWord(GroupKey key);
std::optional<GroupKey> GroupKeyFromWord(std::string_view word);
// Every key, in the order above.
std::vector<GroupKey> AllGroupKeys();
// The keys asked for, each once, in the order given, with "station" put in front of "port" where
// it was not asked for; none asked for: by type.
std::vector<GroupKey> GroupKeys(const std::vector<GroupKey>& asked);

// Durations in seconds, as counts of log-spaced bins: memory grows with the spread of the values,
// never with their count. Bin k holds the values with floor(100 * log10(seconds)) = k, each bin
// 2.33 % wide; a value is taken as the middle of its bin, 10^((k + 0.5) / 100), within 1.16 % of
// it. Values below a millisecond fall in the bin of a millisecond (k = -300), values of 10^6 s
// and more in the last (k = 599); a value of 0 or less (not known) is not taken.
class Durations {
  public:
    void Add(double seconds);
    // Adds `count` values known by their bin (BinOf): a store that counted its durations by bin
    // in SQL hands them over so.
    void AddToBin(int bin, long count = 1);
    long Count() const { return count_; }
    // The q-quantile by nearest rank: the ceil(q * count)-th value in ascending order (the first
    // at least), as its bin's middle; none without values.
    std::optional<double> Quantile(double q) const;

    static int BinOf(double seconds);
    static double Middle(int bin);

  private:
    int first_ = 0;             // the bin counts_[0] counts
    std::vector<long> counts_;  // from the lowest bin taken to the highest
    long count_ = 0;
};

constexpr size_t STEP_KINDS = std::size(::STEP_KINDS);  // StepKind: read, blank, program, verify
constexpr size_t VERDICT_KINDS = std::size(VERDICTS);   // Verdict: not-judged ... no-chip

struct Figures {
    Tally tally;
    std::array<long, STEP_KINDS> failedSteps{};  // failed chips by the step that failed
    std::array<long, VERDICT_KINDS> verdicts{};  // failed chips by verdict
    double runningSeconds = 0;
    Durations chipSeconds;
    std::array<Durations, STEP_KINDS> stepSeconds;  // by StepKind

    // Per cent of the judged chips that passed; none when none was judged.
    std::optional<double> Yield() const;
    std::optional<double> ChipsPerHour() const;
};

struct Group {
    std::vector<std::string> key;  // a value for each of YieldReport::keys
    std::string fileName;          // grouped by file: the least file name among its chips
    Figures figures;
};

// A type's fuses at fault.
struct TypeFaults {
    std::string type;
    Tally tally;
    std::array<long, STEP_KINDS> failedSteps{};  // failed chips by the step that failed
    std::array<long, VERDICT_KINDS> verdicts{};  // failed chips by verdict
    std::vector<long> fuses;  // for each fuse of the type: how often a failed chip had it at fault
    // The `most` fuses most often at fault (never 0 times), most first, then by fuse number.
    std::vector<std::pair<int, long>> MostOften(size_t most) const;
};

struct YieldReport {
    std::vector<GroupKey> keys;
    std::vector<Group> groups;      // in the order of their keys
    Figures all;                    // every chip counted
    std::vector<TypeFaults> types;  // in name order (byte order)
    long records = 0;               // chip records counted
    long outside = 0;               // chip records outside the range, not counted
    long duplicates = 0;  // records read before (a log given twice: RecordKeys), not counted
};

// A bound of the range: a whole day (compared with a record's local date) or an instant.
struct TimeBound {
    bool wholeDay = false;
    int32_t day = 0;        // wholeDay: the date as LogTime::DayNumber gives it, 20260301
    double utcSeconds = 0;  // else: seconds since 1970-01-01T00:00:00Z
};
// "YYYY-MM-DD" (a whole day), or "YYYY-MM-DDTHH:MM", with ":SS" and a fraction or without, then
// Z, an offset ±HH:MM, or nothing for this machine's local time. None for anything else.
std::optional<TimeBound> ParseTimeBound(std::string_view text);

struct ReportRange {
    std::optional<TimeBound> since, until;  // both included
    bool Contains(const LogTime& time) const;
};

// Takes chip records one at a time and gives the report.
class YieldCount {
  public:
    // `keys` as GroupKeys gives them; the types' fuses are those of `catalogue` (which outlives
    // the count).
    YieldCount(std::vector<GroupKey> keys, ReportRange range,
               const Catalogue& catalogue = builtInCatalogue);
    // Counts the chip, or only that it lies outside the range.
    void Take(const ChipRecord& chip);
    YieldReport Finish();

  private:
    // The earliest start and the latest end of a group's chips in one run.
    struct Span {
        double start, end;
    };
    // Texts looked up by a view of them, without a copy.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    struct Counting {
        Figures figures;
        std::string fileName;
        std::unordered_map<std::string, Span, TextHash, std::equal_to<>> runs;  // by run id
        Span* lastRun = nullptr;     // the run of the chip counted last
        std::string_view lastRunId;  // its id (a key of `runs`)
        double withoutRun = 0;       // seconds of chips without a run id
        std::vector<std::string> key;
    };
    // The bins of the chip's seconds and of each step's, NO_BIN where not known.
    using Bins = std::array<int, STEP_KINDS + 1>;
    static constexpr int NO_BIN = -100000;
    static void Count(Counting& counting, const ChipRecord& chip, const std::optional<LogTime>& at,
                      const Bins& bins);
    static void Close(Counting& counting);

    std::vector<GroupKey> keys_;
    ReportRange range_;
    const Catalogue* catalogue_;
    std::unordered_map<std::string, Counting> groups_;  // by the key's values, each with its length
    Counting all_;
    std::vector<TypeFaults> types_;
    std::string key_;  // the key of the chip being taken
    long records_ = 0, outside_ = 0;
};

}  // namespace line
