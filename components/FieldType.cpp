/*
 * Maps a FieldType to the text of its enumerator through a table indexed by the type's number, in
 * the order of the enum.
 */
#include "components/FieldType.h"

#include <cstddef>

namespace vdb {

const char* FieldTypeName(FieldType type) {
  static const char* const kNames[kFieldTypeCount] = {
      "Unknown",  "String",    "SmallInt",   "Integer",     "Word",     "Boolean",
      "Float",    "Currency",  "BCD",        "Date",        "Time",     "DateTime",
      "Bytes",    "VarBytes",  "AutoInc",    "Blob",        "Memo",     "Graphic",
      "FmtMemo",  "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",   "FixedChar",
      "WideString", "LargeInt", "ADT",       "Array",       "Reference", "DataSet",
      "OraBlob",  "OraClob",   "Variant",    "Interface",   "IDispatch", "Guid",
      "TimeStamp", "FMTBcd"};
  auto i = static_cast<std::size_t>(type);
  // A number at or past kFieldTypeCount yields "Unknown" rather than reading beyond the table.
  return i < kFieldTypeCount ? kNames[i] : "Unknown";
}

}  // namespace vdb
