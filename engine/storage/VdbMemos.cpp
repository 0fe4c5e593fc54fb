#include "engine/storage/VdbMemos.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/storage/BlockChains.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/Coding.h"
#include "engine/storage/RamFiles.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

int16_t MemoError = 0;
bool DoMemoKill = true;

namespace {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
// Memo2TL starts a new line before a character when the line holds more.
constexpr size_t kReadLineWrap = 80;
// PutNBytes wraps a line before a character when the line holds more.
constexpr size_t kPutLineWrap = 70;

// ---------------------------------------------------------------------------
// Little-endian links.

// Highest block number a file with this link width can address.
int32_t MaxBlock(const TMemoFileView& v) {
  return v.LinkSize == 2 ? kMaxShortMemoBlock : kMaxMemoBlock;
}

int32_t Capacity(const TMemoFileView& v) { return kMemoBlockSize - v.LinkSize; }

bool IsDamaged(const TMemoFileView& v) { return v.Damaged != nullptr && *v.Damaged; }

// Marks the file damaged and reports it.
void Damage(TMemoFileView& v) {
  if (v.Damaged != nullptr) *v.Damaged = true;
  MemoError = 1;
  SetLastError(kMemoDamagedError, v.File != nullptr ? v.File->F.Name : std::string());
}

// A write to a file marked damaged is refused.
void RefuseDamaged(TMemoFileView& v) {
  MemoError = 1;
  SetLastError(kMemoDamagedError, v.File != nullptr ? v.File->F.Name : std::string());
}

// Whole blocks the file holds now; -1 when its size cannot be had.
// True for success; a failure becomes the memo error.
bool Done(IoStatus s) {
  if (s.Ok()) return true;
  MemoError = s.Code();
  return false;
}

int64_t FileBlocks(TMemoFileView& v) {
  int64_t size = 0;
  if (!Done(SizeOfFile(*v.File, size))) return -1;
  return size / kMemoBlockSize;
}

bool ReadBlock(TMemoFileView& v, int32_t n, TMemoBlock& b) {
  return Done(
      ReadAt(*v.File, static_cast<int64_t>(n) * kMemoBlockSize, kMemoBlockSize, b.data(), v.Key));
}

bool WriteBlock(TMemoFileView& v, int32_t n, const TMemoBlock& b) {
  return Done(
      WriteAt(*v.File, static_cast<int64_t>(n) * kMemoBlockSize, kMemoBlockSize, b.data(), v.Key));
}

bool WriteHeader(TMemoFileView& v, int32_t next, int32_t used) {
  TMemoBlock h{};
  EncodeLink(h.data(), v.LinkSize, next);
  EncodeLink(h.data() + v.LinkSize, v.LinkSize, used);
  return WriteBlock(v, 0, h);
}

// Position of the first 0 or 26 in the block's text area; -1 without one.
int TerminatorAt(const TMemoBlock& b, uint16_t linkSize) {
  for (int i = linkSize; i < kMemoBlockSize; ++i)
    if (b[i] == 0 || b[i] == kMemoEndByte) return i - linkSize;
  return -1;
}

// The link stored in free block n.
bool ReadFreeLink(TMemoFileView& v, int32_t n, int32_t& link) {
  TMemoBlock b;
  if (!ReadBlock(v, n, b)) return false;
  link = DecodeLink(b.data(), v.LinkSize);
  return true;
}

// ---------------------------------------------------------------------------
// Walking a chain for reading. Yields the text area of each block in chain
// order; stops with damage on a repeated block, a block outside the file or
// the range, and a chain that ends before its terminator.

class ChainReader {
 public:
  explicit ChainReader(TMemoFileView& v) : v_(v) {}

  // Starts at link (> 0). False when the file size cannot be had.
  bool Start(int32_t link) {
    link_ = link;
    blocks_ = FileBlocks(v_);
    return blocks_ >= 0;
  }
  // The next block into b; false at a failure (MemoError set). The caller
  // stops when the block it received holds the terminator.
  bool Next(TMemoBlock& b) {
    if (link_ <= 0 || link_ > MaxBlock(v_) || link_ >= blocks_ ||
        !AppendList(visited_, link_)) {
      Damage(v_);
      return false;
    }
    if (!ReadBlock(v_, link_, b)) return false;
    link_ = DecodeLink(b.data(), v_.LinkSize);
    return true;
  }
  // Calls visit(c) for the text bytes of the chain at link (> 0) in order
  // until it returns false. Result MemoError.
  template <class Visit>
  int16_t ForEachByte(int32_t link, Visit&& visit) {
    if (!Start(link)) return MemoError;
    TMemoBlock b;
    while (Next(b)) {
      for (int i = v_.LinkSize; i < kMemoBlockSize; ++i)
        if (!visit(b[i])) return MemoError;
    }
    return MemoError;
  }

