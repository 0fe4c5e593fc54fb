#include "engine/storage/NetWareJournal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "engine/storage/CallScope.h"
#include "engine/storage/Coding.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// A change undone for a transfer of its call that failed answers that
// transfer: its I/O error, recorded as the last error naming its file
// (the change's own caller may answer it without the call's entrance).
[[gnu::cold]] int16_t RecordFailedTransfer() {
  const FailedTransfer& f = LastFailedTransfer();
  const bool write = f.Kind == TransferKind::kWrite;
  SetLastError(write ? 3 : 2, f.File);
  return write ? kIoWriteError : kIoReadError;
}

// When each record of a table last had its before-image journaled by this
// process: a serial drawn from one counter per table that only grows, so
// that "journaled since point p" is "the record's serial is above p's": the
// running transaction's start for the transaction's first image, a mark's
// floor for the image a roll-back to that mark writes back. Nothing is ever
// cleared between transactions, units or marks (a serial from before any of
// them is below its floor): a one-record post pays no pass over the table's
// records and no clearing at all. The serials lie in pages of kPageRecords
// records, made as their first record is noted; a record on no page has
// serial 0. RestartIfWorn, called when no transaction runs, zeroes the
// pages and the counter long before the serials could wrap.
class ImageSerials {
 public:
  uint32_t Of(int32_t recNo) const {
    const size_t p = PageOf(recNo);
    return p < pages_.size() && pages_[p] != nullptr ? (*pages_[p])[SlotOf(recNo)] : 0;
  }
  // The serial the next image gets is above Last().
  uint32_t Last() const { return last_; }
  void Note(int32_t recNo) {
    const size_t p = PageOf(recNo);
    if (p < pages_.size() && pages_[p] != nullptr) [[likely]] {
      (*pages_[p])[SlotOf(recNo)] = ++last_;
      return;
    }
    NoteOnNewPage(recNo);
  }
  // Called when no transaction runs: starts the counter again when half
  // of its range is used (no floor below it is alive then).
  void RestartIfWorn() {
    if (last_ < kWornAt) [[likely]]
      return;
    for (auto& page : pages_)
      if (page != nullptr) page->fill(0);
    last_ = 0;
  }

 private:
  static constexpr size_t kPageRecords = 4096;
  static constexpr uint32_t kWornAt = 0x80000000u;
  using TPage = std::array<uint32_t, kPageRecords>;
  [[gnu::noinline]] void NoteOnNewPage(int32_t recNo) {
    const size_t p = PageOf(recNo);
    if (p >= pages_.size()) pages_.resize(p + 1);
    if (pages_[p] == nullptr) pages_[p] = std::make_unique<TPage>();  // zeroed
    (*pages_[p])[SlotOf(recNo)] = ++last_;
  }
  static size_t PageOf(int32_t recNo) { return static_cast<uint32_t>(recNo) / kPageRecords; }
  static size_t SlotOf(int32_t recNo) { return static_cast<uint32_t>(recNo) % kPageRecords; }

  std::vector<std::unique_ptr<TPage>> pages_;
  uint32_t last_ = 0;  // the last serial given
};

// A point inside a running transaction that one call, or one change of
// it, rolls back to when it fails or is stopped (see JournalUnit): the
// journal's end and the record count there, and the image serial there
// (a record journaled since has a serial above it). Its roll-back writes
// back the images journaled since, newest first, and restores the count;
// so a record changed before the mark and again after it is journaled
// again, with its bytes at the mark (its first image stays for the
// roll-back of the whole transaction, which replays every entry and ends
// with the oldest). The journal's format is the same:
// a record may have several entries, the oldest last to be written back.
struct TJournalMark {
  uint32_t Serial = 0;
  const CallScope* Call = nullptr;  // the call the mark stands for (null: one change's)
  int64_t End = 0;                  // the journal's bytes at the mark
  int32_t Count = 0;                // the record count at the mark
  int64_t MoveLogStart = -1;        // the movement log's first entry since (-1: none)
  uint32_t Floor = 0;               // a record journaled since has a serial above it
  // The memo and blob deferrals' marks, taken where the table has such
  // columns (a table without them writes and frees no chain).
  bool OnMemos = false, OnBlobs = false;
  TChainDeferrals::TMark Memos, Blobs;
};

// Per-table state of the journal that the descriptor has no field for.
struct TJournalState {
  // Record count when this station's running transaction started: every
  // position up to it holds a committed record (or one that a delete moved)
  // and is journaled before it is overwritten, even when the count has
  // dropped below it meanwhile.
  int32_t StartCount = 0;
  // Bytes of the running transaction's journal: where its next entry goes.
  int64_t End = 0;
  // The count that a journal kept between changes holds (HoldsCount).
  int32_t HeldCount = 0;
  // The serial of each record's last image in a journal of this process
  // (every image above StartFloor reached the running transaction's
  // journal, or is held in its gathered bytes), and the counter's last
  // serial when the transaction started.
  ImageSerials Images;
  uint32_t StartFloor = 0;
  // A dead writer's journal waits for this descriptor's open (it had no data
  // file yet when its log-in found the writer): the log-in holds the write
  // lock it took over from the dead writer, and a read lock inside it, until
  // CheckRollBack (or EndRollBackLock) gives the write lock up.
  bool RollBackPending = false;
  // A roll-back of this station that could not be made (its writes or
  // reads failed) left the journal on disk and the table maybe half
  // restored: it is made again before this station's next lock of the
  // table (SettleOwedRollBack), so that the station never reads the half.
  bool RollBackOwed = false;
  // Offset in the movement log of the running unit's first entry (its
  // length when the unit started, as the unit holds the write lock); -1
  // while the unit has written none. Kept past a roll-back whose cut of
  // the log failed, for the owed roll-back to cut it again.
  int64_t MoveLogStart = -1;
  // The marks inside the running transaction, innermost last: Marks[0 ..
  // Depth) live (the entries above keep their room for the next ones).
  std::vector<TJournalMark> Marks;
  size_t Depth = 0;
  // A journaled unit of this process runs on the table (its own journal,
  // or a mark inside a transaction): a unit inside it adds nothing.
  bool InUnit = false;
  // A roll-back to a mark failed: the transaction cannot be committed as
  // the program made it, and its commit rolls it back whole instead.
  bool Broken = false;
};
std::array<TJournalState, kMaxTables + 1> journals_{};
// The serial of the last mark set (serials tell a mark from a later one in
// the same place).
uint32_t markSerials = 0;

