/*
 * Walks the index range that a compiled condition chooses on a table, collects the record numbers
 * it reaches, and sorts them into record-number order.
 */
#include "engine/query/IndexCandidates.h"

#include <algorithm>

#include "engine/language/Vdb02Conditions.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"

namespace vdb {

bool RangeCandidates(FNr t, const std::string& cond, std::vector<int32_t>& out) {
  TVdbRelation& rel = TableAt(t);
  if (rel.RecordCount < 0) return false;
  ScopedFile state(t);
  rel.AccessMode = NummerZgr;
  ScopedIndexRange range(t, cond, true);
  if (!range.Ranged()) return false;
  int16_t e = 0;
  for (int32_t n = ErsteRecNr(t, true, e); e == 0 && n > 0; n = NaechsteRecNr(t, true, e)) {
    out.push_back(n);
    rel.CurrentRecord = n;
  }
  // The walk meets records in the index's key order, and sorting turns that into record order.
  std::sort(out.begin(), out.end());
  return true;
}

}  // namespace vdb
