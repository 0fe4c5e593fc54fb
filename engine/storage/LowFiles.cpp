#include "engine/storage/LowFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vdb {

int16_t FileHandles = 0;
int16_t OpenFiles = 0;
LowFile* RingHead = nullptr;
int16_t IO_Error = 0;
int32_t DosError = 0;

namespace {

const char* const kNoMoreHandles = "No more file handles.";
const char* const kNotEnoughHandles = "Not enough file handles.";

uint16_t ringMembers = 0;  // LowFiles holding a descriptor

// ---------------------------------------------------------------------------
// Cipher. The nine constants are part of the file formats of enciphered
// tables: changing one makes every such table unreadable.

struct CipherPass {
  uint32_t Addend;  // added to the 32-bit state before each byte
  uint16_t MaskU;   // exclusive-ored into the upper word on even parity
  uint16_t MaskL;   // exclusive-ored into the lower word on even parity
};

constexpr CipherPass kCipherPasses[3] = {
    {0x5A3C96E1u, 0xA5C3u, 0x3C5Au},  // pass 1, first byte to last
    {0x2F71D4B9u, 0x9E37u, 0x79B9u},  // pass 2, last byte to first
    {0xC13E6A05u, 0x4D2Bu, 0xB2D4u},  // pass 3, first byte to last
};

struct CipherState {
  uint16_t U;  // upper word; starts as the key's low half
  uint16_t L;  // lower word; starts as the key's high half
};

CipherState CipherStart(int32_t key) {
  uint32_t k = static_cast<uint32_t>(key);
  return CipherState{static_cast<uint16_t>(k & 0xFFFFu), static_cast<uint16_t>(k >> 16)};
}

uint16_t RotateRight16(uint16_t v) {
  return static_cast<uint16_t>((v >> 1) | ((v & 1u) << 15));
}

// Advances the state by one byte position (steps 1 to 3 of a byte).
void CipherStep(CipherState& s, const CipherPass& p) {
  uint32_t st = ((static_cast<uint32_t>(s.U) << 16) | s.L) + p.Addend;
  s.U = static_cast<uint16_t>(st >> 16);
  s.L = static_cast<uint16_t>(st & 0xFFFFu);

  uint16_t uTop = static_cast<uint16_t>(s.U >> 15);
  uint16_t lBottom = static_cast<uint16_t>(s.L & 1u);
  s.U = static_cast<uint16_t>(s.U << 1);
  s.L = static_cast<uint16_t>((s.L >> 1) | (uTop << 15));
  s.U = static_cast<uint16_t>((s.U & 0xFF00u) | ((s.U + lBottom) & 0x00FFu));

  if (std::popcount(static_cast<unsigned>(s.U & 0xFFu)) % 2 == 0) {
    s.U ^= p.MaskU;
    s.L ^= p.MaskL;
    uint16_t lLow = s.L & 0x00FFu;
    uint16_t uHigh = s.U >> 8;
    s.L = static_cast<uint16_t>((s.L & 0xFF00u) | uHigh);
    s.U = static_cast<uint16_t>((s.U & 0x00FFu) | (lLow << 8));
    s.L = RotateRight16(s.L);
  }
}

// Feeds the cipher byte back into the state (end of step 4).
void CipherFeed(CipherState& s, uint8_t cipherByte) {
  s.U = static_cast<uint16_t>(s.U ^ cipherByte);
  s.L = static_cast<uint16_t>(s.L ^ ((s.U & 0xFFu) << 8));
}

void EncryptPass(uint8_t* b, uint16_t len, int32_t key, const CipherPass& p, bool backwards) {
  CipherState s = CipherStart(key);
  for (uint32_t i = 0; i < len; ++i) {
    uint8_t& d = b[backwards ? len - 1 - i : i];
    CipherStep(s, p);
    uint8_t c = static_cast<uint8_t>(d + (s.L >> 8));
    d = c;
    CipherFeed(s, c);
  }
}

void DecryptPass(uint8_t* b, uint16_t len, int32_t key, const CipherPass& p, bool backwards) {
  CipherState s = CipherStart(key);
  for (uint32_t i = 0; i < len; ++i) {
    uint8_t& d = b[backwards ? len - 1 - i : i];
    CipherStep(s, p);
    uint8_t c = d;
    d = static_cast<uint8_t>(c - (s.L >> 8));
    CipherFeed(s, c);
  }
}

// ---------------------------------------------------------------------------
// Test seam.

bool faultsArmed = false;
TLowFileFaults faults;
uint32_t faultReads = 0;
uint32_t faultWrites = 0;

ssize_t FaultyPwrite(int fd, const uint8_t* buf, size_t n, off_t pos) {
  ++faultWrites;
  if (faults.FailWriteAt != 0 && faultWrites == faults.FailWriteAt) {
    errno = faults.WriteErrno;
    return -1;
  }
  if (faults.DiskFullAfter == 0) {
    errno = ENOSPC;
    return -1;
  }
  if (faults.DiskFullAfter > 0 && static_cast<int64_t>(n) > faults.DiskFullAfter)
    n = static_cast<size_t>(faults.DiskFullAfter);
  if (faults.ShortWriteAt != 0 && faultWrites == faults.ShortWriteAt && n > 1) n /= 2;
  ssize_t done = pos < 0 ? ::write(fd, buf, n) : ::pwrite(fd, buf, n, pos);
  if (done > 0 && faults.DiskFullAfter > 0) faults.DiskFullAfter -= done;
  return done;
}

ssize_t FaultyPread(int fd, uint8_t* buf, size_t n, off_t pos) {
  ++faultReads;
  if (faults.FailReadAt != 0 && faultReads == faults.FailReadAt) {
    errno = faults.ReadErrno;
    return -1;
  }
  if (faults.ShortReadAt != 0 && faultReads == faults.ShortReadAt && n > 1) n /= 2;
  return pos < 0 ? ::read(fd, buf, n) : ::pread(fd, buf, n, pos);
}

// One write system call of f (nullptr: CopyFile's own descriptors).
ssize_t SysWrite(LowFile* f, int fd, const uint8_t* buf, size_t n, off_t pos) {
  if (f != nullptr && f->Io != nullptr) [[unlikely]]
    return f->Io->Write(*f, fd, buf, n, pos);
  return LowFileIo::SystemWrite(fd, buf, n, pos);
}

// One read system call of f (nullptr: CopyFile's own descriptors).
ssize_t SysRead(LowFile* f, int fd, uint8_t* buf, size_t n, off_t pos) {
  if (f != nullptr && f->Io != nullptr) [[unlikely]]
    return f->Io->Read(*f, fd, buf, n, pos);
  return LowFileIo::SystemRead(fd, buf, n, pos);
}

// Writes all n bytes, continuing after short writes. pos < 0: sequential.
// False on failure (errno set; a write that makes no progress is ENOSPC).
bool WriteAll(LowFile* f, int fd, const uint8_t* buf, size_t n, off_t pos) {
  while (n > 0) {
    ssize_t done = SysWrite(f, fd, buf, n, pos);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    buf += done;
    n -= static_cast<size_t>(done);
    if (pos >= 0) pos += done;
  }
  return true;
}

// Reads up to n bytes, continuing after short reads until the end of the
// file. Returns the count read, -1 on failure (errno set).
ssize_t ReadUpTo(LowFile* f, int fd, uint8_t* buf, size_t n, off_t pos) {
  size_t total = 0;
  while (total < n) {
    ssize_t done = SysRead(f, fd, buf + total, n - total, pos < 0 ? pos : pos + static_cast<off_t>(total));
    if (done < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (done == 0) break;
    total += static_cast<size_t>(done);
  }
  return static_cast<ssize_t>(total);
}

// ---------------------------------------------------------------------------
// Ring of LowFiles holding a descriptor.

// Puts f in front of the old head (between the least recently used member
// and the old head) and makes it the head.
void Link(LowFile& f) {
  if (RingHead == nullptr) {
    f.Prev = &f;
    f.Next = &f;
  } else {
    LowFile* lru = RingHead->Prev;
    f.Next = RingHead;
    f.Prev = lru;
    lru->Next = &f;
    RingHead->Prev = &f;
  }
  RingHead = &f;
  ++ringMembers;
}

void Unlink(LowFile& f) {
  if (f.Next == &f) {
    RingHead = nullptr;
  } else {
    f.Prev->Next = f.Next;
    f.Next->Prev = f.Prev;
    if (RingHead == &f) RingHead = f.Next;
  }
  f.Prev = nullptr;
  f.Next = nullptr;
  --ringMembers;
}

void MoveToHead(LowFile& f) {
  if (RingHead == &f) return;
  Unlink(f);
  Link(f);
}

// The least recently used ring member that is not pinned, or nullptr.
LowFile* EvictionCandidate() {
  if (RingHead == nullptr) return nullptr;
  LowFile* p = RingHead->Prev;
  for (uint16_t i = 0; i < ringMembers; ++i, p = p->Prev)
    if (p->PinCount == 0) return p;
  return nullptr;
}

// Closes f's descriptor; returns the close's errno (0 on success).
int16_t CloseHandle(LowFile& f) {
  int rc = ::close(f.F.Handle);
  f.F.Handle = -1;
  f.HasHandle = false;
  // A close interrupted by a signal has still released the descriptor.
  if (rc != 0 && errno != EINTR) return static_cast<int16_t>(errno);
  return 0;
}

// Takes f's descriptor back into the budget; f stays logically open.
void Evict(LowFile& victim) {
  IO_Error = CloseHandle(victim);
  Unlink(victim);
  ++FileHandles;
}

int AccessFlags(uint8_t mode) {
  switch (mode & kModeAccessMask) {
    case kModeReadOnly: return O_RDONLY;
    case kModeWriteOnly: return O_WRONLY;
    default: return O_RDWR;
  }
}

bool ValidName(const std::string& name) {
  return name.size() <= kMaxLowFileName && name.find('\0') == std::string::npos;
}

bool RightsRefusal(int err) { return err == EACCES || err == EPERM; }

int OpenRetry(const char* path, int flags, mode_t perms = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, perms);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens f's descriptor by its bound name with its stored mode. Does not link
// or count. IO_Error: 0, 8 for lack of rights, 2 otherwise.
bool OpenHandle(LowFile& f) {
  int fd = -1;
  if (ValidName(f.F.Name)) {
    int flags = AccessFlags(f.Mode) | (f.NoFollow ? O_NOFOLLOW : 0);
    fd = OpenRetry(f.F.Name.c_str(), flags);
    if (fd < 0) IO_Error = RightsRefusal(errno) ? kIoOpenDenied : kIoReadError;
  } else {
    IO_Error = kIoReadError;
  }
  f.F.Handle = fd;
  f.F.Position = 0;
  f.HasHandle = fd >= 0;
  if (fd >= 0) IO_Error = 0;
  return fd >= 0;
}

// Creates `name` with exactly `perms` (whatever the umask), or truncates an
// existing file, keeping its bits. Returns the descriptor (write only) or -1
// with errno set.
int CreateOrTruncate(const std::string& name, mode_t perms) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = OpenRetry(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, perms);
    if (fd >= 0) {
      if (::fchmod(fd, perms) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = err;
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = OpenRetry(name.c_str(), O_WRONLY | O_TRUNC);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Deleted between the two opens: try the creation again.
  }
  return -1;
}

// Closes f when a read or write failed, unless a pin keeps its descriptor
// (closing it would drop the byte-range locks held on it).
void CloseAfterFailure(LowFile& f) {
  if (f.PinCount == 0) CloseLowFile(f);
}

// Common start of ResetLowFile, RewriteLowFile and CreateNewLowFile: closes
// a still-open f, frees one handle of the budget and describes the file to
// open (an invalid name leaves the name empty). False: stop (IO_Error tells
// why).
bool PrepareOpen(LowFile& f, const std::string& name, uint8_t mode, bool noFollow) {
  if (f.IsOpen || f.HasHandle) CloseLowFile(f);
  GetFreeHandles(1);
  if (IO_Error != 0) return false;
  if (FileHandles <= 0) throw EFileHandles(kNoMoreHandles);
  f.LockDepth = 0;
  f.NoFollow = noFollow;
  f.F.Name = ValidName(name) ? name : std::string();
  f.Mode = mode;
  if (!ValidName(name)) {
    IO_Error = kIoReadError;
    return false;
  }
  return true;
}

// Links and counts f after its descriptor was opened.
void Admit(LowFile& f) {
  --FileHandles;
  Link(f);
  ++OpenFiles;
  f.IsOpen = true;
}

}  // namespace

ssize_t LowFileIo::SystemWrite(int fd, const uint8_t* buf, size_t n, int64_t pos) {
  if (faultsArmed) [[unlikely]]
    return FaultyPwrite(fd, buf, n, static_cast<off_t>(pos));
  return pos < 0 ? ::write(fd, buf, n) : ::pwrite(fd, buf, n, static_cast<off_t>(pos));
}

ssize_t LowFileIo::SystemRead(int fd, uint8_t* buf, size_t n, int64_t pos) {
  if (faultsArmed) [[unlikely]]
    return FaultyPread(fd, buf, n, static_cast<off_t>(pos));
  return pos < 0 ? ::read(fd, buf, n) : ::pread(fd, buf, n, static_cast<off_t>(pos));
}

// ---------------------------------------------------------------------------

LowFile::~LowFile() {
  if (IsOpen || HasHandle) {
    int16_t saved = IO_Error;
    CloseLowFile(*this);
    IO_Error = saved;
  }
}

void StartLowFiles() {
  DosError = 0;
  int budget = static_cast<int>(TestHandles(50)) - static_cast<int>(kReservedHandles);
  if (budget < kMinFileHandleBudget) throw EFileHandles(kNotEnoughHandles);
  FileHandles = static_cast<int16_t>(budget - ringMembers);
}

void ResetLowFile(LowFile& f, const std::string& name, uint8_t mode) {
  if (!PrepareOpen(f, name, mode, false)) return;
  if (OpenHandle(f)) Admit(f);
}

void RewriteLowFile(LowFile& f, const std::string& name, uint8_t mode, TLowFileRights rights) {
  if (!PrepareOpen(f, name, mode, false)) return;
  int fd = CreateOrTruncate(name, static_cast<mode_t>(rights.PermissionBits()));
  if (fd < 0) {
    // Not created: opening whatever lies at the name would report a file
    // that was neither created nor emptied as success.
    IO_Error = RightsRefusal(errno) ? kIoCreateDenied : kIoReadError;
    return;
  }
  ::close(fd);
  if (OpenHandle(f)) Admit(f);
}

void CreateNewLowFile(LowFile& f, const std::string& name, uint8_t mode, TLowFileRights rights) {
  if (!PrepareOpen(f, name, mode, true)) return;
  mode_t perms = static_cast<mode_t>(rights.PermissionBits());
  // The creating descriptor stays the handle, so nothing can be swapped in
  // at the name between creating and opening.
  int fd = OpenRetry(name.c_str(), AccessFlags(mode) | O_CREAT | O_EXCL | O_NOFOLLOW, perms);
  if (fd < 0) {
    IO_Error = errno == EEXIST ? kIoFileExists
               : RightsRefusal(errno) ? kIoCreateDenied
                                      : kIoReadError;
    return;
  }
  if (::fchmod(fd, perms) != 0) {
    IO_Error = RightsRefusal(errno) ? kIoCreateDenied : kIoReadError;
    ::close(fd);
    ::unlink(name.c_str());
    return;
  }
  f.F.Handle = fd;
  f.F.Position = 0;
  f.HasHandle = true;
  IO_Error = 0;
  Admit(f);
}

void CloseLowFile(LowFile& f, bool /*keep*/) {
  if (f.IsOpen) {
    --OpenFiles;
    f.IsOpen = false;
  }
  if (f.HasHandle) {
    IO_Error = CloseHandle(f);
    // A pinned descriptor already stands outside the budget.
    if (f.PinCount == 0) ++FileHandles;
    Unlink(f);
  } else {
    IO_Error = 0;
  }
  f.PinCount = 0;
}

void EraseLowFile(LowFile& f) {
  CloseLowFile(f);
  if (::unlink(f.F.Name.c_str()) != 0)
    IO_Error = static_cast<int16_t>(errno);
  else
    IO_Error = 0;
}

void ReadNBytes(LowFile& f, int64_t pos, uint16_t len, void* buf, int32_t key) {
  DoLRU(f);
  if (IO_Error != 0 || !f.HasHandle || pos < 0) {
    CloseAfterFailure(f);
    IO_Error = kIoReadError;
    return;
  }
  ssize_t got = ReadUpTo(&f, f.F.Handle, static_cast<uint8_t*>(buf), len, static_cast<off_t>(pos));
  if (got != static_cast<ssize_t>(len)) {
    CloseAfterFailure(f);
    IO_Error = kIoReadError;
    return;
  }
  f.F.Position = pos + len;
  if (key != 0) Decrypt(buf, len, key);
  IO_Error = 0;
}

int32_t ReadUpToNBytes(LowFile& f, int64_t pos, uint16_t len, void* buf) {
  DoLRU(f);
  if (IO_Error != 0 || !f.HasHandle || pos < 0) {
    CloseAfterFailure(f);
    IO_Error = kIoReadError;
    return -1;
  }
  ssize_t got = ReadUpTo(&f, f.F.Handle, static_cast<uint8_t*>(buf), len, static_cast<off_t>(pos));
  if (got < 0) {
    CloseAfterFailure(f);
    IO_Error = kIoReadError;
    return -1;
  }
  f.F.Position = pos + got;
  IO_Error = 0;
  return static_cast<int32_t>(got);
}

void WriteNBytes(LowFile& f, int64_t pos, uint16_t len, const void* buf, int32_t key) {
  DoLRU(f);
  if (IO_Error != 0 || !f.HasHandle || pos < 0 || pos + len > kMaxLowFileSize) {
    CloseAfterFailure(f);
    IO_Error = kIoWriteError;
    return;
  }
  const uint8_t* data = static_cast<const uint8_t*>(buf);
  std::vector<uint8_t> copy;
  if (key != 0 && len > 0) {
    copy.assign(data, data + len);
    Encrypt(copy.data(), len, key);
    data = copy.data();
  }
  if (!WriteAll(&f, f.F.Handle, data, len, static_cast<off_t>(pos))) {
    CloseAfterFailure(f);
    IO_Error = kIoWriteError;
    return;
  }
  f.F.Position = pos + len;
  IO_Error = 0;
}

void TestNBytes(LowFile& f, int64_t pos, uint16_t len, const void* buf) {
  if (len > kTestNBytesMax) {
    IO_Error = kIoWriteError;
    return;
  }
  int64_t size = LowFileSize(f);
  if (pos >= 0 && pos + len <= size) {
    uint8_t stored[kTestNBytesMax];
    ReadNBytes(f, pos, len, stored, 0);
    if (IO_Error == 0 && std::memcmp(stored, buf, len) == 0) return;
  }
  WriteNBytes(f, pos, len, buf, 0);
}

int64_t LowFileSize(LowFile& f) {
  DoLRU(f);
  if (IO_Error != 0 || !f.HasHandle) return 0;
  struct stat st;
  if (::fstat(f.F.Handle, &st) != 0) {
    IO_Error = static_cast<int16_t>(errno);
    return 0;
  }
  IO_Error = 0;
  return static_cast<int64_t>(st.st_size);
}

int64_t LowFilePos(LowFile& f) {
  DoLRU(f);
  if (IO_Error != 0 || !f.HasHandle) return 0;
  return f.F.Position;
}

void Cut(LowFile& f, int64_t size) {
  DoLRU(f);
  if (IO_Error != 0 || !f.HasHandle) return;
  struct stat st;
  if (::fstat(f.F.Handle, &st) != 0) {
    IO_Error = static_cast<int16_t>(errno);
    return;
  }
  if (static_cast<int64_t>(st.st_size) <= size) {
    IO_Error = 0;
    return;
  }
  if (::ftruncate(f.F.Handle, static_cast<off_t>(size)) != 0) {
    IO_Error = static_cast<int16_t>(errno);
    return;
  }
  f.F.Position = size;
  IO_Error = 0;
}

void DoLRU(LowFile& f) {
  if (f.HasHandle) {
    IO_Error = 0;
    MoveToHead(f);
    return;
  }
  if (FileHandles <= 0) {
    LowFile* victim = EvictionCandidate();
    if (victim == nullptr) throw EFileHandles(kNoMoreHandles);
    Evict(*victim);
  }
  --FileHandles;
  if (OpenHandle(f))
    Link(f);
  else
    ++FileHandles;
}

void GetFreeHandles(uint16_t count) {
  IO_Error = 0;
  int32_t wanted = count == 0 ? 65536 : count;
  while (FileHandles < wanted) {
    LowFile* victim = EvictionCandidate();
    if (victim == nullptr) break;
    Evict(*victim);
  }
}

uint16_t FilesOpen() { return ringMembers; }

uint16_t TestHandles(uint16_t /*count*/) { return kTestHandlesAnswer; }

bool PinLowFile(LowFile& f) {
  DoLRU(f);
  if (IO_Error != 0 || !f.HasHandle) return false;
  // The first pin takes the descriptor out of the budget, so that descriptors
  // held for long-lived locks never crowd out ordinary I/O.
  if (f.PinCount++ == 0) ++FileHandles;
  return true;
}

void UnpinLowFile(LowFile& f) {
  if (f.PinCount == 0) return;
  if (--f.PinCount > 0) return;
  // Back under the budget: give up the least recently used descriptor when
  // the budget is exceeded now.
  --FileHandles;
  if (FileHandles < 0) {
    if (LowFile* victim = EvictionCandidate()) Evict(*victim);
  }
}

int LowFileHandle(LowFile& f) {
  DoLRU(f);
  if (IO_Error != 0 || !f.HasHandle) return -1;
  return f.F.Handle;
}

// ---------------------------------------------------------------------------

uint16_t CopyFile(const std::string& src, const std::string& dst) {
  if (!ValidName(src) || !ValidName(dst)) return ENAMETOOLONG;
  // The two descriptors come out of the budget for the duration. The copy
  // reports through its result and leaves IO_Error alone.
  int16_t savedIoError = IO_Error;
  GetFreeHandles(2);
  IO_Error = savedIoError;
  if (FileHandles < 2) return EMFILE;
  FileHandles -= 2;

  uint16_t result = 0;
  int in = OpenRetry(src.c_str(), O_RDONLY);
  int out = -1;
  struct stat srcStat {};
  if (in < 0) {
    result = static_cast<uint16_t>(errno);
  } else if (::fstat(in, &srcStat) != 0) {
    result = static_cast<uint16_t>(errno);
  } else {
    const mode_t perms = static_cast<mode_t>(kTableFileRights.PermissionBits());
    out = OpenRetry(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, perms);
    bool same = false;
    if (out >= 0) {
      if (::fchmod(out, perms) != 0) result = static_cast<uint16_t>(errno);
    } else if (errno == EEXIST) {
      out = OpenRetry(dst.c_str(), O_WRONLY);
      struct stat dstStat {};
      if (out < 0 || ::fstat(out, &dstStat) != 0) {
        result = static_cast<uint16_t>(errno);
      } else if (dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino) {
        same = true;  // truncating would destroy the source
      } else if (::ftruncate(out, 0) != 0) {
        result = static_cast<uint16_t>(errno);
      }
    } else {
      result = static_cast<uint16_t>(errno);
    }
    if (result == 0 && !same) {
      std::vector<uint8_t> chunk(kCopyFileChunk);
      for (;;) {
        ssize_t got = ReadUpTo(nullptr, in, chunk.data(), chunk.size(), -1);
        if (got < 0) {
          result = static_cast<uint16_t>(errno);
          break;
        }
        if (got > 0 && !WriteAll(nullptr, out, chunk.data(), static_cast<size_t>(got), -1)) {
          result = static_cast<uint16_t>(errno);
          break;
        }
        if (static_cast<size_t>(got) < chunk.size()) break;
      }
      if (result == 0) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = srcStat.st_mtim;
        ::futimens(out, times);
      }
    }
  }
  if (out >= 0 && ::close(out) != 0 && errno != EINTR && result == 0)
    result = static_cast<uint16_t>(errno);
  if (in >= 0) ::close(in);
  FileHandles += 2;
  return result;
}

