// TVdbDataSet: database and paths, opening and closing, record buffers,
// navigation, bookmarks, record numbers and counts, filters, progress.
// Field data, editing and blob streams are in VdbDataSetFields.cpp.
#include "components/VdbDataSet.h"

#include <cstring>

#include "components/Exceptions.h"
#include "components/FilePaths.h"
#include "components/Format.h"
#include "components/Stream.h"
#include "components/VdbDatabase.h"
#include "components/VdbErrors.h"
#include "components/VdbFilterTranslator.h"
#include "components/VdbMessages.h"
#include "engine/api/VdbEng.h"

namespace vdb {

namespace {

// The last 16 bytes of every record buffer hold its TRecordInfo; the static_assert in
// SetRecordInfo keeps the struct within this reserve.
constexpr size_t kRecordInfoSize = 16;
// Texts read back from the engine.
constexpr uint16_t kTextLen = 255;
// The data set whose long engine operation reports progress (one at a time:
// the engine runs one operation at a time).
TVdbDataSet* ProgressDataSet = nullptr;

}  // namespace

// fieldDefsVdb_ works on the inherited field definitions, so InternalInitFieldDefs fills the same
// list the base class reads.
TVdbDataSet::TVdbDataSet(Component* owner)
    : DataSet(owner), fieldDefsVdb_(this, &GetFieldDefs()) {}

// Closing comes first, while the handle and database pointer still exist; then the blob and
// relation lists are freed, and the progress pointer is cleared so ProgressCallback never reaches
// this object after it is gone.
TVdbDataSet::~TVdbDataSet() {
  CloseQuietly();
  Destroying();
  ClearBlobList();
  ClearRelationsList();
  if (ProgressDataSet == this) ProgressDataSet = nullptr;
}

// Both pointers were registered with FreeNotification, so the removal of either component lands
// here and clears it.
void TVdbDataSet::Notification(Component* component, Operation operation) {
  DataSet::Notification(component, operation);
  if (operation != Operation::Remove) return;
  // A destroyed database leaves the data set to the default database at its
  // next opening.
  if (component == database_) database_ = nullptr;
  if (component == fullTextTable_) fullTextTable_ = nullptr;
}

// Moving the free notice from the old full-text table to the new one keeps Notification able to
// clear fullTextTable_ whichever table is destroyed first.
void TVdbDataSet::SetFullTextTable(TVdbDataSet* table) {
  if (fullTextTable_ == table) return;
  if (fullTextTable_) RemoveFreeNotification(fullTextTable_);
  fullTextTable_ = table;
  if (table) FreeNotification(table);
}

// ---------------------------------------------------------------------------
// Database and paths.

void TVdbDataSet::SetDatabaseName(const std::string& value) {
  // One trailing '/' is dropped, so "data/" and "data" both match a database whose DatabaseName is
  // "data" in CheckDatabaseOpen and GetDirectory.
  std::string name = value;
  if (!name.empty() && name.back() == '/') name.pop_back();
  // While the component is being loaded only the name is stored; otherwise an active data set is
  // closed and reopened so the new database takes effect at once.
  if (HasFlag(ComponentFlag::Loading)) {
    databaseName_ = name;
    return;
  }
  const bool wasActive = Active();
  Close();
  databaseName_ = name;
  if (wasActive) Open();
}

// The first database whose name equals databaseName_ wins; with no match an already set database_
// is kept, and only when there is none does the default database take over.
void TVdbDataSet::CheckDatabaseOpen() {
  TVdbDatabase* found = nullptr;
  for (int i = 0; i < DatabaseCount() && !found; ++i)
    if (GetVdbDatabase(i)->DatabaseName() == databaseName_) found = GetVdbDatabase(i);
  if (found) {
    database_ = found;
  } else if (!database_) {
    database_ = DefaultDatabase();
  }
  FreeNotification(database_);
  database_->Open();
}

// An unknown database name is itself taken as the directory.
std::string TVdbDataSet::GetDirectory() const {
  const int index = IndexOfDatabase(databaseName_);
  return index >= 0 ? GetVdbDatabase(index)->Directory() : databaseName_;
}

// A relative name is joined to the directory and a missing extension becomes ".dat": directory
// "/data" and name "orders" give "/data/orders.dat", while "/x/t.db" stays as it is; with an empty
// directory the name stays relative.
std::string TVdbDataSet::GetTablePath(const std::string& name) const {
  std::string path = name;
  if (name.empty() || name[0] != '/') {
    std::string directory = GetDirectory();
    if (!directory.empty()) {
      if (directory.back() != '/') directory += '/';
      path = directory + name;
    }
  }
  if (ExtractFileExt(path).empty()) path += ".dat";
  return path;
}

// The engine's number is split into thousands, hundreds digit and last digit: 12345 gives 12, 3
// (345 / 100) and 5, after the fixed first triple.
std::string TVdbDataSet::Version() const {
  const int v = VdbGetVersion();
  return vdb::Format("%d.%d.%d/%d.%d.%d", {3, 5, 55, v / 1000, (v % 1000) / 100, v % 10});
}

// ---------------------------------------------------------------------------
// Opening and closing.

void TVdbDataSet::CreateHandle() { throw EAssertionFailed(msg::SCreateHandleAbstract); }

// An information query on a closed data set needs a handle first, so that field definitions can be
// read without a full open.
void TVdbDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery && !IsCursorOpen()) CreateHandle();
  DataSet::OpenCursor(infoQuery);
}

