#include "engine/storage/Vdb01.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/Coding.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/DeklaratColumns.h"
#include "engine/storage/HugeMemory.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/RecordBlocks.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/TableSwap.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {
bool DoRestructure = false;
// While set, FlushFile does nothing; TestFlush catches up.
bool NoFlushFlag = false;
uint16_t HeaderOnlyOpen = 0;
TableSet Leaving = 0;
}  // namespace

void SetDoRestructure(bool on) { DoRestructure = on; }
uint16_t HeaderOnlyOpenDepth() { return HeaderOnlyOpen; }
void SetHeaderOnlyOpen(uint16_t depth) { HeaderOnlyOpen = depth; }
void SetLeaving(TableSet tables) { Leaving = tables; }
TableSet GetLeaving() { return Leaving; }
const std::array<uint8_t, 4> VdbFileTag = kDatFileTag;
bool DoRead = true;
bool BackDel = false;
bool DoSetDirtyBrowsersFlag = true;
TableSet LegalFiles = 0;
TableSet Missing = 0;
TRelRec RelRec;

namespace {

void DefaultSetDirtyBrowsers(int8_t, int16_t) {}

// Hook TableWrites: a transaction's index pages and record count held back
// until its end, on the base table's descriptor and every open index tree.
int16_t HeldTableWrites(FNr t, TTableWritesStep step) {
  t = NetBaseTable(t);
  TVdbRelation* rel = t >= 1 && t <= kMaxTables ? DF[t] : nullptr;
  if (rel == nullptr) return 0;
  auto trees = [rel](auto visit) {
    for (IndexDescriptor* d : rel->Indexes)
      if (d != nullptr && d->Open && d->Tree != nullptr) visit(*d);
  };
  switch (step) {
    case TTableWritesStep::kHold:
      // A table whose rows live in its primary index writes through: the
      // journal cannot restore those rows.
      if (rel->RecordCount < 0) return 0;
      rel->HoldingWrites = true;
      rel->CountOwed = false;
      trees([](IndexDescriptor& d) { (void)TreeHoldWrites(*d.Tree, true); });
      // Records wait in memory until the end (or until the file layer's
      // limit), then go to the data file in offset order; the before-images
      // of the records they overwrite wait in the journal's memory and are
      // written ahead of them.
      // The header (the record-id counter, which other stations take
      // numbers from under its flag) is written at once.
      if (rel->DataFile != nullptr) {
        GatherWrites(*rel->DataFile, rel->HeaderSize);
        if (rel->Journaling && rel->Journal.IsOpen) {
          GatherWrites(rel->Journal);
          rel->DataFile->WriteFirst = &rel->Journal;
        }
      }
      return 0;
    case TTableWritesStep::kWrite: {
      if (!rel->HoldingWrites) return 0;
      rel->HoldingWrites = false;
      const bool count = rel->CountOwed;
      if (count) rel->RecordCount = rel->OwedCount;
      rel->CountOwed = false;
      // The records first, then the pages and the count that point at them.
      int16_t result = 0;
      if (rel->DataFile != nullptr) {
        // Held records whose images the journal lost (a gathered write of
        // the journal failed) are dropped: the roll-back that follows could
        // not undo them.
        bool written = false;
        if (rel->Journal.GatherFailed)
          DropGathered(*rel->DataFile);
        else
          written = EndGathering(*rel->DataFile).Ok();
        rel->DataFile->WriteFirst = nullptr;
        if (!EndGathering(rel->Journal).Ok() || !written) {
          SetLastError(3, rel->FileName);
          result = 3;
        }
      }
      if (const int16_t flushed = FlushFile(t, count); result == 0) result = flushed;
      trees([&result](IndexDescriptor& d) {
        if (TreeHoldWrites(*d.Tree, false) != 0 && result == 0) {
          SetLastError(2, d.FileName);
          result = 2;
        }
      });
      return result;
    }
    case TTableWritesStep::kDrop:
      // Held records never reach the file: the journal's images restore
      // what of the run did (the journal's held images are written for the
      // roll-back to read; a failure there means that no record they
      // protect was written either).
      if (rel->DataFile != nullptr) {
        DropGathered(*rel->DataFile);
        rel->DataFile->WriteFirst = nullptr;
        (void)EndGathering(rel->Journal);
      }
      rel->HoldingWrites = false;
      rel->CountOwed = false;
      trees([](IndexDescriptor& d) {
        (void)TreeDropHeld(*d.Tree, d.Description.data(), kIndexDescriptionSize, 50);
      });
      return 0;
  }
  return 0;
}
void DefaultReplaceMarks(int8_t, int32_t, int32_t) {}
int16_t DefaultBerechneFormeln(FNr, bool) { return 0; }

// FileUpdate is not entered again for a table while it runs for it.
std::array<bool, kMaxTables + 1> updateBusy{};

// Open-mode bits: any of the low four asks for write access.
constexpr uint16_t kOpenWriteBits = 0x000F;

TVdbRelation* Table(FNr t) { return TableInSlot(t); }

// True when t is an open table of its own that no virtual table of this
// process shares.
bool UnsharedHere(FNr t) {
  const TVdbRelation* rel = Table(t);
  if (rel == nullptr || rel->Owner != 0) return false;
  // A virtual table is counted in FilesOffen as its slot is filled, so no
  // slot above FilesOffen holds one.
  for (FNr v = 1; v <= FilesOffen && v <= kMaxTables; ++v) {
    const TVdbRelation* other = v == t ? nullptr : Table(v);
    if (other != nullptr && other->Owner != 0 && NetBaseTable(v) == t) return false;
  }
  return true;
}

// True when t is a table that no other process opens (its open lock keeps
// them out) and that no virtual table of this process shares: its count and
// header hold what this descriptor wrote last.
bool SoleWriter(FNr t) { return UnsharedHere(t) && !Table(t)->Shared; }

// True when every record that t's record cache holds is as the file holds
// it: t is written by this descriptor alone (SoleWriter), or it is shared and
// this station holds its write lock, taken with notice of other stations'
// changes (DoUpdate; a notice empties the cache, and nobody else writes
// while the lock is held).
bool CacheMatchesFile(FNr t) {
  if (!UnsharedHere(t)) return false;
  const TVdbRelation* rel = Table(t);
  return !rel->Shared || (DoUpdate && rel->WriteLocks > 0);
}

std::span<const TColumnDefinition> Cols(const TVdbRelation& rel) {
  return std::span<const TColumnDefinition>(rel.Columns);
}

uint8_t FirstIndex(const TVdbRelation& rel) { return rel.HasAutoInc ? 0 : 1; }

bool IndexOnly(const TVdbRelation& rel) { return rel.RecordCount < 0; }

// The primary index of an index-only table.
uint8_t PrimaryIndex(const TVdbRelation& rel) { return rel.IsRelTable ? 2 : 1; }

std::string Upper(std::string s) {
  ToUpperL(s);
  return s;
}

// Whether ext is the engine's extension known (ASCII), regardless of case.
bool SameExt(const std::string& ext, const std::string& known) {
  const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return ext.size() == known.size() &&
         std::equal(ext.begin(), ext.end(), known.begin(),
                    [&up](char a, char b) { return up(a) == up(b); });
}

bool EqualNoCaseRelExt(const std::string& ext) { return SameExt(ext, RelExt); }

// Builds the key of index i for record recNo of buffer rec into key.
// Without an open index the key is all zeros.
void BuildKey(FNr t, uint8_t i, const uint8_t* rec, int32_t recNo, Index& key) {
  TVdbRelation& rel = *DF[t];
  if (i >= kMaxIndexes || rel.Indexes[i] == nullptr || !CheckIndexOpen(t, i, false)) {
    key = Index{};
    return;
  }
  // The index is open: MachIndex clears every byte of the key it builds.
  MachIndex(t, static_cast<uint16_t>(i | 0x8000), rec, rel.Indexes[i]->Def(), recNo, key);
}

// The key comparison of the table: a < b.
bool KeyLess(FNr t, uint8_t i, const Index& a, const Index& b) {
  TVdbRelation& rel = *DF[t];
  if (!CheckIndexOpen(t, i, false)) return false;
  uint8_t ba[kKeyRecordSize], bb[kKeyRecordSize];
  KeyToBytes(a, ba);
  KeyToBytes(b, bb);
  TSortCompare less = rel.KeyCompare != nullptr ? rel.KeyCompare : IndexLess;
  return less(ba, bb, rel.Indexes[i]->Def(), &rel.StringCompare);
}

// The current key lies outside the access bounds.
bool OutOfBounds(FNr t) {
  TVdbRelation& rel = *DF[t];
  uint8_t i = rel.CurrentIndex;
  if (rel.RangeHigh && KeyLess(t, i, *rel.RangeHigh, rel.CurrentKey)) return true;
  if (rel.RangeLow && KeyLess(t, i, rel.CurrentKey, *rel.RangeLow)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Releasing an open descriptor.

// Frees what the descriptor holds besides files (cache, definitions,
// buffers, lists) and the descriptor itself; closes the data file first.
void FreeDescriptor(FNr t) {
  TVdbRelation* rel = DF[t];
  if (rel == nullptr) return;
  ExitCache(t);
  ExitTable(t);
  OldDat(t);
  // Descriptors a header-only open made are freed without touching files.
  EntladeIndex(t, true);
  if (rel->DataFile != nullptr) {
    // Every post wrote the counter it used; what is left owed are numbers
    // given out and given back, or given to no written record.
    (void)WriteAutoIncCounter(t);
    DropOpenLock(t);
    CloseLowFile(*rel->DataFile);
  }
  LogOut(t);
  delete rel->DataFile;
  rel->DataFile = nullptr;
  delete rel;
  DF[t] = nullptr;
}

// The first-record test of opening: record 1 must look like a record of
// this table read with the right key.
bool FirstRecordPasses(FNr t) {
  TVdbRelation& rel = *DF[t];
  if (rel.RecordCount <= 0) return true;
  if (ReadRec(t, 1) != 0) return false;
  rel.CurrentRecord = 1;
  for (uint16_t c = 1; c <= rel.Columns.size(); ++c) {
    const TColumnDefinition& cd = rel.Columns[c - 1];
    if (cd.Width == 0) continue;
    uint8_t temp[kValueBufferSize + 8] = {};
    bool isNull = false;
    CopyRecTemp(c, rel.RecordBuffer, temp, isNull, Cols(rel), rel.Level);
    switch (cd.DataType) {
      case kColString:
        if (temp[0] > cd.Size) return false;
        break;
      case kColEnum:
        if (temp[0] > 15) return false;
        break;
      case kColLink:
        if (DecodeInt32(temp) < 0) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

TSetDirtyBrowsers SetDirtyBrowsers = DefaultSetDirtyBrowsers;
TReplaceMarks ReplaceMarks = DefaultReplaceMarks;
TBerechneFormeln BerechneFormeln01 = DefaultBerechneFormeln;

bool BlobLinkWalk(FNr fileNo, TBlobLinkVisit visit, void* ctx) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->DataFile == nullptr || rel->RecordCount < 0) return false;
  std::vector<uint16_t> blobCols;
  for (uint16_t c = 1; c <= rel->Columns.size(); ++c)
    if (rel->Columns[c - 1].DataType == kColBlob && rel->Columns[c - 1].Width != 0)
      blobCols.push_back(c);
  std::vector<uint8_t> buf(rel->RecordSize);
  bool ok = true;
  WaitRead(fileNo);
  for (int32_t n = 1; n <= rel->RecordCount && ok && !blobCols.empty(); ++n) {
    Index key;
    if (ReadDirect(fileNo, n, buf.data(), 0, 0, key) != 0) {
      ok = false;
      break;
    }
    for (uint16_t c : blobCols) visit(ctx, GetBlobLink(fileNo, c, buf.data()));
  }
  EndRead(fileNo);
  return ok;
}

void StartVdb01() {
  UpdateFile = FileUpdate;
  TableWrites = HeldTableWrites;
  NetwareClrCache = ClrCache;
  GetRec = ReadRec;
  ForEachBlobLink = BlobLinkWalk;
  updateBusy.fill(false);
}

// ---------------------------------------------------------------------------
// Opening.

int16_t OeffneDatei(int8_t fileNo, uint16_t openMode, const std::string& name,
                    const std::string& password, int32_t key, bool apiOpen) {
  if (fileNo < 1 || fileNo > kMaxTables) {
    SetLastError(94, name);
    return 94;
  }
  const FNr n = static_cast<FNr>(fileNo);
  std::string path;
  FExpand(name, path);
  GFName = path;
  Missed = path;
  std::string dir, base, ext;
  FSplit(path, dir, base, ext);
  // A change of the table's files that no process makes any more (a
  // restructuring, a rename from or to this name, a deletion, a creation
  // cut off past its marker) is finished first; one that a living process
  // makes is waited for. A marker that cannot be finished fails the open,
  // naming it.
  // An opening without write rights (its mode, or a read-only location)
  // finishes nothing.
  const bool mayFinish =
      (openMode & kOpenWriteBits) != 0 && !InReadOnlyLocation(dir);
  if (const int16_t pending = FinishPendingChanges(path, nullptr, mayFinish); pending != 0) {
    DoUpdate = true;
    return pending;
  }

  // A dead writer's change that an opening without write rights leaves for
  // one that may write fails the opening as a pending change of the files
  // does, naming what waits (its journal).
  std::string journal;
  auto fail = [&](int16_t err) {
    DoUpdate = true;
    Missed = err == kErrChangeMarker ? journal : GFName;
    DoError(static_cast<uint16_t>(err));
    return err;
  };

  if (DF[n] != nullptr) {
    // The slot is taken: the caller chose a number in use.
    SetLastError(35, path);
    return 35;
  }
  if (!DoRestructure) {
    // The same table under another name (a link to its directory, "..", a
    // bind mount) is the same table too: a second descriptor would wait
    // for the locks of the first.
    const std::string want = Upper(path);
    const FileIdentity id = IdentityOf(path);
    for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
      if (DF[t] == nullptr || DF[t]->DataFile == nullptr) continue;
      const std::string open = DF[t]->Directory + DF[t]->FileName;
      if (Upper(open) == want || (id.Known && IdentityOf(open) == id)) {
        SetLastError(35, path);
        return 35;
      }
    }
  }
  if (!MemFree(4096)) {
    SetLastError(99, path);
    return 99;
  }
  // A shared table's control file, movement log and unit-moves mark take
  // its name with their own extensions: a file that has one of them is not
  // a table, and logging in to it would write into the file itself.
  if (SameExt(ext, NetExt) || SameExt(ext, MovExt) || SameExt(ext, UnitMovesExt)) {
    SetLastError(117, path);
    return 117;
  }

  auto* rel = new TVdbRelation;
  DF[n] = rel;
  rel->Directory = dir;
  rel->FileName = base + ext;
  rel->IsRelTable = EqualNoCaseRelExt(ext);
  rel->CipherKey = key;
  rel->OpenMode = openMode;
  (void)apiOpen;
  rel->MemoLinkSize = 2;
  rel->FileMode = (openMode & kOpenWriteBits) != 0 ? kModeReadWrite : kModeReadOnly;
  rel->Marks.Clear();

  auto freeBare = [&]() {
    delete rel->DataFile;
    rel->DataFile = nullptr;
    delete rel;
    DF[n] = nullptr;
  };

  DoUpdate = false;
  journal = JournalName(n);
  const FailedIoWatch logInIo;
  LogIn(n);
  if (NetError != 0) {
    int16_t err;
    switch (NetError) {
      case 5: err = 115; break;
      case 6: err = 110; break;
      case 7: err = 141; break;
      case 8: err = 142; break;
      case 3: err = 3; break;
      case kNetPendingJournal: err = kErrChangeMarker; break;
      default: err = 106; break;
    }
    if (err == kErrChangeMarker) {
      freeBare();
      return fail(err);
    }
    // The failure names the file it met: the one whose transfer failed,
    // else the control file.
    const std::string file =
        logInIo.Failed() ? LastFailedTransfer().File : ControlFileName(n);
    freeBare();
    DoUpdate = true;
    SetLastErrorNaming(static_cast<uint16_t>(err), file);
    return err;
  }
  if (!rel->Shared && rel->ReadOnlyLocation) rel->FileMode = kModeReadOnly;
  // The data file joins the descriptor only now: while logging in, the lock
  // layer may purge a dead writer, and its journal must wait for the roll-back
  // below, when the header is known.
  // A log-in that found a dead writer whose journal it could not replay yet
  // holds the write lock it took over and a read lock inside it: that read
  // lock serves as the open's below.
  const bool readHeld = RollBackPending(n);
  auto logOut = [&]() {
    if (readHeld) EndRead(n);
    EndRollBackLock(n);
    LogOut(n);
  };
  rel->DataFile = new LowFile;
  ResetLowFile(*rel->DataFile, path, rel->FileMode);
  if (IO_Error != 0) {
    logOut();
    freeBare();
    return fail(37);
  }
  if (int16_t lockErr = TakeOpenLock(n); lockErr != 0) {
    CloseLowFile(*rel->DataFile);
    logOut();
    freeBare();
    return fail(lockErr == 130 ? 130 : 37);
  }

  if (!readHeld) WaitRead(n);
  // Teardown of the header steps: everything opened so far, in reverse.
  bool tableKnown = false;     // the descriptor describes the table in full
  bool indexesNamed = false;  // NormIndFiles has run
  auto release = [&]() {
    // An open that fails still replays the journal of a dead writer that its
    // log-in removed: once this station lets go, nothing else would, and the
    // next transaction would overwrite the journal.
    if (tableKnown && RollBackPending(n)) {
      if (!indexesNamed) NormIndFiles(*rel);
      int16_t loadErr = 0;
      LadeIndex(n, loadErr);
      CheckRollBack(n);
    }
    EndRead(n);
    EndRollBackLock(n);
    EntladeIndex(n, false);
    FreeDescriptor(n);
  };
  auto teardown = [&](int16_t err) {
    release();
    return fail(err);
  };
  // A change of several files commits its marker while it holds the table
  // alone; one whose marker appeared while this open waited for its lock
  // (its maker died after the commit, or finished meanwhile) may have
  // replaced, moved or deleted the files open here. The open lets them go
  // and starts over, which finishes the change or waits for it.
  if (NameTaken(SwapMarker(path))) {
    release();
    DoUpdate = true;
    return OeffneDatei(fileNo, openMode, name, password, key, apiOpen);
  }

  TDatHeader h;
  int16_t herr = ReadDatHeader(*rel->DataFile, h);
  if (herr == 2) return teardown(2);
  if (herr == 0 && h.Level >= 2) {
    if (TheLanguageDriver != "*" && TheLanguageDriver != h.LangDriver) {
      GFName = h.LangDriver;
      return teardown(147);
    }
    if (LoadLangDriver(h.LangDriver) != 0) {
      GFName = h.LangDriver;
      return teardown(138);
    }
    TheLanguageDriver = h.LangDriver.substr(0, 3);
  }
  if (herr != 0) return teardown(117);
  rel->Level = h.Level;
  rel->LangDriver = h.LangDriver;
  rel->RecordCount = h.RecordCount;
  rel->RecordSize = h.RecordSize;
  rel->ColumnCount = static_cast<uint16_t>(h.Columns.size());
  rel->HeaderSize = h.HeaderSize;
  if (HeaderOnlyOpen == 0) {
    ReadIndNames(n, 0, false);
    if (IndexError != 0) return teardown(1);
  }

  // Column definitions, record cache and buffers, password.
  rel->Columns = std::move(h.Columns);
  InitCache(n);
  NewDat(n);
  rel->Password = h.Password;

  for (uint16_t c = 1; c <= rel->Columns.size(); ++c) {
    TColumnDefinition& cd = rel->Columns[c - 1];
    if (ShowLabel(cd)) ++rel->VisibleColumns;
    switch (cd.DataType) {
      case kColString:
        if (cd.Width == cd.Size) {
          int w = 77 - cd.FormX - static_cast<int>(cd.Name.size());
          if (w < cd.Width && w >= 0) cd.Width = static_cast<uint16_t>(w);
        }
        break;
      case kColMemo:
        if (!cd.Name.empty()) rel->HasMemo = true;
        if (cd.Size == 3) {
          rel->MemoLinkSize = 4;
          rel->LongMemoLinks = true;
        }
        break;
      case kColAutoInc:
        rel->HasAutoInc = true;
        rel->AutoIncColumn = c;
        break;
      case kColBlob:
        if (cd.Size <= 10) rel->HasBlob = true;
        else cd.DataType = kColString;
        break;
      default:
        break;
    }
  }
  rel->EnumList = std::move(h.Enums);
  rel->FormulaList = std::move(h.Formulas);
  rel->RangeList = std::move(h.Ranges);
  if (rel->HasAutoInc) {
    rel->AutoIncIndication = h.AutoIncIndication;
    rel->LastAutoInc = h.AutoIncCounter;
  } else {
    rel->LastAutoInc = 0;
  }
  rel->StringCompare = rel->Level < 2 ? StrCmpIOem : StrCmpIDef;
  rel->KeyCompare = IndexLess;
  InitTable(n);
  if (HeaderOnlyOpen == 0) {
    rel->AccessMode = NummerZgr;
    rel->CurrentIndex = 0;
    rel->CurrentRecord = 0;
    rel->CurrentKey = Index{};
    rel->RangeLow.reset();
    rel->RangeHigh.reset();
  }

  tableKnown = HeaderOnlyOpen == 0;

  // A header that claims more records than the file holds is corrected (a
  // deletion cuts the file before its count reaches the header); the
  // indexes, which may hold keys of the records that are not there, are
  // rebuilt once they are loaded. A file without the tag is corrected only
  // when its count fits: any file reads as a level-1 header, and an index,
  // memo or other file taken for one would be rewritten.
  bool countCorrected = false;
  if (rel->RecordCount >= 0) {
    int64_t size = LowFileSize(*rel->DataFile);
    int64_t held = size > rel->HeaderSize ? (size - rel->HeaderSize) / rel->RecordSize : 0;
    if (held < rel->RecordCount && rel->Level == 1) return teardown(117);
    if (held < rel->RecordCount) {
      rel->RecordCount = static_cast<int32_t>(held);
      if ((rel->FileMode & kModeAccessMask) != kModeReadOnly) {
        DoPutFileSize(n);
        countCorrected = true;
      }
    }
  }

  std::string stored = rel->Password;
  ScramblePassWord(stored);
  if (stored != password) return teardown(38);
  if (!rel->IsRelTable && !FirstRecordPasses(n)) return teardown(38);

  if (HeaderOnlyOpen != 0) {
    EndRead(n);
    DoUpdate = true;
    return 0;
  }

  NormIndFiles(*rel);
  indexesNamed = true;
  if (rel->HasMemo) {
    OpenMemoFile(n);
    if (rel->MemoFile == nullptr) return teardown(31);
  }
  if (rel->HasBlob) {
    OpenBlobFile(n);
    if (rel->BlobFile == nullptr) {
      CloseMemoFile(n);
      return teardown(111);
    }
  }
  auto teardownFiles = [&](int16_t err) {
    CloseMemoFile(n);
    CloseBlobFile(n);
    return teardown(err);
  };
  int16_t lerr = 0;
  LadeIndex(n, lerr);
  if (lerr != 0) return teardownFiles(90);
  CheckRollBack(n);
  if (NetError == kNetPendingJournal) return teardownFiles(kErrChangeMarker);
  if (NetError != 0) return teardownFiles(1);
  if (countCorrected) {
    WaitWrite(n);
    RebuildIndexes(n, SilentProgress);
    EndWrite(n);
  }

  FlushNet(n);
  EndRead(n);
  DoUpdate = true;
  if (n > FilesOffen) FilesOffen = n;
  return 0;
}

// ---------------------------------------------------------------------------
// Closing.

namespace {

// Whether the index descriptor d is one of table t's (a virtual table's
// descriptors are, apart from the temporary indexes it made itself, its
// base's).
bool HoldsIndex(FNr t, const IndexDescriptor* d) {
  const TVdbRelation* rel = Table(t);
  if (rel == nullptr) return false;
  return std::find(rel->Indexes.begin(), rel->Indexes.end(), d) != rel->Indexes.end();
}

// Frees the descriptor of virtual table t, a second view that the link layer
// made over the open table Owner. t shares the data, memo and blob files, the
// lock-layer state and the index descriptors of its base: none of them is
// touched here. What is t's own goes: its record buffer, marks and record
// cache, and the index descriptors the base does not hold (the temporary
// indexes made for t), whose trees are closed and whose files are deleted.
void FreeVirtualDescriptor(FNr t) {
  TVdbRelation* rel = DF[t];
  const FNr base = rel->Owner;
  // With the base gone (it never closes before its virtual tables) every
  // shared descriptor is gone with it; none can be told from t's own, so
  // none is touched.
  const bool baseOpen = Table(base) != nullptr;
  for (unsigned i = 0; i < kMaxIndexes; ++i) {
    IndexDescriptor* d = rel->Indexes[i];
    if (d == nullptr) continue;
    if (baseOpen && !HoldsIndex(base, d)) {
      std::string path;
      uint8_t mode = 0;
      GetIndPath(t, static_cast<uint8_t>(i), path, mode);
      Schliesse_Index(t, static_cast<uint8_t>(i), false);
      if (d->Tree != nullptr) CloseTree(d->Tree, d->Description.data(), kIndexDescriptionSize, false);
      // A name the index layer refused gives no path and no file of ours.
      if (!path.empty() && d->FileName.find("$$") != std::string::npos) DelFile(path);
      delete d;
    }
    rel->Indexes[i] = nullptr;
  }
  ForgetIDInfos(t);
  ExitCache(t);
  OldDat(t);
  rel->Marks.Clear();
  delete rel;
  DF[t] = nullptr;
  // While virtual tables share the base, the header holds the record-id
  // counter (SetAutoNum reads it) and may have been set through one of
  // them: the base takes it in again before it keeps it in memory.
  uint8_t c[4];
  if (TVdbRelation* b = baseOpen ? Table(base) : nullptr;
      b != nullptr && b->HasAutoInc && b->DataFile != nullptr && !b->AutoIncOwed &&
      ReadAt(*b->DataFile, static_cast<int64_t>(b->HeaderSize) - 4, 4, c, 0).Ok())
    b->LastAutoInc = DecodeInt32(c);
}

// Frees the virtual tables made over t (and those made over them) before t
// closes: they share t's files and index descriptors, which t's closing
// releases.
void FreeVirtualTablesOf(FNr t) {
  for (FNr v = kMaxTables; v >= 1; --v)
    if (v != t && DF[v] != nullptr && DF[v]->Owner == t) SchliesseDatei(v);
}

}  // namespace

int16_t SchliesseDatei(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return 0;
  if (HostHoldsTable(fileNo)) return kErrBulkCallRuns;
  const bool savedSend = MustSend;
  MustSend = false;
  IO_Error = 0;
  FreeVirtualTablesOf(fileNo);
  // The deferred frees of a transaction the close leaves open name chains
  // of this table's files, and the place is the next table's: they go
  // unfreed (the next opening of the journal rolls the transaction back).
  DropMemoDeferral(fileNo);
  DropBlobDeferral(fileNo);
  if (rel->Owner != 0) {
    FreeVirtualDescriptor(fileNo);
    MustSend = savedSend;
    return 0;
  }
  if (rel->DataFile == nullptr) {
    // A descriptor that never had files of its own.
    OldDat(fileNo);
    delete rel;
    DF[fileNo] = nullptr;
    MustSend = savedSend;
    return 0;
  }
  if (HeaderOnlyOpen == 0) {
    if (CheckWrite(fileNo)) {
      // An opening without write rights deletes nothing: an index it found
      // stale or damaged stays for a writer to rebuild.
      const bool writable = (rel->FileMode & kModeAccessMask) != kModeReadOnly;
      bool removed = false;
      for (unsigned i = 1; i <= rel->LastIndex && i < kMaxIndexes;) {
        IndexDescriptor* d = rel->Indexes[i];
        bool temp = d != nullptr && d->FileName.find("$$") != std::string::npos;
        if (d == nullptr || !(temp || d->Failed)) {
          ++i;
          continue;
        }
        std::string path;
        uint8_t mode = 0;
        GetIndPath(fileNo, static_cast<uint8_t>(i), path, mode);
        Schliesse_Index(fileNo, static_cast<uint8_t>(i), false);
        if (d->Tree != nullptr) CloseTree(d->Tree, d->Description.data(), kIndexDescriptionSize, false);
        // A failed index whose name gives no path leaves no file to delete.
        if (!path.empty() && (temp || writable)) DelFile(path);
        delete d;
        for (unsigned j = i; j + 1 < kMaxIndexes; ++j) rel->Indexes[j] = rel->Indexes[j + 1];
        rel->Indexes[kMaxIndexes - 1] = nullptr;
        --rel->LastIndex;
        removed = true;
      }
      if (removed && writable) WriteIndNames(fileNo);
      // Committed changes leave their journal behind, emptied.
      if (writable) DropEmptyJournal(fileNo);
      EndWrite(fileNo);
    }
    CloseMemoFile(fileNo);
    CloseBlobFile(fileNo);
    EntladeIndex(fileNo, false);
  }
  FreeDescriptor(fileNo);
  MustSend = savedSend;
  return 0;
}

namespace {

// Writes the count and the owed record-id counter of a table only this
// descriptor writes (its base, rel) in one write of the header from the
// count to the counter: the bytes between are copied from the file's mapped
// head, which shows what the file holds, so that the write changes the two
// fields alone. nullopt when it cannot (nothing owed, a header beyond one
// page, no mapping, a test's stand-in for the system calls) or need not (a
// writable mapping, through which each field is a store of its own): the
// caller writes the fields one by one. Otherwise the write's outcome; the
// counter is no longer owed after a write that succeeded.
std::optional<IoStatus> WriteCountWithCounter(TVdbRelation& rel, int64_t countPos, int32_t count) {
  constexpr size_t kMostJoined = 4096;
  if (!rel.AutoIncOwed || rel.HeaderSize > kMostJoined ||
      countPos + 8 > static_cast<int64_t>(rel.HeaderSize) || !MapDataHead(rel))
    return std::nullopt;
  LowFile& file = *rel.DataFile;
  std::array<uint8_t, kMostJoined> head;
  const auto len = static_cast<uint16_t>(rel.HeaderSize - countPos);
  if (WritesThroughHead(file, countPos, len)) return std::nullopt;
  if (!ReadMappedHead(file, countPos, len, head.data())) return std::nullopt;
  EncodeInt32(head.data(), count);
  EncodeInt32(head.data() + len - 4, rel.LastAutoInc);
  const IoStatus written = WriteAt(file, countPos, len, head.data(), 0);
  if (written.Ok()) rel.AutoIncOwed = false;
  return written;
}

}  // namespace

int16_t FlushFile(FNr fileNo, bool writeCount) {
  if (NoFlushFlag) return 0;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->DataFile == nullptr) return 0;
  if (TVdbRelation* base = HoldingBase(fileNo); base != nullptr) {
    // The transaction's end flushes; the count this flush would write is
    // what the header owes until then.
    if (writeCount && (rel->FileMode & 2) != 0) {
      base->CountOwed = true;
      base->OwedCount = rel->RecordCount;
    }
    return 0;
  }
  const bool countWrites = writeCount && (rel->FileMode & 2) != 0;
  const bool sole = countWrites && SoleWriter(fileNo);
  const std::optional<IoStatus> joined =
      sole ? WriteCountWithCounter(*rel, GetFilePosRecordCount(fileNo), rel->RecordCount)
           : std::nullopt;
  int16_t result = joined ? 0 : WriteAutoIncCounter(fileNo);
  if ((rel->FileMode & 2) != 0) {
    const int32_t count = rel->RecordCount;
    if (writeCount) {
      uint8_t b[4];
      EncodeInt32(b, count);
      // The header of a table that only this descriptor writes holds what
      // this process wrote last: the count is written without reading it.
      IoStatus written = joined.value_or(IoStatus());
      if (!joined && sole) {
        // Through the header's writable mapping where one is made.
        if (!rel->Shared) (void)MapDataHead(*rel);
        written = WriteAt(*rel->DataFile, GetFilePosRecordCount(fileNo), 4, b, 0);
      }
      else if (!joined)
        written = WriteIfChanged(*rel->DataFile, GetFilePosRecordCount(fileNo), 4, b);
      if (!written.Ok()) {
        SetLastError(2, rel->FileName);
        result = 2;
      }
    }
    for (unsigned i = FirstIndex(*rel); i <= rel->LastIndex && i < kMaxIndexes; ++i)
      if (!FlushInd(fileNo, static_cast<uint8_t>(i))) result = 2;
    // The index flush of a shared table takes the count from the header;
    // when the header did not take this process's count, the descriptor
    // keeps it (the writer that called decides what follows).
    if (result != 0 && writeCount) rel->RecordCount = count;
    // A count that other stations cannot be told fails the flush, as one
    // that the data file does not take does.
    if (rel->Shared && FlushNet(fileNo) != 0) result = NoteNetFailure(fileNo);
  }
  // Giving the descriptors up makes another client of a shared location
  // see the writes when it opens the files again (at the release of the
  // write lock when this station holds it); a table no other station opens
  // keeps them (they stay within the descriptor budget).
  if (rel->Shared) GiveUpHandlesAfterWrite(fileNo);
  return result;
}

void TestFlush() {
  if (!NoFlushFlag) return;
  NoFlushFlag = false;
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t)
    if (DF[t] != nullptr) FlushFile(t, true);
}

// ---------------------------------------------------------------------------
// Deleting.

namespace {

// Deletes a table (see LoescheDatei). privateTable: a table no other
// process can know (the engine's temporary result tables): its files are
// deleted one by one, the data file last, without a marker.
bool DeleteTableFiles(const std::string& name, const std::string& password, int32_t key,
                      uint8_t mode, const std::vector<uint16_t>& keep, int16_t& error,
                      bool privateTable) {
  if (!privateTable) {
    // A change of this table cut off past its marker is finished first (a
    // deletion's: then nothing is left to delete).
    std::string full;
    FExpand(name, full);
    if (HostHoldsFile(full)) {
      error = kErrBulkCallRuns;
      return false;
    }
    bool removed = false;
    if (const int16_t e = FinishPendingChanges(full, &removed); e != 0) {
      error = e;
      return false;
    }
    if (removed && !Existiert(name)) return true;
  }
  if (!Existiert(name)) {
    SetLastError(37, name);
    return false;
  }
  if (FilesOffen >= kMaxTables) {
    SetLastError(94, name);
    error = 94;
    return false;
  }
  ++HeaderOnlyOpen;
  const std::string savedDriver = TheLanguageDriver;
  TheLanguageDriver = "*";
  const FNr t = static_cast<FNr>(FilesOffen + 1);
  error = OeffneDatei(static_cast<int8_t>(t), 0xFFFF, name, password, key, false);
  TheLanguageDriver = savedDriver;
  if (error != 0) {
    --HeaderOnlyOpen;
    // Another process holding the table open excludes the deletion.
    if (error == 130) SetLastError(103, name);
    return false;
  }
  ++FilesOffen;
  TVdbRelation& rel = *DF[t];
  bool ok = true;
  // The table's files in its directory go in one committed step (the data
  // file last); files elsewhere (an index given a directory of its own)
  // after it.
  std::vector<std::string> files;
  std::vector<std::string> elsewhere;
  auto add = [&](const std::string& path) {
    if (path.empty()) return;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string plain = path.substr(dir.size());
    if (dir != rel.Directory) {
      elsewhere.push_back(path);
    } else if (std::find(files.begin(), files.end(), plain) == files.end() &&
               (privateTable || Existiert(path))) {
      files.push_back(plain);
    }
  };
  const std::string dir = rel.Directory;
  const std::string dataPath = dir + rel.FileName;
  TableChange change(dataPath);
  // Deleted only while no other station has the table open; a station that
  // opens it meanwhile waits until the data file is gone too.
  SoleUse sole(t);
  if (!sole.Take()) {
    ok = false;
  } else {
    ReadIndNames(t, 0, false);
    NormIndFiles(rel);
    for (unsigned i = 0; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
      if (rel.Indexes[i] == nullptr) continue;
      std::string path;
      uint8_t m = 0;
      GetIndPath(t, static_cast<uint8_t>(i), path, m);
      // Failed indexes without a usable name have no file of ours to delete.
      add(path);
    }
    // A user index whose creation or deletion a kill cut off under its
    // staging name goes with the table.
    if (!privateTable)
      for (const std::string& staged : StagedIndexFiles(dataPath)) add(dir + staged);
    std::string cin;
    MakeFileName(rel.Directory, rel.FileName, CinExt, cin);
    add(cin);
    if (rel.HasAutoInc) {
      std::string inr;
      if (rel.Level < 2) MakeOldIndexFileName(rel.Directory, rel.FileName, InrExt, inr);
      else MakeFileName(rel.Directory, rel.FileName, InrExt, inr);
      add(inr);
    }
    if (rel.HasMemo) add(MemoFileName(t));
    if (rel.HasBlob) add(BlobFileName(t));
    // The empty journal a committed change leaves behind, and the mark of
    // the last unit that deleted a record of the shared table.
    add(JournalName(t));
    if (!privateTable) add(UnitMovesName(rel));
    if (mode != rfmNone) {
      for (uint16_t c = 1; c <= rel.Columns.size(); ++c) {
        const TColumnDefinition& cd = rel.Columns[c - 1];
        if (cd.DataType != kColRelation) continue;
        if (mode != rfmAll && std::find(keep.begin(), keep.end(), c) != keep.end()) continue;
        std::string relPath = rel.Directory + rel.CalcRelTableName(LabString(cd.Name));
        if (!Existiert(relPath)) continue;
        if (!DeleteTableFiles(relPath, std::string(), 0, rfmNone, {}, error, privateTable))
          ok = false;
      }
    }
    files.push_back(rel.FileName);
    if (ok && !privateTable) {
      // Committed while the table is still open here, so that a station
      // that opens it once it is closed finds the marker. A restructuring
      // cut off before its commit left a staging directory: it goes first.
      ok = change.Begin() == 0 && RemoveStaging(dataPath) && change.CommitRemoval(files) == 0;
    }
    sole.KeepPastClose();
  }
  SchliesseDatei(t);
  --FilesOffen;
  if (ok && privateTable) {
    // Nobody else knows the table: deleted without a marker and unsynced.
    for (const std::string& f : files) DelFile(dir + f);
  } else if (ok) {
    // Committed: the deletion is done, whatever is left (a file that could
    // not be deleted) is finished by the next opening of the name.
    (void)change.Complete();
  }
  if (ok)
    for (const std::string& path : elsewhere) DelFile(path);
  sole.End();
  --HeaderOnlyOpen;
  return ok;
}

}  // namespace

bool LoescheDatei(const std::string& name, const std::string& password, int32_t key,
                  uint8_t mode, const std::vector<uint16_t>& keep, int16_t& error) {
  return DeleteTableFiles(name, password, key, mode, keep, error, false);
}

bool DeletePrivateTable(const std::string& name) {
  int16_t error = 0;
  return DeleteTableFiles(name, std::string(), 0, rfmNone, {}, error, true);
}

bool ValidAccess(int32_t fileNo, int32_t colNo) {
  const TVdbRelation* rel = OpenTable(fileNo);
  return rel != nullptr && colNo >= 1 && colNo <= static_cast<int32_t>(rel->Columns.size());
}

int32_t CalcRelationCount() {
  int32_t n = 0;
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t)
    if (DF[t] != nullptr) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Record cache.

void InitCache(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->RecordSize == 0) return;
  ExitCache(fileNo);
  const size_t slots = kRecordCacheBytes / (rel->RecordSize + kRecordCacheSlotBytes);
  rel->CacheSlots = static_cast<uint32_t>(std::max<size_t>(slots, 1));
  rel->CacheNext = 0;
  rel->MissSlotsFrom = 0;
  rel->MissSlotsTo = 0;
  rel->CacheBuffer = nullptr;
  rel->CacheRecNo = nullptr;
  rel->CacheChain = nullptr;
  rel->CacheBucket = nullptr;
  rel->CacheCapacity = 0;
  rel->CacheFilled = 0;
  rel->CacheBuckets = 0;
  rel->CacheHomeScore = 0;
  rel->CacheReady = true;
}

