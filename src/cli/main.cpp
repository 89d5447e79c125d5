// ktprog-cli [-p PORT]... [-b RATE] [-t TYPE] [-q|-v] [--json] COMMAND ...
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <strings.h>
#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/results_json.h"
#include "cli/streams.h"
#include "cli/usage.h"
#include "platform/system/files.h"
#include "platform/system/serial.h"
#include "settings/port_bindings.h"

namespace {

// Descriptors 0 to 2 lead somewhere: a program started with one of them closed would otherwise
// get it back for the first file it opens (the port), and write its output there. Returns
// whether the standard output was closed.
bool MakeStandardDescriptorsValid() {
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) outputClosed = true;
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return outputClosed;
}

// The first word of the command line that is neither an option nor an option's value: the
// command the user meant, or empty.
std::string CommandWord(int argc, char** argv) {
    static const std::set<std::string> withValue = {"-p", "--port", "-b", "--rate", "-t", "--type"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (withValue.count(arg)) {
            ++i;
            continue;
        }
        if (!arg.empty() && arg[0] == '-') continue;
        return arg;
    }
    return {};
}

// Whether --json is among the words before a lone "--": a command line the parser refuses is
// answered in the form asked for.
bool JsonAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--json") == 0) return true;
    }
    return false;
}

// The same port named twice: "COM2" and the device it stands for count as one.
std::string SamePortTwice(const std::vector<std::string>& ports, const PortDevices& devices) {
    std::set<std::string> seen;
    for (const std::string& p : ports) {
        const int number = PortNumberOf(p);
        const std::string device = number ? devices[static_cast<size_t>(number - 1)].path : p;
        if (!seen.insert(device).second) return p;
    }
    return {};
}

// Everything written to the standard output reached it, or the exit code says it did not.
int FinishStandardOutput(int code) {
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    int error = errno;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed) return code;
    std::fprintf(stderr, "ktprog-cli: cannot write to the standard output: %s\n",
                 ErrorText(error).c_str());
    return code == EXIT_OK ? EXIT_FILE_ERROR : code;
}

