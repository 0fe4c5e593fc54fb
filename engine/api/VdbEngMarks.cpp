// The engine API's table-handle routines for marks, searching by condition
// and by index key, filters and access paths. Marks and filters belong to
// the cursor; searching runs here on the table state that the cursor
// installs for the call.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngHooks.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/WTabForm.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/VdbExtVdb.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"

namespace vdb {

namespace {

// Longest access-path name VdbTableGetAccess gives.
constexpr size_t kAccessNameMax = 12;

// Search kinds of a table cursor (TCursor::SearchState).
constexpr uint8_t kNoSearch = 0;
// Set by FindByKey even when no key is found, so VdbTableSearchContinue then steps to the next key
// of the index in SearchIndexNo.
constexpr uint8_t kKeySearch = 1;
// Set by VdbTableSearch once its condition compiles, whether or not a record matched;
// VdbTableSearchContinue needs this state and a stored condition.
constexpr uint8_t kConditionSearch = 2;

// Any valid cursor handle gives its cursor; an invalid one gives nullptr, which each routine
// answers with VDB_INVALID_TABLE_HANDLE.
TCursor* AnyCursor(int8_t h) { return ValidCursorHdl(h) ? Browsers[h].get() : nullptr; }
// Searching needs the TBrowser fields (marks, search state, condition): a handle that fails the
// table-handle test, or whose TableNo is no valid relation handle, gives nullptr.
TBrowser* TableCursor(int8_t h) {
  return ValidTableHdl(h) && ValidRltnHdl(Browsers[h]->TableNo)
             ? static_cast<TBrowser*>(Browsers[h].get())
             : nullptr;
}

// A caller's text whole; a null pointer gives the empty text.
std::string WholeText(const char* text) { return text != nullptr ? std::string(text) : ""; }

// A copy of s with t added: SearchLoop takes read locks on the condition's tables and on the
// searched table itself.
TableSet WithTable(TableSet s, FNr t) {
  Include(s, static_cast<int8_t>(t));
  return s;
}

// In marked-records order the key search steps from key, where a move with
// outcome `moved` ended, over keys whose record the cursor has not marked.
// Result: the outcome of the last move.
IndexOutcome SkipUnmarkedKeys(const TBrowser& b, uint8_t idx, Index& key, IndexOutcome moved) {
  // Only marked-records order (AccessMode 1) skips keys; a move that recorded an error comes back
  // unchanged.
  if (moved.Error != 0 || b.AccessMode != 1) return moved;
  // Stops at the first key whose record is marked or at a move with nonzero Result: from key of
  // record 4, with records 7 and 9 following and only 9 marked, it moves to 7, then to 9, and
  // stops.
  while (moved.Result == 0 && !b.Marks.Contains(key.RecNo))
    moved = MoveInIndex(b.TableNo, idx, TIndexMove::Next, key);
  return moved;
}

// A move in an index that failed on the file (a page that could not be
// read), not one that found no key: the move recorded the engine error.
bool IndexReadFailed(IndexOutcome moved) { return moved.Result == kTreeFailed && moved.Error > 1; }

// A condition search that met a failed read (io): VDB_READ_ERROR with
// engine error 2 naming table t; else 0.
int32_t SearchReadFailed(const FailedIoWatch& io, FNr t) {
  // No failed read seen gives 0, so each caller picks its own no-match answer.
  if (!io.Failed()) return 0;
  // The last error names the table's data file.
  SetLastError(kIoReadError, TableAt(t).FileName);
  return VDB_READ_ERROR;
}

// The search loop over the table's access path from its current record:
// 0 when a record matched (or the progress routine stopped the walk on the
// record reached), else the error that ended the walk (1 at the end).
int16_t SearchLoop(TBrowser& b, TSearchCallback progress) {
  const FNr t = b.TableNo;
  TVdbRelation& rel = TableAt(t);
  const int32_t total = b.GetRowCount();
  // Progress is reported every total/100 records, at least every one: 250 records give step 2, 50
  // records give step 1.
  const int32_t step = std::max(1, total / 100);
  // The progress routine and the condition's host functions leave the
  // table, the condition's and the linked tables and the cursor in place.
  const TableUse use(t, b.ConditionSet | b.RelationSet);
  // The opening report of 0 of total; its answer is not looked at.
  CallProgress(progress, 0, total);
  ScopedReadLocks locks(WithTable(b.ConditionSet, t));
  std::string& code = b.SearchCondition;
  int16_t err = 0;
  uint16_t position = 0;
  bool preTest = false;
  // Only under index access: when the kCondTest evaluation answers false, preTest turns on, and
  // each record is read and tried with kCondUnlessFalse before its linked records are read.
  if (rel.AccessMode == IndexZgr) preTest = !X_Passt(code, kCondTest, err, position);
  int32_t prefetched = 0;
  for (;;) {
    // SearchCount counts visited records; both callers reset it before the walk.
    ++b.SearchCount;
    // A progress answer of 1 ends the walk with 0, so the caller takes the record reached as its
    // result.
    if (progress != nullptr && b.SearchCount % step == 0 &&
        CallProgress(progress, b.SearchCount, total) == 1)
      return 0;
    const int32_t n = rel.CurrentRecord;
    // Records in sequence: one read fills the record cache ahead.
    if (rel.AccessMode == NummerZgr && n > prefetched) prefetched = PrefetchRecords(t, n);
    bool passed = true;
    if (preTest) {
      if (int16_t e = ReadDat(t); e != 0) return e;
      passed = X_Passt(code, kCondUnlessFalse, err, position);
      if (err > 0) return err;
    }
    if (passed) {
      // The last argument is true when preTest has not read the record already.
      if (int16_t e = LiesSek(t, b.ConditionSet, !preTest); e != 0) return e;
      bool match = false;
      // With Missing nonzero the condition is not evaluated and the record counts as no match.
      if (Missing == 0) {
        for (;;) {
          match = X_Passt(code, kCondFull, err, position);
          // X_Passt is tried again after each NextRec call that returns true, with position raised
          // to at least 1; the loop ends on a match, an error, or NextRec returning false.
          if (match || err > 0 || !NextRec(std::max<uint16_t>(position, 1))) break;
        }
      }
      // FileNo is set back to t before the record's outcome returns or the walk steps on.
      FileNo = t;
      if (err > 0) return err;
      if (match) return 0;
    }
    rel.CurrentRecord = n;
    int16_t e = 0;
    // The next record of the access path; a nonzero e ends the walk with it, the end of the path
    // included.
    const int32_t next = NaechsteRecNr(t, true, e);
    if (e != 0) return e;
    rel.CurrentRecord = next;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Marks.

namespace calls {

int32_t VdbTableMark(int8_t table, const char* condition, int16_t mode, TVdbProgress progress) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  // A negative mode wraps in the cast: -1 becomes 65535.
  return c->Mark(WholeText(condition), static_cast<uint16_t>(mode), progress);
}

int16_t VdbTableUnmark(int8_t table) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  c->UnMark();
  return VDB_OK;
}

int16_t VdbTableToggleMark(int8_t table) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  // FlipMark's answer is returned as it is.
  return FlipMark(c->SearchMarks, c->GetRecordNo());
}

bool VdbTableIsMarked(int8_t table, int32_t recNo) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return false;
  // A recNo of 0 or less tests the cursor's current record: recNo -1 tests GetRecordNo().
  return TestMark(c->SearchMarks, recNo <= 0 ? c->GetRecordNo() : recNo);
}

int32_t VdbTableGetNumMarks(int8_t table) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->SearchMarks.Count() : VDB_INVALID_TABLE_HANDLE;
}

