// The command table and each command's operands, checks and handler.
#include "cli/commands.h"

#include "cli/chip_commands.h"
#include "cli/job_commands.h"
#include "cli/port_commands.h"
#include "cli/store_commands.h"
#include "cli/usage.h"
#include "cli/yield_report.h"

namespace {

// The parser turns down an empty name here because handlers and checks read an empty string as
// "not given": `read -o ""` would otherwise be taken for a read to the standard output.
CLI::Validator FileName() {
    return usage::NotEmpty("a file name");
}

// The parser keeps a reference to `file` and writes to it while parsing, so callers pass a member
// of the command object, which is still there when Run reads it.
void MapOperand(CLI::App& sub, std::string& file) {
    sub.add_option("FILE", file, "JEDEC file")->required();
}

// --store URL, also from KTPROG_STORE.
void AddStoreOption(CLI::App& sub, std::string& url) {
    // The environment variable counts only when the option is not on the command line. With
    // neither, `url` is left untouched and parsing still succeeds, so a missing store is for the
    // handler to deal with.
    sub.add_option("--store", url,
                   "the line's store: postgresql://USER@HOST[:PORT]/DATABASE (default: "
                   "$KTPROG_STORE; a password is better kept in ~/.pgpass)")
        ->type_name("URL")
        ->envname("KTPROG_STORE");
}

// ---- Files and the catalogue

class DevicesCommand : public Command {
  public:
    // There is nothing to declare, but Declare is pure virtual in Command and needs a body.
    void Declare(CLI::App&) override {}
    Results Run(const Invocation& i) const override {
        // Plain rather than OnState: the list comes from the catalogue in the options, so no
        // settings are loaded and no fuse buffers are allocated for it.
        return Plain<DevicesResult>(
            i, "devices", [](auto& run, auto& result) { return RunDevices(run, result); });
    }
};

// Binding, unbinding and listing share one PortsArguments, which the parser fills, Problem checks
// and RunPorts acts on, so what was checked is what is carried out.
class PortsCommand : public Command {
  public:
    void Declare(CLI::App& sub) override {
        auto* bind = sub.add_option_function<std::vector<std::string>>(
                            "--bind",
                            [this](const std::vector<std::string>& v) {
                                // Both indexes rely on expected(2) below, which makes the parser
                                // demand two values before it calls this. `--bind COM2
                                // /dev/ttyUSB0` gives bindPort "COM2" and bindDevice
                                // "/dev/ttyUSB0".
                                ports_.bindPort = v[0];
                                ports_.bindDevice = v[1];
                            },
                            "record that COMn means DEVICE (in $XDG_CONFIG_HOME/ktprog/ports)")
                         ->option_text("COMn DEVICE")
                         ->expected(2);
        // The exclusion needs the option object of --bind, which is why that one is declared
        // first. Giving both on one command line is a parse error, so one call never has to choose
        // between them.
        sub.add_option("--unbind", ports_.unbindPort, "forget what COMn was bound to")
            ->type_name("COMn")
            ->excludes(bind);
    }
    // Holds the checks that the parser's own rules above do not express; a text returned here says
    // why the arguments cannot be used.
    std::string Problem() const override { return PortsArgumentsProblem(ports_); }
    Results Run(const Invocation& i) const override {
        return Plain<PortsResult>(
            i, "ports", [this](auto& run, auto& result) { return RunPorts(run, ports_, result); });
    }

  private:
    PortsArguments ports_;
};

// Runs on started state although no programmer is involved: the map is laid out for the selected
// type, so the type from the settings or -t has to be in place before the file is loaded.
class ChecksumCommand : public Command {
  public:
    void Declare(CLI::App& sub) override { MapOperand(sub, file_); }
    Results Run(const Invocation& i) const override {
        return OnState<ChecksumResult>(i, "checksum", [this](auto& run, auto& state, auto& result) {
            return RunChecksum(run, state, file_, result);
        });
    }

  private:
    std::string file_;
};

class ConvertCommand : public Command {
  public:
    void Declare(CLI::App& sub) override {
        // Positional operands are filled in the order they are declared. Swapping these two lines
        // would make the user's source file the one that is written.
        sub.add_option("IN", in_, "JEDEC file to load")->required();
        sub.add_option("OUT", out_, "JEDEC file to write")->required();
    }
    // The written file and the exit code carry the result, so a closed standard output need not
    // stop a conversion.
    bool ResultOnOutput() const override { return false; }
    Results Run(const Invocation& i) const override {
        return OnState<FileResult>(i, "convert", [this](auto& run, auto& state, auto& result) {
            return RunConvert(run, state, in_, out_, result);
        });
    }

