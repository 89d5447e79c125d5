/*
 * Turns the records of a run into the JSON lines of its log, and the words of stop reasons, port
 * states and results into values and back. VisitFields walks a record's declared fields and hands
 * each to the Writer overload for its kind, which adds a key to one JSON object; Dump then makes
 * that object a line of text. Field lookup and comparison go through the same objects, so they see
 * a record as the log shows it. The file also adds up tallies, whose counts go into the run-end
 * record.
 */
#include "line/records.h"

#include "catalogue/fuse_map.h"
#include "line/records_json.h"
#include "outcomes/exit_codes.h"

namespace line {

namespace {

using Json = nlohmann::ordered_json;

// Finds the value by trying the word of each one in the array, so the words are spelt once, in the
// switch that writes them. A value left out of the array could be written but not read back.
template <typename T, size_t N>
std::optional<T> FromWord(const T (&values)[N], const char* (*word)(T), std::string_view text) {
    for (T value : values)
        if (text == word(value)) return value;
    return std::nullopt;
}

Json ChecksumJson(const std::optional<uint16_t>& checksum) {
    return checksum ? Json(ChecksumText(*checksum)) : Json(nullptr);
}

// The library makes an object of a braced list when every element is a pair that begins with a
// string; otherwise it makes an array.
Json PortEndJson(const PortEnd& p) {
    return {
        {"port", p.port}, {"tally", ToJson(p.tally)}, {"stopped_by", StopReasonWord(p.stoppedBy)}};
}

// Each kind of field as the log writes it; `record` is the whole record it is a field of.
struct Writer {
    // Refers to the caller's object, which must outlive the writer.
    Json& o;

