// The engine API's full-text routines: building a keyword index from a
// definition record, marking the records that match a keyword condition,
// and listing a table's keyword tables and the relation columns leading to
// one. The work is the full-text module's (VdbFullText, FullTextSearch),
// reached through the language's procedure variables; this unit checks the
// arguments and reports results.
#include <array>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVars.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/FullTextSearch.h"
#include "engine/query/VdbFullText.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// "Full-text search condition contains an error".
constexpr uint16_t kErrFullTextCondition = 128;
constexpr size_t kMaxRelationTables = 10;

// The next name of a list of zero-terminated names ended by an empty one;
// list is left on the name's terminating zero (or on the final one).
std::string NextName(const char*& list, size_t maxLen) {
  const std::string name = ApiText(list, 0xFFFF);
  if (!name.empty()) list += name.size() + 1;
  return name.substr(0, maxLen);
}

// The number of the table's relation column named `name` (or given by
// position) that leads to `target`; 0 when none fits.
uint16_t RelationColumnTo(FNr t, const std::string& name, FNr target) {
  const uint16_t c = RecNr(t, name.substr(0, kColumnNameMax));
  const TVdbRelation& rel = TableAt(t);
  if (c == 0 || c > rel.Columns.size()) return 0;
  const TColumnDefinition& cd = rel.Columns[c - 1];
  if (cd.DataType != kColRelation || cd.RelatedTable != target) return 0;
  return c;
}

// The list (each item and a zero byte, then a final zero byte) into the
// caller's buffer, at most bufLen bytes, the last of them a zero.
void CopyList(const std::string& list, char* buffer, uint16_t bufLen) {
  if (buffer == nullptr || bufLen == 0) return;
  const size_t n = std::min<size_t>(list.size(), bufLen);
  std::copy(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  if (n < list.size()) buffer[n - 1] = '\0';
}

}  // namespace

