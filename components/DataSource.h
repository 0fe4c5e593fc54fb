// DataSource: the connector between one data set and the data links that
// follow it (controls, master links of detail data sets, query parameter
// links). The data set sends its data events to each of its data sources;
// a data source keeps the state it last saw and passes the events on to its
// links in the order they were attached.
//
//   UpdateState: the source takes the data set's state (Inactive when it is
//   disabled or has no data set); when that changed, every link gets
//   UpdateState (and so ActiveChanged / EditingChanged), then OnStateChange,
//   then, when the source was Inactive before, OnDataChange(nullptr).
//   Other events reach the links only while the source is not Inactive;
//   FieldChange, RecordChange, DataSetChange, DataSetScroll and LayoutChange
//   are followed by OnDataChange (with the field for FieldChange),
//   UpdateRecord by OnUpdateData.
//
// Edit() puts the data set into Edit when AutoEdit is set and it browses.
#pragma once

#include <functional>
#include <vector>

#include "components/Component.h"
#include "components/DataSetTypes.h"

namespace vdb {

class DataLink;
class DataSet;
class Field;

class DataSource : public Component {
 public:
  explicit DataSource(Component* owner = nullptr);
  ~DataSource() override;

  DataSet* GetDataSet() const { return dataSet_; }
  // Raises DatabaseError ("Circular datalinks are not allowed") when
  // `dataSet` is linked back to this source.
  void SetDataSet(DataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  DataSetState State() const { return state_; }
  void Edit();
  // True when `dataSet` leads back to this source through master sources.
  bool IsLinkedTo(DataSet* dataSet) const;
  int LinkCount() const { return static_cast<int>(links_.size()); }

  std::function<void(DataSource&)> OnStateChange;
  std::function<void(DataSource&, Field*)> OnDataChange;
  std::function<void(DataSource&)> OnUpdateData;

 private:
  friend class DataLink;
  friend class DataSet;

  void DataEvent(vdb::DataEvent event, intptr_t info);
  void UpdateState();
  void DataSetDestroyed();
  void AddLink(DataLink* link);
  void RemoveLink(DataLink* link);

  DataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  bool autoEdit_ = true;
  DataSetState state_ = DataSetState::Inactive;
  std::vector<DataLink*> links_;
};

}  // namespace vdb