// The handle must exist before the field definitions are read from it, and the record size is
// known only after the fields are bound.
void TVdbDataSet::InternalOpen() {
  CreateHandle();
  database_->RegisterClient(this);
  // Bookmarks are the 4-byte int32 record numbers stored by FetchRecord.
  SetBookmarkSize(4);
  InternalFirst();
  GetFieldDefs().SetUpdated(false);
  GetFieldDefs().Update();
  columnTypes_.clear();
  for (int i = 0; i < fieldDefsVdb_.Count(); ++i)
    columnTypes_.push_back(fieldDefsVdb_.Items(i)->DataTypeVdb());
  if (DefaultFields()) CreateFields();
  BindFields(true);
  LimitFieldRanges();
  recordSize_ = static_cast<uint16_t>(VdbTableGetRecordSize(tableHandle_));
  // With a 100-byte record and 20 bytes of calculated fields the buffer is 100 + 20 + 16 = 136
  // bytes; the sum is kept in 16 bits.
  recordBufferSize_ = static_cast<uint16_t>(recordSize_ + CalcFieldsSize() + kRecordInfoSize);
  SetFilterData(GetFilterType(), Filter(), GetFilterOptions());
  if (Filtered() && !Filter().empty()) {
    ActivateFilter();
    // Activating moves the engine's cursor: back before the first record.
    if (cursorEdge_ != 2) InternalFirst();
  }
}

// The fields are unbound before the handle they read from is deleted.
void TVdbDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  DestroyHandle(true);
  ClearBlobList();
  ClearRelationsList();
  columnTypes_.clear();
  if (database_) {
    database_->UnRegisterClient(this);
    // Unregistering dropped the mutual free notices: a closed data set still
    // learns that its database is destroyed.
    FreeNotification(database_);
  }
}

// Only a positive handle was made by the engine, so zero or a negative value deletes nothing.
void TVdbDataSet::DestroyHandle(bool closeTables) {
  if (tableHandle_ > 0) VdbTableDelete(tableHandle_);
  tableHandle_ = 0;
  // A handle made later may take the same number for other columns.
  plainFields_.clear();
  plainHandle_ = 0;
  if (closeTables && database_) database_->CheckRelationsClose();
}

void TVdbDataSet::InternalInitFieldDefs() { ReadVdbFieldDefs(fieldDefsVdb_, tableHandle_); }

// ---------------------------------------------------------------------------
// Record buffers.

RecordBuffer TVdbDataSet::AllocRecordBuffer() { return new uint8_t[recordBufferSize_](); }