// Progress of the index rebuild after a roll-back: shown to nobody.
int16_t QuietProgress(int32_t, int32_t) { return 0; }

TVdbRelation* Desc(FNr t) { return t >= 1 && t <= kMaxTables ? DF[t] : nullptr; }

// The journal of a table that no other station opens stays open from one
// transaction or unit to the next: nobody else removes or replaces the file
// meanwhile. A shared table's journal is opened by name for each, as another
// station's open may have removed the empty file.
bool KeepsJournalOpen(const TVdbRelation& d) { return !d.Shared; }

// A change whose journal holds nothing but its start count (no record
// image) leaves the journal of a table only this process opens holding the
// count that the data file now holds, instead of emptying it: a roll-back of
// that journal restores the count the file already has and rebuilds the
// indexes from unchanged records, which leaves the table as it is. It stays
// so only while the data file is as the change left it: the file layer
// empties the journal before the data file's next write or cut
// (LowFile::EmptyFirst), and the next change that finds it unchanged, the
// count still right, does not write the count again.
bool HoldsCount(const TVdbRelation& d) {
  return d.DataFile != nullptr && d.DataFile->EmptyFirst == &d.Journal;
}
void ForgetHeldCount(TVdbRelation& d) {
  if (HoldsCount(d)) d.DataFile->EmptyFirst = nullptr;
}

// The record count that t's data file holds, read from its mapped head
// (mapped here when it is not yet); false when it cannot be read so.
bool MappedCount(FNr t, TVdbRelation& d, uint8_t (&b4)[4]) {
  return MapDataHead(d) && ReadMappedHead(*d.DataFile, GetFilePosRecordCount(t), 4, b4);
}

// Ends the change on t's open journal, whose entries end at `end`, by making
// it hold the count the data file holds (see HoldsCount); false when it
// cannot (entries, a shared table, the count not known without a read), and
// the caller empties the journal.
bool KeepCount(FNr t, TVdbRelation& d, int64_t end) {
  LowFile& j = d.Journal;
  uint8_t b4[4];
  if (end != 4 || !KeepsJournalOpen(d) || !j.IsOpen || d.DataFile == nullptr ||
      !d.DataFile->Gathered.Empty() || !MappedCount(t, d, b4))
    return false;
  // The count is written after every change: through a mapping of it where
  // the file layer makes one (the journal holds the 4 bytes since its start;
  // this table's journal is open for this process alone).
  (void)MapWritableHead(j, 4);
  if (!WriteAt(j, 0, 4, b4, 0).Ok()) return false;
  journals_[t].HeldCount = DecodeInt32(b4);
  d.DataFile->EmptyFirst = &j;
  return true;
}

// Puts the record count a roll-back restored into the control file's
// header, for the stations that take the table in afresh (this one among
// them: its next lock takes the count in from there). The I/O error of a
// header that cannot be read or written: the roll-back is then not made,
// as the header still shows the count of the change undone.
int16_t PublishCount(FNr t) {
  TVdbRelation* d = DF[t];
  if (!d->Shared || d->ControlFile == nullptr) return 0;
  if (!EnterNetHeader(t)) return NetError != 0 ? NetError : kIoReadError;
  NetHeader.RecordCount = d->RecordCount;
  WriteNetHeader(t);
  const int16_t err = NetError;
  LeaveNetHeader(t);
  return err;
}

}  // namespace

std::string JournalName(FNr t) {
  std::string result;
  MakeFileName(DF[t]->Directory, DF[t]->FileName, TraExt, result);
  return result;
}

void SetRollBackPending(FNr t, bool pending) {
  if (t >= 1 && t <= kMaxTables) journals_[t].RollBackPending = pending;
}

bool NoteUnitRecordMove(FNr t, int64_t logEnd) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d == nullptr || !d->Journaling) return false;
  TJournalState& state = journals_[t];
  if (state.Depth > 0 && state.Marks[state.Depth - 1].MoveLogStart < 0)
    state.Marks[state.Depth - 1].MoveLogStart = logEnd;
  if (state.MoveLogStart >= 0) return false;
  state.MoveLogStart = logEnd;
  return true;
}

bool RollBackOwedAt(FNr t) { return t >= 1 && t <= kMaxTables && journals_[t].RollBackOwed; }

void ForgetOwedRollBack(FNr t) {
  if (t >= 1 && t <= kMaxTables) journals_[t].RollBackOwed = false;
}