void ExitCache(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || !rel->CacheReady) return;
  FreeHugeBytes(rel->CacheBuffer);
  rel->CacheBuffer = nullptr;
  rel->CacheRecNo = nullptr;
  rel->CacheChain = nullptr;
  rel->CacheBucket = nullptr;
  rel->CacheReady = false;
  rel->CacheSlots = 0;
  rel->CacheCapacity = 0;
  rel->CacheFilled = 0;
  rel->CacheBuckets = 0;
  rel->CacheHomeScore = 0;
}

namespace {

// The record cache's hash (TVdbRelation::CacheBucket/CacheChain): every read
// and write looks its record up, so the slots are not searched one by one.
// The record number itself, masked: the buckets are at least as many as the
// filled slots (twice as many until the full cache's share is reached), so
// records read one after another (a scan, a block read after a miss) take
// neighbouring buckets without colliding, and their look-ups walk the
// bucket array in order instead of all over it.
size_t CacheBucketOf(const TVdbRelation& rel, int32_t recNo) {
  return static_cast<uint32_t>(recNo) & (rel.CacheBuckets - 1);
}

// The bucket heads a block of `capacity` slots has room for: the largest
// power of two not above twice the slots, so that a slot's record number,
// chain link and bucket share stay within kRecordCacheSlotBytes.
size_t CacheBucketRoom(uint32_t capacity) {
  return std::bit_floor(2u * static_cast<size_t>(capacity));
}

// Record n's home slot is slot n - 1 (0-based): where filling the slots in
// turn with records in number order from the first one puts it (a table
// appended, or read from its first record on after the cache was cleared).
// Records beyond the slots have none. While the records lately given a
// slot mostly went to their home (CacheHomeScore not negative), a look-up
// tries the home slot first: its record number and bytes follow from the
// number alone and are asked for at once, where the hash makes them wait
// for a bucket head's load. The score stays within kCacheHomeScoreBound
// either way, so that a change in the order records come in shows within
// that many new ones.
constexpr int32_t kCacheHomeScoreBound = 1024;

// Counts recNo's taking slot `slot` into CacheHomeScore.
void CacheNoteHome(TVdbRelation& rel, int32_t recNo, uint32_t slot) {
  const int32_t step = static_cast<uint32_t>(recNo) - 1 == slot ? 1 : -1;
  rel.CacheHomeScore =
      std::clamp(rel.CacheHomeScore + step, -kCacheHomeScoreBound, kCacheHomeScoreBound);
}

// 0-based slot holding recNo (not 0) found through the hash, -1 when none.
int32_t CacheHashFind(const TVdbRelation& rel, int32_t recNo) {
  if (rel.CacheBuckets == 0) return -1;
  for (int32_t s = rel.CacheBucket[CacheBucketOf(rel, recNo)]; s >= 0; s = rel.CacheChain[s])
    if (rel.CacheRecNo[s] == recNo) return s;
  return -1;
}

// 0-based slot holding recNo (not 0), -1 when none.
inline int32_t CacheFind(const TVdbRelation& rel, int32_t recNo) {
  // Only a filled slot is tried (the record numbers beyond CacheFilled are
  // left from before a clear).
  if (rel.CacheHomeScore >= 0) {
    const uint32_t home = static_cast<uint32_t>(recNo) - 1;
    if (home < rel.CacheFilled && rel.CacheRecNo[home] == recNo) return static_cast<int32_t>(home);
  }
  return CacheHashFind(rel, recNo);
}

// Takes slot out of its chain (before its record number changes).
void CacheUnlink(TVdbRelation& rel, int32_t slot) {
  const int32_t recNo = rel.CacheRecNo[slot];
  if (recNo == 0) return;
  int32_t* link = &rel.CacheBucket[CacheBucketOf(rel, recNo)];
  while (*link >= 0 && *link != slot) link = &rel.CacheChain[*link];
  if (*link == slot) *link = rel.CacheChain[slot];
}

void CacheLink(TVdbRelation& rel, int32_t slot) {
  int32_t& head = rel.CacheBucket[CacheBucketOf(rel, rel.CacheRecNo[slot])];
  rel.CacheChain[slot] = head;
  head = slot;
}

// Sets the bucket count to `buckets` (a power of two within the block's
// room) and hangs every filled slot with a record into it again.
void CacheRehash(TVdbRelation& rel, uint32_t buckets) {
  rel.CacheBuckets = buckets;
  std::fill_n(rel.CacheBucket, buckets, -1);
  for (uint32_t s = 0; s < rel.CacheFilled; ++s)
    if (rel.CacheRecNo[s] != 0) CacheLink(rel, static_cast<int32_t>(s));
}

// Makes slot (0-based, the next one after the filled slots, below
// CacheSlots) a filled, free slot, and keeps the buckets at least twice the
// filled slots while the block has room for that. The block holds 64 slots
// first, then the whole budget at once (on huge pages where the system
// offers them, so that filling it takes a fault per 2 MiB, not per 4 KiB):
// the system gives memory a page at a time as it is first written, so
// slots never filled cost nothing, while growing step by step would copy
// every slot into fresh memory again at each step (a scan of a large table
// paid more for that than for reading its records). The slots' record
// numbers, chain links and buckets lie in the same block, behind the
// records, so they are backed with them rather than page by page on their
// own.
void CacheAddSlot(TVdbRelation& rel, int32_t slot) {
  const uint32_t filled = static_cast<uint32_t>(slot) + 1;
  if (filled > rel.CacheCapacity) {
    const uint32_t capacity =
        rel.CacheCapacity == 0 ? std::min(rel.CacheSlots, 64u) : rel.CacheSlots;
    const size_t records = static_cast<size_t>(capacity) * rel.RecordSize;
    const size_t recordsRounded =
        (records + alignof(int32_t) - 1) / alignof(int32_t) * alignof(int32_t);
    const size_t bookkeeping =
        (2u * static_cast<size_t>(capacity) + CacheBucketRoom(capacity)) * sizeof(int32_t);
    uint8_t* grown = NewHugeBytes(recordsRounded + bookkeeping);
    if (grown == nullptr) throw std::bad_alloc();
    auto* recNos = reinterpret_cast<int32_t*>(grown + recordsRounded);
    int32_t* chain = recNos + capacity;
    int32_t* buckets = chain + capacity;
    if (rel.CacheBuffer != nullptr) {
      std::memcpy(grown, rel.CacheBuffer, static_cast<size_t>(rel.CacheCapacity) * rel.RecordSize);
      std::copy_n(rel.CacheRecNo, rel.CacheFilled, recNos);
      std::copy_n(rel.CacheChain, rel.CacheFilled, chain);
      std::copy_n(rel.CacheBucket, rel.CacheBuckets, buckets);
    }
    FreeHugeBytes(rel.CacheBuffer);
    rel.CacheBuffer = grown;
    rel.CacheRecNo = recNos;
    rel.CacheChain = chain;
    rel.CacheBucket = buckets;
    rel.CacheCapacity = capacity;
    if (rel.CacheBuckets == 0)
      CacheRehash(rel, std::min<uint32_t>(16, static_cast<uint32_t>(CacheBucketRoom(capacity))));
  }
  rel.CacheRecNo[slot] = 0;
  rel.CacheChain[slot] = -1;
  rel.CacheFilled = filled;
  if (rel.CacheBuckets < 2u * filled && 2u * rel.CacheBuckets <= CacheBucketRoom(rel.CacheCapacity))
    CacheRehash(rel, 2u * rel.CacheBuckets);
}

}  // namespace

