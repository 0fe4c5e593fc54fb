// One bulk call of this process on one table: its journaled unit, ended on
// every way out, and the refusal of every other change of the table while
// it runs.
//
// A bulk call (deleting the marked records, replacing values, an import, a
// batch move, a restructuring's record copy, an index build or rebuild, a
// full-text build, an SQL UPDATE, DELETE or INSERT ... SELECT, the batch
// move component's transfer) changes many records of one table as one call.
// A BulkCall object lives on the stack of that call. Where the call runs as
// a journaled unit of the lock layer (TBulkUnit::kJournaled) the object owns
// the unit: End commits it, or rolls it back after Fail; an exception that
// leaves the call rolls the unit back before it passes on, so that the
// records, the record count, the indexes and the memo and blob chains are
// as before the call (the lock layer's roll-back, as after a failed write).
// Where a transaction of the caller already runs on the table, the call's
// changes are part of it and the caller ends it.
//
// While the call runs, code the call hands control to outside itself (a
// progress routine, a host callback: HostCallout) changes nothing on the
// table: the record layer's appends, replacements and deletions, the edit
// lock, the record-id draw and the memo and blob layers' chain writes ask
// BulkRefuses first and refuse with engine error kErrBulkCallRuns. So the
// unit's end or roll-back never takes a change that another cursor was told
// is made, nor gives back a chain that a record keeps; such a change can be
// made after the call. Changes made by code the call runs itself (a
// formula, a replacement list, the language) belong to the call. A bulk
// call started from such host code on the same table is refused at its
// start in the same way.
//
// The same host code neither tears down what a running call stands on: a
// table that a call handing control to host code uses (a bulk call's
// table, or one a TableUse names: a search's or a mark's, an export's, the
// source of a copy, an evaluation's) is not emptied, closed, deleted,
// renamed or restructured, nor an index of it deleted or rebuilt, nor a
// cursor on it freed, and a statement that runs is not freed or parsed
// again, until the host code has returned (HostHoldsTable,
// HostHoldsStatement; the storage routines that do so ask, and the engine
// API where a step of its own comes first). Code the running call starts
// itself is not host code: a call made from the host code, and what it
// tears down of its own, is judged by the calls that handed control to
// that host code alone. Host code is called through one guard,
// HostCallout, which also keeps what the running calls share with other
// cursors of their tables (below).
//
// All state is process-global and used from one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "engine/storage/Deklarat.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWareJournal.h"
#include "engine/storage/OpenTables.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// Engine error of a change refused while a bulk call runs on the table
// ("Locking error").
constexpr int16_t kErrBulkCallRuns = 110;

// Code outside the engine that the engine hands control to (a progress
// routine, a host function, a host object's member, a column callback)
// runs while one of these lives, made where the engine calls it. While it
// lives:
// - every bulk call running when it was made refuses the changes that code
//   makes to its table (BulkRefuses);
// - the tables of the calls running (every table a bulk call or a TableUse
//   names, and the tables of an evaluation in progress given as
//   `evaluation`) are held: they are not emptied, closed, deleted, renamed
//   or restructured, nor an index of theirs deleted or rebuilt
//   (HostHoldsTable, which the storage routines that do so ask);
// - what another cursor of those tables shares with the running call (the
//   table's position, access path, key, key range, link state, record
//   buffer and marks being walked; the current table and the multi-table
//   read) is kept and given back when the code returns or raises
//   (KeptTables), so that the code may read the tables through cursors of
//   its own without moving the call. It is kept in the room of a running
//   call (its bulk call's or use's, which lends it to one callout at a
//   time), so that code called once per record allocates nothing per
//   record to keep it.
// Nestable; lives on the stack of the call. CallHostCode runs code through
// one.
class HostCallout {
 public:
  explicit HostCallout(TableSet evaluation = 0);
  ~HostCallout();
  HostCallout(const HostCallout&) = delete;
  HostCallout& operator=(const HostCallout&) = delete;

  // The code returned. Raises EAssertionFailed when it left the save stack
  // changed (what it pushed is dropped first, so that the calls' own
  // brackets close as they opened): a save it did not restore, or a
  // restore of a save it did not make, would otherwise hand the running
  // call another state than its own.
  void Returned() {
    if (GetStackPosition() != stackPosition_) StackChanged();
  }
  // The code answered its caller with a failure. When a change or a
  // teardown it asked for was refused (the refusal it passes on), each bulk
  // call that handed it control fails as a whole: its unit is rolled back
  // at its end (BulkCall::End).
  void Failed();

  // Runs call() as the code: its result; an exception it raises, and the
  // one Returned raises, is counted (HostExceptions) and passes on.
  template <class Call>
  decltype(auto) Run(Call& call);

 private:
  friend bool HostHoldsTable(FNr t);

  // The tables host code made now is kept from: those of the calls that run
  // (their bulk calls and uses) and `evaluation`.
  static TableSet RunningTables(TableSet evaluation);
  // The room of a running call that serves no keeping now; null when none.
  static KeptTables::Room* FreeRoom();
  // Keeps `tables` (RunningTables).
  struct Kept {};
  HostCallout(TableSet tables, Kept);

