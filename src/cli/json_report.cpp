#include "cli/json_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "catalogue/fuse_map.h"
#include "cli/cli.h"

const char* StepName(StepKind kind) {
    switch (kind) {
        case StepKind::Read:
            return "read";
        case StepKind::Blank:
            return "blank";
        case StepKind::Program:
            return "program";
        case StepKind::Verify:
            return "verify";
    }
    return "";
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

Json ChipObject(const CommandReport& run, const ChipRecord& chip) {
    Json o;
    o["time"] = chip.time;
    o["chip"] = chip.chip;
    o["port"] = run.port;
    o["type"] = run.type;
    o["file"] = run.file;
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
    o["driver_version"] = run.driverVersion.empty() ? Json(nullptr) : Json(run.driverVersion);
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
            ports.push_back(
                {{"name", p.name}, {"device", p.device}, {"state", p.state}, {"detail", p.detail}});
        o["ports"] = std::move(ports);
    }
    if (r.info) {
        const InfoReport& i = *r.info;
        o["qf"] = i.fuseCount ? Json(*i.fuseCount) : Json(nullptr);
        o["qf_damaged"] = i.fuseCountDamaged;
        o["c"] = i.fileChecksum ? Json(ChecksumText(*i.fileChecksum)) : Json(nullptr);
        o["c_damaged"] = i.checksumDamaged;
        o["fuse_checksum"] = i.fuseChecksum ? Json(ChecksumText(*i.fuseChecksum)) : Json(nullptr);
    }
    if (r.command == "run") {
        Json chips = Json::array();
        int passed = 0, failed = 0, interrupted = 0;
        for (const ChipRecord& c : r.chips) {
            chips.push_back(ChipObject(r, c));
            if (c.exitCode == EXIT_OK)
                ++passed;
            else if (c.exitCode >= EXIT_SIGNAL_BASE)
                ++interrupted;
            else
                ++failed;
        }
        o["chips"] = std::move(chips);
        o["tally"] = {{"chips", r.chips.size()},
                      {"passed", passed},
                      {"failed", failed},
                      {"interrupted", interrupted}};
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