namespace {

// The other open tables over fileNo's data file: its base and the virtual
// tables made over that base. Each keeps a record cache of its own, which
// must follow what is written through any of them.
template <typename Visit>
void ForEachSharer(FNr fileNo, Visit visit) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return;
  const FNr base = NetBaseTable(fileNo);
  if (base != fileNo && Table(base) != nullptr) visit(*DF[base]);
  // The virtual tables lie at FilesOffen or below (UnsharedHere).
  for (FNr v = 1; v <= FilesOffen && v <= kMaxTables; ++v)
    if (v != fileNo && v != base && DF[v] != nullptr && DF[v]->Owner != 0 &&
        NetBaseTable(v) == base)
      visit(*DF[v]);
}

// Empties rel's cache in a time that does not grow with what it held: the
// slots are filled again from the first, in the memory it has.
void ClearOneCache(TVdbRelation& rel) {
  if (!rel.CacheReady) return;
  rel.CacheFilled = 0;
  rel.CacheHomeScore = 0;
  if (rel.CacheBuckets != 0) CacheRehash(rel, std::min(rel.CacheBuckets, 16u));
  rel.CacheNext = 0;
  rel.MissSlotsFrom = 0;
  rel.MissSlotsTo = 0;
}

// Record recNo is no longer served from rel's cache.
void CacheForget(TVdbRelation& rel, int32_t recNo) {
  if (!rel.CacheReady || recNo == 0) return;
  const int32_t s = CacheFind(rel, recNo);
  if (s < 0) return;
  CacheUnlink(rel, s);
  rel.CacheRecNo[s] = 0;
}

}  // namespace

void ClrCache(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return;
  ClearOneCache(*rel);
  ForEachSharer(fileNo, ClearOneCache);
}

bool CacheHolds(FNr fileNo, int32_t recNo) {
  TVdbRelation* rel = Table(fileNo);
  return rel != nullptr && rel->CacheReady && recNo != 0 && CacheFind(*rel, recNo) >= 0;
}

namespace {

// The bytes of cache slot s (0-based) of rel.
inline uint8_t* SlotBytes(const TVdbRelation& rel, uint32_t s) {
  return rel.CacheBuffer + static_cast<size_t>(s) * rel.RecordSize;
}

// Where the cache holds record recNo of rel; nullptr when it does not.
uint8_t* CachedSlot(const TVdbRelation& rel, int32_t recNo) {
  if (!rel.CacheReady || recNo == 0) return nullptr;
  const int32_t s = CacheFind(rel, recNo);
  return s < 0 ? nullptr : SlotBytes(rel, static_cast<uint32_t>(s));
}

// Asks the processor for the record in cache slot s of rel.
inline void PrefetchSlot(const TVdbRelation& rel, uint32_t s) {
  const uint8_t* at = SlotBytes(rel, s);
  __builtin_prefetch(at);
  __builtin_prefetch(at + rel.RecordSize - 1);
}

}  // namespace

void CachePrefetch(FNr fileNo, int32_t recNo) {
  const TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || !rel->CacheReady || recNo == 0) return;
  // The home slot's bytes are asked for before its record number is known
  // to match (a prefetch never faults): the usual case waits for no load.
  if (const uint32_t home = static_cast<uint32_t>(recNo) - 1;
      rel->CacheHomeScore >= 0 && home < rel->CacheFilled) {
    PrefetchSlot(*rel, home);
    if (rel->CacheRecNo[home] == recNo) return;
  }
  if (const int32_t s = CacheHashFind(*rel, recNo); s >= 0)
    PrefetchSlot(*rel, static_cast<uint32_t>(s));
}

bool CacheLookup(FNr fileNo, int32_t recNo, uint8_t* dest) {
  TVdbRelation* rel = Table(fileNo);
  const uint8_t* cached = rel == nullptr ? nullptr : CachedSlot(*rel, recNo);
  if (cached == nullptr) return false;
  std::memcpy(dest, cached, rel->RecordSize);
  return true;
}

