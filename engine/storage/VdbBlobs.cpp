#include "engine/storage/VdbBlobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "engine/storage/BlockChains.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/Coding.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

int16_t BlobError = 0;

bool NoBlobLinkWalk(FNr /*t*/, TBlobLinkVisit /*visit*/, void* /*ctx*/) { return false; }
TForEachBlobLink ForEachBlobLink = NoBlobLinkWalk;

namespace {

using TBlobBlock = std::array<uint8_t, kBlobBufferSize>;

bool ValidBlockSize(int32_t bs) { return bs >= kMinBlobBlockSize && bs <= kBlobBufferSize; }

// Highest block number a file of this block size can hold (the file layer's
// size limit); a header claiming more is damaged.
int32_t MaxBlobBlock(const TBlobFileView& v) {
  const int64_t blocks = kMaxLowFileSize / std::max<int32_t>(v.BlockSize, 1) - 1;
  return static_cast<int32_t>(std::min<int64_t>(blocks, INT32_MAX - 1));
}

bool IsDamaged(const TBlobFileView& v) { return v.Damaged != nullptr && *v.Damaged; }

std::string NameOf(const TBlobFileView& v) {
  return v.File != nullptr ? v.File->F.Name : std::string();
}

void Damage(TBlobFileView& v) {
  if (v.Damaged != nullptr) *v.Damaged = true;
  BlobError = 1;
  SetLastError(kBlobDamagedError, NameOf(v));
}

// A refusal that does not mark the file: a write to a damaged file, a
// double free, a bad link from a record.
void Refuse(TBlobFileView& v) {
  BlobError = 1;
  SetLastError(kBlobDamagedError, NameOf(v));
}

// True for success; a failure becomes the blob error.
bool Done(IoStatus s) {
  if (s.Ok()) return true;
  BlobError = s.Code();
  return false;
}

int64_t FileBlocks(TBlobFileView& v) {
  int64_t size = 0;
  if (!Done(SizeOfFile(*v.File, size))) return -1;
  return size / v.BlockSize;
}

bool ReadBlock(TBlobFileView& v, int32_t n, TBlobBlock& b) {
  return Done(ReadAt(*v.File, static_cast<int64_t>(n) * v.BlockSize,
                     static_cast<uint16_t>(v.BlockSize), b.data(), v.Key));
}

bool WriteBlock(TBlobFileView& v, int32_t n, const TBlobBlock& b) {
  return Done(WriteAt(*v.File, static_cast<int64_t>(n) * v.BlockSize,
                      static_cast<uint16_t>(v.BlockSize), b.data(), v.Key));
}

// The 12-byte header is a cipher unit of its own.
bool WriteHeader(TBlobFileView& v, int32_t next, int32_t used) {
  uint8_t h[kBlobHeaderSize];
  EncodeInt32(h, next);
  EncodeInt32(h + 4, used);
  EncodeInt32(h + 8, v.BlockSize);
  return Done(WriteAt(*v.File, 0, kBlobHeaderSize, h, v.Key));
}

// Writes the rest of block 0 (zeros, its own cipher unit).
bool WriteHeaderRest(TBlobFileView& v) {
  TBlobBlock zero{};
  return Done(WriteAt(*v.File, kBlobHeaderSize,
                      static_cast<uint16_t>(v.BlockSize - kBlobHeaderSize), zero.data(), v.Key));
}

// Blocks a blob of size bytes takes.
int64_t BlocksFor(int64_t size, int32_t bs) {
  if (size <= bs - 8) return 1;
  return 1 + (size - (bs - 8) + (bs - 4) - 1) / (bs - 4);
}

// The link stored in free block n.
bool ReadFreeLink(TBlobFileView& v, int32_t n, int32_t& link) {
  TBlobBlock b;
  if (!ReadBlock(v, n, b)) return false;
  link = DecodeInt32(b.data());
  return true;
}

// ---------------------------------------------------------------------------
// Deferred frees.

TChainDeferrals deferrals;

// ---------------------------------------------------------------------------
// Reading a chain: the bytes of a blob in order, never past its length.

class BlobReader {
 public:
  // Starts at link; the total length, 0 for link 0 or a failure (BlobError
  // set). Read: at most count bytes, -1 once a block could not be had.
  int32_t Start(TBlobFileView& v, int32_t link) {
    v_ = v;
    total_ = delivered_ = waiting_ = 0;
    start_ = 0;
    failed_ = false;
    DeleteList(visited_);
    if (link == 0) return 0;
    if (!ValidBlockSize(v_.BlockSize)) {
      Damage(v_);
      return 0;
    }
    blocks_ = FileBlocks(v_);
    if (blocks_ < 0) return 0;
    if (link < 1 || link >= blocks_) {
      Damage(v_);
      return 0;
    }
    if (!ReadBlock(v_, link, block_)) return 0;
    AppendList(visited_, link);
    int32_t total = DecodeInt32(block_.data() + 4);
    if (total < 0 || total > blocks_ * (v_.BlockSize - 4)) {
      Damage(v_);
      return 0;
    }
    total_ = total;
    next_ = DecodeInt32(block_.data());
    start_ = 8;
    waiting_ = v_.BlockSize - 8;
    return total_;
  }

