// The records of a production run, as its log keeps them (one JSON object a line) and as the
// store and the report take them: a run's start, one record per chip, the run's end. Each kind is
// one type with one writer and one reader, so that what `run` writes is what `report`, the store
// and the live page read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "outcomes/outcomes.h"

namespace line {

// Why a run, or one port of it, stopped taking chips.
enum class StopReason : uint8_t {
    Count,           // the --count was reached
    Quit,            // the operator typed q
    EndOfInput,      // the operator's input ended
    Signal,          // SIGINT, SIGTERM or SIGHUP
    LinkFailure,     // no programmer could be brought up (again)
    FailuresInARow,  // --stop-after-failures
    LogError,        // a record could not be written to the log
};
// "count", "q", "end of input", "signal", "link failure", "failures in a row", "log error".
const char* StopReasonWord(StopReason reason);
std::optional<StopReason> StopReasonFromWord(std::string_view word);

// Chips counted by outcome. Yield is passed over judged chips (passed + failed); empty sockets
// and chips not judged are counted beside it.
struct Tally {
    long passed = 0, failed = 0, noChip = 0, notJudged = 0;
    long interrupted = 0;  // of the chips not judged: those the user's interrupt ended

    long Chips() const { return passed + failed + noChip + notJudged; }
    long Judged() const { return passed + failed; }
    // Per cent of the judged chips that passed; 0 when none was judged.
    double Yield() const { return Judged() ? 100.0 * static_cast<double>(passed) / Judged() : 0; }
    void Count(ChipOutcome outcome, bool wasInterrupted = false);
    Tally& operator+=(const Tally& other);
};

// What every record of a run carries: which run, which record of it, who ran it, where, for
// which lot and job. A record is stored once whatever is retried: (runId, sequence) is its key.
struct RunIdentity {
    std::string runId;    // unique across stations: 32 hexadecimal digits
    long sequence = 0;    // 0 for the run's start, then one more for each record
    std::string station;  // --station; empty: not given
    std::string operatorName, lot;
    std::string job;        // the job file's name, empty without one
    std::string jobSha256;  // of the job file's bytes
};

// The run's first record, once its ports are up.
struct RunStartRecord {
    RunIdentity id;
    std::string time;  // local time, ISO 8601 with the offset: "2026-03-01T14:03:22+01:00"
    std::string file;  // the JEDEC file, absolute path
    std::string fileSha256;
    std::optional<uint16_t> checksum;  // the map's fuse checksum
    std::string type;                  // the device type's name
    std::vector<std::string> ports;    // device paths, in the order given
    long rate = 0;
    std::string programVersion;
};

// One chip.
struct ChipRecord {
    RunIdentity id;
    std::string time;  // at its end
    long chip = 0;     // unique within the run, across its ports
    std::string port;  // the device path of its programmer's port
    std::string type, file, fileSha256;
    std::optional<uint16_t> checksum;
    ChipOutcome outcome = ChipOutcome::NotJudged;
    // As a command's exit code: 0 passed, 1 link, 2 chip, 128+n interrupted; "ok",
    // "link-failure", "device-failure", "interrupted" in the log.
    int exitCode = 0;
    std::optional<StepKind> failedStep;
    long fuseAtFault = -1;
    std::optional<bool> correctable;       // a blank check or verify judged against the map
    std::optional<long> differenceCount;   // a blank check or verify that failed
    Verdict verdict = Verdict::NotJudged;  // a chip that did not pass
    bool partlyProgrammed = false;
    std::vector<uint16_t> differingFuses;  // every fuse that differed
    std::optional<uint16_t> readbackChecksum;
    std::string driverVersion;  // "V2.40"; empty: unknown
    std::string programVersion;
    double seconds = 0;  // the chip's steps in all
    // Each step that ran, with its seconds, in order.
    std::vector<std::pair<StepKind, double>> stepSeconds;
    std::string message;  // why it did not pass, as the error stream said it
};

// The run's last record, also when a signal ended it.
struct RunEndRecord {
    RunIdentity id;
    std::string time;
    Tally tally;  // over all ports
    StopReason stoppedBy = StopReason::EndOfInput;
    struct Port {
        std::string port;
        Tally tally;
        StopReason stoppedBy = StopReason::EndOfInput;
    };
    std::vector<Port> ports;
    double seconds = 0;  // from the first chip's prompt to the end
};

using LogRecord = std::variant<RunStartRecord, ChipRecord, RunEndRecord>;

// Each record as one JSON object on one line, without its end. Text that is not valid UTF-8 (a
// file name) is written with replacement characters.
std::string ToJsonLine(const RunStartRecord& record);
std::string ToJsonLine(const ChipRecord& record);
std::string ToJsonLine(const RunEndRecord& record);


}  // namespace line
