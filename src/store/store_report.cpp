/*
 * Builds one SQL query for a yield report, runs it in the caller's transaction and folds the rows
 * into figures per group, per chip type and over everything. The query reads either the daily
 * counts or the chips themselves, but both forms return the same columns, so a single loop reads
 * them. That loop sorts rows by their kind: chip tallies and durations go to the groups and the
 * total, while fuse rows are set aside until each type's fuse array has its size. Running times
 * are worked out last, once each run's span is complete.
 */
#include "store/store_report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "line/log_time.h"

namespace store {

namespace {

// A key's value, as the counts kept per day (`rollup`) or a chip's row have it.
std::string KeyColumn(line::GroupKey key, bool rollup) {
    switch (key) {
        case line::GroupKey::Type:
            return "type";
        case line::GroupKey::File:
            // A file is known by its hash, so the same content under two names falls into one
            // group; a chip without a hash goes by the file's name.
            return rollup ? "file_key"
                          : "CASE WHEN file_sha256 = '' THEN file ELSE file_sha256 END";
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
            return "pg_catalog.to_char(day, 'YYYY-MM-DD')";
        case line::GroupKey::Run:
            return "run_id";
    }
    return "''";
}

// The bin of a duration as line::Durations keeps it (as the store's counts keep it).
std::string Bin(const std::string& seconds) {
    return "ktprog.duration_bin(" + seconds + ")";
}

// A failed chip's step and verdict, as the counts keep them ('' for a chip that did not fail).
constexpr const char* FAILED_STEP =
    "CASE WHEN outcome = 'failed' THEN coalesce(failed_step::text, '') ELSE '' END";
// A failed chip without a verdict gets a word of its own here, while one without a step keeps the
// empty string and is later counted under no step.
constexpr const char* FAILED_VERDICT =
    "CASE WHEN outcome = 'failed' THEN coalesce(verdict::text, 'not-judged') ELSE '' END";

// The figures come as rows of three kinds, whichever way they are asked, each with the group's
// keys, its run and type: what 0, the chips by what became of them (n, the least file, the
// run's span, the seconds of chips without a run); what 1, durations by step and bin; what 2,
// the fuses at fault of a type.

// The figures from the counts the store keeps per day, over the days `days`; `none` names each
// key empty (the fuses are counted by type alone).
std::string FromRollups(const std::string& keys, const std::string& names, const std::string& none,
                        const std::string& days) {
    // The three SELECTs are joined by position, so a column added to one must be added to the
    // others at the same place. The first one gives the names and types, which is why its NULLs
    // are cast. The key lists end in a comma, so they may also be empty.
    return "SELECT " + keys +
           "run_id, type, 0 AS what, outcome::text AS outcome, failed_step, verdict, interrupted, "
           "NULL::smallint AS step, NULL::smallint AS bin, NULL::integer AS fuse, "
           "pg_catalog.sum(chips)::bigint AS n, pg_catalog.min(least_file) AS least_file, "
           "pg_catalog.min(first_start) AS first_start, pg_catalog.max(last_end) AS last_end, "
           "pg_catalog.sum(unrun_seconds) AS unrun_seconds FROM ktprog.chip_counts WHERE " +
           days + " GROUP BY " + names +
           "run_id, type, outcome, failed_step, verdict, interrupted UNION ALL SELECT " + keys +
           "run_id, type, 1, NULL, NULL, NULL, NULL, step, bin, NULL, "
           "pg_catalog.sum(chips)::bigint, NULL, NULL, NULL, NULL FROM ktprog.duration_bins "
           "WHERE " +
           days + " GROUP BY " + names + "run_id, type, step, bin UNION ALL SELECT " + none +
           "'' AS run_id, type, 2, NULL, NULL, NULL, NULL, NULL, NULL, fuse, "
           "pg_catalog.sum(chips)::bigint, NULL, NULL, NULL, NULL FROM ktprog.fuse_faults WHERE " +
           days + " GROUP BY type, fuse";
}

// The figures in one pass over the chips in a range of instants ($1, $2: seconds since 1970 or
// none).
std::string FromChips(const std::string& keys, const std::string& names, const std::string& range) {
    // Step -1 stands for the whole chip beside the numbered steps, and the reading loop tells them
    // apart by the sign.
    std::string steps = "(-1, c.seconds)";
    for (StepKind s : STEP_KINDS)
        steps += ", (" + std::to_string(static_cast<int>(s)) + ", c." + StepName(s) + "_seconds)";
    // The lateral part turns each chip into one tally row, a row per duration above zero and, if
    // it failed, a row per fuse. A chip with 12 seconds in all and two timed steps gives three
    // duration rows. The fuses are the differing ones, or the single fuse at fault when there are
    // none. A chip's time is its end, so its start is that less its seconds: 1000 and 12 give 988.
    // The "C" collation orders file names by bytes, as the std::string comparison in the loop
    // does.
    return "SELECT " + keys +
           "run_id, type, x.what, x.outcome, x.failed_step, x.verdict, "
           "x.interrupted, x.step, x.bin, x.fuse, pg_catalog.count(*) AS n, "
           "pg_catalog.min(c.file COLLATE \"C\") AS least_file, "
           "pg_catalog.min(c.t - c.seconds) FILTER (WHERE c.run_id <> '') AS first_start, "
           "pg_catalog.max(c.t) FILTER (WHERE c.run_id <> '') AS last_end, "
           "coalesce(pg_catalog.sum(c.seconds) FILTER (WHERE c.run_id = ''), 0) AS unrun_seconds "
           "FROM (SELECT *, " +
           std::string(FAILED_STEP) + " AS step_failed, " + FAILED_VERDICT +
           " AS verdict_failed, extract(epoch FROM time)::float8 AS t FROM ktprog.chips WHERE " +
           range +
           ") AS c, LATERAL (SELECT 0 AS what, c.outcome::text AS outcome, c.step_failed AS "
           "failed_step, c.verdict_failed AS verdict, c.result = 'interrupted' AS interrupted, "
           "NULL::smallint AS step, NULL::smallint AS bin, NULL::integer AS fuse"
           " UNION ALL SELECT 1, NULL, NULL, NULL, NULL, d.step::smallint, " +
           Bin("d.seconds") + ", NULL FROM (VALUES " + steps +
           ") AS d(step, seconds) WHERE d.seconds > 0"
           " UNION ALL SELECT 2, NULL, NULL, NULL, NULL, NULL, NULL, f.fuse FROM pg_catalog.unnest("
           "CASE WHEN pg_catalog.cardinality(c.differing_fuses) > 0 THEN c.differing_fuses WHEN "
           "c.fuse_at_fault IS NOT NULL THEN ARRAY[c.fuse_at_fault] ELSE '{}'::integer[] END) AS "
           "f(fuse) WHERE c.outcome = 'failed') AS x GROUP BY " +
           names +
           "run_id, type, x.what, x.outcome, x.failed_step, x.verdict, x.interrupted, "
           "x.step, x.bin, x.fuse";
}

// Seventeen significant digits bring a double back exactly, so a chip right on the bound is
// compared with the very instant asked for.
std::string SecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", seconds);
    return text;
}

// Finds the value whose word equals the text; an empty or unknown word gives none, and the caller
// then leaves that breakdown out.
template <typename T, size_t N>
std::optional<T> FromWord(const T (&values)[N], const char* (*word)(T), std::string_view text) {
    for (T value : values)
        if (text == word(value)) return value;
    return std::nullopt;
}

}  // namespace

