// A store of its own for each test: a throw-away PostgreSQL server with an empty database
// `line`, stopped when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/connection.h"
#include "store/record_rows.h"
#include "store/store_address.h"
#include "store/store_sink.h"
#include "support/line_rehearsal.h"
#include "support/pg_server.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

inline std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines of a file.
inline std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline store::StoreAddress Address(const std::string& url) {
    std::string problem;
    std::optional<store::StoreAddress> address = store::ReadStoreAddress(url, problem);
    EXPECT_TRUE(address) << problem;
    return address.value_or(store::StoreAddress{});
}

// The chips of one run on `port` per hour of its running time, counted here as the report defines
// it: from the start of the first chip (its time less its seconds) to the end of the last. The
// rehearsals' times are all within one hour.
inline double ChipsPerHour(const std::vector<line::LogRecord>& records, const std::string& port) {
    double first = 1e9, last = -1e9;
    long chips = 0;
    for (const line::LogRecord& r : records)
        if (const auto* c = std::get_if<line::ChipRecord>(&r); c && c->port == port) {
            const double at =
                std::stod(c->time.substr(14, 2)) * 60 + std::stod(c->time.substr(17, 2));
            first = std::min(first, at - c->seconds);
            last = std::max(last, at);
            ++chips;
        }
    return 3600.0 * static_cast<double>(chips) / (last - first);
}

// What the store holds (of the run `runId`, or all), as the log would write it, sorted.
inline std::vector<std::string> StoredLines(const std::string& url, const std::string& runId = "") {
    store::StoreAddress address = Address(url);
    std::unique_ptr<store::Connection> c = store::Connect(address);
    pqxx::read_transaction t(*c);
    return Sorted(JsonLines(store::StoredRecords(t, runId)));
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (PgServer::ProgramDirectory().empty())
            GTEST_SKIP() << "PostgreSQL's server programs are not installed (scripts/setup "
                            "installs them): the store's tests need a server of their own";
        ASSERT_TRUE(server.Start()) << server.Error();
        url = server.CreateDatabase("line");
    }

    std::vector<std::string> Query(const std::string& sql) const {
        return server.Query("line", sql);
    }
    // The single value a query gives.
    std::string Value(const std::string& sql) const {
        std::vector<std::string> rows = Query(sql);
        return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
    }
    // Plays `records` as a run does: each to the log at `log` (empty: none), then to the store.
    void Store(const std::vector<line::LogRecord>& records, const std::string& log = "") {
        std::string problem;
        std::unique_ptr<line::RecordSink> sink = store::OpenStoreSink(url, {log}, problem);
        ASSERT_TRUE(sink) << problem;
        Play(records, log, sink.get());
        ASSERT_EQ(sink->Finish(), "");
    }
    // Waits (generously: the machine may be busy) until `done` holds.
    static bool Eventually(const std::function<bool()>& done, int ms = 30000) {
        for (int waited = 0; waited < ms; waited += 20) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    PgServer server;
    std::string url;
    TempDir dir;
};

// `ktprog-cli serve` on a free loopback port, its standard output in a file of the test's.
class ServeProcess {
  public:
    ServeProcess(const std::string& storeUrl, const std::string& outPath,
                 const std::vector<std::string>& environment = {},
                 const std::vector<std::string>& more = {})
        : outPath_(outPath),
          program_(std::string(KTPROG_BIN_DIR) + "/ktprog-cli", Arguments(storeUrl, more),
                   environment, Streams(outPath)) {}

    // Waits until it says where its page is; false when it did not.
    bool WaitForPage() {
        const std::string said = "serving the line of ";
        for (int waited = 0; waited < 30000; waited += 20) {
            const std::string out = ReadFile(outPath_);
            const size_t at = out.find(" at http://");
            if (out.rfind(said, 0) == 0 && at != std::string::npos &&
                out.find('\n') != std::string::npos) {
                page_ = out.substr(at + 4, out.find(' ', at + 4) - at - 4);
                const size_t colon = page_.rfind(':');
                port_ = std::stoi(page_.substr(colon + 1));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    const std::string& Page() const { return page_; }  // "http://127.0.0.1:PORT/"
    int Port() const { return port_; }
    ProgramRun Stop(int signal) {
        program_.Signal(signal);
        return program_.Wait();
    }

  private:
    static std::vector<std::string> Arguments(const std::string& url,
                                              const std::vector<std::string>& more) {
        std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0"};
        if (!url.empty()) args.insert(args.end(), {"--store", url});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    static ProgramStreams Streams(const std::string& outPath) {
        ProgramStreams streams;
        streams.output = outPath;
        return streams;
    }

    std::string outPath_;
    RunningProgram program_;
    std::string page_;
    int port_ = 0;
};
