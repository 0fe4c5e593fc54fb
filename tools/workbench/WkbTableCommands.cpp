// The commands that create and describe tables: newtable, tableinfo, show.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/workbench/WkbColumns.h"
#include "tools/workbench/WkbErrors.h"
#include "tools/workbench/WkbFieldDesc.h"
#include "tools/workbench/WkbGuards.h"
#include "tools/workbench/WkbTableOptions.h"
#include "tools/workbench/WkbText.h"
#include "tools/workbench/Workbench.h"

namespace vdb::wkb {

namespace {

// Each buffer below is declared one byte longer than this length to leave room for the terminating
// zero. The same length is used for the comma-separated list of index names and for each index
// description.
constexpr uint16_t kIndexNamesLen = 255;
constexpr int16_t kValueLen = 255;
// show lists at most this many columns, each cut to kShowWidth - 2
// characters in a field of kShowWidth, and pauses after every kShowPage
// lines.
constexpr int kShowColumns = 4;
// Column c is padded to end at kShowWidth * c - 1 characters. With 20, a first value "abc" fills
// 19 characters and the second value starts at offset 19. Cutting each value to 18 characters
// leaves at least one blank after every value.
constexpr size_t kShowWidth = 20;
constexpr int kShowPage = 24;
}  // namespace

// Option words and column lists may come in any order. Options are read into options as they
// appear. Each column-list word replaces the columns collected so far, so only the last one
// counts. Validity checks run only after all words are read, and the table is created only if no
// file exists at the path.
void Workbench::CmdNewTable(std::string args) {
  const std::string word = NextWord(args);
  if (word.empty()) {
    ReportError(kErrNoTableName);
    return;
  }
  const std::string name = DefaultTableExt(word, ".dat");
  // Only the remainder is converted; the table name has already been taken as typed, because it is
  // a file name.
  args = EngineText(args);
  TableOptions options;
  // The level defaults to 3 unless a -l option replaces it.
  options.level = 3;
  std::vector<TFieldSpec> columns;
  while (!args.empty()) {
    std::string item = NextWord(args);
    if (IsOption(item)) {
      if (const int32_t e = ReadOption(item, OptionUse::kNewTable, options); e != 0) {
        ReportError(e);
        return;
      }
      continue;
    }
    // A second column-list word, as in "newtable t a:x b:y", discards "a:x" and keeps only "b:y".
    columns.clear();
    while (!item.empty()) {
      TFieldSpec spec;
      if (const int32_t e = ParseFieldDesc(NextListItem(item), spec); e != 0) {
        ReportError(e);
        return;
      }
      // Columns are numbered from 1 in their typed order, so "a,b,c" gives FieldNo 1, 2 and 3.
      spec.FieldNo = static_cast<uint16_t>(columns.size() + 1);
      columns.push_back(spec);
    }
  }
  int32_t error = 0;
  // The checks run in a fixed order: missing columns first, then a key without a password, then
  // the level. The level range is checked here because kNewTable accepts any number, so "-l4" is
  // rejected only at this point.
  if (columns.empty()) error = kErrNoTableStructure;
  else if (options.key != 0 && options.password.empty()) error = kErrKeyNeedsPassword;
  else if (options.level < 1 || options.level > 3) error = kErrInvalidLevel;
  if (error != 0) {
    ReportError(error);
    return;
  }
  // An existing table is never overwritten.
  if (PathExists(name)) {
    ReportTableExists();
    return;
  }
  // The column list is written before the engine is called, so it also appears when the creation
  // then fails.
  console_.WriteLine("Creating table " + EngineText(name) + " with these columns:");
  WriteColumnList(columns);
  // The engine receives the count and the callback CopyColumnSpec, with &columns as the callback's
  // data.
  const int16_t result = VdbRltnCreate(
      name.c_str(), "", options.password.c_str(), options.key,
      static_cast<uint16_t>(options.level), static_cast<uint16_t>(columns.size()),
      CopyColumnSpec, &columns, 0);
  if (result < 0) ReportError(result);
}

void Workbench::CmdTableInfo(const std::string& args) {
  const std::string name = DefaultTableExt(args, ".dat");
  if (debug_) console_.WriteLine("Retrieving structure of table " + EngineText(name) + "...");
  ScopedCloseAll closeAll;
  const int16_t rltn = OpenTableWithPassword(name);
  if (rltn < 0) {
    // The error report comes first, and then the table name on a line of its own.
    ReportError(rltn);
    console_.WriteLine(EngineText(name));
    return;
  }
  ScopedTableHandle table(rltn);
  if (table.Handle() < 0) {
    ReportError(table.Handle());
    return;
  }
  console_.WriteLine("Table level: " + std::to_string(VdbTableGetRltnVersion(table.Handle())));
  console_.WriteLine("Table columns:");
  std::vector<TFieldSpec> columns;
  ReadColumns(table.Handle(), columns);
  WriteColumnList(columns);
  console_.WriteLine("Indexes:");
  char names[kIndexNamesLen + 1] = "";
  // The names arrive as one comma-separated list; the loop below splits it, so "a,b" yields "a"
  // and then "b".
  VdbRltnGetIndexNames(static_cast<int8_t>(rltn), names, kIndexNamesLen);
  std::string list = names;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string index = list.substr(0, comma);
    list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
    char desc[kIndexNamesLen + 1] = "";
    const int16_t unique = VdbRltnGetIndexDesc(static_cast<int8_t>(rltn), index.c_str(), desc,
                                               kIndexNamesLen, true);
    // %-30s pads the name to 30 characters, and snprintf cuts any name longer than 63 bytes to fit
    // this buffer.
    char line[64];
    // Index names are file names (the file system's bytes); the console
    // writes engine text.
    std::snprintf(line, sizeof line, "%-30s", EngineText(index).c_str());
    // A description result of 1 marks the index as unique.
    console_.WriteLine(line + std::string(desc) + (unique == 1 ? " Unique" : ""));
  }
}

