// TVdbDataSet: the common base of the table and query components. It runs
// the layer's record-buffer data set (DataSet) over one engine cursor (a
// table handle): finds and connects its database component, has its
// subclass create the cursor (CreateHandle), sizes and fills record
// buffers, moves the cursor for navigation, keeps bookmarks as record
// numbers, counts records, hands the Filter text to the engine as a
// condition filter (through the filter translator) or as a full-text
// keyword filter, converts field data between record buffers and fields,
// maps insert, edit, post, cancel and delete onto the engine's append and
// edit protocol, and moves memo and blob contents through streams in blocks
// of at most 4096 bytes.
//
// Record buffer (RecordBufferSize bytes, zero-filled when allocated):
//   [0, RecordSize)                 the engine record as VdbTableGetRecord
//                                   and VdbTableSetRecord exchange it
//   [RecordSize, +CalcFieldsSize)   calculated and lookup fields: at each
//                                   field's offset one byte "has a value",
//                                   then the field data
//   the last 16 bytes               TRecordInfo: engine record number,
//                                   bookmark flag, bookmark (= RecNo)
// A bookmark is the 4-byte record number.
//
// CursorEdge: 0 the cursor stands on a record, 1 before the first record
// (after InternalFirst, a failed backward move, record counting), 2 after
// the last (after InternalLast, a failed forward move, a filter no record
// passes, deleting the last record).
//
// Memo and blob contents of the record being edited or inserted are cached
// per field in the BlobList, its edited relation entries in the
// RelationsList (EditBuffer names that record's buffer); both are cleared
// when the edit ends and when the data set scrolls, refreshes or closes.
// Any other record (browsed, or a row a grid paints during an edit) has its
// memos, blobs and relations read afresh from its own record. Posting writes every cached stream and
// every edited relation list. A blob stored through the data set starts with the 2-byte type word
// 2; a blob whose type word is odd names a file holding its content.
//
// Engine failures raise EVireoDBError with the operation texts of
// VdbMessages.h; checks of the data set raise DatabaseError.
//
// Progress: operations that hand the engine ProgressCallback make the data
// set the process-wide progress target for the call (ProgressScope); the
// callback reports percentages to its OnProgress.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/DataSet.h"
#include "components/Field.h"
#include "components/Stream.h"
#include "components/VdbFieldDefs.h"
#include "components/VdbRelations.h"
#include "engine/api/VdbPlainFields.h"

namespace vdb {

class MemoryStream;
class TVdbDatabase;

enum class TVdbFilterType : uint8_t { tftCondition, tftKeywords };

// Asked when a link or relation text names no record: the handler may give
// the record number to use or cancel (0 is stored then).
using TResolveLinkEvent = std::function<void(Component* sender, int fieldNo,
                                             const std::string& linkInfo, int32_t& recNo,
                                             bool& cancel)>;
using TVdbProgressEvent = std::function<void(Component* sender, uint8_t percentDone, bool& stop)>;

// The last 16 bytes of a record buffer (in memory only).
struct TRecordInfo {
  int32_t RecNo = 0;
  BookmarkFlag Flag = BookmarkFlag::Current;
  int32_t Bookmark = 0;
};

class TVdbDataSet : public DataSet {
 public:
  explicit TVdbDataSet(Component* owner = nullptr);
  ~TVdbDataSet() override;

  // Database and paths.
  const std::string& DatabaseName() const { return databaseName_; }
  // Closes the data set while the name changes (reopens it when it was
  // active); one trailing '/' is dropped.
  void SetDatabaseName(const std::string& value);
  TVdbDatabase* Database() const { return database_; }
  // Finds the database component whose DatabaseName equals this data set's
  // exactly (keeping the current one, or the default database, when none
  // does) and connects it.
  void CheckDatabaseOpen();
  // The Directory of the database named DatabaseName (ignoring case), or
  // DatabaseName itself: a data set may name a directory.
  std::string GetDirectory() const;
  // `name` under GetDirectory() unless it starts with '/'; ".dat" added when
  // it has no extension.
  std::string GetTablePath(const std::string& name) const;