    template <typename Record>
    void operator()(field::Text, const std::string& v, FieldName n, const Record&) {
        o[n.key] = v;
    }
    template <typename Record>
    void operator()(field::Time, const std::string& v, FieldName n, const Record&) {
        o[n.key] = v;
    }
    template <typename Record>
    void operator()(field::TypeName, const std::string& v, FieldName n, const Record&) {
        o[n.key] = v;
    }
    template <typename Record>
    void operator()(field::TextOrNull, const std::string& v, FieldName n, const Record&) {
        // The key stays, with null, unlike a Name, whose key is left out when empty.
        o[n.key] = v.empty() ? Json(nullptr) : Json(v);
    }
    template <typename Record>
    void operator()(field::Name, const std::string& v, FieldName n, const Record&) {
        if (!v.empty()) o[n.key] = v;
    }
    template <typename Record>
    void operator()(field::Count, long v, FieldName n, const Record&) {
        o[n.key] = v;
    }
    template <typename Record>
    void operator()(field::OptionalCount, const std::optional<long>& v, FieldName n,
                    const Record&) {
        o[n.key] = v ? Json(*v) : Json(nullptr);
    }
    template <typename Record>
    void operator()(field::Fuse, long v, FieldName n, const Record&) {
        // Any negative number is written as null, not just -1; fuse 0 is a real fuse and is
        // written as 0.
        o[n.key] = v >= 0 ? Json(v) : Json(nullptr);
    }
    template <typename Record>
    void operator()(field::FuseList, const std::vector<uint16_t>& v, FieldName n, const Record&) {
        o[n.key] = v;
    }
    template <typename Record>
    void operator()(field::Checksum, const std::optional<uint16_t>& v, FieldName n, const Record&) {
        o[n.key] = ChecksumJson(v);
    }
    template <typename Record>
    void operator()(field::Flag, bool v, FieldName n, const Record&) {
        o[n.key] = v;
    }
    template <typename Record>
    void operator()(field::OptionalFlag, const std::optional<bool>& v, FieldName n, const Record&) {
        o[n.key] = v ? Json(*v) : Json(nullptr);
    }
    template <typename Record>
    void operator()(field::Seconds, double v, FieldName n, const Record&) {
        o[n.key] = v;
    }
    template <typename Record>
    void operator()(field::StepSeconds, const std::vector<std::pair<StepKind, double>>& v,
                    FieldName n, const Record&) {
        // Starts as an object so that a chip with no steps gives {} rather than null. The ordered
        // JSON type keeps the steps in the order they ran.
        Json steps = Json::object();
        for (const auto& [step, seconds] : v) steps[StepName(step)] = seconds;
        o[n.key] = std::move(steps);
    }
    template <typename Record>
    void operator()(field::Outcome, ChipOutcome v, FieldName n, const Record&) {
        o[n.key] = OutcomeWord(v);
    }
    template <typename Record>
    void operator()(field::Result, int v, FieldName n, const Record&) {
        o[n.key] = ResultWord(v);
    }
    template <typename Record>
    void operator()(field::Step, const std::optional<StepKind>& v, FieldName n, const Record&) {
        o[n.key] = v ? Json(StepName(*v)) : Json(nullptr);
    }
    // A chip that passed has no verdict.
    void operator()(field::ChipVerdict, Verdict v, FieldName n, const ChipRecord& chip) {
        // The verdict depends on another field, which is why the writers are handed the whole
        // record. This one takes a ChipRecord only, so a verdict field declared in another kind of
        // record would not compile.
        o[n.key] = chip.outcome == ChipOutcome::Passed ? Json(nullptr) : Json(VerdictWord(v));
    }
    template <typename Record>
    void operator()(field::Stop, StopReason v, FieldName n, const Record&) {
        o[n.key] = StopReasonWord(v);
    }
    template <typename Record>
    void operator()(field::OptionalStop, const std::optional<StopReason>& v, FieldName n,
                    const Record&) {
        o[n.key] = v ? Json(StopReasonWord(*v)) : Json(nullptr);
    }
    template <typename Record>
    void operator()(field::State, PortState v, FieldName n, const Record&) {
        o[n.key] = PortStateWord(v);
    }
    template <typename Record>
    void operator()(field::PortList, const std::vector<std::string>& v, FieldName n,
                    const Record&) {
        o[n.key] = v;
    }
    template <typename Record>
    void operator()(field::Counts, const Tally& v, FieldName n, const Record&) {
        o[n.key] = ToJson(v);
    }
    template <typename Record>
    void operator()(field::PortEnds, const std::vector<PortEnd>& v, FieldName n, const Record&) {
        // An explicit array, so that a run with no ports gives [] and not null.
        Json ports = Json::array();
        for (const PortEnd& p : v) ports.push_back(PortEndJson(p));
        o[n.key] = std::move(ports);
    }
};

template <typename Record>
Json RecordJson(const Record& r) {
    Json o;
    o["event"] = RecordKind<Record>::EVENT;
    Writer write{o};
    // The type of `kind` picks the overload; its value carries nothing. A kind without an overload
    // stops the build here instead of dropping the field. The event is already in the object, so
    // it leads the line, followed by the identity and then the record's own fields.
    VisitFields(r,
                [&](auto kind, const auto& value, FieldName name) { write(kind, value, name, r); });
    return o;
}

// Text that is not valid UTF-8 (a file name) is written with replacement characters rather
// than refused.
std::string Dump(const Json& json) {
    // An indent of -1 keeps the object on one line, and line breaks inside a text are escaped, so
    // one record stays one line. Without the replace handler, dump would throw on invalid UTF-8.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// These words are the log's format: StopReasonFromWord matches them exactly, so changing one makes
// logs already written unreadable for that reason.
const char* StopReasonWord(StopReason reason) {
    switch (reason) {
        case StopReason::Count:
            return "count";
        case StopReason::Quit:
            return "q";
        case StopReason::EndOfInput:
            return "end of input";
        case StopReason::Signal:
            return "signal";
        case StopReason::LinkFailure:
            return "link failure";
        case StopReason::FailuresInARow:
            return "failures in a row";
        case StopReason::LogError:
            return "log error";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

std::optional<StopReason> StopReasonFromWord(std::string_view word) {
    return FromWord(STOP_REASONS, StopReasonWord, word);
}

const char* PortStateWord(PortState state) {
    switch (state) {
        case PortState::Running:
            return "running";
        case PortState::Waiting:
            return "waiting";
        case PortState::Back:
            return "back";
        case PortState::Stopped:
            return "stopped";
        case PortState::Done:
            return "done";
    }
    return "";
}

std::optional<PortState> PortStateFromWord(std::string_view word) {
    return FromWord(PORT_STATES, PortStateWord, word);
}

// The signal's number is lost in the word: a chip with exit code 130 is logged as "interrupted"
// and comes back as 128.
std::optional<int> ExitCodeOfResult(std::string_view word) {
    // The results a chip can have; the interrupt's code stands for any signal's.
    for (ExitClass result : {ExitClass::Ok, ExitClass::LinkFailure, ExitClass::DeviceFailure,
                             ExitClass::Interrupted})
        if (word == ExitRowOf(result).word) return ExitCode(result);
    return std::nullopt;
}

void Tally::Count(ChipOutcome outcome, bool wasInterrupted, long chips) {
    switch (outcome) {
        case ChipOutcome::Passed:
            passed += chips;
            break;
        case ChipOutcome::Failed:
            failed += chips;
            break;
        case ChipOutcome::NoChip:
            noChip += chips;
            break;
        case ChipOutcome::NotJudged:
            notJudged += chips;
            // A subset of notJudged, not a further outcome: two interrupted chips add 2 to both
            // counts, and Chips() still grows by 2. For the other outcomes the flag has no effect.
            if (wasInterrupted) interrupted += chips;
            break;
    }
}

// Adds counts only; the yield follows from the sums. Ports with 1 of 1 and 0 of 3 passed give 1 of
// 4, 25 per cent, not the mean of 50.
Tally& Tally::operator+=(const Tally& other) {
    passed += other.passed;
    failed += other.failed;
    noChip += other.noChip;
    notJudged += other.notJudged;
    interrupted += other.interrupted;
    return *this;
}

// "chips" is derived when written. With 8 passed, 1 failed, 1 empty and 2 not judged, one of them
// interrupted, it is 12: the interrupted chip is already among the 2.
Json ToJson(const Tally& t) {
    return {{"chips", t.Chips()},  {"passed", t.passed},        {"failed", t.failed},
            {"no_chip", t.noChip}, {"not_judged", t.notJudged}, {"interrupted", t.interrupted}};
}

Json ToJson(const RunStartRecord& r) {
    return RecordJson(r);
}

Json ToJson(const ChipRecord& r) {
    return RecordJson(r);
}

Json ToJson(const PortRecord& r) {
    return RecordJson(r);
}

Json ToJson(const RunEndRecord& r) {
    return RecordJson(r);
}

Json ToJson(const LogRecord& r) {
    return std::visit([](const auto& record) { return RecordJson(record); }, r);
}

std::string ToJsonLine(const RunStartRecord& record) {
    return Dump(RecordJson(record));
}

std::string ToJsonLine(const ChipRecord& record) {
    return Dump(RecordJson(record));
}

std::string ToJsonLine(const PortRecord& record) {
    return Dump(RecordJson(record));
}

std::string ToJsonLine(const RunEndRecord& record) {
    return Dump(RecordJson(record));
}

std::string ToJsonLine(const LogRecord& record) {
    return Dump(ToJson(record));
}

// The reference points into the record passed in, so it must not be kept longer than that record.
const RunIdentity& IdentityOf(const LogRecord& record) {
    return std::visit([](const auto& r) -> const RunIdentity& { return r.id; }, record);
}

std::string_view EventOf(const LogRecord& record) {
    // RecordKind is specialised for the plain record types, so the const and the reference are
    // stripped first. The view is of a string literal and outlives the record.
    return std::visit([](const auto& r) { return RecordKind<std::decay_t<decltype(r)>>::EVENT; },
                      record);
}

std::string FieldJson(const LogRecord& record, std::string_view key) {
    const Json o = ToJson(record);
    const auto found = o.find(std::string(key));
    // A key that is not in the object gives "null" as well, such as a lot that was not given.
    return found == o.end() ? "null" : Dump(*found);
}

std::vector<std::string_view> DifferingFields(const LogRecord& a, const LogRecord& b) {
    std::vector<std::string_view> keys;
    // An empty list here does not mean the records are equal; a caller that may hold two kinds has
    // to compare those first.
    if (a.index() != b.index()) return keys;
    const Json x = ToJson(a), y = ToJson(b);
    // The visit of `a` supplies only the names and their order; the values compared come from the
    // two JSON objects.
    std::visit(
        [&](const auto& r) {
            VisitFields(r, [&](auto, const auto&, FieldName n) {
                const auto p = x.find(n.key), q = y.find(n.key);
                const bool inX = p != x.end(), inY = q != y.end();
                // A key present on one side only counts as a difference: lot "A7" against no lot
                // reports "lot". Absent from both, it is equal. Members that differ but are
                // written alike are not reported, such as the verdicts of two passed chips, both
                // null.
                if (inX != inY || (inX && *p != *q)) keys.push_back(n.key);
            });
        },
        a);
    return keys;
}

}  // namespace line
