/*
 * Counts chip records one at a time into groups, a total and fault counts per type, then hands
 * them over as one report. Take drops what lies outside the range, works out the duration bins,
 * finds the chip's group and counts the chip both there and in the total. Finish turns the
 * collected run spans into running seconds, moves the figures out and sorts them, so it comes
 * after the last Take. Durations survive only as counts per logarithmic bin, from which quantiles
 * are read. The remaining functions turn the words and times of a request into keys and bounds.
 */
#include "line/yield.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "line/log_reader.h"

namespace line {

namespace {

// GroupKeyFromWord searches this table, so a new key must be added here as well as in ValueOf and
// GroupKeyWord.
constexpr GroupKey GROUP_KEYS[] = {GroupKey::Type,    GroupKey::File, GroupKey::Job,
                                   GroupKey::Station, GroupKey::Port, GroupKey::Operator,
                                   GroupKey::Lot,     GroupKey::Day,  GroupKey::Run};

// BinOf and AddToBin both clamp to these, so one Durations never holds more than 900 counts.
constexpr int LOWEST_BIN = -300, HIGHEST_BIN = 599;

// The value a chip has for a key.
std::string_view ValueOf(const ChipRecord& chip, GroupKey key) {
    // The view returned owns nothing: Take copies the values into key_ and into the group's key.
    switch (key) {
        case GroupKey::Type:
            return chip.type;
        case GroupKey::File:
            return chip.fileSha256.empty() ? chip.file : chip.fileSha256;
        case GroupKey::Job:
            return chip.id.job;
        case GroupKey::Station:
            return chip.id.station;
        case GroupKey::Port:
            return chip.port;
        case GroupKey::Operator:
            return chip.id.operatorName;
        case GroupKey::Lot:
            return chip.id.lot;
        case GroupKey::Day:
            // The text is cut without being parsed, so a chip whose time ParseLogTime refuses
            // still gets a day; a shorter text is taken whole.
            return std::string_view(chip.time).substr(0, 10);
        case GroupKey::Run:
            return chip.id.runId;
    }
    return {};
}

}  // namespace

const char* GroupKeyWord(GroupKey key) {
    switch (key) {
        case GroupKey::Type:
            return "type";
        case GroupKey::File:
            return "file";
        case GroupKey::Job:
            return "job";
        case GroupKey::Station:
            return "station";
        case GroupKey::Port:
            return "port";
        case GroupKey::Operator:
            return "operator";
        case GroupKey::Lot:
            return "lot";
        case GroupKey::Day:
            return "day";
        case GroupKey::Run:
            return "run";
    }
    return "";
}

std::optional<GroupKey> GroupKeyFromWord(std::string_view word) {
    for (GroupKey k : GROUP_KEYS)
        if (word == GroupKeyWord(k)) return k;
    return std::nullopt;
}

std::vector<GroupKey> AllGroupKeys() {
    return {std::begin(GROUP_KEYS), std::end(GROUP_KEYS)};
}

std::vector<GroupKey> GroupKeys(const std::vector<GroupKey>& asked) {
    std::vector<GroupKey> keys;
    // Looked for in the whole request, not only before the port: port, station keeps that order,
    // while port, type, port becomes station, port, type.
    const bool station = std::find(asked.begin(), asked.end(), GroupKey::Station) != asked.end();
    for (GroupKey k : asked) {
        if (std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
        if (k == GroupKey::Port && !station) keys.push_back(GroupKey::Station);
        keys.push_back(k);
    }
    if (keys.empty()) keys.push_back(GroupKey::Type);
    return keys;
}

int Durations::BinOf(double seconds) {
    // The negated test also catches NaN, and keeps log10 away from 0 and below.
    if (!(seconds > 0)) return LOWEST_BIN;
    const double bin = std::floor(100 * std::log10(seconds));
    // Clamped while still a double, because converting an infinite or too large value to int is
    // undefined. 12.5 s gives 109.69 and so bin 109, whose middle is about 12.45 s.
    return bin < LOWEST_BIN ? LOWEST_BIN : bin > HIGHEST_BIN ? HIGHEST_BIN : static_cast<int>(bin);
}

double Durations::Middle(int bin) {
    return std::pow(10.0, (bin + 0.5) / 100);
}

void Durations::Add(double seconds) {
    // Without this test BinOf would put an unknown duration in the lowest bin and pull the
    // quantiles down.
    if (seconds > 0) AddToBin(BinOf(seconds));
}

// counts_ has no gaps: counts_[i] belongs to bin first_ + i, and the vector grows at whichever end
// the new bin lies. With only bin 109 held, bin 107 puts two zeros in front and moves first_ to
// 107; bin 112 then extends the vector to six counts.
void Durations::AddToBin(int bin, long count) {
    if (count <= 0) return;
    bin = std::clamp(bin, LOWEST_BIN, HIGHEST_BIN);
    if (counts_.empty()) {
        first_ = bin;
        counts_.push_back(0);
    } else if (bin < first_) {
        // The number of zeros depends on the old first_, which therefore changes only afterwards.
        counts_.insert(counts_.begin(), static_cast<size_t>(first_ - bin), 0);
        first_ = bin;
    } else if (static_cast<size_t>(bin - first_) >= counts_.size()) {
        counts_.resize(static_cast<size_t>(bin - first_) + 1, 0);
    }
    counts_[static_cast<size_t>(bin - first_)] += count;
    count_ += count;
}

std::optional<double> Durations::Quantile(double q) const {
    if (count_ == 0) return std::nullopt;
    // With 4 values, q = 0.5 asks for rank 2 and q = 0.95 for ceil(3.8) = 4; a q of 0 is raised to
    // rank 1.
    const long rank = std::max(1L, static_cast<long>(std::ceil(q * static_cast<double>(count_))));
    long seen = 0;
    for (size_t i = 0; i < counts_.size(); ++i) {
        seen += counts_[i];
        if (seen >= rank) return Middle(first_ + static_cast<int>(i));
    }
    // Reached when the rank exceeds the count, as with a q above 1: the highest bin answers.
    return Middle(first_ + static_cast<int>(counts_.size()) - 1);
}

std::optional<double> Figures::Yield() const {
    // No value, rather than 0, keeps a group with nothing judged apart from one where every judged
    // chip failed.
    if (tally.Judged() == 0) return std::nullopt;
    return 100.0 * static_cast<double>(tally.passed) / static_cast<double>(tally.Judged());
}

std::optional<double> Figures::ChipsPerHour() const {
    // Also avoids a division by zero when no chip has a known duration; 90 chips in 1800 running
    // seconds give 180.
    if (!(runningSeconds > 0)) return std::nullopt;
    return static_cast<double>(tally.Chips()) * 3600 / runningSeconds;
}

std::vector<std::pair<int, long>> TypeFaults::MostOften(size_t most) const {
    std::vector<std::pair<int, long>> list;
    for (size_t f = 0; f < fuses.size(); ++f)
        if (fuses[f] > 0) list.emplace_back(static_cast<int>(f), fuses[f]);
    // The list was built in fuse order and the sort is stable, so equal counts stay in that order:
    // counts 0, 3, 5, 3 with most = 2 give fuse 2, then fuse 1.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Only ever shortened: resizing to a larger size would append pairs of fuse 0 with count 0.
    if (list.size() > most) list.resize(most);
    return list;
}

std::optional<TimeBound> ParseTimeBound(std::string_view text) {
    TimeBound bound;
    // Ten characters can only be a date here, so a text of that length never falls through to the
    // instants below.
    if (text.size() == 10) {
        // A day: the time of a record from that day is as good as any.
        const std::optional<LogTime> day = ParseLogTime(std::string(text) + "T00:00:00Z");
        if (!day) return std::nullopt;
        bound.wholeDay = true;
        bound.day = day->DayNumber();
        return bound;
    }
    std::string time(text);
    // Seconds go in where the minutes are followed by nothing or by a zone: 2026-03-01T08:30Z
    // becomes 2026-03-01T08:30:00Z.
    if (time.size() >= 16 && (time.size() == 16 || time[16] != ':'))
        time.insert(16, ":00");  // HH:MM
    if (std::optional<LogTime> exact = ParseLogTime(time)) {
        bound.utcSeconds = exact->utcSeconds;
        return bound;
    }
    // Without an offset: this machine's local time then.
    std::optional<LogTime> asUtc = ParseLogTime(time + "Z");
    if (!asUtc) return std::nullopt;
    // The parse as UTC checks the text and supplies the date; the clock fields are read from the
    // text itself, where the seconds inserted above fix their places at 11, 14 and 17.
    std::tm local{};
    local.tm_year = asUtc->year - 1900;
    local.tm_mon = asUtc->month - 1;
    local.tm_mday = asUtc->day;
    local.tm_hour = (time[11] - '0') * 10 + (time[12] - '0');
    local.tm_min = (time[14] - '0') * 10 + (time[15] - '0');
    local.tm_sec = (time[17] - '0') * 10 + (time[18] - '0');
    // A negative value makes mktime work out whether summer time applies at that date; 0 would
    // read a summer time as standard time.
    local.tm_isdst = -1;
    const std::time_t instant = std::mktime(&local);
    if (instant == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime knows whole seconds only, so a fraction such as .25 is taken from the UTC reading and
    // added back.
    const double fraction = asUtc->utcSeconds - std::floor(asUtc->utcSeconds);
    bound.utcSeconds = static_cast<double>(instant) + fraction;
    return bound;
}

// Each bound chooses its own comparison, so a whole day as since can go with an instant as until;
// an absent bound limits nothing.
bool ReportRange::Contains(const LogTime& time) const {
    auto after = [&](const TimeBound& b) {
        return b.wholeDay ? time.DayNumber() >= b.day : time.utcSeconds >= b.utcSeconds;
    };
    auto before = [&](const TimeBound& b) {
        return b.wholeDay ? time.DayNumber() <= b.day : time.utcSeconds <= b.utcSeconds;
    };
    return (!since || after(*since)) && (!until || before(*until));
}

YieldCount::YieldCount(std::vector<GroupKey> keys, ReportRange range, const Catalogue& catalogue)
    : keys_(std::move(keys)), range_(range), catalogue_(&catalogue) {}

void YieldCount::Count(Counting& c, const ChipRecord& chip, const std::optional<LogTime>& at,
                       const Bins& bins) {
    Figures& f = c.figures;
    f.tally.Count(chip.outcome, chip.exitCode >= 128);
    if (chip.outcome == ChipOutcome::Failed) {
        if (chip.failedStep) ++f.failedSteps[static_cast<size_t>(*chip.failedStep)];
        ++f.verdicts[static_cast<size_t>(chip.verdict)];
    }
    // NO_BIN must not reach AddToBin, which would clamp it and count it in the lowest bin.
    if (bins[0] != NO_BIN) f.chipSeconds.AddToBin(bins[0]);
    for (size_t s = 0; s < STEP_KINDS; ++s)
        if (bins[s + 1] != NO_BIN) f.stepSeconds[s].AddToBin(bins[s + 1]);
    // A chip whose time could not be read has no place in a run's span either, so its own seconds
    // are added instead.
    if (chip.id.runId.empty() || !at) {
        c.withoutRun += chip.seconds;
        return;
    }
    const double end = at->utcSeconds, start = end - chip.seconds;
    // The chips of a run mostly come one after the other: the run last counted is looked at first.
    if (!c.lastRun || c.lastRunId != chip.id.runId) {
        auto found = c.runs.find(chip.id.runId);
        if (found == c.runs.end()) found = c.runs.emplace(chip.id.runId, Span{start, end}).first;
        // Both the pointer and the view of the key stay valid as runs grows, since an
        // unordered_map does not move its elements when it rehashes.
        c.lastRun = &found->second;
        c.lastRunId = found->first;
    }
    // Chips ending at 1000 and 1030 after 20 seconds each give the span 980 to 1030: 50 seconds,
    // the pause between them included.
    c.lastRun->start = std::min(c.lastRun->start, start);
    c.lastRun->end = std::max(c.lastRun->end, end);
}

void YieldCount::Close(Counting& c) {
    double running = c.withoutRun;
    // Different runs add up even where they overlap: two runs side by side for an hour come to
    // 7200 seconds.
    for (const auto& [run, span] : c.runs) running += span.end - span.start;
    c.figures.runningSeconds = running;
}

void YieldCount::Take(const ChipRecord& chip) {
    const std::optional<LogTime> at = ParseLogTime(chip.time);
    // An unreadable time puts a chip outside only when a bound is set; without bounds the chip is
    // still counted.
    if ((range_.since || range_.until) && (!at || !range_.Contains(*at))) {
        ++outside_;
        return;
    }
    ++records_;
    Bins bins;
    bins.fill(NO_BIN);
    // Slot 0 is the whole chip and slot step + 1 a step. The bins are computed once here because
    // Count runs twice for each chip.
    if (chip.seconds > 0) bins[0] = Durations::BinOf(chip.seconds);
    for (const auto& [step, seconds] : chip.stepSeconds)
        if (seconds > 0) bins[static_cast<size_t>(step) + 1] = Durations::BinOf(seconds);

    // The group: each value with its length before it, so that no two keys run together.
    key_.clear();
    for (GroupKey k : keys_) {
        const std::string_view value = ValueOf(chip, k);
        // Without the lengths, the values ab, c and a, bc would both make the key abc.
        const uint32_t size = static_cast<uint32_t>(value.size());
        key_.append(reinterpret_cast<const char*>(&size), sizeof size);
        key_.append(value);
    }
    auto found = groups_.find(key_);
    if (found == groups_.end()) {
        found = groups_.emplace(key_, Counting{}).first;
        for (GroupKey k : keys_) found->second.key.emplace_back(ValueOf(chip, k));
        found->second.fileName = chip.file;
    } else if (chip.file < found->second.fileName) {
        found->second.fileName = std::string(chip.file);
    }
    Count(found->second, chip, at, bins);
    // The total keeps run spans of its own: where two types alternate in one run, their groups'
    // spans overlap, and adding those would count the shared time twice.
    Count(all_, chip, at, bins);

    auto type = std::find_if(types_.begin(), types_.end(),
                             [&](const TypeFaults& t) { return t.type == chip.type; });
    if (type == types_.end()) {
        TypeFaults faults;
        faults.type = std::string(chip.type);
        // A negative fuse count becomes an empty list: the type still gets its tally, but no fuse
        // is counted.
        faults.fuses.assign(static_cast<size_t>(std::max(0, TypeFuseCount(chip.type, *catalogue_))),
                            0);
        types_.push_back(std::move(faults));
        // push_back may move the vector's elements, so the iterator is taken afresh.
        type = types_.end() - 1;
    }
    type->tally.Count(chip.outcome, chip.exitCode >= 128);
    if (chip.outcome == ChipOutcome::Failed) {
        if (chip.failedStep) ++type->failedSteps[static_cast<size_t>(*chip.failedStep)];
        ++type->verdicts[static_cast<size_t>(chip.verdict)];
        auto count = [&](long fuse) {
            // A fuse number below 0 or beyond the type's list is passed over, which keeps the
            // write inside the vector.
            if (fuse >= 0 && static_cast<size_t>(fuse) < type->fuses.size())
                ++type->fuses[static_cast<size_t>(fuse)];
        };
        for (uint16_t fuse : chip.differingFuses) count(fuse);
        // Used only for an empty list, so a fuse at fault that is also listed is not counted
        // twice.
        if (chip.differingFuses.empty()) count(chip.fuseAtFault);
    }
}

YieldReport YieldCount::Finish() {
    YieldReport report;
    report.keys = keys_;
    report.records = records_;
    report.outside = outside_;
    report.groups.reserve(groups_.size());
    for (auto& [key, counting] : groups_) {
        // Close writes runningSeconds into the figures, so it must run before they are moved out.
        Close(counting);
        Group group;
        group.key = std::move(counting.key);
        if (std::find(keys_.begin(), keys_.end(), GroupKey::File) != keys_.end())
            group.fileName = std::move(counting.fileName);
        group.figures = std::move(counting.figures);
        report.groups.push_back(std::move(group));
    }
    groups_.clear();
    // Sorted by the values themselves, since the map has no order and the lengths in its keys
    // would put short values first or last regardless of their text.
    std::sort(report.groups.begin(), report.groups.end(),
              [](const Group& a, const Group& b) { return a.key < b.key; });
    Close(all_);
    report.all = std::move(all_.figures);
    // A fresh Counting also drops lastRun and lastRunId, which point into the old runs.
    all_ = Counting{};
    report.types = std::move(types_);
    types_.clear();
    std::sort(report.types.begin(), report.types.end(),
              [](const TypeFaults& a, const TypeFaults& b) { return a.type < b.type; });
    return report;
}

}  // namespace line
