// Record-level constraints of a data set: each holds a condition that a
// record must satisfy when it is posted (CustomConstraint, in the data
// set's own condition language) and the message shown when it does not.
// The layer only keeps them; a data set that supports constraints checks
// them in its InternalPost.
#pragma once

#include <string>

#include "components/Collection.h"

namespace vdb {

class CheckConstraint : public CollectionItem {
 public:
  explicit CheckConstraint(Collection* collection) : CollectionItem(collection) {}

  const std::string& CustomConstraint() const { return customConstraint_; }
  void SetCustomConstraint(const std::string& value);
  const std::string& ErrorMessage() const { return errorMessage_; }
  void SetErrorMessage(const std::string& value);
  std::string DisplayName() const override { return customConstraint_; }
  void Assign(const CollectionItem& source) override;

 private:
  std::string customConstraint_;
  std::string errorMessage_;
};

class CheckConstraints : public Collection {
 public:
  explicit CheckConstraints(Component* owner = nullptr) : Collection(owner) {}

  CheckConstraint* Items(int index) const { return static_cast<CheckConstraint*>(Item(index)); }
  CheckConstraint* Add() { return new CheckConstraint(this); }

 protected:
  CollectionItem* NewItem() override { return new CheckConstraint(this); }
};

}  // namespace vdb
