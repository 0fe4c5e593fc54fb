#include "engine/storage/NetWare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "engine/storage/CallScope.h"
#include "engine/storage/Coding.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

const std::string NetExt = ".net";
const std::string RNetExt = ".rnt";
const std::string MovExt = ".mov";
const std::string RMovExt = ".rmv";
const std::string UnitMovesExt = ".mvu";
const std::string RUnitMovesExt = ".rmu";

int32_t Station = 0;
std::string NetDrv;
int16_t NetError = 0;
bool MustSend = true;
bool DoUpdate = true;
bool OnLockMessage = false;
NetControlHeader NetHeader;

namespace {

std::string GetCD;      // read-only locations
int16_t SendError = 0;  // cleared by each heartbeat
bool Warnung = false;   // heartbeats sleep 10 ms while others wait (false)

void DefaultUpdateFile(FNr t, int32_t changeCounter, int32_t, uint16_t) {
  if (t >= 1 && t <= kMaxTables && DF[t] != nullptr) DF[t]->LastChange = changeCounter;
}
int16_t DefaultRegeneriere(FNr, TNetProgress) { return 0; }
int16_t DefaultTableWrites(FNr, TTableWritesStep) { return 0; }
void DefaultClrCache(FNr) {}
void DefaultShowWait(const std::string&) {}
void DefaultHideWait() {}

}  // namespace

TUpdateFile UpdateFile = DefaultUpdateFile;
TTableWrites TableWrites = DefaultTableWrites;
TRegeneriere Regeneriere = DefaultRegeneriere;
TNetwareClrCache NetwareClrCache = DefaultClrCache;
TNetwareShowWait NetwareShowWait = DefaultShowWait;
TNetwareHideWait NetwareHideWait = DefaultHideWait;

namespace {

// Delays, milliseconds before the time scale.
constexpr int32_t kBackoffBase = 200;  // lock back-off: 200..699
constexpr int32_t kBackoffSpread = 500;
constexpr int32_t kPurgeExtraWait = 500;  // after a purge pass while waiting
// Waiting longer than this (milliseconds before the time scale) counts as a
// long wait: full back-offs, purge passes and the wait message.
constexpr int32_t kLongWaitMs = 4500;
constexpr int kUrgentAfterRounds = 4;  // wait rounds before a waiter turns urgent
constexpr int kLogInRetries = 100;        // control file replaced meanwhile
constexpr int64_t kNetLastSlot = 0xFFFF;  // slot positions are 16-bit

std::string userName_;
std::chrono::steady_clock::time_point clockBase_ = std::chrono::steady_clock::now();
int32_t lastSend_ = 0;

// Heartbeat screening. SendFiles runs on every index key comparison and
// almost never finds a heartbeat due; that answer must not cost a precise
// clock read. dueNs_ is a CLOCK_MONOTONIC time (ns) before which the precise
// test cannot pass: the start of the second clock second after the last
// heartbeat, put screenMarginNs_ early. The coarse monotonic clock never runs
// ahead of the precise one and lags it by about one tick at most, so a coarse
// reading more than the margin before dueNs_ proves that no heartbeat is due.
// Every kPreciseEvery-th call takes the precise test anyway, and the time
// scale the deadline was computed with is re-checked on every call.
constexpr uint32_t kPreciseEvery = 1024;
// Inner loops (each index key comparison, each key of a sort) look at the
// clock on every kClockEvery-th call only (SendFilesFromLoop): a few dozen
// comparisons take well under a microsecond, so the heartbeat and the
// counting of an old header read lock come that much later at most.
constexpr uint32_t kClockEvery = 16;
int64_t baseNs_ = 0;          // CLOCK_MONOTONIC at module start (same instant as clockBase_)
int64_t dueNs_ = 0;           // 0: no deadline known, test precisely
double dueScale_ = -1.0;      // time scale dueNs_ was computed with
int64_t screenMarginNs_ = 0;  // 0: no usable coarse clock, always test precisely
uint32_t screenedCalls_ = 0;

int64_t ClockNs(clockid_t id) {
  timespec ts{};
  if (::clock_gettime(id, &ts) != 0) return -1;
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sets the clock bases and the screening margin (module start).
void StartHeartbeatClock() {
  clockBase_ = std::chrono::steady_clock::now();
  baseNs_ = ClockNs(CLOCK_MONOTONIC);
  lastSend_ = 0;
  dueNs_ = 0;
  dueScale_ = -1.0;
  screenedCalls_ = 0;
  screenMarginNs_ = 0;
#ifdef CLOCK_MONOTONIC_COARSE
  timespec res{};
  if (baseNs_ >= 0 && ::clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && res.tv_sec == 0 &&
      res.tv_nsec <= 100000000 && ClockNs(CLOCK_MONOTONIC_COARSE) >= 0)
    screenMarginNs_ = 2 * static_cast<int64_t>(res.tv_nsec) + 5000000;  // two ticks + 5 ms
#endif
}

// Recomputes dueNs_ from lastSend_ and the current time scale.
void ComputeHeartbeatDue() {
  dueScale_ = GetTimeScale();
  if (screenMarginNs_ == 0) {
    dueNs_ = 0;
    return;
  }
  // Due once the clock shows lastSend_ + 2000: (lastSend_ / 1000 + 2) clock
  // seconds of 1e9 * scale ns each after the base.
  const double scale = std::max(dueScale_, 1e-6);
  const double secondsDue = static_cast<double>(lastSend_ / 1000) + 2.0;
  const double ns = secondsDue * 1e9 * scale - static_cast<double>(screenMarginNs_);
  dueNs_ = ns <= 0 ? 0 : baseNs_ + static_cast<int64_t>(std::min(ns, 4.0e18));
}

// True when the cheap test proves that no heartbeat is due yet.
bool HeartbeatSurelyNotDue() {
#ifdef CLOCK_MONOTONIC_COARSE
  if (dueNs_ == 0 || GetTimeScale() != dueScale_ || ++screenedCalls_ >= kPreciseEvery) {
    screenedCalls_ = 0;
    return false;
  }
  const int64_t coarse = ClockNs(CLOCK_MONOTONIC_COARSE);
  return coarse >= 0 && coarse < dueNs_;
#else
  return false;
#endif
}
std::mt19937 rng_{std::random_device{}()};
// Wait-shown mark: set after the display hook returned; absorbs re-entrant
// lock requests until the outermost waiting attempt ends.
bool waitShown_ = false;
// Last station seen holding a lock by a purge pass (for the wait message).
std::string blockerName_;
int32_t blockerCountdown_ = 0;

// Per-table state of this layer that the descriptor has no field for.
struct TNetTableLocks {
  bool SlotLocked = false;          // the own slot's bytes are locked; ControlFile pinned
  LowFile* OpenLockFile = nullptr;  // data file holding kOpenLockByte (pinned)
  // The table's read lock is held as the header lock alone (see
  // WaitReadFilesBriefly), since HeaderReadSinceNs (CLOCK_MONOTONIC_COARSE).
  bool HeaderReadLock = false;
  int64_t HeaderReadSinceNs = 0;
  // The table's read lock is served from memory (WaitReadFromMemory): it
  // holds nothing in the control file.
  bool MemoryReadLock = false;
  // The table was written under the write lock still held: the descriptors
  // are given up when it is released (GiveUpHandlesAfterWrite).
  bool HandlesOwed = false;
  // A write (or the read before it) of this station's slot or of the header
  // failed since this station last put them in step with what it holds: the
  // file may show a lock, a flag or an edit lock that this station gave up
  // or never got. Its next lock, flag or edit lock on the table takes the
  // full path and repairs its slot and recounts the header first (a purge
  // pass), so that it never waits for what it left itself; the process's
  // next call does the same at the latest (MarkUnsettled).
  bool Unsettled = false;
  // Locks refused because the control file failed whose release (made by
  // the caller's guard all the same) is still to come.
  uint16_t Refused = 0;
};
std::array<TNetTableLocks, kMaxTables + 1> tableLocks_{};

void SettleOwedTables();

// A failed read or write of t's control file left it out of step with what
// this station holds (see Unsettled): its next lock on t puts it in step,
// and the process's next call at the latest (SettleOwedTables), so that no
// other station waits for a lock this one gave up while it makes no call
// on t.
void MarkUnsettled(FNr t) {
  tableLocks_[t].Unsettled = true;
  CallScope::AtNextCall(&SettleOwedTables);
}

int32_t RandomBelow(int32_t n) {
  return static_cast<int32_t>(std::uniform_int_distribution<int32_t>(0, n - 1)(rng_));
}

int32_t NetBackoff() { return kBackoffBase + RandomBelow(kBackoffSpread); }

TVdbRelation* Desc(FNr t) { return TableInSlot(t); }

bool IsShared(FNr t) {
  const TVdbRelation* d = Desc(t);
  return d != nullptr && IsShared(*d);
}

int32_t WrapAdd(int32_t v, int32_t d) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
}

// Byte-range lock through an open-file-description lock. type F_RDLCK,
// F_WRLCK or F_UNLCK; with wait, waits until the range can be locked, else
// never blocks. Returns 0 or the errno.
int OfdLock(int fd, short type, int64_t start, int64_t len, bool wait = false) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;
  if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
  return errno;
}

// True when some other open file description holds a lock that conflicts
// with a write lock on the range; true as well when the test itself fails,
// so that nothing is taken over on a doubt.
bool RangeHeldElsewhere(int fd, int64_t start, int64_t len) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

bool IsRelationTable(const TVdbRelation& d) { return d.IsRelTable || TestExt(d.FileName, RelExt); }

std::string TableFileName(const TVdbRelation& d, const std::string& ext) {
  std::string result;
  MakeFileName(d.Directory, d.FileName, ext, result);
  return result;
}

// Frees the control file and movement log of t (closing them releases every
// lock on them and their pins).
// Closes and frees one of the layer's files (null: nothing).
void FreeLowFile(LowFile*& f) {
  if (f == nullptr) return;
  CloseLowFile(*f);
  delete f;
  f = nullptr;
}

void FreeNetFiles(TVdbRelation& d, FNr t) {
  FreeLowFile(d.ControlFile);
  FreeLowFile(d.MoveLog);
  tableLocks_[t].SlotLocked = false;
  tableLocks_[t].HeaderReadLock = false;
  tableLocks_[t].MemoryReadLock = false;
  tableLocks_[t].Unsettled = false;
  tableLocks_[t].Refused = 0;
  SetRollBackPending(t, false);
  ForgetOwedRollBack(t);
  d.Shared = false;
}

// Opens an existing file, or creates it (never truncating: another station
// may have created it a moment ago), with mode 2 and the control-file
// rights; created tells whether this call made it. Result the I/O error.
int16_t OpenOrCreate(LowFile& f, const std::string& name, bool& created) {
  created = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ResetLowFile(f, name, kModeReadWrite);
    if (IO_Error == 0) return 0;
    CreateNewLowFile(f, name, kModeReadWrite, kControlFileRights);
    if (IO_Error == 0) {
      created = true;
      return 0;
    }
    if (IO_Error != kIoFileExists) break;
  }
  ResetLowFile(f, name, kModeReadWrite);
  return IO_Error;
}