 private:
  TMemoFileView& v_;
  int32_t link_ = 0;
  int64_t blocks_ = 0;
  SaveRec visited_;
};

// ---------------------------------------------------------------------------
// Writing a chain: text bytes go into 26-filled blocks; a full block is
// allocated and written at once, the last block always (so it holds at
// least one 26); the header is written once the chain is complete.

class ChainWriter {
 public:
  explicit ChainWriter(TMemoFileView& v) : v_(v) {}

  // Reads the header. False when the file is damaged or unreadable, or
  // when host code inside a bulk call on the table writes (MemoError
  // kErrBulkCallRuns).
  bool Begin() {
    if (BulkRefuses(v_.Table)) {
      MemoError = kErrBulkCallRuns;
      return false;
    }
    if (IsDamaged(v_)) {
      RefuseDamaged(v_);
      return false;
    }
    int32_t next = 0;
    int32_t used = 0;
    if (!ReadMemoHeader(v_, next, used)) return false;
    int64_t blocks = FileBlocks(v_);
    if (blocks < 0) return false;
    if (!ChainHeaderFits(next, used, blocks, MaxBlock(v_))) {
      Damage(v_);
      return false;
    }
    alloc_.Start(next, used, blocks);
    first_ = next;
    Refill();
    return true;
  }

  bool Put(uint8_t c) {
    block_[v_.LinkSize + pos_] = c;
    if (++pos_ >= Capacity(v_)) return Flush();
    return true;
  }

  // Writes the last block and the header; the first block's number, 0 on
  // failure.
  int32_t Finish() {
    if (!Flush()) return 0;
    if (!WriteHeader(v_, alloc_.Next(), alloc_.Used())) return 0;
    return first_;
  }

 private:
  void Refill() {
    block_.fill(kMemoEndByte);
    pos_ = 0;
  }

  // Allocates the next block and writes block_ there.
  bool Flush() {
    if (alloc_.Grows()) {
      if (v_.LinkSize == 2 && alloc_.Used() + 2 > kMaxShortMemoBlock) {
        MemoError = -1;
        return false;
      }
      if (alloc_.Used() + 1 > kMaxMemoBlock) {
        MemoError = 1;
        return false;
      }
    }
    int32_t at = 0;
    int32_t link = 0;
    TChainStep step =
        alloc_.Take(at, link, [&](int32_t n, int32_t& l) { return ReadFreeLink(v_, n, l); });
    if (step == TChainStep::Damaged) Damage(v_);
    if (step != TChainStep::Ok) return false;
    EncodeLink(block_.data(), v_.LinkSize, link);
    bool written = WriteBlock(v_, at, block_);
    alloc_.Placed(at, written);
    if (!written) return false;
    Refill();
    return true;
  }

