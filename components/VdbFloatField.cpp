/*
 * Gives the float fields of a TVdbDataSet the engine's text of the value instead of the generic
 * float text. It reads the column's decimals from the data set's field definitions, so it depends
 * on the field's number matching its definition.
 */
#include "components/VdbFloatField.h"

#include "components/VdbDataSet.h"
#include "engine/api/VdbText.h"

namespace vdb {

std::string FloatColumnText(double value, int decimals) {
  // The engine keeps the decimals in the low four bits of the column width.
  const int d = decimals & 0x0F;
  // Any decimals other than 1 give plain fixed notation, for example 12.5 with 2 decimals gives
  // "12.50".
  if (d != 1) return FixedTextTiesToEven(value, d);
  // With one decimal, 12.5 becomes "12.500000000" and then "12.5" once its zeros are stripped; 3.0
  // becomes "3." and then "3.0".
  std::string text = FixedTextTiesToEven(value, 9);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text += '0';
  return text;
}

std::string TVdbFloatField::GetAsString() const {
  auto* dataSet = dynamic_cast<TVdbDataSet*>(GetDataSet());
  if (!dataSet || FieldNo() < 1 || FieldNo() > dataSet->FieldDefsVdb().Count())
    return FloatField::GetAsString();
  TVdbFieldDef* def = dataSet->FieldDefsVdb().Items(FieldNo() - 1);
  // Fields of a non-float column, and fields that are not in a VDB data set or whose number is
  // outside the definitions, keep the base class text.
  if (def->DataTypeVdb() != TVdbDataType::dtFloat) return FloatField::GetAsString();
  double value = 0;
  return GetData(&value) ? FloatColumnText(value, def->Precision()) : "";
}

}  // namespace vdb
