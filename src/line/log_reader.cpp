#include "line/log_reader.h"

#include <simdjson.h>

#include <array>
#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "catalogue/layout.h"
#include "line/log_time.h"

namespace line {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// What went wrong with a field, thrown while a record is taken apart.
struct Bad {
    std::string what;
};

// A value from a line, for a message: cut short, so that one line cannot flood the warnings.
std::string Quoted(std::string_view text) {
    constexpr size_t MOST = 40;
    if (text.size() <= MOST) return "\"" + std::string(text) + "\"";
    size_t cut = MOST;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // whole characters
    return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

// Every field a record of any kind has, as the log spells it.
// clang-format off
enum class Key : uint8_t {
    Event, Time, RunId, Seq, Station, Operator, Lot, Job, JobSha256,
    Chip, Port, Type, File, FileSha256, Checksum, Outcome, Result, FailedStep, FuseAtFault,
    Correctable, DifferenceCount, Verdict, PartlyProgrammed, DifferingFuses, ReadbackChecksum,
    DriverVersion, ProgramVersion, Seconds, StepSeconds, Message,
    Ports, Rate, Tally, StoppedBy,
    Count,  // how many there are
    Unknown = 255,
};
// clang-format on

// clang-format off
constexpr std::string_view KEY_NAMES[static_cast<size_t>(Key::Count)] = {
    "event", "time", "run_id", "seq", "station", "operator", "lot", "job", "job_sha256",
    "chip", "port", "type", "file", "file_sha256", "checksum", "outcome", "result", "failed_step",
    "fuse_at_fault", "correctable", "difference_count", "verdict", "partly_programmed",
    "differing_fuses", "readback_checksum", "driver_version", "program_version", "seconds",
    "step_seconds", "message", "ports", "rate", "tally", "stopped_by",
};
// clang-format on

std::string_view NameOf(Key key) {
    return KEY_NAMES[static_cast<size_t>(key)];
}

std::string QuotedName(Key key) {
    return "\"" + std::string(NameOf(key)) + "\"";
}

// The field a key names, found by its length first: a record has some thirty keys, each looked
// up once.
Key KeyOf(std::string_view name) {
    auto any = [&](std::initializer_list<Key> keys) {
        for (Key k : keys)
            if (name == NameOf(k)) return k;
        return Key::Unknown;
    };
    using enum Key;
    // clang-format off
    switch (name.size()) {
        case 3: return any({Seq, Lot, Job});
        case 4: return any({Time, Chip, Port, Type, File, Rate});
        case 5: return any({Event, Ports, Tally});
        case 6: return any({RunId, Result});
        case 7: return any({Station, Outcome, Verdict, Seconds, Message});
        case 8: return any({Operator, Checksum});
        case 10: return any({JobSha256, StoppedBy});
        case 11: return any({FileSha256, FailedStep, Correctable});
        case 12: return any({StepSeconds});
        case 13: return any({FuseAtFault});
        case 14: return any({DriverVersion});
        case 15: return any({DifferingFuses, ProgramVersion});
        case 16: return any({DifferenceCount});
        case 17: return any({PartlyProgrammed, ReadbackChecksum});
        default: return Unknown;
    }
    // clang-format on
}

// The known fields of one object, each found once.
class Fields {
  public:
    // Takes the object's fields; a key given twice is damage.
    explicit Fields(simdjson::dom::object object) {
        for (simdjson::dom::key_value_pair field : object) {
            const Key f = KeyOf(field.key);
            if (f == Key::Unknown) continue;
            if (present_ & Bit(f)) throw Bad{"\"" + std::string(field.key) + "\" is given twice"};
            present_ |= Bit(f);
            values_[static_cast<size_t>(f)] = field.value;
        }
    }

    // The field, or none when it is missing or null.
    const element* Get(Key f) const {
        if (!(present_ & Bit(f)) || values_[static_cast<size_t>(f)].is_null()) return nullptr;
        return &values_[static_cast<size_t>(f)];
    }
    bool Has(Key f) const { return present_ & Bit(f); }

    std::string_view View(Key f, bool required = false) const {
        const element* v = Get(f);
        if (!v) {
            if (required) throw Bad{"no " + QuotedName(f)};
            return {};
        }
        std::string_view text;
        if (v->get_string().get(text)) throw Bad{QuotedName(f) + " is not a text"};
        return text;
    }
    std::string Text(Key f, bool required = false) const { return std::string(View(f, required)); }

    // A whole number of at least 0; `otherwise` when missing.
    long Count(Key f, long otherwise, bool required = false) const {
        const element* v = Get(f);
        if (!v) {
            if (required) throw Bad{"no " + QuotedName(f)};
            return otherwise;
        }
        return CountOf(*v, NameOf(f));
    }

    // Seconds: a number of at least 0; 0 when missing.
    double Duration(Key f) const {
        const element* v = Get(f);
        return v ? DurationOf(*v, NameOf(f)) : 0;
    }

    std::optional<bool> Flag(Key f) const {
        const element* v = Get(f);
        if (!v) return std::nullopt;
        bool value = false;
        if (v->get_bool().get(value)) throw Bad{QuotedName(f) + " is not true or false"};
        return value;
    }

    std::optional<uint16_t> Checksum(Key f) const {
        const std::string_view text = View(f);
        if (text.empty()) return std::nullopt;
        uint16_t value = 0;
        for (char c : text) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0 || text.size() != 4) throw Bad{QuotedName(f) + " is no checksum"};
            value = static_cast<uint16_t>(value * 16 + digit);
        }
        return value;
    }

