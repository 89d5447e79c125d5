// The store against a real PostgreSQL server: its schema made and upgraded, every field of every
// kind of record stored and read back as the log holds it, a run's records through the sink
// beside its log, a database that goes away in the middle of a run, logs sent again and again,
// and two stations at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

#include "line/log_reader.h"
#include "line/log_time.h"
#include "store/connection.h"
#include "store/log_sync.h"
#include "store/record_rows.h"
#include "store/schema.h"
#include "store/schema2_rows.h"
#include "store/store_address.h"
#include "store/store_fixture.h"
#include "store/store_sink.h"
#include "support/line_rehearsal.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::unique_ptr<line::RecordSink> Sink(const std::string& url, const std::string& log = "") {
    std::string problem;
    std::unique_ptr<line::RecordSink> sink = store::OpenStoreSink(url, {log}, problem);
    EXPECT_TRUE(sink) << problem;
    return sink;
}

void Init(const std::string& url) {
    store::SchemaChange change = store::InitSchema(Address(url));
    ASSERT_EQ(change.problem, "");
    ASSERT_EQ(change.to, store::SCHEMA_VERSION);
}

std::vector<std::string> Warnings;
store::SyncOutcome Sync(const std::string& url, const std::vector<std::string>& logs) {
    Warnings.clear();
    return store::SyncLogs(url, logs, [](const std::string& w) { Warnings.push_back(w); });
}

// ---- the schema

TEST_F(StoreTest, InitMakesTheSchemaOnceAndAgainChangesNothing) {
    store::SchemaChange first = store::InitSchema(Address(url));
    EXPECT_EQ(first.problem, "");
    EXPECT_EQ(first.from, 0);
    EXPECT_EQ(first.to, store::SCHEMA_VERSION);
    EXPECT_EQ(Value("SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables "
                    "WHERE schemaname = 'ktprog'"),
              "chip_counts,chips,duration_bins,fuse_faults,hour_counts,port_changes,"
              "port_states,refused_rows,run_ends,run_identities,runs,schema_version");
    store::SchemaChange again = store::InitSchema(Address(url));
    EXPECT_EQ(again.problem, "");
    EXPECT_EQ(again.from, store::SCHEMA_VERSION);
    EXPECT_EQ(again.to, store::SCHEMA_VERSION);
    EXPECT_EQ(Value("SELECT count(*) FROM ktprog.schema_version"),
              std::to_string(store::SCHEMA_VERSION));
}

TEST_F(StoreTest, AnOlderStoreIsUpgradedWithItsRecordsKept) {
    ASSERT_EQ(store::InitSchema(Address(url), 1).to, 1);
    // An older store takes no records from this ktprog: the sink says what to do.
    RehearsalPlan plan;
    plan.rounds = 2;
    const std::vector<line::LogRecord> records = RehearsalRecords(plan);
    {
        std::unique_ptr<line::RecordSink> sink = Sink(url);
        Play(records, "", sink.get());
        const std::string said = sink->Finish();
        EXPECT_TRUE(Contains(said, "older ktprog (version 1")) << said;
        EXPECT_TRUE(Contains(said, "store init")) << said;
    }
    // What an older ktprog stored stays through the upgrade.
    Query(schema2::InsertSql({records[0], records[1]}));
    store::SchemaChange change = store::InitSchema(Address(url));
    EXPECT_EQ(change.problem, "");
    EXPECT_EQ(change.from, 1);
    EXPECT_EQ(change.to, store::SCHEMA_VERSION);
    EXPECT_EQ(StoredLines(url), Sorted({JsonLines(records)[0], JsonLines(records)[1]}));
    EXPECT_EQ(Value("SELECT sum(chips) FROM ktprog.chip_counts"), "1");
    // Now the sink's records go in, the two already there once.
    std::unique_ptr<line::RecordSink> sink = Sink(url);
    Play(records, "", sink.get());
    EXPECT_EQ(sink->Finish(), "");
    EXPECT_EQ(StoredLines(url), Sorted(JsonLines(records)));
}

