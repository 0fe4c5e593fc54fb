// The file layer. Every file of a table (data, memo, blob and index files,
// relation tables, control files, movement logs, journals) is a LowFile, read
// and written in positioned blocks of bytes, optionally through the engine's
// byte cipher.
//
// The layer owns a fixed budget of operating-system descriptors
// (kFileHandleBudget). A LowFile that is logically open may lose its
// descriptor to a more recently used LowFile; its next access opens the file
// again by name with the stored open-mode byte, without the caller noticing.
// The LowFiles that hold a descriptor form a circular, doubly linked ring in
// most-recently-used order (RingHead first). Invariant:
//   FileHandles + FilesOpen() == kFileHandleBudget
// (CopyFile borrows two handles of the budget for its duration).
//
// Byte-range locks: the lock layer takes open-file-description locks
// (F_OFD_SETLK) on a LowFile's descriptor. Such a lock lives as long as that
// descriptor, so closing the descriptor (an eviction, a flush, an I/O error)
// would silently drop it. While such a lock is held the LowFile must be
// pinned (PinLowFile / UnpinLowFile): a pinned LowFile is never chosen for
// eviction, keeps its descriptor through GetFreeHandles and through a failed
// read or write. Only CloseLowFile / EraseLowFile (and destroying the
// LowFile) close a pinned descriptor, which releases its locks and the pin.
//
// Results: the layer's operations return their outcome as an IoStatus (0 =
// success), which their callers pass up as their own result. The engine's
// routines of the same jobs (ResetLowFile, ReadNBytes, WriteNBytes, ...) stay
// as thin wrappers that store that outcome in the global IO_Error, for the
// code written to test it after the call. Running out of descriptors raises
// EFileHandles.
//
// All state is process-global and used from one thread at a time.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

#include "engine/api/VdbFileServices.h"
#include "engine/storage/HeldRuns.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Limits and settings.

// Descriptors the layer may hold at once: TestHandles(50) - 15.
constexpr int16_t kFileHandleBudget = 20;
// Handles the platform is taken to offer (the answer of TestHandles).
constexpr uint16_t kTestHandlesAnswer = 35;
// Descriptors held back from the budget for the rest of the program.
constexpr uint16_t kReservedHandles = 15;
// A smaller budget than this refuses to start ("Not enough file handles.").
constexpr int16_t kMinFileHandleBudget = 5;
// Largest size a file written through the layer may reach, bytes. A write
// that would end beyond it is refused (kIoWriteError) instead of wrapping the
// 32-bit offsets that the file formats store.
constexpr int64_t kMaxLowFileSize = 0x7FFFFFFF;
// Longest file name (path) a LowFile or text file can be bound to, bytes.
constexpr size_t kMaxLowFileName = 255;
// TestNBytes compares and writes at most this many bytes per call.
constexpr uint16_t kTestNBytesMax = 1024;
// CopyFile moves the file in chunks of this many bytes.
constexpr size_t kCopyFileChunk = 32767;

// Codes of the layer's own failures; close, size, truncate and delete
// failures give the operating system's error number (errno) instead.
constexpr int16_t kIoReadError = 2;       // failed read; failed open
constexpr int16_t kIoWriteError = 3;      // failed, refused or short write
constexpr int16_t kIoCreateDenied = 7;    // creation refused for lack of rights
constexpr int16_t kIoOpenDenied = 8;      // open refused for lack of rights
constexpr int16_t kIoFileExists = 72;     // CreateNewLowFile: name already taken

// Open-mode byte: access in bits 0..1 (0 read only, 1 write only, 2 and 3
// read and write); bits 4..7 carry the engine's sharing wish and have no
// effect at the operating-system open (the lock layer coordinates processes).
constexpr uint8_t kModeReadOnly = 0;
constexpr uint8_t kModeWriteOnly = 1;
constexpr uint8_t kModeReadWrite = 2;
constexpr uint8_t kModeAccessMask = 0x03;
constexpr uint8_t kCopySourceMode = 0xC0;  // CopyFile's source: read only

// The outcome of one file-layer operation: 0 success, else kIoReadError,
// kIoWriteError, an open code (kIoCreateDenied, kIoOpenDenied, kIoFileExists)
// or the operating system's errno.
class [[nodiscard]] IoStatus {
 public:
  constexpr IoStatus() = default;
  constexpr explicit IoStatus(int16_t code) : code_(code) {}
  constexpr bool Ok() const { return code_ == 0; }
  constexpr int16_t Code() const { return code_; }

 private:
  int16_t code_ = 0;
};

// ---------------------------------------------------------------------------
// Exceptions.

// Raised with "No more file handles." when a descriptor is needed, none of
// the budget is free and no unpinned LowFile holds one; with "Not enough file
// handles." when the module starts with a budget below kMinFileHandleBudget.
class EFileHandles : public std::runtime_error {
 public:
  explicit EFileHandles(const std::string& what) : std::runtime_error(what) {}
};

