#include "components/VdbDataSetSearch.h"

#include "components/Exceptions.h"
#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/VdbFieldDefs.h"

namespace vdb {

namespace {

// A key value stands in the condition as a literal of the expression
// language, which has no escapes: a text is delimited by a quote it does not
// hold, and a bare value (number, date, time, enumeration value, boolean)
// may hold nothing that could end it and start another part of the
// condition. Anything else is refused rather than handed to the engine.
[[noreturn]] void InvalidKey(const std::string& name, const std::string& text) {
  RaiseDatabaseError(Format("'%s' is not a valid search value for field %s", {text, name}));
}

std::string QuotedKey(const std::string& name, const std::string& text) {
  if (text.find('"') == std::string::npos) return '"' + text + '"';
  if (text.find('\'') == std::string::npos) return '\'' + text + '\'';
  InvalidKey(name, text);
}

std::string BareKey(const std::string& name, const std::string& text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                         (c >= 'a' && c <= 'z') || u >= 0xC0 || c == '.' || c == ',' || c == ':' ||
                         c == '_' || c == '-' || c == '+' || c == '/';
    if (!allowed) InvalidKey(name, text);
  }
  return text;
}

}  // namespace

TLocateSearch BuildLocateSearch(TVdbFieldDefs& fields, const FormatSettings& settings,
                                const std::string& keyFields, const Variant& keyValues,
                                LocateOptions options, bool syncCursor) {
  TLocateSearch search;
  const bool partial = (options & kLocatePartialKey) != 0;
  size_t start = 0;
  for (size_t index = 0; start <= keyFields.size(); ++index) {
    size_t end = keyFields.find(';', start);
    if (end == std::string::npos) end = keyFields.size();
    const std::string name = Trim(keyFields.substr(start, end - start));
    start = end + 1;
    if (keyValues.IsArray() && index >= keyValues.Elements().size())
      RaiseDatabaseError(Format("No search value for field %s", {name}));
    const Variant& value = keyValues.IsArray() ? keyValues.Elements()[index] : keyValues;
    const std::string text = value.ToText(settings);
    // Every name must be a column, also where its value is empty.
    const TVdbDataType type = fields.FieldByName(name)->DataTypeVdb();
    std::string part;
    if (text.empty())
      part = "not $" + name;
    else if (type == TVdbDataType::dtString)
      part = "$" + name + " = " + QuotedKey(name, partial ? text + "*" : text);
    else
      part = "$" + name + " = " + BareKey(name, text);
    if (!search.Condition.empty()) search.Condition += " and ";
    search.Condition += part;
  }
  search.Mode = static_cast<int16_t>((syncCursor ? 5 : 4) | (partial ? 0x20 : 0) |
                                     ((options & kLocateCaseInsensitive) ? 0x10 : 0));
  return search;
}

bool NextListItem(const std::string& text, size_t& position, std::string& item) {
  bool inSingle = false, inDouble = false;
  size_t i = position;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'')
      inSingle = !inSingle;
    else if (c == '"')
      inDouble = !inDouble;
    else if (c == ',' && !inSingle && !inDouble)
      break;
  }
  item = position < text.size() ? text.substr(position, i - position) : std::string();
  position = i + 1;
  return !item.empty();
}

}  // namespace vdb
