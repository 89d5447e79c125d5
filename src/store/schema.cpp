/*
 * Brings a PostgreSQL database to the ktprog schema by numbered SQL steps, each kept as one script
 * in a string constant. InitSchema opens one transaction, takes an advisory lock, reads the
 * version the store is at, and runs the scripts after it in order, writing a version row for each.
 * Step hands out the scripts, and KnowTypes writes the catalogue's fuse counts into an SQL
 * function that the tables of step 4 check chips against. That function must therefore exist
 * between steps 3 and 4. Either the whole upgrade is committed or the database stays as it was,
 * and the caller learns which from the SchemaChange returned.
 */
#include "store/schema.h"

#include <algorithm>

#include "catalogue/catalogue.h"
#include "store/connection.h"

namespace store {

namespace {

// Held for the transaction that changes the schema, so that two `store init` at once do not
// both add a step.
constexpr long long SCHEMA_LOCK = 0x6b7470726f67;  // "ktprog"

// The step after which a store has its ktprog.fuse_count.
constexpr int FUSE_COUNT_STEP = 3;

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

// Step 3: the words a record is made of as types of their own, each run's identity (the station,
// operator, lot and job every record of the run shares), and where rows go that an upgrade finds
// the log's reader would have refused. Beside it every `store init` makes ktprog.fuse_count(type),
// the fuse count of each type of the catalogue (none for a name it does not know), which a chip's
// fuses are held to.
constexpr const char* WORDS = R"SQL(
CREATE TYPE ktprog.outcome AS ENUM ('passed', 'failed', 'no-chip', 'not-judged');
CREATE TYPE ktprog.result AS ENUM ('ok', 'link-failure', 'device-failure', 'interrupted');
CREATE TYPE ktprog.step AS ENUM ('read', 'blank', 'program', 'verify');
CREATE TYPE ktprog.verdict AS ENUM (
    'not-judged', 'already-programmed', 'can-be-completed', 'cannot-be-corrected', 'no-chip');
CREATE TYPE ktprog.stop_reason AS ENUM (
    'count', 'q', 'end of input', 'signal', 'link failure', 'failures in a row', 'log error');
CREATE TYPE ktprog.port_state AS ENUM ('running', 'waiting', 'back', 'stopped', 'done');
CREATE TABLE ktprog.run_identities (
    run_id text PRIMARY KEY CHECK (run_id <> ''),
    station text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    job_sha256 text NOT NULL
);
CREATE TABLE ktprog.refused_rows (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    table_name text NOT NULL,
    row_data jsonb NOT NULL,
    why text NOT NULL,
    refused timestamptz NOT NULL DEFAULT pg_catalog.now()
);
)SQL";

// Step 4: the records typed and held to what the log's reader holds a line to (an outcome that
// agrees with its result, fuses of the chip's type, durations that are finite and not negative),
// each record of a run referring to its run; a day is a date, a record's instant is known.
// Beside them what the page and the report read instead of the records: per day the chips of
// each run on each port counted by what became of them (with the span of their run and the last
// of them), the same per hour, the durations by bin, the fuses at fault, and each port's state
// and last chip. Statement triggers keep these in the transaction that stores the records. The
// records of the tables before are moved over through those triggers; a row the log's reader
// would have refused goes to refused_rows with why.
constexpr const char* TYPED_RECORDS = R"SQL(
ALTER TABLE ktprog.runs RENAME TO runs_2;
ALTER TABLE ktprog.chips RENAME TO chips_2;
ALTER TABLE ktprog.run_ends RENAME TO run_ends_2;
DROP FUNCTION ktprog.tell_line() CASCADE;

CREATE TABLE ktprog.runs (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    run_id text NOT NULL,
    seq bigint NOT NULL CHECK (seq >= 0),
    line_sha256 text NOT NULL DEFAULT '',
    station text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    job_sha256 text NOT NULL,
    time_text text NOT NULL,
    time timestamptz NOT NULL,
    day date NOT NULL,
    file text NOT NULL,
    file_sha256 text NOT NULL,
    checksum integer CHECK (checksum BETWEEN 0 AND 65535),
    type text NOT NULL,
    ports text[] NOT NULL
        CHECK (pg_catalog.array_position(ports, NULL) IS NULL
               AND coalesce(pg_catalog.array_ndims(ports), 1) = 1),
    rate bigint NOT NULL CHECK (rate >= 0),
    program_version text NOT NULL,
    run_key text GENERATED ALWAYS AS (NULLIF(run_id, '')) STORED,
    stored timestamptz NOT NULL DEFAULT pg_catalog.now(),
    UNIQUE (run_id, seq, line_sha256),
    CHECK ((run_id = '') <> (line_sha256 = '')),
    FOREIGN KEY (run_key) REFERENCES ktprog.run_identities (run_id)
);
CREATE TABLE ktprog.chips (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    run_id text NOT NULL,
    seq bigint NOT NULL CHECK (seq >= 0),
    line_sha256 text NOT NULL DEFAULT '',
    station text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    job_sha256 text NOT NULL,
    time_text text NOT NULL,
    time timestamptz NOT NULL,
    day date NOT NULL,
    chip bigint NOT NULL CHECK (chip >= 0),
    port text NOT NULL,
    type text NOT NULL CHECK (ktprog.fuse_count(type) IS NOT NULL),
    file text NOT NULL,
    file_sha256 text NOT NULL,
    checksum integer CHECK (checksum BETWEEN 0 AND 65535),
    outcome ktprog.outcome NOT NULL,
    result ktprog.result NOT NULL,
    failed_step ktprog.step,
    fuse_at_fault integer CHECK (fuse_at_fault >= 0 AND fuse_at_fault < ktprog.fuse_count(type)),
    correctable boolean,
    difference_count bigint
        CHECK (difference_count >= 0 AND difference_count <= ktprog.fuse_count(type)),
    verdict ktprog.verdict,
    partly_programmed boolean NOT NULL,
    differing_fuses integer[] NOT NULL
        CHECK (pg_catalog.cardinality(differing_fuses) <= ktprog.fuse_count(type)
               AND pg_catalog.array_position(differing_fuses, NULL) IS NULL
               AND coalesce(pg_catalog.array_ndims(differing_fuses), 1) = 1
               AND 0 <= ALL (differing_fuses) AND ktprog.fuse_count(type) > ALL (differing_fuses)),
    readback_checksum integer CHECK (readback_checksum BETWEEN 0 AND 65535),
    driver_version text NOT NULL,
    program_version text NOT NULL,
    seconds double precision NOT NULL CHECK (seconds >= 0 AND seconds < 'Infinity'),
    read_seconds double precision CHECK (read_seconds >= 0 AND read_seconds < 'Infinity'),
    blank_seconds double precision CHECK (blank_seconds >= 0 AND blank_seconds < 'Infinity'),
    program_seconds double precision
        CHECK (program_seconds >= 0 AND program_seconds < 'Infinity'),
    verify_seconds double precision CHECK (verify_seconds >= 0 AND verify_seconds < 'Infinity'),
    message text NOT NULL,
    run_key text GENERATED ALWAYS AS (NULLIF(run_id, '')) STORED,
    stored timestamptz NOT NULL DEFAULT pg_catalog.now(),
    UNIQUE (run_id, seq, line_sha256),
    CHECK ((run_id = '') <> (line_sha256 = '')),
    CHECK ((outcome = 'passed') = (result = 'ok')),
    FOREIGN KEY (run_key) REFERENCES ktprog.run_identities (run_id)
);
CREATE TABLE ktprog.port_changes (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    run_id text NOT NULL,
    seq bigint NOT NULL CHECK (seq >= 0),
    line_sha256 text NOT NULL DEFAULT '',
    station text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    job_sha256 text NOT NULL,
    time_text text NOT NULL,
    time timestamptz NOT NULL,
    day date NOT NULL,
    port text NOT NULL,
    state ktprog.port_state NOT NULL,
    stopped_by ktprog.stop_reason,
    message text NOT NULL,
    run_key text GENERATED ALWAYS AS (NULLIF(run_id, '')) STORED,
    stored timestamptz NOT NULL DEFAULT pg_catalog.now(),
    UNIQUE (run_id, seq, line_sha256),
    CHECK ((run_id = '') <> (line_sha256 = '')),
    FOREIGN KEY (run_key) REFERENCES ktprog.run_identities (run_id)
);
CREATE TABLE ktprog.run_ends (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    run_id text NOT NULL,
    seq bigint NOT NULL CHECK (seq >= 0),
    line_sha256 text NOT NULL DEFAULT '',
    station text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    job_sha256 text NOT NULL,
    time_text text NOT NULL,
    time timestamptz NOT NULL,
    day date NOT NULL,
    passed bigint NOT NULL CHECK (passed >= 0),
    failed bigint NOT NULL CHECK (failed >= 0),
    no_chip bigint NOT NULL CHECK (no_chip >= 0),
    not_judged bigint NOT NULL CHECK (not_judged >= 0),
    interrupted bigint NOT NULL CHECK (interrupted >= 0),
    chips bigint GENERATED ALWAYS AS (passed + failed + no_chip + not_judged) STORED,
    stopped_by ktprog.stop_reason NOT NULL,
    ports jsonb NOT NULL CHECK (pg_catalog.jsonb_typeof(ports) = 'array'),
    seconds double precision NOT NULL CHECK (seconds >= 0 AND seconds < 'Infinity'),
    run_key text GENERATED ALWAYS AS (NULLIF(run_id, '')) STORED,
    stored timestamptz NOT NULL DEFAULT pg_catalog.now(),
    UNIQUE (run_id, seq, line_sha256),
    CHECK ((run_id = '') <> (line_sha256 = '')),
    FOREIGN KEY (run_key) REFERENCES ktprog.run_identities (run_id)
);

-- The chips of a day of one run on one port, by what became of them. A failed chip keeps its
-- step and verdict ('' for a chip that did not fail); its file is its file_sha256, or its file
-- where it has none. The run's span: from the earliest start (a chip's instant less its seconds)
-- to the latest end, of the chips with a run id; a chip without one adds its seconds alone.
CREATE TABLE ktprog.chip_counts (
    day date NOT NULL,
    station text NOT NULL,
    port text NOT NULL,
    run_id text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    type text NOT NULL,
    file_key text NOT NULL,
    outcome ktprog.outcome NOT NULL,
    failed_step text NOT NULL,
    verdict text NOT NULL,
    interrupted boolean NOT NULL,
    chips bigint NOT NULL,
    least_file text COLLATE "C" NOT NULL,
    first_start double precision,
    last_end double precision,
    unrun_seconds double precision NOT NULL,
    last_chip bigint NOT NULL,
    PRIMARY KEY (day, station, port, run_id, operator_name, lot, job, type, file_key, outcome,
                 failed_step, verdict, interrupted)
);
-- The chips of an hour of the station's clock on one port.
CREATE TABLE ktprog.hour_counts (
    day date NOT NULL,
    hour smallint NOT NULL,
    station text NOT NULL,
    port text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    outcome ktprog.outcome NOT NULL,
    chips bigint NOT NULL,
    PRIMARY KEY (day, hour, station, port, operator_name, lot, outcome)
);
-- Chips by the bin of a duration (the chip's, step -1, or a step's: 0 read, 1 blank check,
-- 2 program, 3 verify); bin k holds the durations with floor(100 * log10(seconds)) = k, within
-- -300 and 599.
CREATE TABLE ktprog.duration_bins (
    day date NOT NULL,
    station text NOT NULL,
    port text NOT NULL,
    run_id text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    job text NOT NULL,
    type text NOT NULL,
    file_key text NOT NULL,
    step smallint NOT NULL,
    bin smallint NOT NULL,
    chips bigint NOT NULL,
    PRIMARY KEY (day, station, port, run_id, operator_name, lot, job, type, file_key, step, bin)
);
-- For each fuse of a type, the failed chips that had it at fault: each fuse of differing_fuses,
-- or the fuse_at_fault of a chip without the list.
CREATE TABLE ktprog.fuse_faults (
    day date NOT NULL,
    station text NOT NULL,
    operator_name text NOT NULL,
    lot text NOT NULL,
    type text NOT NULL,
    fuse integer NOT NULL,
    chips bigint NOT NULL,
    PRIMARY KEY (day, station, operator_name, lot, type, fuse)
);
-- Each port as its latest record (by the record's instant, then its sequence number) left it:
-- its run, its state and why it stopped, whether its run ended; its last chip; when a record of
-- it was last stored.
CREATE TABLE ktprog.port_states (
    station text NOT NULL,
    port text NOT NULL,
    run_id text NOT NULL,
    state ktprog.port_state NOT NULL,
    stopped_by ktprog.stop_reason,
    message text NOT NULL,
    changed timestamptz NOT NULL,
    changed_seq bigint NOT NULL,
    run_ended boolean NOT NULL,
    last_chip bigint,
    last_chip_time timestamptz,
    last_chip_seq bigint,
    last_stored timestamptz NOT NULL,
    PRIMARY KEY (station, port)
);

-- The bin of a duration as the report keeps durations (floor(100 * log10(seconds)) within -300
-- and 599); none for a duration that is not known (0 or none).
CREATE FUNCTION ktprog.duration_bin(seconds double precision) RETURNS smallint LANGUAGE sql
IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN $1 OPERATOR(pg_catalog.>) 0
                THEN least(599, greatest(-300, pg_catalog.floor(100 OPERATOR(pg_catalog.*)
                                                                pg_catalog.log($1))))::smallint
           END
$$;

-- A port's record: the port takes its state when the record is its latest.
CREATE FUNCTION ktprog.note_port(at_station text, at_port text, of_run text,
                                 new_state ktprog.port_state, why ktprog.stop_reason,
                                 said text, at_time timestamptz, at_seq bigint, chip bigint,
                                 ends_run boolean)
RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    INSERT INTO ktprog.port_states AS p (station, port, run_id, state, stopped_by, message,
                                         changed, changed_seq, run_ended, last_chip,
                                         last_chip_time, last_chip_seq, last_stored)
    VALUES (at_station, at_port, of_run, new_state, why, said, at_time, at_seq, ends_run, chip,
            CASE WHEN chip IS NULL THEN NULL ELSE at_time END,
            CASE WHEN chip IS NULL THEN NULL ELSE at_seq END, now())
    ON CONFLICT (station, port) DO UPDATE SET
        run_id = CASE WHEN (at_time, at_seq) > (p.changed, p.changed_seq) THEN of_run
                      ELSE p.run_id END,
        -- A port that stopped itself stays stopped when its run ends.
        state = CASE WHEN NOT (at_time, at_seq) > (p.changed, p.changed_seq) THEN p.state
                     WHEN ends_run AND p.run_id = of_run AND p.state = 'stopped' THEN p.state
                     ELSE new_state END,
        stopped_by = CASE WHEN (at_time, at_seq) > (p.changed, p.changed_seq) THEN why
                          ELSE p.stopped_by END,
        message = CASE WHEN (at_time, at_seq) > (p.changed, p.changed_seq) THEN said
                       ELSE p.message END,
        run_ended = CASE WHEN (at_time, at_seq) > (p.changed, p.changed_seq) THEN ends_run
                         ELSE p.run_ended END,
        changed = CASE WHEN (at_time, at_seq) > (p.changed, p.changed_seq) THEN at_time
                       ELSE p.changed END,
        changed_seq = CASE WHEN (at_time, at_seq) > (p.changed, p.changed_seq) THEN at_seq
                           ELSE p.changed_seq END,
        last_chip = CASE WHEN chip IS NOT NULL AND (p.last_chip IS NULL
                              OR (at_time, at_seq) > (p.last_chip_time, p.last_chip_seq))
                         THEN chip ELSE p.last_chip END,
        last_chip_seq = CASE WHEN chip IS NOT NULL AND (p.last_chip IS NULL
                              OR (at_time, at_seq) > (p.last_chip_time, p.last_chip_seq))
                             THEN at_seq ELSE p.last_chip_seq END,
        last_chip_time = CASE WHEN chip IS NOT NULL AND (p.last_chip IS NULL
                              OR (at_time, at_seq) > (p.last_chip_time, p.last_chip_seq))
                              THEN at_time ELSE p.last_chip_time END,
        last_stored = now();
END
$$;

CREATE FUNCTION ktprog.runs_stored() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM ktprog.note_port(n.station, p.port, n.run_id, 'running', NULL, '', n.time, n.seq,
                             NULL, false)
    FROM (SELECT * FROM new_runs ORDER BY time, seq) AS n, unnest(n.ports) AS p(port);
    PERFORM pg_notify('ktprog_line', 'runs');
    RETURN NULL;
END
$$;

CREATE FUNCTION ktprog.port_changes_stored() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM ktprog.note_port(n.station, n.port, n.run_id, n.state, n.stopped_by, n.message,
                             n.time, n.seq, NULL, false)
    FROM (SELECT * FROM new_port_changes ORDER BY time, seq) AS n;
    PERFORM pg_notify('ktprog_line', 'port_changes');
    RETURN NULL;
END
$$;

CREATE FUNCTION ktprog.run_ends_stored() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    PERFORM ktprog.note_port(n.station, p.port ->> 'port', n.run_id, 'done',
                             (p.port ->> 'stopped_by')::ktprog.stop_reason, '', n.time, n.seq,
                             NULL, true)
    FROM (SELECT * FROM new_run_ends ORDER BY time, seq) AS n,
         jsonb_array_elements(n.ports) AS p(port)
    WHERE jsonb_typeof(p.port -> 'port') = 'string';
    PERFORM pg_notify('ktprog_line', 'run_ends');
    RETURN NULL;
END
$$;

CREATE FUNCTION ktprog.chips_stored() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    INSERT INTO ktprog.chip_counts AS c
        (day, station, port, run_id, operator_name, lot, job, type, file_key, outcome,
         failed_step, verdict, interrupted, chips, least_file, first_start, last_end,
         unrun_seconds, last_chip)
    SELECT n.day, n.station, n.port, n.run_id, n.operator_name, n.lot, n.job, n.type,
           CASE WHEN n.file_sha256 = '' THEN n.file ELSE n.file_sha256 END, n.outcome,
           CASE WHEN n.outcome = 'failed' THEN coalesce(n.failed_step::text, '') ELSE '' END,
           CASE WHEN n.outcome = 'failed' THEN coalesce(n.verdict::text, 'not-judged')
                ELSE '' END,
           n.result = 'interrupted', count(*), min(n.file COLLATE "C"),
           min(extract(epoch FROM n.time)::float8 - n.seconds) FILTER (WHERE n.run_id <> ''),
           max(extract(epoch FROM n.time)::float8) FILTER (WHERE n.run_id <> ''),
           coalesce(sum(n.seconds) FILTER (WHERE n.run_id = ''), 0), max(n.id)
    FROM new_chips AS n
    GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13
    ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13
    ON CONFLICT (day, station, port, run_id, operator_name, lot, job, type, file_key, outcome,
                 failed_step, verdict, interrupted) DO UPDATE SET
        chips = c.chips + excluded.chips,
        least_file = least(c.least_file, excluded.least_file),
        first_start = least(c.first_start, excluded.first_start),
        last_end = greatest(c.last_end, excluded.last_end),
        unrun_seconds = c.unrun_seconds + excluded.unrun_seconds,
        last_chip = greatest(c.last_chip, excluded.last_chip);

    INSERT INTO ktprog.hour_counts AS h
        (day, hour, station, port, operator_name, lot, outcome, chips)
    SELECT n.day, substr(n.time_text, 12, 2)::smallint, n.station, n.port, n.operator_name,
           n.lot, n.outcome, count(*)
    FROM new_chips AS n
    GROUP BY 1, 2, 3, 4, 5, 6, 7
    ORDER BY 1, 2, 3, 4, 5, 6, 7
    ON CONFLICT (day, hour, station, port, operator_name, lot, outcome) DO UPDATE SET
        chips = h.chips + excluded.chips;

    -- The chips counted by the bins of their durations first, then each bin of each step.
    INSERT INTO ktprog.duration_bins AS b
        (day, station, port, run_id, operator_name, lot, job, type, file_key, step, bin, chips)
    SELECT g.day, g.station, g.port, g.run_id, g.operator_name, g.lot, g.job, g.type, g.file_key,
           d.step, d.bin, sum(g.chips)
    FROM (SELECT day, station, port, run_id, operator_name, lot, job, type,
                 CASE WHEN file_sha256 = '' THEN file ELSE file_sha256 END AS file_key,
                 ktprog.duration_bin(seconds) AS chip_bin,
                 ktprog.duration_bin(read_seconds) AS read_bin,
                 ktprog.duration_bin(blank_seconds) AS blank_bin,
                 ktprog.duration_bin(program_seconds) AS program_bin,
                 ktprog.duration_bin(verify_seconds) AS verify_bin, count(*) AS chips
          FROM new_chips
          GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14) AS g,
         LATERAL (VALUES (-1, g.chip_bin), (0, g.read_bin), (1, g.blank_bin),
                         (2, g.program_bin), (3, g.verify_bin)) AS d(step, bin)
    WHERE d.bin IS NOT NULL
    GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11
    ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11
    ON CONFLICT (day, station, port, run_id, operator_name, lot, job, type, file_key, step, bin)
        DO UPDATE SET chips = b.chips + excluded.chips;

    INSERT INTO ktprog.fuse_faults AS f (day, station, operator_name, lot, type, fuse, chips)
    SELECT n.day, n.station, n.operator_name, n.lot, n.type, x.fuse, count(*)
    FROM new_chips AS n,
         unnest(CASE WHEN cardinality(n.differing_fuses) > 0 THEN n.differing_fuses
                     WHEN n.fuse_at_fault IS NOT NULL THEN ARRAY[n.fuse_at_fault]
                     ELSE '{}'::integer[] END) AS x(fuse)
    WHERE n.outcome = 'failed'
    GROUP BY 1, 2, 3, 4, 5, 6
    ORDER BY 1, 2, 3, 4, 5, 6
    ON CONFLICT (day, station, operator_name, lot, type, fuse) DO UPDATE SET
        chips = f.chips + excluded.chips;

    -- Each port's latest chip: its latest instant found first, then the chip of it.
    PERFORM ktprog.note_port(n.station, n.port, n.run_id, 'running', NULL, '', n.time, n.seq,
                             n.id, false)
    FROM (SELECT DISTINCT ON (c.station, c.port) c.*
          FROM new_chips AS c
              JOIN (SELECT station, port, max(time) AS time FROM new_chips
                    GROUP BY station, port) AS l USING (station, port, time)
          ORDER BY c.station, c.port, c.seq DESC, c.id DESC) AS n;
    PERFORM pg_notify('ktprog_line', 'chips');
    RETURN NULL;
END
$$;

CREATE TRIGGER runs_stored AFTER INSERT ON ktprog.runs REFERENCING NEW TABLE AS new_runs
    FOR EACH STATEMENT EXECUTE FUNCTION ktprog.runs_stored();
CREATE TRIGGER chips_stored AFTER INSERT ON ktprog.chips REFERENCING NEW TABLE AS new_chips
    FOR EACH STATEMENT EXECUTE FUNCTION ktprog.chips_stored();
CREATE TRIGGER port_changes_stored AFTER INSERT ON ktprog.port_changes
    REFERENCING NEW TABLE AS new_port_changes
    FOR EACH STATEMENT EXECUTE FUNCTION ktprog.port_changes_stored();
CREATE TRIGGER run_ends_stored AFTER INSERT ON ktprog.run_ends
    REFERENCING NEW TABLE AS new_run_ends
    FOR EACH STATEMENT EXECUTE FUNCTION ktprog.run_ends_stored();

-- The records of the tables before. Each run's identity is that of its first record.
INSERT INTO ktprog.run_identities (run_id, station, operator_name, lot, job, job_sha256)
SELECT DISTINCT ON (run_id) run_id, station, operator_name, lot, job, job_sha256
FROM (SELECT run_id, seq, 0 AS kind, station, operator_name, lot, job, job_sha256
      FROM ktprog.runs_2
      UNION ALL
      SELECT run_id, seq, 1, station, operator_name, lot, job, job_sha256 FROM ktprog.chips_2
      UNION ALL
      SELECT run_id, seq, 2, station, operator_name, lot, job, job_sha256
      FROM ktprog.run_ends_2) AS r
WHERE run_id <> ''
ORDER BY run_id, seq, kind;

CREATE TEMPORARY TABLE judged_2 ON COMMIT DROP AS
SELECT 'runs' AS table_name, pg_catalog.to_jsonb(o) AS row_data, o.id, CASE
    WHEN o.time IS NULL OR o.day !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
        THEN 'its time is no instant'
    WHEN o.seq < 0 OR o.rate < 0 OR o.checksum NOT BETWEEN 0 AND 65535
      OR pg_catalog.array_position(o.ports, NULL) IS NOT NULL
        THEN 'a count, checksum or port is not one'
    WHEN (o.run_id = '') = (o.line_sha256 = '') THEN 'its key is neither a run''s nor a line''s'
    END AS why
FROM ktprog.runs_2 AS o
UNION ALL
SELECT 'chips', pg_catalog.to_jsonb(o), o.id, CASE
    WHEN o.time IS NULL OR o.day !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
        THEN 'its time is no instant'
    WHEN o.result NOT IN ('ok', 'link-failure', 'device-failure', 'interrupted')
      OR o.failed_step NOT IN ('read', 'blank', 'program', 'verify')
      OR o.verdict NOT IN ('not-judged', 'already-programmed', 'can-be-completed',
                           'cannot-be-corrected', 'no-chip')
        THEN 'an unknown result, step or verdict'
    WHEN (o.outcome = 'passed') <> (o.result = 'ok')
        THEN 'the outcome "' || o.outcome || '" contradicts the result "' || o.result || '"'
    WHEN ktprog.fuse_count(o.type) IS NULL
        THEN 'its type "' || o.type || '" is not in the catalogue'
    WHEN o.fuse_at_fault NOT BETWEEN 0 AND ktprog.fuse_count(o.type) - 1
      OR o.difference_count NOT BETWEEN 0 AND ktprog.fuse_count(o.type)
      OR pg_catalog.cardinality(o.differing_fuses) > ktprog.fuse_count(o.type)
      OR pg_catalog.array_position(o.differing_fuses, NULL) IS NOT NULL
      OR coalesce(pg_catalog.array_ndims(o.differing_fuses), 1) <> 1
      OR NOT (0 <= ALL (o.differing_fuses) AND ktprog.fuse_count(o.type) > ALL (o.differing_fuses))
        THEN 'its fuses are not those of ' || o.type
    WHEN NOT (o.seconds >= 0 AND o.seconds < 'Infinity')
      OR NOT coalesce(o.read_seconds >= 0 AND o.read_seconds < 'Infinity', true)
      OR NOT coalesce(o.blank_seconds >= 0 AND o.blank_seconds < 'Infinity', true)
      OR NOT coalesce(o.program_seconds >= 0 AND o.program_seconds < 'Infinity', true)
      OR NOT coalesce(o.verify_seconds >= 0 AND o.verify_seconds < 'Infinity', true)
        THEN 'a duration is not a finite number of at least 0'
    WHEN o.seq < 0 OR o.chip < 0 OR o.checksum NOT BETWEEN 0 AND 65535
      OR o.readback_checksum NOT BETWEEN 0 AND 65535
        THEN 'a count or checksum is not one'
    WHEN (o.run_id = '') = (o.line_sha256 = '') THEN 'its key is neither a run''s nor a line''s'
    END
FROM ktprog.chips_2 AS o
UNION ALL
SELECT 'run_ends', pg_catalog.to_jsonb(o), o.id, CASE
    WHEN o.time IS NULL OR o.day !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
        THEN 'its time is no instant'
    WHEN o.stopped_by NOT IN ('count', 'q', 'end of input', 'signal', 'link failure',
                              'failures in a row', 'log error')
        THEN 'an unknown reason to stop'
    WHEN pg_catalog.jsonb_typeof(o.ports) <> 'array' THEN '"ports" is not a list'
    WHEN o.seq < 0 OR o.passed < 0 OR o.failed < 0 OR o.no_chip < 0 OR o.not_judged < 0
      OR o.interrupted < 0
        THEN 'a count is negative'
    WHEN NOT (o.seconds >= 0 AND o.seconds < 'Infinity')
        THEN 'a duration is not a finite number of at least 0'
    WHEN (o.run_id = '') = (o.line_sha256 = '') THEN 'its key is neither a run''s nor a line''s'
    END
FROM ktprog.run_ends_2 AS o;

INSERT INTO ktprog.refused_rows (table_name, row_data, why)
SELECT table_name, row_data, why FROM pg_temp.judged_2 WHERE why IS NOT NULL ORDER BY table_name, id;

INSERT INTO ktprog.runs (id, run_id, seq, line_sha256, station, operator_name, lot, job,
                         job_sha256, time_text, time, day, file, file_sha256, checksum, type,
                         ports, rate, program_version, stored)
OVERRIDING SYSTEM VALUE
SELECT o.id, o.run_id, o.seq, o.line_sha256, o.station, o.operator_name, o.lot, o.job,
       o.job_sha256, o.time_text, o.time, o.day::date, o.file, o.file_sha256, o.checksum, o.type,
       o.ports, o.rate, o.program_version, o.stored
FROM ktprog.runs_2 AS o JOIN pg_temp.judged_2 AS j ON j.table_name = 'runs' AND j.id = o.id
WHERE j.why IS NULL ORDER BY o.id;

INSERT INTO ktprog.chips (id, run_id, seq, line_sha256, station, operator_name, lot, job,
                          job_sha256, time_text, time, day, chip, port, type, file,
                          file_sha256, checksum, outcome, result, failed_step, fuse_at_fault,
                          correctable, difference_count, verdict, partly_programmed,
                          differing_fuses, readback_checksum, driver_version, program_version,
                          seconds, read_seconds, blank_seconds, program_seconds,
                          verify_seconds, message, stored)
OVERRIDING SYSTEM VALUE
SELECT o.id, o.run_id, o.seq, o.line_sha256, o.station, o.operator_name, o.lot, o.job,
       o.job_sha256, o.time_text, o.time, o.day::date, o.chip, o.port, o.type, o.file, o.file_sha256, o.checksum, o.outcome::ktprog.outcome, o.result::ktprog.result,
       o.failed_step::ktprog.step,
       CASE WHEN o.outcome = 'no-chip' THEN NULL ELSE o.fuse_at_fault END, o.correctable,
       o.difference_count, o.verdict::ktprog.verdict, o.partly_programmed, o.differing_fuses,
       o.readback_checksum, o.driver_version, o.program_version, o.seconds, o.read_seconds,
       o.blank_seconds, o.program_seconds, o.verify_seconds, o.message, o.stored
FROM ktprog.chips_2 AS o JOIN pg_temp.judged_2 AS j ON j.table_name = 'chips' AND j.id = o.id
WHERE j.why IS NULL ORDER BY o.id;

INSERT INTO ktprog.run_ends (id, run_id, seq, line_sha256, station, operator_name, lot, job,
                             job_sha256, time_text, time, day, passed, failed, no_chip,
                             not_judged, interrupted, stopped_by, ports, seconds, stored)
OVERRIDING SYSTEM VALUE
SELECT o.id, o.run_id, o.seq, o.line_sha256, o.station, o.operator_name, o.lot, o.job,
       o.job_sha256, o.time_text, o.time, o.day::date, o.passed, o.failed, o.no_chip,
       o.not_judged, o.interrupted, o.stopped_by::ktprog.stop_reason, o.ports, o.seconds,
       o.stored
FROM ktprog.run_ends_2 AS o JOIN pg_temp.judged_2 AS j ON j.table_name = 'run_ends' AND j.id = o.id
WHERE j.why IS NULL ORDER BY o.id;

SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence('ktprog.runs', 'id'),
                         (SELECT coalesce(max(id), 0) + 1 FROM ktprog.runs_2), false);
SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence('ktprog.chips', 'id'),
                         (SELECT coalesce(max(id), 0) + 1 FROM ktprog.chips_2), false);
SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence('ktprog.run_ends', 'id'),
                         (SELECT coalesce(max(id), 0) + 1 FROM ktprog.run_ends_2), false);
DROP TABLE ktprog.runs_2, ktprog.chips_2, ktprog.run_ends_2;

-- What the page and the report look up beside the rollups: the day's failures newest first, the
-- chips in a range of instants, the runs started on a day.
CREATE INDEX chips_failures ON ktprog.chips (day, time DESC, id DESC) WHERE outcome <> 'passed';
CREATE INDEX chips_time ON ktprog.chips (time);
CREATE INDEX runs_day ON ktprog.runs (day);
)SQL";

// Step n of the schema.
const char* Step(int n) {
    // The number of a step is also the version a store records once it has run, so the numbers
    // must stay 1, 2, 3 and so on without a gap. A store that recorded a step is not given it
    // again, so a script that stores have already run reaches none of them when it is edited. A
    // change to the schema needs a case of its own at the end, with SCHEMA_VERSION raised to
    // match.
    switch (n) {
        // Needs the schema ktprog, which InitSchema makes before any step. The tables are made
        // with a plain CREATE TABLE, so a second run would fail on the names; the recorded version
        // is what keeps it from being run twice.
        case 1:
            // A record's key here is (run_id, seq, line_sha256). Two records of run R with
            // sequence number 5 and an empty hash collide, so the second is not stored, while
            // records without a run id share the empty run_id and are told apart by the hash of
            // their line. The column `time` may still be null here and `day` is any text; step 4
            // is where both become strict.
            return RECORDS;
        // Comes after the tables because its indexes and triggers name them. Step 4 removes both
        // again: dropping tell_line with CASCADE takes the three triggers along, and the indexes
        // go with the old tables. A store upgraded from 1 to 4 in one go still passes through this
        // step, since step 4 drops tell_line without IF EXISTS and would fail if it were not
        // there.
        case 2:
            // The triggers fire once for each INSERT statement, not for each row, and also when
            // the statement stored no row. PostgreSQL delivers a notification at commit and folds
            // equal ones of a transaction into one, so a listener hears of records once it can
            // read them, with the table's name as the payload. Step 4's own trigger functions keep
            // the channel ktprog_line, so whoever listens need not change with the schema.
            return LOOKUPS;
        // Prepares what step 4 builds on and moves no records itself: run_identities and
        // refused_rows stay empty until that step fills them. InitSchema follows this step with
        // KnowTypes, as the script does not hold fuse_count.
        case 3:
            // An enum takes only the words listed, and a cast of any other word raises an error
            // that would end the transaction; that is why step 4 judges the old rows' words before
            // it casts them. A word added to the log later needs a step that adds it to its type.
            // The identity table refuses an empty run_id, and in step 4 a record without a run has
            // a null run_key (NULLIF turns '' into null), so its foreign key is not checked.
            return WORDS;
        // The order inside this script matters. The old tables are renamed to free their names,
        // the new tables and their triggers are made, and only then are the records copied, so
        // that the counts are filled by the same triggers that serve later inserts. Run identities
        // go in before the records whose run_key refers to them. The index chips_time is made last
        // because index names are unique within a schema, and step 2's index holds that name until
        // chips_2 is dropped.
        case 4:
            // Each old row gets a `why` from the first test that is true; a row without one is
            // moved, the others go to refused_rows as JSON. A test that yields null does not count
            // as true, so a missing checksum is no reason to refuse. NaN sorts above Infinity in
            // PostgreSQL, so "< 'Infinity'" refuses it as well. Moved rows keep their ids, and the
            // sequence goes on after the highest old id, refused rows included: with 41 as the
            // highest the next is 42, with no rows it is 1.
            return TYPED_RECORDS;
    }
    // Reached for a number without a case. The loop in InitSchema stops at SCHEMA_VERSION, so this
    // happens only if that constant is raised before the new step has its case here, and the null
    // would then go straight to exec.
    return nullptr;
}

