#include "store/store_report.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

namespace store {

namespace {

constexpr StepKind STEPS[] = {StepKind::Read, StepKind::Blank, StepKind::Program, StepKind::Verify};
constexpr Verdict VERDICTS[] = {Verdict::NotJudged, Verdict::AlreadyProgrammed,
                                Verdict::CanBeCompleted, Verdict::CannotBeCorrected, Verdict::NoChip};
static_assert(std::size(STEPS) == line::STEP_KINDS && std::size(VERDICTS) == line::VERDICT_KINDS);

// A key's value of a chip's row.
std::string KeyColumn(line::GroupKey key) {
    switch (key) {
        case line::GroupKey::Type:
            return "type";
        case line::GroupKey::File:
            return "CASE WHEN file_sha256 = '' THEN file ELSE file_sha256 END";
        case line::GroupKey::Job:
            return "job";
        case line::GroupKey::Station:
            return "station";
        case line::GroupKey::Port:
            return "port";
        case line::GroupKey::Operator:
            return "operator_name";
        case line::GroupKey::Lot:
            return "lot";
        case line::GroupKey::Day:
            return "day";
        case line::GroupKey::Run:
            return "run_id";
    }
    return "''";
}

std::string DayText(int32_t day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
    return text;
}

// The chips in the range: a day compares with a chip's local date, a time with its instant (a
// chip without one lies outside any range). The bounds are the parameters $1 and $2, empty where
// there is none.
std::string InRange(const line::ReportRange& range) {
    auto bound = [](const std::optional<line::TimeBound>& b, const char* compare,
                    const char* parameter) {
        if (!b) return "(" + std::string(parameter) + " = '')";
        return b->wholeDay ? std::string("day ") + compare + " " + parameter
                           : std::string("time ") + compare + " to_timestamp(" + parameter +
                                 "::float8)";
    };
    return "(" + bound(range.since, ">=", "$1") + " AND " + bound(range.until, "<=", "$2") + ")";
}

std::string BoundValue(const std::optional<line::TimeBound>& b) {
    if (!b) return "";
    if (b->wholeDay) return DayText(b->day);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", b->utcSeconds);
    return text;
}

// A group's tally and its failures by step and by verdict, in this order.
std::string Counts() {
    std::string sql =
        "count(*) FILTER (WHERE outcome = 'passed'), count(*) FILTER (WHERE outcome = 'failed'), "
        "count(*) FILTER (WHERE outcome = 'no-chip'), "
        "count(*) FILTER (WHERE outcome = 'not-judged'), "
        "count(*) FILTER (WHERE outcome = 'not-judged' AND exit_code >= 128)";
    for (StepKind s : STEPS)
        sql += std::string(", count(*) FILTER (WHERE outcome = 'failed' AND failed_step = '") +
               StepName(s) + "')";
    for (Verdict v : VERDICTS)
        sql += std::string(", count(*) FILTER (WHERE outcome = 'failed' AND verdict = '") +
               VerdictWord(v) + "')";
    return sql;
}
constexpr int COUNTS = 5 + static_cast<int>(line::STEP_KINDS + line::VERDICT_KINDS);

template <typename Target>
void TakeCounts(const pqxx::row& row, int at, Target& target) {
    line::Tally& t = target.tally;
    t.passed = row[at].as<long>();
    t.failed = row[at + 1].as<long>();
    t.noChip = row[at + 2].as<long>();
    t.notJudged = row[at + 3].as<long>();
    t.interrupted = row[at + 4].as<long>();
    for (size_t s = 0; s < line::STEP_KINDS; ++s)
        target.failedSteps[s] = row[at + 5 + static_cast<int>(s)].as<long>();
    for (size_t v = 0; v < line::VERDICT_KINDS; ++v)
        target.verdicts[v] = row[at + 5 + static_cast<int>(line::STEP_KINDS + v)].as<long>();
}

// The bin of a duration as line::Durations keeps it.
std::string Bin(const std::string& seconds) {
    return "least(599, greatest(-300, floor(100 * log(" + seconds + "))))::integer";
}

}  // namespace

line::YieldReport ReportFromStore(pqxx::transaction_base& t, const std::vector<line::GroupKey>& keys,
                                  const line::ReportRange& range, const Catalogue& catalogue) {
    line::YieldReport report;
    report.keys = keys;
    const std::string since = BoundValue(range.since), until = BoundValue(range.until);
    const std::string inRange = InRange(range);
    // k0, k1, ...: the keys' values; each query groups by them and by nothing (all chips).
    std::string keyColumns, keyList, keyOrder;
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string name = "k" + std::to_string(k);
        keyColumns += KeyColumn(keys[k]) + " AS " + name + ", ";
        keyList += (k ? ", " : "") + name;
        keyOrder += (k ? ", " : "") + name + " COLLATE \"C\"";
    }
    const int keyCount = static_cast<int>(keys.size());
    const std::string chips = "WITH c AS (SELECT " + keyColumns +
                              "file, run_id, outcome, exit_code, failed_step, verdict, seconds, "
                              "read_seconds, blank_seconds, program_seconds, verify_seconds, "
                              "extract(epoch FROM time)::float8 AS t FROM ktprog.chips WHERE " +
                              inRange + ") ";
    const std::string sets = "GROUPING SETS ((" + keyList + "), ())";
    // A row of all chips has no key of its own.
    const std::string isAll = "GROUPING(k0) = 1";
    auto exec = [&](const std::string& sql) { return t.exec_params(sql, since, until); };