  int32_t Read(int32_t count, uint8_t* out) {
    if (failed_) return -1;
    int32_t copied = 0;
    while (copied < count && delivered_ < total_) {
      if (waiting_ > 0) {
        int32_t n = std::min({waiting_, count - copied, total_ - delivered_});
        std::memcpy(out + copied, block_.data() + start_, static_cast<size_t>(n));
        start_ += n;
        waiting_ -= n;
        delivered_ += n;
        copied += n;
        continue;
      }
      if (next_ < 1 || next_ >= blocks_ || !AppendList(visited_, next_)) {
        Damage(v_);
        failed_ = true;
        return -1;
      }
      if (!ReadBlock(v_, next_, block_)) {
        failed_ = true;
        return -1;
      }
      next_ = DecodeInt32(block_.data());
      start_ = 4;
      waiting_ = v_.BlockSize - 4;
    }
    return copied;
  }

  FNr Table() const { return v_.Table; }
  // Blocks read so far, in chain order.
  const std::vector<int32_t>& Chain() const { return visited_.Values(); }
  int32_t Total() const { return total_; }

 private:
  TBlobFileView v_;
  int32_t total_ = 0;
  int32_t delivered_ = 0;
  bool failed_ = false;  // a block of the chain could not be had
  int32_t next_ = 0;
  int32_t start_ = 0;
  int32_t waiting_ = 0;
  int64_t blocks_ = 0;
  TBlobBlock block_{};
  SaveRec visited_;
};

// ---------------------------------------------------------------------------
// Writing a chain: bytes collect in a block image (link, then up to BS - 4
// bytes, the first block starting with the 4-byte length); a full image is
// allocated and written before the next byte; the last one is written at
// the end, then the header. The old blob goes only after all of that.

class BlobWriter {
 public:
  bool Active() const { return active_; }
  FNr Table() const { return v_.Table; }

  // 0, or BlobError (1 for a damaged file or a bad size, kErrBulkCallRuns
  // when host code inside a bulk call on the table writes).
  int16_t Begin(TBlobFileView& v, int32_t size, int32_t oldLink) {
    active_ = false;
    v_ = v;
    BlobError = 0;
    if (BulkRefuses(v_.Table)) return BlobError = kErrBulkCallRuns;
    if (IsDamaged(v_) || !ValidBlockSize(v_.BlockSize) || size < 0) {
      Refuse(v_);
      return BlobError;
    }
    int32_t next = 0, used = 0, bs = 0;
    if (!ReadBlobHeader(v_, next, used, bs)) return BlobError;
    int64_t blocks = FileBlocks(v_);
    if (blocks < 0) return BlobError;
    if (!ChainHeaderFits(next, used, blocks, MaxBlobBlock(v_))) {
      Damage(v_);
      return BlobError;
    }
    alloc_.Start(next, used, blocks);
    size_ = size;
    oldLink_ = oldLink;
    first_ = next;
    collected_ = 0;
    firstWritten_ = false;
    image_.fill(0);
    EncodeInt32(image_.data() + 4, size);
    fill_ = 4;
    active_ = true;
    return 0;
  }

  // count, or the 1-based position of the byte whose block failed.
  int32_t Put(int32_t count, const uint8_t* data) {
    int32_t done = 0;
    while (done < count) {
      if (fill_ == v_.BlockSize - 4) {
        if (!Flush()) {
          active_ = false;
          return done + 1;
        }
      }
      int32_t n = std::min(count - done, v_.BlockSize - 4 - fill_);
      std::memcpy(image_.data() + 4 + fill_, data + done, static_cast<size_t>(n));
      fill_ += n;
      done += n;
      collected_ += n;
    }
    return count;
  }

