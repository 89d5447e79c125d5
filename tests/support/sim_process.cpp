#include "support/sim_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

#ifdef KTPROG_BIN_DIR
const char* const BIN_DIR = KTPROG_BIN_DIR;
#else
const char* const BIN_DIR = ".";
#endif

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

SimProcess::SimProcess(int port) : port_(port) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ktprog-sim-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) directory_ = pattern;
    linkPath_ = directory_ + "/com" + std::to_string(port);
    envName_ = "KTPROG_COM" + std::to_string(port);
    if (const char* old = std::getenv(envName_.c_str())) {
        hadEnv_ = true;
        oldEnv_ = old;
    }
}

SimProcess::~SimProcess() {
    Stop();
    if (hadEnv_)
        ::setenv(envName_.c_str(), oldEnv_.c_str(), 1);
    else
        ::unsetenv(envName_.c_str());
    if (directory_.empty()) return;
    if (DIR* dir = ::opendir(directory_.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink((directory_ + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(directory_.c_str());
}

std::string SimProcess::WriteFile(const std::string& name, const std::string& content) const {
    std::string path = directory_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

bool SimProcess::Start(const std::vector<std::string>& options) {
    Stop();
    if (directory_.empty()) {
        error_ = "no temporary directory";
        return false;
    }
    std::string program = std::string(BIN_DIR) + "/ktprog-sim";
    std::vector<std::string> args = {program, "--link", linkPath_, "--log"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (directory_ + "/stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (directory_ + "/stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        error_ = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    ::setenv(envName_.c_str(), linkPath_.c_str(), 1);

    // The simulator makes the link once its end of the line is ready.
    for (int waited = 0; waited < 10000; waited += 5) {
        struct stat st;
        if (::lstat(linkPath_.c_str(), &st) == 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "ktprog-sim ended before its link appeared: " + Errors();
            return false;
        }
        SleepMs(5);
    }
    error_ = "ktprog-sim did not make its link " + linkPath_ + " within 10 s";
    Stop();
    return false;
}

void SimProcess::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (WaitForExit(3000) == -1) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    ::unlink(linkPath_.c_str());  // in case the simulator could not remove it
}

int SimProcess::WaitForExit(int timeoutMs) {
    if (pid_ <= 0) return -1;
    for (int waited = 0;; waited += 2) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (waited >= timeoutMs) return -1;
        SleepMs(2);
    }
}

std::string SimProcess::Log() const {
    return ReadWhole(directory_ + "/stdout.txt");
}

std::string SimProcess::Errors() const {
    return ReadWhole(directory_ + "/stderr.txt");
}

std::vector<std::string> SimProcess::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool SimProcess::WaitForLogLine(const std::string& line, int timeoutMs) const {
    for (int waited = 0;; waited += 5) {
        if (CountLogLines(line) > 0) return true;
        if (waited >= timeoutMs) return false;
        SleepMs(5);
    }
}

bool SimProcess::WaitForLogLines(const std::string& line, int count, int timeoutMs) const {
    for (int waited = 0;; waited += 5) {
        int n = CountLogLines(line);
        if (n > count) return false;
        if (n == count) return true;
        if (waited >= timeoutMs) return false;
        SleepMs(5);
    }
}

int SimProcess::CountLogLines(const std::string& line) const {
    int count = 0;
    for (const std::string& l : LogLines()) count += l == line;
    return count;
}
