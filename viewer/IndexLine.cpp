/*
 * Turns an index definition into the one-line text the viewer shows. A column list is split into
 * names, and each name gets a blank before it, or " -" when the descending list also holds it.
 */
#include "viewer/IndexLine.h"

#include <algorithm>

#include "components/TextConversions.h"

namespace vdb {

std::vector<std::string> IndexColumnNames(std::string text) {
  std::replace(text.begin(), text.end(), ';', ',');
  std::replace(text.begin(), text.end(), ' ', ',');
  std::vector<std::string> names;
  size_t pos = 0;
  // The loop runs one step past the last separator so that the final name is read. For example,
  // "a, b" becomes "a,,b", which gives "a", an empty part that is dropped, and "b".
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    const std::string name = Trim(text.substr(pos, end - pos));
    if (!name.empty()) names.push_back(name);
    pos = end + 1;
  }
  return names;
}

std::string IndexBoxLine(const IndexDef& def) {
  if (def.Options() & kIndexExpression) return def.Expression();
  const std::vector<std::string> desc = IndexColumnNames(def.DescFields());
  std::string line;
  for (const std::string& name : IndexColumnNames(def.Fields())) {
    if (!line.empty()) line += ";";
    const bool descending = std::any_of(desc.begin(), desc.end(),
                                        [&](const std::string& d) { return SameText(d, name); });
    line += (descending ? " -" : " ") + name;
  }
  return line;
}

}  // namespace vdb