TEST_F(StoreTest, AStoreOfANewerKtprogIsLeftAsItIs) {
    Init(url);
    Query("INSERT INTO ktprog.schema_version (version) VALUES (" +
          std::to_string(store::SCHEMA_VERSION + 1) + ")");
    store::SchemaChange change = store::InitSchema(Address(url));
    EXPECT_TRUE(Contains(change.problem, "newer ktprog")) << change.problem;
    EXPECT_EQ(change.from, store::SCHEMA_VERSION + 1);
    EXPECT_EQ(change.to, store::SCHEMA_VERSION + 1);
    // Neither a sink nor a sync writes into it.
    RehearsalPlan plan;
    plan.rounds = 1;
    std::unique_ptr<line::RecordSink> sink = Sink(url);
    Play(RehearsalRecords(plan), dir / "chips.jsonl", sink.get());
    EXPECT_TRUE(Contains(sink->Finish(), "newer ktprog"));
    store::SyncOutcome sync = Sync(url, {dir / "chips.jsonl"});
    EXPECT_TRUE(Contains(sync.problem, "newer ktprog")) << sync.problem;
    EXPECT_EQ(Value("SELECT count(*) FROM ktprog.chips"), "0");
}

TEST_F(StoreTest, TwoInitsAtOnceMakeTheSchemaOnce) {
    store::SchemaChange a, b;
    std::thread other([&] { a = store::InitSchema(Address(url)); });
    b = store::InitSchema(Address(url));
    other.join();
    EXPECT_EQ(a.problem, "");
    EXPECT_EQ(b.problem, "");
    EXPECT_EQ(std::min(a.from, b.from), 0);
    EXPECT_EQ(std::max(a.from, b.from), store::SCHEMA_VERSION);
    EXPECT_EQ(Value("SELECT count(*) FROM ktprog.schema_version"),
              std::to_string(store::SCHEMA_VERSION));
}

// ---- every field, as the log holds it

// Records with every field set, none set, and texts a database may not like.
std::vector<line::LogRecord> OddRecords() {
    std::vector<line::LogRecord> records;
    line::RunIdentity id;
    id.runId = "fedcba9876543210fedcba9876543210";
    id.station = "St\u00e4tion \"7\"";
    id.operatorName = "<script>alert('x')</script>";
    id.lot = "L'42; DROP TABLE ktprog.chips; --";
    id.job = "/jobs/clock.ktjob";
    id.jobSha256 = std::string(64, 'a');

    line::RunStartRecord start;
    start.id = id;
    start.time = "2026-02-28T23:59:59.250-05:30";
    start.file = "/maps/\u00fcber clock.jed";
    start.fileSha256 = std::string(64, 'b');
    start.checksum = 0x0000;
    start.type = "KT5540F8 (8 PIN)";
    start.ports = {"/dev/ttyUSB0", "COM3 (/dev/ttyS2)"};
    start.rate = 9600;
    start.programVersion = "2.4.0";
    records.push_back(start);

    line::ChipRecord full;
    full.id = id;
    full.id.sequence = 1;
    full.time = "2026-02-28T23:59:07.5-05:30";
    full.chip = 1;
    full.port = "/dev/ttyUSB0";
    full.type = "KT5540F8 (8 PIN)";
    full.file = start.file;
    full.fileSha256 = start.fileSha256;
    full.checksum = 0xFFFF;
    full.outcome = ChipOutcome::Failed;
    full.exitCode = 2;
    full.failedStep = StepKind::Verify;
    full.fuseAtFault = 883;
    full.correctable = false;
    full.differenceCount = 3;
    full.verdict = Verdict::CannotBeCorrected;
    full.partlyProgrammed = true;
    full.differingFuses = {0, 29, 883};
    full.readbackChecksum = 0x1234;
    full.driverVersion = "V2.40";
    full.programVersion = "2.4.0";
    full.seconds = 9.8765432109876;
    full.stepSeconds = {{StepKind::Read, 0.1},
                        {StepKind::Blank, 1.0 / 3},
                        {StepKind::Program, 6.02e-3},
                        {StepKind::Verify, 2.5}};
    full.message = "line one\nline \"two\"\ttab \\ back";
    records.push_back(full);

    // What a record must have, and nothing more (beside its run's identity, type and file, which
    // every chip of the run has; the file named without its bytes).
    line::ChipRecord bare;
    bare.id = id;
    bare.id.sequence = 2;
    bare.time = "2026-03-01T00:00:08+01:00";
    bare.chip = 2;
    bare.port = "COM3 (/dev/ttyS2)";
    bare.type = start.type;
    bare.file = start.file;
    bare.outcome = ChipOutcome::NotJudged;
    bare.exitCode = 130;
    records.push_back(bare);

    line::ChipRecord passed = full;
    passed.id.sequence = 3;
    passed.chip = 3;
    passed.time = "2026-03-01T00:00:09Z";
    passed.outcome = ChipOutcome::Passed;
    passed.exitCode = 0;
    passed.failedStep.reset();
    passed.fuseAtFault = -1;
    passed.correctable.reset();
    passed.differenceCount.reset();
    passed.differingFuses.clear();
    passed.partlyProgrammed = false;
    passed.message = "";
    records.push_back(passed);

    line::RunEndRecord end;
    end.id = id;
    end.id.sequence = 4;
    end.time = "2026-03-01T00:01:00+01:00";
    end.tally.Count(ChipOutcome::Failed);
    end.tally.Count(ChipOutcome::NotJudged, true);
    end.tally.Count(ChipOutcome::Passed);
    end.stoppedBy = line::StopReason::Signal;
    end.ports = {{"/dev/ttyUSB0", end.tally, line::StopReason::Signal},
                 {"COM3 (/dev/ttyS2)", {}, line::StopReason::LinkFailure}};
    end.seconds = 61.5;
    records.push_back(end);
    return records;
}

