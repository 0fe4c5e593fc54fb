// The lock layer's transaction journal (".tra" beside the table's data
// file). While a transaction runs on a table, this station holds the table's
// write lock and, before the record writer first overwrites a committed
// record, appends the record's stored bytes to the journal (the layout is in
// doc/file-formats.md: the record count at the start, then entries of a
// 4-byte data-file offset and the record image). A commit empties the
// journal (the empty file stays: the next start opens it instead of
// creating one; an open, a close or a purge removes it); a roll-back writes the
// images back, newest first, restores the record count and has the indexes
// rebuilt and the record cache dropped; this station's roll-back also takes
// its unit's entries out of the movement log (TakeBackRecordMoves).
// A journal left by a dead writer is rolled back by the station that removes
// it (the lock layer), or by the open of the table when it was found while
// the table was being opened (RollBackPending); the dead writer's write lock
// stays taken until the journal is replayed.
//
// A change made outside a transaction runs as a unit of its own (JournalUnit):
// one post of the record layer, one SQL UPDATE or DELETE, one deletion of the
// marked records. The unit keeps the same journal as a transaction while it
// runs, so that a process killed inside it leaves the table as before the
// change once its journal is rolled back, and a write that fails inside it is
// undone by the same roll-back.
//
// The unit owns each descriptor's Journal file while it writes or replays it
// (open from the start of a transaction to its end, closed between them) and
// the per-table transaction state the descriptor has no field for. All
// state is process-global and used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb {

// Takes the write lock and creates the journal; result the I/O error (that
// of the control file when the lock is refused: nothing is started
// without it). While a transaction runs on the table it does nothing and
// returns 0. A transaction begun here goes with the running public call's
// failure (CallScope): rolled back and ended.
int16_t StartTransAktion(FNr t);
// Commits: writes what the transaction held back, empties or erases the
// journal and releases the write lock. The result is the commit's: 0 when
// the change is on disk (also without a running transaction), else the I/O
// error of a commit that failed, after which the transaction is rolled back
// and ended (the table is as before it).
int16_t CommitTransAktion(FNr t);
// CommitTransAktion's error, else NetError after the release.
int16_t EndTransAktion(FNr t);
// Writes the journal's images back (the journal stays); result the I/O
// error.
int16_t StartRollBack(FNr t);
// Rolls back and erases a journal that exists, and gives up the write lock
// that the log-in took over for it (RollBackPending).
void CheckRollBack(FNr t);
// True while the roll-back of a dead writer's journal waits for table t's
// open to know the table: t's log-in found the writer dead and took its
// write lock over (with a read lock inside it, for the open), so that no
// station reads or writes the table before the journal is replayed.
// CheckRollBack does the roll-back and gives the write lock up.
bool RollBackPending(FNr t);
// An open that fails before it knows the table: gives up the write lock
// that the log-in took over for the roll-back (nothing when none is held);
// the journal stays for the next writer, as a journal whose replay failed.
void EndRollBackLock(FNr t);
// Aborts every transaction of this process.
void AutoRollBacks();
// Called by the record writer before it overwrites record recNo of table t:
// while a transaction runs and recNo is an existing record, appends the
// record's stored bytes to the journal, unless the transaction journaled it
// already (its first image is what a roll-back restores). Result the I/O
// error (0 when nothing was to be done); once a gathered write of the
// journal failed (its images lost), a write error for every record, so that
// none of the records those images protect reaches the file.
// known: where the record's bytes, as the data file holds them, lie in
// memory when the caller knows them without reading the file (nullptr:
// they are read from the file).
int16_t JournalRecord(FNr t, int32_t recNo, const uint8_t* known = nullptr);

// The journal's file name for table t (open).
std::string JournalName(FNr t);

// Rolls table t's running transaction back and ends it (the write lock
// taken at its start is released). A journal that could not be replayed
// stays on disk, for the next station that opens the table or purges this
// one. Result the roll-back's I/O error; 0 without a running transaction.
int16_t AbortTransAktion(FNr t);

// Deletes table t's journal when it is empty (what commits leave behind) and
// no transaction runs on t; the caller holds t's write lock. IO_Error stays.
void DropEmptyJournal(FNr t);

