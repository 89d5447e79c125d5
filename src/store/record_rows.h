// The store's one writer and one reader of records: records into the rows of runs, chips and
// run_ends, and rows back into records, field for field as the log holds them.
#pragma once

#include <optional>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "line/records.h"

namespace store {

// A record on its way to the store. `line` is the log's line it was read from; it keys a record
// that carries no run id (a log written before records had one), and is otherwise not stored.
struct RecordToStore {
    line::LogRecord record;
    std::string line;
};

// Stores the records in the transaction (one statement per kind of record), each once: a record
// whose key the store holds already is left as it is. Returns how many were new to the store.
long StoreRecords(pqxx::transaction_base& transaction, const std::vector<RecordToStore>& records);

// The time as a PostgreSQL timestamp takes it, when `time` is one ("2026-03-01T14:03:22+01:00",
// with or without fractions of a second, "Z" or an offset); empty otherwise (the row then keeps
// only the text).
std::optional<std::string> InstantOf(const std::string& time);
// The day of a record: the date the station wrote ("2026-03-01"), or empty.
std::string DayOf(const std::string& time);

// Every record of the run `runId` as the store holds it, in the order of their sequence numbers;
// with an empty `runId`, every record of the store in the order stored. Read back through the
// log's reader, so a record comes back as the log would give it.
std::vector<line::LogRecord> StoredRecords(pqxx::transaction_base& transaction,
                                           const std::string& runId);

}  // namespace store
