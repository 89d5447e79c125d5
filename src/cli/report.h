// What a command did, as its machine-readable result shows it: each command fills in what
// applies to it, whatever the output form; the JSON form is made from it at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "line/yield.h"
#include "operations/chip_differences.h"
#include "catalogue/catalogue.h"
#include "line/records.h"
#include "operations/steps.h"


// After a blank-check or verify failure: what the chip holds where it was compared.
struct DifferenceReport {
    bool blankCheck = false;  // the blank check's programmed fuses; else the verify's differences
    std::vector<FuseDifference> list;  // complete, in the order the step compared them
    // Compared with the map: whether programming again may finish the chip (no verdict when
    // there was no map, as in a blank check alone).
    std::optional<bool> canBeCompleted;
    // Compared with the map: the chip already holds every fuse of it (nothing to complete).
    bool holdsMap = false;
    Verdict verdict = Verdict::NotJudged;
};

// The differences of a failed blank check or verify, as the report keeps them.
DifferenceReport DifferencesOf(const StepsResult& run);

// `ports`: one port's or serial device's verdict.
struct PortReport {
    std::string name;    // COM1..COM4; for a device found: the port bound to it, else empty
    std::string device;  // the path it leads to
    std::string source;  // a port: "standard", "bound" or "environment"; a device: empty
    std::string target;  // a device's by-id name: the device it leads to
    std::string state;   // "present", "busy", "no-permission", "absent", "no-hardware", ...
    std::string detail;  // the verdict as the text form says it
};

// `ports --bind` or `--unbind`: what the bindings file now says of the port.
struct BindingReport {
    std::string port;
    std::string device;  // empty: unbound
    std::string file;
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
    std::optional<bool> checksumAgrees;      // none when there is nothing to compare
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

// `store init`, `store sync`, `serve`: which store (named without its password) and what was done.
struct StoreReport {
    std::string url;
    int schemaBefore = -1, schema = -1;  // store init: the schema's version before and after
    struct Log {
        std::string path;
        long records = 0, stored = 0, damaged = 0;
    };
    std::vector<Log> logs;  // store sync
    std::string page;       // serve: where the page was
};

struct CommandReport {
    std::string command;
    std::string port;  // the device path of the programmer's port
    std::string type;  // the device type's name as `devices` lists it
    long rate = 0;     // the rate the programmer was switched to
    int exitCode = 0;
    int signal = 0;                     // the signal that ended the command, 0: none
    std::vector<std::string> outcome;   // the outcome lines, as the text form prints them
    std::vector<std::string> messages;  // the errors, as the error stream says them
    std::string file;                   // the JEDEC file the command loads (absolute path)
    std::string fileSha256;             // of its bytes
    // A production run: who ran it, where, for which lot (empty: not given).
    std::string operatorName, station, lot;
    std::vector<std::string> findings;  // what the check of the file for a chip found (words)
    std::optional<bool> forced;         // a file checked for a chip: whether --force let it by
    std::optional<uint16_t> checksum;   // the file's, or the map's that was read
    std::optional<StepKind> failedStep;
    long fuseAtFault = -1;
    std::optional<DifferenceReport> differences;
    bool partlyProgrammed = false;
    std::optional<Verdict> verdict;         // a step failed: what the chip is still good for
    std::string driverVersion;              // "V2.40"
    std::optional<bool> identified;         // ident
    std::optional<std::string> map;         // read without -o: the JEDEC text
    std::string output;                     // read -o, convert: the file written
    const Catalogue* devices = nullptr;     // devices: the catalogue whose types it lists
    std::vector<PortReport> ports;          // ports
    std::vector<PortReport> serialDevices;  // ports: every serial device found
    std::optional<BindingReport> binding;   // ports --bind, --unbind
    std::optional<InfoReport> info;         // info
    std::optional<YieldSummary> yield;      // report
    std::optional<StoreReport> store;       // store init, store sync, serve
    std::string runId;                      // run: the run's id
    std::vector<line::ChipRecord> chips;    // run: every chip of this port
    line::Tally tally;                      // run: this port's chips by outcome
    std::optional<line::StopReason> stopReason;  // run: what ended it (for this port)
    double seconds = 0;
};
