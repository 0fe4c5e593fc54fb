/*
 * Implements the stored-table data set. Opening goes through CheckRelationOpen, which gets the
 * engine's relation handle, and then CreateHandle, which builds either a plain cursor or a detail
 * cursor tied to the master. InternalOpen then reads the index definitions, and ApplyIndex sets
 * the access path, or sorts the marked records when a filter or an active master puts the cursor
 * on marks. The master link's callbacks rebuild the cursor when the master moves, keeping the
 * record number where the new cursor has it. Key searches fill the key buffer in the SetKey state
 * and look it up through the current index. The maintenance calls hand the file key, format and
 * columns to the TableMaintenance helpers.
 */
#include "components/VdbTable.h"

#include <cstring>
#include <filesystem>

#include "components/DataSource.h"
#include "components/Exceptions.h"
#include "components/FileNames.h"
#include "components/Format.h"
#include "components/MasterDetailLink.h"
#include "components/StringList.h"
#include "components/TableIndexes.h"
#include "components/TableMessages.h"
#include "components/VdbBatchMove.h"
#include "components/VdbDatabase.h"
#include "components/VdbErrors.h"
#include "components/VdbFieldDefs.h"

namespace vdb {

namespace {

// These are the open modes passed to the database. ReadOnly takes the place of ReadWrite, and
// Exclusive is or-ed onto either one.
constexpr uint16_t kOpenReadWrite = 0xFEFF;
constexpr uint16_t kOpenReadOnly = 0;
constexpr uint16_t kOpenExclusive = 0x100;
// The longest chain of masters a detail's link column is followed through
// (the engine holds at most 62 tables).
constexpr int kMaxMasterChain = 62;

// This is the TableColumns callback. `table` is the TVdbTable given in Columns(), and its field
// definitions fill the spec of column fieldNo.
void ColumnSpec(uint16_t fieldNo, TFieldSpec& spec, void* table) {
  FillFieldSpec(static_cast<TVdbTable*>(table)->FieldDefsVdb(), fieldNo, spec);
}

// The field a link text "_Detail[$Field:12]=_Master[$Other]" joins on: the
// part after the first '=', between '[' and ']', before a ':'; without '$'.
std::string LinkFieldName(const std::string& link) {
  // Example: "_Detail[$Field:12]=_Master[$Other]" keeps "_Master[$Other]", then "$Other" from
  // between the brackets, and finally "Other" once the '$' is dropped. A text without '=' gives an
  // empty result.
  std::string part = link.substr(link.find('=') == std::string::npos ? link.size()
                                                                      : link.find('=') + 1);
  const size_t open = part.find('[');
  // The search for ']' starts at '[', so a ']' that comes before it is not used. Without a bracket
  // pair, the whole remainder is kept.
  const size_t close = part.find(']', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos)
    part = part.substr(open + 1, close - open - 1);
  const size_t colon = part.find(':');
  if (colon != std::string::npos) part.resize(colon);
  if (!part.empty() && part[0] == '$') part.erase(0, 1);
  return part;
}

}  // namespace

TVdbTable::TVdbTable(Component* owner)
    : TVdbDataSet(owner), indexDefs_(this), masterLink_(this) {
  // The master link's change and disable notices both lead to a rebuild of the detail cursor.
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
}

TVdbTable::~TVdbTable() {
  Destroying();
  CloseQuietly();
}

void TVdbTable::SetTableName(const std::string& value) {
  // While the component is being read, the name is stored without the inactive check and without
  // the change event.
  if (HasFlag(ComponentFlag::Reading)) {
    tableName_ = value;
    return;
  }
  // An unchanged name returns here, so setting the same name while open does not raise.
  if (value == tableName_) return;
  CheckInactive();
  tableName_ = value;
  DataEvent(vdb::DataEvent::PropertyChange, 0);
}

bool TVdbTable::Exists() {
  // An open table's file exists. A closed table without a name has no file. The error_code keeps
  // exists from throwing, and a filesystem error counts as absent.
  if (Active()) return true;
  if (tableName_.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(TableFileName(), ec);
}

void TVdbTable::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

void TVdbTable::SetFilterType(TVdbFilterType value) {
  if (value == filterType_) return;
  // The filter is switched off before the type changes, so an active filter is never read under
  // the other type.
  SetFiltered(false);
  filterType_ = value;
}

int8_t TVdbTable::CheckRelationOpen() {
  CheckDatabaseOpen();
  TVdbDatabase& db = *Database();
  // Read-only or exclusive on the database applies to this table as well, on top of the table's
  // own settings.
  const bool readOnly = readOnly_ || db.ReadOnly();
  const uint16_t exclusive = exclusive_ || db.Exclusive() ? kOpenExclusive : 0;
  const std::string file = TableFileName();
  // The component takes the password and key that opened the file (the
  // password handler's answer for a protected table): restructuring and
  // renaming hand on the table's own ones.
  TVdbDatabase::OpenedWith opened{Password, Key};
  int16_t r = db.CheckRelationOpen(file, Password, Key,
                                   static_cast<uint16_t>((readOnly ? kOpenReadOnly : kOpenReadWrite) |
                                                         exclusive),
                                   &opened);
  // Example: a read-write open refused with VDB_CANNOT_OPEN_TABLE is tried once more as
  // kOpenReadOnly | exclusive. A read-only request is not retried.
  if (r == VDB_CANNOT_OPEN_TABLE && !readOnly)
    r = db.CheckRelationOpen(file, Password, Key, static_cast<uint16_t>(kOpenReadOnly | exclusive),
                             &opened);
  // A result below 1 is an error code. A result of 1 or more is the relation handle, which is kept
  // and returned.
  if (r < 1) VdbDatabaseErrorFmt(msg::SOpeningTable, {file}, r);
  Password = opened.password;
  Key = opened.key;
  SetRelationHandle(static_cast<int8_t>(r));
  return static_cast<int8_t>(r);
}

// ---------------------------------------------------------------------------
// Opening and closing.

void TVdbTable::CreateHandle() {
  CheckDatabaseOpen();
  // A master source that is being destroyed is dropped first, so no detail cursor is built on it.
  if (masterSource_ != nullptr && masterSource_->HasFlag(ComponentFlag::Destroying))
    masterSource_ = nullptr;
  DataSet* master = masterSource_ != nullptr ? masterSource_->GetDataSet() : nullptr;
  CheckRelationOpen();
  // Only an active master gives a detail cursor; an inactive one leaves a plain cursor over all
  // records. The master's cursor position is brought up to date before the detail is built from
  // it.
  if (master != nullptr && master->Active()) {
    master->UpdateCursorPos();
    SetTableHandle(CreateDetailHandle(*master));
  } else {
    const int8_t h = VdbTableCreate(RelationHandle());
    if (h < 1) VdbDatabaseErrorFmt(msg::SOpeningTable, {TableFileName()}, h);
    SetTableHandle(h);
  }
  // Runs after the handle exists, so that the master link is set up for the new cursor.
  if (masterSource_ != nullptr) MasterSourceChanged();
}

int8_t TVdbTable::CreateDetailHandle(DataSet& master) {
  // For a TVdbTable master, the engine links the two cursors through the equate join. The current
  // index description, with key lengths, orders the detail records, and no index gives an empty
  // order.
  if (auto* masterTable = dynamic_cast<TVdbTable*>(&master)) {
    const std::string index = indexName_.empty() ? std::string() : IndexDescription(true);
    const std::string join = CalcEquateJoin();
    const int8_t h = VdbTableCreateLinkedTable(masterTable->TableHandle(), RelationHandle(),
                                               join.c_str(), index.c_str());
    if (h < 1) VdbDatabaseErrorFmt(msg::SOpeningDetailTable, {TableFileName()}, h);
    return h;
  }
  // Other masters need MasterFields. DetailFields defaults to the same names.
  if (masterFields_.empty()) throw DatabaseError(msg::SMasterFieldsMissing);
  const std::string detailFields = detailFields_.empty() ? masterFields_ : detailFields_;
  const int8_t h = VdbTableCreate(RelationHandle());
  if (h < 1) VdbDatabaseErrorFmt(msg::SOpeningTable, {TableFileName()}, h);
  // The detail walks only the records marked by a condition built from the master's current
  // values, in mark order. If any step fails, the new handle is deleted before the exception is
  // passed on.
  try {
    const std::string condition = DetailCondition(master, masterFields_, detailFields);
    const int32_t marked = VdbTableMark(h, condition.c_str(), 1, nullptr);
    if (marked < 0) VdbDatabaseErrorFmt(msg::SOpeningDetailTable, {TableFileName()}, marked);
    if (const int16_t r = VdbTableSetAccess(h, kAccessMarkOrder, true); r < 0)
      VdbDatabaseErrorFmt(msg::SOpeningDetailTable, {TableFileName()}, r);
  } catch (...) {
    VdbTableDelete(h);
    throw;
  }
  return h;
}

void TVdbTable::InternalOpen() {
  TVdbDataSet::InternalOpen();
  // The format level is read from the open file, so TableLevel reports the file's level while the
  // table is open.
  tableLevel_ = VdbTableGetRltnVersion(TableHandle());
  // The key buffer is a record buffer, so key fields use the normal field layout. InternalClose
  // frees it.
  SetKeyBuffer(AllocRecordBuffer());
  // The index definitions are marked stale and read again before ApplyIndex needs them.
  indexDefs_.SetUpdated(false);
  indexDefs_.Update();
  ApplyIndex();
}

void TVdbTable::InternalClose() {
  // The key buffer is freed and its pointer cleared before the base close runs.
  RecordBuffer key = KeyBuffer();
  if (key != nullptr) FreeRecordBuffer(key);
  SetKeyBuffer(nullptr);
  TVdbDataSet::InternalClose();
}

void TVdbTable::Notification(Component* component, Operation operation) {
  TVdbDataSet::Notification(component, operation);
  // A removed master source is forgotten so the table holds no pointer to it.
  if (operation == Operation::Remove && component == masterSource_) masterSource_ = nullptr;
}

// ---------------------------------------------------------------------------
// Indexes.

void TVdbTable::UpdateIndexDefs() { ReadIndexDefs(RelationHandle(), indexDefs_); }

// Any change to the definitions marks them to be stored with the component.
void TVdbTable::DefChanged(DefCollection*) { StoreDefs = true; }

std::string TVdbTable::IndexDescription(bool withLengths) {
  // The engine gets at most 255 characters, which leaves room for the terminator. The buffer
  // starts empty.
  char desc[256] = "";
  const int16_t r = VdbRltnGetIndexDesc(RelationHandle(), indexName_.c_str(), desc, 255,
                                        withLengths);
  if (r < 0) VdbDatabaseErrorFmt(msg::SApplyingIndexName, {indexName_}, r);
  return desc;
}

void TVdbTable::SetIndexName(const std::string& value) {
  // While IndexFieldNames is in use, setting the same IndexName still switches back to choosing
  // the index by name.
  if (!byFieldNames_ && value == indexName_) return;
  // The records are read again in the new order: an edit ends first, as
  // for any other move (the ring's edited record would be dropped).
  if (Active()) CheckBrowseMode();
  ClearingIndex(value.empty());
  // Example: "ByName" becomes "ByName.ind". An empty value means record-number order.
  indexName_ = value.empty() ? value : WithDefaultFileExt(value, ".ind");
  byFieldNames_ = false;
  if (Active()) {
    ApplyIndex();
    // Resync re-reads the record ring in the new order, after ApplyIndex has gone to the first
    // record.
    Resync(0);
  }
}

void TVdbTable::SetIndexFieldNames(const std::string& value) {
  if (byFieldNames_ && value == indexFieldNames_) return;
  if (Active()) CheckBrowseMode();
  ClearingIndex(value.empty());
  // A failed lookup leaves the index unchanged, because ClearingIndex does nothing for a non-empty
  // value.
  indexName_ = value.empty() ? value : indexDefs_.FindIndexForFields(value)->Name();
  indexFieldNames_ = value;
  byFieldNames_ = true;
  if (Active()) {
    ApplyIndex();
    Resync(0);
  }
}

void TVdbTable::ClearingIndex(bool clearing) {
  // The filter's marks were sorted by the index that goes: marked again,
  // they come in record-number order.
  if (clearing && !indexName_.empty()) SetFilterDataValid(false);
}

void TVdbTable::SortMarksByIndex() {
  // Sorting takes the description without key lengths.
  const std::string desc = IndexDescription(false);
  const int16_t r = VdbTableSortMarkedRecs(TableHandle(), desc.c_str());
  // 98: the description is no valid sort list; 99: too many keys.
  if (r != 0) VdbDatabaseErrorFmt(msg::SApplyingIndexName, {indexName_}, r < 0 ? r : -r);
}

void TVdbTable::ApplyIndex() {
  const int8_t h = TableHandle();
  const DataSet* master = masterSource_ != nullptr ? masterSource_->GetDataSet() : nullptr;
  // The cursor runs on marks when a non-empty filter is on or when the master is active.
  const bool onMarks = (Filtered() && !Filter().empty()) || (master != nullptr && master->Active());
  auto setPath = [&](const char* path) {
    if (const int16_t r = VdbTableSetAccess(h, path, true); r < 0)
      VdbDatabaseErrorFmt(msg::SApplyingIndexName, {indexName_}, r);
  };
  if (onMarks) {
    // The marks are sorted by the index while the path is record-number order, and then the cursor
    // walks the marks in that sorted order.
    if (!indexName_.empty()) {
      setPath(kAccessNumberOrder);
      SortMarksByIndex();
      setPath(kAccessMarkOrder);
    } else if (!FilterDataValid() && Filtered() && !Filter().empty()) {
      UpdateFilter();
    }
  } else {
    // Without marks, the index file itself is the access path, or record-number order when there
    // is no index. A failure here raises DatabaseError rather than the engine error.
    const std::string path = indexName_.empty() ? std::string(kAccessNumberOrder) : indexName_;
    if (VdbTableSetAccess(h, path.c_str(), true) < 0)
      throw DatabaseError(vdb::Format(msg::SApplyingIndexName, {indexName_}));
  }
  // Every new order starts on the first record.
  InternalFirst();
}

void TVdbTable::ActivateFilter() {
  // A condition filter's marks are sorted by the current index before the base class activates the
  // filter.
  if (filterType_ == TVdbFilterType::tftCondition && !indexName_.empty()) SortMarksByIndex();
  TVdbDataSet::ActivateFilter();
}

void TVdbTable::DeactivateFilter() {
  TVdbDataSet::DeactivateFilter();
  // The path from before the filter is record-number order when the index
  // was applied to the filter's records: the table's index takes over again.
  if (VdbTableGetAccessIndex(TableHandle()) != kAccessIndexNumberOrder) return;
  // The path is set with false here, where ApplyIndex passes true.
  if (const int16_t r = VdbTableSetAccess(TableHandle(), indexName_.c_str(), false); r < 0)
    VdbDatabaseErrorFmt(msg::SApplyingIndexName, {indexName_}, r);
}

// ---------------------------------------------------------------------------
// Master/detail.

void TVdbTable::SetMasterSource(DataSource* value) {
  // The check runs both ways, since either direction of linking would close a loop.
  if (value != nullptr && (value->IsLinkedTo(this) || IsLinkedTo(value)))
    RaiseDatabaseError("Circular datalinks are not allowed", this);
  // Free notification moves to the new source, so Notification clears masterSource_ when that
  // source is removed.
  if (masterSource_ != nullptr) masterSource_->RemoveFreeNotification(this);
  masterSource_ = value;
  if (value != nullptr) value->FreeNotification(this);
  // Only a table that already has a cursor relinks now. Otherwise CreateHandle does it on open.
  if (TableHandle() > 0) MasterSourceChanged();
}

std::string TVdbTable::MasterFields() const {
  if (!Active()) return masterFields_;
  // While the table is open, a link found through a link column reads as empty, because those
  // names were not given by the program.
  return masterLink_.LinkedAutomatically ? std::string() : masterLink_.FieldNames();
}

void TVdbTable::SetMasterFields(const std::string& value) {
  masterFields_ = value;
  // The names are kept both for building the cursor and for the link.
  masterLink_.SetFieldNames(value);
}

void TVdbTable::SetDetailFields(const std::string& value) {
  if (value == detailFields_) return;
  detailFields_ = value;
  if (TableHandle() > 0) MasterSourceChanged();
}

std::string TVdbTable::CalcEquateJoin() {
  // A join text exists only for a TVdbTable master. It is built from both tables' file names and
  // the field lists.
  auto* master = masterSource_ != nullptr ? dynamic_cast<TVdbTable*>(masterSource_->GetDataSet())
                                          : nullptr;
  if (master == nullptr) return std::string();
  return EquateJoinText(FileNameOf(tableName_), detailFields_, FileNameOf(master->TableName()),
                        masterFields_);
}

void TVdbTable::ActivateEquateJoins(bool active) {
  // Earlier relations are always undone first. Errors of the build are raised only when
  // activating.
  VdbUnBuildRelations();
  const std::string links = active ? CalcEquateJoin() : std::string(2, '\0');
  const int16_t r = VdbBuildRelations(links.c_str());
  if (active && r < 0) VdbDatabaseError(msg::SLinkingTables, r);
}

void TVdbTable::MasterSourceChanged() {
  // A source being destroyed has already let go of its links.
  if (masterSource_ != nullptr && masterSource_->HasFlag(ComponentFlag::Destroying))
    masterSource_ = nullptr;
  if (masterSource_ == nullptr) {
    masterLink_.SetDataSource(nullptr);
    return;
  }
  DataSet* master = masterSource_->GetDataSet();
  if (master == nullptr) return;
  auto* masterTable = dynamic_cast<TVdbTable*>(master);
  if (masterTable == nullptr) {
    masterLink_.SetDataSource(masterSource_);
    masterLink_.SetFieldNames(masterFields_);
    masterLink_.LinkedAutomatically = false;
    return;
  }
  // The master's file is opened, and a temporary cursor on it is made the primary table. When
  // MasterFields is set, the join built just before ties the detail to that master.
  const int8_t masterRelation = masterTable->CheckRelationOpen();
  const int8_t probe = VdbTableCreate(masterRelation);
  if (!masterFields_.empty()) ActivateEquateJoins(true);
  VdbSetPrimaryTable(probe);
  VdbTableDelete(probe);
  if (!masterFields_.empty()) {
    masterLink_.SetDataSource(masterSource_);
    masterLink_.SetFieldNames(masterFields_);
    masterLink_.LinkedAutomatically = false;
    return;
  }
  // Follow the detail's link columns up to the master.
  int16_t relation = RelationHandle();
  char link[256] = "";
  for (int step = 0; step < kMaxMasterChain; ++step) {
    link[0] = '\0';
    relation = VdbRltnGetParentRltn(static_cast<int8_t>(relation), link, 255);
    if (relation < 1 || relation == masterRelation) break;
  }
  // Only a chain that reaches the master's relation sets the link field. Either way
  // LinkedAutomatically is set, so MasterFields reads empty while the table is open.
  if (relation == masterRelation) {
    masterLink_.SetDataSource(masterSource_);
    masterLink_.SetFieldNames(LinkFieldName(link));
  }
  masterLink_.LinkedAutomatically = true;
}

void TVdbTable::RestoreFilter() {
  // The filter data is set again for the new cursor, and a non-empty active filter is activated on
  // it again.
  SetFilterData(GetFilterType(), Filter(), GetFilterOptions());
  if (Filtered() && !Filter().empty()) ActivateFilter();
}

void TVdbTable::MasterChanged() {
  // No rebuild happens while the master link reports editing.
  if (masterLink_.Editing()) return;
  CheckBrowseMode();
  const int recNo = RecNo();
  // The new cursor is built before the old one is deleted. The old record number is kept when the
  // new cursor has that record; otherwise the cursor goes to the first record.
  const int8_t old = TableHandle();
  CreateHandle();
  VdbTableDelete(old);
  RestoreFilter();
  if (VdbTableSetRecNo(TableHandle(), recNo) > 0)
    SetRecNo(recNo);
  else
    First();
}

void TVdbTable::MasterDisabled() {
  // With an inactive master, CreateHandle makes a plain cursor over all records.
  DestroyHandle(false);
  CreateHandle();
  RestoreFilter();
  First();
}

// ---------------------------------------------------------------------------
// Key searches.

Field* TVdbTable::GetIndexField(int index) {
  const IndexDef* def = indexDefs_.Find(indexName_);
  if (def == nullptr) throw DatabaseError(msg::SIndexNotFound);
  // Key part names come from the current index's field list, and `index` counts from 0.
  const StringList fields = IndexFieldList(def->Fields());
  if (index < 0 || index >= fields.Count()) throw DatabaseError("Field index out of range");
  return FieldByName(fields[index]);
}

void TVdbTable::SetKey() {
  CheckBrowseMode();
  // SetKey starts from a zeroed key buffer, while EditKey keeps the previous key so it can be
  // changed.
  std::memset(KeyBuffer(), 0, RecordBufferSize());
  SetState(DataSetState::SetKey);
}

void TVdbTable::EditKey() {
  CheckBrowseMode();
  SetState(DataSetState::SetKey);
}

void TVdbTable::SetKeyFields(const std::vector<Variant>& values) {
  // The values are assigned in the SetKey state, so the fields write the key buffer. Value i goes
  // to key part i, and more values than key parts raise "Field index out of range".
  TempState state(*this, DataSetState::SetKey);
  for (size_t i = 0; i < values.size(); ++i)
    GetIndexField(static_cast<int>(i))->AssignValue(values[i]);
}

void TVdbTable::ShowRecord(int32_t recNo) {
  // Through a buffer that stands on the record: the cursor goes there and
  // no longer counts as before the first or after the last record.
  RecordBuffer at = AllocRecordBuffer();
  TRecordInfo info;
  info.RecNo = recNo;
  info.Flag = BookmarkFlag::Current;
  info.Bookmark = recNo;
  SetRecordInfo(at, info);
  InternalSetToRecord(at);
  FreeRecordBuffer(at);
  // After the ring is re-read around the new position, AfterScroll fires to pair with the caller's
  // DoBeforeScroll.
  Resync(0);
  DoAfterScroll();
}

bool TVdbTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (indexName_.empty()) throw DatabaseError(msg::SNeedActiveIndex);
  bool exact = false;
  const int32_t r =
      VdbTableFindRec2(TableHandle(), indexName_.c_str(), KeyBuffer(), RecordSize(), exact);
  // A missing record is not an error; the search just returns false.
  if (r < 0 && r != VDB_RECORD_DOESNT_EXIST) VdbDatabaseError(msg::SKeySearchingRecord, r);
  // Only an exact match with a positive record number is shown.
  if (r <= 0 || !exact) return false;
  ShowRecord(r);
  return true;
}

void TVdbTable::GotoNearest() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  bool exact = false;
  const int32_t r =
      VdbTableFindRec2(TableHandle(), indexName_.c_str(), KeyBuffer(), RecordSize(), exact);
  // Every result that is not an error is shown, exact or not.
  if (r < 0) VdbDatabaseError(msg::SSearchingNearestRecord, r);
  ShowRecord(r);
}

