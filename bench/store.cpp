// The line's store on a PostgreSQL server of the benchmark's own that keeps every commit on the
// disk, as a line's server does, measured as a line grows: what the live page's answer for today
// costs on a store of 10 k, 1 M and 3 M chips (today's runs alike in each, one of them just
// started with no chip yet); `report --store` beside the file report over the same records; and
// `store sync` beside a plain COPY of the same lines into a table of one jsonb column. Then the
// records a run's sink and four stations storing record by record send per second.
//
// The 1 M store is the log's records sent by `store sync`; the 3 M store is that store with its
// history copied twice, days and runs moved back, inside the server. The figures are ratios of
// medians measured in this one run; the goals: the page at 1 M and 3 M within 2 times its time at
// 10 k, the report from the store within the file report's time, the sync within 3 times the
// COPY. Never fails on a time.
//
// Run: bench_store [CHIPS [SINK_RECORDS]]   (default 1000000 chips, the large store 3 times
//      that; 8000 records through the sink; 0 leaves the sink out)

#include <libpq-fe.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "serve/line_json.h"
#include "store/connection.h"
#include "store/line_view.h"
#include "store/record_rows.h"
#include "store/schema.h"
#include "store/store_address.h"
#include "store/store_sink.h"
#include "support/line_rehearsal.h"
#include "support/pg_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

store::StoreAddress Address(const std::string& url) {
    std::string problem;
    return store::ReadStoreAddress(url, problem).value();
}

const std::string TODAY = "2026-06-01";

// Today on the line: four stations of four ports, each with a run of `rounds` rounds (the last
// station's run goes on), and a fifth station whose run has just started: its ports have no chip.
std::vector<line::LogRecord> Today(int rounds) {
    std::vector<line::LogRecord> records;
    for (int s = 1; s <= 5; ++s) {
        RehearsalPlan plan;
        char id[40];
        std::snprintf(id, sizeof id, "%032x", 0x70da70 + s);
        plan.runId = id;
        plan.station = "ST" + std::to_string(s);
        plan.operatorName = s % 2 ? "ana" : "bo";
        plan.lot = "L77";
        plan.day = TODAY;
        plan.hour = 6;
        plan.rounds = rounds;
        std::vector<line::LogRecord> run = RehearsalRecords(plan);
        if (s >= 4) run.pop_back();                         // no end: it goes on
        if (s == 5) run.erase(run.begin() + 1, run.end());  // only its start
        records.insert(records.end(), run.begin(), run.end());
    }
    return records;
}

// A log of the line's history before today, `chips` chips in runs of up to 10000 on four ports
// at four stations, four runs a day, then today's records; written run by run.
long WriteLog(const std::string& path, long chips, int todayRounds) {
    std::ofstream log(path, std::ios::binary | std::ios::trunc);
    long written = 0;
    for (long run = 0; run * 10000 < chips; ++run) {
        RehearsalPlan plan;
        char id[40];
        std::snprintf(id, sizeof id, "%032lx", 0xbe000000L + run);
        plan.runId = id;
        plan.station = "ST" + std::to_string(run % 4 + 1);
        plan.operatorName = run % 3 == 0 ? "ana" : run % 3 == 1 ? "bo" : "cy";
        plan.lot = "L" + std::to_string(40 + run / 10);
        char day[48];
        std::snprintf(day, sizeof day, "2026-%02ld-%02ld", 3 + run / 4 / 28, run / 4 % 28 + 1);
        plan.day = day;
        plan.hour = 6;
        plan.rounds = static_cast<int>(std::min(10000L, chips - run * 10000) / 4);
        for (const std::string& line : JsonLines(RehearsalRecords(plan))) log << line << '\n';
        written += plan.rounds * 4;
    }
    for (const std::string& line : JsonLines(Today(todayRounds))) log << line << '\n';
    return written;
}

// The page's answer for today, as `serve` makes it: the view and its JSON, on one connection to
// each store (its statements prepared once), asked of one store and the other in turn, so that
// what else the machine does weighs on both alike; the median of each, in seconds.
std::pair<double, double> PageAnswers(const std::string& small, const std::string& large,
                                      int rounds) {
    std::unique_ptr<store::Connection> a = store::Connect(Address(small)),
                                       b = store::Connect(Address(large));
    auto answer = [](store::Connection& c) {
        const auto start = Clock::now();
        store::LineView view;
        {
            pqxx::read_transaction t(c);
            view = store::ReadLineView(t, {TODAY, "", ""});
        }
        return serve::LineViewJson(view).empty() ? -1 : Since(start);
    };
    std::vector<double> times[2];
    for (int i = 0; i < rounds + 3; ++i) {
        const double x = answer(*a), y = answer(*b);
        if (i < 3) continue;  // the first few prepare and warm up
        times[0].push_back(x);
        times[1].push_back(y);
    }
    return {SpreadOf(times[0]).median, SpreadOf(times[1]).median};
}