  private:
    std::string in_, out_;
};

class InfoCommand : public Command {
  public:
    void Declare(CLI::App& sub) override { MapOperand(sub, file_); }
    Results Run(const Invocation& i) const override {
        // The state is started for its selected type alone: RunInfo checks the file's bytes
        // against that type and does not load them into the map.
        return OnState<InfoResult>(i, "info", [this](auto& run, auto& state, auto& result) {
            return RunInfo(run, state, file_, result);
        });
    }

  private:
    std::string file_;
};

// ---- The programmer

// Where a command's result is: on the standard output, or in its exit code alone.
enum class ResultIn { Output, ExitCode };

// A chip command given nothing but the options: ident, blank.
class BareChipCommand : public Command {
  public:
    using Handler = int (*)(const CommandRun&, CommandState&, ChipResult&);
    // Only the pointer to the name is kept, and OnState hands it on to the results it makes, so it
    // must point to text that lasts, such as the string literals the table's functions pass.
    BareChipCommand(const char* name, Handler handler, ResultIn resultIn)
        : name_(name), handler_(handler), resultIn_(resultIn) {}
    void Declare(CLI::App&) override {}
    bool ResultOnOutput() const override { return resultIn_ == ResultIn::Output; }
    Results Run(const Invocation& i) const override {
        // With several ports this lambda runs in several threads at once on the same command
        // object. That works because it only reads members set before Run; anything that differs
        // per port belongs in `state` or `result`. Capturing `this` is enough, since RunOnState
        // joins its threads before it returns.
        return OnState<ChipResult>(i, name_, [this](auto& run, auto& state, auto& result) {
            return handler_(run, state, result);
        });
    }

  private:
    const char* name_;
    Handler handler_;
    ResultIn resultIn_;
};

class ReadCommand : public Command {
  public:
    void Declare(CLI::App& sub) override {
        sub.add_option("-o,--output", out_, "file to write (default: stdout)")
            ->type_name("FILE")
            ->check(FileName());
    }
    // The answer depends on the parsed options, so it means something only after parsing: `read`
    // needs the standard output, `read -o chip.jed` does not.
    bool ResultOnOutput() const override { return out_.empty(); }
    // Names the way out for the one case in which ResultOnOutput is true: with -o the chip's map
    // goes to a file instead.
    const char* OutputInstead() const override { return " (or -o FILE)"; }
    Results Run(const Invocation& i) const override {
        return OnState<ChipResult>(i, "read", [this](auto& run, auto& state, auto& result) {
            return RunRead(run, state, out_, result);
        });
    }

  private:
    std::string out_;
};

class ProgramCommand : public Command {
  public:
    void Declare(CLI::App& sub) override {
        MapOperand(sub, file_);
        sub.add_flag("--no-verify", noVerify_, "do not verify after programming");
    }
    bool ResultOnOutput() const override { return false; }
    Results Run(const Invocation& i) const override {
        // Turns the negative flag into the choice the handler takes: `program a.jed` gives Verify,
        // `program --no-verify a.jed` gives Nothing. It is worked out once, before any thread
        // starts, and each port's run gets the same value.
        const AfterProgramming after =
            noVerify_ ? AfterProgramming::Nothing : AfterProgramming::Verify;
        return OnState<ChipResult>(i, "program", [this, after](auto& run, auto& state, auto& r) {
            return RunProgram(run, state, file_, after, r);
        });
    }

  private:
    std::string file_;
    bool noVerify_ = false;
};

// A chip command given a JEDEC file: verify, auto.
class MapChipCommand : public Command {
  public:
    using Handler = int (*)(const CommandRun&, CommandState&, const std::string&, ChipResult&);
    // The handler is what tells one such command from another; the operand and its parsing are the
    // same. As in BareChipCommand, the name is kept as a pointer and must last.
    MapChipCommand(const char* name, Handler handler) : name_(name), handler_(handler) {}
    void Declare(CLI::App& sub) override { MapOperand(sub, file_); }
    bool ResultOnOutput() const override { return false; }
    Results Run(const Invocation& i) const override {
        return OnState<ChipResult>(i, name_, [this](auto& run, auto& state, auto& result) {
            return handler_(run, state, file_, result);
        });
    }