bool TVdbTable::FindKey(const std::vector<Variant>& values) {
  CheckBrowseMode();
  SetKeyFields(values);
  return GotoKey();
}

void TVdbTable::FindNearest(const std::vector<Variant>& values) {
  CheckBrowseMode();
  SetKeyFields(values);
  GotoNearest();
}

// ---------------------------------------------------------------------------
// Locks and usage.

void TVdbTable::LockTable(TVdbLockType type) {
  // The write lock is passed as 1 and the total lock as 2.
  const int16_t r = VdbTableLock(TableHandle(), type == TVdbLockType::tltWriteLock ? 1 : 2, 0);
  if (r < 0) VdbDatabaseErrorFmt(msg::SLockingTable, {tableName_}, r);
}

void TVdbTable::UnlockTable(TVdbLockType type) {
  const int16_t r = VdbTableUnlock(TableHandle(), type == TVdbLockType::tltWriteLock ? 1 : 2);
  if (r < 0) VdbDatabaseErrorFmt(msg::SUnlockingTable, {tableName_}, r);
}

std::string TVdbTable::GetUsage() {
  CheckActive();
  int16_t users = 0, waiters = 0, lockState = 0;
  char text[1024] = "";
  // The counts and the lock state are read, but only the text, up to 1023 characters, is returned.
  VdbGetNetMonitorInfo(TableHandle(), users, waiters, lockState, text, 1023);
  return text;
}

