/*
 * Holds the open-table registry: lookup that throws on a missing table, numbering by the lowest
 * free slot, trimming of the count after closes, and a guard that swaps in one lone descriptor and
 * restores the saved registry and current table.
 */
#include "engine/storage/OpenTables.h"

namespace vdb {

std::array<TVdbRelation*, kMaxTables + 1> DF{};
FNr FilesOffen = 0;

TVdbRelation& TableAt(int64_t t) {
  TVdbRelation* rel = OpenTable(t);
  if (rel == nullptr) throw EAssertionFailed("No open table");
  return *rel;
}

FNr FirstFreeTable() {
  FNr t = 1;
  while (t <= FilesOffen && t <= kMaxTables && DF[t] != nullptr) ++t;
  return t;
}

void CountOpenedTable(FNr t) {
  if (FilesOffen < t) FilesOffen = t;
}

void DropFreeTopTables() {
  while (FilesOffen > 0 && (FilesOffen > kMaxTables || DF[FilesOffen] == nullptr)) --FilesOffen;
}

ScopedSoleTable::ScopedSoleTable(TVdbRelation& d)
    : tables_(DF), count_(FilesOffen), current_(FileNo) {
  // The member initialisers already copied the whole array, so the destructor puts back every slot
  // exactly.
  DF.fill(nullptr);
  DF[1] = &d;
  FilesOffen = 1;
  FileNo = 1;
}

ScopedSoleTable::~ScopedSoleTable() {
  DF = tables_;
  FilesOffen = count_;
  FileNo = current_;
}

}  // namespace vdb
