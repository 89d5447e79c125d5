/*
 * Runs the simulator as a child process and follows it through what appears in the temporary
 * directory: its link, its log and its error output. Start spawns it and polls until the link is
 * there. The log methods read the file afresh on each call, so they work both while the simulator
 * runs and after it has ended. WaitForExit and Stop clear pid_ once the child is reaped, which
 * keeps later signals from reaching a reused pid.
 */
#include "support/sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

#ifdef KTPROG_SIM_PROGRAM
const char* const SIM_PROGRAM = KTPROG_SIM_PROGRAM;
#else
const char* const SIM_PROGRAM = "./ktprog-sim";
#endif

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// dir_ is declared before linkPath_ in the class, so the directory exists when the link's path is
// built from it.
SimProcess::SimProcess(const std::string& linkName) : linkPath_(dir_.File(linkName)) {}

SimProcess::~SimProcess() {
    Stop();
}

bool SimProcess::Start(const std::vector<std::string>& options) {
    // Besides ending an earlier simulator, this removes its link; a leftover one would make the
    // wait below succeed before the new simulator is ready.
    Stop();
    std::string program = SIM_PROGRAM;
    std::vector<std::string> args = {program, "--link", linkPath_, "--log"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, dir_.File("stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, dir_.File("stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        error_ = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }

    // The simulator makes the link once its end of the line is ready.
    for (int waited = 0; waited < EXPECTED_MS; waited += 2) {
        // lstat looks at the link itself, so it counts as present whatever it points to.
        struct stat st;
        if (::lstat(linkPath_.c_str(), &st) == 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "ktprog-sim ended before its link appeared: " + Errors();
            return false;
        }
        SleepMs(2);
    }
    error_ = "ktprog-sim did not make its link " + linkPath_ + " in time";
    Stop();
    return false;
}

void SimProcess::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // WaitForExit clears pid_ when it reaps the child, so a pid_ still set here means the time
        // ran out and SIGKILL is needed.
        if (WaitForExit(EXPECTED_MS) == -1 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    ::unlink(linkPath_.c_str());  // in case the simulator could not remove it
}

int SimProcess::Stop(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = WaitForExit(EXPECTED_MS);
    // WaitForExit reports an end by signal as 128 + the signal, so SIGINT, signal 2, comes as 130
    // and is turned into -1. After a timeout the result is also -1, but pid_ stays set and Stop()
    // can still end the child.
    return status >= 128 ? -1 : status;
}

int SimProcess::WaitForExit(int timeoutMs) {
    if (pid_ <= 0) return -1;
    for (int waited = 0;; waited += 2) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // The check follows the poll, so a timeout of 0 still looks once. With 5, it polls at 0,
        // 2, 4 and 6 and then gives up; only the sleeps are counted, so the real wait can be
        // longer.
        if (waited >= timeoutMs) return -1;
        SleepMs(2);
    }
}

std::string SimProcess::Log() const {
    return ReadFile(dir_.File("stdout.txt"));
}

std::string SimProcess::Errors() const {
    return ReadFile(dir_.File("stderr.txt"));
}

std::vector<std::string> SimProcess::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool SimProcess::WaitForLogLine(const std::string& line, int timeoutMs) const {
    for (int waited = 0;; waited += 2) {
        if (CountLogLines(line) > 0) return true;
        if (waited >= timeoutMs) return false;
        SleepMs(2);
    }
}

// Returns true as soon as the count matches, without waiting to see whether more lines follow. Too
// many lines fail at once, since waiting cannot lower the count: with `count` 2, a jump from 1 to
// 3 between two polls gives false.
bool SimProcess::WaitForLogLines(const std::string& line, int count, int timeoutMs) const {
    for (int waited = 0;; waited += 2) {
        int n = CountLogLines(line);
        if (n > count) return false;
        if (n == count) return true;
        if (waited >= timeoutMs) return false;
        SleepMs(2);
    }
}

int SimProcess::CountLogLines(const std::string& line) const {
    int count = 0;
    for (const std::string& l : LogLines()) count += l == line;
    return count;
}
