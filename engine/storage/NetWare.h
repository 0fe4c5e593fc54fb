// The lock layer: sharing tables between processes. Each process is a
// station (a 32-bit station number and a user name). A station that opens a
// table shared logs in to the table's control file (".net", ".rnt" for a
// relation table), which holds the table-wide lock state in a 15-byte header
// and what each station holds in a 28-byte station slot. Every
// read-modify-write of the control file runs under the header lock, an
// operating-system byte-range lock on bytes 0..14. On top of it the layer
// keeps table read locks (shared), the table write lock (exclusive, with
// upgrade from a read lock), the two table flags F_Auto and F_Memo, record
// edit locks, the change counter through which stations notice each other's
// changes; the transaction journal (".tra") with its roll-back is the unit
// NetWareJournal, which this header includes for the layer's callers.
//
// Liveness: a logged-in station holds an operating-system lock on its own
// slot's 28 bytes for as long as it is logged in (the control file's
// descriptor stays pinned in the file layer meanwhile). A slot whose lock
// nobody holds belongs to a station that is gone; only such slots are taken
// over or purged, so a live station that is merely slow never loses a lock.
//
// Failing control files: a lock or flag whose header or slot cannot be
// written (or read) is not granted (NetError set, the header put back where
// that can be written); one given back is given up in this station all the
// same. What the file may then still show of this station's locks, flags
// or edit lock is put in step by its next lock, flag or edit lock on the
// table (a purge pass that repairs its slot and recounts the header), and
// every waiting station recounts a header that the live slots do not
// account for: no station waits for what a failed write left behind.
//
// All byte-range locks are open-file-description locks (F_OFD_SETLK): they
// belong to one descriptor, conflict between processes and between
// descriptors of one process, and are never dropped by closing another
// descriptor of the same file.
//
// The layer owns the control files, movement logs and journals it opens
// (through the descriptors' ControlFile, MoveLog and Journal) and the
// per-table lock state kept in the descriptors (TVdbRelation). All state is
// process-global and used from one thread at a time.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/BulkCall.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWareJournal.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Control file layout (little-endian, packed; see doc/file-formats.md).

constexpr int32_t kNetHeaderSize = 15;  // header at offset 0
constexpr int32_t kNetSlotSize = 28;    // slot k at 15 + 28 * k
constexpr int32_t kNetFirstSlot = 15;
constexpr size_t kNetSlotNameMax = 12;  // user name characters in a slot
// Waiting marks (operating-system locks only, past every slot): slot k's
// waiting mark is byte kNetWaitMarkBase + k, its urgent mark byte
// kNetWaitMarkBase + kNetWaitMarkSpan + k.
constexpr int64_t kNetWaitMarkBase = 0x100000;
constexpr int64_t kNetWaitMarkSpan = (0xFFFF - kNetFirstSlot) / kNetSlotSize + 1;
constexpr size_t kNetUserNameMax = 20;  // user name kept by InitNet

// Extensions of the control file and the movement log.
extern const std::string NetExt;   // ".net"
extern const std::string RNetExt;  // ".rnt" (relation tables)
extern const std::string MovExt;   // ".mov"
extern const std::string RMovExt;  // ".rmv" (relation tables)
// Extensions of the unit-moves mark, which goes with the movement log
// (UnitMovesName).
extern const std::string UnitMovesExt;   // ".mvu"
extern const std::string RUnitMovesExt;  // ".rmu" (relation tables)

// The table-wide flags; a flag's byte in the header is 12 + its ordinal.
enum Flags : uint8_t { F_NoFlag = 0, F_Auto = 1, F_Memo = 2 };

