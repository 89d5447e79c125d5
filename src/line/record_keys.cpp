/*
 * Tells a first copy of a record from a repeat by merging its sequence number into its run's
 * ranges. These never overlap or touch, so only the two neighbours of a number need checking.
 */
#include "line/record_keys.h"

namespace line {

bool RecordKeys::Take(const RunIdentity& id) {
    if (id.runId.empty()) return true;
    auto run = runs_.find(id.runId);
    if (run == runs_.end()) run = runs_.emplace(id.runId, std::map<long, long>{}).first;
    std::map<long, long>& ranges = run->second;
    const long seq = id.sequence;
    // The range that begins at seq or before it.
    auto after = ranges.upper_bound(seq);
    if (after != ranges.begin()) {
        const auto before = std::prev(after);
        if (seq <= before->second) {
            ++repeated_;
            return false;
        }
        // With 0-4 and 6-9 seen, 5 gives 0-9.
        if (before->second + 1 == seq) {
            before->second = seq;
            // Joined with the range after it.
            if (after != ranges.end() && after->first == seq + 1) {
                before->second = after->second;
                ranges.erase(after);
            }
            return true;
        }
    }
    // A map's key is fixed, so the range is entered anew: 5 before 6-9 gives 5-9.
    if (after != ranges.end() && after->first == seq + 1) {
        const long last = after->second;
        ranges.erase(after);
        ranges.emplace(seq, last);
        return true;
    }
    ranges.emplace(seq, seq);
    return true;
}

}  // namespace line
