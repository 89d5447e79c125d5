// The records' one declaration against a real PostgreSQL server: each kind written, read back,
// stored and read back the same; the tables' columns and words those the declaration and the
// program name; a row the log's reader would refuse refused by the table itself; a session that
// nothing another role makes can redirect; runs and records the store holds with other content
// never overwritten, each named; each port's state on the page the moment it changes; a store
// of the schema before upgraded with every record and the same figures.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "line/log_reader.h"
#include "line/yield.h"
#include "serve/line_json.h"
#include "store/line_view.h"
#include "store/log_sync.h"
#include "store/record_columns.h"
#include "store/record_rows.h"
#include "store/schema.h"
#include "store/schema2_rows.h"
#include "store/store_fixture.h"
#include "store/store_report.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void Init(const std::string& url) {
    const store::SchemaChange change = store::InitSchema(Address(url));
    ASSERT_EQ(change.problem, "");
    ASSERT_EQ(change.to, store::SCHEMA_VERSION);
}

const std::string RUN = "0123456789abcdef0123456789abcdef";

line::RunIdentity Identity(long sequence) {
    line::RunIdentity id;
    id.runId = RUN;
    id.sequence = sequence;
    id.station = "ST1";
    id.operatorName = "ana";
    id.lot = "L42";
    id.job = "/jobs/clock.ktjob";
    id.jobSha256 = std::string(64, 'c');
    return id;
}

// A record of every kind, with every field set and with the fields unset, one run's.
std::vector<line::LogRecord> EveryKind() {
    line::RunStartRecord start;
    start.id = Identity(0);
    start.time = "2026-03-01T08:00:00+01:00";
    start.file = "/srv/maps/clock.jed";
    start.fileSha256 = std::string(64, 'b');
    start.checksum = 0x096F;
    start.type = "KT5530A";
    start.ports = {"/dev/ttyUSB0", "COM3 (/dev/ttyS2), \"the left\""};
    start.rate = 57600;
    start.programVersion = "2.4.0";

    line::ChipRecord failed;
    failed.id = Identity(1);
    failed.time = "2026-03-01T08:00:12.125+01:00";
    failed.chip = 1;
    failed.port = "/dev/ttyUSB0";
    failed.type = "KT5530A";
    failed.file = start.file;
    failed.fileSha256 = start.fileSha256;
    failed.checksum = 0x096F;
    failed.outcome = ChipOutcome::Failed;
    failed.exitCode = 2;
    failed.failedStep = StepKind::Verify;
    failed.fuseAtFault = 883;
    failed.correctable = false;
    failed.differenceCount = 3;
    failed.verdict = Verdict::CannotBeCorrected;
    failed.partlyProgrammed = true;
    failed.differingFuses = {0, 29, 883};
    failed.readbackChecksum = 0xFFFF;
    failed.driverVersion = "V2.40";
    failed.programVersion = "2.4.0";
    failed.seconds = 9.8765432109876;
    failed.stepSeconds = {{StepKind::Read, 0.1},
                          {StepKind::Blank, 1.0 / 3},
                          {StepKind::Program, 6.02e-3},
                          {StepKind::Verify, 2.5}};
    failed.message = "line one\nline \"two\"\ttab \\ back";

    line::ChipRecord passed;
    passed.id = Identity(2);
    passed.time = "2026-03-01T08:00:20Z";
    passed.chip = 2;
    passed.port = start.ports[1];
    passed.type = "KT5530A";
    passed.file = start.file;
    passed.fileSha256 = start.fileSha256;
    passed.outcome = ChipOutcome::Passed;

    line::ChipRecord noChip = failed;
    noChip.id = Identity(3);
    noChip.chip = 3;
    noChip.outcome = ChipOutcome::NoChip;
    noChip.verdict = Verdict::NoChip;
    noChip.fuseAtFault = -1;
    noChip.failedStep = StepKind::Blank;
    noChip.stepSeconds = {{StepKind::Blank, 0.2}};

    line::ChipRecord interrupted = passed;
    interrupted.id = Identity(4);
    interrupted.chip = 4;
    interrupted.outcome = ChipOutcome::NotJudged;
    interrupted.exitCode = 128;
    interrupted.failedStep = StepKind::Program;
    interrupted.partlyProgrammed = true;

    line::PortRecord waiting;
    waiting.id = Identity(5);
    waiting.time = "2026-03-01T08:00:21+01:00";
    waiting.port = "/dev/ttyUSB0";
    waiting.state = line::PortState::Waiting;
    waiting.message = "/dev/ttyUSB0 gone: waiting for the programmer to come back";
    line::PortRecord stopped = waiting;
    stopped.id = Identity(6);
    stopped.state = line::PortState::Stopped;
    stopped.stoppedBy = line::StopReason::FailuresInARow;
    stopped.message.clear();

    line::RunEndRecord end;
    end.id = Identity(7);
    end.time = "2026-03-01T08:01:00+01:00";
    end.tally = {1, 1, 1, 1, 1};
    end.stoppedBy = line::StopReason::Signal;
    end.ports = {{"/dev/ttyUSB0", {0, 1, 1, 0, 0}, line::StopReason::FailuresInARow},
                 {start.ports[1], {1, 0, 0, 1, 1}, line::StopReason::Signal}};
    end.seconds = 61.5;

    // A chip of the first logs: no run, no outcome; keyed by its line.
    line::ChipRecord first = passed;
    first.id = line::RunIdentity{};
    first.chip = 1;
    first.fileSha256.clear();
    return {start, failed, passed, noChip, interrupted, waiting, stopped, end, first};
}

