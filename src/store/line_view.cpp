#include "store/line_view.h"

namespace store {

namespace {

// The chips of the day that the filters let through.
constexpr const char* DAY_CHIPS =
    "day = $1 AND ($2 = '' OR lot = $2) AND ($3 = '' OR operator_name = $3)";

// What a chip's glance is made of, in this order.
constexpr const char* GLANCE =
    "station, port, chip, time_text, outcome, coalesce(verdict, '') AS verdict, "
    "coalesce(failed_step, '') AS failed_step, coalesce(fuse_at_fault, -1) AS fuse_at_fault, type, "
    "operator_name, lot, message";

ChipGlance Glance(const pqxx::row& row, int at) {
    ChipGlance g;
    g.station = row[at].c_str();
    g.port = row[at + 1].c_str();
    g.chip = row[at + 2].as<long>();
    g.time = row[at + 3].c_str();
    g.outcome = row[at + 4].c_str();
    g.verdict = row[at + 5].c_str();
    g.failedStep = row[at + 6].c_str();
    g.fuseAtFault = row[at + 7].as<long>();
    g.type = row[at + 8].c_str();
    g.operatorName = row[at + 9].c_str();
    g.lot = row[at + 10].c_str();
    g.message = row[at + 11].c_str();
    return g;
}

std::string TilesQuery() {
    return std::string("WITH day_chips AS (SELECT * FROM ktprog.chips WHERE ") + DAY_CHIPS +
           "), "
           "day_ports AS ("
           " SELECT station, port FROM day_chips"
           " UNION SELECT station, unnest(ports) FROM ktprog.runs WHERE " +
           DAY_CHIPS +
           "), "
           "figures AS ("
           " SELECT station, port,"
           " count(*) FILTER (WHERE outcome = 'passed') AS passed,"
           " count(*) FILTER (WHERE outcome = 'failed') AS failed,"
           " count(*) FILTER (WHERE outcome = 'no-chip') AS no_chip,"
           " count(*) FILTER (WHERE outcome = 'not-judged') AS not_judged,"
           " count(*) FILTER (WHERE outcome = 'not-judged' AND exit_code >= 128) AS interrupted"
           " FROM day_chips GROUP BY station, port), "
           // The time the port was running, as the report counts it: for each run the span of its
           // chips from the earliest start to the latest end; a chip without a run, its own
           // seconds.
           "runs AS ("
           " SELECT station, port,"
           " coalesce(extract(epoch FROM max(time) FILTER (WHERE run_id <> '' AND time IS NOT "
           "NULL))::float8"
           "  - min(extract(epoch FROM time)::float8 - seconds) FILTER (WHERE run_id <> '' AND "
           "time IS NOT NULL), 0)"
           " + coalesce(sum(seconds) FILTER (WHERE run_id = '' OR time IS NULL), 0) AS running"
           " FROM day_chips GROUP BY station, port, run_id), "
           "running AS (SELECT station, port, sum(running) AS running FROM runs GROUP BY station, "
           "port), "
           "last_of_day AS ("
           " SELECT DISTINCT ON (station, port) " +
           GLANCE +
           " FROM day_chips"
           " ORDER BY station, port, id DESC) "
           "SELECT p.station, p.port,"
           " coalesce(f.passed, 0), coalesce(f.failed, 0), coalesce(f.no_chip, 0),"
           " coalesce(f.not_judged, 0), coalesce(f.interrupted, 0), r.running,"
           " s.ended, s.stopped_by, s.recent, l.chip IS NOT NULL,"
           " l.station, l.port, l.chip, l.time_text, l.outcome, l.verdict, l.failed_step,"
           " l.fuse_at_fault, l.type, l.operator_name, l.lot, l.message "
           "FROM day_ports p "
           "LEFT JOIN figures f ON f.station = p.station AND f.port = p.port "
           "LEFT JOIN running r ON r.station = p.station AND r.port = p.port "
           "LEFT JOIN last_of_day l ON l.station = p.station AND l.port = p.port "
           // The port's run now: the one of its last chip, or a run started on it since.
           "LEFT JOIN LATERAL ("
           " SELECT e.id IS NOT NULL AS ended,"
           " coalesce((SELECT q->>'stopped_by' FROM jsonb_array_elements(e.ports) AS q"
           "  WHERE q->>'port' = p.port LIMIT 1), e.stopped_by, '') AS stopped_by,"
           " cur.stored > now() - interval '10 minutes' AS recent"
           " FROM (SELECT run_id, stored FROM ("
           "  (SELECT run_id, stored FROM ktprog.chips c WHERE c.station = p.station AND c.port = "
           "p.port"
           "   ORDER BY c.id DESC LIMIT 1)"
           "  UNION ALL"
           "  (SELECT run_id, stored FROM ktprog.runs r WHERE r.station = p.station"
           "   AND p.port = ANY (r.ports) ORDER BY r.id DESC LIMIT 1)) AS latest"
           "  ORDER BY stored DESC LIMIT 1) AS cur"
           " LEFT JOIN LATERAL (SELECT * FROM ktprog.run_ends e WHERE e.run_id = cur.run_id"
           "  AND cur.run_id <> '' ORDER BY e.id DESC LIMIT 1) AS e ON true"
           ") AS s ON true "
           "ORDER BY p.station, p.port";
}

std::string FailuresQuery() {
    return std::string("SELECT ") + GLANCE + " FROM ktprog.chips WHERE " + DAY_CHIPS +
           " AND outcome <> 'passed' ORDER BY time DESC NULLS LAST, id DESC LIMIT " +
           std::to_string(LINE_FAILURES);
}

// Every fuse that differed on a chip judged failed, or (in a record without the list) the fuse
// at fault.
std::string HeatQuery() {
    return std::string(
               "SELECT type, fuse, count(*) FROM ktprog.chips, unnest(CASE"
               " WHEN cardinality(differing_fuses) > 0 THEN differing_fuses"
               " WHEN fuse_at_fault IS NOT NULL THEN ARRAY[fuse_at_fault]"
               " ELSE '{}'::integer[] END) AS fuse WHERE ") +
           DAY_CHIPS + " AND outcome = 'failed' GROUP BY type, fuse ORDER BY type, fuse";
}

std::string FailedByTypeQuery() {
    return std::string("SELECT type, count(*) FROM ktprog.chips WHERE ") + DAY_CHIPS +
           " AND outcome = 'failed' GROUP BY type ORDER BY type";
}

// The latest days, one index probe each rather than a pass over every chip.
std::string DaysQuery() {
    return "WITH RECURSIVE d AS ("
           " (SELECT day FROM ktprog.chips ORDER BY day DESC LIMIT 1)"
           " UNION ALL"
           " SELECT (SELECT c.day FROM ktprog.chips c WHERE c.day < d.day ORDER BY c.day DESC "
           "LIMIT 1)"
           " FROM d WHERE d.day IS NOT NULL)"
           " SELECT day FROM d WHERE day IS NOT NULL AND day <> '' LIMIT " +
           std::to_string(LINE_DAYS);
}

std::vector<std::string> Texts(const pqxx::result& rows) {
    std::vector<std::string> texts;
    for (const pqxx::row& row : rows) texts.push_back(row[0].c_str());
    return texts;
}

}  // namespace

LineView ReadLineView(pqxx::transaction_base& t, const LineFilter& filter) {
    LineView view;
    view.filter = filter;
    for (const pqxx::row& row :
         t.exec_params(TilesQuery(), filter.day, filter.lot, filter.operatorName)) {
        PortTile tile;
        tile.station = row[0].c_str();
        tile.port = row[1].c_str();
        tile.tally.passed = row[2].as<long>();
        tile.tally.failed = row[3].as<long>();
        tile.tally.noChip = row[4].as<long>();
        tile.tally.notJudged = row[5].as<long>();
        tile.tally.interrupted = row[6].as<long>();
        if (!row[7].is_null() && row[7].as<double>() > 0)
            tile.chipsPerHour =
                3600.0 * static_cast<double>(tile.tally.Chips()) / row[7].as<double>();
        const bool ended = !row[8].is_null() && row[8].as<bool>();
        tile.state = ended                                      ? "stopped"
                     : !row[10].is_null() && row[10].as<bool>() ? "running"
                                                                : "silent";
        if (ended) tile.stoppedBy = row[9].c_str();
        if (row[11].as<bool>()) tile.last = Glance(row, 12);
        view.tally += tile.tally;
        view.tiles.push_back(std::move(tile));
    }
    for (const pqxx::row& row :
         t.exec_params(FailuresQuery(), filter.day, filter.lot, filter.operatorName))
        view.failures.push_back(Glance(row, 0));
    for (const pqxx::row& row :
         t.exec_params(FailedByTypeQuery(), filter.day, filter.lot, filter.operatorName))
        view.heat.push_back({row[0].c_str(), {}, row[1].as<long>()});
    for (const pqxx::row& row :
         t.exec_params(HeatQuery(), filter.day, filter.lot, filter.operatorName))
        for (FuseHeat& h : view.heat)
            if (h.type == row[0].c_str()) h.fuses.emplace_back(row[1].as<int>(), row[2].as<long>());
    view.days = Texts(t.exec(DaysQuery()));
    view.lots = Texts(t.exec_params(
        "SELECT DISTINCT lot FROM ktprog.chips WHERE day = $1 ORDER BY 1", filter.day));
    view.operators = Texts(t.exec_params(
        "SELECT DISTINCT operator_name FROM ktprog.chips WHERE day = $1 ORDER BY 1", filter.day));
    return view;
}

}  // namespace store
