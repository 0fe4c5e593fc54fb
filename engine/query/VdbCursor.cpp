/*
 * Holds the cursor registry and module state, the handle-level routines that move a cursor's
 * navigation state into and out of its table's descriptor, and the TCursor base members that build
 * and describe columns. AttachTable and RestoreTable copy state in either direction, while
 * VdbTableRestore1/VdbTableUnrestore1 and PushBrowser/PopBrowser form save-stack brackets that
 * must be called in matching, nested order. StartVdbCursor installs DoSetDirtyBrowsers as the
 * record layer's hook; it walks the filled slots and marks the cursors that depend on a written
 * table. CalcColumns lays columns out one after another in a record buffer, each taking its size
 * plus one byte, and the field look-ups read that layout by 1-based field number.
 */
#include "engine/query/VdbCursor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/api/VdbEng.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVars.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbResult.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"

namespace vdb {

TCursorSlots Browsers;
int8_t PrimaryTable = 0;
bool OnMonitor = false;
namespace {
// Work buffers of the cursor layer (column names, access names, link texts).
std::string WorkStr;
// StopVdbCursor empties this buffer and gives back its capacity.
std::string LongWorkStr;
}  // namespace
FNr GetBlob = 0;
bool DoOpenRelFiles = true;

namespace {

// AppendRec's answer for a duplicate in a unique index.
constexpr int16_t kErrDuplicateKey = 30;

// Returns the cursor of any role, a detached one too (unlike LiveCursor); null for an empty slot
// or a handle outside 1..kMaxCursors.
TCursor* At(int32_t handle) {
  if (handle < 1 || handle > kMaxCursors) return nullptr;
  return Browsers[handle].get();
}

// Only TBrowser's constructor makes a table cursor (ValidTableHdl).
TBrowser* BrowserAt(int32_t handle) {
  // The downcast relies on ValidTableHdl answering true only for Role::Table cursors; for a
  // detached handle it also records the refusal as the last error.
  return ValidTableHdl(handle) ? static_cast<TBrowser*>(Browsers[handle].get()) : nullptr;
}

std::unique_ptr<Index> CopyKey(const std::unique_ptr<Index>& k) {
  // A deep copy, so that cursor and descriptor never share a bound key; a null bound (open end)
  // stays null.
  return k ? std::make_unique<Index>(*k) : nullptr;
}

// Splits at `sep`; line feeds count as `sep` too.
std::vector<std::string> SplitList(const std::string& s, char sep) {
  // Always yields at least one item: "" gives {""}, "a,,b" gives {"a","","b"}, and a trailing
  // separator adds an empty last item.
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep || c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Strips bytes up to and including space (tabs, CR, other controls) at both ends; the unsigned
// cast keeps bytes above 127 from counting as blanks, e.g. "  x\t" gives "x".
std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<uint8_t>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<uint8_t>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool AllDigits(const std::string& s) {
  // Empty text is no number, so "$" alone goes on to the label search instead of reaching stoi.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles.

void TCursorSlots::Put(size_t h, std::unique_ptr<TCursor> c) {
  // The count moves by +1 when a free slot is filled, by -1 when a filled one is cleared and by 0
  // on a replace; it is computed before the swap because it reads the old slot.
  filled_ += (c != nullptr ? 1 : 0) - (slots_[h] != nullptr ? 1 : 0);
  // c takes the old cursor, which goes when c leaves the scope.
  slots_[h].swap(c);
}

void TCursorSlots::ClearAll() {
  // Slot 0 is included; it is never filled, so its Clear changes nothing.
  for (size_t h = 0; h < slots_.size(); ++h) Clear(h);
}

// ---------------------------------------------------------------------------
// State swapping by handle.

void SetFile(int8_t handle) {
  // Installs the cursor's state without its marks (withMarks false).
  if (TCursor* c = At(handle)) c->SetToRelations(false);
}

void ResetFile(int8_t handle) {
  TCursor* c = At(handle);
  if (c == nullptr) return;
  // After installing the state, the descriptor's range bound is dropped on each end where the
  // cursor has one.
  c->SetToRelations(false);
  if (TVdbRelation* rel = OpenTable(c->TableNo)) {
    if (c->LowerBound) rel->RangeLow.reset();
    if (c->UpperBound) rel->RangeHigh.reset();
  }
}

void SetBrowser(int8_t handle) {
  if (TCursor* c = At(handle)) c->GetFromRelations();
}

void ReadRel(int8_t handle) {
  if (TCursor* c = At(handle)) c->ReadRel();
}

// ChangeFile makes the cursor's table current before anything is read from its descriptor; a
// handle that is not a table cursor, or a closed table, changes nothing.
void AttachTable(int8_t handle) {
  TBrowser* b = BrowserAt(handle);
  if (b == nullptr) return;
  TVdbRelation* rel = OpenTable(b->TableNo);
  if (rel == nullptr) return;
  ChangeFile(b->TableNo);
  NewDat(b->TableNo);
  CopyMarkList(rel->Marks, b->Marks);
  b->CursorKey = rel->CurrentKey;
  // Resized to the descriptor's record size first, so the memcpy below cannot overrun the cursor's
  // buffer.
  b->RecBuf.resize(rel->RecordSize);
  std::memcpy(b->RecBuf.data(), rel->RecordBuffer, rel->RecordSize);
  b->RecNo = rel->CurrentRecord;
  b->AccessMode = rel->AccessMode;
  b->IndexNo = static_cast<int8_t>(rel->CurrentIndex);
  b->LowerBound = CopyKey(rel->RangeLow);
  b->UpperBound = CopyKey(rel->RangeHigh);
}

void RestoreTable(int8_t handle) {
  TBrowser* b = BrowserAt(handle);
  if (b == nullptr) return;
  TVdbRelation* rel = OpenTable(b->TableNo);
  if (rel == nullptr) return;
  NewDat(b->TableNo);
  rel->CurrentKey = b->CursorKey;
  // Copies only the smaller size: a cursor buffer shorter than the table's record leaves the rest
  // of RecordBuffer as it was.
  std::memcpy(rel->RecordBuffer, b->RecBuf.data(),
              std::min<size_t>(rel->RecordSize, b->RecBuf.size()));
  rel->CurrentRecord = b->RecNo;
  rel->AccessMode = static_cast<ZugriffsArt>(b->AccessMode);
  rel->CurrentIndex = static_cast<uint8_t>(b->IndexNo);
  // Copied, not moved, so the cursor keeps its own mark list.
  CopyMarkList(b->Marks, rel->Marks);
  rel->RangeLow = CopyKey(b->LowerBound);
  rel->RangeHigh = CopyKey(b->UpperBound);
}

// The table's own marks wait on the heap while the cursor's list is
// installed; the save stack holds the pointer (a plain value), so the
// bracket nests with every other user of the stack.
void VdbTableRestore1(int8_t handle) {
  // Save-stack layout, oldest first: the file state (PushFile), the pointer to the table's own
  // marks, then the handle. VdbTableUnrestore1 pops them in reverse, and a lone 0 handle tells it
  // there is nothing else to pop.
  TBrowser* b = BrowserAt(handle);
  TVdbRelation* rel = b != nullptr ? OpenTable(b->TableNo) : nullptr;
  if (b == nullptr || rel == nullptr) {
    // Pushed as int8_t so that it has the width VdbTableUnrestore1 pops.
    const int8_t none = 0;
    PushValue(none);
    return;
  }
  // The bracket stays open for VdbTableUnrestore1; a failing push closes
  // what was opened before it.
  const FNr t = b->TableNo;
  PushFile(t);
  // Should a later push throw, each guard undoes its step in reverse order: the pointer is popped,
  // the marks are given back to the table, and the file state is popped.
  ScopedExit popState([t] { PopFile(t); });
  auto saved = std::make_unique<MarkList>(std::move(rel->Marks));
  ScopedExit giveBackMarks([rel, &saved] { rel->Marks = std::move(*saved); });
  PushValue(saved.get());
  ScopedExit popSaved([] {
    MarkList* pushed = nullptr;
    PopValue(pushed);
  });
  PushValue(handle);
  // Dismissed only after all three pushes have succeeded; from here on, the bracket belongs to the
  // save stack.
  popSaved.Dismiss();
  giveBackMarks.Dismiss();
  popState.Dismiss();
  saved.release();  // owned by the save stack until VdbTableUnrestore1
  // Once the bracket is committed, the cursor's record, position, access mode, index and marks are
  // installed. The marks are moved, so the cursor's list stays empty until VdbTableUnrestore1
  // moves it back.
  NewDat(b->TableNo);
  std::memcpy(rel->RecordBuffer, b->RecBuf.data(),
              std::min<size_t>(rel->RecordSize, b->RecBuf.size()));
  rel->CurrentRecord = b->RecNo;
  rel->AccessMode = static_cast<ZugriffsArt>(b->AccessMode);
  rel->CurrentIndex = static_cast<uint8_t>(b->IndexNo);
  rel->Marks = std::move(b->Marks);
}

void VdbTableUnrestore1() {
  // The handle is popped first because it was pushed last; a 0 handle means VdbTableRestore1
  // pushed nothing more.
  int8_t handle = 0;
  PopValue(handle);
  if (handle == 0) return;
  MarkList* saved = nullptr;
  PopValue(saved);
  TBrowser* b = BrowserAt(handle);
  TVdbRelation* rel = b != nullptr ? OpenTable(b->TableNo) : nullptr;
  // The marks are swapped back and the file state popped only while both the cursor and its table
  // still exist; the saved list is freed in either case.
  if (b != nullptr && rel != nullptr) {
    b->Marks = std::move(rel->Marks);
    rel->Marks = std::move(*saved);
    PopFile(b->TableNo);
  }
  delete saved;
}

void VdbTableRestoreFiles(int8_t handle) {
  if (!ValidTableHdl(handle)) return;
  RestoreTable(handle);
  // The cursor itself is restored first, then every other slot whose LinkOwner is this handle.
  // RestoreTable skips any of those that is not a table cursor.
  for (int i = 1; i <= kMaxCursors; ++i) {
    TCursor* c = Browsers[i].get();
    if (i != handle && c != nullptr && c->LinkOwner == handle) RestoreTable(static_cast<int8_t>(i));
  }
}

// The order is record number, key, buffer bytes, access mode, index number. PopBrowser pops in
// exact reverse and reads RecBuf.size() bytes, so the buffer must have the same size at both ends.
void PushBrowser(int8_t handle) {
  TBrowser* b = BrowserAt(handle);
  if (b == nullptr) return;
  PushValue(b->RecNo);
  PushValue(b->CursorKey);
  Push(b->RecBuf.data(), b->RecBuf.size());
  PushValue(b->AccessMode);
  PushValue(b->IndexNo);
}

void PopBrowser(int8_t handle) {
  TBrowser* b = BrowserAt(handle);
  if (b == nullptr) return;
  PopValue(b->IndexNo);
  PopValue(b->AccessMode);
  Pop(b->RecBuf.data(), b->RecBuf.size());
  PopValue(b->CursorKey);
  PopValue(b->RecNo);
}

// FileNo goes on top, so PopReadState pops it before the browser state.
void PushReadState(int8_t handle) {
  PushBrowser(handle);
  PushValue(FileNo);
}

void PopReadState(int8_t handle) {
  FNr saved = 0;
  PopValue(saved);
  // A saved table that is still open is made current again through ChangeFile; for 0 or a closed
  // table, only FileNo is put back.
  if (saved != 0 && ValidRltnHdl(saved))
    ChangeFile(saved);
  else
    FileNo = saved;
  PopBrowser(handle);
}

void DoSetDirtyBrowsers(int8_t fileNo, int16_t except) {
  // A negative except marks nobody. OtherCursorsOpen(0) is true whenever any cursor exists, so 0
  // marks all. A positive except returns here when its cursor is the only one.
  if (except < 0 || !OtherCursorsOpen(except)) return;
  // Every record written comes here: the walk ends at the last filled slot
  // (marking a cursor opens or closes none).
  int left = Browsers.Filled();
  // left counts the filled slots not yet visited: with cursors only in slots 2 and 7, the loop
  // stops after slot 7 instead of running to 50.
  for (int i = 1; i <= kMaxCursors && left > 0; ++i) {
    TCursor* c = Browsers[i].get();
    if (c == nullptr) continue;
    --left;
    if (i == except) continue;
    const TableSet deps = c->RelationSet | c->FormulaSet | c->EmbeddedSet | c->LinkedSet |
                          c->SavedRelationSet | c->SavedFormulaSet;
    if (!InSet(deps, fileNo)) continue;
    if (c->IsDetail) {
      // A master slot that was emptied is not reached through; such a
      // detail is marked like any other cursor.
      TCursor* m = At(c->MasterHandle);
      // A detail stays unmarked only when its master stands on the same table and either has no
      // current record or has an edit open.
      if (m != nullptr && m->TableNo == c->TableNo &&
          (m->GetRecordNo() == 0 || m->EditCount != 0))
        continue;
    }
    c->Dirty = true;
    c->TableChanged(static_cast<FNr>(fileNo));
  }
}

void AdjustMarkList(int8_t handle) {
  // Applies only to the primary table's handle; handle 0 never matches, since PrimaryTable 0 means
  // none.
  if (handle == 0 || handle != PrimaryTable) return;
  TCursor* c = At(handle);
  if (c == nullptr) return;
  if (TVdbRelation* rel = OpenTable(c->TableNo)) CopyMarkList(rel->Marks, c->Marks);
}

namespace {
uint16_t linkFloor = 0;  // removable static links when ChangePrimaryRltn began
}  // namespace

int8_t ChangePrimaryRltn(FNr fileNo, const std::string& linkSpec) {
  // Records the link level so that ResetPrimaryRltn releases exactly the links added after it; a
  // second call before the reset overwrites the floor.
  linkFloor = MarkLinks();
  if (!linkSpec.empty()) {
    SetStatLink(linkSpec, false);
    if (LinkError != 0) {
      SetLastError(static_cast<uint16_t>(LinkError), linkSpec);
      return 0;
    }
  }
  // Without a current table the new one stands for the previous one, so
  // that 0 keeps meaning a link error.
  const int8_t previous = static_cast<int8_t>(FileNo != 0 ? FileNo : fileNo);
  ChangeFile(fileNo);
  return previous;
}

void ResetPrimaryRltn(FNr fileNo) {
  // Releases the static links added since the last ChangePrimaryRltn, then makes fileNo current.
  ReleaseLinks(linkFloor);
  ChangeFile(fileNo);
}

int16_t ClrList(int8_t handle) {
  TCursor* c = At(handle);
  // An empty list, a bad handle or a closed table answers 0 without taking the lock.
  if (c == nullptr || c->PendingAppends.empty()) return 0;
  TVdbRelation* rel = OpenTable(c->TableNo);
  if (rel == nullptr) return 0;
  const FNr t = c->TableNo;
  int16_t failure = 0;
  {
    // The write lock is held for the whole drain and released before the dirty marking below.
    ScopedWriteLock lock(t);
    while (!c->PendingAppends.empty()) {
      // Each record is copied and resized to the table's current record size (zero-padded or cut),
      // so AppendRec reads exactly RecordSize bytes.
      std::vector<uint8_t> rec = c->PendingAppends.front();
      rec.resize(rel->RecordSize);
      int16_t err = 0;
      {
        // RecordBuffer points at the copy for the AppendRec call only.
        ScopedValue<uint8_t*> record(rel->RecordBuffer, rec.data());
        err = AppendRec(t, true, handle);
      }
      // Refused while a bulk call of this process runs on the table (host
      // code it called writes): the records keep waiting.
      if (err == kErrBulkCallRuns) {
        // Unlike the other failures, this one records no last error, and the record stays at the
        // front of the list.
        failure = err;
        break;
      }
      // A record the files could not take (a failed read or write, the
      // control file failing) keeps waiting for a later write.
      if (err == 0 || err == kErrDuplicateKey) c->PendingAppends.erase(c->PendingAppends.begin());
      if (err != 0) {
        SetLastError(static_cast<uint16_t>(err), rel->FileName);
        failure = err;
        break;
      }
    }
  }
  // Runs even after a failed write, with except 0, so every dependent cursor, this one included,
  // is marked.
  DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
  return failure;
}

void AppendToBuffer(std::vector<std::vector<uint8_t>>& list, const uint8_t* rec, size_t size) {
  // Copies size bytes, so rec must hold at least that many.
  list.emplace_back(rec, rec + size);
}

TableSet GetBrowseFiles(int8_t handle) {
  TCursor* c = At(handle);
  // A bad handle gives the empty set 0.
  return c != nullptr ? c->RelationSet : 0;
}

void CursorsRecordDeleted(int8_t fileNo, int32_t deleted, int32_t moved) {
  // A table number of 0 or less is ignored; otherwise every cursor in the registry, of any role,
  // is told and decides for itself whether fileNo concerns it.
  if (fileNo <= 0) return;
  for (int i = 1; i <= kMaxCursors; ++i)
    if (TCursor* c = Browsers[i].get()) c->RecordDeleted(static_cast<FNr>(fileNo), deleted, moved);
}

void StartVdbCursor() {
  // ClearAll destroys any cursors left over from an earlier run before the hook is installed.
  Browsers.ClearAll();
  PrimaryTable = 0;
  OnMonitor = false;
  GetBlob = 0;
  DoOpenRelFiles = true;
  SetDirtyBrowsers = DoSetDirtyBrowsers;
}

void StopVdbCursor() {
  Browsers.ClearAll();
  PrimaryTable = 0;
  // shrink_to_fit gives back the capacity too, not only the contents.
  LongWorkStr.clear();
  LongWorkStr.shrink_to_fit();
}

namespace {

// The width of an aggregate column of type float, which holds its decimals
// in the low four bits, with the high bits set as a float column of a table
// has them: a count has none; a sum, maximum or minimum of one column has
// that column's (none for an integer column); an average of a float column
// has two more than its column (a mean falls between the values), one of
// an integer column the short form of one decimal, up to nine decimals
// without trailing zeros (a mean of whole numbers is often a fraction
// without end, such as 42.666...). Any other aggregate keeps the twelve
// decimals of a computed number.
uint16_t AggregateFloatWidth(uint8_t op, const TColumnDefinition* argument) {
  constexpr uint16_t kComputed = 12;
  constexpr uint16_t kColumnWidth = 0xF0;  // a table's float column, 0 decimals
  constexpr uint16_t kMostDecimals = 0x0F;
  constexpr uint16_t kMeanDecimals = 2;    // an average's beyond its float column's
  constexpr uint16_t kShortForm = 1;       // the decimals that show the short form
  // A count returns before the argument check, so it needs no argument column.
  if (op == kTokCount) return kColumnWidth;
  if ((op != kTokSum && op != kTokMax && op != kTokMin && op != kTokAvg) || argument == nullptr)
    return kComputed;
  switch (argument->DataType) {
    case kColFloat: {
      const uint16_t decimals = argument->Width & kMostDecimals;
      if (op != kTokAvg) return kColumnWidth | decimals;
      // E.g. the average of a float column with width 0xF3 (3 decimals) gives 0xF0|5 = 0xF5; with
      // 14 decimals, 16 is capped to 15, giving 0xFF.
      return kColumnWidth | std::min<uint16_t>(decimals + kMeanDecimals, kMostDecimals);
    }
    case kColByte:
    case kColSmallInt:
    case kColLongInt:
    case kColAutoInc:
      // E.g. the average of an integer column gives 0xF1, while its sum, maximum or minimum gives
      // 0xF0.
      return op == kTokAvg ? kColumnWidth | kShortForm : kColumnWidth;
    default:
      return kComputed;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TCursor.

TCursor::TCursor(int16_t handle) : TCursor(handle, Role::Query) {}

TCursor::TCursor(int16_t handle, Role role) : Handle(handle), role_(role) {
  Columns.reserve(10);
}

TCursor::~TCursor() = default;

void TCursor::Open() {}

// Only the record buffers' memory is released; columns, marks and pending appends stay.
void TCursor::Close() {
  RecBuf.clear();
  RecBuf.shrink_to_fit();
  OldRecBuf.clear();
  OldRecBuf.shrink_to_fit();
}

const TCursorColumn* TCursor::Column(int32_t fieldNo) const {
  // Field numbers are 1-based; 0, a negative number or one past the count gives null, which each
  // look-up turns into its own not-found answer.
  if (fieldNo < 1 || fieldNo > static_cast<int32_t>(Columns.size())) return nullptr;
  return &Columns[static_cast<size_t>(fieldNo - 1)];
}

int16_t TCursor::CalcColumns(const std::string& columns, const std::string& names,
                             const std::vector<FNr>& tables) {
  Columns.clear();
  const std::vector<std::string> nameList = SplitList(names, ',');
  auto applyName = [&](TCursorColumn& col) {
    // applyName runs before push_back, so Columns.size() is the new column's index. Names are
    // matched by position: "A,,C" names columns 1 and 3 and leaves column 2 its default name.
    const size_t n = Columns.size();  // index of the column being added
    if (n < nameList.size() && !nameList[n].empty())
      col.Definition.Name = nameList[n].substr(0, kColumnNameMax);
  };
  int32_t offset = 0;

  // Without expressions, every labelled column of each open table in `tables` becomes a table
  // column; a table that is not open is skipped.
  if (columns.empty()) {
    for (FNr t : tables) {
      TVdbRelation* rel = OpenTable(t);
      if (rel == nullptr) continue;
      for (uint16_t c = 1; c <= rel->Columns.size(); ++c) {
        const TColumnDefinition& def = rel->Columns[c - 1];
        if (!ShowLabel(def)) continue;
        TCursorColumn col;
        col.Kind = ckTable;
        col.TableNo = t;
        col.ColumnNo = static_cast<int16_t>(c);
        col.Definition = def;
        col.Position = offset;
        applyName(col);
        Columns.push_back(std::move(col));
        // A column of width 0 takes no bytes, so the next column starts at the same offset.
        if (def.Width != 0) offset += def.Size + 1;
      }
    }
  } else {
    // The listed tables join AktivFiles for the compiles; Restore's destructor puts the former set
    // back on every return, the -46 ones included.
    const TableSet savedActive = AktivFiles;
    for (FNr t : tables)
      if (t != 0) Include(AktivFiles, static_cast<int8_t>(t));
    struct Restore {
      TableSet v;
      ~Restore() { AktivFiles = v; }
    } restore{savedActive};
    int colNo = 0;
    for (const std::string& rawLine : SplitList(columns, '\n')) {
      // Lines are trimmed and cut to kShortStringMax. Blank lines are skipped and not counted, so
      // default names ColumnN number only the non-blank lines.
      const std::string line = Trimmed(rawLine).substr(0, kShortStringMax);
      if (line.empty()) continue;
      ++colNo;
      std::string code = line;
      TableSet files = 0;
      // TransForm turns the text in code into p-code in place; a positive error aborts with -46.
      int16_t err = TransForm(code, files);
      if (err > 0) {
        SetLastError(static_cast<uint16_t>(err), Missed);
        return -46;
      }
      uint8_t res[kValueBufferSize] = {};
      uint16_t resType = 0, dep = 0, pos = 1;
      // This test evaluation supplies resType, the result type an expression column takes.
      err = Berechne(code, pos, 0, res, resType, dep);
      if (err > 0) {
        SetLastError(static_cast<uint16_t>(err), Missed);
        return -46;
      }
      TCursorColumn col;
      const auto byte = [&](size_t i) { return i < code.size() ? static_cast<uint8_t>(code[i]) : 0; };
      // A four-byte p-code of the column token, a table byte and a little-endian column number is
      // a plain table column: bytes tok, 3, 0x05, 0x01 mean table 3, column 0x0105 = 261.
      if (code.size() == 4 && byte(0) == kTokColumn) {
        const FNr t = byte(1);
        const uint16_t c = static_cast<uint16_t>(byte(2) | (byte(3) << 8));
        TVdbRelation* rel = OpenTable(t);
        if (rel == nullptr || c < 1 || c > rel->Columns.size()) {
          // An unknown table or a column number out of range is refused with the text line as
          // context.
          SetLastError(25, line);
          return -46;
        }
        col.Kind = ckTable;
        col.TableNo = t;
        col.ColumnNo = static_cast<int16_t>(c);
        col.Definition = rel->Columns[c - 1];
      } else if (code.size() >= 3 && (byte(0) == kTokVar || byte(1) == kTokVar)) {
        // A hidden statistic variable: its name is the aggregate's code
        // (operation, group byte, then the argument's code).
        const size_t at = byte(0) == kTokVar ? 1 : 2;
        const uint16_t varNo = static_cast<uint16_t>(byte(at) | (byte(at + 1) << 8));
        TVdbVariable* var = VarGetVariable(varNo);
        const std::string agg = var != nullptr ? var->Name : std::string();
        const uint8_t op = agg.empty() ? 0 : static_cast<uint8_t>(agg[0]);
        if (agg.size() < 3 || op < kTokSum || op > kTokAvg) {
          SetLastError(139, line);
          return -46;
        }
        uint8_t r2[kValueBufferSize] = {};
        uint16_t t2 = 0, d2 = 0, p2 = 1;
        // The argument's code starts after the operation and group bytes, hence substr(2).
        err = Berechne(agg.substr(2), p2, kModeFull, r2, t2, d2);
        if (err > 0) {
          SetLastError(static_cast<uint16_t>(err), Missed);
          return -46;
        }
        // Only a count may take an argument whose result type is not 3.
        if (op != kTokCount && t2 != 3) {
          SetLastError(139, line);
          return -46;
        }
        // The argument when it is one column of a table, else none.
        const TColumnDefinition* argument = nullptr;
        // The argument counts as one table column only when the code after the operation and group
        // bytes is exactly the four-byte column form.
        if (agg.size() == 6 && static_cast<uint8_t>(agg[2]) == kTokColumn) {
          const FNr t = static_cast<uint8_t>(agg[3]);
          const uint16_t c = static_cast<uint16_t>(static_cast<uint8_t>(agg[4]) |
                                                   (static_cast<uint8_t>(agg[5]) << 8));
          if (TVdbRelation* rel = OpenTable(t); rel != nullptr && c >= 1 && c <= rel->Columns.size())
            argument = &rel->Columns[c - 1];
        }
        // Maximum and minimum of a known column keep that column's type; every other aggregate has
        // type 3, and an auto-increment type becomes a float.
        uint8_t type = 3;
        if ((op == kTokMax || op == kTokMin) && argument != nullptr) type = argument->DataType;
        if (type == kColAutoInc) type = kColFloat;
        col.Kind = ckAggregate;
        col.Definition.Name = "Column" + std::to_string(colNo);
        col.Definition.DataType = type;
        col.Definition.ColumnFlags = kFlagFormula;
        if (type != kColString && type != kColDate) col.Definition.ColumnFlags |= kFlagByType;
        col.Definition.Size = GetColumnSize(type, 9999);
        col.Definition.Width = type == kColFloat ? AggregateFloatWidth(op, argument) : 12;
        col.Code = code;
      } else {
        col.Kind = ckExpression;
        col.Definition.Name = "Column" + std::to_string(colNo);
        col.Definition.DataType = static_cast<uint8_t>(resType);
        col.Definition.ColumnFlags = kFlagFormula;
        // A type-3 expression takes 7 bytes, any other 255; with the extra byte each, two numeric
        // expressions sit at offsets 0 and 8.
        col.Definition.Size = resType == 3 ? 7 : 255;
        col.Definition.Width = 12;
        col.Code = code;
      }
      col.Position = offset;
      applyName(col);
      Columns.push_back(std::move(col));
      // Offsets add Size + 1 for each column, so the record size is the last column's Position
      // plus its bytes.
      offset += Columns.back().Definition.Size + 1;
    }
  }

  // Unique names: later duplicates get their label, a counter and " :".
  for (size_t i = 0; i < Columns.size(); ++i) {
    int k = 1;
    for (size_t j = i + 1; j < Columns.size(); ++j) {
      if (StrCmpIAnsi(Columns[j].Definition.Name, Columns[i].Definition.Name) == 0) {
        // Names are compared case-insensitively. Three columns named "Total" keep the first name;
        // the second and third become the label followed by "1 :" and "2 :", since k counts per
        // original name.
        std::string n = LabString(Columns[j].Definition.Name) + std::to_string(k++) + " :";
        Columns[j].Definition.Name = n.substr(0, kColumnNameMax);
      }
    }
  }
  return 0;
}

int16_t TCursor::FindField(const std::string& nameIn) const {
  // "$3" and "3" both mean column 3; more than six digits, or a number out of range, gives -10
  // without trying the names.
  std::string name = nameIn;
  if (name.empty()) return -10;
  if (name[0] == '$') name.erase(0, 1);
  if (AllDigits(name)) {
    if (name.size() > 6) return -10;
    const int n = std::stoi(name);
    return n >= 1 && n <= static_cast<int>(Columns.size()) ? static_cast<int16_t>(n) : -10;
  }
  std::string table, label = name;
  // Only the first dot splits: "Orders.Date" looks for label Date among the columns of the table
  // whose file name is Orders.dat, compared case-insensitively.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    table = name.substr(0, dot) + ".dat";
    label = name.substr(dot + 1);
  }
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TCursorColumn& c = Columns[i];
    if (StrCmpIAnsi(LabString(c.Definition.Name), label) != 0) continue;
    // The table part filters table columns only; an expression or aggregate column with a matching
    // label is accepted whatever the table part says.
    if (!table.empty() && c.Kind == ckTable) {
      TVdbRelation* rel = OpenTable(c.TableNo);
      if (rel == nullptr || StrCmpIAnsi(rel->FileName, table) != 0) continue;
    }
    // The first matching column wins.
    return static_cast<int16_t>(i + 1);
  }
  return -10;
}

const TColumnDefinition* TCursor::GetColumnDefinition(int32_t fieldNo) const {
  const TCursorColumn* c = Column(fieldNo);
  return c != nullptr ? &c->Definition : nullptr;
}

int32_t TCursor::GetFieldPos(int32_t fieldNo) const {
  const TCursorColumn* c = Column(fieldNo);
  return c != nullptr ? c->Position : 0;
}

namespace {

// Bytes column c takes in a record (a relation column none).
int32_t BytesOf(const TCursorColumn& c) {
  // A relation column takes no bytes; every other column takes its Size plus one byte.
  return c.Definition.DataType == kColRelation ? 0 : c.Definition.Size + 1;
}

}  // namespace

int32_t TCursor::GetFieldSize(int32_t fieldNo) const {
  const TCursorColumn* c = Column(fieldNo);
  return c != nullptr ? BytesOf(*c) : 0;
}

int16_t TCursor::GetCurrentField(int32_t fieldNo, int16_t kind, void* dest, int32_t destSize,
                                 int32_t& hasValue) {
  // At least one byte, so that data() is valid for a cursor with no columns; GetRecord assembles
  // the current record into it.
  std::vector<uint8_t> current(static_cast<size_t>(std::max<int32_t>(GetRecordSize(), 1)), 0);
  GetRecord(current.data());
  return GetRecordField(current.data(), fieldNo, kind, dest, destSize, hasValue);
}

int32_t TCursor::GetRecordSize() const {
  // The last column's end, read from it directly (not through the checked
  // look-ups by field number): every record read checks its buffer against it.
  if (Columns.empty()) return 0;
  return Columns.back().Position + BytesOf(Columns.back());
}

std::string TCursor::GetFieldName(int32_t fieldNo) const {
  const TCursorColumn* c = Column(fieldNo);
  return c != nullptr ? LabString(c->Definition.Name) : std::string();
}

int16_t TCursor::GetFieldSpec(int32_t fieldNo, TFieldSpec& spec) const {
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr) return -10;
  // A table column takes its table's full field spec, then the cursor's own label, zero-padded and
  // cut to kColumnNameMax, as its name; other columns are converted from their definition.
  TVdbRelation* rel = c->Kind == ckTable ? OpenTable(c->TableNo) : nullptr;
  if (rel != nullptr) {
    rel->GetFieldSpec(VRecNr(c->TableNo, static_cast<uint16_t>(c->ColumnNo)), spec);
    const std::string label = GetFieldName(fieldNo).substr(0, kColumnNameMax);
    std::memset(spec.Name, 0, sizeof spec.Name);
    std::memcpy(spec.Name, label.data(), label.size());
  } else {
    ColumnDefToFieldSpec(c->Definition, spec);
  }
  return 0;
}

int16_t TCursor::GetEnumValue(int32_t fieldNo, const std::string& text) const {
  const TCursorColumn* c = Column(fieldNo);
  // Only a table column of an open table has enumeration values; StringToSelektNr is given the
  // physical column number.
  if (c == nullptr || c->Kind != ckTable || OpenTable(c->TableNo) == nullptr) return -10;
  return static_cast<int16_t>(
      StringToSelektNr(static_cast<uint16_t>(c->ColumnNo), c->TableNo, text));
}

int16_t TCursor::GetLinkInfo(const uint8_t* rec, int32_t fieldNo, char* buf, int32_t bufLen) {
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr) return -10;
  if (c->Definition.DataType != kColLink) return -7;
  if (rec == nullptr) rec = RecBuf.data();
  int32_t link = 0, has = 0;
  // The link value is read as an integer through the virtual GetRecordField.
  GetRecordField(rec, fieldNo, static_cast<int16_t>(kKindInteger), &link, sizeof link, has);
  std::string text;
  // For a table column, the link target comes from its table's own column definition, else from
  // the cursor's copy.
  FNr linked = c->Definition.LinkTable;
  if (const TVdbRelation* own = c->Kind == ckTable ? OpenTable(c->TableNo) : nullptr;
      own != nullptr && c->ColumnNo >= 1)
    linked = own->Columns[c->ColumnNo - 1].LinkTable;
  // A zero link or a closed target table leaves the text empty; the answer is still 0.
  if (link != 0 && OpenTable(linked) != nullptr) GetLinkString(linked, link, text);
  if (buf != nullptr && bufLen >= 0) {
    // Writes at most bufLen characters and then a NUL, so buf must hold bufLen + 1 bytes.
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(bufLen));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  return 0;
}

int32_t TCursor::InitGetBlob(const std::string& columnName) {
  FNr t = 0;
  int32_t link = 0;
  uint16_t col = 0;
  // Any lookup failure, or a table that is not open, gives -201.
  if (GetMBRec(columnName, kColBlob, t, link, col) != 0 || OpenTable(t) == nullptr) return -201;
  // Records the blob's table in the module's GetBlob and sets its F_Memo flag before the storage
  // layer starts the read.
  vdb::GetBlob = t;
  SetFlag(t, F_Memo, true, false);
  const int32_t total = InitBlobGet(t, link);
  if (total >= 0) return total;
  // A negative start becomes ReadError, with BlobError as the last error and the blob file's name
  // as context.
  SetLastError(static_cast<uint16_t>(BlobError), BlobFileName(t));
  return CodeValue(ResultCode::ReadError);
}

int32_t TCursor::InitGetMemo(const std::string& columnName) {
  FNr t = 0;
  int32_t link = 0;
  uint16_t col = 0;
  const int16_t r = GetMBRec(columnName, kColMemo, t, link, col);
  // Unlike the blob path, a failed lookup returns its own code.
  if (r != 0) return r;
  // A block number outside the accepted range gives -1 before the memo file is touched.
  if (!((link >= 0 && link <= 8388607) || link == 2147483647)) return -1;
  const int32_t length = InitMemoGet(t, link);
  if (length >= 0) return length;
  SetLastError(static_cast<uint16_t>(MemoError), MemoFileName(t));
  return CodeValue(ResultCode::ReadError);
}

// In marked-records mode (1) the row count is the number of marks, otherwise the cursor's record
// count.
int32_t TCursor::GetRowCount() { return AccessMode == 1 ? Marks.Count() : GetRecordCount(); }

bool TCursor::IsEditingRecord(FNr fileNo, int32_t recNo) {
  // True only while an edit is open on this cursor for the same table and the same physical
  // record.
  return EditCount != 0 && TableNo == fileNo && GetPhysicalRecordNo() == recNo;
}

}  // namespace vdb
