// TVdbIndexTable: the table component as the index dialogs see it
// (TIndexTable). It forwards the column and index definitions, the file
// name and the index operations to a TVdbTable (not owned, open while the
// dialogs work on it), takes the table's total lock, and turns the
// dialogs' progress handler into the table's OnProgress event.
#pragma once

#include "components/VdbTable.h"
#include "design/IndexTable.h"

namespace vdb {

class TVdbIndexTable : public TIndexTable {
 public:
  // `table` must outlive this adapter.
  explicit TVdbIndexTable(TVdbTable& table) : table_(table) {}
  TVdbIndexTable(const TVdbIndexTable&) = delete;
  TVdbIndexTable& operator=(const TVdbIndexTable&) = delete;

  TVdbFieldDefs& FieldDefsVdb() override { return table_.FieldDefsVdb(); }
  IndexDefs& GetIndexDefs() override { return table_.GetIndexDefs(); }
  std::string TableFileName() const override { return table_.TableFileName(); }
  void AddIndex(const std::string& name, const std::string& fields, IndexOptions options,
                const std::string& descFields) override {
    table_.AddIndex(name, fields, options, descFields);
  }
  void DeleteIndex(const std::string& name) override { table_.DeleteIndex(name); }
  void UpdateIndex(const std::string& name) override { table_.UpdateIndex(name); }
  void LockTableTotal() override { table_.LockTable(TVdbLockType::tltTotalLock); }
  void UnlockTableTotal() override { table_.UnlockTable(TVdbLockType::tltTotalLock); }
  // The table's OnProgress becomes `handler` (none: no event); the previous
  // event comes back as a handler that calls it with the table as sender.
  ProgressHandler SetProgressHandler(ProgressHandler handler) override;

 private:
  TVdbTable& table_;
};

}  // namespace vdb
