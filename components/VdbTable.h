// TVdbTable: the data set over one stored table. On top of TVdbDataSet (the
// cursor, record buffers, fields and filters) it knows which file it is
// (database directory plus TableName), how the file is opened (read-write,
// read-only, exclusive) and the cursor created, which index orders the
// records, key searches through that index, the link to a master data set,
// table locks, and the maintenance of the file (TableMaintenance,
// TableIndexes).
//
// Opening: the file is opened through the database component with the mode
// 0xFEFF (read and write) or 0 (ReadOnly here or on the database), plus
// 0x100 when exclusive; a read-write open that the engine refuses with -1
// is retried once read-only.
//
// Index selection: IndexName names an index file (".ind" added when the
// name has no extension; empty: record-number order); IndexFieldNames
// chooses the index whose fields are those names (from IndexDefs). The
// last one set counts, and the other reads empty. With a filter or an
// active master the cursor runs on marked records, which are sorted by the
// index instead.
//
// Master/detail: with a TVdbTable master the detail cursor is linked to the
// master's cursor by the engine (through MasterFields and DetailFields, or,
// without MasterFields, through the link column that leads to the master);
// with any other master the detail marks the records whose DetailFields
// equal the master's MasterFields. The detail follows the master's moves.
//
// Key searches: SetKey / EditKey put the data set into the SetKey state, in
// which fields read and write the key buffer (a record buffer allocated
// while open); GotoKey / GotoNearest search the current index for it.
//
// Engine failures raise EVireoDBError with the messages of TableMessages.h;
// checks of the component raise DatabaseError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/DataLink.h"
#include "components/IndexDefs.h"
#include "components/TableMaintenance.h"
#include "components/VdbDataSet.h"
#include "engine/api/VdbTypes.h"

namespace vdb {

class DataSource;

enum class TVdbLockType : uint8_t { tltWriteLock, tltTotalLock };

// The link of a detail table to its master's data source.
class TVdbMasterDataLink : public MasterDataLink {
 public:
  using MasterDataLink::MasterDataLink;
  // True when the link was found through a link column of the detail table
  // rather than given by MasterFields.
  bool LinkedAutomatically = false;
};

class TVdbTable : public TVdbDataSet {
 public:
  explicit TVdbTable(Component* owner = nullptr);
  ~TVdbTable() override;

  // The file.
  const std::string& TableName() const { return tableName_; }
  // Raises DatabaseError while open (unless the component is being read).
  void SetTableName(const std::string& value);
  // TableName under the database's directory, ".dat" added when it has no
  // extension.
  std::string TableFileName() const { return GetTablePath(tableName_); }
  // True when open, else whether TableFileName exists.
  bool Exists();
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  // Handed to the engine when the file is opened, created, deleted, renamed
  // or restructured. Opening the file sets them to those that let it in (a
  // password handler's answer included), so they are the open table's own.
  std::string Password;
  int32_t Key = 0;
  // Language driver and file format level (1 to 3) of created and
  // restructured files.
  std::string LangDriver;
  int TableLevel() const { return tableLevel_; }
  void SetTableLevel(int value) { tableLevel_ = value; }
  TVdbFilterType FilterType() const { return filterType_; }
  // Switches the filter off when the type changes.
  void SetFilterType(TVdbFilterType value);
  bool StoreDefs = false;

  // Makes sure the file is open in the engine: its relation handle.
  int8_t CheckRelationOpen();

  // Indexes.
  IndexDefs& GetIndexDefs() { return indexDefs_; }
  void SetIndexDefs(const IndexDefs& value) { indexDefs_.Assign(value); }
  std::string IndexName() const { return byFieldNames_ ? std::string() : indexName_; }
  void SetIndexName(const std::string& value);
  std::string IndexFieldNames() const { return byFieldNames_ ? indexFieldNames_ : std::string(); }
  // Raises DatabaseError when no index of IndexDefs has those fields.
  void SetIndexFieldNames(const std::string& value);

