/*
 * Adapts a dBase file to the external-table interface. Reading opens the file, and First and Next
 * walk the records by number. Writing creates the file on Open, fills fields through
 * SetFieldString and appends each record on Post. Before an export, CopyVdbStructure builds the
 * field layout and a map from source columns to fields, and SetFieldString follows that map.
 * Schema queries and AddColumn are not supported and throw EAssertionFailed.
 */
#include "engine/query/VdbDBaseTable.h"

#include "engine/storage/TableSwap.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

[[noreturn]] void NotSupported(const char* what) {
  throw EAssertionFailed(std::string("Assertion failure: ") + what +
                         " is not supported by dBase tables");
}

}  // namespace

void TDBaseTable::SetTableName(const std::string& name) {
  TableName = WithDefaultExt(name, ".dbf");
}

void TDBaseTable::CopyVdbStructure(FNr tableNo) {
  uint16_t refused = 0;
  if (DbfCopyVdbStructure(dbf_, tableNo, -1, &refused) != 0) {
    const std::string column =
        refused > 0 ? LabString(TableAt(tableNo).Columns[refused - 1].Name) : std::string();
    throw EDbfStructure("Cannot copy structure to dBase table " + TableName + ".", column);
  }
  // Every column starts without a field, and then each field's 1-based Column marks its slot: a
  // field 0 made from column 3 sets entry 2 to 0.
  fieldOfColumn_.assign(TableAt(tableNo).Columns.size(), -1);
  for (size_t i = 0; i < dbf_.Fields.size(); ++i)
    fieldOfColumn_[dbf_.Fields[i].Column - 1u] = static_cast<int32_t>(i);
}

std::string TDBaseTable::GetColumnName(int32_t index) {
  CheckListIndex(index, dbf_.Fields.size());
  return dbf_.Fields[index].Name;
}

int32_t TDBaseTable::GetColumnType(int32_t) { NotSupported("GetColumnType"); }
int32_t TDBaseTable::GetColumnWidth(int32_t) { NotSupported("GetColumnWidth"); }
void TDBaseTable::AddColumn(const std::string&, int32_t, int32_t) { NotSupported("AddColumn"); }

// A file opened for reading keeps the size it had at the opening, which its
// reads go by too: the progress of an import asks for it at every record.
int64_t TDBaseTable::GetSize() {
  if (!dbf_.File.IsOpen) return 0;
  return dbf_.FileSize > 0 ? dbf_.FileSize : LowFileSize(dbf_.File);
}

std::string TDBaseTable::GetFieldString(int32_t index) {
  CheckListIndex(index, dbf_.Fields.size());
  // dBase field numbers are 1-based, so index 0 reads field 1.
  return DbfGetString(dbf_, index + 1);
}

void TDBaseTable::SetFieldString(int32_t index, const std::string& value) {
  // An empty map means CopyVdbStructure never ran, so index is taken directly as a field index.
  if (!fieldOfColumn_.empty()) {
    CheckListIndex(index, fieldOfColumn_.size());
    index = fieldOfColumn_[static_cast<size_t>(index)];
    if (index < 0) return;
  }
  CheckListIndex(index, dbf_.Fields.size());
  if (DbfSetString(dbf_, index + 1, value) != 0)
    TableError("Error while setting dBase field value.");
}

void TDBaseTable::Open() {
  if (Writing) {
    if (DbfCreateTable(TableName, dbf_) != 0) {
      // The partly created file is closed before the error is raised.
      DbfCloseTable(dbf_);
      TableError("Cannot create dBase file " + TableName + ".");
    }
    return;
  }
  // A pending change makes the error name the swap marker rather than the dBase file.
  if (const int16_t e = DbfOpenTable(TableName, dbf_); e != 0)
    TableError("Cannot open " + (e == kDbfChangePending ? "file " + SwapMarker(TableName)
                                                         : "dBase file " + TableName) + ".");
  // Eof holds until First reads a record.
  eof_ = true;
}

void TDBaseTable::First() {
  // Next increments first, so starting at 0 makes it read record 1.
  recNo_ = 0;
  Next();
}

void TDBaseTable::Next() {
  ++recNo_;
  const int16_t read = DbfReadRecord(dbf_, recNo_);
  // Any failed read sets Eof, the end of the file as well as an error.
  eof_ = read != 0;
  // Only the end of the file is its end: a record that cannot be read
  // fails the run.
  if (read != 0 && read != kDbfNoRecord)
    TableError("Error while reading dBase file " + TableName + ".");
}

void TDBaseTable::Close() {
  if (DbfCloseTable(dbf_) != 0) TableError("Error while appending to dBase file.");
}

void TDBaseTable::Post() {
  if (DbfWriteRecord(dbf_, -1) != 0) TableError("Error while appending to dBase file.");
}

}  // namespace vdb