// The descriptor still names the file at its path (no log-out of the last
// station erased it between our open and our header lock).
bool SameFileAtPath(LowFile& f) {
  int fd = LowFileHandle(f);
  if (fd < 0) return false;
  struct stat a {
  }, b{};
  if (::fstat(fd, &a) != 0 || ::stat(f.F.Name.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_nlink > 0;
}

bool LockHeaderBytes(LowFile& f);
bool UnlockHeaderBytes(LowFile& f);

// A log-in that fails before it is counted takes back the control file and
// the movement log it created while no station has used them: under the
// header lock (a station that opened the file meanwhile finds it gone when
// it gets the lock, and starts over, as after the last station's log-out),
// when the file still is the one at its name and counts no station but
// this one (own: 1 when the log-in's count reached the file). A file that
// cannot be judged stays.
void EraseUnusedNetFiles(TVdbRelation& d, bool controlMade, bool logMade, uint8_t own = 0) {
  const bool ownLog = logMade && d.MoveLog != nullptr && d.MoveLog->IsOpen;
  if (!controlMade || d.ControlFile == nullptr || !d.ControlFile->IsOpen) {
    // A movement log made beside a control file that is no file (a FIFO, a
    // directory): no station logs in there, so none uses the log.
    struct stat st {};
    if (ownLog && d.ControlFile != nullptr && ::stat(d.ControlFile->F.Name.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode) && SameFileAtPath(*d.MoveLog))
      (void)DelFile(d.MoveLog->F.Name);
    return;
  }
  LowFile& f = *d.ControlFile;
  const int16_t kept = NetError;
  if (!LockHeaderBytes(f)) {
    NetError = kept;
    return;
  }
  // No other station is counted in it: its header is not there yet, or
  // shows none (the last log-out erases such a file under the same lock).
  int64_t size = 0;
  uint8_t head[kNetHeaderSize] = {};
  const bool unused =
      SameFileAtPath(f) && SizeOfFile(f, size).Ok() &&
      (size < kNetHeaderSize || (ReadAt(f, 0, kNetHeaderSize, head, 0).Ok() &&
                                 DecodeNetHeader(head).Users <= own));
  if (unused) {
    if (ownLog) (void)DelFile(d.MoveLog->F.Name);
    (void)DelFile(f.F.Name);
  }
  (void)UnlockHeaderBytes(f);
  NetError = kept;
}

int64_t ControlFileSize(FNr t) { return LowFileSize(*DF[t]->ControlFile); }

// Writes the own slot: keeps what `slot` holds, sets the owner fields, the
// lock count and a fresh countdown (Users x 10).
void UpdateOwnSlot(FNr t, NetStationSlot& slot, int8_t lockCount, bool clearEdit) {
  slot.StationId = Station;
  slot.UserName = userName_.substr(0, kNetSlotNameMax);
  slot.LockCount = lockCount;
  slot.AliveCountdown = static_cast<int32_t>(NetHeader.Users) * 10;
  slot.Active = 1;
  if (clearEdit) slot.EditRecord = 0;
  WriteNetSlot(t, static_cast<uint16_t>(DF[t]->SlotOffset), slot);
}

void ReadOwnSlot(FNr t, NetStationSlot& slot) {
  ReadNetSlot(t, static_cast<uint16_t>(DF[t]->SlotOffset), slot);
}

// The lock count that this station's slot of t shows for the locks it holds
// (read locks served from memory or under the header lock show none).
int8_t OwnLockCount(FNr t, const TVdbRelation& d) {
  if (d.WriteLocks > 0) return -1;
  if (d.ReadLocks > 0 && !tableLocks_[t].MemoryReadLock && !tableLocks_[t].HeaderReadLock) return 1;
  return 0;
}

// The flag this station's slot of t shows for the flags it holds (d its
// descriptor): a slot shows one, the memo flag while that one is held.
uint8_t OwnFlag(const TVdbRelation& d) {
  return d.MemoDepth > 0 ? F_Memo : (d.AutoDepth > 0 ? F_Auto : F_NoFlag);
}

// True when this station's slot of t (read into slot) is not what this
// station wrote there: another station's number, a lock, a flag or an edit
// lock it does not hold (or none where it holds a flag). Nobody else writes
// a slot whose bytes its owner holds, so only a damaged file or a write of
// this station that failed shows that; waiting on it would never end.
bool OwnSlotDamaged(FNr t, const TVdbRelation& d, const NetStationSlot& slot) {
  if (slot.Active == 0) return false;
  const bool flagShown = slot.FlagHeld == F_Memo   ? d.MemoDepth > 0
                         : slot.FlagHeld == F_Auto ? d.AutoDepth > 0
                                                   : slot.FlagHeld == F_NoFlag && OwnFlag(d) == F_NoFlag;
  return slot.StationId != Station || slot.LockCount != OwnLockCount(t, d) || !flagShown ||
         (slot.EditRecord != 0 && d.EditDepth == 0);
}

uint8_t& FlagByte(NetControlHeader& h, Flags flag) {
  return flag == F_Auto ? h.AutoHeld : h.MemoHeld;
}

std::string CountdownText(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5d", static_cast<int>(n));
  return buf;
}

// Normalised absolute form of a path without a trailing '/' ("/" stays).
std::string NormalisePath(const std::string& p) {
  std::string full;
  FExpand(p, full);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

bool IsListSeparator(char c) { return c == ' ' || c == ',' || c == ';'; }

void ShowLockWait(FNr t) {
  std::string msg = DF[t]->FileName + " ist momentan gesperrt.\r\nSperre durch " + blockerName_ +
                    " (" + std::to_string(blockerCountdown_).substr(0, 10) +
                    ").\r\nBitte warten...";
  if (msg.size() > kShortStringMax) msg.resize(kShortStringMax);
  OnLockMessage = true;
  NetwareShowWait(msg);
  waitShown_ = true;
}

// Releases the header lock and makes sure no wait follows while an outer
// caller still holds it (a wait there would block every other station).
void LeaveBeforeWait(FNr t) {
  LeaveNetHeader(t);
  Check(DF[t]->ControlFile == nullptr || DF[t]->ControlFile->LockDepth == 0,
        "lock wait while the header lock is held");
}

// What a purge pass finds the logged-in slots to hold (a slot that is not
// logged in holds nothing, whatever a cleared or never used slot still
// shows).
struct TSlotTally {
  int32_t Active = 0, Readers = 0, Writers = 0, AutoHolders = 0, MemoHolders = 0;
  // Counts slot in (sign 1) or out again (sign -1).
  void Count(const NetStationSlot& slot, int32_t sign) {
    Active += sign;
    if (slot.LockCount < 0) Writers += sign;
    if (slot.LockCount > 0) Readers += sign;
    if (slot.FlagHeld == F_Auto) AutoHolders += sign;
    if (slot.FlagHeld == F_Memo) MemoHolders += sign;
  }
};

// The header with its counts set to what the live slots of tally hold: the
// stations logged in; the lock state (-1 while a slot holds the write lock,
// else the number of read locks); the readers waiting to upgrade, which are
// among the readers; the flags, held only while a logged-in slot holds
// them. A write lock that no slot holds any more (a station that died or
// whose release could not be written after its change) goes with the change
// counter raised, as a release raises it: every station takes the table in
// afresh. A header whose counts no live station accounts for (a station that
// died between writes or whose write failed, a damaged file) would
// otherwise keep every waiter waiting.
NetControlHeader ReconciledHeader(const NetControlHeader& header, const TSlotTally& tally) {
  NetControlHeader h = header;
  h.Users = static_cast<uint8_t>(std::min<int32_t>(tally.Active, kNetMaxUsers));
  if (tally.Active < 2) {
    h.Waiters = 0;
    h.WaitingWriters = 0;
  }
  h.LockState = static_cast<int8_t>(tally.Writers > 0 ? -1
                                                     : std::min<int32_t>(tally.Readers, INT8_MAX));
  if (h.WaitingWriters < 0) h.WaitingWriters = 0;
  if (h.WaitingWriters > tally.Readers)
    h.WaitingWriters = static_cast<int8_t>(std::min(tally.Readers, 127));
  if (tally.AutoHolders == 0) h.AutoHeld = 0;
  if (tally.MemoHolders == 0) h.MemoHeld = 0;
  if (header.LockState < 0 && tally.Writers == 0) h.ChangeCounter = WrapAdd(h.ChangeCounter, 1);
  return h;
}

bool SameHeader(const NetControlHeader& a, const NetControlHeader& b) {
  uint8_t x[kNetHeaderSize], y[kNetHeaderSize];
  EncodeNetHeader(a, x);
  EncodeNetHeader(b, y);
  return std::memcmp(x, y, kNetHeaderSize) == 0;
}

// Writes the header as the live slots of tally account for it (called
// under the header lock after a purge pass; see ReconciledHeader).
void ReconcileNetHeader(FNr t, const TSlotTally& tally) {
  const NetControlHeader h = ReconciledHeader(NetHeader, tally);
  if (SameHeader(h, NetHeader)) return;
  NetHeader = h;
  WriteNetHeader(t);
}

// Puts this station's slot of t (read into slot) back in step with what it
// holds (OwnSlotDamaged); d is t's descriptor.
void RepairOwnSlot(FNr t, const TVdbRelation& d, NetStationSlot& slot) {
  slot.FlagHeld = OwnFlag(d);
  if (d.EditDepth == 0) slot.EditRecord = 0;
  UpdateOwnSlot(t, slot, OwnLockCount(t, d), false);
}

// Removes the slot at off of a station that is gone (under the header
// lock): its log-in, its flag and, with countLock, its lock leave the
// header first, then the slot is cleared (it keeps the station number, by
// which a later run of the station finds it).
void ClearGoneSlot(FNr t, int64_t off, NetStationSlot& slot, bool countLock) {
  if (countLock && slot.LockCount != 0) {
    NetHeader.LockState = static_cast<int8_t>(NetHeader.LockState - slot.LockCount);
    if (NetHeader.Waiters > 0) NetHeader.Waiters = static_cast<uint8_t>(NetHeader.Waiters - 1);
  }
  NetHeader.Users = static_cast<uint8_t>(NetHeader.Users > 0 ? NetHeader.Users - 1 : 0);
  if (slot.FlagHeld == F_Auto || slot.FlagHeld == F_Memo)
    FlagByte(NetHeader, static_cast<Flags>(slot.FlagHeld)) = 0;
  WriteNetHeader(t);
  slot.LockCount = 0;
  slot.Active = 0;
  slot.FlagHeld = 0;
  slot.EditRecord = 0;
  WriteNetSlot(t, static_cast<uint16_t>(off), slot);
}

// The roll-back of the journal of dead writers, whose slots (at `slots`)
// still show the write lock, as does the header: called under the header
// lock by a purge pass, whose tally counts them in. The moves the dead
// unit logged are taken back first (TakeBackDeadUnitMoves, while the
// change counter still shows the unit); then the counter is raised, so
// that every station, this one included, takes the table in afresh at its
// next lock; then the journal is replayed (records, count, index rebuild)
// and removed; only then are the slots cleared and the lock given up. The
// header lock is held throughout, and a station killed inside leaves the
// slots and the header showing the lock, for the next station's purge to
// roll back again (the replay is idempotent). Nested lock requests
// of the hooks only count, because this station's write depth is raised for
// the duration. A replay that fails gives the lock up all the same (the
// journal stays for the next writer, which rolls it back before its own
// change): a table must not stay locked for a journal nobody can replay.
//
// A station that knows no table yet (an open in progress: no data file or
// no record size) cannot replay a journal: it leaves everything as it is and
// returns false, for LogIn to take the lock over (TakeOverDeadWriters).
// True otherwise (a header that cannot be written leaves the slots as well,
// NetError set). d is t's descriptor.
bool RollBackDeadWriters(FNr t, TVdbRelation& d, const std::vector<int64_t>& slots,
                         TSlotTally tally) {
  const bool journal = Existiert(JournalName(t));
  if (journal && (d.DataFile == nullptr || d.RecordSize == 0)) return false;
  // The moves of the dead unit leave the movement log while the counter
  // still shows the unit (its mark holds it).
  int16_t err = journal ? TakeBackDeadUnitMoves(t, NetHeader.ChangeCounter) : 0;
  NetHeader.ChangeCounter = WrapAdd(NetHeader.ChangeCounter, 1);
  WriteNetHeader(t);
  if (NetError != 0) return true;
  if (journal) {
    ++d.WriteLocks;
    bool restored = false;
    const int16_t replayed = ReplayJournal(t, &restored);
    if (replayed == 0) {
      CloseLowFile(d.Journal);
      DelFile(JournalName(t));
    } else {
      err = replayed;
    }
    --d.WriteLocks;
    // Only a count the journal restored is published: this station's own
    // was taken in at its last lock, before the dead writer's committed
    // changes and maybe others'.
    if (restored) NetHeader.RecordCount = d.RecordCount;
  }
  NetStationSlot slot;
  for (int64_t off : slots) {
    ReadNetSlot(t, static_cast<uint16_t>(off), slot);
    if (NetError != 0) break;
    tally.Count(slot, -1);
    ClearGoneSlot(t, off, slot, true);
  }
  if (NetError == 0) ReconcileNetHeader(t, tally);
  NetError = err;
  return true;
}

// True when a station that is alive holds table t's write lock: this one
// (its own slot) or one whose slot's bytes another station holds. Called
// under the header lock, where a live station's slot agrees with the header
// (a live station writes both under it); d is t's descriptor, fd and size
// are the control file's.
bool LiveWriterHolds(FNr t, const TVdbRelation& d, int fd, int64_t size) {
  NetStationSlot slot;
  for (int64_t off = kNetFirstSlot; off + kNetSlotSize <= size && off <= kNetLastSlot;
       off += kNetSlotSize) {
    ReadNetSlot(t, static_cast<uint16_t>(off), slot);
    if (NetError != 0) return false;
    if (slot.Active == 0 || slot.LockCount >= 0) continue;
    if (off == d.SlotOffset || fd < 0 || RangeHeldElsewhere(fd, off, kNetSlotSize)) return true;
  }
  return false;
}

// True when a station that is gone left table t's write lock (its slot
// shows it) with a change still to roll back: a journal that is not known
// to be empty, or its unit's moves (the unit-moves mark). Called under the
// header lock; d, fd and size as for LiveWriterHolds.
bool DeadWriterChangeWaits(FNr t, const TVdbRelation& d, int fd, int64_t size) {
  NetStationSlot slot;
  bool dead = false;
  for (int64_t off = kNetFirstSlot; !dead && off + kNetSlotSize <= size && off <= kNetLastSlot;
       off += kNetSlotSize) {
    ReadNetSlot(t, static_cast<uint16_t>(off), slot);
    if (NetError != 0) return false;
    dead = off != d.SlotOffset && slot.Active != 0 && slot.LockCount < 0 && fd >= 0 &&
           !RangeHeldElsewhere(fd, off, kNetSlotSize);
  }
  return dead && (JournalWaits(t) || Existiert(UnitMovesName(d)));
}

// The purge pass of PurgeDeadStations. Result: the slots of dead writers
// that keep the write lock because their journal waits for a station that
// knows the table (RollBackDeadWriters); empty when nothing was left.
std::vector<int64_t> PurgeStations(FNr t) {
  std::vector<int64_t> deadWriters;
  if (!IsShared(t) || !EnterNetHeader(t)) return deadWriters;
  TVdbRelation* d = Desc(t);
  blockerName_.clear();
  blockerCountdown_ = 0;
  // Tallies of the slots as they stand after the removals.
  TSlotTally tally;
  const int64_t size = ControlFileSize(t);
  const int fd = LowFileHandle(*d->ControlFile);
  // A release writes the header (lock free, change counter raised) before
  // the slot; a station killed between the two leaves a slot that shows the
  // write lock after its change was committed and announced. When a live
  // station holds the write lock, such a slot can be nothing else (the
  // header let the live one in): it is cleared without a roll-back, as the
  // journal on disk is the live writer's, and the lock state stays its.
  const bool liveWriter = LiveWriterHolds(t, *d, fd, size);
  // A station without write rights changes nothing of a dead writer's
  // change (its slot, its journal, the moves of its unit): it is refused
  // before any slot is cleared, and the next station that may write rolls
  // the change back.
  if ((d->FileMode & kModeAccessMask) == kModeReadOnly && !liveWriter &&
      DeadWriterChangeWaits(t, *d, fd, size)) {
    if (NetError == 0) NetError = kNetPendingJournal;
    LeaveNetHeader(t);
    return deadWriters;
  }
  NetStationSlot slot;
  for (int64_t off = kNetFirstSlot; off + kNetSlotSize <= size && off <= kNetLastSlot;
       off += kNetSlotSize) {
    ReadNetSlot(t, static_cast<uint16_t>(off), slot);
    if (NetError != 0) break;
    if (off == d->SlotOffset && OwnSlotDamaged(t, *d, slot)) RepairOwnSlot(t, *d, slot);
    if (off != d->SlotOffset && slot.Active != 0) {
      if (fd >= 0 && !RangeHeldElsewhere(fd, off, kNetSlotSize)) {
        // The owner is gone: nobody holds its slot's bytes. A dead writer
        // keeps its slot and the lock until its journal is rolled back.
        if (slot.LockCount < 0 && !liveWriter)
          deadWriters.push_back(off);
        else
          ClearGoneSlot(t, off, slot, slot.LockCount > 0);
      } else if (slot.LockCount != 0 && NetHeader.LockState != 0) {
        blockerName_ = slot.UserName;
        blockerCountdown_ = slot.AliveCountdown;
        if (slot.AliveCountdown > 0) {
          --slot.AliveCountdown;
          WriteNetSlot(t, static_cast<uint16_t>(off), slot);
        }
      }
    }
    if (slot.Active != 0) tally.Count(slot, 1);
  }
  if (NetError == 0) ReconcileNetHeader(t, tally);
  // This station's slot and the header now show what it holds.
  if (NetError == 0) tableLocks_[t].Unsettled = false;
  // Only a station that held the write lock can have left a journal.
  if (NetError != 0 || (!deadWriters.empty() && RollBackDeadWriters(t, *d, deadWriters, tally)))
    deadWriters.clear();
  LeaveNetHeader(t);
  return deadWriters;
}

// Under t's header lock: when a failed write of this station left its slot
// or the header out of step with what it holds (Unsettled), a purge pass
// repairs the slot and recounts the header before anything is decided on
// them. False (NetError set) when that cannot be read or written.
bool SettleOwnState(FNr t) {
  if (!tableLocks_[t].Unsettled) return true;
  (void)PurgeStations(t);
  return NetError == 0;
}

// Run as the process's next call enters (see MarkUnsettled): every table
// whose control file is out of step is put in step; one that still fails
// is owed again. The engine's last error and NetError stay as the call
// before left them: it is that call's answer the caller may ask.
void SettleOwedTables() {
  const ScopedValue<int16_t> keepNetError(NetError);
  const KeptLastError keepLastError;
  bool owed = false;
  for (FNr t = 1; t <= kMaxTables; ++t) {
    TNetTableLocks& locks = tableLocks_[t];
    if (!locks.Unsettled) continue;
    // A table no longer shared has let its control file go with the flag.
    if (Desc(t) == nullptr || !IsShared(t)) continue;
    // A read lock held as the header lock keeps the header: its release
    // settles.
    if (locks.HeaderReadLock || !SettleOwnState(t)) owed = true;
  }
  if (owed) CallScope::AtNextCall(&SettleOwedTables);
}

// The take-over of the write lock of the dead writers at `slots`, whose
// journal waits for the open (PurgeStations could not roll it back), by
// LogIn or by the open's wait for its read lock (a writer that died while
// the opener waited, maybe the last other station): this
// station's own slot, just written, shows the write lock (it may be one of
// the slots, a dead run of this station); then the others are cleared, the
// header showing the lock throughout. The station holds the write lock, and
// a read lock inside it for the open, until CheckRollBack has rolled the
// journal back (RollBackPending); killed before, it leaves its slot showing
// the write lock, which the next station's purge rolls back. d is t's
// descriptor.
void TakeOverDeadWriters(FNr t, TVdbRelation& d, const std::vector<int64_t>& slots) {
  NetStationSlot slot;
  for (int64_t off : slots) {
    if (off == d.SlotOffset) continue;
    ReadNetSlot(t, static_cast<uint16_t>(off), slot);
    if (NetError != 0) return;
    ClearGoneSlot(t, off, slot, false);
  }
  NetHeader.LockState = -1;
  WriteNetHeader(t);
  if (NetError != 0) return;
  d.ReadLocks = 1;
  d.WriteLocks = 1;
  d.SavedLockState = 1;  // the open's read lock, when the write lock goes
  Include(ReadFiles, static_cast<int8_t>(t));
  Include(WriteFiles, static_cast<int8_t>(t));
  SetRollBackPending(t, true);
}

// Pins control file f and takes its header lock (bytes 0..14), waiting for
// it in the kernel: it is held only for a few reads and writes, so waiting
// there hands it over as soon as it is free. False (NetError set) when it
// cannot be taken.
bool LockHeaderBytes(LowFile& f) {
  if (!PinLowFile(f)) {
    NetError = IO_Error != 0 ? IO_Error : kIoReadError;
    return false;
  }
  for (;;) {
    const int err = OfdLock(LowFileHandle(f), F_WRLCK, 0, kNetHeaderSize, true);
    if (err == 0) return true;
    if (err == EINTR) continue;
    UnpinLowFile(f);
    NetError = kNetNoLocks;
    return false;
  }
}

// Gives control file f's header lock up and unpins it (LockHeaderBytes's
// counterpart); false when the lock could not be given up.
bool UnlockHeaderBytes(LowFile& f) {
  const int fd = LowFileHandle(f);
  const bool released = fd >= 0 && OfdLock(fd, F_UNLCK, 0, kNetHeaderSize) == 0;
  UnpinLowFile(f);
  return released;
}

// ---------------------------------------------------------------------------
// Table locks.

// True when a purge pass would free what a lock waits for: a station that
// holds a table lock is gone (nobody holds its slot's bytes), this
// station's own slot shows what it does not hold (a damaged file, or a
// write of its own that failed), or the header shows a lock or a flag that
// no live slot accounts for (a station whose write failed). The purge
// repairs each. Called under the header lock; false when a slot cannot be
// read (NetError set).
bool LockHolderGone(FNr t) {
  TVdbRelation* d = DF[t];
  const int fd = LowFileHandle(*d->ControlFile);
  if (fd < 0) return false;
  const int64_t size = ControlFileSize(t);
  NetStationSlot slot;
  TSlotTally tally;
  for (int64_t off = kNetFirstSlot; off + kNetSlotSize <= size && off <= kNetLastSlot;
       off += kNetSlotSize) {
    ReadNetSlot(t, static_cast<uint16_t>(off), slot);
    if (NetError != 0) return false;
    if (off == d->SlotOffset) {
      if (OwnSlotDamaged(t, *d, slot)) return true;
    } else if (slot.Active != 0 && slot.LockCount != 0 &&
               !RangeHeldElsewhere(fd, off, kNetSlotSize)) {
      return true;
    }
    if (slot.Active != 0) tally.Count(slot, 1);
  }
  return !SameHeader(ReconciledHeader(NetHeader, tally), NetHeader);
}

// One station's wait for a table lock, and the hand-over between waiting
// stations. A waiting station holds an operating-system lock on its waiting
// mark (one byte per slot, far past the slots, so the file's bytes never
// change); one that has waited for a while holds its urgent mark as well,
// when no other station does (it is next). A station that starts asking
// lets every marked station go first, and a marked one lets the urgent one
// go first, so that a station that releases the lock and asks again at once
// cannot keep it from the others. The marks of a station that dies vanish
// with it.
//
// The first rounds of a wait are short (1 ms, doubling up to 64 ms, each
// with up to as much again at random), as locks are mostly held briefly;
// after kLongWaitMs of waiting every round is a full back-off with a purge
// pass and the wait message, as for a station that holds the lock for long.
class WaitTurn {
 public:
  explicit WaitTurn(FNr t) : t_(t) {}
  ~WaitTurn() { Leave(); }
  WaitTurn(const WaitTurn&) = delete;
  WaitTurn& operator=(const WaitTurn&) = delete;

  // True when other stations must be served first.
  bool MustYield() const {
    const int fd = Handle();
    if (fd < 0) return false;
    if (!marked_) return RangeHeldElsewhere(fd, kNetWaitMarkBase, 2 * kNetWaitMarkSpan);
    if (!urgent_)
      return RangeHeldElsewhere(fd, kNetWaitMarkBase + kNetWaitMarkSpan, kNetWaitMarkSpan);
    return false;
  }
  // Takes the waiting mark (once).
  void Join() {
    if (marked_) return;
    const int fd = Handle();
    if (fd >= 0 && OfdLock(fd, F_WRLCK, Mark(false), 1) == 0) marked_ = true;
  }
  // Under the header lock, so that at most one station is urgent: a marked
  // station that has waited a few rounds turns urgent when no other is.
  void ClaimUrgent() {
    if (!marked_ || urgent_ || rounds_ < kUrgentAfterRounds) return;
    const int fd = Handle();
    if (fd < 0 || RangeHeldElsewhere(fd, kNetWaitMarkBase + kNetWaitMarkSpan, kNetWaitMarkSpan))
      return;
    if (OfdLock(fd, F_WRLCK, Mark(true), 1) == 0) urgent_ = true;
  }
  // Sleeps one round: the urgent station, which is next, 1 or 2 ms.
  void Sleep() {
    ++rounds_;
    purgedLast_ = false;
    int32_t ms;
    if (waitedMs_ >= kLongWaitMs) {
      ms = NetBackoff();
    } else if (urgent_) {
      ms = 1 + RandomBelow(2);
    } else {
      const int32_t base = 1 << std::min(rounds_ - 1, 6);
      ms = base + RandomBelow(base);
    }
    Wait(ms);
    waitedMs_ += ms;
  }
  // At most one purge between two sleeps: a purge that could not clear a
  // holder must not make the wait spin.
  bool MayPurgeNow() {
    if (purgedLast_) return false;
    purgedLast_ = true;
    return true;
  }
  bool WaitedLong() const { return waitedMs_ >= kLongWaitMs; }

 private:
  int Handle() const {
    TVdbRelation* d = Desc(t_);
    if (d == nullptr || d->ControlFile == nullptr) return -1;
    return LowFileHandle(*d->ControlFile);
  }
  int64_t Mark(bool urgent) const {
    const int64_t slot = (DF[t_]->SlotOffset - kNetFirstSlot) / kNetSlotSize;
    return kNetWaitMarkBase + (urgent ? kNetWaitMarkSpan : 0) + slot;
  }
  void Leave() {
    if (!marked_ && !urgent_) return;
    const int fd = Handle();
    if (fd >= 0) {
      if (urgent_) OfdLock(fd, F_UNLCK, Mark(true), 1);
      if (marked_) OfdLock(fd, F_UNLCK, Mark(false), 1);
    }
    marked_ = urgent_ = false;
  }

  FNr t_;
  bool marked_ = false;
  bool urgent_ = false;
  bool purgedLast_ = false;
  int rounds_ = 0;
  int32_t waitedMs_ = 0;  // milliseconds before the time scale
};

enum NetLockKind {
  kWaitRead = 0,
  kWaitWrite = 1,
  kCheckWrite = 2,
  kCheck1Write = 3,
  kCheckRead = 4
};

void AcquireNetLock(FNr t, int kind, bool isRead) {
  NetError = 0;
  if (waitShown_) return;
  TVdbRelation* d = Desc(t);
  bool changed = false;
  int32_t cc = 0, rc = 0;
  uint16_t ic = 0;
  if (d != nullptr && IsShared(t)) {
    uint16_t& counter = isRead ? d->ReadLocks : d->WriteLocks;
    TableSet& set = isRead ? ReadFiles : WriteFiles;
    Check(isRead || !tableLocks_[t].MemoryReadLock,
          "write lock asked under a read lock served from memory");
    if (counter > 0 || (isRead && d->WriteLocks > 0)) {
      ++counter;
    } else {
      bool counted = (kind == kCheckWrite || kind == kCheck1Write);
      bool granted = false;
      bool headerHeld = false;
      const bool upgrade = (kind == kWaitWrite && d->ReadLocks > 0);
      const bool waits = kind == kWaitRead || kind == kWaitWrite;
      WaitTurn turn(t);
      for (;;) {
        if (!EnterNetHeader(t)) break;
        headerHeld = true;
        // What a failed write of this station left in the file goes first.
        if (!SettleOwnState(t)) break;
        const int8_t ls = NetHeader.LockState;
        bool ok;
        switch (kind) {
          case kWaitRead:
          case kCheckRead:
            ok = ls >= 0;
            break;
          case kCheck1Write:
            ok = ls == 0 && NetHeader.Users == 1;
            break;
          default:
            ok = ls == 0 || (ls == 1 && d->ReadLocks > 0);
            break;
        }
        // Stations that wait already go first: a station that has just
        // released the lock must not take it again before them.
        if (ok && waits && !upgrade && turn.MustYield()) ok = false;
        if (ok) {
          granted = true;
          break;
        }
        // A lock held by a station that is gone is cleared at once: its slot
        // lock shows that, and waiting would not change it. A try-lock clears
        // it too before it refuses (once: a purge that cannot clear the
        // holder ends in the refusal).
        const bool gone = turn.MayPurgeNow() && LockHolderGone(t);
        // A control file that cannot be read or written: no lock.
        if (NetError != 0) break;
        if (gone) {
          const std::vector<int64_t> left = PurgeStations(t);
          if (NetError != 0) break;
          // Dead writers whose journal waits for a station that knows the
          // table: this one is opening it, and may be the only station
          // left. Its read lock is taken as the log-in's take-over takes
          // it (the write lock held until the open's roll-back).
          if (!left.empty() && kind == kWaitRead) {
            NetStationSlot slot;
            ReadOwnSlot(t, slot);
            if (counted && NetHeader.Waiters > 0)
              NetHeader.Waiters = static_cast<uint8_t>(NetHeader.Waiters - 1);
            if (NetError == 0) UpdateOwnSlot(t, slot, -1, false);
            if (NetError == 0) TakeOverDeadWriters(t, *d, left);
            break;
          }
          LeaveNetHeader(t);
          headerHeld = false;
          continue;
        }
        // Marked before it is counted: a station seen waiting is one that
        // others let go first.
        if (waits) turn.Join();
        if (!counted && waits) {
          if (upgrade && NetHeader.WaitingWriters < INT8_MAX)
            NetHeader.WaitingWriters = static_cast<int8_t>(NetHeader.WaitingWriters + 1);
          NetHeader.Waiters = static_cast<uint8_t>(NetHeader.Waiters + 1);
          WriteNetHeader(t);
          if (NetError != 0) break;
          counted = true;
        }
        if (upgrade) {
          // Every read lock still held must belong to a station waiting for
          // the same upgrade; the first to see that wins. A reader that died
          // while the upgrade waits is purged at once.
          LeaveBeforeWait(t);
          headerHeld = false;
          for (;;) {
            if (!EnterNetHeader(t)) break;
            headerHeld = true;
            // LockState 1 is this station's own read lock alone.
            if (NetHeader.WaitingWriters == NetHeader.LockState || NetHeader.LockState == 0 ||
                NetHeader.LockState == 1) {
              granted = true;
              break;
            }
            // After a long wait the purge recounts the header as well: a count
            // that no live reader accounts for would keep this wait going.
            const bool purge = turn.MayPurgeNow() && (turn.WaitedLong() || LockHolderGone(t));
            if (NetError != 0) break;
            if (purge) {
              PurgeDeadStations(t);
              if (NetError != 0) break;
              LeaveNetHeader(t);
              headerHeld = false;
              continue;
            }
            turn.ClaimUrgent();
            LeaveBeforeWait(t);
            headerHeld = false;
            turn.Sleep();
            SendFiles();
          }
          break;
        }
        if (!waits) break;  // try-locks: not granted
        turn.ClaimUrgent();
        LeaveBeforeWait(t);
        headerHeld = false;
        turn.Sleep();
        if (turn.WaitedLong()) {
          PurgeDeadStations(t);
          if (NetError != 0) break;
          ShowLockWait(t);
          Wait(kPurgeExtraWait);
        }
      }
      if (granted) {
        NetStationSlot slot;
        ReadOwnSlot(t, slot);
        const NetControlHeader before = NetHeader;
        if (NetHeader.LockState == 0) {
          NetHeader.Waiters = 0;
          NetHeader.WaitingWriters = 0;
        }
        d->SavedLockState = NetHeader.LockState;
        int8_t lockCount;
        if (isRead) {
          NetHeader.LockState = static_cast<int8_t>(NetHeader.LockState + 1);
          lockCount = 1;
        } else {
          NetHeader.LockState = -1;
          lockCount = -1;
        }
        if (counted && NetHeader.Waiters > 0) {
          NetHeader.Waiters = static_cast<uint8_t>(NetHeader.Waiters - 1);
          if (upgrade && NetHeader.WaitingWriters > 0)
            NetHeader.WaitingWriters = static_cast<int8_t>(NetHeader.WaitingWriters - 1);
        }
        if (NetError == 0) WriteNetHeader(t);
        if (NetError == 0) UpdateOwnSlot(t, slot, lockCount, false);
        // A grant whose header or slot cannot be written is no grant: the
        // header goes back to what it showed (when that fails too, the next
        // lock of any station finds it unaccounted for and recounts it).
        if (NetError != 0) {
          granted = false;
          const int16_t err = NetError;
          NetHeader = before;
          WriteNetHeader(t);
          NetError = err;
        }
      }
      if (granted) {
        ++counter;
        Include(set, static_cast<int8_t>(t));
        if (DoUpdate && d->LastChange != NetHeader.ChangeCounter) {
          changed = true;
          cc = NetHeader.ChangeCounter;
          rc = NetHeader.RecordCount;
          ic = NetHeader.IndexCount;
        }
      }
      if (headerHeld) LeaveNetHeader(t);
      if (!granted && NetError != 0) {
        // Refused for a control file that fails: that is the last error,
        // and the release its caller makes all the same is no unknown one.
        NoteNetFailure(t);
        if (tableLocks_[t].Refused < UINT16_MAX) ++tableLocks_[t].Refused;
      }
    }
  }
  // The re-read runs after the header lock is left; the table lock is held.
  if (changed) UpdateFile(t, cc, rc, ic);
  if (waitShown_) {
    waitShown_ = false;
    OnLockMessage = false;
  }
}

void ReleaseNetLock(FNr t, bool isRead) {
  TVdbRelation* d = Desc(t);
  if (d == nullptr) {
    NetError = 0;
    return;
  }
  uint16_t& counter = isRead ? d->ReadLocks : d->WriteLocks;
  TableSet& set = isRead ? ReadFiles : WriteFiles;
  if (counter > kMaxLockNesting) throw std::runtime_error("Netzfehler");
  NetError = 0;
  if (waitShown_ || !IsShared(t)) return;
  if (counter == 0) {
    if (tableLocks_[t].Refused > 0) {
      --tableLocks_[t].Refused;
      return;
    }
    SetLastError(109, d->FileName);
    return;
  }
  if (counter > 1 || (isRead && d->WriteLocks > 0)) {
    --counter;
    return;
  }
  if (isRead && tableLocks_[t].MemoryReadLock) {
    tableLocks_[t].MemoryReadLock = false;
    Exclude(set, static_cast<int8_t>(t));
    --counter;
    return;
  }
  if (isRead && tableLocks_[t].HeaderReadLock) {
    tableLocks_[t].HeaderReadLock = false;
    Exclude(set, static_cast<int8_t>(t));
    --counter;
    LeaveNetHeader(t);
    return;
  }
  if (!isRead && tableLocks_[t].HandlesOwed) {
    tableLocks_[t].HandlesOwed = false;
    (void)FreeHandles(0);
  }
  // A release whose control-file read or write failed leaves the file
  // showing the lock that ended here: it is put in step at once where the
  // file works again, so that no other station waits for it while this one
  // makes no further lock. NetError stays the release's failure.
  ScopedExit settleNow([t] {
    if (!tableLocks_[t].Unsettled || Desc(t) == nullptr || !IsShared(t)) return;
    const int16_t err = NetError;
    (void)SettleOwnState(t);
    NetError = err;
  });
  // The control file fails: the lock ends here all the same, and the file,
  // which may still show it, is put in step by this station's next lock
  // or call (a lock kept instead would keep every other station out for as long as
  // this one runs). NetError stays the failure.
  const auto endUnsettled = [&] {
    MarkUnsettled(t);
    Exclude(set, static_cast<int8_t>(t));
    --counter;
  };
  if (!EnterNetHeader(t)) {
    endUnsettled();
    return;
  }
  NetStationSlot slot;
  ReadOwnSlot(t, slot);
  if (NetError != 0) {
    // Unreadable, the slot tells nothing (the station was not removed).
    const int16_t err = NetError;
    LeaveNetHeader(t);
    endUnsettled();
    NetError = err;
    return;
  }
  const bool active = slot.Active != 0;
  if (active) {
    if (NetHeader.LockState == 0) {
      // The header shows no lock although this station held one.
      UpdateOwnSlot(t, slot, 0, false);
      LeaveNetHeader(t);
      SetLastError(109, d->FileName);
      --counter;
      Exclude(set, static_cast<int8_t>(t));
      return;
    }
    int8_t lockCount;
    if (isRead) {
      NetHeader.LockState = static_cast<int8_t>(NetHeader.LockState - 1);
      lockCount = 0;
    } else {
      if (d->ReadLocks > 0) {
        NetHeader.LockState = d->SavedLockState;
        lockCount = 1;
      } else {
        NetHeader.LockState = 0;
        lockCount = 0;
      }
      NetHeader.ChangeCounter = WrapAdd(NetHeader.ChangeCounter, 1);
      d->LastChange = NetHeader.ChangeCounter;
    }
    WriteNetHeader(t);
    if (NetError == 0) UpdateOwnSlot(t, slot, lockCount, false);
  }
  const int16_t err = NetError;
  LeaveNetHeader(t);
  Exclude(set, static_cast<int8_t>(t));
  --counter;
  NetError = err;
  if (!active) {
    // Another station removed this one; the lock it thought it held is gone.
    FreeNetFiles(*d, t);
    SetLastError(108, d->FileName);
    LogIn(t);
  }
}

void RefreshOwnSlot(FNr t, int32_t factor) {
  SendError = 0;
  if (!IsShared(t) || !EnterNetHeader(t)) return;
  TVdbRelation* d = DF[t];
  if (Warnung && NetHeader.Waiters > 0) {
    Wait(10);
    d->WaitTicks = static_cast<uint8_t>(d->WaitTicks + 1);
  } else if (Warnung) {
    d->WaitTicks = 0;
  }
  NetStationSlot slot;
  ReadOwnSlot(t, slot);
  slot.AliveCountdown = static_cast<int32_t>(NetHeader.Users) * factor;
  // A slot that cannot be read is not written over.
  if (NetError == 0) WriteNetSlot(t, static_cast<uint16_t>(d->SlotOffset), slot);
  LeaveNetHeader(t);
}

void HeartbeatAll(int32_t factor) {
  TableSet visited = 0;
  const TableSet locked = ReadFiles | WriteFiles;
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
    TVdbRelation* d = DF[t];
    if (d == nullptr || !d->Shared || !InSet(locked, static_cast<int8_t>(t))) continue;
    const FNr b = NetBaseTable(t);
    if (InSet(visited, static_cast<int8_t>(b))) continue;
    Include(visited, static_cast<int8_t>(b));
    RefreshOwnSlot(b, factor);
  }
}

void ForEachInSet(TableSet s, void (*fn)(FNr)) {
  NetError = 0;
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
    if (!InSet(s, static_cast<int8_t>(t))) continue;
    fn(t);
    if (NetError != 0) return;
  }
}

// Read locks held as the header lock alone. A counted read lock writes the
// header and the own slot when it is taken and again when it is given back,
// and no station can see it in between except through the header, which
// it reads under the header lock. A short read lock (one cursor move) taken
// while the header shows no writer, nobody waiting and no change by another
// station is therefore kept as the header lock itself: while it is held no
// station can take the write lock or change the lock state, exactly as
// under the counted lock, and the bytes of the control file end as the
// counted lock's release leaves them. Such a lock never waits for anything
// while it holds the header: before this station enters any header lock
// (another table's, or this table's for a flag, an edit lock, a heartbeat or
// a second lock), and when it has been held longer than kHeaderReadLockNs
// at a heartbeat check, it becomes a counted read lock (CountHeaderReadLock)
// and the header lock is given back.
constexpr int64_t kHeaderReadLockNs = 5000000;  // 5 ms

int64_t CoarseNs() {
#ifdef CLOCK_MONOTONIC_COARSE
  return ClockNs(CLOCK_MONOTONIC_COARSE);
#else
  return ClockNs(CLOCK_MONOTONIC);
#endif
}

// Writes the read lock that table t holds as its header lock into the
// control file, as AcquireNetLock's grant does, and leaves the header lock.
void CountHeaderReadLock(FNr t) {
  tableLocks_[t].HeaderReadLock = false;
  TVdbRelation* d = Desc(t);
  if (d == nullptr || d->ControlFile == nullptr) return;
  uint8_t buf[kNetHeaderSize] = {};
  ReadNBytes(*d->ControlFile, 0, kNetHeaderSize, buf, 0);
  NetStationSlot slot;
  if (IO_Error == 0) {
    NetHeader = DecodeNetHeader(buf);
    ReadOwnSlot(t, slot);
  } else {
    NetError = kIoReadError;
  }
  if (NetError == 0) {
    d->SavedLockState = NetHeader.LockState;
    NetHeader.LockState = static_cast<int8_t>(NetHeader.LockState + 1);
    WriteNetHeader(t);
    if (NetError == 0) UpdateOwnSlot(t, slot, 1, false);
  } else {
    // The read lock stays counted here; the file shows it once this
    // station's next lock or call has put the file in step.
    MarkUnsettled(t);
  }
  LeaveNetHeader(t);
}

// Counts every read lock held as a header lock (olderOnly: those held longer
// than kHeaderReadLockNs).
// The clock is read only when such a lock is held: the other read locks
// (counted, or served from memory on every row of a scan) pass here on
// every move.
void CountHeaderReadLocks(bool olderOnly) {
  int64_t now = -1;
  for (TableSet m = ReadFiles & (~TableSet{0} >> 1) & ~TableSet{1}; m != 0; m &= m - 1) {
    const FNr t = static_cast<FNr>(std::countr_zero(m));
    if (t > kMaxTables || !tableLocks_[t].HeaderReadLock) continue;
    if (olderOnly) {
      if (now < 0) now = CoarseNs();
      if (now - tableLocks_[t].HeaderReadSinceNs < kHeaderReadLockNs) continue;
    }
    CountHeaderReadLock(t);
  }
}

// Takes table t's read lock as its header lock when it may be (above);
// false, holding nothing, when it may not.
bool TakeHeaderReadLock(FNr t) {
  TVdbRelation* d = Desc(t);
  // A roll-back owed takes the full way, which makes it first.
  if (d == nullptr || !IsShared(t) || d->ReadLocks != 0 || d->WriteLocks != 0 ||
      tableLocks_[t].Unsettled || RollBackOwedAt(t))
    return false;
  if (!EnterNetHeader(t)) {
    NetError = 0;
    return false;
  }
  if (NetHeader.LockState < 0 || NetHeader.Waiters != 0 || NetHeader.WaitingWriters != 0 ||
      (DoUpdate && d->LastChange != NetHeader.ChangeCounter)) {
    LeaveNetHeader(t);
    return false;
  }
  tableLocks_[t].HeaderReadLock = true;
  tableLocks_[t].HeaderReadSinceNs = CoarseNs();
  ++d->ReadLocks;
  Include(ReadFiles, static_cast<int8_t>(t));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout.

void EncodeNetHeader(const NetControlHeader& h, uint8_t* out) {
  EncodeInt32(out + 0, h.RecordCount);
  out[4] = h.IndexCount;
  out[5] = static_cast<uint8_t>(h.LockState);
  EncodeInt32(out + 6, h.ChangeCounter);
  out[10] = h.Users;
  out[11] = h.Waiters;
  out[12] = static_cast<uint8_t>(h.WaitingWriters);
  out[13] = h.AutoHeld;
  out[14] = h.MemoHeld;
}

NetControlHeader DecodeNetHeader(const uint8_t* in) {
  NetControlHeader h;
  h.RecordCount = DecodeInt32(in + 0);
  h.IndexCount = in[4];
  h.LockState = static_cast<int8_t>(in[5]);
  h.ChangeCounter = DecodeInt32(in + 6);
  h.Users = in[10];
  h.Waiters = in[11];
  h.WaitingWriters = static_cast<int8_t>(in[12]);
  h.AutoHeld = in[13];
  h.MemoHeld = in[14];
  return h;
}

void EncodeNetSlot(const NetStationSlot& s, uint8_t* out) {
  std::memset(out, 0, kNetSlotSize);
  EncodeInt32(out + 0, s.StationId);
  const size_t n = std::min(s.UserName.size(), kNetSlotNameMax);
  out[4] = static_cast<uint8_t>(n);
  std::memcpy(out + 5, s.UserName.data(), n);
  out[17] = s.Active;
  out[18] = s.FlagHeld;
  out[19] = static_cast<uint8_t>(s.LockCount);
  EncodeInt32(out + 20, s.AliveCountdown);
  EncodeInt32(out + 24, s.EditRecord);
}

NetStationSlot DecodeNetSlot(const uint8_t* in) {
  NetStationSlot s;
  s.StationId = DecodeInt32(in + 0);
  const size_t n = std::min<size_t>(in[4], kNetSlotNameMax);
  s.UserName.assign(reinterpret_cast<const char*>(in + 5), n);
  s.Active = in[17];
  s.FlagHeld = in[18];
  s.LockCount = static_cast<int8_t>(in[19]);
  s.AliveCountdown = DecodeInt32(in + 20);
  s.EditRecord = DecodeInt32(in + 24);
  return s;
}

// ---------------------------------------------------------------------------
// Module start, stations, names.

void StartNetWare() {
  Warnung = false;
  DoUpdate = true;
  MustSend = true;
  Station = 0;
  NetDrv.clear();
  GetCD.clear();
  userName_.clear();
  NetwareShowWait = DefaultShowWait;
  NetwareHideWait = DefaultHideWait;
  StartHeartbeatClock();
}

void InitNet(int32_t station, const std::string& userName, const std::string& sharedList,
             const std::string& readOnlyList, const std::string& privateDir) {
  Station = station;
  userName_ = userName.substr(0, kNetUserNameMax);
  GetCD = readOnlyList.substr(0, kShortStringMax);
  NetDrv = sharedList.substr(0, kShortStringMax);
  LokalPfad = privateDir.substr(0, kShortStringMax);
  if (!LokalPfad.empty()) ::mkdir(LokalPfad.c_str(), 0700);
  std::string withSlash;
  VdbIncludeTrailingDelimiter(LokalPfad, withSlash);
  LokalPfad = withSlash;
}

std::string NetID() { return userName_; }

int32_t NewStationNumber() {
  const uint32_t pid = static_cast<uint32_t>(::getpid()) & 0x3FFFFFu;
  const uint32_t high = static_cast<uint32_t>(RandomBelow(512)) << 22;
  uint32_t v = (high | pid) & 0x7FFFFFFFu;
  if (v == 0) v = 1;
  return static_cast<int32_t>(v);
}

FNr BaseTableOver(FNr t) {
  for (int steps = 0; steps <= kMaxTables; ++steps) {
    TVdbRelation* d = Desc(t);
    if (d == nullptr || d->Owner == 0 || d->Owner == t) return t;
    t = d->Owner;
  }
  return t;
}

std::string ControlFileName(FNr t) {
  const TVdbRelation& d = *DF[t];
  return TableFileName(d, IsRelationTable(d) ? RNetExt : NetExt);
}

std::string MoveLogName(FNr t) {
  const TVdbRelation& d = *DF[t];
  return TableFileName(d, IsRelationTable(d) ? RMovExt : MovExt);
}

std::string UnitMovesName(const TVdbRelation& d) {
  return TableFileName(d, IsRelationTable(d) ? RUnitMovesExt : UnitMovesExt);
}

namespace {

// The unit-moves mark beside the movement log named moveLog.
std::string UnitMovesBeside(const std::string& moveLog) {
  const size_t n = moveLog.size() - std::min(moveLog.size(), MovExt.size());
  return moveLog.substr(0, n) +
         (moveLog.compare(n, std::string::npos, RMovExt) == 0 ? RUnitMovesExt : UnitMovesExt);
}

// Erases the files of a shared table that its last station leaves: the
// control file, and the movement log (null: none) with its mark, which
// exists only once a unit deleted a record. Result: the first error.
int16_t EraseSharedFiles(const LowFile& control, const LowFile* moveLog) {
  int16_t err = DelFile(control.F.Name);
  if (moveLog != nullptr) {
    const int16_t movErr = DelFile(moveLog->F.Name);
    if (err == 0) err = movErr;
    const int16_t markErr = DelFile(UnitMovesBeside(moveLog->F.Name));
    if (err == 0 && markErr != ENOENT) err = markErr;
  }
  return err;
}

// A table's unit-moves mark (UnitMovesName): written before a unit's
// first movement-log entry, it holds the change counter under which the
// unit holds the write lock (the counter moves only when the lock is given
// back) and the offset where the unit's entries begin. Only a station that
// finds the counter unchanged takes the mark for the unit that holds or
// held the lock; any other mark is left over from a unit that ended.
constexpr uint16_t kUnitMovesSize = 8;

// Writes the mark of the table d describes. Every mark has the same size:
// one of an earlier unit is written over.
IoStatus MarkUnitMoves(const TVdbRelation& d, int32_t counter, int64_t start) {
  uint8_t b[kUnitMovesSize];
  EncodeInt32(b, counter);
  EncodeInt32(b + 4, static_cast<int32_t>(start));
  LowFile f;
  bool made = false;
  IoStatus done(OpenOrCreate(f, UnitMovesName(d), made));
  if (done.Ok()) done = WriteAt(f, 0, kUnitMovesSize, b, 0);
  const IoStatus closed = CloseFile(f);
  return done.Ok() ? closed : done;
}

// Where the entries of the unit that holds or held t's write lock under
// change counter `counter` begin in t's movement log: false in `found`
// when no mark of that unit exists (it logged no entry). The result is the
// read's I/O error.
IoStatus UnitMovesStart(const TVdbRelation& d, int32_t counter, int64_t& start, bool& found) {
  found = false;
  const std::string name = UnitMovesName(d);
  if (!Existiert(name)) return IoStatus();
  LowFile f;
  uint8_t b[kUnitMovesSize];
  int32_t got = 0;
  IoStatus done = OpenExisting(f, name, kModeReadOnly);
  if (done.Ok()) done = ReadUpToAt(f, 0, kUnitMovesSize, b, got);
  (void)CloseFile(f);
  // A mark cut short was never followed by an entry.
  if (!done.Ok() || got < kUnitMovesSize || DecodeInt32(b) != counter) return done;
  start = DecodeInt32(b + 4);
  found = start >= 0;
  return done;
}

}  // namespace

void EncodeChangeFileEntry(const ChangeFileEntry& e, uint8_t* out) {
  EncodeInt32(out, e.Deleted);
  EncodeInt32(out + 4, e.Moved);
}

ChangeFileEntry DecodeChangeFileEntry(const uint8_t* in) {
  return {DecodeInt32(in), DecodeInt32(in + 4)};
}

int32_t NetMilliseconds() {
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clockBase_)
          .count();
  const double scale = std::max(GetTimeScale(), 1e-6);
  const double seconds = std::floor(elapsed / (1000.0 * scale));
  return static_cast<int32_t>(std::min(seconds, 2000000.0)) * 1000;
}

bool PathInDirList(const std::string& dir, const std::string& list, bool allowAuto) {
  if (list.size() <= 1) return false;
  const std::string d = NormalisePath(dir);
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsListSeparator(list[i])) ++i;
    size_t j = i;
    while (j < list.size() && !IsListSeparator(list[j])) ++j;
    const std::string entry = list.substr(i, j - i);
    i = j;
    if (entry.empty()) continue;
    if (allowAuto && entry == "AUTO") return true;
    const std::string e = NormalisePath(entry);
    if (d == e) return true;
    if (e == "/" || (d.size() > e.size() && d.compare(0, e.size(), e) == 0 && d[e.size()] == '/'))
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Header lock and control-file records.

bool EnterNetHeader(FNr t) {
  if (ReadFiles != 0) CountHeaderReadLocks(false);
  TVdbRelation* d = Desc(t);
  if (d == nullptr || d->ControlFile == nullptr) {
    NetError = kIoReadError;
    return false;
  }
  LowFile& f = *d->ControlFile;
  if (f.LockDepth == 0 && !LockHeaderBytes(f)) return false;
  ++f.LockDepth;
  uint8_t buf[kNetHeaderSize] = {};
  // A station logged in has written its slot past the header, and the file
  // never shrinks while it is logged in.
  if (!tableLocks_[t].SlotLocked && LowFileSize(f) < kNetHeaderSize && IO_Error == 0) {
    // A control file that another station created a moment ago: its header
    // is written here, under the lock, so no station's counts are lost.
    WriteNBytes(f, 0, kNetHeaderSize, buf, 0);
  } else {
    ReadNBytes(f, 0, kNetHeaderSize, buf, 0);
  }
  NetError = IO_Error;
  if (NetError != 0) {
    const int16_t err = NetError;
    LeaveNetHeader(t);
    NetError = err;
    return false;
  }
  NetHeader = DecodeNetHeader(buf);
  return true;
}

void LeaveNetHeader(FNr t) {
  TVdbRelation* d = Desc(t);
  if (d == nullptr || d->ControlFile == nullptr) return;
  LowFile& f = *d->ControlFile;
  if (f.LockDepth == 0) return;
  if (--f.LockDepth > 0) return;
  if (!UnlockHeaderBytes(f)) SetLastError(110, d->FileName);
}

void ReadNetSlot(FNr t, uint16_t offset, NetStationSlot& slot) {
  uint8_t buf[kNetSlotSize] = {};
  ReadNBytes(*DF[t]->ControlFile, offset, kNetSlotSize, buf, 0);
  NetError = IO_Error;
  slot = NetError == 0 ? DecodeNetSlot(buf) : NetStationSlot{};
}

void WriteNetSlot(FNr t, uint16_t offset, const NetStationSlot& slot) {
  uint8_t buf[kNetSlotSize];
  EncodeNetSlot(slot, buf);
  WriteNBytes(*DF[t]->ControlFile, offset, kNetSlotSize, buf, 0);
  NetError = IO_Error;
  if (NetError != 0) MarkUnsettled(t);
}

void WriteNetHeader(FNr t) {
  uint8_t buf[kNetHeaderSize];
  EncodeNetHeader(NetHeader, buf);
  WriteNBytes(*DF[t]->ControlFile, 0, kNetHeaderSize, buf, 0);
  NetError = IO_Error;
  if (NetError != 0) MarkUnsettled(t);
}

// ---------------------------------------------------------------------------
// Log-in and log-out.

bool InReadOnlyLocation(const std::string& dir) { return PathInDirList(dir, GetCD, false); }

void LogIn(FNr t) {
  NetError = 0;
  TVdbRelation* d = Desc(t);
  if (d == nullptr) return;
  // Files of an earlier log-in of this descriptor are given up, not leaked.
  if (d->ControlFile != nullptr || d->MoveLog != nullptr) FreeNetFiles(*d, t);
  d->Shared = false;
  d->ReadOnlyLocation = false;
  if (InReadOnlyLocation(d->Directory)) {
    d->ReadOnlyLocation = true;
    return;
  }
  bool shared = true;
  if (d->OpenMode & 0x100) shared = PathInDirList(d->Directory, NetDrv, true);
  if (!shared) return;
  if (Station == 0) {
    NetError = kNetNoStation;
    SetLastError(107, d->FileName);
    return;
  }
  const std::string ctlName = ControlFileName(t);
  const std::string movName = MoveLogName(t);
  bool controlMade = false, logMade = false;
  for (int attempt = 0; attempt < kLogInRetries; ++attempt) {
    controlMade = logMade = false;
    // Gives the log-in up before it is counted (NetError: err).
    auto abandon = [&](int16_t err) {
      EraseUnusedNetFiles(*d, controlMade, logMade);
      FreeNetFiles(*d, t);
      NetError = err;
    };
    d->ControlFile = new LowFile();
    if (int16_t err = OpenOrCreate(*d->ControlFile, ctlName, controlMade); err != 0) {
      abandon(err);
      return;
    }
    d->MoveLog = new LowFile();
    if (int16_t err = OpenOrCreate(*d->MoveLog, movName, logMade); err != 0) {
      abandon(err);
      return;
    }
    d->MoveLogPos = static_cast<int32_t>(LowFileSize(*d->MoveLog));
    // The own slot's lock must outlive every eviction: the control file's
    // descriptor stays pinned while this station is logged in.
    if (!PinLowFile(*d->ControlFile)) {
      abandon(IO_Error != 0 ? IO_Error : kIoReadError);
      return;
    }
    d->Shared = true;
    if (!EnterNetHeader(t)) {
      abandon(NetError);
      return;
    }
    if (SameFileAtPath(*d->ControlFile)) break;
    // The last station erased the file between our open and our lock.
    LeaveNetHeader(t);
    FreeNetFiles(*d, t);
    if (attempt + 1 == kLogInRetries) {
      NetError = kIoReadError;
      return;
    }
  }
  const int64_t size = ControlFileSize(t);
  NetStationSlot slot;
  for (int64_t off = kNetFirstSlot; off + kNetSlotSize <= size && off <= kNetLastSlot;
       off += kNetSlotSize) {
    ReadNetSlot(t, static_cast<uint16_t>(off), slot);
    if (NetError == 0 && (slot.Active > 1 || slot.LockCount < -1 || slot.LockCount > 1)) {
      LeaveNetHeader(t);
      FreeNetFiles(*d, t);
      NetError = kNetDamaged;
      return;
    }
    if (NetError != 0) break;
  }
  // Stations that ended without logging out are removed first, and the
  // header's counts are made to agree with the live slots: a lock, a flag or
  // an edit lock that no live station holds must not keep this station
  // waiting. A dead writer whose journal waits for the opener (no data file
  // yet) keeps the write lock, which this station takes over below.
  std::vector<int64_t> deadWriters;
  if (NetError == 0) {
    d->SlotOffset = 0;
    deadWriters = PurgeStations(t);
  }
  if (NetError != 0) {
    // Not counted yet: the control files this log-in made go with it.
    const int16_t err = NetError;
    LeaveNetHeader(t);
    EraseUnusedNetFiles(*d, controlMade, logMade);
    FreeNetFiles(*d, t);
    NetError = err;
    return;
  }
  // The header counts stations in one byte: one more would wrap it to 0,
  // after which the first log-out would erase the control file under the
  // stations still logged in.
  if (NetHeader.Users >= kNetMaxUsers) {
    LeaveNetHeader(t);
    FreeNetFiles(*d, t);
    NetError = kNetTooManyStations;
    return;
  }
  NetHeader.Users = static_cast<uint8_t>(NetHeader.Users + 1);
  d->LastChange = NetHeader.ChangeCounter;
  WriteNetHeader(t);
  const bool counted = NetError == 0;
  const int fd = LowFileHandle(*d->ControlFile);
  // Pass 1: a slot of an earlier run of this station number whose owner is
  // gone; pass 2: a free slot nobody holds; else a new slot at the end.
  int64_t chosen = -1;
  NetStationSlot taken;
  for (int pass = 1; pass <= 2 && chosen < 0; ++pass) {
    for (int64_t off = kNetFirstSlot; off + kNetSlotSize <= size && off <= kNetLastSlot;
         off += kNetSlotSize) {
      ReadNetSlot(t, static_cast<uint16_t>(off), slot);
      if (NetError != 0) break;
      const bool match = pass == 1 ? slot.StationId == Station : slot.Active == 0;
      if (!match || OfdLock(fd, F_WRLCK, off, kNetSlotSize) != 0) continue;
      chosen = off;
      taken = slot;
      if (pass == 1) {
        if (std::find(deadWriters.begin(), deadWriters.end(), off) != deadWriters.end()) {
          // A dead run of this station that holds the write lock: its slot
          // and its lock pass to this run (TakeOverDeadWriters).
          NetHeader.Users = static_cast<uint8_t>(NetHeader.Users - 1);
        } else if (slot.LockCount != 0) {
          NetHeader.LockState = static_cast<int8_t>(NetHeader.LockState - slot.LockCount);
          if (NetHeader.Waiters > 0)
            NetHeader.Waiters = static_cast<uint8_t>(NetHeader.Waiters - 1);
          if (slot.Active) NetHeader.Users = static_cast<uint8_t>(NetHeader.Users - 1);
          if (NetHeader.Users == 1) {
            NetHeader.Waiters = 0;
            NetHeader.WaitingWriters = 0;
          }
          // A journal left by it is rolled back by the open (CheckRollBack);
          // every station takes the table in afresh.
          if (slot.LockCount < 0)
            NetHeader.ChangeCounter = WrapAdd(NetHeader.ChangeCounter, 1);
        } else if (slot.Active) {
          NetHeader.Users = static_cast<uint8_t>(NetHeader.Users - 1);
        }
        // A flag the dead run held is given up with its slot.
        if (slot.FlagHeld == F_Auto || slot.FlagHeld == F_Memo)
          FlagByte(NetHeader, static_cast<Flags>(slot.FlagHeld)) = 0;
        WriteNetHeader(t);
      }
      break;
    }
  }
  if (chosen < 0 && NetError == 0) {
    chosen = size < kNetFirstSlot
                 ? kNetFirstSlot
                 : kNetFirstSlot + (size - kNetFirstSlot) / kNetSlotSize * kNetSlotSize;
    taken = NetStationSlot{};
    // A slot past the end that another station holds is one whose log-in
    // has not written it yet (or failed to): the next one is free.
    while (chosen <= kNetLastSlot && OfdLock(fd, F_WRLCK, chosen, kNetSlotSize) != 0)
      chosen += kNetSlotSize;
    if (chosen > kNetLastSlot) NetError = kIoWriteError;
  }
  if (NetError == 0) {
    tableLocks_[t].SlotLocked = true;
    d->SlotOffset = static_cast<int32_t>(chosen);
    taken.FlagHeld = 0;
    taken.EditRecord = 0;
    UpdateOwnSlot(t, taken, deadWriters.empty() ? 0 : -1, true);
    if (!deadWriters.empty() && NetError == 0) TakeOverDeadWriters(t, *d, deadWriters);
  }
  LeaveNetHeader(t);
  if (NetError != 0) {
    const int16_t err = NetError;
    EraseUnusedNetFiles(*d, controlMade, logMade, counted ? 1 : 0);
    FreeNetFiles(*d, t);
    NetError = err;
    return;
  }
  // The header is watched through a mapping from now on where the file
  // system allows it (WaitReadFromMemory); without one every read lock
  // reads the header under its lock, as before.
  (void)MapHead(*d->ControlFile, kNetHeaderSize);
  // A dead writer's roll-back left for the opener: the write lock taken
  // over stays, so that no station reads or writes before the journal is
  // replayed.
  if (RollBackPendingAt(t)) return;
  WaitRead(t);
  // A writer that died while this station waited, its journal waiting for
  // the open, was taken over the same way: the read lock stays.
  if (NetError == 0 && RollBackPendingAt(t)) return;
  if (NetError == 0) EndRead(t);
  if (NetError != 0) {
    // The control file fails: the log-in is given up, its files freed.
    const int16_t err = NetError;
    LogOut(t);
    NetError = err;
  }
}

void LogOut(FNr t) {
  TVdbRelation* d = Desc(t);
  if (d == nullptr || !d->Shared) return;
  NetError = 0;
  PurgeDeadStations(t);
  if (!IsShared(t)) return;
  if (!EnterNetHeader(t)) {
    // A control file that cannot be read (damaged, cut) is let go all the
    // same: closing it gives up this station's slot, whose lock would
    // otherwise show the station alive for as long as the process lives.
    const int16_t err = NetError;
    FreeNetFiles(*d, t);
    NetError = err;
    return;
  }
  NetHeader.Users = static_cast<uint8_t>(NetHeader.Users > 0 ? NetHeader.Users - 1 : 0);
  WriteNetHeader(t);
  WriteNetSlot(t, static_cast<uint16_t>(d->SlotOffset), NetStationSlot{});
  int16_t eraseErr = 0;
  // A station without write rights leaves a dead writer's change pending
  // (a journal that is not known to be empty, the moves of its unit) with
  // every file that tells of it, for the next station that may write to
  // roll it back; an empty journal tells of none.
  const bool pendingKept =
      (d->FileMode & kModeAccessMask) == kModeReadOnly &&
      (JournalWaits(t) ||
       (d->MoveLog != nullptr && Existiert(UnitMovesBeside(d->MoveLog->F.Name))));
  if (NetHeader.Users == 0 && !pendingKept) {
    // Erased while the header lock is held, so a station that opened the
    // file meanwhile finds it gone when it gets the lock, and starts over.
    eraseErr = EraseSharedFiles(*d->ControlFile, d->MoveLog);
  }
  LeaveNetHeader(t);
  FreeNetFiles(*d, t);
  NetError = eraseErr;
}

void GiveUpHandlesAfterWrite(FNr t) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d != nullptr && IsShared(t) && d->WriteLocks > 0)
    tableLocks_[t].HandlesOwed = true;
  else
    (void)FreeHandles(0);
}

