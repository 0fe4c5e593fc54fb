// A dBase file as an external table, over the record access of VdbDBase.
// Its structure is its own: columns cannot be added; before an export the
// caller gives it the structure of the source table (CopyVdbStructure).
// Text is converted as DbfOemConversion says. A name without extension
// gets ".dbf".
//
// Reading ends at the first record that does not lie wholly in the file,
// so records beyond the header's count are read as well.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/query/VdbDBase.h"
#include "engine/query/VdbExtTable.h"

namespace vdb {

// A table that a dBase file cannot hold: the column is the first without a
// dBase field type.
class EDbfStructure : public ETable {
 public:
  EDbfStructure(const std::string& what, std::string column)
      : ETable(what), Column(std::move(column)) {}
  std::string Column;
};

class TDBaseTable : public TExternalTable {
 public:
  TDBaseTable() = default;
  ~TDBaseTable() override { DbfCloseTable(dbf_); }

  void SetTableName(const std::string& name) override;
  // Prepares the dBase structure from all columns of the open table
  // tableNo: a field for each column stored in the record (a column that
  // is not, such as the relation column of a full-text index, has none).
  // EDbfStructure naming the first column that has no dBase type.
  void CopyVdbStructure(FNr tableNo);

  int32_t GetColumnCount() override { return static_cast<int32_t>(dbf_.Fields.size()); }
  std::string GetColumnName(int32_t index) override;
  int32_t GetColumnType(int32_t index) override;
  int32_t GetColumnWidth(int32_t index) override;
  // Both the size of the file in bytes.
  int64_t GetSize() override;
  int64_t GetPosition() override { return GetSize(); }
  std::string GetFieldString(int32_t index) override;
  // ETable "Error while setting dBase field value." when it fails. After
  // CopyVdbStructure index is the 0-based column of the source table, and
  // a column without a field is passed over.
  void SetFieldString(int32_t index, const std::string& value) override;
  // ETable "Cannot create dBase file %s." / "Cannot open dBase file %s.".
  void Open() override;
  // ETable "Error while appending to dBase file." when records still
  // pending cannot be written.
  void Close() override;
  void First() override;
  void Next() override;
  void Append() override { DbfNewRecord(dbf_); }
  // ETable "Error while appending to dBase file." when the write fails.
  void Post() override;
  bool Eof() override { return eof_; }
  void AddColumn(const std::string& name, int32_t columnType, int32_t width) override;

  // Kept for the import's caller; the conversion follows DbfOemConversion.
  uint8_t CharSet = 0;

 private:
  TDBaseFile dbf_;
  // After CopyVdbStructure: entry i is the field of the table's column
  // i + 1, -1 for none.
  std::vector<int32_t> fieldOfColumn_;
  int32_t recNo_ = 0;
  bool eof_ = true;
};

}  // namespace vdb
