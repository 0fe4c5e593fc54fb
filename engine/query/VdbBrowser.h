// The table cursor: TBrowser, the cursor over one stored table behind every
// ordinary table handle. It opens on its table, moves along one of three
// access paths (record-number order, marked records, index order, each
// optionally bounded by a range), reads the current record, keeps its
// position when records are deleted or the table is emptied, and hands out
// the current record's columns.
//
// Record numbers are 1-based positions in the data file and are not stable:
// deleting a record moves the table's last record into the gap. A table
// whose stored record count is negative keeps its rows only in index 1; its
// cursors always use index order on index 1.
//
// Move results: 1 and 0 both mean success (1 when every linked table had a
// linked record, 0 when one had none), -11 no record or an end reached,
// -201 reading the record failed. All state is process-global and used from
// one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/query/VdbCursor.h"

namespace vdb {

class TBrowser : public TCursor {
 public:
  explicit TBrowser(int16_t handle);

  int32_t RecNo = 0;  // current record number, 0 = none

  // CalcColumns with the cursor's own table as the only table.
  int16_t SetColumns(const std::string& columns, const std::string& names);

  int16_t GetMBRec(const std::string& columnName, uint16_t type, FNr& tableNo, int32_t& linkValue,
                   uint16_t& colNo) override;
  void SetToRelations(bool withMarks) override;
  void GetFromRelations() override;
  int32_t GetRecordCount() override;
  int32_t GetRecordNo() override { return RecNo; }
  int16_t ReadRel() override;
  int16_t FirstRecNo(bool first) override;
  int16_t NextRecNo(bool forward) override;
  void Open() override;
  void Close() override;
  bool CanModify() override;
  int16_t GetDataType(int16_t fieldNo) override;
  int32_t GetPhysicalRecordNo() override { return RecNo; }
  int16_t First() override;
  int16_t Last() override;
  int16_t MoveBy(int32_t distance) override;
  int32_t SetRecordNo(int32_t recNo) override;
  bool IsSequenced() override { return AccessMode == 0; }
  int32_t GetSequenceNo() override { return -1; }
  int32_t SetSequenceNo(int32_t) override { return -1; }
  void GetRecord(uint8_t* dest) override;
  int16_t GetRecordField(const uint8_t* rec, int32_t fieldNo, int16_t kind, void* dest,
                         int32_t destSize, int32_t& hasValue) override;
  // A column of a table is read where it lies in RecBuf; any other column
  // from the record assembled as GetRecord does.
  int16_t GetCurrentField(int32_t fieldNo, int16_t kind, void* dest, int32_t destSize,
                          int32_t& hasValue) override;
  int16_t GetFieldAsString(const uint8_t* rec, const std::string& name, char* buf,
                           int32_t bufLen) override;
  int16_t SetAccess(const std::string& name, bool takeMarks) override;
  void RecordDeleted(FNr fileNo, int32_t deleted, int32_t moved) override;
  void Update() override;
  void RelationEmptied(FNr fileNo) override;

  // Makes the cursor a detail of cursor `master`: with a static link from
  // the master's table, the linked records of the master's current record
  // become the cursor's marked-records path (ordered by indexSpec when it is
  // a valid index description); otherwise record-number order, or index
  // order on an existing index that indexSpec describes.
  void LinkTo(int8_t master, const std::string& linkSpec, const std::string& indexSpec);

  // --- Search, marks and filters (VdbCursorSearch.cpp).
  // Compiles with the cursor's table as the primary table.
  int16_t CompileSearch(const std::string& condition, std::string& code) override;
  // The table's search: with a marked-records path over the marks only;
  // otherwise in record-number order, or on an index range that the
  // condition chooses. A record is pre-tested alone before its linked
  // records are read. Read locks on every table of the condition.
  int32_t SearchCode(std::string& code, uint16_t mode, TSearchCallback callback) override;
  int16_t GotoMark(int32_t direction, bool fromEnd) override;

  // An empty record of the cursor (formula columns computed) in buf.
  void InitRecord(uint8_t* buf);
  // Physical column number of a table column; 0 for an expression column or
  // a number out of range.
  int16_t GetColumnNo(int32_t fieldNo) const;

 private:
  bool IndexOnly() const;
  // First with first true / false, then the read.
  int16_t FirstOrLast(bool first);
  // Rebuilds CursorKey from the record buffer for index order.
  void BuildCursorKey();
  // Without an index range: tries each index in turn and keeps the table in
  // index order on the first one whose test run does not pass (true);
  // record-number order when every one passes (false).
  bool CheckIndexAccess(std::string& code);
  // Reads record RecNo into RecBuf and CursorKey without the record cache.
  void ReadDirectly();

  // The table's path when the cursor opened: closing gives the saved column
  // bytes and formulas back only to that table, not to another table that
  // took its number since.
  std::string openedPath_;
  // GetCurrentField's assembled record; keeps its capacity between calls.
  std::vector<uint8_t> fieldScratch_;
};

}  // namespace vdb