int32_t VdbTableGotoMark(int8_t table, int32_t markNo, bool fromEnd) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->GotoMark(markNo, fromEnd) : VDB_INVALID_TABLE_HANDLE;
}

int16_t VdbTableSortMarkedRecs(int8_t table, const char* orderList) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  const std::string order = WholeText(orderList);
  // An order list longer than kShortStringMax is refused with 98; Missed keeps its first
  // kShortStringMax characters.
  if (order.size() > kShortStringMax) {
    Missed = order.substr(0, kShortStringMax);
    return 98;
  }
  // The sort works on the table number and this cursor's marks.
  return DoSortMarkList(static_cast<int8_t>(b->TableNo), order, b->SearchMarks);
}

// ---------------------------------------------------------------------------
// Searching by condition.

int32_t VdbTableSearch(int8_t table, const char* condition, TVdbProgress progress) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  const FNr t = b->TableNo;
  const std::string text = WholeText(condition);
  std::string code = text;
  ScopedValue<FNr> current(FileNo);
  SetPrimFile(t);
  // TransForm builds ConditionSet anew from the condition text.
  b->ConditionSet = 0;
  b->SearchCount = 0;
  // A cut condition could find records it was not meant to: refused whole.
  int16_t err = text.size() > kShortStringMax ? 7 : TransForm(code, b->ConditionSet);
  if (err == 0) {
    uint16_t position = 0;
    // A test evaluation of the compiled code: any error makes the expression invalid.
    X_Passt(code, kCondTest, err, position);
  }
  if (err != 0) {
    // A refused condition clears the search state, so VdbTableSearchContinue then answers
    // VDB_INVALID_CONTEXT.
    b->SearchState = kNoSearch;
    return VDB_INVALID_EXPRESSION;
  }
  b->SearchCondition = code;
  // Restored on no match or failed read.
  const int32_t remembered = b->RecNo;
  TVdbRelation& rel = TableAt(t);
  // Linked records are set with true only in marked-records order.
  b->SetToRelations(b->AccessMode == 1);
  // Starts at 1 so that a failed ErsteRecNr counts as no match.
  int16_t loop = 1;
  // A record or key that cannot be read is no end of the search.
  const FailedIoWatch io;
  {
    // The index range applies only under index access with LastIndex above 0, and ends with this
    // block, before the answer is built.
    ScopedIndexRange range(t, b->SearchCondition,
                           rel.AccessMode == IndexZgr && rel.LastIndex > 0);
    int16_t e = 0;
    const int32_t first = ErsteRecNr(t, true, e);
    if (e == 0) {
      rel.CurrentRecord = first;
      loop = SearchLoop(*b, progress);
    }
    b->SearchState = kConditionSearch;
    // Linked records are fetched into the cursor only for a match met without a failed read.
    if (loop == 0 && !io.Failed()) b->GetFromRelations();
  }
  // A match answers with the cursor's record number.
  if (loop == 0 && !io.Failed()) return b->RecNo;
  ResetFile(table);
  b->SetRecordNo(remembered);
  // No match answers 0, a failed read VDB_READ_ERROR.
  return SearchReadFailed(io, t);
}

