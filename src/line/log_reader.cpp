#include "line/log_reader.h"

#include <nlohmann/json.hpp>

#include "catalogue/fuse_map.h"

namespace line {

namespace {

using Json = nlohmann::json;

// What went wrong with a field, thrown while a record is taken apart.
struct Bad {
    std::string what;
};

const Json* Find(const Json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

std::string Text(const Json& o, const char* key, bool required = false) {
    const Json* v = Find(o, key);
    if (!v || v->is_null()) {
        if (required) throw Bad{std::string("no \"") + key + "\""};
        return {};
    }
    if (!v->is_string()) throw Bad{std::string("\"") + key + "\" is not a text"};
    return v->get<std::string>();
}

long Whole(const Json& o, const char* key, long otherwise, bool required = false) {
    const Json* v = Find(o, key);
    if (!v || v->is_null()) {
        if (required) throw Bad{std::string("no \"") + key + "\""};
        return otherwise;
    }
    if (!v->is_number_integer()) throw Bad{std::string("\"") + key + "\" is not a whole number"};
    return v->get<long>();
}

double Number(const Json& o, const char* key) {
    const Json* v = Find(o, key);
    if (!v || v->is_null()) return 0;
    if (!v->is_number()) throw Bad{std::string("\"") + key + "\" is not a number"};
    return v->get<double>();
}

std::optional<bool> Flag(const Json& o, const char* key) {
    const Json* v = Find(o, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) throw Bad{std::string("\"") + key + "\" is not true or false"};
    return v->get<bool>();
}

std::optional<uint16_t> Checksum(const Json& o, const char* key) {
    const std::string text = Text(o, key);
    if (text.empty()) return std::nullopt;
    if (text.size() != 4) throw Bad{std::string("\"") + key + "\" is no checksum"};
    uint16_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) throw Bad{std::string("\"") + key + "\" is no checksum"};
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

std::optional<StepKind> Step(const Json& o, const char* key) {
    const std::string text = Text(o, key);
    if (text.empty()) return std::nullopt;
    for (StepKind k : {StepKind::Read, StepKind::Blank, StepKind::Program, StepKind::Verify})
        if (text == StepName(k)) return k;
    throw Bad{"unknown step \"" + text + "\""};
}

RunIdentity Identity(const Json& o) {
    RunIdentity id;
    id.runId = Text(o, "run_id");
    id.sequence = Whole(o, "seq", 0);
    id.station = Text(o, "station");
    id.operatorName = Text(o, "operator");
    id.lot = Text(o, "lot");
    id.job = Text(o, "job");
    id.jobSha256 = Text(o, "job_sha256");
    return id;
}

constexpr std::pair<const char*, int> RESULTS[] = {
    {"ok", 0}, {"link-failure", 1}, {"device-failure", 2}, {"interrupted", 128}};

Verdict VerdictOf(const std::string& word) {
    for (Verdict v : {Verdict::NotJudged, Verdict::AlreadyProgrammed, Verdict::CanBeCompleted,
                      Verdict::CannotBeCorrected, Verdict::NoChip})
        if (word == VerdictWord(v)) return v;
    throw Bad{"unknown verdict \"" + word + "\""};
}

ChipRecord Chip(const Json& o) {
    ChipRecord r;
    r.id = Identity(o);
    r.time = Text(o, "time");
    r.chip = Whole(o, "chip", 0, true);
    r.port = Text(o, "port");
    r.type = Text(o, "type");
    r.file = Text(o, "file");
    r.fileSha256 = Text(o, "file_sha256");
    r.checksum = Checksum(o, "checksum");
    const std::string result = Text(o, "result", true);
    bool known = false;
    for (const auto& [word, code] : RESULTS)
        if (result == word) {
            r.exitCode = code;
            known = true;
        }
    if (!known) throw Bad{"unknown result \"" + result + "\""};
    r.failedStep = Step(o, "failed_step");
    r.fuseAtFault = Whole(o, "fuse_at_fault", -1);
    r.correctable = Flag(o, "correctable");
    const long count = Whole(o, "difference_count", -1);
    if (count >= 0) r.differenceCount = count;
    const std::string verdict = Text(o, "verdict");
    r.verdict = verdict.empty() ? Verdict::NotJudged : VerdictOf(verdict);
    r.partlyProgrammed = Flag(o, "partly_programmed").value_or(false);
    if (const Json* fuses = Find(o, "differing_fuses"); fuses && !fuses->is_null()) {
        if (!fuses->is_array()) throw Bad{"\"differing_fuses\" is not a list"};
        if (fuses->size() > BUFFER_SIZE)
            throw Bad{"\"differing_fuses\" lists more fuses than any map has"};
        for (const Json& f : *fuses) {
            if (!f.is_number_integer() || f.get<long>() < 0 || f.get<long>() >= long{BUFFER_SIZE})
                throw Bad{"\"differing_fuses\" holds something that is no fuse number"};
            r.differingFuses.push_back(static_cast<uint16_t>(f.get<long>()));
        }
    }
    r.readbackChecksum = Checksum(o, "readback_checksum");
    r.driverVersion = Text(o, "driver_version");
    r.programVersion = Text(o, "program_version");
    r.seconds = Number(o, "seconds");
    if (const Json* steps = Find(o, "step_seconds"); steps && !steps->is_null()) {
        if (!steps->is_object()) throw Bad{"\"step_seconds\" is not an object"};
        for (StepKind k : {StepKind::Read, StepKind::Blank, StepKind::Program, StepKind::Verify})
            if (steps->contains(StepName(k)))
                r.stepSeconds.emplace_back(k, Number(*steps, StepName(k)));
    }
    r.message = Text(o, "message");
    // The outcome as written; a record written before outcomes were kept apart is read from its
    // result: a link failure or an interrupt judged nothing.
    const std::string outcome = Text(o, "outcome");
    if (!outcome.empty()) {
        std::optional<ChipOutcome> known = OutcomeFromWord(outcome);
        if (!known) throw Bad{"unknown outcome \"" + outcome + "\""};
        r.outcome = *known;
    } else {
        r.outcome = r.exitCode == 0                   ? ChipOutcome::Passed
                    : r.exitCode == 2                 ? ChipOutcome::Failed
                    : r.verdict != Verdict::NotJudged ? ChipOutcome::Failed
                                                      : ChipOutcome::NotJudged;
    }
    if (r.fuseAtFault >= long{BUFFER_SIZE}) throw Bad{"\"fuse_at_fault\" is no fuse number"};
    return r;
}

Tally TallyOf(const Json& o) {
    if (!o.is_object()) throw Bad{"a tally is not an object"};
    Tally t;
    t.passed = Whole(o, "passed", 0);
    t.failed = Whole(o, "failed", 0);
    t.noChip = Whole(o, "no_chip", 0);
    t.notJudged = Whole(o, "not_judged", 0);
    t.interrupted = Whole(o, "interrupted", 0);
    return t;
}

StopReason Stop(const Json& o) {
    const std::string word = Text(o, "stopped_by");
    std::optional<StopReason> reason = StopReasonFromWord(word);
    if (!reason) throw Bad{"unknown reason to stop \"" + word + "\""};
    return *reason;
}

RunStartRecord Start(const Json& o) {
    RunStartRecord r;
    r.id = Identity(o);
    r.time = Text(o, "time");
    r.file = Text(o, "file");
    r.fileSha256 = Text(o, "file_sha256");
    r.checksum = Checksum(o, "checksum");
    r.type = Text(o, "type");
    if (const Json* ports = Find(o, "ports"); ports && ports->is_array())
        for (const Json& p : *ports)
            if (p.is_string()) r.ports.push_back(p.get<std::string>());
    r.rate = Whole(o, "rate", 0);
    r.programVersion = Text(o, "program_version");
    return r;
}

RunEndRecord End(const Json& o) {
    RunEndRecord r;
    r.id = Identity(o);
    r.time = Text(o, "time");
    if (const Json* tally = Find(o, "tally")) r.tally = TallyOf(*tally);
    r.stoppedBy = Stop(o);
    if (const Json* ports = Find(o, "ports"); ports && ports->is_array())
        for (const Json& p : *ports) {
            if (!p.is_object()) throw Bad{"a port of the run's end is not an object"};
            RunEndRecord::Port port;
            port.port = Text(p, "port");
            if (const Json* tally = Find(p, "tally")) port.tally = TallyOf(*tally);
            port.stoppedBy = Stop(p);
            r.ports.push_back(std::move(port));
        }
    r.seconds = Number(o, "seconds");
    return r;
}

}  // namespace

LogLine ReadLogLine(std::string_view text) {
    LogLine line;
    if (text.find_first_not_of(" \t\r") == std::string_view::npos) {
        line.kind = LogLine::Kind::Blank;
        return line;
    }
    if (text.size() > LOG_LINE_LIMIT) {
        line.problem = "longer than any record";
        return line;
    }
    Json o = Json::parse(text.begin(), text.end(), nullptr, false);
    if (o.is_discarded() || !o.is_object()) {
        line.problem = "not a record";
        return line;
    }
    try {
        const Json* event = Find(o, "event");
        if (!event) {
            // A chip record of the first logs, before records had events.
            if (!o.contains("chip") || !o.contains("result")) {
                line.kind = LogLine::Kind::NotOurs;
                return line;
            }
            line.record = Chip(o);
        } else if (!event->is_string()) {
            throw Bad{"\"event\" is not a text"};
        } else if (*event == "chip") {
            line.record = Chip(o);
        } else if (*event == "run-start") {
            line.record = Start(o);
        } else if (*event == "run-end") {
            line.record = End(o);
        } else {
            throw Bad{"unknown event \"" + event->get<std::string>() + "\""};
        }
    } catch (const Bad& bad) {
        line.problem = bad.what;
        return line;
    }
    line.kind = LogLine::Kind::Record;
    return line;
}

std::string CheckFuses(const ChipRecord& record, int totalFuses) {
    if (totalFuses <= 0) return "its type \"" + record.type + "\" is unknown";
    if (record.differingFuses.size() > static_cast<size_t>(totalFuses))
        return "it lists more differing fuses than " + record.type + " has";
    for (uint16_t f : record.differingFuses)
        if (f >= totalFuses)
            return "fuse " + std::to_string(f) + " is not one of " + record.type + "'s";
    if (record.fuseAtFault >= totalFuses)
        return "fuse " + std::to_string(record.fuseAtFault) + " is not one of " + record.type +
               "'s";
    return "";
}

}  // namespace line
