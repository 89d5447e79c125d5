/*
 * Turns records into rows of the store and back. line::VisitFields walks the fields of a record,
 * and three visitors answer for each kind of field: ColumnsOf names and types its columns, CopyOf
 * writes its value as COPY text, ReadOf reads it back and checks it. The three must agree on the
 * number and order of columns for every kind, because a COPY line ties a value to its column by
 * position alone. On the way back, RowReader::Places finds the columns by name once for a result,
 * and Read then goes through each row by those places.
 */
#include "store/record_columns.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "line/log_time.h"
#include "line/records_json.h"

namespace store {

namespace {

using line::FieldName;
namespace field = line::field;

std::string StepColumn(StepKind step) {
    return std::string(StepName(step)) + "_seconds";
}

// A tally's counts, each in a column of its own.
constexpr char TALLY_COLUMNS[][12] = {"passed", "failed", "no_chip", "not_judged", "interrupted"};

// Each kind of field's columns and their types.
struct ColumnsOf {
    std::vector<Column>& out;

    void Add(const char* name, const char* type) { out.push_back({name, type}); }

    // Takes each kind that fills a single column. For the two kinds that spread over several
    // columns the plain overloads below win, as a non-template is preferred to a template that
    // matches equally well.
    template <typename Kind, typename Value>
    void operator()(Kind, const Value&, FieldName n) {
        Add(n.column, TypeOf(Kind{}));
    }
    // The columns are named after the steps, not after the field. CopyOf and ReadOf walk the same
    // STEP_KINDS, so a step added there gets its column in all three at once.
    void operator()(field::StepSeconds, const field::StepSeconds::Value&, FieldName) {
        for (StepKind step : STEP_KINDS) out.push_back({StepColumn(step), "double precision"});
    }
    // The names are fixed, so a record can have one field of this kind at most: a second would
    // declare the same columns again.
    void operator()(field::Counts, const line::Tally&, FieldName) {
        for (const char* name : TALLY_COLUMNS) Add(name, "bigint");
    }