// The pointer is reset so a second free of the same buffer deletes nothing.
void TVdbDataSet::FreeRecordBuffer(RecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// The info is copied out with memcpy because the tail of a byte buffer has no guaranteed alignment
// for the struct.
TRecordInfo TVdbDataSet::GetRecordInfo(RecordBuffer buffer) const {
  TRecordInfo info;
  std::memcpy(&info, buffer + recordBufferSize_ - kRecordInfoSize, sizeof info);
  return info;
}

void TVdbDataSet::SetRecordInfo(RecordBuffer buffer, const TRecordInfo& info) const {
  static_assert(sizeof(TRecordInfo) <= kRecordInfoSize);
  std::memcpy(buffer + recordBufferSize_ - kRecordInfoSize, &info, sizeof info);
}

// The bookmark is the record number itself, and cursorEdge_ (1 before the first record, 2 after
// the last) turns into the Bof or Eof flag.
void TVdbDataSet::FetchRecord(RecordBuffer buffer) {
  VdbTableGetRecord(tableHandle_, buffer, recordSize_);
  GetCalcFields(buffer);
  TRecordInfo info;
  info.RecNo = VdbTableGetRecNo(tableHandle_);
  info.Flag = BookmarkFlag::Current;
  info.Bookmark = info.RecNo;
  if (cursorEdge_ == 1) info.Flag = BookmarkFlag::Bof;
  if (cursorEdge_ == 2) info.Flag = BookmarkFlag::Eof;
  SetRecordInfo(buffer, info);
}

// ---------------------------------------------------------------------------
// Navigation.

// A failed first or last move leaves the engine's record number where the
// cursor stood before (under a filter no record passes, for one): noEdgeRecord_
// remembers that there is no record at that edge.
void TVdbDataSet::InternalFirst() {
  // A negative engine result means there is no first record; the cursor is still marked as
  // standing before the first record.
  noEdgeRecord_ = VdbTableFirst(tableHandle_) < 0;
  cursorEdge_ = 1;
}

// Only in Browse or BlockRead is the engine moved to the last record; in other states the cursor
// is just marked as past the end.
void TVdbDataSet::InternalLast() {
  noEdgeRecord_ = false;
  if (State() == DataSetState::Browse || State() == DataSetState::BlockRead)
    noEdgeRecord_ = VdbTableLast(tableHandle_) < 0;
  cursorEdge_ = 2;
}

// Next right after InternalFirst and Prior right after InternalLast do not move the engine, since
// it already stands on that record; every other step moves it by one.
GetResult TVdbDataSet::InternalGetRecord(RecordBuffer buffer, GetMode mode, bool doCheck) {
  GetResult result = GetResult::OK;
  int32_t moved = 0;
  switch (mode) {
    case GetMode::Current:
      result = cursorEdge_ == 1 ? GetResult::Bof : cursorEdge_ == 2 ? GetResult::Eof : GetResult::OK;
      break;
    case GetMode::Next:
      if (cursorEdge_ == 1) {
        // Just after InternalFirst: the first record is current already.
        if (noEdgeRecord_ || VdbTableGetRecNo(tableHandle_) <= 0) {
          cursorEdge_ = 2;
          result = GetResult::Eof;
        } else {
          cursorEdge_ = 0;
        }
      } else {
        moved = VdbTableMoveBy(tableHandle_, 1);
        // The result -11 is taken as running past the edge and turns into Eof (or Bof below); any
        // other negative result is an error.
        if (moved == -11) {
          cursorEdge_ = 2;
          result = GetResult::Eof;
        } else if (moved < 0) {
          result = GetResult::Error;
        }
      }
      break;
    case GetMode::Prior:
      if (cursorEdge_ == 2) {
        if (noEdgeRecord_ || VdbTableGetRecNo(tableHandle_) <= 0) {
          cursorEdge_ = 1;
          result = GetResult::Bof;
        } else {
          cursorEdge_ = 0;
        }
      } else {
        moved = VdbTableMoveBy(tableHandle_, -1);
        if (moved == -11) {
          cursorEdge_ = 1;
          result = GetResult::Bof;
        } else if (moved < 0) {
          result = GetResult::Error;
        }
      }
      break;
  }
  // A failed read leaves a zeroed buffer, so no field shows data from an earlier record.
  if (result == GetResult::OK) {
    noEdgeRecord_ = false;
    if (buffer) FetchRecord(buffer);
  } else if (buffer) {
    std::memset(buffer, 0, recordBufferSize_);
  }
  // With doCheck false an error is only returned, and the caller decides.
  if (result == GetResult::Error && doCheck)
    throw DatabaseError(vdb::Format(msg::SGetRecordReturns, {moved}));
  return result;
}

// Rejected records are skipped by reading again in the same direction until one is accepted or the
// edge is reached; a Current read is never filtered.
GetResult TVdbDataSet::GetRecord(RecordBuffer buffer, GetMode mode, bool doCheck) {
  // Without a filter handler every record read is accepted.
  if (!Filtered() || !OnFilterRecord()) return InternalGetRecord(buffer, mode, doCheck);
  GetResult result;
  bool accept = true;
  do {
    result = InternalGetRecord(buffer, mode, doCheck);
    accept = true;
    if (result == GetResult::OK && mode != GetMode::Current && Filtered() && OnFilterRecord()) {
      TempState filtering(*this, DataSetState::Filter);
      // The handler sees the record just read through filterBuffer_ while the data set is in
      // Filter state.
      filterBuffer_ = buffer;
      OnFilterRecord()(*this, accept);
    }
  } while (!accept && result == GetResult::OK);
  return result;
}

// The engine is moved only for a real record number; edge buffers restore just the edge marker.
void TVdbDataSet::InternalSetToRecord(RecordBuffer buffer) {
  const TRecordInfo info = GetRecordInfo(buffer);
  if (info.RecNo > 0) VdbTableSetRecNo(tableHandle_, info.RecNo);
  cursorEdge_ = info.Flag == BookmarkFlag::Bof ? 1 : info.Flag == BookmarkFlag::Eof ? 2 : 0;
}

// Blobs and relations belong to the record being left, so they are dropped before any scroll.
void TVdbDataSet::DoBeforeScroll() {
  DataSet::DoBeforeScroll();
  // Browsing keeps both lists empty: only an edit fills them.
  if (!blobList_.empty() || editBuffer_ != nullptr) ClearBlobList();
  if (!relationsList_.empty()) ClearRelationsList();
}

void TVdbDataSet::InternalRefresh() {
  ClearBlobList();
  ClearRelationsList();
  UpdateFilter();
  // The cursor's record is read again, so that changes made through other
  // cursors and processes show.
  const int32_t recNo = VdbTableGetRecNo(tableHandle_);
  // Setting the same record number makes the engine read that record afresh; at an edge nothing is
  // reread.
  if (cursorEdge_ == 0 && recNo > 0) VdbTableSetRecNo(tableHandle_, recNo);
}

// When the base class leaves the data set in SetKey state, key editing ends here; Cancel does the
// same.
void TVdbDataSet::Post() {
  DataSet::Post();
  if (State() == DataSetState::SetKey) PostKeyBuffer(true);
}

void TVdbDataSet::Cancel() {
  DataSet::Cancel();
  if (State() == DataSetState::SetKey) PostKeyBuffer(false);
}

// Posting and cancelling the key end alike: back to Browse, with the change announced to linked
// controls.
void TVdbDataSet::PostKeyBuffer(bool) {
  DataEvent(vdb::DataEvent::CheckBrowseMode, 0);
  SetState(DataSetState::Browse);
  DataEvent(vdb::DataEvent::DataSetChange, 0);
}

// ---------------------------------------------------------------------------
// Bookmarks, record numbers, counts.

void TVdbDataSet::GetBookmarkData(RecordBuffer buffer, void* data) {
  // Exactly 4 bytes are copied, matching the bookmark size set in InternalOpen.
  const int32_t bookmark = GetRecordInfo(buffer).Bookmark;
  std::memcpy(data, &bookmark, sizeof bookmark);
}

void TVdbDataSet::SetBookmarkData(RecordBuffer buffer, const void* data) {
  TRecordInfo info = GetRecordInfo(buffer);
  std::memcpy(&info.Bookmark, data, sizeof info.Bookmark);
  SetRecordInfo(buffer, info);
}

BookmarkFlag TVdbDataSet::GetBookmarkFlag(RecordBuffer buffer) { return GetRecordInfo(buffer).Flag; }

void TVdbDataSet::SetBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) {
  TRecordInfo info = GetRecordInfo(buffer);
  info.Flag = flag;
  SetRecordInfo(buffer, info);
}

