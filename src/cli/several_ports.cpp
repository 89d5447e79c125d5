// One command on several programmers at once: a thread, a link and state for each port.
#include <chrono>
#include <mutex>
#include <thread>

#include "cli/chip_commands.h"
#include "cli/streams.h"

// A local CommandState for each call gives each port's thread its own. The command runs only when
// StartCore returns EXIT_OK; another code goes straight back to the caller.
int RunWithOwnState(const CliOptions& options, Console& console, const PortCommand& command) {
    CommandState state;
    int code = StartCore(options, console, state);
    return code == EXIT_OK ? command(options, console, state) : code;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int RunOnPorts(const CliOptions& options, Console& console, const std::vector<std::string>& ports,
               const std::string& name, const PortCommand& command,
               std::vector<CommandReport>& reports) {
    // Sized once, before a thread starts: each thread keeps a reference to its own element and
    // writes there without a lock, so the vector must not grow until the threads are joined.
    reports.assign(ports.size(), CommandReport{});
    std::vector<int> codes(ports.size(), EXIT_OK);
    std::mutex outLock, errLock;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ports.size(); ++i)
        threads.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            CliOptions own = options;
            own.port = ports[i];
            CommandReport& report = reports[i];
            report.command = name;
            int code;
            {
                // This inner block ends both streams, and with them a line left unfinished, before
                // the port's exit code and time are noted.
                PrefixedStream out(console.out, ports[i] + ": ", outLock);
                PrefixedStream err(console.err, ports[i] + ": ", errLock);
                Console mine{out.stream(), err.stream(), console.interrupt, &report};
                code = RunWithOwnState(own, mine, command);
            }
            report.exitCode = code;
            report.seconds = SecondsSince(start);
            codes[i] = code;
        });
    // The threads use this function's locals by reference, so it may not return before the last
    // has ended.
    for (std::thread& t : threads) t.join();
    return WorstExitCode(codes);
}