  TVdbFieldDefs& FieldDefsVdb() { return fieldDefsVdb_; }
  void SetFieldDefsVdb(const TVdbFieldDefs& value) { fieldDefsVdb_.Assign(value); }
  // "<component version>/<engine version>", e.g. "3.5.55/5.3.0".
  std::string Version() const;
  int8_t TableHandle() const { return tableHandle_; }
  int8_t RelationHandle() const { return relationHandle_; }
  void SetRelationHandle(int8_t value) { relationHandle_ = value; }
  uint16_t RecordSize() const { return recordSize_; }
  // The keyword table of a full-text filter (not owned).
  TVdbDataSet* FullTextTable() const { return fullTextTable_; }
  void SetFullTextTable(TVdbDataSet* table);

  TResolveLinkEvent OnResolveLink;
  TVdbProgressEvent OnProgress;

  // Filters (see the header comment); each setter keeps the engine's filter
  // in step when the data set is open.
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& text) override;
  void SetFilterOptions(FilterOptions options) override;
  void SetOnFilterRecord(FilterRecordEvent handler) override;

  // Navigation and bookmarks.
  void SetRecNo(int value) override;
  bool BookmarkValid(const void* bookmark) override;
  // The record number of bookmark2 minus that of bookmark1.
  int CompareBookmarks(const void* bookmark1, const void* bookmark2) override;
  bool IsSequenced() override;
  void Post() override;
  void Cancel() override;

  // Field data (see the header comment).
  bool GetFieldData(Field* field, void* buffer) override;
  bool GetFieldDataFromBuffer(Field* field, void* buffer, RecordBuffer recordBuffer);
  void SetFieldData(Field* field, const void* buffer) override;
  std::unique_ptr<Stream> CreateBlobStream(Field* field, BlobStreamMode mode) override;
  FieldClass GetFieldClass(FieldType type) override;
  // The stored record id of a link field, and storing one (0: no link).
  // Both raise DatabaseError for a field that is no link field.
  int32_t GetLinkData(Field* field);
  void SetLinkData(Field* field, int32_t value);
  // The number of an enumeration value of column fieldNo.
  int32_t GetEnumValue(int16_t fieldNo, const std::string& value);
  // The relation entries of a record (nullptr when the record has none).
  std::unique_ptr<TRelations> CreateRelations(Field* field, RecordBuffer recordBuffer);
  // The data event FieldChange for `field`, except in the states
  // CalcFields, Filter and NewValue.
  void FieldChanged(Field* field);
  // Appends a complete record from a buffer of this data set's layout.
  void AddRecord(RecordBuffer buffer) { InternalAddRecord(buffer, true); }

  // The column-description callback of table creation and restructuring
  // (VdbRltnCreate, VdbRltnRestructure): userData is the data set, whose
  // FieldDefsVdb describe the columns (FillFieldSpec).
  static void FieldSpecCallback(uint16_t fieldNo, TFieldSpec& spec, void* userData);

  // Makes a data set the target of ProgressCallback for its lifetime.
  class ProgressScope {
   public:
    explicit ProgressScope(TVdbDataSet& dataSet);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

   private:
    TVdbDataSet* saved_;
  };
  // The engine's progress routine: (done, total) become a percentage for the
  // target's OnProgress; 1 asks the engine to stop.
  static int16_t ProgressCallback(int32_t done, int32_t total);

