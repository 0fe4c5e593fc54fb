// What the data set's searches hand the engine: the condition and search
// mode of a Locate or Lookup, and the items of the expression list of a
// Replace. The searches themselves are members of TVdbDataSet
// (VdbDataSetSearch.cpp).
//
// Locate condition, in the engine's expression language: one part per key
// field (names separated by ';' and trimmed of blanks), joined with " and ":
//   "not $Name"                 for an empty key value (Null, Empty, "")
//   "$Name = \"text\""           for a string column ("text*" with a partial
//                               key); the text goes in as it is
//   "$Name = text"              for any other column
// The value of key field i is element i of an array of values, else the
// value itself, as text under the data set's format settings.
// Search mode: 5 find and move the cursor (4 find only), + 0x20 partial
// compare, + 0x10 case-insensitive.
#pragma once

#include <cstdint>
#include <string>

#include "components/DataSetTypes.h"
#include "components/FormatSettings.h"
#include "components/Variant.h"

namespace vdb {

class TVdbFieldDefs;

struct TLocateSearch {
  std::string Condition;
  int16_t Mode = 0;
};

// The condition and mode of a locate over `fields` (a data set's
// FieldDefsVdb); raises "Field %s not found." for a key field it lacks.
TLocateSearch BuildLocateSearch(TVdbFieldDefs& fields, const FormatSettings& settings,
                                const std::string& keyFields, const Variant& keyValues,
                                LocateOptions options, bool syncCursor);

// The next item of a comma list, from `position` (0-based) up to the first
// comma outside quotes (single and double quotes each toggle a quote state
// of their own; a comma ends the item only while both are off). `item` is
// the text up to that comma or the end, untrimmed; `position` moves past the
// comma. False for an empty item (two commas in a row, a leading comma, the
// end of the text), which ends the list.
bool NextListItem(const std::string& text, size_t& position, std::string& item);

}  // namespace vdb