TEST_F(StoreTest, EachKindOfRecordComesBackFromTheLogAndFromTheStoreAsWritten) {
    Init(url);
    const std::vector<line::LogRecord> records = EveryKind();
    std::vector<store::RecordToStore> batch;
    for (const line::LogRecord& record : records) {
        const std::string written = line::ToJsonLine(record);
        SCOPED_TRACE(written);
        const line::LogLine read = line::ReadLogLine(written);
        ASSERT_EQ(read.kind, line::LogLine::Kind::Record) << read.problem;
        EXPECT_TRUE(read.record == record) << line::ToJsonLine(read.record);
        batch.push_back({read.record, written});
    }
    store::StoreAddress address = Address(url);
    std::unique_ptr<store::Connection> c = store::Connect(address);
    {
        pqxx::work t(*c);
        EXPECT_EQ(store::StoreRecords(*c, t, batch), static_cast<long>(records.size()));
        t.commit();
    }
    pqxx::read_transaction t(*c);
    const std::vector<line::LogRecord> stored = store::StoredRecords(t, "");
    ASSERT_EQ(stored.size(), records.size());
    for (const line::LogRecord& record : records) {
        SCOPED_TRACE(line::ToJsonLine(record));
        EXPECT_EQ(std::count(stored.begin(), stored.end(), record), 1);
    }
}