  // The first block, 0 for size 0 or on failure.
  int32_t Finish() {
    if (!active_) return 0;
    active_ = false;
    if (size_ == 0) {
      FreeOld();
      return 0;
    }
    if (collected_ < size_) {
      // Fewer bytes than announced: the length field tells the truth.
      if (!firstWritten_) {
        EncodeInt32(image_.data() + 4, collected_);
      } else if (!PatchLength()) {
        return 0;
      }
    }
    if (!Flush()) return 0;
    if (!WriteHeader(v_, alloc_.Next(), alloc_.Used())) return 0;
    deferrals.NoteNew(v_.Table, first_);
    FreeOld();
    return first_;
  }

  void Abort() { active_ = false; }

 private:
  // Allocates the next block and writes the image there.
  bool Flush() {
    if (alloc_.Grows() &&
        (static_cast<int64_t>(alloc_.Used()) + 2) * v_.BlockSize > kMaxLowFileSize) {
      BlobError = kIoWriteError;
      return false;
    }
    int32_t at = 0;
    int32_t link = 0;
    TChainStep step =
        alloc_.Take(at, link, [&](int32_t n, int32_t& l) { return ReadFreeLink(v_, n, l); });
    if (step == TChainStep::Damaged) Damage(v_);
    if (step != TChainStep::Ok) return false;
    EncodeInt32(image_.data(), link);
    bool written = WriteBlock(v_, at, image_);
    alloc_.Placed(at, written);
    if (!written) return false;
    firstWritten_ = true;
    image_.fill(0);
    fill_ = 0;
    return true;
  }

  bool PatchLength() {
    TBlobBlock b;
    if (!ReadBlock(v_, first_, b)) return false;
    EncodeInt32(b.data() + 4, collected_);
    return WriteBlock(v_, first_, b);
  }

  void FreeOld() {
    if (oldLink_ == 0) return;
    int16_t result = BlobError;
    KillBlobView(oldLink_);
    // The new blob stands whatever freeing the old one found.
    BlobError = result;
  }

  void KillBlobView(int32_t link);

