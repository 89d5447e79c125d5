#include "store/store_report.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

namespace store {

namespace {

constexpr Verdict VERDICTS[] = {Verdict::NotJudged, Verdict::AlreadyProgrammed,
                                Verdict::CanBeCompleted, Verdict::CannotBeCorrected,
                                Verdict::NoChip};
static_assert(std::size(STEP_KINDS) == line::STEP_KINDS && std::size(VERDICTS) == line::VERDICT_KINDS);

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
        return b->wholeDay
                   ? std::string("day ") + compare + " " + parameter
                   : std::string("time ") + compare + " to_timestamp(" + parameter + "::float8)";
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

// The bin of a duration as line::Durations keeps it.
std::string Bin(const std::string& seconds) {
    return "least(599, greatest(-300, floor(100 * log(" + seconds + "))))::integer";
}

}  // namespace

line::YieldReport ReportFromStore(pqxx::transaction_base& t,
                                  const std::vector<line::GroupKey>& keys,
                                  const line::ReportRange& range, const Catalogue& catalogue) {
    line::YieldReport report;
    report.keys = keys;
    const std::string since = BoundValue(range.since), until = BoundValue(range.until);
    const std::string inRange = InRange(range);
    // k0, k1, ...: the keys' values.
    std::string keyColumns, keyList;
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string name = "k" + std::to_string(k);
        keyColumns += KeyColumn(keys[k]) + " AS " + name + ", ";
        keyList += name + ", ";
    }
    const int keyCount = static_cast<int>(keys.size());
    auto exec = [&](const std::string& sql) { return t.exec_params(sql, since, until); };
    auto keyOf = [&](const pqxx::row& row) {
        std::vector<std::string> key;
        for (int k = 0; k < keyCount; ++k) key.push_back(row[k].c_str());
        return key;
    };

    // One pass over the chips in the range, counted by their keys, run, type and what became of
    // them (a few rows per group and run); the groups, all chips and the types are summed here.
    // A run's span: from the earliest start (its time less its seconds) of its chips with an
    // instant to the latest end; a chip without a run id or an instant adds its own seconds.
    const std::string spanned = "run_id <> '' AND t IS NOT NULL";
    const pqxx::result counted =
        exec("SELECT " + keyList +
             "run_id, type, outcome, coalesce(failed_step, ''), coalesce(verdict, ''), "
             "exit_code >= 128, count(*), min(file COLLATE \"C\"), max(t) FILTER (WHERE " +
             spanned + "), min(t - seconds) FILTER (WHERE " + spanned +
             "), sum(seconds) FILTER (WHERE NOT (" + spanned + ")) FROM (SELECT " + keyColumns +
             "run_id, type, outcome, failed_step, verdict, exit_code, file, seconds, "
             "extract(epoch FROM time)::float8 AS t FROM ktprog.chips WHERE " +
             inRange + ") AS c GROUP BY " + keyList +
             "run_id, type, outcome, failed_step, verdict, exit_code >= 128");
    struct Span {
        double start, end;
    };
    struct Counting {
        line::Figures figures;
        std::string fileName;
        bool named = false;
        std::map<std::string, Span> runs;
        double withoutRun = 0;
    };
    std::map<std::vector<std::string>, Counting> groups;
    Counting all;
    std::map<std::string, line::TypeFaults> types;
    for (const pqxx::row& row : counted) {
        const int at = keyCount;
        const std::string runId = row[at].c_str(), type = row[at + 1].c_str();
        const std::optional<ChipOutcome> outcome = OutcomeFromWord(row[at + 2].c_str());
        const std::string step = row[at + 3].c_str(), verdict = row[at + 4].c_str();
        const bool interrupted = row[at + 5].as<bool>();
        const long count = row[at + 6].as<long>();
        const std::string file = row[at + 7].c_str();
        if (!outcome) continue;
        auto add = [&](line::Tally& tally, std::array<long, line::STEP_KINDS>& steps,
                       std::array<long, line::VERDICT_KINDS>& verdicts) {
            for (long i = 0; i < count; ++i) tally.Count(*outcome, interrupted);
            if (*outcome != ChipOutcome::Failed) return;
            for (size_t s = 0; s < line::STEP_KINDS; ++s)
                if (step == StepName(STEP_KINDS[s])) steps[s] += count;
            for (size_t v = 0; v < line::VERDICT_KINDS; ++v)
                if (verdict == VerdictWord(VERDICTS[v])) verdicts[v] += count;
        };
        for (Counting* c : {&groups[keyOf(row)], &all}) {
            add(c->figures.tally, c->figures.failedSteps, c->figures.verdicts);
            if (!c->named || file < c->fileName) c->fileName = file;
            c->named = true;
            if (!row[at + 8].is_null()) {
                const double end = row[at + 8].as<double>(), start = row[at + 9].as<double>();
                auto [span, fresh] = c->runs.try_emplace(runId, Span{start, end});
                if (!fresh) {
                    span->second.start = std::min(span->second.start, start);
                    span->second.end = std::max(span->second.end, end);
                }
            }
            if (!row[at + 10].is_null()) c->withoutRun += row[at + 10].as<double>();
        }
        line::TypeFaults& faults = types[type];
        faults.type = type;
        add(faults.tally, faults.failedSteps, faults.verdicts);
    }
    auto close = [](Counting& c) {
        double running = c.withoutRun;
        for (const auto& [run, span] : c.runs) running += span.end - span.start;
        c.figures.runningSeconds = running;
    };
    // The groups in the order of their keys' values, byte by byte.
    std::map<std::vector<std::string>, line::Figures*> figuresOf;
    const bool byFile = std::find(keys.begin(), keys.end(), line::GroupKey::File) != keys.end();
    for (auto& [key, c] : groups) {
        close(c);
        line::Group g;
        g.key = key;
        if (byFile) g.fileName = c.fileName;
        g.figures = std::move(c.figures);
        report.groups.push_back(std::move(g));
    }
    for (line::Group& g : report.groups) figuresOf[g.key] = &g.figures;
    close(all);
    report.all = std::move(all.figures);
    report.records = report.all.tally.Chips();
    if (range.since || range.until)
        report.outside =
            t.exec1("SELECT count(*) FROM ktprog.chips")[0].as<long>() - report.records;
    for (auto& [type, faults] : types) {
        faults.fuses.assign(static_cast<size_t>(std::max(0, line::TypeFuseCount(type, catalogue))),
                            0);
        report.types.push_back(std::move(faults));
    }
    if (report.records == 0) return report;

