// `store sync`: every record of production runs' logs into the store, each once: what the store
// holds already (sent by the run itself, or by an earlier sync) is left as it is, so a log can be
// sent again and again, also while its run still appends to it. Nothing is taken silently: a log
// that holds a run id the store holds from another run, or a record whose key the store holds
// with other content (a log copied, edited, or given another run's id), is refused whole, each
// such run and record named.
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
    // Why not every log went: a log that cannot be read (fileError), logs the store contradicts
    // (refused, fileError too), or the store (unreachable or refusing); empty when every log went.
    std::string problem;
    bool fileError = false;
    std::vector<std::string> refused;  // the logs refused, nothing of them stored
};

// Sends the logs one after the other, each in a transaction of its own (what a broken connection
// leaves unsent goes with the next sync). `warn` is told of each damaged line ("LOG:N: why;
// skipped"), of a log that holds no ktprog record, and of each run and record of a log that the
// store contradicts ("LOG: chip 5 of run R differs from the stored record: failed in the store,
// passed in the log").
SyncOutcome SyncLogs(const std::string& url, const std::vector<std::string>& paths,
                     const std::function<void(const std::string&)>& warn);

}  // namespace store