    static long CountOf(const element& v, std::string_view name) {
        int64_t value = 0;
        if (v.type() != element_type::INT64 || v.get_int64().get(value))
            throw Bad{"\"" + std::string(name) + "\" is not a whole number"};
        if (value < 0) throw Bad{"\"" + std::string(name) + "\" is negative"};
        return static_cast<long>(value);
    }

    static double DurationOf(const element& v, std::string_view name) {
        double value = 0;
        if (v.get_double().get(value)) throw Bad{"\"" + std::string(name) + "\" is not a number"};
        if (!(value >= 0)) throw Bad{"\"" + std::string(name) + "\" is negative"};
        return value;
    }

  private:
    static uint64_t Bit(Key f) { return uint64_t{1} << static_cast<unsigned>(f); }

    uint64_t present_ = 0;
    std::array<element, static_cast<size_t>(Key::Count)> values_{};
};

// The words of the steps, verdicts, results and outcomes as a record spells them, compared without
// measuring them again for every record.
template <typename T, size_t N>
struct Words {
    std::array<std::pair<T, std::string_view>, N> words;

    std::optional<T> Find(std::string_view word) const {
        for (const auto& [value, w] : words)
            if (word == w) return value;
        return std::nullopt;
    }
};

template <typename T, size_t N>
Words<T, N> WordsOf(const T (&values)[N], const char* (*word)(T)) {
    Words<T, N> w;
    for (size_t i = 0; i < N; ++i) w.words[i] = {values[i], word(values[i])};
    return w;
}

constexpr ChipOutcome OUTCOMES[] = {ChipOutcome::Passed, ChipOutcome::Failed, ChipOutcome::NoChip,
                                    ChipOutcome::NotJudged};

// The exit codes a chip record's result stands for.
constexpr Words<int, 4> RESULTS = {
    {{{0, "ok"}, {1, "link-failure"}, {2, "device-failure"}, {128, "interrupted"}}}};

// The catalogue's types, found by name.
class TypesByName {
  public:
    explicit TypesByName(const Catalogue& catalogue) {
        for (const Manufacturer& m : catalogue.manufacturers)
            for (const DeviceType& t : m.types) types_.push_back({&t, t.name});
    }
    const DeviceType* Find(std::string_view name) const {
        for (const auto& [type, n] : types_)
            if (name == n) return type;
        return nullptr;
    }

  private:
    std::vector<std::pair<const DeviceType*, std::string_view>> types_;
};

// Every word a chip record is read with, and the catalogue's types by name.
struct Vocabulary {
    Words<StepKind, std::size(STEP_KINDS)> steps = WordsOf(STEP_KINDS, StepName);
    Words<Verdict, std::size(VERDICTS)> verdicts = WordsOf(VERDICTS, VerdictWord);
    Words<ChipOutcome, std::size(OUTCOMES)> outcomes = WordsOf(OUTCOMES, OutcomeWord);
    TypesByName types;

    explicit Vocabulary(const Catalogue& catalogue) : types(catalogue) {}
};