TEST_F(StoreTest, EveryFieldOfEveryRecordComesBackAsTheLogHoldsIt) {
    Init(url);
    const std::vector<line::LogRecord> records = OddRecords();
    store::StoreAddress address = Address(url);
    std::unique_ptr<store::Connection> c = store::Connect(address);
    {
        pqxx::work t(*c);
        std::vector<store::RecordToStore> batch;
        for (const line::LogRecord& r : records) batch.push_back({r, ""});
        EXPECT_EQ(store::StoreRecords(*c, t, batch), static_cast<long>(records.size()));
        // The same again in the same transaction: nothing new.
        EXPECT_EQ(store::StoreRecords(*c, t, batch), 0);
        t.commit();
    }
    pqxx::read_transaction t(*c);
    EXPECT_EQ(JsonLines(store::StoredRecords(t, "fedcba9876543210fedcba9876543210")),
              JsonLines(records));
    // The columns the report groups by.
    EXPECT_EQ(
        Value("SELECT string_agg(time::text || ' ' || day, ',' ORDER BY seq) FROM ktprog.chips"),
        "2026-03-01 05:29:07.5+00 2026-02-28,2026-02-28 23:00:08+00 2026-03-01,"
        "2026-03-01 00:00:09+00 2026-03-01");
    EXPECT_EQ(Value("SELECT differing_fuses FROM ktprog.chips WHERE seq = 1"), "{0,29,883}");
    EXPECT_EQ(Value("SELECT lot FROM ktprog.chips WHERE seq = 1"),
              "L'42; DROP TABLE ktprog.chips; --");
}

// A record's instant and day in the store are those the log's reader reads from its time.
TEST_F(StoreTest, AnInstantInTheStoreIsTheOneTheLogsReaderReads) {
    Init(url);
    const char* times[] = {
        "2026-03-01T14:03:22+01:00", "2026-03-01T14:03:22.123456-09:30",
        "2026-03-01T14:03:22Z",      "2024-02-29T00:00:00Z",
        "2026-12-31T23:59:60+14:00",  // a leap second: the next minute
        "0001-01-01T00:00:00Z",
    };
    RehearsalPlan plan;
    plan.rounds = 1;
    plan.ports = {"/dev/ttyUSB0"};
    std::vector<line::LogRecord> records = RehearsalRecords(plan);
    line::ChipRecord chip = std::get<line::ChipRecord>(records[1]);
    std::vector<store::RecordToStore> batch;
    for (size_t i = 0; i < std::size(times); ++i) {
        chip.id.sequence = static_cast<long>(i) + 1;
        chip.chip = static_cast<long>(i) + 1;
        chip.time = times[i];
        batch.push_back({chip, ""});
    }
    store::StoreAddress address = Address(url);
    std::unique_ptr<store::Connection> c = store::Connect(address);
    pqxx::work t(*c);
    ASSERT_EQ(store::StoreRecords(*c, t, batch), static_cast<long>(std::size(times)));
    t.commit();
    for (size_t i = 0; i < std::size(times); ++i) {
        SCOPED_TRACE(times[i]);
        const std::optional<line::LogTime> read = line::ParseLogTime(times[i]);
        ASSERT_TRUE(read);
        const std::vector<std::string> row =
            Query("SELECT extract(epoch FROM time)::float8, day FROM ktprog.chips WHERE chip = " +
                  std::to_string(i + 1));
        ASSERT_EQ(row.size(), 1u);
        EXPECT_DOUBLE_EQ(std::stod(row[0].substr(0, row[0].find('|'))), read->utcSeconds);
        EXPECT_EQ(row[0].substr(row[0].find('|') + 1), std::string(times[i]).substr(0, 10));
    }
}