  TMemoFileView& v_;
  TChainAllocator alloc_;  // from the header and file size when the write began
  int32_t first_ = 0;
  TMemoBlock block_{};
  int32_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Deferred frees, per table.

TChainDeferrals deferrals;

// Notes a chain written during a deferral.
void NoteNewChain(FNr t, int32_t link) {
  if (link != kSysTextLink) deferrals.NoteNew(t, link);
}

// ---------------------------------------------------------------------------
// Table views.

TVdbRelation& Rel(FNr t) {
  TVdbRelation* rel = TableInSlot(t);
  Check(rel != nullptr, "Memo access to a table that is not open");
  return *rel;
}

TMemoFileView ViewOf(FNr t) {
  TVdbRelation& r = Rel(t);
  TMemoFileView v;
  v.File = r.MemoFile;
  v.Key = r.CipherKey;
  v.LinkSize = r.MemoLinkSize == 2 || r.MemoLinkSize == 4
                   ? r.MemoLinkSize
                   : static_cast<uint16_t>(r.LongMemoLinks ? 4 : 2);
  v.Level1 = r.Level == 1;
  v.Damaged = &r.MemoDamaged;
  v.Table = t;
  return v;
}

// The view of a table whose memo file is open; false (MemoError 1) when not.
bool OpenView(FNr t, TMemoFileView& v) {
  v = ViewOf(t);
  if (v.File == nullptr) {
    MemoError = 1;
    return false;
  }
  return true;
}

// The transfer of the streaming routines.
struct TMemoTransferRec {
  PTextZeile List = nullptr;
  PTextZeile Tail = nullptr;     // last line (writing)
  PTextZeile Current = nullptr;  // line being read
  size_t Pos = 0;                // position within Current; its length: the line end
};
TMemoTransferRec transfer;

void AppendTransferLine(const std::string& line, TEOLState kind) {
  auto* node = new TTextZeile;
  MakeDynString(line, node->Text);
  node->Kind = kind;
  if (transfer.Tail == nullptr)
    transfer.List = node;
  else
    transfer.Tail->Next = node;
  transfer.Tail = node;
}

void ForgetTransfer() {
  LoescheText(transfer.List);
  transfer = TMemoTransferRec{};
}

}  // namespace

// ---------------------------------------------------------------------------
// File level.

int16_t CreateMemoFile(const std::string& path, int32_t key, uint16_t linkSize) {
  LowFile f;
  MemoError = 0;
  if (Done(CreateTruncated(f, path, kModeReadWrite, kTableFileRights))) {
    TMemoFileView v;
    v.File = &f;
    v.Key = key;
    v.LinkSize = linkSize == 2 ? 2 : 4;
    WriteHeader(v, 1, 0);
    const IoStatus closed = CloseFile(f);
    if (MemoError == 0) MemoError = closed.Code();
  }
  return MemoError;
}

bool ReadMemoHeader(TMemoFileView& v, int32_t& next, int32_t& used) {
  TMemoBlock h;
  if (!ReadBlock(v, 0, h)) return false;
  next = DecodeLink(h.data(), v.LinkSize);
  used = DecodeLink(h.data() + v.LinkSize, v.LinkSize);
  return true;
}

bool CheckMemoFile(TMemoFileView& v) {
  int32_t next = 0;
  int32_t used = 0;
  if (!ReadMemoHeader(v, next, used)) return false;
  int64_t blocks = FileBlocks(v);
  if (blocks < 0) return false;
  if (!ChainHeaderFits(next, used, blocks, MaxBlock(v))) {
    // The header cannot be right: mark the file, but let the open succeed
    // so that reading what is intact stays possible.
    if (v.Damaged != nullptr) *v.Damaged = true;
    return false;
  }
  return true;
}

int16_t MemoToList(TMemoFileView& v, int32_t link, PTextZeile& list) {
  list = nullptr;
  MemoError = 0;
  if (link == kSysTextLink) {
    ReadTextRam(list, true, 255);
    return 0;
  }
  if (link <= 0) return 0;
  MemoFlagGuard flag(v.Table);
  if (!flag.Held()) return MemoError = flag.Refusal();
  TTextListBuilder out(list);
  std::string line;
  auto append = [&](TEOLState kind) {
    if (v.Level1) ConvertToAnsi(line);
    out.Append(line, kind);
    line.clear();
  };
  ChainReader chain(v);
  return chain.ForEachByte(link, [&](uint8_t c) {
    if (c == 0 || c == kMemoEndByte) {
      if (!line.empty()) append(e_none);
      return false;
    }
    if (c == kCR) {
      append(e_hard);
    } else if (c == kLF) {
      append(e_soft);
    } else {
      if (line.size() > kReadLineWrap) append(e_none);
      line.push_back(static_cast<char>(c));
    }
    return true;
  });
}

int16_t ListToMemo(TMemoFileView& v, const TTextZeile* list, int32_t& newLink) {
  newLink = 0;
  MemoError = 0;
  bool empty = list == nullptr ||
               (list->Next == nullptr && (!list->Text.has_value() || list->Text->empty()));
  if (empty) return 0;
  MemoFlagGuard flag(v.Table);
  if (!flag.Held()) return MemoError = flag.Refusal();
  ChainWriter w(v);
  if (!w.Begin()) return MemoError;
  std::string line;
  for (const TTextZeile* z = list; z != nullptr; z = z->Next) {
    line = z->Text.value_or(std::string());
    if (v.Level1) ConvertToOem(line);
    for (char ch : line)
      if (!w.Put(static_cast<uint8_t>(ch))) return MemoError;
    bool ok = true;
    if (z->Kind == e_hard) ok = w.Put(kCR);
    if (z->Kind == e_soft) ok = w.Put(kLF);
    if (!ok) return MemoError;
  }
  newLink = w.Finish();
  if (newLink != 0) NoteNewChain(v.Table, newLink);
  return MemoError;
}

int16_t MemoToString(TMemoFileView& v, int32_t link, std::string& s, int32_t maxLen,
                     bool crToBlank) {
  s.clear();
  MemoError = 0;
  size_t limit = maxLen < 0 ? 2147483647u : maxLen == 0 ? 255u : static_cast<size_t>(maxLen);
  if (link <= 0 || link == kSysTextLink) return 0;
  MemoFlagGuard flag(v.Table);
  if (!flag.Held()) return MemoError = flag.Refusal();
  ChainReader chain(v);
  chain.ForEachByte(link, [&](uint8_t c) {
    if (c == kMemoEndByte) return false;
    if (c == kLF || (c == kCR && crToBlank)) c = ' ';
    s.push_back(static_cast<char>(c));
    if (s.size() < limit) return true;
    s.replace(s.size() - std::min<size_t>(3, s.size()), std::string::npos,
              std::string("...").substr(0, std::min<size_t>(3, s.size())));
    return false;
  });
  if (v.Level1) ConvertToAnsiL(s);
  return MemoError;
}

int16_t StringToMemo(TMemoFileView& v, const std::string& s, int32_t& newLink) {
  newLink = 0;
  MemoError = 0;
  if (s.empty()) return 0;
  std::string text = s;
  if (v.Level1) ConvertToOemL(text);
  MemoFlagGuard flag(v.Table);
  if (!flag.Held()) return MemoError = flag.Refusal();
  ChainWriter w(v);
  if (!w.Begin()) return MemoError;
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == kCR) continue;
    if (c == kLF) c = kCR;
    if (!w.Put(c)) return MemoError;
  }
  newLink = w.Finish();
  if (newLink != 0) NoteNewChain(v.Table, newLink);
  return MemoError;
}

