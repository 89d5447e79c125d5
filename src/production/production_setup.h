// A production run from what the line asks for to a run that is ready: the job read and held to
// what is asked beside it, the map read, checked by the gate for a production run and loaded, the
// log opened, the store opened behind it. What the set-up finds comes back as a value for the
// caller to say; nothing is sent to a chip before the set-up is whole.
//
// The store is opened through an opener the caller hands over: this library knows the line's
// records and the sink they go to (line/record_sink.h), not PostgreSQL; the store implements the
// sink, and the program that links both (ktprog-cli) passes store::OpenStoreSink in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "jedec/map_check.h"
#include "line/record_sink.h"
#include "production/production.h"

namespace line {

class LogFile;

// What the line asks for.
struct ProductionOrder {
    // The map: a JEDEC file, or a job that holds one (a file named beside a job is only checked
    // to be the job's map). One of the two is given.
    std::string mapPath;
    std::string jobPath;
    // The station's selection and link settings: its type (the settings file's, or the one the
    // command line named) and rate, which a job's own replace.
    Selection selection;
    LinkSettings settings;
    // What the command line named beside the settings; beside a job each must be the job's.
    bool typeGiven = false;
    long rate = 0;               // 0: not given
    long stopAfterFailures = 0;  // 0: not given (a job's own, else never)
    bool force = false;          // a map the gate refuses goes to the chips all the same
    std::vector<PortChoice> ports;
    std::string logPath;       // empty: no log
    std::string storeAddress;  // empty: no store (a store needs a log)
    long count = 0;            // chips in all; 0: until the operator stops
    double reconnectWaitSeconds = 60;
    std::string station, operatorName, lot;
    std::string programVersion;
    int interruptFd = -1;
    std::function<int()> takeSignal;
};

// Opens the sink of the store at `address`, its records waiting in the log at `logPath`: null
// with `problem` when the address is none.
using SinkOpener = std::function<std::unique_ptr<RecordSink>(
    const std::string& address, const std::string& logPath, std::string& problem)>;

// What the set-up said, in the order it found it: an error ends it.
struct SetupMessage {
    bool error = false;  // else a warning
    std::string text;
};

// The map as the gate checked it, for its findings to be said in the caller's words.
struct GateReport {
    MapCheck check;
    std::string name;  // the map as messages name it: the path given, or the job's map's name
    const DeviceType* type = nullptr;
    bool refused = false;  // the gate refuses it for a production run
    bool forced = false;   // refused, and going all the same
};

class ProductionSetup {
  public:
    ProductionSetup();
    ~ProductionSetup();
    ProductionSetup(ProductionSetup&&) noexcept;
    ProductionSetup& operator=(ProductionSetup&&) noexcept;

    bool Ready() const { return exitCode == EXIT_OK; }

    int exitCode = EXIT_OK;  // EXIT_OK: ready to run; else why not (the messages say)
    std::vector<SetupMessage> messages;
    std::optional<GateReport> gate;  // once a map was read
    // What the run's records will say of it: the map's file, SHA-256 and checksum, the type, the
    // job, who runs it.
    RunStartRecord start;
    ProductionPlan plan;  // what the run does (its map is the set-up's own)

  private:
    friend ProductionSetup PrepareProduction(const ProductionOrder&, const SinkOpener&);
    friend ProductionResult RunProduction(ProductionSetup&, ChipFeed&, LineFace&);

    std::unique_ptr<FuseMap> map_;
    std::unique_ptr<LogFile> log_;
    std::unique_ptr<RecordSink> sink_;
};

// Reads and checks what `order` names, opens the log and (through `openSink`, when the order
// names a store) the store: a set-up ready to run, or one that says why not.
ProductionSetup PrepareProduction(const ProductionOrder& order, const SinkOpener& openSink);

// Runs a set-up that is ready (RunProduction in production.h does the run); with records the
// store has not taken by the end, the run ends with EXIT_RECORDS_WAITING at best.
ProductionResult RunProduction(ProductionSetup& setup, ChipFeed& feed, LineFace& face);

}  // namespace line