int16_t SettleOwedRollBack(FNr t) {
  if (!RollBackOwedAt(t)) return 0;
  TVdbRelation* d = Desc(t);
  // Not while a change runs: its own end rolls back.
  if (d == nullptr || d->Journaling) return 0;
  // Cleared first: the locks taken here come back to this routine.
  journals_[t].RollBackOwed = false;
  ScopedWriteLock lock(t);
  int16_t err = NetError;
  if (err == 0) err = StartRollBack(t);
  if (err == 0) DelFile(JournalName(t));
  else journals_[t].RollBackOwed = true;
  return err;
}

bool RollBackPendingAt(FNr t) { return t >= 1 && t <= kMaxTables && journals_[t].RollBackPending; }

namespace {

// The size of t's journal on disk; false when there is none or it cannot
// be read.
bool JournalSizeOnDisk(FNr t, int64_t& size) {
  LowFile j;
  const bool known =
      OpenExisting(j, JournalName(t), kModeReadOnly).Ok() && SizeOfFile(j, size).Ok();
  (void)CloseFile(j);
  return known;
}

}  // namespace

bool JournalHoldsUnit(FNr t) {
  if (Desc(t) == nullptr || !Existiert(JournalName(t))) return false;
  int64_t size = 0;
  return JournalSizeOnDisk(t, size) && size >= 4;
}

bool JournalWaits(FNr t) {
  if (Desc(t) == nullptr || !Existiert(JournalName(t))) return false;
  int64_t size = 0;
  return !JournalSizeOnDisk(t, size) || size != 0;
}

namespace {

// Writes back the images of the whole, valid entries of t's open journal j
// that lie in bytes [from, end), newest first, then `count` as the record
// count (into the descriptor and the data file): the roll-back of a whole
// journal or of the part after a mark. A journal ends at a torn entry or
// at the first offset that is not the start of a record inside the data
// file. Result the I/O error; wrote: the data file was changed (its
// indexes and cache are stale); countRestored: the count was put back.
int16_t ReplayEntries(FNr t, LowFile& j, int64_t from, int64_t end, int32_t count, bool& wrote,
                      bool* countRestored) {
  TVdbRelation* d = Desc(t);
  const int64_t s = d->RecordSize;
  const int64_t header = d->HeaderSize;
  const int64_t dataSize = LowFileSize(*d->DataFile);
  int16_t err = IO_Error;
  uint8_t b4[4];
  std::vector<int64_t> offsets;
  if (err == 0 && s > 0) {
    for (int64_t pos = from; pos + 4 + s <= end; pos += 4 + s) {
      ReadNBytes(j, pos, 4, b4, 0);
      if ((err = IO_Error) != 0) break;
      const int64_t off = static_cast<uint32_t>(DecodeInt32(b4));
      if (off < header || (off - header) % s != 0 || off + s > dataSize) break;
      offsets.push_back(off);
    }
  }
  std::vector<uint8_t> image(static_cast<size_t>(s));
  for (size_t k = offsets.size(); err == 0 && k-- > 0;) {
    const int64_t pos = from + static_cast<int64_t>(k) * (4 + s);
    ReadNBytes(j, pos + 4, static_cast<uint16_t>(s), image.data(), 0);
    if ((err = IO_Error) != 0) break;
    wrote = true;
    WriteNBytes(*d->DataFile, offsets[k], static_cast<uint16_t>(s), image.data(), 0);
    err = IO_Error;
  }
  if (err == 0) {
    const int64_t records = s > 0 && dataSize > header ? (dataSize - header) / s : 0;
    // A negative count is valid only for a table whose rows live in its
    // primary index (its count is negative too).
    if (count > records || (count < 0 && d->RecordCount >= 0)) {
      err = kIoReadError;  // a count the data file cannot hold: damaged journal
    } else {
      d->RecordCount = count;
      if (countRestored != nullptr) *countRestored = true;
      EncodeInt32(b4, count);
      wrote = true;
      WriteNBytes(*d->DataFile, GetFilePosRecordCount(t), 4, b4, 0);
      err = IO_Error;
    }
  }
  return err;
}

// After a roll-back that changed t's data file: the indexes and the record
// cache are rebuilt from it. An index that could not be rebuilt leaves the
// roll-back undone (err, else kIoWriteError): it is made again, indexes and
// all.
int16_t RebuildAfterReplay(FNr t, int16_t err) {
  const int16_t rebuilt = Regeneriere(t, QuietProgress);
  NetwareClrCache(t);
  return err == 0 && rebuilt != 0 ? kIoWriteError : err;
}

}  // namespace

int16_t ReplayJournal(FNr t, bool* countRestored) {
  if (countRestored != nullptr) *countRestored = false;
  TVdbRelation* d = DF[t];
  LowFile& j = d->Journal;
  if (!j.IsOpen) {
    if (!Existiert(JournalName(t))) return 0;  // nothing to roll back
    ResetLowFile(j, JournalName(t), kModeReadWrite);
    if (IO_Error != 0) return IO_Error;
  }
  const int64_t size = LowFileSize(j);
  if (IO_Error != 0) {
    const int16_t err = IO_Error;
    CloseLowFile(j);
    return err;
  }
  if (size < 4) {
    CloseLowFile(j);
    return 0;
  }
  uint8_t b4[4];
  int16_t err = ReadAt(j, 0, 4, b4, 0).Code();
  bool wrote = false;  // the data file was changed: indexes and cache are stale
  if (err == 0) err = ReplayEntries(t, j, 4, size, DecodeInt32(b4), wrote, countRestored);
  CloseLowFile(j);
  // Whatever part of the roll-back reached the data file, the indexes and
  // the record cache are rebuilt from it.
  return wrote ? RebuildAfterReplay(t, err) : err;
}

