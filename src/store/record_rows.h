// The store's one writer and one reader of records. Records go in as PostgreSQL's own tools
// load rows: COPY into temporary tables of the session (a table per kind, its columns those the
// kind's declaration names), then one statement per kind, prepared once per connection, that
// stores what the store does not hold yet. What the store holds already is never overwritten:
// a record whose key it holds with other content, and a run id it holds from another run, are
// named instead. Rows come back into records field for field as the log holds them, checked as
// a line is.
#pragma once

#include <map>
#include <optional>
#include <pqxx/pqxx>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "line/records.h"
#include "store/connection.h"

namespace store {

// A record on its way to the store. `line` is the log's line it was read from; it keys a record
// that carries no run id (a log written before records had one), and is otherwise not stored.
struct RecordToStore {
    line::LogRecord record;
    std::string line;
};

// What the store holds that records on their way in contradict.
struct Conflicts {
    // Runs whose id the store holds from another run: "the store holds run R from another run:
    // started ... in the store, ... in the log".
    std::vector<std::string> runs;
    // Records whose key the store holds with other content: "chip 5 of run R differs from the
    // stored record: failed in the store, passed in the log".
    std::vector<std::string> records;
    long otherRecords = 0;  // such records beyond those named
    bool Any() const { return !runs.empty() || !records.empty() || otherRecords > 0; }
};

// The records of one transaction on their way in, on a connection of the store's. They go in
// chunks of at most CHUNK_RECORDS (each staged, checked and stored by its own statements, so
// that what a statement holds stays the same size however long a log is), all in the
// transaction: the caller commits, or aborts when the store holds runs of them from other runs.
class RecordWriter {
  public:
    explicit RecordWriter(Connection& connection);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Starts a batch in the transaction `t`; of the records whose key the store holds with other
    // content, `named` are named in the conflicts and the rest counted.
    void Begin(pqxx::transaction_base& t, size_t named = 20);
    // Stages a record (sent by COPY as the staging fills, stored chunk by chunk).
    void Add(const line::LogRecord& record, std::string_view line);
    void Add(const line::ChipRecord& record, std::string_view line);
    // Stores what is still staged. Returns how many records were new to the store; `conflicts`
    // has each run the store holds from another run (another identity, start or file, or two in
    // the batch: nothing of the batch is stored from the chunk it was found in on) and each
    // record whose key the store holds with other content (left as the store has it).
    long Finish(Conflicts& conflicts);

    static constexpr long CHUNK_RECORDS = 50000;

  private:
    struct Staged;
    template <typename Record>
    void Stage(const Record& record, std::string_view line);
    void Send(size_t kind);
    // Stores the chunk staged; `last`: the batch's last, whose staging the commit empties.
    void Flush(bool last);
    void CheckRuns();

    Connection& connection_;
    pqxx::transaction_base* t_ = nullptr;
    std::unique_ptr<Staged> staged_;
};

// Stores the records in the transaction open on `connection`, each once: a record whose key the
// store holds already is left as it is. Returns how many were new to the store.
long StoreRecords(Connection& connection, pqxx::transaction_base& transaction,
                  const std::vector<RecordToStore>& records);

// Every record of the run `runId` as the store holds it, in the order of their sequence numbers;
// with an empty `runId`, every record of the store. Read back as the log's reader reads a line: a
// row it would not take is left out.
std::vector<line::LogRecord> StoredRecords(pqxx::transaction_base& transaction,
                                           const std::string& runId);

// A record as a message names it: "chip 5 of run R", "the start of run R".
std::string RecordName(const line::LogRecord& record);

}  // namespace store
