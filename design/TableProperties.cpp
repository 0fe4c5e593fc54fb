/*
 * Holds the table-level settings the designer edits; each checking setter throws EVdbTableDesigner
 * before it assigns, so a refused value leaves the old one in place. ParseKeyText turns typed key
 * text into a number that SetKey then range-checks.
 */
#include "design/TableProperties.h"

#include "components/Format.h"
#include "components/TextConversions.h"
#include "design/TableDesignerError.h"

namespace vdb {

void TVdbTableProperties::SetTableLevel(int value) {
  if (value < 1 || value > 3) throw EVdbTableDesigner("Version must be between 1 and 3.");
  tableLevel_ = value;
}

void TVdbTableProperties::SetPassword(const std::string& value) {
  if (value.size() > static_cast<size_t>(kMaxPasswordLength))
    throw EVdbTableDesigner("Maximum length of password is 10 characters.");
  password_ = value;
}

void TVdbTableProperties::SetKey(int64_t value) {
  // Checked in 64 bits before narrowing: 4294967296 is refused instead of wrapping to 0.
  if (value < 0 || value > 4294967295LL)
    throw EVdbTableDesigner("Key must be between 0 and 4294967295.");
  key_ = static_cast<uint32_t>(value);
}

int64_t ParseKeyText(const std::string& text) {
  const std::string t = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // Empty text, or a sign with no digits, is no integer.
  if (i >= t.size()) throw ConvertError(Format("'%s' is not a valid integer value", {text}));
  // Far outside the key's range is all SetKey needs to know of a long number.
  constexpr int64_t kSaturated = int64_t{1} << 40;
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9')
      throw ConvertError(Format("'%s' is not a valid integer value", {text}));
    value = value * 10 + (t[i] - '0');
    // Capping at 2^40 keeps value * 10 inside int64_t for any number of digits: twenty nines come
    // back as 2^40, which SetKey refuses.
    if (value > kSaturated) value = kSaturated;
  }
  // A negative text such as "-5" comes back as -5, and SetKey refuses it as out of range.
  return negative ? -value : value;
}

}  // namespace vdb