int32_t VdbTableSearchContinue(int8_t table, TVdbProgress progress) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  const FNr t = b->TableNo;
  TVdbRelation& rel = TableAt(t);
  if (b->SearchState == kKeySearch) {
    const uint8_t idx = static_cast<uint8_t>(b->SearchIndexNo);
    // An index number out of range or with no descriptor answers VDB_RECORD_DOESNT_EXIST.
    if (idx >= kMaxIndexes || rel.Indexes[idx] == nullptr) return VDB_RECORD_DOESNT_EXIST;
    ScopedReadLock lock(t);
    b->SetToRelations(false);
    Index key;
    // The key is rebuilt from the record buffer and the cursor's RecNo, so the Next move starts
    // past the cursor's own key.
    MachIndex(t, idx, rel.RecordBuffer, rel.Indexes[idx]->Def(), b->RecNo, key);
    const IndexOutcome moved =
        SkipUnmarkedKeys(*b, idx, key, MoveInIndex(t, idx, TIndexMove::Next, key));
    rel.CurrentKey = key;
    if (moved.Result != 0) {
      ResetFile(table);
      // A failed page read answers VDB_READ_ERROR; running out of keys answers
      // VDB_RECORD_DOESNT_EXIST.
      return IndexReadFailed(moved) ? VDB_READ_ERROR : VDB_RECORD_DOESNT_EXIST;
    }
    // The found key's record becomes current and the cursor reads it and its linked records.
    rel.CurrentRecord = rel.CurrentKey.RecNo;
    b->GetFromRelations();
    b->ReadRel();
    return b->RecNo;
  }
  if (b->SearchState != kConditionSearch || b->SearchCondition.empty())
    return VDB_INVALID_CONTEXT;
  const int32_t remembered = b->RecNo;
  // The walk starts at the record after the current one; a negative answer means there is none,
  // and the cursor goes back.
  if (b->MoveBy(1) < 0) {
    b->SetRecordNo(remembered);
    return VDB_RECORD_DOESNT_EXIST;
  }
  ScopedValue<FNr> current(FileNo);
  SetPrimFile(t);
  b->SetToRelations(b->AccessMode == 1);
  // Progress counts from this call.
  b->SearchCount = 0;
  const FailedIoWatch io;
  const int16_t loop = SearchLoop(*b, progress);
  FileNo = t;
  if (loop == 0 && !io.Failed()) {
    b->GetFromRelations();
    return b->RecNo;
  }
  ResetFile(table);
  b->SetRecordNo(remembered);
  const int32_t failed = SearchReadFailed(io, t);
  // Unlike VdbTableSearch, no match here answers VDB_RECORD_DOESNT_EXIST rather than 0.
  return failed != 0 ? failed : VDB_RECORD_DOESNT_EXIST;
}