    // A new kind of field needs its type here as well as its overloads in CopyOf and ReadOf. The
    // ktprog types must exist in the database and accept the words CopyOf writes.
    static const char* TypeOf(field::Text) { return "text"; }
    static const char* TypeOf(field::TextOrNull) { return "text"; }
    static const char* TypeOf(field::Name) { return "text"; }
    // A time is kept as text and so comes back exactly as it was written, its offset included.
    static const char* TypeOf(field::Time) { return "text"; }
    static const char* TypeOf(field::TypeName) { return "text"; }
    static const char* TypeOf(field::Count) { return "bigint"; }
    static const char* TypeOf(field::OptionalCount) { return "bigint"; }
    static const char* TypeOf(field::Fuse) { return "integer"; }
    static const char* TypeOf(field::FuseList) { return "integer[]"; }
    // Not smallint, which ends at 32767, while a checksum of 16 bits reaches 65535.
    static const char* TypeOf(field::Checksum) { return "integer"; }
    static const char* TypeOf(field::Flag) { return "boolean"; }
    static const char* TypeOf(field::OptionalFlag) { return "boolean"; }
    static const char* TypeOf(field::Seconds) { return "double precision"; }
    static const char* TypeOf(field::Outcome) { return "ktprog.outcome"; }
    static const char* TypeOf(field::Result) { return "ktprog.result"; }
    static const char* TypeOf(field::Step) { return "ktprog.step"; }
    static const char* TypeOf(field::ChipVerdict) { return "ktprog.verdict"; }
    static const char* TypeOf(field::Stop) { return "ktprog.stop_reason"; }
    static const char* TypeOf(field::OptionalStop) { return "ktprog.stop_reason"; }
    static const char* TypeOf(field::State) { return "ktprog.port_state"; }
    static const char* TypeOf(field::PortList) { return "text[]"; }
    static const char* TypeOf(field::PortEnds) { return "jsonb"; }
};

// Whether PostgreSQL would take the bytes as UTF-8 text. A zero byte is refused although UTF-8
// allows it, since a text value there cannot hold one.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        // The lead byte gives the length and the highest bits, and each further byte adds six. For
        // E2 82 AC the code goes from 2 to 0x82 to 0x20AC, the euro sign.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A character cut off at the end of the text. This must come before the loop, which reads
        // the bytes up to i + length.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // The least code that needs each length, indexed by the length: C0 AF would be 0x2F in two
        // bytes, less than 0x80, and is refused as overlong. Surrogates and codes past 0x10FFFF
        // are no characters either.
        static constexpr uint32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < LEAST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// COPY's text format: a backslash, a line end, a carriage return or a tab escaped.
void AppendEscaped(std::string& out, std::string_view text) {
    // Going byte by byte is right for UTF-8: the bytes of a longer character are all 0x80 or
    // above, so none can be taken for one of these four.
    for (char c : text) {
        switch (c) {
            // This also keeps a text that reads \N from being taken for a null: it goes out as
            // \\N.
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
}

// Text that is valid already is written without a copy. Other text is repaired first, since one
// bad byte would make the server refuse the COPY.
void AppendText(std::string& out, std::string_view text) {
    if (IsValidUtf8(text))
        AppendEscaped(out, text);
    else
        AppendEscaped(out, ValidText(text));
}

template <typename Number>
void AppendNumber(std::string& out, Number value) {
    // No error check is needed: a long takes at most 20 characters and the shortest form of a
    // double at most 24. That form reads back as the very same double, and no locale changes its
    // decimal point.
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    out.append(text, end.ptr);
}

// Goes out as it stands, never through AppendEscaped, which would double the backslash and turn
// the null into a text.
constexpr std::string_view NULL_VALUE = "\\N";

// Each kind of field as COPY's text of its columns, each column after a tab; `record` is the
// whole record it is a field of.
template <typename Record>
struct CopyOf {
    std::string& out;
    // Needed by the verdict's overload, which has to look at the chip's outcome.
    const Record& record;

    // Called before every column, the first one too, because AppendCopyLine has already written
    // the log line's column ahead of them.
    void Next() { out += '\t'; }
    void Null() { out += NULL_VALUE; }

    // Takes every kind held as a string. An empty one is stored as an empty text, not as a null.
    template <typename Kind>
    void operator()(Kind, const std::string& v, FieldName) {
        Next();
        AppendText(out, v);
    }
    void operator()(field::Count, long v, FieldName) {
        Next();
        AppendNumber(out, v);
    }
    void operator()(field::OptionalCount, const std::optional<long>& v, FieldName) {
        Next();
        if (v)
            AppendNumber(out, *v);
        else
            Null();
    }
    // A negative number means no fuse and becomes null; ReadOf turns the null back into
    // field::Fuse::NONE.
    void operator()(field::Fuse, long v, FieldName) {
        Next();
        if (v >= 0)
            AppendNumber(out, v);
        else
            Null();
    }
    // An array literal such as {3,17}. An empty list gives {}, which is not null, and nothing in
    // it needs escaping.
    void operator()(field::FuseList, const std::vector<uint16_t>& v, FieldName) {
        Next();
        out += '{';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            AppendNumber(out, v[i]);
        }
        out += '}';
    }
    void operator()(field::Checksum, const std::optional<uint16_t>& v, FieldName) {
        Next();
        if (v)
            AppendNumber(out, *v);
        else
            Null();
    }
    void operator()(field::Flag, bool v, FieldName) {
        Next();
        out += v ? 't' : 'f';
    }
    void operator()(field::OptionalFlag, const std::optional<bool>& v, FieldName) {
        Next();
        if (v)
            out += *v ? 't' : 'f';
        else
            Null();
    }
    // to_chars would write inf or nan; these are the words PostgreSQL itself prints for such
    // values.
    void Seconds(double v) {
        if (std::isfinite(v))
            AppendNumber(out, v);
        else
            out += std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity";
    }
    void operator()(field::Seconds, double v, FieldName) {
        Next();
        Seconds(v);
    }
    // `v` lists only steps that have a time, yet each step must fill its column to keep the later
    // ones in place. A step not in the list becomes null, which differs from a step of 0 seconds.
    // If a step is listed twice, its first time counts.
    void operator()(field::StepSeconds, const field::StepSeconds::Value& v, FieldName) {
        for (StepKind step : STEP_KINDS) {
            Next();
            bool ran = false;
            for (const auto& [kind, seconds] : v)
                if (kind == step) {
                    Seconds(seconds);
                    ran = true;
                    break;
                }
            if (!ran) Null();
        }
    }
    void operator()(field::Outcome, ChipOutcome v, FieldName) {
        Next();
        out += OutcomeWord(v);
    }
    void operator()(field::Result, int v, FieldName) {
        Next();
        out += ResultWord(v);
    }
    void operator()(field::Step, const std::optional<StepKind>& v, FieldName) {
        Next();
        if (v)
            out += StepName(*v);
        else
            Null();
    }
    // A chip that passed has no verdict.
    void operator()(field::ChipVerdict, Verdict v, FieldName) {
        Next();
        // Settled when compiling: a record type that has no outcome skips the test and always
        // writes its verdict.
        if constexpr (requires { record.outcome; }) {
            if (record.outcome == ChipOutcome::Passed) {
                Null();
                return;
            }
        }
        out += VerdictWord(v);
    }
    void operator()(field::Stop, line::StopReason v, FieldName) {
        Next();
        out += line::StopReasonWord(v);
    }
    void operator()(field::OptionalStop, const std::optional<line::StopReason>& v, FieldName) {
        Next();
        if (v)
            out += line::StopReasonWord(*v);
        else
            Null();
    }
    void operator()(field::State, line::PortState v, FieldName) {
        Next();
        out += line::PortStateWord(v);
    }
    // Escaped twice, for two readers: COPY undoes its own escapes first, then the array is parsed.
    // A port a"b is {"a\"b"} as an array and {"a\\"b"} in the COPY line.
    void operator()(field::PortList, const std::vector<std::string>& v, FieldName) {
        Next();
        AppendEscaped(out, ArrayLiteral(v));
    }
    void operator()(field::Counts, const line::Tally& v, FieldName) {
        // The order of TALLY_COLUMNS, which ReadOf follows too; a change to one must be made in
        // all three.
        for (long count : {v.passed, v.failed, v.noChip, v.notJudged, v.interrupted}) {
            Next();
            AppendNumber(out, count);
        }
    }
    void operator()(field::PortEnds, const std::vector<line::PortEnd>& v, FieldName) {
        Next();
        nlohmann::ordered_json ports = nlohmann::ordered_json::array();
        for (const line::PortEnd& p : v)
            ports.push_back({{"port", p.port},
                             {"tally", line::ToJson(p.tally)},
                             {"stopped_by", line::StopReasonWord(p.stoppedBy)}});
        // The `replace` handler puts U+FFFD for bytes that are not UTF-8, where dump would
        // otherwise throw. The JSON's own backslashes still need COPY's escaping, which AppendText
        // does.
        AppendText(out,
                   ports.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
};

// What is wrong with a column, thrown while a row is read.
struct BadColumn {
    // Reaches the caller of RowReader::Read as its `problem`.
    std::string what;
};

// Compares with the very function that CopyOf writes the words with, so the two directions cannot
// drift apart. An empty or unknown text gives nullopt.
template <typename T, size_t N>
std::optional<T> FromWord(const T (&values)[N], const char* (*word)(T), std::string_view text) {
    for (T value : values)
        if (text == word(value)) return value;
    return std::nullopt;
}

// The outcomes a stored row may have. A word outside this list makes the row unreadable, so a new
// outcome must be added here as well.
constexpr ChipOutcome OUTCOMES[] = {ChipOutcome::Passed, ChipOutcome::Failed, ChipOutcome::NoChip,
                                    ChipOutcome::NotJudged};

// Each kind of field read from its columns, one after the other.
struct ReadOf {
    const pqxx::row& row;
    // Where each declared column stands in the row, in the order of DeclaredColumns; `at` counts
    // those already taken.
    const std::vector<pqxx::row::size_type>& places;
    line::LogReader& reader;
    size_t at = 0;

    // Each overload must take exactly as many columns as ColumnsOf declares for its kind, nulls
    // included. One too few or too many would shift every field after it.
    pqxx::field Take() { return row[places.at(at++)]; }
    // A view into the result's own memory, so it must not outlive the result. A null gives an
    // empty view; kinds that may be null ask is_null first.
    static std::string_view Text(const pqxx::field& f) { return {f.c_str(), f.size()}; }

    template <typename Number>
    static Number NumberOf(const pqxx::field& f, const char* column) {
        Number value{};
        const std::string_view text = Text(f);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The number must fill the whole text: for 12x from_chars stops at the x without an error,
        // and only the second test refuses it. An empty text, and so a null, fails the first.
        if (error != std::errc() || end != text.data() + text.size())
            throw BadColumn{std::string("\"") + column + "\" is not a number"};
        return value;
    }
    static long CountOf(const pqxx::field& f, const char* column) {
        const long value = NumberOf<long>(f, column);
        if (value < 0) throw BadColumn{std::string("\"") + column + "\" is negative"};
        return value;
    }
    static double SecondsOf(const pqxx::field& f, const char* column) {
        const double value = NumberOf<double>(f, column);
        // from_chars also reads nan and infinity. Written as !(value >= 0), the test catches NaN,
        // for which every comparison is false.
        if (!(value >= 0) || !std::isfinite(value))
            throw BadColumn{std::string("\"") + column + "\" is not a finite number of at least 0"};
        return value;
    }
    template <typename T, size_t N>
    static T WordOf(const pqxx::field& f, const T (&values)[N], const char* (*word)(T),
                    const char* column) {
        const std::optional<T> known = FromWord(values, word, Text(f));
        if (!known) throw BadColumn{std::string("\"") + column + "\" holds an unknown word"};
        return *known;
    }

    template <typename Kind>
    void operator()(Kind, std::string& to, FieldName) {
        to.assign(Text(Take()));
    }
    void operator()(field::Time, std::string& to, FieldName) {
        to.assign(Text(Take()));
        // Parsed only as a check; the record keeps the text itself.
        if (!line::ParseLogTime(to))
            throw BadColumn{"its time is no ISO 8601 time with its offset"};
    }
    void operator()(field::Count, long& to, FieldName n) { to = CountOf(Take(), n.column); }
    void operator()(field::OptionalCount, std::optional<long>& to, FieldName n) {
        const pqxx::field f = Take();
        to = f.is_null() ? std::nullopt : std::optional<long>(CountOf(f, n.column));
    }
    void operator()(field::Fuse, long& to, FieldName n) {
        const pqxx::field f = Take();
        to = f.is_null() ? field::Fuse::NONE : CountOf(f, n.column);
    }
    void operator()(field::FuseList, std::vector<uint16_t>& to, FieldName n) {
        to.clear();
        const std::string_view text = Text(Take());
        if (text.size() < 2 || text.front() != '{' || text.back() != '}')
            throw BadColumn{std::string("\"") + n.column + "\" is not a list"};
        const char* p = text.data() + 1;
        const char* end = text.data() + text.size() - 1;
        // In {3,17} the first turn reads 3, stops at the comma and steps over it, and the second
        // reads 17 up to the brace. An empty list never enters the loop.
        while (p < end) {
            unsigned fuse = 0;
            const auto [next, error] = std::from_chars(p, end, fuse);
            // A minus sign fails in from_chars, as the number is unsigned, and 70000 fails the
            // limit before the cast could cut it down to 16 bits.
            if (error != std::errc() || fuse > 0xFFFF || (next < end && *next != ','))
                throw BadColumn{std::string("\"") + n.column +
                                "\" holds something that is no fuse"};
            to.push_back(static_cast<uint16_t>(fuse));
            p = next < end ? next + 1 : next;
        }
    }
    void operator()(field::Checksum, std::optional<uint16_t>& to, FieldName n) {
        const pqxx::field f = Take();
        to.reset();
        if (f.is_null()) return;
        const long value = CountOf(f, n.column);
        // Must come before the cast, which would make 0 of 65536.
        if (value > 0xFFFF) throw BadColumn{std::string("\"") + n.column + "\" is no checksum"};
        to = static_cast<uint16_t>(value);
    }
    // The server's text form of a boolean is t or f. For a plain Flag the caller turns a null into
    // false.
    static std::optional<bool> FlagOf(const pqxx::field& f) {
        if (f.is_null()) return std::nullopt;
        return Text(f) == "t";
    }
    void operator()(field::Flag, bool& to, FieldName) { to = FlagOf(Take()).value_or(false); }
    void operator()(field::OptionalFlag, std::optional<bool>& to, FieldName) {
        to = FlagOf(Take());
    }
    void operator()(field::Seconds, double& to, FieldName n) { to = SecondsOf(Take(), n.column); }
    // Takes a column for every step but keeps only those with a time, so the list comes back in
    // the order of STEP_KINDS, whatever its order was when written.
    void operator()(field::StepSeconds, field::StepSeconds::Value& to, FieldName n) {
        to.clear();
        for (StepKind step : STEP_KINDS) {
            const pqxx::field f = Take();
            if (!f.is_null()) to.emplace_back(step, SecondsOf(f, n.column));
        }
    }
    void operator()(field::Outcome, ChipOutcome& to, FieldName n) {
        to = WordOf(Take(), OUTCOMES, OutcomeWord, n.column);
    }
    void operator()(field::Result, int& to, FieldName n) {
        const std::optional<int> code = line::ExitCodeOfResult(Text(Take()));
        if (!code) throw BadColumn{std::string("\"") + n.column + "\" holds an unknown word"};
        to = *code;
    }
    void operator()(field::Step, std::optional<StepKind>& to, FieldName n) {
        const pqxx::field f = Take();
        to = f.is_null() ? std::nullopt
                         : std::optional<StepKind>(WordOf(f, STEP_KINDS, StepName, n.column));
    }
    // The null that CopyOf writes for a passed chip comes back as field::ChipVerdict::NONE.
    void operator()(field::ChipVerdict, Verdict& to, FieldName n) {
        const pqxx::field f = Take();
        to = f.is_null() ? field::ChipVerdict::NONE : WordOf(f, VERDICTS, VerdictWord, n.column);
    }
    void operator()(field::Stop, line::StopReason& to, FieldName n) {
        to = WordOf(Take(), line::STOP_REASONS, line::StopReasonWord, n.column);
    }
    void operator()(field::OptionalStop, std::optional<line::StopReason>& to, FieldName n) {
        const pqxx::field f = Take();
        to = f.is_null() ? std::nullopt
                         : std::optional<line::StopReason>(
                               WordOf(f, line::STOP_REASONS, line::StopReasonWord, n.column));
    }
    void operator()(field::State, line::PortState& to, FieldName n) {
        to = WordOf(Take(), line::PORT_STATES, line::PortStateWord, n.column);
    }
    // {a,"b c"}: an element in quotes may hold anything, a quote or a backslash escaped.
    void operator()(field::PortList, std::vector<std::string>& to, FieldName n) {
        to.clear();
        const std::string_view text = Text(Take());
        const std::string bad = std::string("\"") + n.column + "\" is no list of ports";
        if (text.size() < 2 || text.front() != '{' || text.back() != '}') throw BadColumn{bad};
        size_t i = 1;
        const size_t end = text.size() - 1;
        while (i < end) {
            std::string element;
            if (text[i] == '"') {
                // Starts after the opening quote. A backslash is dropped and the character after
                // it taken as it is, so an escaped quote does not end the element.
                for (++i; i < end && text[i] != '"'; ++i) {
                    if (text[i] == '\\') ++i;
                    if (i < end) element += text[i];
                }
                // The closing quote was not found before the list's brace.
                if (i >= end) throw BadColumn{bad};
                ++i;
            } else {
                while (i < end && text[i] != ',') element += text[i++];
                // Without quotes this word is an array's null element; a port really named NULL
                // comes in quotes and takes the branch above.
                if (element == "NULL") throw BadColumn{bad};
            }
            to.push_back(std::move(element));
            // After an element comes the end of the list or a comma, which is stepped over here;
            // "a"b is refused.
            if (i < end && text[i++] != ',') throw BadColumn{bad};
        }
    }
    void operator()(field::Counts, line::Tally& to, FieldName) {
        // In the order of TALLY_COLUMNS, whose names serve for the message.
        long* const counts[] = {&to.passed, &to.failed, &to.noChip, &to.notJudged, &to.interrupted};
        for (size_t i = 0; i < std::size(counts); ++i)
            *counts[i] = CountOf(Take(), TALLY_COLUMNS[i]);
    }
    void operator()(field::PortEnds, std::vector<line::PortEnd>& to, FieldName) {
        std::string problem;
        std::optional<std::vector<line::PortEnd>> ports =
            reader.ReadPortEnds(Text(Take()), problem);
        if (!ports) throw BadColumn{problem};
        to = std::move(*ports);
    }
};

}  // namespace

// Gives the text just as AppendText stores it: unchanged when valid, otherwise with U+FFFD in
// place of what the store cannot hold.
std::string ValidText(std::string_view text) {
    std::string valid;
    if (IsValidUtf8(text)) {
        valid.assign(text);
    } else {
        // The log's writer's own replacement, then NUL as U+FFFD.
        const std::string quoted =
            nlohmann::json(std::string(text))
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        valid = nlohmann::json::parse(quoted).get<std::string>();
    }
    // Only text that went through JSON can still hold a NUL here. The replacement has no zero byte
    // in it, so searching on from the same place comes to an end.
    for (size_t at = valid.find('\0'); at != std::string::npos; at = valid.find('\0', at))
        valid.replace(at, 1, "\xEF\xBF\xBD");
    return valid;
}

// Each element in quotes, a quote or a backslash in it escaped.
std::string ArrayLiteral(const std::vector<std::string>& values) {
    // For a and b"c this gives {"a","b\"c"}. With quotes around every element, an empty one, one
    // with a comma or one that reads NULL keeps its meaning.
    std::string array = "{";
    for (size_t i = 0; i < values.size(); ++i) {
        array += i ? ",\"" : "\"";
        for (char c : ValidText(values[i])) {
            if (c == '"' || c == '\\') array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + "}";
}

// Walks a default record, whose values do not matter: ColumnsOf looks only at the kinds and names.
// The order is that of VisitFields, the same that AppendCopyLine and RowReader::Read go by.
template <typename Record>
std::vector<Column> DeclaredColumns() {
    std::vector<Column> columns;
    Record none;
    line::VisitFields(none, ColumnsOf{columns});
    return columns;
}

// The prefix goes before each name as it stands, so it has to bring its own dot. The log line's
// column is not in this list, yet AppendCopyLine writes it first, so a COPY must name it ahead of
// these.
template <typename Record>
std::string ColumnList(std::string_view prefix) {
    std::string list;
    for (const Column& c : DeclaredColumns<Record>())
        list += (list.empty() ? "" : ", ") + std::string(prefix) + c.name;
    return list;
}

// An empty `line` is stored as null. No line end is appended.
template <typename Record>
void AppendCopyLine(std::string& out, const Record& record, std::string_view line) {
    if (line.empty())
        out += NULL_VALUE;
    else
        AppendText(out, line);
    line::VisitFields(record, CopyOf<Record>{out, record});
}

// Keeps a pointer to the catalogue, which therefore has to outlive the reader.
RowReader::RowReader(const Catalogue& catalogue) : catalogue_(&catalogue), reader_(catalogue) {}

// Done once for a result and used for all its rows. The prefix must be the one the query gave its
// columns; a name the result lacks makes column_number throw.
template <typename Record>
std::vector<pqxx::row::size_type> RowReader::Places(const pqxx::result& result,
                                                    std::string_view prefix) const {
    std::vector<pqxx::row::size_type> places;
    for (const Column& c : DeclaredColumns<Record>())
        places.push_back(result.column_number(std::string(prefix) + c.name));
    return places;
}

template <typename Record>
std::optional<Record> RowReader::Read(const pqxx::row& row,
                                      const std::vector<pqxx::row::size_type>& places,
                                      std::string& problem) {
    Record record;
    try {
        // Stops at the first bad column, and the half-filled record is dropped. Only BadColumn is
        // caught; any other exception goes on to the caller.
        line::VisitFields(record, ReadOf{row, places, reader_});
    } catch (const BadColumn& bad) {
        problem = bad.what;
        return std::nullopt;
    }
    // A chip whose columns all read well must still pass CheckChipRecord against the catalogue.
    // For the other record types `problem` is left untouched on success.
    if constexpr (std::is_same_v<Record, line::ChipRecord>) {
        problem = line::CheckChipRecord(record, *catalogue_);
        if (!problem.empty()) return std::nullopt;
    }
    return record;
}

// The templates are defined in this source file, so other files can link only to the forms
// instantiated here; a new record type needs a line of its own below.
#define STORE_RECORD_FORMS(Record)                                                                \
    template std::vector<Column> DeclaredColumns<Record>();                                       \
    template std::string ColumnList<Record>(std::string_view);                                    \
    template void AppendCopyLine<Record>(std::string&, const Record&, std::string_view);          \
    template std::vector<pqxx::row::size_type> RowReader::Places<Record>(const pqxx::result&,     \
                                                                         std::string_view) const; \
    template std::optional<Record> RowReader::Read<Record>(                                       \
        const pqxx::row&, const std::vector<pqxx::row::size_type>&, std::string&);

STORE_RECORD_FORMS(line::RunStartRecord)
STORE_RECORD_FORMS(line::ChipRecord)
STORE_RECORD_FORMS(line::PortRecord)
STORE_RECORD_FORMS(line::RunEndRecord)

#undef STORE_RECORD_FORMS

}  // namespace store