namespace calls {

int16_t VdbRltnCreateFullTextIndex(int8_t rltn, TFullTextDefinition& def, TVdbProgress progress) {
  SetLastError(0, "");
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  const FNr source = static_cast<FNr>(rltn);
  const int16_t keywords = VdbGetRltnHdl(def.KeywordTable);
  if (keywords <= 0 || !ValidRltnHdl(keywords)) return VDB_INVALID_RELATION_HANDLE;
  const uint16_t relColumn =
      RelationColumnTo(source, ApiText(def.RelationColumn), static_cast<FNr>(keywords));
  if (relColumn == 0) return VDB_UNKNOWN_COLUMN;
  const FNr relTable = TableAt(source).Columns[relColumn - 1].LinkTable;
  if (relTable == 0 || !ValidRltnHdl(relTable)) return VDB_INVALID_RELATION_HANDLE;

  std::string columns;
  if (def.Columns != nullptr) {
    for (std::string name = NextName(def.Columns, kColumnNameMax); !name.empty();
         name = NextName(def.Columns, kColumnNameMax))
      columns += (columns.empty() ? "" : ",") + name;
  }
  std::string code = columns.substr(0, kShortStringMax);
  TableSet files = 0;
  {
    ScopedValue<FNr> current(FileNo, source);
    if (TransForm(code, files) != 0) return VDB_INVALID_EXPRESSION;
  }
  TableSet only = 0;
  Include(only, static_cast<int8_t>(source));
  if (files != only) return VDB_UNKNOWN_COLUMN;

  const std::string flagsName = ApiText(def.FlagsColumn, kColumnNameMax);
  const uint16_t flagsColumn = flagsName.empty() ? 0 : RecNr(source, flagsName);
  uint16_t options = 0;
  if (def.StartFromKeywords != 0) options |= fts::kOptExisting;
  if (def.AddNewKeywords == 0) options |= fts::kOptNoNewWords;
  if (def.IndexOnly != 0) options |= fts::kOptIndexOnly;
  if (def.HtmlText != 0) options |= fts::kOptHtml;
  if (def.RewriteKeywordsOnly != 0) options |= fts::kOptRewriteOnly;
  // The build's tables stay in place while its progress routine runs, and
  // a build refused as a bulk call records why (ScanRecs).
  def.EntryCount = ScanRecs(static_cast<int8_t>(source), code, static_cast<int8_t>(relTable),
                            static_cast<int8_t>(keywords), ApiText(def.ExtraChars), flagsColumn,
                            def.FrequencyLimit, ApiText(def.ExcludeFile), options,
                            def.MemoryLimit, std::string(), progress);
  def.KeywordCount = RelationRecordCount(static_cast<FNr>(keywords));
  def.SourceRecordCount = RelationRecordCount(source);
  for (int h = 1; h <= kMaxCursors; ++h)
    if (Browsers[h] != nullptr && Browsers[h]->TableNo == static_cast<FNr>(keywords))
      VdbTableFirst(static_cast<int8_t>(h));
  // A build that recorded an error (a relation index it could not fill,
  // which it leaves empty) is no success: the last error tells what failed.
  return LastErrorCode != 0 ? VDB_ENGINE_ERROR : VDB_OK;
}

int32_t VdbTableMarkFullText(int8_t table, const TFullTextSearch& search) {
  if (!ValidTableHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  TCursor& c = *Browsers[table];
  const int16_t keywords = VdbGetRltnHdl(search.KeywordTable);
  if (keywords <= 0 || !ValidRltnHdl(keywords)) return VDB_INVALID_RELATION_HANDLE;
  std::array<int8_t, kMaxRelationTables> relTables{};
  const char* list = search.RelationTables;
  if (list != nullptr) {
    for (size_t i = 0; i < relTables.size(); ++i) {
      const std::string name = NextName(list, kShortStringMax);
      if (name.empty()) break;
      // An unknown name gives a number the search rejects.
      relTables[i] = static_cast<int8_t>(VdbGetRltnHdl(name.c_str()));
    }
  }
  const std::string condition = ApiText(search.Condition);
  const std::string operators = ApiText(search.Operators, 0xFFFF).substr(0, 4);
  const int16_t r = MarkRecords(static_cast<int8_t>(c.TableNo), static_cast<int8_t>(keywords),
                                condition, ApiText(search.ExtraChars), operators, relTables,
                                search.Mask);
  if (r == fts::kSearchTransferFailed) {
    RecordFailedTransfer();
    return VDB_READ_ERROR;
  }
  if (r != 0) {
    SetLastError(kErrFullTextCondition, "");
    LastError.Text = condition;
    LastError.Code = kErrFullTextCondition;
    LastError.Missed.clear();
    LastError.Pos = 0;
    return VDB_INVALID_EXPRESSION;
  }
  MarkList& marks = TableAt(c.TableNo).Marks;
  CopyMarkList(marks, c.SearchMarks);
  DeleteMarks(marks);
  return static_cast<int32_t>(c.SearchMarks.Count());
}

int16_t VdbRltnFullTextIndexGetIndexNames(int8_t rltn, char* buffer, uint16_t bufLen) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  std::string list;
  for (const TColumnDefinition& cd : TableAt(static_cast<FNr>(rltn)).Columns) {
    if (cd.DataType != kColRelation || cd.RelatedTable == 0 || !ValidRltnHdl(cd.RelatedTable))
      continue;
    const std::string& name = TableAt(cd.RelatedTable).FileName;
    list += name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
    list += '\0';
  }
  list += '\0';
  CopyList(list, buffer, bufLen);
  return VDB_OK;
}

int16_t VdbRltnFullTextIndexGetRelationNames(int8_t rltn, int8_t keywordRltn, char* buffer,
                                             uint16_t bufLen) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  std::string list;
  for (const TColumnDefinition& cd : TableAt(static_cast<FNr>(rltn)).Columns) {
    if (cd.DataType != kColRelation || keywordRltn <= 0 ||
        cd.RelatedTable != static_cast<FNr>(keywordRltn))
      continue;
    list += LabString(cd.Name);
    list += '\0';
  }
  list += '\0';
  CopyList(list, buffer, bufLen);
  return VDB_OK;
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int16_t VdbRltnCreateFullTextIndex(int8_t rltn, TFullTextDefinition& def, TVdbProgress progress) {
  return Entered(calls::VdbRltnCreateFullTextIndex, rltn, def, progress);
}
int32_t VdbTableMarkFullText(int8_t table, const TFullTextSearch& search) {
  return Entered(calls::VdbTableMarkFullText, table, search);
}
int16_t VdbRltnFullTextIndexGetIndexNames(int8_t rltn, char* buffer, uint16_t bufLen) {
  return Entered(calls::VdbRltnFullTextIndexGetIndexNames, rltn, buffer, bufLen);
}
int16_t VdbRltnFullTextIndexGetRelationNames(int8_t rltn, int8_t keywordRltn, char* buffer,
                                             uint16_t bufLen) {
  return Entered(calls::VdbRltnFullTextIndexGetRelationNames, rltn, keywordRltn, buffer, bufLen);
}

}  // namespace vdb