  private:
    const char* name_;
    Handler handler_;
    std::string file_;
};

// ---- The line

class ReportCommand : public Command {
  public:
    void Declare(CLI::App& sub) override {
        // LOG is not marked as required because --store can take its place; Problem asks for one
        // of the two. The option object is kept so that --store can exclude it.
        CLI::Option* logs =
            sub.add_option("LOG", report_.logs, "logs of production runs (run --log)");
        // Not from KTPROG_STORE: a station that writes a store still reports its logs.
        sub.add_option("--store", storeUrl_,
                       "the line's store instead of logs: the same report, computed there")
            ->type_name("URL")
            ->excludes(logs);
        // One validator serves --since and --until. CLI11 takes an empty return as acceptance and
        // any other text as the error to show.
        const CLI::Validator date([](std::string& value) { return TimeBoundProblem(value); }, "",
                                  "date");
        // A list option would normally go on taking the arguments after it. The size and count
        // limits stop it after one, so `--by type,day a.jsonl` gives the keys type and day and
        // leaves a.jsonl as a LOG. The comma splits that argument, each key is checked by itself,
        // and TakeAll keeps them all instead of objecting to more than one.
        sub.add_option("--by", report_.by,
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
        sub.add_option("--since", report_.since,
                       "only chips from DATE on: a day YYYY-MM-DD, or a time "
                       "YYYY-MM-DDTHH:MM[:SS] with Z, an offset +HH:MM or none (local time)")
            ->type_name("DATE")
            ->check(date);
        sub.add_option("--until", report_.until,
                       "only chips up to DATE, DATE included: a day YYYY-MM-DD (the whole day) "
                       "or a time as for --since (that instant included)")
            ->type_name("DATE")
            ->check(date);
        sub.add_flag("--csv", report_.csv,
                     "print the groups as CSV (a header row, then a row per group) instead of "
                     "the text");
        sub.add_option("--svg", report_.svgPath,
                       "write a picture of each type's fuse array, each fuse shaded by how "
                       "often a failed chip had it at fault, to FILE")
            ->type_name("FILE")
            ->check(FileName());
    }
    std::string Problem() const override {
        // The exclusion in Declare rules out both sources and this rules out neither, so Run can
        // count on one of them.
        return report_.logs.empty() && storeUrl_.empty()
                   ? "report needs logs (LOG...) or --store URL"
                   : "";
    }
    Results Run(const Invocation& i) const override {
        return Plain<ReportResult>(i, "report", [this](auto& run, auto& result) {
            // Looking at the URL alone is enough to choose, since logs and --store cannot come
            // together. Both handlers get the same grouping and date options and fill the same
            // result type.
            return storeUrl_.empty() ? RunYieldReport(run, report_, result)
                                     : RunStoreReport(run, report_, storeUrl_, result);
        });
    }

  private:
    YieldReportOptions report_;
    std::string storeUrl_;
};

class JobCommand : public Command {
  public:
    void Declare(CLI::App& sub) override {
        // FILE and the options are declared on `create`, not on `job`, so they are accepted only
        // after that word. Requiring one subcommand makes a bare `job` a parse error, and Run need
        // not ask which was given.
        auto* create = sub.add_subcommand("create", "make a job of a JEDEC file");
        sub.require_subcommand(1);
        create->add_option("FILE", job_.file, "JEDEC file")->required();
        create->add_option("-o,--output", job_.output, "the job file to write")
            ->type_name("NAME.ktjob")
            ->required()
            ->check(FileName());
        // The lowest value accepted is 1, so `--stop-after-failures 0` is turned down; leaving the
        // option out is the way to set no limit here.
        create
            ->add_option("--stop-after-failures", job_.stopAfterFailures,
                         "runs of the job stop a port once N chips failed on it in a row")
            ->type_name("N")
            ->check(usage::WholeNumber(1, "chips failed in a row"));
    }
    Results Run(const Invocation& i) const override {
        // A job fixes the type along with the map, so it is made on state that StartCore has set
        // up with the selected type.
        return OnState<JobResult>(i, "job", [this](auto& run, auto& state, auto& result) {
            return RunJobCreate(run, state, job_, result);
        });
    }