// ---------------------------------------------------------------------------
// Access rights for creating a file.

enum TLowFileRight : uint8_t {
  lfrReadUser,
  lfrWriteUser,
  lfrReadGroup,
  lfrWriteGroup,
  lfrReadOthers,
  lfrWriteOthers,
};

// A set of TLowFileRight; it maps to the sum of the Unix permission bits of
// its members (0400, 0200, 040, 020, 04, 02 in member order).
class TLowFileRights {
 public:
  constexpr TLowFileRights() = default;
  constexpr TLowFileRights(std::initializer_list<TLowFileRight> rights) {
    for (TLowFileRight r : rights) members_ |= static_cast<uint8_t>(1u << r);
  }
  constexpr bool Has(TLowFileRight r) const { return (members_ >> r) & 1u; }
  constexpr TLowFileRights& operator+=(TLowFileRight r) {
    members_ |= static_cast<uint8_t>(1u << r);
    return *this;
  }
  constexpr uint32_t PermissionBits() const {
    constexpr uint32_t kBits[] = {0400, 0200, 040, 020, 04, 02};
    uint32_t bits = 0;
    for (int i = 0; i < 6; ++i)
      if ((members_ >> i) & 1u) bits += kBits[i];
    return bits;
  }

 private:
  uint8_t members_ = 0;
};

// Rights of table files (data, index, memo and blob files, relation tables):
// read and write for user and group, 0660.
constexpr TLowFileRights kTableFileRights{lfrReadUser, lfrWriteUser, lfrReadGroup,
                                          lfrWriteGroup};
// Rights of control files, movement logs and journals: also 0660. They hold
// the state of shared tables, which only the tables' users may change.
constexpr TLowFileRights kControlFileRights = kTableFileRights;

// ---------------------------------------------------------------------------
// The file record.

// What the run-time file record holds: the descriptor, the bound name and the
// position after the last transfer (record size is always one byte).
struct TLowFileRec {
  int Handle = -1;       // operating-system descriptor, -1 without
  std::string Name;      // path, at most kMaxLowFileName bytes
  int64_t Position = 0;  // bytes from the start; 0 after every (re)open
};

struct LowFile;

// The read, write and open system calls of one LowFile, in the manner of an
// environment object: a LowFile without one (Io == nullptr) uses the
// process's default (SetDefaultLowFileIo), and without that calls the
// operating system directly; a test puts a wrapper on the LowFiles it wants
// to fail or cut short (the journal's, the data file's, one index's), or as
// the default on every file the engine opens (the files that routines open
// for a moment: a new memo or blob file, a side file of the index names, a
// control file's creation), and the wrapper forwards to SystemRead /
// SystemWrite for what it lets through. Every byte the layer moves passes
// here, CopyFile's included (its LowFile then only carries the file's name).
// Each call is one system call: it may transfer less than asked (the layer
// continues) and reports a failure as -1 with errno set. pos < 0 means the
// descriptor's own position.
class LowFileIo {
 public:
  virtual ~LowFileIo() = default;
  virtual ssize_t Read(LowFile& f, int fd, uint8_t* buf, size_t n, int64_t pos) = 0;
  virtual ssize_t Write(LowFile& f, int fd, const uint8_t* buf, size_t n, int64_t pos) = 0;
  // Opens f's existing file by its bound name (f.F.Name) for the layer: a
  // table's file at its open and after its descriptor was given up. The
  // descriptor, or -1 with errno set. The default is the operating system's.
  virtual int Open(LowFile& f, int flags);

  // A change of the names in a directory (DelFile, RenameFile,
  // MakeDirectory, RemoveDirectory of DeklaratSettings.h): one system call,
  // 0 or -1 with errno set. Only the process's default LowFileIo sees them
  // (they belong to no open file); the default forwards to the system.
  enum class NameChange { Rename, Link, Unlink, MakeDir, RemoveDir };
  virtual int ChangeName(NameChange op, const char* from, const char* to) {
    return SystemChangeName(op, from, to);
  }

  // The operating system's calls.
  static ssize_t SystemRead(int fd, uint8_t* buf, size_t n, int64_t pos);
  static ssize_t SystemWrite(int fd, const uint8_t* buf, size_t n, int64_t pos);
  // to: the new name of Rename and Link; unused otherwise.
  static int SystemChangeName(NameChange op, const char* from, const char* to);
  // open(2) with O_CLOEXEC, repeated while a signal interrupts it.
  static int SystemOpen(const char* path, int flags);
};

// One file of the engine. Lives in the ring while it holds a descriptor, so it
// can be neither copied nor moved. Destroying an open LowFile closes it (and
// leaves IO_Error as it was).
struct LowFile {
  LowFile() = default;
  ~LowFile();
  LowFile(const LowFile&) = delete;
  LowFile& operator=(const LowFile&) = delete;

