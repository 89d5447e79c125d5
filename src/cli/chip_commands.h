// The commands that talk to the programmer, and the production run.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command.h"

int RunIdent(const CommandRun& run, CommandState& state, ChipResult& result);
// Reads the chip into the result's map (`outFile` empty) or into `outFile`.
int RunRead(const CommandRun& run, CommandState& state, const std::string& outFile,
            ChipResult& result);
int RunBlank(const CommandRun& run, CommandState& state, ChipResult& result);
// What `program` does once the chip is programmed.
enum class AfterProgramming { Verify, Nothing };
int RunProgram(const CommandRun& run, CommandState& state, const std::string& file,
               AfterProgramming after, ChipResult& result);
int RunVerify(const CommandRun& run, CommandState& state, const std::string& file,
              ChipResult& result);
int RunAuto(const CommandRun& run, CommandState& state, const std::string& file,
            ChipResult& result);

// --- Production runs

// What `run` is given besides the global options.
struct ProductionOptions {
    std::string file;     // empty with a job: the job holds its map
    std::string jobPath;  // --job: the map, the type and the options from it
    long count = 0;       // chips to do; 0: until the operator stops
    std::string logPath;  // the log to append a JSON line per record to; empty: none
    // Who runs it, where, for which lot (each record carries them; empty: not given).
    std::string operatorName, station, lot;
    long stopAfterFailures = 0;  // a port that fails this many chips in a row stops; 0: never
    // How long a port whose programmer went away is waited for; 0: it takes no more chips.
    double reconnectWaitSeconds = 60;
    std::string storeUrl;  // --store: where each record goes after the log; empty: nowhere
};

// `run FILE` on the programmer of each port (empty: the options' port), one result per port.
// With several ports each gets its own link, state and thread, one word of the operator starts
// the next round of chips, and every line starts with the port. The run's header, each chip's
// line and the tallies are shown as they come, on the invocation's live stream.
Results RunProduction(const Invocation& invocation, const ProductionOptions& production);
