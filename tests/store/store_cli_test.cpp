// ktprog-cli with a store, end to end against a throw-away PostgreSQL server and ktprog-sim:
// store init and store sync as a script sees them, every error said without the password, a
// run on four programmers into the log and the store alike, the store stopped in the middle of a
// run, and two stations at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "store/schema.h"
#include "store/store_fixture.h"
#include "store/store_sink.h"
#include "support/jedec_maps.h"
#include "support/run_program.h"
#include "support/sim_process.h"

namespace {

using Json = nlohmann::json;

const std::string cli = std::string(KTPROG_BIN_DIR) + "/ktprog-cli";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class StoreCli : public StoreTest {
  protected:
    ProgramRun Cli(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return RunProgram(cli, args, env);
    }
    void InitStore() {
        ProgramRun init = Cli({"store", "init", "--store", url});
        ASSERT_EQ(init.exitCode, 0) << init.err;
    }
    long Count(const std::string& table) {
        return std::stol(Value("SELECT count(*) FROM ktprog." + table));
    }
};

TEST_F(StoreCli, InitAndSyncSayWhatTheyDid) {
    const std::string shown = Address(url).shown;
    ProgramRun made = Cli({"store", "init", "--store", url});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const int version = store::SCHEMA_VERSION;
    EXPECT_EQ(made.out, shown + ": tables made (schema version " + std::to_string(version) + ")\n");
    EXPECT_EQ(made.err, "");
    ProgramRun again = Cli({"--json", "store", "init"}, {"KTPROG_STORE=" + url});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    Json json = Json::parse(again.out);
    EXPECT_EQ(json["command"], "store");
    EXPECT_EQ(json["result"], "ok");
    EXPECT_EQ(json["store"]["url"], shown);
    EXPECT_EQ(json["store"]["schema_version_before"], version);
    EXPECT_EQ(json["store"]["schema_version"], version);

    RehearsalPlan plan;
    plan.rounds = 6;  // 24 chips, 26 records
    const std::string log = dir / "chips.jsonl";
    Play(RehearsalRecords(plan), log, nullptr);
    ProgramRun sync = Cli({"store", "sync", log, "--store", url});
    EXPECT_EQ(sync.exitCode, 0) << sync.err;
    EXPECT_EQ(sync.out, log + ": 26 records, 26 stored, 0 already in the store\n");
    EXPECT_EQ(StoredLines(url), Sorted(FileLines(log)));
    // A damaged line and a log sent twice.
    const std::string other = dir.Write("other.jsonl", ReadFile(log) + "{\"event\": \"chip\"\n");
    ProgramRun twice = Cli({"--json", "store", "sync", log, other, "--store", url});
    EXPECT_EQ(twice.exitCode, 0) << twice.err;
    EXPECT_EQ(twice.err, "ktprog-cli: warning: " + other + ":27: not a record; skipped\n");
    json = Json::parse(twice.out);
    ASSERT_EQ(json["store"]["logs"].size(), 2u);
    EXPECT_EQ(json["store"]["logs"][1], Json({{"log", other},
                                              {"records", 26},
                                              {"stored", 0},
                                              {"already_stored", 26},
                                              {"damaged_lines", 1}}));
    EXPECT_EQ(Count("chips"), 24);
}

TEST_F(StoreCli, WhatGoesWrongIsSaidWithoutThePassword) {
    const std::string away = "postgresql://ktprog_secret:hunter2@127.0.0.1:1/line";
    const std::string awayShown = "postgresql://ktprog_secret@127.0.0.1:1/line";
    const std::string log = dir / "chips.jsonl";
    RehearsalPlan plan;
    plan.rounds = 1;
    Play(RehearsalRecords(plan), log, nullptr);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int exitCode;
        std::string said;
        bool warnsOfPassword;
    };
    const Case cases[] = {
        {{"store", "init"}, {}, 64, "no store: give --store URL (or set KTPROG_STORE)", false},
        {{"store", "init", "--store", "postgresql://u:hunter2@h/d?nosuch=1"},
         {},
         64,
         "the store's URL cannot be read",
         false},
        {{"store", "init", "--store", away},
         {},
         1,
         "cannot reach the store " + awayShown + ": ",
         true},
        {{"--json", "store", "init"},
         {"KTPROG_STORE=" + away},
         1,
         "cannot reach the store " + awayShown,
         false},
        {{"store", "sync", log, "--store", away},
         {},
         1,
         "cannot reach the store " + awayShown,
         true},
        {{"store", "sync", dir / "missing.jsonl", "--store", url},
         {},
         3,
         "cannot read " + dir / "missing.jsonl",
         false},
        {{"serve", "--store", url, "--listen", "8080"},
         {},
         64,
         "--listen 8080: give HOST:PORT",
         false},
        {{"serve", "--store", url, "--listen", "[::1:80"}, {}, 64, "give HOST:PORT", false},
        {{"-t", "KT5530A", "run", dir.Write("clock.jed", Map884({29})), "--store", url},
         {},
         64,
         "--store needs --log",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProgramRun run = Cli(c.args, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
        EXPECT_EQ(Contains(run.err, "holds a password"), c.warnsOfPassword) << run.err;
        EXPECT_FALSE(Contains(run.out + run.err, "hunter2")) << run.out << run.err;
    }
}

// The run hands each record to the store once its log has it: the store then holds the log.
TEST_F(StoreCli, AFourPortRehearsalGoesToTheLogAndTheStoreAlike) {
    InitStore();
    SimProcess a("a"), b("b"), c("c"), d("d");
    ASSERT_TRUE(a.Start({"--tray", "5", "--stuck-fuse", "2:40"})) << a.Error();
    ASSERT_TRUE(b.Start({"--tray", "5", "--absent", "3"})) << b.Error();
    ASSERT_TRUE(c.Start({"--tray", "5", "--stuck-fuse", "5:833"})) << c.Error();
    ASSERT_TRUE(d.Start({"--tray", "5"})) << d.Error();
    const std::string log = dir / "chips.jsonl";
    ProgramStreams feed;
    feed.input = dir.Write("enter", std::string(5, '\n'));
    ProgramRun run = RunProgram(
        cli, {"-p",        a.LinkPath(), "-p",      b.LinkPath(),
              "-p",        c.LinkPath(), "-p",      d.LinkPath(),
              "-t",        "KT5530A",    "run",     dir.Write("clock.jed", Map884({30, 40, 833})),
              "--log",     log,          "--store", url,
              "--station", "ST1",        "--lot",   "L42"},
        {"KTPROG_OPERATOR=<b>\"ana\"</b>"}, feed);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_FALSE(Contains(run.err, "store")) << run.err;
    const std::vector<std::string> logged = FileLines(log);
    ASSERT_EQ(logged.size(), 22u);
    EXPECT_EQ(StoredLines(url), Sorted(logged));
    EXPECT_EQ(
        Value("SELECT string_agg(outcome || ' ' || n, ',' ORDER BY outcome::text) FROM (SELECT "
              "outcome, count(*) AS n FROM ktprog.chips GROUP BY outcome) AS o"),
        "failed 2,no-chip 1,passed 17");
}

// A fifo that feeds the run one line per round of chips, opened first so that the run's start
// does not wait for it.
class Feed {
  public:
    explicit Feed(const std::string& path) : path_(path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Feed() { End(); }
    void Round() { EXPECT_EQ(::write(fd_, "\n", 1), 1); }
    void End() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

TEST_F(StoreCli, TheStoreStoppedMidRunLosesNothingAndDoublesNothing) {
    InitStore();
    SimProcess a("a"), b("b");
    ASSERT_TRUE(a.Start({"--tray", "6"})) << a.Error();
    ASSERT_TRUE(b.Start({"--tray", "6", "--stuck-fuse", "4:40"})) << b.Error();
    const std::string log = dir / "chips.jsonl";
    Feed feed(dir / "feed");
    ProgramStreams streams;
    streams.input = feed.Path();
    RunningProgram run(cli,
                       {"-p", a.LinkPath(), "-p", b.LinkPath(), "-t", "KT5530A", "run",
                        dir.Write("clock.jed", Map884({30, 40})), "--log", log, "--store", url},
                       {}, streams);
    ASSERT_TRUE(run.Started());
    // Rounds of two chips; the log has each chip before the next round is asked for.
    auto round = [&](size_t logged) {
        feed.Round();
        ASSERT_TRUE(Eventually([&] { return FileLines(log).size() == logged; })) << ReadFile(log);
    };
    round(3);
    round(5);
    ASSERT_TRUE(Eventually([&] { return Count("chips") == 4; }));
    server.Stop();
    round(7);  // the store is away: the chips go on, their records wait
    round(9);
    ASSERT_TRUE(server.Start()) << server.Error();
    round(11);  // the next record takes those that waited along
    ASSERT_TRUE(Eventually([&] { return Count("chips") == 10; }));
    server.Stop();
    round(13);
    feed.End();
    ProgramRun end = run.Wait();
    EXPECT_EQ(end.exitCode, 2) << end.err;
    const std::vector<std::string> logged = FileLines(log);
    ASSERT_EQ(logged.size(), 14u);
    // Said once each time: away, back, and what waits at the end with what sends it.
    const std::string shown = Address(url).shown;
    EXPECT_TRUE(Contains(end.err, "ktprog-cli: cannot reach the store " + shown)) << end.err;
    EXPECT_TRUE(Contains(end.err, "ktprog-cli: the store " + shown + " is back: ")) << end.err;
    std::istringstream lines(end.err);
    long said = 0;
    for (std::string line; std::getline(lines, line);) said += Contains(line, "the store");
    EXPECT_EQ(said, 4) << end.err;
    EXPECT_TRUE(
        Contains(end.err, "3 records did not reach the store (cannot reach the store " + shown))
        << end.err;
    EXPECT_TRUE(Contains(
        end.err, "send them with: ktprog-cli store sync " + log + " --store " + shown + "\n"))
        << end.err;

    ASSERT_TRUE(server.Start()) << server.Error();
    EXPECT_EQ(Count("chips"), 10);
    ProgramRun sync = Cli({"store", "sync", log, "--store", url});
    EXPECT_EQ(sync.exitCode, 0) << sync.err;
    EXPECT_EQ(sync.out, log + ": 14 records, 3 stored, 11 already in the store\n");
    sync = Cli({"store", "sync", log, "--store", url});
    EXPECT_EQ(sync.out, log + ": 14 records, 0 stored, 14 already in the store\n");
    EXPECT_EQ(StoredLines(url), Sorted(logged));
}

// A run whose records did not all reach the store ends non-zero although every chip passed, and
// names the command that sends them with the store as it can be typed, without its password.
TEST_F(StoreCli, ARunWhoseRecordsWaitSaysHowToSendThemAndExits75) {
    const std::string away = "postgresql://ktprog_secret:hunter2@127.0.0.1:1/line";
    const std::string awayShown = "postgresql://ktprog_secret@127.0.0.1:1/line";
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        SimProcess sim;
        ASSERT_TRUE(sim.Start()) << sim.Error();
        const std::string log = dir / (json ? "json.jsonl" : "text.jsonl");
        ProgramStreams feed;
        feed.input = dir.Write("enter", "\n");
        std::vector<std::string> args = {"-p",      sim.LinkPath(),
                                         "-t",      "KT5530A",
                                         "run",     dir.Write("clock.jed", Map884({30})),
                                         "--log",   log,
                                         "--count", "1"};
        if (json) args.insert(args.begin(), "--json");
        ProgramRun run = RunProgram(cli, args, {"KTPROG_STORE=" + away}, feed);
        EXPECT_EQ(run.exitCode, 75) << run.err;
        EXPECT_TRUE(Contains(run.err, "3 records did not reach the store")) << run.err;
        EXPECT_TRUE(Contains(run.err, "send them with: ktprog-cli store sync " + log + " --store " +
                                          awayShown + "\n"))
            << run.err;
        EXPECT_FALSE(Contains(run.out + run.err, "hunter2")) << run.out << run.err;
        if (json) {
            Json result = Json::parse(run.out);
            EXPECT_EQ(result["result"], "records-waiting");
            EXPECT_EQ(result["records_waiting"], 3);
            EXPECT_EQ(result["tally"]["passed"], 1);
        } else {
            EXPECT_TRUE(Contains(run.out, "tally: 1 chip, 1 passed, 0 failed\n")) << run.out;
        }
    }
}

// Two stations, each with two programmers, into one store at once.
TEST_F(StoreCli, TwoStationsWriteIntoOneStoreAtOnce) {
    InitStore();
    SimProcess a1("a"), a2("b"), b1("a"), b2("b");
    for (SimProcess* s : {&a1, &a2, &b1, &b2})
        ASSERT_TRUE(s->Start({"--tray", "12", "--stuck-fuse", "7:40"})) << s->Error();
    const std::string map = dir.Write("clock.jed", Map884({30, 40}));
    ProgramStreams feed;
    feed.input = dir.Write("enter", std::string(12, '\n'));
    auto station = [&](const std::string& name, SimProcess& one, SimProcess& two) {
        return std::make_unique<RunningProgram>(
            cli,
            std::vector<std::string>{"-p", one.LinkPath(), "-p", two.LinkPath(), "-t", "KT5530A",
                                     "run", map, "--log", dir / (name + ".jsonl"), "--store", url,
                                     "--station", name},
            std::vector<std::string>{}, feed);
    };
    std::unique_ptr<RunningProgram> first = station("ST1", a1, a2), second = station("ST2", b1, b2);
    ProgramRun one = first->Wait(), two = second->Wait();
    EXPECT_EQ(one.exitCode, 2) << one.err;
    EXPECT_EQ(two.exitCode, 2) << two.err;
    EXPECT_FALSE(Contains(one.err + two.err, "store")) << one.err << two.err;
    std::vector<std::string> logged = FileLines(dir / "ST1.jsonl");
    const std::vector<std::string> other = FileLines(dir / "ST2.jsonl");
    ASSERT_EQ(logged.size(), 26u);
    ASSERT_EQ(other.size(), 26u);
    logged.insert(logged.end(), other.begin(), other.end());
    EXPECT_EQ(StoredLines(url), Sorted(logged));
    EXPECT_EQ(Value("SELECT string_agg(station || ' ' || n, ',' ORDER BY station) FROM (SELECT "
                    "station, count(*) AS n FROM ktprog.chips GROUP BY station) AS s"),
              "ST1 24,ST2 24");
}

}  // namespace

namespace {

// Two JSON values alike, numbers that are no whole numbers within a billionth of each other (the
// file report and the store sum running times in another order).
bool Alike(const Json& a, const Json& b, std::string& where) {
    if (a.is_number_float() || b.is_number_float()) {
        if (!a.is_number() || !b.is_number()) return false;
        const double x = a.get<double>(), y = b.get<double>();
        return std::abs(x - y) <= 1e-9 * std::max(1.0, std::max(std::abs(x), std::abs(y)));
    }
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!b.contains(it.key())) return false;
            if (!Alike(it.value(), b[it.key()], where)) {
                where = it.key() + "." + where;
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!Alike(a[i], b[i], where)) {
                where = std::to_string(i) + "." + where;
                return false;
            }
        return true;
    }
    return a == b;
}

std::string WithoutLastLine(const std::string& text) {
    const size_t end = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

}  // namespace

// One rehearsal written both ways: a run on four programmers into its log and the store, a second
// station's runs on two days, a log of the first version synced; every option of the report over
// the logs and over the store prints the same figures.
TEST_F(StoreCli, TheReportFromTheStoreIsTheReportFromTheLogs) {
    InitStore();
    SimProcess a("a"), b("b"), c("c"), d("d");
    ASSERT_TRUE(a.Start({"--tray", "6", "--stuck-fuse", "2:40"})) << a.Error();
    ASSERT_TRUE(b.Start({"--tray", "6", "--absent", "3"})) << b.Error();
    ASSERT_TRUE(c.Start({"--tray", "6", "--stuck-fuse", "5:833", "--stuck-fuse", "6:40"}))
        << c.Error();
    ASSERT_TRUE(d.Start({"--tray", "6"})) << d.Error();
    const std::string run = dir / "run.jsonl";
    ProgramStreams feed;
    feed.input = dir.Write("enter", std::string(6, '\n'));
    ProgramRun ran = RunProgram(
        cli, {"-p",         a.LinkPath(), "-p",      b.LinkPath(),
              "-p",         c.LinkPath(), "-p",      d.LinkPath(),
              "-t",         "KT5530A",    "run",     dir.Write("clock.jed", Map884({30, 40, 833})),
              "--log",      run,          "--store", url,
              "--station",  "ST1",        "--lot",   "L42",
              "--operator", "ana"},
        {}, feed);
    ASSERT_EQ(ran.exitCode, 2) << ran.err;
    // A second station, two days.
    const std::string other = dir / "other.jsonl";
    for (const char* day : {"2026-03-01", "2026-03-02"}) {
        RehearsalPlan plan;
        plan.station = "ST2";
        plan.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
        plan.rounds = 9;
        plan.day = day;
        plan.runId = std::string(day[9] == '1' ? "1" : "2") + std::string(31, 'e');
        plan.operatorName = day[9] == '1' ? "bo" : "cy, \"the second\"";
        plan.lot = day[9] == '1' ? "L42" : "L43";
        Store(RehearsalRecords(plan), other);
    }
    // A log of the first version: no run ids, no outcomes, no file hashes.
    const std::string first = dir.Write(
        "first.jsonl",
        R"({"time":"2026-02-27T09:00:01+01:00","chip":1,"port":"/dev/ttyS1","type":"KT5530A","file":"/m/a.jed","checksum":"096F","result":"ok","seconds":9.5,"message":""})"
        "\n"
        R"({"time":"2026-02-27T09:00:12+01:00","chip":2,"port":"/dev/ttyS1","type":"KT5530A","file":"/m/a.jed","checksum":"096F","result":"device-failure","failed_step":"verify","fuse_at_fault":30,"differing_fuses":[30],"verdict":"can-be-completed","seconds":9.25,"message":""})"
        "\n");
    ASSERT_EQ(Cli({"store", "sync", first, "--store", url}).exitCode, 0);

    const std::vector<std::string> logs = {run, other, first};
    const std::vector<std::vector<std::string>> choices = {
        {},
        {"--by", "station,port"},
        {"--by", "type,file,job,station,port,operator,lot,day,run"},
        {"--by", "operator,day", "--since", "2026-03-01"},
        {"--by", "lot", "--since", "2026-02-27", "--until", "2026-03-01"},
        {"--by", "run", "--since", "2026-03-02T08:01:00+01:00", "--until",
         "2026-03-02T08:02:00+01:00"},
        {"--by", "port,file", "--csv"},
        {"--by", "day", "--csv", "--until", "2026-02-28"},
    };
    for (const std::vector<std::string>& choice : choices) {
        std::string shown;
        for (const std::string& c : choice) shown += c + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> fromLogs = {"report"}, fromStore = {"report", "--store", url};
        fromLogs.insert(fromLogs.end(), logs.begin(), logs.end());
        fromLogs.insert(fromLogs.end(), choice.begin(), choice.end());
        fromStore.insert(fromStore.end(), choice.begin(), choice.end());
        ProgramRun files = Cli(fromLogs), stored = Cli(fromStore);
        ASSERT_EQ(files.exitCode, 0) << files.err;
        ASSERT_EQ(stored.exitCode, 0) << stored.err;
        EXPECT_EQ(stored.err, "");
        const bool csv = std::find(choice.begin(), choice.end(), "--csv") != choice.end();
        EXPECT_GE(std::count(files.out.begin(), files.out.end(), '\n'), 2) << files.out;
        if (csv) {
            EXPECT_EQ(stored.out, files.out);
        } else {
            // All but the line that says where the records came from.
            EXPECT_EQ(WithoutLastLine(stored.out), WithoutLastLine(files.out));
            EXPECT_TRUE(Contains(stored.out, "from the store " + Address(url).shown)) << stored.out;
        }
        // The same as JSON, and the same picture.
        std::vector<std::string> jsonLogs = fromLogs, jsonStore = fromStore;
        for (auto* args : {&jsonLogs, &jsonStore}) {
            args->erase(std::remove(args->begin(), args->end(), "--csv"), args->end());
            args->insert(args->begin(), "--json");
            args->insert(args->end(),
                         {"--svg", dir / (args == &jsonLogs ? "logs.svg" : "store.svg")});
        }
        Json fileJson = Json::parse(Cli(jsonLogs).out)["report"],
             storeJson = Json::parse(Cli(jsonStore).out)["report"];
        EXPECT_EQ(storeJson["store"], Address(url).shown);
        ASSERT_TRUE(fileJson.is_object());
        EXPECT_FALSE(fileJson["groups"].empty());
        EXPECT_FALSE(fileJson["types"].empty());
        for (Json* j : {&fileJson, &storeJson})
            for (const char* key : {"logs", "store", "damaged_lines", "damaged"}) j->erase(key);
        std::string where;
        EXPECT_TRUE(Alike(storeJson, fileJson, where)) << where << "\n"
                                                       << storeJson.dump() << "\n"
                                                       << fileJson.dump();
        EXPECT_EQ(ReadFile(dir / "store.svg"), ReadFile(dir / "logs.svg"));
    }
    // The figures are those of the records: 24 + 36 + 2 chips.
    EXPECT_TRUE(Contains(Cli({"report", "--store", url}).out, "62 chip records from the store"));
}

// A log that carries another run's id, and a log whose failed chip was made a passed one: store
// sync refuses each whole, names what differs and exits with a file error; the store keeps what
// it had. The report over a log and its copy counts each record once and says so; the store's
// report agrees.
TEST_F(StoreCli, NothingIsTakenSilently) {
    InitStore();
    RehearsalPlan plan;
    plan.rounds = 5;
    const std::vector<line::LogRecord> records = RehearsalRecords(plan);
    const std::string log = dir / "run.jsonl";
    Play(records, log, nullptr);
    ASSERT_EQ(Cli({"store", "sync", log, "--store", url}).exitCode, 0);
    const std::vector<std::string> stored = StoredLines(url);

    RehearsalPlan other = plan;
    other.station = "ST2";
    other.hour = 14;
    const std::string copied = dir / "other.jsonl";
    Play(RehearsalRecords(other), copied, nullptr);
    ProgramRun refused = Cli({"store", "sync", copied, "--store", url});
    EXPECT_EQ(refused.exitCode, 3) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(Contains(refused.err, "ktprog-cli: warning: " + copied + ": the store holds run " +
                                          plan.runId +
                                          " from another run: started "
                                          "2026-03-01T08:00:00+01:00 at station ST1"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "ktprog-cli: nothing of " + copied + " was stored"))
        << refused.err;

    std::string edited = ReadFile(log);
    const std::string failed = "\"outcome\":\"failed\",\"result\":\"device-failure\"";
    const size_t at = edited.find(failed);
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, failed.size(), "\"outcome\":\"passed\",\"result\":\"ok\"");
    const std::string forged = dir.Write("edited.jsonl", edited);
    ProgramRun differs = Cli({"--json", "store", "sync", forged, "--store", url});
    EXPECT_EQ(differs.exitCode, 3) << differs.err;
    EXPECT_TRUE(Contains(differs.err, forged + ": chip 3 of run " + plan.runId +
                                          " differs from the stored record: failed in the store, "
                                          "passed in the log"))
        << differs.err;
    const Json json = Json::parse(differs.out);
    EXPECT_EQ(json["result"], "file-error");
    EXPECT_EQ(StoredLines(url), stored);

    // The report counts a log and its copy once.
    const std::string copy = dir.Write("copy.jsonl", ReadFile(log));
    ProgramRun once = Cli({"report", log, copy}), single = Cli({"report", log});
    ASSERT_EQ(once.exitCode, 0) << once.err;
    EXPECT_EQ(WithoutLastLine(once.out), WithoutLastLine(single.out));
    EXPECT_TRUE(Contains(once.out, "20 chip records from 2 logs; 22 duplicate records skipped"))
        << once.out;
    const Json counted = Json::parse(Cli({"--json", "report", log, copy}).out)["report"];
    EXPECT_EQ(counted["records"], 20);
    EXPECT_EQ(counted["duplicate_records"], 22);
    EXPECT_EQ(Json::parse(Cli({"--json", "report", "--store", url}).out)["report"]["records"], 20);
}
