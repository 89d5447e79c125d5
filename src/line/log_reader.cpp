/*
 * Turns a line of JSON into a typed record, or into a text saying why it holds none. ReadJson
 * parses the line and picks the record kind by its "event"; ReadRecord then gathers the object's
 * known fields by place and lets FieldReader fill the record in declared order, and CheckChip
 * settles a chip record against its device type. Helpers report damage by throwing Bad, which the
 * public functions that can meet it catch and turn into a message. The JSON values and the chip
 * record live in the reader's Parser, so what points into them lasts only until the reader is used
 * again.
 */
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
    // Steps back over UTF-8 continuation bytes (10xxxxxx). With a three-byte character at bytes 39
    // to 41, text[40] is a continuation and text[39] is not, so 39 bytes are kept.
    size_t cut = MOST;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // whole characters
    return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

// Not cut short, unlike Quoted: the keys passed here are declared names or have matched one, so a
// line cannot make them long.
std::string QuotedName(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

// The keys of one kind of record, "event" first and then its fields in the declared order, found
// by their length first: a record has some thirty keys, each looked up once.
class KeyTable {
  public:
    // Fields marks presence in one 64-bit word, a bit for each place, so "event" and a kind's
    // fields together must not exceed this.
    static constexpr size_t MOST = 64;

    // Visits a default record only for its field names. The places follow the order of
    // VisitFields, which ReadRecord counts on when it fetches values by a running index.
    template <typename Record>
    static KeyTable Of() {
        KeyTable t;
        t.Add("event");
        Record none;
        VisitFields(none, [&](auto, auto&, FieldName n) { t.Add(n.key); });
        return t;
    }
    // The key's place, or -1 for a key the kind does not know.
    int Find(std::string_view key) const {
        // Also guards the index below: a key of 24 characters or more has no bucket and cannot be
        // a declared one.
        if (key.size() >= byLength_.size()) return -1;
        for (uint8_t i : byLength_[key.size()])
            if (key == names_[i]) return i;
        return -1;
    }

  private:
    void Add(std::string_view key) {
        // The place is taken before the name is added, so "event" gets 0. A declared key too long
        // for the buckets makes at() throw while the table is built, not while a line is read.
        byLength_.at(key.size()).push_back(static_cast<uint8_t>(names_.size()));
        names_.push_back(key);
    }
    // Views, not copies: the characters of the declared names must outlive the table.
    std::vector<std::string_view> names_;
    std::array<std::vector<uint8_t>, 24> byLength_;
};

// The known fields of one object, each found once, by their place in a KeyTable.
class Fields {
  public:
    // Goes through the object once, so that later lookups need no search. Unknown keys are skipped
    // before the duplicate test, so one of those may be repeated without harm to the record.
    Fields(simdjson::dom::object object, const KeyTable& keys) {
        for (simdjson::dom::key_value_pair field : object) {
            const int i = keys.Find(field.key);
            if (i < 0) continue;
            // Place 3 gives the mask 8. The bit is set for a null value too, so a null followed by
            // a second value still counts as given twice.
            const uint64_t bit = uint64_t{1} << i;
            if (present_ & bit) throw Bad{QuotedName(field.key) + " is given twice"};
            present_ |= bit;
            values_[static_cast<size_t>(i)] = field.value;
        }
    }
    // The field at `i`, or none when it is missing or null.
    const element* Get(size_t i) const {
        // The bit must be tested first: an element that was never assigned refers to no document
        // and cannot be asked whether it is null.
        if (!(present_ & (uint64_t{1} << i)) || values_[i].is_null()) return nullptr;
        return &values_[i];
    }

  private:
    uint64_t present_ = 0;
    // These refer into the parser's document and go stale at its next parse.
    std::array<element, KeyTable::MOST> values_{};
};

// The type is tested before the value is fetched, which refuses 3.0 (a double) and integers too
// large for a signed 64-bit number.
long CountOf(const element& v, std::string_view name) {
    int64_t value = 0;
    if (v.type() != element_type::INT64 || v.get_int64().get(value))
        throw Bad{QuotedName(name) + " is not a whole number"};
    if (value < 0) throw Bad{QuotedName(name) + " is negative"};
    return static_cast<long>(value);
}

// Unlike CountOf this takes whole numbers as well: 3 reads as 3.0. The test is written negated so
// that a NaN would fail it too.
double DurationOf(const element& v, std::string_view name) {
    double value = 0;
    if (v.get_double().get(value)) throw Bad{QuotedName(name) + " is not a number"};
    if (!(value >= 0)) throw Bad{QuotedName(name) + " is negative"};
    return value;
}

// The view points into the parser's memory; a caller that keeps the text must copy it before the
// next parse.
std::string_view TextOf(const element& v, std::string_view name) {
    std::string_view text;
    if (v.get_string().get(text)) throw Bad{QuotedName(name) + " is not a text"};
    return text;
}

// Finds the value whose own word equals the text, so the words need no second table here. The
// match is exact, case included.
template <typename T, size_t N>
std::optional<T> FromWord(const T (&values)[N], const char* (*word)(T), std::string_view text) {
    for (T value : values)
        if (text == word(value)) return value;
    return std::nullopt;
}

// FromWord tries only what is listed here; an outcome left out would be refused as unknown.
constexpr ChipOutcome OUTCOMES[] = {ChipOutcome::Passed, ChipOutcome::Failed, ChipOutcome::NoChip,
                                    ChipOutcome::NotJudged};

// The catalogue's types, found by name.
class TypesByName {
  public:
    // Keeps pointers to the catalogue's types and views of their names, so the catalogue must stay
    // alive and unchanged. Where two types share a name, Find gives the first, as TypeNamed does.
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

// A count that is missing or null keeps the value a new Tally has, and unknown keys are passed
// over.
Tally TallyOf(const element& v) {
    simdjson::dom::object object;
    if (v.get_object().get(object)) throw Bad{"a tally is not an object"};
    Tally t;
    // One bit for each name: "no_chip" is at index 2, so it sets 4. A null marks its bit as well,
    // which makes a repeated key damage whatever its values are.
    unsigned seen = 0;
    for (simdjson::dom::key_value_pair field : object) {
        constexpr std::string_view NAMES[] = {"passed", "failed", "no_chip", "not_judged",
                                              "interrupted"};
        // Must stay in the same order as NAMES, since one index serves both.
        long* const counts[] = {&t.passed, &t.failed, &t.noChip, &t.notJudged, &t.interrupted};
        for (unsigned i = 0; i < std::size(NAMES); ++i) {
            if (field.key != NAMES[i]) continue;
            if (seen & (1u << i)) throw Bad{"a tally gives " + QuotedName(NAMES[i]) + " twice"};
            seen |= 1u << i;
            if (!field.value.is_null()) *counts[i] = CountOf(field.value, NAMES[i]);
        }
    }
    return t;
}

StopReason StopOf(std::string_view word) {
    const std::optional<StopReason> reason = StopReasonFromWord(word);
    if (!reason) throw Bad{"unknown reason to stop " + Quoted(word)};
    return *reason;
}

// One port of a run's end: its "port", "tally" and "stopped_by" (which it must have).
PortEnd PortEndOf(const element& v) {
    simdjson::dom::object object;
    if (v.get_object().get(object)) throw Bad{"a port of the run's end is not an object"};
    PortEnd port;
    // Points into `values`, a copy of the elements, because `field` is gone after each turn of the
    // loop.
    const element* found[3] = {};
    element values[3];
    constexpr std::string_view KEYS[] = {"port", "tally", "stopped_by"};
    for (simdjson::dom::key_value_pair field : object)
        for (size_t i = 0; i < std::size(KEYS); ++i) {
            if (field.key != KEYS[i]) continue;
            if (found[i]) throw Bad{QuotedName(KEYS[i]) + " is given twice"};
            values[i] = field.value;
            found[i] = &values[i];
        }
    // Null becomes missing only after the loop. Done inside it, a null followed by a second value
    // of the same key would escape the duplicate test.
    for (auto& f : found)
        if (f && f->is_null()) f = nullptr;
    if (found[0]) port.port = TextOf(*found[0], KEYS[0]);
    if (found[1]) port.tally = TallyOf(*found[1]);
    if (!found[2]) throw Bad{"no " + QuotedName(KEYS[2])};
    port.stoppedBy = StopOf(TextOf(*found[2], KEYS[2]));
    return port;
}

// One bad port refuses the whole list. The key is written out in the message because ReadPortEnds
// comes here without a field name.
std::vector<PortEnd> PortEndsOf(const element& v) {
    simdjson::dom::array list;
    if (v.get_array().get(list)) throw Bad{"\"ports\" is not a list"};
    std::vector<PortEnd> ports;
    for (element p : list) ports.push_back(PortEndOf(p));
    return ports;
}

// Every word a record is read with, the catalogue's types by name and each kind's keys.
struct Vocabulary {
    // Built once with the reader and used for each of its lines, as the tables depend only on the
    // declarations and the catalogue.
    explicit Vocabulary(const Catalogue& c) : catalogue(c), types(c) {}

    const Catalogue& catalogue;
    TypesByName types;
    KeyTable startKeys = KeyTable::Of<RunStartRecord>();
    KeyTable chipKeys = KeyTable::Of<ChipRecord>();
    KeyTable portKeys = KeyTable::Of<PortRecord>();
    KeyTable endKeys = KeyTable::Of<RunEndRecord>();
};

// Each kind of field read from its value in a line (`v`: none when missing or null). Texts are
// assigned where they are, so that a record read again and again keeps its room.
struct FieldReader {
    const Vocabulary& words;
    // Set by the TypeName reader and used by the FuseList one, so a record must declare its type
    // before its fuse list. With no type the fuse count is 0 and a list with anything in it is
    // refused.
    const DeviceType* type = nullptr;  // a chip's type, once read
    // Tells CheckChip whether to compare the outcome with the result or to work it out; the stored
    // value alone cannot say that none was given.
    bool outcomeGiven = false;

    static const element& Needed(const element* v, FieldName n) {
        if (!v) throw Bad{"no " + QuotedName(n.key)};
        return *v;
    }
    // Clears the text when the field is absent, since the chip record is reused and would
    // otherwise show the last line's text. A required field must be there, but may be an empty
    // text.
    static void TextInto(std::string& to, const element* v, FieldName n) {
        if (n.need == Need::Required) Needed(v, n);
        if (v)
            to.assign(TextOf(*v, n.key));
        else
            to.clear();
    }

    // The first parameter of these overloads only selects the reader by the declared kind of
    // field; its value is not used.
    void operator()(field::Text, std::string& to, FieldName n, const element* v) {
        TextInto(to, v, n);
    }
    void operator()(field::TextOrNull, std::string& to, FieldName n, const element* v) {
        TextInto(to, v, n);
    }
    void operator()(field::Name, std::string& to, FieldName n, const element* v) {
        TextInto(to, v, n);
    }
    // The text is kept as written and the parsed time is dropped. An absent time is refused even
    // where the declaration does not require it, because the cleared text does not parse.
    void operator()(field::Time, std::string& to, FieldName n, const element* v) {
        TextInto(to, v, n);
        if (!ParseLogTime(to))
            throw Bad{QuotedName(n.key) + " " + Quoted(to) +
                      " is no ISO 8601 time with its offset"};
    }
    void operator()(field::TypeName, std::string& to, FieldName n, const element* v) {
        TextInto(to, v, n);
        type = to.empty() ? nullptr : words.types.Find(to);
        if (!type) throw Bad{"its type " + Quoted(to) + " is not in the catalogue"};
    }
    void operator()(field::Count, long& to, FieldName n, const element* v) {
        if (n.need == Need::Required) Needed(v, n);
        to = v ? CountOf(*v, n.key) : 0;
    }
    // Keeps "not given" apart from 0: OutcomeOfOldRecord turns to the fuse list only when there is
    // no count.
    void operator()(field::OptionalCount, std::optional<long>& to, FieldName n, const element* v) {
        to = v ? std::optional<long>(CountOf(*v, n.key)) : std::nullopt;
    }
    // Only the sign is checked here; CheckChip compares the fuse with the type's count.
    void operator()(field::Fuse, long& to, FieldName n, const element* v) {
        to = v ? CountOf(*v, n.key) : field::Fuse::NONE;
    }
    // Counted before anything is kept: a list longer than the type's fuses is damage however
    // long it is.
    void operator()(field::FuseList, std::vector<uint16_t>& to, FieldName n, const element* v) {
        // Comes before the early return, so that a chip without a list does not keep the fuses of
        // the one before.
        to.clear();
        if (!v) return;
        simdjson::dom::array array;
        if (v->get_array().get(array)) throw Bad{QuotedName(n.key) + " is not a list"};
        const int total = type ? type->TotalFuses() : 0;
        const std::string typeName = type ? type->name : "";
        if (array.size() > static_cast<size_t>(total))
            throw Bad{QuotedName(n.key) + " lists more fuses than " + typeName + " has"};
        for (element f : array) {
            int64_t fuse = -1;
            // For a type of 2048 fuses, 0 to 2047 pass and 2048 is refused. A fuse listed twice is
            // kept twice.
            if (f.type() != element_type::INT64 || f.get_int64().get(fuse) || fuse < 0 ||
                fuse >= total)
                throw Bad{QuotedName(n.key) + " holds something that is no fuse of " + typeName};
            to.push_back(static_cast<uint16_t>(fuse));
        }
    }
    void operator()(field::Checksum, std::optional<uint16_t>& to, FieldName n, const element* v) {
        to.reset();
        if (!v) return;
        const std::string_view text = TextOf(*v, n.key);
        if (text.empty()) return;
        uint16_t value = 0;
        for (char c : text) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            // Exactly four digits, with capital letters only. "1A2F" goes through 1, 26 and 418 to
            // 6703. An empty text has already returned as no checksum, so the length test inside
            // the loop is reached for every other text.
            if (digit < 0 || text.size() != 4) throw Bad{QuotedName(n.key) + " is no checksum"};
            value = static_cast<uint16_t>(value * 16 + digit);
        }
        to = value;
    }
    void operator()(field::Flag, bool& to, FieldName n, const element* v) {
        to = FlagOf(v, n).value_or(false);
    }
    void operator()(field::OptionalFlag, std::optional<bool>& to, FieldName n, const element* v) {
        to = FlagOf(v, n);
    }
    // Takes only JSON's true and false; 1 or "true" is damage. None is passed on, and a plain Flag
    // then reads it as false.
    static std::optional<bool> FlagOf(const element* v, FieldName n) {
        if (!v) return std::nullopt;
        bool value = false;
        if (v->get_bool().get(value)) throw Bad{QuotedName(n.key) + " is not true or false"};
        return value;
    }
    void operator()(field::Seconds, double& to, FieldName n, const element* v) {
        to = v ? DurationOf(*v, n.key) : 0;
    }
    // In the order of the steps, however the line lists them.
    void operator()(field::StepSeconds, std::vector<std::pair<StepKind, double>>& to, FieldName n,
                    const element* v) {
        to.clear();
        if (!v) return;
        simdjson::dom::object each;
        if (v->get_object().get(each)) throw Bad{QuotedName(n.key) + " is not an object"};
        // Kept apart from `seconds` so that a step given as null still counts as named: it yields
        // no entry, but naming it again is damage. Both arrays are indexed by the enum's value, so
        // the kinds in STEP_KINDS must be numbered from 0 without gaps.
        std::array<bool, std::size(STEP_KINDS)> named{};
        std::array<std::optional<double>, std::size(STEP_KINDS)> seconds{};
        for (simdjson::dom::key_value_pair step : each) {
            const std::optional<StepKind> kind = FromWord(STEP_KINDS, StepName, step.key);
            if (!kind) throw Bad{QuotedName(n.key) + " names an unknown step " + Quoted(step.key)};
            const size_t k = static_cast<size_t>(*kind);
            if (named[k]) throw Bad{QuotedName(n.key) + " names a step twice"};
            named[k] = true;
            if (!step.value.is_null()) seconds[k] = DurationOf(step.value, n.key);
        }
        for (StepKind k : STEP_KINDS)
            if (seconds[static_cast<size_t>(k)])
                to.emplace_back(k, *seconds[static_cast<size_t>(k)]);
    }
    void operator()(field::Outcome, ChipOutcome& to, FieldName n, const element* v) {
        // Set before the early return, so a missing or null outcome leaves it false.
        outcomeGiven = v != nullptr;
        to = field::Outcome::NONE;
        if (!v) return;
        const std::string_view word = TextOf(*v, n.key);
        const std::optional<ChipOutcome> known = FromWord(OUTCOMES, OutcomeWord, word);
        if (!known) throw Bad{"unknown outcome " + Quoted(word)};
        to = *known;
    }
    // The record holds the exit code, not the word. A result is needed whatever the declaration
    // says, as it is for Stop and State.
    void operator()(field::Result, int& to, FieldName n, const element* v) {
        const std::string_view word = TextOf(Needed(v, n), n.key);
        const std::optional<int> code = ExitCodeOfResult(word);
        if (!code) throw Bad{"unknown result " + Quoted(word)};
        to = *code;
    }
    void operator()(field::Step, std::optional<StepKind>& to, FieldName n, const element* v) {
        to.reset();
        if (!v) return;
        const std::string_view word = TextOf(*v, n.key);
        // An empty text means that no step failed to be named, just as a missing field does; only
        // a word that is not empty has to be known.
        if (word.empty()) return;
        to = FromWord(STEP_KINDS, StepName, word);
        if (!to) throw Bad{"unknown step " + Quoted(word)};
    }
    void operator()(field::ChipVerdict, Verdict& to, FieldName n, const element* v) {
        to = field::ChipVerdict::NONE;
        if (!v) return;
        const std::string_view word = TextOf(*v, n.key);
        if (word.empty()) return;
        const std::optional<Verdict> known = FromWord(VERDICTS, VerdictWord, word);
        if (!known) throw Bad{"unknown verdict " + Quoted(word)};
        to = *known;
    }
    void operator()(field::Stop, StopReason& to, FieldName n, const element* v) {
        to = StopOf(TextOf(Needed(v, n), n.key));
    }
    void operator()(field::OptionalStop, std::optional<StopReason>& to, FieldName n,
                    const element* v) {
        to = v ? std::optional<StopReason>(StopOf(TextOf(*v, n.key))) : std::nullopt;
    }
    void operator()(field::State, PortState& to, FieldName n, const element* v) {
        const std::string_view word = TextOf(Needed(v, n), n.key);
        const std::optional<PortState> known = PortStateFromWord(word);
        if (!known) throw Bad{"unknown port state " + Quoted(word)};
        to = *known;
    }
    void operator()(field::PortList, std::vector<std::string>& to, FieldName n, const element* v) {
        to.clear();
        if (!v) return;
        simdjson::dom::array list;
        if (v->get_array().get(list)) throw Bad{QuotedName(n.key) + " is not a list"};
        for (element p : list) {
            std::string_view port;
            if (p.get_string().get(port))
                throw Bad{QuotedName(n.key) + " holds something that is no port"};
            to.emplace_back(port);
        }
    }
    // Assigns a new Tally when there is none, so no count from an earlier record can stay.
    void operator()(field::Counts, Tally& to, FieldName, const element* v) {
        to = v ? TallyOf(*v) : Tally{};
    }
    void operator()(field::PortEnds, std::vector<PortEnd>& to, FieldName, const element* v) {
        to = v ? PortEndsOf(*v) : std::vector<PortEnd>{};
    }
};

// Reads each field of `record` from the line's object, as the kind's declaration has them.
template <typename Record>
void ReadRecord(simdjson::dom::object object, const KeyTable& keys, FieldReader& read,
                Record& record) {
    const Fields o(object, keys);
    // Each visited field must use up exactly one place, in the order KeyTable::Of gave them out;
    // otherwise values land in the wrong fields. Absent fields are visited too, which is what
    // resets a reused record.
    size_t at = 1;  // after "event"
    VisitFields(record,
                [&](auto kind, auto& value, FieldName n) { read(kind, value, n, o.Get(at++)); });
}

// A record from before outcomes were kept apart: what its result and verdict say. A blank check
// that found every fuse it looks at programmed found no chip: a real chip of the type is blank
// there or holds a map, which leaves fuses intact.
ChipOutcome OutcomeOfOldRecord(const ChipRecord& r, const DeviceType& type) {
    if (r.exitCode == 0) return ChipOutcome::Passed;
    // A code of 2 counts as judged by itself. With another code than 0 the chip was judged only if
    // its verdict says so; if not, the record ends as NotJudged.
    if (r.exitCode == 2 || r.verdict != Verdict::NotJudged) {
        // The stated count goes before the length of the list, which serves only when no count was
        // given.
        const size_t programmed =
            r.differenceCount ? static_cast<size_t>(*r.differenceCount) : r.differingFuses.size();
        // If the blank check covers 2048 fuses, a count of 2048 means no chip and 2047 means a
        // failed one. The test for more than 0 keeps a record without any differences from
        // matching an empty region.
        if (r.exitCode == 2 && r.failedStep == StepKind::Blank && programmed > 0 &&
            programmed == BlankCheckRegion(type).size())
            return ChipOutcome::NoChip;
        return ChipOutcome::Failed;
    }
    return ChipOutcome::NotJudged;
}

// What a chip record must be besides its fields' kinds; throws why not.
void CheckChip(ChipRecord& r, const DeviceType* type, bool outcomeGiven) {
    // CheckChipRecord can bring no type here; for a line, the TypeName reader has already refused
    // an unknown one.
    if (!type) throw Bad{"its type " + Quoted(r.type) + " is not in the catalogue"};
    const int total = type->TotalFuses();
    const std::string& name = r.type;
    // Repeats what the FuseList reader checked, because a record given to CheckChipRecord did not
    // pass through that reader.
    if (r.differingFuses.size() > static_cast<size_t>(total))
        throw Bad{"\"differing_fuses\" lists more fuses than " + name + " has"};
    for (uint16_t f : r.differingFuses)
        if (f >= total) throw Bad{"\"differing_fuses\" holds something that is no fuse of " + name};
    if (r.fuseAtFault >= total)
        throw Bad{"fuse " + std::to_string(r.fuseAtFault) + " is not one of " + name + "'s"};
    // The count is held against the type only, not against the length of the list.
    if (r.differenceCount && *r.differenceCount > total)
        throw Bad{"it counts more differing fuses than " + name + " has"};
    if (outcomeGiven) {
        // Passed and exit code 0 must go together: Passed with 2 is refused, and so is Failed with
        // 0. The other outcomes are not told apart here, so NoChip or NotJudged fits any code but
        // 0.
        if ((r.outcome == ChipOutcome::Passed) != (r.exitCode == 0))
            throw Bad{"the outcome \"" + std::string(OutcomeWord(r.outcome)) +
                      "\" contradicts the result \"" + ResultWord(r.exitCode) + "\""};
    } else {
        r.outcome = OutcomeOfOldRecord(r, *type);
    }
    // Every fuse an empty socket read differed: it names none at fault. A chip that passed has
    // no verdict.
    if (r.outcome == ChipOutcome::NoChip) r.fuseAtFault = field::Fuse::NONE;
    // This and the line above need the settled outcome, so they also reach one that was just
    // worked out from an old record.
    if (r.outcome == ChipOutcome::Passed) r.verdict = field::ChipVerdict::NONE;
}

}  // namespace

