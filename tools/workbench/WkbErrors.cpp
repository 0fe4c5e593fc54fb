/*
 * Maps the workbench's own error codes to the text shown to the user.
 */
#include "tools/workbench/WkbErrors.h"

namespace vdb::wkb {

std::string_view WorkbenchErrorMessage(int32_t code) {
  // Each named code from WkbErrors.h has its own case. An engine result, any value at or above
  // kLowestEngineResult, falls to the default text like any unlisted code.
  switch (code) {
    case kErrNoTableName: return "No filename for table given.";
    case kErrNoTableStructure: return "No table structure given.";
    case kErrUnknownOption: return "Unknown option.";
    case kErrColumnNotFound: return "Column not found.";
    case kErrInvalidKey: return "Invalid key.";
    case kErrKeyNeedsPassword: return "Encrypting the table also requires a password.";
    case kErrNoColumnList: return "Column list is missing";
    case kErrInvalidLevel: return "Invalid table level. Valid values are between 0 and 3";
    case kErrInvalidPrecision: return "Invalid precision. Valid values are between 0 and 9";
    case kErrNoFieldName: return "No field name given.";
    case kErrEnumNeedsValues: return "Enumeration field needs value list.";
    case kErrNoTargetTable: return "Link or relation field has no target table specification.";
    case kErrRecordIdNeedsIndex:
      return "Definition of record id does not contain index definition.";
    case kErrStringNeedsLength: return "String field definition needs length.";
    case kErrUnknownFieldType: return "Unknown field type in table structure.";
    // The returned views refer to string literals, so they stay valid after the call and may be
    // kept.
    default: return "Unknown error in command.";
  }
}

}  // namespace vdb::wkb