int16_t FreeMemoChain(TMemoFileView& v, int32_t link) {
  MemoError = 0;
  MemoFlagGuard flag(v.Table);
  if (!flag.Held()) return MemoError = flag.Refusal();
  int32_t next = 0;
  int32_t used = 0;
  // A read or write that fails here is this free's failure: the chain
  // stays as it was (or ends at its terminator with a link changed, which
  // no reader follows), and the file is not taken for damaged.
  if (!ReadMemoHeader(v, next, used)) return MemoError;
  if (link == next) {
    MemoError = kMemoDoubleFree;
    SetLastError(kMemoDamagedError, v.File->F.Name);
    return MemoError;
  }
  if (link <= 0 || link >= kMaxMemoBlock || IsDamaged(v)) return MemoError;
  int64_t blocks = FileBlocks(v);
  if (blocks < 0) return MemoError;
  // Walk the chain to its last block.
  SaveRec chain;
  int32_t cur = link;
  TMemoBlock b;
  for (;;) {
    if (cur < 1 || cur > used || cur >= blocks || !AppendList(chain, cur)) {
      Damage(v);
      return MemoError;
    }
    if (!ReadBlock(v, cur, b)) return MemoError;
    if (TerminatorAt(b, v.LinkSize) >= 0) break;
    cur = DecodeLink(b.data(), v.LinkSize);
  }
  // A chain any of whose blocks is on the free list already would close a
  // cycle in the free list: refuse it.
  switch (CheckFreeList(next, used, blocks, chain,
                        [&](int32_t n, int32_t& l) { return ReadFreeLink(v, n, l); })) {
    case TChainStep::Ok:
      break;
    case TChainStep::Overlaps:
      MemoError = kMemoDoubleFree;
      SetLastError(kMemoDamagedError, v.File->F.Name);
      return MemoError;
    case TChainStep::Damaged:
      Damage(v);
      return MemoError;
    case TChainStep::Unreadable:
      return MemoError;
  }
  EncodeLink(b.data(), v.LinkSize, next);
  if (WriteBlock(v, cur, b)) (void)WriteHeader(v, link, used);
  return MemoError;
}

// ---------------------------------------------------------------------------
// Deferred frees.