  LowFile* Prev = nullptr;   // ring neighbour used more recently
  LowFile* Next = nullptr;   // ring neighbour used less recently
  bool HasHandle = false;    // holds a descriptor (exactly the ring members)
  bool IsOpen = false;       // logically open (counted in OpenFiles)
  uint8_t Mode = 0;          // open-mode byte, used again for every reopen
  uint16_t LockDepth = 0;    // nesting of the lock layer's header lock
  TLowFileRec F;
  uint16_t PinCount = 0;     // > 0: the descriptor is never given up
  bool NoFollow = false;     // reopen with O_NOFOLLOW (CreateNewLowFile)
  // Performs the reads and writes; nullptr: the operating system. Not owned;
  // kept through closes and reopens until its owner sets it back.
  LowFileIo* Io = nullptr;
  // The mapping of the file's first HeadLength bytes (MapHead, read only;
  // MapWritableHead, also written through); nullptr: none. Lives until
  // CloseFile (it does not need the descriptor).
  uint8_t* Head = nullptr;
  size_t HeadLength = 0;
  // Bytes of the head the file is known to hold (<= HeadLength): a cut
  // through the layer lowers it, a write that continues it raises it again.
  // Only these are read or written through the mapping: a store past the
  // file's end would be lost, or a signal where the page lies past it.
  size_t HeadValid = 0;
  bool HeadWritable = false;  // Head is writable (MapWritableHead)
  bool HeadRefused = false;   // MapWritableHead refused; not tried again until the close
  // Gathering (GatherWrites): positioned writes are held in Gathered, by
  // offset, and reach the file in offset order (runs close to one another
  // in one write) when kGatherBytes are held, when the closing, a raw
  // descriptor or a write of the file's WriteFirst needs them, or at
  // EndGathering. Reads and the size see the held bytes over the file's; a
  // cut drops the held bytes beyond it. The memory Gathered used is taken
  // again by its next bytes; between gatherings up to kGatherBytes of it
  // stay, until the file closes.
  bool Gathers = false;
  bool GatherFailed = false;  // a gathered write failed since GatherWrites
  // Writes that end at or below this offset go to the file at once, past
  // the held bytes (a table's header, which other processes read under a
  // lock of its own while the records are held).
  int64_t GatherFrom = 0;
  HeldRuns Gathered;
  // A file whose gathered bytes must be in place before any of this file's
  // held bytes are written (a journal before the records it protects);
  // nullptr: none. Not owned: the owner sets it back before either closes
  // for good.
  LowFile* WriteFirst = nullptr;
  // A file emptied before this file's next write or cut (a table's journal
  // that still holds the record count its last change left, which a
  // roll-back may replay only while the data file is as that change left
  // it); nullptr: none. Cleared once the emptying succeeded; while it fails,
  // this file is not changed. Not owned: the owner sets it back before
  // either closes for good.
  LowFile* EmptyFirst = nullptr;
};

// Most a file gathers (HeldRuns::Cost) before it writes it. Small enough
// that a long run (a bulk load, a batch move) writes its bytes in steps and
// holds them in memory it has used before, instead of touching megabytes of
// fresh memory (a page fault per page) for bytes that go to the file anyway;
// large enough that each step is one write of many records.
constexpr size_t kGatherBytes = 1u << 20;

// Starts gathering f's writes (see LowFile::Gathers). The owner does so only
// while no other process can read the file (a table under its write lock
// for a whole transaction) and ends it before it hands the file over: what
// a process killed meanwhile loses must be what a roll-back drops anyway.
// from: see LowFile::GatherFrom.
void GatherWrites(LowFile& f, int64_t from = 0);
// Writes what f gathered and ends the gathering: a failure when that write
// or any gathered write before it failed (whichever call passed it on; a
// failed one drops its bytes), so that the owner fails the whole run.
IoStatus EndGathering(LowFile& f);
// Writes what f gathered now (after its WriteFirst's), gathering on: what
// the memory limit does. The write's outcome.
IoStatus WriteGatheredNow(LowFile& f);
// Ends the gathering and gives up what f gathered unwritten (a roll-back:
// the journal restores whatever of the run reached the file).
void DropGathered(LowFile& f);
// Where the len bytes of a write at pos lie among f's gathered bytes, for
// a caller that puts them there itself instead of passing a buffer to
// WriteAt (which would copy them from it): nullptr when WriteAt would not
// gather such a write (the caller then writes through WriteAt). The caller
// fills all len bytes (never ciphered) before any other call of the layer,
// then calls GatherPlaceFilled; until then f holds undefined bytes there.
uint8_t* GatherPlace(LowFile& f, int64_t pos, uint16_t len);
// After the bytes of GatherPlace are in place: what WriteAt does after a
// gathered write (what f gathered is written once it passes the limit).
// That write's outcome.
IoStatus GatherPlaceFilled(LowFile& f);

// ---------------------------------------------------------------------------
// Module state.

