// The kinds of field a record of a run is made of. A kind says what a field holds (its Value) and
// what it holds when the record does not say (NONE); how a kind is written and read as JSON is
// the log's (records.cpp, log_reader.cpp), how it is kept in a column is the store's. The records'
// fields are declared once, in records.h, each with its kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
inline constexpr StopReason STOP_REASONS[] = {
    StopReason::Count,       StopReason::Quit,           StopReason::EndOfInput, StopReason::Signal,
    StopReason::LinkFailure, StopReason::FailuresInARow, StopReason::LogError};

// What a port of a run is doing, as the run says the moment it changes.
enum class PortState : uint8_t {
    Running,  // its programmer is up and it takes chips
    Waiting,  // its programmer went away: the run waits for it to come back
    Back,     // its programmer came back: it takes chips again
    Stopped,  // it takes no more chips while the run goes on (why: its stop reason)
    Done,     // the run ended (why: the run's stop reason)
};
inline constexpr PortState PORT_STATES[] = {PortState::Running, PortState::Waiting, PortState::Back,
                                            PortState::Stopped, PortState::Done};

// Chips counted by outcome. Yield is passed over judged chips (passed + failed); empty sockets
// and chips not judged are counted beside it.
struct Tally {
    long passed = 0, failed = 0, noChip = 0, notJudged = 0;
    long interrupted = 0;  // of the chips not judged: those the user's interrupt ended

    long Chips() const { return passed + failed + noChip + notJudged; }
    long Judged() const { return passed + failed; }
    // Per cent of the judged chips that passed; 0 when none was judged.
    double Yield() const { return Judged() ? 100.0 * static_cast<double>(passed) / Judged() : 0; }
    // Counts `chips` chips of the outcome.
    void Count(ChipOutcome outcome, bool wasInterrupted = false, long chips = 1);
    Tally& operator+=(const Tally& other);
    bool operator==(const Tally&) const = default;
};

// One port at a run's end.
struct PortEnd {
    std::string port;
    Tally tally;
    StopReason stoppedBy = StopReason::EndOfInput;
    bool operator==(const PortEnd&) const = default;
};

namespace field {

// A text that is always written (empty as ""); a record of the first logs may lack it.
struct Text {
    using Value = std::string;
};
// A text written as null when empty ("driver_version").
struct TextOrNull {
    using Value = std::string;
};
// A name a user gave: written only when given.
struct Name {
    using Value = std::string;
};
// A time on the station's clock with its offset (line/log_time.h); a record's day is its date.
struct Time {
    using Value = std::string;
};
// The name of a device type of the catalogue: a chip's fuses are that type's.
struct TypeName {
    using Value = std::string;
};
// A whole number of at least 0.
struct Count {
    using Value = long;
};
// A whole number of at least 0, or none.
struct OptionalCount {
    using Value = std::optional<long>;
};
// A fuse of the chip's type, -1 for none.
struct Fuse {
    using Value = long;
    static constexpr long NONE = -1;
};
// The fuses of the chip's type, in the order found.
struct FuseList {
    using Value = std::vector<uint16_t>;
};
// A fuse checksum, "096F" in the log.
struct Checksum {
    using Value = std::optional<uint16_t>;
};
struct Flag {
    using Value = bool;
};
struct OptionalFlag {
    using Value = std::optional<bool>;
};
// Seconds: a finite number of at least 0; 0 when not known.
struct Seconds {
    using Value = double;
};
// Each step that ran, with its seconds, in order.
struct StepSeconds {
    using Value = std::vector<std::pair<StepKind, double>>;
};
struct Outcome {
    using Value = ChipOutcome;
    static constexpr ChipOutcome NONE = ChipOutcome::NotJudged;
};
// A command's exit code, as its result word: 0 "ok", 1 "link-failure", 2 "device-failure",
// 128+n "interrupted".
struct Result {
    using Value = int;
};
struct Step {
    using Value = std::optional<StepKind>;
};
// What a chip that did not pass is still good for; a chip that passed has none.
struct ChipVerdict {
    using Value = Verdict;
    static constexpr Verdict NONE = Verdict::NotJudged;
};
struct Stop {
    using Value = StopReason;
    static constexpr StopReason NONE = StopReason::EndOfInput;
};
struct OptionalStop {
    using Value = std::optional<StopReason>;
};
struct State {
    using Value = PortState;
    static constexpr PortState NONE = PortState::Running;
};
// The device paths of a run's ports.
struct PortList {
    using Value = std::vector<std::string>;
};
struct Counts {
    using Value = Tally;
};
struct PortEnds {
    using Value = std::vector<PortEnd>;
};

// What a kind holds when a record does not say.
template <typename Kind>
constexpr typename Kind::Value None() {
    if constexpr (requires { Kind::NONE; })
        return Kind::NONE;
    else
        return typename Kind::Value{};
}

}  // namespace field

// Whether a record without the field is damaged.
enum class Need : uint8_t { Optional, Required };

}  // namespace line