// ---- a run through the sink

TEST_F(StoreTest, AFourPortRunGoesToTheLogAndTheStoreAlike) {
    Init(url);
    RehearsalPlan plan;
    plan.rounds = 10;
    const std::vector<line::LogRecord> records = RehearsalRecords(plan);
    std::unique_ptr<line::RecordSink> sink = Sink(url, dir / "chips.jsonl");
    EXPECT_EQ(Play(records, dir / "chips.jsonl", sink.get()), std::vector<std::string>{});
    EXPECT_EQ(sink->Finish(), "");
    EXPECT_EQ(StoredLines(url, plan.runId), Sorted(FileLines(dir / "chips.jsonl")));
    EXPECT_EQ(Value("SELECT count(*) FROM ktprog.chips"), "40");
    EXPECT_EQ(Value("SELECT count(DISTINCT port) FROM ktprog.chips"), "4");
}

TEST_F(StoreTest, TheStoreAwayMidRunLosesNothingAndDoublesNothing) {
    Init(url);
    RehearsalPlan plan;
    plan.rounds = 6;  // 24 chips, 26 records
    const std::vector<line::LogRecord> records = RehearsalRecords(plan);
    const std::string log = dir / "chips.jsonl";
    std::unique_ptr<line::RecordSink> sink = Sink(url, log);
    auto stored = [&] {
        return std::stol(
            Value("SELECT (SELECT count(*) FROM ktprog.runs) + "
                  "(SELECT count(*) FROM ktprog.chips) + "
                  "(SELECT count(*) FROM ktprog.run_ends)"));
    };
    const std::vector<line::LogRecord> first(records.begin(), records.begin() + 9);
    EXPECT_EQ(Play(first, log, sink.get()), std::vector<std::string>{});
    ASSERT_TRUE(Eventually([&] { return stored() == 9; }));

    server.Stop();
    // The run goes on: each record is in the log; the sink says once that the store is away.
    const std::vector<line::LogRecord> second(records.begin() + 9, records.begin() + 18);
    std::vector<std::string> said = Play(second, log, sink.get());
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::vector<line::LogRecord> third(records.begin() + 18, records.end());
    std::vector<std::string> more = Play(third, log, sink.get());
    said.insert(said.end(), more.begin(), more.end());
    const std::string last = sink->Finish();
    if (!last.empty()) said.push_back(last);
    ASSERT_GE(said.size(), 2u);
    EXPECT_TRUE(Contains(said[0], "cannot reach the store " + Address(url).shown)) << said[0];
    EXPECT_TRUE(Contains(said[0], "the records wait")) << said[0];
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& s) { return Contains(s, "cannot reach"); }),
              1);
    EXPECT_TRUE(Contains(said.back(), "is back")) << said.back();
    EXPECT_EQ(stored(), static_cast<long>(records.size()));
    EXPECT_EQ(StoredLines(url), Sorted(JsonLines(records)));
}