  TBlobFileView v_;
  bool active_ = false;
  int32_t size_ = 0;
  int32_t oldLink_ = 0;
  TChainAllocator alloc_;  // from the header and file size when the write began
  int32_t first_ = 0;
  int32_t collected_ = 0;
  bool firstWritten_ = false;
  TBlobBlock image_{};
  int32_t fill_ = 0;  // bytes in the image after its link
};

// Frees (or, during a deferral, notes) a blob of the view's table.
void KillThroughDeferral(TBlobFileView& v, int32_t link) {
  if (deferrals.Defer(v.Table, link)) return;
  FreeBlobChain(v, link);
}

void BlobWriter::KillBlobView(int32_t link) { KillThroughDeferral(v_, link); }

// The streaming read and write of the table-level routines.
BlobReader streamReader;
BlobWriter streamWriter;

TVdbRelation& Rel(FNr t) {
  TVdbRelation* rel = TableInSlot(t);
  Check(rel != nullptr, "Blob access to a table that is not open");
  return *rel;
}

TBlobFileView ViewOf(FNr t) {
  TVdbRelation& r = Rel(t);
  TBlobFileView v;
  v.File = r.BlobFile;
  v.Key = r.CipherKey;
  v.BlockSize = ValidBlockSize(r.BlobBlockSize) ? r.BlobBlockSize : kOldBlobBlockSize;
  v.Damaged = &r.BlobDamaged;
  v.Table = t;
  return v;
}

bool OpenView(FNr t, TBlobFileView& v) {
  v = ViewOf(t);
  if (v.File == nullptr) {
    BlobError = 1;
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// File level.

int16_t CreateBlobFile(const std::string& path, int32_t key, int32_t blockSize) {
  if (!ValidBlockSize(blockSize)) {
    BlobError = 1;
    return BlobError;
  }
  LowFile f;
  BlobError = 0;
  if (!Done(CreateTruncated(f, path, kModeReadWrite, kTableFileRights))) return BlobError;
  TBlobFileView v;
  v.File = &f;
  v.Key = key;
  v.BlockSize = blockSize;
  if (WriteHeader(v, 1, 0)) WriteHeaderRest(v);
  const IoStatus closed = CloseFile(f);
  if (BlobError == 0) BlobError = closed.Code();
  return BlobError;
}

bool ReadBlobHeader(TBlobFileView& v, int32_t& next, int32_t& used, int32_t& blockSize) {
  uint8_t h[kBlobHeaderSize];
  if (!Done(ReadAt(*v.File, 0, kBlobHeaderSize, h, v.Key))) return false;
  next = DecodeInt32(h);
  used = DecodeInt32(h + 4);
  blockSize = DecodeInt32(h + 8);
  if (blockSize == 0) blockSize = kOldBlobBlockSize;
  return true;
}

bool CheckBlobFile(TBlobFileView& v) {
  int32_t next = 0, used = 0, bs = 0;
  // A header that cannot be read now is read again by the next access;
  // only one that cannot be right marks the file damaged.
  if (!ReadBlobHeader(v, next, used, bs)) return false;
  bool ok = ValidBlockSize(bs);
  v.BlockSize = ok ? bs : kOldBlobBlockSize;
  int64_t blocks = FileBlocks(v);
  if (blocks < 0) return false;
  ok = ok && ChainHeaderFits(next, used, blocks, MaxBlobBlock(v));
  if (!ok && v.Damaged != nullptr) *v.Damaged = true;
  return ok;
}

int16_t ReadBlob(TBlobFileView& v, int32_t link, std::string& data) {
  data.clear();
  BlobError = 0;
  MemoFlagGuard flag(v.Table);
  if (!flag.Held()) return BlobError = flag.Refusal();
  BlobReader r;
  int32_t total = r.Start(v, link);
  if (BlobError != 0 || total == 0) return BlobError;
  data.resize(static_cast<size_t>(total));
  const int32_t got = r.Read(total, reinterpret_cast<uint8_t*>(data.data()));
  data.resize(static_cast<size_t>(std::max(got, 0)));
  return BlobError;
}

int16_t WriteBlob(TBlobFileView& v, const void* data, int32_t size, int32_t& newLink) {
  newLink = 0;
  MemoFlagGuard flag(v.Table);
  if (!flag.Held()) return BlobError = flag.Refusal();
  BlobWriter w;
  if (w.Begin(v, size, 0) != 0) return BlobError;
  if (w.Put(size, static_cast<const uint8_t*>(data)) != size) return BlobError;
  newLink = w.Finish();
  return BlobError;
}

int16_t FreeBlobChain(TBlobFileView& v, int32_t link) {
  BlobError = 0;
  if (link == 0 || IsDamaged(v)) return 0;
  if (!ValidBlockSize(v.BlockSize)) {
    Damage(v);
    return BlobError;
  }
  MemoFlagGuard flag(v.Table);
  if (!flag.Held()) return BlobError = flag.Refusal();
  // A read or write that fails here is this free's failure, not damage:
  // the chain, which no record points to any more, stays out of the free
  // list (cleared in part at most).
  int32_t next = 0, used = 0, bs = 0;
  if (!ReadBlobHeader(v, next, used, bs)) return BlobError;
  int64_t blocks = FileBlocks(v);
  if (blocks < 0) return BlobError;
  if (link < 0) {
    Refuse(v);
    return BlobError;
  }
  // Collect the chain: its first block's length tells how many blocks.
  SaveRec chain;
  TBlobBlock b;
  int32_t cur = link;
  int64_t total = 0;
  int64_t count = 0;
  do {
    if (cur < 1 || cur > used || cur >= blocks || !AppendList(chain, cur)) {
      Damage(v);
      return BlobError;
    }
    if (!ReadBlock(v, cur, b)) return BlobError;
    if (chain.Count() == 1) {
      total = DecodeInt32(b.data() + 4);
      if (total == 0) {  // a freed first block is zero: freed already
        Refuse(v);
        return BlobError;
      }
      if (total < 0 || total > blocks * (v.BlockSize - 4)) {
        Damage(v);
        return BlobError;
      }
      count = v.BlockSize - 8;
    } else {
      count += v.BlockSize - 4;
    }
    cur = DecodeInt32(b.data());
  } while (count < total);
  // None of its blocks may be on the free list already (a double free would
  // close a cycle there).
  switch (CheckFreeList(next, used, blocks, chain,
                        [&](int32_t n, int32_t& l) { return ReadFreeLink(v, n, l); })) {
    case TChainStep::Ok:
      break;
    case TChainStep::Overlaps:
      Refuse(v);
      return BlobError;
    case TChainStep::Damaged:
      Damage(v);
      return BlobError;
    case TChainStep::Unreadable:
      return BlobError;
  }
  // Each block, in chain order, goes in front of the free list, cleared.
  for (int32_t n : chain.Values()) {
    TBlobBlock zero{};
    EncodeInt32(zero.data(), next);
    if (!WriteBlock(v, n, zero)) return BlobError;
    next = n;
  }
  (void)WriteHeader(v, next, used);
  return BlobError;
}

int16_t ConvertBlobFile(TBlobFileView& src, const std::vector<int32_t>& links,
                        const std::string& newPath, int32_t newBlockSize, int32_t newKey) {
  BlobError = 0;
  if (!ValidBlockSize(newBlockSize) || !ValidBlockSize(src.BlockSize)) {
    BlobError = 1;
    return BlobError;
  }
  MemoFlagGuard flag(src.Table);
  if (!flag.Held()) return BlobError = flag.Refusal();
  int32_t next = 0, used = 0, bs = 0;
  if (!ReadBlobHeader(src, next, used, bs)) return BlobError;
  LowFile f;
  if (!Done(CreateTruncated(f, newPath, kModeReadWrite, kTableFileRights))) return BlobError;
  TBlobFileView dst;
  dst.File = &f;
  dst.Key = newKey;
  dst.BlockSize = newBlockSize;
  std::vector<bool> taken(static_cast<size_t>(std::max(used, 0)) + 1, false);
  int32_t newUsed = std::max(used, 0);
  auto take = [&](int32_t n) {
    if (n >= static_cast<int32_t>(taken.size())) taken.resize(static_cast<size_t>(n) + 1, false);
    if (taken[static_cast<size_t>(n)]) return false;
    taken[static_cast<size_t>(n)] = true;
    return true;
  };
  auto fail = [&]() {
    int16_t result = BlobError != 0 ? BlobError : int16_t{1};
    (void)EraseFile(f);
    BlobError = result;
    return BlobError;
  };
  std::unordered_set<int32_t> done;
  std::string data;
  for (int32_t link : links) {
    if (link <= 0 || !done.insert(link).second) continue;
    BlobReader r;
    int32_t total = r.Start(src, link);
    if (BlobError != 0) return fail();
    data.resize(static_cast<size_t>(total));
    if (r.Read(total, reinterpret_cast<uint8_t*>(data.data())) != total || BlobError != 0)
      return fail();
    // Block numbers: the old chain's first, then fresh ones at the end.
    std::vector<int32_t> targets;
    const std::vector<int32_t>& old = r.Chain();
    int64_t need = total == 0 ? 1 : BlocksFor(total, newBlockSize);
    for (size_t i = 0; i < old.size() && static_cast<int64_t>(targets.size()) < need; ++i)
      targets.push_back(old[i]);
    while (static_cast<int64_t>(targets.size()) < need) {
      if ((static_cast<int64_t>(newUsed) + 2) * newBlockSize > kMaxLowFileSize) {
        BlobError = kIoWriteError;
        return fail();
      }
      targets.push_back(++newUsed);
    }
    for (int32_t n : targets) {
      if (!take(n)) {  // two chains share a block
        Damage(src);
        return fail();
      }
    }
    size_t pos = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
      TBlobBlock b{};
      EncodeInt32(b.data(), i + 1 < targets.size() ? targets[i + 1] : 0);
      int32_t at = 4;
      if (i == 0) {
        EncodeInt32(b.data() + 4, total);
        at = 8;
      }
      size_t n = std::min(data.size() - pos, static_cast<size_t>(newBlockSize - at));
      std::memcpy(b.data() + at, data.data() + pos, n);
      pos += n;
      if (!WriteBlock(dst, targets[i], b)) return fail();
    }
  }
  // Every block no blob took is free, in ascending order.
  int32_t head = newUsed + 1;
  for (int32_t n = newUsed; n >= 1; --n) {
    if (n < static_cast<int32_t>(taken.size()) && taken[static_cast<size_t>(n)]) continue;
    TBlobBlock zero{};
    EncodeInt32(zero.data(), head);
    if (!WriteBlock(dst, n, zero)) return fail();
    head = n;
  }
  if (!WriteHeader(dst, head, newUsed) || !WriteHeaderRest(dst)) return fail();
  if (!Done(CloseFile(f))) return fail();
  return 0;
}

int16_t ReadLinkedFile(const std::string& name, std::string& data, int64_t maxSize) {
  data.clear();
  struct stat st {};
  // Checked before opening so that a FIFO or device never blocks the open.
  if (::stat(name.c_str(), &st) != 0) return kIoReadError;
  if (!S_ISREG(st.st_mode) || st.st_size > maxSize) return 1;
  LowFile f;
  if (const IoStatus opened = OpenExisting(f, name, kModeReadOnly); !opened.Ok())
    return opened.Code();
  const IoStatus pinned = PinFile(f);
  const int fd = pinned.Ok() ? LowFileHandle(f) : -1;
  int16_t result = 0;
  // And again after it: the name may have been replaced in between.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxSize) {
    result = fd < 0 ? pinned.Code() : int16_t{1};
  } else {
    data.resize(static_cast<size_t>(st.st_size));
    int64_t pos = 0;
    while (pos < st.st_size) {
      uint16_t n = static_cast<uint16_t>(std::min<int64_t>(st.st_size - pos, 32768));
      if (const IoStatus read = ReadAt(f, pos, n, data.data() + pos, 0); !read.Ok()) {
        result = read.Code();
        data.clear();
        break;
      }
      pos += n;
    }
  }
  (void)CloseFile(f);
  return result;
}

// ---------------------------------------------------------------------------
// Deferred frees.

void BeginBlobDeferral(FNr t) {
  Check(t >= 1 && t <= kMaxTables, "Blob deferral for a bad table number");
  deferrals.Begin(t);
}

bool BlobDeferralActive(FNr t) { return deferrals.Active(t); }

namespace {

int16_t EndBlobDeferral(FNr t, bool commit) {
  return EndDeferralAndFree<TBlobFileView>(
      deferrals, t, commit, BlobError,
      [t](TBlobFileView& v) { return TableInSlot(t) != nullptr && OpenView(t, v); },
      [](TBlobFileView& v, int32_t link) { return FreeBlobChain(v, link); });
}

}  // namespace

int16_t CommitBlobDeferral(FNr t) { return EndBlobDeferral(t, true); }
int16_t AbortBlobDeferral(FNr t) { return EndBlobDeferral(t, false); }

void DropBlobDeferral(FNr t) { (void)deferrals.End(t, false); }

TChainDeferrals::TMark MarkBlobDeferral(FNr t) { return deferrals.Mark(t); }

void MergeBlobMark(FNr t, const TChainDeferrals::TMark& m) { deferrals.Merge(t, m); }

int16_t RollBackBlobDeferral(FNr t, const TChainDeferrals::TMark& m) {
  return RollBackDeferralAndFree<TBlobFileView>(
      deferrals, t, m, BlobError,
      [t](TBlobFileView& v) { return TableInSlot(t) != nullptr && OpenView(t, v); },
      [](TBlobFileView& v, int32_t link) { return FreeBlobChain(v, link); });
}

// ---------------------------------------------------------------------------
// Table level.

std::string BlobFileName(FNr t) {
  TVdbRelation& r = Rel(t);
  return ChainFileName(r.Directory, r.FileName, BlbExt);
}

void NewBlobFile(FNr t) { CreateBlobFile(BlobFileName(t), Rel(t).CipherKey, DefBlobBlockSize); }

int16_t EmptyBlobFile(FNr t) {
  TBlobFileView v;
  if (!OpenView(t, v)) return BlobError;
  BlobError = 0;
  // As the memo file is emptied: the header first, the cut behind it.
  if (!WriteHeader(v, 1, 0)) return BlobError != 0 ? BlobError : kIoWriteError;
  Cut(*v.File, v.BlockSize);
  return BlobError;
}

void OpenBlobFile(FNr t) {
  TVdbRelation& r = Rel(t);
  if (r.BlobFile != nullptr) CloseBlobFile(t);
  auto f = std::make_unique<LowFile>();
  if (!Done(OpenExisting(*f, BlobFileName(t), r.FileMode))) return;
  r.BlobFile = f.release();
  TBlobFileView v = ViewOf(t);
  BlobError = 0;
  CheckBlobFile(v);
  if (BlobError != 0) {
    // The header (and with it the block size) cannot be read now: the
    // open fails, and is made again by the next one.
    const int16_t failed = BlobError;
    CloseBlobFile(t);
    BlobError = failed;
    return;
  }
  r.BlobBlockSize = v.BlockSize;
}

void CloseBlobFile(FNr t) {
  TVdbRelation& r = Rel(t);
  if (r.BlobFile == nullptr) return;
  // A transfer on this file ends with it (a write leaves no header change).
  if (streamWriter.Active() && streamWriter.Table() == t) streamWriter.Abort();
  if (streamReader.Table() == t) ExitBlobGet();
  (void)CloseFile(*r.BlobFile);
  delete r.BlobFile;
  r.BlobFile = nullptr;
}

int32_t InitBlobGet(FNr t, int32_t link) {
  BlobError = 0;
  if (link == 0) {
    TBlobFileView none;
    return streamReader.Start(none, 0);
  }
  TBlobFileView v;
  if (!OpenView(t, v)) return -1;
  const int32_t total = streamReader.Start(v, link);
  return BlobError == 0 ? total : -1;
}

int16_t GetNBytesFromBlob(int16_t count, void* buf) {
  if (count <= 0) return 0;
  return static_cast<int16_t>(streamReader.Read(count, static_cast<uint8_t*>(buf)));
}

void ExitBlobGet() {
  TBlobFileView none;
  streamReader.Start(none, 0);
}

int16_t GetBlobData(FNr t, uint16_t c, std::string& s) {
  s.clear();
  BlobError = 0;
  TBlobFileView v;
  if (!OpenView(t, v)) return BlobError;
  ReadBlob(v, GetBlobLink(t, c, Rel(t).RecordBuffer), s);
  return BlobError;
}

int16_t InitBlobPut(FNr t, int32_t oldLink, int32_t size) {
  TBlobFileView v;
  if (!OpenView(t, v)) return BlobError;
  return streamWriter.Begin(v, size, oldLink);
}

int16_t PutNBytesToBlob(int16_t count, const void* buf) {
  if (!streamWriter.Active()) return kBlobNoWrite;
  if (count <= 0) return count;
  return static_cast<int16_t>(streamWriter.Put(count, static_cast<const uint8_t*>(buf)));
}

int32_t ExitBlobPut() {
  return streamWriter.Finish();
}

int16_t SetBlobData(FNr t, uint16_t c, uint8_t* rec, const void* data, int32_t size) {
  TBlobFileView v;
  if (!OpenView(t, v)) return BlobError;
  MemoFlagGuard flag(t);
  if (!flag.Held()) return BlobError = flag.Refusal();
  BlobWriter w;
  if (w.Begin(v, size, GetBlobLink(t, c, Rel(t).RecordBuffer)) != 0) return BlobError;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t pos = 0; pos < size;) {
    int32_t n = std::min(size - pos, kBlobPiece);
    if (w.Put(n, bytes + pos) != n) return BlobError;
    pos += n;
  }
  int32_t link = w.Finish();
  if (BlobError == 0) PutBlobLink(t, c, rec, link);
  return BlobError;
}

