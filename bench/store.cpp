// The line's store on a PostgreSQL server of the benchmark's own that keeps every commit on the
// disk, as a line's server does:
//  - records per second into the store from one run of four ports: every port's thread hands
//    each chip's record to the run's sink as fast as it can (the sink sends what waits in one
//    transaction), and four stations each storing every record in a transaction of its own
//    (the most transactions a line can ask for);
//  - `report --store` over a million chip records beside `report` over the same records in a
//    log (four stations, a hundred runs, several days), with the same options, the median of a
//    few rounds each, and whether both print the same; and how long `store sync` took to send
//    the log.
// Never fails on a time.
// Run: bench_store [RECORDS [REPORTED]]   (default 20000 per measurement of the sink, 1000000
//      chip records reported; 0 leaves a part out)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "store/connection.h"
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

// The chip records of a run of four ports, `perPort` chips each.
std::vector<line::LogRecord> Chips(const std::string& runId, const std::string& station,
                                   long perPort) {
    RehearsalPlan plan;
    plan.runId = runId;
    plan.station = station;
    plan.rounds = static_cast<int>(perPort);
    std::vector<line::LogRecord> records = RehearsalRecords(plan);
    return {records.begin() + 1, records.end() - 1};
}

// One run's sink, fed by four threads (a port each) at once.
double ThroughTheSink(const std::string& url, long records, int round) {
    const std::vector<line::LogRecord> chips =
        Chips("a" + std::to_string(round) + std::string(31 - std::to_string(round).size(), '0'),
              "ST1", records / 4);
    std::string problem;
    std::unique_ptr<line::RecordSink> sink = store::OpenStoreSink(url, {}, problem);
    const auto start = Clock::now();
    std::vector<std::thread> ports;
    for (size_t p = 0; p < 4; ++p)
        ports.emplace_back([&, p] {
            for (size_t i = p; i < chips.size(); i += 4) sink->Take(chips[i]);
        });
    for (std::thread& t : ports) t.join();
    const std::string left = sink->Finish();
    const double seconds = Since(start);
    if (!left.empty()) std::printf("  the sink said: %s\n", left.c_str());
    return static_cast<double>(chips.size()) / seconds;
}

// Four stations, each storing every record in a transaction of its own.
double RecordByRecord(const std::string& url, long records, int round) {
    const auto start = Clock::now();
    std::vector<std::thread> stations;
    for (int s = 0; s < 4; ++s)
        stations.emplace_back([&, s] {
            const std::vector<line::LogRecord> chips =
                Chips(std::string(1, static_cast<char>('b' + s)) + std::to_string(round) +
                          std::string(31 - std::to_string(round).size(), '0'),
                      "ST" + std::to_string(s), records / 16);
            std::unique_ptr<store::Connection> c = store::Connect(Address(url));
            for (const line::LogRecord& chip : chips) {
                pqxx::work t(*c);
                store::StoreRecords(*c, t, {{chip, ""}});
                t.commit();
            }
        });
    for (std::thread& t : stations) t.join();
    return static_cast<double>(records / 16 * 4 * 4) / Since(start);
}

// A log of `chips` chip records: runs of 10000 chips on four ports, at four stations, on days
// one after the other; each run with its start and end. Written run by run.
void WriteLog(const std::string& path, long chips) {
    std::ofstream log(path, std::ios::binary | std::ios::trunc);
    for (long run = 0; run * 10000 < chips; ++run) {
        RehearsalPlan plan;
        char id[40];
        std::snprintf(id, sizeof id, "%032lx", 0xbe000000L + run);
        plan.runId = id;
        plan.station = "ST" + std::to_string(run % 4 + 1);
        plan.operatorName = run % 3 == 0 ? "ana" : run % 3 == 1 ? "bo" : "cy";
        plan.lot = "L" + std::to_string(40 + run / 10);
        char day[16];
        std::snprintf(day, sizeof day, "2026-03-%02ld", run / 4 % 28 + 1);
        plan.day = day;
        plan.hour = 6;
        plan.rounds = static_cast<int>(std::min(10000L, chips - run * 10000) / 4);
        for (const std::string& line : JsonLines(RehearsalRecords(plan))) log << line << '\n';
    }
}

// The text report without its last line (where the records came from).
std::string Figures(const std::string& output) {
    const size_t end = output.rfind('\n', output.size() >= 2 ? output.size() - 2 : 0);
    return end == std::string::npos ? output : output.substr(0, end + 1);
}

void ReportBesideTheLog(const std::string& url, long chips) {
    TempDir dir;
    const std::string log = dir / "line.jsonl";
    auto start = Clock::now();
    WriteLog(log, chips);
    std::printf("\nThe report over %ld chip records (a log of %.0f MB, written in %.1f s)\n", chips,
                static_cast<double>(std::filesystem::file_size(log)) / 1e6, Since(start));
    const EndedCommand sync = WaitFor(StartCli({"store", "sync", log, "--store", url}));
    if (sync.exitCode != 0) {
        std::printf("  store sync failed: %s\n", sync.output.c_str());
        return;
    }
    std::string said = sync.output;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    std::printf("  store sync sent them in %.1f s: %.0f records/s (%s)\n", sync.wallS,
                static_cast<double>(chips) / sync.wallS, said.c_str());
    for (const std::vector<std::string>& by :
         {std::vector<std::string>{}, {"--by", "station,port"}, {"--by", "day,operator"}}) {
        std::vector<double> fromLog, fromStore;
        bool same = true;
        for (int round = 0; round < 3; ++round) {
            std::vector<std::string> a = {"report", log}, b = {"report", "--store", url};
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
            "  %-22s report LOG %6.2f s (%.2f to %.2f)   report --store %6.2f s (%.2f to %.2f)   "
            "%s\n",
            by.empty() ? "by type" : ("--by " + by[1]).c_str(), l.median, l.low, l.high, s.median,
            s.low, s.high, same ? "the same figures" : "FIGURES DIFFER");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long records = argc > 1 ? std::atol(argv[1]) : 20000;
    const long reported = argc > 2 ? std::atol(argv[2]) : 1000000;
    PgServer server(true);
    if (!server.Start()) {
        std::fprintf(stderr, "bench_store: %s\n", server.Error().c_str());
        return 1;
    }
    const std::string url = server.CreateDatabase("line");
    if (!store::InitSchema(Address(url)).problem.empty()) return 1;

    if (records > 0) {
        std::printf("Records into the store (PostgreSQL, every commit on the disk)\n");
        std::vector<double> sink, single;
        for (int round = 0; round < 3; ++round) {
            sink.push_back(ThroughTheSink(url, records, round));
            single.push_back(RecordByRecord(url, records, round));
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
    if (reported > 0) {
        // A store of its own, holding these records alone.
        const std::string reportUrl = server.CreateDatabase("report");
        if (!store::InitSchema(Address(reportUrl)).problem.empty()) return 1;
        ReportBesideTheLog(reportUrl, reported);
    }
    return 0;
}
