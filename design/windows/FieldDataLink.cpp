/*
 * Keeps the bound field and a pending-change flag in step with the data set's notifications and
 * turns them into the control's callbacks. Rebinding the field, a record change and Reset all
 * clear modified_ and fire OnDataChange, so the control reloads. UpdateData fires OnUpdateData
 * only while a change is pending.
 */
#include "design/windows/FieldDataLink.h"

#include "components/DataSet.h"
#include "components/Field.h"

namespace vdb {

void FieldDataLink::SetFieldName(const std::string& name) {
  fieldName_ = name;
  UpdateField();
}

bool FieldDataLink::CanModify() const {
  DataSet* ds = GetDataSet();
  return field_ && !ReadOnly() && !field_->ReadOnly() && ds && ds->CanModify();
}

bool FieldDataLink::Edit() {
  if (!CanModify()) return false;
  return Editing() || DataLink::Edit();
}

void FieldDataLink::UpdateRecord() {
  if (!modified_ || !Active()) return;
  GetDataSet()->UpdateRecord();
}

void FieldDataLink::Reset() {
  modified_ = false;
  Fire(OnDataChange);
}

void FieldDataLink::UpdateField() {
  field_ = Active() && !fieldName_.empty() ? GetDataSet()->FindField(fieldName_) : nullptr;
  modified_ = false;
  Fire(OnDataChange);
}

void FieldDataLink::ActiveChanged() {
  UpdateField();
  Fire(OnEditingChange);
}

void FieldDataLink::EditingChanged() { Fire(OnEditingChange); }

void FieldDataLink::RecordChanged(Field* field) {
  // A null field means the whole record changed; a change to another field leaves this control's
  // pending edit alone.
  if (field && field != field_) return;
  modified_ = false;
  Fire(OnDataChange);
}

void FieldDataLink::LayoutChanged() { UpdateField(); }

void FieldDataLink::UpdateData() {
  if (!modified_) return;
  Fire(OnUpdateData);
  modified_ = false;
}

}  // namespace vdb
