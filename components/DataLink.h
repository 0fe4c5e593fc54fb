// Data links: what follows a data set through a data source. A link is
// active while its source is enabled and its data set open; it sees a window
// of BufferCount records of the data set's ring (the data set keeps at least
// as many buffers as its largest link asks for) and is told about every
// change through its virtual operations:
//   ActiveChanged      the link became active or inactive
//   EditingChanged     the data set entered or left Edit / Insert
//   RecordChanged(f)   a field (f) or the whole active record (nullptr)
//                      changed; not while the link itself writes (UpdateData)
//   DataSetChanged     the buffered records changed (default: RecordChanged)
//   DataSetScrolled(n) the window moved by n records (default: DataSetChanged)
//   LayoutChanged      the fields changed (default: DataSetChanged)
//   UpdateData         write pending control edits into the fields
//   CheckBrowseMode    finish what the link edits before the data set moves
//
// MasterDataLink is the link a detail data set keeps on its master's data
// source: it resolves FieldNames (';'-separated) to the master's fields when
// it becomes active, and calls OnMasterChange when the master moves or one
// of those fields changes (not while the master is in SetKey), and
// OnMasterDisable when it becomes inactive or has no fields (only while the
// detail is open). DetailDataLink is the base of links that belong to a
// detail data set (GetDetailDataSet).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "components/DataSetTypes.h"

namespace vdb {

class DataSet;
class DataSource;
class Field;

class DataLink {
 public:
  DataLink() = default;
  virtual ~DataLink();
  DataLink(const DataLink&) = delete;
  DataLink& operator=(const DataLink&) = delete;

  DataSource* GetDataSource() const { return dataSource_; }
  void SetDataSource(DataSource* source);
  DataSet* GetDataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // The active record's slot in the window (0 .. RecordCount - 1); setting
  // it makes another slot the data set's active record (for drawing rows).
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Records in the window.
  int RecordCount() const;
  // Asks the source to put the data set into Edit; returns Editing().
  bool Edit();
  virtual DataSet* GetDetailDataSet() { return nullptr; }

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void RecordChanged(Field* field) { (void)field; }
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}

 private:
  friend class DataSource;

  void DataEvent(vdb::DataEvent event, intptr_t info);
  void UpdateState();
  // Keeps the data set's active record inside the window; returns by how
  // many records the window moved.
  int UpdateRange();

  DataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
  int firstRecord_ = 0;  // ring slot of the window's first record
};

class DetailDataLink : public DataLink {};

class MasterDataLink : public DetailDataLink {
 public:
  explicit MasterDataLink(DataSet* detail) : detail_(detail) {}

  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& names);
  const std::vector<Field*>& Fields() const { return fields_; }
  DataSet* GetDetailDataSet() override { return detail_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(Field* field) override;

 private:
  DataSet* detail_;
  std::string fieldNames_;
  std::vector<Field*> fields_;
};

}  // namespace vdb
