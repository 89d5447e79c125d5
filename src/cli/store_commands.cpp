#include "cli/store_commands.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "cli/interrupt.h"
#include "serve/line_server.h"
#include "store/connection.h"
#include "store/log_sync.h"
#include "store/schema.h"
#include "store/store_address.h"
#include "store/store_report.h"
#include "store/store_sink.h"

namespace {

std::string Plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The store's address, or a usage error said.
std::optional<store::StoreAddress> Address(Console& console, const std::string& url,
                                           StoreResult& result) {
    if (url.empty()) {
        PrintError(console, "no store: give --store URL (or set KTPROG_STORE)");
        return std::nullopt;
    }
    std::string problem;
    std::optional<store::StoreAddress> address = store::ReadStoreAddress(url, problem);
    if (!address) PrintError(console, problem);
    WarnOfPasswordInUrl(console, url);
    if (address) result.url = address->shown;
    return address;
}

int Init(Console& console, const store::StoreAddress& address, StoreResult& result) {
    const store::SchemaChange change = store::InitSchema(address);
    result.schemaBefore = change.from;
    result.schema = change.to;
    if (!change.problem.empty()) {
        PrintError(console, change.problem);
        return EXIT_LINK_FAILURE;
    }
    const std::string version = std::to_string(change.to);
    std::fprintf(console.out, "%s: %s\n", address.shown.c_str(),
                 change.from == 0 ? ("tables made (schema version " + version + ")").c_str()
                 : change.from == change.to
                     ? ("tables already at schema version " + version + ": nothing to do").c_str()
                     : ("tables upgraded from schema version " + std::to_string(change.from) +
                        " to " + version)
                           .c_str());
    return EXIT_OK;
}

int Sync(Console& console, const std::string& url, const StoreArguments& arguments,
         StoreResult& result) {
    const store::SyncOutcome outcome = store::SyncLogs(
        url, arguments.logs, [&](const std::string& warning) { PrintWarning(console, warning); });
    for (const store::SyncedLog& log : outcome.logs) {
        std::string line = log.path + ": " + Plural(log.records, "record", "records") + ", " +
                           std::to_string(log.stored) + " stored, " +
                           std::to_string(log.records - log.stored) + " already in the store";
        if (log.damaged)
            line += "; " + Plural(log.damaged, "damaged line", "damaged lines") + " skipped";
        std::fprintf(console.out, "%s\n", line.c_str());
        result.logs.push_back({log.path, log.records, log.stored, log.damaged});
    }
    if (outcome.problem.empty()) return EXIT_OK;
    PrintError(console,
               outcome.problem +
                   (outcome.fileError ? "" : "; what was not stored goes with the next sync"));
    return outcome.fileError ? EXIT_FILE_ERROR : EXIT_LINK_FAILURE;
}

// Waits until the interrupt or `done` is readable; the signal, or 0.
int WaitForTheEnd(Console& console, int done) {
    pollfd fds[2] = {{done, POLLIN, 0},
                     {console.interrupt ? console.interrupt->Fd() : -1, POLLIN, 0}};
    while (::ppoll(fds, fds[1].fd >= 0 ? 2 : 1, nullptr, nullptr) < 0 && errno == EINTR) {
    }
    return console.interrupt ? console.interrupt->Take() : 0;
}

}  // namespace

void WarnOfPasswordInUrl(Console& console, const std::string& url) {
    std::string problem;
    std::optional<store::StoreAddress> address = store::ReadStoreAddress(url, problem);
    const char* fromEnvironment = std::getenv("KTPROG_STORE");
    if (!address || !address->HoldsPassword() || (fromEnvironment && url == fromEnvironment))
        return;
    PrintWarning(console,
                 "the store's URL holds a password, which everyone on this machine can see in the "
                 "list of processes: keep it in ~/.pgpass (or the file PGPASSFILE names) instead");
}

std::unique_ptr<line::RecordSink> OpenRunSink(const std::string& url, const std::string& logPath,
                                              std::string& problem) {
    if (logPath.empty()) {
        problem =
            "--store needs --log: each record goes to the log first, and what the store does not "
            "take waits there to be sent (store sync)";
        return nullptr;
    }
    return store::OpenStoreSink(url, {logPath}, problem);
}

