// TVdbFloatField: the float field of every float column of a TVdbDataSet. Its
// text is the engine's text of the value: fixed notation with the column's
// decimals ("12.50" in a column of two decimals), so that grids and field
// windows show what the engine's own routines show. A column of one decimal
// shows up to nine decimals without trailing zeros, as the engine does.
#pragma once

#include "components/Field.h"

namespace vdb {

class TVdbFloatField : public FloatField {
 public:
  explicit TVdbFloatField(Component* owner, FieldType type = FieldType::Float)
      : FloatField(owner, type) {}

  std::string GetAsString() const override;
};

// The engine's text of `value` in a float column of `decimals` decimals.
std::string FloatColumnText(double value, int decimals);

}  // namespace vdb
