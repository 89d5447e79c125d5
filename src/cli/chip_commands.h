// The commands that talk to the programmer.
#pragma once

#include <string>

#include "cli/cli.h"

int RunPorts(Console& console);
int RunIdent(const CliOptions& options, Console& console, CommandState& state);
int RunRead(const CliOptions& options, Console& console, CommandState& state,
            const std::string& outFile);
int RunBlank(const CliOptions& options, Console& console, CommandState& state);
int RunProgram(const CliOptions& options, Console& console, CommandState& state,
               const std::string& file, bool verify);
int RunVerify(const CliOptions& options, Console& console, CommandState& state,
              const std::string& file);
int RunAuto(const CliOptions& options, Console& console, CommandState& state,
            const std::string& file);