struct NetControlHeader {
  int32_t RecordCount = 0;    // record count as last published
  uint8_t IndexCount = 0;     // index count as last published (low byte)
  int8_t LockState = 0;       // 0 free; n > 0 read locks; -1 the write lock
  int32_t ChangeCounter = 0;  // +1 at every write-lock release; wraps
  uint8_t Users = 0;          // stations logged in
  uint8_t Waiters = 0;        // stations (or cursors) waiting for a lock
  int8_t WaitingWriters = 0;  // readers waiting to upgrade to the write lock
  uint8_t AutoHeld = 0;       // 1 while a station holds F_Auto
  uint8_t MemoHeld = 0;       // 1 while a station holds F_Memo
};

struct NetStationSlot {
  int32_t StationId = 0;       // owner's station number; 0 never used / cleared
  std::string UserName;        // at most kNetSlotNameMax characters
  uint8_t Active = 0;          // 1 while the owner is logged in
  uint8_t FlagHeld = 0;        // 0 none, 1 F_Auto, 2 F_Memo
  int8_t LockCount = 0;        // 1 read lock, -1 write lock, 0 none
  int32_t AliveCountdown = 0;  // refreshed by the owner, counted down by waiters
  int32_t EditRecord = 0;      // record under this station's edit lock; 0 none
};

// Field-by-field (de)serialisation of the two records.
void EncodeNetHeader(const NetControlHeader& h, uint8_t* out15);
NetControlHeader DecodeNetHeader(const uint8_t* in15);
void EncodeNetSlot(const NetStationSlot& s, uint8_t* out28);
NetStationSlot DecodeNetSlot(const uint8_t* in28);

// What ReadLockFile reports of one station slot.
struct TLockingStation {
  std::string UserName;  // up to 255 characters (a slot holds at most 12)
  int32_t StationId = 0;
  uint8_t Active = 0;
  bool HoldsAuto = false;
  bool HoldsMemo = false;
  int32_t LockCount = 0;
  int32_t AliveCountdown = 0;
  int32_t EditRecord = 0;
};

// A control file read without logging in. Stations[k - 1] is station entry
// k (entries are numbered from 1 in file order).
struct TLockingInfo {
  int32_t LockState = 0, ChangeCounter = 0, Users = 0, Waiters = 0, WaitingWriters = 0;
  uint8_t AutoHeld = 0, MemoHeld = 0;
  std::vector<TLockingStation> Stations;
};

// ---------------------------------------------------------------------------
// Module state.

extern int32_t Station;     // this process's station number; 0 until InitNet
extern std::string NetDrv;  // shared locations (entries separated by blanks, ',' or ';')
extern int16_t NetError;    // result of the module's last operation (below)
extern bool MustSend;       // heartbeats are sent only while set (true)
extern bool DoUpdate;       // lock takes notice other stations' changes (true)
extern bool OnLockMessage;  // a wait message is being shown

// NetError values besides the file layer's I/O errors.
constexpr int16_t kNetNoStation = 1;  // shared log-in without a station number
constexpr int16_t kNetDamaged = 2;    // a slot with Active > 1 or LockCount outside -1..1
constexpr int16_t kNetNoLocks = 6;    // the header lock was refused with ENOLCK
constexpr int16_t kNetTooManyStations = 9;  // every one of kNetMaxUsers stations is logged in
constexpr int16_t kNetPendingJournal = 10;  // a station without write rights met a dead
                                            // writer's change (JournalWaits)

// Stations that can be logged in to one table at a time (the header counts
// them in one byte).
constexpr uint8_t kNetMaxUsers = 255;

// Where a shared and an exclusive opener meet on the data file: one byte past
// the largest data file the engine writes.
constexpr int64_t kOpenLockByte = 0x7FFFFFFF;

// ---------------------------------------------------------------------------
// Hooks, each holding a harmless default from the start.

// Another station changed table t: (table, change counter, record count,
// index count). Must set the descriptor's LastChange to the counter; the
// default does only that.
using TUpdateFile = void (*)(FNr t, int32_t changeCounter, int32_t recordCount,
                             uint16_t indexCount);