void KillBlob(FNr t, int32_t link) {
  BlobError = 0;
  if (link == 0) return;
  TBlobFileView v;
  if (!OpenView(t, v)) return;
  KillThroughDeferral(v, link);
}

int32_t CopyBlob(FNr src, FNr dst, int32_t link) {
  BlobError = 0;
  TBlobFileView from, to;
  if (link == 0 || !OpenView(src, from) || !OpenView(dst, to)) return 0;
  BlobReader r;
  int32_t total = r.Start(from, link);
  if (total <= 0 || BlobError != 0) return 0;
  BlobWriter w;
  if (w.Begin(to, total, 0) != 0) return 0;
  std::vector<uint8_t> piece(kBlobPiece);
  for (int32_t pos = 0; pos < total;) {
    int32_t n = std::min(total - pos, kBlobPiece);
    if (r.Read(n, piece.data()) != n || BlobError != 0 || w.Put(n, piece.data()) != n) {
      w.Abort();  // no header was written: dst stays as it was
      return 0;
    }
    pos += n;
  }
  return w.Finish();
}

uint16_t BlobKindOf(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  size_t slash = fileName.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  std::string ext = fileName.substr(dot);
  for (char& ch : ext)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  struct Kind {
    const char* ext;
    uint16_t kind;
  } static const kKinds[] = {{".BMP", 1}, {".DIB", 1}, {".PCX", 2},  {".WAV", 3},
                             {".WMF", 4}, {".GIF", 5}, {".JPG", 6}, {".JPEG", 6}};
  for (const Kind& k : kKinds)
    if (ext == k.ext) return k.kind;
  return 0;
}

