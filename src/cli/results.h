// What a command did, as a value: a result type per kind of command, filled in whatever the
// output form. Its two renderings: the text (PrintText) and the JSON object (ToJson).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "jedec/map_check.h"
#include "line/records.h"
#include "line/yield.h"
#include "link/serial_port.h"
#include "operations/chip_differences.h"
#include "operations/chip_fate.h"
#include "operations/steps.h"

// After a blank-check or verify failure: what the chip holds where it was compared.
struct DifferenceReport {
    bool blankCheck = false;  // the blank check's programmed fuses; else the verify's differences
    std::vector<FuseDifference> list;  // complete, in the order the step compared them
    // Compared with the map: whether programming again may finish the chip (none when there
    // was no map, as in a blank check alone, and for an empty socket).
    std::optional<bool> canBeCompleted;
};

// The differences of a failed blank check or verify, as the report keeps them.
DifferenceReport DifferencesOf(const StepsResult& run, const ChipFate& fate);

// `ports`: one port's or serial device's verdict.
struct PortReport {
    std::string name;    // COM1..COM4; for a device found: the port bound to it, else empty
    std::string device;  // the path it leads to
    PortSource source = PortSource::Standard;  // a port: where its device comes from
    std::string target;                        // a device's by-id name: the device it leads to
    std::string state;   // "present", "busy", "no-permission", "absent", "no-hardware", ...
    std::string detail;  // the verdict as the text form says it
};

// `ports --bind` or `--unbind`: what the bindings file now says of the port.
struct BindingReport {
    std::string port;
    std::string device;  // empty: unbound
    std::string file;
    std::string given;      // --bind: the device as given (the device recorded may be its
                            // stable name)
    bool wasBound = false;  // --unbind: the port was bound before
};

// `info`: the file's fields and what they say.
struct InfoReport {
    std::optional<uint32_t> fuseCount;  // QF
    bool fuseCountDamaged = false;
    std::optional<uint16_t> fileChecksum;  // C
    bool checksumDamaged = false;
    std::optional<uint16_t> fuseChecksum;  // of the map a chip of the type gets, as `checksum`
    // Of the file's first QF fuses as it sets them: what the C field is checked against.
    std::optional<uint16_t> fileFuseChecksum;
    std::optional<bool> checksumAgrees;  // none when there is nothing to compare
    bool refused = false;                // the check fails the file
    TransmissionCheck transmission;
    std::string transmissionChecksum;        // the digits after the ETX, upper case; empty: none
    std::optional<bool> transmissionAgrees;  // none when there is none, or it is 0000
};

// `report`: the figures of the logs' chip records, and what reading the logs came to.
struct YieldSummary {
    line::YieldReport figures;
    std::string since, until;  // the range as given; empty: no bound
    int logs = 0;
    std::string store;      // report --store: the store, named without its password
    long otherRecords = 0;  // records of runs' starts and ends
    long damagedLines = 0;
    // The first few damaged lines of each log, with why.
    struct Damage {
        std::string log;
        long line = 0;
        std::string problem;
    };
    std::vector<Damage> damaged;
};

// The facts of a JEDEC file a command loaded.
struct FileFacts {
    std::string file;                   // absolute path
    std::string fileSha256;             // of its bytes
    std::vector<std::string> findings;  // what the check of the file for a chip found (words)
    std::optional<bool> forced;         // a file checked for a chip: whether --force let it by
    std::optional<uint16_t> checksum;   // the map's fuse checksum
};

// What every command did, as its machine-readable result shows it: a result type per kind of
// command, each writing its own text and JSON; the common part first, the kind's own fields after.
struct CliResult {
    std::string command;
    std::string type;  // the device type's name as `devices` lists it, when one was selected
    int exitCode = 0;
    int signal = 0;                     // the signal that ended the command, 0: none
    std::vector<std::string> messages;  // the errors, as the error stream says them
    std::vector<std::string> outcome;   // the outcome lines, as the text form prints them
    double seconds = 0;

    CliResult() = default;
    explicit CliResult(std::string name) : command(std::move(name)) {}
    virtual ~CliResult() = default;
    // The facts of the JEDEC file the command loads, where it loads one.
    virtual FileFacts* File() { return nullptr; }
    // The JSON object: the common fields, the kind's own, the outcome lines and the time.
    nlohmann::ordered_json ToJson() const;
    // The text form: what goes to the standard output (`out`), and of it what goes to the error
    // stream (`err`) where the output carries something else (a fuse map).
    virtual void PrintText(FILE* out, FILE* err) const;

  protected:
    virtual void AddJson(nlohmann::ordered_json& o) const;
    // The chip may hold some but not all fuses of the map (a command cut short while it burnt).
    virtual bool PartlyProgrammed() const { return false; }
};