  // ---------------------------------------------------------------------
  // Searching, locating and replacing: Locate, Lookup, FindRecord, the
  // condition checks and Replace are declared here by the search unit
  // (VdbDataSetSearch) and defined in its own file.
  //
  // The record whose key fields (';' list) hold the key values (one value,
  // or an array of one per field), found by an engine search condition
  // (VdbDataSetSearch.h). Locate moves there (no after-scroll event when
  // nothing is found); Lookup reads the result fields of it without moving
  // the data set (Null when there is none).
  bool Locate(const std::string& keyFields, const Variant& keyValues,
              LocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  // The search of Locate and Lookup; syncCursor moves the cursor to the
  // found record.
  bool LocateRecord(const std::string& keyFields, const Variant& keyValues,
                    LocateOptions options, bool syncCursor);
  // Whether the active record meets an engine condition.
  bool IsConditionValid(const std::string& condition);
  // VdbEvalSelection of compiled condition p-code on the active record, also
  // while it is being edited or inserted (the engine's record is set from
  // the record buffer first): 0 when it holds.
  int16_t EvalSelection(const uint8_t* compiled);
  // The value of an engine expression for the active record, as text
  // (numbers with 2 decimals, at most 255 characters).
  std::string CalcExpressionAsString(const std::string& expression);
  // Sets the fields of the comma list fieldNames to the expressions of the
  // comma list expressions in every record that meets condition (no
  // transaction; OnProgress may stop it). The number of records changed.
  int32_t Replace(const std::string& condition, const std::string& fieldNames,
                  const std::string& expressions);

 protected:
  // The layer's find operations (first, last, next, prior match of Filter
  // and OnFilterRecord).
  bool FindRecord(bool restart, bool goForward) override;
  // One search step of FindRecord while not Filtered: moves by distance
  // (through Filter's marks when there is a Filter) until OnFilterRecord
  // accepts the record; the engine's result of the last move.
  int16_t FindStep(int distance, bool restart);
  // Puts the cursor on the active record, when there is one.
  void CursorToActiveRecord();
  // ---------------------------------------------------------------------

 protected:
  // Must create the cursor and store its handle with SetTableHandle (above
  // 0), or raise. The base fails an assertion.
  virtual void CreateHandle();
  virtual TVdbFilterType GetFilterType() { return TVdbFilterType::tftCondition; }
  virtual void ActivateFilter();
  virtual void DeactivateFilter();
  void SetTableHandle(int8_t handle) { tableHandle_ = handle; }
  // Deletes the cursor; with closeTables the database closes the table
  // files no cursor uses.
  void DestroyHandle(bool closeTables);
  void SetFilterData(TVdbFilterType type, const std::string& text, FilterOptions options);
  // Rebuilds the engine's filter when it no longer matches Filter.
  void UpdateFilter();
  TRecordInfo GetRecordInfo(RecordBuffer buffer) const;
  void SetRecordInfo(RecordBuffer buffer, const TRecordInfo& info) const;
  // The buffer fields read and write in the current state (nullptr: none).
  RecordBuffer GetInternalActiveBuffer() {
    switch (State()) {
      case DataSetState::SetKey:
        return keyBuffer_;
      case DataSetState::CalcFields:
        return CalcBuffer();
      case DataSetState::Filter:
        return filterBuffer_;
      default:
        return BrowseOrEditBuffer();
    }
  }
  void FetchRecord(RecordBuffer buffer);
  GetResult InternalGetRecord(RecordBuffer buffer, GetMode mode, bool doCheck);
  void PostKeyBuffer(bool commit);
  void ClearBlobList();
  void ClearRelationsList();
  uint8_t CursorEdge() const { return cursorEdge_; }
  bool FilterDataValid() const { return filterDataValid_; }
  void SetFilterDataValid(bool value) { filterDataValid_ = value; }
  // The key buffer of key searches (allocated by the table component).
  RecordBuffer KeyBuffer() const { return keyBuffer_; }
  void SetKeyBuffer(RecordBuffer buffer) { keyBuffer_ = buffer; }
  uint16_t RecordBufferSize() const { return recordBufferSize_; }

  // The layer's operations.
  bool IsCursorOpen() override { return tableHandle_ > 0; }
  void OpenCursor(bool infoQuery) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  size_t GetRecordSize() override { return recordBufferSize_; }
  RecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(RecordBuffer& buffer) override;
  GetResult GetRecord(RecordBuffer buffer, GetMode mode, bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(RecordBuffer buffer) override;
  void InternalGotoBookmark(const void* bookmark) override;
  void GetBookmarkData(RecordBuffer buffer, void* data) override;
  void SetBookmarkData(RecordBuffer buffer, const void* data) override;
  BookmarkFlag GetBookmarkFlag(RecordBuffer buffer) override;
  void SetBookmarkFlag(RecordBuffer buffer, BookmarkFlag flag) override;
  void InternalInitRecord(RecordBuffer buffer) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalAddRecord(RecordBuffer buffer, bool append) override;
  void InternalHandleException() override {}
  bool GetCanModify() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void DoBeforeScroll() override;
  void Notification(Component* component, Operation operation) override;

 private:
  void CheckLinkTableOpen(TVdbFieldDef* def);
  // The record number the text names in the target table of `def`
  // (through its record-id index); false when the handler cancelled.
  bool ResolveLink(Field* field, TVdbFieldDef* def, int8_t target, const std::string& text,
                   int32_t& recNo);
  int32_t LinkRecordId(Field* field, TVdbFieldDef* def, const std::string& text);
  void EditRelations(Field* field, TVdbFieldDef* def, const std::string& text);
  // The memo or blob of `field` in the record of `recordBuffer`; the cursor
  // of the data set stays where it was.
  std::unique_ptr<MemoryStream> ReadBlob(Field* field, RecordBuffer recordBuffer);
  // The memo or blob of `field` in the current record of cursor `handle`.
  std::unique_ptr<MemoryStream> ReadBlobAt(int8_t handle, Field* field);
  void WriteBlobs();
  void WriteRelations();
  void CheckRecordConstraints();
  TVdbFieldDef* DefOf(Field* field);
  // The column type of a data field (from columnTypes_ while open).
  TVdbDataType TypeOf(Field* field);
  // Gives each integer field the range of the column it shows where the
  // column holds less than the field's type (a byte column: 0 to 255).
  void LimitFieldRanges();
  // Where field fieldNo lies in a record buffer (nullptr: no such column);
  // form kPlainNone when the engine must read and write it.
  const TPlainField* PlainFieldOf(int32_t fieldNo) {
    if (plainHandle_ != tableHandle_) TakePlainFields();
    const auto index = static_cast<size_t>(fieldNo - 1);
    return index < plainFields_.size() ? &plainFields_[index] : nullptr;
  }
  // Takes the layout of the data set's table handle into plainFields_.
  void TakePlainFields();
  // Field fieldNo of record `rec` as a value of `kind`, as
  // VdbTableGetRecordField gives it: a plain field straight from rec, any
  // other through the engine.
  void ReadRecordField(const uint8_t* rec, int32_t fieldNo, uint16_t kind, void* dest,
                       int32_t destSize, int32_t& hasValue) {
    const TPlainField* plain = PlainFieldOf(fieldNo);
    if (plain == nullptr || !ReadPlainField(*plain, rec, kind, dest, destSize, hasValue))
      ReadEngineField(rec, fieldNo, kind, dest, destSize, hasValue);
  }
  // ReadRecordField through the engine.
  void ReadEngineField(const uint8_t* rec, int32_t fieldNo, uint16_t kind, void* dest,
                       int32_t destSize, int32_t& hasValue);
  // Stores src, a value of `kind`, in field fieldNo of record `rec`, as
  // VdbTableSetRecordField stores it: a plain field straight into rec, any
  // other through the engine.
  void WriteRecordField(uint8_t* rec, int32_t fieldNo, uint16_t kind, const void* src,
                        bool isNull);

  uint16_t recordSize_ = 0;
  uint16_t recordBufferSize_ = 0;
  // The TVdbDataType of each engine column, indexed by FieldNo - 1: read
  // once at opening, as field data is converted per value.
  std::vector<TVdbDataType> columnTypes_;
  // Where each engine column lies in a record buffer and whether it can be
  // read from there without the engine (indexed by FieldNo - 1), for the
  // table handle plainHandle_: taken again when the data set's handle
  // changes.
  std::vector<TPlainField> plainFields_;
  int8_t plainHandle_ = 0;
  std::vector<std::unique_ptr<MemoryStream>> blobList_;
  // The buffer of the record being edited or inserted, which the BlobList
  // and the RelationsList belong to (nullptr: none; ClearBlobList resets it).
  RecordBuffer editBuffer_ = nullptr;
  std::vector<std::unique_ptr<TRelations>> relationsList_;
  uint8_t cursorEdge_ = 0;
  bool noEdgeRecord_ = false;
  TVdbDataSet* fullTextTable_ = nullptr;
  TVdbFieldDefs fieldDefsVdb_;
  int8_t relationHandle_ = 0;
  RecordBuffer keyBuffer_ = nullptr;
  RecordBuffer filterBuffer_ = nullptr;
  bool filterDataValid_ = false;
  int8_t tableHandle_ = 0;
  std::string databaseName_;
  TVdbDatabase* database_ = nullptr;
};

}  // namespace vdb
