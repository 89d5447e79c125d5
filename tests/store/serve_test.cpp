// ktprog-cli serve against a throw-away PostgreSQL server, over HTTP: the page's files with their
// types and the policy that allows no inline script, a read-only server (other methods 405), the
// line as JSON with every figure the store's records give and every name as the user typed it,
// the word that records arrived, a store that goes away and comes back, the end on a signal; a
// server that answers only to its own name and refuses filters that are none; hundreds of pages
// watching, idle and slow connections beside a request, one answer shared per change.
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
#include "support/http_peer.h"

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
    bool StartServe(const std::vector<std::string>& environment = {}, bool giveUrl = true,
                    const std::vector<std::string>& more = {}) {
        serve = std::make_unique<ServeProcess>(giveUrl ? url : "", dir / "serve.out", environment,
                                               more);
        if (!serve->WaitForPage()) return false;
        client = std::make_unique<httplib::Client>("127.0.0.1", serve->Port());
        client->set_read_timeout(30, 0);
        return true;
    }
    // Waits until serve listens for the store's word: from then on the first word it hears is
    // the store's word 1 (the word 1 it gives itself when it begins to listen, for what it may
    // have missed before), every record stored the next.
    void WaitUntilServeListens() {
        ASSERT_TRUE(Eventually([&] {
            return Value("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'LISTEN %'") ==
                   "1";
        }));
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
    // An answer made a moment ago may still be shared until the server hears the store is away.
    int status = 0;
    std::string body;
    EXPECT_TRUE(Eventually([&] {
        httplib::Result r = client->Get("/api/line?day=2026-03-01");
        status = r ? r->status : 0;
        body = r ? r->body : "";
        return status == 503;
    }));
    EXPECT_EQ(status, 503);
    EXPECT_TRUE(Contains(Json::parse(body)["error"],
                         "cannot reach the store postgresql://ktprog_secret@127.0.0.1:"))
        << body;
    ASSERT_TRUE(server.Start()) << server.Error();
    EXPECT_EQ(Line("day=2026-03-01")["tally"]["chips"], 40);
    ProgramRun end = serve->Stop(SIGTERM);
    EXPECT_EQ(end.exitCode, 128 + SIGTERM);
    EXPECT_TRUE(Contains(end.err, "cannot reach the store")) << end.err;
    EXPECT_TRUE(Contains(end.err, "answers again")) << end.err;
    EXPECT_FALSE(Contains(end.out + end.err + body, "hunter2"));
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

// The page is refused to a request for another host, whatever it asks for: a page of another
// site that had its name resolve to this machine would otherwise read the line. The server's own
// address, localhost and the names it was given pass, whatever port they name.
TEST_F(Serve, AnswersOnlyToItsOwnName) {
    ASSERT_TRUE(StartServe({}, true, {"--allow-host", "line-a.example", "--allow-host", "[::1]"}));
    const std::string port = std::to_string(serve->Port());
    struct Case {
        std::string request;
        int status;
        const char* says;  // in the body
    };
    const std::string line = "/api/line?day=2026-03-01";
    // Each on a connection of its own, which the server closes after its answer.
    auto get = [](const std::string& path, std::vector<std::string> headers) {
        headers.push_back("Connection: close");
        return HttpGet(path, headers);
    };
    const Case cases[] = {
        {get(line, {"Host: evil.example"}), 421, "does not answer to evil.example"},
        {get(line, {"Host: evil.example:" + port}), 421, "--allow-host"},
        {get(line, {"Host: 127.0.0.2:" + port}), 421, "does not answer to 127.0.0.2"},
        {get(line, {"Host: localhost.evil.example:" + port}), 421, ""},
        {get("/", {"Host: evil.example"}), 421, ""},
        {get("/api/events", {"Host: evil.example"}), 421, ""},
        {"POST /api/line HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n",
         421, ""},
        {get(line, {}), 400, "must name its Host"},
        {"GET " + line + " HTTP/1.0\r\n\r\n", 400, "must name its Host"},
        {get(line, {"Host: 127.0.0.1:" + port, "Host: evil.example"}), 400, "one host"},
        {get(line, {"Host: ::1"}), 400, "one host"},
        {get(line, {"Host: 127.0.0.1:port"}), 400, "one host"},
        {get(line, {"Host: user@127.0.0.1"}), 400, "one host"},
        {get(line, {"Host: 127.0.0.1:" + port}), 200, "\"tiles\""},
        {get(line, {"Host: 127.0.0.1"}), 200, "\"tiles\""},
        {get(line, {"Host: localhost:" + port}), 200, "\"tiles\""},
        {get(line, {"Host: LocalHost."}), 200, "\"tiles\""},
        {get(line, {"Host: line-a.example:" + port}), 200, "\"tiles\""},
        {get(line, {"Host: LINE-A.EXAMPLE:8080"}), 200, "\"tiles\""},
        {get(line, {"Host: [0:0::1]:" + port}), 200, "\"tiles\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string answer = HttpExchange(serve->Port(), c.request);
        EXPECT_EQ(HttpStatus(answer), c.status) << answer;
        EXPECT_TRUE(Contains(HttpBody(answer), c.says)) << answer;
        if (c.status != 200) {
            EXPECT_FALSE(Contains(answer, "ST1")) << "the line went out";
            EXPECT_TRUE(Contains(answer, "Content-Type: text/plain")) << answer;
        }
    }
    ProgramRun end = serve->Stop(SIGTERM);
    EXPECT_TRUE(Contains(end.err, "refused requests for the host evil.example")) << end.err;
    size_t told = 0;
    for (size_t at = end.err.find("host evil.example:"); at != std::string::npos;
         at = end.err.find("host evil.example:", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << "said once: " << end.err;
}

// A filter that is none is refused with what was wrong, before the store is asked.
TEST_F(Serve, FiltersThatAreNoneAreRefusedWithWhatWasWrong) {
    ASSERT_TRUE(StartServe());
    const std::pair<std::string, const char*> cases[] = {
        {"day=2026-02-30", "day 2026-02-30 is no date of the calendar"},
        {"day=2026-02-29", "day 2026-02-29 is no date of the calendar"},
        {"day=2026-13-01", "day 2026-13-01 is no date of the calendar"},
        {"day=2026-3-1", "day must be a date as YYYY-MM-DD"},
        {"day=2026-03-01%00", "day holds a NUL byte"},
        {"lot=L4%002", "lot holds a NUL byte"},
        {"operator=" + std::string(257, 'a'), "operator is longer than 256 bytes"},
        {"lot=%FF%FE", "lot is not UTF-8 text"},
        {"lot=L42&lot=L43", "lot is given 2 times: give it once"},
    };
    for (const auto& [query, says] : cases) {
        SCOPED_TRACE(query);
        httplib::Result r = client->Get(("/api/line?" + query).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(Json::parse(r->body)["error"], says) << r->body;
    }
    EXPECT_EQ(Line("day=2024-02-29")["tiles"].size(), 0u);
    EXPECT_EQ(Line("day=2026-03-01&operator=" + std::string(256, 'a'))["tiles"].size(), 0u);
    ProgramRun end = serve->Stop(SIGTERM);
    EXPECT_FALSE(Contains(end.err, "store")) << "a filter is no trouble of the store: " << end.err;
}

// Connections that send nothing and connections that stop in the middle of their request: a
// request beside them is answered at once, while every one of them is still open; then each is
// closed by the server. A connection that asked to be kept open is closed after its answer: none
// waits idle for a next request.
TEST_F(Serve, SlowIdleAndHalfOpenConnectionsDelayNoAnswerAndAreClosed) {
    ASSERT_TRUE(StartServe());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(serve->Port());
    std::vector<std::unique_ptr<HttpPeer>> peers;
    for (int i = 0; i < 100; ++i) {
        peers.push_back(std::make_unique<HttpPeer>(serve->Port()));
        // Half a request, the rest never sent.
        ASSERT_TRUE(peers.back()->Send("GET /api/line?day=2026-03-01 HTTP/1.1\r\n" + host +
                                       "\r\nAccept: appl"));
    }
    for (int i = 0; i < 32; ++i) {
        peers.push_back(std::make_unique<HttpPeer>(serve->Port()));
        ASSERT_TRUE(peers.back()->Connected());
    }
    std::vector<std::unique_ptr<HttpPeer>> keptOpen;
    for (int i = 0; i < 32; ++i) {
        keptOpen.push_back(std::make_unique<HttpPeer>(serve->Port()));
        ASSERT_TRUE(keptOpen.back()->Send(HttpGet("/", {host, "Connection: keep-alive"})));
    }
    EXPECT_EQ(Line("day=2026-03-01")["tally"]["chips"], 40);
    for (const std::unique_ptr<HttpPeer>& peer : peers)
        EXPECT_TRUE(peer->Take()) << "let go before the request was answered";
    for (const std::unique_ptr<HttpPeer>& peer : keptOpen) {
        EXPECT_TRUE(peer->WaitForClose(60000));
        EXPECT_TRUE(Contains(peer->Received(), "\r\nConnection: close\r\n"));
        EXPECT_TRUE(Contains(peer->Received(), "</html>"));
    }
    for (const std::unique_ptr<HttpPeer>& peer : peers)
        EXPECT_TRUE(peer->WaitForClose(60000)) << "still open: " << peer->Received();
}

// Hundreds of pages watch the line at once; a request beside them is answered, and each of them
// is told of a record that arrives.
TEST_F(Serve, HundredsOfPagesWatchingAreEachToldOfANewRecord) {
    ASSERT_TRUE(StartServe());
    WaitUntilServeListens();
    constexpr size_t PAGES = 300;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(serve->Port());
    std::vector<std::unique_ptr<HttpPeer>> pages;
    for (size_t i = 0; i < PAGES; ++i) {
        pages.push_back(std::make_unique<HttpPeer>(serve->Port()));
        ASSERT_TRUE(
            pages.back()->Send(HttpGet("/api/events", {host, "Accept: text/event-stream"})));
    }
    auto holds = [](const char* text) {
        return [text](const std::string& received) { return Contains(received, text); };
    };
    ASSERT_EQ(WaitForAll(pages, holds("retry: 2000"), 60000), PAGES);
    EXPECT_EQ(Line("day=2026-03-01")["tally"]["chips"], 40);
    RehearsalPlan three = one;
    three.runId = "33333333333333333333333333333333";
    three.station = "ST3";
    three.rounds = 1;
    Store({RehearsalRecords(three).front()});
    EXPECT_EQ(WaitForAll(pages, holds("event: changed\ndata: 2\n"), 60000), PAGES);
}

// The line for one filter is asked of the store once however many pages ask for it at once, and
// once more after the store has stored records; another filter is asked for on its own.
TEST_F(Serve, OneAnswerForAFilterIsSharedUntilTheStoreChanges) {
    Query("ALTER DATABASE line SET log_statement = 'all'");
    ASSERT_TRUE(StartServe());
    // The questions the server asked: each in a read-only transaction of its own.
    auto asked = [&] {
        std::istringstream log(server.Log());
        size_t count = 0;
        for (std::string line; std::getline(log, line);)
            count += Contains(line, "statement: BEGIN") && Contains(line, "READ ONLY");
        return count;
    };
    // Forty pages ask at once: every request is sent before any answer is read.
    auto pagesAsk = [&](const std::string& query) {
        std::vector<std::unique_ptr<HttpPeer>> pages;
        for (int i = 0; i < 40; ++i) {
            pages.push_back(std::make_unique<HttpPeer>(serve->Port()));
            EXPECT_TRUE(pages.back()->Send(
                HttpGet("/api/line?" + query, {"Host: 127.0.0.1", "Connection: close"})));
        }
        for (const std::unique_ptr<HttpPeer>& page : pages) {
            EXPECT_TRUE(page->WaitForClose(30000));
            EXPECT_EQ(HttpStatus(page->Received()), 200) << page->Received();
            EXPECT_EQ(HttpBody(page->Received()), HttpBody(pages[0]->Received()));
        }
        return HttpBody(pages[0]->Received());
    };
    WaitUntilServeListens();
    HttpPeer events(serve->Port());
    ASSERT_TRUE(events.Send(HttpGet("/api/events", {"Host: 127.0.0.1"})));
    ASSERT_TRUE(events.WaitFor("retry: 2000", 30000));
    // Past the word serve gives itself when it begins to listen.
    RehearsalPlan three = one;
    three.runId = "33333333333333333333333333333333";
    three.station = "ST3";
    three.rounds = 1;
    const std::vector<line::LogRecord> records = RehearsalRecords(three);
    Store({records[0]});
    ASSERT_TRUE(events.WaitFor("data: 2\n", 30000)) << events.Received();

    const size_t before = asked();
    const std::string first = pagesAsk("day=2026-03-01");
    EXPECT_EQ(Json::parse(first)["tally"]["chips"], 40);
    EXPECT_EQ(asked() - before, 1u) << server.Log();
    pagesAsk("day=2026-03-01&lot=L43");
    EXPECT_EQ(asked() - before, 2u);

    Store({records[1]});
    ASSERT_TRUE(events.WaitFor("data: 3\n", 30000)) << events.Received();
    const size_t afterTheRecord = asked();  // the sink asked too
    const std::string second = pagesAsk("day=2026-03-01");
    EXPECT_NE(second, first);
    EXPECT_EQ(asked() - afterTheRecord, 1u);
}

// A name for --allow-host is a host name or an address, without a port: a usage error otherwise,
// said before the store is asked.
TEST(ServeUsage, AnAllowedHostIsANameOrAnAddress) {
    for (const char* name : {"line-a.example:8080", "http://line-a.example", ""}) {
        const ProgramRun run = RunProgram(
            std::string(KTPROG_BIN_DIR) + "/ktprog-cli",
            {"serve", "--store", "postgresql://office@127.0.0.1:1/line", "--allow-host", name});
        EXPECT_EQ(run.exitCode, 64) << run.err;
        EXPECT_TRUE(Contains(run.err, std::string("--allow-host ") + name +
                                          ": give a host name or an address, without a port"))
            << run.err;
    }
}

// Which Host a request may name: the address serve listens on, the address of this machine the
// connection came to, localhost and the names given, each in any spelling of it and with any
// port; one Host header, well formed.
TEST(ServeHost, AnswersOnlyToItsOwnNames) {
    struct Case {
        const char* listen;
        const char* local;
        std::vector<std::string> headers;
        serve::HostCheck check;
    };
    using serve::HostCheck;
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", {"127.0.0.1:8080"}, HostCheck::Allowed},
        {"127.0.0.1", "127.0.0.1", {"127.0.0.1"}, HostCheck::Allowed},
        {"127.0.0.1", "127.0.0.1", {"127.0.0.1:"}, HostCheck::Allowed},
        {"127.0.0.1", "127.0.0.1", {"localhost:8080"}, HostCheck::Allowed},
        {"127.0.0.1", "127.0.0.1", {"LOCALHOST."}, HostCheck::Allowed},
        {"127.0.0.1", "127.0.0.1", {"line-a.example:80"}, HostCheck::Allowed},
        {"127.0.0.1", "127.0.0.1", {"Line-A.Example."}, HostCheck::Allowed},
        {"127.0.0.1", "127.0.0.1", {"[FE80:0::1]:8080"}, HostCheck::Allowed},
        {"127.0.0.1", "127.0.0.1", {"evil.example"}, HostCheck::Other},
        {"127.0.0.1", "127.0.0.1", {"evil.example:8080"}, HostCheck::Other},
        {"127.0.0.1", "127.0.0.1", {"localhost.evil.example"}, HostCheck::Other},
        {"127.0.0.1", "127.0.0.1", {"127.0.0.2"}, HostCheck::Other},
        {"127.0.0.1", "127.0.0.1", {"127.1"}, HostCheck::Other},
        {"127.0.0.1", "127.0.0.1", {"2130706433"}, HostCheck::Other},
        {"127.0.0.1", "127.0.0.1", {"[::1]"}, HostCheck::Other},
        {"127.0.0.1", "127.0.0.1", {}, HostCheck::Missing},
        {"127.0.0.1", "127.0.0.1", {"127.0.0.1", "127.0.0.1"}, HostCheck::Malformed},
        {"127.0.0.1", "127.0.0.1", {""}, HostCheck::Malformed},
        {"127.0.0.1", "127.0.0.1", {"::1"}, HostCheck::Malformed},
        {"127.0.0.1", "127.0.0.1", {"[::1"}, HostCheck::Malformed},
        {"127.0.0.1", "127.0.0.1", {"[127.0.0.1]"}, HostCheck::Malformed},
        {"127.0.0.1", "127.0.0.1", {"127.0.0.1:80x"}, HostCheck::Malformed},
        {"127.0.0.1", "127.0.0.1", {"127.0.0.1:65536"}, HostCheck::Malformed},
        {"127.0.0.1", "127.0.0.1", {"evil.example:80@127.0.0.1"}, HostCheck::Malformed},
        {"127.0.0.1", "127.0.0.1", {"a..example"}, HostCheck::Malformed},
        {"127.0.0.1", "127.0.0.1", {"a b"}, HostCheck::Malformed},
        // Every address of this machine: the one the connection came to, and the wildcard as
        // the address the command printed.
        {"0.0.0.0", "192.168.1.10", {"192.168.1.10:8080"}, HostCheck::Allowed},
        {"0.0.0.0", "192.168.1.10", {"0.0.0.0:8080"}, HostCheck::Allowed},
        {"0.0.0.0", "192.168.1.10", {"192.168.1.11:8080"}, HostCheck::Other},
        {"0.0.0.0", "192.168.1.10", {"line-pc:8080"}, HostCheck::Other},
        {"::", "::ffff:192.168.1.10", {"192.168.1.10"}, HostCheck::Allowed},
        {"::", "::ffff:192.168.1.10", {"[::ffff:192.168.1.10]"}, HostCheck::Allowed},
        {"::", "fe80::2%eth0", {"[fe80::2]:8080"}, HostCheck::Allowed},
        {"::", "2001:db8::2", {"[2001:db8::3]"}, HostCheck::Other},
        {"::1", "::1", {"[0:0:0:0:0:0:0:1]:8080"}, HostCheck::Allowed},
        // A listening name, as given.
        {"line-pc", "10.0.0.5", {"LINE-PC:8080"}, HostCheck::Allowed},
        {"line-pc", "10.0.0.5", {"10.0.0.5"}, HostCheck::Allowed},
    };
    for (const Case& c : cases) {
        serve::HostNames names{serve::CanonicalHost(c.listen), {}};
        for (const char* allowed : {"line-a.example", "fe80::1"}) {
            std::string name, problem;
            ASSERT_TRUE(serve::ReadHostName(allowed, name, problem)) << problem;
            names.allowed.push_back(name);
        }
        std::string name;
        EXPECT_EQ(serve::CheckHost(names, c.headers, c.local, name), c.check)
            << c.listen << " " << c.local << " "
            << (c.headers.empty() ? std::string("(none)") : c.headers[0]);
    }
    const std::pair<const char*, const char*> names[] = {
        {"line-a.example", "line-a.example"},
        {"LINE-A.Example.", "line-a.example"},
        {"192.168.1.10", "192.168.1.10"},
        {"[FE80::1]", "fe80::1"},
        {"fe80:0::1", "fe80::1"},
        {"line-a.example:8080", ""},
        {"[192.168.1.10]", ""},
        {"http://line-a.example", ""},
        {"", ""},
    };
    for (const auto& [given, canonical] : names) {
        std::string name, problem;
        EXPECT_EQ(serve::ReadHostName(given, name, problem), *canonical != '\0') << given;
        if (*canonical) {
            EXPECT_EQ(name, canonical);
        } else {
            EXPECT_TRUE(Contains(problem, "--allow-host")) << problem;
        }
    }
}

// The filters a query gives: a day of the calendar (today when none), and names the store can
// hold; each at most once.
TEST(ServeFilter, TakesDaysOfTheCalendarAndNamesTheStoreCanHold) {
    using Query = std::multimap<std::string, std::string>;
    struct Case {
        Query query;
        const char* problem;  // empty: taken
        store::LineFilter filter;
    };
    const Case cases[] = {
        {{}, "", {"2026-05-07", "", ""}},
        {{{"day", ""}, {"lot", ""}}, "", {"2026-05-07", "", ""}},
        {{{"day", "2024-02-29"}, {"lot", "L42"}, {"operator", "Zoë"}, {"other", "x"}},
         "",
         {"2024-02-29", "L42", "Zoë"}},
        {{{"day", "2000-02-29"}}, "", {"2000-02-29", "", ""}},
        {{{"day", "1900-02-29"}}, "day 1900-02-29 is no date of the calendar", {}},
        {{{"day", "2026-04-31"}}, "day 2026-04-31 is no date of the calendar", {}},
        {{{"day", "2026-00-10"}}, "day 2026-00-10 is no date of the calendar", {}},
        {{{"day", "0000-01-01"}}, "day 0000-01-01 is no date of the calendar", {}},
        {{{"day", "2026-01-00"}}, "day 2026-01-00 is no date of the calendar", {}},
        {{{"day", "26-03-01"}}, "day must be a date as YYYY-MM-DD", {}},
        {{{"day", "2026-03-01 "}}, "day must be a date as YYYY-MM-DD", {}},
        {{{"day", "2026-03-01"}, {"day", "2026-03-02"}}, "day is given 2 times: give it once", {}},
        {{{"operator", std::string("an\0a", 4)}}, "operator holds a NUL byte", {}},
        {{{"lot", std::string(256, 'L')}}, "", {"2026-05-07", std::string(256, 'L'), ""}},
        {{{"lot", std::string(257, 'L')}}, "lot is longer than 256 bytes", {}},
        {{{"lot", "L\xc3"}}, "lot is not UTF-8 text", {}},
    };
    for (const Case& c : cases) {
        store::LineFilter filter;
        std::string problem;
        const bool taken = serve::ReadLineFilter(c.query, "2026-05-07", filter, problem);
        EXPECT_EQ(taken, *c.problem == '\0') << problem;
        if (taken) {
            EXPECT_EQ(filter.day, c.filter.day);
            EXPECT_EQ(filter.lot, c.filter.lot);
            EXPECT_EQ(filter.operatorName, c.filter.operatorName);
        } else {
            EXPECT_EQ(problem, c.problem);
        }
    }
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