int16_t FlushNet(FNr t) {
  NetError = 0;
  t = NetBaseTable(t);
  if (!IsShared(t) || !EnterNetHeader(t)) return NetError;
  NetHeader.RecordCount = DF[t]->RecordCount;
  NetHeader.IndexCount = static_cast<uint8_t>(DF[t]->LastIndex & 0xFF);
  WriteNetHeader(t);
  const int16_t err = NetError;
  LeaveNetHeader(t);
  return NetError = err;
}

uint8_t NetUsers(FNr t) {
  t = NetBaseTable(t);
  if (IsShared(t)) PurgeDeadStations(t);
  if (!IsShared(t) || !EnterNetHeader(t)) return 0;
  const uint8_t users = NetHeader.Users;
  LeaveNetHeader(t);
  return users;
}

void SendFiles() {
  if (ReadFiles != 0) CountHeaderReadLocks(true);
  if (!MustSend || HeartbeatSurelyNotDue()) return;
  const int32_t now = NetMilliseconds();
  // A clock behind the last heartbeat ran at another time scale; waiting for
  // it to catch up would starve the heartbeat and let other stations take
  // this one for dead.
  if (now >= lastSend_ && now - lastSend_ <= 1000) {
    if (dueScale_ != GetTimeScale()) ComputeHeartbeatDue();
    return;
  }
  HeartbeatAll(10);
  lastSend_ = now;
  ComputeHeartbeatDue();
}