TEST_F(StoreTest, WhatDidNotGoBeforeTheEndGoesWithSyncOnce) {
    Init(url);
    RehearsalPlan plan;
    plan.rounds = 5;
    const std::vector<line::LogRecord> records = RehearsalRecords(plan);
    const std::string log = dir / "chips.jsonl";
    std::unique_ptr<line::RecordSink> sink = Sink(url, log);
    Play(std::vector<line::LogRecord>(records.begin(), records.begin() + 7), log, sink.get());
    ASSERT_TRUE(Eventually([&] { return Value("SELECT count(*) FROM ktprog.chips") == "6"; }));
    server.Stop();
    Play(std::vector<line::LogRecord>(records.begin() + 7, records.end()), log, sink.get());
    const std::string last = sink->Finish();
    const size_t missing = records.size() - 7;
    EXPECT_TRUE(Contains(last, std::to_string(missing) + " records did not reach the store"))
        << last;
    EXPECT_TRUE(Contains(last, "ktprog-cli store sync " + log + " --store " + Address(url).shown))
        << last;

    ASSERT_TRUE(server.Start()) << server.Error();
    store::SyncOutcome sync = Sync(url, {log});
    EXPECT_EQ(sync.problem, "");
    ASSERT_EQ(sync.logs.size(), 1u);
    EXPECT_EQ(sync.logs[0].records, static_cast<long>(records.size()));
    EXPECT_EQ(sync.logs[0].stored, static_cast<long>(missing));
    EXPECT_EQ(StoredLines(url), Sorted(JsonLines(records)));
    // Again: nothing new.
    sync = Sync(url, {log});
    EXPECT_EQ(sync.logs.at(0).stored, 0);
    EXPECT_EQ(StoredLines(url), Sorted(JsonLines(records)));
}

TEST_F(StoreTest, AStoreThatIsNeverThereStopsNothing) {
    // A port nobody listens on.
    const std::string away = "postgresql://ktprog_test@127.0.0.1:1/line";
    RehearsalPlan plan;
    plan.rounds = 3;
    const std::vector<line::LogRecord> records = RehearsalRecords(plan);
    std::unique_ptr<line::RecordSink> sink = Sink(away, dir / "chips.jsonl");
    std::vector<std::string> said = Play(records, dir / "chips.jsonl", sink.get());
    said.push_back(sink->Finish());
    EXPECT_TRUE(Contains(said.back(), std::to_string(records.size()) + " records did not reach"))
        << said.back();
    EXPECT_EQ(sink->RecordsWaiting(), static_cast<long>(records.size()));
    EXPECT_EQ(Sorted(JsonLines(records)), Sorted(FileLines(dir / "chips.jsonl")));
}

// ---- logs sent with sync

TEST_F(StoreTest, OldLogsWithoutRunIdsAreKeyedByTheirLines) {
    Init(url);
    // Records of a log written before records carried run ids and sequence numbers.
    const std::string old =
        R"({"time":"2026-01-10T09:00:01+01:00","chip":1,"port":"/dev/ttyS1","type":"KT5530A","file":"/m/a.jed","checksum":"096F","result":"ok","seconds":9.5,"message":""})"
        "\n"
        R"({"time":"2026-01-10T09:00:12+01:00","chip":2,"port":"/dev/ttyS1","type":"KT5530A","file":"/m/a.jed","checksum":"096F","result":"device-failure","failed_step":"verify","fuse_at_fault":30,"differing_fuses":[30],"verdict":"can-be-completed","seconds":9.5,"message":""})"
        "\n"
        "not a record\n"
        R"({"time":"2026-01-10T09:00:23+01:00","chip":1,"port":"/dev/ttyS1","type":"KT5530A","file":"/m/a.jed","checksum":"096F","result":"ok","seconds":9.75,"message":""})"
        "\n";
    const std::string a = dir.Write("old.jsonl", old);
    // The same log copied under another name, and with a run appended later.
    const std::string b = dir.Write("copy.jsonl", old + "\n");
    store::SyncOutcome sync = Sync(url, {a});
    EXPECT_EQ(sync.problem, "");
    EXPECT_EQ(sync.logs.at(0).records, 3);
    EXPECT_EQ(sync.logs.at(0).stored, 3);
    EXPECT_EQ(sync.logs.at(0).damaged, 1);
    EXPECT_EQ(Warnings, std::vector<std::string>{a + ":3: not a record; skipped"});
    sync = Sync(url, {b, a});
    EXPECT_EQ(sync.logs.at(0).stored, 0);
    EXPECT_EQ(sync.logs.at(1).stored, 0);
    EXPECT_EQ(Value("SELECT count(*) FROM ktprog.chips"), "3");
    EXPECT_EQ(Value("SELECT count(DISTINCT line_sha256) FROM ktprog.chips WHERE run_id = ''"), "3");
    EXPECT_EQ(Value("SELECT string_agg(outcome::text, ',' ORDER BY time) FROM ktprog.chips"),
              "passed,failed,passed");
}