// A negative result from the engine is passed to VdbDatabaseError with the bookmark message.
void TVdbDataSet::InternalGotoBookmark(const void* bookmark) {
  int32_t recNo = 0;
  std::memcpy(&recNo, bookmark, sizeof recNo);
  const int32_t result = VdbTableSetRecNo(tableHandle_, recNo);
  if (result < 0) VdbDatabaseError(msg::SGoingToBookmark, result);
  cursorEdge_ = 0;
}

// No bookmark is checked; every one is accepted.
bool TVdbDataSet::BookmarkValid(const void*) { return true; }

// Both bookmarks are read as the int32 record numbers FetchRecord stored.
int TVdbDataSet::CompareBookmarks(const void* bookmark1, const void* bookmark2) {
  int32_t a = 0;
  int32_t b = 0;
  std::memcpy(&a, bookmark1, sizeof a);
  std::memcpy(&b, bookmark2, sizeof b);
  return b - a;
}

// Without an active buffer the record number is 0.
int TVdbDataSet::GetRecNo() {
  RecordBuffer buffer = ActiveBuffer();
  return buffer ? GetRecordInfo(buffer).RecNo : 0;
}

// The engine returns the number it reached: the requested number means success, a negative result
// is an engine error, and any other positive result means no such record.
void TVdbDataSet::SetRecNo(int value) {
  CheckActive();
  CheckBrowseMode();
  DoBeforeScroll();
  const int32_t result = VdbTableSetRecNo(tableHandle_, value);
  if (result == value) {
    cursorEdge_ = 0;
    Resync(kResyncCenter);
    DoAfterScroll();
  } else if (result < 0) {
    VdbDatabaseErrorFmt(msg::SSettingToRecordNo, {value}, result);
  } else {
    throw DatabaseError(vdb::Format(msg::SRecordNotFound, {value}));
  }
}