namespace {

// Record recNo's image has reached t's journal (state): for the transaction
// and for every mark that lives.
void NoteJournaled(TJournalState& state, int32_t recNo) { state.Images.Note(recNo); }

// Whether record recNo's bytes must be journaled before it is overwritten
// inside a mark of the running transaction (state): some level that may be
// rolled back to (the transaction's start, or a live mark) had it inside its
// count and has no image of it since. Not the innermost mark alone: a
// deletion lowers the count, and the position past it that an append then
// overwrites still holds a record the transaction's start counted. Floors
// grow inward, so an image since the innermost mark serves every level.
bool OwedAnImage(const TJournalState& state, int32_t recNo) {
  const uint32_t serial = state.Images.Of(recNo);
  if (serial > state.Marks[state.Depth - 1].Floor) return false;
  if (recNo <= state.StartCount && serial <= state.StartFloor) return true;
  for (size_t k = 0; k < state.Depth; ++k)
    if (recNo <= state.Marks[k].Count && serial <= state.Marks[k].Floor) return true;
  return false;
}

// Appends record recNo's entry to t's journal (d, state), its image taken
// from known, else read from the data file, through a buffer of its own.
// Kept apart from JournalRecord, whose usual path (an entry put in place,
// a record journaled already) then needs no frame for that buffer.
[[gnu::noinline]] int16_t JournalThroughBuffer(FNr t, TVdbRelation& d, TJournalState& state,
                                               int32_t recNo, const uint8_t* known) {
  const int64_t s = d.RecordSize;
  const int64_t off = static_cast<int64_t>(d.HeaderSize) + (recNo - 1) * s;
  const size_t entrySize = static_cast<size_t>(4 + s);
  // The entry (offset, then the record's bytes) is built on the stack: a
  // journaled run writes one for every record it changes.
  std::array<uint8_t, 4 + kMaxRecordSize> onStack;
  std::vector<uint8_t> onHeap;
  uint8_t* entry = onStack.data();
  if (entrySize > onStack.size()) {
    onHeap.resize(entrySize);
    entry = onHeap.data();
  }
  EncodeInt32(entry, static_cast<int32_t>(off));
  IoStatus done;
  if (known != nullptr)
    std::memcpy(entry + 4, known, static_cast<size_t>(s));
  else
    done = ReadAt(*d.DataFile, off, static_cast<uint16_t>(s), entry + 4, 0);
  LowFile& j = d.Journal;
  if (done.Ok() && !j.IsOpen) done = OpenExisting(j, JournalName(t), kModeReadWrite);
  if (done.Ok()) {
    if (entrySize <= 0xFFFF) {
      done = WriteAt(j, state.End, static_cast<uint16_t>(entrySize), entry, 0);
    } else {
      done = WriteAt(j, state.End, 4, entry, 0);
      if (done.Ok()) done = WriteAt(j, state.End + 4, static_cast<uint16_t>(s), entry + 4, 0);
    }
    if (done.Ok()) {
      state.End += static_cast<int64_t>(entrySize);
      NoteJournaled(state, recNo);
    }
  }
  return IO_Error = done.Code();
}

}  // namespace

int16_t JournalRecord(FNr t, int32_t recNo, const uint8_t* known) {
  // A table over another's files journals in that one's journal.
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d == nullptr || !d->Journaling || recNo < 1 || d->DataFile == nullptr) return 0;
  // A gathered write of the journal that failed lost the images it held,
  // while the records they protect are still held in the data file's
  // memory: no record of the transaction may reach the file any more (a
  // write of any record could pass them on), so every write is refused.
  // So is every write of a transaction that a failed roll-back to one of
  // its marks left to be rolled back whole.
  TJournalState& state = journals_[t];
  if (d->Journal.GatherFailed || state.Broken) return kIoWriteError;
  // A record beyond the count the journal started with needs no image: the
  // roll-back restores that count, which leaves it out.
  if (state.Depth == 0) [[likely]] {
    if (recNo > state.StartCount || state.Images.Of(recNo) > state.StartFloor) return 0;
  } else if (!OwedAnImage(state, recNo)) {
    // Inside a mark: the record's bytes are journaled for every level that
    // may roll back to them, or it lies beyond each such level's count.
    return 0;
  }
  const int64_t s = d->RecordSize;
  const size_t entrySize = static_cast<size_t>(4 + s);
  LowFile& j = d->Journal;
  // An entry whose image is known goes straight where the journal holds
  // its gathered bytes (a transaction's journal), copied once.
  uint8_t* at = known != nullptr && j.IsOpen && entrySize <= 0xFFFF
                    ? GatherPlace(j, state.End, static_cast<uint16_t>(entrySize))
                    : nullptr;
  if (at == nullptr) return JournalThroughBuffer(t, *d, state, recNo, known);
  EncodeInt32(at, static_cast<int32_t>(static_cast<int64_t>(d->HeaderSize) + (recNo - 1) * s));
  std::memcpy(at + 4, known, static_cast<size_t>(s));
  const IoStatus filled = GatherPlaceFilled(j);
  if (filled.Ok()) {
    state.End += static_cast<int64_t>(entrySize);
    NoteJournaled(state, recNo);
  }
  return IO_Error = filled.Code();
}

