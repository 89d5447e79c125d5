// ktprog-cli report, run as a line manager runs it: the groups, the CSV and the JSON of logs
// written with the records' own writer, the range of times, two stations kept apart, the picture;
// and logs that are damaged, hostile or no logs at all.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "line/records.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

const std::string cli = std::string(KTPROG_BIN_DIR) + "/ktprog-cli";
using Json = nlohmann::json;

// A chip of a run, as the writer writes it.
struct Chip {
    // The moment the chip was finished. The report finds the start by taking off the seconds:
    // 10:00:02 with 2.0 s began at 10:00:00.
    const char* time;
    ChipOutcome outcome;
    double seconds = 2.0;
    // The first entry also becomes the record's fuse at fault. The defaults let a case be written
    // with just a time and an outcome.
    std::vector<uint16_t> fuses = {};
    const char* port = "/dev/ttyUSB0";
};

line::RunIdentity RunNamed(const char* runId, const char* station, const char* operatorName,
                           const char* lot) {
    // The sequence number is not set here; ChipLine and RunLog give it to the records that follow
    // the run's start.
    line::RunIdentity id;
    id.runId = runId;
    id.station = station;
    id.operatorName = operatorName;
    id.lot = lot;
    return id;
}

// Builds a record that fits its outcome and lets the program's own writer turn it into text, so
// the tests read the format that real runs produce. The chip's number serves as its sequence
// number too, which keeps records of one run distinct as long as callers pass different numbers.
std::string ChipLine(const line::RunIdentity& id, long number, const Chip& c) {
    line::ChipRecord r;
    r.id = id;
    r.id.sequence = number;
    r.time = c.time;
    r.chip = number;
    r.port = c.port;
    r.type = "KT5510F";
    r.file = "/maps/clock.jed";
    // A fixed text, not the hash of a real file. NamesCannotForgeALineOfTheReport looks for its
    // first characters, so the two have to change together.
    r.fileSha256 = "88d39f4989440c1e4be0b2b1e5e3f4a6f1d2c3b4a5968778695a4b3c2d1e0f9a";
    r.checksum = 0x02DC;
    r.outcome = c.outcome;
    r.seconds = c.seconds;
    // The blank check is the one step that all outcomes have; the switch adds the steps that were
    // reached after it.
    r.stepSeconds = {{StepKind::Blank, 0.2}};
    // A passed chip keeps the record's default exit code and has no failed step. The other
    // outcomes set both, and the two with a judged socket also set a verdict.
    switch (c.outcome) {
        case ChipOutcome::Passed:
            r.stepSeconds.emplace_back(StepKind::Program, 1.2);
            r.stepSeconds.emplace_back(StepKind::Verify, 0.6);
            break;
        case ChipOutcome::Failed:
            r.exitCode = 2;
            r.failedStep = StepKind::Verify;
            r.verdict = Verdict::CanBeCompleted;
            r.stepSeconds.emplace_back(StepKind::Program, 1.2);
            r.stepSeconds.emplace_back(StepKind::Verify, 0.6);
            break;
        // An empty socket ends at the blank check, so its record has no program or verify time to
        // count.
        case ChipOutcome::NoChip:
            r.exitCode = 2;
            r.failedStep = StepKind::Blank;
            r.verdict = Verdict::NoChip;
            break;
        // The programmer was lost while programming: the step's 0.8 s is recorded, but no verdict
        // is set, since nothing was learnt about the chip.
        case ChipOutcome::NotJudged:
            r.exitCode = 1;
            r.failedStep = StepKind::Program;
            r.stepSeconds.emplace_back(StepKind::Program, 0.8);
            break;
    }
    r.differingFuses = c.fuses;
    // Set for whatever outcome has fuses, also for an empty socket or a chip not judged. Leaving
    // those out of the faults is the report's task, and the tests check it.
    if (!c.fuses.empty()) r.fuseAtFault = c.fuses.front();
    return line::ToJsonLine(r) + "\n";
}

// A run's records: its start, its chips, its end.
std::string RunLog(const line::RunIdentity& id, const std::vector<Chip>& chips) {
    line::RunStartRecord start;
    start.id = id;
    start.time = chips.front().time;
    start.type = "KT5510F";
    start.ports = {"/dev/ttyUSB0"};
    std::string log = line::ToJsonLine(start) + "\n";
    long number = 0;
    // The chips are numbered from 1 in the order given, so their sequence numbers follow the order
    // of the lines.
    for (const Chip& c : chips) log += ChipLine(id, ++number, c);
    line::RunEndRecord end;
    end.id = id;
    end.id.sequence = number + 1;  // the run's last record, after its chips
    end.time = chips.back().time;
    end.stoppedBy = line::StopReason::EndOfInput;
    return log + line::ToJsonLine(end) + "\n";
}

std::vector<uint16_t> EveryBlankCheckedFuse() {
    // Fuses 0 to 285, fewer than the 336 that KT5510F has. A test can therefore look at fuses
    // inside and outside this range.
    std::vector<uint16_t> fuses;
    for (uint16_t f = 0; f < 286; ++f) fuses.push_back(f);
    return fuses;
}

