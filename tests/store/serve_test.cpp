// ktprog-cli serve against a throw-away PostgreSQL server, over HTTP: the page's files with their
// types and the policy that allows no inline script, a read-only server (other methods 405), the
// line as JSON with every figure the store's records give and every name as the user typed it,
// the word that records arrived, a store that goes away and comes back, the end on a signal.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "serve/line_server.h"
#include "store/line_view.h"
#include "store/schema.h"
#include "store/store_fixture.h"
#include "store/store_sink.h"

namespace {

using Json = nlohmann::json;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const std::string HOSTILE =
    "<script>window.__injected=1</script><img src=x onerror=\"window.__injected=2\">\"'&amp;";

class Serve : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(store::InitSchema(Address(url)).problem, "");
        one.ports = two.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
        one.rounds = two.rounds = 10;
        two.station = "ST2";
        two.runId = "ffffffffffffffffffffffffffffffff";
        two.operatorName = HOSTILE;
        two.lot = "L43";
        Store(RehearsalRecords(one));
        Store(RehearsalRecords(two));
    }
    // With `giveUrl` false the store comes from the environment.
    bool StartServe(const std::vector<std::string>& environment = {}, bool giveUrl = true) {
        serve = std::make_unique<ServeProcess>(giveUrl ? url : "", dir / "serve.out", environment);
        if (!serve->WaitForPage()) return false;
        client = std::make_unique<httplib::Client>("127.0.0.1", serve->Port());
        client->set_read_timeout(30, 0);
        return true;
    }
    Json Line(const std::string& query) {
        httplib::Result r = client->Get(("/api/line?" + query).c_str());
        EXPECT_TRUE(r);
        if (!r) return {};
        EXPECT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
        return Json::parse(r->body);
    }
    RehearsalPlan one, two;
    std::unique_ptr<ServeProcess> serve;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(Serve, ThePageComesWithItsTypesAndAPolicyThatAllowsNoInlineScript) {
    ASSERT_TRUE(StartServe());
    const std::pair<const char*, const char*> files[] = {
        {"/", "text/html; charset=utf-8"},
        {"/line.js", "text/javascript; charset=utf-8"},
        {"/line.css", "text/css; charset=utf-8"},
        {"/icon.svg", "image/svg+xml"},
        {"/api/line", "application/json; charset=utf-8"},
    };
    for (const auto& [path, type] : files) {
        SCOPED_TRACE(path);
        httplib::Result r = client->Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Type"), type);
        const std::string policy = r->get_header_value("Content-Security-Policy");
        EXPECT_TRUE(Contains(policy, "default-src 'none'")) << policy;
        EXPECT_TRUE(Contains(policy, "script-src 'self'")) << policy;
        EXPECT_FALSE(Contains(policy, "unsafe")) << policy;
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
        httplib::Result head = client->Head(path);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->body, "");
    }
    // The page itself holds no script, handler or style the policy would have to allow.
    const std::string html = client->Get("/")->body;
    for (size_t at = html.find("<script"); at != std::string::npos;
         at = html.find("<script", at + 1))
        EXPECT_TRUE(html.compare(at, 13, "<script src=\"") == 0) << html.substr(at, 40);
    EXPECT_FALSE(
        std::regex_search(html, std::regex("<[^>]*\\s(on[a-z]+|style)\\s*=", std::regex::icase)))
        << html;
    EXPECT_FALSE(Contains(client->Get("/line.js")->body, "innerHTML"));
}

TEST_F(Serve, NoRequestChangesAnything) {
    ASSERT_TRUE(StartServe());
    const std::string before = Value("SELECT count(*) FROM ktprog.chips");
    for (const char* path : {"/", "/api/line", "/api/events", "/nothing"}) {
        SCOPED_TRACE(path);
        std::vector<httplib::Result> answers;
        answers.push_back(client->Post(path, "x", "text/plain"));
        answers.push_back(client->Put(path, "x", "text/plain"));
        answers.push_back(client->Delete(path));
        answers.push_back(client->Patch(path, "x", "text/plain"));
        answers.push_back(client->Options(path));
        for (const httplib::Result& r : answers) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 405);
            EXPECT_EQ(r->get_header_value("Allow"), "GET, HEAD");
        }
    }
    EXPECT_EQ(client->Get("/nothing")->status, 404);
    EXPECT_EQ(client->Get("/api/line?day=2026-3-1")->status, 400);
    EXPECT_EQ(client->Get("/api/line?day=%27%3B--")->status, 400);
    EXPECT_EQ(Value("SELECT count(*) FROM ktprog.chips"), before);
}