std::string_view TimeOf(const Fields& o, std::optional<LogTime>* at = nullptr) {
    const std::string_view time = o.View(Key::Time, true);
    std::optional<LogTime> read = ParseLogTime(time);
    if (!read) throw Bad{"\"time\" " + Quoted(time) + " is no ISO 8601 time with its offset"};
    if (at) *at = read;
    return time;
}

RunIdentity Identity(const Fields& o) {
    RunIdentity id;
    id.runId = o.Text(Key::RunId);
    id.sequence = o.Count(Key::Seq, 0);
    id.station = o.Text(Key::Station);
    id.operatorName = o.Text(Key::Operator);
    id.lot = o.Text(Key::Lot);
    id.job = o.Text(Key::Job);
    id.jobSha256 = o.Text(Key::JobSha256);
    return id;
}

// A record from before outcomes were kept apart: what its result and verdict say. A blank check
// that found every fuse it looks at programmed found no chip: a real chip of the type is blank
// there or holds a map, which leaves fuses intact.
ChipOutcome OutcomeOfOldRecord(const ChipView& r, const DeviceType& type) {
    if (r.exitCode == 0) return ChipOutcome::Passed;
    if (r.exitCode == 2 || r.verdict != Verdict::NotJudged) {
        const size_t programmed =
            r.differenceCount ? static_cast<size_t>(*r.differenceCount) : r.differingFuses.size();
        if (r.exitCode == 2 && r.failedStep == StepKind::Blank && programmed > 0 &&
            programmed == BlankCheckRegion(type).size())
            return ChipOutcome::NoChip;
        return ChipOutcome::Failed;
    }
    return ChipOutcome::NotJudged;
}

// Checks a chip record into `r`; its differing fuses go to `fuses`.
void Chip(const Fields& o, const Vocabulary& words, ChipView& r, std::vector<uint16_t>& fuses) {
    r = ChipView{};
    r.runId = o.View(Key::RunId);
    r.sequence = o.Count(Key::Seq, 0);
    r.station = o.View(Key::Station);
    r.operatorName = o.View(Key::Operator);
    r.lot = o.View(Key::Lot);
    r.job = o.View(Key::Job);
    r.jobSha256 = o.View(Key::JobSha256);
    r.time = TimeOf(o, &r.at);
    r.chip = o.Count(Key::Chip, 0, true);
    r.port = o.View(Key::Port, true);
    r.type = o.View(Key::Type, true);
    const DeviceType* type = words.types.Find(r.type);
    if (!type || r.type.empty())
        throw Bad{"its type " + Quoted(r.type) + " is not in the catalogue"};
    const std::string typeName(r.type);
    r.file = o.View(Key::File, true);
    r.fileSha256 = o.View(Key::FileSha256);
    r.checksum = o.Checksum(Key::Checksum);
    const std::string_view result = o.View(Key::Result, true);
    const std::optional<int> code = RESULTS.Find(result);
    if (!code) throw Bad{"unknown result " + Quoted(result)};
    r.exitCode = *code;
    if (const std::string_view step = o.View(Key::FailedStep); !step.empty()) {
        r.failedStep = words.steps.Find(step);
        if (!r.failedStep) throw Bad{"unknown step " + Quoted(step)};
    }
    r.fuseAtFault = o.Count(Key::FuseAtFault, -1);
    r.correctable = o.Flag(Key::Correctable);
    if (const long count = o.Count(Key::DifferenceCount, -1); count >= 0) r.differenceCount = count;
    if (const std::string_view verdict = o.View(Key::Verdict); !verdict.empty()) {
        const std::optional<Verdict> known = words.verdicts.Find(verdict);
        if (!known) throw Bad{"unknown verdict " + Quoted(verdict)};
        r.verdict = *known;
    }
    r.partlyProgrammed = o.Flag(Key::PartlyProgrammed).value_or(false);
    const int totalFuses = type->TotalFuses();
    fuses.clear();
    if (const element* list = o.Get(Key::DifferingFuses)) {
        simdjson::dom::array array;
        if (list->get_array().get(array)) throw Bad{"\"differing_fuses\" is not a list"};
        // Counted before anything is kept: a list longer than the type's fuses is damage however
        // long it is.
        if (array.size() > static_cast<size_t>(totalFuses))
            throw Bad{"\"differing_fuses\" lists more fuses than " + typeName + " has"};
        for (element f : array) {
            int64_t fuse = -1;
            if (f.type() != element_type::INT64 || f.get_int64().get(fuse) || fuse < 0 ||
                fuse >= totalFuses)
                throw Bad{"\"differing_fuses\" holds something that is no fuse of " + typeName};
            fuses.push_back(static_cast<uint16_t>(fuse));
        }
    }
    r.differingFuses = fuses;
    r.readbackChecksum = o.Checksum(Key::ReadbackChecksum);
    r.driverVersion = o.View(Key::DriverVersion);
    r.programVersion = o.View(Key::ProgramVersion);
    r.seconds = o.Duration(Key::Seconds);
    if (const element* steps = o.Get(Key::StepSeconds)) {
        simdjson::dom::object each;
        if (steps->get_object().get(each)) throw Bad{"\"step_seconds\" is not an object"};
        std::array<bool, std::size(STEP_KINDS)> named{};
        for (simdjson::dom::key_value_pair step : each) {
            const std::optional<StepKind> kind = words.steps.Find(step.key);
            if (!kind) throw Bad{"\"step_seconds\" names an unknown step " + Quoted(step.key)};
            const size_t k = static_cast<size_t>(*kind);
            if (named[k]) throw Bad{"\"step_seconds\" names a step twice"};
            named[k] = true;
            if (!step.value.is_null())
                r.stepSeconds[k] = Fields::DurationOf(step.value, "step_seconds");
        }
    }
    r.message = o.View(Key::Message);
    if (r.fuseAtFault >= totalFuses)
        throw Bad{"fuse " + std::to_string(r.fuseAtFault) + " is not one of " + typeName + "'s"};
    if (r.differenceCount && *r.differenceCount > totalFuses)
        throw Bad{"it counts more differing fuses than " + typeName + " has"};
    // The outcome as written; a record written before outcomes were kept apart gets it from its
    // result and verdict.
    if (const std::string_view outcome = o.View(Key::Outcome); !outcome.empty()) {
        const std::optional<ChipOutcome> known = words.outcomes.Find(outcome);
        if (!known) throw Bad{"unknown outcome " + Quoted(outcome)};
        r.outcome = *known;
        if ((r.outcome == ChipOutcome::Passed) != (r.exitCode == 0))
            throw Bad{"the outcome \"" + std::string(outcome) + "\" contradicts the result \"" +
                      std::string(result) + "\""};
    } else {
        r.outcome = OutcomeOfOldRecord(r, *type);
    }
}

