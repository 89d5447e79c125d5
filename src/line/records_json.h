// The records of a run as JSON values, for a result that holds them (the `run` command's --json)
// beside the lines its log holds: the same writer makes both.
#pragma once

#include <nlohmann/json.hpp>

#include "line/records.h"

namespace line {

nlohmann::ordered_json ToJson(const RunStartRecord& record);
nlohmann::ordered_json ToJson(const ChipRecord& record);
nlohmann::ordered_json ToJson(const PortRecord& record);
nlohmann::ordered_json ToJson(const RunEndRecord& record);
nlohmann::ordered_json ToJson(const LogRecord& record);
// {"chips", "passed", "failed", "no_chip", "not_judged", "interrupted"}.
nlohmann::ordered_json ToJson(const Tally& tally);

}  // namespace line