// Each record's table has the columns the record's declaration names, of the types it names, and
// the words of the store's types are the program's.
TEST_F(StoreTest, TheTablesAreTheDeclarationsAndTheWordsTheProgramsOwn) {
    Init(url);
    auto columns = [&](const std::string& table) {
        std::map<std::string, std::string> found;
        for (const std::string& row :
             Query("SELECT attname || '|' || format_type(atttypid, atttypmod) FROM pg_attribute "
                   "WHERE attrelid = 'ktprog." +
                   table + "'::regclass AND attnum > 0 AND NOT attisdropped"))
            found[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
        return found;
    };
    auto same = [&](auto record) {
        using Record = decltype(record);
        const std::string table(line::RecordKind<Record>::TABLE);
        SCOPED_TRACE(table);
        const std::map<std::string, std::string> found = columns(table);
        for (const store::Column& c : store::DeclaredColumns<Record>()) {
            ASSERT_TRUE(found.count(c.name)) << c.name;
            EXPECT_EQ(found.at(c.name), c.type) << c.name;
        }
    };
    same(line::RunStartRecord{});
    same(line::ChipRecord{});
    same(line::PortRecord{});
    same(line::RunEndRecord{});

    auto words = [&](const std::string& type) {
        return Value("SELECT array_to_string(enum_range(NULL::ktprog." + type + "), ',')");
    };
    auto joined = [](const auto& values, auto word) {
        std::string text;
        for (auto v : values) text += (text.empty() ? "" : ",") + std::string(word(v));
        return text;
    };
    EXPECT_EQ(words("outcome"),
              joined(std::vector<ChipOutcome>{ChipOutcome::Passed, ChipOutcome::Failed,
                                              ChipOutcome::NoChip, ChipOutcome::NotJudged},
                     OutcomeWord));
    EXPECT_EQ(words("result"), joined(std::vector<int>{0, 1, 2, 128}, ResultWord));
    EXPECT_EQ(words("step"), joined(STEP_KINDS, StepName));
    EXPECT_EQ(words("verdict"), joined(VERDICTS, VerdictWord));
    EXPECT_EQ(words("stop_reason"), joined(line::STOP_REASONS, line::StopReasonWord));
    EXPECT_EQ(words("port_state"), joined(line::PORT_STATES, line::PortStateWord));
}

// What the log's reader refuses of a chip, the table refuses of a row, whoever inserts it.
TEST_F(StoreTest, ARowTheLogsReaderWouldRefuseCannotBeInserted) {
    Init(url);
    Store(RehearsalRecords(RehearsalPlan{}));
    // A row like a stored chip's (chip 3 failed at verify), under a key of its own, with one
    // column spoiled.
    const std::string columns =
        "run_id station operator_name lot job job_sha256 time_text time day chip port type file "
        "file_sha256 outcome result failed_step fuse_at_fault difference_count verdict "
        "partly_programmed differing_fuses driver_version program_version seconds blank_seconds "
        "message";
    long key = 1000;
    auto insert = [&](const std::string& spoiled, const std::string& value) {
        std::string into = "seq", select = std::to_string(++key);
        std::istringstream names(columns);
        for (std::string c; names >> c;) {
            into += ", " + c;
            select += ", " + (c == spoiled ? value : c);
        }
        return "INSERT INTO ktprog.chips (" + into + ") SELECT " + select +
               " FROM ktprog.chips WHERE seq = 3";
    };
    EXPECT_NO_THROW(Query(insert("", "")));  // the row as it is: taken
    const std::pair<const char*, std::string> spoiled[] = {
        {"outcome", "'passed'"},                           // the result says device-failure
        {"result", "'ok'"},                                // the outcome says failed
        {"differing_fuses", "'{30,884}'"},                 // KT5530A's fuses are 0 to 883
        {"differing_fuses", "array_fill(1, ARRAY[885])"},  // more than the type has
        {"differing_fuses", "'{30,NULL}'"},
        {"differing_fuses", "'{-1}'"},
        {"fuse_at_fault", "884"},
        {"difference_count", "885"},
        {"type", "'KT9999'"},
        {"seconds", "'NaN'"},
        {"seconds", "'Infinity'"},
        {"seconds", "-1"},
        {"blank_seconds", "'NaN'"},
        {"run_id", "'" + std::string(32, 'e') + "'"},  // a run the store does not hold
        {"chip", "-1"},
        {"outcome", "'bad'"},
        {"failed_step", "'erase'"},
    };
    for (const auto& [column, value] : spoiled) {
        SCOPED_TRACE(std::string(column) + " " + value);
        EXPECT_THROW(Query(insert(column, value)), std::runtime_error);
    }
    EXPECT_EQ(Value("SELECT count(*) FROM ktprog.chips WHERE seq > 1000"), "1");
}

// Statements name every object by its schema, and the session finds nothing by a search path:
// objects of the same names another role makes elsewhere are never used.
TEST_F(StoreTest, NothingAnotherRoleMakesStandsInForTheStoresOwn) {
    Init(url);
    Query(
        "CREATE TABLE public.chips (x int); CREATE TABLE public.ktprog_chips_in (x int);"
        "CREATE FUNCTION public.left(text, integer) RETURNS text LANGUAGE sql AS "
        "$$ SELECT 'hijacked' $$;"
        "CREATE FUNCTION public.sha256(bytea) RETURNS bytea LANGUAGE sql AS $$ SELECT ''::bytea $$;"
        "CREATE FUNCTION public.now() RETURNS timestamptz LANGUAGE sql AS "
        "$$ SELECT '2000-01-01'::timestamptz $$;"
        "ALTER DATABASE line SET search_path = public, pg_catalog");
    store::StoreAddress address = Address(url);
    std::unique_ptr<store::Connection> c = store::Connect(address);
    {
        pqxx::read_transaction t(*c);
        EXPECT_EQ(std::string(t.exec1("SHOW search_path")[0].c_str()), "");
    }
    const std::vector<line::LogRecord> records = EveryKind();
    std::vector<store::RecordToStore> batch;
    for (const line::LogRecord& r : records) batch.push_back({r, line::ToJsonLine(r)});
    {
        pqxx::work t(*c);
        EXPECT_EQ(store::StoreRecords(*c, t, batch), static_cast<long>(records.size()));
        t.commit();
    }
    EXPECT_EQ(Value("SELECT count(*) FROM public.chips"), "0");
    EXPECT_EQ(Value("SELECT string_agg(DISTINCT day::text, ',') FROM ktprog.chips"), "2026-03-01");
    EXPECT_EQ(Value("SELECT count(*) FROM ktprog.chips WHERE stored < '2001-01-01'"), "0");
    EXPECT_EQ(Value("SELECT length(line_sha256) FROM ktprog.chips WHERE run_id = ''"), "64");
}

std::vector<std::string> Warned;
store::SyncOutcome Sync(const std::string& url, const std::vector<std::string>& logs) {
    Warned.clear();
    return store::SyncLogs(url, logs, [](const std::string& w) { Warned.push_back(w); });
}

std::string AllWarned() {
    std::string all;
    for (const std::string& w : Warned) all += w + "\n";
    return all;
}

// A log whose run id the store holds from another run, or with a record the store holds with
// other content, is refused whole: each such run and record named, nothing of it stored.
TEST_F(StoreTest, SyncRefusesALogTheStoreContradictsAndNamesWhatDiffers) {
    Init(url);
    RehearsalPlan plan;
    plan.rounds = 4;
    const std::vector<line::LogRecord> records = RehearsalRecords(plan);
    const std::string log = dir / "run.jsonl";
    Play(records, log, nullptr);
    ASSERT_EQ(Sync(url, {log}).problem, "");
    const std::vector<std::string> before = StoredLines(url);

    // Another run that took this one's id: another station, another day.
    RehearsalPlan other = plan;
    other.station = "ST2";
    other.day = "2026-03-02";
    const std::string copied = dir / "copied.jsonl";
    Play(RehearsalRecords(other), copied, nullptr);
    // And the log with one failed chip made a passed one.
    std::vector<line::LogRecord> edited = records;
    long changed = 0;
    for (line::LogRecord& r : edited)
        if (auto* c = std::get_if<line::ChipRecord>(&r); c && c->outcome == ChipOutcome::Failed) {
            c->outcome = ChipOutcome::Passed;
            c->exitCode = 0;
            changed = c->chip;
            break;
        }
    ASSERT_GT(changed, 0);
    const std::string forged = dir / "edited.jsonl";
    Play(edited, forged, nullptr);

    store::SyncOutcome sync = Sync(url, {copied});
    EXPECT_TRUE(sync.fileError);
    EXPECT_EQ(sync.refused, std::vector<std::string>{copied});
    EXPECT_TRUE(Contains(sync.problem, "nothing of " + copied + " was stored")) << sync.problem;
    EXPECT_TRUE(Contains(AllWarned(), copied + ": the store holds run " + plan.runId +
                                          " from another run: started 2026-03-01T08:00:00+01:00 "
                                          "at station ST1"))
        << AllWarned();
    EXPECT_TRUE(Contains(AllWarned(), "started 2026-03-02T08:00:00+01:00 at station ST2"))
        << AllWarned();

    sync = Sync(url, {log, forged});
    EXPECT_TRUE(sync.fileError);
    ASSERT_EQ(sync.logs.size(), 1u);  // the log as its run wrote it: nothing new
    EXPECT_EQ(sync.logs[0].stored, 0);
    EXPECT_EQ(sync.refused, std::vector<std::string>{forged});
    EXPECT_EQ(Warned, std::vector<std::string>{forged + ": chip " + std::to_string(changed) +
                                               " of run " + plan.runId +
                                               " differs from the stored record: failed in the "
                                               "store, passed in the log; its \"result\" "
                                               "device-failure in the store, ok in the log; its "
                                               "\"verdict\" can-be-completed in the store, null "
                                               "in the log"})
        << AllWarned();
    EXPECT_EQ(StoredLines(url), before);

    // A log that is two runs under one id, one the store does not hold yet: refused as well.
    RehearsalPlan fresh = plan;
    fresh.runId = std::string(32, 'f');
    std::vector<line::LogRecord> mixed = RehearsalRecords(fresh);
    std::get<line::ChipRecord>(mixed[5]).id.station = "ST9";
    const std::string twoRuns = dir / "two-runs.jsonl";
    Play(mixed, twoRuns, nullptr);
    sync = Sync(url, {twoRuns});
    EXPECT_EQ(sync.refused, std::vector<std::string>{twoRuns});
    EXPECT_TRUE(Contains(AllWarned(), twoRuns + ": the records of run " + fresh.runId +
                                          " name two runs: started 2026-03-01T08:00:00+01:00 at "
                                          "station ST1"))
        << AllWarned();
    EXPECT_EQ(StoredLines(url), before);
}

// A port's state reaches the page the moment the run says it: waiting for its programmer,
// stopped by failures in a row; a port whose run started shows before its first chip.
TEST_F(StoreTest, EachPortsStateReachesThePageAsItChanges) {
    Init(url);
    RehearsalPlan plan;
    plan.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    plan.rounds = 2;
    std::vector<line::LogRecord> records = RehearsalRecords(plan);
    const line::RunEndRecord end = std::get<line::RunEndRecord>(records.back());
    records.pop_back();  // the run goes on
    auto port = [&](const std::string& device, line::PortState state,
                    std::optional<line::StopReason> why, const std::string& said) {
        line::PortRecord p;
        p.id = std::get<line::ChipRecord>(records[1]).id;
        p.id.sequence = end.id.sequence + static_cast<long>(records.size());
        p.time = "2026-03-01T08:01:00+01:00";
        p.port = device;
        p.state = state;
        p.stoppedBy = why;
        p.message = said;
        return p;
    };
    records.push_back(port("/dev/ttyUSB0", line::PortState::Waiting, std::nullopt,
                           "/dev/ttyUSB0 gone: waiting for the programmer to come back"));
    records.push_back(
        port("/dev/ttyUSB1", line::PortState::Stopped, line::StopReason::FailuresInARow,
             "5 chips failed in a row on /dev/ttyUSB1; this port takes no more chips"));
    Store(records);
    // A run started on another station, no chip yet.
    RehearsalPlan fresh;
    fresh.station = "ST2";
    fresh.runId = std::string(32, 'e');
    fresh.ports = {"/dev/ttyS0"};
    Store({RehearsalRecords(fresh).front()});

    store::StoreAddress address = Address(url);
    std::unique_ptr<store::Connection> c = store::Connect(address);
    auto view = [&] {
        pqxx::read_transaction t(*c);
        return store::ReadLineView(t, {"2026-03-01", "", ""});
    };
    store::LineView v = view();
    ASSERT_EQ(v.tiles.size(), 4u);
    EXPECT_EQ(v.tiles[0].state, "waiting");
    EXPECT_EQ(v.tiles[0].said, "/dev/ttyUSB0 gone: waiting for the programmer to come back");
    EXPECT_EQ(v.tiles[1].state, "stopped");
    EXPECT_EQ(v.tiles[1].stoppedBy, "failures in a row");
    EXPECT_EQ(v.tiles[2].state, "running");
    EXPECT_EQ(v.tiles[3].station, "ST2");
    EXPECT_EQ(v.tiles[3].state, "running");
    EXPECT_FALSE(v.tiles[3].last);
    // The page's chip is the chip's record as the log has it.
    ASSERT_TRUE(v.tiles[2].last);
    const nlohmann::json page = nlohmann::json::parse(serve::LineViewJson(v));
    const line::LogLine lastChip = line::ReadLogLine(page["tiles"][2]["last"].dump());
    ASSERT_EQ(lastChip.kind, line::LogLine::Kind::Record) << lastChip.problem;
    EXPECT_TRUE(lastChip.record == line::LogRecord(*v.tiles[2].last));

    // Back; then the run ends: every port stopped, each with its reason.
    line::PortRecord back = port("/dev/ttyUSB0", line::PortState::Back, std::nullopt, "back");
    back.id.sequence += 10;
    back.time = "2026-03-01T08:02:00+01:00";
    Store({back});
    EXPECT_EQ(view().tiles[0].state, "running");
    line::RunEndRecord ended = end;
    ended.id.sequence = back.id.sequence + 1;
    ended.time = "2026-03-01T08:03:00+01:00";
    ended.ports[1].stoppedBy = line::StopReason::FailuresInARow;
    Store({ended});
    v = view();
    EXPECT_EQ(v.tiles[0].state, "stopped");
    EXPECT_EQ(v.tiles[0].stoppedBy, "count");
    EXPECT_EQ(v.tiles[1].stoppedBy, "failures in a row");
}

// The figures of a report, compared: the same groups with the same counts, running times alike.
void ExpectSameFigures(const line::YieldReport& a, const line::YieldReport& b) {
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.outside, b.outside);
    ASSERT_EQ(a.groups.size(), b.groups.size());
    auto same = [](const line::Figures& x, const line::Figures& y) {
        EXPECT_TRUE(x.tally == y.tally);
        EXPECT_EQ(x.failedSteps, y.failedSteps);
        EXPECT_EQ(x.verdicts, y.verdicts);
        EXPECT_NEAR(x.runningSeconds, y.runningSeconds, 1e-6);
        EXPECT_EQ(x.chipSeconds.Quantile(0.5), y.chipSeconds.Quantile(0.5));
        EXPECT_EQ(x.chipSeconds.Quantile(0.95), y.chipSeconds.Quantile(0.95));
        for (size_t s = 0; s < line::STEP_KINDS; ++s)
            EXPECT_EQ(x.stepSeconds[s].Quantile(0.5), y.stepSeconds[s].Quantile(0.5));
    };
    for (size_t g = 0; g < a.groups.size(); ++g) {
        EXPECT_EQ(a.groups[g].key, b.groups[g].key);
        EXPECT_EQ(a.groups[g].fileName, b.groups[g].fileName);
        same(a.groups[g].figures, b.groups[g].figures);
    }
    same(a.all, b.all);
    ASSERT_EQ(a.types.size(), b.types.size());
    for (size_t t = 0; t < a.types.size(); ++t) {
        EXPECT_EQ(a.types[t].type, b.types[t].type);
        EXPECT_EQ(a.types[t].fuses, b.types[t].fuses);
    }
}

