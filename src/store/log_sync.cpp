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

std::string CannotRead(const std::string& path, int error) {
    return error == NOT_A_REGULAR_FILE
               ? path + " is not a regular file; give the path of a log (run --log)"
               : "cannot read " + path + ": " + ErrorText(error);
}

}  // namespace

SyncOutcome SyncLogs(const std::string& url, const std::vector<std::string>& paths,
                     const std::function<void(const std::string&)>& warn) {
    SyncOutcome outcome;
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
        std::unique_ptr<pqxx::connection> c = Connect(*address);
        {
            pqxx::read_transaction t(*c);
            outcome.problem = SchemaProblem(*address, SchemaVersionOf(t));
            if (!outcome.problem.empty()) return outcome;
        }
        line::LogReader reader;
        for (const std::string& path : paths) {
            SyncedLog log;
            log.path = path;
            line::LogLines lines;
            if (int error = lines.Open(path)) {
                outcome.problem = CannotRead(path, error);
                outcome.fileError = true;
                return outcome;
            }
            std::vector<RecordToStore> batch;
            auto send = [&] {
                pqxx::work t(*c);
                log.stored += StoreRecords(t, batch);
                t.commit();
                batch.clear();
            };
            auto damaged = [&](const std::string& problem) {
                if (++log.damaged <= WARNINGS_PER_LOG)
                    warn(path + ":" + std::to_string(lines.Number()) + ": " + problem +
                         "; skipped");
            };
            while (lines.Next()) {
                if (lines.TooLong()) {
                    damaged("longer than any record");
                    continue;
                }
                line::LogLine read = reader.ReadPadded(lines.Text());
                if (read.kind == line::LogLine::Kind::Damaged) {
                    damaged(read.problem);
                    continue;
                }
                if (read.kind != line::LogLine::Kind::Record) continue;
                ++log.records;
                batch.push_back({std::move(read.record), std::string(lines.Text())});
                if (batch.size() >= SYNC_BATCH) send();
            }
            if (lines.Error()) {
                outcome.problem = CannotRead(path, lines.Error());
                outcome.fileError = true;
                return outcome;
            }
            if (!batch.empty()) send();
            if (log.damaged > WARNINGS_PER_LOG)
                warn(path + ": " + std::to_string(log.damaged - WARNINGS_PER_LOG) +
                     " more damaged " + (log.damaged - WARNINGS_PER_LOG == 1 ? "line" : "lines") +
                     " skipped");
            if (log.records == 0) warn(path + " holds no ktprog log record");
            outcome.logs.push_back(log);
        }
    } catch (const std::exception& e) {
        outcome.problem = Problem(*address, e);
    }
    return outcome;
}

}  // namespace store