// Needs a transaction that can still run statements, and leaves its two SET LOCAL settings in
// force until that transaction ends.
line::YieldReport ReportFromStore(pqxx::transaction_base& t,
                                  const std::vector<line::GroupKey>& keys,
                                  const line::ReportRange& range, const Catalogue& catalogue) {
    line::YieldReport report;
    report.keys = keys;
    // The counts kept per day answer any grouping over whole days; a range of instants is
    // counted from the chips themselves, in one pass.
    const bool byDays =
        (!range.since || range.since->wholeDay) && (!range.until || range.until->wholeDay);
    // With the keys Type and Lot these become "type AS k0, lot AS k1, ", "k0, k1, " and "''::text
    // AS k0, ''::text AS k1, ". The numbered names keep a key such as Type apart from the type
    // column that the query selects anyway.
    std::string keyColumns, keyNames, noKeys;
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string name = "k" + std::to_string(k);
        keyColumns += KeyColumn(keys[k], byDays) + " AS " + name + ", ";
        keyNames += name + ", ";
        noKeys += "''::text AS " + name + ", ";
    }
    // What a figure's plan would gain from being compiled is less than compiling it costs; what
    // a pass groups is held in memory rather than written out and read again.
    t.exec("SET LOCAL jit = off");
    t.exec("SET LOCAL work_mem = '64MB'");
    pqxx::result rows;
    if (byDays) {
        // Starting from true lets each bound be appended with AND, and no bound at all still
        // leaves a valid condition. Both bounds are inclusive.
        std::string days = "true";
        if (range.since) days += " AND day >= '" + line::DayText(range.since->day) + "'::date";
        if (range.until) days += " AND day <= '" + line::DayText(range.until->day) + "'::date";
        rows = t.exec(FromRollups(keyColumns, keyNames, noKeys, days));
    } else {
        std::string instants = "true";
        // An instant compares with the chip's instant, a whole day with its local date.
        for (const auto& [bound, compare] :
             {std::pair{&range.since, ">="}, std::pair{&range.until, "<="}}) {
            if (!*bound) continue;
            // The two bounds may differ in kind: one instant is enough to bring the query here,
            // and the other bound may still be a whole day.
            instants += (*bound)->wholeDay
                            ? std::string(" AND day ") + compare + " '" +
                                  line::DayText((*bound)->day) + "'::date"
                            : std::string(" AND time ") + compare + " pg_catalog.to_timestamp(" +
                                  SecondsText((*bound)->utcSeconds) + ")";
        }
        rows = t.exec(FromChips(keyColumns, keyNames, instants));
    }

    struct Span {
        double start, end;
    };
    // What is gathered for one group, or for the total, before its running time can be worked out.
    struct Counting {
        line::Figures figures;
        std::string fileName;
        // Set by the first tally row. Without it the empty initial name would sort before every
        // real one and never be replaced.
        bool named = false;
        std::map<std::string, Span> runs;
        double withoutRun = 0;
    };
    std::map<std::vector<std::string>, Counting> groups;
    // Kept beside the groups because running times do not add up: if one run's ports span 100 to
    // 400 and 150 to 460, grouping by port gives 300 and 310 seconds, but the total has one span
    // of 360.
    Counting all;
    std::map<std::string, line::TypeFaults> types;
    const int keyCount = static_cast<int>(keys.size());
    const pqxx::row::size_type what = rows.column_number("what"),
                               outcomeAt = rows.column_number("outcome"),
                               stepAt = rows.column_number("failed_step"),
                               verdictAt = rows.column_number("verdict"),
                               interruptedAt = rows.column_number("interrupted"),
                               durationStep = rows.column_number("step"),
                               binAt = rows.column_number("bin"),
                               fuseAt = rows.column_number("fuse"),
                               countAt = rows.column_number("n"),
                               fileAt = rows.column_number("least_file"),
                               startAt = rows.column_number("first_start"),
                               endAt = rows.column_number("last_end"),
                               unrunAt = rows.column_number("unrun_seconds"),
                               runAt = rows.column_number("run_id"),
                               typeAt = rows.column_number("type");
    // The pointers into `types` stay valid while it grows, since a std::map does not move its
    // elements.
    std::vector<std::pair<line::TypeFaults*, std::pair<long, long>>> fuses;
    for (const pqxx::row& row : rows) {
        const std::string type = row[typeAt].c_str();
        const long count = row[countAt].as<long>();
        line::TypeFaults& faults = types[type];
        faults.type = type;
        // Fuse rows leave before a group is looked up: from the daily counts their keys are empty
        // and would open a group of their own.
        if (row[what].as<int>() == 2) {
            fuses.push_back({&faults, {row[fuseAt].as<long>(), count}});
            continue;
        }
        std::vector<std::string> key;
        // Both queries put the key columns first, so k is also the column's position.
        for (int k = 0; k < keyCount; ++k) key.push_back(row[k].c_str());
        Counting& group = groups[key];
        if (row[what].as<int>() == 1) {
            const int step = row[durationStep].as<int>();
            for (line::Figures* f : {&group.figures, &all.figures}) {
                line::Durations& d =
                    step < 0 ? f->chipSeconds : f->stepSeconds[static_cast<size_t>(step)];
                d.AddToBin(row[binAt].as<int>(), count);
            }
            continue;
        }
        const std::optional<ChipOutcome> outcome = OutcomeFromWord(row[outcomeAt].c_str());
        // A word that matches no outcome leaves the row out of every tally.
        if (!outcome) continue;
        const bool interrupted = row[interruptedAt].as<bool>();
        const std::optional<StepKind> step = FromWord(STEP_KINDS, StepName, row[stepAt].c_str());
        const std::optional<Verdict> verdict =
            FromWord(VERDICTS, VerdictWord, row[verdictAt].c_str());
        // Adds the row's `count` chips at once. Step and verdict are counted for failed chips
        // alone, and a failed chip lacking either still counts in the tally.
        auto add = [&](line::Tally& tally, std::array<long, line::STEP_KINDS>& steps,
                       std::array<long, line::VERDICT_KINDS>& verdicts) {
            tally.Count(*outcome, interrupted, count);
            if (*outcome != ChipOutcome::Failed) return;
            if (step) steps[static_cast<size_t>(*step)] += count;
            if (verdict) verdicts[static_cast<size_t>(*verdict)] += count;
        };
        const std::string runId = row[runAt].c_str(), file = row[fileAt].c_str();
        for (Counting* c : {&group, &all}) {
            add(c->figures.tally, c->figures.failedSteps, c->figures.verdicts);
            if (!c->named || file < c->fileName) c->fileName = file;
            c->named = true;
            // In the pass over the chips the start is null for chips without a run; those bring
            // their own seconds through unrun_seconds instead.
            if (!row[startAt].is_null()) {
                const double start = row[startAt].as<double>(), end = row[endAt].as<double>();
                auto [span, fresh] = c->runs.try_emplace(runId, Span{start, end});
                // A run comes in several rows, one per outcome, step and verdict. Passed chips
                // spanning 100 to 400 and failed ones 250 to 460 merge into 100 to 460.
                if (!fresh) {
                    span->second.start = std::min(span->second.start, start);
                    span->second.end = std::max(span->second.end, end);
                }
            }
            if (!row[unrunAt].is_null()) c->withoutRun += row[unrunAt].as<double>();
        }
        add(faults.tally, faults.failedSteps, faults.verdicts);
    }
    // A run counts from its first chip's start to its last chip's end, pauses included; chips
    // without a run add only their own seconds. A span of 360 and 40 such seconds give 400.
    auto close = [](Counting& c) {
        double running = c.withoutRun;
        for (const auto& [run, span] : c.runs) running += span.end - span.start;
        c.figures.runningSeconds = running;
    };
    // The groups in the order of their keys' values, byte by byte.
    const bool byFile = std::find(keys.begin(), keys.end(), line::GroupKey::File) != keys.end();
    for (auto& [key, c] : groups) {
        if (!c.named) continue;  // durations alone: no chip of the group in the range
        close(c);
        line::Group g;
        g.key = key;
        // The key may be a hash, so the group also carries a name: the least one by bytes if its
        // chips had several.
        if (byFile) g.fileName = c.fileName;
        g.figures = std::move(c.figures);
        report.groups.push_back(std::move(g));
    }
    close(all);
    report.all = std::move(all.figures);
    report.records = report.all.tally.Chips();
    // The chips the range left out: 1000 stored and 940 counted give 60. The sum over an empty
    // table is null, hence the coalesce.
    if (range.since || range.until)
        report.outside = t.exec1(
                              "SELECT coalesce(pg_catalog.sum(chips), 0)::bigint FROM "
                              "ktprog.chip_counts")[0]
                             .as<long>() -
                         report.records;
    // The arrays must have their size before the fuse rows are added. A negative fuse count
    // becomes zero here instead of a huge size.
    for (auto& [type, faults] : types)
        faults.fuses.assign(static_cast<size_t>(std::max(0, line::TypeFuseCount(type, catalogue))),
                            0);
    // The same fuse may come in several rows, one per group in the pass over the chips, so the
    // counts are summed. A number outside the type's array is dropped.
    for (const auto& [faults, fuse] : fuses)
        if (fuse.first >= 0 && static_cast<size_t>(fuse.first) < faults->fuses.size())
            faults->fuses[static_cast<size_t>(fuse.first)] += fuse.second;
    // Duration and fuse rows also create entries in `types`, so those without a counted chip are
    // left out. Moving the rest comes last because `fuses` points into them.
    for (auto& [type, faults] : types)
        if (faults.tally.Chips() > 0) report.types.push_back(std::move(faults));
    return report;
}

}  // namespace store
