/*
 * Turns the reports of commands into JSON text. ReportObject builds one object per command, with
 * helpers for the nested parts, and the exported functions pass the finished value through Dump,
 * which makes the single line. Keys stand in the order they are first assigned, because the JSON
 * type is the ordered one. A value that does not apply is either left out or written as null,
 * depending on the key, so readers must expect both. DifferencesOf works a step earlier: it
 * condenses a run's steps into the difference report that is later written here.
 */
#include "cli/json_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "catalogue/fuse_map.h"
#include "cli/cli.h"
#include "cli/yield_report.h"
#include "line/records_json.h"

// Without a judgement, or when no chip was found, canBeCompleted, holdsMap and verdict keep their
// initial values. An unset canBeCompleted later leaves "correctable" out of the object, which is
// different from writing false.
DifferenceReport DifferencesOf(const StepsResult& run) {
    DifferenceReport report;
    report.blankCheck = run.againstBlank;
    report.list = run.differences;
    if (run.Judged() && run.judgement.verdict != Verdict::NoChip) {
        // Also true for a chip that already holds the map: CannotBeCorrected alone makes it false.
        report.canBeCompleted = run.judgement.verdict != Verdict::CannotBeCorrected;
        report.holdsMap = run.judgement.verdict == Verdict::AlreadyProgrammed;
        report.verdict = run.judgement.verdict;
    }
    return report;
}

