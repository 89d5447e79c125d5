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
#include "store/line_rehearsal.h"
#include "store/record_rows.h"
#include "store/store_address.h"
#include "support/pg_server.h"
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

// What the store holds (of the run `runId`, or all), as the log would write it, sorted.
inline std::vector<std::string> StoredLines(const std::string& url, const std::string& runId = "") {
    store::StoreAddress address = Address(url);
    std::unique_ptr<pqxx::connection> c = store::Connect(address);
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

    std::vector<std::string> Query(const std::string& sql) const { return server.Query("line", sql); }
    // The single value a query gives.
    std::string Value(const std::string& sql) const {
        std::vector<std::string> rows = Query(sql);
        return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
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