TEST_F(StoreTest, SyncSaysWhatItCouldNotRead) {
    Init(url);
    store::SyncOutcome sync = Sync(url, {dir / "missing.jsonl"});
    EXPECT_TRUE(sync.fileError);
    EXPECT_TRUE(Contains(sync.problem, "cannot read " + dir / "missing.jsonl")) << sync.problem;
    sync = Sync(url, {dir.Path()});
    EXPECT_TRUE(sync.fileError);
    EXPECT_TRUE(Contains(sync.problem, "cannot read " + dir.Path() + ": Is a directory"))
        << sync.problem;
    sync = Sync(url, {dir.Write("clock.jed", "\x02\nQF884*\nF0*\n\x03")});
    EXPECT_EQ(sync.problem, "");
    EXPECT_EQ(sync.logs.at(0).records, 0);
    ASSERT_FALSE(Warnings.empty());
    EXPECT_TRUE(Contains(Warnings.back(), "holds no ktprog log record")) << Warnings.back();
}

// ---- two stations at once

TEST_F(StoreTest, TwoStationsWriteIntoOneStoreAtOnce) {
    Init(url);
    RehearsalPlan one, two;
    one.rounds = two.rounds = 40;
    one.ports = two.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};  // the same names on both
    two.station = "ST2";
    two.runId = "ffffffffffffffffffffffffffffffff";
    two.operatorName = "bo";
    const std::vector<line::LogRecord> a = RehearsalRecords(one), b = RehearsalRecords(two);
    std::vector<std::string> saidA, saidB;
    std::thread other([&] {
        std::unique_ptr<line::RecordSink> sink = Sink(url);
        saidA = Play(a, dir / "st1.jsonl", sink.get());
        saidA.push_back(sink->Finish());
    });
    std::unique_ptr<line::RecordSink> sink = Sink(url);
    saidB = Play(b, dir / "st2.jsonl", sink.get());
    saidB.push_back(sink->Finish());
    other.join();
    EXPECT_EQ(saidA, std::vector<std::string>{""});
    EXPECT_EQ(saidB, std::vector<std::string>{""});
    EXPECT_EQ(StoredLines(url, one.runId), Sorted(JsonLines(a)));
    EXPECT_EQ(StoredLines(url, two.runId), Sorted(JsonLines(b)));
    EXPECT_EQ(Value("SELECT string_agg(station || ' ' || port || ' ' || n, ',') FROM (SELECT "
                    "station, port, count(*) AS n FROM ktprog.chips GROUP BY station, port "
                    "ORDER BY station, port) AS p"),
              "ST1 /dev/ttyUSB0 40,ST1 /dev/ttyUSB1 40,ST2 /dev/ttyUSB0 40,ST2 /dev/ttyUSB1 40");
    // Each station's log sent afterwards adds nothing.
    store::SyncOutcome sync = Sync(url, {dir / "st1.jsonl", dir / "st2.jsonl"});
    EXPECT_EQ(sync.logs.at(0).stored + sync.logs.at(1).stored, 0);
}

// ---- passwords