// ktprog.fuse_count(type): each type of the catalogue with its fuse count, none for a name it
// does not know. Immutable (a type's fuses never change; a later catalogue only adds types), so
// that the tables' checks take it as they take a constant; its comparisons name their operator,
// so that no search path changes what it says.
void KnowTypes(pqxx::transaction_base& t, const Catalogue& catalogue) {
    // Collects one WHEN branch for each type, such as " WHEN $1 OPERATOR(pg_catalog.=) 'NAME' THEN
    // 2048" for a type NAME of 2048 fuses. Every branch begins with a space, so the first can
    // follow the word CASE directly. The catalogue must hold at least one type, as SQL does not
    // accept a CASE without a WHEN.
    std::string cases;
    // The manufacturer does not go into the function: a chip's row holds only the type's name. If
    // two manufacturers had a type of the same name, the branch written first would answer for
    // both, because CASE stops at its first match. The name goes through quote, which adds the
    // quotation marks and doubles any inside it.
    for (const Manufacturer& m : catalogue.manufacturers)
        for (const DeviceType& type : m.types)
            cases += " WHEN $1 OPERATOR(pg_catalog.=) " + t.quote(std::string(type.name)) +
                     " THEN " + std::to_string(type.TotalFuses());
    // Replaced in place and not dropped, because the CHECKs of ktprog.chips depend on the function
    // and PostgreSQL would refuse the DROP. Replacing it does not check the stored rows again; the
    // new counts hold for rows written from then on. Without an ELSE an unknown name gives null,
    // and a CHECK that comes out null passes, which is why the column `type` has its own test for
    // IS NOT NULL: it alone turns an unknown type away, as the comparisons of fuses would let it
    // through.
    t.exec(
        "CREATE OR REPLACE FUNCTION ktprog.fuse_count(type text) RETURNS integer LANGUAGE sql "
        "IMMUTABLE PARALLEL SAFE AS $$ SELECT CASE" +
        cases + " END $$");
}

}  // namespace