    // The durations, bin by bin, of each group: the chip's seconds (step -1) and each step's.
    const std::string columns[] = {"seconds", "read_seconds", "blank_seconds", "program_seconds",
                                   "verify_seconds"};
    std::string bins = "WITH c AS MATERIALIZED (SELECT " + keyColumns +
                       "seconds, read_seconds, blank_seconds, program_seconds, verify_seconds "
                       "FROM ktprog.chips WHERE " +
                       inRange + ") ";
    for (int s = -1; s < static_cast<int>(line::STEP_KINDS); ++s) {
        const std::string& column = columns[s + 1];
        bins += std::string(s < 0 ? "" : " UNION ALL ") + "SELECT " + keyList + std::to_string(s) +
                ", " + Bin(column) + " AS bin, count(*) FROM c WHERE " + column + " > 0 GROUP BY " +
                keyList + "bin";
    }
    for (const pqxx::row& row : exec(bins)) {
        const int step = row[keyCount].as<int>();
        const int bin = row[keyCount + 1].as<int>();
        const long count = row[keyCount + 2].as<long>();
        for (line::Figures* f : {figuresOf.at(keyOf(row)), &report.all}) {
            line::Durations& d =
                step < 0 ? f->chipSeconds : f->stepSeconds[static_cast<size_t>(step)];
            for (long i = 0; i < count; ++i) d.AddToBin(bin);
        }
    }

    // The fuses each type's failed chips had at fault.
    for (const pqxx::row& row : exec(
             "SELECT type, fuse, count(*) FROM ktprog.chips, unnest(CASE WHEN "
             "cardinality(differing_fuses) > 0 THEN differing_fuses WHEN fuse_at_fault IS NOT NULL "
             "THEN ARRAY[fuse_at_fault] ELSE '{}'::integer[] END) AS fuse WHERE outcome = 'failed' "
             "AND " +
             inRange + " GROUP BY type, fuse")) {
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
