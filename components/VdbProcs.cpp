/*
 * Holds stateless helpers over TVdbFieldDef and TVdbDataType: the display name of a type, the
 * character and length rules for names, an ordered comparison of two column definitions that
 * reports its first difference as a code, and a one-line column description. The name checks build
 * on each other: every character that may begin a name may also stand inside one.
 */
#include "components/VdbProcs.h"

#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/VdbFieldDefs.h"

namespace vdb {

std::string GetDataTypeName(TVdbDataType dataType) {
  static const char* const kNames[] = {
      "unknown data type",
      "String",
      "Integer",
      "SmallInt",
      "Float",
      "Byte",
      "Boolean",
      "Date",
      "Memo",
      "Enumeration",
      "AutoInc",
      "Link",
      "Blob",
      "Time",
      "Relation",
      "DateTime",
  };
  const unsigned value = static_cast<unsigned>(dataType);
  // The enumerator is read as an index into the table, so any value past its end falls back to the
  // first entry.
  return value < sizeof kNames / sizeof kNames[0] ? kNames[value] : kNames[0];
}

bool IsInvalidVdbIdentFirstChar(char c) {
  // The cast to unsigned char lets the Latin-1 bytes match the case labels whether or not char is
  // signed.
  switch (static_cast<unsigned char>(c)) {
    case 0xC4:
    case 0xE4:
    case 0xD6:
    case 0xF6:
    case 0xDC:
    case 0xFC:
      return false;
    default:
      return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  }
}

bool IsInvalidVdbIdentChar(char c) {
  if (!IsInvalidVdbIdentFirstChar(c)) return false;
  return !((c >= '0' && c <= '9') || c == '_' || c == '-' || static_cast<unsigned char>(c) == 0xDF);
}

int IsValidVdbName(const std::string& name) {
  // Length is checked before characters, so an empty name gives 1 and a 40-character name gives 1
  // even when its characters are invalid.
  if (name.empty() || name.size() > 39) return 1;
  if (IsInvalidVdbIdentFirstChar(name[0])) return 2;
  // The loop rechecks name[0] with the looser inner rule; this cannot fail for a character that
  // already passed the first-character test.
  for (char c : name)
    if (IsInvalidVdbIdentChar(c)) return 2;
  return 0;
}

int VdbCompareFieldDefs(TVdbFieldDef& def1, TVdbFieldDef& def2) {
  if (def1.Name() != def2.Name()) return -6;
  const TVdbDataType type = def1.DataTypeVdb();
  if (type != def2.DataTypeVdb()) return -2;
  // Sizes are compared before specifications, so two columns that differ in both report only the
  // size.
  if (def2.Size() < def1.Size()) return -1;
  if (def2.Size() > def1.Size()) return 1;
  if (!SameText(def1.Specification(), def2.Specification())) {
    switch (type) {
      case TVdbDataType::dtEnum:
        return -5;
      case TVdbDataType::dtAutoInc:
        return -7;
      case TVdbDataType::dtLink:
      case TVdbDataType::dtRelation:
        return -4;
      default:
        return -100;
    }
  }
  // The Required check is reached only when the names, types, sizes and specifications all match.
  if (def1.Required() != def2.Required()) return type == TVdbDataType::dtAutoInc ? -8 : -3;
  return 0;
}

uint16_t VdbGetFieldDescription(int fieldNo, TVdbFieldDef& def, std::string& description) {
  (void)fieldNo;
  const TVdbDataType type = def.DataTypeVdb();
  const std::string typeName = GetDataTypeName(type);
  const std::string& spec = def.Specification();
  // A specification that begins with '@' is described as "Self" instead of being printed as
  // written.
  const bool self = spec.starts_with("@");
  switch (type) {
    case TVdbDataType::dtString:
      description = Format("%s with %d characters", {typeName, def.Size()});
      break;
    case TVdbDataType::dtEnum:
      description = Format("%s from %s", {typeName, spec});
      break;
    case TVdbDataType::dtLink:
      description = self ? Format("%s to Self", {typeName}) : Format("%s to %s", {typeName, spec});
      break;
    case TVdbDataType::dtRelation:
      description =
          self ? Format("%s with Self", {typeName}) : Format("%s with %s", {typeName, spec});
      break;
    default:
      description = typeName;
      break;
  }
  if (!def.Required()) description += " U";
  // For a non-required String column of size 20 the description is "String with 20 characters U",
  // so the function returns 27.
  return static_cast<uint16_t>(description.size());
}

}  // namespace vdb
