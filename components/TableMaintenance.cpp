/*
 * Wraps the engine's whole-file operations in single calls that turn the component's values into
 * engine arguments and raise on a negative result. Calls taking a TableFileKey pass its password
 * through EnginePassword. CreateTableFile also opens the new file through the caller's callback
 * and adds its user indexes one by one with AddTableIndex. A RelationCloser closes that relation
 * even when an index fails. BuildFullTextIndex turns a comma list into the engine's zero-separated
 * column list before filling an otherwise fixed definition.
 */
#include "components/TableMaintenance.h"

#include "components/Exceptions.h"
#include "components/FileNames.h"
#include "components/FilePaths.h"
#include "components/StringList.h"
#include "components/TableIndexes.h"
#include "components/TableMessages.h"
#include "components/VdbErrors.h"

namespace vdb {

namespace {

// Closes an open relation when the scope ends.
class RelationCloser {
 public:
  explicit RelationCloser(int8_t rltn) : rltn_(rltn) {}
  // Closes whatever the outcome of the scope; the engine's result is ignored.
  ~RelationCloser() { VdbRltnClose(rltn_); }
  RelationCloser(const RelationCloser&) = delete;
  RelationCloser& operator=(const RelationCloser&) = delete;

 private:
  int8_t rltn_;
};

}  // namespace

// Only a..z change and every other byte passes unchanged, so "pw1" reaches the engine as "PW1".
std::string EnginePassword(const std::string& password) {
  std::string upper = password;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

void CreateTableFile(const TableFileKey& file, const TableFormat& format,
                     const TableColumns& columns, const IndexDefs& indexes,
                     const std::function<int8_t()>& openRelation) {
  const int16_t r = VdbRltnCreate(file.fileName.c_str(), format.langDriver.c_str(),
                                  EnginePassword(file.password).c_str(), file.key,
                                  format.tableLevel, columns.count, columns.callback,
                                  columns.userData, 0);
  // A create failure raises before any relation is opened, so no closer runs.
  if (r < 0) VdbDatabaseErrorFmt(msg::SCreatingTable, {file.fileName}, r);
  // If openRelation raises, the closer is not yet built and nothing is closed here; the created
  // file remains.
  const int8_t rltn = openRelation();
  RelationCloser closer(rltn);
  for (int i = 0; i < indexes.Count(); ++i) {
    const IndexDef& def = *indexes.Items(i);
    // Definitions whose names carry another extension are skipped.
    if (!IsUserIndexName(def.Name())) continue;
    const bool expression = (def.Options() & kIndexExpression) != 0;
    // For an expression index the expression travels in the fields argument, and IndexDescription
    // wraps it in parentheses.
    AddTableIndex(rltn, def.Name(), expression ? def.Expression() : def.Fields(), def.Options(),
                  def.DescFields(), nullptr);
  }
}

void RestructureTableFile(int8_t rltn, const TableFileKey& file, const TableFormat& format,
                          const TableColumns& columns, TVdbProgress progress) {
  const int16_t r = VdbRltnRestructure(rltn, format.langDriver.c_str(),
                                       EnginePassword(file.password).c_str(), file.key,
                                       format.tableLevel, columns.count, columns.callback,
                                       columns.userData, progress);
  if (r < 0) VdbDatabaseErrorFmt(msg::SAlteringTable, {file.fileName}, r);
}

void EmptyTableRecords(int8_t table, const std::string& tableName) {
  const int16_t r = VdbTableEmpty(table);
  if (r < 0) VdbDatabaseErrorFmt(msg::SEmptyingTable, {tableName}, r);
}

void DeleteTableFile(const TableFileKey& file) {
  const int16_t r = VdbDeleteDatFile(file.fileName.c_str(), EnginePassword(file.password).c_str(),
                                     file.key);
  if (r < 0) VdbDatabaseErrorFmt(msg::SDeletingTable, {file.fileName}, r);
}

std::string RenameTableFile(const TableFileKey& file, const std::string& newName) {
  // A name with a directory part is refused before the engine sees it.
  if (!ExtractFilePath(newName).empty()) throw DatabaseError(msg::SCannotMove);
  // The new name is joined to the old file's directory and gets ".dat" when it has no extension;
  // this path is what the caller receives.
  const std::string newPath =
      WithDefaultFileExt(ExtractFilePath(file.fileName) + newName, ".dat");
  const int16_t r = VdbRenameDatFile(file.fileName.c_str(), newPath.c_str(),
                                     EnginePassword(file.password).c_str(), file.key);
  if (r < 0) VdbDatabaseErrorFmt(msg::SRenamingTable, {file.fileName}, r);
  return newPath;
}

void BuildFullTextIndex(int8_t rltn, const FullTextIndexSource& source, TVdbProgress progress,
                        const std::string& componentName) {
  StringList entries;
  // Read as comma text, so "Title, Body" and "Title Body" both give Title and Body.
  entries.SetCommaText(source.columns);
  std::string columns;  // each name ended by a zero byte, then an empty name
  for (const std::string& entry : entries.Items()) {
    // A name already marked as a column ("$Body", or "$" alone) is kept.
    columns += (!entry.empty() && entry[0] == '$' ? "" : "$") + entry;
    // Example: "Title,$Body" becomes "$Title\0$Body\0", and the zero added below closes the list.
    // An empty list is a single zero byte.
    columns += '\0';
  }
  columns += '\0';
  // The definition points into `source` and the local `columns`, both alive until the engine call
  // returns. Value-initialization zeroes every member not set below.
  TFullTextDefinition def{};
  def.KeywordTable = source.keywordTableFile.c_str();
  def.RelationColumn = source.relationField.c_str();
  def.Columns = columns.c_str();
  // Only the keyword table, relation column, columns, stop-word file and frequency limit come from
  // `source`; the other settings are the same for every build.
  def.ExtraChars = "_0123456789";
  def.ExcludeFile = source.stopWordFile.c_str();
  def.Reserved = 1;
  def.FlagsColumn = nullptr;
  def.FrequencyLimit = source.frequencyLimit;
  def.MemoryLimit = 1000;
  def.StartFromKeywords = 0;
  def.AddNewKeywords = 1;
  def.HtmlText = 0;
  def.RewriteKeywordsOnly = 0;
  def.IndexOnly = 0;
  const int16_t r = VdbRltnCreateFullTextIndex(rltn, def, progress);
  if (r < 0) VdbDatabaseErrorFmt(msg::SCreatingFullTextIndex, {componentName}, r);
}

}  // namespace vdb
