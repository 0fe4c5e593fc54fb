// The lock layer's transaction journal (".tra" beside the table's data
// file). While a transaction runs on a table, this station holds the table's
// write lock and, before the record writer overwrites a committed record,
// appends the record's stored bytes to the journal (the layout is in
// doc/file-formats.md: the record count at the start, then entries of a
// 4-byte data-file offset and the record image). A commit erases the
// journal; a roll-back writes the images back, newest first, restores the
// record count and has the indexes rebuilt and the record cache dropped.
// A journal left by a dead writer is rolled back by the station that removes
// it (the lock layer), or by the open of the table when it was removed while
// the table was being opened (RollBackPending).
//
// The unit owns each descriptor's Journal file while it writes or replays it
// (the file is closed between calls) and the per-table transaction state the
// descriptor has no field for. All state is process-global and used from one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb {

// Takes the write lock and creates the journal; result the I/O error.
// While a transaction runs on the table it does nothing and returns 0.
int16_t StartTransAktion(FNr t);
// Commits: erases the journal and releases the write lock; NetError after
// the release (0 without a running transaction).
int16_t EndTransAktion(FNr t);
// Writes the journal's images back (the journal stays); result the I/O
// error.
int16_t StartRollBack(FNr t);
// Rolls back and erases a journal that exists.
void CheckRollBack(FNr t);
// True while the roll-back of a dead writer's journal waits for table t's
// open to know the table (the writer was removed while t was logging in; the
// log-in then kept its read lock). CheckRollBack does the roll-back and
// clears it.
bool RollBackPending(FNr t);
// Aborts every transaction of this process.
void AutoRollBacks();
// Called by the record writer before it overwrites record recNo of table t:
// while a transaction runs and recNo is an existing record, appends the
// record's stored bytes to the journal. Result the I/O error (0 when nothing
// was to be done).
int16_t JournalRecord(FNr t, int32_t recNo);

// The journal's file name for table t (open).
std::string JournalName(FNr t);

// ---------------------------------------------------------------------------
// For the lock layer.

// Rolls the journal of t back without taking any lock: the caller holds the
// write lock, or holds the header lock after removing the dead writer.
// Result the I/O error; 0 when there is no journal.
int16_t ReplayJournal(FNr t);
// Table t's own pending mark (no Owner followed): set when a dead writer's
// journal waits for the open of t, cleared when t's shared files are freed.
void SetRollBackPending(FNr t, bool pending);
bool RollBackPendingAt(FNr t);

}  // namespace vdb