long Count(const std::string& url, const std::string& sql) {
    std::unique_ptr<store::Connection> c = store::Connect(Address(url));
    pqxx::read_transaction t(*c);
    return t.exec1(sql)[0].as<long>();
}

// The lines of the log into a table of one jsonb column with libpq's COPY, as fast as rows go
// into PostgreSQL; seconds.
double CopyAsJsonb(const std::string& url, const std::string& log) {
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(::PQconnectdb(url.c_str()), ::PQfinish);
    auto exec = [&](const char* sql) {
        PGresult* r = ::PQexec(c.get(), sql);
        const ExecStatusType status = ::PQresultStatus(r);
        ::PQclear(r);
        return status;
    };
    exec("CREATE TABLE bench_lines (line jsonb)");
    std::ifstream in(log, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    const auto start = Clock::now();
    if (exec("COPY bench_lines FROM STDIN (FORMAT text)") != PGRES_COPY_IN) return -1;
    // The log's lines hold no tab, and JSON escapes its backslashes as COPY would read them
    // doubled: each backslash is doubled on the way.
    std::string escaped;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        escaped.clear();
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            if (chunk[static_cast<size_t>(i)] == '\\') escaped += '\\';
            escaped += chunk[static_cast<size_t>(i)];
        }
        ::PQputCopyData(c.get(), escaped.data(), static_cast<int>(escaped.size()));
    }
    ::PQputCopyEnd(c.get(), nullptr);
    bool ok = true;
    while (PGresult* r = ::PQgetResult(c.get())) {
        ok = ok && ::PQresultStatus(r) == PGRES_COMMAND_OK;
        ::PQclear(r);
    }
    const double seconds = Since(start);
    exec("DROP TABLE bench_lines");
    return ok ? seconds : -1;
}

// The log's history copied once more, inside the server: every chip of it before today again,
// its day and run moved back, so the store grows by that history in one statement (the records'
// triggers keep what the page and the report read, as they do for a sync).
void GrowHistory(const std::string& url, int shift) {
    std::unique_ptr<store::Connection> c = store::Connect(Address(url));
    pqxx::work t(*c);
    const std::string runId = "pg_catalog.md5(run_id || '" + std::to_string(shift) + "')";
    const std::string history = "day >= '2026-03-01' AND day < '" + TODAY + "'";
    const std::string moved =
        "((time - interval '" + std::to_string(shift) + " days') AT TIME ZONE 'UTC')";
    t.exec("INSERT INTO ktprog.run_identities SELECT " + runId +
           ", station, operator_name, lot, job, job_sha256 FROM ktprog.run_identities "
           "WHERE run_id IN (SELECT run_id FROM ktprog.runs WHERE " +
           history + ")");
    const std::string shifted =
        runId + ", seq, station, operator_name, lot, job, job_sha256, pg_catalog.to_char(" + moved +
        ", 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), " + moved + " AT TIME ZONE 'UTC', " + moved +
        "::date";
    t.exec(
        "INSERT INTO ktprog.runs (run_id, seq, station, operator_name, lot, job, job_sha256, "
        "time_text, time, day, file, file_sha256, checksum, type, ports, rate, "
        "program_version) SELECT " +
        shifted +
        ", file, file_sha256, checksum, type, ports, rate, program_version FROM ktprog.runs "
        "WHERE " +
        history);
    t.exec(
        "INSERT INTO ktprog.chips (run_id, seq, station, operator_name, lot, job, job_sha256, "
        "time_text, time, day, chip, port, type, file, file_sha256, checksum, "
        "outcome, result, failed_step, fuse_at_fault, correctable, difference_count, verdict, "
        "partly_programmed, differing_fuses, readback_checksum, driver_version, "
        "program_version, seconds, read_seconds, blank_seconds, program_seconds, "
        "verify_seconds, message) SELECT " +
        shifted +
        ", chip, port, type, file, file_sha256, checksum, outcome, result, "
        "failed_step, fuse_at_fault, correctable, difference_count, verdict, "
        "partly_programmed, differing_fuses, readback_checksum, driver_version, "
        "program_version, seconds, read_seconds, blank_seconds, program_seconds, "
        "verify_seconds, message FROM ktprog.chips WHERE " +
        history + " ORDER BY id");
    t.exec(
        "INSERT INTO ktprog.run_ends (run_id, seq, station, operator_name, lot, job, "
        "job_sha256, time_text, time, day, passed, failed, no_chip, not_judged, interrupted, "
        "stopped_by, ports, seconds) SELECT " +
        shifted +
        ", passed, failed, no_chip, not_judged, interrupted, stopped_by, ports, seconds "
        "FROM ktprog.run_ends WHERE " +
        history);
    t.commit();
    pqxx::nontransaction n(*c);
    n.exec("VACUUM ANALYZE");
}

