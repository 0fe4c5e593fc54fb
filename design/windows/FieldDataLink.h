// FieldDataLink: the data link of a control that shows and edits one field
// of the active record (memo, picture). It finds the field by name when the
// link becomes active or the fields change, and calls back:
//   OnDataChange     the field's value or the whole record changed (also
//                    after a move, a cancel or a post); the control reloads
//   OnEditingChange  the data set entered or left Edit / Insert
//   OnUpdateData     the data set wants pending control edits written into
//                    the field (only after the control called Modified)
// The control calls Edit before it changes its text (false: the data set
// cannot be edited now, so the control reverts), Modified after a change and
// UpdateRecord when the focus leaves it.
#pragma once

#include <functional>
#include <string>

#include "components/DataLink.h"

namespace vdb {

class FieldDataLink : public DataLink {
 public:
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  // The field, or nullptr while inactive or when the data set has none of
  // that name.
  Field* GetField() const { return field_; }
  bool CanModify() const;
  bool Edit();
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Writes a pending change into the field now (through the data set, so
  // that other links write theirs too).
  void UpdateRecord();
  // Drops a pending change (the control reloads the field's value).
  void Reset();

  std::function<void()> OnDataChange;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void RecordChanged(Field* field) override;
  void LayoutChanged() override;
  void UpdateData() override;

 private:
  void UpdateField();
  void Fire(const std::function<void()>& f) {
    if (f) f();
  }

  std::string fieldName_;
  Field* field_ = nullptr;
  bool modified_ = false;
};

}  // namespace vdb
