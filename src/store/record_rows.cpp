#include "store/record_rows.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "catalogue/fuse_map.h"
#include "line/log_reader.h"
#include "line/records_json.h"

namespace store {

namespace {

using Json = nlohmann::json;

// The columns a record fills, with their types, as json_to_recordset reads a batch. `line` is no
// column: it becomes line_sha256.
constexpr const char* NAME_COLUMNS =
    "run_id text, seq bigint, line text, time_text text, time timestamptz, day text, "
    "station text, operator_name text, lot text, job text, job_sha256 text";
constexpr const char* START_COLUMNS =
    "file text, file_sha256 text, checksum integer, type text, ports text[], rate bigint, "
    "program_version text";
constexpr const char* CHIP_COLUMNS =
    "chip bigint, port text, type text, file text, file_sha256 text, checksum integer, "
    "outcome text, result text, exit_code integer, failed_step text, fuse_at_fault integer, "
    "correctable boolean, difference_count bigint, verdict text, partly_programmed boolean, "
    "differing_fuses integer[], readback_checksum integer, driver_version text, "
    "program_version text, seconds double precision, read_seconds double precision, "
    "blank_seconds double precision, program_seconds double precision, "
    "verify_seconds double precision, message text";
constexpr const char* END_COLUMNS =
    "chips bigint, passed bigint, failed bigint, no_chip bigint, not_judged bigint, "
    "interrupted bigint, stopped_by text, ports jsonb, seconds double precision";


// Each step's column of seconds.
std::string StepColumn(StepKind step) {
    return std::string(StepName(step)) + "_seconds";
}

// The names of "a text, b bigint, ...".
std::vector<std::string> Names(const std::string& columns) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < columns.size()) {
        size_t end = columns.find(',', at);
        if (end == std::string::npos) end = columns.size();
        const std::string column = columns.substr(at, end - at);
        const size_t start = column.find_first_not_of(' ');
        names.push_back(column.substr(start, column.find(' ', start) - start));
        at = end + 1;
    }
    return names;
}

// INSERT INTO ktprog.<table> (...) SELECT ... FROM json_to_recordset($1) ON CONFLICT DO NOTHING.
std::string InsertStatement(const char* table, const char* columns) {
    const std::string all = std::string(NAME_COLUMNS) + ", " + columns;
    std::string into, from;
    for (const std::string& name : Names(all)) {
        const bool line = name == "line";
        into += (into.empty() ? "" : ", ") + (line ? std::string("line_sha256") : name);
        from += (from.empty() ? "" : ", ") +
                (line ? std::string("CASE WHEN r.line IS NULL THEN '' ELSE "
                                    "encode(sha256(convert_to(r.line, 'UTF8')), 'hex') END")
                      : "r." + name);
    }
    return "INSERT INTO ktprog." + std::string(table) + " (" + into + ") SELECT " + from +
           " FROM json_to_recordset($1::json) AS r(" + all + ") ON CONFLICT DO NOTHING";
}

// PostgreSQL's texts hold no NUL character: one in a log's text is stored as U+FFFD.
std::string Clean(const std::string& text) {
    if (text.find('\0') == std::string::npos) return text;
    std::string out;
    for (char c : text) out += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    return out;
}

Json Finite(double value) {
    return std::isfinite(value) ? Json(value) : Json(0.0);
}

Json Identity(const line::RunIdentity& id, const std::string& time, const std::string& line) {
    Json o;
    o["run_id"] = Clean(id.runId);
    o["seq"] = id.sequence;
    if (id.runId.empty()) o["line"] = Clean(line);
    o["time_text"] = Clean(time);
    if (std::optional<std::string> instant = InstantOf(time)) o["time"] = *instant;
    o["day"] = DayOf(time);
    o["station"] = Clean(id.station);
    o["operator_name"] = Clean(id.operatorName);
    o["lot"] = Clean(id.lot);
    o["job"] = Clean(id.job);
    o["job_sha256"] = Clean(id.jobSha256);
    return o;
}

Json Checksum(const std::optional<uint16_t>& checksum) {
    return checksum ? Json(*checksum) : Json(nullptr);
}

Json Row(const line::RunStartRecord& r, const std::string& line) {
    Json o = Identity(r.id, r.time, line);
    o["file"] = Clean(r.file);
    o["file_sha256"] = Clean(r.fileSha256);
    o["checksum"] = Checksum(r.checksum);
    o["type"] = Clean(r.type);
    Json ports = Json::array();
    for (const std::string& p : r.ports) ports.push_back(Clean(p));
    o["ports"] = std::move(ports);
    o["rate"] = r.rate;
    o["program_version"] = Clean(r.programVersion);
    return o;
}