namespace {

// ---------------------------------------------------------------------------
// Marks inside a running transaction.

// Forgets t's marks: the transaction ended, or was rolled back whole (the
// marks' images would bring back what that roll-back undid).
void ClearMarks(TJournalState& state) { state.Depth = 0; }

// Sets a mark inside t's running transaction (d, state) for `call` (null:
// for one change): its serial.
[[gnu::always_inline]] inline uint32_t PushMark(FNr t, const TVdbRelation& d,
                                               TJournalState& state, const CallScope* call) {
  if (state.Marks.size() == state.Depth) [[unlikely]]
    state.Marks.emplace_back();
  TJournalMark& m = state.Marks[state.Depth++];
  m.Serial = ++markSerials;
  m.Call = call;
  m.End = state.End;
  m.Count = d.RecordCount;
  m.MoveLogStart = -1;
  m.Floor = state.Images.Last();
  m.OnMemos = d.HasMemo;
  m.OnBlobs = d.HasBlob;
  if (m.OnMemos) m.Memos = MarkMemoDeferral(t);
  if (m.OnBlobs) m.Blobs = MarkBlobDeferral(t);
  return m.Serial;
}

// The depth of t's mark `serial` (1 the outermost), 0 when it is gone (its
// transaction ended or was rolled back, or the table was closed).
size_t MarkDepth(FNr t, const TVdbRelation* d, uint32_t serial) {
  if (Desc(t) != d || d == nullptr || !d->Journaling) return 0;
  const TJournalState& state = journals_[t];
  for (size_t k = state.Depth; k > 0; --k)
    if (state.Marks[k - 1].Serial == serial) return k;
  return 0;
}

// The innermost mark of t becomes part of what is around it: the mark
// below, or the transaction.
[[gnu::always_inline]] inline void MergeInnermost(FNr t, TJournalState& state) {
  TJournalMark& m = state.Marks[--state.Depth];
  if (state.Depth > 0) {
    // What was journaled since m was journaled since the mark around it
    // (its serials are above both floors).
    TJournalMark& around = state.Marks[state.Depth - 1];
    if (around.MoveLogStart < 0) around.MoveLogStart = m.MoveLogStart;
  }
  if (m.OnMemos) MergeMemoMark(t, m.Memos);
  if (m.OnBlobs) MergeBlobMark(t, m.Blobs);
}

// What was changed since t's mark `serial` stays, part of the transaction
// (nothing when the mark is gone). The mark is the innermost one, as a
// call's or change's mark is at its end, or lies below marks it takes
// with it.
[[gnu::noinline]] void MergeMarkBelow(FNr t, const TVdbRelation* d, uint32_t serial) {
  const size_t depth = MarkDepth(t, d, serial);
  TJournalState& state = journals_[t];
  while (depth != 0 && state.Depth >= depth) MergeInnermost(t, state);
}
[[gnu::always_inline]] inline void MergeMark(FNr t, const TVdbRelation* d, uint32_t serial) {
  TJournalState& state = journals_[t];
  if (state.Depth > 0 && state.Marks[state.Depth - 1].Serial == serial && Desc(t) == d &&
      d != nullptr && d->Journaling) [[likely]] {
    MergeInnermost(t, state);
    return;
  }
  MergeMarkBelow(t, d, serial);
}

// Rolls t's running transaction back to its mark `serial` and ends the
// mark (nothing when it is gone): the images journaled since are written
// back, the count restored, the indexes rebuilt, the movement log's
// entries since taken out and the memo and blob chains written since
// freed; the transaction goes on with what was changed before the mark.
// The writes the transaction holds back are written first (the journal
// ahead of them), so that the roll-back works on the file, and held again
// after it. Result the I/O error: a roll-back that failed leaves the
// transaction to be rolled back whole at its end (Broken).
int16_t RollBackToMark(FNr t, TVdbRelation* d, uint32_t serial) {
  const size_t depth = MarkDepth(t, d, serial);
  if (depth == 0) return 0;
  TJournalState& state = journals_[t];
  // The marks inside it go with it.
  state.Depth = depth;
  TJournalMark& m = state.Marks[depth - 1];
  const bool held = d->HoldingWrites;
  int16_t err = held ? TableWrites(t, TTableWritesStep::kWrite) : 0;
  LowFile& j = d->Journal;
  if (err == 0 && !j.IsOpen) err = OpenExisting(j, JournalName(t), kModeReadWrite).Code();
  bool wrote = false;
  bool restored = false;
  if (err == 0) err = ReplayEntries(t, j, m.End, state.End, m.Count, wrote, &restored);
  if (wrote) err = RebuildAfterReplay(t, err);
  if (restored && err == 0) err = PublishCount(t);
  if (m.MoveLogStart >= 0) {
    const int16_t cut = TakeBackRecordMoves(t, m.MoveLogStart);
    if (err == 0) err = cut;
  }
  // A chain that cannot be freed is lost room, no lost data.
  if (m.OnMemos) (void)RollBackMemoDeferral(t, m.Memos);
  if (m.OnBlobs) (void)RollBackBlobDeferral(t, m.Blobs);
  if (held) (void)TableWrites(t, TTableWritesStep::kHold);
  --state.Depth;
  if (err != 0) state.Broken = true;
  return err;
}

// The give-back of a call's mark (CallMark): rolled back to when the call
// fails, made part of the transaction when the call's scope drops it.
class CallMarkGiveBack {
 public:
  CallMarkGiveBack(FNr t, TVdbRelation* d, uint32_t serial) : t_(t), d_(d), serial_(serial) {}
  CallMarkGiveBack(CallMarkGiveBack&& o) noexcept : t_(o.t_), d_(o.d_), serial_(o.serial_) {
    o.serial_ = 0;
  }
  CallMarkGiveBack(const CallMarkGiveBack&) = delete;
  CallMarkGiveBack& operator=(const CallMarkGiveBack&) = delete;
  CallMarkGiveBack& operator=(CallMarkGiveBack&&) = delete;
  // Inline, so that the copy MarkCall moved from costs no call when it goes.
  [[gnu::always_inline]] ~CallMarkGiveBack() {
    if (serial_ != 0) MergeMark(t_, d_, serial_);
  }
  void operator()() {
    const uint32_t serial = serial_;
    serial_ = 0;
    (void)RollBackToMark(t_, d_, serial);
  }

