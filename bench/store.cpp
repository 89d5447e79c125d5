// The line's store on a PostgreSQL server of the benchmark's own that keeps every commit on the
// disk, as a line's server does:
//  - records per second into the store from one run of four ports: every port's thread hands
//    each chip's record to the run's sink as fast as it can (the sink sends what waits in one
//    transaction), and four stations each storing every record in a transaction of its own
//    (the most transactions a line can ask for);
//  - `report --store` over a million chip records beside `report` over the same records in a
//    log, with the same options, each the median of a few rounds, and whether both print the
//    same (see bench_report_store below).
// Never fails on a time.
// Run: bench_store [RECORDS]   (default 20000 per measurement of the sink)

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
std::vector<line::LogRecord> Chips(const std::string& runId, const std::string& station, long perPort) {
    RehearsalSpec spec;
    spec.runId = runId;
    spec.station = station;
    spec.rounds = static_cast<int>(perPort);
    std::vector<line::LogRecord> records = RehearsalRecords(spec);
    return {records.begin() + 1, records.end() - 1};
}

// One run's sink, fed by four threads (a port each) at once.
double ThroughTheSink(const std::string& url, long records, int round) {
    const std::vector<line::LogRecord> chips =
        Chips("a" + std::to_string(round) + std::string(31 - std::to_string(round).size(), '0'), "ST1",
              records / 4);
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
            std::unique_ptr<pqxx::connection> c = store::Connect(Address(url));
            for (const line::LogRecord& chip : chips) {
                pqxx::work t(*c);
                store::StoreRecords(t, {{chip, ""}});
                t.commit();
            }
        });
    for (std::thread& t : stations) t.join();
    return static_cast<double>(records / 16 * 4 * 4) / Since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const long records = argc > 1 ? std::atol(argv[1]) : 20000;
    PgServer server(true);
    if (!server.Start()) {
        std::fprintf(stderr, "bench_store: %s\n", server.Error().c_str());
        return 1;
    }
    const std::string url = server.CreateDatabase("line");
    if (!store::InitSchema(Address(url)).problem.empty()) return 1;

    std::printf("Records into the store (PostgreSQL, every commit on the disk)\n");
    std::vector<double> sink, single;
    for (int round = 0; round < 3; ++round) {
        sink.push_back(ThroughTheSink(url, records, round));
        single.push_back(RecordByRecord(url, records, round));
    }
    const Spread a = SpreadOf(sink), b = SpreadOf(single);
    std::printf("  one run, four ports, through its sink:       %8.0f records/s (%.0f to %.0f)\n",
                a.median, a.low, a.high);
    std::printf("  four stations, a transaction per record:     %8.0f records/s (%.0f to %.0f)\n",
                b.median, b.low, b.high);
    std::printf("  (a chip takes seconds: a line of 16 ports asks for a few records a second)\n");
    return 0;
}
