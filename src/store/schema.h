// The store's tables, in PostgreSQL schema `ktprog`:
//   runs       a run's start: its file, type, ports, rate, program version, who, where, lot, job
//   chips      one row per chip with every field of the log's chip record, the differing fuses
//              as an array and each step's seconds in a column of its own
//   run_ends   a run's end: its tally, why it stopped, each port's tally and stop
//   schema_version  one row per step of the schema below that the store has been given
// Each record is stored once: its run id and sequence number are its key (a record of a log
// written before records carried them is keyed by the SHA-256 of its line). The schema grows in
// numbered steps; `store init` gives a store the steps it lacks, in one transaction, and refuses
// a store that a newer ktprog has already given more.
#pragma once

#include <string>

#include "store/store_address.h"

namespace store {

// The version this program reads and writes.
constexpr int SCHEMA_VERSION = 2;

struct SchemaChange {
    int from = 0, to = 0;  // the version before and after; equal when nothing was to be done
    std::string problem;   // empty when it went well
};

// Creates the schema or gives it the steps it lacks, up to `upTo` (tests stop earlier to have an
// older store). Two stations starting at once are taken one after the other.
SchemaChange InitSchema(const StoreAddress& address, int upTo = SCHEMA_VERSION);

}  // namespace store