 private:
  FNr t_;
  TVdbRelation* d_;
  uint32_t serial_;  // 0: given back or merged
};

// The running call's mark on t's running transaction (d): set at its first
// change of t, rolled back to when the call fails (CallScope), so that a
// call inside the program's transaction takes back exactly its own
// changes. Nothing outside a call. The serial of the mark when it was set
// now (nothing changed since), else 0.
uint32_t MarkCall(FNr t, TVdbRelation& d) {
  const CallScope* call = CallScope::Innermost();
  if (call == nullptr) return 0;
  TJournalState& state = journals_[t];
  if (state.Depth > 0 && state.Marks[state.Depth - 1].Call == call) return 0;
  const uint32_t serial = PushMark(t, d, state, call);
  CallScope::OnFailure(CallMarkGiveBack(t, &d, serial));
  return serial;
}

// Starts the journal of a transaction or unit on t; with holdWrites the
// record layer holds the table's index pages and count back until its end.
int16_t StartJournal(FNr t, bool holdWrites) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  // One transaction per table: a second start while one runs would truncate
  // the journal and lose the images that a roll-back needs.
  if (d == nullptr || d->Journaling) return 0;
  WaitWrite(t);
  // A write lock refused (the control file failed) starts nothing: the
  // change would write while other stations read, and the locks it takes
  // inside would take in their changes halfway through it.
  if (WriteLockRefused(t)) {
    const int16_t refused = NetError != 0 ? NetError : kIoReadError;
    EndWrite(t);
    return refused;
  }
  // A roll-back of this station's that failed is made first, whole (the
  // movement log's entries of the change undone taken out with it); one
  // that fails again starts nothing.
  if (const int16_t owed = SettleOwedRollBack(t); owed != 0) {
    EndWrite(t);
    return owed;
  }
  LowFile& j = d->Journal;
  // A committed journal stays as an empty file (opening one costs less than
  // creating it); on a table that no other station opens it stays open too
  // (KeepsJournalOpen), emptied by this process's last commit. One that is
  // not empty was never rolled back to its end (a station died or failed
  // while rolling it back, after its purge had removed the journal's
  // writer): it is rolled back now, under this write lock, before the new
  // one replaces it.
  IO_Error = 0;
  // The journal that the last change left holding this count holds what
  // this start would write.
  const bool counted = HoldsCount(*d) && j.IsOpen && journals_[t].HeldCount == d->RecordCount;
  ForgetHeldCount(*d);
  if (j.IsOpen && KeepsJournalOpen(*d)) {
    // Emptied by the last commit, or holding the count: nothing to roll
    // back (and no name to build: a post on such a table starts here).
  } else if (const std::string name = JournalName(t);
             ResetLowFile(j, name, kModeReadWrite), IO_Error != 0) {
    RewriteLowFile(j, name, kModeReadWrite, kControlFileRights);
  } else if (LowFileSize(j) > 0 && IO_Error == 0) {
    bool restored = false;
    int16_t rolled = ReplayJournal(t, &restored);
    if (restored && rolled == 0) rolled = PublishCount(t);
    if (rolled != 0) {
      journals_[t].RollBackOwed = true;
      CloseLowFile(j);
      EndWrite(t);
      return rolled;
    }
    ResetLowFile(j, name, kModeReadWrite);
    if (IO_Error == 0) Cut(j, 0);
  }
  if (IO_Error == 0 && !counted) {
    uint8_t b4[4];
    EncodeInt32(b4, d->RecordCount);
    WriteNBytes(j, 0, 4, b4, 0);
  }
  // The journal stays open until the commit or roll-back.
  const int16_t err = IO_Error;
  if (err != 0) CloseLowFile(j);
  d->Journaling = err == 0;
  journals_[t].StartCount = d->RecordCount;
  journals_[t].End = 4;
  journals_[t].MoveLogStart = -1;
  journals_[t].Images.RestartIfWorn();
  journals_[t].StartFloor = journals_[t].Images.Last();
  ClearMarks(journals_[t]);
  journals_[t].Broken = false;
  if (err != 0) {
    DelFile(JournalName(t));
    EndWrite(t);
    return err;
  }
  // Memo and blob chains that the transaction replaces are freed only at
  // commit: a roll-back restores records that still point at them. The
  // deferrals start empty: nothing noted before is taken for this
  // transaction's (a call's mark would take it, and the commit would free
  // it under live records).
  BeginMemoDeferral(t);
  BeginBlobDeferral(t);
  if (holdWrites) (void)TableWrites(t, TTableWritesStep::kHold);
  return err;
}

}  // namespace