// The figures the page shows, against the same records counted here.
TEST_F(Serve, TheLineIsWhatTheRecordsSay) {
    ASSERT_TRUE(StartServe());
    std::map<std::string, line::Tally> tallies;  // "station port"
    long failed = 0, notPassed = 0;
    for (const RehearsalPlan* plan : {&one, &two})
        for (const line::LogRecord& r : RehearsalRecords(*plan))
            if (const auto* c = std::get_if<line::ChipRecord>(&r)) {
                tallies[plan->station + " " + c->port].Count(c->outcome, c->exitCode >= 128);
                failed += c->outcome == ChipOutcome::Failed;
                notPassed += c->outcome != ChipOutcome::Passed;
            }
    Json line = Line("day=2026-03-01");
    ASSERT_EQ(line["tiles"].size(), 4u) << line.dump();
    for (const Json& tile : line["tiles"]) {
        const line::Tally& t =
            tallies[tile["station"].get<std::string>() + " " + tile["port"].get<std::string>()];
        SCOPED_TRACE(tile.dump());
        EXPECT_EQ(tile["tally"]["chips"], t.Chips());
        EXPECT_EQ(tile["tally"]["passed"], t.passed);
        EXPECT_EQ(tile["tally"]["failed"], t.failed);
        EXPECT_EQ(tile["tally"]["no_chip"], t.noChip);
        EXPECT_EQ(tile["tally"]["not_judged"], t.notJudged);
        EXPECT_DOUBLE_EQ(tile["tally"]["yield"].get<double>(), t.Yield());
        EXPECT_EQ(tile["state"], "stopped");
        EXPECT_EQ(tile["stopped_by"], "count");
        EXPECT_NEAR(
            tile["chips_per_hour"].get<double>(),
            ChipsPerHour(RehearsalRecords(tile["station"] == "ST1" ? one : two), tile["port"]),
            1e-6);
        EXPECT_GT(tile["last"]["chip"].get<long>(), 18);
    }
    EXPECT_EQ(line["tally"]["chips"], 40);
    EXPECT_EQ(line["failures"].size(),
              static_cast<size_t>(std::min<long>(notPassed, store::LINE_FAILURES)));
    EXPECT_NE(line["failures"][0]["verdict"], nullptr);
    // An empty socket names no fuse, though the rehearsal's records (written as logs of old
    // did) give it fuse 0.
    size_t emptySockets = 0;
    for (const auto& f : line["failures"]) {
        if (f["outcome"] != "no-chip") continue;
        ++emptySockets;
        EXPECT_EQ(f["fuse_at_fault"], nullptr) << f;
    }
    EXPECT_GT(emptySockets, 0u);
    // Only the chips judged failed shade fuses: fuse 30 on each of them, none of the empty
    // sockets' fuses 0 to 2.
    ASSERT_EQ(line["heat"].size(), 1u);
    EXPECT_EQ(line["heat"][0]["type"], "KT5530A");
    EXPECT_EQ(line["heat"][0]["columns"], 52);
    EXPECT_EQ(line["heat"][0]["failed_chips"], failed);
    std::map<int, long> heat;
    for (const Json& f : line["heat"][0]["fuses"]) heat[f[0].get<int>()] = f[1].get<long>();
    EXPECT_EQ(heat[30], failed);
    EXPECT_EQ(heat.count(0) + heat.count(1) + heat.count(2), 0u);
    // The names as they were typed.
    EXPECT_EQ(line["choices"]["operators"], Json::array({HOSTILE, "ana"}));
    EXPECT_EQ(line["choices"]["lots"], Json::array({"L42", "L43"}));
    EXPECT_EQ(line["choices"]["days"], Json::array({"2026-03-01"}));

    // The filters.
    httplib::Params params{{"day", "2026-03-01"}, {"operator", HOSTILE}};
    httplib::Result filtered = client->Get("/api/line", params, httplib::Headers{});
    ASSERT_TRUE(filtered);
    Json theirs = Json::parse(filtered->body);
    ASSERT_EQ(theirs["tiles"].size(), 2u);
    EXPECT_EQ(theirs["tiles"][0]["station"], "ST2");
    EXPECT_EQ(theirs["tiles"][0]["last"]["operator"], HOSTILE);
    EXPECT_EQ(Line("day=2026-03-01&lot=L42")["tally"]["chips"], 20);
    EXPECT_EQ(Line("day=2026-03-01&lot=L42&operator=bo")["tally"]["chips"], 0);
    EXPECT_EQ(Line("day=2026-03-02")["tiles"].size(), 0u);
}

