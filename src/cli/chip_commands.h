// The commands that talk to the programmer.
#pragma once

#include <string>

#include "cli/cli.h"

int RunPorts(const CliOptions& options);
int RunIdent(const CliOptions& options);
int RunRead(const CliOptions& options, const std::string& outFile);
int RunBlank(const CliOptions& options);
int RunProgram(const CliOptions& options, const std::string& file, bool verify);
int RunVerify(const CliOptions& options, const std::string& file);
int RunAuto(const CliOptions& options, const std::string& file);