// `devices`.
struct DevicesResult : CliResult {
    using CliResult::CliResult;
    const Catalogue* catalogue = nullptr;  // whose types it listed
    void PrintText(FILE* out, FILE* err) const override;

  protected:
    void AddJson(nlohmann::ordered_json& o) const override;
};

// `ports`, with or without --bind/--unbind.
struct PortsResult : CliResult {
    using CliResult::CliResult;
    std::vector<PortReport> ports;          // COM1..COM4
    std::vector<PortReport> serialDevices;  // every serial device found
    std::optional<BindingReport> binding;   // --bind, --unbind
    void PrintText(FILE* out, FILE* err) const override;

  protected:
    void AddJson(nlohmann::ordered_json& o) const override;
};

// `convert`, and the common part of the commands on a JEDEC file: the file, and what was
// written from it.
struct FileResult : CliResult {
    using CliResult::CliResult;
    FileFacts facts;
    std::string output;  // the file written (convert, job)
    FileFacts* File() override { return &facts; }

  protected:
    void AddJson(nlohmann::ordered_json& o) const override;
};

// `checksum`: the fuse checksum, as the Checksum panel shows it.
struct ChecksumResult : FileResult {
    using FileResult::FileResult;
    void PrintText(FILE* out, FILE* err) const override;
};

// `info`: the file's fields.
struct InfoResult : FileResult {
    using FileResult::FileResult;
    std::optional<InfoReport> info;
    void PrintText(FILE* out, FILE* err) const override;

  protected:
    void AddJson(nlohmann::ordered_json& o) const override;
};

// `job create`: the job written.
struct JobResult : FileResult {
    using FileResult::FileResult;
    std::string jobFile;  // as given
    std::string mapName, mapSha256, typeName;
    long rate = 0;
    void PrintText(FILE* out, FILE* err) const override;
};

// The commands that talk to a programmer: `ident`, `read`, `blank`, `program`, `verify`,
// `auto`; one per port. Their text is the outcome lines, and `read`'s map.
struct ChipResult : CliResult {
    using CliResult::CliResult;
    std::string port;  // the device path of the programmer's port
    long rate = 0;     // the rate the programmer was switched to
    FileFacts facts;   // the map, where one was loaded
    std::optional<StepKind> failedStep;
    long fuseAtFault = -1;
    std::optional<DifferenceReport> differences;
    bool partlyProgrammed = false;
    std::optional<Verdict> verdict;  // a step failed: what the chip is still good for
    std::string driverVersion;       // "V2.40"
    std::optional<bool> identified;  // ident
    // read without -o: the standard output is the map's (the outcome lines go beside it), and
    // the JEDEC text once read.
    bool mapToOutput = false;
    std::optional<std::string> map;
    std::string output;  // read -o: the file written
    FileFacts* File() override { return &facts; }
    void PrintText(FILE* out, FILE* err) const override;

  protected:
    void AddJson(nlohmann::ordered_json& o) const override;
    bool PartlyProgrammed() const override { return partlyProgrammed; }
};

// `run`: one per port. Its text is shown while it runs: the run's header, a line per chip, the
// tallies (production_run.cpp); nothing is left to print at its end.
struct RunResult : ChipResult {
    using ChipResult::ChipResult;
    std::string runId;
    std::vector<line::ChipRecord> chips;         // every chip of this port
    line::Tally tally;                           // this port's chips by outcome
    std::optional<line::StopReason> stopReason;  // what ended it (for this port)
    long recordsWaiting = 0;  // --store: the run's records the store did not take by its end
    void PrintText(FILE*, FILE*) const override {}

  protected:
    void AddJson(nlohmann::ordered_json& o) const override;
};

// `report`.
struct ReportResult : CliResult {
    using CliResult::CliResult;
    std::optional<YieldSummary> yield;
    bool csv = false;    // the text form is CSV
    std::string output;  // --svg: the picture written
    void PrintText(FILE* out, FILE* err) const override;

  protected:
    void AddJson(nlohmann::ordered_json& o) const override;
};

// `store init`, `store sync`, `serve`: which store (named without its password), what was done.
struct StoreResult : CliResult {
    using CliResult::CliResult;
    std::string url;
    int schemaBefore = -1, schema = -1;  // store init: the schema's version before and after
    bool schemaMade = false;             // store init: the tables are at the version
    struct Log {
        std::string path;
        long records = 0, stored = 0, damaged = 0;
    };
    std::vector<Log> logs;  // store sync
    std::string page;       // serve: where the page was (said while it served)
    void PrintText(FILE* out, FILE* err) const override;

  protected:
    void AddJson(nlohmann::ordered_json& o) const override;
};

using Results = std::vector<std::unique_ptr<CliResult>>;