int16_t StartTransAktion(FNr t) {
  t = NetBaseTable(t);
  const TVdbRelation* d = Desc(t);
  const bool running = d != nullptr && d->Journaling;
  const int16_t err = StartJournal(t, true);
  // A transaction the running call began goes with the call's failure:
  // rolled back and ended, its write lock released.
  if (err == 0 && !running && d != nullptr && d->Journaling)
    CallScope::OnFailure([t, d] {
      if (Desc(t) == d && d->Journaling) (void)AbortTransAktion(t);
    });
  return err;
}

int16_t CommitTransAktion(FNr t) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d == nullptr || !d->Journaling) return 0;
  // A roll-back of one of its calls that failed left the table as no call
  // made it: the transaction is rolled back whole.
  if (journals_[t].Broken) [[unlikely]] {
    const int16_t undone = AbortTransAktion(t);
    SetLastError(3, JournalName(t));
    return undone != 0 ? undone : kIoWriteError;
  }
  ClearMarks(journals_[t]);
  // What the transaction held back is written before the journal that
  // covers it goes; a write that fails rolls the transaction back.
  if (const int16_t held = TableWrites(t, TTableWritesStep::kWrite); held != 0) {
    (void)AbortTransAktion(t);
    if (CallTransferFailed()) (void)RecordFailedTransfer();
    return held;
  }
  // So does a transfer of the running call that failed before this point
  // (a count the flush could not read): the call answers that failure, so
  // its change must not stand.
  if (CallTransferFailed()) [[unlikely]] {
    if (const int16_t undone = AbortTransAktion(t); undone != 0) return undone;
    return RecordFailedTransfer();
  }
  // The commit is the journal's emptying (a purge or an open finds nothing
  // to roll back), or its holding the count the commit left (KeepCount); a
  // journal that can be neither is deleted. One that stays with its images
  // would undo the change at the next open: the change is rolled back now
  // and the commit fails.
  LowFile& j = d->Journal;
  bool emptied = KeepCount(t, *d, journals_[t].End);
  if (!emptied && j.IsOpen) {
    Cut(j, 0);
    emptied = IO_Error == 0;
  }
  if (!emptied && DelFile(JournalName(t)) != 0) {
    (void)AbortTransAktion(t);
    return kIoWriteError;
  }
  if (!emptied || !KeepsJournalOpen(*d)) CloseLowFile(j);
  d->Journaling = false;
  NoteChangeCommitted();
  journals_[t].MoveLogStart = -1;
  CommitMemoDeferral(t);
  CommitBlobDeferral(t);
  EndWrite(t);
  return 0;
}

int16_t EndTransAktion(FNr t) {
  const int16_t err = CommitTransAktion(t);
  return err != 0 ? err : NetError;
}

int16_t StartRollBack(FNr t) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d == nullptr || d->DataFile == nullptr) return 0;
  ClearMarks(journals_[t]);
  journals_[t].Broken = false;
  WaitWrite(t);
  // The restored records point at the chains they had before the
  // transaction: drop the deferred frees and free what it wrote instead.
  AbortMemoDeferral(t);
  AbortBlobDeferral(t);
  // Held index pages are dropped: the roll-back rebuilds the indexes.
  (void)TableWrites(t, TTableWritesStep::kDrop);
  bool restored = false;
  int16_t result = ReplayJournal(t, &restored);
  if (restored && result == 0) result = PublishCount(t);
  // The moves of the deletions undone leave the movement log, else the
  // other stations would move their cursors and edits onto the restored
  // records. A cut that fails fails the roll-back, and the owed one tries
  // it again.
  if (int64_t& from = journals_[t].MoveLogStart; from >= 0) {
    const int16_t cut = TakeBackRecordMoves(t, from);
    if (cut == 0) from = -1;
    else if (result == 0) result = cut;
  }
  EndWrite(t);
  return result;
}

int16_t AbortTransAktion(FNr t) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d == nullptr || !d->Journaling) return 0;
  const int16_t err = StartRollBack(t);
  d->Journaling = false;
  CloseLowFile(d->Journal);
  if (err == 0) {
    DelFile(JournalName(t));
  } else {
    // Until the roll-back is made again the table counts, for this
    // station, the records it had before the change, and nothing the
    // change left in memory is read.
    journals_[t].RollBackOwed = true;
    d->RecordCount = journals_[t].StartCount;
    NetwareClrCache(t);
  }
  EndWrite(t);
  return err;
}

void DropEmptyJournal(FNr t) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d == nullptr || d->Journaling) return;
  // A journal holding the count of an unchanged data file has nothing to
  // roll back either.
  const bool counted = HoldsCount(*d);
  ForgetHeldCount(*d);
  const std::string name = JournalName(t);
  if (!Existiert(name)) return;
  const int16_t kept = IO_Error;
  LowFile& j = d->Journal;
  ResetLowFile(j, name, kModeReadWrite);
  const bool empty = IO_Error == 0 && (counted || (LowFileSize(j) == 0 && IO_Error == 0));
  CloseLowFile(j);
  if (empty) DelFile(name);
  IO_Error = kept;
}

