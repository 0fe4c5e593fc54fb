/*
 * Forwards the index dialogs' table operations to the viewer's table component, and relays that
 * table's progress events to a handler held by this adapter.
 */
#include "viewer/VdbIndexTable.h"

#include "components/VdbTable.h"

namespace vdb {

TVdbIndexTable::~TVdbIndexTable() {
  // The table's OnProgress lambda captures this adapter, so it is cleared here only when one was
  // installed; otherwise the table would keep calling into a freed adapter.
  if (progress_) table_.OnProgress = nullptr;
}

TVdbFieldDefs& TVdbIndexTable::FieldDefsVdb() { return table_.FieldDefsVdb(); }

IndexDefs& TVdbIndexTable::GetIndexDefs() { return table_.GetIndexDefs(); }

std::string TVdbIndexTable::TableFileName() const { return table_.TableFileName(); }

void TVdbIndexTable::AddIndex(const std::string& name, const std::string& fields,
                              IndexOptions options, const std::string& descFields) {
  table_.AddIndex(name, fields, options, descFields);
}

void TVdbIndexTable::DeleteIndex(const std::string& name) { table_.DeleteIndex(name); }

void TVdbIndexTable::UpdateIndex(const std::string& name) { table_.UpdateIndex(name); }

void TVdbIndexTable::LockTableTotal() { table_.LockTable(TVdbLockType::tltTotalLock); }

void TVdbIndexTable::UnlockTableTotal() { table_.UnlockTable(TVdbLockType::tltTotalLock); }

TIndexTable::ProgressHandler TVdbIndexTable::SetProgressHandler(ProgressHandler handler) {
  // The old handler is moved out first, so the caller can restore it later.
  ProgressHandler previous = std::move(progress_);
  progress_ = std::move(handler);
  // The lambda drops the sending component and passes the percent and the stop flag straight to
  // the handler.
  if (progress_)
    table_.OnProgress = [this](Component*, uint8_t percent, bool& stop) { progress_(percent, stop); };
  else
    table_.OnProgress = nullptr;
  return previous;
}

}  // namespace vdb
