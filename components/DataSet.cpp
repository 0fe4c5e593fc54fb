/*
 * Keeps a ring of record buffers filled from a cursor reached through virtual Internal* and
 * GetRecord calls. buffers_ holds bufferCount_ + 1 entries: slots 0 .. recordCount_ - 1 hold
 * records, activeRecord_ is the one in use, and the buffer at recordCount_ is scratch space for
 * the next read. Navigation (First, Last, MoveBy, Resync) refills the ring, then broadcasts a
 * DataEvent through each DataSource to its links, whose largest BufferCount sets the ring size.
 * Edits move the state from Browse to Edit or Insert and back, each change announced by SetState.
 * DisableControls holds events back until the matching EnableControls.
 */
#include "components/DataSet.h"

#include <algorithm>
#include <cstring>

#include "components/DataLink.h"
#include "components/DataSource.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/Stream.h"
#include "components/StringList.h"
#include "components/TextConversions.h"

namespace vdb {

namespace {

bool IsEditState(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

// Splits "A;B; C" into trimmed names (empty parts dropped).
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  // Using <= lets the part after the last ';' be read too; e.g. "A;;B" gives A and B.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = Trim(names.substr(start, end - start));
    if (!name.empty()) out.push_back(name);
    start = end + 1;
  }
  return out;
}

}  // namespace

DataSet::DataSet(Component* owner) : Component(owner), fieldDefs_(this) {}

// Only errors derived from std::exception are swallowed here.
void DataSet::CloseQuietly() noexcept {
  try {
    Close();
  } catch (const std::exception&) {
  }
}

DataSet::~DataSet() {
  Destroying();
  // A derived data set has closed itself; free what is left without virtual
  // calls.
  for (RecordBuffer& b : buffers_) {
    delete[] b;
    b = nullptr;
  }
  buffers_.clear();
  // A copy is walked so the list may change while sources are told.
  for (DataSource* source : std::vector<DataSource*>(dataSources_)) source->DataSetDestroyed();
  dataSources_.clear();
  // Fields are not deleted here, only detached from this data set.
  for (Field* field : fields_) field->dataSet_ = nullptr;
  fields_.clear();
}

void DataSet::Error(const std::string& message) const { RaiseDatabaseError(message, this); }

void DataSet::CheckActive() const {
  if (!Active()) Error("Cannot perform this operation on a closed dataset");
}

void DataSet::CheckInactive() const {
  if (Active()) Error("Cannot perform this operation on an open dataset");
}

void DataSet::CheckCanModify() {
  if (!GetCanModify()) Error("Cannot modify a read-only dataset");
}

void DataSet::SetState(DataSetState value) {
  // Setting the same state sends nothing; every real change clears modified_ and is broadcast.
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(vdb::DataEvent::UpdateState, 0);
}

DataSet::TempState::TempState(DataSet& d, DataSetState state) : d_(d), saved_(d.state_) {
  // Switches state_ without SetState, so no UpdateState event goes out, and counts as one
  // DisableControls level until the destructor restores both.
  ++d_.disableCount_;
  d_.state_ = state;
}

DataSet::TempState::~TempState() {
  d_.state_ = saved_;
  --d_.disableCount_;
}

// ---------------------------------------------------------------------------
// Opening and closing.

void DataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    try {
      // Order matters: the cursor opens, the ring is sized to the largest link and filled forward
      // from the start (hence bof_), and only then do links see Browse.
      OpenCursor(false);
      AllocateRing();
      ClearBuffers();
      GetNextRecords();
      bof_ = true;
      SetState(DataSetState::Browse);
    } catch (...) {
      // Links that saw Browse before the failure are told it is over.
      try {
        SetState(DataSetState::Inactive);
      } catch (...) {
        // If announcing Inactive fails, the state is forced so the data set does not stay in
        // Browse over a closed cursor.
        state_ = DataSetState::Inactive;
      }
      CloseCursor();
      throw;
    }
    DoAfterOpen();
    // DoAfterScroll runs only when a record is there.
    if (!IsEmpty()) DoAfterScroll();
    return;
  }
  bool destroying = HasFlag(ComponentFlag::Destroying);
  // A pending edit is dropped through Cancel before the cursor closes.
  if (state_ == DataSetState::Edit || state_ == DataSetState::Insert ||
      state_ == DataSetState::SetKey)
    Cancel();
  // While the component is being destroyed, the close hooks are skipped.
  if (!destroying) DoBeforeClose();
  refreshPending_ = false;
  SetState(DataSetState::Inactive);
  CloseCursor();
  if (!destroying) DoAfterClose();
}

void DataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InternalInitFieldDefs();
    return;
  }
  // Records whether no fields existed when the cursor opened.
  defaultFields_ = fields_.empty();
  cursorOpen_ = true;
  InternalOpen();
}

void DataSet::CloseCursor() {
  FreeRing();
  cursorOpen_ = false;
  InternalClose();
}

void DataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // With no cursor open, one is opened for the definitions only and closed again, also when
  // reading them fails.
  OpenCursor(true);
  try {
    InternalInitFieldDefs();
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

// ---------------------------------------------------------------------------
// The ring.

RecordBuffer DataSet::AllocRecordBuffer() { return new uint8_t[GetRecordSize()](); }

void DataSet::FreeRecordBuffer(RecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void DataSet::AllocateRing() {
  FreeRing();
  bufferCount_ = 1;
  for (DataSource* source : dataSources_)
    for (DataLink* link : source->links_) bufferCount_ = std::max(bufferCount_, link->BufferCount());
  // One buffer beyond the largest link's count is scratch; links asking for 3 and 5 give
  // bufferCount_ 5 and 6 buffers.
  buffers_.assign(static_cast<size_t>(bufferCount_) + 1, nullptr);
  for (RecordBuffer& b : buffers_) b = AllocRecordBuffer();
}

void DataSet::FreeRing() {
  for (RecordBuffer& b : buffers_)
    if (b) FreeRecordBuffer(b);
  buffers_.clear();
  // Indexes are reset so none points into freed buffers.
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  calcBuffer_ = nullptr;
}

void DataSet::UpdateBufferCount() {
  // A closed data set has no ring to resize.
  if (buffers_.empty()) return;
  int count = 1;
  for (DataSource* source : dataSources_)
    for (DataLink* link : source->links_) count = std::max(count, link->BufferCount());
  SetBufferCount(count);
}

void DataSet::SetBufferCount(int count) {
  if (count == bufferCount_) return;
  if (count > bufferCount_) {
    for (int i = bufferCount_; i < count; ++i) buffers_.push_back(AllocRecordBuffer());
    bufferCount_ = count;
    // New buffers are filled by reading forward, then backward if the cursor reached the end.
    if (state_ == DataSetState::Browse && recordCount_ > 0) {
      GetNextRecords();
      GetPriorRecords();
    }
    return;
  }
  // Shrink: drop records before the active one so that it stays buffered,
  // then records after the window.
  int drop = std::max(0, activeRecord_ - (count - 1));
  for (int i = 0; i < drop; ++i) MoveBuffer(0, static_cast<int>(buffers_.size()) - 1);
  if (drop > 0) {
    activeRecord_ -= drop;
    recordCount_ -= drop;
    bof_ = false;
  }
  // Records past the new window are discarded, so the ring no longer reaches the end.
  if (recordCount_ > count) {
    recordCount_ = count;
    eof_ = false;
  }
  // A value of -1 marks the cursor position as unknown, so the next SetCurrentRecord repositions
  // it.
  if (currentRecord_ >= recordCount_) currentRecord_ = -1;
  // Keeps count + 1 buffers, the last being scratch.
  while (static_cast<int>(buffers_.size()) > count + 1) {
    FreeRecordBuffer(buffers_.back());
    buffers_.pop_back();
  }
  bufferCount_ = count;
}

void DataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  // The buffer at `from` moves to `to`; those in between shift by one, in
  // place.
  const auto at = buffers_.begin();
  // E.g. from 0 to 3 turns [a,b,c,d] into [b,c,d,a], and a current record at 2 becomes 1.
  if (from < to)
    std::rotate(at + from, at + from + 1, at + to + 1);
  else
    std::rotate(at + to, at + from, at + from + 1);
  // The current record follows its buffer.
  if (currentRecord_ == from) {
    currentRecord_ = to;
  } else if (currentRecord_ >= 0) {
    if (from < to && currentRecord_ > from && currentRecord_ <= to) --currentRecord_;
    else if (from > to && currentRecord_ >= to && currentRecord_ < from) ++currentRecord_;
  }
}

RecordBuffer DataSet::TempBuffer() const {
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(recordCount_)];
}

void DataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void DataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// The buffer's flag decides how the cursor is placed: stored and inserted records by their buffer,
// Bof and Eof buffers by going to the first or last record; nothing happens when the cursor is
// already there.
void DataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  RecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case BookmarkFlag::Current:
    case BookmarkFlag::Inserted:
      InternalSetToRecord(buffer);
      break;
    case BookmarkFlag::Bof:
      InternalFirst();
      break;
    case BookmarkFlag::Eof:
      InternalLast();
      break;
  }
  currentRecord_ = index;
}

void DataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool DataSet::GetNextRecord() {
  GetMode mode = GetMode::Next;
  if (recordCount_ > 0) {
    // The cursor must stand on the last buffered record before reading the one after it.
    SetCurrentRecord(recordCount_ - 1);
    // An inserted record that is not stored yet: the cursor stands where it
    // goes, and that record is the next one.
    if (state_ == DataSetState::Insert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == BookmarkFlag::Current)
      mode = GetMode::Current;
  }
  // The read goes into the scratch buffer, so a failed read leaves the ring as it was.
  if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], mode, true) != GetResult::OK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // In a full ring, slot 0's buffer rotates behind the new record and becomes scratch:
    // [r0,r1,r2,new] becomes [r1,r2,new,r0]; activeRecord_ is not moved here.
    MoveBuffer(0, recordCount_);
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool DataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], GetMode::Prior, true) != GetResult::OK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The new record moves to slot 0; while there is room, the active index follows its record one
    // slot down, and a full ring pushes its last record into the scratch slot.
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

int DataSet::GetNextRecords() {
  // Stops when the ring is full or the cursor finds no more records; returns how many were read.
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int DataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Navigation.

void DataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    // bof_ and DataSetChange are set on failure as well, so links see the cleared ring.
    bof_ = true;
    DataEvent(vdb::DataEvent::DataSetChange, 0);
    throw;
  }
  bof_ = true;
  DataEvent(vdb::DataEvent::DataSetChange, 0);
  DoAfterScroll();
}

void DataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(vdb::DataEvent::DataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(vdb::DataEvent::DataSetChange, 0);
  DoAfterScroll();
}

int DataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  // At the end in the given direction, or for 0, nothing moves, though DoBeforeScroll has already
  // run.
  if ((distance > 0 && eof_) || (distance < 0 && bof_) || distance == 0) return 0;
  bof_ = false;
  eof_ = false;
  int oldRecordCount = recordCount_;
  int scrollCount = 0;
  // A ring that grew is reported as DataSetChange; otherwise links get the number of slots the
  // records slid by.
  auto finish = [&] {
    if (recordCount_ != oldRecordCount)
      DataEvent(vdb::DataEvent::DataSetChange, 0);
    else
      DataEvent(vdb::DataEvent::DataSetScroll, scrollCount);
  };
  try {
    while (distance > 0) {
      if (activeRecord_ < recordCount_ - 1) {
        ++activeRecord_;
      } else {
        // Reading past a full ring drops the oldest record and slides the rest down one slot; e.g.
        // MoveBy(2) at the last slot of a full 3-record ring reads twice, sends DataSetScroll -2
        // and returns 2.
        int shift = recordCount_ < bufferCount_ ? 0 : 1;
        if (!GetNextRecord()) {
          eof_ = true;
          break;
        }
        scrollCount -= shift;
        activeRecord_ = recordCount_ - 1;
      }
      --distance;
      ++result;
    }
    while (distance < 0) {
      if (activeRecord_ > 0) {
        --activeRecord_;
      } else {
        // Reading before a full ring slides the records up one slot, counted as +1.
        int shift = recordCount_ < bufferCount_ ? 0 : 1;
        if (!GetPriorRecord()) {
          bof_ = true;
          break;
        }
        scrollCount += shift;
        activeRecord_ = 0;
      }
      ++distance;
      --result;
    }
  } catch (...) {
    // Links are told even when a read fails midway.
    finish();
    throw;
  }
  finish();
  DoAfterScroll();
  return result;
}

