// Another table file of this engine as an external table, over the record
// layer. Reading gives the visible columns of every record in record-number
// order; writing creates a new level-3 table laid out like a source table
// (CopyVdbStructure: its columns, no indexes, no password) and appends to
// it. Columns cannot be added. A name without extension gets ".dat".
//
// The table takes a free table number while it is open and gives it back
// on Close; destroying an open one closes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/VdbExtTable.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

class TExtVdbTable : public TExternalTable {
 public:
  TExtVdbTable() = default;
  ~TExtVdbTable() override;

  // Key and password with which Open opens the file (reading).
  void SetCode(int32_t key) { key_ = key; }
  void SetPassword(const std::string& value) { password_ = value; }
  // Prepares the structure of the new table from the open table tableNo.
  void CopyVdbStructure(FNr tableNo);

  int32_t GetColumnCount() override;
  std::string GetColumnName(int32_t index) override;
  int32_t GetColumnType(int32_t index) override;
  int32_t GetColumnWidth(int32_t index) override;
  int64_t GetSize() override;
  int64_t GetPosition() override;
  // Memo: its whole text (CR line ends kept); blob: empty; others: the
  // column's text (at most 255 characters).
  std::string GetFieldString(int32_t index) override;
  // Memo: the new memo; blob and record id: ignored; others: the text cut
  // to 255 characters, an empty value making the field null.
  void SetFieldString(int32_t index, const std::string& value) override;
  // Writing: creates the table from the prepared structure (ETable "Could
  // not create file "%s"."); then opens it (ETable "Could not open file
  // "%s".").
  void Open() override;
  void Close() override;
  void First() override;
  void Next() override;
  void Append() override;
  // Appends the record with the table's next record id (when it has one).
  void Post() override;
  bool Eof() override;
  void AddColumn(const std::string& name, int32_t columnType, int32_t width) override;

  // The table number while open, 0 while closed.
  FNr TableNo() const { return table_; }

 private:
  TVdbRelation& Rel();

  FNr table_ = 0;
  // While open, the table is one the running import or export uses: host
  // code it calls does not tear it down.
  std::unique_ptr<TableUse> use_;
  int32_t prefetchedTo_ = 0;  // the last record put into the cache ahead
  int32_t key_ = 0;
  std::string password_;
  std::unique_ptr<TVdbRelation> prepared_;
};

// Reads the records of table t from record first on (as many as its record
// cache and about 32 KiB hold) in one transfer into the record cache, for
// readers that go through a table in record-number order. The last record
// put into the cache; 0 when nothing was read ahead.
int32_t PrefetchRecords(FNr t, int32_t first);

// Calls visit for each record number of sorted (ascending record numbers of
// table t) in turn until it returns false. Where several of them lie close
// together and are not in the record cache, one transfer fetches the block
// they lie in and keeps those of them (and no other record of the block) in
// the record cache before the first of them is visited; scattered or cached
// ones are left to the single reads of visit.
void VisitRecordsInOrder(FNr t, const std::vector<int32_t>& sorted,
                         const std::function<bool(int32_t)>& visit);

}  // namespace vdb
