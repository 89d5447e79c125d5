// The line's store from the command line: `store init` makes or upgrades its tables, `store sync`
// sends what logs hold, `serve` shows the line as a live page; `run --store` and `report --store`
// take their URL from here too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/yield_report.h"
#include "line/record_sink.h"

struct StoreArguments {
    std::string url;                        // --store (or KTPROG_STORE)
    std::vector<std::string> logs;          // store sync
    std::string listen = "127.0.0.1:8080";  // serve --listen
    std::vector<std::string> allowHosts;    // serve --allow-host
};

// `store init`: exit 0, 1 when the store cannot be reached or refuses, 64 for a URL that is none.
int RunStoreInit(const CommandRun& run, const StoreArguments& store, StoreResult& result);
// `store sync`: the same, and 3 when a log cannot be read.
int RunStoreSync(const CommandRun& run, const StoreArguments& store, StoreResult& result);

// `report --store URL` with the options of the file report: the same figures from the store's
// records, computed in SQL; exit 1 when the store cannot be reached or refuses.
int RunStoreReport(const CommandRun& run, const YieldReportOptions& report, const std::string& url,
                   ReportResult& result);

// `serve`: until SIGINT, SIGTERM or SIGHUP (exit 128 + its number); 1 when it cannot listen.
// Where the page is, it says at once on `live`.
int RunServe(const CommandRun& run, const StoreArguments& store, FILE* live, StoreResult& result);

// `run --store URL`: the sink the run hands each record to once its log (at `logPath`) has it.
// Null with `problem` for a URL that is none.
std::unique_ptr<line::RecordSink> OpenStoreSink(const std::string& url, const std::string& logPath,
                                                std::string& problem);

// A warning for a URL given on the command line with a password in it: the list of processes
// shows it to everyone on the machine.
void WarnOfPasswordInUrl(const CommandRun& run, const std::string& url);
