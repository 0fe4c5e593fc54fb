/*
 * Connects a link to a data source and mirrors that source's data set. SetDataSource adds the link
 * to or removes it from the source, then calls UpdateState, which derives active_ and editing_
 * from the source and fires the hooks when they flip. DataSource forwards data set events into
 * DataEvent, which keeps the window of bufferCount_ slots from firstRecord_ around the ring's
 * active record through UpdateRange before calling the virtual hooks. MasterDataLink turns those
 * hooks into its two callbacks, using the fields it resolves on each activation.
 */
#include "components/DataLink.h"

#include <algorithm>

#include "components/DataSet.h"
#include "components/DataSource.h"

namespace vdb {

DataLink::~DataLink() {
  if (dataSource_) {
    // The data set is read before RemoveLink so it can still be reached afterwards; resizing it
    // once this link is gone lets the ring drop to what the remaining links ask for.
    DataSet* dataSet = dataSource_->GetDataSet();
    dataSource_->RemoveLink(this);
    dataSource_ = nullptr;
    if (dataSet && dataSet->Active()) dataSet->UpdateBufferCount();
  }
}

DataSet* DataLink::GetDataSet() const { return dataSource_ ? dataSource_->GetDataSet() : nullptr; }

void DataLink::SetDataSource(DataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_) {
    DataSet* old = dataSource_->GetDataSet();
    dataSource_->RemoveLink(this);
    dataSource_ = nullptr;
    // With dataSource_ already null this reports the link inactive before it is attached
    // elsewhere.
    UpdateState();
    if (old && old->Active()) old->UpdateBufferCount();
  }
  dataSource_ = source;
  if (dataSource_) {
    dataSource_->AddLink(this);
    UpdateState();
  }
}

void DataLink::SetBufferCount(int count) {
  // Counts below one become one, so 0 gives a one-record window.
  if (count < 1) count = 1;
  if (count == bufferCount_) return;
  bufferCount_ = count;
  if (active_) {
    // The data set grows its ring when this is now the largest request, then the window is fitted
    // again.
    GetDataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int DataLink::ActiveRecord() const {
  if (!active_) return 0;
  // Ring slot minus window start, e.g. activeRecord_ 5 and firstRecord_ 3 give 2.
  return GetDataSet()->activeRecord_ - firstRecord_;
}

void DataLink::SetActiveRecord(int value) {
  if (!active_) return;
  DataSet* dataSet = GetDataSet();
  int slot = value + firstRecord_;
  // Slots outside the ring's records are ignored; on an empty data set slot 0 is still accepted.
  if (slot >= 0 && slot < std::max(dataSet->recordCount_, 1)) dataSet->activeRecord_ = slot;
}

int DataLink::RecordCount() const {
  if (!active_) return 0;
  int n = GetDataSet()->recordCount_ - firstRecord_;
  // E.g. 10 ring records, window start 4 and a window of 5: 6 is clamped to 5.
  return std::clamp(n, 0, bufferCount_);
}

bool DataLink::Edit() {
  if (!readOnly_ && dataSource_) dataSource_->Edit();
  return editing_;
}

int DataLink::UpdateRange() {
  DataSet* dataSet = GetDataSet();
  int old = firstRecord_;
  int active = dataSet->activeRecord_;
  if (active < firstRecord_) firstRecord_ = active;
  if (active >= firstRecord_ + bufferCount_) firstRecord_ = active - bufferCount_ + 1;
  // Example: a window of 3 at 0 with active 4 moves to 2; with 5 ring buffers maxFirst is min(2,
  // 4) = 2, so the window stays at 2 and 2 is returned.
  int maxFirst = std::min(std::max(0, dataSet->bufferCount_ - bufferCount_), active);
  firstRecord_ = std::clamp(firstRecord_, 0, std::max(0, maxFirst));
  return firstRecord_ - old;
}

void DataLink::UpdateState() {
  DataSource* source = dataSource_;
  bool active = source && source->Enabled() && source->GetDataSet() &&
                source->State() != DataSetState::Inactive;
  bool editing = active && (source->State() == DataSetState::Edit ||
                            source->State() == DataSetState::Insert);
  if (active != active_) {
    active_ = active;
    if (active) {
      firstRecord_ = 0;
      source->GetDataSet()->UpdateBufferCount();
      UpdateRange();
    }
    ActiveChanged();
  }
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void DataLink::DataEvent(vdb::DataEvent event, intptr_t info) {
  if (event == vdb::DataEvent::UpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case vdb::DataEvent::FieldChange:
    case vdb::DataEvent::RecordChange:
      // Suppressed while UpdateData writes, so the link's own writes do not come back to it.
      if (!updating_) RecordChanged(reinterpret_cast<Field*>(info));
      break;
    case vdb::DataEvent::DataSetScroll: {
      // The ring moved by `info` slots; the window follows its records, then
      // is pulled back to the active record.
      firstRecord_ += static_cast<int>(info);
      // E.g. a window of 3 at 2 over a full 5-buffer ring: info -1 moves it to 1, active 4 pulls
      // it back to 2, so DataSetScrolled gets 1.
      int followed = firstRecord_;
      UpdateRange();
      DataSetScrolled(firstRecord_ - followed);
      break;
    }
    case vdb::DataEvent::DataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case vdb::DataEvent::LayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case vdb::DataEvent::UpdateRecord:
      updating_ = true;
      try {
        UpdateData();
      } catch (...) {
        // Reset on failure too, or every later RecordChanged would stay blocked.
        updating_ = false;
        throw;
      }
      updating_ = false;
      break;
    case vdb::DataEvent::CheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------

void MasterDataLink::SetFieldNames(const std::string& names) {
  if (names == fieldNames_) return;
  fieldNames_ = names;
  ActiveChanged();
}

void MasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) fields_ = GetDataSet()->GetFieldList(fieldNames_);
  if (!detail_->Active() || detail_->HasFlag(ComponentFlag::Destroying)) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void MasterDataLink::CheckBrowseMode() {
  if (detail_->Active()) detail_->CheckBrowseMode();
}

void MasterDataLink::RecordChanged(Field* field) {
  if (GetDataSource()->State() == DataSetState::SetKey || !detail_->Active() || fields_.empty())
    return;
  // A null field means the whole record changed and always passes.
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace vdb
