// Creating tables. NeueDatei writes every file of a new table from a filled-in
// descriptor: the data file with its header, the files of the automatic
// indexes, the memo and blob files, and the relation table of each relation
// column (itself a small table of two link columns, created the same way).
// The unit also keeps the pending relation fields that the creator of a
// table registers beforehand, closes sets of open tables, and builds the
// automatic label of a link column.
//
// The descriptor passed to NeueDatei stays the caller's; NeueDatei gives it a
// data-file LowFile for the duration and frees it again, and frees the index
// descriptors it made. All state is process-global and used from one thread
// at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// Writes all files of a new table at `name` (path with extension) from d.
// password: at most 10 characters, already scrambled. fileNo: the open table
// whose relation tables exist already (0 for none). Errors through the last
// error: the file layer's error number for the data file (2 missing
// directory, 3 failed write, 72 an existing relation table, 117 a relation
// name holding "="), 4 for an index file that could not be made (the
// creation goes on). Files already written stay; existing files at the
// names of the table's files are overwritten.
void NeueDatei(TVdbRelation& d, const std::string& name, const std::string& password, int32_t key,
               int8_t fileNo, TRelFieldsMode mode);

// NeueDatei for a table that must not replace anything: when any file the
// table would have (data, index, memo and blob files, the relation tables)
// exists, or anything else is at such a name (a directory, a symbolic link),
// nothing is created and the error is 72 with that name. The data file is
// created with O_EXCL | O_NOFOLLOW. A relation name holding "=" gives 117
// (invalid structure) before anything is made. An index file that cannot
// be made ends the creation too. On any failure every file the call made
// is removed again; the error stays the creation's.
void CreateNewTable(TVdbRelation& d, const std::string& name, const std::string& password,
                    int32_t key, int8_t fileNo, TRelFieldsMode mode);

// A descriptor for creating a new, empty table of level `level` laid out like
// the open table `source` (CreateCopy): it shares no file, buffer, index
// descriptor, lock or journal state with the source, carries no user index,
// mark, key range, record, password or cipher key, and its record ids start
// at 1.
std::unique_ptr<TVdbRelation> NewTableLike(const TVdbRelation& source, int16_t level);

// Pending relation fields: (column number, label of the related table; "@"
// the new table itself), at most 10.
void ClrRelLabels();
bool AddNewRelField(uint16_t colNo, const std::string& label);
bool HasRelFields();
// The label pending for a column (the first entry with that column); empty
// when none.
std::string RelFieldLabel(uint16_t colNo);

// Closes every open table of the set (a base table's virtual tables with it)
// and removes it from LegalFiles. The link and relation columns of the tables
// left are resolved again; static links naming a closed table are dropped,
// all of them when no table is left; a closed primary table is replaced by
// the highest open one. While a table of the set is held by host code
// (HostHoldsTable) none is closed: kErrBulkCallRuns (recorded); else 0.
int16_t CloseFiles(TableSet tables);
// Every table of the set is in LegalFiles.
bool TestFiles(TableSet tables);
// "R-" and the table's name (at most 40 characters) when its data file
// exists and, with checkIndex, its ".inr" file too; else empty. error := 1
// when the data file does not exist. A name holding "=" raises
// EAssertionFailed.
std::string AutoLabel(bool checkIndex, const std::string& tableName, uint16_t& error);

// Module start: FileNo := 0, ImDateien := 0; the language's table-creation
// hook is to be set to NeueDatei once the language declares it.
void StartVdb06();

}  // namespace vdb