// ---------------------------------------------------------------------------
// Finding by key.

namespace {

// The key lookup shared by both routines; makeKey builds the key sought
// into the table's current key.
template <typename MakeKey>
int32_t FindByKey(int8_t table, const char* indexName, bool& exact, MakeKey makeKey) {
  // exact stays true on every early return.
  exact = true;
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  const FNr t = b->TableNo;
  const int16_t found = IndexNoByName(t, ApiText(indexName));
  // An unknown name or an index slot with no descriptor clears the search state.
  if (found < 0 || TableAt(t).Indexes[found] == nullptr) {
    b->SearchState = kNoSearch;
    return VDB_INDEX_DOES_NOT_EXIST;
  }
  const uint8_t idx = static_cast<uint8_t>(found);
  // An index that cannot be opened counts as absent: its search would
  // answer "none" for records that are there.
  if (!CheckIndexOpen(t, idx, true)) {
    b->SearchState = kNoSearch;
    return VDB_INDEX_DOES_NOT_EXIST;
  }
  TVdbRelation& rel = TableAt(t);
  // TableSet{1} << t is the set holding t alone: t 3 gives bit value 8.
  ScopedPair<TableSet, WaitReadFilesBriefly, EndReadFiles> lock(TableSet{1} << t);
  SetFile(table);
  Index sought;
  makeKey(t, idx, sought);
  Index key = sought;
  const IndexOutcome moved =
      SkipUnmarkedKeys(*b, idx, key, MoveInIndex(t, idx, TIndexMove::Find, key));
  rel.CurrentKey = key;
  // Set before the move's outcome is checked: it stands unless a key was found.
  int32_t result = IndexReadFailed(moved) ? VDB_READ_ERROR : VDB_RECORD_DOESNT_EXIST;
  if (moved.Result == 0) {
    result = rel.CurrentKey.RecNo;
    // The record is read with ReadDat only when RecordCount is negative.
    if (rel.RecordCount < 0) {
      rel.CurrentRecord = rel.CurrentKey.RecNo;
      ReadDat(t);
    }
    // exact is false when the key found differs from the one sought under the index definition and
    // the table's string comparison.
    exact = Gleicher_Index(rel.CurrentKey, sought, rel.Indexes[idx]->Def(), rel.StringCompare);
  }
  ResetFile(table);
  // Key search is recorded even when no key was found.
  b->SearchState = kKeySearch;
  b->SearchIndexNo = static_cast<int8_t>(idx);
  return result;
}

}  // namespace