// Two runs of station A: ann's with a pass, a failure at fuse 30, an empty socket and a pass;
// bob's with a pass and a lost programmer.
// A run id is unique across stations: each station's runs have their own.
std::string StationLog(const char* station = "A") {
    using O = ChipOutcome;
    // Thirty zeros, the station's letter and then a or b make an id of 32 characters, provided
    // that the station is a single letter.
    const std::string ids = std::string(30, '0') + station;
    // The log has ten lines: six for ann's run (start, four chips, end) and four for bob's.
    // ManyDamagedLinesGiveAFewWarningsAndACount counts on that when it expects its first damaged
    // line at 11.
    return RunLog(RunNamed((ids + "a").c_str(), station, "ann", "L1"),
                  {{"2026-03-01T10:00:02+01:00", O::Passed},
                   {"2026-03-01T10:00:10+01:00", O::Failed, 2.0, {30}},
                   {"2026-03-01T10:00:20+01:00", O::NoChip, 0.2, EveryBlankCheckedFuse()},
                   {"2026-03-01T10:00:30+01:00", O::Passed}}) +
           RunLog(RunNamed((ids + "b").c_str(), station, "bob", "L1"),
                  {{"2026-03-02T11:00:02+01:00", O::Passed},
                   {"2026-03-02T11:00:10+01:00", O::NotJudged, 1.0}});
}

// RFC 4180: rows of fields, quoted fields holding commas, quotes and line ends.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Begins with one empty row, so that rows.back() is valid before the first field is finished.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, so the pair is taken together and the
            // second is skipped. It has to be tested before the closing quote, or "a""b" would end
            // after the a.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Commas and line ends inside quotes are part of the field. This is how a file
                // name with a line end in it stays within one row.
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // A row ends at CR LF and nothing else. A bare line feed outside quotes goes into the
            // field, so a report with the wrong line ends would not split into the expected rows.
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    // Takes in a last row that has no line end. For "a," the field is empty but the row is not, so
    // the empty second field is kept.
    if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
    // After a final CR LF an empty row is left over: "a,b\r\n" gives one row with a and b and one
    // with nothing, which is dropped here.
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// The CSV's rows as maps from its header's names.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
    const auto rows = ParseCsv(text);
    std::vector<std::map<std::string, std::string>> maps;
    // Row 0 is the header. For an empty text the loop does not run, so rows[0] is not touched.
    for (size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].size(), rows[0].size()) << "row " << r;
        std::map<std::string, std::string> row;
        // A row of the wrong length has been reported above, but the test goes on, so both bounds
        // are needed to stay inside the shorter of the two.
        for (size_t c = 0; c < rows[r].size() && c < rows[0].size(); ++c)
            row[rows[0][c]] = rows[r][c];
        maps.push_back(row);
    }
    return maps;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline takes the line ends away, and a newline at the very end gives no extra empty line.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

class CliReport : public ::testing::Test {
  protected:
    TempDir dir;
};

// A log of the first kinds: chip records without an outcome or a run id, one without an event,
// two types, two files (one without its SHA-256), two ports and two days, a run's start and a torn
// line. Their outcomes follow from their results; a link failure judged nothing.
std::string OldLog() {
    // The step, the verdict and the fuses go in as raw JSON, which lets a caller pass null or a
    // list. A string therefore has to bring its own quotes, as in "\"verify\"". The hash also
    // serves as the file's name, so aaaa gives /maps/aaaa.jed.
    auto chip = [](const char* type, const char* sha, const char* port, const char* day,
                   const char* result, const char* step, const char* verdict, const char* fuses) {
        return std::string("{\"event\":\"chip\",\"time\":\"") + day +
               "T10:00:00+00:00\",\"chip\":1,\"port\":\"" + port + "\",\"type\":\"" + type +
               "\",\"file\":\"/maps/" + sha + ".jed\",\"file_sha256\":\"" + sha +
               "\",\"result\":\"" + result + "\",\"failed_step\":" + step +
               ",\"verdict\":" + verdict + ",\"differing_fuses\":" + fuses + "}\n";
    };
    std::string log = "{\"event\":\"run-start\",\"time\":\"2026-12-14T09:00:00+00:00\"}\n";
    for (int i = 0; i < 3; ++i)
        log += chip("KT5530A", "aaaa", "P1", "2026-12-14", "ok", "null", "null", "[]");
    for (int i = 0; i < 3; ++i)
        log += chip("KT5530A", "aaaa", "P1", "2026-12-14", "device-failure", "\"verify\"",
                    "\"can-be-completed\"", "[40]");
    log += chip("KT5530A", "aaaa", "P1", "2026-12-14", "device-failure", "\"blank\"",
                "\"cannot-be-corrected\"", "[29]");
    // The closing brace is missing. The line still holds a type, a port and a file, so it would
    // show up in the counts if it were taken for a chip.
    log +=
        "{\"chip\":2,\"port\":\"P2\",\"type\":\"KT5530A\",\"file\":\"/maps/b\",\"time\":"
        "\"2026-12-15T08:00:00+00:00\"\n";  // damaged: the line was torn
    for (int i = 0; i < 2; ++i)
        log += chip("KT5530A", "bbbb", "P2", "2026-12-15", "ok", "null", "null", "[]");
    log += chip("KT5530A", "bbbb", "P2", "2026-12-15", "device-failure", "\"verify\"",
                "\"can-be-completed\"", "[41]");
    // Written before records had events: still a chip.
    log +=
        "{\"time\":\"2026-12-15T08:30:00+00:00\",\"chip\":9,\"port\":\"P2\",\"type\":"
        "\"KT5530A\",\"file\":\"/maps/b\",\"result\":\"ok\",\"failed_step\":null}\n";
    log += chip("KT5510F", "cccc", "P1", "2026-12-15", "ok", "null", "null", "[]");
    // Its result is a failure, but of the line and not of the chip. KT5510F is left with one
    // judged chip that passed, hence the yield of 100.
    log += chip("KT5510F", "cccc", "P1", "2026-12-15", "link-failure", "\"program\"",
                "\"not-judged\"", "[]");
    return log;
}