// Without a filter handler the engine's own count is used; with one, every record is read through
// GetRecord and the accepted ones are counted, so a handler passing 3 of 10 records gives 3.
int TVdbDataSet::GetRecordCount() {
  CheckActive();
  if (!(Filtered() && OnFilterRecord())) return VdbTableRecordCount(tableHandle_);
  RecordBuffer buffer = AllocRecordBuffer();
  const int32_t recNo = VdbTableGetRecNo(tableHandle_);
  const uint8_t edge = cursorEdge_;
  int count = 0;
  try {
    VdbTableFirst(tableHandle_);
    cursorEdge_ = 1;
    while (GetRecord(buffer, GetMode::Next, true) == GetResult::OK) ++count;
  } catch (...) {
    // The engine's position and edge marker are restored on the error path as on the normal one,
    // so counting never moves the visible cursor.
    VdbTableSetRecNo(tableHandle_, recNo);
    cursorEdge_ = edge;
    FreeRecordBuffer(buffer);
    throw;
  }
  VdbTableSetRecNo(tableHandle_, recNo);
  cursorEdge_ = edge;
  FreeRecordBuffer(buffer);
  return count;
}

bool TVdbDataSet::IsSequenced() { return VdbTableIsSequenced(tableHandle_) == 1; }

bool TVdbDataSet::GetCanModify() { return VdbTableCanModify(tableHandle_) > 0; }

// ---------------------------------------------------------------------------
// Filters.

void TVdbDataSet::ActivateFilter() {
  // An engine result of 1 puts the cursor past the end, as when no record passes.
  if (VdbTableActivateFilter(tableHandle_, true) == 1) cursorEdge_ = 2;
}

void TVdbDataSet::DeactivateFilter() { VdbTableActivateFilter(tableHandle_, false); }