void BeginMemoDeferral(FNr t) {
  Check(t >= 1 && t <= kMaxTables, "Memo deferral for a bad table number");
  deferrals.Begin(t);
}

bool MemoDeferralActive(FNr t) { return deferrals.Active(t); }

namespace {

int16_t EndDeferral(FNr t, bool commit) {
  return EndDeferralAndFree<TMemoFileView>(
      deferrals, t, commit, MemoError,
      [t](TMemoFileView& v) { return TableInSlot(t) != nullptr && OpenView(t, v); },
      [](TMemoFileView& v, int32_t link) { return FreeMemoChain(v, link); });
}

}  // namespace

int16_t CommitMemoDeferral(FNr t) { return EndDeferral(t, true); }
int16_t AbortMemoDeferral(FNr t) { return EndDeferral(t, false); }

void DropMemoDeferral(FNr t) { (void)deferrals.End(t, false); }

TChainDeferrals::TMark MarkMemoDeferral(FNr t) { return deferrals.Mark(t); }

void MergeMemoMark(FNr t, const TChainDeferrals::TMark& m) { deferrals.Merge(t, m); }

int16_t RollBackMemoDeferral(FNr t, const TChainDeferrals::TMark& m) {
  return RollBackDeferralAndFree<TMemoFileView>(
      deferrals, t, m, MemoError,
      [t](TMemoFileView& v) { return TableInSlot(t) != nullptr && OpenView(t, v); },
      [](TMemoFileView& v, int32_t link) { return FreeMemoChain(v, link); });
}

// ---------------------------------------------------------------------------
// Table level.

std::string MemoFileName(FNr t) {
  TVdbRelation& r = Rel(t);
  return ChainFileName(r.Directory, r.FileName, MmoExt);
}

void NewMemoFile(FNr t) {
  TMemoFileView v = ViewOf(t);
  CreateMemoFile(MemoFileName(t), v.Key, v.LinkSize);
}

int16_t EmptyMemoFile(FNr t) {
  TMemoFileView v;
  if (!OpenView(t, v)) return MemoError;
  MemoError = 0;
  // The header first: while it cannot be written the file keeps its chains
  // and stays sound; the blocks are cut off only behind a header that no
  // longer names them.
  if (!WriteHeader(v, 1, 0)) return MemoError != 0 ? MemoError : kIoWriteError;
  Cut(*v.File, kMemoBlockSize);
  return MemoError;
}

void OpenMemoFile(FNr t) {
  TVdbRelation& r = Rel(t);
  if (r.MemoFile != nullptr) CloseMemoFile(t);
  auto f = std::make_unique<LowFile>();
  if (!Done(OpenExisting(*f, MemoFileName(t), r.FileMode))) return;
  r.MemoFile = f.release();
  TMemoFileView v = ViewOf(t);
  MemoError = 0;
  // Only a header that cannot be right marks the file damaged; one that
  // cannot be read now is read again by the next memo access.
  CheckMemoFile(v);
  MemoError = 0;
}

void CloseMemoFile(FNr t) {
  TVdbRelation& r = Rel(t);
  if (r.MemoFile == nullptr) return;
  (void)CloseFile(*r.MemoFile);
  delete r.MemoFile;
  r.MemoFile = nullptr;
}

void UpdateMemoFile(FNr t, int32_t& nextBlock, int32_t& usedBlocks) {
  TMemoFileView v;
  if (!OpenView(t, v)) return;
  MemoError = 0;
  ReadMemoHeader(v, nextBlock, usedBlocks);
}

bool IsLastMemoBlock(const TMemoBlock& block, bool fourByteLinks) {
  return TerminatorAt(block, fourByteLinks ? 4 : 2) >= 0;
}

void Memo2TL(FNr t, int32_t link, PTextZeile& list, bool /*flag*/) {
  list = nullptr;
  MemoError = 0;
  // RAMTEXT and the empty memo need no memo file.
  TMemoFileView v;
  if (link != kSysTextLink && link > 0 && !OpenView(t, v)) return;
  MemoToList(v, link, list);
}

