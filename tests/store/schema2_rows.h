// Records stored as ktprog stored them in schema 2 (before the records were typed and counted
// as they arrive): its insert, kept here as it was, for the tests and the benchmark of the
// upgrade. Each record a row of JSON read by json_to_recordset, every column a text or number.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalogue/fuse_map.h"
#include "line/records.h"
#include "line/records_json.h"

namespace schema2 {

using Json = nlohmann::json;

inline Json Identity(const line::RunIdentity& id, const std::string& time) {
    Json o;
    o["run_id"] = id.runId;
    o["seq"] = id.sequence;
    if (id.runId.empty()) o["line"] = "";
    o["time_text"] = time;
    o["time"] = time;
    o["day"] = time.substr(0, 10);
    o["station"] = id.station;
    o["operator_name"] = id.operatorName;
    o["lot"] = id.lot;
    o["job"] = id.job;
    o["job_sha256"] = id.jobSha256;
    return o;
}

inline Json Checksum(const std::optional<uint16_t>& checksum) {
    return checksum ? Json(*checksum) : Json(nullptr);
}

inline Json Row(const line::RunStartRecord& r) {
    Json o = Identity(r.id, r.time);
    o["file"] = r.file;
    o["file_sha256"] = r.fileSha256;
    o["checksum"] = Checksum(r.checksum);
    o["type"] = r.type;
    o["ports"] = r.ports;
    o["rate"] = r.rate;
    o["program_version"] = r.programVersion;
    return o;
}

inline Json Row(const line::ChipRecord& r) {
    Json o = Identity(r.id, r.time);
    o["chip"] = r.chip;
    o["port"] = r.port;
    o["type"] = r.type;
    o["file"] = r.file;
    o["file_sha256"] = r.fileSha256;
    o["checksum"] = Checksum(r.checksum);
    o["outcome"] = OutcomeWord(r.outcome);
    o["result"] = ResultWord(r.exitCode);
    o["exit_code"] = r.exitCode;
    o["failed_step"] = r.failedStep ? Json(StepName(*r.failedStep)) : Json(nullptr);
    o["fuse_at_fault"] = r.fuseAtFault >= 0 ? Json(r.fuseAtFault) : Json(nullptr);
    o["correctable"] = r.correctable ? Json(*r.correctable) : Json(nullptr);
    o["difference_count"] = r.differenceCount ? Json(*r.differenceCount) : Json(nullptr);
    o["verdict"] = r.outcome == ChipOutcome::Passed ? Json(nullptr) : Json(VerdictWord(r.verdict));
    o["partly_programmed"] = r.partlyProgrammed;
    o["differing_fuses"] = r.differingFuses;
    o["readback_checksum"] = Checksum(r.readbackChecksum);
    o["driver_version"] = r.driverVersion;
    o["program_version"] = r.programVersion;
    o["seconds"] = r.seconds;
    for (const auto& [step, seconds] : r.stepSeconds)
        o[std::string(StepName(step)) + "_seconds"] = seconds;
    o["message"] = r.message;
    return o;
}

inline Json Row(const line::RunEndRecord& r) {
    Json o = Identity(r.id, r.time);
    const nlohmann::ordered_json tally = line::ToJson(r.tally);
    for (const auto& [key, value] : tally.items()) o[key] = value;
    o["stopped_by"] = line::StopReasonWord(r.stoppedBy);
    Json ports = Json::array();
    for (const line::PortEnd& p : r.ports)
        ports.push_back({{"port", p.port},
                         {"tally", line::ToJson(p.tally)},
                         {"stopped_by", line::StopReasonWord(p.stoppedBy)}});
    o["ports"] = std::move(ports);
    o["seconds"] = r.seconds;
    return o;
}

constexpr const char* NAMES =
    "run_id text, seq bigint, line text, time_text text, time timestamptz, day text, "
    "station text, operator_name text, lot text, job text, job_sha256 text";

inline std::string Insert(const char* table, const std::string& columns, const Json& rows) {
    // The columns' names without their types.
    std::string all = std::string(NAMES) + ", " + columns, into, from;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        std::string column = all.substr(at, end - at);
        column = column.substr(column.find_first_not_of(' '));
        column = column.substr(0, column.find(' '));
        const bool line = column == "line";
        into += (into.empty() ? "" : ", ") + (line ? std::string("line_sha256") : column);
        from += (from.empty() ? "" : ", ") +
                (line ? std::string("CASE WHEN r.line IS NULL THEN '' ELSE "
                                    "encode(sha256(convert_to(r.line, 'UTF8')), 'hex') END")
                      : "r." + column);
        at = end + 1;
    }
    return "INSERT INTO ktprog." + std::string(table) + " (" + into + ") SELECT " + from +
           " FROM json_to_recordset($json$" + rows.dump() + "$json$::json) AS r(" + all +
           ") ON CONFLICT DO NOTHING;\n";
}

// The SQL that stores the records as schema 2 did.
inline std::string InsertSql(const std::vector<line::LogRecord>& records) {
    Json starts = Json::array(), chips = Json::array(), ends = Json::array();
    for (const line::LogRecord& r : records) {
        if (const auto* s = std::get_if<line::RunStartRecord>(&r)) starts.push_back(Row(*s));
        if (const auto* c = std::get_if<line::ChipRecord>(&r)) {
            Json row = Row(*c);
            if (c->id.runId.empty()) row["line"] = line::ToJsonLine(*c);
            chips.push_back(std::move(row));
        }
        if (const auto* e = std::get_if<line::RunEndRecord>(&r)) ends.push_back(Row(*e));
    }
    std::string sql;
    if (!starts.empty())
        sql += Insert("runs",
                      "file text, file_sha256 text, checksum integer, type text, ports text[], "
                      "rate bigint, program_version text",
                      starts);
    if (!chips.empty())
        sql += Insert("chips",
                      "chip bigint, port text, type text, file text, file_sha256 text, checksum "
                      "integer, outcome text, result text, exit_code integer, failed_step text, "
                      "fuse_at_fault integer, correctable boolean, difference_count bigint, "
                      "verdict text, partly_programmed boolean, differing_fuses integer[], "
                      "readback_checksum integer, driver_version text, program_version text, "
                      "seconds double precision, read_seconds double precision, blank_seconds "
                      "double precision, program_seconds double precision, verify_seconds double "
                      "precision, message text",
                      chips);
    if (!ends.empty())
        sql += Insert("run_ends",
                      "chips bigint, passed bigint, failed bigint, no_chip bigint, not_judged "
                      "bigint, interrupted bigint, stopped_by text, ports jsonb, seconds double "
                      "precision",
                      ends);
    return sql;
}

}  // namespace schema2
