// A store of its own for each test: a throw-away PostgreSQL server with an empty database
// `line`, stopped when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/pg_server.h"
#include "support/temp_dir.h"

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