void TVdbDataSet::SetFilterData(TVdbFilterType type, const std::string& text,
                                FilterOptions options) {
  // A condition is translated into engine text, with column names qualified by the table's engine
  // name.
  if (type == TVdbFilterType::tftCondition) {
    // The name the engine knows the table by qualifies its columns.
    char table[kTextLen + 1] = {};
    if (relationHandle_ > 0) VdbRltnGetName(relationHandle_, table, kTextLen, false);
    TFilterParser parser(fieldDefsVdb_, Format(), table);
    parser.Parse(text);
    const std::string condition = parser.GetText();
    // The options handed in (not the stored ones: a setter passes the new
    // value before storing it).
    int16_t mode = 1;
    // The mode starts at 1; case-insensitive matching with partial compare allowed gives 1 | 0x10
    // | 0x20 = 0x31.
    if (options & kFilterCaseInsensitive) mode |= 0x10;
    if (!(options & kFilterNoPartialCompare)) mode |= 0x20;
    const int32_t result = VdbTableSetFilter(tableHandle_, condition.c_str(), mode);
    if (result < 0) VdbDatabaseError(msg::SSettingFilter, result);
  } else {
    // A keyword filter needs the full-text table open and linked to this table's relation.
    if (!fullTextTable_ || !fullTextTable_->Active())
      throw DatabaseError(msg::SFullTextTableClosed);
    char names[kTextLen + 1] = {};
    if (VdbRltnFullTextIndexGetRelationNames(relationHandle_, fullTextTable_->RelationHandle(),
                                             names, kTextLen) < 0)
      throw DatabaseError(msg::SFullTextTableNotLinked);
    // The first relation column (the list is cut at its first ',' and at its
    // first zero byte alike).
    std::string column = names;
    // "code,name" gives "code"; without a comma find returns npos and the whole list is kept.
    column = column.substr(0, column.find(','));
    char relationTable[kTextLen + 2] = {};
    VdbRltnGetRelationTableName(relationHandle_, column.c_str(), relationTable, kTextLen);
    // A list of one name: the name, its zero byte and an empty name.
    std::string relationTables(relationTable);
    relationTables.push_back('\0');
    relationTables.push_back('\0');
    char dir[kTextLen + 1] = {};
    char file[kTextLen + 1] = {};
    VdbRltnGetDir(fullTextTable_->RelationHandle(), dir, kTextLen);
    VdbRltnGetName(fullTextTable_->RelationHandle(), file, kTextLen, true);
    const std::string keywordTable = std::string(dir) + file;
    TFullTextSearch search{};
    search.KeywordTable = keywordTable.c_str();
    search.RelationTables = relationTables.data();
    search.Condition = text.c_str();
    search.ExtraChars = "_0123456789";
    const int32_t result = VdbTableMarkFullText(tableHandle_, search);
    if (result < 0) VdbDatabaseError(msg::SSettingFilter, result);
  }
  // The engine's filter now matches the text and options handed in, so UpdateFilter has nothing to
  // rebuild.
  filterDataValid_ = true;
}

// A filter whose data is still valid is left alone; otherwise it is rebuilt, deactivated around
// the change while Filtered.
void TVdbDataSet::UpdateFilter() {
  if (filterDataValid_) return;
  if (Filtered()) DeactivateFilter();
  SetFilterData(GetFilterType(), Filter(), GetFilterOptions());
  if (Filtered()) {
    // Activating moves the engine's cursor: back to the record it stood on
    // when that record still passes, else before the first.
    const int32_t recNo = VdbTableGetRecNo(tableHandle_);
    const uint8_t edge = cursorEdge_;
    ActivateFilter();
    if (cursorEdge_ != 2) {
      // The cursor returns to its old record only when it stood on one and the engine lands on
      // that very number again.
      if (edge == 0 && recNo > 0 && VdbTableSetRecNo(tableHandle_, recNo) == recNo)
        cursorEdge_ = 0;
      else
        InternalFirst();
    }
  }
}