// The text report without its last line (where the records came from).
std::string Figures(const std::string& output) {
    const size_t end = output.rfind('\n', output.size() >= 2 ? output.size() - 2 : 0);
    return end == std::string::npos ? output : output.substr(0, end + 1);
}

// One run's sink, fed by four threads (a port each) at once.
double ThroughTheSink(const std::string& url, long records, int round) {
    RehearsalPlan plan;
    plan.runId = "a" + std::to_string(round) + std::string(31 - std::to_string(round).size(), '0');
    plan.rounds = static_cast<int>(records / 4);
    std::vector<line::LogRecord> chips = RehearsalRecords(plan);
    std::string problem;
    std::unique_ptr<line::RecordSink> sink = store::OpenStoreSink(url, {}, problem);
    const auto start = Clock::now();
    sink->Take(chips.front());
    std::vector<std::thread> ports;
    for (size_t p = 0; p < 4; ++p)
        ports.emplace_back([&, p] {
            for (size_t i = 1 + p; i + 1 < chips.size(); i += 4) sink->Take(chips[i]);
        });
    for (std::thread& t : ports) t.join();
    const std::string left = sink->Finish();
    const double seconds = Since(start);
    if (!left.empty()) std::printf("  the sink said: %s\n", left.c_str());
    return static_cast<double>(chips.size() - 1) / seconds;
}