namespace {

// CacheStore into rel's cache.
void StoreInCache(TVdbRelation& rel, int32_t recNo, const uint8_t* src) {
  if (!rel.CacheReady || recNo == 0) return;
  const int32_t found = CacheFind(rel, recNo);
  if (found >= 0) {
    std::memcpy(SlotBytes(rel, static_cast<uint32_t>(found)), src, rel.RecordSize);
    return;
  }
  // Slots are filled first in, first out.
  rel.CacheNext = rel.CacheNext >= rel.CacheSlots ? 1 : rel.CacheNext + 1;
  const auto slot = static_cast<int32_t>(rel.CacheNext - 1);
  if (static_cast<uint32_t>(slot) == rel.CacheFilled) CacheAddSlot(rel, slot);
  CacheUnlink(rel, slot);
  rel.CacheRecNo[slot] = recNo;
  CacheNoteHome(rel, recNo, static_cast<uint32_t>(slot));
  CacheLink(rel, slot);
  std::memcpy(SlotBytes(rel, static_cast<uint32_t>(slot)), src, rel.RecordSize);
}

}  // namespace

void CacheStore(FNr fileNo, int32_t recNo, const uint8_t* src) {
  if (TVdbRelation* rel = Table(fileNo)) StoreInCache(*rel, recNo, src);
}

void CacheCurrentRecord(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->RecordBuffer == nullptr) return;
  CacheStore(fileNo, rel->CurrentRecord, rel->RecordBuffer);
}

// ---------------------------------------------------------------------------
// Reading.

namespace {

// Reads record n into buf after a cache miss and keeps it in the cache. A
// miss right after (before) the records the previous miss read continues a
// sequential pass: it reads the records that follow (precede) n as well, up
// to half the cache and never beyond the record count, with one read, and
// keeps them all. In a table larger than the cache they go into the slots
// that the pass's previous block took, which the pass has left behind: such
// a pass could not keep the table in the cache anyway, and so it holds one
// block of it instead of pushing out everything else (and of writing the
// whole cache's memory for the first time on each opening). Any other miss
// reads n alone, so random look-ups do not pay for a block.
int16_t ReadMiss(FNr t, int32_t n, uint8_t* buf) {
  TVdbRelation& rel = *DF[t];
  // A read lock served from memory does not keep writers out of the file.
  Check(!ReadLockFromMemory(t), "record read from the file under a read lock served from memory");
  const int32_t block =
      std::min(RecordsPerBlock(rel), std::max(1, static_cast<int32_t>(rel.CacheSlots / 2)));
  int32_t first = n, count = 1;
  if (block > 1 && n <= rel.RecordCount) {
    if (n == rel.MissLast + 1) {
      count = std::min(block, rel.RecordCount - n + 1);
    } else if (n == rel.MissFirst - 1) {
      count = std::min(block, n);
      first = n - count + 1;
    }
  }
  if (count > 1) {
    uint8_t scratch[kRecordBlockBytes];
    const int32_t got = ReadRecordBlock(rel, first, count, scratch);
    if (got > n - first) {
      // Only in a table larger than the cache (a table that fits stays in
      // it whole), while nothing else took a slot since the previous block,
      // and never past the filled slots (a cleared cache starts again at 0).
      if (rel.RecordCount > static_cast<int64_t>(rel.CacheSlots) &&
          rel.CacheNext == rel.MissSlotsTo && rel.MissSlotsFrom <= rel.CacheFilled)
        rel.CacheNext = rel.MissSlotsFrom;
      rel.MissSlotsFrom = rel.CacheNext;
      for (int32_t k = 0; k < got; ++k)
        CacheStore(t, first + k, scratch + static_cast<size_t>(k) * rel.RecordSize);
      rel.MissSlotsTo = rel.CacheNext;
      std::memcpy(buf, scratch + static_cast<size_t>(n - first) * rel.RecordSize, rel.RecordSize);
      rel.MissFirst = first;
      rel.MissLast = first + got - 1;
      return 0;
    }
    // The file ends before record n (or the block read failed): the single
    // read below reports it as any read of a missing record does.
  }
  if (const IoStatus read = ReadAt(*rel.DataFile, RecordPos(rel, n), rel.RecordSize, buf,
                                   rel.CipherKey);
      !read.Ok())
    return read.Code();
  rel.MissFirst = n;
  rel.MissLast = n;
  CacheStore(t, n, buf);
  return 0;
}

// Reads record n into buf through the cache, under the read lock (taken
// here unless the caller holds it: `held`).
int16_t ReadInto(FNr t, int32_t n, uint8_t* buf, bool held = false) {
  TVdbRelation& rel = *DF[t];
  if (n == 0 || !DoRead) {
    std::memset(buf, 0, rel.RecordSize);
    IO_Error = 0;
    return 0;
  }
  int16_t result = 0;
  {
    // A read from the file may raise (the file layer's descriptor budget).
    std::optional<ScopedReadLock> lock;
    if (!held) lock.emplace(t);
    if (const uint8_t* cached = CachedSlot(rel, n)) {
      std::memcpy(buf, cached, rel.RecordSize);
    } else if (n < 0 || rel.DataFile == nullptr) {
      result = kIoReadError;
    } else {
      result = ReadMiss(t, n, buf);
    }
  }
  IO_Error = result;
  return result;
}

// ReadRec; `held` as for ReadInto.
int16_t ReadRecInto(FNr fileNo, int32_t recNo, bool held) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return IO_Error = kIoReadError;
  NewDat(fileNo);
  int16_t r = ReadInto(fileNo, recNo, rel->RecordBuffer, held);
  if (r == 0 && recNo != 0 && DoRead && rel->AccessMode == IndexZgr)
    BuildKey(fileNo, rel->CurrentIndex, rel->RecordBuffer, recNo, rel->CurrentKey);
  IO_Error = r;
  return r;
}

}  // namespace

int16_t ReadRec(FNr fileNo, int32_t recNo) { return ReadRecInto(fileNo, recNo, false); }

int16_t ReadDirect(FNr fileNo, int32_t recNo, uint8_t* buf, uint8_t accessKind, uint8_t indexNo,
                   Index& key) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return IO_Error = kIoReadError;
  int16_t r = ReadInto(fileNo, recNo, buf);
  if (r == 0 && recNo != 0 && DoRead && accessKind == 2) BuildKey(fileNo, indexNo, buf, recNo, key);
  IO_Error = r;
  return r;
}

int16_t ReadRecord(FNr fileNo, int32_t recNo, uint8_t* buf, uint8_t accessKind,
                   uint16_t indexNo, Index& key) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return IO_Error = kIoReadError;
  if (IndexOnly(*rel) && recNo > 0) {
    if (CacheLookup(fileNo, recNo, buf))
      BuildKey(fileNo, static_cast<uint8_t>(indexNo), buf, recNo, key);
    else
      IndexToDat(fileNo, key, buf);
    CacheStore(fileNo, recNo, buf);
    IO_Error = 0;
    return 0;
  }
  return ReadDirect(fileNo, recNo, buf, accessKind, static_cast<uint8_t>(indexNo), key);
}

int16_t ReadDat(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return kIoReadError;
  NewDat(fileNo);
  if (IndexOnly(*rel) && rel->CurrentRecord > 0) {
    if (CacheLookup(fileNo, rel->CurrentRecord, rel->RecordBuffer))
      BuildKey(fileNo, rel->CurrentIndex, rel->RecordBuffer, rel->CurrentRecord, rel->CurrentKey);
    else
      IndexToDat(fileNo, rel->CurrentKey, rel->RecordBuffer);
    CacheStore(fileNo, rel->CurrentRecord, rel->RecordBuffer);
    IO_Error = 0;
    return 0;
  }
  return ReadRec(fileNo, rel->CurrentRecord);
}

int32_t ErsteRecNr(FNr fileNo, bool first, int16_t& error) {
  error = 0;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) {
    error = 1;
    return 0;
  }
  if (IndexOnly(*rel)) {
    rel->AccessMode = IndexZgr;
    rel->CurrentIndex = 1;
  }
  if (rel->RecordCount == 0) {
    error = 1;
    return 0;
  }
  switch (rel->AccessMode) {
    case NummerZgr:
      if (first) return rel->RangeLow ? rel->RangeLow->RecNo : 1;
      return rel->RecordCount;
    case MarkZgr: {
      int32_t r = first ? firstmark(fileNo) : lastmark(fileNo);
      error = DatError;
      return error == 0 ? r : rel->CurrentRecord;
    }
    case IndexZgr: {
      const uint8_t i = rel->CurrentIndex;
      if (first) {
        if (rel->RangeLow) {
          rel->CurrentKey = *rel->RangeLow;
          suche_Index(fileNo, i);
          if (IndexResult != 0 || OutOfBounds(fileNo)) error = 1;
        } else {
          erster_Index(fileNo, i);
          if (IndexResult != 0) error = 1;
        }
      } else {
        if (rel->RangeHigh) {
          rel->CurrentKey = *rel->RangeHigh;
          suche_Index(fileNo, i);
          if (IndexResult != 0 || OutOfBounds(fileNo)) {
            vorheriger_Index(fileNo, i);
            if (IndexResult != 0 || OutOfBounds(fileNo)) error = 1;
          }
        } else {
          letzter_Index(fileNo, i);
          if (IndexResult != 0) error = 1;
        }
      }
      if (IndexError == kTreeNoMemory) SetLastError(99, rel->FileName);
      return error == 0 ? rel->CurrentKey.RecNo : rel->CurrentRecord;
    }
  }
  return 0;
}

namespace {

// NaechsteRecNr in record-number order.
int32_t NextByNumber(const TVdbRelation& rel, bool forward, int16_t& error) {
  const int32_t cur = rel.CurrentRecord;
  if (forward) {
    const int32_t limit = rel.RangeHigh ? rel.RangeHigh->RecNo : rel.RecordCount;
    if (cur < limit) return cur + 1;
  } else if (cur > 1) {
    return cur - 1;
  }
  error = 1;
  return cur;
}

}  // namespace

int32_t NaechsteRecNr(FNr fileNo, bool forward, int16_t& error) {
  error = 0;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) {
    error = 1;
    return 0;
  }
  SendFiles();
  const int32_t cur = rel->CurrentRecord;
  switch (rel->AccessMode) {
    case NummerZgr:
      return NextByNumber(*rel, forward, error);
    case MarkZgr: {
      int32_t r = forward ? nextmark(fileNo) : prevmark(fileNo);
      error = DatError;
      return error == 0 ? r : cur;
    }
    case IndexZgr: {
      const Index saved = rel->CurrentKey;
      const uint8_t i = rel->CurrentIndex;
      if (forward) naechster_Index(fileNo, i);
      else vorheriger_Index(fileNo, i);
      if (IndexResult != 0) {
        error = 1;
      } else if (forward ? (rel->RangeHigh && KeyLess(fileNo, i, *rel->RangeHigh, rel->CurrentKey))
                         : (rel->RangeLow && KeyLess(fileNo, i, rel->CurrentKey, *rel->RangeLow))) {
        error = 1;
      }
      if (error != 0) {
        rel->CurrentKey = saved;
        return cur;
      }
      return rel->CurrentKey.RecNo;
    }
  }
  return cur;
}

// ---------------------------------------------------------------------------
// The multi-table read. Positions 0..RelRec.Count are filled; position 0 is
// the primary table. A linked table is found through its link source
// (LinkParent), the index searched in it (LinkSearchIndex) and the key parts
// that build the link key from the source's record (LinkKey).