TEST_F(CliReport, LogsOfTheFirstKindsStillRead) {
    const std::string log = dir.Write("run.jsonl", OldLog());
    // The group with these keys' values in a report --by KEYS.
    auto group = [&](const std::string& by, const std::string& keyJson) {
        // The key is compared as JSON and not as text, so the order of its names and the spacing
        // do not matter.
        const Json key = Json::parse(keyJson);
        // The report is run anew for each question, because one run groups by one set of keys.
        ProgramRun run = RunProgram(cli, {"--json", "report", log, "--by", by});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const Json report = Json::parse(run.out)["report"];
        for (const Json& g : report["groups"])
            if (g["key"] == key) return g;
        // Null stands for no group with this key.
        return Json();
    };
    const Json large = group("type", R"({"type":"KT5530A"})");
    const Json small = group("type", R"({"type":"KT5510F"})");
    const Json fileA = group("file", R"({"file":"aaaa"})");
    // The figures follow from OldLog. KT5530A has 7 chips of aaaa, 3 of bbbb and 1 without a hash,
    // 11 in all, of which 3 + 2 + 1 = 6 passed. On day 15 four passed, one failed and one was not
    // judged, so the yield is 4 of 5, or 80.
    struct Figure {
        const char* what;
        Json actual;
        Json expected;
    } figures[] = {
        {"chips", large["chips"], 11},
        {"passed", large["passed"], 6},
        {"failed", large["failed"], 5},
        {"steps", large["failed_steps"], Json{{"blank", 1}, {"verify", 4}}},
        {"verdicts", large["verdicts"], Json{{"can-be-completed", 4}, {"cannot-be-corrected", 1}}},
        {"a link failure judged nothing", small["not_judged"], 1},
        {"yield over the judged chip", small["yield"], 100.0},
        {"file aaaa", fileA["chips"], 7},
        {"file aaaa passed", fileA["passed"], 3},
        {"file aaaa name", fileA["file_name"], "/maps/aaaa.jed"},
        {"file bbbb", group("file", R"({"file":"bbbb"})")["chips"], 3},
        {"file without a sha256", group("file", R"({"file":"/maps/b"})")["chips"], 1},
        {"port P1", group("port", R"({"station":"","port":"P1"})")["chips"], 9},
        {"port P2", group("port", R"({"station":"","port":"P2"})")["chips"], 4},
        {"day 14", group("day", R"({"day":"2026-12-14"})")["chips"], 7},
        {"day 15 yield", group("day", R"({"day":"2026-12-15"})")["yield"], 80.0},
        {"no run ids", group("run", R"({"run":""})")["chips"], 13},
    };
    for (const Figure& f : figures) EXPECT_EQ(f.actual, f.expected) << f.what;

    ProgramRun text = RunProgram(cli, {"report", log});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.err, "ktprog-cli: warning: " + log + ":9: not a record; skipped\n");
    // Sorted by how often a fuse was at fault, and by fuse number where the counts are equal, so
    // 029 comes before 041.
    EXPECT_NE(text.out.find("KT5530A: fuses most often at fault: 040 (3), 029 (1), 041 (1)"),
              std::string::npos)
        << text.out;
    // Of the 15 lines, one is the run's start and one is torn, which leaves 13 chips.
    EXPECT_NE(text.out.find("13 chip records from 1 log; 1 damaged line skipped"),
              std::string::npos);
}

