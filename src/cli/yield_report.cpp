/*
 * Makes the yield report from logs and writes it as text, CSV or JSON. RunYieldReport reads the
 * choices, then passes each log through ReadLog into one YieldCount, with one RecordKeys shared by
 * the logs so that copies count once. KeepYieldReport puts the finished YieldSummary into the
 * result and writes the picture of the fuses if asked. The three writers only read such a summary,
 * and one whose store is set is worded as a store's. In the text, names from records go through
 * Printable; CSV cells go through CsvField.
 */
#include "cli/yield_report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "catalogue/fuse_map.h"
#include "line/fuse_picture.h"
#include "line/log_lines.h"
#include "line/log_reader.h"
#include "line/record_keys.h"
#include "line/records_json.h"
#include "line/yield.h"
#include "platform/system/files.h"

namespace {

using Json = nlohmann::ordered_json;
using line::Figures;
using line::GroupKey;

// Damaged lines warned of in each log; the rest are counted.
constexpr long WARNINGS_PER_LOG = 5;
// Fuses the text lists for each type.
constexpr size_t FUSES_LISTED = 10;

std::string Format(const char* format, double value) {
    // The format must take exactly one double. snprintf cuts a longer result to 63 characters and
    // its end mark.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Seconds to three significant digits (the durations are kept to about 1 %).
std::string SecondsText(double seconds) {
    // 123.4 prints as 123, 12.34 as 12.3, 1.234 as 1.23 and 0.1234 as 0.123. The limits are tested
    // before rounding, so 99.96 prints as 100.0.
    return Format(seconds >= 100  ? "%.0f"
                  : seconds >= 10 ? "%.1f"
                  : seconds >= 1  ? "%.2f"
                                  : "%.3f",
                  seconds);
}

std::string OrDash(const std::optional<double>& value, std::string (*text)(double)) {
    // The dash keeps a figure that does not exist apart from a real zero: a yield of nothing is
    // not a yield of 0 %.
    return value ? text(*value) : "-";
}

std::string YieldText(double yield) {
    // The yield is printed as it comes, without scaling, so it has to be a percentage already.
    return Format("%.1f %%", yield);
}
// The same digits without the sign, so that a CSV cell stays a plain number.
std::string YieldNumber(double yield) {
    return Format("%.1f", yield);
}
std::string RateText(double perHour) {
    return Format("%.1f", perHour);
}

// How many characters a terminal shows for UTF-8 text: its code points.
size_t Width(std::string_view text) {
    size_t n = 0;
    // The later bytes of a UTF-8 character have 10 as their top two bits and are not counted: "é",
    // bytes C3 A9, counts 1.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The value of a key as the text shows it: a file by its name and the start of its SHA-256.
std::string KeyText(const line::Group& group, size_t k, const std::vector<GroupKey>& keys) {
    const std::string& value = group.key[k];
    // A file gets its name and twelve characters of its key. Without a name, or with a name equal
    // to the key, the key alone is shown below.
    if (keys[k] == GroupKey::File && !group.fileName.empty() && group.fileName != value)
        return Printable(group.fileName) + " (sha256 " + Printable(value.substr(0, 12)) + "...)";
    return value.empty() ? "-" : Printable(value);
}

// The cells of a row of the text table after its keys.
std::vector<std::string> FigureCells(const Figures& f) {
    // These nine cells stand in the order of FIGURE_HEADINGS; one added, removed or moved here
    // needs the same change there. A heading there has room for 11 characters.
    const line::Tally& t = f.tally;
    return {std::to_string(t.Chips()),
            std::to_string(t.passed),
            std::to_string(t.failed),
            OrDash(f.Yield(), YieldText),
            std::to_string(t.noChip),
            std::to_string(t.notJudged),
            OrDash(f.ChipsPerHour(), RateText),
            OrDash(f.chipSeconds.Quantile(0.5), SecondsText),
            OrDash(f.chipSeconds.Quantile(0.95), SecondsText)};
}

// Characters, not pointers: the table stays in read-only data in a position-independent build.
constexpr char FIGURE_HEADINGS[][12] = {"chips",      "passed",  "failed", "yield",     "no chip",
                                        "not judged", "chips/h", "s/chip", "s/chip p95"};

void PrintTable(FILE* out, const std::vector<std::vector<std::string>>& rows, size_t keyColumns) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // A first pass finds the widest cell of each column. Rows may differ in length, so the
        // list of widths grows as needed.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
    }
    for (const auto& row : rows) {
        std::string text;
        for (size_t c = 0; c < row.size(); ++c) {
            // Padded by hand, as printf's field width counts bytes and would shift columns that
            // hold UTF-8. The first pass saw this same cell, so the subtraction cannot fall below
            // zero.
            const std::string pad(widths[c] - Width(row[c]), ' ');
            if (c > 0) text += "  ";
            // The keys to the left, the figures to the right.
            if (c < keyColumns)
                text += row[c] + (c + 1 < row.size() ? pad : "");
            else
                text += pad + row[c];
        }
        std::fprintf(out, "%s\n", text.c_str());
    }
}

std::string StepsLine(const Figures& f) {
    std::string text;
    for (StepKind k : STEP_KINDS) {
        const line::Durations& d = f.stepSeconds[static_cast<size_t>(k)];
        // A step without durations is left out, as its quantiles are dereferenced below.
        if (d.Count() == 0) continue;
        text += std::string(text.empty() ? "" : "; ") + StepName(k) + " " +
                SecondsText(*d.Quantile(0.5)) + ", " + SecondsText(*d.Quantile(0.95));
    }
    return text;
}

std::string FailuresLine(const std::array<long, line::STEP_KINDS>& steps,
                         const std::array<long, line::VERDICT_KINDS>& verdicts) {
    std::string bySteps, byVerdicts;
    // The arrays are indexed by the kind's value, while the order of the text is that of
    // STEP_KINDS. Counts of zero are left out, and a list that stays empty reads "none".
    for (StepKind k : STEP_KINDS)
        if (long n = steps[static_cast<size_t>(k)])
            bySteps +=
                (bySteps.empty() ? "" : ", ") + std::string(StepName(k)) + " " + std::to_string(n);
    for (Verdict v : VERDICTS)
        if (long n = verdicts[static_cast<size_t>(v)])
            byVerdicts += (byVerdicts.empty() ? "" : ", ") + std::string(VerdictWord(v)) + " " +
                          std::to_string(n);
    return "failures by step: " + (bySteps.empty() ? "none" : bySteps) +
           "; by verdict: " + (byVerdicts.empty() ? "none" : byVerdicts);
}

std::string Plural(long n, const char* one, const char* many) {
    // Only 1 takes the singular, so none at all reads "0 logs".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string RangeText(const YieldSummary& s) {
    // Wants at least one bound given; PrintYieldText asks for this text only then.
    if (s.since.empty()) return "up to " + s.until;
    if (s.until.empty()) return "from " + s.since;
    return s.since + " to " + s.until;
}

Json OrNull(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json DurationsJson(const line::Durations& d) {
    // The JSON library reads a braced list of pairs that each start with a string as an object, so
    // this is one object of three members, not an array.
    return {{"count", d.Count()},
            {"median", OrNull(d.Quantile(0.5))},
            {"p95", OrNull(d.Quantile(0.95))}};
}

void FailuresJson(Json& o, const std::array<long, line::STEP_KINDS>& steps,
                  const std::array<long, line::VERDICT_KINDS>& verdicts) {
    // Made objects from the start, so that no failures at all gives {} and not null.
    Json bySteps = Json::object(), byVerdicts = Json::object();
    for (StepKind k : STEP_KINDS)
        if (long n = steps[static_cast<size_t>(k)]) bySteps[StepName(k)] = n;
    for (Verdict v : VERDICTS)
        if (long n = verdicts[static_cast<size_t>(v)]) byVerdicts[VerdictWord(v)] = n;
    o["failed_steps"] = std::move(bySteps);
    o["verdicts"] = std::move(byVerdicts);
}

void AddTally(Json& o, const line::Tally& t) {
    const Json tally = line::ToJson(t);
    // The tally's members are copied into `o` itself rather than nested, which puts them beside
    // the other figures in the order ToJson gave them.
    for (const auto& [key, value] : tally.items()) o[key] = value;
    o["judged"] = t.Judged();
    // Yield is asked for only when chips were judged; otherwise the member is there and null.
    o["yield"] = t.Judged() ? Json(t.Yield()) : Json(nullptr);
}

void AddFigures(Json& o, const Figures& f) {
    AddTally(o, f.tally);
    o["running_seconds"] = f.runningSeconds;
    o["chips_per_hour"] = OrNull(f.ChipsPerHour());
    o["seconds_per_chip"] = DurationsJson(f.chipSeconds);
    Json steps = Json::object();
    for (StepKind k : STEP_KINDS) {
        const line::Durations& d = f.stepSeconds[static_cast<size_t>(k)];
        // Only steps with durations get a member, so a reader must not expect each kind of step
        // here.
        if (d.Count()) steps[StepName(k)] = DurationsJson(d);
    }
    o["seconds_per_step"] = std::move(steps);
    FailuresJson(o, f.failedSteps, f.verdicts);
}

// What one log held: its records, and its damaged lines (the first few warned of, the rest
// counted).
struct LogReading {
    // Counts repeated records too: it answers whether the input is a log, not how many chips the
    // report holds.
    long records = 0;
    // Goes on past WARNINGS_PER_LOG, so that the rest can be told as one number at the end.
    long damaged = 0;
};

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    // Each round moves on by one byte for ASCII or a byte that is no UTF-8, and by the whole
    // length for a good character.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else if (c < 0x20 || c == 0x7f) {
                std::snprintf(escape, sizeof escape, "\\x%02x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A character of several bytes: its code point, when the bytes are UTF-8.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // The first byte's payload bits, to which each later byte adds six: C3 A9 gives 3, then 3
        // * 64 + 0x29 = 0xE9, which is "é".
        uint32_t code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
        // The length is checked against the end of the text before the loop reads the later bytes,
        // so a character cut off at the end is not read past it.
        bool whole = length > 0 && i + length <= text.size() && c < 0xF5;
        for (size_t k = 1; whole && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // The smallest code that needs this many bytes. C0 AF decodes to 0x2F, a slash spelt too
        // long, and is refused; so are the surrogates and codes above 0x10FFFF.
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (!whole || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            // Just this one byte is escaped and reading goes on at the next, so what follows a
            // broken character is kept: E2 82 41 gives \xe2\x82A.
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
            ++i;
            continue;
        }
        // The controls of the second set, the line and paragraph separators, and the marks that
        // embed, override or isolate a direction of text.
        const bool hidden = (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
                            (code >= 0x202A && code <= 0x202E) ||
                            (code >= 0x2066 && code <= 0x2069);
        if (hidden) {
            // The codes called hidden end at 0x2069, so four hex digits are enough.
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
            out += escape;
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string CsvField(std::string_view text) {
    // Only a field with a comma, a quote or a line break needs quotes. Inside them a quote is
    // doubled: a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void PrintYieldText(FILE* out, const YieldSummary& s) {
    const line::YieldReport& r = s.figures;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> heading;
    // The key columns come first in the heading, in each group's row and in the last row, and
    // their number tells PrintTable which columns to align left.
    for (GroupKey k : r.keys) heading.push_back(line::GroupKeyWord(k));
    heading.insert(heading.end(), std::begin(FIGURE_HEADINGS), std::end(FIGURE_HEADINGS));
    rows.push_back(heading);
    for (const line::Group& g : r.groups) {
        std::vector<std::string> row;
        for (size_t k = 0; k < r.keys.size(); ++k) row.push_back(KeyText(g, k, r.keys));
        for (std::string& cell : FigureCells(g.figures)) row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    std::vector<std::string> all(r.keys.size(), "");
    // The word stands in the first key column and the other key columns stay blank, so the report
    // needs at least one key.
    all[0] = "all";
    for (std::string& cell : FigureCells(r.all)) all.push_back(std::move(cell));
    rows.push_back(std::move(all));
    PrintTable(out, rows, r.keys.size());

    if (std::string steps = StepsLine(r.all); !steps.empty())
        std::fprintf(out, "seconds per step (median, 95th percentile): %s\n", steps.c_str());
    std::fprintf(out, "%s\n", FailuresLine(r.all.failedSteps, r.all.verdicts).c_str());
    for (const line::TypeFaults& t : r.types) {
        std::string fuses;
        // Without fuses at fault the list stays empty and the line says "none".
        for (const auto& [fuse, n] : t.MostOften(FUSES_LISTED))
            fuses += (fuses.empty() ? "" : ", ") + FuseNumberText(static_cast<unsigned>(fuse)) +
                     " (" + std::to_string(n) + ")";
        std::fprintf(out, "%s: fuses most often at fault: %s\n", Printable(t.type).c_str(),
                     fuses.empty() ? "none" : fuses.c_str());
    }
    std::string counted =
        Plural(r.records, "chip record", "chip records") + " from " +
        (s.store.empty() ? Plural(s.logs, "log", "logs") : "the store " + s.store);
    // The number outside the range is told only when a bound was given; the bounds are quoted as
    // the user typed them, hence Printable.
    if (!s.since.empty() || !s.until.empty())
        counted += " (" + std::to_string(r.outside) + " outside " + Printable(RangeText(s)) + ")";
    if (r.duplicates > 0)
        counted += "; " + Plural(r.duplicates, "duplicate record", "duplicate records") +
                   " skipped (read before: a copy of a log?)";
    // Damaged lines are a matter of logs, so the line for a store does not mention them.
    if (!s.store.empty())
        std::fprintf(out, "%s\n", counted.c_str());
    else
        std::fprintf(out, "%s; %s skipped\n", counted.c_str(),
                     Plural(s.damagedLines, "damaged line", "damaged lines").c_str());
}

// The CSV: a header row, then a row per group.
void PrintYieldCsv(FILE* out, const YieldSummary& s) {
    const line::YieldReport& r = s.figures;
    const bool byFile = std::find(r.keys.begin(), r.keys.end(), GroupKey::File) != r.keys.end();
    std::vector<std::string> heading;
    for (GroupKey k : r.keys) heading.push_back(line::GroupKeyWord(k));
    // The key of a file alone may not tell its name, so the name gets a column of its own right
    // after the keys; the rows below must add it under the same condition.
    if (byFile) heading.push_back("file_name");
    // The rows below push their cells in this same order, with nothing but position to tie a cell
    // to its heading.
    for (const char* name :
         {"chips", "passed", "failed", "no_chip", "not_judged", "interrupted", "judged", "yield",
          "running_seconds", "chips_per_hour", "chip_seconds_median", "chip_seconds_p95"})
        heading.push_back(name);
    for (StepKind k : STEP_KINDS)
        for (const char* q : {"_seconds_median", "_seconds_p95"})
            heading.push_back(StepName(k) + std::string(q));
    for (StepKind k : STEP_KINDS) heading.push_back("failed_" + std::string(StepName(k)));
    for (Verdict v : VERDICTS) {
        std::string word = VerdictWord(v);
        // The hyphens of a verdict's word become underscores, to match the other column names.
        std::replace(word.begin(), word.end(), '-', '_');
        heading.push_back("verdict_" + word);
    }
    auto print = [&](const std::vector<std::string>& row) {
        std::string text;
        for (size_t c = 0; c < row.size(); ++c) text += (c ? "," : "") + CsvField(row[c]);
        // The rows end in CR LF, the line end of the common CSV format.
        std::fprintf(out, "%s\r\n", text.c_str());
    };
    print(heading);
    // A missing figure leaves its cell empty; the text's dash would make a column of numbers hold
    // a word.
    auto number = [](const std::optional<double>& v, std::string (*text)(double)) {
        return v ? text(*v) : std::string();
    };
    // The groups only: unlike the text and the JSON, the CSV has no row for all of them together.
    for (const line::Group& g : r.groups) {
        const Figures& f = g.figures;
        const line::Tally& t = f.tally;
        std::vector<std::string> row = g.key;
        if (byFile) row.push_back(g.fileName);
        for (long n :
             {t.Chips(), t.passed, t.failed, t.noChip, t.notJudged, t.interrupted, t.Judged()})
            row.push_back(std::to_string(n));
        row.push_back(number(f.Yield(), YieldNumber));
        row.push_back(Format("%.3f", f.runningSeconds));
        row.push_back(number(f.ChipsPerHour(), RateText));
        row.push_back(number(f.chipSeconds.Quantile(0.5), SecondsText));
        row.push_back(number(f.chipSeconds.Quantile(0.95), SecondsText));
        // Here the arrays are walked by index, while the headings follow STEP_KINDS and VERDICTS.
        // The columns agree only as long as those lists hold the kinds in the order of their
        // values.
        for (const line::Durations& d : f.stepSeconds) {
            row.push_back(number(d.Quantile(0.5), SecondsText));
            row.push_back(number(d.Quantile(0.95), SecondsText));
        }
        for (long n : f.failedSteps) row.push_back(std::to_string(n));
        for (long n : f.verdicts) row.push_back(std::to_string(n));
        print(row);
    }
}

std::vector<std::string> GroupKeyWords() {
    std::vector<std::string> words;
    for (GroupKey k : line::AllGroupKeys()) words.push_back(line::GroupKeyWord(k));
    return words;
}

std::string TimeBoundProblem(const std::string& text) {
    // An empty text means the bound can be read. The message quotes the text raw, and
    // ReadReportChoices passes it through Printable before it is shown.
    if (line::ParseTimeBound(text)) return "";
    return "'" + text +
           "' is no date: give a day YYYY-MM-DD or a time YYYY-MM-DDTHH:MM[:SS], with Z or an "
           "offset +HH:MM or without (local time)";
}

Json YieldJson(const YieldSummary& s) {
    const line::YieldReport& r = s.figures;
    Json o;
    Json by = Json::array();
    for (GroupKey k : r.keys) by.push_back(line::GroupKeyWord(k));
    o["by"] = std::move(by);
    // A bound that was not given is null rather than missing, so the member is always there.
    o["since"] = s.since.empty() ? Json(nullptr) : Json(s.since);
    o["until"] = s.until.empty() ? Json(nullptr) : Json(s.until);
    o["logs"] = s.logs;
    if (!s.store.empty()) o["store"] = s.store;
    o["records"] = r.records;
    o["outside_range"] = r.outside;
    o["other_records"] = s.otherRecords;
    o["damaged_lines"] = s.damagedLines;
    o["duplicate_records"] = r.duplicates;
    Json damaged = Json::array();
    // Holds at most WARNINGS_PER_LOG entries for each log, so it may be shorter than damaged_lines
    // says.
    for (const YieldSummary::Damage& d : s.damaged)
        damaged.push_back({{"log", d.log}, {"line", d.line}, {"problem", d.problem}});
    o["damaged"] = std::move(damaged);
    Json all;
    AddFigures(all, r.all);
    o["all"] = std::move(all);
    Json groups = Json::array();
    for (const line::Group& g : r.groups) {
        Json group, key;
        for (size_t k = 0; k < r.keys.size(); ++k) key[line::GroupKeyWord(r.keys[k])] = g.key[k];
        group["key"] = std::move(key);
        // The same condition as for the CSV's column: the name appears only when files are among
        // the keys.
        if (std::find(r.keys.begin(), r.keys.end(), GroupKey::File) != r.keys.end())
            group["file_name"] = g.fileName;
        AddFigures(group, g.figures);
        groups.push_back(std::move(group));
    }
    o["groups"] = std::move(groups);
    Json types = Json::array();
    for (const line::TypeFaults& t : r.types) {
        Json type;
        type["type"] = t.type;
        AddTally(type, t.tally);
        FailuresJson(type, t.failedSteps, t.verdicts);
        Json fuses = Json::array();
        // Asking for as many as there are gives the full list, where the text stops at
        // FUSES_LISTED.
        for (const auto& [fuse, n] : t.MostOften(t.fuses.size()))
            fuses.push_back({{"fuse", fuse}, {"count", n}});
        type["fuses"] = std::move(fuses);
        types.push_back(std::move(type));
    }
    o["types"] = std::move(types);
    return o;
}

int ReadReportChoices(const CommandRun& run, const YieldReportOptions& report,
                      std::vector<GroupKey>& keys, line::ReportRange& range) {
    // Choices that exclude each other or cannot be read give EXIT_USAGE with the problem told.
    // `range` may then be half filled, so callers return at once on a nonzero code.
    if (run.options.json && report.csv) {
        run.Error("--csv and --json ask for two forms of the report: give one");
        return EXIT_USAGE;
    }
    std::vector<GroupKey> asked;
    for (const std::string& word : report.by) {
        std::optional<GroupKey> key = line::GroupKeyFromWord(word);
        if (!key) {
            run.Error("--by: '" + Printable(word) + "' is no key");
            return EXIT_USAGE;
        }
        asked.push_back(*key);
    }
    keys = line::GroupKeys(asked);
    // Both bounds go through one loop: the tuples hold pointers, so the text is read in place and
    // the parsed time lands directly in `range`.
    for (auto [text, bound, name] : {std::tuple{&report.since, &range.since, "--since"},
                                     std::tuple{&report.until, &range.until, "--until"}}) {
        // An empty text is a bound not asked for; it leaves that side of the range unset.
        if (text->empty()) continue;
        *bound = line::ParseTimeBound(*text);
        if (!*bound) {
            run.Error(Printable(std::string(name) + ": " + TimeBoundProblem(*text)));
            return EXIT_USAGE;
        }
    }
    return EXIT_OK;
}

namespace {

// What became of a log: read, read but holding no record of a run, or not readable (said).
enum class LogRead { Read, NoRecord, Failed };

// Reads one log line by line into `count`; a damaged line is counted and skipped, the first few
// with a warning.
LogRead ReadLog(const CommandRun& run, const std::string& path, line::LogReader& reader,
                line::RecordKeys& seen, line::YieldCount& count, YieldSummary& summary) {
    line::LogLines lines;
    // Besides the system's error numbers, Open can give NOT_A_REGULAR_FILE, which gets a message
    // of its own.
    if (int error = lines.Open(path)) {
        run.Error(error == NOT_A_REGULAR_FILE
                      ? Printable(path) +
                            " is not a regular file; give the path of a log (run --log)"
                      : "cannot read " + Printable(path) + ": " + ErrorText(error));
        return LogRead::Failed;
    }
    ++summary.logs;
    LogReading reading;
    // The warnings wait for the log's first record: an input that is no log at all (a JEDEC
    // file given by mistake) is said to be none, not shown line by line.
    std::vector<std::string> waiting;
    auto warn = [&](const std::string& text) {
        // Until the first record the texts only pile up in `waiting`; if none comes they are
        // dropped, and one error takes their place.
        if (reading.records > 0)
            run.Warning(text);
        else
            waiting.push_back(text);
    };
    auto damaged = [&](const std::string& problem) {
        ++summary.damagedLines;
        // Past the fifth a damaged line is only counted. Eight in one log give five warnings and,
        // at the end, "3 more damaged lines skipped".
        if (++reading.damaged > WARNINGS_PER_LOG) return;
        summary.damaged.push_back({path, lines.Number(), problem});
        warn(Printable(path) + ":" + std::to_string(lines.Number()) + ": " + Printable(problem) +
             "; skipped");
    };
    while (lines.Next()) {
        // Tested before the text is scanned; such a line counts as damaged and the reading goes on
        // with the next.
        if (lines.TooLong()) {
            damaged("longer than any record");
            continue;
        }
        const line::ScannedLine read = reader.Scan(lines.Text());
        if (read.kind == line::LogLine::Kind::Damaged) {
            damaged(read.problem);
        } else if (read.kind == line::LogLine::Kind::Record) {
            // The first record shows that the input is a log, so the warnings held back are given
            // now, in their order. The count goes up in the same step, which lets later warnings
            // through at once.
            if (reading.records++ == 0)
                for (const std::string& text : waiting) run.Warning(text);
            // A record seen before, in this log or an earlier one, is skipped. It has already been
            // counted in `reading`, so a log that is wholly a copy still passes as a log.
            if (!seen.Take(read.chip ? read.chip->id : line::IdentityOf(read.record))) continue;
            if (read.chip)
                count.Take(*read.chip);
            else
                ++summary.otherRecords;
        }
    }
    // The loop ends the same way at the end of the file and at a failed read, so the error has to
    // be asked for here, or a log read in part would pass as whole.
    if (lines.Error()) {
        run.Error("cannot read " + Printable(path) + ": " + ErrorText(lines.Error()));
        return LogRead::Failed;
    }
    // Checked before the count of further damaged lines, so an input that is no log gets this one
    // message.
    if (reading.records == 0) {
        run.Error(Printable(path) + " holds no ktprog log record");
        return LogRead::NoRecord;
    }
    if (reading.damaged > WARNINGS_PER_LOG)
        run.Warning(
            Printable(path) + ": " +
            Plural(reading.damaged - WARNINGS_PER_LOG, "more damaged line", "more damaged lines") +
            " skipped");
    return LogRead::Read;
}

}  // namespace

int RunYieldReport(const CommandRun& run, const YieldReportOptions& report, ReportResult& result) {
    const CliOptions& options = run.options;
    std::vector<GroupKey> keys;
    line::ReportRange range;
    if (int code = ReadReportChoices(run, report, keys, range)) return code;

    YieldSummary summary;
    summary.since = report.since;
    summary.until = report.until;
    // One count for the logs together; ReadLog adds to it log by log, and Finish makes the figures
    // once the last is read.
    line::YieldCount count(keys, range, *options.catalogue);
    line::LogReader reader(*options.catalogue);
    // Every input that is no log is named before the report is refused; a log that cannot be
    // read ends it at once.
    line::RecordKeys seen;  // each record counted once, whatever copies of a log are given
    bool holdsNone = false;
    for (const std::string& path : report.logs) {
        const LogRead read = ReadLog(run, path, reader, seen, count, summary);
        if (read == LogRead::Failed) return EXIT_FILE_ERROR;
        holdsNone = holdsNone || read == LogRead::NoRecord;
    }
    // One input without a record refuses the whole report, even when the others were read well.
    if (holdsNone) return EXIT_FILE_ERROR;
    summary.figures = count.Finish();
    // The repeated records were held back from `count`, so their number comes from `seen` and is
    // set after Finish.
    summary.figures.duplicates = seen.Repeated();
    return KeepYieldReport(run, report, std::move(summary), result);
}

int KeepYieldReport(const CommandRun& run, const YieldReportOptions& report, YieldSummary summary,
                    ReportResult& result) {
    result.csv = report.csv;
    // Stored before the picture is drawn, which reads the figures from here as `summary` has been
    // moved from. The report is therefore kept in the result even when writing the picture fails.
    result.yield = std::move(summary);
    if (report.svgPath.empty()) return EXIT_OK;
    WriteStage stage;
    if (int error =
            ReplaceFile(report.svgPath,
                        line::FusePicture(result.yield->figures, *run.options.catalogue), &stage)) {
        run.Error("cannot write " + Printable(report.svgPath) + ": " + ErrorText(error));
        return EXIT_FILE_ERROR;
    }
    // Set only after the file was written, so the result does not name a picture that failed.
    result.output = AbsolutePath(report.svgPath);
    return EXIT_OK;
}