namespace {

using Json = nlohmann::ordered_json;

// Puts a newline between lines and none at the end: "a" and "b" give "a\nb". The separator depends
// on the text so far, so empty lines at the start vanish: "" and "b" give just "b".
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// A negative value means there is none to show and becomes null, while 0 stays the number 0.
Json FuseValueJson(int value) {
    return value < 0 ? Json(nullptr) : Json(value);
}

// The differences a blank check or verify found, and what can still be done with the chip.
void AddDifferences(Json& object, const DifferenceReport& d, bool list) {
    object["difference_count"] = d.list.size();
    // In a blank check every difference counts as a programmed fuse, so this repeats the count
    // above under a second key.
    if (d.blankCheck) object["programmed_count"] = d.list.size();
    if (list) {
        // Starts as an explicit array so that no differences print as [] and not as null.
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

// Lists the first manufacturer's types only, so the catalogue must hold at least one manufacturer.
// The index is the type's position there, counted from 0.
Json DevicesJson(const Catalogue& catalogue) {
    Json list = Json::array();
    const Manufacturer& m = catalogue.manufacturers[0];
    for (int i = 0; i < m.TypeCount(); ++i) {
        const DeviceType& t = m.types[i];
        list.push_back({{"index", i},
                        {"name", t.name},
                        {"code", t.deviceCode},
                        {"fuses", t.TotalFuses()},
                        {"adaptor", t.adaptorName}});
    }
    return list;
}

Json StoreJson(const StoreReport& s) {
    Json o;
    o["url"] = s.url;
    // A negative schema means no version is known, and both version keys are then left out.
    if (s.schema >= 0) {
        o["schema_version_before"] = s.schemaBefore;
        o["schema_version"] = s.schema;
    }
    // Records that were read but not newly stored count as already stored: 10 records with 7
    // stored give 3. Damaged lines are reported by themselves and do not enter that subtraction.
    Json logs = Json::array();
    for (const StoreReport::Log& l : s.logs)
        logs.push_back({{"log", l.path},
                        {"records", l.records},
                        {"stored", l.stored},
                        {"already_stored", l.records - l.stored},
                        {"damaged_lines", l.damaged}});
    if (!s.logs.empty()) o["logs"] = std::move(logs);
    if (!s.page.empty()) o["page"] = s.page;
    return o;
}

// Command, result, exit code, message and seconds are in every object; the other keys depend on
// what the report holds. Optional fields are tested for being set, not for their value, so a set
// "forced" of false is still written.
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
        // The verdict branch below may assign this key again; that overwrites the same value and
        // makes no second key.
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
    // Fuse 0 is a valid number, so only a negative one means that no fuse is at fault.
    if (r.fuseAtFault >= 0) o["fuse_at_fault"] = r.fuseAtFault;
    if (r.differences) AddDifferences(o, *r.differences, true);
    if (r.identified) o["identified"] = *r.identified;
    if (!r.driverVersion.empty()) o["driver_version"] = r.driverVersion;
    if (!r.outcome.empty()) o["outcome"] = r.outcome;
    if (r.devices) o["devices"] = DevicesJson(*r.devices);
    // The serial devices are written only along with ports: when the port list is empty, neither
    // key appears.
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
    // Here the keys are fixed and a missing value is null, so "transmission_checksum_ok" has three
    // states: true, false, and null when there was nothing to compare.
    if (r.info) {
        const InfoReport& i = *r.info;
        o["qf"] = i.fuseCount ? Json(*i.fuseCount) : Json(nullptr);
        o["qf_damaged"] = i.fuseCountDamaged;
        o["c"] = i.fileChecksum ? Json(ChecksumText(*i.fileChecksum)) : Json(nullptr);
        o["c_damaged"] = i.checksumDamaged;
        o["fuse_checksum"] = i.fuseChecksum ? Json(ChecksumText(*i.fuseChecksum)) : Json(nullptr);
        o["file_fuse_checksum"] =
            i.fileFuseChecksum ? Json(ChecksumText(*i.fileFuseChecksum)) : Json(nullptr);
        o["transmission_checksum"] =
            i.transmissionChecksum.empty() ? Json(nullptr) : Json(i.transmissionChecksum);
        o["transmission_checksum_ok"] =
            i.transmissionAgrees ? Json(*i.transmissionAgrees) : Json(nullptr);
    }
    if (r.yield) o["report"] = YieldJson(*r.yield);
    if (r.store) o["store"] = StoreJson(*r.store);
    // A run has "chips", "tally" and "stopped_by" even when it handled no chip; the array is then
    // empty. Only the run id may be missing.
    if (r.command == "run") {
        if (!r.runId.empty()) o["run_id"] = r.runId;
        Json chips = Json::array();
        for (const line::ChipRecord& c : r.chips) chips.push_back(line::ToJson(c));
        o["chips"] = std::move(chips);
        o["tally"] = line::ToJson(r.tally);
        o["stopped_by"] = r.stopReason ? Json(line::StopReasonWord(*r.stopReason)) : Json(nullptr);
    }
    o["seconds"] = r.seconds;
    return o;
}

// Text that is not valid UTF-8 (a file name) is written with replacement characters rather
// than refused.
std::string Dump(const Json& json) {
    // The indent of -1 gives the compact form on one line; newlines inside strings, such as those
    // from Joined, are escaped and do not break it. Text outside ASCII is written as it is.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string ResultWord(int exitCode) {
    return line::ResultWord(exitCode);
}

std::string ReportJson(const CommandReport& report) {
    return Dump(ReportObject(report));
}

// The result is an array for any number of reports: one gives an array of one object, none gives
// [].
std::string ReportsJson(const std::vector<CommandReport>& reports) {
    Json array = Json::array();
    for (const CommandReport& r : reports) array.push_back(ReportObject(r));
    return Dump(array);
}

// Built by hand because a refused command line has no CommandReport; it uses the same key names as
// ReportObject, so a reader can treat both alike. An empty command becomes null here.
std::string UsageErrorJson(const std::string& command, const std::string& message) {
    Json o;
    o["command"] = command.empty() ? Json(nullptr) : Json(command);
    o["result"] = ResultWord(EXIT_USAGE);
    o["exit_code"] = EXIT_USAGE;
    o["message"] = message;
    return Dump(o);
}

const char* ProgramVersion() {
    return KTPROG_VERSION;
}

