// How a command runs and what it gives back: one result per port (or one), each a value that
// main prints afterwards as text or as JSON. A command on state of its own runs once, or on
// several programmers at once (a thread, a link and state for each port).
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"

// What a command is given when it runs: its options, where it says what happens, the ports (-p,
// in order; empty: the options' port), and where a command that shows its result while it runs
// (run, serve) shows it: the standard output for the text form, the error stream when the JSON
// form keeps the standard output for its object.
struct Invocation {
    const CliOptions& options;
    Console& console;
    const std::vector<std::string>& ports;
    FILE* live = stdout;
};

using MakeResult = std::function<std::unique_ptr<CliResult>()>;
// A command's work on the state the core started for it (settings, type, map, link): its exit
// code; what it found goes into the result.
using StateWork = std::function<int(const CommandRun&, CommandState&, CliResult&)>;
using PlainWork = std::function<int(const CommandRun&, CliResult&)>;

// Runs `work` on state of its own with a fresh result: once, or on every port at once, each in a
// thread of its own with its own state, every line it says starting with the port. One result
// per port, each with its exit code and time.
Results RunOnState(const Invocation& invocation, const MakeResult& make, const StateWork& work);
// Runs `work` once, on no programmer's state.
Results RunPlain(const Invocation& invocation, const MakeResult& make, const PlainWork& work);

// The same with the result's own type R, named `name`.
template <typename R, typename Work>
Results OnState(const Invocation& invocation, const char* name, Work work) {
    return RunOnState(
        invocation, [name] { return std::make_unique<R>(name); },
        [work](const CommandRun& run, CommandState& state, CliResult& result) {
            return work(run, state, static_cast<R&>(result));
        });
}
template <typename R, typename Work>
Results Plain(const Invocation& invocation, const char* name, Work work) {
    return RunPlain(
        invocation, [name] { return std::make_unique<R>(name); },
        [work](const CommandRun& run, CliResult& result) {
            return work(run, static_cast<R&>(result));
        });
}

// Seconds since `start`, as the results give a command's time.
double SecondsSince(std::chrono::steady_clock::time_point start);

// The worst of the results' exit codes (WorstExitCode, outcomes/exit_codes.h).
int WorstExitCode(const Results& results);
