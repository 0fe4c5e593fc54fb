// DataSet: the record-buffer data set. A derived data set supplies a cursor
// over its records through the virtual operations below; this class keeps a
// ring of record buffers around the active record, the state, the fields,
// the events and the notifications of data sources, and turns navigation,
// editing, posting, cancelling and deleting into calls of those operations.
//
// Record-buffer ring
//   BufferCount buffers (the largest BufferCount of the data links attached
//   through data sources, at least 1) plus one spare, allocated by
//   AllocRecordBuffer when the data set opens and freed by FreeRecordBuffer
//   when it closes. RecordCount of them (0 .. BufferCount) hold records in
//   cursor order; ActiveRecord indexes the current one; the buffer after the
//   last filled one is TempBuffer. CurrentRecord is the buffer whose record
//   the cursor stands on (-1: unknown; CursorPosChanged sets that). Before a
//   movement the layer puts the cursor back on the buffer it reads from
//   (UpdateCursorPos / SetCurrentRecord: InternalSetToRecord for a record
//   or an inserted buffer, InternalFirst for a Bof flag, InternalLast for an
//   Eof flag).
//
// What a derived data set must override, and when the layer calls it
//   IsCursorOpen       whether the cursor exists.
//   InternalOpen       creates the cursor and everything the records need:
//                      reads the field definitions (FieldDefs().Update()),
//                      creates default fields when DefaultFields() is true
//                      (CreateFields), binds the fields (BindFields(true)),
//                      sets the bookmark size, and puts the cursor before the
//                      first record (InternalFirst). Called by Open through
//                      OpenCursor(false), in the Inactive state, before the
//                      ring exists.
//   InternalClose      undoes InternalOpen: unbinds the fields, destroys the
//                      default fields (when DefaultFields()), and releases
//                      the cursor. Called by Close after the ring is freed,
//                      and also after an InternalOpen that raised, so it must
//                      cope with a partly opened cursor.
//   InternalInitFieldDefs  fills FieldDefs() from the cursor; called through
//                      FieldDefs().Update() (InitFieldDefs: with the cursor
//                      open, directly; otherwise between OpenCursor(true) and
//                      CloseCursor()).
//   GetRecordSize      bytes of one record buffer (read when the ring is
//                      allocated, after InternalOpen).
//   GetRecord          reads the record after the cursor (Next), before it
//                      (Prior) or at it (Current) into the buffer and moves
//                      the cursor there; fills the buffer's bookmark data
//                      and flag and computes calculated fields
//                      (GetCalcFields); applies the OnFilterRecord event when
//                      Filtered (in the Filter temporary state). Returns OK,
//                      Bof, Eof or Error; with doCheck an error may raise.
//   InternalFirst / InternalLast   put the cursor before the first / after
//                      the last record.
//   InternalSetToRecord  put the cursor on a buffer's record.
//   Get/SetBookmarkData, Get/SetBookmarkFlag, InternalGotoBookmark
//                      the bookmark in a record buffer (BookmarkSize bytes).
//   InternalInitRecord  an empty new record in a buffer.
//   InternalInsert     a new record is being inserted or appended (after the
//                      buffer is initialised; the state is still Browse).
//   InternalEdit       the active record is about to be edited (cursor on it).
//   InternalPost       writes the active buffer (state Edit or Insert, cursor
//                      on the active record); afterwards the cursor must
//                      stand on the written record.
//   InternalCancel     drops the edit or the new record (state Edit or
//                      Insert); afterwards the cursor must stand where the
//                      ring can be read again (Resync follows).
//   InternalDelete     deletes the record the cursor stands on.
//   InternalRefresh    re-reads what the cursor caches (Refresh, then Resync).
//   GetFieldData / SetFieldData / CreateBlobStream   field data of the
//                      buffer the state selects; SetFieldData ends with
//                      DataEvent(FieldChange, field) except in the states
//                      CalcFields, Filter and NewValue.
//   Optional: GetRecordCount, GetRecNo, SetRecNo, IsSequenced, GetCanModify,
//   BookmarkValid, CompareBookmarks, Locate, Lookup, FindRecord, the filter
//   setters, ClearCalcFields, GetFieldClass, GetDataSource, UpdateIndexDefs,
//   DefChanged, InternalAddRecord, InternalHandleException.
//   A derived data set calls Close() in its own destructor (virtual calls do
//   not reach it from this class's destructor).
//
// Orders of calls (events in brackets are the public handlers)
//   Open:    DoBeforeOpen, OpenCursor(false) [InternalOpen], ring allocated,
//            records read (GetRecord Next until the ring is full), state
//            Browse, DoAfterOpen, DoAfterScroll unless empty.
//   Close:   Cancel when Edit, Insert or SetKey; DoBeforeClose, state
//            Inactive, ring freed, CloseCursor [InternalClose], DoAfterClose.
//   First:   CheckBrowseMode, DoBeforeScroll, InternalFirst, records read,
//            DataSetChange, DoAfterScroll.  Last: the mirror image.
//   MoveBy:  CheckBrowseMode, DoBeforeScroll, moves within the ring or reads
//            Next/Prior records, DataSetScroll (or DataSetChange when the
//            number of buffered records changed), DoAfterScroll.
//   Insert:  CheckBrowseMode, CheckCanModify, DoBeforeInsert,
//            DoBeforeScroll, InitRecord [InternalInitRecord, ClearCalcFields,
//            flag Inserted; Bof flag when empty, else the bookmark of the
//            record it goes before], InternalInsert, state Insert,
//            DoOnNewRecord, DataSetChange, DoAfterInsert, DoAfterScroll.
//   Append:  as Insert, but the ring is cleared, the new buffer gets the Eof
//            flag and the records before it are read (GetRecord Prior after
//            InternalLast).
//   Edit:    (Insert when empty) CheckBrowseMode, CheckCanModify,
//            DoBeforeEdit, InternalEdit (cursor on the active record; error
//            handler OnEditError), GetCalcFields, state Edit, RecordChange,
//            DoAfterEdit.
//   Post:    UpdateRecord, CheckBrowseMode event, DoBeforePost, InternalPost
//            (OnPostError), state Browse, Resync, DoAfterPost.
//   Cancel:  CheckBrowseMode event, DoBeforeCancel, cursor on the active
//            record, InternalCancel, state Browse, Resync, DoAfterCancel.
//   Delete:  (Cancel in Insert or SetKey; Cancel first in Edit)
//            DoBeforeDelete, DoBeforeScroll, InternalDelete (OnDeleteError),
//            state Browse, Resync, DoAfterDelete, DoAfterScroll.
//   Refresh: CheckBrowseMode, cursor on the active record, InternalRefresh,
//            Resync. In Edit or Insert state, or while a RefreshHold lives,
//            the refresh waits instead (RefreshPending): an edit is the
//            user's to post or cancel, not the refresh's. Post and Cancel
//            run a waiting refresh's InternalRefresh before their Resync.
//   A failure of OnNewRecord cancels the new record (InternalCancel) before
//   the exception leaves Insert or Append.
//
// Resync(mode) re-reads the ring around the cursor's record: with
// kResyncExact that record must still be there (DatabaseError "Record not
// found" otherwise); without it the nearest record is taken, and an empty
// ring results when there is none. kResyncCenter puts the record in the
// middle of the ring, otherwise at the active record's old slot.
//
// Bookmarks: the layer never compares bookmarks (CompareBookmarks is only
// offered to programs, whatever sign a data set gives it).
//
// Temporary states (TempState guard): the state changes without events and
// controls are disabled for the guard's lifetime; fields then read the
// buffer of that state (CalcBuffer in CalcFields).
//
// Errors of the layer itself raise DatabaseError with these texts:
// "Cannot perform this operation on a closed dataset", "... on an open
// dataset", "... on an empty dataset", "Dataset not in edit or insert mode",
// "Cannot modify a read-only dataset", "Field '%s' not found", "Record not
// found", prefixed with the data set's name when it has one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/CheckConstraints.h"
#include "components/Component.h"
#include "components/DataSetTypes.h"
#include "components/FieldDefs.h"
#include "components/FormatSettings.h"
#include "components/Variant.h"