    const pqxx::row sizes = t.exec_params1(
        "SELECT count(*) FILTER (WHERE " + inRange + "), count(*) FROM ktprog.chips", since, until);
    report.records = sizes[0].as<long>();
    report.outside = sizes[1].as<long>() - report.records;
    if (report.records == 0) return report;

    // The groups' figures, in the order of their keys, and the file's least name.
    std::map<std::vector<std::string>, line::Figures*> figuresOf;
    const bool byFile = std::find(keys.begin(), keys.end(), line::GroupKey::File) != keys.end();
    for (const pqxx::row& row : exec(chips + "SELECT " + isAll + ", " + keyList + ", " + Counts() +
                                     ", min(file COLLATE \"C\") FROM c GROUP BY " + sets +
                                     " ORDER BY " + isAll + ", " + keyOrder)) {
        if (row[0].as<bool>()) {
            TakeCounts(row, 1 + keyCount, report.all);
            continue;
        }
        line::Group g;
        for (int k = 0; k < keyCount; ++k) g.key.push_back(row[1 + k].c_str());
        TakeCounts(row, 1 + keyCount, g.figures);
        if (byFile) g.fileName = row[1 + keyCount + COUNTS].c_str();
        report.groups.push_back(std::move(g));
    }
    for (line::Group& g : report.groups) figuresOf[g.key] = &g.figures;
    auto figures = [&](const pqxx::row& row) -> line::Figures& {
        if (row[0].as<bool>()) return report.all;
        std::vector<std::string> key;
        for (int k = 0; k < keyCount; ++k) key.push_back(row[1 + k].c_str());
        return *figuresOf.at(key);
    };

    // The running seconds: for each run the span of the chips from the earliest start to the
    // latest end; a chip without a run id or an instant, its own seconds.
    const std::string spanned = "run_id <> '' AND t IS NOT NULL";
    std::string noKeys;
    for (int k = 0; k < keyCount; ++k) noKeys += ", NULL";
    const std::string running = "coalesce(sum(span), 0) + coalesce(sum(own), 0)";
    for (const pqxx::row& row :
         exec(chips + ", runs AS (SELECT " + isAll + " AS whole, " + keyList +
              ", max(t) FILTER (WHERE " + spanned + ") - min(t - seconds) FILTER (WHERE " +
              spanned + ") AS span, sum(seconds) FILTER (WHERE NOT (" + spanned +
              ")) AS own FROM c GROUP BY GROUPING SETS ((" + keyList + ", run_id), (run_id))) "
              "SELECT false, " + keyList + ", " + running + " FROM runs WHERE NOT whole GROUP BY " +
              keyList + " UNION ALL SELECT true" + noKeys + ", " + running +
              " FROM runs WHERE whole")) {
        figures(row).runningSeconds = row[1 + keyCount].as<double>();
    }

    // The durations, bin by bin: the chip's seconds (step -1) and each step's.
    std::string durations = "VALUES (-1, c.seconds)";
    for (size_t s = 0; s < line::STEP_KINDS; ++s)
        durations += ", (" + std::to_string(s) + ", c." + StepName(STEPS[s]) + "_seconds)";
    for (const pqxx::row& row :
         exec(chips + "SELECT " + isAll + ", " + keyList + ", d.step, " + Bin("d.value") +
              " AS bin, count(*) FROM c CROSS JOIN LATERAL (" + durations +
              ") AS d(step, value) WHERE d.value > 0 GROUP BY GROUPING SETS ((" + keyList +
              ", d.step, bin), (d.step, bin))")) {
        const int step = row[1 + keyCount].as<int>();
        const int bin = row[2 + keyCount].as<int>();
        const long count = row[3 + keyCount].as<long>();
        line::Figures& f = figures(row);
        line::Durations& d = step < 0 ? f.chipSeconds : f.stepSeconds[static_cast<size_t>(step)];
        for (long i = 0; i < count; ++i) d.AddToBin(bin);
    }

    // Each type's tally and the fuses its failed chips had at fault.
    for (const pqxx::row& row :
         exec("SELECT type, " + Counts() + " FROM ktprog.chips WHERE " + inRange +
              " GROUP BY type ORDER BY type COLLATE \"C\"")) {
        line::TypeFaults faults;
        faults.type = row[0].c_str();
        TakeCounts(row, 1, faults);
        faults.fuses.assign(static_cast<size_t>(std::max(0, line::TypeFuseCount(faults.type, catalogue))), 0);
        report.types.push_back(std::move(faults));
    }
    for (const pqxx::row& row :
         exec("SELECT type, fuse, count(*) FROM ktprog.chips, unnest(CASE WHEN "
              "cardinality(differing_fuses) > 0 THEN differing_fuses WHEN fuse_at_fault IS NOT NULL "
              "THEN ARRAY[fuse_at_fault] ELSE '{}'::integer[] END) AS fuse WHERE outcome = 'failed' "
              "AND " + inRange + " GROUP BY type, fuse")) {
        for (line::TypeFaults& faults : report.types) {
            if (faults.type != row[0].c_str()) continue;
            const long fuse = row[1].as<long>();
            if (fuse >= 0 && static_cast<size_t>(fuse) < faults.fuses.size())
                faults.fuses[static_cast<size_t>(fuse)] += row[2].as<long>();
        }
    }
    return report;
}

}  // namespace store