// The parser, a copy of the line with the room after it that the parser reads ahead into, and
// the chip record last read.
struct LogReader::Parser {
    explicit Parser(const Catalogue& catalogue) : words(catalogue) {}

    // The parser's memory grows as needed up to this limit. ReadPortEnds has no length test of its
    // own and relies on it.
    simdjson::dom::parser json{LOG_LINE_LIMIT};
    Vocabulary words;
    // Only ever grows, so lines no longer than an earlier one need no new memory.
    std::vector<char> padded;
    ChipRecord chip;
};

// Stops the build if the library reads further ahead than the room promised to callers of
// ReadPadded.
static_assert(LOG_LINE_PADDING >= simdjson::SIMDJSON_PADDING);

LogReader::LogReader(const Catalogue& catalogue) : parser_(std::make_unique<Parser>(catalogue)) {}
// Defined here because unique_ptr needs the complete Parser to destroy it, and the header only
// declares it.
LogReader::~LogReader() = default;

LogLine LogReader::Read(std::string_view text) {
    return Whole(ReadJson(text, false));
}

LogLine LogReader::ReadPadded(std::string_view text) {
    return Whole(ReadJson(text, true));
}

// The caller must be done with `chip` before the next call on this reader, which may overwrite it.
ScannedLine LogReader::Scan(std::string_view paddedText) {
    return ReadJson(paddedText, true);
}