// Runs the steps after the store's version up to `upTo`, or up to SCHEMA_VERSION if that is lower.
// With four steps known, a new store and `upTo` 2 ends at version 2, and a later call with 4 runs
// steps 3 and 4. It never goes back: an `upTo` below the store's version runs no step. Failures, a
// refused connection among them, come back as text in `problem`, so a caller has to look there
// before it relies on `to`.
SchemaChange InitSchema(const StoreAddress& address, int upTo) {
    SchemaChange change;
    // Connecting is inside the try as well, so a server that cannot be reached is reported in the
    // same way as a step that fails.
    try {
        // Declared before the transaction so that it is destroyed after it: on an early return or
        // an exception the transaction can still roll back over an open connection.
        std::unique_ptr<Connection> c = Connect(address);
        // One transaction holds all the steps, which works because PostgreSQL can roll back
        // changes to tables, types and functions. If step 4 fails in an upgrade from version 1,
        // steps 2 and 3 are undone with it and the store is still at 1. It also means that readers
        // do not see the tables while they are renamed and filled.
        pqxx::work t(*c);
        // Comes before everything else, even the IF NOT EXISTS statements, since two sessions that
        // run those at the same moment can still collide on the name. A second caller waits here
        // until the first one's transaction ends. Under PostgreSQL's default isolation each
        // statement sees what was committed before it began, so the version read below is then the
        // one the first caller left, and its steps are not run again. The lock belongs to the
        // transaction and needs no unlock on any path.
        t.exec_params("SELECT pg_advisory_xact_lock($1)", SCHEMA_LOCK);
        // The steps put their tables, types and functions in this schema by its full name and do
        // not make it themselves. On a store that exists already this changes nothing.
        t.exec("CREATE SCHEMA IF NOT EXISTS ktprog");
        // Holds a row for each step applied, not a single number that is overwritten, so it also
        // tells when each step was run. The primary key is a second guard: a step recorded twice
        // would fail and take the whole transaction with it. The table is outside the numbered
        // steps because it has to be there before the version can be asked for, on a new database
        // too.
        t.exec(
            "CREATE TABLE IF NOT EXISTS ktprog.schema_version (version integer PRIMARY KEY, "
            "applied timestamptz NOT NULL DEFAULT now())");
        // Read only now that the lock is held; a version read earlier could be out of date by the
        // time the steps run. The loop takes it as the last step applied, so a new store has to
        // give 0 for step 1 to be run. Setting `to` as well lets the early return below report a
        // store left where it was.
        change.from = change.to = SchemaVersionOf(t);
        // A store of a higher version was made by a later ktprog, with steps this program does not
        // know. With a SCHEMA_VERSION of 4, a store at 5 is turned away here, while one at 4 goes
        // on and only has its types written again.
        if (change.from > SCHEMA_VERSION) {
            change.problem = SchemaProblem(address, change.from);
            // Leaves without a commit, so the transaction is rolled back as it goes out of scope
            // and the lock is released with it. Returning before KnowTypes matters too: this
            // program's catalogue may know fewer types than the later one, and writing it would
            // take their fuse counts out of the store.
            return change;
        }
        // Starts at the step after the last one applied and is held by both limits. From 2 with
        // `upTo` 3 it runs step 3 alone; from 0 with `upTo` 9 and four steps known it runs 1 to 4;
        // from 4 it runs none. The steps have to go in order, since each one works on what those
        // before it left.
        for (int step = change.from + 1; step <= upTo && step <= SCHEMA_VERSION; ++step) {
            // A script holds many statements, function bodies among them, and goes to the server
            // as one string. That is possible with exec, which sends no parameters; exec_params
            // takes a single statement only. An error in any of the statements throws, and those
            // after it are not run.
            t.exec(Step(step));
            // Written in the same transaction as the step, so the version and the tables cannot
            // disagree: either both are kept or neither is.
            t.exec_params("INSERT INTO ktprog.schema_version (version) VALUES ($1)", step);
            // Has to happen between steps 3 and 4, not after the loop: the CHECKs in step 4's
            // chips table call ktprog.fuse_count, and the same script uses it to judge the old
            // chips, so it would fail on a function that does not exist yet. A store that was
            // already at step 3 or later does not pass here and has its function renewed after the
            // loop.
            if (step == FUSE_COUNT_STEP) KnowTypes(t, builtInCatalogue);
        }
        // A later ktprog's catalogue may know more types.
        if (std::min(upTo, SCHEMA_VERSION) >= FUSE_COUNT_STEP && change.from >= FUSE_COUNT_STEP)
            KnowTypes(t, builtInCatalogue);
        // Makes the tables, the version rows and the types visible to other sessions all at once,
        // and lets the next waiting caller past the lock. The temporary table judged_2 of step 4
        // is dropped here too.
        t.commit();
        // Set only after the commit has succeeded, so that `to` does not name a version that was
        // rolled back. The inner min is the last step that could be run, and the max keeps the
        // store's own version when `upTo` is lower: from 4 with `upTo` 2 gives 4, from 1 with
        // `upTo` 9 and four steps known gives 4.
        change.to = std::max(change.from, std::min(upTo, SCHEMA_VERSION));
    } catch (const std::exception& e) {
        // By the time this runs, the transaction and the connection have been destroyed in leaving
        // the try block, so the steps are already rolled back. The errors libpqxx throws derive
        // from std::exception, as do those of the standard library, so both end up here.
        change.problem = Problem(address, e);
        // Keeps the two versions equal wherever the error came from. Before the version was read,
        // both are still what a new SchemaChange holds and say nothing about the store, so after a
        // failure `from` should not be taken for its version.
        change.to = change.from;
    }
    // Equal versions with no problem mean that no step was due. The fuse counts may have been
    // written anew even so, when the store was at step 3 or later and `upTo` reached that far.
    return change;
}

}  // namespace store