int32_t VdbTableFindRec(int8_t table, const char* indexName, const char* keyText, bool& exact) {
  return FindByKey(table, indexName, exact, [&](FNr t, uint8_t idx, Index& key) {
    StringToIndex(t, idx, ApiText(keyText), 0, key);
  });
}

int32_t VdbTableFindRec2(int8_t table, const char* indexName, const uint8_t* keyBuffer,
                         int32_t bufLen, bool& exact) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) {
    exact = true;
    return VDB_INVALID_TABLE_HANDLE;
  }
  // The key is built from a record: the buffer must hold one whole.
  if (keyBuffer == nullptr || bufLen < TableAt(b->TableNo).RecordSize) {
    exact = true;
    return VDB_INVALID_PARAMETER;
  }
  return FindByKey(table, indexName, exact, [&](FNr t, uint8_t idx, Index& key) {
    // The key is built from the caller's record bytes with record number 0.
    MachIndex(t, idx, keyBuffer, TableAt(t).Indexes[idx]->Def(), 0, key);
  });
}

// ---------------------------------------------------------------------------
// Filters and access paths.

int32_t VdbTableSetFilter(int8_t table, const char* filter, int16_t options) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  // options is narrowed like mode in VdbTableMark: negative values wrap.
  return c->SetFilter(WholeText(filter), static_cast<uint16_t>(options));
}

int16_t VdbTableActivateFilter(int8_t table, bool active) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->ActivateFilter(active) : VDB_INVALID_TABLE_HANDLE;
}

int16_t VdbTableSetAccess(int8_t table, const char* indexName, bool takeMarks) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->SetAccess(ApiText(indexName), takeMarks) : VDB_INVALID_TABLE_HANDLE;
}

int16_t VdbTableGetAccess(int8_t table, char* buffer, int16_t bufLen) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  std::string name;
  // Modes 0 and 1 have fixed names; mode 2 names the index file only for a valid table and an
  // index slot in range with a descriptor; anything else leaves the name empty.
  if (c->AccessMode == 0) {
    name = kAccessNumberOrder;
  } else if (c->AccessMode == 1) {
    name = kAccessMarkOrder;
  } else if (c->AccessMode == 2 && ValidRltnHdl(c->TableNo) && c->IndexNo >= 0 &&
             c->IndexNo < kMaxIndexes && TableAt(c->TableNo).Indexes[c->IndexNo] != nullptr) {
    name = TableAt(c->TableNo).Indexes[c->IndexNo]->FileName;
  }
  // Cut to kAccessNameMax characters before copying into the caller's buffer.
  CopyToBuffer(name.substr(0, kAccessNameMax), buffer, bufLen);
  return VDB_OK;
}

int16_t VdbTableGetAccessIndex(int8_t table) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  switch (c->AccessMode) {
    case 0:
      return kAccessIndexNumberOrder;
    case 1:
      return kAccessIndexMarkOrder;
    case 2:
      return c->IndexNo;
    default:
      // Any access mode other than 0, 1 or 2 answers -99.
      return -99;
  }
}

int16_t VdbTableGetBrowserCol(int8_t table, const uint8_t* columnDef, char* buffer,
                              int16_t bufLen) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  // A null buffer or a bufLen of 0 or less writes nothing and still answers VDB_OK.
  if (buffer == nullptr || bufLen <= 0) return VDB_OK;
  SetFile(table);
  // The column definition is converted with ShortStringCode, and the row text is written into at
  // most bufLen bytes.
  MachTabZeile(static_cast<int8_t>(c->TableNo), ShortStringCode(columnDef), buffer,
               static_cast<uint16_t>(bufLen));
  ResetFile(table);
  return VDB_OK;
}

