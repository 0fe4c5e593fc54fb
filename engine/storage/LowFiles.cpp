#include "engine/storage/LowFiles.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vdb {

int16_t FileHandles = 0;
int16_t OpenFiles = 0;
int16_t IO_Error = 0;
int32_t DosError = 0;

namespace {
LowFile* RingHead = nullptr;  // most recently used ring member; nullptr: none
}  // namespace

const LowFile* MostRecentFile() { return RingHead; }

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

LowFileIo* defaultIo = nullptr;  // the LowFileIo of LowFiles without their own
FailedTransfer lastFailed;       // see LastFailedTransfer
transfer_detail::CallState calls;  // see transfer_detail::State

// Counts a read, write or open of f's file that failed with err.
[[gnu::cold]] void NoteFailed(TransferKind kind, int err, const LowFile& f) {
  ++calls.Failed;
  lastFailed.Kind = kind;
  lastFailed.Errno = err;
  lastFailed.File = f.F.Name;
  lastFailed.WriteRefused = false;
}

// The process-wide plan of injected failures, as a LowFileIo.
class FaultPlanIo final : public LowFileIo {
 public:
  void Arm(const TLowFileFaults& plan) {
    plan_ = plan;
    reads_ = 0;
    writes_ = 0;
    opens_ = 0;
  }

  int Open(LowFile& f, int flags) override {
    if (plan_.FailOpenAt != 0 && ++opens_ == plan_.FailOpenAt) {
      errno = EIO;
      return -1;
    }
    return SystemOpen(f.F.Name.c_str(), flags);
  }

  ssize_t Write(LowFile&, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    ++writes_;
    if (plan_.FailWriteAt != 0 && writes_ == plan_.FailWriteAt) {
      errno = plan_.WriteErrno;
      return -1;
    }
    if (plan_.DiskFullAfter == 0) {
      errno = ENOSPC;
      return -1;
    }
    if (plan_.DiskFullAfter > 0 && static_cast<int64_t>(n) > plan_.DiskFullAfter)
      n = static_cast<size_t>(plan_.DiskFullAfter);
    if (plan_.ShortWriteAt != 0 && writes_ == plan_.ShortWriteAt && n > 1) n /= 2;
    ssize_t done = SystemWrite(fd, buf, n, pos);
    if (done > 0 && plan_.DiskFullAfter > 0) plan_.DiskFullAfter -= done;
    return done;
  }

  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    ++reads_;
    if (plan_.FailReadAt != 0 && reads_ == plan_.FailReadAt) {
      errno = plan_.ReadErrno;
      return -1;
    }
    if (plan_.ShortReadAt != 0 && reads_ == plan_.ShortReadAt && n > 1) n /= 2;
    return SystemRead(fd, buf, n, pos);
  }

 private:
  TLowFileFaults plan_;
  uint32_t reads_ = 0;
  uint32_t writes_ = 0;
  uint32_t opens_ = 0;
};

FaultPlanIo faultPlan;

// Gives up f's mapped head, if any.
void Unmap(LowFile& f);

// True when n bytes at pos lie inside the bytes of f's head that the file
// holds.
bool InsideHead(const LowFile& f, int64_t pos, size_t n) {
  return f.Head != nullptr && pos >= 0 && n <= f.HeadValid &&
         static_cast<size_t>(pos) <= f.HeadValid - n;
}

// Copies into and out of mapped heads. The bytes a head covers are the ones
// the file held when they were last looked at; a file cut under its mapping
// since (by another program, or damage) turns a copy from or to a page past
// its new end into SIGBUS. While a copy runs, the layer's SIGBUS handler
// knows its file: a fault inside that file's head puts a page of zeros in
// place of the missing one and notes the cut, the copy runs to its end on
// those zeros and is then thrown away, the head is given up (its pages are
// no longer the file's), and the caller reads or writes the file plainly,
// getting the answer that a file without a mapping gives. The guard costs
// two stores and a load of the thread's own variables, no system call. A
// SIGBUS elsewhere goes to the handler the program has for it.
//
// The handler stays the process's from its installation on: the engine's
// own sigaction and signal (below) take a program's later SIGBUS handler as
// the one the engine passes foreign faults to, instead of letting it take
// the engine's place, where it would receive the faults of the engine's
// copies (and end the process on a file cut under a head).
thread_local LowFile* copyingHead = nullptr;  // the file whose head a copy uses
thread_local bool headCut = false;            // that copy found its file cut
// The program's SIGBUS handler: the one before the engine's, or the last
// the program installed since.
struct sigaction priorBusAction;
uintptr_t pageBytes = 4096;
std::atomic<bool> busGuardInstalled = false;

using SigactionCall = int (*)(int, const struct sigaction*, struct sigaction*);
using SignalCall = sighandler_t (*)(int, sighandler_t);

// The C library's sigaction and signal, looked up before the engine's
// handler is installed (a signal handler must not look anything up).
SigactionCall systemSigaction = nullptr;
SignalCall systemSignal = nullptr;

void FindSystemSignalCalls() {
  if (systemSigaction == nullptr)
    systemSigaction = reinterpret_cast<SigactionCall>(::dlsym(RTLD_NEXT, "sigaction"));
  if (systemSignal == nullptr)
    systemSignal = reinterpret_cast<SignalCall>(::dlsym(RTLD_NEXT, "signal"));
}

int SystemSigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  if (systemSigaction != nullptr) return systemSigaction(sig, act, old);
  return static_cast<int>(::syscall(SYS_rt_sigaction, sig, act, old, sizeof(sigset_t)));
}