int32_t AppendNewLink(FNr t, int32_t oldLink, const std::string& fileName, uint16_t kind) {
  BlobError = 0;
  if (kind == 0) kind = BlobKindOf(fileName);
  if (kind == 0) return kLinkBadExtension;
  std::string name = fileName.substr(0, std::min<size_t>(fileName.size(), kShortStringMax));
  TBlobFileView v;
  if (!OpenView(t, v)) return kLinkWriteFailed;
  // Length, kind word, name length, name and its zero in the first block.
  if (static_cast<int32_t>(8 + 4 + name.size() + 1) > v.BlockSize) return kLinkWriteFailed;
  std::vector<uint8_t> data(4 + name.size() + 1, 0);
  EncodeFixed16(data.data(), static_cast<uint16_t>(2 * kind - 1));
  EncodeFixed16(data.data() + 2, static_cast<uint16_t>(name.size()));
  std::memcpy(data.data() + 4, name.data(), name.size());
  MemoFlagGuard flag(t);
  if (!flag.Held()) {
    BlobError = flag.Refusal();
    return kLinkWriteFailed;
  }
  BlobWriter w;
  if (w.Begin(v, static_cast<int32_t>(name.size() + 4), oldLink) != 0) return kLinkWriteFailed;
  w.Put(static_cast<int32_t>(data.size()), data.data());
  int32_t link = w.Finish();
  return link > 0 ? link : kLinkWriteFailed;
}