extern int16_t FileHandles;  // handles of the budget no LowFile holds
extern int16_t OpenFiles;    // logically open LowFiles
extern int16_t IO_Error;     // outcome stored by the last wrapper (see below)
extern int32_t DosError;     // kept for GetFAttr / SetFAttr; always 0
// The most recently used ring member (the ring's head); nullptr: none.
const LowFile* MostRecentFile();

// Module start: DosError := 0, the budget := TestHandles(50) - 15 (= 20),
// less the descriptors LowFiles already hold. First in the engine's start
// order.
void StartLowFiles();

// ---------------------------------------------------------------------------
// Opening and closing. The operations return their outcome as an IoStatus
// and never read or write IO_Error.

// Opens an existing file (no truncation). An open LowFile is closed first.
// Result: 0; 8 refused for lack of rights; 2 any other failure (a name
// longer than kMaxLowFileName or holding a zero byte included).
IoStatus OpenExisting(LowFile& f, const std::string& name, uint8_t mode);

// Creates the file with exactly the permission bits of `rights` (whatever
// the umask), or truncates an existing one (its bits stay), then opens it
// like OpenExisting. Result: 0; 7 creation refused for lack of rights; 2
// the creation failed otherwise (e.g. a missing directory); else the open's.
IoStatus CreateTruncated(LowFile& f, const std::string& name, uint8_t mode,
                         TLowFileRights rights);

// Creates a file that must not exist yet, for temporary files: O_EXCL and
// O_NOFOLLOW (a symbolic link at the name is refused, never followed), with
// exactly the bits of `rights`, and opens it with `mode`; reopens after an
// eviction also refuse to follow a link. Result: 0; 72 the name exists; 7
// refused for lack of rights; 2 other failures.
IoStatus CreateExclusive(LowFile& f, const std::string& name, uint8_t mode,
                         TLowFileRights rights);

// Something is at name: a file, a directory or a symbolic link (a dangling
// one included), which a creation that must not replace anything refuses.
bool NameTaken(const std::string& name);
// Nothing is at name, as the system says (ENOENT), or the name cannot be a
// file's. Only this makes a file absent: a name the system cannot look at
// now (a failing device, a permission taken away) has a file there.
bool NameAbsent(const std::string& name);

// Where a name leads, links followed: the device and inode of the file, so
// that two names of one file (a link to its directory, "..", a bind mount)
// compare equal. Known is false when the name leads nowhere.
struct FileIdentity {
  bool Known = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const FileIdentity& o) const {
    return Known && o.Known && Device == o.Device && Inode == o.Inode;
  }
};
FileIdentity IdentityOf(const std::string& name);

class TransferCall;

// A file the file layer created (never one it found and emptied), named as
// it was created, with what its name led to then.
struct TCreatedFile {
  std::string Name;
  FileIdentity Id;
};
// While it lives, every file that the file layer creates for the running
// call (not for a call that host code makes meanwhile: that one names its
// own) is named into `into` as it is created, so that a routine taking
// back what it made deletes those files and no other, each only while its
// name still leads to it. Nestable: the innermost watch of the call names.
class CreationWatch {
 public:
  explicit CreationWatch(std::vector<TCreatedFile>& into);
  ~CreationWatch();
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  // The file layer's note of a file it created as fd.
  static void NoteCreated(const std::string& name, int fd);

 private:
  std::vector<TCreatedFile>& into_;
  CreationWatch* outer_;
  const TransferCall* frame_;  // the running call's frame when it began (null: none)
};

// Closes the file (descriptor and logical open; a pin ends). Result: the
// close's errno, 0 when no descriptor was held.
IoStatus CloseFile(LowFile& f);

// CloseFile, then deletes the file by its bound name. Result: the delete's
// errno, 0 on success.
IoStatus EraseFile(LowFile& f);

// ---------------------------------------------------------------------------
// Block I/O. Positions are bytes from the start of the file; nothing relies
// on a current position. Each call first makes sure the file holds a
// descriptor (AcquireHandle).

// Reads exactly `len` bytes at `pos` into `buf` and, when `key` is not 0,
// deciphers them in place. Any failure (a short read included) closes the
// file as CloseFile does, unless it is pinned: kIoReadError.
IoStatus ReadAt(LowFile& f, int64_t pos, uint16_t len, void* buf, int32_t key);

// Reads up to `len` bytes at `pos` into `buf`, never deciphered: fewer only
// where the file ends. got := the bytes read (0 at or past the end), or -1
// after a failure, which closes the file as ReadAt does (kIoReadError). For
// block reads whose caller takes what the file holds.
IoStatus ReadUpToAt(LowFile& f, int64_t pos, uint16_t len, void* buf, int32_t& got);

// Writes `len` bytes at `pos`; with a non-zero `key` it writes an enciphered
// copy and leaves `buf` plain. A write that would end beyond kMaxLowFileSize
// is refused. Any failure (disk full, a refused or incomplete write) closes
// the file as CloseFile does, unless it is pinned: kIoWriteError.
IoStatus WriteAt(LowFile& f, int64_t pos, uint16_t len, const void* buf, int32_t key);

