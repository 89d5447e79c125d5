#include "store/log_sync.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "line/log_reader.h"
#include "store/connection.h"
#include "store/record_rows.h"

namespace store {

SyncOutcome SyncLogs(const std::string& url, const std::vector<std::string>& paths,
                     const std::function<void(const std::string&)>& warn) {
    SyncOutcome outcome;
    std::optional<StoreAddress> address = ReadStoreAddress(url, outcome.problem);
    if (!address) return outcome;
    // Every log is there to be read before anything is sent.
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            outcome.problem = "cannot open " + path + ": " + std::strerror(errno);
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
        for (const std::string& path : paths) {
            SyncedLog log;
            log.path = path;
            std::ifstream in(path, std::ios::binary);
            std::vector<RecordToStore> batch;
            auto send = [&] {
                pqxx::work t(*c);
                log.stored += StoreRecords(t, batch);
                t.commit();
                batch.clear();
            };
            std::string text;
            for (long number = 1; std::getline(in, text); ++number) {
                line::LogLine read = line::ReadLogLine(text);
                if (read.kind == line::LogLine::Kind::Damaged) {
                    ++log.damaged;
                    warn(path + ":" + std::to_string(number) + ": " + read.problem + "; skipped");
                    continue;
                }
                if (read.kind != line::LogLine::Kind::Record) continue;
                ++log.records;
                batch.push_back({std::move(read.record), std::move(text)});
                if (batch.size() >= SYNC_BATCH) send();
            }
            if (in.bad()) {
                outcome.problem = "cannot read " + path + ": " + std::strerror(errno);
                outcome.fileError = true;
                return outcome;
            }
            if (!batch.empty()) send();
            if (log.records == 0) warn(path + " holds no ktprog log record");
            outcome.logs.push_back(log);
        }
    } catch (const std::exception& e) {
        outcome.problem = Problem(*address, e);
    }
    return outcome;
}

}  // namespace store
