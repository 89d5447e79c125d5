// `store sync`: every record of production runs' logs into the store, each once: what the store
// holds already (sent by the run itself, or by an earlier sync) is left as it is, so a log can be
// sent again and again, also while its run still appends to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace store {

struct SyncedLog {
    std::string path;
    long records = 0;  // the ktprog records it holds
    long stored = 0;   // of them, those the store did not hold yet
    long damaged = 0;  // lines that hold no whole record, skipped
};

struct SyncOutcome {
    std::vector<SyncedLog> logs;  // those read whole and sent
    // Why it stopped early: a log that cannot be read (fileError), or the store (unreachable or
    // refusing); empty when every log went.
    std::string problem;
    bool fileError = false;
};

// Sends the logs one after the other, in transactions of a few thousand records (what a broken
// connection leaves unsent goes with the next sync). `warn` is told of each damaged line ("LOG:N:
// why; skipped") and of a log that holds no ktprog record.
SyncOutcome SyncLogs(const std::string& url, const std::vector<std::string>& paths,
                     const std::function<void(const std::string&)>& warn);

// How many records go in one transaction.
constexpr size_t SYNC_BATCH = 2000;

}  // namespace store