void SendFilesFromLoop() {
  // screenedCalls_ counts these calls as well as the screened ones, so the
  // precise test still comes about every kPreciseEvery counts.
  if ((++screenedCalls_ & (kClockEvery - 1)) != 0) return;
  SendFiles();
}

void SendLong() { HeartbeatAll(100); }

void PurgeDeadStations(FNr t) { (void)PurgeStations(t); }

void GetMonitorInfo(FNr t, int16_t& users, int16_t& waiters, int16_t& lockState, char* buffer,
                    int16_t length) {
  TVdbRelation* d = Desc(t);
  if (length < 0 || buffer == nullptr) length = 0;
  if (IsShared(t) && EnterNetHeader(t)) {
    lockState = NetHeader.LockState;
    users = NetHeader.Users;
    waiters = NetHeader.Waiters;
    const int64_t size = ControlFileSize(t);
    PurgeDeadStations(t);
    if (buffer != nullptr && length >= 0) buffer[0] = '\0';
    NetStationSlot slot;
    for (int64_t off = kNetFirstSlot;
         length > 0 && off + kNetSlotSize <= size && off <= kNetLastSlot; off += kNetSlotSize) {
      ReadNetSlot(t, static_cast<uint16_t>(off), slot);
      if (NetError != 0) break;
      if (slot.StationId == 0) continue;
      std::string line = std::to_string(slot.StationId) + "\t" + slot.UserName;
      if (slot.StationId == Station) line += "*";
      line += "\t";
      if (slot.Active) {
        if (slot.EditRecord != 0)
          line += "Editing";
        else if (slot.LockCount < 0)
          line += "Writing" + CountdownText(slot.AliveCountdown);
        else if (slot.LockCount > 0)
          line += "Reading" + CountdownText(slot.AliveCountdown);
        else
          line += "Active";
      }
      if (off + 2 * kNetSlotSize <= size) line += "\r\n";
      const size_t n = std::min(line.size(), static_cast<size_t>(length));
      std::memcpy(buffer, line.data(), n);
      buffer[n] = '\0';
      buffer += line.size() <= n ? line.size() : n;
      length = static_cast<int16_t>(length - static_cast<int16_t>(n));
    }
    LeaveNetHeader(t);
    return;
  }
  users = waiters = lockState = 0;
  const std::string text = (d != nullptr && d->ReadOnlyLocation) ? "Nur lesen" : "Exclusive";
  if (buffer != nullptr) {
    const size_t n = std::min(text.size(), static_cast<size_t>(length));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
}

int32_t ReadLockFile(const std::string& name, TLockingInfo& info, int32_t count) {
  LowFile f;
  ResetLowFile(f, name, kModeReadOnly);
  if (IO_Error != 0) return -IO_Error;
  uint8_t buf[kNetSlotSize];
  ReadNBytes(f, 0, kNetHeaderSize, buf, 0);
  if (IO_Error != 0) {
    const int16_t err = IO_Error;
    CloseLowFile(f);
    return -err;
  }
  const NetControlHeader h = DecodeNetHeader(buf);
  info.LockState = h.LockState;
  info.ChangeCounter = h.ChangeCounter;
  info.Users = h.Users;
  info.Waiters = h.Waiters;
  info.WaitingWriters = static_cast<uint8_t>(h.WaitingWriters);
  info.AutoHeld = h.AutoHeld;
  info.MemoHeld = h.MemoHeld;
  info.Stations.assign(count > 0 ? static_cast<size_t>(count) : 0, TLockingStation{});
  for (int32_t k = 0; k < count; ++k) {
    ReadNBytes(f, kNetFirstSlot + static_cast<int64_t>(k) * kNetSlotSize, kNetSlotSize, buf, 0);
    if (IO_Error != 0) {
      const int16_t err = IO_Error;
      CloseLowFile(f);
      return -err;
    }
    const NetStationSlot s = DecodeNetSlot(buf);
    TLockingStation& e = info.Stations[static_cast<size_t>(k)];
    e.UserName = s.UserName;
    e.StationId = s.StationId;
    e.Active = s.Active;
    e.HoldsAuto = s.FlagHeld == F_Auto;
    e.HoldsMemo = s.FlagHeld == F_Memo;
    e.LockCount = s.LockCount;
    e.AliveCountdown = s.AliveCountdown;
    e.EditRecord = s.EditRecord;
  }
  CloseLowFile(f);
  return info.Users;
}

int16_t TakeOpenLock(FNr t) {
  TVdbRelation* d = Desc(t);
  if (d == nullptr || d->DataFile == nullptr) return 0;
  DropOpenLock(t);
  LowFile& f = *d->DataFile;
  if (!PinLowFile(f)) return IO_Error != 0 ? IO_Error : kIoReadError;
  const bool writable = (f.Mode & kModeAccessMask) != kModeReadOnly;
  const bool exclusive = !d->Shared && !d->ReadOnlyLocation && writable;
  const int err = OfdLock(LowFileHandle(f), exclusive ? F_WRLCK : F_RDLCK, kOpenLockByte, 1);
  if (err != 0) {
    UnpinLowFile(f);
    if (err == EAGAIN || err == EACCES) {
      SetLastError(130, d->FileName);
      return 130;
    }
    return kIoReadError;
  }
  tableLocks_[t].OpenLockFile = &f;
  return 0;
}

int LockOwnFile(LowFile& f, bool wait) {
  if (const IoStatus pinned = PinFile(f); !pinned.Ok()) return pinned.Code();
  int err = 0;
  do {
    err = OfdLock(LowFileHandle(f), F_WRLCK, 0, 1, wait);
  } while (err == EINTR);
  if (err != 0) UnpinLowFile(f);
  return err == EACCES ? EAGAIN : err;
}

bool StillAtPath(LowFile& f, bool alone) {
  if (!SameFileAtPath(f)) return false;
  if (!alone) return true;
  struct stat st {};
  return ::fstat(LowFileHandle(f), &st) == 0 && st.st_nlink == 1;
}

void DropOpenLock(FNr t) {
  TVdbRelation* d = Desc(t);
  if (d == nullptr || tableLocks_[t].OpenLockFile == nullptr) return;
  LowFile* held = tableLocks_[t].OpenLockFile;
  tableLocks_[t].OpenLockFile = nullptr;
  if (d->DataFile != held || !held->IsOpen || held->PinCount == 0) return;
  const int fd = LowFileHandle(*d->DataFile);
  if (fd >= 0) OfdLock(fd, F_UNLCK, kOpenLockByte, 1);
  UnpinLowFile(*d->DataFile);
}

// ---------------------------------------------------------------------------
// Table and record locks.

void TakeTableLock(FNr t, bool isRead) {
  t = NetBaseTable(t);
  // A roll-back of this station that failed is made first (once the
  // device works again): the lock then finds the table as before the
  // change that failed. Only while this station holds nothing of the table.
  if (RollBackOwedAt(t)) {
    const TVdbRelation* d = Desc(t);
    if (d != nullptr && d->ReadLocks == 0 && d->WriteLocks == 0 && d->ControlFile != nullptr &&
        d->ControlFile->LockDepth == 0)
      SettleOwedRollBack(t);
  }
  AcquireNetLock(t, isRead ? kWaitRead : kWaitWrite, isRead);
}
void GiveTableLock(FNr t, bool isRead) { ReleaseNetLock(NetBaseTable(t), isRead); }

bool CheckRead(FNr t) {
  if (t == 0) return false;
  t = NetBaseTable(t);
  AcquireNetLock(t, kCheckRead, true);
  TVdbRelation* d = Desc(t);
  return d != nullptr && (!IsShared(t) || d->ReadLocks > 0);
}

bool TryTableWrite(FNr t) {
  if (t == 0) return false;
  t = NetBaseTable(t);
  AcquireNetLock(t, kCheckWrite, false);
  TVdbRelation* d = Desc(t);
  return d != nullptr && (!IsShared(t) || d->WriteLocks > 0);
}

bool Check1Write(FNr t) {
  if (t == 0) return false;
  t = NetBaseTable(t);
  if (IsShared(t)) PurgeDeadStations(t);
  AcquireNetLock(t, kCheck1Write, false);
  TVdbRelation* d = Desc(t);
  return d != nullptr && (!IsShared(t) || d->WriteLocks > 0);
}

void WaitReadFiles(TableSet s) { ForEachInSet(s, WaitRead); }
void WaitReadFilesBriefly(TableSet s) {
  NetError = 0;
  const TableSet members = s & (~TableSet{0} >> 1) & ~TableSet{1};
  if (members != 0 && (members & (members - 1)) == 0 && ReadFiles == 0 && WriteFiles == 0 &&
      !waitShown_) {
    const FNr t = static_cast<FNr>(std::countr_zero(members));
    if (t <= FilesOffen && TakeHeaderReadLock(NetBaseTable(t))) return;
  }
  WaitReadFiles(s);
}
// Read locks served from memory. Every change to a table's files by any
// station happens under its write lock, and every release of a write lock
// raises the header's change counter after the last byte of the change is
// written (ReleaseNetLock, after the held writes and the journal's commit;
// a dead writer's roll-back and the detached log-in's release raise it too,
// after their writes). A station takes in another's change (drops its
// record cache and pages, reads the record count) when it takes a lock and
// finds the counter moved, and notes the counter it took in as LastChange;
// what it holds in memory was read under a lock at that counter. So while
// the header shows no writer (lock state >= 0) and the counter still equals
// LastChange, the files hold exactly what the memory holds for every record
// that the memory holds, and a read served from memory is the read that a
// counted read lock taken at that moment would make. A writer that takes
// the lock after that look commits only at its release, which such a read
// precedes. The header is read through the file layer's mapped head:
// coherent with the writes of every process on a local file system, and
// refused on others, where each lock reads the header under its lock as
// before. A copy torn by a concurrent header write is harmless: the lock
// state is one byte, and a counter that compares equal to LastChange has
// every byte that a raise would change still old, so the look precedes the
// raise. Nothing is written and no lock is taken, so no other station sees
// any difference and a waiting writer waits for nothing of this station.
bool WaitReadFromMemory(FNr t) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (waitShown_ || !DoUpdate || d == nullptr || !IsShared(t) || d->ReadLocks != 0 ||
      d->WriteLocks != 0 || RollBackPendingAt(t) || tableLocks_[t].Unsettled ||
      RollBackOwedAt(t))
    return false;
  // The lock state (byte 5) and the change counter (bytes 6..9) of the
  // header (EncodeNetHeader).
  uint8_t buf[5];
  if (!ReadMappedHead(*d->ControlFile, 5, sizeof buf, buf)) return false;
  if (static_cast<int8_t>(buf[0]) < 0 || DecodeInt32(buf + 1) != d->LastChange) return false;
  tableLocks_[t].MemoryReadLock = true;
  ++d->ReadLocks;
  Include(ReadFiles, static_cast<int8_t>(t));
  NetError = 0;
  return true;
}