void OnBusSignal(int sig, siginfo_t* info, void* context) {
  const LowFile* f = copyingHead;
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  const auto head = reinterpret_cast<uintptr_t>(f != nullptr ? f->Head : nullptr);
  if (head != 0 && at >= head && at < head + f->HeadLength) {
    const uintptr_t page = at & ~(pageBytes - 1);
    // The system call itself: the handler calls nothing that another layer
    // (a sanitizer) might have wrapped.
    const long zeros = ::syscall(SYS_mmap, page, pageBytes, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (static_cast<uintptr_t>(zeros) == page) {
      headCut = true;
      return;
    }
  }
  if (priorBusAction.sa_handler == SIG_DFL || priorBusAction.sa_handler == SIG_IGN) {
    // The faulting access runs again and ends the process as it would have.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    SystemSigaction(SIGBUS, &fallback, nullptr);
  } else if ((priorBusAction.sa_flags & SA_SIGINFO) != 0) {
    priorBusAction.sa_sigaction(sig, info, context);
  } else {
    priorBusAction.sa_handler(sig);
  }
}

// Installs the handler once, when the first head is mapped.
void GuardMappedCopies() {
  if (busGuardInstalled.load(std::memory_order_acquire)) return;
  if (const long page = ::sysconf(_SC_PAGESIZE); page > 0) pageBytes = static_cast<uintptr_t>(page);
  FindSystemSignalCalls();
  struct sigaction action {};
  action.sa_sigaction = OnBusSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  if (SystemSigaction(SIGBUS, &action, &priorBusAction) == 0)
    busGuardInstalled.store(true, std::memory_order_release);
}

// Copies n bytes from `from` to `to`, one of them lying in f's head: false
// when the file no longer covers them (what was copied is then undefined,
// and f has no head any more).
bool CopyMapped(LowFile& f, void* to, const void* from, size_t n) {
  copyingHead = &f;
  // The fences keep the copy between the stores and the look at the cut,
  // and keep the compiler from serving it from reads made before: each call
  // reads the page again.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copyingHead = nullptr;
  if (!headCut) [[likely]]
    return true;
  headCut = false;
  Unmap(f);
  return false;
}

// One write system call of f, or a copy into its writable head (see
// MapWritableHead).
ssize_t SysWrite(LowFile& f, int fd, const uint8_t* buf, size_t n, off_t pos) {
  LowFileIo* io = f.Io != nullptr ? f.Io : defaultIo;
  if (io != nullptr) [[unlikely]]
    return io->Write(f, fd, buf, n, pos);
  if (f.HeadWritable && InsideHead(f, pos, n)) {
    if (CopyMapped(f, f.Head + pos, buf, n)) [[likely]]
      return static_cast<ssize_t>(n);
    // The file was cut under the head: the write goes to the file.
  }
  const ssize_t done = LowFileIo::SystemWrite(fd, buf, n, pos);
  // A write that reaches the file from within the head (after a cut)
  // gives the file those bytes again.
  if (done > 0 && f.Head != nullptr && pos >= 0 && static_cast<size_t>(pos) <= f.HeadValid)
    f.HeadValid = std::max(f.HeadValid,
                           std::min(f.HeadLength, static_cast<size_t>(pos) + static_cast<size_t>(done)));
  return done;
}

// One read system call of f.
ssize_t SysRead(LowFile& f, int fd, uint8_t* buf, size_t n, off_t pos) {
  LowFileIo* io = f.Io != nullptr ? f.Io : defaultIo;
  if (io != nullptr) [[unlikely]]
    return io->Read(f, fd, buf, n, pos);
  return LowFileIo::SystemRead(fd, buf, n, pos);
}

IoStatus Truncate(LowFile& f, int64_t size, bool longer);

// Empties f's EmptyFirst before f changes; false when that fails, and f must
// then stay as it is.
bool EmptyFirstDone(LowFile& f) {
  if (f.EmptyFirst == nullptr) return true;
  if (!Truncate(*f.EmptyFirst, 0, true).Ok()) return false;
  f.EmptyFirst = nullptr;
  return true;
}

// Writes all n bytes, continuing after short writes. pos < 0: sequential.
// False on failure (errno set; a write that makes no progress is ENOSPC).
bool WriteAll(LowFile& f, int fd, const uint8_t* buf, size_t n, off_t pos) {
  if (!EmptyFirstDone(f)) {
    errno = EIO;
    return false;
  }
  while (n > 0) {
    ssize_t done = SysWrite(f, fd, buf, n, pos);
    if (done < 0) {
      if (errno == EINTR) continue;
      NoteFailed(TransferKind::kWrite, errno, f);
      return false;
    }
    if (done == 0) {
      errno = ENOSPC;
      NoteFailed(TransferKind::kWrite, errno, f);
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
ssize_t ReadUpTo(LowFile& f, int fd, uint8_t* buf, size_t n, off_t pos) {
  size_t total = 0;
  while (total < n) {
    ssize_t done = SysRead(f, fd, buf + total, n - total, pos < 0 ? pos : pos + static_cast<off_t>(total));
    if (done < 0) {
      if (errno == EINTR) continue;
      NoteFailed(TransferKind::kRead, errno, f);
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

// Closes f's descriptor; the close's errno (0 on success).
IoStatus CloseHandle(LowFile& f) {
  int rc = ::close(f.F.Handle);
  f.F.Handle = -1;
  f.HasHandle = false;
  // A close interrupted by a signal has still released the descriptor.
  if (rc != 0 && errno != EINTR) return IoStatus(static_cast<int16_t>(errno));
  return IoStatus();
}

// Takes f's descriptor back into the budget; f stays logically open. The
// close's outcome.
IoStatus Evict(LowFile& victim) {
  IoStatus closed = CloseHandle(victim);
  Unlink(victim);
  ++FileHandles;
  return closed;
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
// or count. 0, 8 for lack of rights, 2 otherwise.
IoStatus OpenHandle(LowFile& f) {
  int fd = -1;
  IoStatus result(kIoReadError);
  if (ValidName(f.F.Name)) {
    // Without O_NONBLOCK the open of a fifo for reading waits for a writer,
    // for ever where none comes. A file that is not a regular one (a pipe,
    // a device) is read and written blocking, as it is asked for.
    int flags = AccessFlags(f.Mode) | (f.NoFollow ? O_NOFOLLOW : 0) | O_NONBLOCK;
    LowFileIo* io = f.Io != nullptr ? f.Io : defaultIo;
    fd = io != nullptr ? io->Open(f, flags) : OpenRetry(f.F.Name.c_str(), flags);
    if (fd >= 0) {
      result = IoStatus();
      struct stat st {};
      if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
      }
    } else {
      const int err = errno;
      // Only a missing file is no failure of the device.
      if (err != ENOENT) NoteFailed(TransferKind::kOpen, err, f);
      if (RightsRefusal(err)) {
        result = IoStatus(kIoOpenDenied);
        // Which access was refused, for the message: asked (not opened),
        // so that no descriptor of the file is closed (a close would give
        // up the process's record locks on it).
        lastFailed.WriteRefused =
            (flags & O_ACCMODE) != O_RDONLY &&
            ::faccessat(AT_FDCWD, f.F.Name.c_str(), R_OK, AT_EACCESS) == 0;
      }
      errno = err;
    }
  }
  f.F.Handle = fd;
  f.F.Position = 0;
  f.HasHandle = fd >= 0;
  return result;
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
      CreationWatch::NoteCreated(name, fd);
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
// (closing it would drop the byte-range locks held on it). The failure that
// led here is what the caller reports, not the close's outcome.
void CloseAfterFailure(LowFile& f) {
  if (f.PinCount == 0) (void)CloseFile(f);
}

// Held runs at most this far apart go to the file in one write, the bytes
// between them read from the file first (a read and a write cost less than
// a write per run); one such write spans at most kJoinSpan bytes, so that
// one small buffer serves every span of a call (a large one costs a page
// fault per page on each call). A run of kJoinSpan bytes or more is thus
// written on its own: a write of its own costs little beside its bytes, and
// joining would copy them.
constexpr int64_t kJoinGap = 8 << 10;
constexpr int64_t kJoinSpan = 64 << 10;

static_assert(kJoinSpan <= static_cast<int64_t>(HeldRuns::kChunkBytes));

// Writes the runs of held to f's descriptor in offset order; false when a
// write failed. Spans are joined in held's scratch memory (touched before,
// unlike a buffer of its own on each call).
bool WriteRuns(LowFile& f, HeldRuns& held) {
  const HeldRuns::Runs& runs = held.All();
  const int fd = f.F.Handle;
  // Filled by the read below: only what lies past the file's end is zeroed.
  uint8_t* span = nullptr;
  for (auto it = runs.begin(); it != runs.end();) {
    const int64_t start = it->first;
    int64_t stop = HeldRuns::RunEnd(*it);
    auto last = std::next(it);
    size_t covered = it->size;  // held bytes in the span
    for (; last != runs.end() && last->first - stop <= kJoinGap &&
           HeldRuns::RunEnd(*last) - start <= kJoinSpan;
         ++last) {
      stop = HeldRuns::RunEnd(*last);
      covered += last->size;
    }
    if (std::next(it) != last) {
      const size_t size = static_cast<size_t>(stop - start);
      if (span == nullptr) span = held.Scratch();
      // The file's bytes between the runs go back as they are (zeros where
      // the file ends, as a write beyond its end leaves them); runs that
      // touch leave nothing between them to read. A failed read writes the
      // runs one by one instead.
      bool filled = covered == size;
      if (!filled) {
        const ssize_t got = ReadUpTo(f, fd, span, size, static_cast<off_t>(start));
        filled = got >= 0;
        if (filled) std::memset(span + got, 0, size - static_cast<size_t>(got));
      }
      if (filled) {
        for (auto r = it; r != last; ++r)
          std::memcpy(span + (r->first - start), r->data, r->size);
        if (!WriteAll(f, fd, span, size, static_cast<off_t>(start))) return false;
        it = last;
        continue;
      }
    }
    for (; it != last; ++it)
      if (!WriteAll(f, fd, it->data, it->size, static_cast<off_t>(it->first)))
        return false;
  }
  return true;
}

// Passes what f gathered to the file, after what its WriteFirst gathered;
// the gathered bytes are given up either way (a failed write is the
// caller's error, and nothing of f is written when WriteFirst's failed).
IoStatus WriteGathered(LowFile& f) {
  if (f.Gathered.Empty()) return IoStatus();
  HeldRuns held;
  f.Gathered.MoveTo(held);
  bool written = f.WriteFirst == nullptr || f.WriteFirst == &f || WriteGathered(*f.WriteFirst).Ok();
  written = written && AcquireHandle(f).Ok() && f.HasHandle && WriteRuns(f, held);
  const int64_t end = held.End();
  // The next bytes fill the memory these used; once the gathering ended,
  // as much as the next run of writes is likely to fill stays.
  f.Gathered.ReuseMemoryOf(held);
  if (!f.Gathers) f.Gathered.Drop(kGatherBytes);
  if (!written) {
    f.GatherFailed = true;
    CloseAfterFailure(f);
    return IoStatus(kIoWriteError);
  }
  f.F.Position = end;
  return IoStatus();
}

// A read of len bytes at pos that the held bytes of f complete, after the
// file gave got of them (-1: the file was not read).
bool HeldCompletes(const LowFile& f, int64_t pos, int64_t got, int64_t len) {
  return got >= 0 && !f.Gathered.Empty() && f.Gathered.HeldFrom(pos + got) >= pos + len;
}

// Common start of the three ways of opening: closes a still-open f, frees one
// handle of the budget and describes the file to open (an invalid name
// leaves the name empty). Not Ok: stop with that outcome.
IoStatus PrepareOpen(LowFile& f, const std::string& name, uint8_t mode, bool noFollow) {
  if (f.IsOpen || f.HasHandle) (void)CloseFile(f);
  if (IoStatus freed = FreeHandles(1); !freed.Ok()) return freed;
  if (FileHandles <= 0) throw EFileHandles(kNoMoreHandles);
  f.LockDepth = 0;
  f.NoFollow = noFollow;
  f.F.Name = ValidName(name) ? name : std::string();
  f.Mode = mode;
  if (!ValidName(name)) return IoStatus(kIoReadError);
  return IoStatus();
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
  return pos < 0 ? ::write(fd, buf, n) : ::pwrite(fd, buf, n, static_cast<off_t>(pos));
}

int LowFileIo::SystemOpen(const char* path, int flags) { return OpenRetry(path, flags); }

int LowFileIo::Open(LowFile& f, int flags) { return SystemOpen(f.F.Name.c_str(), flags); }

ssize_t LowFileIo::SystemRead(int fd, uint8_t* buf, size_t n, int64_t pos) {
  return pos < 0 ? ::read(fd, buf, n) : ::pread(fd, buf, n, static_cast<off_t>(pos));
}

int LowFileIo::SystemChangeName(NameChange op, const char* from, const char* to) {
  switch (op) {
    case NameChange::Rename: return ::rename(from, to);
    case NameChange::Link: return ::link(from, to);
    case NameChange::Unlink: return ::unlink(from);
    case NameChange::MakeDir: return ::mkdir(from, 0700);
    case NameChange::RemoveDir: return ::rmdir(from);
  }
  errno = EINVAL;
  return -1;
}

// ---------------------------------------------------------------------------

LowFile::~LowFile() {
  if (IsOpen || HasHandle) (void)CloseFile(*this);
}

void StartLowFiles() {
  DosError = 0;
  int budget = static_cast<int>(TestHandles(50)) - static_cast<int>(kReservedHandles);
  if (budget < kMinFileHandleBudget) throw EFileHandles(kNotEnoughHandles);
  FileHandles = static_cast<int16_t>(budget - ringMembers);
}

// ---------------------------------------------------------------------------
// Operations with explicit results.

IoStatus OpenExisting(LowFile& f, const std::string& name, uint8_t mode) {
  if (IoStatus ready = PrepareOpen(f, name, mode, false); !ready.Ok()) return ready;
  IoStatus opened = OpenHandle(f);
  if (opened.Ok()) Admit(f);
  return opened;
}

IoStatus CreateTruncated(LowFile& f, const std::string& name, uint8_t mode,
                         TLowFileRights rights) {
  if (IoStatus ready = PrepareOpen(f, name, mode, false); !ready.Ok()) return ready;
  int fd = CreateOrTruncate(name, static_cast<mode_t>(rights.PermissionBits()));
  if (fd < 0) {
    // Not created: opening whatever lies at the name would report a file
    // that was neither created nor emptied as success.
    return IoStatus(RightsRefusal(errno) ? kIoCreateDenied : kIoReadError);
  }
  ::close(fd);
  IoStatus opened = OpenHandle(f);
  if (opened.Ok()) Admit(f);
  return opened;
}

IoStatus CreateExclusive(LowFile& f, const std::string& name, uint8_t mode,
                         TLowFileRights rights) {
  if (IoStatus ready = PrepareOpen(f, name, mode, true); !ready.Ok()) return ready;
  mode_t perms = static_cast<mode_t>(rights.PermissionBits());
  // The creating descriptor stays the handle, so nothing can be swapped in
  // at the name between creating and opening.
  int fd = OpenRetry(name.c_str(), AccessFlags(mode) | O_CREAT | O_EXCL | O_NOFOLLOW, perms);
  if (fd < 0) {
    return IoStatus(errno == EEXIST        ? kIoFileExists
                    : RightsRefusal(errno) ? kIoCreateDenied
                                           : kIoReadError);
  }
  if (::fchmod(fd, perms) != 0) {
    IoStatus refused(RightsRefusal(errno) ? kIoCreateDenied : kIoReadError);
    ::close(fd);
    ::unlink(name.c_str());
    return refused;
  }
  CreationWatch::NoteCreated(name, fd);
  f.F.Handle = fd;
  f.F.Position = 0;
  f.HasHandle = true;
  Admit(f);
  return IoStatus();
}

IoStatus CloseFile(LowFile& f) {
  Unmap(f);
  f.HeadRefused = false;
  const IoStatus gathered = WriteGathered(f);
  f.Gathers = false;
  f.Gathered.Clear();
  if (f.IsOpen) {
    --OpenFiles;
    f.IsOpen = false;
  }
  IoStatus closed;
  if (f.HasHandle) {
    closed = CloseHandle(f);
    // A pinned descriptor already stands outside the budget.
    if (f.PinCount == 0) ++FileHandles;
    Unlink(f);
  }
  f.PinCount = 0;
  return gathered.Ok() ? closed : gathered;
}

IoStatus EraseFile(LowFile& f) {
  (void)CloseFile(f);
  if (::unlink(f.F.Name.c_str()) != 0) return IoStatus(static_cast<int16_t>(errno));
  return IoStatus();
}

IoStatus ReadAt(LowFile& f, int64_t pos, uint16_t len, void* buf, int32_t key) {
  uint8_t* out = static_cast<uint8_t*>(buf);
  // Held bytes are read from memory; a read they cover whole asks nothing
  // of the file.
  if (pos >= 0 && HeldCompletes(f, pos, 0, len)) {
    f.Gathered.Overlay(pos, len, out);
  } else {
    IoStatus ready = AcquireHandle(f);
    if (!ready.Ok() || !f.HasHandle || pos < 0) {
      CloseAfterFailure(f);
      return IoStatus(kIoReadError);
    }
    ssize_t got = ReadUpTo(f, f.F.Handle, out, len, static_cast<off_t>(pos));
    if (got != static_cast<ssize_t>(len) && !HeldCompletes(f, pos, got, len)) {
      CloseAfterFailure(f);
      return IoStatus(kIoReadError);
    }
    f.Gathered.Overlay(pos, len, out);
  }
  f.F.Position = pos + len;
  if (key != 0) Decrypt(buf, len, key);
  return IoStatus();
}

IoStatus ReadUpToAt(LowFile& f, int64_t pos, uint16_t len, void* buf, int32_t& got) {
  got = -1;
  uint8_t* out = static_cast<uint8_t*>(buf);
  IoStatus ready = AcquireHandle(f);
  if (!ready.Ok() || !f.HasHandle || pos < 0) {
    CloseAfterFailure(f);
    return IoStatus(kIoReadError);
  }
  ssize_t done = ReadUpTo(f, f.F.Handle, out, len, static_cast<off_t>(pos));
  if (done < 0) {
    CloseAfterFailure(f);
    return IoStatus(kIoReadError);
  }
  // Held bytes right after the file's end count as read.
  if (!f.Gathered.Empty()) {
    done = std::min<ssize_t>(len, std::max<ssize_t>(done, f.Gathered.HeldFrom(pos + done) - pos));
    f.Gathered.Overlay(pos, static_cast<size_t>(done), out);
  }
  f.F.Position = pos + done;
  got = static_cast<int32_t>(done);
  return IoStatus();
}

namespace {

// A write of len bytes at pos that f holds back instead of writing it.
bool GathersWrite(const LowFile& f, int64_t pos, uint16_t len) {
  return f.Gathers && f.IsOpen && pos >= f.GatherFrom && pos + len <= kMaxLowFileSize && len > 0;
}

// WriteAt of a write that goes to the file now (after or past the held
// bytes). Kept out of WriteAt, whose held writes (a transaction's every
// record) then pay for none of its set-up.
[[gnu::noinline]] IoStatus WriteThrough(LowFile& f, int64_t pos, uint16_t len,
                                        const uint8_t* data, int32_t key) {
  // A write below every held byte goes past them; any other, after them.
  const bool below = f.Gathers && pos >= 0 && pos + len <= f.GatherFrom;
  if (!below) {
    if (IoStatus written = WriteGathered(f); !written.Ok()) return written;
  }
  IoStatus ready = AcquireHandle(f);
  if (!ready.Ok() || !f.HasHandle || pos < 0 || pos + len > kMaxLowFileSize) {
    CloseAfterFailure(f);
    return IoStatus(kIoWriteError);
  }
  std::vector<uint8_t> copy;
  if (key != 0 && len > 0) {
    copy.assign(data, data + len);
    Encrypt(copy.data(), len, key);
    data = copy.data();
  }
  if (!WriteAll(f, f.F.Handle, data, len, static_cast<off_t>(pos))) {
    CloseAfterFailure(f);
    return IoStatus(kIoWriteError);
  }
  f.F.Position = pos + len;
  return IoStatus();
}

}  // namespace

IoStatus WriteAt(LowFile& f, int64_t pos, uint16_t len, const void* buf, int32_t key) {
  const uint8_t* data = static_cast<const uint8_t*>(buf);
  if (!GathersWrite(f, pos, len)) return WriteThrough(f, pos, len, data, key);
  uint8_t* placed = f.Gathered.Put(pos, data, len);
  if (key != 0) Encrypt(placed, len, key);
  return GatherPlaceFilled(f);
}

uint8_t* GatherPlace(LowFile& f, int64_t pos, uint16_t len) {
  return GathersWrite(f, pos, len) ? f.Gathered.Claim(pos, len) : nullptr;
}

IoStatus GatherPlaceFilled(LowFile& f) {
  if (f.Gathered.Cost() > kGatherBytes) return WriteGathered(f);
  return IoStatus();
}

IoStatus WriteIfChanged(LowFile& f, int64_t pos, uint16_t len, const void* buf) {
  if (len > kTestNBytesMax) return IoStatus(kIoWriteError);
  int64_t size = 0;
  (void)SizeOfFile(f, size);  // an unknown size means: write
  if (pos >= 0 && pos + len <= size) {
    uint8_t stored[kTestNBytesMax];
    // The comparison only spares the write: a read of it that fails is no
    // failure of the caller's, whose write follows and is the answer.
    const uint64_t failedBefore = calls.Failed;
    FailedTransfer lastBefore;  // all zero before the first failure
    if (failedBefore != 0) [[unlikely]]
      lastBefore = lastFailed;
    const IoStatus read = ReadAt(f, pos, len, stored, 0);
    if (read.Ok() && std::memcmp(stored, buf, len) == 0) return IoStatus();
    if (!read.Ok()) {
      calls.Failed = failedBefore;
      lastFailed = lastBefore;
    }
  }
  return WriteAt(f, pos, len, buf, 0);
}

IoStatus SizeOfFile(LowFile& f, int64_t& size) {
  size = 0;
  IoStatus ready = AcquireHandle(f);
  if (!ready.Ok() || !f.HasHandle) return ready;
  struct stat st;
  if (::fstat(f.F.Handle, &st) != 0) return IoStatus(static_cast<int16_t>(errno));
  // Held bytes beyond the file's end make it longer.
  size = std::max(static_cast<int64_t>(st.st_size), f.Gathered.End());
  return IoStatus();
}

namespace {

// TruncateFile, and ShortenFile when `longer` (the caller knows the file
// holds at least size bytes, so its size is not looked at).
IoStatus Truncate(LowFile& f, int64_t size, bool longer) {
  f.Gathered.Trim(std::max<int64_t>(size, 0));
  IoStatus ready = AcquireHandle(f);
  if (!ready.Ok() || !f.HasHandle) return ready;
  // Emptying a file needs no look at its size first.
  struct stat st;
  const bool look = size > 0 && !longer;
  if (look && ::fstat(f.F.Handle, &st) != 0) return IoStatus(static_cast<int16_t>(errno));
  if (look && static_cast<int64_t>(st.st_size) <= size) return IoStatus();
  if (!EmptyFirstDone(f)) return IoStatus(kIoWriteError);
  if (::ftruncate(f.F.Handle, static_cast<off_t>(size)) != 0)
    return IoStatus(static_cast<int16_t>(errno));
  f.F.Position = size;
  f.HeadValid = std::min(f.HeadValid, static_cast<size_t>(std::max<int64_t>(size, 0)));
  return IoStatus();
}

}  // namespace

IoStatus TruncateFile(LowFile& f, int64_t size) { return Truncate(f, size, false); }
IoStatus ShortenFile(LowFile& f, int64_t size) { return Truncate(f, size, true); }

void GatherWrites(LowFile& f, int64_t from) {
  f.GatherFrom = from;
  f.Gathers = true;
  f.GatherFailed = false;
}

IoStatus WriteGatheredNow(LowFile& f) { return WriteGathered(f); }

void DropGathered(LowFile& f) {
  f.Gathers = false;
  f.GatherFailed = false;
  f.Gathered.Drop(kGatherBytes);
}

IoStatus EndGathering(LowFile& f) {
  f.Gathers = false;
  const IoStatus written = WriteGathered(f);
  const bool failed = f.GatherFailed;
  f.GatherFailed = false;
  return failed ? IoStatus(kIoWriteError) : written;
}

namespace {

// AcquireHandle for an f that holds no descriptor: out of line, so that the
// usual case (f holds one) stays small enough to be inlined into every read
// and write.
[[gnu::noinline]] IoStatus OpenHandleTakingOne(LowFile& f) {
  if (FileHandles <= 0) {
    LowFile* victim = EvictionCandidate();
    if (victim == nullptr) throw EFileHandles(kNoMoreHandles);
    (void)Evict(*victim);  // the victim's close does not concern f
  }
  --FileHandles;
  IoStatus opened = OpenHandle(f);
  if (opened.Ok())
    Link(f);
  else
    ++FileHandles;
  return opened;
}

}  // namespace

IoStatus AcquireHandle(LowFile& f) {
  if (f.HasHandle) [[likely]] {
    MoveToHead(f);
    return IoStatus();
  }
  return OpenHandleTakingOne(f);
}

IoStatus FreeHandles(uint16_t count) {
  IoStatus lastClose;
  int32_t wanted = count == 0 ? 65536 : count;
  while (FileHandles < wanted) {
    LowFile* victim = EvictionCandidate();
    if (victim == nullptr) break;
    lastClose = Evict(*victim);
  }
  return lastClose;
}

// ---------------------------------------------------------------------------
// The engine's routines: each stores its operation's outcome in IO_Error.

void ResetLowFile(LowFile& f, const std::string& name, uint8_t mode) {
  IO_Error = OpenExisting(f, name, mode).Code();
}

void RewriteLowFile(LowFile& f, const std::string& name, uint8_t mode, TLowFileRights rights) {
  IO_Error = CreateTruncated(f, name, mode, rights).Code();
}

void CreateNewLowFile(LowFile& f, const std::string& name, uint8_t mode, TLowFileRights rights) {
  IO_Error = CreateExclusive(f, name, mode, rights).Code();
}

bool NameTaken(const std::string& name) {
  struct stat st {};
  return ValidName(name) && ::lstat(name.c_str(), &st) == 0;
}

bool NameAbsent(const std::string& name) {
  struct stat st {};
  return !ValidName(name) || (::lstat(name.c_str(), &st) != 0 && errno == ENOENT);
}

FileIdentity IdentityOf(const std::string& name) {
  struct stat st {};
  FileIdentity id;
  if (!ValidName(name) || ::stat(name.c_str(), &st) != 0) return id;
  id.Known = true;
  id.Device = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

CreationWatch::CreationWatch(std::vector<TCreatedFile>& into)
    : into_(into), outer_(calls.Watch), frame_(calls.Current) {
  calls.Watch = this;
}

CreationWatch::~CreationWatch() { calls.Watch = outer_; }

void CreationWatch::NoteCreated(const std::string& name, int fd) {
  CreationWatch* w = calls.Watch;
  if (w == nullptr || w->frame_ != calls.Current) [[likely]]
    return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  w->into_.push_back(
      {name, FileIdentity{true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}});
}

void CloseLowFile(LowFile& f, bool /*keep*/) { IO_Error = CloseFile(f).Code(); }

void EraseLowFile(LowFile& f) { IO_Error = EraseFile(f).Code(); }

void ReadNBytes(LowFile& f, int64_t pos, uint16_t len, void* buf, int32_t key) {
  IO_Error = ReadAt(f, pos, len, buf, key).Code();
}

int32_t ReadUpToNBytes(LowFile& f, int64_t pos, uint16_t len, void* buf) {
  int32_t got = -1;
  IO_Error = ReadUpToAt(f, pos, len, buf, got).Code();
  return got;
}

void WriteNBytes(LowFile& f, int64_t pos, uint16_t len, const void* buf, int32_t key) {
  IO_Error = WriteAt(f, pos, len, buf, key).Code();
}

void TestNBytes(LowFile& f, int64_t pos, uint16_t len, const void* buf) {
  IO_Error = WriteIfChanged(f, pos, len, buf).Code();
}

int64_t LowFileSize(LowFile& f) {
  int64_t size = 0;
  IO_Error = SizeOfFile(f, size).Code();
  return size;
}

void Cut(LowFile& f, int64_t size) { IO_Error = TruncateFile(f, size).Code(); }

void GetFreeHandles(uint16_t count) { IO_Error = FreeHandles(count).Code(); }

uint16_t FilesOpen() { return ringMembers; }

uint16_t TestHandles(uint16_t /*count*/) { return kTestHandlesAnswer; }

namespace {

// Pins f when it holds or can get a descriptor; ready := the outcome of
// getting it.
bool Pin(LowFile& f, IoStatus& ready) {
  ready = AcquireHandle(f);
  if (!ready.Ok() || !f.HasHandle) return false;
  // The first pin takes the descriptor out of the budget, so that descriptors
  // held for long-lived locks never crowd out ordinary I/O.
  if (f.PinCount++ == 0) ++FileHandles;
  return true;
}

}  // namespace

IoStatus PinFile(LowFile& f) {
  IoStatus ready;
  if (Pin(f, ready)) return IoStatus();
  return ready.Ok() ? IoStatus(kIoReadError) : ready;
}

bool PinLowFile(LowFile& f) {
  IoStatus ready;
  const bool pinned = Pin(f, ready);
  IO_Error = ready.Code();
  return pinned;
}

void UnpinLowFile(LowFile& f) {
  if (f.PinCount == 0) return;
  if (--f.PinCount > 0) return;
  // Back under the budget: give up the least recently used descriptor when
  // the budget is exceeded now.
  --FileHandles;
  if (FileHandles < 0) {
    if (LowFile* victim = EvictionCandidate()) IO_Error = Evict(*victim).Code();
  }
}

int LowFileHandle(LowFile& f) {
  // Whoever works on the descriptor itself sees the file as written.
  IoStatus ready = WriteGathered(f);
  if (ready.Ok()) ready = AcquireHandle(f);
  IO_Error = ready.Code();
  if (!ready.Ok() || !f.HasHandle) return -1;
  return f.F.Handle;
}

// ---------------------------------------------------------------------------
// Mapped heads.

namespace {

// File systems whose mappings share the page cache with every process's
// reads and writes on this machine. A network file system is not among them:
// another machine's writes reach a mapping only when the client revalidates
// its cache, which a byte-range lock does and a look at mapped bytes does not.
bool LocalFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2FC12FC1ul:  // zfs
      return true;
    default:
      return false;
  }
}

// File systems on which overwriting bytes that a file holds needs no new
// space, so that a store into a writable mapping of them cannot fail for
// lack of it (which would raise a signal instead of failing a write). A
// copy-on-write file system is not among them, nor one stacked on another
// whose kind is not known here.
bool OverwritesInPlace(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Maps f's first n bytes with prot: the mapping, nullptr when f is not
// open, shorter than n, not on a file system that `suits`, or the mapping
// is refused.
uint8_t* MapFirstBytes(LowFile& f, size_t n, int prot, bool (*suits)(int)) {
  if (n == 0 || n > 4096 || !f.IsOpen) return nullptr;
  IoStatus ready = AcquireHandle(f);
  if (!ready.Ok() || !f.HasHandle) return nullptr;
  const int fd = f.F.Handle;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(n) || !suits(fd)) return nullptr;
  void* p = ::mmap(nullptr, n, prot, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  GuardMappedCopies();
  return static_cast<uint8_t*>(p);
}

void SetHead(LowFile& f, uint8_t* head, size_t n, bool writable) {
  f.Head = head;
  f.HeadLength = n;
  f.HeadValid = n;
  f.HeadWritable = writable;
}

void Unmap(LowFile& f) {
  if (f.Head != nullptr) ::munmap(f.Head, f.HeadLength);
  SetHead(f, nullptr, 0, false);
}

}  // namespace

IoStatus MapHead(LowFile& f, size_t n) {
  if (f.Head != nullptr) return IoStatus();
  uint8_t* head = MapFirstBytes(f, n, PROT_READ, LocalFileSystem);
  if (head == nullptr) return IoStatus(kIoReadError);
  SetHead(f, head, n, false);
  return IoStatus();
}

IoStatus MapWritableHead(LowFile& f, size_t n) {
  if (f.HeadWritable && n <= f.HeadLength) return IoStatus();
  if (f.HeadRefused) return IoStatus(kIoWriteError);
  n = std::max(n, f.HeadLength);
  uint8_t* head = (f.Mode & kModeAccessMask) == kModeReadOnly
                      ? nullptr
                      : MapFirstBytes(f, n, PROT_READ | PROT_WRITE, OverwritesInPlace);
  if (head == nullptr) {
    f.HeadRefused = true;
    return IoStatus(kIoWriteError);
  }
  Unmap(f);
  SetHead(f, head, n, true);
  return IoStatus();
}

bool WritesThroughHead(const LowFile& f, int64_t pos, size_t len) {
  return f.HeadWritable && f.Io == nullptr && defaultIo == nullptr && InsideHead(f, pos, len);
}

bool ReadMappedHead(LowFile& f, int64_t pos, size_t len, void* buf) {
  if (!InsideHead(f, pos, len)) return false;
  if (f.Io != nullptr || defaultIo != nullptr) return false;
  // Another process may write the bytes during the copy; the caller judges
  // what a copy torn by such a write can mean. The copy goes in wide loads
  // (a table's header of a thousand bytes is copied for every append), each
  // byte one that the page held during the call.
  // A file cut under the head is read plainly from then on.
  return CopyMapped(f, buf, f.Head + pos, len);
}

// ---------------------------------------------------------------------------

void RebindLowFile(LowFile& f, const std::string& name) {
  if (ValidName(name)) f.F.Name = name;
}

uint16_t CopyFile(const std::string& src, const std::string& dst) {
  if (!ValidName(src) || !ValidName(dst)) return ENAMETOOLONG;
  // The two descriptors come out of the budget for the duration. The copy
  // reports through its result and leaves IO_Error alone.
  (void)FreeHandles(2);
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
      // The two files' names, for the LowFileIo that moves the bytes.
      LowFile from, to;
      from.F.Name = src;
      to.F.Name = dst;
      std::vector<uint8_t> chunk(kCopyFileChunk);
      for (;;) {
        ssize_t got = ReadUpTo(from, in, chunk.data(), chunk.size(), -1);
        if (got < 0) {
          result = static_cast<uint16_t>(errno);
          break;
        }
        if (got > 0 && !WriteAll(to, out, chunk.data(), static_cast<size_t>(got), -1)) {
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

uint16_t ReplaceFile(const std::string& src, const std::string& dst) {
  if (!ValidName(src) || !ValidName(dst)) return ENAMETOOLONG;
  if (src.empty() || dst.empty()) return ENOENT;
  if (::rename(src.c_str(), dst.c_str()) != 0) return static_cast<uint16_t>(errno);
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

void SetDefaultLowFileIo(LowFileIo* io) { defaultIo = io; }

LowFileIo* DefaultLowFileIo() { return defaultIo; }

transfer_detail::CallState& transfer_detail::State() { return calls; }

uint64_t FailedTransfers() { return calls.Failed; }

const FailedTransfer& LastFailedTransfer() { return lastFailed; }

void NoteRefusedRead(const std::string& file, int err) {
  ++calls.Failed;
  lastFailed.Kind = TransferKind::kRead;
  lastFailed.Errno = err;
  lastFailed.File = file;
}

bool transfer_detail::FailedDuring(uint64_t start, bool committed) {
  return calls.Failed != std::max(start, calls.AnsweredUpTo) && !committed;
}

uint64_t CallTransferStart() {
  return calls.Current != nullptr ? std::max(calls.Current->start_, calls.AnsweredUpTo)
                                  : calls.Failed;
}

void AnswerFailedTransfers() { calls.AnsweredUpTo = calls.Failed; }

uint64_t AnsweredTransfers() { return calls.AnsweredUpTo; }

void NoteChangeCommitted() {
  // A failure before the commit stays the call's answer.
  TransferCall* call = calls.Current;
  if (call != nullptr && calls.Failed == std::max(call->start_, calls.AnsweredUpTo))
    call->committed_ = true;
}

bool CallCommitted() { return calls.Current != nullptr && calls.Current->committed_; }

void RestoreCallCommitted(bool committed) {
  if (calls.Current != nullptr) calls.Current->committed_ = committed;
}

void SetLowFileFaults(const TLowFileFaults& plan) {
  faultPlan.Arm(plan);
  defaultIo = &faultPlan;
}

void ClearLowFileFaults() {
  faultPlan.Arm(TLowFileFaults{});
  if (defaultIo == &faultPlan) defaultIo = nullptr;
}

}  // namespace vdb

// The program's sigaction and signal for SIGBUS once the file layer's
// handler is installed (see the mapped heads above): the program's handler
// becomes the one the layer passes foreign faults to, and the answer is the
// program's previous one, as if the layer's were not there. Every other
// call goes to the C library unchanged.
extern "C" int sigaction(int sig, const struct sigaction* act, struct sigaction* old) noexcept {
  using namespace vdb;
  if (sig != SIGBUS || !busGuardInstalled.load(std::memory_order_acquire)) {
    FindSystemSignalCalls();
    return SystemSigaction(sig, act, old);
  }
  const struct sigaction before = priorBusAction;
  if (act != nullptr) priorBusAction = *act;
  if (old != nullptr) *old = before;
  return 0;
}

extern "C" sighandler_t signal(int sig, sighandler_t handler) noexcept {
  using namespace vdb;
  if (sig != SIGBUS || !busGuardInstalled.load(std::memory_order_acquire)) {
    FindSystemSignalCalls();
    if (systemSignal != nullptr) return systemSignal(sig, handler);
    struct sigaction act {}, old {};
    act.sa_handler = handler;
    act.sa_flags = SA_RESTART;
    if (SystemSigaction(sig, &act, &old) != 0) return SIG_ERR;
    return old.sa_handler;
  }
  struct sigaction act {};
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  struct sigaction old {};
  if (sigaction(SIGBUS, &act, &old) != 0) return SIG_ERR;
  // sa_handler shares its place with sa_sigaction: a handler set with
  // SA_SIGINFO is given back as signal gives it back.
  return old.sa_handler;
}
