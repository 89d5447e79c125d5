/*
 * Runs the commands that work on the store: each checks its address and options first, tells
 * problems through CommandRun and turns the outcome into an exit code. Init, sync and serve fill a
 * StoreResult, which AddJson writes out. The report gathers a YieldSummary within one transaction
 * and hands it to KeepYieldReport. Serving runs on a second thread, while the calling thread waits
 * for a signal or for the server's own end.
 */
#include "cli/store_commands.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

// Lets the process open up to `wanted` files where its hard limit allows (a page's connection
// is one): the usual soft limit of 1024 would hold the page's server to fewer viewers.
void RaiseOpenFileLimit(rlim_t wanted) {
    rlimit files{};
    // A limit that cannot be read or is high enough already is left alone, and a failed change is
    // passed over: the server then runs with the files it may open.
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= wanted) return;
    // With a soft limit of 1024, a hard one of 4096 and 10000 wanted, the soft limit becomes 4096.
    // RLIM_INFINITY is tested by itself and gives the full 10000.
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
}

// The store's address, or a usage error said.
std::optional<store::StoreAddress> Address(const CommandRun& run, const std::string& url,
                                           StoreResult& result) {
    if (url.empty()) {
        run.Error("no store: give --store URL (or set KTPROG_STORE)");
        return std::nullopt;
    }
    std::string problem;
    std::optional<store::StoreAddress> address = store::ReadStoreAddress(url, problem);
    if (!address) run.Error(problem);
    // Called for a refused URL too, where it finds no address and stays silent, so the problem
    // above is told only once.
    WarnOfPasswordInUrl(run, url);
    // The result gets the address's own shown form, not the URL as typed, which may hold a
    // password.
    if (address) result.url = address->shown;
    return address;
}

int Init(const CommandRun& run, const store::StoreAddress& address, StoreResult& result) {
    const store::SchemaChange change = store::InitSchema(address);
    // Both versions are noted before the problem is looked at, so a failed init can still report
    // them.
    result.schemaBefore = change.from;
    result.schema = change.to;
    if (!change.problem.empty()) {
        run.Error(change.problem);
        return EXIT_LINK_FAILURE;
    }
    result.schemaMade = true;
    return EXIT_OK;
}

int Sync(const CommandRun& run, const std::string& url, const StoreArguments& arguments,
         StoreResult& result) {
    const store::SyncOutcome outcome = store::SyncLogs(
        url, arguments.logs, [&](const std::string& warning) { run.Warning(warning); });
    // The logs are copied before the problem is checked: a sync that stopped halfway still reports
    // what it did for the ones in the outcome.
    for (const store::SyncedLog& log : outcome.logs)
        result.logs.push_back({log.path, log.records, log.stored, log.damaged});
    if (outcome.problem.empty()) return EXIT_OK;
    run.Error(outcome.problem +
              (outcome.fileError ? "" : "; what was not stored goes with the next sync"));
    // A problem with a log's file and one with the store get different exit codes, and only the
    // second promises that the next sync sends the rest.
    return outcome.fileError ? EXIT_FILE_ERROR : EXIT_LINK_FAILURE;
}

// Waits until the interrupt or `done` is readable; the signal, or 0.
int WaitForTheEnd(const Console& console, int done) {
    // Without an interrupt to watch, the second entry holds -1 and the count passed below leaves
    // it out, so the wait is for `done` alone.
    pollfd fds[2] = {{done, POLLIN, 0},
                     {console.interrupt ? console.interrupt->Fd() : -1, POLLIN, 0}};
    // No timeout is given, so this sleeps until a descriptor is ready. A signal handler that runs
    // meanwhile makes ppoll fail with EINTR, which only means waiting again; another error ends
    // the wait.
    while (::ppoll(fds, fds[1].fd >= 0 ? 2 : 1, nullptr, nullptr) < 0 && errno == EINTR) {
    }
    // Asked whichever descriptor woke the wait, so a signal that came together with the server's
    // end still counts as a signal.
    return console.interrupt ? console.interrupt->Take() : 0;
}

}  // namespace

void WarnOfPasswordInUrl(const CommandRun& run, const std::string& url) {
    std::string problem;
    std::optional<store::StoreAddress> address = store::ReadStoreAddress(url, problem);
    const char* fromEnvironment = std::getenv("KTPROG_STORE");
    // A URL equal to the environment's value is taken to come from there, where the list of
    // processes does not show it.
    if (!address || !address->HoldsPassword() || (fromEnvironment && url == fromEnvironment))
        return;
    run.Warning(
        "the store's URL holds a password, which everyone on this machine can see in the list of "
        "processes: keep it in ~/.pgpass (or the file PGPASSFILE names) instead");
}

std::unique_ptr<line::RecordSink> OpenStoreSink(const std::string& url, const std::string& logPath,
                                                std::string& problem) {
    return store::OpenStoreSink(url, {logPath}, problem);
}

int RunStoreInit(const CommandRun& run, const StoreArguments& arguments, StoreResult& result) {
    std::optional<store::StoreAddress> address = Address(run, arguments.url, result);
    if (!address) return EXIT_USAGE;
    return Init(run, *address, result);
}

int RunStoreSync(const CommandRun& run, const StoreArguments& arguments, StoreResult& result) {
    // The address is needed here only for its checks and the result's URL; SyncLogs is given the
    // URL itself.
    if (!Address(run, arguments.url, result)) return EXIT_USAGE;
    return Sync(run, arguments.url, arguments, result);
}

