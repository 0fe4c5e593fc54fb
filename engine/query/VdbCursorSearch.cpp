// Searching, marking and filtering through a cursor: the base cursor's
// Mark, SetFilter and ActivateFilter, the selection compiler that filters
// and the engine API share, and the table cursor's search and GotoMark.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/VdbExtVdb.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// The actions of a search mode's low four bits.
constexpr uint16_t kActMark = 1;
constexpr uint16_t kActFlip = 2;
constexpr uint16_t kActUnmark = 3;
constexpr uint16_t kActFind = 4;
constexpr uint16_t kActFindRead = 5;

// A search that could not read a record or key ("Error while reading from
// table").
constexpr int32_t kSearchReadFailed = -201;
// A search whose condition could not be evaluated on a record ("Invalid
// expression"; the last error is the evaluation's).
constexpr int32_t kSearchConditionFailed = -7;

// The read locks of a short search, held as a move holds them (see
// WaitReadFilesBriefly).
using ScopedBriefReadLocks = ScopedPair<TableSet, WaitReadFilesBriefly, EndReadFiles>;

// At most this many records of an index range are searched under such a
// lock.
constexpr size_t kBriefCandidates = 64;

bool ValidAction(uint16_t mode) {
  const uint16_t action = mode & 0x0F;
  return action >= kActMark && action <= kActFindRead;
}

}  // namespace

// ---------------------------------------------------------------------------
// Guards and selections.

TStrCmpOptions SearchCompareOptions(uint16_t mode) {
  TStrCmpOptions options = 0;
  if ((mode & 0x10) == 0) options |= scoCaseSensitive;
  if ((mode & 0x20) != 0) options |= scoPartialCompare;
  return options;
}

ScopedCompareOptions::ScopedCompareOptions(TStrCmpOptions options)
    : previous_(SetStrCmpOptions(options)) {}

ScopedCompareOptions::~ScopedCompareOptions() { SetStrCmpOptions(previous_); }

void ScopedCurrentTable::Enter(FNr t) { ChangeFile(t); }

void ScopedCurrentTable::Leave() {
  if (ValidRltnHdl(saved_))
    ChangeFile(saved_);
  else
    FileNo = saved_;
}

int16_t CompileSelection(FNr t, const std::string& text, std::string& code, TableSet* tables) {
  code.clear();
  // A cut condition could select more records than asked: refuse it whole.
  if (text.size() > kShortStringMax) {
    SetLastError(7, "");
    return -44;
  }
  ScopedCurrentTable current(ValidRltnHdl(t) ? t : FileNo);
  code = text;
  ErrorPos = 0;
  TableSet files = 0;
  const int16_t err = TransForm(code, files);
  if (err != 0) {
    if (err > 0) SetLastError(static_cast<uint16_t>(err), Missed);
    code.clear();
    return static_cast<int16_t>(std::max<int>(ErrorPos, 1));
  }
  const int16_t testErr = TestSelektion(code, kCondTest);
  if (testErr > 0) {
    SetLastError(static_cast<uint16_t>(testErr), Missed);
    code.clear();
    return -44;
  }
  if (tables != nullptr) *tables = files;
  return 0;
}

// ---------------------------------------------------------------------------
// The base cursor.

int16_t TCursor::CompileSearch(const std::string&, std::string& code) {
  code.clear();
  return 7;
}

int32_t TCursor::SearchCode(std::string&, uint16_t mode, TSearchCallback, TRangeUse) {
  if (!ValidAction(mode)) {
    SetLastError(82, "");
    return -46;
  }
  return 0;
}

int16_t TCursor::GotoMark(int32_t, bool) { return -11; }

int32_t TCursor::Mark(const std::string& condition, uint16_t mode, TSearchCallback callback,
                      TRangeUse use) {
  if (condition.size() > kShortStringMax) return -7;
  if (!ValidRltnHdl(TableNo)) return -7;
  // A mark answered as failed leaves the marks as they were.
  KeepCursorOnFailure(*this);
  ScopedFile state(TableNo);
  ScopedValue<FNr> current(FileNo);
  std::string code;
  if (CompileSearch(condition, code) != 0) return -7;
  return SearchCode(code, mode, callback, use);
}