int RunStore(const CliOptions&, Console& console, const StoreArguments& arguments,
             StoreResult& result) {
    std::optional<store::StoreAddress> address = Address(console, arguments.url, result);
    if (!address) return EXIT_USAGE;
    if (arguments.action == "init") return Init(console, *address, result);
    return Sync(console, arguments.url, arguments, result);
}

int RunStoreReport(const CliOptions& options, Console& console, const YieldReportOptions& report,
                   const std::string& url, ReportResult& result) {
    std::vector<line::GroupKey> keys;
    line::ReportRange range;
    if (int code = ReadReportChoices(options, console, report, keys, range)) return code;
    std::string problem;
    std::optional<store::StoreAddress> address = store::ReadStoreAddress(url, problem);
    if (!address) {
        PrintError(console, problem);
        return EXIT_USAGE;
    }
    WarnOfPasswordInUrl(console, url);
    YieldSummary summary;
    summary.since = report.since;
    summary.until = report.until;
    summary.store = address->shown;
    try {
        std::unique_ptr<store::Connection> c = store::Connect(*address);
        // Every figure from the same moment of the store, while stations go on writing.
        pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> t(*c);
        problem = store::SchemaProblem(*address, store::SchemaVersionOf(t));
        if (problem.empty()) {
            summary.figures = store::ReportFromStore(t, keys, range, *options.catalogue);
            // Runs' starts and ends and ports' changes, as the report over logs counts them.
            summary.otherRecords =
                t.exec1(
                     "SELECT (SELECT count(*) FROM ktprog.runs) + (SELECT count(*) FROM "
                     "ktprog.port_changes) + (SELECT count(*) FROM ktprog.run_ends)")[0]
                    .as<long>();
        }
    } catch (const std::exception& e) {
        problem = store::Problem(*address, e);
    }
    if (!problem.empty()) {
        PrintError(console, problem);
        return EXIT_LINK_FAILURE;
    }
    return PrintYieldReport(options, console, report, std::move(summary), result);
}

int RunServe(const CliOptions&, Console& console, const StoreArguments& arguments,
             StoreResult& result) {
    std::optional<store::StoreAddress> address = Address(console, arguments.url, result);
    if (!address) return EXIT_USAGE;
    std::string host, problem;
    int port = 0;
    if (!serve::ReadListenAddress(arguments.listen, host, port, problem)) {
        PrintError(console, problem);
        return EXIT_USAGE;
    }
    serve::LineServer server(*address,
                             [&console](const std::string& news) { PrintWarning(console, news); });
    problem = server.Bind(host, port);
    if (!problem.empty()) {
        PrintError(console, problem);
        return EXIT_LINK_FAILURE;
    }
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string page = "http://" + shownHost + ":" + std::to_string(server.Port()) + "/";
    if (!serve::IsLoopback(host))
        PrintWarning(console, "the page at " + page +
                                  " is open to every machine that reaches this one, and shows "
                                  "them the line's records");
    result.page = page;
    // Said now rather than when the first page asks; the page says it too, and asks again.
    if (const std::string problem = store::StoreProblem(*address); !problem.empty())
        PrintWarning(console, problem);
    std::fprintf(console.out, "serving the line of %s at %s (read only; Ctrl-C stops)\n",
                 address->shown.c_str(), page.c_str());
    std::fflush(console.out);

    const int done = ::eventfd(0, EFD_CLOEXEC);
    std::thread serving([&] {
        server.Serve();
        const uint64_t one = 1;
        if (::write(done, &one, sizeof one) < 0) {
            // The wait below then ends with the interrupt alone.
        }
    });
    const int signal = WaitForTheEnd(console, done);
    server.Stop();
    serving.join();
    ::close(done);
    if (signal == 0) {
        PrintError(console, "the page's server stopped");
        return EXIT_LINK_FAILURE;
    }
    return EXIT_SIGNAL_BASE + signal;
}

void StoreResult::AddJson(nlohmann::ordered_json& o) const {
    nlohmann::ordered_json store;
    store["url"] = url;
    if (schema >= 0) {
        store["schema_version_before"] = schemaBefore;
        store["schema_version"] = schema;
    }
    if (!logs.empty()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Log& l : logs)
            list.push_back({{"log", l.path},
                            {"records", l.records},
                            {"stored", l.stored},
                            {"already_stored", l.records - l.stored},
                            {"damaged_lines", l.damaged}});
        store["logs"] = std::move(list);
    }
    if (!page.empty()) store["page"] = page;
    o["store"] = std::move(store);
}
