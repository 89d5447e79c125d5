/*
 * Sends logs to the store in two rounds. The first only opens each path, so that a wrong one ends
 * the call before the store is connected to. The second scans a log line by line and hands its
 * records to a RecordWriter, inside one transaction for each log, which is committed whole or not
 * at all. Trouble with a later log leaves the earlier commits in place. What stops or refuses a
 * log comes back in the outcome; single lines and records are told through `warn`.
 */
#include "store/log_sync.h"

#include "line/log_lines.h"
#include "line/log_reader.h"
#include "platform/system/files.h"
#include "store/connection.h"
#include "store/record_rows.h"

namespace store {

namespace {

// Damaged lines named one by one in each log; the rest are counted.
constexpr long WARNINGS_PER_LOG = 5;
// Records the store contradicts named one by one in each log; the rest are counted.
constexpr size_t CONFLICTS_PER_LOG = 20;

std::string CannotRead(const std::string& path, int error) {
    return error == NOT_A_REGULAR_FILE
               ? path + " is not a regular file; give the path of a log (run --log)"
               : "cannot read " + path + ": " + ErrorText(error);
}

}  // namespace

SyncOutcome SyncLogs(const std::string& url, const std::vector<std::string>& paths,
                     const std::function<void(const std::string&)>& warn) {
    SyncOutcome outcome;
    // A url that gives no address ends the call with fileError still false, which tells it from a
    // log that cannot be read.
    std::optional<StoreAddress> address = ReadStoreAddress(url, outcome.problem);
    if (!address) return outcome;
    // Every log is there to be read before anything is sent.
    for (const std::string& path : paths) {
        line::LogLines lines;
        if (int error = lines.Open(path)) {
            outcome.problem = CannotRead(path, error);
            outcome.fileError = true;
            return outcome;
        }
    }
    try {
        std::unique_ptr<Connection> c = Connect(*address);
        {
            // In a scope of its own: a pqxx connection takes one transaction at a time, so this
            // one must be gone before the first pqxx::work below.
            pqxx::read_transaction t(*c);
            outcome.problem = SchemaProblem(*address, SchemaVersionOf(t));
            if (!outcome.problem.empty()) return outcome;
        }
        line::LogReader reader;
        RecordWriter writer(*c);
        for (const std::string& path : paths) {
            SyncedLog log;
            log.path = path;
            line::LogLines lines;
            // Checked again, since the file may have gone since the first round. The logs already
            // committed stay in outcome.logs.
            if (int error = lines.Open(path)) {
                outcome.problem = CannotRead(path, error);
                outcome.fileError = true;
                return outcome;
            }
            // Destroyed without a commit, the transaction rolls back, so a return or an exception
            // below leaves nothing of this log in the store.
            pqxx::work t(*c);
            // One writer serves all logs in turn: Begin before a log's first Add, Finish after its
            // last.
            writer.Begin(t, CONFLICTS_PER_LOG);
            auto damaged = [&](const std::string& problem) {
                // Counts on past the limit: with 8 damaged lines, five are named here and the line
                // after the loop says 3 more.
                if (++log.damaged <= WARNINGS_PER_LOG)
                    warn(path + ":" + std::to_string(lines.Number()) + ": " + problem +
                         "; skipped");
            };
            while (lines.Next()) {
                if (lines.TooLong()) {
                    damaged("longer than any record");
                    continue;
                }
                const line::ScannedLine read = reader.Scan(lines.Text());
                if (read.kind == line::LogLine::Kind::Damaged) {
                    damaged(read.problem);
                    continue;
                }
                if (read.kind != line::LogLine::Kind::Record) continue;
                ++log.records;
                if (read.chip)
                    writer.Add(*read.chip, lines.Text());
                else
                    writer.Add(read.record, lines.Text());
            }
            // The loop also ends when reading fails, so this must be asked before Finish and the
            // commit; otherwise half a log would pass for a whole one.
            if (lines.Error()) {
                outcome.problem = CannotRead(path, lines.Error());
                outcome.fileError = true;
                return outcome;
            }
            Conflicts conflicts;
            log.stored = writer.Finish(conflicts);
            if (log.damaged > WARNINGS_PER_LOG)
                warn(path + ": " + std::to_string(log.damaged - WARNINGS_PER_LOG) +
                     " more damaged " + (log.damaged - WARNINGS_PER_LOG == 1 ? "line" : "lines") +
                     " skipped");
            if (conflicts.Any()) {
                // Nothing of it: the store keeps what it holds, and takes a log only as its run
                // wrote it.
                t.abort();
                for (const std::string& run : conflicts.runs) warn(path + ": " + run);
                for (const std::string& record : conflicts.records) warn(path + ": " + record);
                if (conflicts.otherRecords > 0)
                    warn(path + ": " + std::to_string(conflicts.otherRecords) + " more " +
                         (conflicts.otherRecords == 1 ? "record differs" : "records differ") +
                         " from the stored ones");
                // A refused log stays out of outcome.logs, its count of stored records with it,
                // and the next log still gets its turn.
                outcome.refused.push_back(path);
                continue;
            }
            t.commit();
            if (log.records == 0) warn(path + " holds no ktprog log record");
            outcome.logs.push_back(log);
        }
    } catch (const std::exception& e) {
        // Logs committed before the exception remain in outcome.logs, and fileError stays false:
        // the trouble is the store's.
        outcome.problem = Problem(*address, e);
        return outcome;
    }
    if (!outcome.refused.empty()) {
        std::string logs;
        for (const std::string& path : outcome.refused) logs += (logs.empty() ? "" : ", ") + path;
        outcome.problem =
            "nothing of " + logs + " was stored: the store holds runs or records of " +
            (outcome.refused.size() == 1 ? "it" : "them") +
            " with other content (named above), and keeps its own; a log goes to the store as its "
            "run wrote it";
        outcome.fileError = true;
    }
    return outcome;
}

}  // namespace store