Tally TallyOf(const element& v) {
    simdjson::dom::object object;
    if (v.get_object().get(object)) throw Bad{"a tally is not an object"};
    Tally t;
    unsigned seen = 0;
    for (simdjson::dom::key_value_pair field : object) {
        constexpr const char* NAMES[] = {"passed", "failed", "no_chip", "not_judged",
                                         "interrupted"};
        long* const counts[] = {&t.passed, &t.failed, &t.noChip, &t.notJudged, &t.interrupted};
        for (unsigned i = 0; i < std::size(NAMES); ++i) {
            if (field.key != NAMES[i]) continue;
            if (seen & (1u << i))
                throw Bad{"a tally gives \"" + std::string(NAMES[i]) + "\" twice"};
            seen |= 1u << i;
            if (!field.value.is_null()) *counts[i] = Fields::CountOf(field.value, NAMES[i]);
        }
    }
    return t;
}

StopReason Stop(std::string_view word) {
    const std::optional<StopReason> reason = StopReasonFromWord(word);
    if (!reason) throw Bad{"unknown reason to stop " + Quoted(word)};
    return *reason;
}

RunStartRecord Start(const Fields& o) {
    RunStartRecord r;
    r.id = Identity(o);
    r.time = std::string(TimeOf(o));
    r.file = o.Text(Key::File);
    r.fileSha256 = o.Text(Key::FileSha256);
    r.checksum = o.Checksum(Key::Checksum);
    r.type = o.Text(Key::Type);
    if (const element* ports = o.Get(Key::Ports)) {
        simdjson::dom::array list;
        if (ports->get_array().get(list)) throw Bad{"\"ports\" is not a list"};
        for (element p : list) {
            std::string_view port;
            if (p.get_string().get(port)) throw Bad{"\"ports\" holds something that is no port"};
            r.ports.emplace_back(port);
        }
    }
    r.rate = o.Count(Key::Rate, 0);
    r.programVersion = o.Text(Key::ProgramVersion);
    return r;
}