TEST_F(StoreTest, APasswordWorksAndIsNeverShown) {
    const std::string password = "s3cr%t p@ss:w/rd";
    server.CreatePasswordRole("line", password);
    // As a URL holds it: percent-encoded.
    const std::string encoded = "s3cr%25t%20p%40ss%3Aw%2Frd";
    const std::string withPassword = "postgresql://ktprog_secret:" + encoded +
                                     "@127.0.0.1:" + std::to_string(server.Port()) + "/line";
    store::StoreAddress address = Address(withPassword);
    EXPECT_TRUE(address.HoldsPassword());
    EXPECT_EQ(address.shown,
              "postgresql://ktprog_secret@127.0.0.1:" + std::to_string(server.Port()) + "/line");
    EXPECT_EQ(store::InitSchema(address).problem, "");
    // A message about that store (a database that is not there) hides it.
    const std::string wrong = "postgresql://ktprog_secret:" + encoded +
                              "@127.0.0.1:" + std::to_string(server.Port()) + "/nowhere";
    store::SchemaChange refused = store::InitSchema(Address(wrong));
    EXPECT_FALSE(refused.problem.empty());
    EXPECT_FALSE(Contains(refused.problem, password)) << refused.problem;
    EXPECT_FALSE(Contains(refused.problem, encoded)) << refused.problem;
    EXPECT_FALSE(Contains(refused.problem, "s3cr")) << refused.problem;
    // The password given the way other PostgreSQL clients take it: PGPASSWORD, and a
    // password file.
    const std::string without =
        "postgresql://ktprog_secret@127.0.0.1:" + std::to_string(server.Port()) + "/line";
    {
        ScopedEnv env("PGPASSWORD", password);
        EXPECT_EQ(store::InitSchema(Address(without)).problem, "");
    }
    {
        const std::string file =
            dir.Write("pgpass", "127.0.0.1:" + std::to_string(server.Port()) +
                                    ":line:ktprog_secret:s3cr%t p@ss\\:w/rd\n");
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        ScopedEnv env("PGPASSFILE", file);
        EXPECT_EQ(store::InitSchema(Address(without)).problem, "");
    }
    // Without one the server refuses, and says so.
    ScopedEnv none("PGPASSFILE", dir / "none");
    const std::string problem = store::InitSchema(Address(without)).problem;
    EXPECT_TRUE(Contains(problem, "password")) << problem;
}

TEST(StoreAddress, IsShownWithoutItsPassword) {
    struct Case {
        const char* url;
        const char* shown;
        const char* password;
    };
    const Case cases[] = {
        {"postgresql://station@db.line:5432/ktprog_line",
         "postgresql://station@db.line:5432/ktprog_line", ""},
        {"postgresql://station:hunter2@db.line/ktprog_line",
         "postgresql://station@db.line/ktprog_line", "hunter2"},
        {"postgres://db.line/ktprog_line?user=st&password=hunter2&sslmode=require",
         "postgresql://st@db.line/ktprog_line", "hunter2"},
        {"host=db.line port=5433 dbname=ktprog_line user=st password='a b\\'c'",
         "postgresql://st@db.line:5433/ktprog_line", "a b'c"},
        {"postgresql:///ktprog_line", "postgresql:///ktprog_line", ""},
    };
    for (const Case& c : cases) {
        std::string problem;
        std::optional<store::StoreAddress> a = store::ReadStoreAddress(c.url, problem);
        ASSERT_TRUE(a) << c.url << ": " << problem;
        EXPECT_EQ(a->shown, c.shown) << c.url;
        EXPECT_EQ(a->password, c.password) << c.url;
        EXPECT_EQ(a->Parameter("connect_timeout"), std::to_string(store::CONNECT_SECONDS));
        if (*c.password) {
            EXPECT_EQ(a->Hide(std::string("x ") + c.password + " y"), "x *** y");
        }
    }
    // One libpq cannot read: the problem never repeats it.
    for (const char* bad : {"postgresql://st:hunter2@db.line/x?nosuch=1",
                            "postgresql://st:hun%zzter2@db/x", "host=db password", ""}) {
        std::string problem;
        EXPECT_FALSE(store::ReadStoreAddress(bad, problem)) << bad;
        EXPECT_FALSE(Contains(problem, "hunter2")) << problem;
        EXPECT_FALSE(Contains(problem, "zz")) << problem;
        EXPECT_FALSE(problem.empty());
    }
    // The URL's own time limit is kept.
    std::string problem;
    std::optional<store::StoreAddress> a =
        store::ReadStoreAddress("postgresql://db/x?connect_timeout=3", problem);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Parameter("connect_timeout"), "3");
    size_t timeouts = 0;
    for (const auto& [keyword, value] : a->parameters) timeouts += keyword == "connect_timeout";
    EXPECT_EQ(timeouts, 1u);
}

}  // namespace