// Lists the first columns of every record, moving through the table from its first record, and
// pauses every kShowPage lines until the user continues or quits.
void Workbench::CmdShow(std::string args) {
  const std::string name = DefaultTableExt(NextWord(args), ".dat");
  ScopedCloseAll closeAll;
  const int16_t rltn = OpenTableWithPassword(name);
  if (rltn < 0) {
    ReportError(rltn);
    return;
  }
  ScopedNoStaticLinks noLinks;
  ScopedTableHandle table(rltn);
  if (table.Handle() < 0) {
    ReportError(table.Handle());
    return;
  }
  const int16_t fields = VdbTableGetNumFields(table.Handle());
  // The number shown is the smaller of the table's field count and kShowColumns, so a two-field
  // table shows 2 columns.
  const int shown = fields < kShowColumns ? fields : kShowColumns;
  bool userBreak = false;
  int lines = 0;
  // The loop stops at the first move that returns a negative result, and that includes an empty
  // table.
  for (int32_t moved = VdbTableFirst(table.Handle()); moved >= 0;
       moved = VdbTableMoveBy(table.Handle(), 1)) {
    std::string line;
    for (int c = 1; c <= shown; ++c) {
      char value[kValueLen + 1] = "";
      // Columns are addressed by position names such as "$1", not by their labels.
      const std::string column = "$" + std::to_string(c);
      // A value that cannot be read is shown as blank.
      if (VdbTableGetStr(table.Handle(), column.c_str(), value, kValueLen) < 0) value[0] = '\0';
      line += std::string(value).substr(0, kShowWidth - 2);
      line.resize(kShowWidth * c - 1, ' ');
    }
    console_.WriteLine(line);
    if (++lines % kShowPage == 0) {
      console_.WriteLine("=> Press <Enter> to continue, q+<Enter> to break");
      // The whole answer line is read, so that nothing of it becomes the
      // next command; the end of input lets the listing run on.
      std::string answer;
      console_.ReadLine(answer);
      if (!answer.empty() && (answer[0] == 'q' || answer[0] == 'Q')) {
        userBreak = true;
        break;
      }
    }
  }
  table.Close();
  console_.WriteLine(userBreak ? "--- User break ---" : "--- End of table reached ---");
}

}  // namespace vdb::wkb