bool ReadLockFromMemory(FNr t) {
  t = NetBaseTable(t);
  return t >= 1 && t <= kMaxTables && tableLocks_[t].MemoryReadLock;
}

void WaitWriteFiles(TableSet s) { ForEachInSet(s, WaitWrite); }
void EndReadFiles(TableSet s) { ForEachInSet(s, EndRead); }

void EndWriteFiles(TableSet s) { ForEachInSet(s, EndWrite); }

bool SetFlag(FNr t, Flags flag, bool on, bool bump) {
  NetError = 0;
  t = NetBaseTable(t);
  if (!IsShared(t) || (flag != F_Auto && flag != F_Memo)) return true;
  TVdbRelation* d = DF[t];
  int16_t& depth = flag == F_Auto ? d->AutoDepth : d->MemoDepth;
  NetStationSlot slot;
  // Leaves the header lock keeping NetError: the flag's outcome.
  const auto leave = [t]() {
    const int16_t err = NetError;
    LeaveNetHeader(t);
    NetError = err;
    return err == 0;
  };
  if (on) {
    if (depth == 0) {
      WaitTurn turn(t);
      for (;;) {
        if (!EnterNetHeader(t)) return false;
        if (!SettleOwnState(t)) return leave();
        if (FlagByte(NetHeader, flag) == 0) break;
        // A holder that is gone, or a flag that no live slot holds (this
        // station's own, left by a write that failed), is cleared at once.
        PurgeDeadStations(t);
        if (NetError != 0) return leave();
        if (FlagByte(NetHeader, flag) == 0) break;
        LeaveBeforeWait(t);
        turn.Sleep();
      }
      ReadOwnSlot(t, slot);
      const NetControlHeader before = NetHeader;
      FlagByte(NetHeader, flag) = 1;
      if (bump) NetHeader.ChangeCounter = WrapAdd(NetHeader.ChangeCounter, 1);
      if (NetError == 0) WriteNetHeader(t);
      slot.FlagHeld = flag;
      if (NetError == 0) WriteNetSlot(t, static_cast<uint16_t>(d->SlotOffset), slot);
      if (NetError != 0) {
        // Not taken: the header goes back to what it showed (when that
        // fails too, the next flag or lock of this station recounts it).
        const int16_t err = NetError;
        NetHeader = before;
        WriteNetHeader(t);
        NetError = err;
        return leave();
      }
      if (bump) d->LastChange = NetHeader.ChangeCounter;
      leave();
    }
    ++depth;
    return true;
  }
  if (depth <= 0) return true;
  if (--depth > 0) return true;
  // From here on the flag is given up whatever the file says: one that
  // cannot be cleared in it is cleared by this station's next flag, lock
  // or call.
  if (!EnterNetHeader(t)) {
    MarkUnsettled(t);
    return false;
  }
  FlagByte(NetHeader, flag) = 0;
  ReadOwnSlot(t, slot);
  slot.FlagHeld = OwnFlag(*d);
  if (NetError == 0) WriteNetHeader(t);
  if (NetError == 0) WriteNetSlot(t, static_cast<uint16_t>(d->SlotOffset), slot);
  if (NetError != 0) MarkUnsettled(t);
  return leave();
}

