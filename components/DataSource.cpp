/*
 * Connects one data set to its data links and relays the data set's events to them. Attaching or
 * detaching registers this source in the data set's dataSources_ list and, when the data set is
 * open, has it recompute its BufferCount. UpdateState compares the data set's state with the last
 * one seen and announces only real changes. DataEvent passes all other events on only while that
 * state is not Inactive.
 */
#include "components/DataSource.h"

#include <algorithm>

#include "components/DataLink.h"
#include "components/DataSet.h"
#include "components/Exceptions.h"

namespace vdb {

DataSource::DataSource(Component* owner) : Component(owner) {}

// Links lose their source and see the change before the handlers run. Iterating a copy of links_
// keeps the loop intact if the list changes during the calls.
DataSource::~DataSource() {
  Destroying();
  for (DataLink* link : std::vector<DataLink*>(links_)) {
    link->dataSource_ = nullptr;
    link->UpdateState();
  }
  links_.clear();
  if (dataSet_) {
    auto& list = dataSet_->dataSources_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Without this source the largest link BufferCount may drop, so an open data set resizes its
    // ring.
    if (dataSet_->Active()) dataSet_->UpdateBufferCount();
  }
  dataSet_ = nullptr;
}

// Walks the chain of master sources. For example, D's master is M, M's data set is E, and E's
// master is this source, so the result is true. The walk stops at the first data set without a
// master.
bool DataSource::IsLinkedTo(DataSet* dataSet) const {
  while (dataSet) {
    DataSource* source = dataSet->GetDataSource();
    if (!source) return false;
    if (source == this) return true;
    dataSet = source->dataSet_;
  }
  return false;
}

void DataSource::SetDataSet(DataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet && IsLinkedTo(dataSet)) RaiseDatabaseError("Circular datalinks are not allowed", this);
  if (dataSet_) {
    DataSet* old = dataSet_;
    auto& list = old->dataSources_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Clearing dataSet_ first makes UpdateState report Inactive to the links of the old data set.
    dataSet_ = nullptr;
    UpdateState();
    if (old->Active()) old->UpdateBufferCount();
  }
  dataSet_ = dataSet;
  if (dataSet_) {
    dataSet_->dataSources_.push_back(this);
    UpdateState();
    if (dataSet_->Active()) dataSet_->UpdateBufferCount();
  }
}

void DataSource::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  UpdateState();
}

void DataSource::Edit() {
  if (autoEdit_ && dataSet_ && state_ == DataSetState::Browse) dataSet_->Edit();
}

void DataSource::DataSetDestroyed() {
  dataSet_ = nullptr;
  UpdateState();
}

void DataSource::AddLink(DataLink* link) { links_.push_back(link); }

void DataSource::RemoveLink(DataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void DataSource::UpdateState() {
  DataSetState state = enabled_ && dataSet_ ? dataSet_->State() : DataSetState::Inactive;
  if (state == state_) return;
  DataSetState prior = state_;
  state_ = state;
  for (DataLink* link : std::vector<DataLink*>(links_))
    link->DataEvent(vdb::DataEvent::UpdateState, static_cast<intptr_t>(prior));
  // During destruction the handlers are skipped.
  if (HasFlag(ComponentFlag::Destroying)) return;
  if (OnStateChange) OnStateChange(*this);
  if (prior == DataSetState::Inactive && OnDataChange) OnDataChange(*this, nullptr);
}

void DataSource::DataEvent(vdb::DataEvent event, intptr_t info) {
  if (event == vdb::DataEvent::UpdateState) {
    UpdateState();
    return;
  }
  if (state_ == DataSetState::Inactive) return;
  for (DataLink* link : std::vector<DataLink*>(links_)) link->DataEvent(event, info);
  switch (event) {
    case vdb::DataEvent::FieldChange:
    case vdb::DataEvent::RecordChange:
    case vdb::DataEvent::DataSetChange:
    case vdb::DataEvent::DataSetScroll:
    case vdb::DataEvent::LayoutChange:
      if (OnDataChange)
        OnDataChange(*this, event == vdb::DataEvent::FieldChange ? reinterpret_cast<Field*>(info)
                                                                 : nullptr);
      break;
    case vdb::DataEvent::UpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

}  // namespace vdb
