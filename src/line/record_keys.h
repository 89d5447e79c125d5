// Each record of a run counted once, however many copies of its log are read: a record is known
// by its run id and sequence number. A record of the first logs, without a run id, has no such
// key and is always taken (two of them may well be alike). The sequence numbers a run has shown
// are kept as ranges, so that memory grows with the runs, not with their records.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "line/records.h"

namespace line {

class RecordKeys {
  public:
    // Whether the record is new; false for one of a run seen before.
    bool Take(const RunIdentity& id);
    long Repeated() const { return repeated_; }

  private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    // Per run: the ranges of sequence numbers seen, first to last, by their first.
    std::unordered_map<std::string, std::map<long, long>, TextHash, std::equal_to<>> runs_;
    long repeated_ = 0;
};

}  // namespace line
