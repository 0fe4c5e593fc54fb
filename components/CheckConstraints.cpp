/*
 * Setters and Assign of a check constraint, each ending in Changed(false) so that the collection's
 * Update receives this item alone.
 */
#include "components/CheckConstraints.h"

namespace vdb {

void CheckConstraint::SetCustomConstraint(const std::string& value) {
  customConstraint_ = value;
  Changed(false);
}

void CheckConstraint::SetErrorMessage(const std::string& value) {
  errorMessage_ = value;
  Changed(false);
}

void CheckConstraint::Assign(const CollectionItem& source) {
  const auto* other = dynamic_cast<const CheckConstraint*>(&source);
  // Items of other classes fall to the base, which raises ConvertError.
  if (!other) return CollectionItem::Assign(source);
  customConstraint_ = other->customConstraint_;
  errorMessage_ = other->errorMessage_;
  Changed(false);
}

}  // namespace vdb
