// A production run: a checked map burnt into chip after chip on one programmer or several at
// once. Each chip gets blank check, program and verify; its record goes to the log (on the disk
// before the next chip is asked for) and then to a sink such as a store. An empty socket and a
// programmer that failed are kept apart from a bad chip; a programmer whose device goes away is
// waited for and taken back while the other ports run on.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "line/records.h"
#include "operations/steps.h"

class SerialLink;

namespace line {

class LogFile;
class RecordSink;

// One programmer of the run, as the caller named it.
struct PortChoice {
    std::string given;       // as the operator gave it: "COM2", "/dev/ttyUSB0"
    std::string devicePath;  // where it leads
    std::string name;        // as messages name it: "COM2 (/dev/ttyS1)", or the path
    std::string shortName;   // as the explanation line names it: "COM2", or the path
};

struct ProductionPlan {
    std::vector<PortChoice> ports;
    const FuseMap* map = nullptr;  // the checked map of `type` (each port burns its own copy)
    const DeviceType* type = nullptr;
    LinkSettings settings;  // the rate the programmers are switched to
    // What the run's records say of it; the run fills in its id, the ports and the rate.
    RunStartRecord start;
    long count = 0;              // chips to do in all; 0: until the operator stops
    long stopAfterFailures = 0;  // a port that fails this many chips in a row stops; 0: never
    // How long a port whose device went away is waited for; 0: it takes no more chips at once.
    double reconnectWaitSeconds = 60;
    int interruptFd = -1;             // readable once the user interrupted (-1: nothing interrupts)
    std::function<int()> takeSignal;  // the signal that interrupted, taken (0: none)
};

// The operator's word before each round of chips.
enum class Go { NextChip, Stop, EndOfInput, Interrupted };
class ChipFeed {
  public:
    virtual ~ChipFeed() = default;
    // The chips first..last go into the sockets of the ports that take chips now (named in
    // `ports`); the answer says whether to go on.
    virtual Go Next(long first, long last, const std::vector<std::string>& ports) = 0;
};

// How the run shows itself as it goes. Calls for one port may come from that port's thread
// while other ports' calls come from theirs.
class LineFace {
  public:
    virtual ~LineFace() = default;
    // Once the ports are up, before the first chip.
    virtual void Header(const RunStartRecord& start) = 0;
    // The face of one chip's steps on a port (the steps' lines, the progress).
    virtual StepObserver& Steps(size_t port, long chip) = 0;
    // What went wrong on a port (said at once; a chip's errors also go into its record).
    virtual void Error(size_t port, const std::string& text) = 0;
    // What the operator should know of a port: waiting for it, taken back.
    virtual void Note(size_t port, const std::string& text) = 0;
    // A chip's end, with the port's tally after it.
    virtual void Chip(size_t port, const ChipRecord& chip, const Tally& portTally) = 0;
    // What a store or another sink said.
    virtual void SinkNote(const std::string& text) = 0;
};

struct PortResult {
    std::string devicePath;
    std::string driverVersion;  // "V2.40"; empty when it never came up
    Tally tally;
    std::optional<StopReason> stoppedBy;  // why this port stopped early; none: with the run
    int exitCode = 0;
    std::vector<ChipRecord> chips;
};

struct ProductionResult {
    RunStartRecord start;
    RunEndRecord end;
    std::vector<PortResult> ports;
    int exitCode = 0;      // the worst of the ports'
    bool started = false;  // the ports were brought up and the run's start recorded
    // Records the sink did not deliver by the run's end (the log has them): the run, and each
    // port, ends no better than EXIT_RECORDS_WAITING.
    long recordsWaiting = 0;
};

// Brings every port up (at once when there are several), records the run's start, then runs
// round after round of chips until the count, the operator, a signal, the log or the ports end
// it, and records its end. `log` (may be null) gets every record first; `sink` (may be null)
// then. The caller has checked the map and opened the log.
ProductionResult RunProduction(const ProductionPlan& plan, ChipFeed& feed, LineFace& face,
                               LogFile* log, RecordSink* sink);

// A fresh run id: 32 hexadecimal digits from the system's random source.
std::string NewRunId();
// Local time now, ISO 8601 with the offset from UTC: "2026-03-01T14:03:22+01:00".
std::string LocalTimeNow();

}  // namespace line