// A progress routine (done, total); the result is not read.
using TNetProgress = int16_t (*)(int32_t done, int32_t total);
// Rebuilds every index of table t after a roll-back: 0, or the failure of an
// index that could not be rebuilt (the roll-back is then not done). The
// default does nothing and gives 0.
using TRegeneriere = int16_t (*)(FNr t, TNetProgress progress);
// Empties the record cache of table t; default does nothing.
using TNetwareClrCache = void (*)(FNr t);
// Shows / hides the wait message; defaults do nothing.
using TNetwareShowWait = void (*)(const std::string& message);
using TNetwareHideWait = void (*)();

// The writes of a transaction held back until its end (the record layer
// keeps index pages and the record count in memory while the transaction's
// write lock keeps every other station out of the table): kHold at its
// start, kWrite at the commit before the journal is emptied (the result the
// first failed write, and the transaction is rolled back instead), kDrop at
// a roll-back before the journal's images go back. Default: nothing is held,
// result 0.
enum class TTableWritesStep : uint8_t { kHold, kWrite, kDrop };
using TTableWrites = int16_t (*)(FNr t, TTableWritesStep step);

extern TUpdateFile UpdateFile;
extern TTableWrites TableWrites;
extern TRegeneriere Regeneriere;
extern TNetwareClrCache NetwareClrCache;
extern TNetwareShowWait NetwareShowWait;
extern TNetwareHideWait NetwareHideWait;

// Module start: no station, empty location lists, default hooks, clock base.
// After the language and before the index layer in the start order.
void StartNetWare();

// ---------------------------------------------------------------------------
// Stations and control files.

// Sets the station number, the user name (first 20 characters), the shared
// and read-only location lists and the private directory (LokalPfad; created
// when not empty, a failure ignored; '/' appended when missing).
void InitNet(int32_t station, const std::string& userName, const std::string& sharedList,
             const std::string& readOnlyList, const std::string& privateDir);
// The user name given to InitNet.
std::string NetID();
// A station number for a process that has none: the process id (low 22
// bits) with random bits above it; positive and never 0.
int32_t NewStationNumber();

// True when directory `dir` lies in `list`: the entry and dir are compared as
// normalised absolute paths on whole path components ("/data" matches
// "/data" and "/data/x", not "/database"), case-sensitively; an empty entry
// never matches; with allowAuto the entry "AUTO" matches everything. A list
// of one character is never searched.
bool PathInDirList(const std::string& dir, const std::string& list, bool allowAuto);
// Whether dir (a table's directory) is one of the read-only locations: a
// table there is opened for reading only.
bool InReadOnlyLocation(const std::string& dir);

// Decides shared / exclusive / read-only location for table t (its descriptor
// in slot t with Directory, FileName, OpenMode) and, when shared, logs this
// station in; NetError tells the outcome (0 success).
void LogIn(FNr t);
// Logs this station out of a shared table; the last station erases the
// control file and the movement log.
void LogOut(FNr t);
// Publishes the descriptor's record count and index count in the header.
// Result NetError: 0, or the control file's I/O error (nothing published).
int16_t FlushNet(FNr t);
// After a flush of table t (shared): the file layer gives its descriptors
// up, so that a client of a shared location that opens the files again sees
// the writes. While this station holds t's write lock that waits for the
// lock's release (no other station reads before it), so a run of writes
// under one lock keeps its descriptors.
void GiveUpHandlesAfterWrite(FNr t);
// Stations logged in, after purging stations that are gone; 0 without a
// control file or when the header cannot be locked.
uint8_t NetUsers(FNr t);
// Heartbeats: refresh the own slots of every shared table this process holds
// locked (rate-limited to one per two clock seconds) / with a long countdown.
void SendFiles();
// SendFiles for inner loops that call it by the million (key comparisons):
// goes on to SendFiles on every 16th call only.
void SendFilesFromLoop();
void SendLong();
// The heartbeat clock: milliseconds since module start in whole seconds,
// where a second lasts 1000 ms times the time scale (Deklarat's
// SetTimeScale).
int32_t NetMilliseconds();
// Lock status and one line per station into buffer (length + 1 bytes).
void GetMonitorInfo(FNr t, int16_t& users, int16_t& waiters, int16_t& lockState, char* buffer,
                    int16_t length);