namespace {

// A column's text as a join compares it, in place: its length, then its
// characters.
struct JoinText {
  uint8_t Bytes[kValueBufferSize];
  std::string_view Text() const { return {reinterpret_cast<const char*>(Bytes + 1), Bytes[0]}; }
};

// How each linked table was last searched. A link of key equality walks
// the keys equal to Key in the link's parts. A query's join of text parts
// (ByText) walks the index from Key while the first part is not past High
// in the key order (the whole index when not Bounded), and takes the
// records whose texts the key order calls equal to the parent's (Outer,
// one per part): the whole texts, each turned around its '^' as a key
// holds it, whatever the two columns' sizes and types and however the
// index cuts them. A walk allocates nothing once Outer holds its parts.
// A query's join of two number columns (ByNumber) walks the index from Key
// while the number its key holds is not past Number (the whole index when
// not Bounded), and takes the records whose column holds Number, as a
// condition compares two numbers, whatever the two columns' types.
struct LinkSearch {
  Index Key{};
  bool ByText = false;
  bool ByNumber = false;
  bool Bounded = false;
  double Number = 0;  // the parent's number, of a number walk
  // What the text walk reads, set up with Key for the parent's record.
  bool CharPart = false;                // the first part is a character part
  size_t Capacity = 0;                  // characters the first (text) part keeps
  TStrCompare KeyOrder = nullptr;       // the order of the index's key texts
  TStrCompare Order = nullptr;          // the key order of t's texts in Windows-1252
  std::array<uint16_t, kKeyParts> Columns{};  // t's column of each part
  std::string_view High;        // the walk's end: in Outer[0] or in Widened
  std::string Widened;          // a widened class's high key text, or a character part's byte
  std::vector<JoinText> Outer;  // the parent's texts, turned
  JoinText Inner;               // a record's text as TextPairEqual compares it
};
std::array<LinkSearch, kMaxTables + 1> linkSearches{};

bool ValidTable(FNr t) { return t >= 1 && t <= kMaxTables && DF[t] != nullptr; }

FNr LinkSource(FNr t) {
  FNr src = DF[t]->LinkParent;
  return ValidTable(src) && src != t ? src : 0;
}

// The number of parts of t's link key.
int LinkParts(const TVdbRelation& rel) {
  int n = 0;
  while (n < kKeyParts && PartColumn(rel.LinkKey.data(), n + 1) != 0) ++n;
  return n;
}

// The column a key part reads when it reads a text or character column of
// rel as it stands, ascending (a part of type text or character); 0
// otherwise.
uint16_t TextPartColumn(const TVdbRelation& rel, const uint8_t* def, int part) {
  const int16_t col = PartColumn(def, part);
  if (col <= 0 || (static_cast<uint16_t>(col) & (kPartVariable | kPartDescending)) != 0 ||
      static_cast<size_t>(col) > rel.Columns.size())
    return 0;
  const TColumnDefinition& cd = rel.Columns[static_cast<size_t>(col) - 1];
  const auto text = [](uint8_t k) { return k == kColString || k == kColChar; };
  return text(PartType(def, part)) && text(cd.DataType) && cd.Width != 0
             ? static_cast<uint16_t>(col)
             : 0;
}

// text := column col of rec as a join compares it: the text (a character
// column's of none or one character, in Windows-1252) turned around its
// first '^', as a key holds it. A length byte past the column's size reads
// zero bytes after the column's characters.
void ComparedText(const TVdbRelation& rel, uint16_t col, const uint8_t* rec, JoinText& text) {
  uint8_t* value = text.Bytes;
  bool isNull = false;
  CopyRecTemp(col, rec, value, isNull, rel.Columns, rel.Level);
  const TColumnDefinition& cd = rel.Columns[col - 1u];
  if (cd.DataType == kColChar) {
    value[1] = value[0];
    value[0] = value[1] != 0 ? 1 : 0;
    return;
  }
  if (value[0] > cd.Size) std::memset(value + 1 + cd.Size, 0, value[0] - cd.Size);
  if (std::memchr(value + 1, '^', value[0]) != nullptr) {
    std::string turned(text.Text());
    SwitchString(turned);
    value[0] = static_cast<uint8_t>(turned.size());
    std::memcpy(value + 1, turned.data(), turned.size());
  }
}

// The key order of t's texts, read in Windows-1252.
TStrCompare TextOrder(const TVdbRelation& rel) {
  if (rel.StringCompare == nullptr || rel.StringCompare == StrCmpIOem) return StrCmpIDefKeys;
  return KeyOrderOf(rel.StringCompare);
}

// Whether t's link is a query's join whose every part compares a text (or
// character) column of the parent with one of t that t's index holds.
bool TextLink(const TVdbRelation& rel, const TVdbRelation& parent, const uint8_t* def, int parts) {
  if (!rel.LinkByEquality || parts == 0) return false;
  for (int j = 1; j <= parts; ++j)
    if (TextPartColumn(parent, rel.LinkKey.data(), j) == 0 || TextPartColumn(rel, def, j) == 0)
      return false;
  return true;
}

// Whether a text holds only characters below 128.
bool PlainText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// Sets up the text walk of t's link from the parent's record: the parent's
// texts, the first key to search (Key) and the walk's end. False when no
// record of t can hold a text equal to the parent's.
bool StartTextWalk(TVdbRelation& rel, const TVdbRelation& parent, const uint8_t* def, int parts,
                   LinkSearch& search) {
  search.ByText = true;
  search.Bounded = true;
  search.Outer.resize(static_cast<size_t>(parts));
  for (int j = 1; j <= parts; ++j) {
    ComparedText(parent, TextPartColumn(parent, rel.LinkKey.data(), j), parent.RecordBuffer,
                 search.Outer[static_cast<size_t>(j) - 1u]);
    search.Columns[static_cast<size_t>(j) - 1u] = TextPartColumn(rel, def, j);
  }
  search.Order = TextOrder(rel);
  search.KeyOrder = KeyOrderOf(rel.StringCompare != nullptr ? rel.StringCompare : StrCmpIDef);
  search.CharPart = PartType(def, 1) == kColChar;
  search.Capacity = PartLength(def, 1) > 0 ? PartLength(def, 1) - 1u : 0;
  const std::string_view outer = search.Outer[0].Text();
  Index& key = search.Key;
  key.Key.fill(0);
  key.RecNo = 0;
  if (search.CharPart) {
    // A character part orders by its byte, the column's Windows-1252 byte
    // at every level: the first and the last byte whose text the
    // comparison takes as equal bound the walk.
    int first = -1, last = -1;
    for (int b = 0; b < 256; ++b) {
      const std::string text = b == 0 ? std::string() : std::string(1, static_cast<char>(b));
      if (search.Order(outer, text) != 0) continue;
      if (first < 0) first = b;
      last = b;
    }
    if (first < 0) return false;
    search.Widened.assign(1, static_cast<char>(last));
    search.High = search.Widened;
    key.Key[0] = static_cast<uint8_t>(first);
  } else {
    // A text part holds a text turned around its '^' and cut to `capacity`
    // characters. The texts that the key order calls equal to the outer one
    // have its letters, marked where it is marked: cut alike they stay
    // equal to it cut (unless a 'ss' may stand for a 'ß' past the cut, when
    // every key is walked), so they stand together in the index from the
    // outer text itself. A level-1 table's key holds its text in code page
    // 850, which does not keep every marked character: there the outer
    // text's class bounds the walk unless it holds none.
    const size_t capacity =
        std::min<size_t>(search.Capacity, rel.Columns[search.Columns[0] - 1u].Size);
    std::string_view low;
    std::string widenedLow;
    if (rel.Level >= 2 || PlainText(outer)) {
      if (!KeyEqualCutAlike(outer, capacity)) {
        search.Bounded = false;
        return true;
      }
      low = outer.substr(0, capacity);
      search.High = low;
    } else {
      if (KeyClassBounds(outer, capacity, widenedLow, search.Widened) == TKeyClass::kUnbounded) {
        search.Bounded = false;
        return true;
      }
      if (widenedLow.size() > capacity) widenedLow.resize(capacity);
      if (search.Widened.size() > capacity) search.Widened.resize(capacity);
      ConvertToOemL(widenedLow);
      ConvertToOemL(search.Widened);
      low = widenedLow;
      search.High = search.Widened;
    }
    key.Key[0] = static_cast<uint8_t>(low.size());
    std::memcpy(key.Key.data() + 1, low.data(), low.size());
  }
  // Every later part from its lowest value; where a part has none, the
  // whole index is walked.
  if (!SetOuterKeyParts(def, rel.StringCompare, 1, false, key)) search.Bounded = false;
  return true;
}

// Whether the first part of t's current key lies past the text walk's end.
bool PastTextWalk(const TVdbRelation& rel, const LinkSearch& search) {
  if (!search.Bounded) return false;
  const uint8_t* p = rel.CurrentKey.Key.data();
  if (search.CharPart) return p[0] > static_cast<uint8_t>(search.High[0]);
  const std::string_view text(reinterpret_cast<const char*>(p + 1),
                              std::min<size_t>(p[0], search.Capacity));
  return search.KeyOrder(text, search.High) > 0;
}

// The column a key part reads when it reads a number column of rel
// whole, as it stands, ascending (the key then holds the column's field);
// 0 otherwise.
uint16_t NumberPartColumn(const TVdbRelation& rel, const uint8_t* def, int part) {
  const int16_t col = PartColumn(def, part);
  if (col <= 0 || (static_cast<uint16_t>(col) & (kPartVariable | kPartDescending)) != 0 ||
      static_cast<size_t>(col) > rel.Columns.size())
    return 0;
  const TColumnDefinition& cd = rel.Columns[static_cast<size_t>(col) - 1];
  // Value class 3: a column that a condition reads as a number.
  const bool number = cd.DataType < A_Norm.size() && A_Norm[cd.DataType] == 3;
  return number && cd.Width != 0 && PartType(def, part) == cd.DataType &&
                 PartLength(def, part) >= cd.Size + 1u
             ? static_cast<uint16_t>(col)
             : 0;
}

// Whether t's link is a query's join of one part that compares a number
// column of the parent with one of t that t's index holds.
bool NumberLink(const TVdbRelation& rel, const TVdbRelation& parent, const uint8_t* def,
                int parts) {
  return rel.LinkByEquality && parts == 1 &&
         NumberPartColumn(parent, rel.LinkKey.data(), 1) != 0 && NumberPartColumn(rel, def, 1) != 0;
}

// The number that column col of rel holds in the field at `field` (a
// record's or a key's), as a condition reads it.
double FieldNumber(const TVdbRelation& rel, uint16_t col, const uint8_t* field) {
  uint8_t value[kValueBufferSize];
  bool isNull = false;
  const TColumnDefinition& cd = rel.Columns[col - 1u];
  CopyFieldTemp(field, cd, value, isNull, rel.Level);
  return ValueNumber(value, cd.DataType);
}

// Whether the index orders the fields of a number column by their numbers:
// a level-1 real only as a part of its 6 bytes.
bool OrderedByNumber(const TVdbRelation& rel, const TColumnDefinition& cd, uint16_t length) {
  return !(rel.Level < 2 && cd.DataType == kColFloat) || length == 6;
}

// Sets up the number walk of t's link from the parent's record: the
// parent's number and the first key to search. False when no record of t
// can hold that number.
bool StartNumberWalk(TVdbRelation& rel, const TVdbRelation& parent, const uint8_t* def,
                     LinkSearch& search) {
  search.ByText = false;
  search.ByNumber = true;
  search.Bounded = true;
  const uint16_t from = NumberPartColumn(parent, rel.LinkKey.data(), 1);
  search.Number = FieldNumber(parent, from,
                              parent.RecordBuffer + ColumnOffset(parent.Columns, from));
  const uint16_t col = NumberPartColumn(rel, def, 1);
  search.Columns[0] = col;
  const TColumnDefinition& cd = rel.Columns[col - 1u];
  Index& key = search.Key;
  key.Key.fill(0);
  key.RecNo = 0;
  if (std::isnan(search.Number)) return false;
  if (!OrderedByNumber(rel, cd, PartLength(def, 1))) {
    search.Bounded = false;
    return true;
  }
  // The null byte after the value stays 0: a field without a value reads
  // 0 and sorts before those that hold 0.
  if (!FieldAtOrBelow(search.Number, cd, rel.Level, key.Key.data())) return false;
  if (!SetOuterKeyParts(def, rel.StringCompare, 1, false, key)) search.Bounded = false;
  return true;
}

// Moves t's walk in index i one key: to the walk's first key (searched anew)
// when not next, else to the key after the current one. False at the index's
// end, and on a step that does not move (the index is then reported damaged).
bool StepLinkWalk(FNr t, uint8_t i, const LinkSearch& search, bool next) {
  TVdbRelation& rel = *Table(t);
  if (!next) {
    rel.CurrentKey = search.Key;
    if (search.Bounded)
      suche_Index(t, i);
    else
      erster_Index(t, i);
    return IndexResult == 0;
  }
  const int32_t before = rel.CurrentKey.RecNo;
  naechster_Index(t, i);
  if (IndexResult == 0 && rel.CurrentKey.RecNo == before) {
    FatalIndexError(t, i);
    return false;
  }
  return IndexResult == 0;
}

// Steps t's number walk to the next key whose column holds the parent's
// number: from the walk's first key (searched anew) when not next, else
// from the key after the current one. False at the walk's end.
bool NextNumberPair(FNr t, uint8_t i, bool next) {
  TVdbRelation& rel = *Table(t);
  const LinkSearch& search = linkSearches[t];
  for (;; next = true) {
    if (!StepLinkWalk(t, i, search, next)) return false;
    const double x = FieldNumber(rel, search.Columns[0], rel.CurrentKey.Key.data());
    if (x == search.Number) return true;
    // NaN sorts after every number.
    if (search.Bounded && !(x < search.Number)) return false;
  }
}

// Reads record n of t, on which the walk of t's link stands in the index:
// its key stays the walk's (a read of a table read by index would build the
// key of its current index again).
int16_t ReadWalked(FNr t, int32_t n) {
  TVdbRelation& rel = *Table(t);
  rel.CurrentRecord = n;
  if (IndexOnly(rel)) return ReadRec(t, n);
  NewDat(t);
  return ReadInto(t, n, rel.RecordBuffer);
}

// Reads record n of t and tells whether its texts equal the parent's.
bool TextPairEqual(FNr t, int32_t n, LinkSearch& search) {
  TVdbRelation& rel = *Table(t);
  if (ReadWalked(t, n) != 0) return false;
  for (size_t j = 0; j < search.Outer.size(); ++j) {
    ComparedText(rel, search.Columns[j], rel.RecordBuffer, search.Inner);
    if (search.Order(search.Outer[j].Text(), search.Inner.Text()) != 0) return false;
  }
  return true;
}

// Steps t's text walk to the next record whose texts equal the parent's:
// from the walk's first key (searched anew) when not next, else from the
// key after the current one. False at the walk's end.
bool NextTextPair(FNr t, uint8_t i, bool next) {
  TVdbRelation& rel = *Table(t);
  LinkSearch& search = linkSearches[t];
  for (;; next = true) {
    if (!StepLinkWalk(t, i, search, next) || PastTextWalk(rel, search)) return false;
    if (TextPairEqual(t, rel.CurrentKey.RecNo, search)) return true;
  }
}

// Reads the first record of t that its link source's record reaches (or,
// without a source, the first record of t's access order); false when there
// is none, t then holding an empty record.
bool FirstLinked(FNr t) {
  TVdbRelation& rel = *DF[t];
  const FNr src = LinkSource(t);
  if (src == 0) {
    if (rel.RecordCount != 0) {
      int16_t err = 0;
      const int32_t n = ErsteRecNr(t, true, err);
      if (err == 0) {
        rel.CurrentRecord = n;
        return ReadDat(t) == 0;
      }
    }
    ReadRec(t, 0);
    return false;
  }
  const uint8_t i = rel.LinkSearchIndex;
  if (!CheckIndexOpen(t, i, false)) {
    rel.CurrentRecord = 0;
    ReadRec(t, 0);
    return false;
  }
  TVdbRelation& parent = *DF[src];
  NewDat(src);
  Index key;
  const int linkParts = LinkParts(rel);
  LinkSearch& search = linkSearches[t];
  const uint8_t* def = rel.Indexes[i]->Def();
  if (TextLink(rel, parent, def, linkParts)) {
    search.ByNumber = false;
    if (StartTextWalk(rel, parent, def, linkParts, search) && NextTextPair(t, i, false))
      return true;
    rel.CurrentRecord = 0;
    ReadRec(t, 0);
    return false;
  }
  if (NumberLink(rel, parent, def, linkParts)) {
    if (StartNumberWalk(rel, parent, def, search) && NextNumberPair(t, i, false)) {
      rel.CurrentRecord = rel.CurrentKey.RecNo;
      return ReadRec(t, rel.CurrentRecord) == 0;
    }
    rel.CurrentRecord = 0;
    ReadRec(t, 0);
    return false;
  }
  search.ByText = false;
  search.ByNumber = false;
  MachIndex(src, 0x8000, parent.RecordBuffer, rel.LinkKey.data(), 0, key);
  key.RecNo = 0;
  // An index whose first parts are the link's has its later parts searched
  // from their lowest value (where there is none, from the zero bytes).
  Index from = key;
  if (SetOuterKeyParts(def, rel.StringCompare, linkParts, false, from)) key = from;
  search.Key = key;
  rel.CurrentKey = key;
  suche_Index(t, i);
  if (IndexResult == 0 && Gleicher_Index(key, rel.CurrentKey, rel.LinkKey.data(), rel.StringCompare)) {
    rel.CurrentRecord = rel.CurrentKey.RecNo;
    return ReadRec(t, rel.CurrentRecord) == 0;
  }
  rel.CurrentRecord = 0;
  ReadRec(t, 0);
  return false;
}

// Whether t is a table that may stay without a linked record and stands on
// none (0: no table).
bool OnNoRecord(FNr t) {
  const TVdbRelation* rel = t != 0 ? Table(t) : nullptr;
  return rel != nullptr && InSet(Leaving, static_cast<int8_t>(t)) && rel->CurrentRecord == 0;
}

// Reads the table at position p (with read: a text walk that stopped on its
// record has read it) and fills every later position anew.
bool Refill(uint8_t p, bool read = true) {
  const FNr t = RelRec.Positions[p].Table;
  if (read && ReadDat(t) != 0) return false;
  for (unsigned q = p + 1u; q <= RelRec.Count; ++q) {
    const FNr tq = RelRec.Positions[q].Table;
    bool found = false;
    if (OnNoRecord(LinkSource(tq))) {
      // Linked from a table that may stay without a record and stands on
      // none: no record links.
      Table(tq)->CurrentRecord = 0;
      ReadRec(tq, 0);
    } else {
      found = FirstLinked(tq);
    }
    found = found || InSet(Leaving, static_cast<int8_t>(tq));
    RelRec.Positions[q].Found = found;
    if (!found) return false;
  }
  return true;
}

}  // namespace

int16_t LiesSek(FNr fileNo, TableSet tables, bool readFirst) {
  Missing = 0;
  RelRec.Active = false;
  if (!ValidTable(fileNo)) return 0;
  int16_t result = 0;
  TableSet locked = tables;
  Include(locked, static_cast<int8_t>(fileNo));
  // Only the members of the set are looked at (bits 1..62).
  for (TableSet m = locked & (~TableSet{0} >> 1) & ~TableSet{1}; m != 0; m &= m - 1) {
    const FNr t = static_cast<FNr>(std::countr_zero(m));
    if (!ValidTable(t)) Exclude(locked, static_cast<int8_t>(t));
  }
  // Every table read is locked until the end; a source table reached on the
  // way joins the set (and its lock the ones given back).
  WaitReadFiles(locked);
  ScopedExit unlock([&locked] { EndReadFiles(locked); });
  if (readFirst) {
    result = ReadDat(fileNo);
    if (result != 0 || DF[fileNo]->CurrentRecord == 0) {
      if (result == 0) {
        Missing = tables;
        Include(Missing, static_cast<int8_t>(fileNo));
      }
      return result;
    }
  }
  TableSet s = locked;
  Exclude(s, static_cast<int8_t>(fileNo));
  RelRec = TRelRec{};
  RelRec.Positions[0] = {true, fileNo};
  RelRec.Active = true;
  TableSet done = 0;
  Include(done, static_cast<int8_t>(fileNo));
  FNr last = fileNo;
  // Each round places a table or adds a source; a chain of sources that loops
  // would never end, so the rounds are bounded.
  for (int rounds = 0; s != 0 && rounds < kMaxTables * (kMaxTables + 1); ++rounds) {
    // The next table of s counting up from the last one taken, wrapping to 1.
    FNr t = last;
    for (int step = 0; step < kMaxTables; ++step) {
      t = t >= kMaxTables ? 1 : static_cast<FNr>(t + 1);
      if (InSet(s, static_cast<int8_t>(t))) break;
    }
    if (!InSet(s, static_cast<int8_t>(t))) break;
    last = t;
    const FNr src = LinkSource(t);
    if (src == 0 || InSet(done, static_cast<int8_t>(src))) {
      if (RelRec.Count >= kMaxTables) break;
      const uint8_t pos = ++RelRec.Count;
      RelRec.Positions[pos] = {false, t};
      Include(done, static_cast<int8_t>(t));
      Exclude(s, static_cast<int8_t>(t));
      const bool leaving = InSet(Leaving, static_cast<int8_t>(t));
      bool srcFound = true;
      if (src != 0)
        for (unsigned q = 0; q < pos; ++q)
          if (RelRec.Positions[q].Table == src) srcFound = RelRec.Positions[q].Found;
      bool found = false;
      if (!srcFound) {
        ReadRec(t, 0);
        DF[t]->CurrentRecord = 0;
      } else {
        found = FirstLinked(t);
        if (!found && !leaving) {
          // Another combination of the earlier positions may reach t.
          found = NextRec(static_cast<uint16_t>(pos + 1));
        }
      }
      RelRec.Positions[pos].Found = found;
      if (!found && !leaving) Include(Missing, static_cast<int8_t>(t));
    } else {
      if (!InSet(locked, static_cast<int8_t>(src))) {
        WaitRead(src);
        Include(locked, static_cast<int8_t>(src));
      }
      Include(s, static_cast<int8_t>(src));
      if (InSet(Leaving, static_cast<int8_t>(t))) Include(Leaving, static_cast<int8_t>(src));
    }
  }
  return result;
}

namespace {

// RelRec as LiesSek leaves it after reading table t alone. A read of t alone
// before (a pass, a scan) mostly left it so already: it is then not rebuilt.
void ReadAlone(FNr t) {
  if (RelRec.Active && RelRec.Count == 0 && RelRec.Positions[0].Found &&
      RelRec.Positions[0].Table == t)
    return;
  RelRec = TRelRec{};
  RelRec.Positions[0] = {true, t};
  RelRec.Active = true;
}

}  // namespace

int16_t LiesSekHeld(FNr fileNo) {
  const TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || IndexOnly(*rel)) return LiesSek(fileNo, 0, true);
  const int16_t result = ReadRecInto(fileNo, rel->CurrentRecord, true);
  Missing = 0;
  if (result != 0 || rel->CurrentRecord == 0) {
    // What LiesSek leaves after a failed read or on no record.
    RelRec.Active = false;
    if (result == 0) Include(Missing, static_cast<int8_t>(fileNo));
    return result;
  }
  ReadAlone(fileNo);
  return 0;
}