TEST_F(CliReport, GroupsAndCsvOfALogWrittenByTheRecordsWriter) {
    const std::string log = dir.Write("chips.jsonl", StationLog());
    ProgramRun csv = RunProgram(cli, {"report", log, "--by", "operator,lot", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    // Compares the header as a whole, names and order alike, because spreadsheets and scripts may
    // depend on it. The text is cut at the first CR LF, where the header ends.
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
              "operator,lot,chips,passed,failed,no_chip,not_judged,interrupted,judged,yield,"
              "running_seconds,chips_per_hour,chip_seconds_median,chip_seconds_p95,"
              "read_seconds_median,read_seconds_p95,blank_seconds_median,blank_seconds_p95,"
              "program_seconds_median,program_seconds_p95,verify_seconds_median,"
              "verify_seconds_p95,failed_read,failed_blank,failed_program,failed_verify,"
              "verdict_not_judged,verdict_already_programmed,verdict_can_be_completed,"
              "verdict_cannot_be_corrected,verdict_no_chip");
    const auto rows = CsvRows(csv.out);
    // Both runs have the lot L1, so it is the operator that makes two groups of them. The rows are
    // read by index below, so their number is asserted first.
    ASSERT_EQ(rows.size(), 2u);
    // ann's run: from 10:00:00 (the first chip's start) to 10:00:30, 4 chips in 30 s.
    const std::map<std::string, std::string> ann = {
        {"operator", "ann"},
        {"lot", "L1"},
        {"chips", "4"},
        {"passed", "2"},
        {"failed", "1"},
        {"no_chip", "1"},
        {"not_judged", "0"},
        {"judged", "3"},
        {"yield", "66.7"},
        {"running_seconds", "30.000"},
        {"chips_per_hour", "480.0"},
        {"chip_seconds_median", "2.02"},
        {"chip_seconds_p95", "2.02"},
        {"blank_seconds_median", "0.202"},
        {"read_seconds_median", ""},
        {"failed_verify", "1"},
        {"verdict_can_be_completed", "1"},
    };
    // The times are close to those in the records but not equal: 2.0 s is reported as 2.02 and 0.2
    // s as 0.202. The yield is 2 of 3 judged chips, since the empty socket is left out, and the
    // rate is 4 * 3600 / 30 = 480. at() throws for a missing name, so a renamed column fails the
    // test.
    for (const auto& [name, value] : ann) EXPECT_EQ(rows[0].at(name), value) << name;
    // Bob's first chip began at 11:00:00 and his last ended at 11:00:10, so two chips in 10 s make
    // 720 an hour. The chip that was not judged counts for the rate but not for the yield, which
    // is 1 of 1.
    const std::map<std::string, std::string> bob = {
        {"operator", "bob"},
        {"chips", "2"},
        {"passed", "1"},
        {"not_judged", "1"},
        {"judged", "1"},
        {"yield", "100.0"},
        {"running_seconds", "10.000"},
        {"chips_per_hour", "720.0"},
    };
    for (const auto& [name, value] : bob) EXPECT_EQ(rows[1].at(name), value) << name;

    // --by takes its list and leaves the logs after it.
    ProgramRun text = RunProgram(cli, {"report", "--by", "operator", log});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_GE(lines.size(), 8u) << text.out;
    EXPECT_EQ(lines[0],
              "operator  chips  passed  failed    yield  no chip  not judged  chips/h  s/chip  "
              "s/chip p95");
    EXPECT_EQ(lines[1],
              "ann           4       2       1   66.7 %        1           0    480.0    2.02      "
              "  2.02");
    // Of bob's two times, 2.0 s and 1.0 s, the lower is given as the median and the higher as the
    // 95th percentile.
    EXPECT_EQ(lines[2],
              "bob           2       1       0  100.0 %        0           1    720.0    1.01      "
              "  2.02");
    // The running times of the runs are added, 30 + 10 = 40 s, and the night between them is left
    // out: 6 * 3600 / 40 = 540. The yield is 3 of 4 judged chips.
    EXPECT_EQ(lines[3],
              "all           6       3       1   75.0 %        1           1    540.0    2.02      "
              "  2.02");
    // The program step has five times, four of 1.2 s and one of 0.8 s from the chip that was not
    // judged. The median is one of the four, shown as 1.19.
    EXPECT_EQ(lines[4],
              "seconds per step (median, 95th percentile): blank 0.202, 0.202; program 1.19, 1.19; "
              "verify 0.596, 0.596");
    // The empty socket stopped at the blank check and the lost programmer at the program step, but
    // neither is a failed chip, so verify stands alone here.
    EXPECT_EQ(lines[5], "failures by step: verify 1; by verdict: can-be-completed 1");
    // The empty socket's 286 programmed fuses are not faults of a chip.
    EXPECT_EQ(lines[6], "KT5510F: fuses most often at fault: 030 (1)");
    EXPECT_EQ(lines[7], "6 chip records from 1 log; 0 damaged lines skipped");

    ProgramRun json = RunProgram(cli, {"--json", "report", log, "--by", "day"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const Json report = Json::parse(json.out)["report"];
    EXPECT_EQ(report["by"], Json({"day"}));
    EXPECT_EQ(report["records"], 6);
    // The start and the end of both runs: read and counted, but no chips.
    EXPECT_EQ(report["other_records"], 4);
    ASSERT_EQ(report["groups"].size(), 2u);
    // A group's key is an object that names its parts, even when the report is grouped by a single
    // one.
    EXPECT_EQ(report["groups"][0]["key"], Json({{"day", "2026-03-01"}}));
    EXPECT_EQ(report["groups"][1]["key"], Json({{"day", "2026-03-02"}}));
    EXPECT_EQ(report["groups"][1]["not_judged"], 1);
    EXPECT_EQ(report["all"]["no_chip"], 1);
    EXPECT_DOUBLE_EQ(report["all"]["yield"].get<double>(), 75.0);
    // Counts the times and not the chips: the empty socket never reached programming, so six chips
    // give five.
    EXPECT_EQ(report["all"]["seconds_per_step"]["program"]["count"], 5);
    EXPECT_EQ(report["types"][0]["fuses"], Json::parse(R"([{"fuse":30,"count":1}])"));
}

// Two stations each with a port of the same device path: never one group.
TEST_F(CliReport, TwoStationsPortsOfOneNameAreKeptApart) {
    // Both logs use the same port path and the same times. They differ in the station and in the
    // run ids, which keeps the records of B from being taken for those of A.
    const std::string a = dir.Write("a.jsonl", StationLog("A"));
    const std::string b = dir.Write("b.jsonl", StationLog("B"));
    // The --by option stands between the two logs on purpose: it may take the word port, but not
    // the log that follows it.
    ProgramRun csv = RunProgram(cli, {"report", a, "--by", "port", b, "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto rows = CsvRows(csv.out);
    // Grouping by port brings the station into the key as well. With the path alone there would be
    // one row of 12 chips.
    ASSERT_EQ(rows.size(), 2u) << csv.out;
    EXPECT_EQ(rows[0].at("station"), "A");
    EXPECT_EQ(rows[0].at("port"), "/dev/ttyUSB0");
    EXPECT_EQ(rows[0].at("chips"), "6");
    EXPECT_EQ(rows[1].at("station"), "B");
    EXPECT_EQ(rows[1].at("port"), "/dev/ttyUSB0");
    ProgramRun text = RunProgram(cli, {"report", a, b, "--by", "port"});
    // 21 characters cover the first two columns: "station" and two spaces make 9, and the port
    // path has 12.
    EXPECT_EQ(Lines(text.out)[0].substr(0, 21), "station  port        ");
    EXPECT_EQ(Lines(text.out)[1].substr(0, 21), "A        /dev/ttyUSB0");
    EXPECT_EQ(Lines(text.out)[2].substr(0, 21), "B        /dev/ttyUSB0");
}

TEST_F(CliReport, SinceAndUntilKeepTheChipsOfTheRange) {
    const std::string log = dir.Write("chips.jsonl", StationLog());
    // A bare date covers its whole day, so --until 2026-03-01 keeps ann's four chips. In the third
    // case 09:00:20Z is 10:00:20+01:00, and since both ends belong to the range, the chips of
    // 10:00:10 and 10:00:20 are kept. A range without chips is a report of 0 records and no error.
    struct Case {
        std::vector<std::string> range;
        int records;
        const char* counted;
    } cases[] = {
        {{"--since", "2026-03-02"}, 2, "2 chip records from 1 log (4 outside from 2026-03-02)"},
        {{"--until", "2026-03-01"}, 4, "4 chip records from 1 log (2 outside up to 2026-03-01)"},
        {{"--since", "2026-03-01T10:00:10+01:00", "--until", "2026-03-01T09:00:20Z"},
         2,
         "2 chip records from 1 log (4 outside 2026-03-01T10:00:10+01:00 to 2026-03-01T09:00:20Z)"},
        {{"--since", "2026-03-03"}, 0, "0 chip records from 1 log (6 outside from 2026-03-03)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counted);
        std::vector<std::string> args = {"report", log};
        args.insert(args.end(), c.range.begin(), c.range.end());
        ProgramRun text = RunProgram(cli, args);
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_NE(text.out.find(c.counted), std::string::npos) << text.out;
        // --json belongs to the program and not to the report command, so it goes in front of the
        // command word.
        args.insert(args.begin(), "--json");
        ProgramRun json = RunProgram(cli, args);
        EXPECT_EQ(Json::parse(json.out)["report"]["records"], c.records);
    }
    // A day that does not exist, words, and a time that stops at the hour.
    for (const char* wrong : {"2026-02-30", "last week", "2026-03-01T10"}) {
        ProgramRun run = RunProgram(cli, {"report", log, "--since", wrong});
        EXPECT_EQ(run.exitCode, 64) << wrong;
        EXPECT_NE(run.err.find("is no date"), std::string::npos) << run.err;
    }
}

// Each hostile line follows a good record in a log of its own: each is damaged with its line
// number, and not one is counted as a chip, failed or otherwise.
TEST_F(CliReport, HostileRecordsAreDamagedWithTheirLineNumbersAndNeverChips) {
    const std::string good =
        ChipLine(RunNamed("0000000000000000000000000000000a", "A", "ann", "L1"), 1,
                 {"2026-03-01T10:00:02+01:00", ChipOutcome::Passed});
    // Spoils one part of a good record, so that this part is the one thing wrong with it. If the
    // writer no longer produced the text looked for, find would give npos and replace would throw,
    // so the case cannot pass unnoticed with an unspoiled record.
    auto spoiled = [&](const std::string& what, const std::string& with) {
        std::string text = good;
        text.replace(text.find(what), what.size(), with);
        return text;
    };
    std::string longer = "[";
    // 337 entries, one more than KT5510F has fuses. f % 336 keeps the values between 0 and 335,
    // with 0 coming twice, so the length of the list is at fault and not a value in it.
    for (int f = 0; f < 337; ++f) longer += (f ? "," : "") + std::to_string(f % 336);
    longer += "]";
    struct Case {
        const char* name;
        std::string line;
        const char* problem;
    } cases[] = {
        {"ok.jsonl", spoiled(R"("result":"ok")", R"("result":"OK")"), "unknown result \"OK\""},
        {"none.jsonl", spoiled(R"("result":"ok",)", ""), "no \"result\""},
        {"range.jsonl", spoiled(R"("differing_fuses":[])", R"("differing_fuses":[-1,99999])"),
         "\"differing_fuses\" holds something that is no fuse of KT5510F"},
        {"longer.jsonl", spoiled(R"("differing_fuses":[])", "\"differing_fuses\":" + longer),
         "\"differing_fuses\" lists more fuses than KT5510F has"},
        {"event.jsonl", spoiled(R"("event":"chip")", R"("event":"socket-cleaned")"),
         "unknown event \"socket-cleaned\""},
        {"overlong.jsonl",
         spoiled(R"("message":"")", "\"message\":\"" + std::string(3 << 20, 'x') + "\""),
         "longer than any record"},
    };
    std::vector<std::string> args = {"--json", "report"};
    // The good records get the numbers 2 to 13, and 1 belongs to the record from which the hostile
    // lines are made. Were a number used twice, the report would count the two as one.
    long record = 1;
    for (const Case& c : cases) {
        // Good records of their own around the hostile line (each record is counted once).
        auto another = [&] {
            return ChipLine(RunNamed("0000000000000000000000000000000a", "A", "ann", "L1"),
                            ++record, {"2026-03-01T10:00:02+01:00", ChipOutcome::Passed});
        };
        args.push_back(dir.Write(c.name, another() + c.line + another()));
    }
    ProgramRun run = RunProgram(cli, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json report = Json::parse(run.out)["report"];
    // Two good records in each of the six logs make 12; a hostile line taken for a chip would
    // raise one of these counts.
    EXPECT_EQ(report["records"], 2 * std::size(cases));
    EXPECT_EQ(report["all"]["passed"], 2 * std::size(cases));
    EXPECT_EQ(report["all"]["failed"], 0);
    EXPECT_EQ(report["all"]["not_judged"], 0);
    EXPECT_EQ(report["damaged_lines"], std::size(cases));
    ASSERT_EQ(report["damaged"].size(), std::size(cases));
    // The damaged lines are expected in the order in which the logs were given, which is the order
    // of the table.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(report["damaged"][i]["log"], dir / cases[i].name);
        EXPECT_EQ(report["damaged"][i]["line"], 2);
        EXPECT_EQ(report["damaged"][i]["problem"], cases[i].problem);
        // The warning on the error output has to agree with the JSON. The slash binds tighter than
        // the plus, so the path is joined before the text is added.
        EXPECT_NE(run.err.find(dir / cases[i].name + ":2: " + cases[i].problem + "; skipped"),
                  std::string::npos)
            << run.err;
    }
}

// A log of damaged lines: the first few are warned of with their numbers, the rest counted.
TEST_F(CliReport, ManyDamagedLinesGiveAFewWarningsAndACount) {
    std::string log = StationLog();
    for (int i = 0; i < 40; ++i) log += "{\"event\":\"chip\",\"torn\n";
    const std::string path = dir.Write("chips.jsonl", log);
    ProgramRun run = RunProgram(cli, {"report", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Five warnings with their numbers, 11 to 15, and one line for the other 35. The comparison is
    // exact, so a sixth warning would fail it.
    EXPECT_EQ(run.err, "ktprog-cli: warning: " + path + ":11: not a record; skipped\n" +
                           "ktprog-cli: warning: " + path + ":12: not a record; skipped\n" +
                           "ktprog-cli: warning: " + path + ":13: not a record; skipped\n" +
                           "ktprog-cli: warning: " + path + ":14: not a record; skipped\n" +
                           "ktprog-cli: warning: " + path + ":15: not a record; skipped\n" +
                           "ktprog-cli: warning: " + path + ": 35 more damaged lines skipped\n");
    EXPECT_NE(run.out.find("6 chip records from 1 log; 40 damaged lines skipped"),
              std::string::npos);
}

// A name with a line end or an escape in it cannot start a line of its own in the text, nor
// change the terminal; the CSV quotes it whole.
TEST_F(CliReport, NamesCannotForgeALineOfTheReport) {
    // The station's name holds the escape sequence that clears a terminal's screen.
    const line::RunIdentity id =
        RunNamed("0000000000000000000000000000000a", "A\x1b[2J", "ann", "L1");
    std::string record = ChipLine(id, 1, {"2026-03-01T10:00:02+01:00", ChipOutcome::Passed});
    // After its line end the name goes on like a summary line of the report, with figures that no
    // chip stands behind.
    const std::string forged = "/maps/x\nKT5510F: 999 chips, 999 passed, \"0\" failed";
    // dump() adds the quotes and writes the line end as an escape, so the record remains one line
    // of the log and the real line end appears when it is parsed.
    const std::string escaped = Json(forged).dump();
    record.replace(record.find("\"/maps/clock.jed\""), std::string("\"/maps/clock.jed\"").size(),
                   escaped);
    // The 19 characters replaced are the field's name and the first four of its hash. The first 8
    // gives way to U+202E, which reverses the direction of the text that follows it on a screen.
    record.replace(record.find("\"file_sha256\":\"88d3"), 19, "\"file_sha256\":\"\\u202e8d3");
    const std::string log = dir.Write("chips.jsonl", record);

    ProgramRun text = RunProgram(cli, {"report", log, "--by", "file,station"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The report has a true line that starts with the type's name, so the check includes the
    // forged count: "KT5510F: 999" is 12 characters.
    for (const std::string& l : Lines(text.out)) EXPECT_NE(l.substr(0, 12), "KT5510F: 999") << l;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.out.find("\u202e"), std::string::npos);
    // The line end, the escape and the direction mark have to appear as readable escapes, so that
    // a user can still see what the name holds.
    EXPECT_NE(
        text.out.find(
            "/maps/x\\nKT5510F: 999 chips, 999 passed, \"0\" failed (sha256 \\u202e8d39f4989...)"),
        std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("A\\x1b[2J"), std::string::npos) << text.out;

    ProgramRun csv = RunProgram(cli, {"report", log, "--by", "file,station", "--csv"});
    const auto rows = CsvRows(csv.out);
    ASSERT_EQ(rows.size(), 1u) << csv.out;
    // The CSV is for programs, so the name comes back unchanged, line end and all.
    EXPECT_EQ(rows[0].at("file_name"), forged);
    EXPECT_EQ(rows[0].at("station"), "A\x1b[2J");
    // Looks at the raw text as well, because the parser has already undone the quoting: the field
    // is in quotes, the line end is kept and the inner quotes are doubled.
    EXPECT_NE(csv.out.find("\"/maps/x\nKT5510F: 999 chips, 999 passed, \"\"0\"\" failed\""),
              std::string::npos);
}

TEST_F(CliReport, AnInputWithoutARecordOfARunIsAFileError) {
    const std::string jed =
        dir.Write("clock.jed", "\x02\nKT5510F\nQF00336*\nL00000 0101*\nC0002*\n\x03");
    const std::string empty = dir.Write("empty.jsonl", "");
    // Valid JSON in the form of a log, but nothing in it marks a record of this program.
    const std::string other = dir.Write("other.jsonl", "{\"name\":\"a log of something else\"}\n");
    const std::string log = dir.Write("chips.jsonl", StationLog());
    // A good log is given first each time. One wrong input still refuses the whole report, so
    // nobody reads figures from which a log is missing without notice.
    for (const std::string& input : {jed, empty, other}) {
        SCOPED_TRACE(input);
        ProgramRun run = RunProgram(cli, {"report", log, input});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "ktprog-cli: " + input + " holds no ktprog log record\n");
    }
    ProgramRun json = RunProgram(cli, {"--json", "report", jed});
    EXPECT_EQ(json.exitCode, 3);
    // With --json a failure is an object on the standard output too, so that a program can read
    // the reason; it has no "report" member.
    const Json object = Json::parse(json.out);
    EXPECT_EQ(object["result"], "file-error");
    EXPECT_EQ(object["message"], jed + " holds no ktprog log record");
    EXPECT_FALSE(object.contains("report"));

    ProgramRun missing = RunProgram(cli, {"report", dir / "missing.jsonl"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.err.find("cannot read " + dir / "missing.jsonl"), std::string::npos);
    // Reading /dev/null would just give an empty text, so the message shows that the type of the
    // file is checked before its content.
    ProgramRun device = RunProgram(cli, {"report", "/dev/null"});
    EXPECT_EQ(device.exitCode, 3);
    EXPECT_NE(device.err.find("/dev/null is not a regular file"), std::string::npos);
}

TEST_F(CliReport, OptionsThatDoNotGoTogetherAreUsageErrors) {
    const std::string log = dir.Write("chips.jsonl", StationLog());
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--json", "report", log, "--csv"},
         "--csv and --json ask for two forms of the report: give one"},
        {{"report", log, "--by", "type,colour"}, "colour"},
        {{"report", log, "--by", ""}, ""},
    };
    // The first row joins two options that are each right on their own. In the second, type is a
    // known key and the message has to name colour, the one that is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun run = RunProgram(cli, c.args);
        EXPECT_EQ(run.exitCode, 64);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// The picture: a cell for every fuse of each type, darker the more often a failed chip had the
// fuse at fault; an empty socket (every fuse programmed) shades nothing.
TEST_F(CliReport, ThePictureShadesTheFusesFailedChipsHadAtFault) {
    using O = ChipOutcome;
    // Fuse 40 is at fault in three failed chips and fuse 41 in one. Fuse 42 is listed by the chip
    // that was not judged. The empty socket lists fuses 0 to 285, among them these three, so
    // counting it would change their shades as well.
    const std::string log =
        dir.Write("chips.jsonl",
                  RunLog(RunNamed("0000000000000000000000000000000a", "A", "ann", "L1"),
                         {{"2026-03-01T10:00:02+01:00", O::Failed, 2.0, {40}},
                          {"2026-03-01T10:00:04+01:00", O::Failed, 2.0, {40}},
                          {"2026-03-01T10:00:06+01:00", O::Failed, 2.0, {40, 41}},
                          {"2026-03-01T10:00:08+01:00", O::NoChip, 0.2, EveryBlankCheckedFuse()},
                          {"2026-03-01T10:00:10+01:00", O::NotJudged, 1.0, {42}},
                          {"2026-03-01T10:00:12+01:00", O::Passed}}));
    const std::string svg = dir.File("fuses.svg");
    ProgramRun run = RunProgram(cli, {"report", log, "--svg", svg});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With --noout xmllint just parses, and its exit code of 0 says that the picture is
    // well-formed XML.
    ProgramRun xml = RunProgram("/usr/bin/xmllint", {"--noout", svg});
    EXPECT_EQ(xml.exitCode, 0) << xml.err;
    const std::string text = ReadFile(svg);
    size_t cells = 0;
    for (size_t at = text.find("class=\"fuse\""); at != std::string::npos;
         at = text.find("class=\"fuse\"", at + 1))
        ++cells;
    // One cell for each of KT5510F's 336 fuses, the one type in the log, whether a fuse was ever
    // at fault or not.
    EXPECT_EQ(cells, 336u);
    // Three failed and one passed make four judged chips, so the yield is 25 %. The other two are
    // named beside it.
    EXPECT_NE(text.find("KT5510F: 1 of 4 passed (25.0 %), 1 no chip, 1 not judged"),
              std::string::npos);
    // Finds the cell by its number with the closing quote, so that 4 does not match 40, then takes
    // the next fill after it. The 7 skips fill="# and the two hex digits that follow are the red
    // part of the colour: 255 is white, and lower is darker.
    auto fill = [&](int fuse) {
        const size_t cell = text.find("data-fuse=\"" + std::to_string(fuse) + "\"");
        const size_t f = text.find("fill=\"#", cell);
        return std::stoi(text.substr(f + 7, 2), nullptr, 16);
    };
    // The fuse most often at fault gets the darkest shade, 255 - 215 = 40; one at fault less often
    // has to be lighter.
    EXPECT_EQ(fill(40), 255 - 215);  // the most often
    EXPECT_LT(fill(40), fill(41));
    EXPECT_EQ(fill(42), 255);  // a chip not judged: no fault of the chip
    EXPECT_EQ(fill(0), 255);   // the empty socket's fuses
    EXPECT_EQ(fill(100), 255);
}

// A run rehearsed on the simulator's tray (a fuse that will not blow in chip 3, no chip at place
// 5), then its log reported: the empty socket beside the yield, never among the faults.
TEST_F(CliReport, ARehearsedRunsLogReportsItsEmptySocketBesideTheYield) {
    SimProcess sim;
    // Six places: chip 3 has fuse 30 stuck and place 5 is empty, so four chips are left to pass.
    ASSERT_TRUE(sim.Start({"--tray", "6", "--stuck-fuse", "3:30", "--absent", "5"})) << sim.Error();
    const std::string log = dir.File("chips.jsonl");
    ProgramStreams feed;
    // The run reads a line from its standard input for each chip. Six newlines feed six places,
    // and the end of the file then ends the run.
    feed.input = dir.Write("enter", std::string(6, '\n'));
    const std::string map = std::string(KTPROG_TEST_DATA) + "/jedec/kt5510f_every_third.jed";
    ProgramRun run = RunProgram(cli,
                                {"-p", sim.LinkPath(), "-t", "KT5510F", "run", map, "--log", log,
                                 "--station", "A", "--operator", "ann"},
                                {}, feed);
    // 2 is the code for a failed chip, here the one with the stuck fuse. The report below needs
    // the log of a complete run, so the test stops if this one ended in another way.
    ASSERT_EQ(run.exitCode, 2) << run.err;

    ProgramRun csv = RunProgram(cli, {"report", log, "--by", "station,operator", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    const auto rows = CsvRows(csv.out);
    ASSERT_EQ(rows.size(), 1u) << csv.out;
    // Four passed and one failed make 4 of 5, or 80.0. The empty socket is among the six chips but
    // not in the yield.
    const std::map<std::string, std::string> expected = {
        {"station", "A"},    {"operator", "ann"}, {"chips", "6"},
        {"passed", "4"},     {"failed", "1"},     {"no_chip", "1"},
        {"not_judged", "0"}, {"yield", "80.0"},   {"failed_verify", "1"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(rows[0].at(name), value) << name;
    // These times come from a real run and differ from one run to the next, so the test asks for a
    // value without saying which.
    EXPECT_NE(rows[0].at("chips_per_hour"), "");
    EXPECT_NE(rows[0].at("program_seconds_median"), "");

    ProgramRun text = RunProgram(cli, {"report", log});
    // The newline after the entry belongs to the check: fuse 30 is the whole list, so nothing from
    // the empty socket has got into it.
    EXPECT_NE(text.out.find("KT5510F: fuses most often at fault: 030 (1)\n"), std::string::npos)
        << text.out;
}

}  // namespace