JournalUnit::JournalUnit(FNr t, bool holdWrites) : t_(NetBaseTable(t)) {
  TVdbRelation* d = Desc(t_);
  if (d == nullptr || d->DataFile == nullptr || d->RecordCount < 0) return;
  TJournalState& state = journals_[t_];
  if (d->Journaling) {
    // Inside the program's transaction: a unit of its own within it, its
    // call's mark below its own (a unit inside another adds nothing).
    if (state.InUnit) return;
    // The call's first change of t starts where its mark stands: the
    // change rolls back to that mark, and leaves it to the call when it
    // stands (no mark of its own to merge).
    mark_ = MarkCall(t_, *d);
    onCallMark_ = mark_ != 0;
    if (!onCallMark_) mark_ = PushMark(t_, *d, state, nullptr);
    state.InUnit = true;
    // A one-record post ends its unit by End on every way out but an
    // exception's, so no count of the exceptions in flight is taken for it:
    // its unit left without End while any is in flight rolls back.
    if (!holdWrites) {
      transfers_ = CallTransferStart();
      return;
    }
  } else {
    startError_ = StartJournal(t_, holdWrites);
    own_ = startError_ == 0;
    state.InUnit = own_;
  }
  uncaught_ = std::uncaught_exceptions();
  transfers_ = CallTransferStart();
}

JournalUnit::~JournalUnit() noexcept(false) {
  if (!own_ && mark_ == 0) return;
  if (std::uncaught_exceptions() > uncaught_) failed_ = true;
  guard_detail::ReleaseOnExit([this] { End(); });
}

int16_t JournalUnit::End() {
  if (!own_ && mark_ == 0) return 0;
  journals_[t_].InUnit = false;
  const bool transferFailed =
      FailedTransfers() != std::max(transfers_, AnsweredTransfers());
  if (mark_ != 0) {
    const uint32_t serial = mark_;
    mark_ = 0;
    TVdbRelation* d = Desc(t_);
    if (!failed_ && !transferFailed) {
      if (!onCallMark_) MergeMark(t_, d, serial);
      return 0;
    }
    const int16_t undone = RollBackToMark(t_, d, serial);
    if (undone != 0 || failed_) return undone;
    return RecordFailedTransfer();
  }
  own_ = false;
  if (failed_) return AbortTransAktion(t_);
  if (transferFailed) [[unlikely]] {
    const int16_t undone = AbortTransAktion(t_);
    if (undone != 0) return undone;
    return RecordFailedTransfer();
  }
  // What the release of the lock reports concerns no byte of the change.
  return CommitTransAktion(t_);
}

void CheckRollBack(FNr t) {
  t = NetBaseTable(t);
  TVdbRelation* d = Desc(t);
  if (d == nullptr) return;
  const std::string name = JournalName(t);
  if (!Existiert(name)) {
    EndRollBackLock(t);
    return;
  }
  // An opening without write rights leaves the journal as it is: an empty
  // one (what a commit or a killed start leaves) has nothing to roll back;
  // one that a live writer holds is gone once its lock can be had; one left
  // by a writer that died fails the opening, naming it, for an opening that
  // may write to roll back (its log-in took nothing over: PurgeStations).
  const bool readOnly = (d->FileMode & kModeAccessMask) == kModeReadOnly;
  if (readOnly && !JournalWaits(t)) {
    EndRollBackLock(t);
    return;
  }
  WaitWrite(t);
  if (readOnly) {
    const int16_t err = NetError != 0 ? NetError : JournalWaits(t) ? kNetPendingJournal : 0;
    if (NetError == 0) EndWrite(t);
    EndRollBackLock(t);
    NetError = err;
    return;
  }
  // A dead writer's unit taken over at the log-in: the counter shows it
  // until this station gives the write lock up.
  int16_t cut = 0;
  if (RollBackPendingAt(t) && EnterNetHeader(t)) {
    cut = TakeBackDeadUnitMoves(t, NetHeader.ChangeCounter);
    LeaveNetHeader(t);
  }
  if (Existiert(name)) {
    NetError = StartRollBack(t);
    if (NetError == 0) DelFile(name);
  }
  if (NetError == 0) NetError = cut;
  int16_t result = NetError;
  EndWrite(t);
  if (NetError != 0) result = NetError;
  // The write lock that the log-in took over for the roll-back goes now,
  // the journal replayed or not (one that could not be replayed stays for
  // the next writer, which rolls it back before its own change).
  EndRollBackLock(t);
  if (NetError == 0) NetError = result;
  if (d->Journaling) {
    d->Journaling = false;
    const int16_t err = NetError;
    EndWrite(t);
    if (NetError == 0) NetError = err;
  }
}

void EndRollBackLock(FNr t) {
  t = NetBaseTable(t);
  if (Desc(t) == nullptr || !journals_[t].RollBackPending) return;
  journals_[t].RollBackPending = false;
  EndWrite(t);
}

bool RollBackPending(FNr t) {
  t = NetBaseTable(t);
  return Desc(t) != nullptr && journals_[t].RollBackPending;
}

void AutoRollBacks() {
  TableSet done = 0;
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
    TVdbRelation* d = DF[t];
    if (d == nullptr || !d->Journaling) continue;
    const FNr b = NetBaseTable(t);
    if (InSet(done, static_cast<int8_t>(b))) continue;
    Include(done, static_cast<int8_t>(b));
    CheckRollBack(b);
    NetError = EndTransAktion(b);
  }
}

}  // namespace vdb
