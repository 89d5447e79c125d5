#include "cli/yield_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "platform/system/files.h"

namespace {

using Json = nlohmann::json;

// What one type's chips came to, while the logs are read.
struct TypeTally {
    YieldCount all;
    std::map<std::string, YieldCount> files, ports, days;
    std::map<std::string, int> steps, verdicts;
    std::map<int, int> fuses;  // fuse: how often at fault or differing
};

void Count(YieldCount& c, const std::string& result) {
    ++c.chips;
    if (result == "ok")
        ++c.passed;
    else if (result == "interrupted")
        ++c.interrupted;
    else
        ++c.failed;
}

std::string Text(const Json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A chip record: one of "event": "chip", or one written before records had events.
bool IsChipRecord(const Json& record) {
    if (!record.is_object()) return false;
    if (record.contains("event")) return Text(record, "event") == "chip";
    return record.contains("chip") && record.contains("result");
}

void Take(std::map<std::string, TypeTally>& tallies, const Json& record) {
    const std::string result = Text(record, "result");
    TypeTally& t = tallies[Text(record, "type")];
    Count(t.all, result);
    const std::string sha = Text(record, "file_sha256");
    YieldCount& file = t.files[sha.empty() ? Text(record, "file") : sha];
    file.label = Text(record, "file");
    Count(file, result);
    Count(t.ports[Text(record, "port")], result);
    Count(t.days[Text(record, "time").substr(0, 10)], result);
    if (result == "ok") return;
    const std::string step = Text(record, "failed_step");
    if (!step.empty()) ++t.steps[step];
    const std::string verdict = Text(record, "verdict");
    if (!verdict.empty()) ++t.verdicts[verdict];
    // Every fuse that differed, or (in a record without the list) the fuse at fault.
    auto fuses = record.find("differing_fuses");
    bool listed = false;
    if (fuses != record.end() && fuses->is_array())
        for (const Json& f : *fuses)
            if (f.is_number_integer()) {
                ++t.fuses[f.get<int>()];
                listed = true;
            }
    auto atFault = record.find("fuse_at_fault");
    if (!listed && atFault != record.end() && atFault->is_number_integer())
        ++t.fuses[atFault->get<int>()];
}

std::vector<YieldCount> Listed(const std::map<std::string, YieldCount>& counts) {
    std::vector<YieldCount> list;
    for (const auto& [key, c] : counts) {
        YieldCount item = c;
        item.key = key;
        if (item.label.empty()) item.label = key;
        list.push_back(item);
    }
    return list;
}

TypeYield Summarise(const std::string& type, const TypeTally& t) {
    TypeYield y;
    y.type = type;
    y.all = t.all;
    y.all.key = y.all.label = type;
    y.files = Listed(t.files);
    y.ports = Listed(t.ports);
    y.days = Listed(t.days);
    y.steps.assign(t.steps.begin(), t.steps.end());
    y.verdicts.assign(t.verdicts.begin(), t.verdicts.end());
    y.fuses.assign(t.fuses.begin(), t.fuses.end());
    std::stable_sort(y.fuses.begin(), y.fuses.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return y;
}

std::string Percent(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%", value);
    return text;
}

std::string CountLine(const YieldCount& c) {
    std::string line = std::to_string(c.chips) + (c.chips == 1 ? " chip, " : " chips, ") +
                       std::to_string(c.passed) + " passed, " + std::to_string(c.failed) +
                       " failed";
    if (c.interrupted) line += ", " + std::to_string(c.interrupted) + " interrupted";
    return line + " (" + Percent(c.Yield()) + ")";
}

void PrintText(FILE* out, const YieldSummary& summary) {
    for (const TypeYield& t : summary.types) {
        std::fprintf(out, "%s: %s\n", t.type.c_str(), CountLine(t.all).c_str());
        auto list = [&](const char* title, const std::vector<YieldCount>& items, bool file) {
            std::fprintf(out, "  by %s:\n", title);
            for (const YieldCount& c : items) {
                std::string name = c.label;
                if (file && c.key != c.label) name += " (sha256 " + c.key.substr(0, 12) + "...)";
                std::fprintf(out, "    %s: %s\n", name.c_str(), CountLine(c).c_str());
            }
        };
        list("file", t.files, true);
        list("port", t.ports, false);
        list("day", t.days, false);
        auto pairs = [&](const char* title, const std::vector<std::pair<std::string, int>>& p) {
            std::string line;
            for (const auto& [name, n] : p)
                line += (line.empty() ? "" : ", ") + name + " " + std::to_string(n);
            std::fprintf(out, "  failures by %s: %s\n", title,
                         line.empty() ? "none" : line.c_str());
        };
        pairs("step", t.steps);
        pairs("verdict", t.verdicts);
        std::string fuses;
        for (size_t i = 0; i < t.fuses.size() && i < 10; ++i)
            fuses += (i ? ", " : "") + FuseNumberText(static_cast<unsigned>(t.fuses[i].first)) +
                     " (" + std::to_string(t.fuses[i].second) + ")";
        std::fprintf(out, "  fuses most often at fault: %s\n",
                     fuses.empty() ? "none" : fuses.c_str());
    }
    std::fprintf(out, "%d chip records from %d %s; %d damaged %s skipped\n", summary.records,
                 summary.logs, summary.logs == 1 ? "log" : "logs", summary.damagedLines,
                 summary.damagedLines == 1 ? "line" : "lines");
}

const DeviceType* TypeNamed(const std::string& name) {
    for (const DeviceType& t : builtInCatalogue.manufacturers[0].types)
        if (name == t.name) return &t;
    return nullptr;
}

std::string XmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The picture: for each type its fuse array in its rows and columns (the fuses after the array
// wrapped into rows of the same length below it), each fuse a cell shaded from white (never at
// fault) to dark (most often), with the yield in the type's title.
std::string Svg(const YieldSummary& summary) {
    constexpr int CELL = 12, MARGIN = 10, TITLE = 24;
    std::ostringstream body;
    int width = 2 * MARGIN, y = MARGIN;
    for (const TypeYield& t : summary.types) {
        const DeviceType* type = TypeNamed(t.type);
        if (!type) continue;
        const int columns = type->rowLength;
        const int total = type->TotalFuses();
        const int rows = (total + columns - 1) / columns;
        int most = 0;
        std::map<int, int> counts;
        for (const auto& [fuse, n] : t.fuses) {
            counts[fuse] = n;
            most = std::max(most, n);
        }
        const std::string title = t.type + ": " + std::to_string(t.all.passed) + " of " +
                                  std::to_string(t.all.chips) + " passed (" +
                                  Percent(t.all.Yield()) + "), fuses shaded by how often at fault";
        body << "<g class=\"type\" data-type=\"" << XmlText(t.type) << "\">\n";
        body << "<text x=\"" << MARGIN << "\" y=\"" << y + 16
             << "\" font-family=\"sans-serif\" font-size=\"14\">" << XmlText(title) << "</text>\n";
        // The picture is as wide as its title (about 8 pixels a character at this size).
        width = std::max(width, 2 * MARGIN + static_cast<int>(title.size()) * 8);
        y += TITLE;
        for (int n = 0; n < total; ++n) {
            auto it = counts.find(n);
            const int count = it == counts.end() ? 0 : it->second;
            const int shade =
                most == 0 ? 255 : 255 - static_cast<int>(std::lround(215.0 * count / most));
            char fill[8];
            std::snprintf(fill, sizeof fill, "#%02x%02x%02x", shade, shade, shade);
            body << "<rect class=\"fuse\" data-fuse=\"" << n << "\" data-count=\"" << count
                 << "\" x=\"" << MARGIN + (n % columns) * CELL << "\" y=\""
                 << y + (n / columns) * CELL << "\" width=\"" << CELL << "\" height=\"" << CELL
                 << "\" fill=\"" << fill << "\" stroke=\"#c0c0c0\" stroke-width=\"0.5\">"
                 << "<title>" << FuseNumberText(static_cast<unsigned>(n)) << ": " << count
                 << "</title></rect>\n";
        }
        body << "</g>\n";
        y += rows * CELL + MARGIN;
        width = std::max(width, 2 * MARGIN + columns * CELL);
    }
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << std::max(width, 420)
        << "\" height=\"" << y << "\">\n"
        << body.str() << "</svg>\n";
    return svg.str();
}

}  // namespace

int RunYieldReport(const CliOptions& options, Console& console, const YieldReportOptions& report) {
    std::map<std::string, TypeTally> tallies;
    YieldSummary summary;
    for (const std::string& path : report.logs) {
        std::vector<uint8_t> data;
        InputFile file;
        if (int error = file.Open(path)) {
            PrintError(console, InputFileError(path, error));
            return EXIT_FILE_ERROR;
        }
        std::ifstream in(path, std::ios::binary);
        ++summary.logs;
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.empty()) continue;
            Json record = Json::parse(line, nullptr, false);
            if (record.is_discarded() || !record.is_object()) {
                ++summary.damagedLines;
                PrintWarning(console,
                             path + ":" + std::to_string(number) + ": not a record; skipped");
                continue;
            }
            if (!IsChipRecord(record)) continue;
            ++summary.records;
            Take(tallies, record);
        }
    }
    for (const auto& [type, t] : tallies) summary.types.push_back(Summarise(type, t));
    PrintText(console.out, summary);
    if (!report.svgPath.empty()) {
        WriteStage stage;
        if (int error = ReplaceFile(report.svgPath, Svg(summary), &stage)) {
            PrintError(console, "cannot write " + report.svgPath + ": " + ErrorText(error));
            return EXIT_FILE_ERROR;
        }
        if (console.report) console.report->output = AbsolutePath(report.svgPath);
    }
    if (console.report) console.report->yield = std::move(summary);
    (void)options;
    return EXIT_OK;
}