  // Master/detail.
  DataSource* MasterSource() const { return masterSource_; }
  // Raises DatabaseError for a source that would link the table to itself.
  void SetMasterSource(DataSource* value);
  std::string MasterFields() const;
  void SetMasterFields(const std::string& value);
  const std::string& DetailFields() const { return detailFields_; }
  void SetDetailFields(const std::string& value);
  DataSource* GetDataSource() override { return masterLink_.GetDataSource(); }

  // Key searches.
  // The field of key part `index` of the current index.
  Field* GetIndexField(int index);
  void SetKey();
  void EditKey();
  // Puts the values into the key fields, in the SetKey state.
  void SetKeyFields(const std::vector<Variant>& values);
  // Goes to the record whose key equals the key buffer: true; false (and no
  // move) when there is none.
  bool GotoKey();
  // Goes to the first record whose key is not below the key buffer.
  void GotoNearest();
  bool FindKey(const std::vector<Variant>& values);
  void FindNearest(const std::vector<Variant>& values);

  // Table locks: the write lock keeps other stations from writing, the
  // total lock from reading and writing. Refused at once (-47) when another
  // station holds a lock.
  void LockTable(TVdbLockType type);
  void UnlockTable(TVdbLockType type);
  // Who uses the table file (the engine's monitor text).
  std::string GetUsage();
  // Moves the records of `source` into this table in `mode` through a batch
  // move (TVdbBatchMove) that reports to this table's OnProgress; the
  // number of records moved.
  int32_t BatchMove(DataSet* source, TVdbBatchMode mode);

  // Maintenance (see TableMaintenance.h). CreateTable, DeleteTable and
  // RenameTable need the table closed; AlterTable, DeleteIndex, UpdateIndex
  // and UpdateFulltextIndex need it open; EmptyTable opens it.
  void CreateTable();
  void AlterTable();
  void EmptyTable();
  void DeleteTable();
  // `newName` must not contain a directory.
  void RenameTable(const std::string& newName);
  void AddIndex(const std::string& name, const std::string& fields, IndexOptions options,
                const std::string& descFields = "");
  void DeleteIndex(const std::string& name);
  void UpdateIndex(const std::string& indexName);
  // Builds the full-text index of `columns` (a comma list) into the open
  // FullTextTable through the relation column `relationField`.
  void UpdateFulltextIndex(const std::string& columns, const std::string& relationField,
                           const std::string& stopWordFile, int32_t limit);

  void DefChanged(DefCollection* sender) override;
  void UpdateIndexDefs() override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  void ActivateFilter() override;
  void DeactivateFilter() override;
  void CreateHandle() override;
  TVdbFilterType GetFilterType() override { return filterType_; }
  void Notification(Component* component, Operation operation) override;

 private:
  TableFileKey FileKey() const { return {TableFileName(), Password, Key}; }
  TableFormat FileFormat() const { return {LangDriver, static_cast<uint16_t>(tableLevel_)}; }
  TableColumns Columns();
  // The current index's description (`withLengths` adds key lengths);
  // raises "Applying index" when the engine has none.
  std::string IndexDescription(bool withLengths);
  void ApplyIndex();
  void SortMarksByIndex();
  // Called before the index changes; `clearing`: no index follows.
  void ClearingIndex(bool clearing);
  // Builds the detail cursor; returns its handle.
  int8_t CreateDetailHandle(DataSet& master);
  std::string CalcEquateJoin();
  void ActivateEquateJoins(bool active);
  void MasterSourceChanged();
  void MasterChanged();
  void MasterDisabled();
  void RestoreFilter();
  // Puts the cursor on record `recNo` and re-reads the ring there.
  void ShowRecord(int32_t recNo);

  std::string tableName_;
  bool readOnly_ = false;
  bool exclusive_ = false;
  std::string indexFieldNames_;
  std::string indexName_;
  bool byFieldNames_ = false;
  IndexDefs indexDefs_;
  TVdbMasterDataLink masterLink_;
  DataSource* masterSource_ = nullptr;
  std::string masterFields_;
  std::string detailFields_;
  int tableLevel_ = 3;
  TVdbFilterType filterType_ = TVdbFilterType::tftCondition;
};

}  // namespace vdb
