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
#include <set>
#include <string>
#include <vector>

#include "cli/chip_commands.h"
#include "cli/cli.h"
#include "cli/interrupt.h"
#include "cli/json_report.h"
#include "cli/streams.h"
#include "platform/system/files.h"
#include "platform/system/serial.h"

namespace {

// Descriptors 0 to 2 lead somewhere: a program started with one of them closed would otherwise
// get it back for the first file it opens (the port), and write its output there.
void MakeStandardDescriptorsValid() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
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
std::string SamePortTwice(const std::vector<std::string>& ports) {
    std::set<std::string> seen;
    for (const std::string& p : ports) {
        std::string device = p;
        if (p.size() == 4 && ::strncasecmp(p.c_str(), "COM", 3) == 0 && p[3] >= '1' && p[3] <= '4')
            device = CommDevicePath(p[3] - '0');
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

}  // namespace

int main(int argc, char** argv) {
    MakeStandardDescriptorsValid();
    // A reader that went away is a write error (exit 3), not a silent end.
    ::signal(SIGPIPE, SIG_IGN);
    // Each outcome line reaches a pipe as it happens, also when the run is interrupted.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CliOptions options;
    const CLI::Validator notEmpty(
        [](std::string& value) { return value.empty() ? std::string("must not be empty") : ""; },
        "", "not empty");
    CLI::App app{
        "ktprog-cli: load, check, convert and program fuse maps of the KETROVA clock chips",
        "ktprog-cli"};
    app.set_version_flag("--version", "ktprog-cli V2.04");
    app.require_subcommand(1);
    app.fallthrough();
    std::vector<std::string> ports;
    app.add_option("-p,--port", ports,
                   "COM1-COM4 or a serial device path (default: the settings file, else COM2); "
                   "several with run, auto, program, verify, blank and ident")
        ->check(notEmpty)
        ->type_size(1)
        ->expected(1, 1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("-b,--rate", options.rate,
                   "57600, 28800, 19200 or 9600 (default: the settings file, else 9600)")
        ->check(CLI::IsMember({57600L, 28800L, 19200L, 9600L}));
    app.add_option("-t,--type", options.type,
                   "device type: index 0-5 or name as 'devices' lists it (default: the settings "
                   "file, else 0)")
        ->check(notEmpty);
    app.add_flag("--force", options.force,
                 "program, verify, auto, run, convert: use a file made for another fuse count");
    app.add_flag("--json", options.json,
                 "print the result as one JSON object on the standard output, and nothing else "
                 "there");
    bool quiet = false, verbose = false;
    auto* quietFlag = app.add_flag("-q,--quiet", quiet, "print results and errors only");
    app.add_flag("-v,--verbose", verbose, "print more about what happens")->excludes(quietFlag);

    std::string file, outFile, inFile;
    bool noVerify = false;
    ProductionOptions production;
    auto* devices = app.add_subcommand("devices", "list the device types");
    auto* portsCmd = app.add_subcommand("ports", "show which of COM1-COM4 can be used");
    auto* checksumCmd = app.add_subcommand(
        "checksum", "print the checksum of a JEDEC file as the Checksum panel shows it");
    checksumCmd->add_option("FILE", file, "JEDEC file")->required();
    auto* convert =
        app.add_subcommand("convert", "load a JEDEC file and save it as ktprog writes it");
    convert->add_option("IN", inFile, "JEDEC file to load")->required();
    convert->add_option("OUT", outFile, "JEDEC file to write")->required();
    auto* info = app.add_subcommand("info", "check a JEDEC file's C field against its fuses");
    info->add_option("FILE", file, "JEDEC file")->required();
    auto* ident = app.add_subcommand("ident", "bring the link up and identify the programmer");
    auto* read = app.add_subcommand("read", "read the chip and write it as a JEDEC file");
    read->add_option("-o,--output", outFile, "file to write (default: stdout)")->check(notEmpty);
    auto* blank = app.add_subcommand("blank", "check that the chip is blank");
    auto* program =
        app.add_subcommand("program", "program the chip from a JEDEC file, then verify it");
    program->add_option("FILE", file, "JEDEC file")->required();
    program->add_flag("--no-verify", noVerify, "do not verify after programming");
    auto* verify = app.add_subcommand("verify", "compare the chip with a JEDEC file");
    verify->add_option("FILE", file, "JEDEC file")->required();
    auto* autoCmd = app.add_subcommand("auto", "blank check, program and verify");
    autoCmd->add_option("FILE", file, "JEDEC file")->required();
    auto* runCmd = app.add_subcommand(
        "run",
        "production run: blank check, program and verify chip after chip, each started "
        "by a line of standard input");
    runCmd->add_option("FILE", production.file, "JEDEC file")->required();
    runCmd->add_option("--count", production.count, "stop after N chips")
        ->check(CLI::PositiveNumber);
    runCmd->add_option("--log", production.logPath, "append a JSON line per chip to FILE")
        ->check(notEmpty);

    // A command line the parser refuses: the message, as text or as the JSON object asked for.
    auto usageError = [&](const std::string& command, const std::string& what) {
        if (JsonAsked(argc, argv)) std::printf("%s\n", UsageErrorJson(command, what).c_str());
        std::fprintf(stderr,
                     "ktprog-cli: %s\nRun 'ktprog-cli --help' for the commands and options.\n",
                     what.c_str());
        return FinishStandardOutput(EXIT_USAGE);
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string word = CommandWord(argc, argv);
        std::string what = e.what();
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->get_name() == word) known = true;
        if (!word.empty() && !known) what = "unknown command '" + word + "'";
        return usageError(known ? word : "", what);
    }
    options.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    options.port = ports.empty() ? std::string() : ports.front();
    const CLI::App* command = app.get_subcommands().front();
    const std::string commandName = command->get_name();
    const bool several = ports.size() > 1;
    if (several) {
        static const std::set<std::string> withPorts = {"run",    "auto",  "program",
                                                        "verify", "blank", "ident"};
        if (!withPorts.count(commandName))
            return usageError(commandName,
                              "several ports (-p) go only with run, auto, program, "
                              "verify, blank and ident");
        std::string twice = SamePortTwice(ports);
        if (!twice.empty()) return usageError(commandName, "the port " + twice + " is given twice");
    }

    // From here on SIGINT, SIGTERM and SIGHUP end a command in order instead of killing it in
    // the middle of a transfer or a file write.
    InterruptSource interrupt;
    interrupt.Open();
    Console console;
    console.interrupt = &interrupt;
    // The JSON form keeps the results for its object: the text results go nowhere.
    std::unique_ptr<FILE, int (*)(FILE*)> nowhere(options.json ? OpenNullStream() : nullptr,
                                                  [](FILE* f) { return f ? std::fclose(f) : 0; });
    if (nowhere) console.out = nowhere.get();

    auto oneCommand = [&](const CliOptions& own, Console& c, CommandState& state) -> int {
        if (checksumCmd->parsed()) return RunChecksum(own, c, state, file);
        if (convert->parsed()) return RunConvert(own, c, state, inFile, outFile);
        if (ident->parsed()) return RunIdent(own, c, state);
        if (read->parsed()) return RunRead(own, c, state, outFile);
        if (blank->parsed()) return RunBlank(own, c, state);
        if (program->parsed()) return RunProgram(own, c, state, file, !noVerify);
        if (verify->parsed()) return RunVerify(own, c, state, file);
        if (autoCmd->parsed()) return RunAuto(own, c, state, file);
        return EXIT_USAGE;
    };

    std::vector<CommandReport> reports;
    int code = EXIT_OK;
    if (runCmd->parsed()) {
        code = RunProduction(options, console, ports, production, reports);
    } else if (several) {
        code = RunOnPorts(options, console, ports, commandName, oneCommand, reports);
    } else {
        reports.resize(1);
        CommandReport& report = reports.front();
        report.command = commandName;
        console.report = &report;
        const auto start = std::chrono::steady_clock::now();
        if (devices->parsed()) {
            code = RunDevices(console);
        } else if (info->parsed()) {
            code = RunInfo(options, console, file);
        } else if (portsCmd->parsed()) {
            code = RunPorts(console);
        } else {
            code = RunWithOwnState(options, console, oneCommand);
        }
        report.exitCode = code;
        report.seconds = SecondsSince(start);
    }
    // A signal that came while a command did work it finishes (a file write) ends the program
    // as the signal would have. A production run has said how it ended.
    if (!runCmd->parsed() && code < EXIT_SIGNAL_BASE && interrupt.Take() != 0) {
        std::fprintf(stderr, "ktprog-cli: interrupted\n");
        code = EXIT_SIGNAL_BASE + interrupt.Signal();
        for (CommandReport& r : reports) {
            r.exitCode = code;
            r.signal = interrupt.Signal();
            r.messages.push_back("interrupted");
        }
    }
    if (options.json) {
        std::string json = several ? ReportsJson(reports) : ReportJson(reports.front());
        std::fprintf(stdout, "%s\n", json.c_str());
    }
    return FinishStandardOutput(code);
}