int32_t NextInRun(FNr fileNo, int16_t& error) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->AccessMode != NummerZgr) return NaechsteRecNr(fileNo, true, error);
  error = 0;
  SendFilesFromLoop();
  return NextByNumber(*rel, true, error);
}

const uint8_t* RecordInRun(FNr fileNo, RecordRun& run) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || !DoRead || rel->AccessMode == IndexZgr || rel->RecordBuffer == nullptr)
    return nullptr;
  const uint8_t* cached = CachedSlot(*rel, rel->CurrentRecord);
  return cached != nullptr ? cached : run.Peek(rel->CurrentRecord);
}

int16_t LiesSekInRun(FNr fileNo, RecordRun& run) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || !DoRead || rel->AccessMode == IndexZgr) return LiesSek(fileNo, 0, true);
  NewDat(fileNo);
  // The cache first, as every read: it holds what was written since the
  // block was read (a condition may call code that writes).
  const int32_t n = rel->CurrentRecord;
  if (!CacheLookup(fileNo, n, rel->RecordBuffer) && !run.Copy(n, rel->RecordBuffer))
    return LiesSek(fileNo, 0, true);
  IO_Error = 0;
  Missing = 0;
  ReadAlone(fileNo);
  return 0;
}

bool NextRec(uint16_t position) {
  if (position == 0 || !RelRec.Active) return false;
  for (int p = std::min<int>(position - 1, RelRec.Count); p >= 1; --p) {
    if (!RelRec.Positions[p].Found) continue;
    const FNr t = RelRec.Positions[p].Table;
    if (!ValidTable(t)) return false;
    // A table that stays without a linked record has no next one.
    if (OnNoRecord(t)) continue;
    TVdbRelation& rel = *DF[t];
    if (LinkSource(t) == 0) {
      for (;;) {
        int16_t err = 0;
        const int32_t n = NaechsteRecNr(t, true, err);
        if (err != 0) break;
        rel.CurrentRecord = n;
        if (Refill(static_cast<uint8_t>(p))) return true;
      }
    } else {
      const uint8_t i = rel.LinkSearchIndex;
      if (linkSearches[t].ByText) {
        // The walk read each record it stops on.
        while (NextTextPair(t, i, true))
          if (Refill(static_cast<uint8_t>(p), false)) return true;
        continue;
      }
      if (linkSearches[t].ByNumber) {
        while (NextNumberPair(t, i, true)) {
          rel.CurrentRecord = rel.CurrentKey.RecNo;
          if (Refill(static_cast<uint8_t>(p))) return true;
        }
        continue;
      }
      for (;;) {
        const int32_t before = rel.CurrentKey.RecNo;
        naechster_Index(t, i);
        if (IndexResult != 0 || !Gleicher_Index(linkSearches[t].Key, rel.CurrentKey,
                                                rel.LinkKey.data(), rel.StringCompare))
          break;
        if (rel.CurrentKey.RecNo == before) {
          FatalIndexError(t, i);
          return false;
        }
        rel.CurrentRecord = rel.CurrentKey.RecNo;
        if (Refill(static_cast<uint8_t>(p))) return true;
      }
    }
  }
  return false;
}

void ClrRelRec() { RelRec = TRelRec{}; }

void TestRelRec() {
  auto bad = [](FNr t) { return OpenTable(t) == nullptr; };
  if (bad(FileNo)) {
    ClrRelRec();
    return;
  }
  if (!RelRec.Active) return;
  for (unsigned p = 0; p <= RelRec.Count && p <= kMaxTables; ++p)
    if (bad(RelRec.Positions[p].Table)) {
      ClrRelRec();
      return;
    }
}

bool HasRelTable(FNr fileNo, const std::string& relName) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return false;
  const std::string want = Upper(relName);
  for (const TColumnDefinition& cd : rel->Columns) {
    if (cd.DataType != kColRelation || cd.Width != 0) continue;
    if (Upper(rel->CalcRelTableName(LabString(cd.Name))) == want) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Writing.

int16_t SchreibDat(FNr fileNo, int32_t recNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return 99;
  int16_t result;
  if (recNo < 1 || recNo > std::max(rel->RecordCount, 0) + 1 || rel->DataFile == nullptr) {
    IO_Error = 99;
    result = 99;
  } else {
    NewDat(fileNo);
    const int64_t pos = RecordPos(*rel, recNo);
    WaitWrite(fileNo);
    SendFiles();
    // Where the record cache holds recNo: one look-up for the journal's
    // image and for the cache's new bytes (nothing in between changes the
    // cache).
    uint8_t* slot = CachedSlot(*rel, recNo);
    // The journal decides which positions hold bytes a roll-back must bring
    // back; a record whose old bytes could not be journaled is not
    // overwritten (nor is any record once the journal lost images). The
    // image is the cache's where that matches the file (CacheMatchesFile:
    // the cache follows every write of this process; an unciphered table
    // keeps the file's very bytes there).
    result = 0;
    if (rel->Journaling)
      result = JournalRecord(
          fileNo, recNo,
          slot != nullptr && rel->CipherKey == 0 && CacheMatchesFile(fileNo) ? slot : nullptr);
    if (result == 0) {
      WriteNBytes(*rel->DataFile, pos, rel->RecordSize, rel->RecordBuffer, rel->CipherKey);
      result = IO_Error;
    }
    // A record that did not reach the file must not be served from the cache.
    if (result == 0) {
      if (slot != nullptr)
        std::memcpy(slot, rel->RecordBuffer, rel->RecordSize);
      else
        StoreInCache(*rel, recNo, rel->RecordBuffer);
      ForEachSharer(fileNo, [recNo](TVdbRelation& other) { CacheForget(other, recNo); });
    } else {
      ClrCache(fileNo);
    }
    EndWrite(fileNo);
  }
  ForgetIDInfos(fileNo);
  IO_Error = result;
  return result;
}

namespace {

bool KeysOut(FNr t, int32_t recNo);

// Flushes the table and marks its cursors; the flush's result.
int16_t Notify(FNr t, bool writeCount, int16_t hint) {
  const int16_t result = FlushFile(t, writeCount);
  if (DoSetDirtyBrowsersFlag) SetDirtyBrowsers(static_cast<int8_t>(t), hint);
  return result;
}

// Starts the journal of a post into unit: 0, or engine error 3 (recorded)
// when it could not be started and the post must write nothing.
int16_t StartUnit(FNr t, std::optional<JournalUnit>& unit) {
  unit.emplace(t);
  if (unit->StartError() == 0) return 0;
  SetLastError(3, DF[t]->FileName);
  return 3;
}

// Ends the journal of a post (when it has one): committed after result 0,
// else rolled back, so that a failed post leaves the table as before it. A
// roll-back that failed leaves the journal for the next station. The result
// is the post's, or engine error 3 (recorded) when its commit failed, which
// rolled the post back (engine error 2 when a read of the post's call
// failed, which rolled it back as well).
int16_t EndUnit(std::optional<JournalUnit>& unit, int16_t result, const TVdbRelation& rel) {
  if (!unit) return result;
  if (result != 0) unit->Fail();
  const int16_t ended = unit->End();
  if (ended == 0 || result != 0) return result;
  SetLastError(ended == kIoReadError ? kIoReadError : 3, rel.FileName);
  return 3;
}

// The record id in rel's record buffer (0 when it has none).
[[gnu::always_inline]] inline int32_t RecordIdInBuffer(const TVdbRelation& rel) {
  if (!rel.HasAutoInc || rel.RecordBuffer == nullptr) return 0;
  return DecodeInt32(rel.RecordBuffer + ColumnOffset(Cols(rel), rel.AutoIncColumn));
}

// The descriptor that counts the ids let into t's records (IdsAdmitted):
// rel, t's own, for a table of its own; the base's for a virtual table.
inline TVdbRelation* IdsBase(FNr t, TVdbRelation& rel) {
  return OwnsItsFiles(rel, t) ? &rel : Table(BaseTableOver(t));
}

// Whether a writer may have given the number t's last SetAutoNum drew to a
// record since the draw: a writer of this process let an id in, or another
// station changed a table it shares (its change reached this station's
// LastChange at the lock under which this one asks; a table marked shared
// that holds no control file takes no such notice, so it may always).
// Inline: every append asks it.
[[gnu::always_inline]] inline bool DrawnIdMayBeTaken(FNr t, TVdbRelation& rel) {
  const TVdbRelation* base = IdsBase(t, rel);
  if (base == nullptr || base->IdsAdmitted != rel.IdsAdmittedAtDraw) return true;
  return base->Shared && (!IsShared(*base) || base->LastChange != rel.ChangeAtDraw);
}

// AdmitRecordId's answer for an append's usual write, in line: the id is
// the number t's append drew (rel) and no writer can have given it to a
// record since the draw. False: AdmitRecordId decides.
[[gnu::always_inline]] inline bool DrawnIdStands(FNr t, TVdbRelation& rel, int32_t id) {
  return id > 0 && id == rel.DrawnAutoInc && !DrawnIdMayBeTaken(t, rel);
}

}  // namespace

int16_t AppendRec(FNr fileNo, bool notify, int16_t hint) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return 3;
  RecordWrite write(fileNo);
  if (write.Refused()) return kErrBulkCallRuns;
  NewDat(fileNo);
  int16_t result = 3;
  ScopedWriteLock lock(fileNo);
  std::optional<JournalUnit> unit;
  if (notify) DoGetFileSize(fileNo);
  // The record's id, read once: nothing below changes the record buffer.
  const int32_t id = RecordIdInBuffer(*rel);
  if (rel->HasAutoInc && rel->NoIdLeft) {
    // No record id was left for the record: it is not written (it would
    // carry no id, or one that another record has).
    SetLastError(81, rel->FileName);
    result = 81;
    notify = false;
  } else if (rel->HasAutoInc && rel->AutoIncDrawFailure != 0) {
    // Its record id could not be drawn: the same. Refused once; a record
    // written later without a draw carries its own id.
    result = std::exchange(rel->AutoIncDrawFailure, int16_t{0});
    SetLastError(static_cast<uint16_t>(result), rel->FileName);
    notify = false;
  } else if (IndexOnly(*rel)) {
    const uint8_t p = PrimaryIndex(*rel);
    IndexDescriptor* d = rel->Indexes[p];
    if (d != nullptr && CheckIndexOpen(fileNo, p, false)) {
      // The index layer counts the key it adds into the stored count.
      rel->CurrentRecord = p == 1 ? rel->LastAutoInc : d->RecordCount() + 1;
      BuildKey(fileNo, p, rel->RecordBuffer, rel->CurrentRecord, rel->CurrentKey);
      add_Index(fileNo, p);
      CacheStore(fileNo, rel->CurrentRecord, rel->RecordBuffer);
      result = IndexError;
    }
  } else if (rel->HasAutoInc && rel->UnsavedAutoInc != 0 && id == rel->UnsavedAutoInc) {
    // The record's number never reached the header's counter: it would be
    // given out again.
    SetLastError(3, rel->FileName);
    notify = false;
  } else if (rel->HasAutoInc && !DrawnIdStands(fileNo, *rel, id) &&
             (result = AdmitRecordId(fileNo, id, rel->DrawnAutoInc)) != 0) {
    // An id written in place of the drawn one that no record may take.
    notify = false;
  } else {
    bool stop = false;
    for (unsigned i = FirstIndex(*rel); i <= rel->LastIndex && i < kMaxIndexes; ++i) {
      if (rel->Indexes[i] == nullptr) continue;
      if (!CheckIndexOpen(fileNo, static_cast<uint8_t>(i), false)) return 3;
      IndexDescriptor* d = rel->Indexes[i];
      if (!d->Unique) continue;
      Index k;
      BuildKey(fileNo, static_cast<uint8_t>(i), rel->RecordBuffer, rel->RecordCount + 1, k);
      if (doppelt(fileNo, static_cast<uint8_t>(i), k)) {
        SetLastError(30, d->FileName);
        ErrorPos = static_cast<uint16_t>(i);
        result = 30;
        notify = false;
        stop = true;
        break;
      }
    }
    // The post runs in a journal of its own (a bulk caller that flushes
    // once at its end, notify false, makes its run one unit instead).
    if (!stop && notify && (result = StartUnit(fileNo, unit)) != 0) {
      notify = false;
      stop = true;
    }
    if (!stop) {
      if (SchreibDat(fileNo, rel->RecordCount + 1) != 0) {
        SetLastError(3, rel->FileName);
        result = 3;
      } else {
        ++rel->RecordCount;
        IndexResult = 0;  // a table without indexes leaves it untouched
        AddRecordToIndex(fileNo);
        if (IndexResult != 0) {
          result = IndexError != 0 ? IndexError : 4;
          --rel->RecordCount;
        } else {
          result = 0;
          rel->CurrentRecord = rel->RecordCount;
          if (rel->AccessMode == IndexZgr)
            BuildKey(fileNo, rel->CurrentIndex, rel->RecordBuffer, rel->CurrentRecord,
                     rel->CurrentKey);
        }
      }
    }
  }
  if (notify && Notify(fileNo, true, hint) != 0 && result == 0) {
    // The header did not take the new count: the record is taken out of the
    // indexes and the count again, as after a failed key insertion.
    KeysOut(fileNo, rel->RecordCount);
    --rel->RecordCount;
    FlushFile(fileNo, true);
    result = 2;
  }
  result = EndUnit(unit, result, *rel);
  // The drawn number is a stored record's now: it is never given back, and
  // a later record carrying it is no drawn one.
  if (result == 0 && rel->HasAutoInc && id == rel->DrawnAutoInc) rel->DrawnAutoInc = 0;
  return result;
}

int16_t ReplaceRecord(FNr fileNo, const uint8_t* oldRec, bool& keysChanged, bool compute,
                      bool notify, bool checkEdit, int16_t hint) {
  keysChanged = false;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return 3;
  RecordWrite write(fileNo);
  if (write.Refused()) return kErrBulkCallRuns;
  NewDat(fileNo);
  int16_t result = 3;
  if (compute && BerechneFormeln01(fileNo, true) == static_cast<int16_t>(kErrRangeOverflow))
    return kErrRangeOverflow;
  if (std::memcmp(rel->RecordBuffer, oldRec, rel->RecordSize) == 0) return 0;
  if (checkEdit) {
    if (CheckEdit(fileNo)) {
      SetLastError(105, rel->FileName);
      return 105;
    }
    EndEdit(fileNo);
  }
  ScopedWriteLock lock(fileNo);
  std::optional<JournalUnit> unit;
  const int32_t n = rel->CurrentRecord;
  if (IndexOnly(*rel)) {
    const uint8_t p = 1;
    Index oldKey, newKey;
    BuildKey(fileNo, p, oldRec, n, oldKey);
    BuildKey(fileNo, p, rel->RecordBuffer, n, newKey);
    const Index saved = rel->CurrentKey;
    rel->CurrentKey = oldKey;
    loesche_Index(fileNo, p);
    rel->CurrentKey = newKey;
    add_Index(fileNo, p);
    result = IndexError;
    if (result != 0) rel->CurrentKey = saved;
    CacheStore(fileNo, n, rel->RecordBuffer);
  } else if (n == 0 || n > rel->RecordCount) {
    result = 3;
  } else {
    bool stop = false;
    // A record id changed by the write (the stored one costs nothing).
    if (rel->HasAutoInc) {
      const uint32_t off = ColumnOffset(Cols(*rel), rel->AutoIncColumn);
      const int32_t id = DecodeInt32(rel->RecordBuffer + off);
      const int32_t was = DecodeInt32(oldRec + off);
      if (id != was && (result = AdmitRecordId(fileNo, id, was)) != 0) stop = true;
    }
    for (unsigned i = 1; !stop && i <= rel->LastIndex && i < kMaxIndexes; ++i) {
      if (rel->Indexes[i] == nullptr) continue;
      if (!CheckIndexOpen(fileNo, static_cast<uint8_t>(i), false)) return 3;
      IndexDescriptor* d = rel->Indexes[i];
      if (!d->Unique) continue;
      Index k;
      BuildKey(fileNo, static_cast<uint8_t>(i), rel->RecordBuffer, n, k);
      // An unchanged key cannot newly collide: in an index that holds no
      // two equal keys (its distinct flag, cleared by the first insertion
      // of an equal key and never set again), the only entry equal to it is
      // this record's own. The search below would find just that and step
      // over it.
      if (d->Distinct() != 0) {
        Index oldKey;
        BuildKey(fileNo, static_cast<uint8_t>(i), oldRec, n, oldKey);
        if (Gleicher_Index(k, oldKey, d->Def(), rel->StringCompare)) continue;
      }
      const Index saved = rel->CurrentKey;
      rel->CurrentKey = k;
      rel->CurrentKey.RecNo = 0;
      suche_Index(fileNo, static_cast<uint8_t>(i));
      // Equal keys sort by record number; step over this record's own key.
      bool clash = false;
      while (IndexResult == 0 && Gleicher_Index(k, rel->CurrentKey, d->Def(), rel->StringCompare)) {
        if (rel->CurrentKey.RecNo != n) {
          clash = true;
          break;
        }
        naechster_Index(fileNo, static_cast<uint8_t>(i));
      }
      rel->CurrentKey = saved;
      if (clash) {
        result = 30;
        ErrorPos = static_cast<uint16_t>(i);
        stop = true;
        break;
      }
    }
    if (!stop && notify && (result = StartUnit(fileNo, unit)) != 0) stop = true;
    if (!stop) {
      // A failed index write leaves the indexes and the record as they were;
      // so does a failed record write, whose keys are put back.
      result = ReplaceKeys(fileNo, oldRec, n, keysChanged);
      if (result == 0) {
        result = SchreibDat(fileNo, n);
        if (result != 0) {
          std::vector<uint8_t> wanted(rel->RecordBuffer, rel->RecordBuffer + rel->RecordSize);
          std::memcpy(rel->RecordBuffer, oldRec, rel->RecordSize);
          bool changedBack = false;
          ReplaceKeys(fileNo, wanted.data(), n, changedBack);
          std::memcpy(rel->RecordBuffer, wanted.data(), rel->RecordSize);
          keysChanged = false;
        }
      }
      if (result == 4 || result == 5) {
        keysChanged = false;
      } else if (result != 0) {
        SetLastError(3, rel->FileName);
        result = 3;
      } else if (rel->AccessMode == IndexZgr) {
        BuildKey(fileNo, rel->CurrentIndex, rel->RecordBuffer, n, rel->CurrentKey);
      }
    }
  }
  if (notify) Notify(fileNo, false, hint);
  return EndUnit(unit, result, *rel);
}