int32_t TCursor::SetFilter(const std::string& filter, uint16_t options) {
  // A filter answered as failed leaves the filter, marks and path as they
  // were.
  KeepCursorOnFailure(*this);
  CompareFlags = SearchCompareOptions(options);
  std::string code;
  if (CompileSelection(TableNo, filter, code) != 0) return -44;
  FilterText = std::move(code);
  const bool wasActive = FilterActive;
  if (wasActive) ActivateFilter(false);
  SearchMarks.Clear();
  int32_t result = 0;
  if (!FilterText.empty()) {
    std::string run = FilterText;
    result = SearchCode(run, options, nullptr, TRangeUse::kAnyRange);
  }
  if (wasActive) ActivateFilter(true);
  return result;
}

int16_t TCursor::ActivateFilter(bool active) {
  if (!active) {
    if (!FilterActive) return -15;
    SearchMarks = std::move(Marks);
    Marks = std::move(SavedMarks);
    SavedMarks.Clear();
    AccessMode = SavedAccessMode;
    SavedAccessMode = 0;
    FilterActive = false;
    // The cursor keeps its record; in index order its key must follow it,
    // or the next step would start from the key it had before the filter.
    if (AccessMode == 2 && GetRecordNo() > 0) ReadRel();
    return 0;
  }
  // Activating twice would overwrite the saved path with the filter's.
  if (FilterActive) ActivateFilter(false);
  // The search marks the records in the order it walks the table, which
  // may be an index's: over a cursor in record order, the filtered records
  // keep that order.
  if (AccessMode == 0) SortMarks(SearchMarks);
  SavedMarks = std::move(Marks);
  SavedAccessMode = AccessMode;
  Marks = std::move(SearchMarks);
  SearchMarks.Clear();
  AccessMode = 1;
  FilterActive = true;
  if (Marks.Contains(GetRecordNo())) return 0;
  if (Marks.Empty()) return 1;
  FirstRecNo(false);
  ReadRel();
  return 0;
}

// ---------------------------------------------------------------------------
// The table cursor.

int16_t TBrowser::CompileSearch(const std::string& condition, std::string& code) {
  SetPrimFile(TableNo);
  code = condition;
  ConditionSet = 0;
  int16_t err = TransForm(code, ConditionSet);
  if (err != 0) return err;
  // The test run is made for its error alone (no index range is being
  // chosen, which it would bound).
  if (!IndexAutomatik && ComparesNumberColumnWithLiteral(code)) return 0;
  uint16_t position = 0;
  X_Passt(code, kCondTest, err, position);
  return err > 0 ? err : 0;
}

bool TBrowser::CheckIndexAccess(std::string& code) {
  TVdbRelation& rel = TableAt(TableNo);
  for (uint8_t i = 1; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
    if (rel.Indexes[i] == nullptr || !CheckIndexOpen(TableNo, i, false)) continue;
    rel.AccessMode = IndexZgr;
    rel.CurrentIndex = i;
    int16_t err = 0;
    uint16_t position = 0;
    if (!X_Passt(code, kCondTest, err, position)) return true;
  }
  rel.AccessMode = NummerZgr;
  return false;
}

