// `report --store`: the report's figures computed in SQL over the store's chip records, the same
// line::YieldReport that line::YieldCount gives over the same records in logs (line/yield.h
// defines each figure and how SQL has it). Only the figures travel: a row per group (and per bin
// of its durations), never the records.
#pragma once

#include <pqxx/pqxx>
#include <vector>

#include "catalogue/catalogue.h"
#include "line/yield.h"

namespace store {

// `keys` as line::GroupKeys gives them; each type's fuses counted over its fuse count in
// `catalogue`, as the file report counts them.
line::YieldReport ReportFromStore(pqxx::transaction_base& transaction,
                                  const std::vector<line::GroupKey>& keys,
                                  const line::ReportRange& range,
                                  const Catalogue& catalogue = builtInCatalogue);

}  // namespace store