namespace vdb {

class DataLink;
class DataSource;
class DatabaseError;
class DefCollection;
class Field;
class Stream;
class StringList;
using FieldClass = Field* (*)(Component* owner, FieldType type);

// A bookmark: BookmarkSize bytes; empty when no bookmark is available.
using Bookmark = std::string;

class DataSet : public Component {
 public:
  using NotifyEvent = std::function<void(DataSet&)>;
  using FilterRecordEvent = std::function<void(DataSet&, bool& accept)>;
  using ErrorEvent = std::function<void(DataSet&, DatabaseError&, DataAction&)>;

  explicit DataSet(Component* owner = nullptr);
  ~DataSet() override;

  // Opening and state.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // Close for a destructor: a close that fails (a file of the table could
  // not be written as it was let go) is not raised out of it.
  void CloseQuietly() noexcept;
  bool Active() const { return state_ != DataSetState::Inactive; }
  void SetActive(bool value);
  DataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  void CheckActive() const;
  void CheckInactive() const;
  // Posts (when modified) or cancels a pending edit or insert; posts a key
  // edit. Raises when closed.
  void CheckBrowseMode();
  bool CanModify() { return GetCanModify(); }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by `distance` records; returns how many it moved (signed).
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }
  void Refresh();
  // A Refresh waited (see the header comment) and has not run yet.
  bool RefreshPending() const { return refreshPending_; }
  // Makes Refresh wait for its lifetime, as an edit does: for a control
  // that holds an edit not yet written into the record. The waiting
  // refresh runs at the next Refresh after the hold, or at Post or Cancel.
  class RefreshHold {
   public:
    explicit RefreshHold(DataSet& d) : d_(d) { ++d_.refreshHolds_; }
    ~RefreshHold() { --d_.refreshHolds_; }
    RefreshHold(const RefreshHold&) = delete;
    RefreshHold& operator=(const RefreshHold&) = delete;

