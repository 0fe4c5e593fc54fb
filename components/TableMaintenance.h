// TableMaintenance: the engine calls that change a table file rather than
// its records: creating it with its user indexes, restructuring it to new
// columns, emptying, deleting and renaming it, and building its full-text
// index. The table component calls these with its own values; they hold no
// state.
//
// Passwords reach the engine in upper case, as when the table is opened.
// Every engine failure raises EVireoDBError with the operation's message
// and the engine's result code; a refused argument raises DatabaseError
// before the engine is called.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "components/IndexDefs.h"
#include "engine/api/VdbEng.h"

namespace vdb {

// What the engine needs to find a table file and to be let in.
struct TableFileKey {
  std::string fileName;  // full path with extension
  std::string password;  // as the program gave it
  int32_t key = 0;
};

// The columns of a new or restructured table: the engine asks `callback`
// for columns 1..count, handing it `userData`.
struct TableColumns {
  uint16_t count = 0;
  TFieldSpecCallback callback = nullptr;
  void* userData = nullptr;
};

// The file format and collation of a new or restructured table.
struct TableFormat {
  std::string langDriver;
  uint16_t tableLevel = 3;
};

// The password as the engine takes it (upper case).
std::string EnginePassword(const std::string& password);

// Creates the table file, then opens it with `openRelation` (which returns
// the relation handle or raises), builds every user index of `indexes`
// (IsUserIndexName) without progress and closes the relation again, also
// when an index fails.
void CreateTableFile(const TableFileKey& file, const TableFormat& format,
                     const TableColumns& columns, const IndexDefs& indexes,
                     const std::function<int8_t()>& openRelation);

// Rebuilds the open table `rltn` to `columns`; the handle then refers to the
// new table. Fails when another process uses the table.
void RestructureTableFile(int8_t rltn, const TableFileKey& file, const TableFormat& format,
                          const TableColumns& columns, TVdbProgress progress);

// Deletes every record through the cursor `table`; `tableName` names it in
// the message.
void EmptyTableRecords(int8_t table, const std::string& tableName);

void DeleteTableFile(const TableFileKey& file);

// Renames the table's files within their directory to `newName` (".dat"
// added when it has no extension) and returns the new path. A `newName`
// with a directory part raises "Renaming a table cannot move it. Omit
// directory." and changes nothing.
std::string RenameTableFile(const TableFileKey& file, const std::string& newName);

// What a full-text index is built from.
struct FullTextIndexSource {
  std::string keywordTableFile;  // the open keyword table's file name
  std::string relationField;     // the relation column that leads to it
  std::string columns;           // comma list of the columns to index
  std::string stopWordFile;      // words not indexed (empty: none)
  int32_t frequencyLimit = 0;    // words this frequent or more are dropped (0: no limit)
};

// Builds the full-text index of the open table `rltn`; `componentName`
// names it in the message.
void BuildFullTextIndex(int8_t rltn, const FullTextIndexSource& source, TVdbProgress progress,
                        const std::string& componentName);

}  // namespace vdb