// Writes `len` (<= kTestNBytesMax) bytes at `pos`, never ciphered, only when
// the file is shorter than pos + len or the stored bytes differ. A longer
// block gives kIoWriteError and writes nothing.
IoStatus WriteIfChanged(LowFile& f, int64_t pos, uint16_t len, const void* buf);

// size := the size of the file in bytes (0 on failure). Result: 0 or errno.
IoStatus SizeOfFile(LowFile& f, int64_t& size);

// Truncates the file to `size` bytes when it is longer. Result: the
// truncate's errno, 0 when nothing was to be done.
IoStatus TruncateFile(LowFile& f, int64_t size);
// TruncateFile for a caller that knows the file holds at least `size` bytes
// (it read or wrote them itself, and no other process changes the file):
// the file is cut without a look at its size.
IoStatus ShortenFile(LowFile& f, int64_t size);

// ---------------------------------------------------------------------------
// Descriptors.

// Makes sure f holds a descriptor (taking the one of the least recently used
// unpinned LowFile when the budget is spent) and makes f the most recently
// used. Result: 0, or the open's 8 / 2. Throws EFileHandles when no
// descriptor can be had.
IoStatus AcquireHandle(LowFile& f);

// Closes the descriptors of the least recently used unpinned LowFiles until
// at least `count` of the budget are free; count 0 closes all unpinned ones
// (so that everything written reaches the operating system). The LowFiles
// stay logically open. Result: the last close's errno.
IoStatus FreeHandles(uint16_t count);

// Number of ring members (LowFiles holding a descriptor).
uint16_t FilesOpen();
// Always kTestHandlesAnswer; the argument is not looked at.
uint16_t TestHandles(uint16_t count);

// Pins f's descriptor (nestable): makes sure f holds one (AcquireHandle) and
// keeps it from eviction, flushes and error closes until the matching
// UnpinLowFile. While pinned, the descriptor does not count against the
// budget of 20: a shared table holds its control file and data file pinned
// for its station and open locks, and any number of open tables must fit
// beside the budget. The lock layer pins before taking an F_OFD_SETLK lock
// on LowFileHandle(f) and unpins after releasing it. Result: 0 (pinned), the
// failure of getting a descriptor, or kIoReadError for a LowFile that is not
// open (nothing pinned).
IoStatus PinFile(LowFile& f);
// Ends one level of pinning; the descriptor may be evicted at level 0 (the
// close of an eviction is stored in IO_Error).
void UnpinLowFile(LowFile& f);

// ---------------------------------------------------------------------------
// Mapped heads. A file whose first bytes other processes rewrite in place
// through WriteAt (a control file's header) can be watched without a system
// call: a shared read-only mapping of its first page shows every write that
// has returned in any process on this machine, since the mapping and the
// writes go through the same page cache. That holds on local file systems
// only; on a network file system a mapping may show stale bytes, so none is
// made there. A file cut under its mapping (by another program, or damage)
// would turn a copy from or to a page past its new end into SIGBUS: the
// layer's SIGBUS handler (installed with the first mapping; a SIGBUS
// elsewhere goes to the handler the process had before) knows the head that
// a copy of the layer uses, so that such a copy fails instead, at no system
// call, the head is given up, and the file is read or written plainly from
// then on, as without a mapping.

// Maps f's first n bytes (1..4096; f open, its size at least n, and kept so
// while mapped). Result: 0, or kIoReadError when no mapping is made (f
// on a file system not known to be local, the mapping refused); f is
// then read through ReadAt as before. A second call keeps the first mapping.
IoStatus MapHead(LowFile& f, size_t n);
// Copies len bytes at pos of f's mapped head into buf. False when f has no
// mapped head covering them, when a LowFileIo stands in for f's system
// calls (a test's wrapper sees every byte read, so the caller reads through
// ReadAt and the wrapper instead), or when the file was cut under the head
// since (the copy fails instead of raising a signal, and f's head is given
// up); buf is then to be read plainly.
bool ReadMappedHead(LowFile& f, int64_t pos, size_t len, void* buf);