int16_t NoteNetFailure(FNr t) {
  t = NetBaseTable(t);
  const TVdbRelation* d = Desc(t);
  // A station without write rights refused beside a dead writer's change
  // names what waits for a station that may write.
  if (NetError == kNetPendingJournal && d != nullptr) {
    // The call read nothing under the lock: it answers the refusal.
    NoteRefusedRead(JournalName(t), EAGAIN);
    SetLastError(131, JournalName(t));
    return 131;
  }
  const int16_t error = NetError == kIoReadError ? 2 : 3;
  SetLastError(error, d != nullptr && d->ControlFile != nullptr ? d->ControlFile->F.Name
                                                                 : std::string());
  return error;
}

bool MustUpdate(FNr t, int32_t& changeCounter, int32_t& recordCount, uint16_t& indexCount) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (!DoUpdate || d == nullptr || !IsShared(t) || d->ReadLocks + d->WriteLocks != 0) return false;
  if (!EnterNetHeader(t)) return false;
  changeCounter = NetHeader.ChangeCounter;
  recordCount = NetHeader.RecordCount;
  indexCount = NetHeader.IndexCount;
  const bool result = d->LastChange != NetHeader.ChangeCounter;
  LeaveNetHeader(t);
  return result;
}

void CheckUpdate(FNr t) {
  int32_t cc = 0, rc = 0;
  uint16_t ic = 0;
  t = NetBaseTable(t);
  if (MustUpdate(t, cc, rc, ic)) UpdateFile(t, cc, rc, ic);
}

