/*
 * Decides whether a field's column is a link column, and if so sends integer reads and writes to
 * the data set's link data.
 */
#include "components/VdbStringField.h"

#include "components/VdbDataSet.h"

namespace vdb {

bool TVdbStringField::IsLink() const {
  auto* dataSet = dynamic_cast<TVdbDataSet*>(GetDataSet());
  // FieldNo counts from 1. A field without a TVdbDataSet, or one outside the column definitions,
  // counts as no link.
  if (!dataSet || FieldNo() < 1 || FieldNo() > dataSet->FieldDefsVdb().Count()) return false;
  return dataSet->FieldDefsVdb().Items(FieldNo() - 1)->DataTypeVdb() == TVdbDataType::dtLink;
}

int32_t TVdbStringField::GetAsInteger() const {
  if (IsLink())
    return static_cast<TVdbDataSet*>(GetDataSet())->GetLinkData(const_cast<TVdbStringField*>(this));
  return StringField::GetAsInteger();
}

void TVdbStringField::SetAsInteger(int32_t value) {
  if (IsLink()) {
    static_cast<TVdbDataSet*>(GetDataSet())->SetLinkData(this, value);
    return;
  }
  StringField::SetAsInteger(value);
}

}  // namespace vdb