// Written heads. A few fields at fixed places near a file's start (a data
// file's record count, an index's key count, a journal's start count) are
// rewritten after every change that a call reports as done. Through a
// shared writable mapping of the head, such a write is a store into the page
// cache instead of a write system call: it is what every process's reads
// see at once, and what a killed process leaves in the file, as with pwrite.
//
// Maps f's first n bytes (1..4096) for reading and writing (replacing a
// read-only head). From then on, each write system call of the layer for f
// (WriteAt, held runs written, TestNBytes) that lies wholly inside the bytes
// of the head the file holds (HeadValid) is a copy into the mapping; any
// other goes to the file as before. A LowFileIo in place (f's own or the
// default) takes every write as before, so that a test's wrapper sees and
// fails it. Made only for f open for writing, its size at least n, on a
// file system known to be local whose overwrite of bytes a file holds
// needs no new space (ext2/3/4, XFS, tmpfs), so that a store into the
// mapping cannot run out of space; otherwise kIoWriteError, f keeps its
// head as it was, and the refusal is kept until the close (a caller may ask
// before each write). The owner asks only for a file that no other process
// of the engine cuts or replaces while it is open (a table opened
// exclusively); a store that finds the file cut under the head all the same
// gives the head up and goes to the file instead (see above).
IoStatus MapWritableHead(LowFile& f, size_t n);
// True when a write of len bytes at pos would go through f's writable head.
bool WritesThroughHead(const LowFile& f, int64_t pos, size_t len);

// ---------------------------------------------------------------------------
// The engine's routines of the same jobs, the face for the code written to
// test IO_Error after the call: each performs the operation named beside it
// and stores its outcome in IO_Error (0 = success).

void ResetLowFile(LowFile& f, const std::string& name, uint8_t mode);  // OpenExisting
void RewriteLowFile(LowFile& f, const std::string& name, uint8_t mode,
                    TLowFileRights rights);  // CreateTruncated
void CreateNewLowFile(LowFile& f, const std::string& name, uint8_t mode,
                      TLowFileRights rights);  // CreateExclusive
void CloseLowFile(LowFile& f, bool keep = false);  // CloseFile; `keep` has no effect
void EraseLowFile(LowFile& f);                      // EraseFile
void ReadNBytes(LowFile& f, int64_t pos, uint16_t len, void* buf, int32_t key);  // ReadAt
// ReadUpToAt; result: the bytes read, -1 after a failure.
int32_t ReadUpToNBytes(LowFile& f, int64_t pos, uint16_t len, void* buf);
void WriteNBytes(LowFile& f, int64_t pos, uint16_t len, const void* buf,
                 int32_t key);                                         // WriteAt
void TestNBytes(LowFile& f, int64_t pos, uint16_t len, const void* buf);  // WriteIfChanged
int64_t LowFileSize(LowFile& f);  // SizeOfFile; result: the size, 0 on failure
void Cut(LowFile& f, int64_t size);  // TruncateFile
void GetFreeHandles(uint16_t count);  // FreeHandles
bool PinLowFile(LowFile& f);  // PinFile; result: pinned
// AcquireHandle; result: f's descriptor for byte-range locks, -1 on
// failure. Pin f first when the descriptor must outlive other LowFile
// operations.
int LowFileHandle(LowFile& f);

// ---------------------------------------------------------------------------
// Whole files and text files.

// Copies Src to Dst (created with kTableFileRights, or truncated) in chunks
// of kCopyFileChunk bytes and gives Dst Src's modification time. Copying a
// file onto itself changes nothing. Result: 0, or the errno of the first
// failure (opening Src, creating Dst, a read, a write, closing Dst).
uint16_t CopyFile(const std::string& src, const std::string& dst);

// Binds f to the name its file was given meanwhile (by its owner's rename),
// so that its reopens after an eviction find it there.
void RebindLowFile(LowFile& f, const std::string& name);

// Renames Src to Dst without ever replacing an existing Dst: the rename is
// refused (EEXIST) when Dst exists, atomically where the file system offers
// it, else by a hard link that cannot replace a name and the removal of Src.
// A name longer than kMaxLowFileName bytes or holding a zero byte is
// refused (ENAMETOOLONG), never cut. Result: 0, or the errno of the failure.
uint16_t RenameFile(const std::string& src, const std::string& dst);

// ReplaceFile (engine/api/VdbFileServices.h) checks names as RenameFile.

// A text-file variable: a name bound by TextAssign and the stream its owner
// opens on it. Destroying it closes an open stream.
struct TextFileVar {
  TextFileVar() = default;
  ~TextFileVar();
  TextFileVar(const TextFileVar&) = delete;
  TextFileVar& operator=(const TextFileVar&) = delete;

  std::string Name;
  std::FILE* Handle = nullptr;
};

// Binds t to `name`; opens nothing. A name longer than kMaxLowFileName bytes
// or holding a zero byte is not bound (t's name becomes empty, so opening it
// fails) and the result is false.
bool TextAssign(TextFileVar& t, const std::string& name);

// Attribute 0; DosError := 0.
void GetFAttr(const LowFile& f, uint16_t& attr);
// Changes nothing; DosError := 0.
void SetFAttr(const LowFile& f, uint16_t attr);

// ---------------------------------------------------------------------------
// The engine's byte cipher, in place, from a fresh state per call: the cipher
// text of a block depends only on its bytes, its length and the key. A block
// is deciphered with the length it was enciphered with. len 0 does nothing.

void Encrypt(void* buf, uint16_t len, int32_t key);
void Decrypt(void* buf, uint16_t len, int32_t key);