TEST_F(Serve, ARunStillGoingIsRunningAndEveryRecordIsAnnounced) {
    ASSERT_TRUE(StartServe());
    std::atomic<int> changes{0};
    std::string received;
    std::mutex receivedLock;
    std::thread listening([&] {
        httplib::Client events("127.0.0.1", serve->Port());
        events.set_read_timeout(60, 0);
        events.Get("/api/events", [&](const char* data, size_t size) {
            std::lock_guard<std::mutex> lock(receivedLock);
            received.append(data, size);
            if (Contains(std::string(data, size), "event: changed")) ++changes;
            return changes < 2;
        });
    });
    // The stream is open once it has said how soon to come back.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(receivedLock);
        return Contains(received, "retry: 2000");
    }));
    RehearsalPlan three = one;
    three.runId = "33333333333333333333333333333333";
    three.station = "ST3";
    three.rounds = 1;
    std::vector<line::LogRecord> records = RehearsalRecords(three);
    records.pop_back();  // no end: the run goes on
    Store({records.front()});
    ASSERT_TRUE(Eventually([&] { return changes >= 1; })) << received;
    Store({records.begin() + 1, records.end()});
    ASSERT_TRUE(Eventually([&] { return changes >= 2; })) << received;
    listening.join();
    Json line = Line("day=2026-03-01&lot=L42");
    ASSERT_EQ(line["tiles"].size(), 4u);
    EXPECT_EQ(line["tiles"][2]["station"], "ST3");
    EXPECT_EQ(line["tiles"][2]["state"], "running");
    EXPECT_EQ(line["tiles"][2]["stopped_by"], nullptr);
    EXPECT_EQ(line["tiles"][2]["last"]["chip"], 1);
    EXPECT_NEAR(line["tiles"][2]["chips_per_hour"].get<double>(),
                ChipsPerHour(records, "/dev/ttyUSB0"), 1e-6);
}

TEST_F(Serve, AStoreThatGoesAwayIsSaidWithoutItsPassword) {
    server.CreatePasswordRole("line", "hunter2");
    Query("GRANT ALL ON SCHEMA ktprog TO ktprog_secret");
    Query("GRANT SELECT ON ALL TABLES IN SCHEMA ktprog TO ktprog_secret");
    const std::string secret =
        "postgresql://ktprog_secret:hunter2@127.0.0.1:" + std::to_string(server.Port()) + "/line";
    ASSERT_TRUE(StartServe({"KTPROG_STORE=" + secret}, false));
    EXPECT_EQ(Line("day=2026-03-01")["tally"]["chips"], 40);
    server.Stop();
    httplib::Result away = client->Get("/api/line?day=2026-03-01");
    ASSERT_TRUE(away);
    EXPECT_EQ(away->status, 503);
    EXPECT_TRUE(Contains(Json::parse(away->body)["error"],
                         "cannot reach the store postgresql://ktprog_secret@127.0.0.1:"))
        << away->body;
    ASSERT_TRUE(server.Start()) << server.Error();
    EXPECT_EQ(Line("day=2026-03-01")["tally"]["chips"], 40);
    ProgramRun end = serve->Stop(SIGTERM);
    EXPECT_EQ(end.exitCode, 128 + SIGTERM);
    EXPECT_TRUE(Contains(end.err, "cannot reach the store")) << end.err;
    EXPECT_TRUE(Contains(end.err, "answers again")) << end.err;
    EXPECT_FALSE(Contains(end.out + end.err + away->body, "hunter2"));
}

TEST_F(Serve, AStoreWithoutTablesSaysWhatToDo) {
    const std::string empty = server.CreateDatabase("empty");
    serve = std::make_unique<ServeProcess>(empty, dir / "serve.out");
    ASSERT_TRUE(serve->WaitForPage());
    client = std::make_unique<httplib::Client>("127.0.0.1", serve->Port());
    httplib::Result r = client->Get("/api/line");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    const std::string said = Json::parse(r->body)["error"];
    EXPECT_TRUE(Contains(said, "holds no ktprog tables yet")) << said;
    EXPECT_TRUE(Contains(said, "store init")) << said;
    ProgramRun end = serve->Stop(SIGINT);
    EXPECT_EQ(end.exitCode, 128 + SIGINT);
    EXPECT_TRUE(Contains(
        end.err, "warning: the store " + Address(empty).shown + " holds no ktprog tables yet"))
        << end.err;
}

TEST(ServeListen, TakesHostAndPort) {
    struct Case {
        const char* listen;
        bool good;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"[::1]:80", true, "::1", 80},
        {"0.0.0.0:0", true, "0.0.0.0", 0},
        {"localhost:65535", true, "localhost", 65535},
        {"8080", false, "", 0},
        {":8080", false, "", 0},
        {"::1:80", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:", false, "", 0},
        {"host:8o", false, "", 0},
        {"[::1:80", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host, problem;
        int port = -1;
        EXPECT_EQ(serve::ReadListenAddress(c.listen, host, port, problem), c.good) << c.listen;
        if (c.good) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_TRUE(Contains(problem, "HOST:PORT")) << problem;
        }
    }
    for (const char* own : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(serve::IsLoopback(own));
    for (const char* open : {"0.0.0.0", "::", "192.168.1.10", "db.line"})
        EXPECT_FALSE(serve::IsLoopback(open));
}

}  // namespace
