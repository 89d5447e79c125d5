// A production run's records into the store: the sink a run hands each record once its log has
// it on the disk. The records go in a transaction from a thread of the sink's own, so that a slow
// or absent database never holds up a chip. A store that cannot be reached (or refuses) stops
// nothing: the records wait in memory, the log has them in any case, and they go with the next
// record that comes once the store is back, or at the run's end; what is still waiting then is
// named with the command that sends it from the log (`store sync`). A record is stored once
// however often it is sent.
#pragma once

#include <memory>
#include <string>

#include "line/record_sink.h"

namespace store {

struct StoreSinkOptions {
    // The run's log, for the message that tells how to send what did not go; empty: none.
    std::string logPath;
};

// The sink for the store at `url` (a PostgreSQL URL or key=value string). Null with `problem`
// when the URL cannot be read; a store that cannot be reached is no reason to refuse a sink (the
// run goes on, the records wait).
std::unique_ptr<line::RecordSink> OpenStoreSink(const std::string& url,
                                                const StoreSinkOptions& options,
                                                std::string& problem);

}  // namespace store
