#include "line/records.h"

#include "line/records_json.h"

#include "catalogue/fuse_map.h"

namespace line {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::pair<StopReason, const char*> STOP_WORDS[] = {
    {StopReason::Count, "count"},
    {StopReason::Quit, "q"},
    {StopReason::EndOfInput, "end of input"},
    {StopReason::Signal, "signal"},
    {StopReason::LinkFailure, "link failure"},
    {StopReason::FailuresInARow, "failures in a row"},
    {StopReason::LogError, "log error"},
};

template <typename E, size_t N>
const char* WordOf(const std::pair<E, const char*> (&words)[N], E value) {
    for (const auto& [v, word] : words)
        if (v == value) return word;
    return "";
}

template <typename E, size_t N>
std::optional<E> ValueOf(const std::pair<E, const char*> (&words)[N], std::string_view word) {
    for (const auto& [v, w] : words)
        if (word == w) return v;
    return std::nullopt;
}

Json OrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json ChecksumOrNull(const std::optional<uint16_t>& checksum) {
    return checksum ? Json(ChecksumText(*checksum)) : Json(nullptr);
}

// What every record carries first: which run and which record of it.
Json Opened(const char* event, const RunIdentity& id, const std::string& time) {
    Json o;
    o["event"] = event;
    o["time"] = time;
    o["run_id"] = id.runId;
    o["seq"] = id.sequence;
    return o;
}

// Who ran it, where, for which lot and job: only what was given.
void AddNames(Json& o, const RunIdentity& id) {
    if (!id.operatorName.empty()) o["operator"] = id.operatorName;
    if (!id.station.empty()) o["station"] = id.station;
    if (!id.lot.empty()) o["lot"] = id.lot;
    if (!id.job.empty()) {
        o["job"] = id.job;
        o["job_sha256"] = id.jobSha256;
    }
}

// Text that is not valid UTF-8 (a file name) is written with replacement characters rather
// than refused.
std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

const char* StopReasonWord(StopReason reason) {
    return WordOf(STOP_WORDS, reason);
}

std::optional<StopReason> StopReasonFromWord(std::string_view word) {
    return ValueOf(STOP_WORDS, word);
}

void Tally::Count(ChipOutcome outcome, bool wasInterrupted) {
    switch (outcome) {
        case ChipOutcome::Passed:
            ++passed;
            break;
        case ChipOutcome::Failed:
            ++failed;
            break;
        case ChipOutcome::NoChip:
            ++noChip;
            break;
        case ChipOutcome::NotJudged:
            ++notJudged;
            if (wasInterrupted) ++interrupted;
            break;
    }
}

Tally& Tally::operator+=(const Tally& other) {
    passed += other.passed;
    failed += other.failed;
    noChip += other.noChip;
    notJudged += other.notJudged;
    interrupted += other.interrupted;
    return *this;
}

Json ToJson(const RunStartRecord& r) {
    Json o = Opened("run-start", r.id, r.time);
    o["file"] = r.file;
    o["file_sha256"] = r.fileSha256;
    o["checksum"] = ChecksumOrNull(r.checksum);
    o["type"] = r.type;
    o["ports"] = r.ports;
    o["rate"] = r.rate;
    o["program_version"] = r.programVersion;
    AddNames(o, r.id);
    return o;
}

Json ToJson(const ChipRecord& r) {
    Json o = Opened("chip", r.id, r.time);
    o["chip"] = r.chip;
    o["port"] = r.port;
    o["type"] = r.type;
    o["file"] = r.file;
    o["file_sha256"] = r.fileSha256;
    o["checksum"] = ChecksumOrNull(r.checksum);
    o["outcome"] = OutcomeWord(r.outcome);
    o["result"] = ResultWord(r.exitCode);
    o["failed_step"] = r.failedStep ? Json(StepName(*r.failedStep)) : Json(nullptr);
    o["fuse_at_fault"] = r.fuseAtFault >= 0 ? Json(r.fuseAtFault) : Json(nullptr);
    o["correctable"] = r.correctable ? Json(*r.correctable) : Json(nullptr);
    o["difference_count"] = r.differenceCount ? Json(*r.differenceCount) : Json(nullptr);
    o["verdict"] = r.outcome == ChipOutcome::Passed ? Json(nullptr) : Json(VerdictWord(r.verdict));
    o["partly_programmed"] = r.partlyProgrammed;
    o["differing_fuses"] = r.differingFuses;
    o["readback_checksum"] = ChecksumOrNull(r.readbackChecksum);
    o["driver_version"] = OrNull(r.driverVersion);
    o["program_version"] = r.programVersion;
    AddNames(o, r.id);
    o["seconds"] = r.seconds;
    Json steps = Json::object();
    for (const auto& [step, seconds] : r.stepSeconds) steps[StepName(step)] = seconds;
    o["step_seconds"] = std::move(steps);
    o["message"] = r.message;
    return o;
}

Json ToJson(const RunEndRecord& r) {
    Json o = Opened("run-end", r.id, r.time);
    o["tally"] = ToJson(r.tally);
    o["stopped_by"] = StopReasonWord(r.stoppedBy);
    Json ports = Json::array();
    for (const RunEndRecord::Port& p : r.ports)
        ports.push_back({{"port", p.port},
                         {"tally", ToJson(p.tally)},
                         {"stopped_by", StopReasonWord(p.stoppedBy)}});
    o["ports"] = std::move(ports);
    o["seconds"] = r.seconds;
    AddNames(o, r.id);
    return o;
}

Json ToJson(const Tally& t) {
    return {{"chips", t.Chips()},  {"passed", t.passed},        {"failed", t.failed},
            {"no_chip", t.noChip}, {"not_judged", t.notJudged}, {"interrupted", t.interrupted}};
}

std::string ToJsonLine(const RunStartRecord& record) {
    return Dump(ToJson(record));
}

std::string ToJsonLine(const ChipRecord& record) {
    return Dump(ToJson(record));
}

std::string ToJsonLine(const RunEndRecord& record) {
    return Dump(ToJson(record));
}

}  // namespace line