// Reads a control file without logging in: the header and `count` slots.
// Result: the Users count; the negated I/O error when the file cannot be
// opened or holds fewer than `count` slots.
int32_t ReadLockFile(const std::string& name, TLockingInfo& info, int32_t count);

// Header lock (nestable per control file; only the outermost pair locks).
// Enter reads the header into NetHeader; false (NetError set) when the lock
// or the read failed, in which case the caller must not call Leave.
bool EnterNetHeader(FNr t);
void LeaveNetHeader(FNr t);
// The header as last read or about to be written.
extern NetControlHeader NetHeader;
// 28 bytes between `slot` and the file at `offset`; NetError := I/O result.
void ReadNetSlot(FNr t, uint16_t offset, NetStationSlot& slot);
void WriteNetSlot(FNr t, uint16_t offset, const NetStationSlot& slot);
void WriteNetHeader(FNr t);
// Counts down live lock holders and removes stations that are gone
// (reconciling the header with the slots, rolling back a dead writer's
// journal). A dead slot that shows the write lock while a live station holds
// it is cleared without a roll-back: its station was killed between the
// header write and the slot write of its release, after its change.
//
// A dead writer's lock is given up only after its journal is rolled back.
// Under the header lock, held throughout, the purge raises the change
// counter with the header still showing the write lock, replays the journal
// (records, count, index rebuild) and removes it, and only then clears the
// dead slot and the lock. A station killed meanwhile leaves the slot and the
// header showing the lock: readers and writers wait as for a live writer,
// and the next station's purge rolls the journal back again (a replay
// repeated gives the same table). A replay that fails gives the lock up all
// the same, the journal left for the next writer. A station that does not
// know the table yet cannot replay: its purge leaves the dead writer as it
// is, and at a log-in the opener takes the write lock over (its own slot
// shows it before the dead one is cleared) and keeps it, with a read lock
// inside it for the open, until the open has rolled the journal back
// (RollBackPending, CheckRollBack).
void PurgeDeadStations(FNr t);

// Exclusive opens exclude: table t's data file (open, its DataFile) is
// locked at kOpenLockByte, exclusively when the table is opened exclusively
// for writing, shared otherwise (shared tables, read-only opens, read-only
// locations). Call after LogIn and after opening the data file. Result 0;
// 130 ("The file is in use by another user", recorded with the file name)
// when a conflicting open holds the table; else the file layer's I/O error.
// The lock ends with DropOpenLock or when the data file is closed.
int16_t TakeOpenLock(FNr t);
void DropOpenLock(FNr t);

// Lock files of their own (the change lock of TableSwap): an exclusive lock
// on the first byte of f, which stays pinned while it is held; closing f
// releases both. 0; EAGAIN while another open file description holds it
// (with wait: waits until it is free instead); else the errno.
int LockOwnFile(LowFile& f, bool wait);
// True while f's descriptor still names the file at its path (nobody
// removed or replaced the name since f was opened); with alone, when that
// name is the file's only one.
bool StillAtPath(LowFile& f, bool alone = false);

// True when d, the descriptor in table t's slot, is a table of its own: not
// over another table's files (most tables are).
inline bool OwnsItsFiles(const TVdbRelation& d, FNr t) { return d.Owner == 0 || d.Owner == t; }
// NetBaseTable of a table over another's files: follows the Owners.
FNr BaseTableOver(FNr t);
// The table whose files t shares (follows the descriptors' Owner): t itself
// for a table of its own, answered inline, as most locks, reads and writes
// ask it.
inline FNr NetBaseTable(FNr t) {
  const TVdbRelation* d = TableInSlot(t);
  return d == nullptr || OwnsItsFiles(*d, t) ? t : BaseTableOver(t);
}

