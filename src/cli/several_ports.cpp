// One command on several programmers at once: a thread, a link and state for each port.
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/chip_commands.h"
#include "cli/streams.h"

int RunOnPorts(const CliOptions& options, Console& console, const std::vector<std::string>& ports,
               const std::string& name, const PortCommand& command,
               std::vector<CommandReport>& reports) {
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
                PrefixedStream out(console.out, ports[i] + ": ", outLock);
                PrefixedStream err(console.err, ports[i] + ": ", errLock);
                Console mine{out.stream(), err.stream(), console.interrupt, &report};
                auto state = std::make_unique<CommandState>();
                code = StartCore(own, mine, *state);
                if (code == EXIT_OK) code = command(own, mine, *state);
            }
            report.exitCode = code;
            report.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            codes[i] = code;
        });
    for (std::thread& t : threads) t.join();
    return WorstExitCode(codes);
}

int WorstExitCode(const std::vector<int>& codes) {
    auto rank = [](int code) {
        return code >= EXIT_SIGNAL_BASE      ? 6
               : code == EXIT_USAGE          ? 5
               : code == EXIT_FILE_ERROR     ? 4
               : code == EXIT_LINK_FAILURE   ? 3
               : code == EXIT_DEVICE_FAILURE ? 2
               : code != EXIT_OK             ? 1
                                             : 0;
    };
    int worst = EXIT_OK;
    for (int code : codes)
        if (rank(code) > rank(worst)) worst = code;
    return worst;
}
