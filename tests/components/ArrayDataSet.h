// A data set over rows held in memory, for the tests of the data-access
// layer. Each record buffer holds, per column, a flag byte (1: has a value)
// and the column's field data, then the calculated-fields area (flag byte and
// field data per calculated field, at the field's offset), then the row id
// (the bookmark, 4 bytes) and the bookmark flag.
//
// The cursor is an index into the rows: -1 before the first, Count() after
// the last. Filtered with an OnFilterRecord handler, Next and Prior skip the
// rows the handler rejects. Every overridden operation appends its name to
// `log`, so tests can check the order of calls; the handlers the tests attach
// append theirs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/DataLink.h"
#include "components/DataSet.h"
#include "components/DataSource.h"
#include "components/Field.h"
#include "components/Variant.h"

namespace vdb::test {

struct ArrayColumn {
  std::string name;
  FieldType type;
  int size = 0;  // characters of a string column
};

class ArrayDataSet : public DataSet {
 public:
  explicit ArrayDataSet(std::vector<ArrayColumn> columns, Component* owner = nullptr);
  ~ArrayDataSet() override;

  // Appends a row; values in column order (Null or Empty: no value).
  void AddRow(const std::vector<Variant>& values);
  int Rows() const { return static_cast<int>(rows_.size()); }
  Variant RowValue(int row, int column) const;

  std::vector<std::string> log;
  bool readOnly = false;
  int getRecordCalls = 0;
  // Set to make InternalPost fail with DatabaseError.
  bool failPost = false;

  // Make the protected ring accessors reachable from tests.
  using DataSet::ActiveRecord;
  using DataSet::BufferedRecords;
  using DataSet::CompareBookmarks;

  bool Locate(const std::string& keyFields, const Variant& keyValues,
              LocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  bool GetFieldData(Field* field, void* buffer) override;
  void SetFieldData(Field* field, const void* buffer) override;
  int CompareBookmarks(const void* a, const void* b) override;
  bool BookmarkValid(const void* bookmark) override;

 protected:
  bool IsCursorOpen() override { return open_; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  size_t GetRecordSize() override;
  GetResult GetRecord(RecordBuffer buffer, GetMode mode, bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(RecordBuffer buffer) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void GetBookmarkData(RecordBuffer buffer, void* data) override;
  void SetBookmarkData(RecordBuffer buffer, const void* data) override;
  BookmarkFlag GetBookmarkFlag(RecordBuffer buffer) override;
  void SetBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) override;
  void InternalInitRecord(RecordBuffer buffer) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  bool GetCanModify() override { return !readOnly; }
  int GetRecordCount() override { return Rows(); }
  int GetRecNo() override;
  void DoBeforeScroll() override;
  void DoAfterScroll() override;

 private:
  RecordBuffer FieldBuffer() const;
  int IndexOfId(int32_t id) const;
  int32_t IdOf(RecordBuffer buffer) const;
  void SetIdOf(RecordBuffer buffer, int32_t id) const;
  uint8_t& FlagOf(RecordBuffer buffer) const;
  bool Matches(int row, const std::vector<int>& columns, const std::vector<Variant>& values,
               LocateOptions options) const;
  std::vector<int> ColumnsOf(const std::string& names) const;

  std::vector<ArrayColumn> columns_;
  std::vector<int> offsets_;  // per column, into the record area
  int recordSize_ = 0;
  std::vector<std::vector<uint8_t>> rows_;
  std::vector<int32_t> ids_;
  int32_t nextId_ = 1;
  int pos_ = -1;
  bool open_ = false;
  RecordBuffer filterBuffer_ = nullptr;
};

// Rows 1..rows of N (integer) and Name ("r1", "r2", ...; a string of 10).
std::unique_ptr<ArrayDataSet> MakeNumbers(int rows);

// A data set of MakeNumbers followed through a data source by a link that
// asks for `ring` buffers; opened.
template <class Link = DataLink>
struct LinkedNumbers {
  explicit LinkedNumbers(int rows, int ring = 1) : ds(MakeNumbers(rows)) {
    source.SetDataSet(ds.get());
    link.SetBufferCount(ring);
    link.SetDataSource(&source);
    ds->Open();
  }
  std::unique_ptr<ArrayDataSet> ds;
  DataSource source;
  Link link;
};

}  // namespace vdb::test