// ---------------------------------------------------------------------------
// Table and record locks.

// A table other stations share (d its descriptor): its locks go through the
// control file.
inline bool IsShared(const TVdbRelation& d) { return d.Shared && d.ControlFile != nullptr; }

// Most locks of one kind a descriptor counts; a deeper nesting is a fault.
constexpr uint16_t kMaxLockNesting = 1000;

// True when d, the descriptor in table t's slot, is a table of its own (not
// over another's files) that no other station shares: its locks then involve
// no other station and no control file.
inline bool OwnUnsharedTable(const TVdbRelation* d, FNr t) {
  return d != nullptr && OwnsItsFiles(*d, t) && !IsShared(*d);
}

// True for a lock of table t that the layer has nothing to do for: a table
// of its own that no other station shares (OwnUnsharedTable), its count of
// such locks within bounds. Taking or giving one back then only clears
// NetError. Inline, as every index operation and record read takes and
// gives back a lock, most often of such a table.
[[gnu::always_inline]] inline bool LockNeedsNothing(FNr t, bool isRead) {
  const TVdbRelation* d = TableInSlot(t);
  return OwnUnsharedTable(d, t) && (isRead ? d->ReadLocks : d->WriteLocks) <= kMaxLockNesting;
}
// The read or write lock of the table whose files t uses, counted and, for a
// shared table, taken in the control file (waiting while another station
// holds a conflicting one); and giving it back. The whole path, also where
// LockNeedsNothing holds.
void TakeTableLock(FNr t, bool isRead);
void GiveTableLock(FNr t, bool isRead);

