// The store's tables, in PostgreSQL schema `ktprog`. The records, a table per kind, each row with
// the columns the record's declaration names (line/records.h):
//   runs          a run's start: its file, type, ports, rate, program version
//   chips         one row per chip, the differing fuses as an array and each step's seconds in a
//                 column of its own
//   port_changes  a port's change of state: running, waiting, back, stopped, done
//   run_ends      a run's end: its tally, why it stopped, each port's tally and stop
// each with who ran it, where, for which lot and job (the run's identity, run_identities), its
// time as the station wrote it, that instant and its day. What the log's reader refuses, the
// tables refuse too: words of their own types, the chips' fuses within their type's
// (ktprog.fuse_count, from the catalogue), durations finite and not negative, an outcome that
// agrees with its result.
// Kept up to date by the statements that store chips, for the page and the report:
//   chip_counts, hour_counts, duration_bins, fuse_faults   the chips counted per day (and hour)
//   port_states   each port's run, state and last chip
//   refused_rows  rows an upgrade found the log's reader would have refused, with why
//   schema_version  one row per step of the schema below that the store has been given
// Each record is stored once: its run id and sequence number are its key (a record of a log
// written before records carried them is keyed by the SHA-256 of its line). The schema grows in
// numbered steps; `store init` gives a store the steps it lacks, in one transaction, and refuses
// a store that a newer ktprog has already given more. Every name is qualified with its schema.
#pragma once

#include <string>

#include "store/store_address.h"

namespace store {

// The version this program reads and writes.
constexpr int SCHEMA_VERSION = 4;

struct SchemaChange {
    int from = 0, to = 0;  // the version before and after; equal when nothing was to be done
    std::string problem;   // empty when it went well
};

// Creates the schema or gives it the steps it lacks, up to `upTo` (tests stop earlier to have an
// older store). Two stations starting at once are taken one after the other.
SchemaChange InitSchema(const StoreAddress& address, int upTo = SCHEMA_VERSION);

}  // namespace store
