// The commands that create and delete indexes: newindex, delindex, and
// newftindex for a full-text index.
#include <string>

#include "tools/workbench/WkbErrors.h"
#include "tools/workbench/WkbGuards.h"
#include "tools/workbench/WkbText.h"
#include "tools/workbench/Workbench.h"

namespace vdb::wkb {

namespace {

constexpr uint16_t kPathLen = 255;

}  // namespace

void Workbench::CmdNewIndex(std::string args) {
  const std::string word = NextWord(args);
  if (word.empty()) {
    console_.WriteLine("No table specified.");
    return;
  }
  const std::string name = DefaultTableExt(word, ".dat");
  ScopedCloseAll closeAll;
  const int16_t rltn = OpenTableWithPassword(name);
  if (rltn < 0) {
    console_.WriteLine("Cannot open table " + EngineText(name) + ".");
    return;
  }
  const std::string index = NextWord(args);
  if (index.empty()) {
    console_.WriteLine("No index name specified.");
    return;
  }
  const std::string definition = EngineText(NextWord(args));
  if (definition.empty()) {
    console_.WriteLine("No index definition specified.");
    return;
  }
  const bool unique = args.size() >= 2 && args[0] == '-' && (args[1] == 'u' || args[1] == 'U');
  const int16_t result = VdbRltnCreateIndex(static_cast<int8_t>(rltn), index.c_str(),
                                            definition.c_str(), unique, nullptr);
  // 1: a unique index met equal keys and stays an index without
  // uniqueness; that is no error.
  if (result < 0) ReportError(result);
}

void Workbench::CmdDelIndex(std::string args) {
  const std::string name = DefaultTableExt(NextWord(args), ".dat");
  ScopedCloseAll closeAll;
  const int16_t rltn = OpenTableWithPassword(name);
  if (rltn < 0) {
    console_.WriteLine("Could not open table " + EngineText(name) + ".");
    return;
  }
  const int16_t result = VdbRltnDeleteIndex(static_cast<int8_t>(rltn), args.c_str());
  if (result < 0) ReportError(result);
}

void Workbench::OpenRelationTable(int16_t rltn, const std::string& column) {
  char dir[kPathLen + 1] = "";
  char file[kPathLen + 1] = "";
  VdbRltnGetDir(static_cast<int8_t>(rltn), dir, kPathLen);
  VdbRltnGetRelationTableName(static_cast<int8_t>(rltn), column.c_str(), file, kPathLen);
  const std::string name = std::string(dir) + file;
  if (VdbGetRltnHdl(name.c_str()) <= 0) OpenTableWithPassword(name);
}

void Workbench::CmdNewFtIndex(std::string args) {
  const std::string tableWord = NextWord(args);
  const std::string keywordWord = NextWord(args);
  const std::string relationColumn = EngineText(NextWord(args));
  const std::string columnList = EngineText(NextWord(args));
  if (tableWord.empty() || keywordWord.empty() || relationColumn.empty()) {
    ReportError(kErrNoTableStructure);
    return;
  }
  if (columnList.empty()) {
    ReportError(kErrNoColumnList);
    return;
  }
  const std::string name = DefaultTableExt(tableWord, ".dat");
  const std::string keywordName = DefaultTableExt(keywordWord, ".dat");
  int16_t result = 0;
  {
    ScopedCloseAll closeAll;
    // The table opens first, so that a table that cannot be opened is the
    // one named, whatever the keyword table's state.
    const int16_t rltn = OpenTableWithPassword(name);
    if (rltn < 0) {
      console_.WriteLine("Could not open table " + EngineText(name) + ".");
      return;
    }
    if (OpenTableWithPassword(keywordName) < 0) {
      console_.WriteLine("Could not open table " + EngineText(keywordName) + ".");
      return;
    }
    // The relation table behind the relation column is opened too (the
    // engine opens none by itself); the links between the three tables are
    // then resolved afresh. A relation table that cannot be opened is
    // reported by the build.
    OpenRelationTable(rltn, relationColumn);
    VdbUnBuildRelations();
    ScopedNoStaticLinks noLinks;
    // The columns, each ended by a zero byte, and an empty name at the end
    // (the zero that c_str() adds).
    std::string columns = columnList;
    for (char& c : columns) {
      if (c == ',') c = '\0';
    }
    columns.push_back('\0');
    TFullTextDefinition def{};
    def.KeywordTable = keywordName.c_str();
    def.RelationColumn = relationColumn.c_str();
    def.Columns = columns.c_str();
    def.ExtraChars = "0123456789'";
    def.ExcludeFile = "";
    def.Reserved = 1;
    def.FlagsColumn = nullptr;
    def.FrequencyLimit = 100;
    def.MemoryLimit = 1000;
    def.StartFromKeywords = 0;
    def.AddNewKeywords = 1;
    def.HtmlText = 0;
    def.RewriteKeywordsOnly = 0;
    def.IndexOnly = 0;
    result = VdbRltnCreateFullTextIndex(static_cast<int8_t>(rltn), def, nullptr);
  }
  if (result < 0) ReportError(result);
}

}  // namespace vdb::wkb
