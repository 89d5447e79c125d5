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
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/chip_commands.h"
#include "cli/cli.h"
#include "cli/interrupt.h"
#include "cli/job_commands.h"
#include "cli/port_commands.h"
#include "cli/results_json.h"
#include "cli/store_commands.h"
#include "cli/streams.h"
#include "cli/usage.h"
#include "cli/yield_report.h"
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

// What a command is given besides the options.
struct Arguments {
    std::string file;     // FILE, or IN of convert
    std::string outFile;  // OUT of convert, -o of read
    bool noVerify = false;
    ProductionOptions production;
    JobArguments job;
    YieldReportOptions report;
    PortsArguments ports;
    StoreArguments store;
};

// ---- What follows each command's name on its command line, on its subcommand of the parser.

const CLI::Validator& FileName() {
    static const CLI::Validator fileName = usage::NotEmpty("a file name");
    return fileName;
}

void NoOperands(CLI::App&, Arguments&) {}

void MapOperand(CLI::App& sub, Arguments& a) {
    sub.add_option("FILE", a.file, "JEDEC file")->required();
}

void ProgramOperands(CLI::App& sub, Arguments& a) {
    MapOperand(sub, a);
    sub.add_flag("--no-verify", a.noVerify, "do not verify after programming");
}

void ConvertOperands(CLI::App& sub, Arguments& a) {
    sub.add_option("IN", a.file, "JEDEC file to load")->required();
    sub.add_option("OUT", a.outFile, "JEDEC file to write")->required();
}

void ReadOperands(CLI::App& sub, Arguments& a) {
    sub.add_option("-o,--output", a.outFile, "file to write (default: stdout)")
        ->type_name("FILE")
        ->check(FileName());
}

// --store URL, also from KTPROG_STORE.
void AddStoreOption(CLI::App& sub, std::string& url) {
    sub.add_option("--store", url,
                   "the line's store: postgresql://USER@HOST[:PORT]/DATABASE (default: "
                   "$KTPROG_STORE; a password is better kept in ~/.pgpass)")
        ->type_name("URL")
        ->envname("KTPROG_STORE");
}