// ---------------------------------------------------------------------------
// Failed transfers.

// The read, write and open system calls of the layer that failed so far in
// the process (one made again after an interruption does not count; an
// open of a file that is not there, ENOENT, is no failure: only that makes
// a file absent). A call whose answer must be the failure of any of its
// reads, writes or opens, whatever the routines it ran made of that failure
// (a search that took a record it could not read for the end of its walk),
// compares it before and after.
uint64_t FailedTransfers();

// What failed.
enum class TransferKind : uint8_t { kRead, kWrite, kOpen };
struct FailedTransfer {
  TransferKind Kind = TransferKind::kRead;
  int Errno = 0;     // the system's reason
  std::string File;  // the file's name
  // An open that asked for write access, refused for lack of rights, of a
  // file the process may read: the writing was refused.
  bool WriteRefused = false;
};
// The last of FailedTransfers (all zero before the first).
const FailedTransfer& LastFailedTransfer();
// Counts a read of file that the engine refused before making it (err the
// reason), as a failed read: the running call answers it.
void NoteRefusedRead(const std::string& file, int err);

// One call into the engine from outside it (an entrance of the engine
// API) while it lives: the call's frame of failed transfers and commits,
// linked to the frame of the call around it (host code's call from inside
// another one nests). Each frame has its own start (FailedTransfers when
// it began) and its own commits: a journaled unit the call opens is not
// committed once a transfer failed since the call began (CallTransferStart),
// also before the unit started: what the call read before (the records it
// picked, a key it looked up) decided what the unit writes. So a change the
// call committed (NoteChangeCommitted) met no failed transfer before its
// commit: one that failed after it (releasing a lock, freeing the chains of
// deleted memos) is no failure of the change, which stands. A nested
// call's commit is its own: it makes no failure of the call around it
// none, nor does that call's commit make the nested call's failures none.
// Every public call of the engine begins and ends here, so both are inline
// for the common case (no transfer failed during the call); the state is
// the file layer's, which alone changes it apart from these frames.
class TransferCall;
namespace transfer_detail {
struct CallState {
  uint64_t Failed = 0;        // see FailedTransfers
  uint64_t Start = 0;         // FailedTransfers when the outermost call began
  uint64_t AnsweredUpTo = 0;  // see AnsweredTransfers
  uint64_t Nested = 0;        // of Failed, those during calls nested in another
  TransferCall* Current = nullptr;  // the innermost call that lives (null: none)
  uint32_t HostCode = 0;      // host code that runs now, nested (HostCodeRuns)
  CreationWatch* Watch = nullptr;  // the innermost living CreationWatch
};
// The process's state of calls and failed transfers.
CallState& State();
// A transfer failed since `start` (FailedTransfers when the call began),
// nobody answered it, and the call committed no change before it: the
// call's answer is the failure. Called only when one failed.
[[gnu::cold]] bool FailedDuring(uint64_t start, bool committed);
}  // namespace transfer_detail

class TransferCall {
 public:
  // The call begins. A call that the engine makes inside the running one
  // through its entrance (no host code ran in between) is part of that
  // one: its failures stay the running call's, and its commits count there.
  [[gnu::always_inline]] TransferCall() {
    transfer_detail::CallState& s = transfer_detail::State();
    outer_ = s.Current;
    start_ = s.Failed;
    hostCode_ = s.HostCode;
    if (outer_ == nullptr) {
      s.Start = s.Failed;
    } else if (s.HostCode > outer_->hostCode_) {
      outerAnswered_ = s.Failed == (s.Start > s.AnsweredUpTo ? s.Start : s.AnsweredUpTo);
    } else {
      within_ = true;
      return;
    }
    s.Current = this;
  }
  [[gnu::always_inline]] ~TransferCall() {
    if (!left_) (void)Leave();
  }
  TransferCall(const TransferCall&) = delete;
  TransferCall& operator=(const TransferCall&) = delete;

  // Ends the call (once; the innermost call that lives until then): true
  // when a transfer failed since it began that nobody answered, and the
  // call committed no change before it (its answer must be that failure).
  // The answered count never passes FailedTransfers, so an unchanged count
  // since the start is no failure whatever else holds.
  //
  // A nested call (host code's call from inside another one) answers the
  // transfers that failed during it itself: they are no failure of the
  // calls around it, which go on and answer their own run.
  [[gnu::always_inline]] bool Leave() {
    left_ = true;
    transfer_detail::CallState& s = transfer_detail::State();
    bool failed = false;
    if (within_) {
      if (s.Failed != start_) [[unlikely]]
        failed = transfer_detail::FailedDuring(start_, outer_->committed_);
      return failed;
    }
    if (s.Failed != start_) [[unlikely]] {
      failed = transfer_detail::FailedDuring(start_, committed_);
      if (outerAnswered_) s.AnsweredUpTo = s.Failed;
      if (outer_ != nullptr && outer_->outer_ == nullptr && s.Failed > start_)
        s.Nested += s.Failed - start_;
    }
    s.Current = outer_;
    return failed;
  }

