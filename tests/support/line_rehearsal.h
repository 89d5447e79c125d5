// A production run's records as `run` makes them, without a programmer: the run's start, a chip
// on every port in turn (most pass; some fail at verify with a stuck fuse, some sockets are
// empty, some chips are not judged because the link broke), the run's end. Played as the run
// plays them: each record appended to the log (on the disk) and then handed to the sink.
#pragma once

#include <string>
#include <vector>

#include "line/record_sink.h"
#include "line/records.h"

struct RehearsalPlan {
    std::string runId = "0123456789abcdef0123456789abcdef";
    std::string station = "ST1", operatorName = "ana", lot = "L42";
    std::vector<std::string> ports = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2",
                                      "/dev/ttyUSB3"};
    int rounds = 6;  // chips on each port
    std::string day = "2026-03-01";
    int hour = 8;  // of the first chip; each round takes 20 s
    std::string type = "KT5530A";
};

// The outcome the rehearsal gives chip n (counted across the ports from 1).
ChipOutcome RehearsalOutcome(long chip);

std::vector<line::LogRecord> RehearsalRecords(const RehearsalPlan& plan);

// Appends each record to the log at `logPath` (empty: none) and hands it to `sink` (null: none);
// what the sink said, a line each.
std::vector<std::string> Play(const std::vector<line::LogRecord>& records,
                              const std::string& logPath, line::RecordSink* sink);

// The records as the log writes them, a line each.
std::vector<std::string> JsonLines(const std::vector<line::LogRecord>& records);
