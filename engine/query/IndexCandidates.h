// The records an index range holds, in record-number order: what a search
// over a table visits when its condition chooses an index range, so that it
// meets the records in the order a walk over every record meets them and
// finds the same first match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"

namespace vdb {

// The records of table t (the current table) in the index range that cond
// (compiled p-code) chooses, as a table cursor's search chooses it, in
// record-number order: the order in which evaluating every record meets
// them. False when cond chooses no range, and for a table kept in its index
// alone, which is never read by record number. The table's navigation state
// is given back. The records still have to be tested against cond: the
// range holds every match and may hold more.
bool RangeCandidates(FNr t, const std::string& cond, std::vector<int32_t>& out);

}  // namespace vdb