 private:
  friend uint64_t CallTransferStart();
  friend void NoteChangeCommitted();
  friend bool CallCommitted();
  friend void RestoreCallCommitted(bool committed);

  TransferCall* outer_;        // the call around this one (null: the outermost)
  uint64_t start_;             // FailedTransfers when the call began
  uint32_t hostCode_;          // CallState::HostCode when it began
  bool within_ = false;         // made by the engine inside outer_: part of it
  bool outerAnswered_ = false;  // nested: every failure of the calls around it was answered
  bool committed_ = false;      // the call committed a change (NoteChangeCommitted)
  bool left_ = false;
};

// Host code (a progress routine, a host function) runs while one lives:
// a public call it makes is a call of its own, nested in the one that
// handed control to it.
class HostCodeRuns {
 public:
  HostCodeRuns() { ++transfer_detail::State().HostCode; }
  ~HostCodeRuns() { --transfer_detail::State().HostCode; }
  HostCodeRuns(const HostCodeRuns&) = delete;
  HostCodeRuns& operator=(const HostCodeRuns&) = delete;
};

// FailedTransfers less those that calls nested in another answered (host
// code's calls from inside a call): the failures of the routines that run.
[[gnu::always_inline]] inline uint64_t OwnFailedTransfers() {
  const transfer_detail::CallState& s = transfer_detail::State();
  return s.Failed > s.Nested ? s.Failed - s.Nested : 0;
}

// Notes OwnFailedTransfers at its creation; Failed(): one of the running
// routine's own transfers failed since (not one of a call that host code
// made meanwhile, which answered it).
class FailedIoWatch {
 public:
  FailedIoWatch() : start_(OwnFailedTransfers()) {}
  bool Failed() const { return OwnFailedTransfers() != start_; }

 private:
  uint64_t start_;
};

// FailedTransfers when the innermost TransferCall that lives began, or
// when a routine last answered the failures itself (AnswerFailedTransfers),
// whichever came later; FailedTransfers() while no call lives.
uint64_t CallTransferStart();
// A transfer failed since CallTransferStart: the living call has a failure
// nobody answered, which is its answer (a change it makes must not count).
inline bool CallTransferFailed() { return FailedTransfers() != CallTransferStart(); }
// A routine answers the transfers that failed so far itself, in the way
// its callers know (an import that keeps the rows before a failed one and
// tells their count and the error): they no longer make the answer of the
// calls that live, nor fail a journaled unit that ends after this.
void AnswerFailedTransfers();
// FailedTransfers at the last AnswerFailedTransfers (0 before the first).
uint64_t AnsweredTransfers();
// A change of the innermost call that lives (a transaction, a journaled
// unit, a swap of a table's files) has just become durable. Nothing
// outside a call, or after a transfer of the call failed.
void NoteChangeCommitted();
// Whether the innermost call that lives has committed a change
// (NoteChangeCommitted).
bool CallCommitted();
// Sets that back to `committed`: a routine whose unit is one step of a
// larger call keeps its commit from making the call's later failures none.
void RestoreCallCommitted(bool committed);

// ---------------------------------------------------------------------------
// Test seam.

// Makes io the LowFileIo of every LowFile that has none of its own (nullptr:
// the operating system again). Not owned; the caller keeps it alive until it
// sets another. Only tests set it; unset, the layer pays one predictable
// branch per system call.
void SetDefaultLowFileIo(LowFileIo* io);
LowFileIo* DefaultLowFileIo();

// A plan of injected I/O failures for the whole process: a convenience over
// the seam above, arming it installs a LowFileIo of the layer's own as the
// default. Calls are counted from the arming, 1-based, over every read or
// write system call of the LowFiles without their own LowFileIo (block I/O,
// TestNBytes, CopyFile); an incomplete transfer is continued by a further
// call, as after a real short read or write. Opens of existing files
// (LowFileIo::Open) are counted apart.

struct TLowFileFaults {
  uint32_t FailWriteAt = 0;    // this write call fails with WriteErrno; 0 none
  int WriteErrno = EIO;
  uint32_t ShortWriteAt = 0;   // this write call transfers only part
  int64_t DiskFullAfter = -1;  // bytes writable from now on, then ENOSPC; -1 none
  uint32_t FailReadAt = 0;     // this read call fails with ReadErrno; 0 none
  int ReadErrno = EIO;
  uint32_t ShortReadAt = 0;    // this read call transfers only part
  uint32_t FailOpenAt = 0;     // this open of an existing file fails with EIO; 0 none
};

// Arms the plan (replacing an armed one or another default LowFileIo) and
// starts counting calls.
void SetLowFileFaults(const TLowFileFaults& plan);
// Disarms: I/O behaves normally again (a default LowFileIo other than the
// plan's stays).
void ClearLowFileFaults();

}  // namespace vdb
