/*
 * Gathers one day's production into a LineView: a tile per port, tallies, hours, recent failures,
 * faults by fuse and the choices for the filters. ReadLineView runs a series of prepared queries
 * in the caller's transaction and folds each result into the view. Order matters: the ports come
 * first, because counts and last chips find their tile through tileOf, and the failed chips by
 * type come before the fuse faults, which are added to the entries they make.
 */
#include "store/line_view.h"

#include <map>

#include "store/record_columns.h"

namespace store {

namespace {

// The day's rows that the filters let through: $1 the day, $2 the lot, $3 the operator.
constexpr const char* FILTERED =
    "day = $1 AND ($2 = '' OR lot = $2) AND ($3 = '' OR operator_name = $3)";

// Each query of the page with its name, prepared once per connection.
struct Query {
    // Each name must belong to one SQL text: pqxx accepts the same definition again but refuses a
    // different one under a known name.
    const char* name;
    std::string sql;
};

// The day's ports (those with chips, and those of runs started on the day) with their state.
Query Ports() {
    // UNION drops duplicates, so a port with both chips and a run appears once. The left join
    // keeps ports without a stored state; their state columns, and recent, are then null.
    return {"ktprog_page_ports",
            std::string(
                "WITH day_ports AS (SELECT DISTINCT station, port FROM ktprog.chip_counts WHERE ") +
                FILTERED +
                " UNION SELECT station, pg_catalog.unnest(ports) FROM ktprog.runs WHERE " +
                FILTERED +
                ") SELECT d.station, d.port, s.state, s.stopped_by, s.message, s.run_ended, "
                "s.last_stored > pg_catalog.now() - interval '10 minutes' AS recent "
                "FROM day_ports AS d LEFT JOIN ktprog.port_states AS s "
                "ON s.station = d.station AND s.port = d.port ORDER BY d.station, d.port"};
}

// The day's chips of each run on each port, by outcome, with the run's span and last chip.
Query Counts() {
    // One port can give several rows, even for a single run: one for each mix of outcome and
    // interrupted. ReadLineView merges them.
    return {
        "ktprog_page_counts",
        std::string(
            "SELECT station, port, run_id, outcome, interrupted, pg_catalog.sum(chips) AS chips, "
            "pg_catalog.min(first_start) AS first_start, pg_catalog.max(last_end) AS last_end, "
            "pg_catalog.sum(unrun_seconds) AS unrun_seconds, pg_catalog.max(last_chip) AS "
            "last_chip FROM ktprog.chip_counts WHERE ") +
            FILTERED + " GROUP BY station, port, run_id, outcome, interrupted"};
}

Query Hours() {
    return {"ktprog_page_hours",
            std::string("SELECT hour, outcome, pg_catalog.sum(chips) AS chips FROM "
                        "ktprog.hour_counts WHERE ") +
                FILTERED + " GROUP BY hour, outcome"};
}

// Yields only types with at least one failed chip; these rows become the heat entries.
Query FailedByType() {
    return {
        "ktprog_page_failed",
        std::string("SELECT type, pg_catalog.sum(chips) AS chips FROM ktprog.chip_counts WHERE ") +
            FILTERED + " AND outcome = 'failed' GROUP BY type ORDER BY type"};
}

Query Heat() {
    return {"ktprog_page_heat",
            std::string("SELECT type, fuse, pg_catalog.sum(chips) AS chips FROM "
                        "ktprog.fuse_faults WHERE ") +
                FILTERED + " GROUP BY type, fuse ORDER BY type, fuse"};
}

// The day's latest chips that did not pass, newest first.
Query Failures() {
    // The id settles ties between chips of equal time, so the cut at the limit is stable.
    return {"ktprog_page_failures",
            "SELECT " + ColumnList<line::ChipRecord>() + " FROM ktprog.chips WHERE " + FILTERED +
                " AND outcome <> 'passed' ORDER BY time DESC, id DESC LIMIT " +
                std::to_string(LINE_FAILURES)};
}

// Takes all ids as one array parameter and promises no order, so the caller matches chips to tiles
// by station and port.
Query Chips() {
    return {"ktprog_page_chips", "SELECT " + ColumnList<line::ChipRecord>() +
                                     " FROM ktprog.chips WHERE id = ANY ($1::bigint[])"};
}

// The latest days, one probe of the counts' key each rather than a pass over them.
Query Days() {
    // Each step looks up the greatest day below the previous one: rows for the 8th, 8th, 5th and
    // 2nd give 8, 5, 2 and then null. The null stops the recursion and is filtered out at the end.
    return {"ktprog_page_days",
            "WITH RECURSIVE d AS ("
            " (SELECT day FROM ktprog.chip_counts ORDER BY day DESC LIMIT 1)"
            " UNION ALL"
            " SELECT (SELECT c.day FROM ktprog.chip_counts AS c WHERE c.day < d.day"
            " ORDER BY c.day DESC LIMIT 1) FROM d WHERE d.day IS NOT NULL)"
            " SELECT pg_catalog.to_char(day, 'YYYY-MM-DD') FROM d WHERE day IS NOT NULL "
            "LIMIT " +
                std::to_string(LINE_DAYS)};
}

// Filters by day alone, so choosing a lot or an operator does not shrink the list of choices.
Query Lots() {
    return {"ktprog_page_lots",
            "SELECT DISTINCT lot FROM ktprog.chip_counts WHERE day = $1 ORDER BY 1"};
}
Query Operators() {
    return {"ktprog_page_operators",
            "SELECT DISTINCT operator_name FROM ktprog.chip_counts WHERE day = $1 ORDER BY 1"};
}

// Arguments bind by position to $1, $2 and so on, so their order must follow the query's text.
// Preparing again on every call is harmless, as the text under a name stays the same.
template <typename... Args>
pqxx::result Ask(pqxx::transaction_base& t, const Query& q, Args&&... args) {
    t.conn().prepare(q.name, q.sql);
    return t.exec_prepared(q.name, std::forward<Args>(args)...);
}

std::vector<std::string> Texts(const pqxx::result& rows) {
    std::vector<std::string> texts;
    for (const pqxx::row& row : rows) texts.push_back(row[0].c_str());
    return texts;
}

// Empty for a word that names no outcome; callers skip such rows.
std::optional<ChipOutcome> Outcome(const pqxx::field& f) {
    return OutcomeFromWord(f.c_str());
}

}  // namespace

// Needs an open transaction. SET LOCAL lasts until that transaction ends, so it also holds for
// whatever the caller runs in it afterwards.
LineView ReadLineView(pqxx::transaction_base& t, const LineFilter& filter) {
    LineView view;
    view.filter = filter;
    // Small questions answered from small tables: compiling a plan would cost more than it saves.
    t.exec("SET LOCAL jit = off");
    const std::string& day = filter.day;
    const std::string& lot = filter.lot;
    const std::string& who = filter.operatorName;

    // Holds positions rather than pointers, because the vector may move its tiles as it grows.
    std::map<std::pair<std::string, std::string>, size_t> tileOf;
    for (const pqxx::row& row : Ask(t, Ports(), day, lot, who)) {
        PortTile tile;
        tile.station = row["station"].c_str();
        tile.port = row["port"].c_str();
        const std::string state = row["state"].is_null() ? "" : row["state"].c_str();
        const bool ended = !row["run_ended"].is_null() && row["run_ended"].as<bool>();
        // An ended run outranks the stored state, so a port last seen waiting still shows as
        // stopped once its run is over.
        if (ended || state == "stopped" || state == "done") {
            tile.state = "stopped";
            if (!row["stopped_by"].is_null()) tile.stoppedBy = row["stopped_by"].c_str();
        } else if (state == "waiting") {
            tile.state = "waiting";
        } else {
            // Reached for every other state, including none. A port without a state row has a null
            // recent and so shows as silent.
            tile.state =
                !row["recent"].is_null() && row["recent"].as<bool>() ? "running" : "silent";
        }
        if (!row["message"].is_null()) tile.said = row["message"].c_str();
        // Must precede the push: the current size is the new tile's position, and the move empties
        // its strings.
        tileOf[{tile.station, tile.port}] = view.tiles.size();
        view.tiles.push_back(std::move(tile));
    }

    // Each tile's tally, running time (each run's span, and the seconds of chips without a run)
    // and last chip.
    struct Span {
        double start = 0, end = 0;
        bool known = false;
    };
    // Keyed by port, then by run, so that rows of the same run widen one span instead of adding
    // their times.
    std::map<std::pair<std::string, std::string>, std::map<std::string, Span>> spans;
    std::map<std::pair<std::string, std::string>, double> unrun;
    std::map<std::pair<std::string, std::string>, long> lastChip;
    for (const pqxx::row& row : Ask(t, Counts(), day, lot, who)) {
        const std::pair<std::string, std::string> port{row["station"].c_str(), row["port"].c_str()};
        const auto at = tileOf.find(port);
        const std::optional<ChipOutcome> outcome = Outcome(row["outcome"]);
        // Skipped whole: such a row adds nothing to tally, running time or last chip.
        if (at == tileOf.end() || !outcome) continue;
        view.tiles[at->second].tally.Count(*outcome, row["interrupted"].as<bool>(),
                                           row["chips"].as<long>());
        if (!row["first_start"].is_null()) {
            Span& s = spans[port][row["run_id"].c_str()];
            const double start = row["first_start"].as<double>(),
                         end = row["last_end"].as<double>();
            // Passed chips from 100 to 400 and failed ones from 250 to 460 make one span of 100 to
            // 460: 360 seconds, not 510.
            s.start = s.known ? std::min(s.start, start) : start;
            s.end = s.known ? std::max(s.end, end) : end;
            s.known = true;
        }
        unrun[port] += row["unrun_seconds"].as<double>();
        // A port's entry starts at 0 and keeps the highest id over its rows.
        lastChip[port] = std::max(lastChip[port], row["last_chip"].as<long>());
    }
    for (PortTile& tile : view.tiles) {
        const std::pair<std::string, std::string> port{tile.station, tile.port};
        // A port without counts gets a fresh 0 here and an empty map of spans below, leaving its
        // running time at 0.
        double running = unrun[port];
        for (const auto& [run, span] : spans[port]) running += span.end - span.start;
        // Avoids dividing by zero and leaves the rate unset when no time is known. Twelve chips in
        // 360 seconds give 120 per hour.
        if (running > 0)
            tile.chipsPerHour = 3600.0 * static_cast<double>(tile.tally.Chips()) / running;
        view.tally += tile.tally;
    }
    RowReader rows;
    // Turns rows into records for both the last chips and the failures. A row that cannot be read
    // is counted in view.untrusted and left out, so it does not fail the whole page.
    auto chips = [&](const pqxx::result& found) {
        std::vector<line::ChipRecord> records;
        const auto places = rows.Places<line::ChipRecord>(found);
        for (const pqxx::row& row : found) {
            std::string problem;
            if (std::optional<line::ChipRecord> chip =
                    rows.Read<line::ChipRecord>(row, places, problem))
                records.push_back(std::move(*chip));
            else
                ++view.untrusted;
        }
        return records;
    };
    std::string ids;
    // Builds the inside of a PostgreSQL array literal: ids 7 and 12 give "7,12", sent as "{7,12}".
    for (const auto& [port, id] : lastChip) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    if (!ids.empty())
        for (line::ChipRecord& chip : chips(Ask(t, Chips(), "{" + ids + "}"))) {
            const auto at = tileOf.find({chip.id.station, chip.port});
            if (at != tileOf.end()) view.tiles[at->second].last = std::move(chip);
        }

    for (const pqxx::row& row : Ask(t, Hours(), day, lot, who)) {
        const int hour = row["hour"].as<int>();
        const std::optional<ChipOutcome> outcome = Outcome(row["outcome"]);
        // The range check guards the index into hours. This query does not tell interrupted chips
        // apart, so they are counted with false.
        if (hour >= 0 && hour < 24 && outcome)
            view.hours[static_cast<size_t>(hour)].Count(*outcome, false, row["chips"].as<long>());
    }
    view.failures = chips(Ask(t, Failures(), day, lot, who));
    for (const pqxx::row& row : Ask(t, FailedByType(), day, lot, who))
        view.heat.push_back({row["type"].c_str(), {}, row["chips"].as<long>()});
    // Faults join the entry of their type, in rising fuse order from the query. A type without
    // failed chips has no entry, so its faults are dropped.
    for (const pqxx::row& row : Ask(t, Heat(), day, lot, who))
        for (FuseHeat& h : view.heat)
            if (h.type == row["type"].c_str())
                h.fuses.emplace_back(row["fuse"].as<int>(), row["chips"].as<long>());
    view.days = Texts(Ask(t, Days()));
    view.lots = Texts(Ask(t, Lots(), day));
    view.operators = Texts(Ask(t, Operators(), day));
    return view;
}

}  // namespace store