int32_t TVdbTable::BatchMove(DataSet* source, TVdbBatchMode mode) {
  TVdbBatchMove move;
  move.SetVdbTable(this);
  move.SetDataSet(source);
  move.Direction = bmdImport;
  move.Mode = mode;
  // The move imports from `source`, and its progress goes to this table's handler.
  move.OnProgress = OnProgress;
  move.Execute();
  return move.MovedCount();
}

// ---------------------------------------------------------------------------
// Maintenance.

TableColumns TVdbTable::Columns() {
  // The column count and the callback let the helper fill each column's spec from this table.
  return {static_cast<uint16_t>(FieldDefsVdb().Count()), ColumnSpec, this};
}

void TVdbTable::CreateTable() {
  CheckInactive();
  // The callback opens the new file through CheckRelationOpen, which also stores the password and
  // key that let it in.
  CreateTableFile(FileKey(), FileFormat(), Columns(), indexDefs_,
                  [this] { return CheckRelationOpen(); });
}

void TVdbTable::AlterTable() {
  CheckActive();
  {
    ProgressScope progress(*this);
    // The progress scope ends with the restructure. Closing and reopening then picks up the new
    // structure, and Refresh re-reads the records.
    RestructureTableFile(RelationHandle(), FileKey(), FileFormat(), Columns(), ProgressCallback);
  }
  SetActive(false);
  SetActive(true);
  Refresh();
}

