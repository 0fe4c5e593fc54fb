// The registry of open tables. It owns the descriptor array (DF, one slot per
// table number 1..kMaxTables) and the highest table number in use
// (FilesOffen), and gives the one accessor and the one validity test for a
// table number: OpenTable. Tables are numbered by the first free slot, so a
// closed table's number is reused; FirstFreeTable, CountOpenedTable and
// DropFreeTopTables keep the numbering and the count as opening and closing
// need them.
//
// Invariant: every slot above FilesOffen is free (nullptr); slot 0 is never
// used. A slot is filled by opening (or by table creation for the time of
// its checks) and holds its descriptor until the table is closed; the
// descriptor's lifetime is owned by the opening and closing routines, not by
// the registry.
//
// DF and FilesOffen are kept as named globals for the storage engine's own
// algorithms (opening, closing, the link layer, the state saves), which are
// written with them. Every other unit reaches a table through OpenTable or
// TableAt, and a routine that works on one table takes its TVdbRelation& as a
// parameter. All state is process-global and used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/Deklarat.h"

namespace vdb {

class TVdbRelation;

// Descriptors by table number; slot 0 is never used, nullptr marks a free slot.
extern std::array<TVdbRelation*, kMaxTables + 1> DF;
// Highest table number in use; slots above it are free. 0 at start.
extern FNr FilesOffen;

// The open table numbered t (1..FilesOffen with a filled slot); nullptr for
// any other number, negative and too large ones included. The one validity
// test for a table number. Inline: every row read asks it several times.
inline TVdbRelation* OpenTable(int64_t t) {
  if (t < 1 || t > FilesOffen || t > kMaxTables) return nullptr;
  return DF[static_cast<size_t>(t)];
}
// The open table numbered t for code that holds a valid number; raises
// EAssertionFailed ("No open table") when OpenTable(t) is nullptr.
TVdbRelation& TableAt(int64_t t);

// The descriptor in slot t (1..kMaxTables), also while its table is being
// opened or closed, when its number may lie above FilesOffen; nullptr for a
// free slot or another number. For the storage engine's opening, closing,
// file and lock layers and for what they call while a table is being opened
// or written (the compilation of key expressions, the formula columns);
// every other unit uses OpenTable.
inline TVdbRelation* TableInSlot(int64_t t) {
  if (t < 1 || t > kMaxTables) return nullptr;
  return DF[static_cast<size_t>(t)];
}

// The number a new table takes: the lowest free slot 1..FilesOffen, else
// FilesOffen + 1. kMaxTables + 1 when every slot is taken.
FNr FirstFreeTable();
// Counts table t, whose slot was just filled, among the open tables:
// FilesOffen := t when t is above it.
void CountOpenedTable(FNr t);
// Lowers FilesOffen past the free slots at its top (after a close).
void DropFreeTopTables();

// For its lifetime d, a descriptor that is not open (a table being created),
// is table 1 and the only open table, and the current table; the open
// tables, their count and the current table come back when it ends, on every
// path. Lets the checks of a new table compile against it like an open one.
class ScopedSoleTable {
 public:
  explicit ScopedSoleTable(TVdbRelation& d);
  ~ScopedSoleTable();
  ScopedSoleTable(const ScopedSoleTable&) = delete;
  ScopedSoleTable& operator=(const ScopedSoleTable&) = delete;

 private:
  std::array<TVdbRelation*, kMaxTables + 1> tables_;
  FNr count_;
  FNr current_;
};

}  // namespace vdb
