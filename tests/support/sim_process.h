// A ktprog-sim child process on a pseudo-terminal for tests: the simulator's link path is put
// into KTPROG_COM<port>, so OpenPort(port) reaches it, and the simulator is stopped and its files
// removed when the object goes.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

class SimProcess {
  public:
    // Makes a private temporary directory for the link, the log and files the test writes.
    explicit SimProcess(int port = 2);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Writes `content` to `name` in the directory; returns the full path.
    std::string WriteFile(const std::string& name, const std::string& content) const;

    // Starts `ktprog-sim --link <dir>/com<port> --log <options>` and waits until the link is
    // there. False (with Error() saying why) when it could not be started or did not come up.
    bool Start(const std::vector<std::string>& options = {});
    // Stops the simulator (SIGTERM, SIGKILL when it does not end) and removes the link. Called
    // by the destructor; harmless when not running.
    void Stop();
    // Waits up to `timeoutMs` for the simulator to end by itself: its exit status, -1 if not.
    int WaitForExit(int timeoutMs);

    const std::string& LinkPath() const { return linkPath_; }
    const std::string& Directory() const { return directory_; }
    pid_t Pid() const { return pid_; }
    const std::string& Error() const { return error_; }

    // What the simulator printed on stdout so far, and as lines.
    std::string Log() const;
    std::vector<std::string> LogLines() const;
    // Waits up to `timeoutMs` until the log holds a line equal to `line`.
    bool WaitForLogLine(const std::string& line, int timeoutMs = 5000) const;
    // Waits up to `timeoutMs` until the log holds `count` lines equal to `line`; false when it
    // holds fewer or more by then.
    bool WaitForLogLines(const std::string& line, int count, int timeoutMs = 5000) const;
    int CountLogLines(const std::string& line) const;
    // What it printed on stderr.
    std::string Errors() const;

  private:
    int port_;
    std::string directory_;
    std::string linkPath_;
    std::string error_;
    std::string envName_;
    bool hadEnv_ = false;
    std::string oldEnv_;
    pid_t pid_ = -1;
};
