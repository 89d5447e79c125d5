// The records of a production run, as its log keeps them (one JSON object a line) and as the
// store and the report take them: a run's start, one record per chip, one whenever a port
// changes state, the run's end. Each kind's fields are declared once below, each with its kind
// (line/record_fields.h), its JSON key and its column in the store; the structs, the log's writer
// and reader, and the store's table, insert and row reader all follow from that declaration, so
// that what `run` writes is what `report`, the store and the live page read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "line/record_fields.h"
#include "outcomes/outcomes.h"

namespace line {

// The declaration: X(member, kind, "JSON key", "column", need) for each field, in the order the
// log writes them. A field's column is its column in the store's table of the record's kind.

// What every record of a run carries: which run, which record of it, who ran it, where, for which
// lot and job. A record is stored once whatever is retried: (run_id, seq) is its key. A run id is
// 32 hexadecimal digits, unique across stations (empty in the first logs); seq is 0 for the run's
// start, then one more for each record. The names are empty when not given; job_sha256 is that of
// the job file's bytes.
#define LINE_IDENTITY_FIELDS(X)                                  \
    X(runId, Text, "run_id", "run_id", Optional)                 \
    X(sequence, Count, "seq", "seq", Optional)                   \
    X(station, Name, "station", "station", Optional)             \
    X(operatorName, Name, "operator", "operator_name", Optional) \
    X(lot, Name, "lot", "lot", Optional)                         \
    X(job, Name, "job", "job", Optional)                         \
    X(jobSha256, Name, "job_sha256", "job_sha256", Optional)

// The run's first record, once its ports are up: the JEDEC file (absolute path), the map's fuse
// checksum, the device type's name, the ports (device paths, in the order given), the rate.
#define LINE_RUN_START_FIELDS(X)                                \
    X(time, Time, "time", "time_text", Required)                \
    X(file, Text, "file", "file", Optional)                     \
    X(fileSha256, Text, "file_sha256", "file_sha256", Optional) \
    X(checksum, Checksum, "checksum", "checksum", Optional)     \
    X(type, Text, "type", "type", Optional)                     \
    X(ports, PortList, "ports", "ports", Optional)              \
    X(rate, Count, "rate", "rate", Optional)                    \
    X(programVersion, Text, "program_version", "program_version", Optional)

// One chip, at its end: a number unique within the run across its ports, the device path of its
// programmer's port, its outcome and its result (as a command's exit code), the step that failed,
// the fuse at fault, whether a blank check or verify judged it correctable against the map and how
// many fuses differed, its verdict, every fuse that differed, the checksum read back, the
// programmer's driver ("V2.40"), the chip's seconds in all and each step's, and why it did not
// pass, as the error stream said it.
#define LINE_CHIP_FIELDS(X)                                                             \
    X(time, Time, "time", "time_text", Required)                                        \
    X(chip, Count, "chip", "chip", Required)                                            \
    X(port, Text, "port", "port", Required)                                             \
    X(type, TypeName, "type", "type", Required)                                         \
    X(file, Text, "file", "file", Required)                                             \
    X(fileSha256, Text, "file_sha256", "file_sha256", Optional)                         \
    X(checksum, Checksum, "checksum", "checksum", Optional)                             \
    X(outcome, Outcome, "outcome", "outcome", Optional)                                 \
    X(exitCode, Result, "result", "result", Required)                                   \
    X(failedStep, Step, "failed_step", "failed_step", Optional)                         \
    X(fuseAtFault, Fuse, "fuse_at_fault", "fuse_at_fault", Optional)                    \
    X(correctable, OptionalFlag, "correctable", "correctable", Optional)                \
    X(differenceCount, OptionalCount, "difference_count", "difference_count", Optional) \
    X(verdict, ChipVerdict, "verdict", "verdict", Optional)                             \
    X(partlyProgrammed, Flag, "partly_programmed", "partly_programmed", Optional)       \
    X(differingFuses, FuseList, "differing_fuses", "differing_fuses", Optional)         \
    X(readbackChecksum, Checksum, "readback_checksum", "readback_checksum", Optional)   \
    X(driverVersion, TextOrNull, "driver_version", "driver_version", Optional)          \
    X(programVersion, Text, "program_version", "program_version", Optional)             \
    X(seconds, Seconds, "seconds", "seconds", Optional)                                 \
    X(stepSeconds, StepSeconds, "step_seconds", "step_seconds", Optional)               \
    X(message, Text, "message", "message", Optional)

// A port's change of state, the moment it changes: which port, what it does now, why it stopped,
// and what the operator was told.
#define LINE_PORT_FIELDS(X)                                          \
    X(time, Time, "time", "time_text", Required)                     \
    X(port, Text, "port", "port", Required)                          \
    X(state, State, "state", "state", Required)                      \
    X(stoppedBy, OptionalStop, "stopped_by", "stopped_by", Optional) \
    X(message, Text, "message", "message", Optional)

// The run's last record, also when a signal ended it: the tally over all ports, why it stopped,
// each port's tally and stop, and the seconds from the first chip's prompt to the end.
#define LINE_RUN_END_FIELDS(X)                               \
    X(time, Time, "time", "time_text", Required)             \
    X(tally, Counts, "tally", "tally", Optional)             \
    X(stoppedBy, Stop, "stopped_by", "stopped_by", Required) \
    X(ports, PortEnds, "ports", "ports", Optional)           \
    X(seconds, Seconds, "seconds", "seconds", Optional)

#define LINE_MEMBER(member, kind, key, column, need) \
    field::kind::Value member = field::None<field::kind>();

struct RunIdentity {
    LINE_IDENTITY_FIELDS(LINE_MEMBER)
    bool operator==(const RunIdentity&) const = default;
};

struct RunStartRecord {
    RunIdentity id;
    LINE_RUN_START_FIELDS(LINE_MEMBER)
    bool operator==(const RunStartRecord&) const = default;
};

struct ChipRecord {
    RunIdentity id;
    LINE_CHIP_FIELDS(LINE_MEMBER)
    bool operator==(const ChipRecord&) const = default;
};

struct PortRecord {
    RunIdentity id;
    LINE_PORT_FIELDS(LINE_MEMBER)
    bool operator==(const PortRecord&) const = default;
};

struct RunEndRecord {
    using Port = PortEnd;
    RunIdentity id;
    LINE_RUN_END_FIELDS(LINE_MEMBER)
    bool operator==(const RunEndRecord&) const = default;
};

#undef LINE_MEMBER

using LogRecord = std::variant<RunStartRecord, ChipRecord, PortRecord, RunEndRecord>;

// A field as the declaration names it.
struct FieldName {
    const char* key;     // in the log
    const char* column;  // in the store
    Need need;
};

// Each kind of record: its event (what the log calls it), its table in the store, and its fields.
// Visit calls f(kind, value, name) for each field of the record `r` in the declared order, the
// identity's first; `kind` is a value of the field's kind (field::Text{}, ...).
template <typename Record>
struct RecordKind;

#define LINE_VISIT(member, kind, key, column, need) \
    f(field::kind{}, r.member, FieldName{key, column, Need::need});

template <>
struct RecordKind<RunIdentity> {
    template <typename R, typename F>
    static void Visit(R& r, F&& f) {
        LINE_IDENTITY_FIELDS(LINE_VISIT)
    }
};

#define LINE_RECORD_KIND(Record, event, table, FIELDS)   \
    template <>                                          \
    struct RecordKind<Record> {                          \
        static constexpr std::string_view EVENT = event; \
        static constexpr std::string_view TABLE = table; \
        template <typename R, typename F>                \
        static void Visit(R& r, F&& f) {                 \
            FIELDS(LINE_VISIT)                           \
        }                                                \
    };

LINE_RECORD_KIND(RunStartRecord, "run-start", "runs", LINE_RUN_START_FIELDS)
LINE_RECORD_KIND(ChipRecord, "chip", "chips", LINE_CHIP_FIELDS)
LINE_RECORD_KIND(PortRecord, "port", "port_changes", LINE_PORT_FIELDS)
LINE_RECORD_KIND(RunEndRecord, "run-end", "run_ends", LINE_RUN_END_FIELDS)

#undef LINE_RECORD_KIND
#undef LINE_VISIT

// Every field of a record, its identity's first (see RecordKind::Visit).
template <typename Record, typename F>
void VisitFields(Record& record, F&& f) {
    RecordKind<RunIdentity>::Visit(record.id, f);
    RecordKind<std::remove_const_t<Record>>::Visit(record, f);
}

// The JSON key of a chip record's field, for a result that says the same of a chip in its own
// form: ChipKey<&ChipRecord::fuseAtFault>() is the key the log writes the fuse at fault under.
template <auto Member>
constexpr const char* ChipKey() {
    const char* found = nullptr;
#define LINE_KEY_OF(member, kind, key, column, need)                               \
    if constexpr (std::is_same_v<decltype(Member), decltype(&ChipRecord::member)>) \
        if (Member == &ChipRecord::member) found = key;
    LINE_CHIP_FIELDS(LINE_KEY_OF)
#undef LINE_KEY_OF
    return found;
}

// "count", "q", "end of input", "signal", "link failure", "failures in a row", "log error".
const char* StopReasonWord(StopReason reason);
std::optional<StopReason> StopReasonFromWord(std::string_view word);
// "running", "waiting", "back", "stopped", "done".
const char* PortStateWord(PortState state);
std::optional<PortState> PortStateFromWord(std::string_view word);

// What a command's result word stands for as an exit code ("interrupted": 128); none for a word
// that is no chip's result.
std::optional<int> ExitCodeOfResult(std::string_view word);

// A record of a run's identity (for a record of any kind).
const RunIdentity& IdentityOf(const LogRecord& record);
// The event of a record: "run-start", "chip", "port", "run-end".
std::string_view EventOf(const LogRecord& record);

// Each record as one JSON object on one line, without its end. Text that is not valid UTF-8 (a
// file name) is written with replacement characters.
std::string ToJsonLine(const RunStartRecord& record);
std::string ToJsonLine(const ChipRecord& record);
std::string ToJsonLine(const PortRecord& record);
std::string ToJsonLine(const RunEndRecord& record);
std::string ToJsonLine(const LogRecord& record);

// A field as the log writes its value, for a message ("\"failed\"", "9.5", "null").
std::string FieldJson(const LogRecord& record, std::string_view key);
// The keys of the fields in which two records of the same kind differ, in the declared order.
std::vector<std::string_view> DifferingFields(const LogRecord& a, const LogRecord& b);

}  // namespace line