void GetBlobName(FNr t, uint16_t c, std::string& name) {
  TBlobFileView v;
  if (!OpenView(t, v)) return;
  int32_t link = GetBlobLink(t, c, Rel(t).RecordBuffer);
  if (link == 0 || IsDamaged(v)) return;
  BlobError = 0;
  int64_t blocks = FileBlocks(v);
  if (blocks < 0) return;
  if (link < 1 || link >= blocks) {
    Damage(v);
    return;
  }
  TBlobBlock b;
  if (!ReadBlock(v, link, b)) return;
  if ((b[8] & 1) == 0) {
    name.clear();
    return;
  }
  size_t end = 12;
  size_t limit = std::min<size_t>(static_cast<size_t>(v.BlockSize), 12 + kShortStringMax);
  while (end < limit && b[end] != 0) ++end;
  name.assign(reinterpret_cast<const char*>(b.data()) + 12, end - 12);
}

void ConvertBlob(FNr t, int32_t newBlockSize) {
  BlobError = 0;
  TVdbRelation& r = Rel(t);
  if (!r.HasBlob) return;
  TBlobFileView v;
  if (!OpenView(t, v)) return;
  std::vector<int32_t> links;
  auto collect = [](void* ctx, int32_t link) {
    static_cast<std::vector<int32_t>*>(ctx)->push_back(link);
  };
  if (!ForEachBlobLink(t, collect, &links)) {
    BlobError = kBlobNoRecordWalk;
    return;
  }
  ConvertBlobFile(v, links, r.Directory + kNewBlobFileName, newBlockSize, r.CipherKey);
}

int32_t GetBlobLink(FNr t, uint16_t c, const uint8_t* rec) {
  TVdbRelation& r = Rel(t);
  Check(rec != nullptr, "Blob link of a record without buffer");
  return DecodeInt32(rec + ColumnOffset(r.Columns, c));
}

void PutBlobLink(FNr t, uint16_t c, uint8_t* rec, int32_t link) {
  TVdbRelation& r = Rel(t);
  Check(rec != nullptr, "Blob link of a record without buffer");
  EncodeInt32(rec + ColumnOffset(r.Columns, c), link);
}

}  // namespace vdb