int RunStoreReport(const CommandRun& run, const YieldReportOptions& report, const std::string& url,
                   ReportResult& result) {
    std::vector<line::GroupKey> keys;
    line::ReportRange range;
    // EXIT_OK is zero, so a nonzero code means a choice was refused and the problem already told,
    // before a connection is tried.
    if (int code = ReadReportChoices(run, report, keys, range)) return code;
    std::string problem;
    std::optional<store::StoreAddress> address = store::ReadStoreAddress(url, problem);
    if (!address) {
        run.Error(problem);
        return EXIT_USAGE;
    }
    WarnOfPasswordInUrl(run, url);
    YieldSummary summary;
    summary.since = report.since;
    summary.until = report.until;
    summary.store = address->shown;
    try {
        // Declared before the transaction, so that the transaction is destroyed first, while its
        // connection still exists.
        std::unique_ptr<store::Connection> c = store::Connect(*address);
        // Every figure from the same moment of the store, while stations go on writing.
        pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> t(*c);
        // The schema's version is read in the same transaction, and the figures are queried only
        // when it raises no problem.
        problem = store::SchemaProblem(*address, store::SchemaVersionOf(t));
        if (problem.empty()) {
            summary.figures = store::ReportFromStore(t, keys, range, *run.options.catalogue);
            // Runs' starts and ends and ports' changes, as the report over logs counts them.
            summary.otherRecords =
                t.exec1(
                     "SELECT (SELECT count(*) FROM ktprog.runs) + (SELECT count(*) FROM "
                     "ktprog.port_changes) + (SELECT count(*) FROM ktprog.run_ends)")[0]
                    .as<long>();
        }
    } catch (const std::exception& e) {
        // An exception from connecting or from a query becomes a text in `problem`, so it leaves
        // by the same check as a schema problem and the half-filled summary is dropped.
        problem = store::Problem(*address, e);
    }
    if (!problem.empty()) {
        run.Error(problem);
        return EXIT_LINK_FAILURE;
    }
    return KeepYieldReport(run, report, std::move(summary), result);
}

int RunServe(const CommandRun& run, const StoreArguments& arguments, FILE* live,
             StoreResult& result) {
    std::optional<store::StoreAddress> address = Address(run, arguments.url, result);
    if (!address) return EXIT_USAGE;
    std::string host, problem;
    int port = 0;
    // The listen address and the allowed hosts are read before the server is made, so a usage
    // error opens no port.
    if (!serve::ReadListenAddress(arguments.listen, host, port, problem)) {
        run.Error(problem);
        return EXIT_USAGE;
    }
    std::vector<std::string> allowed;
    for (const std::string& text : arguments.allowHosts) {
        std::string name;
        if (!serve::ReadHostName(text, name, problem)) {
            run.Error(problem);
            return EXIT_USAGE;
        }
        allowed.push_back(name);
    }
    RaiseOpenFileLimit(serve::OPEN_FILES_WANTED);
    serve::LineServer server(*address, [&run](const std::string& news) { run.Warning(news); });
    problem = server.Bind(host, port, allowed);
    if (!problem.empty()) {
        run.Error(problem);
        return EXIT_LINK_FAILURE;
    }
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string page = "http://" + shownHost + ":" + std::to_string(server.Port()) + "/";
    if (!serve::IsLoopback(host))
        run.Warning("the page at " + page +
                    " is open to every machine that reaches this one, and shows them the line's "
                    "records");
    result.page = page;
    // Said now rather than when the first page asks; the page says it too, and asks again.
    if (const std::string problem = store::StoreProblem(*address); !problem.empty())
        run.Warning(problem);
    std::fprintf(live, "serving the line of %s at %s (read only; Ctrl-C stops)\n",
                 address->shown.c_str(), page.c_str());
    // The command now runs until it is stopped, so a line left in a buffer, as when the output is
    // a pipe, would not be seen in time.
    std::fflush(live);

    // The serving thread writes here once Serve returns, which wakes the wait below when the
    // server ends without a signal.
    const int done = ::eventfd(0, EFD_CLOEXEC);
    std::thread serving([&] {
        server.Serve();
        // An eventfd takes a write of eight bytes, added to its counter; a counter above zero
        // makes it readable.
        const uint64_t one = 1;
        if (::write(done, &one, sizeof one) < 0) {
            // The wait below then ends with the interrupt alone.
        }
    });
    const int signal = WaitForTheEnd(run.console, done);
    // Stop, join, close, in this order: Stop lets Serve return, and the descriptor has to stay
    // open until the thread has written to it.
    server.Stop();
    serving.join();
    ::close(done);
    // Zero means that no signal ended the wait, so the server stopped by itself, which counts as a
    // failure. SIGINT, number 2, leads to exit code 130.
    if (signal == 0) {
        run.Error("the page's server stopped");
        return EXIT_LINK_FAILURE;
    }
    return ExitCode(ExitClass::Interrupted, signal);
}

void StoreResult::AddJson(nlohmann::ordered_json& o) const {
    nlohmann::ordered_json store;
    store["url"] = url;
    // A negative schema stands for no version known, and both version members are then left out.
    if (schema >= 0) {
        store["schema_version_before"] = schemaBefore;
        store["schema_version"] = schema;
    }
    if (!logs.empty()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // Records not newly stored are given as already there: 10 records with 3 stored show 7 as
        // already_stored.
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
