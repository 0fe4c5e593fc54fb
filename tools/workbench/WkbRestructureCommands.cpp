// The commands that change a table's files as a whole: altertable (and
// repair, which is altertable to the table's own columns), rename and
// deltable.
#include <string>
#include <vector>

#include "engine/api/VdbText.h"
#include "tools/workbench/WkbColumns.h"
#include "tools/workbench/WkbErrors.h"
#include "tools/workbench/WkbFieldDesc.h"
#include "tools/workbench/WkbGuards.h"
#include "tools/workbench/WkbTableOptions.h"
#include "tools/workbench/WkbText.h"
#include "tools/workbench/Workbench.h"

namespace vdb::wkb {

namespace {

// A modification whose own message has been written: the command ends
// without a further report.
constexpr int32_t kEndedWithMessage = 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The entry of columns that takes its values from old column fieldNo.
std::vector<TFieldSpec>::iterator FindSource(std::vector<TFieldSpec>& columns, int32_t fieldNo) {
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    if (it->FieldNo == fieldNo) return it;
  }
  return columns.end();
}

}  // namespace

int32_t Workbench::ApplyModification(const std::string& item, std::vector<TFieldSpec>& columns) {
  if (!item.empty() && Caps(item[0]) == 'N') {
    // n[<c>]=<fielddesc>: a new column without data at position c.
    std::string rest = Trim(std::string_view(item).substr(1));
    int32_t position = 0;
    if (!rest.empty() && IsDigit(rest[0])) position = ReadNumber(rest);
    if (rest.empty() || rest[0] != '=') {
      console_.WriteLine(
          "= missing in modification definition. Type 'help altertable' to read the correct "
          "syntax.");
      return kEndedWithMessage;
    }
    TFieldSpec spec;
    if (ParseFieldDesc(Trim(std::string_view(rest).substr(1)), spec) != 0) {
      console_.WriteLine(
          "Invalid column description. Type 'help altertable' to read the correct syntax.");
      return kEndedWithMessage;
    }
    spec.FieldNo = 0;
    const bool inside = position >= 1 && static_cast<size_t>(position) <= columns.size();
    columns.insert(inside ? columns.begin() + (position - 1) : columns.end(), spec);
    return 0;
  }
  if (item.empty() || !IsDigit(item[0])) return kErrNoTableStructure;
  // <c>= deletes old column c, <c>=<fielddesc> changes it.
  std::string rest = item;
  const int32_t fieldNo = ReadNumber(rest);
  if (rest.empty() || rest[0] != '=') return kErrUnknownOption;
  const std::string desc = Trim(std::string_view(rest).substr(1));
  const auto entry = FindSource(columns, fieldNo);
  if (entry == columns.end()) return kErrColumnNotFound;
  if (desc.empty()) {
    columns.erase(entry);
    return 0;
  }
  TFieldSpec spec;
  if (ParseFieldDesc(desc, spec) != 0) {
    console_.WriteLine("Invalid column description.");
    return kEndedWithMessage;
  }
  // The changed column keeps its source, so that its values move over
  // where the types allow.
  spec.FieldNo = static_cast<uint16_t>(fieldNo);
  *entry = spec;
  return 0;
}

int32_t Workbench::AlterTable(const std::string& name, std::string args) {
  ScopedCloseAll closeAll;
  std::string password;
  int32_t key = 0;
  const int16_t rltn = OpenTableWithPassword(name, password, key);
  if (rltn < 0) {
    console_.WriteLine("Could not open table.");
    return 0;
  }
  ScopedNoStaticLinks noLinks;
  std::vector<TFieldSpec> columns;
  int16_t level = 0;
  {
    ScopedTableHandle table(rltn);
    if (table.Handle() < 0) return table.Handle();
    ReadColumns(table.Handle(), columns);
    level = VdbTableGetRltnVersion(table.Handle());
  }
  TableOptions options;
  options.password = password;
  options.key = key;
  while (!args.empty()) {
    std::string word = NextWord(args);
    if (IsOption(word)) {
      if (const int32_t e = ReadOption(word, OptionUse::kAlterTable, options); e != 0) return e;
      continue;
    }
    while (!word.empty()) {
      const int32_t e = ApplyModification(NextListItem(word), columns);
      if (e == kEndedWithMessage) return 0;
      if (e != 0) return e;
    }
  }
  if (options.level != 0) level = static_cast<int16_t>(options.level);
  if (debug_) {
    console_.WriteLine("Restructuring table " + EngineText(name) + " to these columns:");
    WriteColumnList(columns);
  }
  const int16_t result = VdbRltnRestructure(
      static_cast<int8_t>(rltn), "", options.password.c_str(), options.key,
      static_cast<uint16_t>(level), static_cast<uint16_t>(columns.size()), CopyColumnSpec,
      &columns, nullptr);
  return result < 0 ? result : 0;
}

void Workbench::CmdAlterTable(std::string args) {
  const std::string word = NextWord(args);
  if (word.empty()) {
    console_.WriteLine("Table path is empty.");
    return;
  }
  if (args.empty()) {
    console_.WriteLine("No table modifications given.");
    return;
  }
  // Reported once every table is closed again.
  if (const int32_t result = AlterTable(DefaultTableExt(word, ".dat"), EngineText(args));
      result < 0)
    ReportError(result);
}

void Workbench::CmdRepair(const std::string& args) { CmdAlterTable(args + " -L0"); }

void Workbench::CmdRename(std::string args) {
  const std::string oldName = DefaultTableExt(NextWord(args), ".dat");
  const std::string newWord = NextWord(args);
  if (newWord.empty()) {
    ReportError(kErrNoTableName);
    return;
  }
  // The new name lives in the old one's directory (the current directory
  // when the old name has none).
  const std::string newName = DefaultTableExt(ExtractFileDir(oldName) + newWord, ".dat");
  if (PathExists(newName)) {
    ReportTableExists();
    return;
  }
  const int16_t result = VdbRenameDatFile(oldName.c_str(), newName.c_str(), "", 0);
  if (result < 0) ReportError(result);
}

void Workbench::CmdDelTable(const std::string& args) {
  const std::string name = DefaultTableExt(args, ".dat");
  if (debug_) console_.WriteLine("Deleting table " + EngineText(name) + "...");
  const int16_t result = VdbDeleteDatFile(name.c_str(), "", 0);
  if (result < 0) ReportError(result);
}

}  // namespace vdb::wkb