Json Row(const line::ChipRecord& r, const std::string& line) {
    Json o = Identity(r.id, r.time, line);
    o["chip"] = r.chip;
    o["port"] = Clean(r.port);
    o["type"] = Clean(r.type);
    o["file"] = Clean(r.file);
    o["file_sha256"] = Clean(r.fileSha256);
    o["checksum"] = Checksum(r.checksum);
    o["outcome"] = OutcomeWord(r.outcome);
    o["result"] = ResultWord(r.exitCode);
    o["exit_code"] = r.exitCode;
    o["failed_step"] = r.failedStep ? Json(StepName(*r.failedStep)) : Json(nullptr);
    o["fuse_at_fault"] = r.fuseAtFault >= 0 ? Json(r.fuseAtFault) : Json(nullptr);
    o["correctable"] = r.correctable ? Json(*r.correctable) : Json(nullptr);
    o["difference_count"] = r.differenceCount ? Json(*r.differenceCount) : Json(nullptr);
    // As the log writes it: a chip that passed has no verdict.
    o["verdict"] =
        r.outcome == ChipOutcome::Passed ? Json(nullptr) : Json(VerdictWord(r.verdict));
    o["partly_programmed"] = r.partlyProgrammed;
    o["differing_fuses"] = r.differingFuses;
    o["readback_checksum"] = Checksum(r.readbackChecksum);
    o["driver_version"] = Clean(r.driverVersion);
    o["program_version"] = Clean(r.programVersion);
    o["seconds"] = Finite(r.seconds);
    for (const auto& [step, seconds] : r.stepSeconds) o[StepColumn(step)] = Finite(seconds);
    o["message"] = Clean(r.message);
    return o;
}

Json Row(const line::RunEndRecord& r, const std::string& line) {
    Json o = Identity(r.id, r.time, line);
    const Json tally = line::ToJson(r.tally);
    for (const auto& [key, value] : tally.items()) o[key] = value;
    o["stopped_by"] = line::StopReasonWord(r.stoppedBy);
    Json ports = Json::array();
    for (const line::RunEndRecord::Port& p : r.ports)
        ports.push_back({{"port", Clean(p.port)},
                         {"tally", line::ToJson(p.tally)},
                         {"stopped_by", line::StopReasonWord(p.stoppedBy)}});
    o["ports"] = std::move(ports);
    o["seconds"] = Finite(r.seconds);
    return o;
}

