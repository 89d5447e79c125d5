/*
 * Turns finished command results into one line of JSON. ResultsJson calls ToJson on each result it
 * writes; ToJson puts the common fields down, hands the same object to the kind's AddJson for its
 * own, then adds the outcome lines and the time. The object keeps its keys in the order they were
 * added, so the order of these statements is the order a reader sees. A value that is missing
 * either leaves its key out or is written as null, depending on the field, and changing one into
 * the other changes the format.
 */
#include "cli/results_json.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "catalogue/fuse_map.h"
#include "cli/cli.h"
#include "cli/yield_report.h"
#include "line/records_json.h"

DifferenceReport DifferencesOf(const StepsResult& run, const ChipFate& fate) {
    DifferenceReport report;
    report.blankCheck = run.againstBlank;
    report.list = run.differences;
    report.canBeCompleted = fate.correctable;
    return report;
}

namespace {

using Json = nlohmann::ordered_json;

// The separator goes before a line only once there is text, so {"a", "b"} gives "a\nb" and an
// empty list gives "". Empty lines at the start leave no trace.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// A negative value stands for no value and becomes null; 0 is a real value and stays 0.
Json FuseValueJson(int value) {
    return value < 0 ? Json(nullptr) : Json(value);
}

// The differences a blank check or verify found, and what can still be done with the chip.
void AddDifferences(Json& object, const DifferenceReport& d, bool list) {
    object["difference_count"] = d.list.size();
    // In a blank check every listed difference is a programmed fuse, so the same count is given
    // under a second key.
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
    // With no map to compare, the key is left out: false would say that the chip cannot be
    // completed.
    if (d.canBeCompleted) object["correctable"] = *d.canBeCompleted;
}

Json DevicesJson(const Catalogue& catalogue) {
    Json list = Json::array();
    // Only the first manufacturer is listed, so the catalogue must hold at least one. The index is
    // the type's position there, the same number the text form prints.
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

void AddFileFacts(Json& o, const FileFacts& f) {
    if (!f.file.empty()) o["file"] = f.file;
    if (!f.findings.empty()) o["findings"] = f.findings;
    // Tests whether the fact is known, not its value: a file that was checked but not forced still
    // gets "forced": false.
    if (f.forced) o["forced"] = *f.forced;
    if (f.checksum) o["checksum"] = ChecksumText(*f.checksum);
}

const char* SourceWord(PortSource source) {
    switch (source) {
        case PortSource::Bound:
            return "bound";
        case PortSource::Environment:
            return "environment";
        case PortSource::Standard:
            // Leaves the switch for the return at the end, which also answers for a value outside
            // the enumeration.
            break;
    }
    return "standard";
}

Json PortJson(const PortReport& p) {
    return {{"name", p.name},
            {"device", p.device},
            {"source", SourceWord(p.source)},
            {"state", p.state},
            {"detail", p.detail}};
}

// Here `name` is the port bound to the device, not the device's own name, hence the key "port";
// null when no port is bound to it.
Json DeviceJson(const PortReport& d) {
    return {{"device", d.device},
            {"target", d.target.empty() ? Json(nullptr) : Json(d.target)},
            {"port", d.name.empty() ? Json(nullptr) : Json(d.name)},
            {"state", d.state},
            {"detail", d.detail}};
}

Json OrNull(const std::optional<uint16_t>& checksum) {
    return checksum ? Json(ChecksumText(*checksum)) : Json(nullptr);
}

// Text that is not valid UTF-8 (a file name) is written with replacement characters rather
// than refused.
std::string Dump(const Json& json) {
    // -1 keeps the text on one line, and line breaks inside strings are escaped. With `false`,
    // non-ASCII characters stay as UTF-8. The library's default error handler would throw on
    // invalid UTF-8.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Json CliResult::ToJson() const {
    Json o;
    o["command"] = command;
    if (!type.empty()) o["type"] = type;
    o["result"] = ResultWord(exitCode);
    o["exit_code"] = exitCode;
    o["message"] = Joined(messages);
    // PartlyProgrammed is virtual, so a chip command answers from its own flag. If it also has a
    // verdict, its AddJson sets this key again from that flag, which overwrites the value and adds
    // no second key.
    if (signal != 0) {
        o["signal"] = signal;
        o["partly_programmed"] = PartlyProgrammed();
    }
    AddJson(o);
    if (!outcome.empty()) o["outcome"] = outcome;
    o["seconds"] = seconds;
    return o;
}

// Has a body so that a plain CliResult can be written with the common fields alone.
void CliResult::AddJson(Json&) const {}

void DevicesResult::AddJson(Json& o) const {
    if (catalogue) o["devices"] = DevicesJson(*catalogue);
}

void PortsResult::AddJson(Json& o) const {
    // An empty `ports` leaves out both lists, the serial devices too. Otherwise "serial_devices"
    // is written even when it is an empty array.
    if (!ports.empty()) {
        Json list = Json::array(), devices = Json::array();
        for (const PortReport& p : ports) list.push_back(PortJson(p));
        for (const PortReport& d : serialDevices) devices.push_back(DeviceJson(d));
        o["ports"] = std::move(list);
        o["serial_devices"] = std::move(devices);
    }
    if (binding)
        o["binding"] = {{"port", binding->port},
                        {"device", binding->device.empty() ? Json(nullptr) : Json(binding->device)},
                        {"file", binding->file}};
}

void FileResult::AddJson(Json& o) const {
    AddFileFacts(o, facts);
    if (!output.empty()) o["output"] = output;
}

void InfoResult::AddJson(Json& o) const {
    // The override replaces the base's version, so the file's facts and output must be asked for
    // here.
    FileResult::AddJson(o);
    if (info) {
        const InfoReport& i = *info;
        // Once there is an info report, all of its keys are written. A null "qf" or "c" alone does
        // not tell a missing field from a damaged one; the "_damaged" key beside it does.
        o["qf"] = i.fuseCount ? Json(*i.fuseCount) : Json(nullptr);
        o["qf_damaged"] = i.fuseCountDamaged;
        o["c"] = OrNull(i.fileChecksum);
        o["c_damaged"] = i.checksumDamaged;
        o["fuse_checksum"] = OrNull(i.fuseChecksum);
        o["file_fuse_checksum"] = OrNull(i.fileFuseChecksum);
        o["c_matches_fuses"] = i.checksumAgrees ? Json(*i.checksumAgrees) : Json(nullptr);
        o["transmission_checksum"] =
            i.transmissionChecksum.empty() ? Json(nullptr) : Json(i.transmissionChecksum);
        o["transmission_checksum_ok"] =
            i.transmissionAgrees ? Json(*i.transmissionAgrees) : Json(nullptr);
    }
}

void ChipResult::AddJson(Json& o) const {
    if (!port.empty()) o["port"] = port;
    if (rate != 0) o["rate"] = rate;
    AddFileFacts(o, facts);
    if (!output.empty()) o["output"] = output;
    if (map) o["map"] = *map;
    if (failedStep) o["failed_step"] = StepName(*failedStep);
    if (verdict) {
        o["verdict"] = VerdictWord(*verdict);
        o["partly_programmed"] = partlyProgrammed;
    }
    // Fuse 0 is a valid fuse, so only a negative number means none. The key is taken from ChipKey
    // for the chip record's field instead of being spelled again here.
    if (fuseAtFault >= 0) o[line::ChipKey<&line::ChipRecord::fuseAtFault>()] = fuseAtFault;
    if (differences) AddDifferences(o, *differences, true);
    if (identified) o["identified"] = *identified;
    if (!driverVersion.empty()) o["driver_version"] = driverVersion;
}

void RunResult::AddJson(Json& o) const {
    ChipResult::AddJson(o);
    if (!runId.empty()) o["run_id"] = runId;
    // Chips and tally are written even when the run handled no chip: "chips" is then [].
    Json list = Json::array();
    for (const line::ChipRecord& c : chips) list.push_back(line::ToJson(c));
    o["chips"] = std::move(list);
    o["tally"] = line::ToJson(tally);
    o["stopped_by"] = stopReason ? Json(line::StopReasonWord(*stopReason)) : Json(nullptr);
    if (recordsWaiting > 0) o["records_waiting"] = recordsWaiting;
}

void ReportResult::AddJson(Json& o) const {
    if (!output.empty()) o["output"] = output;
    if (yield) o["report"] = YieldJson(*yield);
}

std::string ResultsJson(const Results& results, bool asArray) {
    // Takes the first result only, so `results` must not be empty here. As an array, an empty list
    // gives [] and a single result is still wrapped.
    if (!asArray) return Dump(results.front()->ToJson());
    Json array = Json::array();
    for (const auto& r : results) array.push_back(r->ToJson());
    return Dump(array);
}

std::string UsageErrorJson(const std::string& command, const std::string& message) {
    // Made by hand since a refused line has no result object; the four keys are those ToJson
    // starts with, so a reader can treat both alike.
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