// These three take their arguments, write nothing and answer VDB_OK.
int16_t VdbTableGetFormat(int8_t, char*, int16_t) { return VDB_OK; }
int16_t VdbTableSetFormat(int8_t, const char*) { return VDB_OK; }
int16_t VdbTableGetLine(int8_t, char*, int16_t) { return VDB_OK; }

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int32_t VdbTableMark(int8_t table, const char* condition, int16_t mode, TVdbProgress progress) {
  // Each entrance passes its arguments unchanged to the calls:: routine of the same name through
  // Entered and returns its answer.
  return Entered(calls::VdbTableMark, table, condition, mode, progress);
}
int16_t VdbTableUnmark(int8_t table) { return Entered(calls::VdbTableUnmark, table); }
int16_t VdbTableToggleMark(int8_t table) { return Entered(calls::VdbTableToggleMark, table); }
bool VdbTableIsMarked(int8_t table, int32_t recNo) {
  return Entered(calls::VdbTableIsMarked, table, recNo);
}
int32_t VdbTableGetNumMarks(int8_t table) { return Entered(calls::VdbTableGetNumMarks, table); }
int32_t VdbTableGotoMark(int8_t table, int32_t markNo, bool fromEnd) {
  return Entered(calls::VdbTableGotoMark, table, markNo, fromEnd);
}
int16_t VdbTableSortMarkedRecs(int8_t table, const char* orderList) {
  return Entered(calls::VdbTableSortMarkedRecs, table, orderList);
}
int32_t VdbTableSearch(int8_t table, const char* condition, TVdbProgress progress) {
  return Entered(calls::VdbTableSearch, table, condition, progress);
}
int32_t VdbTableSearchContinue(int8_t table, TVdbProgress progress) {
  return Entered(calls::VdbTableSearchContinue, table, progress);
}
int32_t VdbTableFindRec(int8_t table, const char* indexName, const char* keyText, bool& exact) {
  return Entered(calls::VdbTableFindRec, table, indexName, keyText, exact);
}
int32_t VdbTableFindRec2(int8_t table, const char* indexName, const uint8_t* keyBuffer,
                         int32_t bufLen, bool& exact) {
  return Entered(calls::VdbTableFindRec2, table, indexName, keyBuffer, bufLen, exact);
}
int32_t VdbTableSetFilter(int8_t table, const char* filter, int16_t options) {
  return Entered(calls::VdbTableSetFilter, table, filter, options);
}
int16_t VdbTableActivateFilter(int8_t table, bool active) {
  return Entered(calls::VdbTableActivateFilter, table, active);
}
int16_t VdbTableSetAccess(int8_t table, const char* indexName, bool takeMarks) {
  return Entered(calls::VdbTableSetAccess, table, indexName, takeMarks);
}
int16_t VdbTableGetAccess(int8_t table, char* buffer, int16_t bufLen) {
  return Entered(calls::VdbTableGetAccess, table, buffer, bufLen);
}
int16_t VdbTableGetAccessIndex(int8_t table) {
  return Entered(calls::VdbTableGetAccessIndex, table);
}
int16_t VdbTableGetBrowserCol(int8_t table, const uint8_t* columnDef, char* buffer,
                              int16_t bufLen) {
  return Entered(calls::VdbTableGetBrowserCol, table, columnDef, buffer, bufLen);
}
int16_t VdbTableGetFormat(int8_t p1, char* p2, int16_t p3) {
  return Entered(calls::VdbTableGetFormat, p1, p2, p3);
}
int16_t VdbTableSetFormat(int8_t p1, const char* p2) {
  return Entered(calls::VdbTableSetFormat, p1, p2);
}
int16_t VdbTableGetLine(int8_t p1, char* p2, int16_t p3) {
  return Entered(calls::VdbTableGetLine, p1, p2, p3);
}

}  // namespace vdb
