// Runs a program to its end and captures what it printed.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// How the program's standard streams are set up.
struct ProgramStreams {
    std::string input = "/dev/null";  // the file standard input reads
    std::string output;               // a file for standard output; empty: captured
    bool closeOutput = false;         // standard output closed when the program starts
    std::string error;                // a file for standard error (a terminal); empty: captured
};

// Runs `program` with `args`; the extra environment entries ("NAME=value") are added to the
// test's own.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {},
                      const ProgramStreams& streams = {});

// A program started and left running, for tests that act on it meanwhile (a signal).
class RunningProgram {
  public:
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {},
                   const ProgramStreams& streams = {});
    ~RunningProgram();  // kills it when still running
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    void Signal(int signal) const;
    // Waits for the end: the exit code (128 + the signal when a signal ended it) and what it
    // printed.
    ProgramRun Wait();

  private:
    int pid_ = -1;
    std::string dir_;
    std::string outPath_;
    std::string errPath_;
};