// A store of the schema before (what ktprog wrote until the records were typed) with records in
// it, and rows no log's reader would take: upgraded, it keeps every record and gives the figures
// the logs give; the rows it cannot keep are set apart with why.
TEST_F(StoreTest, AStoreOfTheSchemaBeforeIsUpgradedWithItsRecordsAndFigures) {
    ASSERT_EQ(store::InitSchema(Address(url), 2).to, 2);
    std::vector<line::LogRecord> records;
    for (const char* day : {"2026-03-01", "2026-03-02"}) {
        RehearsalPlan plan;
        plan.day = day;
        plan.rounds = 7;
        plan.runId = std::string(day[9] == '1' ? "1" : "2") + std::string(31, 'a');
        plan.station = day[9] == '1' ? "ST1" : "ST2";
        const std::vector<line::LogRecord> run = RehearsalRecords(plan);
        records.insert(records.end(), run.begin(), run.end());
    }
    // A chip of the first logs, and one whose empty socket named a fuse, as logs of old did.
    line::ChipRecord first = std::get<line::ChipRecord>(records[1]);
    first.id = line::RunIdentity{};
    first.time = "2026-02-27T09:00:01+01:00";
    records.push_back(first);
    Query(schema2::InsertSql(records));
    Query("UPDATE ktprog.chips SET fuse_at_fault = 0 WHERE outcome = 'no-chip'");
    // Rows any role could have written: an outcome its result contradicts, a million fuses, a
    // duration that is no number.
    Query(
        "INSERT INTO ktprog.chips (run_id, seq, time_text, time, day, station, operator_name, "
        "lot, job, job_sha256, chip, port, type, file, file_sha256, outcome, result, exit_code, "
        "partly_programmed, differing_fuses, driver_version, program_version, seconds, message) "
        "VALUES ('" +
        std::string(32, '9') +
        "', 1, '2026-03-01T09:00:00Z', "
        "'2026-03-01T09:00:00Z', '2026-03-01', 'ST1', '', '', '', '', 1, 'P', 'KT5530A', 'f', "
        "'', 'passed', 'device-failure', 2, false, '{}', '', '', 1, ''), ('" +
        std::string(32, '9') +
        "', 2, '2026-03-01T09:00:00Z', '2026-03-01T09:00:00Z', "
        "'2026-03-01', 'ST1', '', '', '', '', 2, 'P', 'KT5530A', 'f', '', 'failed', "
        "'device-failure', 2, false, array_fill(1, ARRAY[1000000]), '', '', 1, ''), ('" +
        std::string(32, '9') +
        "', 3, '2026-03-01T09:00:00Z', '2026-03-01T09:00:00Z', "
        "'2026-03-01', 'ST1', '', '', '', '', 3, 'P', 'KT5530A', 'f', '', 'passed', 'ok', 0, "
        "false, '{}', '', '', 'NaN', '')");

    const store::SchemaChange change = store::InitSchema(Address(url));
    ASSERT_EQ(change.problem, "");
    EXPECT_EQ(change.from, 2);
    EXPECT_EQ(change.to, store::SCHEMA_VERSION);
    EXPECT_EQ(StoredLines(url), Sorted(JsonLines(records)));
    EXPECT_EQ(Value("SELECT string_agg(why, ' / ' ORDER BY id) FROM ktprog.refused_rows"),
              "the outcome \"passed\" contradicts the result \"device-failure\" / its fuses are "
              "not those of KT5530A / a duration is not a finite number of at least 0");

    // The figures, from what the store keeps per day and from the chips themselves, are the logs'.
    store::StoreAddress address = Address(url);
    std::unique_ptr<store::Connection> c = store::Connect(address);
    for (const auto& [keys, range] :
         {std::pair{line::AllGroupKeys(), line::ReportRange{}},
          std::pair{std::vector<line::GroupKey>{line::GroupKey::Station, line::GroupKey::Port},
                    line::ReportRange{line::ParseTimeBound("2026-03-02"), std::nullopt}},
          std::pair{std::vector<line::GroupKey>{line::GroupKey::Day},
                    line::ReportRange{line::ParseTimeBound("2026-03-01T08:01:00+01:00"),
                                      line::ParseTimeBound("2026-03-02T08:01:30+01:00")}}}) {
        line::YieldCount count(line::GroupKeys(keys), range);
        for (const line::LogRecord& r : records)
            if (const auto* chip = std::get_if<line::ChipRecord>(&r)) {
                line::ChipRecord settled = *chip;
                line::CheckChipRecord(settled);
                count.Take(settled);
            }
        pqxx::read_transaction t(*c);
        ExpectSameFigures(store::ReportFromStore(t, line::GroupKeys(keys), range), count.Finish());
    }
    // The empty sockets of old name no fuse now.
    EXPECT_EQ(Value("SELECT count(*) FROM ktprog.chips WHERE outcome = 'no-chip' AND "
                    "fuse_at_fault IS NOT NULL"),
              "0");
}

}  // namespace
