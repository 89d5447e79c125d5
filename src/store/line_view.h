// What the live page shows of the line, asked of the store: a tile per station and port (its
// state, its last chip, the day's tally and yield, chips per hour), the day's chips per hour of
// the stations' clocks, the day's last failures, the fuses at fault on the day's failed chips
// (only chips judged failed count: an empty socket or a broken link says nothing of a fuse), and
// what the filters can choose. Every figure comes from what the store keeps up to date as
// records arrive (each port's state and last chip, the day's chips counted per run, port and
// hour, the fuses at fault per day), never from a pass over the chips: the answer costs the same
// on a store of a day as on a store of years. A chip is the chip's record as the log holds it.
#pragma once

#include <array>
#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "line/records.h"

namespace store {

struct LineFilter {
    std::string day;           // "2026-03-01": the date the stations wrote
    std::string lot;           // empty: every lot
    std::string operatorName;  // empty: everyone
};

struct PortTile {
    std::string station, port;
    // "running" (taking chips: a record in the last ten minutes), "silent" (in a run that has not
    // ended, but nothing for longer), "waiting" (for its programmer to come back), "stopped" (it
    // stopped taking chips, or its run ended).
    std::string state;
    std::string stoppedBy;  // when stopped: why ("count", "q", "failures in a row", ...)
    std::string said;       // what the operator was told when its state last changed
    std::optional<line::ChipRecord> last;  // the last chip of the day that the filters let through
    line::Tally tally;                     // the day's chips that the filters let through
    // The day's chips per hour of the port's running time, as the report counts it (for each run
    // from the start of its first chip to the end of its last); none without running time.
    std::optional<double> chipsPerHour;
};

struct FuseHeat {
    std::string type;
    std::vector<std::pair<int, long>> fuses;  // fuse number: on how many failed chips it differed
    long failedChips = 0;
};

struct LineView {
    LineFilter filter;
    std::vector<PortTile> tiles;             // by station, then port
    line::Tally tally;                       // all tiles together
    std::array<line::Tally, 24> hours;       // the day's chips by the hour of the stations' clocks
    std::vector<line::ChipRecord> failures;  // the day's last chips that did not pass, newest first
    std::vector<FuseHeat> heat;              // by type
    std::vector<std::string> days;           // the latest days with chips, newest first
    std::vector<std::string> lots, operators;  // of the chosen day
    long untrusted = 0;  // chips of the store that the log's reader would refuse, left out
};

constexpr int LINE_FAILURES = 20;  // failures the page lists
constexpr int LINE_DAYS = 60;      // days the filter offers

// Reads the view in `transaction`, on a store::Connection (its statements are prepared there
// once).
LineView ReadLineView(pqxx::transaction_base& transaction, const LineFilter& filter);

}  // namespace store
