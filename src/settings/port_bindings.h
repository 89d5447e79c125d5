// Which device each of COM1..COM4 stands for, as the user bound it once (`ktprog-cli ports
// --bind COM2 DEVICE`): the small text file $XDG_CONFIG_HOME/ktprog/ports of COMn=PATH lines, `#`
// starting a comment. A line that says anything else is reported and skipped (the first few of
// them, the rest counted); nothing in the file ever stops a program. The environment's
// KTPROG_COM<n> still wins over a binding.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"

constexpr const char* PORT_BINDINGS_FILE_NAME = "ports";

// A line that binds nothing, and why; line 0 stands for the whole file (it cannot be read).
struct BindingProblem {
    int line = 0;
    std::string reason;
};

// How many lines that bind nothing a file reports one by one; the rest are only counted, so that
// a file of bad lines cannot flood every program's start.
constexpr size_t BINDING_PROBLEMS_REPORTED = 5;

struct PortBindings {
    std::array<std::string, portCount> device;  // [0] is COM1; empty: not bound
    std::vector<BindingProblem> problems;       // at most BINDING_PROBLEMS_REPORTED
    int moreProblems = 0;                       // lines that bind nothing after those
};

// "COM2", "com2": the port's number 1..4; 0 when it names none.
int PortNumberOf(std::string_view name);

// Why `device` cannot be bound, in words; empty when it can. The file holds a full path on one
// line, as it reads back: a line end in it would end the binding there and make the rest a line
// of its own, no other control character is taken either, and a blank at its end is dropped.
std::string BindingDeviceProblem(std::string_view device);

PortBindings ParsePortBindings(std::string_view text);
// The file's text with COM<portNumber> bound to `device` (unbound when empty): its binding line
// replaced, removed or added at the end; every other line (comments, lines it could not read)
// kept as the user wrote it.
std::string RebindPortText(std::string_view text, int portNumber, const std::string& device);

// $XDG_CONFIG_HOME/ktprog/ports (an absolute XDG_CONFIG_HOME only), else ~/.config/ktprog/ports.
std::string PortBindingsPath(const std::string& xdgConfigHome, const std::string& home);
// The same for the running user.
std::string PortBindingsPath();

// Reads the file at `path`: a missing file binds nothing and is no problem.
PortBindings LoadPortBindings(const std::string& path);
// Binds (or, with an empty `device`, unbinds) COM<portNumber> in the file at `path`, creating the
// file and its directory where missing and keeping the rest of it: 0 or the system's error code
// (EINVAL for a device BindingDeviceProblem refuses: nothing is written then).
int SavePortBinding(const std::string& path, int portNumber, const std::string& device);

// "PATH:LINE: REASON" (PATH: REASON for the whole file), as the programs report a problem.
std::string BindingProblemText(const std::string& path, const BindingProblem& problem);
// "PATH: N more lines that bind nothing; skipped too": the problems past the reported ones.
std::string MoreBindingProblemsText(const std::string& path, int count);
// The running user's bindings; each problem of the file is reported on `err` as
// "PROGRAM: warning: PATH:LINE: REASON", and the rest counted in one more warning.
std::array<std::string, portCount> LoadUserPortBindings(const char* program, FILE* err);