namespace {

// Frees the memo and blob chains of record buffer rec (record n).
void FreeSideChains(FNr t, int32_t n, uint8_t* rec) {
  TVdbRelation& rel = *DF[t];
  bool rewrite = false;
  for (uint16_t c = 1; c <= rel.Columns.size(); ++c) {
    const TColumnDefinition& cd = rel.Columns[c - 1];
    if (cd.Width == 0) continue;
    if (cd.DataType == kColMemo && rel.MemoFile != nullptr) {
      int32_t link = GetMemoLink(t, c, rec);
      if (link == 0) continue;
      // While a journal runs, the chain is freed at commit.
      if (rel.Journaling && !MemoDeferralActive(t)) BeginMemoDeferral(t);
      SetFlag(t, F_Memo, true, false);
      KillMemoNew(t, link);
      SetFlag(t, F_Memo, false, false);
      if (rel.Journaling) {
        PutMemoLink(t, c, rec, 0);
        rewrite = true;
      }
    } else if (cd.DataType == kColBlob && rel.BlobFile != nullptr) {
      int32_t link = GetBlobLink(t, c, rec);
      if (link == 0) continue;
      if (rel.Journaling && !BlobDeferralActive(t)) BeginBlobDeferral(t);
      SetFlag(t, F_Memo, true, false);
      KillBlob(t, link);
      SetFlag(t, F_Memo, false, false);
      if (rel.Journaling) {
        PutBlobLink(t, c, rec, 0);
        rewrite = true;
      }
    }
  }
  if (rewrite) SchreibDat(t, n);
}

// Removes (or adds) the keys of the record buffer as record recNo in every
// index; false on the first failure (engine error 5 on removal, 4 on adding),
// after which the indexes hold the keys they held before: the indexes done
// get theirs back, and so does the failing one when a write failed (a key
// that was missing, or already there, stays so). The indexes whose bits are
// set in skip are left alone. key is the working buffer of the keys built;
// with keyFor an index number it holds on entry the key of that index for
// the record buffer as record recNo, which the indexes of the same keys
// (SameKeys) take as it stands. The table's current key is not touched.
bool ChangeKeys(FNr t, int32_t recNo, bool add, uint32_t skip, Index& key, int keyFor) {
  TVdbRelation& rel = *DF[t];
  int built = keyFor;  // the index whose key `key` holds
  int twin = -1;       // a later index with the same keys as `built`
  const unsigned first = FirstIndex(rel);
  const auto used = [&rel, skip](unsigned i) {
    return rel.Indexes[i] != nullptr && (skip & (1u << i)) == 0;
  };
  // The outcome of each change goes where the index layer's callers read it.
  const auto publish = [](IndexOutcome outcome) {
    IndexResult = outcome.Result;
    IndexError = outcome.Error;
  };
  // The removal from a twin ran together with the index before it; its
  // outcome waits here for the twin's turn.
  int pendingIndex = -1;
  IndexOutcome pending;
  auto change = [&](unsigned i, bool adding) {
    if (pendingIndex == static_cast<int>(i) && !adding) {
      pendingIndex = -1;
      publish(pending);
      built = IndexResult == 0 ? static_cast<int>(i) : -1;
      return;
    }
    pendingIndex = -1;
    if (built < 0 || (twin != static_cast<int>(i) && !SameKeys(rel, static_cast<unsigned>(built), i)))
      BuildKey(t, static_cast<uint8_t>(i), rel.RecordBuffer, recNo, key);
    twin = -1;
    if (adding) {
      publish(InsertIntoIndex(t, static_cast<uint8_t>(i), key));
    } else {
      // The next index, when it has the same keys, has the key where the
      // path of the last search in this one leads: the pair is removed from
      // together (DeleteFromTwins), the twin's position taken before this
      // removal changes that path.
      unsigned j = i + 1;
      while (j <= rel.LastIndex && j < kMaxIndexes && !used(j)) ++j;
      if (j <= rel.LastIndex && j < kMaxIndexes && SameKeys(rel, i, j)) {
        const TwinOutcome pair =
            DeleteFromTwins(t, static_cast<uint8_t>(i), static_cast<uint8_t>(j), key);
        twin = static_cast<int>(j);
        if (pair.SecondRan) {
          pendingIndex = static_cast<int>(j);
          pending = pair.Second;
        }
        publish(pair.First);
      } else {
        publish(DeleteFromIndex(t, static_cast<uint8_t>(i), key));
      }
    }
    // After a failure (which runs the error hook) the next key is built afresh.
    built = IndexResult == 0 ? static_cast<int>(i) : -1;
  };
  bool ok = true;
  for (unsigned i = first; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
    if (!used(i)) continue;
    change(i, add);
    if (IndexResult == 0) continue;
    SetLastError(add ? 4 : 5, rel.Indexes[i]->FileName);
    ok = false;
    const uint8_t keepResult = IndexResult;
    const int16_t keepError = IndexError;
    if (keepResult == kTreeFailed) change(i, !add);
    for (unsigned j = first; j < i; ++j)
      if (used(j)) change(j, !add);
    IndexResult = keepResult;
    IndexError = keepError;
    break;
  }
  return ok;
}

bool KeysOut(FNr t, int32_t recNo) {
  // ChangeKeys builds the key (keyFor -1) before it reads it.
  Index key{Index::Unset{}};
  return ChangeKeys(t, recNo, false, 0, key, -1);
}

// Gives the keys of the record buffer, stored as record `from`, the record
// number `to` in every index (a deletion's last record taking the freed
// place), as removing them (KeysOut) and adding them again as record `to`
// do, and with their results:
// 0, 5 when a key could not be removed (the indexes then hold what they
// held before), 4 when one could not be added (the indexes then hold
// neither key). An index that can changes the entry where it lies
// (RekeyInIndex), which leaves the same bytes with less work.
int16_t MoveKeys(FNr t, int32_t from, int32_t to) {
  TVdbRelation& rel = *Table(t);
  const unsigned first = FirstIndex(rel);
  auto buildInto = [&](unsigned i, int32_t recNo, Index& k) {
    BuildKey(t, static_cast<uint8_t>(i), rel.RecordBuffer, recNo, k);
  };
  auto keyOf = [&](unsigned i, int32_t recNo) {
    Index k;
    buildInto(i, recNo, k);
    return k;
  };
  uint32_t inPlace = 0;  // the indexes whose entry changed where it lies
  // A failure: the indexes changed in place get key `from` back (back) or
  // lose key `to`, and the failure's outcome stays where the callers read it.
  auto fail = [&](int16_t code, bool back) {
    const uint8_t keepResult = IndexResult;
    const int16_t keepError = IndexError;
    for (unsigned j = first; j <= rel.LastIndex && j < kMaxIndexes; ++j) {
      if ((inPlace & (1u << j)) == 0) continue;
      const auto j8 = static_cast<uint8_t>(j);
      if (back) (void)RekeyInIndex(t, j8, keyOf(j, to), keyOf(j, from));
      else (void)DeleteFromIndex(t, j8, keyOf(j, to));
    }
    IndexResult = keepResult;
    IndexError = keepError;
    return code;
  };
  uint32_t used = 0;
  // Each is built (or copied from one built) before it is read.
  Index fromKey{Index::Unset{}}, toKey{Index::Unset{}};
  int built = -1;  // the index whose key fromKey holds
  // The change of a twin ran together with the index before it
  // (RekeyInTwins); its outcome waits here for the twin's turn.
  int pendingIndex = -1;
  IndexOutcome pending;
  for (unsigned i = first; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
    if (rel.Indexes[i] == nullptr) continue;
    used |= 1u << i;
    IndexOutcome moved;
    if (pendingIndex == static_cast<int>(i)) {
      pendingIndex = -1;
      moved = pending;
    } else {
      if (built < 0 || !SameKeys(rel, static_cast<unsigned>(built), i)) {
        buildInto(i, from, fromKey);
        // A key of columns alone differs between the two numbers only there.
        if (KeyOfColumnsOnly(rel.Indexes[i]->Def(), rel.Columns.size())) {
          // An open index's trees read no key byte past its key size (their
          // key length, checked at the open): only those are copied, which
          // spares copying the whole key just after the builder wrote it.
          const IndexDescriptor& d = *rel.Indexes[i];
          if (d.Open && d.Tree != nullptr && d.Tree->Header.KeyLength == d.KeySize())
            std::memcpy(toKey.Key.data(), fromKey.Key.data(),
                        std::clamp<size_t>(d.KeySize(), 4, kKeyRecordSize) - 4);
          else
            toKey = fromKey;
          toKey.RecNo = to;
        } else {
          buildInto(i, to, toKey);
        }
      } else {
        // The index before has the same keys (of columns alone), fromKey and
        // toKey as they stand; its change just found fromKey.
        TakeTwinPosition(t, static_cast<uint8_t>(i), static_cast<uint8_t>(built), fromKey);
      }
      // The next index, when it has the same keys, changes the key right
      // after this one, along this one's path (RekeyInTwins).
      unsigned j = i + 1;
      while (j <= rel.LastIndex && j < kMaxIndexes && rel.Indexes[j] == nullptr) ++j;
      if (j <= rel.LastIndex && j < kMaxIndexes && SameKeys(rel, i, j)) {
        const TwinOutcome pair =
            RekeyInTwins(t, static_cast<uint8_t>(i), static_cast<uint8_t>(j), fromKey, toKey);
        moved = pair.First;
        if (pair.SecondRan) {
          pendingIndex = static_cast<int>(j);
          pending = pair.Second;
        }
      } else {
        moved = RekeyInIndex(t, static_cast<uint8_t>(i), fromKey, toKey);
      }
    }
    built = static_cast<int>(i);
    if (moved.Result == kTreeDone && moved.Error == 0) {
      inPlace |= 1u << i;
    } else if (moved.Result == kTreeFailed) {
      SetLastError(5, rel.Indexes[i]->FileName);
      IndexResult = moved.Result;
      IndexError = moved.Error;
      return fail(5, true);
    }
  }
  IndexResult = 0;
  IndexError = 0;
  // With every index changed in place nothing is left to remove or add.
  if (used == inPlace) return 0;
  // The keys built above serve the removal and the addition: fromKey and
  // toKey hold index `built`'s keys of the record as `from` and as `to`.
  if (!ChangeKeys(t, from, false, inPlace, fromKey, built)) return fail(5, true);
  if (!ChangeKeys(t, to, true, inPlace, toKey, built)) return fail(4, false);
  return 0;
}

// NaechsteRecNr for the two steps of a deletion. In record-number order the
// network layer's periodic work is screened (SendFilesFromLoop) as in a pass
// over the records: a deletion takes microseconds, so that work comes a few
// deletions later at most (the write of the moved record does it in full).
int32_t StepOfDeletion(FNr fileNo, bool forward, int16_t& error) {
  const TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->AccessMode != NummerZgr) return NaechsteRecNr(fileNo, forward, error);
  error = 0;
  SendFilesFromLoop();
  return NextByNumber(*rel, forward, error);
}

}  // namespace

int16_t DelRec(FNr fileNo, bool notify, bool marks, int16_t hint) {
  BackDel = true;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return 3;
  NewDat(fileNo);
  GFName = rel->FileName;
  const int32_t n = rel->CurrentRecord;
  RecordWrite write(fileNo);
  if (write.Refused()) return kErrBulkCallRuns;
  // The record's edit lock is held until the deletion's movement-log entry
  // is written: from then on another station locks the record where the
  // entry put it (none for the deleted one). An edit lock granted on the
  // record in between would stay on its number, which the entry gives the
  // moved record, and a roll-back of the deletion would take it to the
  // moved record's old number: its holder's post would be refused.
  LockGuard edit = TryEditLock(fileNo);
  if (!edit) {
    SetLastError(105, rel->FileName);
    return 3;
  }
  LockGuard lock = WriteLock(fileNo);
  if (NetError != 0) {
    lock.Keep();
    int16_t err = NetError;
    SetLastError(static_cast<uint16_t>(err), rel->FileName);
    return err;
  }
  if (notify) DoGetFileSize(fileNo);

  if (IndexOnly(*rel)) {
    const uint8_t p = PrimaryIndex(*rel);
    const Index removed = rel->CurrentKey;
    loesche_Index(fileNo, p);
    rel->CurrentKey = removed;
    suche_Index(fileNo, p);
    BackDel = IndexResult == 0 && KeyLess(fileNo, p, rel->CurrentKey, removed);
    if (IndexError == 0 && IndexResult == 0) {
      rel->CurrentRecord = rel->CurrentKey.RecNo;
      ReadDat(fileNo);
    }
    lock.Release();
    // The index layer took the removed key off the stored count.
    if (notify) FlushInd(fileNo, p);
    return 0;
  }

  std::optional<JournalUnit> unit;
  // A failed deletion is rolled back by its journal: the table is as before.
  auto endEarly = [&](int16_t r) {
    r = EndUnit(unit, r, *rel);
    if (notify) FlushFile(fileNo, true);
    return r;
  };
  if (n <= 0 || n > rel->RecordCount) return endEarly(0);

  // Where the read lock holds nothing (no other station can have changed
  // record n), the read is served from the cache when the cache holds n;
  // when the buffer already holds those bytes (a cursor's record as it read
  // it), the read would change nothing but the file layer's error.
  const uint8_t* cached = LockNeedsNothing(fileNo, true) && DoRead && rel->AccessMode != IndexZgr
                              ? CachedSlot(*rel, n)
                              : nullptr;
  if (cached != nullptr && std::memcmp(cached, rel->RecordBuffer, rel->RecordSize) == 0) {
    IO_Error = 0;
  } else if (ReadRec(fileNo, n) != 0) {
    SetLastError(2, rel->FileName);
    return endEarly(2);
  }
  // The record before n in the access order is where the position returns.
  int16_t err = 0;
  int32_t before = StepOfDeletion(fileNo, false, err);
  const bool hadBefore = err == 0;
  if (hadBefore && before == rel->RecordCount) before = n;
  if (rel->AccessMode == IndexZgr) BuildKey(fileNo, rel->CurrentIndex, rel->RecordBuffer, n, rel->CurrentKey);

  // The deletion runs in a journal of its own (a bulk caller, notify
  // false, makes its whole run one unit instead).
  if (notify && StartUnit(fileNo, unit) != 0) return endEarly(3);
  if (!KeysOut(fileNo, n)) return endEarly(5);
  FreeSideChains(fileNo, n, rel->RecordBuffer);

  const int32_t count = rel->RecordCount;
  if (n < count) {
    if (ReadRec(fileNo, count) != 0) {
      SetLastError(2, rel->FileName);
      return endEarly(2);
    }
    if (SchreibDat(fileNo, n) != 0) {
      SetLastError(3, rel->FileName);
      return endEarly(3);
    }
    if (const int16_t moved = MoveKeys(fileNo, count, n); moved != 0) return endEarly(moved);
  }
  if (rel->RecordCount > 0) --rel->RecordCount;

  // A count that did not reach the header fails the deletion.
  int16_t result = notify ? FlushFile(fileNo, true) : 0;
  if (result != 0 && unit) return endEarly(result);
  // Other stations learn from the movement log which record moved where
  // (and their edit locks on the moved record follow it); an entry that
  // cannot be written fails the deletion.
  if (rel->Shared && rel->MoveLog != nullptr && LogRecordMove(fileNo, n, count) != 0) {
    SetLastError(3, MoveLogName(fileNo));
    if (unit || rel->Journaling) return endEarly(3);
    result = 3;
  }
  edit.Release();
  if (EndUnit(unit, 0, *rel) != 0) return endEarly(3);
  if (marks) {
    loeschmark(fileNo, n);
    if (n <= rel->RecordCount) TableReplaceMark(fileNo, count, n);
    if (notify && DoSetDirtyBrowsersFlag) SetDirtyBrowsers(static_cast<int8_t>(fileNo), hint);
  }

  // Positioning. While a journal runs the file keeps its length: a roll-back
  // restores the former count, and the records beyond the new count must
  // still be there (a post's own journal has ended by now).
  // The file of a table only this descriptor writes holds the former last
  // record (it was read or written above), so it is longer than the cut.
  if (hadBefore && !rel->Journaling && rel->DataFile != nullptr) {
    const int64_t end = static_cast<int64_t>(rel->HeaderSize) +
                        static_cast<int64_t>(rel->RecordCount) * rel->RecordSize;
    if (SoleWriter(fileNo))
      (void)ShortenFile(*rel->DataFile, end);
    else
      Cut(*rel->DataFile, end);
  }
  // The cache follows the deletion: record n holds what the last record
  // held (SchreibDat stored it), and the last position holds no record now.
  CacheForget(*rel, count);
  ForEachSharer(fileNo, [count](TVdbRelation& other) { CacheForget(other, count); });
  if (hadBefore) {
    // The deletion stands: a record after it that could not be read leaves
    // the table on the record before it, and no answer says that none
    // follows.
    const FailedIoWatch stepping;
    if (rel->AccessMode != MarkZgr || marks) {
      rel->CurrentRecord = before;
      if (rel->AccessMode == IndexZgr) {
        ReadRec(fileNo, before);
      }
      int32_t next = StepOfDeletion(fileNo, true, err);
      if (err == 0) {
        rel->CurrentRecord = next;
        BackDel = false;
      }
    } else {
      rel->CurrentRecord = n;
      int32_t next = nextmark(fileNo);
      if (DatError == 0) {
        rel->CurrentRecord = next;
        BackDel = false;
      } else {
        rel->CurrentRecord = before;
      }
    }
    if (BackDel && stepping.Failed()) {
      rel->CurrentRecord = before;
      BackDel = false;
    }
    if (rel->CurrentRecord > rel->RecordCount) rel->CurrentRecord = n;
  } else {
    rel->CurrentRecord = ErsteRecNr(fileNo, true, err);
  }
  if (rel->CurrentRecord > rel->RecordCount) rel->CurrentRecord = rel->RecordCount;
  // Landing on n, where the last record went, the position reads what the
  // record buffer holds: that record, written from it above and kept by the
  // record cache, while nothing since read another record into the buffer
  // (record-number order steps without reading; no mark hook ran) and no
  // other station could change it (an unshared table).
  if (n < count && rel->CurrentRecord == n && rel->AccessMode == NummerZgr && !marks &&
      !rel->Shared && DoRead && CacheHolds(fileNo, n))
    IO_Error = 0;
  else
    ReadDat(fileNo);

  return result;
}

