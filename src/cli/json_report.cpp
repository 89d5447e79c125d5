#include "cli/json_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "catalogue/fuse_map.h"
#include "cli/cli.h"
#include "cli/yield_report.h"

DifferenceReport DifferencesOf(const StepsResult& run) {
    DifferenceReport report;
    report.blankCheck = run.againstBlank;
    report.list = run.differences;
    if (run.Judged()) {
        report.canBeCompleted = run.judgement.verdict != Verdict::CannotBeCorrected;
        report.holdsMap = run.judgement.verdict == Verdict::AlreadyProgrammed;
        report.verdict = run.judgement.verdict;
    }
    return report;
}

namespace {

using Json = nlohmann::ordered_json;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

Json FuseValueJson(int value) {
    return value < 0 ? Json(nullptr) : Json(value);
}

// The differences a blank check or verify found, and what can still be done with the chip.
void AddDifferences(Json& object, const DifferenceReport& d, bool list) {
    object["difference_count"] = d.list.size();
    if (d.blankCheck) object["programmed_count"] = d.list.size();
    if (list) {
        Json differences = Json::array();
        for (const FuseDifference& f : d.list)
            differences.push_back({{"fuse", f.fuse},
                                   {"row", f.place.row},
                                   {"column", f.place.column},
                                   {"chip", FuseValueJson(f.chip)},
                                   {"map", FuseValueJson(f.map)}});
        object["differences"] = std::move(differences);
    }
    if (d.canBeCompleted) object["correctable"] = *d.canBeCompleted;
}

// A run's chips counted: {"chips", "passed", "failed", "interrupted"}.
Json TallyJson(const CommandReport& r) {
    int passed = 0, failed = 0, interrupted = 0;
    for (const ChipRecord& c : r.chips) {
        if (c.exitCode == EXIT_OK)
            ++passed;
        else if (c.exitCode >= EXIT_SIGNAL_BASE)
            ++interrupted;
        else
            ++failed;
    }
    return {{"chips", r.chips.size()},
            {"passed", passed},
            {"failed", failed},
            {"interrupted", interrupted}};
}

// Who ran a production run, where, for which lot: only what was given.
void AddNames(Json& o, const CommandReport& run) {
    if (!run.operatorName.empty()) o["operator"] = run.operatorName;
    if (!run.station.empty()) o["station"] = run.station;
    if (!run.lot.empty()) o["lot"] = run.lot;
}

Json ChipObject(const CommandReport& run, const ChipRecord& chip) {
    Json o;
    o["event"] = "chip";
    o["time"] = chip.time;
    o["chip"] = chip.chip;
    o["port"] = run.port;
    o["type"] = run.type;
    o["file"] = run.file;
    o["file_sha256"] = run.fileSha256;
    o["checksum"] = run.checksum ? Json(ChecksumText(*run.checksum)) : Json(nullptr);
    o["result"] = ResultWord(chip.exitCode);
    o["failed_step"] = chip.failedStep ? Json(StepName(*chip.failedStep)) : Json(nullptr);
    o["fuse_at_fault"] = chip.fuseAtFault >= 0 ? Json(chip.fuseAtFault) : Json(nullptr);
    o["correctable"] = chip.differences && chip.differences->canBeCompleted
                           ? Json(*chip.differences->canBeCompleted)
                           : Json(nullptr);
    o["difference_count"] = chip.differences ? Json(chip.differences->list.size()) : Json(nullptr);
    o["verdict"] = chip.exitCode == 0 ? Json(nullptr) : Json(VerdictWord(chip.verdict));
    o["partly_programmed"] = chip.partlyProgrammed;
    Json fuses = Json::array();
    if (chip.differences)
        for (const FuseDifference& d : chip.differences->list) fuses.push_back(d.fuse);
    o["differing_fuses"] = std::move(fuses);
    o["readback_checksum"] =
        chip.readbackChecksum ? Json(ChecksumText(*chip.readbackChecksum)) : Json(nullptr);
    o["driver_version"] = run.driverVersion.empty() ? Json(nullptr) : Json(run.driverVersion);
    o["program_version"] = ProgramVersion();
    AddNames(o, run);
    o["seconds"] = chip.seconds;
    o["message"] = chip.message;
    return o;
}

Json DevicesJson() {
    Json list = Json::array();
    const Manufacturer& m = manufacturers[0];
    for (int i = 0; i < m.typeCount; ++i) {
        const DeviceType& t = m.types[i];
        list.push_back({{"index", i},
                        {"name", t.name},
                        {"code", t.deviceCode},
                        {"fuses", t.TotalFuses()},
                        {"adaptor", t.adaptorName}});
    }
    return list;
}

Json ReportObject(const CommandReport& r) {
    Json o;
    o["command"] = r.command;
    if (!r.port.empty()) o["port"] = r.port;
    if (!r.type.empty()) o["type"] = r.type;
    if (r.rate != 0) o["rate"] = r.rate;
    o["result"] = ResultWord(r.exitCode);
    o["exit_code"] = r.exitCode;
    o["message"] = Joined(r.messages);
    if (r.signal != 0) {
        o["signal"] = r.signal;
        o["partly_programmed"] = r.partlyProgrammed;
    }
    if (!r.file.empty()) o["file"] = r.file;
    if (!r.findings.empty()) o["findings"] = r.findings;
    if (r.forced) o["forced"] = *r.forced;
    if (r.checksum) o["checksum"] = ChecksumText(*r.checksum);
    if (!r.output.empty()) o["output"] = r.output;
    if (r.map) o["map"] = *r.map;
    if (r.failedStep) o["failed_step"] = StepName(*r.failedStep);
    if (r.verdict) {
        o["verdict"] = VerdictWord(*r.verdict);
        o["partly_programmed"] = r.partlyProgrammed;
    }
    if (r.fuseAtFault >= 0) o["fuse_at_fault"] = r.fuseAtFault;
    if (r.differences) AddDifferences(o, *r.differences, true);
    if (r.identified) o["identified"] = *r.identified;
    if (!r.driverVersion.empty()) o["driver_version"] = r.driverVersion;
    if (!r.outcome.empty()) o["outcome"] = r.outcome;
    if (r.devices) o["devices"] = DevicesJson();
    if (!r.ports.empty()) {
        Json ports = Json::array();
        for (const PortReport& p : r.ports)
            ports.push_back({{"name", p.name},
                             {"device", p.device},
                             {"source", p.source},
                             {"state", p.state},
                             {"detail", p.detail}});
        o["ports"] = std::move(ports);
        Json devices = Json::array();
        for (const PortReport& d : r.serialDevices)
            devices.push_back({{"device", d.device},
                               {"target", d.target.empty() ? Json(nullptr) : Json(d.target)},
                               {"port", d.name.empty() ? Json(nullptr) : Json(d.name)},
                               {"state", d.state},
                               {"detail", d.detail}});
        o["serial_devices"] = std::move(devices);
    }
    if (r.binding)
        o["binding"] = {
            {"port", r.binding->port},
            {"device", r.binding->device.empty() ? Json(nullptr) : Json(r.binding->device)},
            {"file", r.binding->file}};
    if (r.info) {
        const InfoReport& i = *r.info;
        o["qf"] = i.fuseCount ? Json(*i.fuseCount) : Json(nullptr);
        o["qf_damaged"] = i.fuseCountDamaged;
        o["c"] = i.fileChecksum ? Json(ChecksumText(*i.fileChecksum)) : Json(nullptr);
        o["c_damaged"] = i.checksumDamaged;
        o["fuse_checksum"] = i.fuseChecksum ? Json(ChecksumText(*i.fuseChecksum)) : Json(nullptr);
    }
    if (r.yield) o["report"] = YieldJson(*r.yield);
    if (r.command == "run") {
        Json chips = Json::array();
        for (const ChipRecord& c : r.chips) chips.push_back(ChipObject(r, c));
        o["chips"] = std::move(chips);
        o["tally"] = TallyJson(r);
        o["stopped_by"] = r.stopReason;
    }
    o["seconds"] = r.seconds;
    return o;
}

// Text that is not valid UTF-8 (a file name) is written with replacement characters rather
// than refused.
std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string ResultWord(int exitCode) {
    switch (exitCode) {
        case EXIT_OK:
            return "ok";
        case EXIT_LINK_FAILURE:
            return "link-failure";
        case EXIT_DEVICE_FAILURE:
            return "device-failure";
        case EXIT_FILE_ERROR:
            return "file-error";
        case EXIT_USAGE:
            return "usage-error";
        default:
            return exitCode >= EXIT_SIGNAL_BASE ? "interrupted" : "error";
    }
}

std::string ReportJson(const CommandReport& report) {
    return Dump(ReportObject(report));
}

std::string ReportsJson(const std::vector<CommandReport>& reports) {
    Json array = Json::array();
    for (const CommandReport& r : reports) array.push_back(ReportObject(r));
    return Dump(array);
}

std::string UsageErrorJson(const std::string& command, const std::string& message) {
    Json o;
    o["command"] = command.empty() ? Json(nullptr) : Json(command);
    o["result"] = ResultWord(EXIT_USAGE);
    o["exit_code"] = EXIT_USAGE;
    o["message"] = message;
    return Dump(o);
}

std::string ChipLogLine(const CommandReport& run, const ChipRecord& chip) {
    return Dump(ChipObject(run, chip));
}

const char* ProgramVersion() {
    return KTPROG_VERSION;
}

std::string RunStartLogLine(const std::string& time, const std::vector<CommandReport>& ports) {
    const CommandReport& first = ports.front();
    Json o;
    o["event"] = "run-start";
    o["time"] = time;
    o["file"] = first.file;
    o["file_sha256"] = first.fileSha256;
    o["type"] = first.type;
    Json names = Json::array();
    for (const CommandReport& r : ports) names.push_back(r.port);
    o["ports"] = std::move(names);
    o["rate"] = first.rate;
    o["program_version"] = ProgramVersion();
    AddNames(o, first);
    return Dump(o);
}

std::string RunEndLogLine(const std::string& time, const std::vector<CommandReport>& ports,
                          const std::string& stopReason) {
    Json o;
    o["event"] = "run-end";
    o["time"] = time;
    Json tally = {{"chips", 0}, {"passed", 0}, {"failed", 0}, {"interrupted", 0}};
    Json each = Json::array();
    for (const CommandReport& r : ports) {
        Json t = TallyJson(r);
        for (const char* key : {"chips", "passed", "failed", "interrupted"})
            tally[key] = tally[key].get<int>() + t[key].get<int>();
        each.push_back({{"port", r.port}, {"tally", t}, {"stopped_by", r.stopReason}});
    }
    o["tally"] = std::move(tally);
    o["stopped_by"] = stopReason;
    o["ports"] = std::move(each);
    AddNames(o, ports.front());
    return Dump(o);
}
