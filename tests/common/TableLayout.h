// For tests that lay out tables by hand: column definitions, putting a
// hand-built table descriptor into the table array, and adding an index.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/BTrees.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbRelation.h"

namespace vdb::test {

// A column as a table lists it: name (with its ": "), data type, size code,
// display width and flags; every other field keeps its default.
inline TColumnDefinition Col(const std::string& name, uint8_t type, uint16_t size, uint16_t width,
                             uint8_t flags = 0) {
  TColumnDefinition c;
  c.Name = name;
  c.DataType = type;
  c.Size = size;
  c.Width = width;
  c.ColumnFlags = flags;
  return c;
}

// The same, placed on the form at position 1 of line formLine.
inline TColumnDefinition FormCol(uint8_t formLine, const std::string& name, uint8_t type,
                                 uint16_t size, uint16_t width, uint8_t flags = 0) {
  TColumnDefinition c = Col(name, type, size, width, flags);
  c.FormX = 1;
  c.FormLine = formLine;
  return c;
}

// A one-part index definition: column col, len bytes of the key, type.
inline IndexDefinition Def1(int16_t col, uint16_t len, uint8_t type) {
  IndexDefinition d{};
  SetPart(d.data(), 1, col, len, type);
  return d;
}

// Fills the table descriptor d for a new table of the given level with cols:
// column count, record size, and record ids that start at 1.
inline void DescribeTable(TVdbRelation& d, const std::vector<TColumnDefinition>& cols,
                          int16_t level = 3) {
  d.Level = level;
  d.Columns = cols;
  d.ColumnCount = static_cast<uint16_t>(cols.size());
  d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(cols));
  d.LastAutoInc = 1;
}

// Puts rel into the first free slot of DF (raising FilesOffen to it) and
// clears its record buffer; the table number. The caller frees the slot.
inline FNr InstallTable(std::unique_ptr<TVdbRelation> rel) {
  FNr t = 1;
  while (DF[t] != nullptr) ++t;
  DF[t] = rel.release();
  if (t > FilesOffen) FilesOffen = t;
  NewDat(t);
  return t;
}

// Adds a user index (file name + ".ind") with def after the last index of
// table t and builds it from all records; its number. The index name list
// is not written.
inline uint8_t BuildIndex(FNr t, const std::string& name, const IndexDefinition& def,
                          bool unique) {
  TVdbRelation& rel = *DF[t];
  uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
  int16_t err = 0;
  NewInd(rel, n, name, ".ind", err);
  EXPECT_EQ(err, 0);
  std::memcpy(rel.Indexes[n]->Def(), def.data(), def.size());
  rel.Indexes[n]->Unique = unique;
  rel.LastIndex = n;
  ErzeugeIndexFile(t, n, false, ProgressDefault, 0, 0);
  EXPECT_EQ(TreeError, 0);
  return n;
}

}  // namespace vdb::test
