// Free functions about column definitions, used by the table designer and by
// programs: the display name of a component data type, the rules for table
// and column names, the comparison of two column definitions and a one-line
// description of a column. No state.
#pragma once

#include <cstdint>
#include <string>

#include "components/VdbDataType.h"

namespace vdb {

class TVdbFieldDef;

// "String", "Integer", ...; "unknown data type" for dtUnknown and for any
// value above dtDateTime.
std::string GetDataTypeName(TVdbDataType dataType);

// True when `c` may not begin a table or column name (only the ASCII letters
// and the Latin-1 letters with diaeresis Ä ä Ö ö Ü ü may).
bool IsInvalidVdbIdentFirstChar(char c);
// True when `c` may not stand inside a name (what may begin one, the digits,
// '_', the sharp s and '-' may).
bool IsInvalidVdbIdentChar(char c);
// The name check for tables and columns: 0 valid, 1 empty or longer than 39
// characters, 2 a character that is not allowed where it stands.
int IsValidVdbName(const std::string& name);

// The first difference between two column definitions, tested in this order:
//   -6  the names differ (with case)
//   -2  the types (DataTypeVdb) differ
//   -1  def2 is smaller than def1;  1  def2 is larger
//   the specifications differ (without case), by def1's type:
//       -5 enumeration, -7 auto-increment, -4 link or relation, -100 other
//   Required differs: -8 auto-increment, -3 other
//   0   none of these (formula, precision, attributes and field numbers are
//       not compared)
int VdbCompareFieldDefs(TVdbFieldDef& def1, TVdbFieldDef& def2);

// Sets `description` to a one-line description of the column ("String with
// 20 characters", "Link to Customer", ...; " U" appended when the column is
// not required) and returns its length. `fieldNo` is not used.
uint16_t VdbGetFieldDescription(int fieldNo, TVdbFieldDef& def, std::string& description);

}  // namespace vdb
