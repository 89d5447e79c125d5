// `report LOG...`: what production runs' logs come to. The chips in groups (by type unless --by
// says otherwise; one row per combination of several keys), each group's yield over its judged
// chips with the empty sockets and the chips not judged beside it, its throughput and its seconds
// per chip and per step; the failures by step and by verdict; per type the fuses failed chips most
// often had at fault. As a text table, as CSV, as JSON, and as a picture of each type's fuse
// array (see line/yield.h for what each figure is, line/fuse_picture.h for the picture).
#pragma once

#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "cli/cli.h"

struct YieldReportOptions {
    std::vector<std::string> logs;
    std::vector<std::string> by;  // the keys' words; none: by type
    std::string since, until;     // as ParseTimeBound takes them; empty: no bound
    bool csv = false;             // the groups as CSV instead of the text
    std::string svgPath;          // empty: no picture
};

// Reads every log line by line (a damaged line is counted and skipped, the first few of each log
// with a warning) and reports. Exit 3 when a log cannot be read, holds no record of a run, or the
// picture cannot be written.
int RunYieldReport(const CommandRun& run, const YieldReportOptions& report, ReportResult& result);

// What --by, --since, --until and the form ask for, checked: EXIT_OK, or EXIT_USAGE said.
int ReadReportChoices(const CommandRun& run, const YieldReportOptions& report,
                      std::vector<line::GroupKey>& keys, line::ReportRange& range);
// Keeps the report in `result` in the form asked for and writes the picture: EXIT_OK, or
// EXIT_FILE_ERROR when the picture cannot be written.
int KeepYieldReport(const CommandRun& run, const YieldReportOptions& report, YieldSummary summary,
                    ReportResult& result);

// The words --by takes.
std::vector<std::string> GroupKeyWords();
// Why a --since or --until value is none; empty when it is one.
std::string TimeBoundProblem(const std::string& text);

// The report's forms, for a report made here or from a store: the text (a table with a row per
// group and one for all chips, the seconds per step, the failures, the fuses most often at
// fault, what was read), the CSV (a header row and a row per group), the object for --json.
void PrintYieldText(FILE* out, const YieldSummary& summary);
void PrintYieldCsv(FILE* out, const YieldSummary& summary);
nlohmann::ordered_json YieldJson(const YieldSummary& summary);

// Text from a record as the text report shows it: a control character (a line end, an escape)
// or a character that turns the direction of text is written as an escape (\n, \x1b, \u202e), so
// that no name can start a line of its own or change how one looks; bytes that are no UTF-8 as
// \xHH.
std::string Printable(std::string_view text);
// A field of CSV (RFC 4180): quoted, with its quotes doubled, when it holds a comma, a quote or a
// line end.
std::string CsvField(std::string_view text);
