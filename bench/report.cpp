// `report` over a large log of the logged shape, beside a plain Python json.loads pass over the
// same file in the same run: wall time, CPU and peak memory of each, and the ratio of their
// times (goal: report in at most 0.2 of Python's time). The log is written with the records'
// own writer: runs of 500 chips on four ports of two stations, 90 % passed, 6 % failed with a
// few differing fuses, 2 % empty sockets, 2 % not judged. Then, in this process, the CPU time of
// the lines alone, read as records, and counted.
//   bench_report [RECORDS [LOG [ROUNDS]]]   (default 1000000 records, 3 rounds; LOG: where the
//   log is written and kept)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "line/log_lines.h"
#include "line/log_reader.h"
#include "line/records.h"
#include "line/yield.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string TimeText(long second) {
    const long day = second / 86400, s = second % 86400;
    char text[40];
    std::snprintf(text, sizeof text, "2026-03-%02ldT%02ld:%02ld:%02ld+01:00", 1 + day % 28,
                  s / 3600, s / 60 % 60, s % 60);
    return text;
}

// The log: `records` chip records with their runs' starts and ends. Returns the lines written.
long WriteLog(const std::string& path, long records) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return 0;
    std::mt19937 random(42);
    std::uniform_real_distribution<double> jitter(0.9, 1.2);
    const char* stations[] = {"line-A", "line-B"};
    const char* ports[] = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"};
    const char* operators[] = {"ann", "bob", "carla"};
    constexpr long RUN = 500;
    long lines = 0, second = 8 * 3600;
    for (long first = 0; first < records; first += RUN) {
        const long run = first / RUN;
        line::RunIdentity id;
        char runId[40];
        std::snprintf(runId, sizeof runId, "%032lx", 0x5eed0000L + run);
        id.runId = runId;
        id.station = stations[run % 2];
        id.operatorName = operators[run % 3];
        id.lot = "L" + std::to_string(40 + run / 20);
        line::RunStartRecord start;
        start.id = id;
        start.time = TimeText(second);
        start.file = "/srv/maps/clock-generator-rev-c.jed";
        start.fileSha256 = "88d39f4989440c1e4be0b2b1e5e3f4a6f1d2c3b4a5968778695a4b3c2d1e0f9a";
        start.checksum = 0x096F;
        start.type = "KT5530A";
        start.ports.assign(std::begin(ports), std::end(ports));
        start.rate = 57600;
        start.programVersion = "2.4.0";
        std::fprintf(out, "%s\n", line::ToJsonLine(start).c_str());
        ++lines;
        for (long n = 0; n < RUN && first + n < records; ++n) {
            line::ChipRecord chip;
            chip.id = id;
            chip.id.sequence = n + 1;
            chip.chip = n + 1;
            chip.port = ports[n % 4];
            chip.type = start.type;
            chip.file = start.file;
            chip.fileSha256 = start.fileSha256;
            chip.checksum = start.checksum;
            chip.driverVersion = "V2.40";
            chip.programVersion = "2.4.0";
            const long roll = static_cast<long>(random() % 100);
            chip.stepSeconds = {{StepKind::Blank, 0.21 * jitter(random)}};
            if (roll < 90) {
                chip.outcome = ChipOutcome::Passed;
                chip.stepSeconds.emplace_back(StepKind::Program, 1.52 * jitter(random));
                chip.stepSeconds.emplace_back(StepKind::Verify, 0.6 * jitter(random));
                chip.readbackChecksum = start.checksum;
            } else if (roll < 96) {
                chip.outcome = ChipOutcome::Failed;
                chip.exitCode = 2;
                chip.failedStep = StepKind::Verify;
                chip.stepSeconds.emplace_back(StepKind::Program, 1.52 * jitter(random));
                chip.stepSeconds.emplace_back(StepKind::Verify, 0.6 * jitter(random));
                chip.verdict = roll % 2 ? Verdict::CanBeCompleted : Verdict::CannotBeCorrected;
                chip.correctable = roll % 2 == 1;
                for (long f = 0; f <= roll % 3; ++f)
                    chip.differingFuses.push_back(static_cast<uint16_t>(random() % 884));
                chip.fuseAtFault = chip.differingFuses.front();
                chip.differenceCount = static_cast<long>(chip.differingFuses.size());
                chip.message = "Verify error !";
            } else if (roll < 98) {
                chip.outcome = ChipOutcome::NoChip;
                chip.exitCode = 2;
                chip.failedStep = StepKind::Blank;
                chip.verdict = Verdict::NoChip;
                chip.fuseAtFault = 0;
                chip.message = "no chip in the socket, or no contact";
            } else {
                chip.outcome = ChipOutcome::NotJudged;
                chip.exitCode = 1;
                chip.failedStep = StepKind::Program;
                chip.stepSeconds.emplace_back(StepKind::Program, 0.4 * jitter(random));
                chip.message = "Programmer did not answer - the chip was not judged";
            }
            for (const auto& [step, seconds] : chip.stepSeconds) chip.seconds += seconds;
            second += n % 4 == 3 ? 4 : 0;  // four ports at once, then the operator's hands
            chip.time = TimeText(second);
            std::fprintf(out, "%s\n", line::ToJsonLine(chip).c_str());
            ++lines;
        }
        line::RunEndRecord end;
        end.id = id;
        end.id.sequence = RUN + 1;
        end.time = TimeText(second);
        end.stoppedBy = line::StopReason::Count;
        std::fprintf(out, "%s\n", line::ToJsonLine(end).c_str());
        ++lines;
        second += 600;
    }
    std::fclose(out);
    return lines;
}

