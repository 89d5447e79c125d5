// The report's figures from chip records: the groups and their order, a port kept with its
// station, yield over judged chips with empty sockets and chips not judged beside it, the running
// time from the runs' spans, the quantiles of the durations, the fuses at fault of failed chips
// alone, and the range of times.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "line/record_keys.h"
#include "line/yield.h"

namespace {

using line::GroupKey;

struct Chip {
    const char* station;
    const char* port;
    const char* time;
    ChipOutcome outcome;
    const char* run = "";
    double seconds = 0;
    std::vector<uint16_t> fuses = {};
    long fuseAtFault = -1;
};

line::ChipRecord Record(const Chip& c) {
    line::ChipRecord r;
    r.id.station = c.station;
    r.id.runId = c.run;
    r.port = c.port;
    r.time = c.time;
    r.type = "KT5510F";
    r.file = "/maps/clock.jed";
    r.fileSha256 = "88d3";
    r.outcome = c.outcome;
    r.exitCode = c.outcome == ChipOutcome::Passed ? 0 : c.outcome == ChipOutcome::NotJudged ? 1 : 2;
    if (c.outcome == ChipOutcome::Failed) {
        r.failedStep = StepKind::Verify;
        r.verdict = Verdict::CanBeCompleted;
    }
    r.seconds = c.seconds;
    r.differingFuses = c.fuses;
    r.fuseAtFault = c.fuseAtFault;
    return r;
}

line::YieldReport Report(const std::vector<Chip>& chips, std::vector<GroupKey> by,
                         line::ReportRange range = {}) {
    line::YieldCount count(line::GroupKeys(by), range);
    for (const Chip& c : chips) count.Take(Record(c));
    return count.Finish();
}

TEST(Yield, GroupKeysKeepAPortWithItsStation) {
    using K = std::vector<GroupKey>;
    EXPECT_EQ(line::GroupKeys({}), K{GroupKey::Type});
    EXPECT_EQ(line::GroupKeys({GroupKey::Port}), (K{GroupKey::Station, GroupKey::Port}));
    EXPECT_EQ(line::GroupKeys({GroupKey::Day, GroupKey::Port}),
              (K{GroupKey::Day, GroupKey::Station, GroupKey::Port}));
    EXPECT_EQ(line::GroupKeys({GroupKey::Port, GroupKey::Station}),
              (K{GroupKey::Port, GroupKey::Station}));
    EXPECT_EQ(line::GroupKeys({GroupKey::Lot, GroupKey::Lot}), K{GroupKey::Lot});
    for (GroupKey k : line::AllGroupKeys())
        EXPECT_EQ(line::GroupKeyFromWord(line::GroupKeyWord(k)), k);
    EXPECT_FALSE(line::GroupKeyFromWord("Type"));
}

// Two stations with a COM2 each (the same device path on both) are two groups, in byte order.
TEST(Yield, TwoStationsPortsOfOneNameAreNeverOneGroup) {
    const line::YieldReport r = Report(
        {
            {"B", "/dev/ttyS1", "2026-03-01T10:00:00Z", ChipOutcome::Passed},
            {"A", "/dev/ttyS1", "2026-03-01T10:00:00Z", ChipOutcome::Failed},
            {"A", "/dev/ttyS1", "2026-03-01T10:01:00Z", ChipOutcome::Passed},
            {"a", "/dev/ttyS1", "2026-03-01T10:01:00Z", ChipOutcome::Passed},
        },
        {GroupKey::Port});
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(r.groups[0].key, (std::vector<std::string>{"A", "/dev/ttyS1"}));
    EXPECT_EQ(r.groups[0].figures.tally.Chips(), 2);
    EXPECT_EQ(r.groups[1].key, (std::vector<std::string>{"B", "/dev/ttyS1"}));
    EXPECT_EQ(r.groups[2].key, (std::vector<std::string>{"a", "/dev/ttyS1"}));
    EXPECT_EQ(r.all.tally.Chips(), 4);
}

// Keys are kept apart by their lengths: no two values can run together into one group.
TEST(Yield, ValuesThatWouldRunTogetherStayApart) {
    const line::YieldReport r = Report(
        {
            {"AB", "C", "2026-03-01T10:00:00Z", ChipOutcome::Passed},
            {"A", "BC", "2026-03-01T10:00:00Z", ChipOutcome::Passed},
        },
        {GroupKey::Station, GroupKey::Port});
    EXPECT_EQ(r.groups.size(), 2u);
}

TEST(Yield, YieldIsOverJudgedChipsWithEmptySocketsAndChipsNotJudgedBeside) {
    const char* t = "2026-03-01T10:00:00Z";
    const line::YieldReport r = Report(
        {
            {"A", "P1", t, ChipOutcome::Passed},
            {"A", "P1", t, ChipOutcome::Passed},
            {"A", "P1", t, ChipOutcome::Passed},
            {"A", "P1", t, ChipOutcome::Failed},
            {"A", "P1", t, ChipOutcome::NoChip},
            {"A", "P1", t, ChipOutcome::NoChip},
            {"A", "P1", t, ChipOutcome::NotJudged},
            {"A", "P2", t, ChipOutcome::NoChip},
        },
        {GroupKey::Port});
    const line::Figures& p1 = r.groups[0].figures;
    EXPECT_EQ(p1.tally.Chips(), 7);
    EXPECT_EQ(p1.tally.Judged(), 4);
    EXPECT_EQ(p1.tally.noChip, 2);
    EXPECT_EQ(p1.tally.notJudged, 1);
    EXPECT_DOUBLE_EQ(*p1.Yield(), 75.0);
    EXPECT_EQ(p1.failedSteps[static_cast<size_t>(StepKind::Verify)], 1);
    EXPECT_EQ(p1.verdicts[static_cast<size_t>(Verdict::CanBeCompleted)], 1);
    EXPECT_FALSE(r.groups[1].figures.Yield()) << "nothing judged on P2: no yield";
}

// The running time: for each run the span of the group's chips in it (a chip starts its seconds
// before its time), and a chip without a run its own seconds.
TEST(Yield, RunningTimeIsTheRunsSpansAndThroughputIsChipsPerHourOfIt) {
    const line::YieldReport r = Report(
        {
            {"A", "P1", "2026-03-01T10:00:00+01:00", ChipOutcome::Passed, "r1", 2},
            {"A", "P1", "2026-03-01T10:00:10+01:00", ChipOutcome::Passed, "r1", 3},
            {"A", "P1", "2026-03-01T09:00:05Z", ChipOutcome::Failed, "r1",
             1},  // out of order, in UTC
            {"A", "P1", "2026-03-01T12:00:00+01:00", ChipOutcome::Passed, "r2", 5},
            {"A", "P1", "2026-03-01T13:00:00+01:00", ChipOutcome::NoChip, "", 4},
            {"B", "P1", "2026-03-01T13:00:00+01:00", ChipOutcome::NoChip, "r1", 7},
        },
        {GroupKey::Port});
    // Station A: r1 from 09:59:58 to 10:00:10 local (12 s) + r2 5 s + 4 s without a run.
    EXPECT_DOUBLE_EQ(r.groups[0].figures.runningSeconds, 21);
    EXPECT_DOUBLE_EQ(*r.groups[0].figures.ChipsPerHour(), 5 * 3600 / 21.0);
    EXPECT_DOUBLE_EQ(r.groups[1].figures.runningSeconds, 7);
    // All chips: r1 now reaches to 13:00 (B's chip), from 09:59:58.
    EXPECT_DOUBLE_EQ(r.all.runningSeconds, 3 * 3600 + 2 + 5 + 4);
    const line::YieldReport none =
        Report({{"A", "P1", "2026-03-01T10:00:00Z", ChipOutcome::Passed}}, {});
    EXPECT_EQ(none.all.runningSeconds, 0);
    EXPECT_FALSE(none.all.ChipsPerHour());
}

TEST(Yield, DurationsAreKeptToOnePerCentAndTheirQuantilesByNearestRank) {
    EXPECT_EQ(line::Durations::BinOf(1.0), 0);
    EXPECT_EQ(line::Durations::BinOf(10.0), 100);
    EXPECT_EQ(line::Durations::BinOf(0.5), -31);
    EXPECT_EQ(line::Durations::BinOf(1e-9), -300);
    EXPECT_EQ(line::Durations::BinOf(1e9), 599);
    for (double s : {0.001, 0.0123, 0.25, 1.0, 2.41, 37.5, 999.0, 86400.0})
        EXPECT_NEAR(line::Durations::Middle(line::Durations::BinOf(s)) / s, 1.0, 0.0117) << s;

    line::Durations d;
    EXPECT_FALSE(d.Quantile(0.5));
    for (double s : {4.0, 1.0, 3.0, 2.0, 100.0, 0.0, -1.0}) d.Add(s);  // 0 and less: not known
    EXPECT_EQ(d.Count(), 5);
    auto near = [](std::optional<double> v, double expected) {
        return v && std::abs(*v / expected - 1) < 0.0117;
    };
    EXPECT_TRUE(near(d.Quantile(0.5), 3.0));     // the 3rd of 5
    EXPECT_TRUE(near(d.Quantile(0.95), 100.0));  // the 5th of 5
    EXPECT_TRUE(near(d.Quantile(0.4), 2.0));     // the 2nd: 0.4 * 5 is 2 exactly
    EXPECT_TRUE(near(d.Quantile(0.0), 1.0));     // the first at least
    // Counted by bin elsewhere (in SQL) and handed over: the same quantiles.
    line::Durations byBin;
    byBin.AddToBin(line::Durations::BinOf(1.0));
    byBin.AddToBin(line::Durations::BinOf(2.0));
    byBin.AddToBin(line::Durations::BinOf(3.0), 2);
    byBin.AddToBin(line::Durations::BinOf(4.0), 0);
    byBin.AddToBin(1000);  // past the last bin: the last
    EXPECT_EQ(byBin.Count(), 5);
    EXPECT_TRUE(near(byBin.Quantile(0.5), 3.0));
    EXPECT_EQ(byBin.Quantile(1.0), line::Durations::Middle(599));
    line::Durations one;
    one.Add(0.25);
    EXPECT_TRUE(near(one.Quantile(0.95), 0.25));
}

// Only failed chips shade fuses: an empty socket's every fuse and a chip not judged count nothing.
TEST(Yield, FusesAtFaultCountOnlyFailedChips) {
    const char* t = "2026-03-01T10:00:00Z";
    std::vector<uint16_t> everyFuse;
    for (uint16_t f = 0; f < 286; ++f) everyFuse.push_back(f);
    const line::YieldReport r = Report(
        {
            {"A", "P1", t, ChipOutcome::Failed, "", 0, {3, 3, 5}},
            {"A", "P1", t, ChipOutcome::Failed, "", 0, {5}},
            {"A", "P1", t, ChipOutcome::Failed, "", 0, {}, 7},   // no list: the fuse at fault
            {"A", "P1", t, ChipOutcome::Failed, "", 0, {8}, 9},  // a list: the fuse at fault is in
                                                                 // it
            {"A", "P1", t, ChipOutcome::NoChip, "", 0, everyFuse, 0},
            {"A", "P1", t, ChipOutcome::NotJudged, "", 0, {1}, 1},
        },
        {});
    ASSERT_EQ(r.types.size(), 1u);
    const line::TypeFaults& faults = r.types[0];
    EXPECT_EQ(faults.fuses.size(), 336u);
    using List = std::vector<std::pair<int, long>>;
    EXPECT_EQ(faults.MostOften(10), (List{{3, 2}, {5, 2}, {7, 1}, {8, 1}}));
    EXPECT_EQ(faults.MostOften(1), (List{{3, 2}}));
    EXPECT_EQ(faults.tally.noChip, 1);
}

TEST(Yield, TheRangeKeepsChipsByTheirDayOrTheirInstantBothEndsIncluded) {
    // Chip 1 is on 1 March at the station, 28 February in UTC.
    const std::vector<Chip> chips = {
        {"A", "P1", "2026-03-01T00:30:00+01:00", ChipOutcome::Passed},
        {"A", "P1", "2026-03-01T23:59:59+01:00", ChipOutcome::Passed},
        {"A", "P1", "2026-03-02T08:00:00+01:00", ChipOutcome::Passed},
        {"A", "P1", "2026-03-03T08:00:00+01:00", ChipOutcome::Passed},
    };
    auto bound = [](const char* text) {
        std::optional<line::TimeBound> b = line::ParseTimeBound(text);
        EXPECT_TRUE(b) << text;
        return b;
    };
    struct Case {
        const char* since;
        const char* until;
        long counted;
    } cases[] = {
        {"2026-03-01", "2026-03-01", 2},
        {"2026-03-02", nullptr, 2},
        {nullptr, "2026-02-28", 0},
        {"2026-02-28T23:30:00Z", "2026-02-28T23:30:00Z", 1},  // an instant, included
        {"2026-03-02T08:00+01:00", nullptr, 2},
        {"2026-03-02T07:00:00.5Z", "2026-03-03", 1},
        {"2026-03-03", "2026-03-01", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.since ? c.since : "-") + " " + (c.until ? c.until : "-"));
        line::ReportRange range;
        if (c.since) range.since = bound(c.since);
        if (c.until) range.until = bound(c.until);
        const line::YieldReport r = Report(chips, {}, range);
        EXPECT_EQ(r.records, c.counted);
        EXPECT_EQ(r.outside, 4 - c.counted);
        EXPECT_EQ(r.all.tally.Chips(), c.counted);
    }
    for (const char* wrong :
         {"2026-13-01", "yesterday", "2026-03-01T25:00", "2026-03-01T10", "2026-03-01 10:00"})
        EXPECT_FALSE(line::ParseTimeBound(wrong)) << wrong;
    // Without an offset: this machine's local time, a whole number of minutes from UTC.
    const std::optional<line::TimeBound> local = line::ParseTimeBound("2026-03-01T10:00");
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->wholeDay);
    EXPECT_EQ(std::fmod(local->utcSeconds, 60.0), 0.0);
}