  // The outcomes of the last operations of the layers below (the B-tree,
  // index, record, lock, link, memo and blob layers' globals) that the
  // running call may read after the code returns: theirs, not the code's.
  struct LayerResults {
    int16_t tree, index, dat, net, link, memo, blob;
    uint8_t indexResult;
    bool heap;
  };
  static LayerResults SaveResults();
  static void RestoreResults(const LayerResults& r);
  // Returned, once the save stack is found changed.
  [[noreturn]] void StackChanged();

  HostCallout* outer_;          // the callouts alive before this one
  TableSet held_;               // the base tables of the kept ones
  uint32_t refusals_;           // the refusals recorded before the code ran
  TStackPosition stackPosition_;  // the save stack's when the code started
  size_t stackDepth_;
  // Kept only while a call runs (a host function called from a bare
  // evaluation of the language has nothing to keep).
  std::optional<LayerResults> results_;
  std::optional<KeptTables> kept_;
  HostCodeRuns runs_;  // the calls the code makes are calls of its own
};

// The exceptions that have left host code called through CallHostCode so
// far. A routine that turns the exceptions of its own work into results (a
// source file that cannot be read) takes it before that work and lets an
// exception pass on when it has grown: an exception a host's callback
// raises passes back through the engine unchanged.
uint32_t HostExceptions();
// Counts an exception that leaves host code (for CallHostCode).
void CountHostException();

template <class Call>
decltype(auto) HostCallout::Run(Call& call) {
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      Returned();
    } else {
      decltype(auto) result = call();
      Returned();
      return result;
    }
  } catch (...) {
    CountHostException();
    throw;
  }
}

// Runs call() as host code (a HostCallout, HostCallout::Run): its result.
template <class Call>
decltype(auto) CallHostCode(Call&& call) {
  HostCallout host;
  return host.Run(call);
}

// Runs a host function or a host object's member (call() answers 0, or a
// failure that the evaluation passes on) as host code with `evaluation`,
// the tables of the evaluation that calls it: its answer. A failure is the
// code's failure (HostCallout::Failed).
template <class Call>
int16_t CallHostFunction(Call&& call, TableSet evaluation) {
  HostCallout host(evaluation);
  const int16_t answer = host.Run(call);
  if (answer != 0) host.Failed();
  return answer;
}

// Asks a progress routine (done, total) as host code (CallHostCode); its
// answer, 0 for a null routine. An exception it raises passes on. What the
// routine's own calls recorded as the last error (a call the guard refused)
// is the routine's: it cannot pass a refusal on, so the running call's last
// error is as before the routine ran.
inline int16_t CallProgress(int16_t (*progress)(int32_t done, int32_t total), int32_t done,
                            int32_t total) {
  if (progress == nullptr) return 0;
  const KeptLastError kept;
  return CallHostCode([&] { return progress(done, total); });
}

// How a bulk call runs.
enum class TBulkUnit : uint8_t {
  kNone,       // no unit of its own: refusal only (index builds, the source of a copy)
  kJournaled,  // one journaled unit with its writes held back (JournalUnit)
  // A journaled unit whose caller may end it while it handles an exception
  // (keeping the changes made before a failure): a record write that an
  // exception left half done is remembered, and the end rolls back instead.
  kJournaledEndedInHandlers,
};

class BulkCall {
 public:
  // Starts the bulk call on table t (a table over another's files: the one
  // whose files it shares). With a unit the caller holds t's write lock.
  BulkCall(FNr t, TBulkUnit unit);
  // Ends a unit that is still open: rolled back when an exception leaves
  // the call (or after Fail), else committed, as End.
  ~BulkCall() noexcept(false);
  BulkCall(const BulkCall&) = delete;
  BulkCall& operator=(const BulkCall&) = delete;

  // 0 when the call may run. kErrBulkCallRuns (recorded) when it was
  // started from host code inside another bulk call on the table; the I/O
  // error when its unit could not be started. The call must then change
  // nothing.
  int16_t StartError() const { return startError_; }
  // The call failed: the end rolls its unit back.
  void Fail();
  // Ends the unit (later calls do nothing): 0 when committed (or when the
  // call has no unit of its own), the commit's I/O error after a commit
  // that failed (which rolled the unit back), or the roll-back's after
  // Fail. Called while an exception leaves the call (from a guard), and
  // after a record write that an exception left half done, it rolls back.
  // After host code the call handed control to failed on a refusal
  // (HostCallout::Failed) it rolls back and gives kErrBulkCallRuns (the
  // roll-back's error when that failed).
  int16_t End();

  // True while the code running is host code that the call handed control
  // to (a HostCallout made while the call runs).
  bool RefusesNow() const { return callouts_ != 0; }

 private:
  friend class HostCallout;
  friend class RecordWrite;

