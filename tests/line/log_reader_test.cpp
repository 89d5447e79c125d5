// The one reader of a run's log: what the writer wrote reads back as it was, a record written
// before outcomes (or events) existed gets its outcome from its result, and a line that is not a
// whole record of its kind is damaged with the reason, never a chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "line/log_reader.h"
#include "line/log_time.h"
#include "line/records.h"
#include "support/seventh_type.h"

namespace {

using line::LogLine;
using line::ReadLogLine;

// Gives each field a value of its own, so that two fields swapped between writing and reading show
// up as a difference. The records of all three kinds built below start from it.
line::RunIdentity Identity() {
    line::RunIdentity id;
    id.runId = "0123456789abcdef0123456789abcdef";
    id.sequence = 7;
    id.station = "line-A";
    id.operatorName = "ann";
    id.lot = "L42";
    id.job = "clock.ktjob";
    id.jobSha256 = "aa11";
    return id;
}

// The failed chip most tests start from, copying it and changing a few fields. Its values fit
// together: three differing fuses and a count of 3, with the fuse at fault the first of them. The
// table of damaged lines searches for the exact text these values are written as, such as
// "chip":12, so a value changed here has to be changed there too.
line::ChipRecord FailedChip() {
    line::ChipRecord c;
    c.id = Identity();
    c.time = "2026-03-01T14:03:22+01:00";
    c.chip = 12;
    c.port = "/dev/ttyUSB1";
    c.type = "KT5530A";
    c.file = "/maps/clock.jed";
    c.fileSha256 = "88d39f49";
    // Written as the four digits 096F. The leading zero matters: the table of damaged lines
    // expects 96F to be refused.
    c.checksum = 0x096F;
    c.outcome = ChipOutcome::Failed;
    c.exitCode = 2;
    c.failedStep = StepKind::Verify;
    c.fuseAtFault = 29;
    c.correctable = false;
    c.differenceCount = 3;
    c.verdict = Verdict::CannotBeCorrected;
    c.partlyProgrammed = true;
    // KT5530A has 884 fuses, numbered from 0, so 883 is the last one that fits and 884 the first
    // that is refused.
    c.differingFuses = {29, 40, 883};
    c.readbackChecksum = 0x0A12;
    c.driverVersion = "V2.40";
    c.programVersion = "2.4.0";
    // The sum of the three steps below, 0.25 + 1.5 + 0.5. All four are exact in binary, so they
    // can be compared for equality after a round trip.
    c.seconds = 2.25;
    c.stepSeconds = {{StepKind::Blank, 0.25}, {StepKind::Program, 1.5}, {StepKind::Verify, 0.5}};
    c.message = "Verify error !";
    return c;
}

// std::get throws when the line holds another kind of record, so the tests first assert that a
// record was read. The result refers into the line passed in, which must outlive it.
const line::ChipRecord& ChipOf(const LogLine& l) {
    return std::get<line::ChipRecord>(l.record);
}

// The sequence is set back to 0, so a zero has to survive the round trip as well as the 7 of the
// other records.
line::RunStartRecord RunStart() {
    line::RunStartRecord start;
    start.id = Identity();
    start.id.sequence = 0;
    start.time = "2026-03-01T14:00:00+01:00";
    start.file = "/maps/clock.jed";
    start.fileSha256 = "88d39f49";
    start.checksum = 0x096F;
    start.type = "KT5530A";
    start.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    start.rate = 57600;
    start.programVersion = "2.4.0";
    return start;
}

// The tally of the run is the sum of its ports, place by place: {3, 1, 0, 0, 0} and {2, 1, 1, 1,
// 1} give {5, 2, 1, 1, 1}. The two ports stop for different reasons, so a reason given to the
// wrong port would be noticed.
line::RunEndRecord RunEnd() {
    line::RunEndRecord end;
    end.id = Identity();
    end.time = "2026-03-01T15:00:00+01:00";
    end.tally = {5, 2, 1, 1, 1};
    end.stoppedBy = line::StopReason::FailuresInARow;
    end.ports = {{"/dev/ttyUSB0", {3, 1, 0, 0, 0}, line::StopReason::Count},
                 {"/dev/ttyUSB1", {2, 1, 1, 1, 1}, line::StopReason::FailuresInARow}};
    end.seconds = 3600.5;
    return end;
}

// A port record with its optional reason and its message set; EveryKind clears both for a running
// port. The half second in the time has to come back too.
line::PortRecord PortStopped() {
    line::PortRecord port;
    port.id = Identity();
    port.time = "2026-03-01T14:30:00.5+01:00";
    port.port = "/dev/ttyUSB1";
    port.state = line::PortState::Stopped;
    port.stoppedBy = line::StopReason::FailuresInARow;
    port.message = "5 chips failed in a row on COM2; this port takes no more chips";
    return port;
}

// Records of every kind, with their fields set and unset, as a run writes them.
std::vector<line::LogRecord> EveryKind() {
    line::ChipRecord failed = FailedChip();
    line::ChipRecord passed = FailedChip();
    // Outcome and exit code change together, because the reader refuses a line whose outcome
    // contradicts its result, such as "passed" with "device-failure".
    passed.outcome = ChipOutcome::Passed;
    passed.exitCode = 0;
    passed.failedStep.reset();
    // Here -1 stands for no fuse, while the other unset fields are empty optionals. It must not
    // reach the log as a number: the reader calls a negative "fuse_at_fault" damaged.
    passed.fuseAtFault = -1;
    passed.correctable.reset();
    passed.differenceCount.reset();
    passed.verdict = Verdict::NotJudged;
    passed.partlyProgrammed = false;
    passed.differingFuses.clear();
    passed.message.clear();
    line::ChipRecord noChip = failed;
    noChip.outcome = ChipOutcome::NoChip;
    noChip.verdict = Verdict::NoChip;
    noChip.fuseAtFault = -1;  // an empty socket names no fuse
    // Unlike the other durations, 0.2 has no exact binary form. It compares equal only if enough
    // digits are written to lead back to the same double.
    noChip.stepSeconds = {{StepKind::Blank, 0.2}};
    line::ChipRecord interrupted = failed;
    interrupted.outcome = ChipOutcome::NotJudged;
    // 128 is the lowest exit code that the test of older records counts as an interruption.
    interrupted.exitCode = 128;
    interrupted.verdict = Verdict::NotJudged;
    interrupted.differingFuses.clear();
    interrupted.id = line::RunIdentity{};  // a run without names
    line::PortRecord running = PortStopped();
    running.state = line::PortState::Running;
    running.stoppedBy.reset();
    running.message.clear();
    // Only the time and the reason to stop are set, both of which the reader insists on. The
    // tally, the ports and the identity keep their defaults and must read back as such.
    line::RunEndRecord bare;
    bare.time = "2026-03-01T15:00:00Z";
    bare.stoppedBy = line::StopReason::Signal;
    return {RunStart(), failed,        passed,   noChip, interrupted,
            running,    PortStopped(), RunEnd(), bare};
}

TEST(LogReader, WhatTheWriterWroteReadsBackAsItWas) {
    for (const line::LogRecord& record : EveryKind()) {
        const std::string written = line::ToJsonLine(record);
        SCOPED_TRACE(written);
        const LogLine l = ReadLogLine(written);
        // Without a record there is nothing to compare, so the test ends here and gives the
        // reader's reason.
        ASSERT_EQ(l.kind, LogLine::Kind::Record) << l.problem;
        // On a failure the record read is shown as a log line, next to the written line from the
        // trace, so the field that differs can be found by eye.
        EXPECT_TRUE(l.record == record) << line::ToJsonLine(l.record);
        EXPECT_EQ(line::EventOf(l.record), line::EventOf(record));
    }
}

// An empty socket names no fuse at fault, whatever an older log gave it.
TEST(LogReader, AnEmptySocketOfAnOlderLogNamesNoFuse) {
    line::ChipRecord noChip = FailedChip();
    noChip.outcome = ChipOutcome::NoChip;
    noChip.verdict = Verdict::NoChip;
    // Zero is a real fuse number, so a range check alone would let it through. It is the outcome,
    // an empty socket, that makes the reader put -1 in its place.
    noChip.fuseAtFault = 0;
    const LogLine l = ReadLogLine(line::ToJsonLine(noChip));
    ASSERT_EQ(l.kind, LogLine::Kind::Record) << l.problem;
    EXPECT_EQ(ChipOf(l).fuseAtFault, -1);
    // Only the fuse at fault is dropped; the list of differing fuses stays as it was logged.
    EXPECT_EQ(ChipOf(l).differingFuses, noChip.differingFuses);
}

// Records of the first logs: no event, no outcome, no run id. The outcome follows from the result
// and the verdict; a blank check that found every fuse it looks at programmed is an empty socket
// (KT5510F's blank check looks at 286 fuses).
TEST(LogReader, RecordsWithoutAnOutcomeGetItFromTheirResult) {
    struct Case {
        // A piece of JSON put in after the "file" field below, so it has no comma at either end.
        const char* fields;
        // For a device failure at the blank step the count decides: 285 differing fuses are a
        // failed chip, 286 an empty socket, even with the verdict "cannot-be-corrected". For a
        // link failure the verdict decides: "not-judged" leaves the chip unjudged, while
        // "can-be-completed" means it was judged and makes it failed.
        ChipOutcome outcome;
        // An interruption and a lost link can both end as NotJudged; the exit code, 128 or more
        // for an interruption, still tells them apart.
        bool interrupted;
    } cases[] = {
        {R"("result":"ok")", ChipOutcome::Passed, false},
        {R"("result":"device-failure","failed_step":"verify","verdict":"can-be-completed","differing_fuses":[30])",
         ChipOutcome::Failed, false},
        {R"("result":"device-failure","failed_step":"blank","difference_count":285)",
         ChipOutcome::Failed, false},
        {R"("result":"device-failure","failed_step":"blank","difference_count":286,"verdict":"cannot-be-corrected")",
         ChipOutcome::NoChip, false},
        {R"("result":"link-failure","failed_step":"program","verdict":"not-judged")",
         ChipOutcome::NotJudged, false},
        {R"("result":"link-failure","failed_step":"program","verdict":"can-be-completed")",
         ChipOutcome::Failed, false},
        {R"("result":"interrupted","failed_step":"program")", ChipOutcome::NotJudged, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // There is no "event" here. The line is taken for a chip record because it has both "chip"
        // and "result"; with one of them missing it would count as not ours.
        const std::string text =
            std::string(R"({"time":"2026-12-15T08:30:00+00:00","chip":9,"port":"P2",)") +
            R"("type":"KT5510F","file":"/maps/b",)" + c.fields + "}";
        const LogLine l = ReadLogLine(text);
        ASSERT_EQ(l.kind, LogLine::Kind::Record) << l.problem;
        EXPECT_EQ(ChipOf(l).outcome, c.outcome);
        EXPECT_EQ(ChipOf(l).exitCode >= 128, c.interrupted);
        EXPECT_TRUE(ChipOf(l).id.runId.empty());
    }
}

// A chip record with each field as the writer writes it, for the hostile table to spoil one at a
// time.
std::string GoodChip() {
    // Taken from the writer, not typed out, so the texts searched for below depend on the writer's
    // spacing, field order and number format.
    return line::ToJsonLine(FailedChip());
}

// Changes the first place where the text occurs. If it occurs nowhere, the expectation fails and
// names it; otherwise an unspoiled line would go on and fail later with a misleading result.
std::string Replaced(const std::string& text, const std::string& what, const std::string& with) {
    std::string out = text;
    const size_t at = out.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    // std::string::replace throws for a position past the end, and npos is one. Skipping it lets
    // the remaining cases run.
    if (at != std::string::npos) out.replace(at, what.size(), with);
    return out;
}

TEST(LogReader, ALineThatIsNoWholeRecordIsDamagedWithTheReason) {
    const std::string good = GoodChip();
    // If the unspoiled line were damaged itself, the spoiled ones could be refused for a reason
    // that has nothing to do with their change.
    ASSERT_EQ(ReadLogLine(good).kind, LogLine::Kind::Record);
    std::string manyFuses = "[";
    // Numbers 0 to 883 and then 0 again: 885 entries, each a real fuse of KT5530A. Only the length
    // of the list is wrong, so the reason must be the length and not a bad fuse.
    for (int f = 0; f < 885; ++f) manyFuses += (f ? "," : "") + std::to_string(f % 884);
    manyFuses += "]";
    struct Case {
        std::string line;
        // Compared as a whole, so the wording is fixed here too. A field set to null gives the
        // same reason as one left out, and an overlong type name is quoted cut short, ending in
        // dots.
        const char* problem;
    } cases[] = {
        {"{\"event\":\"chip\"", "not a record"},
        {"[1,2,3]", "not a record"},
        {"clock.jed", "not a record"},
        {good + "x", "not a record"},
        {Replaced(good, R"("file":"/maps/clock.jed")", R"("file":)"), "not a record"},  // no value
        {Replaced(good, R"("result":"device-failure")", R"("result":"OK")"),
         "unknown result \"OK\""},
        {Replaced(good, R"("result":"device-failure",)", ""), "no \"result\""},
        {Replaced(good, R"("result":"device-failure")", R"("result":null)"), "no \"result\""},
        {Replaced(good, R"("result":"device-failure")", R"("result":2)"),
         "\"result\" is not a text"},
        {Replaced(good, R"("chip":12,)", ""), "no \"chip\""},
        {Replaced(good, R"("chip":12)", R"("chip":-12)"), "\"chip\" is negative"},
        {Replaced(good, R"("chip":12)", R"("chip":12.5)"), "\"chip\" is not a whole number"},
        {Replaced(good, R"("type":"KT5530A",)", ""), "no \"type\""},
        {Replaced(good, R"("type":"KT5530A")", R"("type":"KT9999")"),
         "its type \"KT9999\" is not in the catalogue"},
        {Replaced(good, R"([29,40,883])", "[-1,99999]"),
         "\"differing_fuses\" holds something that is no fuse of KT5530A"},
        {Replaced(good, R"([29,40,883])", "[29,884]"),
         "\"differing_fuses\" holds something that is no fuse of KT5530A"},
        {Replaced(good, R"([29,40,883])", "[29,\"40\"]"),
         "\"differing_fuses\" holds something that is no fuse of KT5530A"},
        {Replaced(good, R"([29,40,883])", manyFuses),
         "\"differing_fuses\" lists more fuses than KT5530A has"},
        {Replaced(good, R"([29,40,883])", "{}"), "\"differing_fuses\" is not a list"},
        {Replaced(good, R"("fuse_at_fault":29)", R"("fuse_at_fault":884)"),
         "fuse 884 is not one of KT5530A's"},
        {Replaced(good, R"("fuse_at_fault":29)", R"("fuse_at_fault":-1)"),
         "\"fuse_at_fault\" is negative"},
        {Replaced(good, R"("difference_count":3)", R"("difference_count":885)"),
         "it counts more differing fuses than KT5530A has"},
        {Replaced(good, R"("outcome":"failed")", R"("outcome":"bad")"), "unknown outcome \"bad\""},
        {Replaced(good, R"("outcome":"failed")", R"("outcome":"passed")"),
         "the outcome \"passed\" contradicts the result \"device-failure\""},
        {Replaced(good, R"("verdict":"cannot-be-corrected")", R"("verdict":"fine")"),
         "unknown verdict \"fine\""},
        {Replaced(good, R"("failed_step":"verify")", R"("failed_step":"erase")"),
         "unknown step \"erase\""},
        {Replaced(good, R"("checksum":"096F")", R"("checksum":"96F")"),
         "\"checksum\" is no checksum"},
        {Replaced(good, R"("checksum":"096F")", R"("checksum":"096g")"),
         "\"checksum\" is no checksum"},
        {Replaced(good, R"("seconds":2.25)", R"("seconds":-1)"), "\"seconds\" is negative"},
        {Replaced(good, R"("seconds":2.25)", R"("seconds":"2")"), "\"seconds\" is not a number"},
        {Replaced(good, R"("blank":0.25)", R"("erase":0.25)"),
         "\"step_seconds\" names an unknown step \"erase\""},
        {Replaced(good, R"("blank":0.25)", R"("blank":-0.25)"), "\"step_seconds\" is negative"},
        {Replaced(good, R"("blank":0.25)", R"("verify":0.25)"),
         "\"step_seconds\" names a step twice"},
        {Replaced(good, R"("partly_programmed":true)", R"("partly_programmed":1)"),
         "\"partly_programmed\" is not true or false"},
        {Replaced(good, R"("time":"2026-03-01T14:03:22+01:00")", R"("time":"yesterday")"),
         "\"time\" \"yesterday\" is no ISO 8601 time with its offset"},
        {Replaced(good, R"("time":"2026-03-01T14:03:22+01:00")",
                  R"("time":"2026-02-30T14:03:22+01:00")"),
         "\"time\" \"2026-02-30T14:03:22+01:00\" is no ISO 8601 time with its offset"},
        {Replaced(good, R"("time":"2026-03-01T14:03:22+01:00")", R"("time":"2026-03-01T14:03:22")"),
         "\"time\" \"2026-03-01T14:03:22\" is no ISO 8601 time with its offset"},
        {Replaced(good, R"("chip":12,)", R"("chip":12,"chip":13,)"), "\"chip\" is given twice"},
        {Replaced(good, R"("result":"device-failure")",
                  R"("result":"device-failure","result":"ok")"),
         "\"result\" is given twice"},
        {Replaced(good, R"("event":"chip")", R"("event":"chip-removed")"),
         "unknown event \"chip-removed\""},
        {Replaced(good, R"("event":"chip")", R"("event":7)"), "\"event\" is not a text"},
        {Replaced(good, R"("type":"KT5530A")", "\"type\":\"" + std::string(100, 'K') + "\""),
         "its type \"KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK...\" is not in the catalogue"},
        {R"({"event":"run-start","time":"2026-03-01T14:00:00+01:00","ports":["/dev/ttyUSB0",3]})",
         "\"ports\" holds something that is no port"},
        {R"({"event":"run-end","time":"2026-03-01T14:00:00+01:00"})", "no \"stopped_by\""},
        {R"({"event":"run-end","time":"2026-03-01T14:00:00+01:00","stopped_by":"boredom"})",
         "unknown reason to stop \"boredom\""},
        {R"({"event":"run-end","time":"2026-03-01T14:00:00+01:00","stopped_by":"q","tally":{"passed":-3}})",
         "\"passed\" is negative"},
        {R"({"event":"run-start"})", "no \"time\""},
        {R"({"event":"port","time":"2026-03-01T14:00:00+01:00","port":"P1","state":"asleep"})",
         "unknown port state \"asleep\""},
        {R"({"event":"port","time":"2026-03-01T14:00:00+01:00","port":"P1"})", "no \"state\""},
        {R"({"event":"port","time":"2026-03-01T14:00:00+01:00","state":"waiting"})", "no \"port\""},
        {R"({"event":"port","time":"2026-03-01T14:00:00+01:00","port":"P1","state":"stopped","stopped_by":"tired"})",
         "unknown reason to stop \"tired\""},
        {std::string(line::LOG_LINE_LIMIT + 1, ' ') + "{}", "longer than any record"},
    };
    // Kept for all cases on purpose: a damaged line must leave nothing behind in the reader that
    // changes the answer for the next one.
    line::LogReader reader;
    for (const Case& c : cases) {
        // Cut short because the last case is longer than LOG_LINE_LIMIT and would flood the
        // output.
        SCOPED_TRACE(c.line.substr(0, 200));
        // The free function and the long-lived reader have to agree on both the kind and the
        // reason.
        for (const LogLine& l : {ReadLogLine(c.line), reader.Read(c.line)}) {
            EXPECT_EQ(l.kind, LogLine::Kind::Damaged);
            EXPECT_EQ(l.problem, c.problem);
        }
    }
}

// A line without an event that lacks "chip" or "result" is passed over as something else's. With
// "event":"chip" the same gap is damage, as the table above shows, because the line has then said
// what it is.
TEST(LogReader, BlankLinesAndOtherObjectsAreSkippedWithoutAWord) {
    struct Case {
        const char* line;
        LogLine::Kind kind;
    } cases[] = {
        {"", LogLine::Kind::Blank},
        {" \t\r", LogLine::Kind::Blank},
        {R"({"chip":3})", LogLine::Kind::NotOurs},                  // no result: not a chip record
        {R"({"result":"ok","port":"x"})", LogLine::Kind::NotOurs},  // no chip
        {R"({"name":"a log of something else"})", LogLine::Kind::NotOurs},
        {R"({"event":"run-start","time":"2026-03-01T14:00:00Z","new_field":[1,{"a":2}]})",
         LogLine::Kind::Record},  // a field from a later version is passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReadLogLine(c.line).kind, c.kind) << ReadLogLine(c.line).problem;
    }
}

// Read where it lies in a buffer (what follows it may be anything) or copied: the same.
TEST(LogReader, ALineReadWhereItLiesOrScannedReadsAsACopyOfItDoes) {
    const std::string good = GoodChip();
    // Records of two kinds, damage in a value and in the syntax, a blank line and a foreign
    // object. The last entry lacks only its closing brace, and the bytes put after it in the
    // buffer begin with one: a reader that ran past the end would find the object closed.
    const std::vector<std::string> corpus = {
        good,
        Replaced(good, R"("result":"device-failure")", R"("result":"OK")"),
        "{\"event\":\"chip\"",
        R"({"event":"run-start","time":"2026-03-01T14:00:00Z"})",
        "  ",
        R"({"a":1})",
        good.substr(0, good.size() - 1),
    };
    // Two readers, so that neither way of reading can lean on what the other left behind.
    line::LogReader padded, copied;
    for (const std::string& text : corpus) {
        SCOPED_TRACE(text);
        // The line, then bytes that would spoil it if they were read as part of it.
        const std::string buffer = text + "\n}]\"{x" + std::string(line::LOG_LINE_PADDING, '\0');
        // The view ends with the line itself. The bytes after it belong to the buffer, which
        // provides the LOG_LINE_PADDING and must stay alive and unchanged while the scanned chip
        // is in use.
        const std::string_view inPlace(buffer.data(), text.size());
        const LogLine a = padded.ReadPadded(inPlace);
        const LogLine b = copied.Read(text);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.problem, b.problem);
        EXPECT_EQ(a.record.index(), b.record.index());
        // Scanned, a chip record stays where it lies; it is the record Read gives.
        const line::ScannedLine scanned = padded.Scan(inPlace);
        EXPECT_EQ(scanned.kind, b.kind);
        EXPECT_EQ(scanned.problem, b.problem);
        const auto* chip = std::get_if<line::ChipRecord>(&b.record);
        // Scan hands out a chip for chip records alone; a run-start is a record too, but has none.
        // The kind is checked as well because a variant always holds some alternative, even when
        // the line was no record.
        ASSERT_EQ(scanned.chip != nullptr, b.kind == LogLine::Kind::Record && chip != nullptr);
        if (!scanned.chip) continue;
        // Compared through the lines they are written as, which covers every field that reaches
        // the log.
        EXPECT_EQ(line::ToJsonLine(*scanned.chip), line::ToJsonLine(*chip));
    }
}

// A catalogue of the caller's with a seventh type: its records read, and its fuses are its own.
TEST(LogReader, TheTypesAreTheCataloguesGiven) {
    const Catalogue& seven = CatalogueWithASeventhType();
    line::ChipRecord chip = FailedChip();
    chip.type = "KT5599Q (16 PIN)";
    // This type has 208 fuses, so 207 is its last. The difference count stays at 3 with only two
    // fuses listed, and the record is still accepted: the two need not agree.
    chip.differingFuses = {29, 207};
    EXPECT_EQ(ReadLogLine(line::ToJsonLine(chip), seven).kind, LogLine::Kind::Record);
    // Without a catalogue given, the built-in one is used, and the seventh type is unknown to it.
    EXPECT_EQ(ReadLogLine(line::ToJsonLine(chip)).problem,
              "its type \"KT5599Q (16 PIN)\" is not in the catalogue");
    // One past the last fuse, and refused with the type's own name in the reason, though KT5530A
    // would have a fuse of that number.
    chip.differingFuses = {208};
    EXPECT_EQ(ReadLogLine(line::ToJsonLine(chip), seven).problem,
              "\"differing_fuses\" holds something that is no fuse of KT5599Q (16 PIN)");
    EXPECT_EQ(line::TypeFuseCount("KT5599Q (16 PIN)", seven), 208);
}

TEST(LogReader, CheckFusesNamesWhatDoesNotFitTheType) {
    line::ChipRecord chip = FailedChip();
    // The second argument is the number of fuses the type has, so it can be varied here without
    // touching a catalogue.
    EXPECT_EQ(line::CheckFuses(chip, 884), "");
    // With 883 fuses the last is 882. Fuses 29 and 40 still fit, and 883 is the first that does
    // not.
    EXPECT_EQ(line::CheckFuses(chip, 883), "fuse 883 is not one of KT5530A's");
    // Three fuses are listed for a type of two. Fuse 29 would not fit either, but the length of
    // the list is the reason given.
    EXPECT_EQ(line::CheckFuses(chip, 2), "it lists more differing fuses than KT5530A has");
    // A count of 0 means an unknown type, which is what TypeFuseCount returns for a name it does
    // not find.
    EXPECT_EQ(line::CheckFuses(chip, 0), "its type \"KT5530A\" is not in the catalogue");
    EXPECT_EQ(line::TypeFuseCount("KT5530A"), 884);
    // All the fuses of the type, more than the 286 its blank check looks at.
    EXPECT_EQ(line::TypeFuseCount("KT5510F"), 336);
    // Names are matched with their case, so a lower-case name is unknown.
    EXPECT_EQ(line::TypeFuseCount("kt5530a"), 0);
}

TEST(LogTime, TimesWithTheirOffsetAreInstantsAndLocalDays) {
    struct Case {
        const char* text;
        bool valid;
        // Year, month and day in one number, taken from the date as written and not from UTC:
        // 2026-03-01 gives 20260301.
        int dayNumber;
        // Seconds since the start of 1970 in UTC, with the offset taken off. 00:30 at +01:00 on 1
        // March and 23:30Z on 28 February are both 1772321400, yet fall on different days. At
        // -05:30, 12:00:00.25 becomes 17:30:00.25 and keeps its fraction.
        double utc;
    } cases[] = {
        {"1970-01-01T00:00:00Z", true, 19700101, 0},
        {"1970-01-01T01:00:00+01:00", true, 19700101, 0},
        {"2026-03-01T00:30:00+01:00", true, 20260301, 1772321400},  // the day before in UTC
        {"2026-02-28T23:30:00Z", true, 20260228, 1772321400},
        {"2024-02-29T12:00:00.25-05:30", true, 20240229, 1709227800.25},
        {"2026-02-29T12:00:00Z", false, 0, 0},
        {"2026-03-01 14:00:00Z", false, 0, 0},
        {"2026-03-01T14:00:00", false, 0, 0},
        {"2026-03-01T24:00:00Z", false, 0, 0},
        {"2026-03-01T14:00:00+0100", false, 0, 0},
        {"2026-03-01T14:00:00Zx", false, 0, 0},
        {"2026-3-01T14:00:00Z", false, 0, 0},
        {"0000-03-01T14:00:00Z", false, 0, 0},  // no year of the calendar
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<line::LogTime> t = line::ParseLogTime(c.text);
        ASSERT_EQ(t.has_value(), c.valid);
        // A refused text has no value to look at; the zeros in its row are only fillers.
        if (!t) continue;
        EXPECT_EQ(t->DayNumber(), c.dayNumber);
        EXPECT_DOUBLE_EQ(t->utcSeconds, c.utc);
    }
}

}  // namespace
