// A ktprog-sim child process on a pseudo-terminal: started with --link <dir>/<name> --log and the
// test's options, stopped (and its files removed) when the object goes. The one simulator
// launcher of every test folder and benchmark.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

// Timeouts: a byte or log line that should come is waited for generously (sanitizer builds are
// slow, and the machine may be busy with other work: the wait ends as soon as it comes); one that
// should not come is given a short while to show up anyway.
constexpr int EXPECTED_MS = 20000;
constexpr int ABSENT_MS = 250;

class SimProcess {
  public:
    // The link will be <a fresh temporary directory>/<linkName>.
    explicit SimProcess(const std::string& linkName = "line");
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts ktprog-sim and waits until its link is there. False (with Error() saying why) when
    // it could not be started or ended first.
    bool Start(const std::vector<std::string>& options = {});
    // Stops the simulator (SIGTERM, then SIGKILL when it does not end) and removes the link.
    // Harmless when not running.
    void Stop();
    // Sends `signal` and waits for the exit status; -1 when it did not exit normally.
    int Stop(int signal);
    // Waits up to `timeoutMs` for the simulator to end by itself: its exit status, -1 if not.
    int WaitForExit(int timeoutMs = EXPECTED_MS);

    const std::string& LinkPath() const { return linkPath_; }
    const std::string& Directory() const { return dir_.Path(); }
    pid_t Pid() const { return pid_; }
    const std::string& Error() const { return error_; }
    // Writes `content` to `name` in the directory; returns its path.
    std::string WriteFile(const std::string& name, const std::string& content) const {
        return dir_.Write(name, content);
    }

    // What the simulator printed on stdout so far, and as lines.
    std::string Log() const;
    std::vector<std::string> LogLines() const;
    // Waits until the log holds a line equal to `line`.
    bool WaitForLogLine(const std::string& line, int timeoutMs = EXPECTED_MS) const;
    // Waits until the log holds `count` lines equal to `line`; false when it holds fewer or
    // more by then.
    bool WaitForLogLines(const std::string& line, int count, int timeoutMs = EXPECTED_MS) const;
    int CountLogLines(const std::string& line) const;
    // What it printed on stderr.
    std::string Errors() const;

  private:
    TempDir dir_;
    std::string linkPath_;
    std::string error_;
    pid_t pid_ = -1;
};
