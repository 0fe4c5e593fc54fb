/*
 * Builds the texts that tie a detail data set to its master: a join text of equality terms and a
 * filter condition built from the master's current values. EquateJoinText pairs each master key
 * field with a detail field. DetailCondition reads the master fields' values and writes them as
 * literals, quoting strings with ConditionStringLiteral.
 */
#include "components/MasterDetailLink.h"

#include "components/DataSet.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/Format.h"
#include "components/StringList.h"
#include "components/TableIndexes.h"
#include "components/TableMessages.h"
#include "engine/api/VdbText.h"

namespace vdb {

std::string EquateJoinText(const std::string& detailTable, const std::string& detailFields,
                           const std::string& masterTable, const std::string& masterFields) {
  const StringList masters = IndexFieldList(masterFields);
  std::string out;
  size_t pos = 0;
  for (const std::string& master : masters.Items()) {
    std::string detail;
    // Once the detail list runs out, detail stays empty and the master field's name is used.
    if (pos <= detailFields.size()) {
      size_t end = detailFields.find(';', pos);
      if (end == std::string::npos) end = detailFields.size();
      detail = detailFields.substr(pos, end - pos);
      pos = end + 1;
    }
    // A detail name shorter than two characters is taken as absent. Example: masterFields "ID"
    // with detail "" gives "_D[$ID]=_M[$ID]", then "\0\0".
    if (detail.size() < 2) detail = master;
    out += Format("_%s[$%s]=_%s[$%s]", {detailTable, detail, masterTable, master});
    // Each term ends with a NUL, and an extra NUL after the last one ends the list.
    out += '\0';
  }
  out += '\0';
  return out;
}

std::string ConditionStringLiteral(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += "\"+'\"'+\"";
    else
      out += c;
  }
  return out + "\"";
}

std::string DetailCondition(const DataSet& master, const std::string& masterFields,
                            const std::string& detailFields) {
  std::string condition;
  int32_t masterPos = 1, detailPos = 1;
  std::string masterName, detailName;
  // Fields are paired in order, starting at position 1 with names of at most 255 characters;
  // pairing stops when either list ends.
  while (ExtractPartialString(masterFields, ';', '"', masterPos, masterName, 255) &&
         ExtractPartialString(detailFields, ';', '"', detailPos, detailName, 255)) {
    const Field& field = *master.FieldByName(masterName);
    std::string value;
    switch (field.DataType()) {
      case FieldType::String:
      case FieldType::WideString:
        value = ConditionStringLiteral(field.AsString());
        break;
      case FieldType::SmallInt:
      case FieldType::Integer:
      case FieldType::Word:
      case FieldType::Float:
      case FieldType::Currency:
      case FieldType::BCD:
      case FieldType::LargeInt:
      case FieldType::Boolean:
      case FieldType::Date:
      case FieldType::Time:
      case FieldType::DateTime:
      case FieldType::AutoInc:
        value = field.AsString();
        break;
      // Types without a literal form here, such as blobs, make a link impossible and raise
      // SCannotLink.
      default:
        throw DatabaseError(msg::SCannotLink);
    }
    // Example: CustNo 5 and Name x give CustNo = 5 and Name = "x".
    if (!condition.empty()) condition += " and ";
    condition += Format("%s = %s", {detailName, value});
  }
  return condition;
}

}  // namespace vdb