uint16_t RenameFile(const std::string& src, const std::string& dst) {
  if (!ValidName(src) || !ValidName(dst)) return ENAMETOOLONG;
  if (src.empty() || dst.empty()) return ENOENT;
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return static_cast<uint16_t>(errno);
  // A file system without the no-replace flag: a hard link fails on an
  // existing name instead of replacing it.
  if (::link(src.c_str(), dst.c_str()) != 0) return static_cast<uint16_t>(errno);
  if (::unlink(src.c_str()) != 0) {
    const int err = errno;
    ::unlink(dst.c_str());
    return static_cast<uint16_t>(err);
  }
  return 0;
}

TextFileVar::~TextFileVar() {
  if (Handle != nullptr) std::fclose(Handle);
}

bool TextAssign(TextFileVar& t, const std::string& name) {
  if (!ValidName(name)) {
    t.Name.clear();
    return false;
  }
  t.Name = name;
  return true;
}

void GetFAttr(const LowFile& /*f*/, uint16_t& attr) {
  attr = 0;
  DosError = 0;
}

void SetFAttr(const LowFile& /*f*/, uint16_t /*attr*/) { DosError = 0; }

// ---------------------------------------------------------------------------

void Encrypt(void* buf, uint16_t len, int32_t key) {
  if (len == 0) return;
  uint8_t* b = static_cast<uint8_t*>(buf);
  EncryptPass(b, len, key, kCipherPasses[0], false);
  EncryptPass(b, len, key, kCipherPasses[1], true);
  EncryptPass(b, len, key, kCipherPasses[2], false);
}

void Decrypt(void* buf, uint16_t len, int32_t key) {
  if (len == 0) return;
  uint8_t* b = static_cast<uint8_t*>(buf);
  DecryptPass(b, len, key, kCipherPasses[2], false);
  DecryptPass(b, len, key, kCipherPasses[1], true);
  DecryptPass(b, len, key, kCipherPasses[0], false);
}

// ---------------------------------------------------------------------------

void SetLowFileFaults(const TLowFileFaults& plan) {
  faults = plan;
  faultReads = 0;
  faultWrites = 0;
  faultsArmed = true;
}

void ClearLowFileFaults() {
  faultsArmed = false;
  faults = TLowFileFaults{};
  faultReads = 0;
  faultWrites = 0;
}

}  // namespace vdb