  FNr table_ = 0;                // the table the call runs on
  TVdbRelation* rel_ = nullptr;  // where the call is registered (null: refused)
  BulkCall* outer_ = nullptr;    // the call registered there before
  BulkCall* nextLive_ = nullptr;  // the live calls of the process, newest first
  int callouts_ = 0;             // live HostCallouts made while the call runs
  int uncaught_ = 0;             // exceptions in flight when the call started
  int16_t startError_ = 0;
  bool watchesWrites_ = false;  // kJournaledEndedInHandlers
  bool torn_ = false;           // a record write was left half done
  bool hostRefused_ = false;    // host code it called failed on a refusal
  std::optional<JournalUnit> unit_;
  KeptTables::Room room_;  // lent to the callouts made while it runs
};

// A running engine call that may hand control to host code, and the tables
// (none: 0) and the statement handle (0: none) it uses, where no bulk call
// of its own names them. Lives on the stack of the call, made before the
// call first hands control to host code. Nestable.
class TableUse {
 public:
  explicit TableUse(FNr t, int32_t statement = 0);
  // The tables of `tables` (a condition's, a cursor's links) with t.
  TableUse(FNr t, TableSet tables);
  ~TableUse();
  TableUse(const TableUse&) = delete;
  TableUse& operator=(const TableUse&) = delete;

 private:
  friend class HostCallout;
  friend bool HostHoldsStatement(int32_t statement);

  TableSet tables_;
  int32_t statement_;
  int callouts_ = 0;  // live HostCallouts made while the call runs
  TableUse* next_;    // the live uses of the process, newest first
  KeptTables::Room room_;  // lent to the callouts made while it runs
};

// True when table t may not be emptied, closed, deleted, renamed or
// restructured now, nor an index of it deleted or rebuilt, nor a cursor on
// it freed: host code runs that a call using t (a bulk call on t, a
// TableUse naming t, an evaluation reading t; a table over another's files
// counts as that table) handed control to. The refusal is recorded as the
// last error (engine error kErrBulkCallRuns naming the table). The storage
// routines that do so ask (closing, emptying, deleting, index deletion and
// rebuilds), so that every route meets it.
bool HostHoldsTable(FNr t);
// HostHoldsTable for the open table whose data file is `path` (false when
// none is).
bool HostHoldsFile(const std::string& path);
// The same for statement handle `statement`: it may not be freed, parsed
// or prepared again while host code runs that its run handed control to.
bool HostHoldsStatement(int32_t statement);

namespace bulk_detail {
// Records the refusal of a change of rel (the last error); true.
bool Refuse(const TVdbRelation& rel);
// BulkRefuses for table t over another table's files.
bool RefusesOver(FNr t);
// True when d, the descriptor in table t's slot, uses its own files (most
// tables do): its own Bulk is the one that counts.
inline bool OwnFiles(const TVdbRelation& d, FNr t) { return d.Owner == 0 || d.Owner == t; }
}  // namespace bulk_detail

// True when a change of table t made now is refused: a bulk call of this
// process runs on t and the code running is host code it handed control
// to. The refusal is recorded as the last error (engine error
// kErrBulkCallRuns naming the table). Answered in line (every post and
// every record of a bulk call asks).
inline bool BulkRefuses(FNr t) {
  const TVdbRelation* d = TableInSlot(t);
  if (d == nullptr) return false;
  if (!bulk_detail::OwnFiles(*d, t)) return bulk_detail::RefusesOver(t);
  return d->Bulk != nullptr && d->Bulk->RefusesNow() && bulk_detail::Refuse(*d);
}

// One record write of table t by the record layer (an append, a
// replacement, a deletion) as the bulk call running on t sees it: Refused
// as BulkRefuses is (then nothing may be written), and with
// kJournaledEndedInHandlers an exception that leaves the write half done
// marks the call. Lives on the stack of the write, made before anything of
// it is done.
class RecordWrite {
 public:
  explicit RecordWrite(FNr t) {
    const TVdbRelation* d = TableInSlot(t);
    if (d == nullptr) return;
    if (!bulk_detail::OwnFiles(*d, t)) {
      WatchOver(t);
    } else if (d->Bulk != nullptr) {
      Watch(*d);
    }
  }
  ~RecordWrite() {
    if (watched_ != nullptr) MarkIfLeftByException();
  }
  RecordWrite(const RecordWrite&) = delete;
  RecordWrite& operator=(const RecordWrite&) = delete;

  bool Refused() const { return refused_; }

 private:
  // rel: the table whose files the write changes, with a bulk call.
  void Watch(const TVdbRelation& rel) {
    if (rel.Bulk->RefusesNow()) {
      refused_ = bulk_detail::Refuse(rel);
    } else if (rel.Bulk->watchesWrites_) {
      watched_ = rel.Bulk;
    }
  }
  void WatchOver(FNr t);
  void MarkIfLeftByException();

  BulkCall* watched_ = nullptr;
  bool refused_ = false;
};

}  // namespace vdb