int32_t TBrowser::SearchCode(std::string& code, uint16_t mode, TSearchCallback callback,
                             TRangeUse use) {
  if (!ValidAction(mode)) {
    SetLastError(82, "");
    return -46;
  }
  if (!ValidRltnHdl(TableNo)) return 0;
  // The progress routine and the condition's host functions leave the
  // table, the condition's and the linked tables and this cursor in place.
  const TableUse inUse(TableNo, ConditionSet | RelationSet);
  TVdbRelation* rel = &TableAt(TableNo);
  const uint16_t action = mode & 0x0F;
  ScopedValue<FNr> current(FileNo);
  SetPrimFile(TableNo);
  const bool byMarks = AccessMode == 1;
  SetToRelations(byMarks);

  const int32_t total = GetRowCount();
  const int32_t step = std::max(1, total / 100);
  // A record or key that cannot be read ends the walk as its end would: a
  // failed read of the file layer during the search is its answer instead,
  // and the marks are as before it.
  const FailedIoWatch io;
  MarkList marksBefore;
  if (action <= kActUnmark && !SearchMarks.Empty()) CopyMarkList(SearchMarks, marksBefore);
  CallProgress(callback, 0, total);
  ScopedCompareOptions compare(SearchCompareOptions(mode));

  const uint8_t savedIndex = rel->CurrentIndex;
  const ZugriffsArt savedAccess = rel->AccessMode;
  // A table kept in its first index alone can only be read in index order.
  if (!byMarks && rel->RecordCount >= 0) rel->AccessMode = NummerZgr;
  // A search for the first match over a short index range is a short
  // operation: its read lock may be held the way a move holds it. The
  // range's records are gathered under that lock in the range's own order,
  // so the first match is the one the walk over the range meets first.
  const bool shortFind = action >= kActFind && !byMarks && rel->RecordCount >= 0;
  int32_t count = 0;
  int32_t found = 0;
  bool aborted = false;
  // The error of a record the condition could not be evaluated on.
  int16_t conditionError = 0;
  // Held until the found record is read.
  std::optional<ScopedBriefReadLocks> briefLocks;
  std::optional<ScopedReadLocks> locks;
  {
    ScopedIndexRange range(TableNo, code, true, use);
    const bool ranged = range.Ranged();
    if (ranged || rel->RecordCount < 0) {
      SkipPreTest = true;
    } else if (byMarks) {
      // Trying the indexes would leave the marked records for an index
      // order over the whole table: every record is pre-tested instead.
      SkipPreTest = false;
    } else {
      SkipPreTest = !CheckIndexAccess(code);
    }
    Include(ConditionSet, static_cast<int8_t>(TableNo));
    std::vector<int32_t> candidates;
    bool byCandidates = false;
    if (shortFind && ranged) {
      briefLocks.emplace(ConditionSet);
      byCandidates = RangeRecords(TableNo, candidates, kBriefCandidates);
      if (!byCandidates) {
        // A longer walk holds a counted read lock and reads the range anew
        // under it.
        briefLocks.reset();
        candidates.clear();
      }
    }
    if (!briefLocks) locks.emplace(ConditionSet);
    const bool noMarksBefore = SearchMarks.Empty();
    int16_t e = 0;
    size_t candidate = 0;
    // The next record of the walk; e := 1 at its end.
    std::optional<RecordRun> run;
    const bool oneKey = ranged && !byCandidates && RangeHoldsOneKey(TableNo);
    // The range alone settles the condition for its record.
    const bool accepted = oneKey && RangeAcceptsEveryRecord(TableNo, code);
    auto next = [&]() -> int32_t {
      if (run) return NextInRun(TableNo, e);
      if (oneKey) {
        e = 1;
        return 0;
      }
      if (!byCandidates) return NaechsteRecNr(TableNo, true, e);
      if (candidate < candidates.size()) return candidates[candidate++];
      e = 1;
      return 0;
    };
    int32_t n = byCandidates ? next() : ErsteRecNr(TableNo, true, e);
    // In record-number order over the table alone, the records come in
    // sequence: they are read a block at a time under the lock held here.
    TableSet alone = 0;
    Include(alone, static_cast<int8_t>(TableNo));
    if (rel->AccessMode == NummerZgr && !byCandidates && SkipPreTest && ConditionSet == alone)
      run.emplace(*rel);
    int32_t examined = 0;
    int32_t prefetched = 0;
    TConditionRun condition(code);
    // In such a run the condition is tested on a record's bytes where they
    // lie (record cache or block), once a read from there followed by a
    // test that ran nothing but the condition's plan has left the state
    // (the table read alone, nothing missing) that every such read leaves
    // again; only a match, or a record the test cannot settle, is read into
    // the record buffer. The record tested last without a read
    // is read before anything else can see the table (a callback, the end
    // of the search), so everything after the loop is as every record had
    // been read.
    bool settled = false;
    int32_t unread = 0;
    const auto readUnread = [&] {
      if (unread == 0) return;
      rel->CurrentRecord = unread;
      unread = 0;
      (void)LiesSekInRun(TableNo, *run);
      FileNo = TableNo;
    };
    while (e == 0 && ValidRltnHdl(TableNo)) {
      ++examined;
      if (callback != nullptr && examined % step == 0) {
        readUnread();
        settled = false;
        if (CallProgress(callback, examined, total) == 1) {
          aborted = true;
          break;
        }
        // The callback may have closed and opened tables.
        condition.Refresh();
      }
      rel->CurrentRecord = n;
      // Otherwise, in record-number order, one read fetches the following
      // records into the record cache.
      if (!run && rel->AccessMode == NummerZgr && !byCandidates && n > prefetched)
        prefetched = PrefetchRecords(TableNo, n);
      int16_t err = 0;
      uint16_t position = 0;
      bool passed = true;
      if (!SkipPreTest) {
        if (ReadDat(TableNo) != 0) break;
        passed = X_Passt(code, kCondUnlessFalse, err, position);
        if (err > 0) {
          conditionError = err;
          break;
        }
      }
      bool match = false;
      // Where LiesSekInRun would copy the record from; nullptr where it
      // would read it some other way.
      const uint8_t* record = passed && run ? RecordInRun(TableNo, *run) : nullptr;
      const int tested = record != nullptr ? condition.PasstOn(TableNo, record, position) : -1;
      if (settled && tested == 0) {
        unread = n;
        passed = false;
      }
      if (passed) {
        unread = 0;
        if ((run ? LiesSekInRun(TableNo, *run) : LiesSek(TableNo, ConditionSet, SkipPreTest)) != 0)
          break;
        // Read from the cache or the block, and tested by the plan alone
        // (as the test in place showed): nothing else ran.
        settled = tested >= 0;
        if (Missing == 0) {
          for (;;) {
            match = accepted || condition.Passt(kCondFull, err, position);
            // Only a read of several tables has a next combination.
            if (match || err > 0 || RelRec.Count == 0 ||
                !NextRec(std::max<uint16_t>(position, 1)))
              break;
          }
        }
        FileNo = TableNo;
        if (err > 0) {
          conditionError = err;
          break;
        }
      }
      if (match) {
        ++count;
        if (action == kActMark) {
          if (noMarksBefore || !SearchMarks.Contains(n)) SearchMarks.Append(n);
        } else if (action == kActFlip) {
          if (!SearchMarks.Remove(n)) SearchMarks.Append(n);
        } else if (action == kActUnmark) {
          SearchMarks.Remove(n);
        } else {
          found = n;
          break;
        }
      }
      rel->CurrentRecord = n;
      n = next();
    }
    readUnread();
  }
  rel->CurrentIndex = savedIndex;
  rel->AccessMode = savedAccess;
  const bool failed = io.Failed();
  if (failed || conditionError != 0) found = 0;
  if (found == 0 || action != kActFindRead) {
    briefLocks.reset();
    locks.reset();
  }
  if (!aborted) CallProgress(callback, total, total);
  if (found != 0) {
    RecNo = found;
    if (action == kActFindRead) ReadRel();
  }
  ResetFile(static_cast<int8_t>(Handle));
  // A marking search also fails on a transfer that failed after its walk
  // (the read locks given up: the control file read or written): the
  // marks are as before it then too.
  if (failed || (action <= kActUnmark && io.Failed())) {
    if (action <= kActUnmark) SearchMarks = std::move(marksBefore);
    if (failed) {
      SetLastError(kIoReadError, rel->FileName);
    } else {
      const FailedTransfer& last = LastFailedTransfer();
      SetLastError(last.Kind == TransferKind::kWrite ? kIoWriteError : kIoReadError, last.File);
    }
    return kSearchReadFailed;
  }
  if (conditionError != 0) {
    if (action <= kActUnmark) SearchMarks = std::move(marksBefore);
    return kSearchConditionFailed;
  }
  return count;
}

int16_t TBrowser::GotoMark(int32_t direction, bool fromEnd) {
  if (SearchMarks.Empty()) return -11;
  const int32_t savedRecNo = RecNo;
  const Index savedKey = CursorKey;
  const bool forward = direction > 0;
  int16_t r = 0;
  {
    TableSet tables = RelationSet;
    Include(tables, static_cast<int8_t>(TableNo));
    ScopedReadLocks locks(tables);
    r = fromEnd ? FirstRecNo(forward) : NextRecNo(forward);
    while (r == 0 && !SearchMarks.Contains(RecNo)) r = NextRecNo(forward);
  }
  if (r != 0) {
    RecNo = savedRecNo;
    CursorKey = savedKey;
    return -11;
  }
  if (ReadRel() != 0) return -201;
  return Missing == 0 ? 1 : 0;
}

}  // namespace vdb