namespace {

// The number that record rec of t has after the deletions that t's movement
// log holds beyond what this station has taken in (d is t's descriptor;
// called under the header lock): 0 when one of them deleted the record.
// Each entry renumbered the edit locks held when it was written
// (LogRecordMove), so the locks of other stations show these numbers.
int32_t RecordAfterPendingMoves(TVdbRelation& d, int32_t rec) {
  if (d.MoveLog == nullptr) return rec;
  int64_t size = 0;
  if (!SizeOfFile(*d.MoveLog, size).Ok()) return rec;
  uint8_t b[kChangeFileEntrySize];
  for (int64_t pos = d.MoveLogPos; rec != 0 && pos + kChangeFileEntrySize <= size;
       pos += kChangeFileEntrySize) {
    if (!ReadAt(*d.MoveLog, pos, kChangeFileEntrySize, b, 0).Ok()) break;
    const ChangeFileEntry e = DecodeChangeFileEntry(b);
    if (rec == e.Deleted) rec = 0;
    else if (rec == e.Moved) rec = e.Deleted;
  }
  return rec;
}

}  // namespace

bool TryRecordEdit(FNr t) {
  const FNr own = t;
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  TVdbRelation* cur = Desc(own);
  if (d == nullptr || cur == nullptr || cur->CurrentRecord == 0 || !IsShared(t)) return false;
  // Taking in other stations' changes first, outside the header lock.
  CheckUpdate(t);
  if (!EnterNetHeader(t)) return false;
  if (!SettleOwnState(t)) {
    LeaveNetHeader(t);
    return false;
  }
  // Another station may have deleted records since: one that finished
  // after the take-in above, or one whose writer still holds the write lock
  // (which can be taken in only at its release). The lock goes on the
  // number the record has now, as the cursor will find it at its next
  // take-in; a record deleted meanwhile gets no lock (its post finds it
  // gone).
  int32_t rec = cur->CurrentRecord;
  if (NetHeader.ChangeCounter != d->LastChange || (NetHeader.LockState < 0 && d->WriteLocks == 0))
    rec = RecordAfterPendingMoves(*d, rec);
  bool refused = false;
  NetStationSlot slot;
  ReadOwnSlot(t, slot);
  if (NetError != 0) {
    // Granted as when the header lock fails; nothing is written.
    LeaveNetHeader(t);
    return false;
  }
  if (slot.EditRecord == rec) {
    ++d->EditDepth;
  } else if (slot.EditRecord != 0) {
    refused = true;
  } else {
    const int64_t size = ControlFileSize(t);
    const int fd = LowFileHandle(*d->ControlFile);
    bool ownerGone = false;
    NetStationSlot other;
    for (int64_t off = kNetFirstSlot; off + kNetSlotSize <= size && off <= kNetLastSlot;
         off += kNetSlotSize) {
      if (off == d->SlotOffset) continue;
      ReadNetSlot(t, static_cast<uint16_t>(off), other);
      if (NetError != 0 || other.EditRecord != rec) continue;
      // An edit lock lasts as long as its owner: a slot nobody holds belongs
      // to a station that is gone (or to none), and its edit lock with it.
      if (fd >= 0 && !RangeHeldElsewhere(fd, off, kNetSlotSize)) {
        ownerGone = true;
        continue;
      }
      refused = true;
      break;
    }
    if (ownerGone) PurgeDeadStations(t);
    if (!refused) {
      slot.EditRecord = rec;
      UpdateOwnSlot(t, slot, slot.LockCount, false);
      ++d->EditDepth;
    }
  }
  LeaveNetHeader(t);
  return refused;
}

