// The table component as the index dialogs see a table (TIndexTable): the
// viewer hands its shown table to the index manager through this adapter.
// It does not own the table.
#pragma once

#include "design/IndexTable.h"

namespace vdb {

class TVdbTable;

class TVdbIndexTable : public TIndexTable {
 public:
  explicit TVdbIndexTable(TVdbTable& table) : table_(table) {}
  ~TVdbIndexTable() override;
  TVdbIndexTable(const TVdbIndexTable&) = delete;
  TVdbIndexTable& operator=(const TVdbIndexTable&) = delete;

  TVdbFieldDefs& FieldDefsVdb() override;
  IndexDefs& GetIndexDefs() override;
  std::string TableFileName() const override;
  void AddIndex(const std::string& name, const std::string& fields, IndexOptions options,
                const std::string& descFields) override;
  void DeleteIndex(const std::string& name) override;
  void UpdateIndex(const std::string& name) override;
  void LockTableTotal() override;
  void UnlockTableTotal() override;
  // Installs the handler as the table's OnProgress; the previous handler
  // given through this adapter comes back.
  ProgressHandler SetProgressHandler(ProgressHandler handler) override;

 private:
  TVdbTable& table_;
  ProgressHandler progress_;
};

}  // namespace vdb