RunEndRecord End(const Fields& o) {
    RunEndRecord r;
    r.id = Identity(o);
    r.time = std::string(TimeOf(o));
    if (const element* tally = o.Get(Key::Tally)) r.tally = TallyOf(*tally);
    r.stoppedBy = Stop(o.View(Key::StoppedBy, true));
    if (const element* ports = o.Get(Key::Ports)) {
        simdjson::dom::array list;
        if (ports->get_array().get(list)) throw Bad{"\"ports\" is not a list"};
        for (element p : list) {
            simdjson::dom::object object;
            if (p.get_object().get(object)) throw Bad{"a port of the run's end is not an object"};
            const Fields each(object);
            RunEndRecord::Port port;
            port.port = each.Text(Key::Port);
            if (const element* tally = each.Get(Key::Tally)) port.tally = TallyOf(*tally);
            port.stoppedBy = Stop(each.View(Key::StoppedBy, true));
            r.ports.push_back(std::move(port));
        }
    }
    r.seconds = o.Duration(Key::Seconds);
    return r;
}

}  // namespace

// The parser, a copy of the line with the room after it that the parser reads ahead into, and
// the chip record last read.
struct LogReader::Parser {
    explicit Parser(const Catalogue& catalogue) : words(catalogue) {}

    simdjson::dom::parser json{LOG_LINE_LIMIT};
    Vocabulary words;
    std::vector<char> padded;
    ChipView chip;
    std::vector<uint16_t> fuses;
};

static_assert(LOG_LINE_PADDING >= simdjson::SIMDJSON_PADDING);

LogReader::LogReader(const Catalogue& catalogue) : parser_(std::make_unique<Parser>(catalogue)) {}
LogReader::~LogReader() = default;

LogLine LogReader::Read(std::string_view text) {
    return Whole(ReadJson(text, false));
}

LogLine LogReader::ReadPadded(std::string_view text) {
    return Whole(ReadJson(text, true));
}

ScannedLine LogReader::Scan(std::string_view paddedText) {
    return ReadJson(paddedText, true);
}

LogLine LogReader::Whole(ScannedLine&& scanned) {
    LogLine line;
    line.kind = scanned.kind;
    line.problem = std::move(scanned.problem);
    if (scanned.chip)
        line.record = RecordOf(*scanned.chip);
    else
        line.record = std::move(scanned.record);
    return line;
}

ScannedLine LogReader::ReadJson(std::string_view text, bool padded) {
    ScannedLine line;
    if (text.find_first_not_of(" \t\r") == std::string_view::npos) {
        line.kind = LogLine::Kind::Blank;
        return line;
    }
    if (text.size() > LOG_LINE_LIMIT) {
        line.problem = "longer than any record";
        return line;
    }
    const char* json = text.data();
    if (!padded) {
        // A copy with the room after it that the parser reads ahead into.
        std::vector<char>& copy = parser_->padded;
        if (copy.size() < text.size() + LOG_LINE_PADDING)
            copy.resize(text.size() + LOG_LINE_PADDING);
        std::memcpy(copy.data(), text.data(), text.size());
        json = copy.data();
    }
    element root;
    simdjson::dom::object object;
    if (parser_->json.parse(json, text.size(), false).get(root) || root.get_object().get(object)) {
        line.problem = "not a record";
        return line;
    }
    try {
        const Fields o(object);
        if (!o.Has(Key::Event)) {
            // A chip record of the first logs, before records had events.
            if (!o.Has(Key::Chip) || !o.Has(Key::Result)) {
                line.kind = LogLine::Kind::NotOurs;
                return line;
            }
            Chip(o, parser_->words, parser_->chip, parser_->fuses);
            line.chip = &parser_->chip;
        } else {
            const std::string_view event = o.View(Key::Event, true);
            if (event == "chip") {
                Chip(o, parser_->words, parser_->chip, parser_->fuses);
                line.chip = &parser_->chip;
            } else if (event == "run-start") {
                line.record = Start(o);
            } else if (event == "run-end") {
                line.record = End(o);
            } else {
                throw Bad{"unknown event " + Quoted(event)};
            }
        }
    } catch (const Bad& bad) {
        line.problem = bad.what;
        line.chip = nullptr;
        return line;
    }
    line.kind = LogLine::Kind::Record;
    return line;
}