int16_t TL2MemoNew(FNr t, uint16_t c, int32_t& link, PTextZeile& list) {
  MemoError = 0;
  if (link == kSysTextLink) {
    WriteText(SysText, list, true);
    LoescheText(list);
    return 0;
  }
  TMemoFileView v;
  if (!OpenView(t, v)) {
    LoescheText(list);
    return MemoError;
  }
  if (IsDamaged(v)) {
    RefuseDamaged(v);
    LoescheText(list);
    return MemoError;
  }
  MemoFlagGuard flag(t);
  if (!flag.Held()) {
    LoescheText(list);
    return MemoError = flag.Refusal();
  }
  int32_t newLink = 0;
  ListToMemo(v, list, newLink);
  LoescheText(list);
  if (MemoError != 0) return MemoError;
  int32_t old = link;
  link = newLink;
  if (c > 0) PutMemoLink(t, c, Rel(t).RecordBuffer, link);
  KillMemoNew(t, old);
  // The new memo stands whatever freeing the old chain found; a refused
  // free has recorded its engine error.
  MemoError = 0;
  return 0;
}

void KillMemoNew(FNr t, int32_t link) {
  if (!DoMemoKill) return;
  MemoError = 0;
  if (link <= 0 || link == kSysTextLink) return;
  if (deferrals.Defer(t, link)) return;
  TMemoFileView v;
  if (!OpenView(t, v)) return;
  FreeMemoChain(v, link);
}

int16_t GetMemoStr(FNr t, uint16_t c, std::string& s, int32_t maxLen, bool crToBlank) {
  s.clear();
  MemoError = 0;
  TMemoFileView v;
  if (!OpenView(t, v)) return MemoError;
  return MemoToString(v, GetMemoLink(t, c, Rel(t).RecordBuffer), s, maxLen, crToBlank);
}

int16_t SetMemoStr(FNr t, uint16_t c, uint8_t* rec, const std::string& s) {
  TMemoFileView v;
  if (!OpenView(t, v)) return MemoError;
  if (IsDamaged(v)) {
    RefuseDamaged(v);
    return 1;
  }
  int32_t old = GetMemoLink(t, c, Rel(t).RecordBuffer);
  if (old == kSysTextLink) throw EAssertionFailed("Invalid memo index in SetMemoStr");
  MemoFlagGuard flag(t);
  if (!flag.Held()) return MemoError = flag.Refusal();
  int32_t newLink = 0;
  StringToMemo(v, s, newLink);
  if (MemoError != 0) return MemoError;
  PutMemoLink(t, c, rec, newLink);
  KillMemoNew(t, old);
  MemoError = 0;
  return 0;
}

int16_t SetMemoText(FNr t, uint16_t c, uint8_t* rec, const std::string& s) {
  std::string text;
  text.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto ch = static_cast<uint8_t>(s[i]);
    if (ch != kCR) {
      text.push_back(s[i]);
    } else if (i + 1 >= s.size() || static_cast<uint8_t>(s[i + 1]) != kLF) {
      text.push_back(static_cast<char>(kLF));  // a lone CR ends the line
    }
  }
  return SetMemoStr(t, c, rec, text);
}

int32_t MemoLength(FNr t, uint16_t c) {
  TMemoFileView v;
  if (!OpenView(t, v)) return 0;
  int32_t n = InitMemoGet(t, GetMemoLink(t, c, Rel(t).RecordBuffer));
  ExitMemoGet();
  return n;
}

int32_t CopyMemoNew(FNr src, FNr dst, int32_t link) {
  MemoError = 0;
  if (link <= 0) return 0;
  MemoFlagGuard srcFlag(src);
  if (!srcFlag.Held()) {
    MemoError = srcFlag.Refusal();
    return 0;
  }
  MemoFlagGuard dstFlag(dst);
  if (!dstFlag.Held()) {
    MemoError = dstFlag.Refusal();
    return 0;
  }
  PTextZeile list = nullptr;
  Memo2TL(src, link, list, false);
  int32_t newLink = 0;
  if (MemoError == 0) {
    TMemoFileView v;
    if (OpenView(dst, v)) ListToMemo(v, list, newLink);
  }
  LoescheText(list);
  return MemoError == 0 ? newLink : 0;
}

int32_t InitMemoGet(FNr t, int32_t link) {
  ForgetTransfer();
  Memo2TL(t, link, transfer.List, false);
  // The lines read before a failure are no memo.
  if (MemoError != 0) {
    ForgetTransfer();
    return -1;
  }
  transfer.Current = transfer.List;
  int32_t length = 0;
  for (const TTextZeile* z = transfer.List; z != nullptr; z = z->Next) {
    length += static_cast<int32_t>(z->Text.value_or(std::string()).size());
    if (z->Kind != e_none) ++length;
  }
  return length;
}