// On a closed data set only the flag is stored. On an open one the engine filter is switched only
// when the text is not empty, and the cursor always goes back to the first record.
void TVdbDataSet::SetFiltered(bool value) {
  if (!Active()) {
    DataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    if (value) {
      if (!Filter().empty()) {
        // Text or options changed while unfiltered left the engine's filter stale, so it is
        // rebuilt before activating.
        if (!filterDataValid_) UpdateFilter();
        ActivateFilter();
      }
    } else {
      DeactivateFilter();
    }
  }
  DataSet::SetFiltered(value);
  First();
}

void TVdbDataSet::SetFilterText(const std::string& text) {
  if (!Active()) {
    DataSet::SetFilterText(text);
    return;
  }
  CheckBrowseMode();
  if (text != Filter()) {
    if (Filtered()) {
      // A keyword filter is switched off, rebuilt and switched on again; the new text is stored
      // before SetFiltered(true), which activates only when Filter() is not empty.
      if (GetFilterType() == TVdbFilterType::tftKeywords) {
        SetFiltered(false);
        SetFilterData(GetFilterType(), text, GetFilterOptions());
        DataSet::SetFilterText(text);
        SetFiltered(true);
        return;
      }
      // An empty text deactivates the filter, a change from empty to non-empty activates it, and
      // one condition replaced by another stays active.
      const bool wasEmpty = Filter().empty();
      if (text.empty()) DeactivateFilter();
      SetFilterData(GetFilterType(), text, GetFilterOptions());
      if (!text.empty() && wasEmpty) ActivateFilter();
    } else {
      // While unfiltered the engine is not touched; the stale mark makes SetFiltered or
      // UpdateFilter rebuild the filter later.
      filterDataValid_ = false;
    }
  }
  DataSet::SetFilterText(text);
  if (Filtered()) First();
}

void TVdbDataSet::SetFilterOptions(FilterOptions options) {
  if (!Active()) {
    DataSet::SetFilterOptions(options);
    return;
  }
  CheckBrowseMode();
  if (options != GetFilterOptions()) {
    // The engine filter is rebuilt at once only when it is in use; otherwise it is marked stale.
    if (Filtered() && !Filter().empty())
      SetFilterData(GetFilterType(), Filter(), options);
    else
      filterDataValid_ = false;
  }
  DataSet::SetFilterOptions(options);
  if (Filtered()) First();
}

// On an open data set the cursor goes back to the first record, so the new handler judges every
// record.
void TVdbDataSet::SetOnFilterRecord(FilterRecordEvent handler) {
  if (!Active()) {
    DataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  DataSet::SetOnFilterRecord(std::move(handler));
  if (Filtered()) First();
}

// userData must be the TVdbDataSet whose field definitions describe fieldNo.
void TVdbDataSet::FieldSpecCallback(uint16_t fieldNo, TFieldSpec& spec, void* userData) {
  FillFieldSpec(static_cast<TVdbDataSet*>(userData)->FieldDefsVdb(), fieldNo, spec);
}

// ---------------------------------------------------------------------------
// Progress.

TVdbDataSet::ProgressScope::ProgressScope(TVdbDataSet& dataSet) : saved_(ProgressDataSet) {
  // The previous target is saved and restored by the destructor, so nested scopes hand progress
  // back to the outer data set.
  ProgressDataSet = &dataSet;
}

TVdbDataSet::ProgressScope::~ProgressScope() { ProgressDataSet = saved_; }

// The percentage is truncated and computed in 64 bits so done * 100 cannot overflow: 30 of 120
// gives 25 and 119 of 120 gives 99, while a total of 0 or less reports 100. Returning 1 asks the
// engine to stop.
int16_t TVdbDataSet::ProgressCallback(int32_t done, int32_t total) {
  bool stop = false;
  if (ProgressDataSet && ProgressDataSet->OnProgress) {
    const int percent = total <= 0 ? 100 : static_cast<int>(int64_t{done} * 100 / total);
    ProgressDataSet->OnProgress(ProgressDataSet, static_cast<uint8_t>(percent), stop);
  }
  return stop ? 1 : 0;
}

}  // namespace vdb
