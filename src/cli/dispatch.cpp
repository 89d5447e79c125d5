// How a command runs: on state of its own, once or on several programmers at once (a thread, a
// link and state for each port), or on none.
#include <chrono>
#include <mutex>
#include <thread>

#include "cli/command.h"
#include "cli/streams.h"

namespace {

// One run of `work` with its own state on the console given, its time and exit code kept.
void RunOne(const CliOptions& options, Console& console, const StateWork& work, CliResult& result) {
    const auto start = std::chrono::steady_clock::now();
    const CommandRun run{options, console, result};
    CommandState state;
    int code = StartCore(run, state);
    if (code == EXIT_OK) code = work(run, state, result);
    result.exitCode = code;
    result.seconds = SecondsSince(start);
}

}  // namespace

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Results RunOnState(const Invocation& invocation, const MakeResult& make, const StateWork& work) {
    const std::vector<std::string>& ports = invocation.ports;
    Results results;
    if (ports.size() <= 1) {
        results.push_back(make());
        RunOne(invocation.options, invocation.console, work, *results.back());
        return results;
    }
    for (size_t i = 0; i < ports.size(); ++i) results.push_back(make());
    std::mutex errLock;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ports.size(); ++i)
        threads.emplace_back([&, i] {
            CliOptions own = invocation.options;
            own.port = ports[i];
            PrefixedStream err(invocation.console.err, ports[i] + ": ", errLock);
            Console mine{err.stream(), invocation.console.interrupt};
            RunOne(own, mine, work, *results[i]);
        });
    for (std::thread& t : threads) t.join();
    return results;
}

Results RunPlain(const Invocation& invocation, const MakeResult& make, const PlainWork& work) {
    Results results;
    results.push_back(make());
    CliResult& result = *results.back();
    const auto start = std::chrono::steady_clock::now();
    result.exitCode = work({invocation.options, invocation.console, result}, result);
    result.seconds = SecondsSince(start);
    return results;
}

int WorstExitCode(const Results& results) {
    std::vector<int> codes;
    for (const auto& r : results) codes.push_back(r->exitCode);
    return WorstExitCode(codes);
}