int16_t GetNBytes(int16_t count, void* buf) {
  auto* out = static_cast<uint8_t*>(buf);
  int16_t copied = 0;
  while (copied < count && transfer.Current != nullptr) {
    const std::string& text = transfer.Current->Text.has_value() ? *transfer.Current->Text
                                                                 : S_leer;
    if (transfer.Pos < text.size()) {
      size_t n = std::min<size_t>(text.size() - transfer.Pos, static_cast<size_t>(count - copied));
      std::memcpy(out + copied, text.data() + transfer.Pos, n);
      copied = static_cast<int16_t>(copied + n);
      transfer.Pos += n;
      continue;
    }
    if (transfer.Current->Kind == e_hard) out[copied++] = kLF;
    if (transfer.Current->Kind == e_soft) out[copied++] = ' ';
    transfer.Current = transfer.Current->Next;
    transfer.Pos = 0;
  }
  return copied;
}

void ExitMemoGet() { ForgetTransfer(); }

int16_t InitMemoPut(FNr t) {
  ForgetTransfer();
  if (BulkRefuses(t)) return kErrBulkCallRuns;
  TMemoFileView v;
  if (!OpenView(t, v)) return -1;
  if (IsDamaged(v)) {
    RefuseDamaged(v);
    return -1;
  }
  MemoError = 0;
  return 0;
}

int16_t PutNBytes(int16_t count, const void* buf) {
  const auto* in = static_cast<const uint8_t*>(buf);
  std::string line;
  size_t blank = 0;  // 1-based position of the last blank in line; 0 none
  for (int16_t i = 0; i < count; ++i) {
    uint8_t c = in[i];
    if (c == 0) {
      AppendTransferLine(line, e_none);
      return count;
    }
    if (c == kLF) {
      AppendTransferLine(line, e_hard);
      line.clear();
      blank = 0;
      continue;
    }
    if (c == kCR) continue;
    if (c == ' ') {
      line.push_back(' ');
      blank = line.size();
      continue;
    }
    if (line.size() > kPutLineWrap) {
      if (blank > 0) {
        AppendTransferLine(line.substr(0, blank - 1), e_soft);
        line.erase(0, blank);
      } else {
        AppendTransferLine(line.substr(0, kPutLineWrap), e_none);
        line.erase(0, kPutLineWrap);
      }
      blank = 0;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty()) AppendTransferLine(line, e_none);
  return count;
}

int32_t ExitMemoPut(FNr t, int32_t& link) {
  PTextZeile list = transfer.List;
  transfer = TMemoTransferRec{};
  TL2MemoNew(t, 0, link, list);
  return link;
}

int32_t ReadMemoBlock(FNr t, int32_t key, int32_t blockNo, TMemoBlock& block) {
  TVdbRelation& r = Rel(t);
  if (r.MemoFile == nullptr) return kIoReadError;
  return ReadAt(*r.MemoFile, static_cast<int64_t>(blockNo) * kMemoBlockSize, kMemoBlockSize,
                block.data(), key)
      .Code();
}

int32_t WriteMemoBlock(FNr t, int32_t key, int32_t blockNo, const TMemoBlock& block) {
  TVdbRelation& r = Rel(t);
  if (r.MemoFile == nullptr) return kIoWriteError;
  return WriteAt(*r.MemoFile, static_cast<int64_t>(blockNo) * kMemoBlockSize, kMemoBlockSize,
                 block.data(), key)
      .Code();
}

int32_t GetMemoLink(FNr t, uint16_t c, const uint8_t* rec) {
  TVdbRelation& r = Rel(t);
  Check(rec != nullptr, "Memo link of a record without buffer");
  const TColumnDefinition& def = r.Columns.at(c - 1);
  uint32_t off = ColumnOffset(r.Columns, c);
  return DecodeLink(rec + off, def.Size == 1 ? 2 : 4);
}

void PutMemoLink(FNr t, uint16_t c, uint8_t* rec, int32_t link) {
  TVdbRelation& r = Rel(t);
  Check(rec != nullptr, "Memo link of a record without buffer");
  const TColumnDefinition& def = r.Columns.at(c - 1);
  uint32_t off = ColumnOffset(r.Columns, c);
  EncodeLink(rec + off, def.Size == 1 ? 2 : 4, link);
}

}  // namespace vdb
