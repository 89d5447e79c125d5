// Where a production run's records go besides its log: a sink is handed every record once the
// log has it on the disk. A sink never stops the run: one that cannot take a record now (a
// database that is away) keeps it to send later and says so.
#pragma once

#include <string>

#include "line/records.h"

namespace line {

class RecordSink {
  public:
    virtual ~RecordSink() = default;
    // Takes the record (the log has it already). Returns what the operator should be told (a
    // store that went away, records that wait, a store that is back), or empty.
    virtual std::string Take(const LogRecord& record) = 0;
    // At the run's end: what is still waiting, for the operator; empty when nothing is.
    virtual std::string Finish() = 0;
    // The records taken that have not reached where the sink sends them (after Finish: those left
    // to be sent another way, such as store sync); 0 when every one did.
    virtual long RecordsWaiting() const { return 0; }
};

}  // namespace line
