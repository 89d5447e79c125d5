// What the live page shows of the line, asked of the store: a tile per station and port (its
// state, its last chip with the verdict, the day's tally and yield, chips per hour), the day's
// last failures, the fuses at fault on the day's failed chips (only chips judged failed count:
// an empty socket or a broken link says nothing of a fuse), and what the filters can choose.
#pragma once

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

// A chip as a tile or the list of failures shows it.
struct ChipGlance {
    std::string station, port;
    long chip = 0;
    std::string time;     // as the station wrote it
    std::string outcome;  // "passed", "failed", "no-chip", "not-judged"
    std::string verdict;  // empty for a chip that passed
    std::string failedStep;
    long fuseAtFault = -1;
    std::string type, operatorName, lot, message;
};

struct PortTile {
    std::string station, port;
    // "running" (a record in the last ten minutes of a run that has not ended), "silent" (a
    // run that has not ended, but nothing for longer), "stopped" (its run ended).
    std::string state;
    std::string stoppedBy;           // when stopped: why ("count", "q", "link failure", ...)
    std::optional<ChipGlance> last;  // the last chip of the day that the filters let through
    line::Tally tally;               // the day's chips that the filters let through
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
    std::vector<PortTile> tiles;       // by station, then port
    line::Tally tally;                 // all tiles together
    std::vector<ChipGlance> failures;  // the day's last chips that did not pass, newest first
    std::vector<FuseHeat> heat;        // by type
    std::vector<std::string> days;     // the latest days with chips, newest first
    std::vector<std::string> lots, operators;  // of the chosen day
};

constexpr int LINE_FAILURES = 20;  // failures the page lists
constexpr int LINE_DAYS = 60;      // days the filter offers

LineView ReadLineView(pqxx::transaction_base& transaction, const LineFilter& filter);

}  // namespace store