// Text that is not valid UTF-8 (a file name in an old log) is stored with replacement
// characters, as the log's writer writes it.
std::string Dump(const Json& rows) {
    return rows.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool Digits(const std::string& text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int Number(const std::string& text, size_t at, size_t count) {
    return std::stoi(text.substr(at, count));
}

}  // namespace

std::optional<std::string> InstantOf(const std::string& t) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    if (!Digits(t, 0, 4) || t.size() < 20 || t[4] != '-' || !Digits(t, 5, 2) || t[7] != '-' ||
        !Digits(t, 8, 2) || (t[10] != 'T' && t[10] != ' ') || !Digits(t, 11, 2) || t[13] != ':' ||
        !Digits(t, 14, 2) || t[16] != ':' || !Digits(t, 17, 2))
        return std::nullopt;
    size_t at = 19;
    if (at < t.size() && t[at] == '.') {
        const size_t start = ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        if (at == start) return std::nullopt;
    }
    if (at == t.size()) return std::nullopt;
    if (t[at] == 'Z') {
        if (at + 1 != t.size()) return std::nullopt;
    } else if (t[at] == '+' || t[at] == '-') {
        if (t.size() != at + 6 || !Digits(t, at + 1, 2) || t[at + 3] != ':' ||
            !Digits(t, at + 4, 2) || Number(t, at + 1, 2) > 15 || Number(t, at + 4, 2) > 59)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    const int year = Number(t, 0, 4), month = Number(t, 5, 2), day = Number(t, 8, 2);
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > DAYS[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    if (Number(t, 11, 2) > 23 || Number(t, 14, 2) > 59 || Number(t, 17, 2) > 59)
        return std::nullopt;
    return t;
}

std::string DayOf(const std::string& time) {
    return time.size() >= 10 && Digits(time, 0, 4) && time[4] == '-' && Digits(time, 5, 2) &&
                   time[7] == '-' && Digits(time, 8, 2)
               ? time.substr(0, 10)
               : std::string();
}

long StoreRecords(pqxx::transaction_base& t, const std::vector<RecordToStore>& records) {
    Json starts = Json::array(), chips = Json::array(), ends = Json::array();
    for (const RecordToStore& r : records) {
        // A record without a run id is keyed by its line; one handed over without its line
        // gets the one the log holds.
        const bool keyedByLine =
            std::visit([](const auto& record) { return record.id.runId.empty(); }, r.record);
        const std::string keyLine =
            !keyedByLine || !r.line.empty()
                ? r.line
                : std::visit([](const auto& record) { return line::ToJsonLine(record); }, r.record);
        if (const auto* s = std::get_if<line::RunStartRecord>(&r.record))
            starts.push_back(Row(*s, keyLine));
        if (const auto* c = std::get_if<line::ChipRecord>(&r.record))
            chips.push_back(Row(*c, keyLine));
        if (const auto* e = std::get_if<line::RunEndRecord>(&r.record))
            ends.push_back(Row(*e, keyLine));
    }
    long stored = 0;
    for (const auto& [rows, table, columns] :
         {std::tuple<const Json&, const char*, const char*>{starts, "runs", START_COLUMNS},
          {chips, "chips", CHIP_COLUMNS},
          {ends, "run_ends", END_COLUMNS}}) {
        if (rows.empty()) continue;
        stored += static_cast<long>(
            t.exec_params(InsertStatement(table, columns), Dump(rows)).affected_rows());
    }
    return stored;
}

std::vector<line::LogRecord> StoredRecords(pqxx::transaction_base& t, const std::string& runId) {
    const std::string names =
        "'time', time_text, 'run_id', run_id, 'seq', seq, 'station', NULLIF(station, ''), "
        "'operator', NULLIF(operator_name, ''), 'lot', NULLIF(lot, ''), 'job', NULLIF(job, ''), "
        "'job_sha256', NULLIF(job_sha256, '')";
    const std::string hex = "upper(lpad(to_hex(%), 4, '0'))";
    auto checksum = [&](const std::string& column) {
        std::string text = hex;
        text.replace(text.find('%'), 1, column);
        return text;
    };
    std::string steps;
    for (StepKind kind : STEP_KINDS)
        steps += (steps.empty() ? "" : ", ") + std::string("'") + StepName(kind) + "', " +
                 StepColumn(kind);
    const std::string sql =
        "SELECT line FROM ("
        " SELECT run_id, seq, time_text, 0 AS kind, json_build_object('event', 'run-start', " +
        names + ", 'file', file, 'file_sha256', file_sha256, 'checksum', " + checksum("checksum") +
        ", 'type', type, 'ports', ports, 'rate', rate, 'program_version', program_version)::text "
        "AS line FROM ktprog.runs WHERE $1 = '' OR run_id = $1"
        " UNION ALL"
        " SELECT run_id, seq, time_text, 1, json_build_object('event', 'chip', " +
        names +
        ", 'chip', chip, 'port', port, 'type', type, 'file', file, 'file_sha256', file_sha256, "
        "'checksum', " +
        checksum("checksum") +
        ", 'outcome', outcome, 'result', result, 'failed_step', failed_step, 'fuse_at_fault', "
        "fuse_at_fault, 'correctable', correctable, 'difference_count', difference_count, "
        "'verdict', verdict, 'partly_programmed', partly_programmed, 'differing_fuses', "
        "differing_fuses, 'readback_checksum', " +
        checksum("readback_checksum") +
        ", 'driver_version', NULLIF(driver_version, ''), 'program_version', program_version, "
        "'seconds', seconds, 'step_seconds', json_strip_nulls(json_build_object(" +
        steps +
        ")), 'message', message)::text FROM ktprog.chips WHERE $1 = '' OR run_id = $1"
        " UNION ALL"
        " SELECT run_id, seq, time_text, 2, json_build_object('event', 'run-end', " +
        names +
        ", 'tally', json_build_object('chips', chips, 'passed', passed, 'failed', failed, "
        "'no_chip', no_chip, 'not_judged', not_judged, 'interrupted', interrupted), "
        "'stopped_by', stopped_by, 'ports', ports, 'seconds', seconds)::text "
        "FROM ktprog.run_ends WHERE $1 = '' OR run_id = $1"
        ") AS records ORDER BY run_id, seq, time_text, kind";
    std::vector<line::LogRecord> records;
    line::LogReader reader;
    for (const pqxx::row& row : t.exec_params(sql, runId)) {
        line::LogLine read = reader.Read(row[0].c_str());
        if (read.kind == line::LogLine::Kind::Record) records.push_back(std::move(read.record));
    }
    return records;
}

}  // namespace store