// One change outside a transaction, journaled as a transaction of its own.
// The constructor starts the journal on table t (the caller holds the write
// lock, or it is taken here) unless a transaction or another unit already
// runs on it, or the table keeps its rows in its primary index (which the
// journal cannot restore); End commits it, or rolls it back after Fail. The
// destructor ends a unit that is still open: an exception leaving the
// unit's scope rolls it back (the change it cut off may be half made). A
// read, open or write of the file layer that failed while the unit ran, or
// before it inside the call from outside that opened it (TransferCall),
// fails it too, whatever the change made of that failure: a change that
// read less than was there (a record, a key, a memo, a row of its source)
// is not committed as the change asked for. Not copyable; lives on the
// stack of the routine that makes the change.
class JournalUnit {
 public:
  // holdWrites: a run of many changes under one write lock (a bulk call);
  // the record layer holds the table's index pages and count back until the
  // unit ends (a transaction always does).
  explicit JournalUnit(FNr t, bool holdWrites = false);
  ~JournalUnit() noexcept(false);
  JournalUnit(const JournalUnit&) = delete;
  JournalUnit& operator=(const JournalUnit&) = delete;

  // The I/O error that kept the journal from starting (0: it runs, or no
  // journal of its own was needed). The change must then write nothing.
  int16_t StartError() const { return startError_; }
  // The change failed: the unit's end rolls it back.
  void Fail() { failed_ = true; }
  // Ends the unit (later calls do nothing): the commit's result, or the
  // roll-back's after Fail; after a transfer that failed while the unit
  // ran, the roll-back's error or else that transfer's (kIoReadError for a
  // read or an open, kIoWriteError for a write).
  int16_t End();

 private:
  FNr t_;
  bool own_ = false;  // this unit started the journal
  bool failed_ = false;
  int16_t startError_ = 0;
  int uncaught_ = 0;           // exceptions in flight when the unit started
  uint64_t transfers_ = 0;     // FailedTransfers when the unit's call started
  uint32_t mark_ = 0;          // the unit's mark inside a transaction (0: none)
  bool onCallMark_ = false;    // mark_ is its call's, set as the unit started
};

// ---------------------------------------------------------------------------
// For the lock layer.

// Rolls the journal of t back without taking any lock: the caller holds the
// write lock, or holds the header lock while the dead writer's slot still
// shows the write lock. Replaying a journal again, after a replay that was
// cut off, gives the same table (the images, the count, the index rebuild).
// Result the I/O error; 0 when there is no journal. countRestored (when
// given) tells whether the journal's record count was put back into the
// descriptor and the data file: only then is there a count to publish. A
// journal without one (none, or emptied by a commit) leaves the count its
// writer published, which a station that took the table in earlier does
// not know.
int16_t ReplayJournal(FNr t, bool* countRestored = nullptr);
// Table t's own pending mark (no Owner followed): set when a dead writer's
// journal waits for the open of t, cleared when t's shared files are freed.
void SetRollBackPending(FNr t, bool pending);
// Called by the movement log's writer before it appends an entry at byte
// logEnd of t's log: the running unit's first entry's offset is where the
// unit's roll-back cuts the log back to (TakeBackRecordMoves). Nothing
// outside a unit or transaction. True when the entry is the running unit's
// first.
bool NoteUnitRecordMove(FNr t, int64_t logEnd);
bool RollBackPendingAt(FNr t);
// True when t's journal on disk holds a unit that never committed (its
// starting count at least; a commit empties or removes the journal); false
// when it is empty, gone or cannot be read.
bool JournalHoldsUnit(FNr t);
// True when t's journal is on disk and is not known to be empty (it holds
// something, or cannot be read): a station without write rights can neither
// judge nor replay it, and leaves it for one that may write.
bool JournalWaits(FNr t);
// A roll-back of this station on table t (no Owner followed) that failed,
// its journal left on disk, is owed until it is made: SettleOwedRollBack
// makes it under the write lock (nothing when none is owed, or while a
// change runs on t) and keeps it owed when it fails again; its result is
// that roll-back's I/O error (0: none owed, or made). The lock layer calls
// it before each lock of the table that goes to the control file, and the
// start of a change before the change (which a roll-back that fails again
// does not start).
// ForgetOwedRollBack: when t's shared files are freed (the next writer or
// open rolls the journal back).
bool RollBackOwedAt(FNr t);
int16_t SettleOwedRollBack(FNr t);
void ForgetOwedRollBack(FNr t);

}  // namespace vdb