[[gnu::always_inline]] inline void WaitRead(FNr t) {
  if (LockNeedsNothing(t, true)) NetError = 0;
  else TakeTableLock(t, true);
}
[[gnu::always_inline]] inline void WaitWrite(FNr t) {
  if (LockNeedsNothing(t, false)) NetError = 0;
  else TakeTableLock(t, false);
}
// After WaitWrite(t): true when the write lock is not held because the
// control file refused it (NetError says why). Nothing of the table may
// then be written: the caller gives the lock back (EndWrite) and fails.
inline bool WriteLockRefused(FNr t) {
  const TVdbRelation* d = TableInSlot(NetBaseTable(t));
  return d != nullptr && IsShared(*d) && d->WriteLocks == 0;
}
bool CheckRead(FNr t);
// The write-lock try of CheckWrite in full, also where OwnUnsharedTable holds.
bool TryTableWrite(FNr t);
// Tries table t's write lock once: true when it is held (counted) or t needs
// none, false when another station holds a lock or t is not open. A table
// that no other station shares is answered in line (NetError cleared), as
// each deletion and posted edit asks.
inline bool CheckWrite(FNr t) {
  if (OwnUnsharedTable(TableInSlot(t), t)) {
    NetError = 0;
    return true;
  }
  return TryTableWrite(t);
}
bool Check1Write(FNr t);
[[gnu::always_inline]] inline void EndRead(FNr t) {
  if (LockNeedsNothing(t, true)) NetError = 0;
  else GiveTableLock(t, true);
}
[[gnu::always_inline]] inline void EndWrite(FNr t) {
  if (LockNeedsNothing(t, false)) NetError = 0;
  else GiveTableLock(t, false);
}
void WaitReadFiles(TableSet s);
// WaitReadFiles for a short operation (a cursor's move and read, a key
// look-up). A set of one shared table, asked for while this station holds
// no other table lock, whose header shows no writer, nobody waiting and no
// change by another station, has its read lock held as the control file's
// header lock alone: no file write when it is taken or given back, and
// nothing written that another station could see differ. It is written as
// a counted read lock (and the header lock given back) before this station
// enters any header lock, and at a heartbeat check once it is older than a
// few milliseconds. EndReadFiles releases either kind.
void WaitReadFilesBriefly(TableSet s);
// The read lock of table t for a read that this station serves from what it
// holds in memory alone (records of its cache, its record count), reading
// no byte of the table's files. When the control file's header, seen through
// its mapped head without a system call, shows no writer and the change
// counter this station last took the table in at, the memory holds the
// table as every station's committed writes left it: the lock is then taken
// with no system call and nothing another station could see (true). False,
// holding nothing, when it cannot be (no mapped head, this station already
// holds a lock on the table, a writer holds it, another station changed it):
// the caller takes WaitReadFilesBriefly. EndRead / EndReadFiles release it.
// While it is held the record layer reads no file of the table (a fault).
bool WaitReadFromMemory(FNr t);
// True while table t's read lock is one served from memory.
bool ReadLockFromMemory(FNr t);
void WaitWriteFiles(TableSet s);
void EndReadFiles(TableSet s);
// True when no table of s shares its files with other stations: a read lock
// on them (WaitReadFiles, WaitReadFilesBriefly, EndReadFiles) then takes,
// writes and holds nothing and only sets NetError to 0, so a caller may skip
// the calls for the cost of that check. Inline: a cursor asks it on every
// record it reads or deletes, mostly for one table of its own.
inline bool ReadLocksHoldNothing(TableSet s) {
  for (TableSet m = s & (~TableSet{0} >> 1) & ~TableSet{1}; m != 0; m &= m - 1) {
    const FNr t = static_cast<FNr>(std::countr_zero(m));
    // The lock calls pass over tables above FilesOffen, as ForEachInSet does.
    if (t > FilesOffen || t > kMaxTables) break;
    const TVdbRelation* base = TableInSlot(NetBaseTable(t));
    if (base != nullptr && IsShared(*base)) return false;
  }
  return true;
}
void EndWriteFiles(TableSet s);
// Takes (on) or gives back (off) table flag F_Auto or F_Memo of the table
// whose files t uses, nested per flag; taking waits while another station
// holds it. True when done or nothing is to be done (t not shared). False,
// NetError set, when the control file cannot be read or written: a flag not
// taken is not counted (the caller must not go on as if it held it, nor
// give it back); one given back is given up all the same, and what the file
// still shows of it is cleared by this station's next flag or lock.
bool SetFlag(FNr t, Flags flag, bool on, bool bump);
// After a lock or flag of t that the control file kept from being taken or
// given back (NetError set): records engine error 2 ("Error while reading
// from file") when a read failed, else 3 ("Error while writing to file"),
// naming the control file; a station without write rights refused beside a
// dead writer's change (kNetPendingJournal), 131 naming the journal. Result:
// that engine error.
int16_t NoteNetFailure(FNr t);
bool MustUpdate(FNr t, int32_t& changeCounter, int32_t& recordCount, uint16_t& indexCount);
void CheckUpdate(FNr t);
// The edit-lock test and release of CheckEdit and EndEdit in full, also
// where OwnUnsharedTable holds.
bool TryRecordEdit(FNr t);
void EndRecordEdit(FNr t);
// True = refused: another station edits the table's current record, this
// station edits another record of the table, or a bulk call of this process
// runs on the table and host code it handed control to asks (BulkRefuses).
// A table that no other station shares has no edit locks: otherwise never
// refused, nothing taken (answered in line, as each deletion asks).
inline bool CheckEdit(FNr t) {
  return BulkRefuses(t) || (!OwnUnsharedTable(TableInSlot(t), t) && TryRecordEdit(t));
}
// Gives back the edit lock that CheckEdit took; NetError 0 unless the
// control file fails.
inline void EndEdit(FNr t) {
  if (OwnUnsharedTable(TableInSlot(t), t))
    NetError = 0;
  else
    EndRecordEdit(t);
}
// True when an edit-lock test of any record of t (CheckEdit, then EndEdit)
// would pass and leave nothing behind that another station could see: t is
// not shared, or this station holds no edit lock on it and is the only one
// logged in (the header's one-byte station count, read from its mapping
// without a lock: the look is where the test takes place). False when the
// header is not mapped.
bool EditTestNeedless(FNr t);
// Renumbers the edit locks of the other stations on record oldRecNo of t to
// newRecNo (a deletion moved the record).
void TestEdit(FNr t, int32_t oldRecNo, int32_t newRecNo);
// A deletion of this station (holding t's write lock): appends the entry
// {deleted, moved} to t's movement log and, when a record moved, renumbers
// the other stations' edit locks on it (TestEdit), both in one hold of the
// header lock. Every entry a station finds under the header lock has thus
// renumbered the edit locks held when it was written, and a station taking
// an edit lock before it has taken the entry in locks the record where the
// entries put it (TryRecordEdit). Result: the write's I/O error (0: written,
// and the log's read position moved past it).
int16_t LogRecordMove(FNr t, int32_t deleted, int32_t moved);
// The roll-back of this station's unit on t that wrote entries from byte
// `from` of t's movement log on: in one hold of the header lock, gives the
// other stations' edit locks back the numbers those entries took from them
// (newest entry first) and cuts the log back to `from`, so that no station
// applies a move the roll-back undid. Result the cut's I/O error (0 when
// there was nothing to take back).
int16_t TakeBackRecordMoves(FNr t, int64_t from);
// The roll-back of a unit on t whose writer died holding the write lock
// under change counter `counter` (called before the counter moves, under
// the header lock): when the unit's journal never committed and its
// unit-moves mark shows the counter, the entries the unit wrote leave the
// movement log and the edit locks they renumbered (this station's too) get
// their numbers back, as TakeBackRecordMoves does for a station's own
// unit. Result: the I/O error of the mark's read or of the cut.
int16_t TakeBackDeadUnitMoves(FNr t, int32_t counter);
struct LowFile;

