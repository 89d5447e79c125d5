#include "store/schema.h"

#include <algorithm>

#include "store/connection.h"

namespace store {

namespace {

// Held for the transaction that changes the schema, so that two `store init` at once do not
// both add a step.
constexpr long long SCHEMA_LOCK = 0x6b7470726f67;  // "ktprog"

// Step 1: the records. Names a user typed are texts, empty when not given; `time_text` is the
// time as the station wrote it (local, with its offset), `time` the same instant when it could be
// read as one, `day` its date as the station saw it. `line_sha256` is empty but for records of
// logs written before records carried a run id and sequence number.
constexpr const char* RECORDS = R"SQL(
CREATE TABLE ktprog.runs (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    run_id text NOT NULL,
    seq bigint NOT NULL,
    line_sha256 text NOT NULL DEFAULT '',
    time_text text NOT NULL,
    time timestamptz,
    day text NOT NULL,
    station text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    job_sha256 text NOT NULL,
    file text NOT NULL,
    file_sha256 text NOT NULL,
    checksum integer,
    type text NOT NULL,
    ports text[] NOT NULL,
    rate bigint NOT NULL,
    program_version text NOT NULL,
    stored timestamptz NOT NULL DEFAULT now(),
    UNIQUE (run_id, seq, line_sha256)
);
CREATE TABLE ktprog.chips (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    run_id text NOT NULL,
    seq bigint NOT NULL,
    line_sha256 text NOT NULL DEFAULT '',
    time_text text NOT NULL,
    time timestamptz,
    day text NOT NULL,
    station text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    job_sha256 text NOT NULL,
    chip bigint NOT NULL,
    port text NOT NULL,
    type text NOT NULL,
    file text NOT NULL,
    file_sha256 text NOT NULL,
    checksum integer,
    outcome text NOT NULL CHECK (outcome IN ('passed', 'failed', 'no-chip', 'not-judged')),
    result text NOT NULL,
    exit_code integer NOT NULL,
    failed_step text,
    fuse_at_fault integer,
    correctable boolean,
    difference_count bigint,
    verdict text,
    partly_programmed boolean NOT NULL,
    differing_fuses integer[] NOT NULL,
    readback_checksum integer,
    driver_version text NOT NULL,
    program_version text NOT NULL,
    seconds double precision NOT NULL,
    read_seconds double precision,
    blank_seconds double precision,
    program_seconds double precision,
    verify_seconds double precision,
    message text NOT NULL,
    stored timestamptz NOT NULL DEFAULT now(),
    UNIQUE (run_id, seq, line_sha256)
);
CREATE TABLE ktprog.run_ends (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    run_id text NOT NULL,
    seq bigint NOT NULL,
    line_sha256 text NOT NULL DEFAULT '',
    time_text text NOT NULL,
    time timestamptz,
    day text NOT NULL,
    station text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    job_sha256 text NOT NULL,
    chips bigint NOT NULL,
    passed bigint NOT NULL,
    failed bigint NOT NULL,
    no_chip bigint NOT NULL,
    not_judged bigint NOT NULL,
    interrupted bigint NOT NULL,
    stopped_by text NOT NULL,
    ports jsonb NOT NULL,
    seconds double precision NOT NULL,
    stored timestamptz NOT NULL DEFAULT now(),
    UNIQUE (run_id, seq, line_sha256)
);
)SQL";

// Step 2: what the report groups and filters by and the live page looks up, and the word the
// page waits for: every statement that stores records says so on channel ktprog_line.
constexpr const char* LOOKUPS = R"SQL(
CREATE INDEX chips_time ON ktprog.chips (time);
CREATE INDEX chips_day ON ktprog.chips (day);
CREATE INDEX chips_station_port ON ktprog.chips (station, port, id);
CREATE INDEX chips_type ON ktprog.chips (type);
CREATE INDEX chips_file ON ktprog.chips (file_sha256);
CREATE INDEX chips_operator ON ktprog.chips (operator_name);
CREATE INDEX chips_lot ON ktprog.chips (lot);
CREATE INDEX chips_job ON ktprog.chips (job);
CREATE INDEX chips_outcome_day ON ktprog.chips (day, outcome);
CREATE INDEX runs_time ON ktprog.runs (time);
CREATE INDEX runs_station ON ktprog.runs (station);
CREATE INDEX run_ends_time ON ktprog.run_ends (time);
CREATE FUNCTION ktprog.tell_line() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('ktprog_line', TG_TABLE_NAME);
    RETURN NULL;
END
$$;
CREATE TRIGGER runs_stored AFTER INSERT ON ktprog.runs
    FOR EACH STATEMENT EXECUTE FUNCTION ktprog.tell_line();
CREATE TRIGGER chips_stored AFTER INSERT ON ktprog.chips
    FOR EACH STATEMENT EXECUTE FUNCTION ktprog.tell_line();
CREATE TRIGGER run_ends_stored AFTER INSERT ON ktprog.run_ends
    FOR EACH STATEMENT EXECUTE FUNCTION ktprog.tell_line();
)SQL";

// Step n of the schema.
const char* Step(int n) {
    switch (n) {
        case 1:
            return RECORDS;
        case 2:
            return LOOKUPS;
    }
    return nullptr;
}

}  // namespace

SchemaChange InitSchema(const StoreAddress& address, int upTo) {
    SchemaChange change;
    try {
        std::unique_ptr<pqxx::connection> c = Connect(address);
        pqxx::work t(*c);
        t.exec_params("SELECT pg_advisory_xact_lock($1)", SCHEMA_LOCK);
        t.exec("CREATE SCHEMA IF NOT EXISTS ktprog");
        t.exec(
            "CREATE TABLE IF NOT EXISTS ktprog.schema_version (version integer PRIMARY KEY, "
            "applied timestamptz NOT NULL DEFAULT now())");
        change.from = change.to = SchemaVersionOf(t);
        if (change.from > SCHEMA_VERSION) {
            change.problem = SchemaProblem(address, change.from);
            return change;
        }
        for (int step = change.from + 1; step <= upTo && step <= SCHEMA_VERSION; ++step) {
            t.exec(Step(step));
            t.exec_params("INSERT INTO ktprog.schema_version (version) VALUES ($1)", step);
        }
        t.commit();
        change.to = std::max(change.from, std::min(upTo, SCHEMA_VERSION));
    } catch (const std::exception& e) {
        change.problem = Problem(address, e);
        change.to = change.from;
    }
    return change;
}

}  // namespace store
