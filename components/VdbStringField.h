// TVdbStringField: the string field of every string-typed column of a
// TVdbDataSet (strings, enumerations, links, relations). For a link column,
// AsInteger reads and writes the stored record id of the linked record
// instead of converting the display text.
#pragma once

#include "components/Field.h"

namespace vdb {

class TVdbStringField : public StringField {
 public:
  explicit TVdbStringField(Component* owner, FieldType type = FieldType::String)
      : StringField(owner, type) {}

  int32_t GetAsInteger() const override;
  void SetAsInteger(int32_t value) override;

 private:
  bool IsLink() const;
};

}  // namespace vdb