void DataSet::Resync(ResyncMode mode) {
  RecordBuffer temp = buffers_[static_cast<size_t>(recordCount_)];
  if (mode & kResyncExact) {
    // In exact mode the record at the cursor must exist.
    CursorPosChanged();
    if (GetRecord(temp, GetMode::Current, true) != GetResult::OK) Error("Record not found");
  } else if (GetRecord(temp, GetMode::Current, false) != GetResult::OK &&
             GetRecord(temp, GetMode::Next, false) != GetResult::OK &&
             GetRecord(temp, GetMode::Prior, false) != GetResult::OK) {
    // Otherwise the current, then the next, then the prior record is tried; when none is found the
    // ring is emptied.
    ClearBuffers();
    DataEvent(vdb::DataEvent::DataSetChange, 0);
    return;
  }
  // Records to read back in before the found one: half the ring when centring (5 buffers give 2),
  // else as many as stood before the old active record.
  int count = (mode & kResyncCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  // The found record moves from scratch to slot 0 and becomes the ring's only, active record.
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    // After going back, the ring is filled forward, then backward again if the end came first.
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(vdb::DataEvent::DataSetChange, 0);
    throw;
  }
  DataEvent(vdb::DataEvent::DataSetChange, 0);
}

void DataSet::Refresh() {
  CheckActive();
  // While editing or held, the refresh waits; RunWaitingRefresh runs it after Post or Cancel.
  if (IsEditState(state_) || refreshHolds_ > 0) {
    refreshPending_ = true;
    return;
  }
  refreshPending_ = false;
  CheckBrowseMode();
  // The cursor is put on the active record so Resync finds it again afterwards.
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    // The ring is read again even after a failed refresh.
    Resync(0);
    throw;
  }
  Resync(0);
}

void DataSet::CheckBrowseMode() {
  CheckActive();
  // Links finish their own edits first; a modified record is then posted, an unmodified one
  // cancelled, and SetKey is posted.
  DataEvent(vdb::DataEvent::CheckBrowseMode, 0);
  switch (state_) {
    case DataSetState::Edit:
    case DataSetState::Insert:
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case DataSetState::SetKey:
      Post();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Editing.

void DataSet::CheckOperation(void (DataSet::*operation)(), const ErrorEvent& onError) {
  // Retries until the operation succeeds or the handler decides: no handler or Fail rethrows,
  // Abort throws AbortError, and any other action runs it again after putting the cursor back on
  // the active record.
  while (true) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (DatabaseError& e) {
      DataAction action = DataAction::Fail;
      if (onError) onError(*this, e, action);
      if (action == DataAction::Fail) throw;
      if (action == DataAction::Abort) throw AbortError();
    }
  }
}

void DataSet::InitRecord(RecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, BookmarkFlag::Inserted);
}

void DataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void DataSet::EndInsertAppend() {
  SetState(DataSetState::Insert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The new record is not kept: the cursor drops it before the ring is read
    // again.
    UpdateCursorPos();
    InternalCancel();
    SetState(DataSetState::Browse);
    Resync(0);
    throw;
  }
  // Field changes made by OnNewRecord are not counted as modifications.
  modified_ = false;
  DataEvent(vdb::DataEvent::DataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void DataSet::Insert() {
  BeginInsertAppend();
  // The old active record's bookmark is taken before the ring changes.
  Bookmark old = GetBookmark();
  // The scratch buffer moves into the active slot, so the new record sits before the old active
  // one: [r0,r1,r2,s] with active 1 becomes [r0,s,r1,r2].
  MoveBuffer(recordCount_, activeRecord_);
  RecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  // An empty ring gets a Bof flag; otherwise the buffer carries the old active record's bookmark.
  if (recordCount_ == 0)
    SetBookmarkFlag(buffer, BookmarkFlag::Bof);
  else if (!old.empty())
    SetBookmarkData(buffer, old.data());
  // In a full ring the last record is pushed into the scratch slot and the count stays.
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void DataSet::Append() {
  BeginInsertAppend();
  // The new record alone sits in slot 0, flagged Eof; records read in before it push it down, and
  // GetPriorRecord's index step keeps it active at the end.
  ClearBuffers();
  RecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, BookmarkFlag::Eof);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void DataSet::Edit() {
  if (IsEditState(state_)) return;
  // On an empty data set Edit inserts instead.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&DataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(DataSetState::Edit);
  // Links get RecordChange once the record is in Edit.
  DataEvent(vdb::DataEvent::RecordChange, 0);
  DoAfterEdit();
}

void DataSet::UpdateRecord() {
  if (!IsEditState(state_) && state_ != DataSetState::SetKey)
    Error("Dataset not in edit or insert mode");
  // Links write their pending control edits into the fields through this event.
  DataEvent(vdb::DataEvent::UpdateRecord, 0);
}

void DataSet::RunWaitingRefresh() {
  if (!refreshPending_ || refreshHolds_ > 0) return;
  refreshPending_ = false;
  try {
    InternalRefresh();
  } catch (...) {
    Resync(0);
    throw;
  }
}

void DataSet::Post() {
  UpdateRecord();
  // In SetKey the edits are written but nothing is posted.
  if (!IsEditState(state_)) return;
  DataEvent(vdb::DataEvent::CheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation(&DataSet::InternalPost, OnPostError);
  SetState(DataSetState::Browse);
  // A refresh held back during the edit runs once the state is Browse again, before the ring is
  // reread.
  RunWaitingRefresh();
  Resync(0);
  DoAfterPost();
}

void DataSet::Cancel() {
  if (!IsEditState(state_)) return;
  DataEvent(vdb::DataEvent::CheckBrowseMode, 0);
  DoBeforeCancel();
  UpdateCursorPos();
  InternalCancel();
  SetState(DataSetState::Browse);
  RunWaitingRefresh();
  Resync(0);
  DoAfterCancel();
}

void DataSet::Delete() {
  CheckActive();
  if (state_ == DataSetState::Insert || state_ == DataSetState::SetKey) {
    Cancel();
    return;
  }
  // An edit in progress is dropped first, so the cursor holds no pending
  // change of the record it deletes.
  if (state_ == DataSetState::Edit) Cancel();
  if (recordCount_ == 0) Error("Cannot perform this operation on an empty dataset");
  DataEvent(vdb::DataEvent::CheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&DataSet::InternalDelete, OnDeleteError);
  SetState(DataSetState::Browse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

// ---------------------------------------------------------------------------
// Calculated fields.

void DataSet::ClearCalcFields(RecordBuffer buffer) {
  // calcBuffer_ points at the given buffer only for the loop and is put back afterwards, so an
  // outer calculation keeps its buffer.
  if (calcFieldsSize_ == 0) return;
  TempState temp(*this, DataSetState::CalcFields);
  RecordBuffer saved = calcBuffer_;
  calcBuffer_ = buffer;
  for (Field* field : fields_)
    if (field->Calculated()) SetFieldData(field, nullptr);
  calcBuffer_ = saved;
}

void DataSet::CalculateFields(RecordBuffer buffer) {
  calcBuffer_ = buffer;
  // In InternalCalc state only DoOnCalcFields runs; clearing and lookups are skipped.
  if (state_ != DataSetState::InternalCalc) {
    ClearCalcFields(buffer);
    calcBuffer_ = buffer;
    for (Field* field : fields_)
      if (field->Kind() == FieldKind::Lookup) field->CalcLookupValue();
  }
  DoOnCalcFields();
}

void DataSet::CalculateFieldsInState(RecordBuffer buffer) {
  TempState temp(*this, DataSetState::CalcFields);
  CalculateFields(buffer);
}

// ---------------------------------------------------------------------------
// Fields.

void DataSet::AddField(Field* field) {
  // A name FindField already matches is refused.
  if (FindField(field->FieldName()))
    Error("Duplicate field name '" + field->FieldName() + "'");
  fields_.push_back(field);
}

void DataSet::RemoveField(Field* field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
}

Field* DataSet::FindField(const std::string& name) const {
  for (Field* field : fields_)
    if (SameText(field->FieldName(), name)) return field;
  return nullptr;
}

Field* DataSet::FieldByName(const std::string& name) const {
  Field* field = FindField(name);
  if (!field) Error("Field '" + name + "' not found");
  return field;
}

std::vector<Field*> DataSet::GetFieldList(const std::string& names) const {
  std::vector<Field*> out;
  // An unknown name raises through FieldByName; empty names give an empty list.
  for (const std::string& name : SplitNames(names)) out.push_back(FieldByName(name));
  return out;
}

Variant DataSet::GetFieldValue(const std::string& names) const {
  std::vector<Field*> fields = GetFieldList(names);
  // One name gives its value; any other count gives an array, which is empty when there are no
  // names.
  if (fields.size() == 1) return fields[0]->Value();
  std::vector<Variant> values;
  for (Field* field : fields) values.push_back(field->Value());
  return Variant::ArrayOf(std::move(values));
}

void DataSet::SetFieldValue(const std::string& names, const Variant& value) {
  std::vector<Field*> fields = GetFieldList(names);
  if (fields.size() == 1) {
    fields[0]->SetValue(value);
    return;
  }
  // Missing elements set Null and extra ones are ignored; e.g. "A;B;C" with two values sets C to
  // Null.
  const std::vector<Variant>& values = value.Elements();
  for (size_t i = 0; i < fields.size(); ++i)
    fields[i]->SetValue(i < values.size() ? values[i] : Variant::Null());
}

void DataSet::GetFieldNames(StringList& list) {
  StringList::UpdateScope scope(list);
  list.Clear();
  // Field names when fields exist, else the names from the refreshed definitions.
  if (!fields_.empty()) {
    for (Field* field : fields_) list.Add(field->FieldName());
    return;
  }
  fieldDefs_.Update();
  for (int i = 0; i < fieldDefs_.Count(); ++i) list.Add(fieldDefs_.Items(i)->Name());
}

void DataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    FieldDef* def = fieldDefs_.Items(i);
    // Definitions of unknown type or hidden columns get no field.
    if (def->DataType() == FieldType::Unknown || (def->Attributes() & kFieldHiddenCol)) continue;
    def->CreateField(this);
  }
}

void DataSet::DestroyFields() {
  std::vector<Field*> fields = fields_;
  for (Field* field : fields) {
    // Fields owned by this data set, or by nobody, are deleted; others are only detached.
    if (field->Owner() == this || field->Owner() == nullptr) {
      delete field;
    } else {
      field->dataSet_ = nullptr;
      RemoveField(field);
    }
  }
}

void DataSet::BindFields(bool binding) {
  // Reset on unbinding as well, so an unbound data set reports no calc area.
  calcFieldsSize_ = 0;
  internalCalcFields_ = false;
  for (Field* field : fields_) {
    if (binding) {
      if (field->Calculated()) {
        // Calc fields get no field number and are packed into the calc area with one extra byte
        // each; sizes 4 and 8 give offsets 0 and 5 and a total of 14.
        field->fieldNo_ = -1;
        field->offset_ = calcFieldsSize_;
        calcFieldsSize_ += field->DataSize() + 1;
      } else {
        FieldDef* def = fieldDefs_.Find(field->FieldName());
        // Every non-calc field needs a matching definition.
        if (!def) Error("Field '" + field->FieldName() + "' not found");
        field->fieldNo_ = def->FieldNo();
        if (field->Kind() == FieldKind::InternalCalc) internalCalcFields_ = true;
      }
    }
    field->Bind(binding);
  }
}

bool DataSet::GetFieldData(Field*, void*) { return false; }

void DataSet::SetFieldData(Field*, const void*) {}

std::unique_ptr<Stream> DataSet::CreateBlobStream(Field*, BlobStreamMode) { return nullptr; }

FieldClass DataSet::GetFieldClass(FieldType type) { return DefaultFieldClass(type); }

// ---------------------------------------------------------------------------
// Bookmarks and searches.

bool DataSet::BookmarkAvailable() {
  // Only a stored record has one: not in Insert, not empty, a nonzero bookmark size, flagged
  // Current.
  return Active() && state_ != DataSetState::Insert && !IsEmpty() && bookmarkSize_ > 0 &&
         GetBookmarkFlag(ActiveBuffer()) == BookmarkFlag::Current;
}

Bookmark DataSet::GetBookmark() {
  Bookmark out;
  // Otherwise an empty bookmark, which GotoBookmark ignores.
  if (!BookmarkAvailable()) return out;
  out.assign(static_cast<size_t>(bookmarkSize_), '\0');
  GetBookmarkData(ActiveBuffer(), out.data());
  return out;
}

void DataSet::GotoBookmark(const Bookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // The target must exist, and it is placed near the middle of the ring.
  Resync(kResyncExact | kResyncCenter);
  DoAfterScroll();
}

bool DataSet::BookmarkValid(const void*) { return false; }

int DataSet::CompareBookmarks(const void*, const void*) { return 0; }

bool DataSet::Locate(const std::string&, const Variant&, LocateOptions) { return false; }

Variant DataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  return Variant::Null();
}

// ---------------------------------------------------------------------------
// Controls and links.

void DataSet::DisableControls() {
  // Only the outermost call saves the state and the default event to send on enabling.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = vdb::DataEvent::DataSetChange;
  }
  ++disableCount_;
}

void DataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ != 0) return;
  // On the last EnableControls, a state change made in the meantime is announced, then the saved
  // event if the data set was open both before and now.
  if (disableState_ != state_) DataEvent(vdb::DataEvent::UpdateState, 0);
  if (disableState_ != DataSetState::Inactive && state_ != DataSetState::Inactive)
    DataEvent(enableEvent_, 0);
}