void EndRecordEdit(FNr t) {
  NetError = 0;
  t = NetBaseTable(t);
  if (!IsShared(t)) return;
  TVdbRelation* d = DF[t];
  // The edit lock ends whatever the file says: one that cannot be cleared
  // in it is cleared by this station's next lock, edit lock or call.
  if (d->EditDepth > 0) --d->EditDepth;
  if (!EnterNetHeader(t)) {
    MarkUnsettled(t);
    return;
  }
  if (d->EditDepth == 0) {
    NetStationSlot slot;
    ReadOwnSlot(t, slot);
    if (NetError == 0) UpdateOwnSlot(t, slot, slot.LockCount, true);
    else MarkUnsettled(t);
  }
  const int16_t err = NetError;
  LeaveNetHeader(t);
  NetError = err;
}

bool EditTestNeedless(FNr t) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d == nullptr || !IsShared(t)) return true;
  if (d->EditDepth != 0) return false;
  // The station count (byte 10 of the header, EncodeNetHeader): one
  // station logged in is this one, and a station that dies still counts
  // until it is purged, taking its edit lock with it.
  uint8_t users = 0;
  return ReadMappedHead(*d->ControlFile, 10, 1, &users) && users == 1;
}

namespace {

// Renumbers the other stations' edit locks on record oldRecNo of t to
// newRecNo, with ownToo this station's as well; called under t's header
// lock (d is t's descriptor).
void RenumberEditLocks(FNr t, const TVdbRelation& d, int32_t oldRecNo, int32_t newRecNo,
                       bool ownToo = false) {
  const int64_t size = ControlFileSize(t);
  NetStationSlot slot;
  for (int64_t off = kNetFirstSlot; off + kNetSlotSize <= size && off <= kNetLastSlot;
       off += kNetSlotSize) {
    if (off == d.SlotOffset && !ownToo) continue;
    ReadNetSlot(t, static_cast<uint16_t>(off), slot);
    if (NetError == 0 && slot.EditRecord == oldRecNo) {
      slot.EditRecord = newRecNo;
      WriteNetSlot(t, static_cast<uint16_t>(off), slot);
    }
  }
}

// The entries of t's movement log from byte `from` on leave it (read, the
// edit locks they renumbered given back, the log cut back to `from`), in
// one hold of the header lock; ownToo also gives this station's edit lock
// back, which entries of another station renumbered.
int16_t TakeBackMoves(FNr t, TVdbRelation& d, int64_t from, bool ownToo) {
  if (d.MoveLog == nullptr || from < 0) return 0;
  const bool header = IsShared(t) && EnterNetHeader(t);
  int64_t size = 0;
  IoStatus done = SizeOfFile(*d.MoveLog, size);
  if (done.Ok() && size > from) {
    std::vector<ChangeFileEntry> entries;
    uint8_t b[kChangeFileEntrySize];
    for (int64_t pos = from; done.Ok() && pos + kChangeFileEntrySize <= size;
         pos += kChangeFileEntrySize) {
      done = ReadAt(*d.MoveLog, pos, kChangeFileEntrySize, b, 0);
      if (done.Ok()) entries.push_back(DecodeChangeFileEntry(b));
    }
    // The write lock was held since the first of them: the edit locks on
    // their Deleted numbers are the ones they renumbered (a deleted record
    // carries no edit lock: its deletion held it until the entry was
    // written, and a station that locked a record through the entries not
    // taken in locked it where they put it).
    if (header && done.Ok())
      for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        if (e->Moved != e->Deleted) RenumberEditLocks(t, d, e->Deleted, e->Moved, ownToo);
    done = TruncateFile(*d.MoveLog, from);
  }
  if (done.Ok() && d.MoveLogPos > from) d.MoveLogPos = static_cast<int32_t>(from);
  if (header) LeaveNetHeader(t);
  return done.Code();
}

}  // namespace

int16_t LogRecordMove(FNr t, int32_t deleted, int32_t moved) {
  TVdbRelation* d = Desc(t);
  if (d == nullptr || d->MoveLog == nullptr) return 0;
  int64_t end = 0;
  IoStatus written = SizeOfFile(*d->MoveLog, end);
  const bool first = written.Ok() && NoteUnitRecordMove(t, end) && IsShared(t);
  // The last record deleted moved nowhere: its entry renumbers nothing and
  // needs no header lock, unless it is its unit's first, whose mark takes
  // the change counter from the header.
  bool header = false;
  if (written.Ok() && (first || moved != deleted) && IsShared(t)) {
    header = EnterNetHeader(t);
    if (!header && first) written = IoStatus(NetError != 0 ? NetError : kIoReadError);
  }
  // The mark serves the stations logged in now: one that logs in later
  // waits in its open for this unit's end, standing on no record and
  // holding no edit lock, and reads the log from where it found its end.
  if (written.Ok() && first && NetHeader.Users > 1)
    written = MarkUnitMoves(*d, NetHeader.ChangeCounter, end);
  uint8_t entry[kChangeFileEntrySize];
  EncodeChangeFileEntry(ChangeFileEntry{deleted, moved}, entry);
  if (written.Ok()) written = WriteAt(*d->MoveLog, end, kChangeFileEntrySize, entry, 0);
  if (written.Ok()) d->MoveLogPos = static_cast<int32_t>(end + kChangeFileEntrySize);
  if (header) {
    if (written.Ok() && moved != deleted) RenumberEditLocks(t, *d, moved, deleted);
    LeaveNetHeader(t);
  }
  return written.Code();
}

int16_t TakeBackRecordMoves(FNr t, int64_t from) {
  TVdbRelation* d = Desc(t);
  return d == nullptr ? 0 : TakeBackMoves(t, *d, from, false);
}

int16_t TakeBackDeadUnitMoves(FNr t, int32_t counter) {
  TVdbRelation* d = Desc(t);
  if (d == nullptr || d->MoveLog == nullptr) return 0;
  int64_t from = 0;
  bool found = false;
  if (const IoStatus read = UnitMovesStart(*d, counter, from, found); !read.Ok())
    return read.Code();
  // The unit's journal empty (or gone), it committed before its writer
  // died: its moves stand.
  if (!found || !JournalHoldsUnit(t)) return 0;
  return TakeBackMoves(t, *d, from, true);
}

void TestEdit(FNr t, int32_t oldRecNo, int32_t newRecNo) {
  t = NetBaseTable(t);
  if (!IsShared(t) || !EnterNetHeader(t)) return;
  RenumberEditLocks(t, *DF[t], oldRecNo, newRecNo);
  LeaveNetHeader(t);
}

TDetachedLogIn DetachLogIn(FNr t) {
  TDetachedLogIn held;
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d == nullptr || !IsShared(t) || d->WriteLocks == 0) return held;
  held.ControlFile = d->ControlFile;
  held.MoveLog = d->MoveLog;
  held.SlotOffset = d->SlotOffset;
  d->ControlFile = nullptr;
  d->MoveLog = nullptr;
  d->Shared = false;
  d->WriteLocks = 0;
  d->ReadLocks = 0;
  tableLocks_[t].SlotLocked = false;
  tableLocks_[t].HeaderReadLock = false;
  tableLocks_[t].MemoryReadLock = false;
  tableLocks_[t].Unsettled = false;
  SetRollBackPending(t, false);
  Exclude(WriteFiles, static_cast<int8_t>(t));
  Exclude(ReadFiles, static_cast<int8_t>(t));
  return held;
}

void EndDetachedLogIn(TDetachedLogIn& held) {
  NetError = 0;
  if (held.ControlFile == nullptr) return;
  LowFile& f = *held.ControlFile;
  int16_t eraseErr = 0;
  if (LockHeaderBytes(f)) {
    uint8_t buf[kNetHeaderSize] = {};
    ReadNBytes(f, 0, kNetHeaderSize, buf, 0);
    if (IO_Error == 0) {
      // The write lock's release (other stations take the table in afresh)
      // and the log-out in one step.
      NetControlHeader h = DecodeNetHeader(buf);
      h.LockState = 0;
      h.ChangeCounter = WrapAdd(h.ChangeCounter, 1);
      h.Users = static_cast<uint8_t>(h.Users > 0 ? h.Users - 1 : 0);
      EncodeNetHeader(h, buf);
      WriteNBytes(f, 0, kNetHeaderSize, buf, 0);
      uint8_t slot[kNetSlotSize];
      EncodeNetSlot(NetStationSlot{}, slot);
      WriteNBytes(f, held.SlotOffset, kNetSlotSize, slot, 0);
      if (h.Users == 0) {
        eraseErr = EraseSharedFiles(f, held.MoveLog);
      }
    }
  }
  // Closing the file releases the header lock, the slot's lock and the pins.
  FreeLowFile(held.ControlFile);
  FreeLowFile(held.MoveLog);
  NetError = eraseErr;
}

void IncWaiters(FNr t) {
  t = NetBaseTable(t);
  if (!IsShared(t) || !EnterNetHeader(t)) return;
  NetHeader.Waiters = static_cast<uint8_t>(NetHeader.Waiters + 1);
  WriteNetHeader(t);
  LeaveNetHeader(t);
}

void DecWaiters(FNr t) {
  t = NetBaseTable(t);
  if (!IsShared(t) || !EnterNetHeader(t)) return;
  if (NetHeader.Waiters > 0) NetHeader.Waiters = static_cast<uint8_t>(NetHeader.Waiters - 1);
  WriteNetHeader(t);
  LeaveNetHeader(t);
}

}  // namespace vdb
