#include "store/store_sink.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "store/connection.h"
#include "store/record_rows.h"

namespace store {

namespace {

class StoreSink final : public line::RecordSink {
  public:
    StoreSink(StoreAddress address, StoreSinkOptions options)
        : address_(std::move(address)), options_(std::move(options)), worker_([this] { Work(); }) {}

    ~StoreSink() override { Finish(); }

    std::string Take(const line::LogRecord& record) override {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back({{record, {}}, false});
        fresh_ = true;
        wake_.notify_one();
        return News();
    }

    std::string Finish() override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stop_) return "";
        finishing_ = true;
        wake_.notify_one();
        settled_.wait(lock, [&] { return waiting_.empty() || finalAttemptDone_; });
        stop_ = true;
        wake_.notify_one();
        std::string news = News();
        if (!waiting_.empty()) {
            // The command as it can be typed: the store named as every message names it, its
            // password (if the address held one) left to ~/.pgpass.
            const std::string log = options_.logPath.empty() ? "LOG" : ShellWord(options_.logPath);
            news += (news.empty() ? "" : "\n") + std::to_string(waiting_.size()) +
                    (waiting_.size() == 1 ? " record" : " records") + " did not reach the store (" +
                    lastProblem_ + "); the log has them: send them with: ktprog-cli store sync " +
                    log + " --store " + ShellWord(address_.shown);
        }
        lock.unlock();
        worker_.join();
        return news;
    }

    long RecordsWaiting() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<long>(waiting_.size());
    }

  private:
    // A word of a command line as a shell takes it: as it stands when it holds nothing the shell
    // reads otherwise, else in single quotes.
    static std::string ShellWord(const std::string& word) {
        const bool plain = !word.empty() && word.find_first_not_of(
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv"
                                                "wxyz0123456789@%+=:,./_-") == std::string::npos;
        if (plain) return word;
        std::string quoted = "'";
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

    // The sending thread: tries whenever records wait, but after a failed attempt only once
    // another record has come (or the run ends), so an absent store is not hammered.
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] {
                return stop_ || (!waiting_.empty() &&
                                 (!away_ || fresh_ || (finishing_ && !finalAttemptDone_)));
            });
            if (stop_) return;
            fresh_ = false;
            const bool final = finishing_;
            std::vector<RecordToStore> batch;
            for (const Waiting& w : waiting_) batch.push_back(w.record);
            lock.unlock();
            std::string problem;
            const bool sent = Send(batch, problem);
            lock.lock();
            if (sent) {
                long waited = 0;
                for (size_t i = 0; i < batch.size(); ++i) waited += waiting_[i].waited ? 1 : 0;
                waiting_.erase(waiting_.begin(),
                               waiting_.begin() + static_cast<long>(batch.size()));
                if (away_)
                    news_.push_back(
                        "the store " + address_.shown + " is back: " + std::to_string(waited) +
                        (waited == 1 ? " record that waited is" : " records that waited are") +
                        " stored");
                away_ = false;
            } else {
                for (size_t i = 0; i < batch.size(); ++i) waiting_[i].waited = true;
                if (!away_)
                    news_.push_back(problem +
                                    "; the records wait (the log has them) and go to the store "
                                    "once it takes them again");
                away_ = true;
                lastProblem_ = problem;
            }
            if (final && (!sent || waiting_.empty())) {
                finalAttemptDone_ = true;
                settled_.notify_all();
            } else if (waiting_.empty()) {
                settled_.notify_all();
            }
        }
    }

    // One transaction with every record that waits. The connection is made (and the store's
    // schema checked) when there is none; one that failed is dropped, to be made again at once
    // when it had been open (the store may have restarted since).
    bool Send(const std::vector<RecordToStore>& batch, std::string& problem) {
        const bool wasOpen = connection_ != nullptr;
        if (SendOnce(batch, problem)) return true;
        return wasOpen && SendOnce(batch, problem);
    }

    bool SendOnce(const std::vector<RecordToStore>& batch, std::string& problem) {
        try {
            if (!connection_) {
                writer_.reset();
                connection_ = Connect(address_);
                {
                    pqxx::read_transaction t(*connection_);
                    problem = SchemaProblem(address_, SchemaVersionOf(t));
                }
                if (!problem.empty()) {
                    connection_.reset();
                    return false;
                }
                writer_ = std::make_unique<RecordWriter>(*connection_);
            }
            pqxx::work t(*connection_);
            writer_->Begin(t);
            for (const RecordToStore& r : batch) writer_->Add(r.record, r.line);
            Conflicts conflicts;
            writer_->Finish(conflicts);
            t.commit();
            // The store keeps its own; the operator hears of it once.
            std::lock_guard<std::mutex> lock(mutex_);
            for (const std::string& run : conflicts.runs)
                news_.push_back(run + "; its records are not stored, the log has them");
            for (const std::string& record : conflicts.records)
                news_.push_back(record + "; the store keeps its own, the log has the run's");
            return true;
        } catch (const std::exception& e) {
            // A commit whose answer was lost may have stored the records: sent again, they are
            // stored once.
            problem = Problem(address_, e);
            writer_.reset();
            connection_.reset();
            return false;
        }
    }

    // What the operator has not been told yet, a line each.
    std::string News() {
        std::string text;
        for (const std::string& n : news_) text += (text.empty() ? "" : "\n") + n;
        news_.clear();
        return text;
    }

    const StoreAddress address_;
    const StoreSinkOptions options_;
    std::unique_ptr<Connection> connection_;  // the sending thread's alone
    std::unique_ptr<RecordWriter> writer_;    // on connection_

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // for the sending thread: records came, or the end
    std::condition_variable settled_;  // for Finish: all sent, or the last attempt failed
    // A record taken and not stored yet; `waited` once an attempt to send it failed.
    struct Waiting {
        RecordToStore record;
        bool waited = false;
    };
    std::deque<Waiting> waiting_;
    std::vector<std::string> news_;
    std::string lastProblem_;
    bool fresh_ = false;  // a record came since the last attempt
    bool away_ = false;   // the last attempt failed
    bool finishing_ = false, finalAttemptDone_ = false, stop_ = false;
    std::thread worker_;  // last: it starts once everything above is made
};

}  // namespace

std::unique_ptr<line::RecordSink> OpenStoreSink(const std::string& url,
                                                const StoreSinkOptions& options,
                                                std::string& problem) {
    std::optional<StoreAddress> address = ReadStoreAddress(url, problem);
    if (!address) return nullptr;
    return std::make_unique<StoreSink>(std::move(*address), options);
}

}  // namespace store