namespace {

// True when t keeps its record-id counter in memory (LastAutoInc, the
// header owing it while AutoIncOwed): only t writes the table (SoleWriter)
// and it is opened for writing.
bool KeepsCounterInMemory(FNr t) {
  const TVdbRelation* rel = Table(t);
  return rel != nullptr && (rel->FileMode & 2) != 0 && rel->DataFile != nullptr && SoleWriter(t);
}

// Whether a record of t holds one of the count record ids from first on: 0
// none does, 1 one does, or 2 (not recorded) when that could not be read.
// One search of the record-id index; a table whose record-id index cannot
// be opened is read through.
int16_t RecordIdHeld(FNr t, int32_t first, int32_t count) {
  const auto inRange = [first, count](int32_t id) {
    return id >= first && static_cast<int64_t>(id) - first < count;
  };
  TVdbRelation& rel = *Table(t);
  if (rel.Indexes[0] != nullptr && CheckIndexOpen(t, 0, false)) {
    Index key;
    EncodeInt32(key.Key.data(), first);
    key.RecNo = 0;
    const IndexOutcome found = MoveInIndex(t, 0, TIndexMove::Find, key);
    if (found.Result == 0) return inRange(DecodeInt32(key.Key.data())) ? 1 : 0;
    if (found.Result == 1) return 0;
  } else {
    const uint32_t off = ColumnOffset(Cols(rel), rel.AutoIncColumn);
    std::vector<uint8_t> rec(rel.RecordSize);
    Index unused;
    int32_t n = 1;
    for (; n <= rel.RecordCount; ++n) {
      if (ReadDirect(t, n, rec.data(), 0, 0, unused) != 0) break;
      if (inRange(DecodeInt32(rec.data() + off))) return 1;
    }
    if (n > rel.RecordCount) return 0;
  }
  return 2;
}

}  // namespace

int16_t SetAutoNum(FNr fileNo) {
  // An append starts here: host code inside a bulk call on the table
  // starts none.
  if (BulkRefuses(fileNo)) return kErrBulkCallRuns;
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || !rel->HasAutoInc || rel->DataFile == nullptr) return 0;
  rel->DrawnAutoInc = 0;
  rel->AutoIncDrawFailure = 0;
  NewDat(fileNo);
  // A table that no other process opens keeps its counter in memory from
  // the opening on: the header owes it until the next flush.
  const bool inMemory = KeepsCounterInMemory(fileNo);
  // The counter's flag keeps the draws of the stations sharing the table
  // apart. A table kept in memory has no other station and no virtual table
  // over it, so its flag would be no lock at all: its draw leaves it out,
  // and ends with NetError clear, as the flag's taking leaves it.
  LockGuard flag;
  if (inMemory) {
    NetError = 0;
  } else {
    flag = TableFlag(fileNo, F_Auto);
    // No number is drawn while the counter's flag cannot be had.
    if (!flag.Held()) return rel->AutoIncDrawFailure = NoteNetFailure(fileNo);
  }
  uint8_t b[4];
  if (!inMemory) {
    // A virtual table shares the base's header: what the base kept in
    // memory goes there first.
    if (WriteAutoIncCounter(fileNo) != 0) return 3;
    // A counter that cannot be read draws nothing: the one in memory may
    // lag behind another station's draws.
    if (!ReadAt(*rel->DataFile, static_cast<int64_t>(rel->HeaderSize) - 4, 4, b, 0).Ok()) {
      SetLastError(2, rel->FileName);
      return rel->AutoIncDrawFailure = 2;
    }
    rel->LastAutoInc = DecodeInt32(b);
  }
  const uint32_t off = ColumnOffset(Cols(*rel), rel->AutoIncColumn);
  const int32_t have = DecodeInt32(rel->RecordBuffer + off);
  if (have >= rel->LastAutoInc) rel->LastAutoInc = have;
  if (rel->LastAutoInc == INT32_MAX) {
    // No id is left after this one (or a damaged header claims so): the
    // record keeps its id and the counter stays.
    SetLastError(81, rel->FileName);
    rel->NoIdLeft = true;
    return 81;
  }
  EncodeInt32(rel->RecordBuffer + off, rel->LastAutoInc);
  rel->NoIdLeft = false;
  rel->UnsavedAutoInc = 0;
  ++rel->LastAutoInc;
  if (const TVdbRelation* base = IdsBase(fileNo, *rel); base != nullptr) {
    rel->IdsAdmittedAtDraw = base->IdsAdmitted;
    rel->ChangeAtDraw = base->LastChange;
  }
  if (inMemory) {
    rel->AutoIncOwed = true;
    rel->DrawnAutoInc = rel->LastAutoInc - 1;
    return 0;
  }
  EncodeInt32(b, rel->LastAutoInc);
  WriteNBytes(*rel->DataFile, static_cast<int64_t>(rel->HeaderSize) - 4, 4, b, 0);
  if (IO_Error == 0) {
    rel->DrawnAutoInc = rel->LastAutoInc - 1;
    return 0;
  }
  // The header still offers this number. The descriptor's counter stays
  // past it, so that DecAutoNum gives nothing back.
  rel->UnsavedAutoInc = rel->LastAutoInc - 1;
  SetLastError(3, rel->FileName);
  return 3;
}

void DecAutoNum(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  // The last SetAutoNum drew no number: there is none to give back.
  if (rel == nullptr || rel->DrawnAutoInc == 0) return;
  const int32_t drawn = rel->DrawnAutoInc;
  rel->DrawnAutoInc = 0;
  // A record that carries another number than the last drawn (one a
  // later draw, through another cursor, went past) gives nothing back.
  if (AutoNr(fileNo) == drawn) GiveBackAutoNums(fileNo, drawn, 1);
}

void GiveBackAutoNums(FNr fileNo, int32_t first, int32_t drawn) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || !rel->HasAutoInc || rel->DataFile == nullptr) return;
  if (first < 0 || drawn < 1 || first > INT32_MAX - drawn) return;
  const int32_t after = first + drawn;
  // A number another write gave a record meanwhile stays taken (as does
  // every number when that cannot be read). The search and the counter's
  // change stand under the read lock, which keeps other stations' writes
  // out between them.
  ScopedReadLock read(fileNo);
  if (NetError != 0 || RecordIdHeld(fileNo, first, drawn) != 0) return;
  if (KeepsCounterInMemory(fileNo)) {
    if (rel->LastAutoInc != after) return;
    rel->LastAutoInc = first;
    rel->AutoIncOwed = true;
    return;
  }
  ScopedTableFlag flag(fileNo, F_Auto);
  // Without the counter's flag the numbers are not given back (they stay
  // unused, as ones that another station took in the meantime).
  if (!flag.Held()) return;
  const int64_t at = static_cast<int64_t>(rel->HeaderSize) - 4;
  uint8_t b[4];
  ReadNBytes(*rel->DataFile, at, 4, b, 0);
  if (IO_Error != 0 || DecodeInt32(b) != after) return;
  rel->LastAutoInc = first;
  EncodeInt32(b, first);
  TestNBytes(*rel->DataFile, at, 4, b);
}

int16_t WriteAutoIncCounter(FNr fileNo) {
  TVdbRelation* owner = Table(NetBaseTable(fileNo));
  if (owner == nullptr || !owner->AutoIncOwed || owner->DataFile == nullptr) return 0;
  uint8_t b[4];
  EncodeInt32(b, owner->LastAutoInc);
  if (!WriteAt(*owner->DataFile, static_cast<int64_t>(owner->HeaderSize) - 4, 4, b, 0).Ok()) {
    SetLastError(2, owner->FileName);
    return 2;
  }
  owner->AutoIncOwed = false;
  return 0;
}

namespace {

// Sets t's record-id counter (the descriptor's and the header's) past id
// when it does not stand past it yet: 0, or 2 / 3 (recorded) when the
// counter could not be read / written, or the failure of its flag.
int16_t RaiseAutoIncCounter(FNr t, int32_t id) {
  TVdbRelation& rel = *Table(t);
  // The counter this descriptor last saw stands past id already: the
  // header's only grows beyond it (a give-back takes back only a number
  // drawn after that).
  if (id < rel.LastAutoInc) return 0;
  const int32_t past = id == INT32_MAX ? INT32_MAX : id + 1;
  if (KeepsCounterInMemory(t)) {
    rel.LastAutoInc = past;
    rel.AutoIncOwed = true;
    return 0;
  }
  ScopedTableFlag flag(t, F_Auto);
  if (!flag.Held()) return NoteNetFailure(t);
  if (WriteAutoIncCounter(t) != 0) return 3;
  const int64_t at = static_cast<int64_t>(rel.HeaderSize) - 4;
  uint8_t b[4];
  if (!ReadAt(*rel.DataFile, at, 4, b, 0).Ok()) {
    SetLastError(2, rel.FileName);
    return 2;
  }
  rel.LastAutoInc = DecodeInt32(b);
  if (id < rel.LastAutoInc) return 0;
  EncodeInt32(b, past);
  if (!WriteAt(*rel.DataFile, at, 4, b, 0).Ok()) {
    SetLastError(3, rel.FileName);
    return 3;
  }
  rel.LastAutoInc = past;
  return 0;
}

}  // namespace

int16_t AdmitRecordId(FNr fileNo, int32_t id, int32_t was) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || !rel->HasAutoInc || rel->AutoIncColumn == 0 || rel->DataFile == nullptr ||
      IndexOnly(*rel))
    return 0;
  // The number the write found (the record's own, or the one its append
  // drew) costs nothing; but a drawn one may have been given to a record
  // since the draw (DrawnIdMayBeTaken).
  const bool drawn = id == was && id > 0;
  if (drawn && (id != rel->DrawnAutoInc || !DrawnIdMayBeTaken(fileNo, *rel))) return 0;
  const TColumnDefinition& def = rel->Columns[rel->AutoIncColumn - 1];
  if (id <= 0) return static_cast<int16_t>(RefuseOutOfRange(def));
  if (const int16_t held = RecordIdHeld(fileNo, id, 1); held != 0) {
    if (held != 1) {
      SetLastError(2, rel->FileName);
      return held;
    }
    // A drawn number a record took is given up: it never goes back to the
    // counter.
    if (drawn) rel->DrawnAutoInc = 0;
    ErrorPos = 0;
    return static_cast<int16_t>(RefuseNamingColumn(kErrDuplicateEntry, def));
  }
  if (drawn) return 0;
  if (TVdbRelation* base = IdsBase(fileNo, *rel); base != nullptr) ++base->IdsAdmitted;
  return RaiseAutoIncCounter(fileNo, id);
}

int32_t AutoNr(FNr fileNo) {
  const TVdbRelation* rel = Table(fileNo);
  return rel != nullptr ? RecordIdInBuffer(*rel) : 0;
}

int32_t AutoLinkNummer(FNr fileNo, int32_t recNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || !rel->HasAutoInc) return 0;
  std::vector<uint8_t> buf(rel->RecordSize);
  Index k;
  if (ReadDirect(fileNo, recNo, buf.data(), 0, 0, k) != 0) {
    SetLastError(2, rel->FileName);
    return 0;
  }
  return DecodeInt32(buf.data() + ColumnOffset(Cols(*rel), rel->AutoIncColumn));
}

// ---------------------------------------------------------------------------
// Change propagation.

void DoGetFileSize(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->DataFile == nullptr) return;
  if (const TVdbRelation* base = HoldingBase(fileNo); base != nullptr && base->CountOwed) {
    rel->RecordCount = base->OwedCount;
    return;
  }
  // Nobody else changes the count of a table only this descriptor writes.
  if (SoleWriter(fileNo)) return;
  uint8_t b[4];
  ReadNBytes(*rel->DataFile, GetFilePosRecordCount(fileNo), 4, b, 0);
  if (IO_Error == 0) (void)TakeRecordCount(fileNo, DecodeInt32(b));
}

void DoPutFileSize(FNr fileNo) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr || rel->DataFile == nullptr) return;
  uint8_t b[4];
  EncodeInt32(b, rel->RecordCount);
  WriteNBytes(*rel->DataFile, GetFilePosRecordCount(fileNo), 4, b, 0);
}

void FileUpdate(FNr fileNo, int32_t changeCounter, int32_t recordCount, uint16_t indexCount) {
  TVdbRelation* rel = Table(fileNo);
  if (rel == nullptr) return;
  if (updateBusy[fileNo]) return;
  // A count the data file cannot hold is not taken in: without a lock (a
  // deletion of another station may be half done) the change waits for the
  // next lock, which looks again; under a lock it is damage, and the rest
  // of the change is taken in around the count the table had.
  if (!TakeRecordCount(fileNo, recordCount) && rel->ReadLocks + rel->WriteLocks == 0) return;
  updateBusy[fileNo] = true;
  ForgetIDInfos(fileNo);
  ClrCache(fileNo);
  if (indexCount != (rel->LastIndex & 0xFF)) ReadIndNames(fileNo, rel->LastIndex, false);
  UpdateIndex(fileNo);
  rel->LastChange = changeCounter;
  bool reread = false;
  if (rel->Shared && rel->MoveLog != nullptr) {
    int64_t size = 0;
    // A log cut back by a roll-back below what this station took in.
    if (SizeOfFile(*rel->MoveLog, size).Ok() && rel->MoveLogPos > size)
      rel->MoveLogPos = static_cast<int32_t>(size);
    while (rel->MoveLogPos + kChangeFileEntrySize <= size) {
      uint8_t b[kChangeFileEntrySize];
      ReadNBytes(*rel->MoveLog, rel->MoveLogPos, kChangeFileEntrySize, b, 0);
      if (IO_Error != 0) break;
      const ChangeFileEntry e = DecodeChangeFileEntry(b);
      if (rel->CurrentRecord == e.Deleted) {
        reread = true;
        switch (rel->AccessMode) {
          case NummerZgr:
            if (rel->CurrentRecord < rel->RecordCount) ++rel->CurrentRecord;
            else if (rel->CurrentRecord > 1) --rel->CurrentRecord;
            break;
          case IndexZgr:
            suche_Index(fileNo, rel->CurrentIndex);
            if (IndexResult == 0) rel->CurrentRecord = rel->CurrentKey.RecNo;
            break;
          case MarkZgr: {
            int32_t r = nextmark(fileNo);
            if (DatError != 0) r = prevmark(fileNo);
            if (DatError == 0) rel->CurrentRecord = r;
            break;
          }
        }
        if (rel->CurrentRecord > rel->RecordCount) rel->CurrentRecord = rel->RecordCount;
      } else if (rel->CurrentRecord == e.Moved) {
        rel->CurrentRecord = e.Deleted;
      }
      ReplaceMarks(static_cast<int8_t>(fileNo), e.Deleted, e.Moved);
      loeschmark(fileNo, e.Deleted);
      if (e.Moved != e.Deleted) TableReplaceMark(fileNo, e.Moved, e.Deleted);
      rel->MoveLogPos += kChangeFileEntrySize;
    }
  }
  if (reread) ReadDat(fileNo);
  updateBusy[fileNo] = false;
}

}  // namespace vdb