// Four stations, each storing every record in a transaction of its own.
double RecordByRecord(const std::string& url, long records, int round) {
    const auto start = Clock::now();
    std::vector<std::thread> stations;
    for (int s = 0; s < 4; ++s)
        stations.emplace_back([&, s] {
            RehearsalPlan plan;
            plan.runId = std::string(1, static_cast<char>('b' + s)) + std::to_string(round) +
                         std::string(31 - std::to_string(round).size(), '0');
            plan.station = "ST" + std::to_string(s);
            plan.rounds = static_cast<int>(records / 16);
            const std::vector<line::LogRecord> run = RehearsalRecords(plan);
            std::unique_ptr<store::Connection> c = store::Connect(Address(url));
            for (size_t i = 0; i + 1 < run.size(); ++i) {
                pqxx::work t(*c);
                store::StoreRecords(*c, t, {{run[i], ""}});
                t.commit();
            }
        });
    for (std::thread& t : stations) t.join();
    return static_cast<double>(records / 16 * 4 * 4) / Since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const long chips = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long sinkRecords = argc > 2 ? std::atol(argv[2]) : 8000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PgServer server(true);
    if (!server.Start()) {
        std::fprintf(stderr, "bench_store: %s\n", server.Error().c_str());
        return 1;
    }
    TempDir dir;
    const int todayRounds = 250;  // 4 stations of 4 ports: 4000 chips today

    // The small store: 10 k chips, 4000 of them today's.
    const std::string small = server.CreateDatabase("small");
    if (!store::InitSchema(Address(small)).problem.empty()) return 1;
    const std::string smallLog = dir / "small.jsonl";
    const long todayChips = 16L * todayRounds;
    WriteLog(smallLog, 10000 - todayChips, todayRounds);
    if (WaitFor(StartCli({"store", "sync", smallLog, "--store", small})).exitCode != 0) return 1;

    // The large store: the log's records sent by store sync, beside a COPY of its lines.
    const std::string large = server.CreateDatabase("large");
    if (!store::InitSchema(Address(large)).problem.empty()) return 1;
    const std::string log = dir / "line.jsonl";
    auto start = Clock::now();
    WriteLog(log, chips - todayChips, todayRounds);
    std::printf("A log of %ld chip records (%.0f MB, written in %.1f s)\n", chips,
                static_cast<double>(std::filesystem::file_size(log)) / 1e6, Since(start));
    const double copied = CopyAsJsonb(large, log);
    const EndedCommand sync = WaitFor(StartCli({"store", "sync", log, "--store", large}));
    if (sync.exitCode != 0) {
        std::printf("  store sync failed: %s\n", sync.output.c_str());
        return 1;
    }
    {
        std::unique_ptr<store::Connection> c = store::Connect(Address(large));
        pqxx::nontransaction n(*c);
        n.exec("VACUUM ANALYZE");
    }
    std::printf("  store sync     %7.1f s (%.0f records/s)\n", sync.wallS,
                static_cast<double>(chips) / sync.wallS);
    std::printf("  COPY as jsonb  %7.1f s\n", copied);
    std::printf("  store sync over COPY: %.2f  (goal: at most 3)\n\n", sync.wallS / copied);

    // report --store beside the file report over the same records.
    std::printf("report over the same %ld chip records, the median of 3 rounds each\n", chips);
    for (const std::vector<std::string>& by :
         {std::vector<std::string>{}, {"--by", "station,port"}, {"--by", "day,operator"}}) {
        std::vector<double> fromLog, fromStore;
        bool same = true;
        for (int round = 0; round < 3; ++round) {
            std::vector<std::string> a = {"report", log}, b = {"report", "--store", large};
            a.insert(a.end(), by.begin(), by.end());
            b.insert(b.end(), by.begin(), by.end());
            const EndedCommand x = WaitFor(StartCli(a)), y = WaitFor(StartCli(b));
            fromLog.push_back(x.wallS);
            fromStore.push_back(y.wallS);
            same = same && x.exitCode == 0 && y.exitCode == 0 &&
                   Figures(x.output) == Figures(y.output);
        }
        const Spread l = SpreadOf(fromLog), s = SpreadOf(fromStore);
        std::printf(
            "  %-18s report LOG %6.2f s   report --store %6.3f s   --store over LOG: "
            "%.3f  (goal: at most 1)  %s\n",
            by.empty() ? "by type" : ("--by " + by[1]).c_str(), l.median, s.median,
            s.median / l.median, same ? "the same figures" : "FIGURES DIFFER");
    }

    // The page's answer for today as the store grows.
    const int rounds = 40;
    std::printf("\nThe page's answer for today (%s), the median of %d, as the store grows\n",
                TODAY.c_str(), rounds);
    const long smallChips = Count(small, "SELECT count(*) FROM ktprog.chips");
    auto [atSmall, atLarge] = PageAnswers(small, large, rounds);
    std::printf("  %9ld chips  %7.2f ms   beside %ld chips %7.2f ms: %.2f  (goal: at most 2)\n",
                Count(large, "SELECT count(*) FROM ktprog.chips"), 1000 * atLarge, smallChips,
                1000 * atSmall, atLarge / atSmall);
    start = Clock::now();
    GrowHistory(large, 400);
    GrowHistory(large, 800);
    const long grown = Count(large, "SELECT count(*) FROM ktprog.chips");
    std::printf("  (grown to %ld chips inside the server in %.1f s)\n", grown, Since(start));
    {
        std::unique_ptr<store::Connection> c = store::Connect(Address(large));
        pqxx::nontransaction n(*c);
        n.exec("CHECKPOINT");
    }
    std::tie(atSmall, atLarge) = PageAnswers(small, large, rounds);
    std::printf("  %9ld chips  %7.2f ms   beside %ld chips %7.2f ms: %.2f  (goal: at most 2)\n",
                grown, 1000 * atLarge, smallChips, 1000 * atSmall, atLarge / atSmall);

    if (sinkRecords > 0) {
        std::printf("\nRecords into the store (every commit on the disk)\n");
        const std::string sinkUrl = server.CreateDatabase("sink");
        if (!store::InitSchema(Address(sinkUrl)).problem.empty()) return 1;
        std::vector<double> sink, single;
        for (int round = 0; round < 3; ++round) {
            sink.push_back(ThroughTheSink(sinkUrl, sinkRecords, round));
            single.push_back(RecordByRecord(sinkUrl, sinkRecords, round));
        }
        const Spread a = SpreadOf(sink), b = SpreadOf(single);
        std::printf(
            "  one run, four ports, through its sink:       %8.0f records/s (%.0f to %.0f)\n",
            a.median, a.low, a.high);
        std::printf(
            "  four stations, a transaction per record:     %8.0f records/s (%.0f to %.0f)\n",
            b.median, b.low, b.high);
        std::printf(
            "  (a chip takes seconds: a line of 16 ports asks for a few records a second)\n");
    }
    return 0;
}
