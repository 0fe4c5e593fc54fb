/*
 * Converts between index definitions and the engine's description strings, and wraps the engine's
 * index calls. AddTableIndex builds the description through IndexDescription before touching the
 * engine, so a refused descending field raises DatabaseError with nothing created. ReadIndexDefs
 * runs the other way and parses what the engine reports back into IndexDef entries. Every negative
 * engine result goes to VdbDatabaseErrorFmt with the operation's message.
 */
#include "components/TableIndexes.h"

#include <vector>

#include "components/Exceptions.h"
#include "components/FileNames.h"
#include "components/FilePaths.h"
#include "components/Format.h"
#include "components/StringList.h"
#include "components/TableMessages.h"
#include "components/VdbErrors.h"

namespace vdb {

namespace {

std::string Join(const std::vector<std::string>& items, char separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

// Semicolons become commas and the text is read as comma text, so blanks separate fields too: "A;
// B" and "A B" both give A and B.
StringList IndexFieldList(const std::string& fields) {
  std::string text = fields;
  for (char& c : text)
    if (c == ';') c = ',';
  StringList list;
  list.SetCommaText(text);
  return list;
}

bool IsUserIndexName(const std::string& name) {
  const std::string ext = ExtractFileExt(name);
  return ext.empty() || ext == ".ind";
}

std::string IndexDescription(const std::string& name, const std::string& fields,
                             IndexOptions options, const std::string& descFields) {
  // The expression is wrapped as given, and descFields is not examined.
  if (options & kIndexExpression) return "(" + fields + ")";
  const StringList keys = IndexFieldList(fields);
  const StringList descending = IndexFieldList(descFields);
  // IndexOf ignores case here, so a descending entry b matches the key B.
  for (const std::string& field : descending.Items())
    if (keys.IndexOf(field) < 0) throw DatabaseError(Format(msg::SDescFieldNotValid, {name}));
  std::vector<std::string> entries;
  for (const std::string& field : keys.Items())
    entries.push_back((descending.IndexOf(field) >= 0 ? "-$" : "$") + field);
  return Join(entries, ',');
}

void AddTableIndex(int8_t rltn, const std::string& name, const std::string& fields,
                   IndexOptions options, const std::string& descFields, TVdbProgress progress) {
  const std::string description = IndexDescription(name, fields, options, descFields);
  const int16_t r = VdbRltnCreateIndex(rltn, name.c_str(), description.c_str(),
                                       (options & kIndexUnique) != 0, progress);
  // A negative result carries the engine's own code, while a positive one is reported as
  // VDB_KEY_VIOLATION.
  if (r < 0) VdbDatabaseErrorFmt(msg::SCreatingIndex, {name}, r);
  // 1: the keys were not unique; the index was built without the flag.
  if (r > 0) VdbDatabaseErrorFmt(msg::SCreatingIndex, {name}, VDB_KEY_VIOLATION);
}

std::string DeleteTableIndex(int8_t rltn, const std::string& name) {
  // The same defaulted name goes to the engine, into the error message and back to the caller.
  const std::string file = WithDefaultFileExt(name, ".ind");
  const int16_t r = VdbRltnDeleteIndex(rltn, file.c_str());
  if (r < 0) VdbDatabaseErrorFmt(msg::SDeletingIndex, {file}, r);
  return file;
}

void RefreshTableIndex(int8_t rltn, const std::string& name, TVdbProgress progress) {
  const int16_t r = VdbRltnRefreshIndex(rltn, name.c_str(), progress);
  if (r < 0) VdbDatabaseErrorFmt(msg::SUpdatingIndex, {name}, r);
}

void ReadIndexDefs(int8_t rltn, IndexDefs& defs) {
  Collection::UpdateScope scope(defs);
  defs.Clear();
  char names[1024] = "";
  // A failing name query leaves defs cleared rather than raising. The limit of 1023 leaves room
  // for the closing zero in the 1024-byte buffer.
  if (VdbRltnGetIndexNames(rltn, names, 1023) < 0) return;
  const std::string list = names;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    start = end + 1;
    char desc[256] = "";
    const int16_t r = VdbRltnGetIndexDesc(rltn, name.c_str(), desc, 255, false);
    // An unreadable description skips the name, so defs holds only indexes whose description could
    // be read.
    if (r < 0) continue;
    IndexDef* def = defs.AddIndexDef();
    def->SetName(name);
    const std::string description = desc;
    if (!description.empty() && description[0] == '(') {
      // Drops the first and last characters: (A+B) gives A+B, and a lone ( gives the empty text.
      def->SetExpression(description.substr(1, description.size() >= 2 ? description.size() - 2 : 0));
      def->SetOptions(kIndexExpression);
      continue;
    }
    StringList entries;
    // The engine's "A, -B" form reads as the items A and -B, since blanks also separate comma-text
    // items.
    entries.SetCommaText(description);
    std::vector<std::string> fields;
    std::vector<std::string> descending;
    for (std::string entry : entries.Items()) {
      // A descending field stays in the key list too, which is what IndexDescription requires when
      // the definition is written back.
      if (!entry.empty() && entry[0] == '-') {
        entry.erase(0, 1);
        descending.push_back(entry);
      }
      fields.push_back(entry);
    }
    def->SetFields(Join(fields, ';'));
    def->SetDescFields(Join(descending, ';'));
    // A result of 1 marks a unique index; any other non-negative result leaves the options at 0.
    def->SetOptions(r == 1 ? kIndexUnique : 0);
  }
}

}  // namespace vdb