void TVdbTable::EmptyTable() {
  Open();
  CheckBrowseMode();
  // Open is called first, so a closed table is emptied too. An edit in progress ends before the
  // records go.
  EmptyTableRecords(TableHandle(), tableName_);
  // The cached records are dropped and the cursor goes to the first record, then controls are told
  // that the data set changed.
  ClearBuffers();
  First();
  DataEvent(vdb::DataEvent::DataSetChange, 0);
}

void TVdbTable::DeleteTable() {
  CheckInactive();
  DeleteTableFile(FileKey());
}

void TVdbTable::RenameTable(const std::string& newName) {
  CheckInactive();
  RenameTableFile(FileKey(), newName);
  // The component is renamed only after the file rename succeeds. It is still closed, so
  // SetTableName accepts the new name.
  SetTableName(newName);
}

void TVdbTable::AddIndex(const std::string& name, const std::string& fields, IndexOptions options,
                         const std::string& descFields) {
  // Field definitions are brought up to date first. AddIndex works on an open or a closed table,
  // because CheckRelationOpen opens the file when needed.
  GetFieldDefs().Update();
  const int8_t relation = CheckRelationOpen();
  {
    ProgressScope progress(*this);
    AddTableIndex(relation, name, fields, options, descFields, ProgressCallback);
  }
  // The index definitions are marked stale so that they are read again.
  indexDefs_.SetUpdated(false);
}

void TVdbTable::DeleteIndex(const std::string& name) {
  CheckActive();
  DeleteTableIndex(RelationHandle(), name);
  indexDefs_.SetUpdated(false);
}

void TVdbTable::UpdateIndex(const std::string& indexName) {
  CheckActive();
  ProgressScope progress(*this);
  RefreshTableIndex(RelationHandle(), indexName, ProgressCallback);
}

void TVdbTable::UpdateFulltextIndex(const std::string& columns, const std::string& relationField,
                                    const std::string& stopWordFile, int32_t limit) {
  CheckActive();
  // The keyword table must be an open TVdbTable. After the build it is refreshed to show the new
  // keywords.
  auto* keywords = dynamic_cast<TVdbTable*>(FullTextTable());
  if (keywords == nullptr || !keywords->Active())
    throw DatabaseError(msg::SFullTextTableNotAssigned);
  {
    ProgressScope progress(*this);
    BuildFullTextIndex(RelationHandle(),
                       {keywords->TableFileName(), relationField, columns, stopWordFile, limit},
                       ProgressCallback, Name());
  }
  keywords->Refresh();
}

}  // namespace vdb
