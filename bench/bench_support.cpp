/*
 * Runs a command as a child process and measures it. Starting one hands back its pid, start time
 * and output file; WaitFor turns these into exit code, times, peak memory and output, then deletes
 * the file, so each started command is waited for once. The rest condenses figures into a spread
 * and writes the fuse map.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern char** environ;

const std::string& BenchCli() {
    static const std::string cli = std::getenv("KTPROG_BENCH_CLI")
                                       ? std::getenv("KTPROG_BENCH_CLI")
                                       : std::string(KTPROG_BIN_DIR) + "/ktprog-cli";
    return cli;
}

StartedCommand StartCli(const std::vector<std::string>& args) {
    return StartProgram(BenchCli(), args);
}

StartedCommand StartProgram(const std::string& program, const std::vector<std::string>& args) {
    StartedCommand c;
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of `all`, so `all` must be complete before this loop and
    // outlive the spawn.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = "/tmp/ktprog-bench-XXXXXX";
    int out = ::mkstemp(path.data());
    if (out >= 0) c.outputPath = path;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) {
        // Both streams share one descriptor and so one file offset: output and errors land in the
        // order written, neither overwriting the other.
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Taken before the spawn, so the wall time includes creating the process.
    c.start = std::chrono::steady_clock::now();
    if (posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out >= 0) ::close(out);
    return c;
}

EndedCommand WaitFor(const StartedCommand& c) {
    EndedCommand e;
    if (c.pid < 0) return e;
    int status = 0;
    rusage usage{};
    while (wait4(c.pid, &status, 0, &usage) < 0) {
    }
    // Read before the output file is, which keeps that reading out of the wall time.
    e.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.start).count();
    e.cpuS = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
             usage.ru_stime.tv_usec / 1e6;
    e.peakKiB = usage.ru_maxrss;
    // A command killed by SIGKILL (9) gives 137.
    e.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!c.outputPath.empty()) {
        e.output = ReadFile(c.outputPath);
        ::unlink(c.outputPath.c_str());
    }
    return e;
}

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {0, 0, 0};
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the middle two: index 2 of four values.
    return {values[values.size() / 2], values.front(), values.back()};
}

std::string Map884(TempDir& dir) {
    std::string text = "\x02\nKT5530A\nbench*\nQF884*\nL00000 ";
    // True when n is a multiple of 3: fuses 0, 3, ... 882, which makes 295 of 884.
    for (int n = 0; n < 884; ++n) text += (n * 7 % 3 == 0) ? '1' : '0';
    return dir.Write("map.jed", text + "*\n");
}