// A station's log-in to a table taken off the table's descriptor, holding
// the table's write lock: the descriptor can then be closed (as a table
// that is not shared) while other stations stay out, until
// EndDetachedLogIn releases the write lock and logs out. Owns the control
// file and the movement log (closed by EndDetachedLogIn).
struct TDetachedLogIn {
  LowFile* ControlFile = nullptr;  // null: nothing was detached
  LowFile* MoveLog = nullptr;
  int32_t SlotOffset = 0;
};
// Detaches the log-in of shared table t, which holds the write lock (and no
// other station's lock can be held meanwhile); an empty result when t is
// not shared or holds no write lock.
TDetachedLogIn DetachLogIn(FNr t);
// Releases the detached write lock (raising the change counter) and logs
// out; the last station erases the control file and the movement log.
void EndDetachedLogIn(TDetachedLogIn& held);

void IncWaiters(FNr t);
void DecWaiters(FNr t);

// File names of a table's control file and movement log (the journal's:
// JournalName).
std::string ControlFileName(FNr t);
std::string MoveLogName(FNr t);
// The unit-moves mark of the table d describes: written before each unit's
// first movement-log entry, erased with the movement log.
std::string UnitMovesName(const TVdbRelation& d);

// Movement-log entry: record `Deleted` vanished, the record formerly numbered
// `Moved` took its number (Moved = Deleted when the last record was deleted).
struct ChangeFileEntry {
  int32_t Deleted = 0;
  int32_t Moved = 0;
  bool operator==(const ChangeFileEntry&) const = default;
};
constexpr int32_t kChangeFileEntrySize = 8;
void EncodeChangeFileEntry(const ChangeFileEntry& e, uint8_t* out8);
ChangeFileEntry DecodeChangeFileEntry(const uint8_t* in8);

}  // namespace vdb