// A chip is copied, not moved, so that the reader's own record keeps its texts' room for the next
// line. Other records belong to `scanned` and are moved.
LogLine LogReader::Whole(ScannedLine&& scanned) {
    LogLine line;
    line.kind = scanned.kind;
    line.problem = std::move(scanned.problem);
    if (scanned.chip)
        line.record = *scanned.chip;
    else
        line.record = std::move(scanned.record);
    return line;
}

ScannedLine LogReader::ReadJson(std::string_view text, bool padded) {
    ScannedLine line;
    // Tested before the length, so a line of blanks is skipped however long it is. From here on
    // the text is not empty.
    if (text.find_first_not_of(" \t\r") == std::string_view::npos) {
        line.kind = LogLine::Kind::Blank;
        return line;
    }
    // A line of exactly 1048576 bytes still passes; one more byte is damage. `kind` is Damaged
    // from the start, so these early returns set only the reason.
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
    // The false tells the parser not to make its own padded copy, which holds only because the
    // room after the text is there in both cases. Valid JSON that is not an object, such as a
    // list, ends here too.
    if (parser_->json.parse(json, text.size(), false).get(root) || root.get_object().get(object)) {
        line.problem = "not a record";
        return line;
    }
    const Vocabulary& words = parser_->words;
    // New for each line, so that the type and `outcomeGiven` of one chip do not carry over to the
    // next.
    FieldReader read{words};
    auto chip = [&] {
        ReadRecord(object, words.chipKeys, read, parser_->chip);
        CheckChip(parser_->chip, read.type, read.outcomeGiven);
        // Set last: a chip that fails in ReadRecord or CheckChip is never pointed to.
        line.chip = &parser_->chip;
    };
    try {
        element event;
        if (object.at_key("event").get(event)) {
            // A chip record of the first logs, before records had events.
            element ignored;
            // Both keys must be present for an old chip record. An object with "chip" but no
            // "result" is passed over as not ours, not reported as damaged.
            if (object.at_key("chip").get(ignored) || object.at_key("result").get(ignored)) {
                line.kind = LogLine::Kind::NotOurs;
                return line;
            }
            chip();
        } else {
            // Null is set aside before TextOf so that it is reported as a missing event and not as
            // one that is no text.
            const std::string_view name = event.is_null() ? "" : TextOf(event, "event");
            if (event.is_null()) throw Bad{"no \"event\""};
            if (name == RecordKind<ChipRecord>::EVENT) {
                chip();
            } else if (name == RecordKind<RunStartRecord>::EVENT) {
                RunStartRecord r;
                ReadRecord(object, words.startKeys, read, r);
                line.record = std::move(r);
            } else if (name == RecordKind<RunEndRecord>::EVENT) {
                RunEndRecord r;
                ReadRecord(object, words.endKeys, read, r);
                line.record = std::move(r);
            } else if (name == RecordKind<PortRecord>::EVENT) {
                PortRecord r;
                ReadRecord(object, words.portKeys, read, r);
                line.record = std::move(r);
            } else {
                throw Bad{"unknown event " + Quoted(name)};
            }
        }
    } catch (const Bad& bad) {
        line.problem = bad.what;
        // After a failure the reader's chip may hold a mix of this line and an earlier one, so it
        // must not be handed out.
        line.chip = nullptr;
        return line;
    }
    line.kind = LogLine::Kind::Record;
    return line;
}