void ReportOperands(CLI::App& sub, Arguments& a) {
    CLI::Option* logs = sub.add_option("LOG", a.report.logs, "logs of production runs (run --log)");
    // Not from KTPROG_STORE: a station that writes a store still reports its logs.
    sub.add_option("--store", a.store.url,
                   "the line's store instead of logs: the same report, computed there")
        ->type_name("URL")
        ->excludes(logs);
    const CLI::Validator date([](std::string& value) { return TimeBoundProblem(value); }, "",
                              "date");
    sub.add_option("--by", a.report.by,
                   "group the chips by KEY, or by each combination of several keys: type, "
                   "file, job, station, port (always with its station), operator, lot, "
                   "day, run (default: type)")
        ->type_name("KEY[,KEY...]")
        ->delimiter(',')
        ->type_size(1)
        ->expected(1, 1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(usage::OneOf(GroupKeyWords()));
    sub.add_option("--since", a.report.since,
                   "only chips from DATE on: a day YYYY-MM-DD, or a time "
                   "YYYY-MM-DDTHH:MM[:SS] with Z, an offset +HH:MM or none (local time)")
        ->type_name("DATE")
        ->check(date);
    sub.add_option("--until", a.report.until,
                   "only chips up to DATE, DATE included: a day YYYY-MM-DD (the whole day) "
                   "or a time as for --since (that instant included)")
        ->type_name("DATE")
        ->check(date);
    sub.add_flag("--csv", a.report.csv,
                 "print the groups as CSV (a header row, then a row per group) instead of "
                 "the text");
    sub.add_option("--svg", a.report.svgPath,
                   "write a picture of each type's fuse array, each fuse shaded by how "
                   "often a failed chip had it at fault, to FILE")
        ->type_name("FILE")
        ->check(FileName());
}

void PortsOperands(CLI::App& sub, Arguments& a) {
    auto* bind = sub.add_option_function<std::vector<std::string>>(
                        "--bind",
                        [&a](const std::vector<std::string>& v) {
                            a.ports.bindPort = v[0];
                            a.ports.bindDevice = v[1];
                        },
                        "record that COMn means DEVICE (in $XDG_CONFIG_HOME/ktprog/ports)")
                     ->option_text("COMn DEVICE")
                     ->expected(2);
    sub.add_option("--unbind", a.ports.unbindPort, "forget what COMn was bound to")
        ->type_name("COMn")
        ->excludes(bind);
}

void JobOperands(CLI::App& sub, Arguments& a) {
    auto* create = sub.add_subcommand("create", "make a job of a JEDEC file");
    sub.require_subcommand(1);
    create->add_option("FILE", a.job.file, "JEDEC file")->required();
    create->add_option("-o,--output", a.job.output, "the job file to write")
        ->type_name("NAME.ktjob")
        ->required()
        ->check(FileName());
    create
        ->add_option("--stop-after-failures", a.job.stopAfterFailures,
                     "runs of the job stop a port once N chips failed on it in a row")
        ->type_name("N")
        ->check(usage::WholeNumber(1, "chips failed in a row"));
}

void RunOperands(CLI::App& sub, Arguments& a) {
    sub.add_option("FILE", a.production.file,
                   "JEDEC file (with --job: only checked to be the job's map)");
    sub.add_option("--job", a.production.jobPath,
                   "take the map, the type, the rate and the options from a job made "
                   "with 'job create'")
        ->type_name("NAME.ktjob")
        ->check(usage::NotEmpty("a job file"));
    sub.add_option("--count", a.production.count, "stop after N chips in all")
        ->type_name("N")
        ->check(usage::WholeNumber(1, "chips"));
    sub.add_option("--log", a.production.logPath,
                   "append a JSON line per chip (and the run's start and end) to FILE")
        ->type_name("FILE")
        ->check(FileName());
    sub.add_option("--operator", a.production.operatorName,
                   "who runs it, for the log (default: $KTPROG_OPERATOR)")
        ->type_name("NAME")
        ->envname("KTPROG_OPERATOR");
    sub.add_option("--station", a.production.station,
                   "which station runs it, for the log (default: $KTPROG_STATION)")
        ->type_name("NAME")
        ->envname("KTPROG_STATION");
    sub.add_option("--lot", a.production.lot,
                   "the lot the chips belong to, for the log (default: $KTPROG_LOT)")
        ->type_name("NAME")
        ->envname("KTPROG_LOT");
    sub.add_option("--stop-after-failures", a.production.stopAfterFailures,
                   "stop a port once N chips have failed on it in a row")
        ->type_name("N")
        ->check(usage::WholeNumber(1, "chips failed in a row"));
    sub.add_option("--reconnect-wait", a.production.reconnectWaitSeconds,
                   "wait up to SECONDS for a programmer whose device went away to come "
                   "back (default 60; 0: the port takes no more chips at once)")
        ->type_name("SECONDS")
        ->check(usage::Seconds(86400));
    AddStoreOption(sub, a.production.storeUrl);
}

void StoreOperands(CLI::App& sub, Arguments& a) {
    CLI::App* init = sub.add_subcommand("init", "make the store's tables, or upgrade them");
    CLI::App* sync = sub.add_subcommand(
        "sync", "send every record of the logs to the store; what it holds stays as it is");
    sync->add_option("LOG", a.store.logs, "logs of production runs (run --log)")
        ->type_name("LOG")
        ->required();
    for (CLI::App* action : {init, sync}) {
        AddStoreOption(*action, a.store.url);
        action->callback([&a, action] { a.store.action = action->get_name(); });
    }
    sub.require_subcommand(1);
}

void ServeOperands(CLI::App& sub, Arguments& a) {
    AddStoreOption(sub, a.store.url);
    sub.add_option("--listen", a.store.listen,
                   "HOST:PORT to serve the page on (default 127.0.0.1:8080, this machine alone)")
        ->type_name("HOST:PORT")
        ->check(usage::NotEmpty("an address HOST:PORT"));
}

// ---- The commands

// A command's work, given what the command line said; one result per port (or one).
using Handler = Results (*)(const Invocation&, const Arguments&);

struct Command {
    const char* name;
    const char* help;
    void (*operands)(CLI::App& sub, Arguments& arguments);
    Handler handler;
    bool severalPorts;  // -p may be given several times
    bool usesPorts;     // talks to a programmer or lists the ports: COM1..COM4 are looked up
    // Where its result goes when it is text: the standard output, or (null) a file it names.
    bool (*resultOnOutput)(const Arguments&);
    bool saysHowItEnded;  // ends in order on a signal itself, and says so (a production run)
};

bool Always(const Arguments&) {
    return true;
}
bool Never(const Arguments&) {
    return false;
}

// Every command, once: the parser, the help, the check of several ports and the dispatch are
// made from this table.
const Command commands[] = {
    {"devices", "list the device types", NoOperands,
     [](const Invocation& i, const Arguments&) {
         return Plain<DevicesResult>(i, "devices",
                                     [](auto& o, auto& c, auto& r) { return RunDevices(o, c, r); });
     },
     false, false, Always, false},
    {"ports",
     "show what COM1-COM4 stand for and every serial device, each with whether it can be used; "
     "bind a port to a device",
     PortsOperands,
     [](const Invocation& i, const Arguments& a) {
         return Plain<PortsResult>(
             i, "ports", [&a](auto& o, auto& c, auto& r) { return RunPorts(o, c, a.ports, r); });
     },
     false, true, Always, false},
    {"checksum", "print the checksum of a JEDEC file as the Checksum panel shows it", MapOperand,
     [](const Invocation& i, const Arguments& a) {
         return OnState<FileResult>(i, "checksum", [&a](auto& o, auto& c, auto& s, auto& r) {
             return RunChecksum(o, c, s, a.file, r);
         });
     },
     false, false, Always, false},
    {"convert", "load a JEDEC file and save it as ktprog writes it", ConvertOperands,
     [](const Invocation& i, const Arguments& a) {
         return OnState<FileResult>(i, "convert", [&a](auto& o, auto& c, auto& s, auto& r) {
             return RunConvert(o, c, s, a.file, a.outFile, r);
         });
     },
     false, false, Never, false},
    {"info", "check a JEDEC file: its C field against its fuses, and whether it may go to a chip",
     MapOperand,
     [](const Invocation& i, const Arguments& a) {
         return OnState<FileResult>(i, "info", [&a](auto& o, auto& c, auto& s, auto& r) {
             return RunInfo(o, c, s, a.file, r);
         });
     },
     false, false, Always, false},
    {"ident", "bring the link up and identify the programmer", NoOperands,
     [](const Invocation& i, const Arguments&) {
         return OnState<ChipResult>(
             i, "ident", [](auto& o, auto& c, auto& s, auto& r) { return RunIdent(o, c, s, r); });
     },
     true, true, Always, false},
    {"read", "read the chip and write it as a JEDEC file", ReadOperands,
     [](const Invocation& i, const Arguments& a) {
         return OnState<ChipResult>(i, "read", [&a](auto& o, auto& c, auto& s, auto& r) {
             return RunRead(o, c, s, a.outFile, r);
         });
     },
     false, true, [](const Arguments& a) { return a.outFile.empty(); }, false},
    {"blank", "check that the chip is blank", NoOperands,
     [](const Invocation& i, const Arguments&) {
         return OnState<ChipResult>(
             i, "blank", [](auto& o, auto& c, auto& s, auto& r) { return RunBlank(o, c, s, r); });
     },
     true, true, Never, false},
    {"program", "program the chip from a JEDEC file, then verify it", ProgramOperands,
     [](const Invocation& i, const Arguments& a) {
         return OnState<ChipResult>(i, "program", [&a](auto& o, auto& c, auto& s, auto& r) {
             return RunProgram(o, c, s, a.file, !a.noVerify, r);
         });
     },
     true, true, Never, false},
    {"verify", "compare the chip with a JEDEC file", MapOperand,
     [](const Invocation& i, const Arguments& a) {
         return OnState<ChipResult>(i, "verify", [&a](auto& o, auto& c, auto& s, auto& r) {
             return RunVerify(o, c, s, a.file, r);
         });
     },
     true, true, Never, false},
    {"auto", "blank check, program and verify", MapOperand,
     [](const Invocation& i, const Arguments& a) {
         return OnState<ChipResult>(i, "auto", [&a](auto& o, auto& c, auto& s, auto& r) {
             return RunAuto(o, c, s, a.file, r);
         });
     },
     true, true, Never, false},
    {"report", "the yield, the failures and the fuses most often at fault, from run logs",
     ReportOperands,
     [](const Invocation& i, const Arguments& a) {
         return Plain<ReportResult>(i, "report", [&a](auto& o, auto& c, auto& r) {
             return a.store.url.empty() ? RunYieldReport(o, c, a.report, r)
                                        : RunStoreReport(o, c, a.report, a.store.url, r);
         });
     },
     false, false, Always, false},
    {"job",
     "job create FILE -o NAME.ktjob: fix a production run's map, type (-t), rate (-b) and "
     "options in a job that run --job takes and the line cannot swap",
     JobOperands,
     [](const Invocation& i, const Arguments& a) {
         return OnState<FileResult>(i, "job", [&a](auto& o, auto& c, auto& s, auto& r) {
             return RunJobCreate(o, c, s, a.job, r);
         });
     },
     false, false, Always, false},
    {"run",
     "production run: blank check, program and verify chip after chip, each started by a line "
     "of standard input",
     RunOperands,
     [](const Invocation& i, const Arguments& a) {
         Results results;
         RunProduction(i.options, i.console, i.ports, a.production, results);
         return results;
     },
     true, true, Never, true},
    {"store",
     "the line's store in PostgreSQL: make or upgrade its tables (init), send logs to it (sync)",
     StoreOperands,
     [](const Invocation& i, const Arguments& a) {
         return Plain<StoreResult>(
             i, "store", [&a](auto& o, auto& c, auto& r) { return RunStore(o, c, a.store, r); });
     },
     false, false, Always, false},
    {"serve", "serve a read-only page of the line from the store that updates itself",
     ServeOperands,
     [](const Invocation& i, const Arguments& a) {
         return Plain<StoreResult>(
             i, "serve", [&a](auto& o, auto& c, auto& r) { return RunServe(o, c, a.store, r); });
     },
     false, false, Always, false},
};

// "run, auto, program, verify, blank and ident": the commands that take several ports.
std::string SeveralPortCommands() {
    std::vector<std::string> names;
    for (const Command& c : commands)
        if (c.severalPorts) names.push_back(c.name);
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
    Arguments arguments;
    const Command* command = nullptr;
};

// A command line the parser refuses: the message, as text or as the JSON object asked for.
int UsageError(int argc, char** argv, const std::string& command, const std::string& what) {
    if (JsonAsked(argc, argv)) std::printf("%s\n", UsageErrorJson(command, what).c_str());
    std::fprintf(stderr, "ktprog-cli: %s\nRun 'ktprog-cli --help' for the commands and options.\n",
                 what.c_str());
    return FinishStandardOutput(EXIT_USAGE);
}

// Parses the command line into `line`: an exit code when the program ends there (help, version,
// a usage error), else none.
std::optional<int> Parse(int argc, char** argv, CommandLine& line) {
    CliOptions& options = line.options;
    CLI::App app{
        "ktprog-cli: load, check, convert and program fuse maps of the KETROVA clock chips",
        "ktprog-cli"};
    app.formatter(std::make_shared<usage::HelpFormatter>());  // the commands take it over
    app.set_version_flag("--version", std::string("ktprog-cli ") + KTPROG_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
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
    bool quiet = false, verbose = false;
    auto* quietFlag = app.add_flag("-q,--quiet", quiet, "print results and errors only");
    app.add_flag("-v,--verbose", verbose, "print more about what happens")->excludes(quietFlag);
    // Every command's help lists the global options it takes after its own.
    const std::string globals = usage::GlobalOptionsFooter(app);
    std::vector<std::string> names;
    for (const Command& c : commands) {
        CLI::App& sub = *app.add_subcommand(c.name, c.help);
        sub.footer(globals);
        c.operands(sub, line.arguments);
        names.push_back(c.name);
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
    options.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    options.port = line.ports.empty() ? std::string() : line.ports.front();
    const std::string name = app.get_subcommands().front()->get_name();
    for (const Command& c : commands)
        if (name == c.name) line.command = &c;
    const PortsArguments& bind = line.arguments.ports;
    for (const std::string& port : {bind.bindPort, bind.unbindPort})
        if (!port.empty() && PortNumberOf(port) == 0)
            return UsageError(argc, argv, name, "'" + port + "' is no port: give COM1-COM4");
    if (!bind.bindPort.empty() && bind.bindDevice.empty())
        return UsageError(argc, argv, name, "--bind: the device must not be empty");
    if (name == "report" && line.arguments.report.logs.empty() && line.arguments.store.url.empty())
        return UsageError(argc, argv, name, "report needs logs (LOG...) or --store URL");
    if (line.command->usesPorts)
        options.devices = ResolvePortDevices(LoadUserPortBindings("ktprog-cli", stderr));
    if (line.ports.size() > 1) {
        if (!line.command->severalPorts)
            return UsageError(argc, argv, name,
                              "several ports (-p) go only with " + SeveralPortCommands());
        std::string twice = SamePortTwice(line.ports, options.devices);
        if (!twice.empty())
            return UsageError(argc, argv, name, "the port " + twice + " is given twice");
    }
    return std::nullopt;
}

// Runs the command and prints its result in the form asked for.
int Dispatch(const CommandLine& line, bool outputClosed) {
    const CliOptions& options = line.options;
    const Command& command = *line.command;
    // A result with nowhere to go is an error before anything is done, never a silent loss.
    const bool resultToOutput = options.json || command.resultOnOutput(line.arguments);
    if (outputClosed && resultToOutput) {
        std::fprintf(stderr,
                     "ktprog-cli: the standard output is closed, so the result of %s would go "
                     "nowhere; give it somewhere to go%s\n",
                     command.name, command.operands == ReadOperands ? " (or -o FILE)" : "");
        return EXIT_FILE_ERROR;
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

    const Results results = command.handler({options, console, line.ports}, line.arguments);
    int code = WorstExitCode(results);
    // A signal that came while a command did work it finishes (a file write) ends the program
    // as the signal would have.
    if (!command.saysHowItEnded && code < EXIT_SIGNAL_BASE && interrupt.Take() != 0) {
        std::fprintf(stderr, "ktprog-cli: interrupted\n");
        code = EXIT_SIGNAL_BASE + interrupt.Signal();
        for (const auto& r : results) {
            r->exitCode = code;
            r->signal = interrupt.Signal();
            r->messages.push_back("interrupted");
        }
    }
    if (options.json)
        std::fprintf(stdout, "%s\n", ResultsJson(results, line.ports.size() > 1).c_str());
    return FinishStandardOutput(code);
}

}  // namespace

int main(int argc, char** argv) {
    const bool outputClosed = MakeStandardDescriptorsValid();
    // A reader that went away is a write error (exit 3), not a silent end.
    ::signal(SIGPIPE, SIG_IGN);
    // Each outcome line reaches a pipe as it happens, also when the run is interrupted.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CommandLine line;
    if (std::optional<int> ended = Parse(argc, argv, line)) return *ended;
    return Dispatch(line, outputClosed);
}