void Row(const char* what, const EndedCommand& e, long records) {
    std::printf("%-34s %7.2f s wall %7.2f s CPU %7.2f us/record %8.1f MB peak  exit %d\n", what,
                e.wallS, e.cpuS, 1e6 * e.wallS / static_cast<double>(records),
                static_cast<double>(e.peakKiB) / 1024, e.exitCode);
    if (e.exitCode != 0) std::printf("%s\n", e.output.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    TempDir dir;
    const std::string log = argc > 2 ? std::string(argv[2]) : dir.File("chips.jsonl");
    auto start = Clock::now();
    const long lines = WriteLog(log, records);
    std::printf(
        "%ld chip records (%ld lines, %.0f MB) written with the records' writer in %.1f s\n\n",
        records, lines, static_cast<double>(std::filesystem::file_size(log)) / 1e6,
        SecondsSince(start));

    // The file is read once before each is timed, so that both find it in the page cache.
    if (FILE* warm = std::fopen(log.c_str(), "r")) {
        std::vector<char> chunk(1 << 20);
        while (std::fread(chunk.data(), 1, chunk.size(), warm) > 0) {
        }
        std::fclose(warm);
    }
    // Taken in turns, several rounds, each the fastest of its rounds: on a machine busy with
    // other work a round that waited for the processor says little about the program.
    struct Measured {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        EndedCommand best;
    } measured[] = {
        {"python3 json.loads, every line",
         "/usr/bin/python3",
         {"-c", "import json, sys\nfor line in open(sys.argv[1], 'rb'):\n    json.loads(line)",
          log},
         {}},
        {"report (by type)", BenchCli(), {"report", log}, {}},
        {"report --by station,port", BenchCli(), {"report", log, "--by", "station,port"}, {}},
        {"report --by run,port --csv",
         BenchCli(),
         {"report", log, "--by", "run,port", "--csv"},
         {}},
    };
    for (int round = 0; round < rounds; ++round)
        for (Measured& m : measured) {
            const EndedCommand e = WaitFor(StartProgram(m.program, m.args));
            if (round == 0 || e.exitCode != 0 || e.wallS < m.best.wallS) m.best = e;
        }
    std::printf("the fastest of %d rounds:\n", rounds);
    for (const Measured& m : measured) Row(m.what, m.best, records);
    const EndedCommand& python = measured[0].best;
    for (int i = 1; i <= 2; ++i)
        std::printf("%s / python3: %.3f of its wall time, %.3f of its CPU time\n", measured[i].what,
                    measured[i].best.wallS / python.wallS, measured[i].best.cpuS / python.cpuS);
    std::printf("goal: at most 0.2\n\n");

    // In this process: the lines alone, then read as records, then counted as report counts
    // them; CPU time, so that the machine's other work counts less.
    const char* phases[] = {"lines alone (LogLines)", "and read (LogReader::Scan)",
                            "and counted (YieldCount, by station and port)"};
    for (int phase = 0; phase < 3; ++phase) {
        const double cpu = CpuSeconds();
        line::LogLines in;
        line::LogReader reader;
        line::YieldCount count(line::GroupKeys({line::GroupKey::Port}), {});
        long read = 0;
        if (in.Open(log) != 0) break;
        while (in.Next()) {
            if (phase == 0) continue;
            const line::ScannedLine l = reader.Scan(in.Text());
            read += l.kind == line::LogLine::Kind::Record;
            if (phase == 2 && l.chip) count.Take(*l.chip);
        }
        const line::YieldReport report = count.Finish();
        const double seconds = CpuSeconds() - cpu;
        std::printf("%-46s %6.2f s CPU %6.2f us a line (%ld records, %ld chips counted)\n",
                    phases[phase], seconds, 1e6 * seconds / static_cast<double>(lines), read,
                    report.records);
    }
    return 0;
}