// "run, auto, program, verify, blank and ident": the commands that take several ports.
std::string SeveralPortCommands() {
    std::vector<std::string> names;
    for (const CommandRow& c : CommandRows())
        if (c.flags.severalPorts) names.push_back(c.name);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// What --force forces: every refusal of the check of files for chips, from the check's own table.
std::string ForceHelp() {
    std::string refusals;
    for (const FindingRow& row : FindingRows()) {
        const bool refused = row.chip == FindingEffect::Refuse ||
                             row.production == FindingEffect::Refuse ||
                             row.convert == FindingEffect::Refuse;
        if (!refused) continue;
        const bool runOnly =
            row.chip != FindingEffect::Refuse && row.convert != FindingEffect::Refuse;
        refusals +=
            (refusals.empty() ? "" : ", ") + std::string(row.gist) + (runOnly ? " (run only)" : "");
    }
    return "program, verify, auto, run, convert: use a file the check of files for chips "
           "refuses, each refusal then only a warning; the refusals: " +
           refusals;
}

// What the command line says: the options, the ports, the command and what it is given.
struct CommandLine {
    CliOptions options;
    std::vector<std::string> ports;
    const CommandRow* row = nullptr;
    std::unique_ptr<Command> command;
};

// A command line the parser refuses: the message, as text or as the JSON object asked for.
int UsageError(int argc, char** argv, const std::string& command, const std::string& what) {
    if (JsonAsked(argc, argv)) std::printf("%s\n", UsageErrorJson(command, what).c_str());
    std::fprintf(stderr, "ktprog-cli: %s\nRun 'ktprog-cli --help' for the commands and options.\n",
                 what.c_str());
    return FinishStandardOutput(EXIT_USAGE);
}

// The options every command takes, before or after its name.
struct GlobalFlags {
    bool quiet = false, verbose = false;
};
void DeclareGlobalOptions(CLI::App& app, CommandLine& line, GlobalFlags& flags) {
    CliOptions& options = line.options;
    app.add_option("-p,--port", line.ports,
                   "COM1-COM4 or a serial device path (default: the settings file, else COM2); "
                   "several with " +
                       SeveralPortCommands())
        ->type_name("PORT")
        ->check(usage::NotEmpty("a port"))
        ->type_size(1)
        ->expected(1, 1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("-b,--rate", options.rate,
                   "57600, 28800, 19200 or 9600 (default: the settings file, else 9600)")
        ->type_name("RATE")
        ->check(usage::Rate());
    app.add_option("-t,--type", options.type,
                   "device type: index 0-" +
                       std::to_string(builtInCatalogue.manufacturers[0].TypeCount() - 1) +
                       " or name as 'devices' lists it, in any case, the pin suffix left off "
                       "where that leaves one type (default: the settings file, else 0)")
        ->type_name("TYPE")
        ->check(usage::NotEmpty("a device type"));
    app.add_flag("--force", options.force, ForceHelp());
    app.add_flag("--json", options.json,
                 "print the result as one JSON object on the standard output, and nothing else "
                 "there");
    auto* quietFlag = app.add_flag("-q,--quiet", flags.quiet, "print results and errors only");
    app.add_flag("-v,--verbose", flags.verbose, "print more about what happens")
        ->excludes(quietFlag);
}

// What the command line asks beyond what the parser checks: the command's own checks, then
// several ports only where the command takes them, each port once. An exit code when it cannot
// be, else none.
std::optional<int> CheckCommandLine(int argc, char** argv, CommandLine& line) {
    CliOptions& options = line.options;
    const char* name = line.row->name;
    if (const std::string problem = line.command->Problem(); !problem.empty())
        return UsageError(argc, argv, name, problem);
    if (line.row->flags.usesPorts)
        options.devices = ResolvePortDevices(LoadUserPortBindings("ktprog-cli", stderr));
    if (line.ports.size() > 1) {
        if (!line.row->flags.severalPorts)
            return UsageError(argc, argv, name,
                              "several ports (-p) go only with " + SeveralPortCommands());
        std::string twice = SamePortTwice(line.ports, options.devices);
        if (!twice.empty())
            return UsageError(argc, argv, name, "the port " + twice + " is given twice");
    }
    return std::nullopt;
}

// Parses the command line into `line`: an exit code when the program ends there (help, version,
// a usage error), else none.
std::optional<int> Parse(int argc, char** argv, CommandLine& line) {
    CLI::App app{
        "ktprog-cli: load, check, convert and program fuse maps of the KETROVA clock chips",
        "ktprog-cli"};
    app.formatter(std::make_shared<usage::HelpFormatter>());  // the commands take it over
    app.set_version_flag("--version", std::string("ktprog-cli ") + KTPROG_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    GlobalFlags flags;
    DeclareGlobalOptions(app, line, flags);
    // Every command's help lists the global options it takes after its own; each command
    // declares its own operands.
    const std::string globals = usage::GlobalOptionsFooter(app);
    const std::span<const CommandRow> rows = CommandRows();
    std::vector<std::string> names;
    std::vector<std::unique_ptr<Command>> commands;
    for (const CommandRow& row : rows) {
        CLI::App& sub = *app.add_subcommand(row.name, row.help);
        sub.footer(globals);
        commands.push_back(row.make());
        commands.back()->Declare(sub);
        names.push_back(row.name);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string word = CommandWord(argc, argv);
        const bool known = std::find(names.begin(), names.end(), word) != names.end();
        if (!word.empty() && !known) {
            const std::string near = usage::Closest(word, names);
            return UsageError(argc, argv, "",
                              "unknown command '" + word + "'" +
                                  (near.empty() ? "" : "; did you mean " + near + "?"));
        }
        return UsageError(argc, argv, known ? word : "",
                          usage::ErrorText(e, app, known ? word : "", names));
    }
    line.options.verbosity = flags.quiet     ? Verbosity::Quiet
                             : flags.verbose ? Verbosity::Verbose
                                             : Verbosity::Normal;
    line.options.port = line.ports.empty() ? std::string() : line.ports.front();
    const std::string name = app.get_subcommands().front()->get_name();
    for (size_t i = 0; i < rows.size(); ++i)
        if (name == rows[i].name) {
            line.row = &rows[i];
            line.command = std::move(commands[i]);
        }
    return CheckCommandLine(argc, argv, line);
}

// The results in their text form, each port's lines starting with the port when there are
// several.
void PrintText(const Results& results, const std::vector<std::string>& ports) {
    if (results.size() != ports.size() || ports.size() < 2) {
        for (const auto& r : results) r->PrintText(stdout, stderr);
        return;
    }
    std::mutex lock;
    for (size_t i = 0; i < results.size(); ++i) {
        PrefixedStream out(stdout, ports[i] + ": ", lock);
        PrefixedStream err(stderr, ports[i] + ": ", lock);
        results[i]->PrintText(out.stream(), err.stream());
    }
}

// Runs the command and prints its result in the form asked for.
int Dispatch(const CommandLine& line, bool outputClosed) {
    const CliOptions& options = line.options;
    const CommandRow& row = *line.row;
    const Command& command = *line.command;
    // A result with nowhere to go is an error before anything is done, never a silent loss.
    const bool resultToOutput = options.json || command.ResultOnOutput();
    if (outputClosed && resultToOutput) {
        std::fprintf(stderr,
                     "ktprog-cli: the standard output is closed, so the result of %s would go "
                     "nowhere; give it somewhere to go%s\n",
                     row.name, command.OutputInstead());
        return EXIT_FILE_ERROR;
    }
    // From here on SIGINT, SIGTERM and SIGHUP end a command in order instead of killing it in
    // the middle of a transfer or a file write.
    InterruptSource interrupt;
    interrupt.Open();
    Console console{stderr, &interrupt};
    // What a command shows while it runs is its text; the JSON form keeps the standard output
    // for its object, so there it is progress on the error stream.
    const Invocation invocation{options, console, line.ports, options.json ? stderr : stdout};
    const Results results = command.Run(invocation);
    int code = WorstExitCode(results);
    // A signal that came while a command did work it finishes (a file write) ends the program
    // as the signal would have.
    if (!row.flags.endsInOrderOnSignal && !IsInterrupted(code) && interrupt.Take() != 0) {
        std::fprintf(stderr, "ktprog-cli: interrupted\n");
        code = ExitCode(ExitClass::Interrupted, interrupt.Signal());
        for (const auto& r : results) {
            r->exitCode = code;
            r->signal = interrupt.Signal();
            r->messages.push_back("interrupted");
        }
    }
    if (options.json)
        std::fprintf(stdout, "%s\n", ResultsJson(results, line.ports.size() > 1).c_str());
    else
        PrintText(results, line.ports);
    return FinishStandardOutput(code);
}

}  // namespace

int main(int argc, char** argv) {
    const bool outputClosed = MakeStandardDescriptorsValid();
    // A reader that went away is a write error (exit 3), not a silent end.
    ::signal(SIGPIPE, SIG_IGN);
    // What a production run shows reaches a pipe line by line as it happens, also when the run
    // is interrupted.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CommandLine line;
    if (std::optional<int> ended = Parse(argc, argv, line)) return *ended;
    return Dispatch(line, outputClosed);
}
