// Every command of ktprog-cli, once: a row with its name, its help, its named flags and the
// command object that owns its operands (a struct of its own), their checks and its handler. The
// parser, the help, the check of several ports and the dispatch are made from these rows.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <span>
#include <string>

#include "cli/command.h"

// What the row says of its command.
struct CommandFlags {
    bool severalPorts = false;  // -p may be given several times: a thread, a link, state each
    bool usesPorts = false;     // talks to a programmer or lists the ports: COM1..COM4 looked up
    // Ends in order on a signal itself and says how (a production run): nothing is added.
    bool endsInOrderOnSignal = false;
};

class Command {
  public:
    virtual ~Command() = default;
    // Its operands and options, on its subcommand of the parser.
    virtual void Declare(CLI::App& sub) = 0;
    // Why what the command line gives cannot be, beyond what the parser checks; empty when it can.
    virtual std::string Problem() const { return ""; }
    // Whether its result needs the standard output (else the exit code and the files it writes
    // carry it), and what else to give when that is closed.
    virtual bool ResultOnOutput() const { return true; }
    virtual const char* OutputInstead() const { return ""; }
    virtual Results Run(const Invocation& invocation) const = 0;
};

struct CommandRow {
    const char* name;
    const char* help;
    CommandFlags flags;
    std::unique_ptr<Command> (*make)();
};

std::span<const CommandRow> CommandRows();