  private:
    JobArguments job_;
};

class RunCommand : public Command {
  public:
    void Declare(CLI::App& sub) override {
        ProductionOptions& p = production_;
        // Not required, because --job can supply the map. Unlike the two sources of `report`, FILE
        // and --job may be given together.
        sub.add_option("FILE", p.file, "JEDEC file (with --job: only checked to be the job's map)");
        sub.add_option("--job", p.jobPath,
                       "take the map, the type, the rate and the options from a job made "
                       "with 'job create'")
            ->type_name("NAME.ktjob")
            ->check(usage::NotEmpty("a job file"));
        sub.add_option("--count", p.count, "stop after N chips in all")
            ->type_name("N")
            ->check(usage::WholeNumber(1, "chips"));
        sub.add_option("--log", p.logPath,
                       "append a JSON line per chip (and the run's start and end) to FILE")
            ->type_name("FILE")
            ->check(FileName());
        // The environment lets a station set its operator, name and lot once instead of on each
        // command line; an option that is given wins over its variable.
        sub.add_option("--operator", p.operatorName,
                       "who runs it, for the log (default: $KTPROG_OPERATOR)")
            ->type_name("NAME")
            ->envname("KTPROG_OPERATOR");
        sub.add_option("--station", p.station,
                       "which station runs it, for the log (default: $KTPROG_STATION)")
            ->type_name("NAME")
            ->envname("KTPROG_STATION");
        sub.add_option("--lot", p.lot,
                       "the lot the chips belong to, for the log (default: $KTPROG_LOT)")
            ->type_name("NAME")
            ->envname("KTPROG_LOT");
        sub.add_option("--stop-after-failures", p.stopAfterFailures,
                       "stop a port once N chips have failed on it in a row")
            ->type_name("N")
            ->check(usage::WholeNumber(1, "chips failed in a row"));
        sub.add_option("--reconnect-wait", p.reconnectWaitSeconds,
                       "wait up to SECONDS for a programmer whose device went away to come "
                       "back (default 60; 0: the port takes no more chips at once)")
            ->type_name("SECONDS")
            ->check(usage::Seconds(86400));
        // Here KTPROG_STORE does count, unlike in `report`: a station with the variable set has
        // its store given to each run without an option.
        AddStoreOption(sub, p.storeUrl);
    }
    std::string Problem() const override {
        // Either source will do, and both together pass as well; only a command line with neither
        // gets the text, which ends in a complete example command.
        if (!production_.file.empty() || !production_.jobPath.empty()) return "";
        return "run needs a JEDEC file or --job NAME.ktjob: ktprog-cli -p COM2 -t KT5530A run "
               "clock.jed --log chips.jsonl";
    }
    bool ResultOnOutput() const override { return false; }
    // Goes past OnState: production gets the whole invocation, with its ports and its live stream,
    // and gives back the Results itself. Changes to how RunOnState starts threads or prefixes
    // lines therefore do not reach it from here.
    Results Run(const Invocation& i) const override { return RunProduction(i, production_); }

  private:
    ProductionOptions production_;
};

class StoreCommand : public Command {
  public:
    void Declare(CLI::App& sub) override {
        CLI::App* init = sub.add_subcommand("init", "make the store's tables, or upgrade them");
        CLI::App* sync = sub.add_subcommand(
            "sync", "send every record of the logs to the store; what it holds stays as it is");
        sync->add_option("LOG", store_.logs, "logs of production runs (run --log)")
            ->type_name("LOG")
            ->required();
        // Both subcommands write to the same `url`. They cannot collide, as exactly one subcommand
        // is accepted on a command line.
        AddStoreOption(*init, store_.url);
        AddStoreOption(*sync, store_.url);
        // The parser calls only the callback of the subcommand that was given, so after parsing
        // action_ points to the handler to run.
        init->callback([this] { action_ = RunStoreInit; });
        sync->callback([this] { action_ = RunStoreSync; });
        // Without this a bare `store` would parse, no callback would run, and Run would call
        // through a null action_.
        sub.require_subcommand(1);
    }
    Results Run(const Invocation& i) const override {
        return Plain<StoreResult>(
            i, "store", [this](auto& run, auto& result) { return action_(run, store_, result); });
    }

