/*
 * Builds a repeatable set of log records for a production run and plays it through a log and a
 * sink. RehearsalRecords works from the plan alone: a chip's number decides its outcome, and the
 * times are computed rather than read from a clock, so equal plans give equal records. Play and
 * JsonLines take that vector in order, both turning a record into its line by visiting the variant
 * with line::ToJsonLine.
 */
#include "support/line_rehearsal.h"

#include <cstdio>
#include <stdexcept>

#include "line/log_file.h"

// The first match wins: chip 38 is 3 mod 7 and also 5 mod 11, and counts as Failed. In the default
// plan's 24 chips, 3, 10, 17 and 24 fail, 5 and 16 are NoChip, 6 and 19 are NotJudged, and the
// other 16 pass.
ChipOutcome RehearsalOutcome(long chip) {
    if (chip % 7 == 3) return ChipOutcome::Failed;
    if (chip % 11 == 5) return ChipOutcome::NoChip;
    if (chip % 13 == 6) return ChipOutcome::NotJudged;
    return ChipOutcome::Passed;
}

namespace {

// Carries the seconds into minutes and hours: second 3725 with hour 8 gives T09:02:05+01:00. The
// day does not advance, so a plan has to end before midnight.
std::string TimeAt(const RehearsalPlan& plan, long second) {
    char text[64];
    std::snprintf(text, sizeof text, "%sT%02ld:%02ld:%02ld+01:00", plan.day.c_str(),
                  plan.hour + second / 3600, second / 60 % 60, second % 60);
    return text;
}

line::RunIdentity Id(const RehearsalPlan& plan, long sequence) {
    line::RunIdentity id;
    id.runId = plan.runId;
    id.sequence = sequence;
    id.station = plan.station;
    id.operatorName = plan.operatorName;
    id.lot = plan.lot;
    return id;
}

}  // namespace

std::vector<line::LogRecord> RehearsalRecords(const RehearsalPlan& plan) {
    std::vector<line::LogRecord> records;
    const std::string file = "/srv/maps/clock.jed";
    const std::string sha = "88d39f498944c0f2a1b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f70819";
    line::RunStartRecord start;
    start.id = Id(plan, 0);
    start.time = TimeAt(plan, 0);
    start.file = file;
    start.fileSha256 = sha;
    start.checksum = 0x096F;
    start.type = plan.type;
    start.ports = plan.ports;
    start.rate = 57600;
    start.programVersion = "2.4.0";
    records.push_back(start);

    line::RunEndRecord end;
    std::vector<line::Tally> tallies(plan.ports.size());
    // Numbered across the ports: with four of them, the second round begins at chip 5. The number
    // is also the record's sequence, 0 being taken by the start record.
    long chip = 0;
    for (int round = 0; round < plan.rounds; ++round) {
        for (size_t p = 0; p < plan.ports.size(); ++p) {
            line::ChipRecord c;
            c.chip = ++chip;
            c.id = Id(plan, c.chip);
            // Ports follow each other by a second within a round: index 2 in round 1 is at second
            // 20 + 5 + 2 = 27.
            c.time = TimeAt(plan, 20L * round + 5 + static_cast<long>(p));
            c.port = plan.ports[p];
            c.type = plan.type;
            c.file = file;
            c.fileSha256 = sha;
            c.checksum = 0x096F;
            c.outcome = RehearsalOutcome(c.chip);
            c.driverVersion = "V2.40";
            c.programVersion = "2.4.0";
            // Chip 3 gets 1.28 s for the blank check and 6.5 s for programming. The cases below
            // add the verify step or cut the list short.
            c.stepSeconds = {{StepKind::Blank, 1.25 + 0.01 * static_cast<double>(c.chip % 5)},
                             {StepKind::Program, 6.5 + 0.125 * static_cast<double>(c.chip % 3)}};
            switch (c.outcome) {
                case ChipOutcome::Passed:
                    c.exitCode = 0;
                    c.readbackChecksum = 0x096F;
                    c.stepSeconds.emplace_back(StepKind::Verify, 2.0625);
                    break;
                case ChipOutcome::Failed:
                    c.exitCode = 2;
                    c.failedStep = StepKind::Verify;
                    c.fuseAtFault = 30;
                    c.correctable = true;
                    c.differenceCount = 2;
                    // The second fuse follows the port's index, so chip 3 of the default plan
                    // (index 2) differs at 30 and 42. The count above must match this list's
                    // length.
                    c.differingFuses = {30, static_cast<uint16_t>(40 + p)};
                    c.verdict = Verdict::CanBeCompleted;
                    c.readbackChecksum = 0x0931;
                    c.stepSeconds.emplace_back(StepKind::Verify, 2.0625);
                    c.message = "the chip differs from the map at fuse 030";
                    break;
                case ChipOutcome::NoChip:
                    c.exitCode = 2;
                    c.failedStep = StepKind::Blank;
                    c.correctable = false;
                    c.differenceCount = 3;
                    c.differingFuses = {0, 1, 2};
                    c.verdict = Verdict::NoChip;
                    // Drops the programming step, as this chip's run ends at the blank check.
                    c.stepSeconds.resize(1);
                    c.message = "no chip in the socket, or no contact: check the socket";
                    break;
                case ChipOutcome::NotJudged:
                    c.exitCode = 1;
                    c.failedStep = StepKind::Program;
                    c.partlyProgrammed = true;
                    c.message = "the programmer did not answer";
                    break;
            }
            // Summed after the switch, which may have changed the steps: chip 3 comes to 1.28 +
            // 6.5 + 2.0625 = 9.8425 s.
            c.seconds = 0;
            for (const auto& step : c.stepSeconds) c.seconds += step.second;
            tallies[p].Count(c.outcome);
            end.tally.Count(c.outcome);
            records.push_back(c);
        }
    }
    // One past the last chip, so the sequence has no gap: 24 chips give 25.
    end.id = Id(plan, chip + 1);
    end.time = TimeAt(plan, 20L * plan.rounds + 5);
    end.stoppedBy = line::StopReason::Count;
    for (size_t p = 0; p < plan.ports.size(); ++p)
        end.ports.push_back({plan.ports[p], tallies[p], line::StopReason::Count});
    end.seconds = 20.0 * plan.rounds;
    records.push_back(end);
    return records;
}

std::vector<std::string> Play(const std::vector<line::LogRecord>& records,
                              const std::string& logPath, line::RecordSink* sink) {
    line::LogFile log;
    bool ended = false;
    if (!logPath.empty() && log.Open(logPath, ended) != 0)
        throw std::runtime_error("cannot open the log " + logPath);
    std::vector<std::string> said;
    for (const line::LogRecord& record : records) {
        // The append comes first and throws on failure, so the sink is not handed a record that
        // the log refused.
        if (log.IsOpen() &&
            log.Append(std::visit([](const auto& r) { return line::ToJsonLine(r); }, record)) != 0)
            throw std::runtime_error("cannot write the log " + logPath);
        if (!sink) continue;
        const std::string news = sink->Take(record);
        if (!news.empty()) said.push_back(news);
    }
    return said;
}

std::vector<std::string> JsonLines(const std::vector<line::LogRecord>& records) {
    std::vector<std::string> lines;
    for (const line::LogRecord& record : records)
        lines.push_back(std::visit([](const auto& r) { return line::ToJsonLine(r); }, record));
    return lines;
}