bool DataSet::IsLinkedTo(DataSource* source) {
  // Follows each data set's own DataSource up the chain until it ends or reaches this data set.
  while (source) {
    DataSet* dataSet = source->GetDataSet();
    if (!dataSet) return false;
    if (dataSet == this) return true;
    source = dataSet->GetDataSource();
  }
  return false;
}

void DataSet::DataEvent(vdb::DataEvent event, intptr_t info) {
  switch (event) {
    case vdb::DataEvent::FieldChange: {
      auto* field = reinterpret_cast<Field*>(info);
      // Changes to Data and InternalCalc fields mark the record modified.
      if (field && (field->Kind() == FieldKind::Data || field->Kind() == FieldKind::InternalCalc))
        modified_ = true;
      // With automatic calculation on, calc fields are recomputed after each data field change
      // while editing.
      if (field && field->Kind() == FieldKind::Data && IsEditState(state_) && autoCalcFields_ &&
          calcFieldsSize_ > 0)
        GetCalcFields(ActiveBuffer());
      break;
    }
    case vdb::DataEvent::PropertyChange:
      // Field definitions are marked stale.
      fieldDefs_.SetUpdated(false);
      break;
    default:
      break;
  }
  // While events are held back or in BlockRead, closing and layout changes upgrade the event
  // EnableControls sends to LayoutChange.
  if (!ControlsDisabled() && state_ != DataSetState::BlockRead) {
    if (!dataSources_.empty()) NotifySources(event, info);
  } else if ((event == vdb::DataEvent::UpdateState && state_ == DataSetState::Inactive) ||
             event == vdb::DataEvent::LayoutChange) {
    enableEvent_ = vdb::DataEvent::LayoutChange;
  }
}

void DataSet::NotifySources(vdb::DataEvent event, intptr_t info) {
  // A copy: a handler may connect or disconnect sources.
  for (DataSource* source : std::vector<DataSource*>(dataSources_)) source->DataEvent(event, info);
}

}  // namespace vdb