// Grouped by file, a group is a file's bytes (its SHA-256); its name is the least of the names it
// was run under.
TEST(Yield, AFileIsItsBytesWithTheLeastOfItsNames) {
    line::YieldCount count(line::GroupKeys({GroupKey::File}), {});
    line::ChipRecord chip = Record({"A", "P1", "2026-03-01T10:00:00Z", ChipOutcome::Passed});
    chip.file = "/b/clock.jed";
    count.Take(chip);
    chip.file = "/a/clock.jed";
    count.Take(chip);
    chip.fileSha256.clear();  // a record of the first logs: the file is its name
    count.Take(chip);
    const line::YieldReport r = count.Finish();
    ASSERT_EQ(r.groups.size(), 2u);
    EXPECT_EQ(r.groups[0].key[0], "/a/clock.jed");
    EXPECT_EQ(r.groups[1].key[0], "88d3");
    EXPECT_EQ(r.groups[1].fileName, "/a/clock.jed");
    EXPECT_EQ(r.groups[1].figures.tally.Chips(), 2);
}

}  // namespace

namespace {

// Each record once, by its run id and sequence number, in whatever order the copies come; a
// record of the first logs (no run id) each time.
TEST(RecordKeys, EachRecordIsTakenOnceWhateverCopiesComeInWhateverOrder) {
    line::RecordKeys keys;
    auto take = [&](const char* run, long seq) {
        line::RunIdentity id;
        id.runId = run;
        id.sequence = seq;
        return keys.Take(id);
    };
    const long order[] = {0, 1, 2, 5, 4, 3, 9, 7, 8, 6};
    for (long seq : order) EXPECT_TRUE(take("a", seq)) << seq;
    for (long seq : order) EXPECT_FALSE(take("a", seq)) << seq;
    EXPECT_TRUE(take("b", 3));
    EXPECT_TRUE(take("a", 10));
    EXPECT_FALSE(take("b", 3));
    EXPECT_TRUE(take("", 0));
    EXPECT_TRUE(take("", 0));
    EXPECT_EQ(keys.Repeated(), 11);
}

}  // namespace