   private:
    DataSet& d_;
  };
  void Resync(ResyncMode mode);
  void UpdateCursorPos();
  void CursorPosChanged() { currentRecord_ = -1; }

  // Editing.
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Asks the data links to write pending control edits into the fields.
  void UpdateRecord();

  // Fields.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  Field* Fields(int index) const { return fields_.at(static_cast<size_t>(index)); }
  Field* FindField(const std::string& name) const;
  Field* FieldByName(const std::string& name) const;
  // The fields of a ';'-separated list of names (each must exist).
  std::vector<Field*> GetFieldList(const std::string& names) const;
  // The value of one field, or an array of the values of a ';' list.
  Variant GetFieldValue(const std::string& names) const;
  void SetFieldValue(const std::string& names, const Variant& value);
  // The names of the fields, or, with none, of the field definitions.
  void GetFieldNames(StringList& list);
  FieldDefs& GetFieldDefs() { return fieldDefs_; }
  bool DefaultFields() const { return defaultFields_; }
  int CalcFieldsSize() const { return calcFieldsSize_; }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }
  // Fills the field definitions from the cursor (see InternalInitFieldDefs).
  void InitFieldDefs();

  // Field data of the buffer the state selects (see Field.h for formats).
  virtual bool GetFieldData(Field* field, void* buffer);
  virtual void SetFieldData(Field* field, const void* buffer);
  virtual std::unique_ptr<Stream> CreateBlobStream(Field* field, BlobStreamMode mode);
  virtual FieldClass GetFieldClass(FieldType type);

  // Bookmarks, positions, searches.
  Bookmark GetBookmark();
  void GotoBookmark(const Bookmark& bookmark);
  bool BookmarkAvailable();
  virtual bool BookmarkValid(const void* bookmark);
  virtual int CompareBookmarks(const void* bookmark1, const void* bookmark2);
  int RecNo() { return GetRecNo(); }
  // Moves to the record of that number (what a number means is the data
  // set's; the base does nothing).
  virtual void SetRecNo(int value) { (void)value; }
  int RecordCount() { return GetRecordCount(); }
  virtual bool IsSequenced() { return false; }
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues,
                      LocateOptions options);
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }

  // Filters. The setters are virtual; the base only stores the value.
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  FilterOptions GetFilterOptions() const { return filterOptions_; }
  const FilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  virtual void SetFilterText(const std::string& text) { filterText_ = text; }
  virtual void SetFilterOptions(FilterOptions options) { filterOptions_ = options; }
  virtual void SetOnFilterRecord(FilterRecordEvent handler) { onFilterRecord_ = std::move(handler); }

  // Controls and links.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }
  class ControlsDisabledScope {
   public:
    explicit ControlsDisabledScope(DataSet& d) : d_(d) { d_.DisableControls(); }
    ~ControlsDisabledScope() { d_.EnableControls(); }
    ControlsDisabledScope(const ControlsDisabledScope&) = delete;
    ControlsDisabledScope& operator=(const ControlsDisabledScope&) = delete;

   private:
    DataSet& d_;
  };
  // The master data source of a detail data set (nullptr for others).
  virtual DataSource* GetDataSource() { return nullptr; }
  // True when `source` leads (through data sets and their master sources)
  // back to this data set.
  bool IsLinkedTo(DataSource* source);
  int BufferCount() const { return bufferCount_; }
  // Recomputes BufferCount from the data links (when open).
  void UpdateBufferCount();
  virtual void DataEvent(vdb::DataEvent event, intptr_t info);

  FormatSettings& Format() { return format_; }
  const FormatSettings& Format() const { return format_; }
  // Record-level constraints (checked by data sets that support them).
  CheckConstraints& Constraints() { return constraints_; }

  // Called by the definition collections.
  virtual void DefChanged(DefCollection* sender) { (void)sender; }
  virtual void UpdateIndexDefs() {}

  // Events.
  NotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, OnCalcFields, OnNewRecord;
  ErrorEvent OnEditError, OnPostError, OnDeleteError;

  // Temporary state for the guard's lifetime.
  class TempState {
   public:
    TempState(DataSet& d, DataSetState state);
    ~TempState();
    TempState(const TempState&) = delete;
    TempState& operator=(const TempState&) = delete;

   private:
    DataSet& d_;
    DataSetState saved_;
  };

 protected:
  // The cursor (see the header comment).
  virtual bool IsCursorOpen() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual size_t GetRecordSize() = 0;
  virtual RecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(RecordBuffer& buffer);
  virtual GetResult GetRecord(RecordBuffer buffer, GetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(RecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const void* bookmark) { (void)bookmark; }
  virtual void GetBookmarkData(RecordBuffer buffer, void* data) { (void)buffer, (void)data; }
  virtual void SetBookmarkData(RecordBuffer buffer, const void* data) { (void)buffer, (void)data; }
  virtual BookmarkFlag GetBookmarkFlag(RecordBuffer buffer) { (void)buffer; return BookmarkFlag::Current; }
  virtual void SetBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) { (void)buffer, (void)flag; }
  virtual void InternalInitRecord(RecordBuffer buffer) = 0;
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalPost() {}
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  // Adds a complete record from a buffer; the layer's own paths never call
  // it (a data set that adds records in one step offers it to its users).
  virtual void InternalAddRecord(RecordBuffer buffer, bool append) { (void)buffer, (void)append; }
  // For a data set's own exception handling; the layer never calls it.
  virtual void InternalHandleException() {}
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual bool FindRecord(bool restart, bool goForward) { (void)restart, (void)goForward; return false; }
  // Clears the calculated and lookup fields of a buffer; the base writes
  // "no value" into each through SetFieldData in the CalcFields state.
  virtual void ClearCalcFields(RecordBuffer buffer);
  // Computes the calculated and lookup fields of `buffer` (the lookups, then
  // OnCalcFields) with CalcBuffer() pointing at it. The caller holds the
  // CalcFields state.
  virtual void CalculateFields(RecordBuffer buffer);
  // CalculateFields in the CalcFields state, when there are calculated
  // fields (tested here: every record read passes, mostly with none).
  void GetCalcFields(RecordBuffer buffer) {
    if (calcFieldsSize_ != 0 || internalCalcFields_) CalculateFieldsInState(buffer);
  }
  void CalculateFieldsInState(RecordBuffer buffer);

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }

  // Fields.
  void CreateFields();
  void DestroyFields();
  void BindFields(bool binding);

  // Ring access.
  RecordBuffer ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(activeRecord_)];
  }
  // The buffer fields read and write while browsing (none when the data set
  // is empty) and while editing or inserting; nullptr in every other state.
  RecordBuffer BrowseOrEditBuffer() const {
    switch (state_) {
      case DataSetState::Browse:
        return IsEmpty() ? nullptr : ActiveBuffer();
      case DataSetState::Edit:
      case DataSetState::Insert:
        return ActiveBuffer();
      default:
        return nullptr;
    }
  }
  RecordBuffer TempBuffer() const;
  RecordBuffer CalcBuffer() const { return calcBuffer_; }
  RecordBuffer Buffer(int index) const { return buffers_.at(static_cast<size_t>(index)); }
  int ActiveRecord() const { return activeRecord_; }
  int BufferedRecords() const { return recordCount_; }
  int CurrentRecord() const { return currentRecord_; }
  void ClearBuffers();
  void SetCurrentRecord(int index);
  void InitRecord(RecordBuffer buffer);

  void SetState(DataSetState value);
  void SetFound(bool value) { found_ = value; }
  int BookmarkSize() const { return bookmarkSize_; }
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  [[noreturn]] void Error(const std::string& message) const;

 private:
  friend class DataLink;
  friend class DataSource;
  friend class Field;

  // DataEvent's delivery to the connected sources (there is at least one).
  void NotifySources(vdb::DataEvent event, intptr_t info);
  void Fire(const NotifyEvent& event) {
    if (event) event(*this);
  }
  void CheckCanModify();
  // The InternalRefresh of a refresh that waited for an edit's end (Post,
  // Cancel), before their Resync.
  void RunWaitingRefresh();
  void CheckOperation(void (DataSet::*operation)(), const ErrorEvent& onError);
  void AllocateRing();
  void FreeRing();
  void SetBufferCount(int count);
  void MoveBuffer(int from, int to);
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void BeginInsertAppend();
  void EndInsertAppend();
  void AddField(Field* field);
  void RemoveField(Field* field);

  DataSetState state_ = DataSetState::Inactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool refreshPending_ = false;
  int refreshHolds_ = 0;
  bool cursorOpen_ = false;  // OpenCursor(false) ran and CloseCursor has not
  bool defaultFields_ = false;
  bool autoCalcFields_ = true;
  bool internalCalcFields_ = false;
  int calcFieldsSize_ = 0;
  int bookmarkSize_ = 0;

  std::vector<RecordBuffer> buffers_;  // bufferCount_ + 1 while open
  int bufferCount_ = 1;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  RecordBuffer calcBuffer_ = nullptr;

  std::vector<Field*> fields_;
  FieldDefs fieldDefs_;
  std::vector<DataSource*> dataSources_;
  int disableCount_ = 0;
  DataSetState disableState_ = DataSetState::Inactive;
  vdb::DataEvent enableEvent_ = vdb::DataEvent::DataSetChange;

  std::string filterText_;
  bool filtered_ = false;
  FilterOptions filterOptions_ = 0;
  FilterRecordEvent onFilterRecord_;
  FormatSettings format_;
  CheckConstraints constraints_{this};
};

}  // namespace vdb