  private:
    StoreArguments store_;
    // Null until parsing has chosen a subcommand, so Run must not be called before that.
    int (*action_)(const CommandRun&, const StoreArguments&, StoreResult&) = nullptr;
};

class ServeCommand : public Command {
  public:
    void Declare(CLI::App& sub) override {
        AddStoreOption(sub, store_.url);
        sub.add_option("--listen", store_.listen,
                       "HOST:PORT to serve the page on (default 127.0.0.1:8080, this machine "
                       "alone)")
            ->type_name("HOST:PORT")
            ->check(usage::NotEmpty("an address HOST:PORT"));
        // May be repeated, each use adding a name; with none given the list stays as it was.
        sub.add_option("--allow-host", store_.allowHosts,
                       "a name the page may also be asked for, beside the address it listens on "
                       "and localhost (the line's own DNS name); may be given several times")
            ->type_name("NAME");
    }
    Results Run(const Invocation& i) const override {
        // Capturing the invocation by reference is enough because Plain does the work before it
        // returns. The live stream is passed on so that, with --json, what is shown while serving
        // stays off the standard output.
        return Plain<StoreResult>(i, "serve", [this, &i](auto& run, auto& result) {
            return RunServe(run, store_, i.live, result);
        });
    }

  private:
    StoreArguments store_;
};

// Gives the table a plain function pointer for a command that needs no constructor arguments; the
// others have a function of their own below. Each call makes a new object owned by the caller, so
// operands from one parse do not carry over to another.
template <typename C>
std::unique_ptr<Command> Make() {
    return std::make_unique<C>();
}
std::unique_ptr<Command> MakeIdent() {
    return std::make_unique<BareChipCommand>("ident", RunIdent, ResultIn::Output);
}
// The answer is in the exit code, so unlike `ident` this command can do its work with the standard
// output closed.
std::unique_ptr<Command> MakeBlank() {
    return std::make_unique<BareChipCommand>("blank", RunBlank, ResultIn::ExitCode);
}
std::unique_ptr<Command> MakeVerify() {
    return std::make_unique<MapChipCommand>("verify", RunVerify);
}
std::unique_ptr<Command> MakeAuto() {
    return std::make_unique<MapChipCommand>("auto", RunAuto);
}

// Flags left out of a row are false. severalPorts must be set only where Run copes with several
// threads on one command object. `read` talks to a programmer but leaves it unset: it has a single
// output, which several ports would all write to.
const CommandRow COMMANDS[] = {
    {"devices", "list the device types", {}, Make<DevicesCommand>},
    {"ports",
     "show what COM1-COM4 stand for and every serial device, each with whether it can be used; "
     "bind a port to a device",
     {.usesPorts = true},
     Make<PortsCommand>},
    {"checksum",
     "print the checksum of a JEDEC file as the Checksum panel shows it",
     {},
     Make<ChecksumCommand>},
    {"convert", "load a JEDEC file and save it as ktprog writes it", {}, Make<ConvertCommand>},
    {"info",
     "check a JEDEC file: its C field against its fuses, and whether it may go to a chip",
     {},
     Make<InfoCommand>},
    {"ident",
     "bring the link up and identify the programmer",
     {.severalPorts = true, .usesPorts = true},
     MakeIdent},
    {"read", "read the chip and write it as a JEDEC file", {.usesPorts = true}, Make<ReadCommand>},
    {"blank", "check that the chip is blank", {.severalPorts = true, .usesPorts = true}, MakeBlank},
    {"program",
     "program the chip from a JEDEC file, then verify it",
     {.severalPorts = true, .usesPorts = true},
     Make<ProgramCommand>},
    {"verify",
     "compare the chip with a JEDEC file",
     {.severalPorts = true, .usesPorts = true},
     MakeVerify},
    {"auto",
     "blank check, program and verify",
     {.severalPorts = true, .usesPorts = true},
     MakeAuto},
    {"report",
     "the yield, the failures and the fuses most often at fault, from run logs",
     {},
     Make<ReportCommand>},
    {"job",
     "job create FILE -o NAME.ktjob: fix a production run's map, type (-t), rate (-b) and "
     "options in a job that run --job takes and the line cannot swap",
     {},
     Make<JobCommand>},
    {"run",
     "production run: blank check, program and verify chip after chip, each started by a line "
     "of standard input",
     {.severalPorts = true, .usesPorts = true, .endsInOrderOnSignal = true},
     Make<RunCommand>},
    {"store",
     "the line's store in PostgreSQL: make or upgrade its tables (init), send logs to it (sync)",
     {},
     Make<StoreCommand>},
    {"serve",
     "serve a read-only page of the line from the store that updates itself",
     {},
     Make<ServeCommand>},
};

}  // namespace

// The span points into a table with static storage, so it stays valid for the whole run and
// callers need not copy the rows.
std::span<const CommandRow> CommandRows() {
    return COMMANDS;
}