ChipRecord RecordOf(const ChipView& v) {
    ChipRecord r;
    r.id.runId = v.runId;
    r.id.sequence = v.sequence;
    r.id.station = v.station;
    r.id.operatorName = v.operatorName;
    r.id.lot = v.lot;
    r.id.job = v.job;
    r.id.jobSha256 = v.jobSha256;
    r.time = v.time;
    r.chip = v.chip;
    r.port = v.port;
    r.type = v.type;
    r.file = v.file;
    r.fileSha256 = v.fileSha256;
    r.checksum = v.checksum;
    r.outcome = v.outcome;
    r.exitCode = v.exitCode;
    r.failedStep = v.failedStep;
    r.fuseAtFault = v.fuseAtFault;
    r.correctable = v.correctable;
    r.differenceCount = v.differenceCount;
    r.verdict = v.verdict;
    r.partlyProgrammed = v.partlyProgrammed;
    r.differingFuses.assign(v.differingFuses.begin(), v.differingFuses.end());
    r.readbackChecksum = v.readbackChecksum;
    r.driverVersion = v.driverVersion;
    r.programVersion = v.programVersion;
    r.seconds = v.seconds;
    for (StepKind k : STEP_KINDS)
        if (const std::optional<double>& s = v.stepSeconds[static_cast<size_t>(k)])
            r.stepSeconds.emplace_back(k, *s);
    r.message = v.message;
    return r;
}

ChipView ViewOf(const ChipRecord& r) {
    ChipView v;
    v.runId = r.id.runId;
    v.sequence = r.id.sequence;
    v.station = r.id.station;
    v.operatorName = r.id.operatorName;
    v.lot = r.id.lot;
    v.job = r.id.job;
    v.jobSha256 = r.id.jobSha256;
    v.time = r.time;
    v.at = ParseLogTime(r.time);
    v.chip = r.chip;
    v.port = r.port;
    v.type = r.type;
    v.file = r.file;
    v.fileSha256 = r.fileSha256;
    v.checksum = r.checksum;
    v.outcome = r.outcome;
    v.exitCode = r.exitCode;
    v.failedStep = r.failedStep;
    v.fuseAtFault = r.fuseAtFault;
    v.correctable = r.correctable;
    v.differenceCount = r.differenceCount;
    v.verdict = r.verdict;
    v.partlyProgrammed = r.partlyProgrammed;
    v.differingFuses = r.differingFuses;
    v.readbackChecksum = r.readbackChecksum;
    v.driverVersion = r.driverVersion;
    v.programVersion = r.programVersion;
    v.seconds = r.seconds;
    for (const auto& [step, seconds] : r.stepSeconds)
        v.stepSeconds[static_cast<size_t>(step)] = seconds;
    v.message = r.message;
    return v;
}

LogLine ReadLogLine(std::string_view text, const Catalogue& catalogue) {
    LogReader reader(catalogue);
    return reader.Read(text);
}

std::string CheckFuses(const ChipRecord& record, int totalFuses) {
    if (totalFuses <= 0) return "its type " + Quoted(record.type) + " is not in the catalogue";
    if (record.differingFuses.size() > static_cast<size_t>(totalFuses))
        return "it lists more differing fuses than " + record.type + " has";
    for (uint16_t f : record.differingFuses)
        if (f >= totalFuses)
            return "fuse " + std::to_string(f) + " is not one of " + record.type + "'s";
    if (record.fuseAtFault >= totalFuses)
        return "fuse " + std::to_string(record.fuseAtFault) + " is not one of " + record.type +
               "'s";
    if (record.differenceCount && *record.differenceCount > totalFuses)
        return "it counts more differing fuses than " + record.type + " has";
    return "";
}

const DeviceType* TypeNamed(std::string_view type, const Catalogue& catalogue) {
    for (const Manufacturer& m : catalogue.manufacturers)
        for (const DeviceType& t : m.types)
            if (type == t.name) return &t;
    return nullptr;
}

int TypeFuseCount(std::string_view type, const Catalogue& catalogue) {
    const DeviceType* t = TypeNamed(type, catalogue);
    return t ? t->TotalFuses() : 0;
}

}  // namespace line