// The true lets the parser copy the text if it needs room after it, as callers promise none. The
// last chip record stays as it was, and `problem` is written only on failure.
std::optional<std::vector<PortEnd>> LogReader::ReadPortEnds(std::string_view json,
                                                            std::string& problem) {
    element root;
    if (parser_->json.parse(json.data(), json.size(), true).get(root)) {
        problem = "\"ports\" is not a list";
        return std::nullopt;
    }
    try {
        return PortEndsOf(root);
    } catch (const Bad& bad) {
        problem = bad.what;
        return std::nullopt;
    }
}

// Builds the parser and all the key tables for this one line; for many lines keep one LogReader.
LogLine ReadLogLine(std::string_view text, const Catalogue& catalogue) {
    LogReader reader(catalogue);
    return reader.Read(text);
}

// On failure the record is unchanged, since CheckChip throws before it writes anything. On success
// its outcome, verdict and fuse at fault may have been altered.
std::string CheckChipRecord(ChipRecord& record, const Catalogue& catalogue, bool outcomeGiven) {
    try {
        CheckChip(record, TypeNamed(record.type, catalogue), outcomeGiven);
    } catch (const Bad& bad) {
        return bad.what;
    }
    return "";
}

// Needs only the count and never changes the record. A count of 0, which TypeFuseCount gives for
// an unknown name, is reported as an unknown type. The first problem found is the one returned.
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
    // Keeps an empty name from matching a type whose own name is empty.
    if (type.empty()) return nullptr;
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
