#include "engine/storage/LowFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/common/FaultyFileIo.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// Descriptors of this process whose target lies under `dir`.
int DescriptorsUnder(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.string().rfind(dir + "/", 0) == 0) ++n;
  }
  return n;
}

mode_t PermissionsOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  return st.st_mode & 07777;
}

int64_t SizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

class LowFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLowFiles();
    ClearLowFileFaults();
    IO_Error = 0;
  }
  void TearDown() override {
    ClearLowFileFaults();
    EXPECT_EQ(kFileHandleBudget, FileHandles + FilesOpen());
  }

  // Creates `name` in the scratch directory with `bytes` and opens it.
  void Open(LowFile& f, const std::string& name, const std::vector<uint8_t>& bytes,
            uint8_t mode = kModeReadWrite) {
    WriteAll(dir.File(name), bytes);
    ResetLowFile(f, dir.File(name), mode);
    ASSERT_EQ(0, IO_Error) << name;
  }

  TempDir dir;
};

// ---------------------------------------------------------------------------
// Cipher

TEST_F(LowFilesTest, CipherRoundTripsAndDependsOnTheKey) {
  const int32_t keys[] = {0, 1, -1, 0x12345678, INT32_MIN, 0x00010000};
  const uint16_t lengths[] = {1, 2, 3, 255, 256, 4096, 65535};
  for (int32_t key : keys) {
    for (uint16_t len : lengths) {
      SCOPED_TRACE(testing::Message() << "key " << key << " len " << len);
      const std::vector<uint8_t> plain = Pattern(len, static_cast<uint32_t>(key) ^ len);
      std::vector<uint8_t> c = plain;
      Encrypt(c.data(), len, key);
      if (len >= 16) {
        EXPECT_NE(plain, c);
      }

      std::vector<uint8_t> back = c;
      Decrypt(back.data(), len, key);
      EXPECT_EQ(plain, back);

      // A key differing in one bit of either half gives other bytes.
      for (int32_t wrong : {key ^ 1, key ^ 0x00010000}) {
        std::vector<uint8_t> w = c;
        Decrypt(w.data(), len, wrong);
        if (len >= 16) {
          EXPECT_NE(plain, w) << "wrong key " << wrong;
        }
      }
    }
  }
}

TEST_F(LowFilesTest, CipherKeepsItsStoredValues) {
  // Enciphered tables on disk depend on these bytes.
  uint8_t a[16];
  std::memcpy(a, "VireoDB block 01", 16);
  Encrypt(a, 16, 0x1F2E3D4C);
  const uint8_t wantA[16] = {0x1B, 0x86, 0x9C, 0x27, 0xA5, 0x63, 0xD3, 0x33,
                             0x11, 0x45, 0x89, 0x7E, 0xCD, 0x46, 0x5F, 0x12};
  EXPECT_EQ(0, std::memcmp(a, wantA, 16));

  uint8_t b[5] = {0, 0, 0, 0, 0};
  Encrypt(b, 5, -2);
  const uint8_t wantB[5] = {0xAA, 0x59, 0x9B, 0x9A, 0x55};
  EXPECT_EQ(0, std::memcmp(b, wantB, 5));
}

TEST_F(LowFilesTest, CipherSpreadsEveryByteOverTheWholeBlock) {
  // The backward pass carries a change of the last byte to the first.
  std::vector<uint8_t> x = Pattern(64, 7), y = x;
  y[63] ^= 0x01;
  Encrypt(x.data(), 64, 0x0BADF00D);
  Encrypt(y.data(), 64, 0x0BADF00D);
  EXPECT_NE(x[0], y[0]);
}

TEST_F(LowFilesTest, KeyedBlocksAreStoredEncipheredAndReadBackPlain) {
  const int32_t key = 0x51ED2701;
  const std::vector<uint8_t> plain = Pattern(40, 3);
  LowFile f;
  RewriteLowFile(f, dir.File("t.dat"), kModeReadWrite, kTableFileRights);
  ASSERT_EQ(0, IO_Error);

  std::vector<uint8_t> buf = plain;
  WriteNBytes(f, 0, 40, buf.data(), key);
  ASSERT_EQ(0, IO_Error);
  WriteNBytes(f, 100, 40, buf.data(), key);
  ASSERT_EQ(0, IO_Error);
  EXPECT_EQ(plain, buf) << "the caller's buffer stays plain";
  EXPECT_EQ(140, f.F.Position);

  const std::vector<uint8_t> disk = ReadAll(dir.File("t.dat"));
  ASSERT_EQ(140u, disk.size());
  const std::vector<uint8_t> at0(disk.begin(), disk.begin() + 40);
  const std::vector<uint8_t> at100(disk.begin() + 100, disk.end());
  EXPECT_NE(plain, at0);
  EXPECT_EQ(at0, at100) << "cipher text does not depend on the position";

  std::vector<uint8_t> got(40);
  ReadNBytes(f, 100, 40, got.data(), key);
  ASSERT_EQ(0, IO_Error);
  EXPECT_EQ(plain, got);
  ReadNBytes(f, 0, 40, got.data(), key + 1);
  ASSERT_EQ(0, IO_Error);
  EXPECT_NE(plain, got);

  // Key 0 stores and reads plain bytes.
  WriteNBytes(f, 200, 40, plain.data(), 0);
  ReadNBytes(f, 200, 40, got.data(), 0);
  EXPECT_EQ(plain, got);
  const std::vector<uint8_t> disk2 = ReadAll(dir.File("t.dat"));
  EXPECT_EQ(plain, std::vector<uint8_t>(disk2.begin() + 200, disk2.end()));
  CloseLowFile(f);
}

// ---------------------------------------------------------------------------
// Descriptor budget

TEST_F(LowFilesTest, ThirtyFilesNeverHoldMoreThanTwentyDescriptors) {
  constexpr int kFiles = 30;
  std::array<LowFile, kFiles> files;
  const int16_t openBefore = OpenFiles;
  for (int i = 0; i < kFiles; ++i) {
    RewriteLowFile(files[i], dir.File("f" + std::to_string(i)), kModeReadWrite, kTableFileRights);
    ASSERT_EQ(0, IO_Error);
    ASSERT_LE(DescriptorsUnder(dir.Path()), kFileHandleBudget);
  }
  EXPECT_EQ(openBefore + kFiles, OpenFiles);

  // Interleaved writes and reads in an order that defeats any short cycle.
  for (int round = 0; round < 4; ++round) {
    for (int j = 0; j < kFiles; ++j) {
      int i = (j * 7 + round * 11) % kFiles;
      const std::vector<uint8_t> block = Pattern(512, static_cast<uint32_t>(i * 100 + round));
      WriteNBytes(files[i], int64_t{round} * 512, 512, block.data(), round % 2 ? 0x777 : 0);
      ASSERT_EQ(0, IO_Error) << "file " << i;
      ASSERT_LE(DescriptorsUnder(dir.Path()), kFileHandleBudget);
      ASSERT_EQ(kFileHandleBudget, FileHandles + FilesOpen());
    }
  }
  for (int i = 0; i < kFiles; ++i) {
    for (int round = 0; round < 4; ++round) {
      std::vector<uint8_t> got(512);
      ReadNBytes(files[i], int64_t{round} * 512, 512, got.data(), round % 2 ? 0x777 : 0);
      ASSERT_EQ(0, IO_Error);
      EXPECT_EQ(Pattern(512, static_cast<uint32_t>(i * 100 + round)), got) << "file " << i;
      ASSERT_LE(DescriptorsUnder(dir.Path()), kFileHandleBudget);
    }
    EXPECT_TRUE(files[i].IsOpen);
  }
  for (auto& f : files) CloseLowFile(f);
  EXPECT_EQ(openBefore, OpenFiles);
  EXPECT_EQ(0, DescriptorsUnder(dir.Path()));
}

TEST_F(LowFilesTest, LeastRecentlyUsedFileGivesUpItsDescriptorFirst) {
  GetFreeHandles(0);  // start from an empty ring whatever ran before
  std::array<LowFile, 21> files;
  for (int i = 0; i < 20; ++i) Open(files[i], "f" + std::to_string(i), Pattern(8, i));
  EXPECT_EQ(0, FileHandles);

  uint8_t b[8];
  ReadNBytes(files[0], 0, 8, b, 0);  // file 1 is now the least recently used
  Open(files[20], "f20", Pattern(8, 20));
  EXPECT_TRUE(files[0].HasHandle);
  EXPECT_FALSE(files[1].HasHandle);
  EXPECT_TRUE(files[1].IsOpen);
  EXPECT_EQ(&files[20], MostRecentFile());

  // Reading file 1 opens it again and takes the handle of file 2.
  ReadNBytes(files[1], 0, 8, b, 0);
  ASSERT_EQ(0, IO_Error);
  EXPECT_EQ(Pattern(8, 1), std::vector<uint8_t>(b, b + 8));
  EXPECT_TRUE(files[1].HasHandle);
  EXPECT_FALSE(files[2].HasHandle);
  EXPECT_EQ(20, FilesOpen());
}

TEST_F(LowFilesTest, FlushClosesEveryUnpinnedDescriptorAndFilesStayOpen) {
  std::array<LowFile, 5> files;
  for (int i = 0; i < 5; ++i) Open(files[i], "f" + std::to_string(i), Pattern(16, i));
  ASSERT_TRUE(PinLowFile(files[2]));

  GetFreeHandles(0);
  EXPECT_EQ(0, IO_Error);
  EXPECT_EQ(1, FilesOpen());
  // The pinned descriptor stands outside the budget.
  EXPECT_EQ(kFileHandleBudget, FileHandles);
  EXPECT_EQ(1, DescriptorsUnder(dir.Path()));
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(files[i].IsOpen);
    EXPECT_EQ(i == 2, files[i].HasHandle);
    uint8_t b[16];
    ReadNBytes(files[i], 0, 16, b, 0);
    ASSERT_EQ(0, IO_Error);
    EXPECT_EQ(Pattern(16, i), std::vector<uint8_t>(b, b + 16));
  }
  UnpinLowFile(files[2]);
  GetFreeHandles(0);
  EXPECT_EQ(0, FilesOpen());
}

// The lock layer's header lock: an open-file-description lock lives only as
// long as its descriptor, so the pin must keep the descriptor through
// eviction pressure and flushes.
TEST_F(LowFilesTest, PinnedDescriptorKeepsItsByteRangeLock) {
  LowFile ctl;
  Open(ctl, "t.net", std::vector<uint8_t>(15, 0));
  ASSERT_TRUE(PinLowFile(ctl));
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 15;
  ASSERT_EQ(0, ::fcntl(LowFileHandle(ctl), F_OFD_SETLK, &lk));

  // Another open file description sees the lock as long as it is held.
  auto lockSeen = [&] {
    int probe = ::open(dir.File("t.net").c_str(), O_RDWR | O_CLOEXEC);
    struct flock q {};
    q.l_type = F_WRLCK;
    q.l_whence = SEEK_SET;
    q.l_start = 0;
    q.l_len = 15;
    EXPECT_EQ(0, ::fcntl(probe, F_OFD_GETLK, &q));
    ::close(probe);
    return q.l_type != F_UNLCK;
  };

  std::array<LowFile, 25> others;
  for (int i = 0; i < 25; ++i) Open(others[i], "o" + std::to_string(i), Pattern(4, i));
  GetFreeHandles(0);
  // A failed read on the pinned file reports the error but keeps the descriptor.
  uint8_t b[4];
  ReadNBytes(ctl, 1000, 4, b, 0);
  EXPECT_EQ(kIoReadError, IO_Error);
  EXPECT_TRUE(ctl.HasHandle);
  EXPECT_TRUE(lockSeen());

  // Unpinned, the next flush closes the descriptor and the lock is gone.
  UnpinLowFile(ctl);
  GetFreeHandles(0);
  EXPECT_FALSE(ctl.HasHandle);
  EXPECT_FALSE(lockSeen());
}

// A mapped head shows every write to those bytes at once, whichever open
// file description wrote them, keeps doing so after its descriptor is given
// up, and is gone with the close; a file shorter than the head, a head
// asked past its length, and a LowFileIo in place (per file or as the
// default) all leave the reads to ReadAt.
TEST_F(LowFilesTest, MappedHeadShowsEveryWriteUnlessAWrapperMustSeeTheReads) {
  LowFile watched, writer;
  Open(watched, "h.net", Pattern(40, 1));
  ResetLowFile(writer, dir.File("h.net"), kModeReadWrite);
  ASSERT_EQ(0, IO_Error);
  if (!MapHead(watched, 15).Ok()) GTEST_SKIP() << "no local file system under the scratch directory";
  uint8_t seen[15] = {};
  for (uint32_t round = 2; round < 5; ++round) {
    const std::vector<uint8_t> bytes = Pattern(15, round);
    WriteNBytes(writer, 0, 15, bytes.data(), 0);
    ASSERT_EQ(0, IO_Error);
    ASSERT_TRUE(ReadMappedHead(watched, 0, 15, seen));
    EXPECT_EQ(0, std::memcmp(seen, bytes.data(), 15));
    GetFreeHandles(0);  // the watched file loses its descriptor
  }
  EXPECT_FALSE(ReadMappedHead(watched, 10, 6, seen));
  EXPECT_FALSE(ReadMappedHead(watched, -1, 2, seen));
  EXPECT_TRUE(ReadMappedHead(watched, 14, 1, seen));

  test::FaultyFileIo io;
  io.Attach(&watched);
  EXPECT_FALSE(ReadMappedHead(watched, 0, 15, seen));
  io.Attach(&watched, false);
  SetDefaultLowFileIo(&io);
  EXPECT_FALSE(ReadMappedHead(watched, 0, 15, seen));
  SetDefaultLowFileIo(nullptr);
  EXPECT_TRUE(ReadMappedHead(watched, 0, 15, seen));

  CloseLowFile(watched);
  EXPECT_FALSE(ReadMappedHead(watched, 0, 15, seen));
  LowFile small;
  Open(small, "s.net", Pattern(10, 9));
  EXPECT_FALSE(MapHead(small, 15).Ok());
  EXPECT_FALSE(ReadMappedHead(small, 0, 10, seen));
}

// The bytes another process finds at pos..pos+n of path, read by a forked
// child with its own descriptor; empty when the child could not read them.
std::vector<uint8_t> ReadInChild(const std::string& path, int64_t pos, size_t n) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::vector<uint8_t> got(n);
    const int fd = ::open(path.c_str(), O_RDONLY);
    const bool ok = fd >= 0 && ::pread(fd, got.data(), n, pos) == static_cast<ssize_t>(n) &&
                    ::write(fds[1], got.data(), n) == static_cast<ssize_t>(n);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  std::vector<uint8_t> got(n);
  size_t have = 0;
  while (child > 0 && have < n) {
    const ssize_t r = ::read(fds[0], got.data() + have, n - have);
    if (r <= 0) break;
    have += static_cast<size_t>(r);
  }
  ::close(fds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (child <= 0 || have != n || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return got;
}

// Writes into a writable head reach the file at once: a process that reads
// the file right after the call finds them, and so does one after the
// writer was killed. Writes that reach past the head, or into bytes that a
// cut took from the file, go to the file itself and make it long enough
// again; a store there would be lost (past the file's end) or a signal.
TEST_F(LowFilesTest, WritableHeadWritesReachTheFileAndKeepItsLength) {
  LowFile f;
  Open(f, "w.dat", Pattern(40, 1));
  if (!MapWritableHead(f, 16).Ok()) GTEST_SKIP() << "no writable mapping on the scratch file system";
  const std::string path = dir.File("w.dat");
  std::vector<uint8_t> want = Pattern(40, 1);
  struct Step {
    const char* what;
    int64_t cutTo;  // -1: no cut before the write
    int64_t pos;
    std::vector<uint8_t> bytes;
    bool throughHead;  // the write is a store into the mapping
  };
  const Step steps[] = {
      {"inside the head", -1, 4, Pattern(8, 2), true},
      {"across the head's end", -1, 12, Pattern(8, 3), false},
      {"after a cut into the head", 2, 0, Pattern(6, 4), false},
      {"inside what the write gave back", -1, 1, Pattern(5, 5), true},
      {"past the end, beyond a cut", 0, 8, Pattern(4, 6), false},
      {"into the hole before it", -1, 0, Pattern(8, 7), false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.cutTo >= 0) {
      Cut(f, s.cutTo);
      ASSERT_EQ(0, IO_Error);
      want.resize(static_cast<size_t>(s.cutTo));
    }
    const auto n = static_cast<uint16_t>(s.bytes.size());
    EXPECT_EQ(s.throughHead, WritesThroughHead(f, s.pos, n));
    ASSERT_TRUE(WriteAt(f, s.pos, n, s.bytes.data(), 0).Ok());
    const size_t end = static_cast<size_t>(s.pos) + s.bytes.size();
    if (want.size() < end) want.resize(end, 0);
    std::copy(s.bytes.begin(), s.bytes.end(), want.begin() + s.pos);
    EXPECT_EQ(want, ReadInChild(path, 0, want.size()));
    EXPECT_EQ(static_cast<int64_t>(want.size()), SizeOf(path));
  }

  // A writer killed right after its write returned leaves the bytes.
  const std::vector<uint8_t> last = Pattern(6, 8);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const bool stored = WritesThroughHead(f, 2, 6) && WriteAt(f, 2, 6, last.data(), 0).Ok();
    if (stored) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(writer, ::waitpid(writer, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << "the write did not go through the head";
  std::copy(last.begin(), last.end(), want.begin() + 2);
  EXPECT_EQ(want, ReadAll(path));
  CloseLowFile(f);
}

// A write inside a writable head still goes through the fault seam: a failed
// injected write fails the call and leaves the file as it was, and a
// LowFileIo on the file sees every write. Where no writable mapping can be
// made (a file shorter than the head, a file open for reading), the writes
// go to the file as before and a read-only head stays usable; a read-only
// head is replaced by a writable one.
TEST_F(LowFilesTest, WritableHeadKeepsTheFaultSeamAndFallsBackToWrites) {
  LowFile f;
  Open(f, "f.dat", Pattern(32, 1));
  ASSERT_TRUE(MapHead(f, 8).Ok());
  if (!MapWritableHead(f, 16).Ok()) GTEST_SKIP() << "no writable mapping on the scratch file system";
  uint8_t seen[16];
  EXPECT_TRUE(ReadMappedHead(f, 0, 16, seen)) << "the writable head replaces the read-only one";

  const std::vector<uint8_t> before = ReadAll(dir.File("f.dat"));
  const std::vector<uint8_t> bytes = Pattern(4, 2);
  TLowFileFaults fail;
  fail.FailWriteAt = 1;
  SetLowFileFaults(fail);
  EXPECT_FALSE(WritesThroughHead(f, 0, 4));
  EXPECT_EQ(kIoWriteError, WriteAt(f, 0, 4, bytes.data(), 0).Code());
  ClearLowFileFaults();
  EXPECT_EQ(before, ReadAll(dir.File("f.dat")));

  ResetLowFile(f, dir.File("f.dat"), kModeReadWrite);
  ASSERT_EQ(0, IO_Error);
  ASSERT_TRUE(MapWritableHead(f, 16).Ok());
  test::FaultyFileIo io;
  io.Attach(&f);
  io.FailWrite(1);
  EXPECT_EQ(kIoWriteError, WriteAt(f, 4, 4, bytes.data(), 0).Code());
  EXPECT_EQ(before, ReadAll(dir.File("f.dat")));
  EXPECT_EQ(1u, io.Written().size());
  io.Attach(&f, false);

  LowFile small, reader;
  Open(small, "s.dat", Pattern(10, 3));
  Open(reader, "r.dat", Pattern(32, 4), kModeReadOnly);
  ASSERT_TRUE(MapHead(reader, 8).Ok());
  EXPECT_FALSE(MapWritableHead(small, 16).Ok());
  EXPECT_FALSE(MapWritableHead(reader, 16).Ok());
  EXPECT_TRUE(ReadMappedHead(reader, 0, 8, seen)) << "a refusal keeps the read-only head";
  EXPECT_FALSE(WritesThroughHead(small, 0, 4));
  ASSERT_TRUE(WriteAt(small, 0, 4, bytes.data(), 0).Ok());
  std::vector<uint8_t> want = Pattern(10, 3);
  std::copy(bytes.begin(), bytes.end(), want.begin());
  EXPECT_EQ(want, ReadAll(dir.File("s.dat")));
}

// A file that another program cuts under a mapped head, read-only or
// writable: the next copy from or into the head raises no signal. A read
// fails and the head is given up, so the file is read plainly from then on
// (which finds it short); a write goes to the file, which it makes long
// enough, as without a mapping. A head mapped again once the file has its
// bytes back serves again. A fault outside every head still ends the
// process.
TEST_F(LowFilesTest, AFileCutUnderItsMappedHeadIsReadAndWrittenPlainly) {
  for (bool writable : {false, true}) {
    SCOPED_TRACE(writable ? "writable head" : "read-only head");
    LowFile f;
    const std::string name = writable ? "cw.dat" : "cr.net";
    Open(f, name, Pattern(40, 1));
    const std::string path = dir.File(name);
    // Pinned as a table's control file and data file are: a failed read
    // keeps the file open.
    ASSERT_TRUE(PinLowFile(f));
    if (!(writable ? MapWritableHead(f, 16) : MapHead(f, 16)).Ok())
      GTEST_SKIP() << "no mapping on the scratch file system";
    uint8_t seen[16];
    ASSERT_TRUE(ReadMappedHead(f, 0, 16, seen));
    ASSERT_EQ(0, ::truncate(path.c_str(), 0));
    EXPECT_FALSE(ReadMappedHead(f, 0, 16, seen));
    EXPECT_FALSE(ReadMappedHead(f, 4, 4, seen)) << "the head serves no read after the cut";
    ReadNBytes(f, 0, 16, seen, 0);
    EXPECT_EQ(kIoReadError, IO_Error);
    ASSERT_EQ(0, ::truncate(path.c_str(), 0));
    const std::vector<uint8_t> bytes = Pattern(4, 2);
    EXPECT_FALSE(WritesThroughHead(f, 8, 4));
    ASSERT_TRUE(WriteAt(f, 8, 4, bytes.data(), 0).Ok());
    std::vector<uint8_t> want(12, 0);
    std::copy(bytes.begin(), bytes.end(), want.begin() + 8);
    EXPECT_EQ(want, ReadAll(path));
    const std::vector<uint8_t> whole = Pattern(16, 3);
    ASSERT_TRUE(WriteAt(f, 0, 16, whole.data(), 0).Ok());
    EXPECT_FALSE(ReadMappedHead(f, 0, 16, seen));
    ASSERT_TRUE((writable ? MapWritableHead(f, 16) : MapHead(f, 16)).Ok());
    ASSERT_TRUE(ReadMappedHead(f, 0, 16, seen));
    EXPECT_EQ(0, std::memcmp(seen, whole.data(), 16));
    EXPECT_EQ(writable, WritesThroughHead(f, 0, 4));
    if (writable) {
      // A store that finds the file cut goes to the file.
      ASSERT_EQ(0, ::truncate(path.c_str(), 0));
      ASSERT_TRUE(WritesThroughHead(f, 2, 4));
      ASSERT_TRUE(WriteAt(f, 2, 4, bytes.data(), 0).Ok());
      EXPECT_FALSE(WritesThroughHead(f, 2, 4));
      want.assign(6, 0);
      std::copy(bytes.begin(), bytes.end(), want.begin() + 2);
      EXPECT_EQ(want, ReadAll(path));
    }
    UnpinLowFile(f);
    CloseLowFile(f);
  }
  // A mapping the file layer does not own, cut the same way: its read is
  // left to the handler the process had, which ends the process.
  const std::string other = dir.File("other.bin");
  WriteAll(other, Pattern(64, 4));
  const pid_t child = ::fork();
  if (child == 0) {
    // The report of the process's handler (a sanitizer's) is not wanted here.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 2);
    const int fd = ::open(other.c_str(), O_RDWR);
    void* p = ::mmap(nullptr, 64, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(2);
    volatile uint8_t first = *static_cast<volatile uint8_t*>(p);
    (void)first;
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a foreign fault was swallowed";
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// A program that installs its own SIGBUS handler after the file layer
// mapped its first head (through sigaction or signal) keeps the layer's
// copies safe: a read from a head whose file was cut fails cleanly, the
// program's handler is what sigaction reports, and a fault outside every
// head reaches the program's handler.
namespace busphase {
volatile sig_atomic_t phase = 0;  // 0 while the layer copies, 1 for the foreign fault
void Exit(int) { ::_exit(10 + phase); }
void ExitInfo(int, siginfo_t*, void*) { ::_exit(10 + phase); }
}  // namespace busphase

TEST_F(LowFilesTest, AProgramsLaterSigbusHandlerLeavesTheLayersCopiesSafe) {
  for (const char* how : {"sigaction", "signal"}) {
    SCOPED_TRACE(how);
    const std::string name = std::string("late-") + how + ".net";
    const std::string other = dir.File(std::string("foreign-") + how + ".bin");
    WriteAll(other, Pattern(64, 4));
    LowFile f;
    Open(f, name, Pattern(40, 1));
    ASSERT_TRUE(PinLowFile(f));
    if (!MapHead(f, 16).Ok()) GTEST_SKIP() << "no mapping on the scratch file system";
    const std::string path = dir.File(name);
    const pid_t child = ::fork();
    if (child == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, 2);
      if (std::string(how) == "sigaction") {
        struct sigaction act {};
        act.sa_sigaction = busphase::ExitInfo;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_SIGINFO;
        if (::sigaction(SIGBUS, &act, nullptr) != 0) ::_exit(2);
        struct sigaction now {};
        if (::sigaction(SIGBUS, nullptr, &now) != 0 || now.sa_sigaction != busphase::ExitInfo)
          ::_exit(3);
      } else {
        if (::signal(SIGBUS, busphase::Exit) == SIG_ERR) ::_exit(2);
        if (::signal(SIGBUS, busphase::Exit) != busphase::Exit) ::_exit(3);
      }
      uint8_t seen[16];
      if (!ReadMappedHead(f, 0, 16, seen)) ::_exit(4);
      if (::truncate(path.c_str(), 0) != 0) ::_exit(2);
      if (ReadMappedHead(f, 0, 16, seen)) ::_exit(5);
      busphase::phase = 1;
      const int fd = ::open(other.c_str(), O_RDWR);
      void* p = ::mmap(nullptr, 64, PROT_READ, MAP_SHARED, fd, 0);
      if (p == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(2);
      volatile uint8_t first = *static_cast<volatile uint8_t*>(p);
      (void)first;
      ::_exit(6);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 11)
        << "10: the layer's copy reached the program's handler; 3: sigaction or signal did not "
           "report the program's handler; 5: a cut head served a read";
    UnpinLowFile(f);
    CloseLowFile(f);
  }
}

// Descriptors pinned for long-lived locks stand outside the budget: with 20
// files pinned, further files still open, and the unpinned ones never hold
// more than the budget's descriptors.
TEST_F(LowFilesTest, PinnedDescriptorsStandOutsideTheBudget) {
  GetFreeHandles(0);
  std::array<LowFile, 20> pinned;
  for (int i = 0; i < 20; ++i) {
    Open(pinned[i], "p" + std::to_string(i), Pattern(4, i));
    ASSERT_TRUE(PinLowFile(pinned[i]));
  }
  std::array<LowFile, 25> others;
  for (int i = 0; i < 25; ++i) {
    Open(others[i], "o" + std::to_string(i), Pattern(4, 100 + i));
    EXPECT_LE(DescriptorsUnder(dir.Path()), 20 + kFileHandleBudget);
  }
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(pinned[i].HasHandle);
  for (int i = 0; i < 25; ++i) {
    uint8_t b[4];
    ReadNBytes(others[i], 0, 4, b, 0);
    ASSERT_EQ(0, IO_Error);
    EXPECT_EQ(Pattern(4, 100 + i), std::vector<uint8_t>(b, b + 4));
  }
  EXPECT_EQ(20 + kFileHandleBudget, DescriptorsUnder(dir.Path()));

  // Unpinning gives the descriptors back to the budget: the budget holds again.
  for (int i = 0; i < 20; ++i) UnpinLowFile(pinned[i]);
  EXPECT_LE(DescriptorsUnder(dir.Path()), kFileHandleBudget);
  EXPECT_GE(FileHandles, 0);
}

// ---------------------------------------------------------------------------
// Block I/O and failures

TEST_F(LowFilesTest, ReadPastTheEndFailsAndClosesUntilTheNextAccess) {
  LowFile f;
  Open(f, "r", Pattern(100, 1));
  const int16_t openBefore = OpenFiles;
  std::vector<uint8_t> b(10);
  ReadNBytes(f, 95, 10, b.data(), 0);
  EXPECT_EQ(kIoReadError, IO_Error);
  EXPECT_FALSE(f.IsOpen);
  EXPECT_FALSE(f.HasHandle);
  EXPECT_EQ(openBefore - 1, OpenFiles);

  ReadNBytes(f, 90, 10, b.data(), 0);
  EXPECT_EQ(0, IO_Error);
  EXPECT_TRUE(f.HasHandle);
  const std::vector<uint8_t> all = Pattern(100, 1);
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 90, all.end()), b);
  CloseLowFile(f);
  EXPECT_EQ(openBefore - 1, OpenFiles);
}

TEST_F(LowFilesTest, InjectedFaultsAreReportedAndNeverTakenForSuccess) {
  struct Case {
    const char* what;
    TLowFileFaults plan;
    bool isWrite;
    int16_t want;      // IO_Error of the operation
    bool dataIntact;   // the block arrived whole
  };
  auto plan = [](auto fill) {
    TLowFileFaults p;
    fill(p);
    return p;
  };
  const Case cases[] = {
      {"write fails", plan([](auto& p) { p.FailWriteAt = 1; }), true, kIoWriteError, false},
      {"disk full at once", plan([](auto& p) { p.DiskFullAfter = 0; }), true, kIoWriteError, false},
      {"disk full mid-block", plan([](auto& p) { p.DiskFullAfter = 100; }), true, kIoWriteError, false},
      {"short write resumed", plan([](auto& p) { p.ShortWriteAt = 1; }), true, 0, true},
      {"read fails", plan([](auto& p) { p.FailReadAt = 1; }), false, kIoReadError, false},
      {"short read resumed", plan([](auto& p) { p.ShortReadAt = 1; }), false, 0, true},
  };
  for (const Case& c : cases) {
    for (int32_t key : {0, 0x4242}) {
      SCOPED_TRACE(testing::Message() << c.what << ", key " << key);
      LowFile f;
      Open(f, "x", std::vector<uint8_t>(512, 0xEE));
      const std::vector<uint8_t> block = Pattern(512, 9);
      if (c.isWrite) {
        std::vector<uint8_t> buf = block;
        SetLowFileFaults(c.plan);
        WriteNBytes(f, 0, 512, buf.data(), key);
        ClearLowFileFaults();
        EXPECT_EQ(c.want, IO_Error);
        EXPECT_EQ(block, buf);
        EXPECT_EQ(c.want == 0, f.IsOpen) << "a failed write closes the file";
        std::vector<uint8_t> got(512);
        ReadNBytes(f, 0, 512, got.data(), key);
        ASSERT_EQ(0, IO_Error);
        EXPECT_EQ(c.dataIntact, got == block);
      } else {
        WriteNBytes(f, 0, 512, block.data(), key);
        ASSERT_EQ(0, IO_Error);
        std::vector<uint8_t> got(512);
        SetLowFileFaults(c.plan);
        ReadNBytes(f, 0, 512, got.data(), key);
        ClearLowFileFaults();
        EXPECT_EQ(c.want, IO_Error);
        if (c.dataIntact) {
          EXPECT_EQ(block, got);
        }
      }
      CloseLowFile(f);
    }
  }
}

TEST_F(LowFilesTest, OnlyTheChosenWriteFails) {
  LowFile f;
  Open(f, "n", {});
  TLowFileFaults p;
  p.FailWriteAt = 2;
  p.WriteErrno = ENOSPC;
  SetLowFileFaults(p);
  const uint8_t one = 1, two = 2, three = 3;
  WriteNBytes(f, 0, 1, &one, 0);
  EXPECT_EQ(0, IO_Error);
  WriteNBytes(f, 1, 1, &two, 0);
  EXPECT_EQ(kIoWriteError, IO_Error);
  WriteNBytes(f, 2, 1, &three, 0);
  EXPECT_EQ(0, IO_Error);
  ClearLowFileFaults();
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 3}), ReadAll(dir.File("n")));
  CloseLowFile(f);
}

// A gathering file holds its writes in memory: reads and the size see them
// over the file's bytes without writing anything, a cut drops the held bytes
// beyond it, a write elsewhere is held in turn (one below the gathering's
// start goes to the file at once); the end of the gathering and the closing
// write them, runs close to one another in one write. A held write that
// fails is reported by the call that passes it on, and its bytes are not in
// the file.
TEST_F(LowFilesTest, GatheredWritesAreHeldAndReadBackUntilTheGatheringEnds) {
  struct Case {
    const char* what;
    // Looks at the gathering file (three 4-byte records appended at 8, the
    // first one rewritten); the call's outcome.
    std::function<IoStatus(LowFile&)> look;
    int writes;    // system writes the look makes
    int64_t size;  // of the file once the gathering ended
  };
  const std::vector<uint8_t> base = Pattern(8, 1);
  const std::vector<uint8_t> rows = Pattern(12, 2);
  const Case cases[] = {
      {"read",
       [&](LowFile& f) {
         uint8_t b[8];
         IoStatus r = ReadAt(f, 6, 8, b, 0);  // two file bytes, six held ones
         EXPECT_EQ(0, std::memcmp(b, base.data() + 6, 2));
         EXPECT_EQ(0, std::memcmp(b + 2, rows.data(), 6));
         return r;
       },
       0, 20},
      {"size",
       [](LowFile& f) {
         int64_t n = 0;
         IoStatus r = SizeOfFile(f, n);
         EXPECT_EQ(20, n);
         return r;
       },
       0, 20},
      {"cut", [](LowFile& f) { return TruncateFile(f, 16); }, 0, 16},
      {"write elsewhere",
       [](LowFile& f) {
         const uint8_t z = 0;
         return WriteAt(f, 40, 1, &z, 0);
       },
       0, 41},
      {"write below the gathering",
       [](LowFile& f) {
         const uint8_t z = 0;
         return WriteAt(f, 0, 1, &z, 0);
       },
       1, 20},
      {"end", [](LowFile& f) { return EndGathering(f); }, 1, 20},
      {"close", [](LowFile& f) { return CloseFile(f); }, 1, 20},
  };
  for (const Case& c : cases) {
    for (const bool fail : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fail ? ", the first write fails" : ""));
      LowFile f;
      Open(f, "g", base);
      test::FaultyFileIo io;
      io.Attach(&f);
      GatherWrites(f, 4);
      const uint8_t first[4] = {9, 9, 9, 9};
      ASSERT_TRUE(WriteAt(f, 8, 4, first, 0).Ok());
      for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(WriteAt(f, 8 + 4 * k, 4, rows.data() + 4 * k, 0).Ok());
      EXPECT_TRUE(io.Written().empty());
      EXPECT_EQ(8, SizeOf(dir.File("g")));
      if (fail) io.FailWrite(1);
      const IoStatus looked = c.look(f);
      const bool direct = std::string(c.what) == "write below the gathering";
      // A failed write closes the file, which writes the held runs.
      EXPECT_EQ(static_cast<size_t>(c.writes + (fail && direct ? 1 : 0)), io.Written().size());
      EXPECT_EQ(!(fail && c.writes > 0), looked.Ok());
      if (f.IsOpen) {
        // The held runs go in one write, unless the look wrote them.
        const IoStatus ended = EndGathering(f);
        EXPECT_EQ(static_cast<size_t>(c.writes == 1 && !direct ? 1 : c.writes + 1),
                  io.Written().size());
        // A failed held write is reported once.
        EXPECT_EQ(!fail || c.writes > 0, ended.Ok());
      }
      io.Attach(&f, false);
      CloseLowFile(f);
      std::vector<uint8_t> want = base;
      if (!fail || direct) {
        want.insert(want.end(), rows.begin(), rows.end());
        want.resize(static_cast<size_t>(c.size));
        if (direct && !fail) want[0] = 0;
      }
      EXPECT_EQ(want, ReadAll(dir.File("g")));
    }
  }
}

// The held bytes of a file that names another to write first reach the
// file only after that one's: a journal's images before the records they
// protect. When that write fails, nothing of the file is written. Runs far
// apart go to the file one write each, runs close together in one.
TEST_F(LowFilesTest, HeldBytesWaitForTheFileToWriteFirst) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the journal's write fails" : "both written");
    LowFile journal, data;
    Open(journal, "j", Pattern(4, 1));
    Open(data, "d", std::vector<uint8_t>(64 << 10, 0));
    test::FaultyFileIo io;
    io.Attach(&journal);
    io.Attach(&data);
    GatherWrites(journal);
    GatherWrites(data);
    data.WriteFirst = &journal;
    const std::vector<uint8_t> image = Pattern(8, 3), rec = Pattern(8, 4);
    ASSERT_TRUE(WriteAt(journal, 4, 8, image.data(), 0).Ok());
    ASSERT_TRUE(WriteAt(data, 100, 8, rec.data(), 0).Ok());
    ASSERT_TRUE(WriteAt(data, 300, 8, rec.data(), 0).Ok());     // close to the first
    ASSERT_TRUE(WriteAt(data, 60000, 8, rec.data(), 0).Ok());   // far from both
    EXPECT_TRUE(io.Written().empty());
    if (fail) io.FailWrite(1);
    EXPECT_EQ(!fail, EndGathering(data).Ok());
    data.WriteFirst = nullptr;
    const std::vector<std::string> want =
        fail ? std::vector<std::string>{dir.File("j")}
             : std::vector<std::string>{dir.File("j"), dir.File("d"), dir.File("d")};
    EXPECT_EQ(want, io.Written());
    EXPECT_EQ(!fail, EndGathering(journal).Ok());
    io.Attach(&journal, false);
    io.Attach(&data, false);
    CloseLowFile(journal);
    CloseLowFile(data);
    const std::vector<uint8_t> d = ReadAll(dir.File("d"));
    EXPECT_EQ(fail, std::equal(rec.begin(), rec.end(), d.begin() + 100) == false);
    EXPECT_EQ(fail ? 4 : 12, SizeOf(dir.File("j")));
  }
}

// Bytes a caller puts where the file holds them back (GatherPlace, then
// GatherPlaceFilled: a journal's entries) are a write like one WriteAt
// copies. Two journal and data file pairs take the same writes, one pair's
// entries put in place, the other's copied, over enough entries and
// scattered records to pass the gathering limit many times (the journal on
// its own and ahead of the data): the calls give the same results, reads
// in between see the same bytes, the files receive their writes in the
// same order and end alike, also when a system write fails (which fails
// the run's later held writes). Without a failure they hold what was
// written.
TEST_F(LowFilesTest, BytesPutInPlaceAreWrittenAsCopiedOnes) {
  constexpr int64_t kDataSize = 256 << 10;
  struct Seen {
    std::vector<int16_t> results;
    std::vector<std::vector<uint8_t>> reads;
    std::string order;  // 'j' or 'd' per system write
    std::vector<uint8_t> journal, data;
    int placed = 0;      // entries put in place
    int ownFlushes = 0;  // of those, the ones that passed the journal on
  };
  auto run = [&](bool inPlace, int failAt, std::vector<uint8_t>* wantJournal,
                 std::vector<uint8_t>* wantData) {
    Seen seen;
    const std::string side = inPlace ? "1" : "0";
    LowFile journal, data;
    Open(journal, "j" + side, Pattern(4, 1));
    Open(data, "d" + side, std::vector<uint8_t>(kDataSize, 0));
    test::FaultyFileIo io;
    io.Attach(&journal);
    io.Attach(&data);
    io.FailWrite(failAt);
    GatherWrites(journal);
    GatherWrites(data, 16);
    data.WriteFirst = &journal;
    std::mt19937 rng(5);
    int64_t end = 4;
    for (int n = 0; n < 40000; ++n) {
      if (rng() % 4 != 0) {
        // An entry at the journal's end, as long as a record's image.
        const std::vector<uint8_t> entry = Pattern(4 + 40 + rng() % 200, rng());
        const auto len = static_cast<uint16_t>(entry.size());
        // A journal closed by a failed write has no place: written as
        // its owner does then.
        IoStatus r;
        if (uint8_t* at = inPlace ? GatherPlace(journal, end, len) : nullptr) {
          std::memcpy(at, entry.data(), len);
          const size_t before = io.Written().size();
          r = GatherPlaceFilled(journal);
          ++seen.placed;
          if (io.Written().size() != before) ++seen.ownFlushes;
        } else {
          r = WriteAt(journal, end, len, entry.data(), 0);
        }
        seen.results.push_back(r.Code());
        if (!r.Ok()) continue;
        end += len;
        if (wantJournal != nullptr) wantJournal->insert(wantJournal->end(), entry.begin(), entry.end());
      } else {
        const std::vector<uint8_t> rec = Pattern(50, rng());
        const int64_t pos = 16 + static_cast<int64_t>(rng() % (kDataSize - 16 - 50));
        const IoStatus r = WriteAt(data, pos, 50, rec.data(), 0);
        seen.results.push_back(r.Code());
        if (r.Ok() && wantData != nullptr) std::copy(rec.begin(), rec.end(), wantData->begin() + pos);
      }
      if (n % 997 == 0) {
        std::vector<uint8_t> b(300);
        const int64_t at = static_cast<int64_t>(rng() % static_cast<uint32_t>(end));
        seen.results.push_back(ReadUpToNBytes(journal, at, 300, b.data()));
        seen.reads.push_back(b);
        const int64_t pos = static_cast<int64_t>(rng() % (kDataSize - 300));
        seen.results.push_back(ReadAt(data, pos, 300, b.data(), 0).Code());
        seen.reads.push_back(b);
      }
    }
    seen.results.push_back(EndGathering(data).Code());
    data.WriteFirst = nullptr;
    seen.results.push_back(EndGathering(journal).Code());
    for (const std::string& name : io.Written()) seen.order += name == dir.File("j" + side) ? 'j' : 'd';
    io.Attach(&journal, false);
    io.Attach(&data, false);
    CloseLowFile(journal);
    CloseLowFile(data);
    seen.journal = ReadAll(dir.File("j" + side));
    seen.data = ReadAll(dir.File("d" + side));
    return seen;
  };
  for (const int failAt : {0, 1, 2, 7}) {
    SCOPED_TRACE(failAt == 0 ? std::string("no failure") : "system write " + std::to_string(failAt) + " fails");
    std::vector<uint8_t> wantJournal = Pattern(4, 1);
    std::vector<uint8_t> wantData(kDataSize, 0);
    const Seen copied = run(false, failAt, nullptr, nullptr);
    const Seen placed = run(true, failAt, &wantJournal, &wantData);
    EXPECT_EQ(copied.results, placed.results);
    EXPECT_TRUE(copied.reads == placed.reads);
    EXPECT_EQ(copied.order, placed.order);
    EXPECT_TRUE(copied.journal == placed.journal);
    EXPECT_TRUE(copied.data == placed.data);
    EXPECT_GT(placed.placed, 1000);
    if (failAt == 0) {
      // The limit was passed: the journal was written on its own, and
      // ahead of the data, several times.
      EXPECT_GE(placed.ownFlushes, 2);
      EXPECT_GE(std::count(placed.order.begin(), placed.order.end(), 'd'), 2);
      EXPECT_TRUE(wantJournal == placed.journal);
      EXPECT_TRUE(wantData == placed.data);
    }
  }
  // A write the file would not hold back has no place: the caller writes it.
  LowFile f;
  Open(f, "n", Pattern(8, 1));
  EXPECT_EQ(nullptr, GatherPlace(f, 8, 4));  // not gathering
  GatherWrites(f, 4);
  EXPECT_EQ(nullptr, GatherPlace(f, 0, 4));  // below the gathering's start
  EXPECT_EQ(nullptr, GatherPlace(f, 8, 0));
  EXPECT_EQ(nullptr, GatherPlace(f, kMaxLowFileSize - 2, 4));
  EXPECT_NE(nullptr, GatherPlace(f, 4, 4));
  DropGathered(f);
  CloseLowFile(f);
}

TEST_F(LowFilesTest, WritesPastTheLargestFileSizeAreRefused) {
  struct Case {
    int64_t pos;
    uint16_t len;
    bool ok;
  };
  const Case cases[] = {
      {kMaxLowFileSize - 10, 10, true},    // ends exactly at the limit
      {kMaxLowFileSize - 10, 11, false},   // one byte past it
      {int64_t{1} << 31, 1, false},        // would wrap a 32-bit offset
      {(int64_t{1} << 32) + 5, 4, false},  // would wrap to position 5
      {-1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos << " len " << c.len);
    LowFile f;
    Open(f, "big", Pattern(16, 1));
    const std::vector<uint8_t> block(c.len, 0x5A);
    WriteNBytes(f, c.pos, c.len, block.data(), 0);
    if (c.ok) {
      EXPECT_EQ(0, IO_Error);
      EXPECT_EQ(kMaxLowFileSize, SizeOf(dir.File("big")));
    } else {
      EXPECT_EQ(kIoWriteError, IO_Error);
      ASSERT_EQ(16, SizeOf(dir.File("big")));
      EXPECT_EQ(Pattern(16, 1), ReadAll(dir.File("big")));
    }
    CloseLowFile(f);
  }
}

TEST_F(LowFilesTest, TestNBytesWritesOnlyWhatDiffers) {
  LowFile f;
  const std::vector<uint8_t> header = Pattern(64, 5);
  Open(f, "h", header);

  // Too long: refused, file unchanged.
  const std::vector<uint8_t> big(1025, 1);
  TestNBytes(f, 0, 1025, big.data());
  EXPECT_EQ(kIoWriteError, IO_Error);
  EXPECT_EQ(header, ReadAll(dir.File("h")));

  // Unchanged bytes: no write happens (an armed write failure stays unused).
  TLowFileFaults p;
  p.FailWriteAt = 1;
  SetLowFileFaults(p);
  TestNBytes(f, 8, 16, header.data() + 8);
  EXPECT_EQ(0, IO_Error);
  EXPECT_TRUE(f.IsOpen);
  ClearLowFileFaults();

  // One differing byte: written.
  std::vector<uint8_t> changed(header.begin() + 8, header.begin() + 24);
  changed[15] ^= 0xFF;
  TestNBytes(f, 8, 16, changed.data());
  EXPECT_EQ(0, IO_Error);
  std::vector<uint8_t> want = header;
  want[23] ^= 0xFF;
  EXPECT_EQ(want, ReadAll(dir.File("h")));

  // Reaching past the end: written, the file grows.
  TestNBytes(f, 60, 8, changed.data());
  EXPECT_EQ(0, IO_Error);
  EXPECT_EQ(68, LowFileSize(f));
  CloseLowFile(f);
}

TEST_F(LowFilesTest, CutShortensOnlyLongerFiles) {
  struct Case {
    int64_t size;
    int64_t want;
  };
  for (const Case& c : {Case{40, 40}, Case{100, 100}, Case{150, 100}, Case{0, 0}}) {
    SCOPED_TRACE(c.size);
    LowFile f;
    Open(f, "c", Pattern(100, 2));
    Cut(f, c.size);
    EXPECT_EQ(0, IO_Error);
    EXPECT_EQ(c.want, LowFileSize(f));
    const std::vector<uint8_t> all = Pattern(100, 2);
    EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + c.want), ReadAll(dir.File("c")));
    CloseLowFile(f);
  }
}

// ---------------------------------------------------------------------------
// Creating, opening, closing

TEST_F(LowFilesTest, CreatedFilesCarryExactlyTheirRightsWhateverTheUmask) {
  struct Case {
    TLowFileRights rights;
    mode_t want;
  };
  const Case cases[] = {
      {kTableFileRights, 0660},
      {kControlFileRights, 0660},
      {{lfrReadUser}, 0400},
      {{lfrReadUser, lfrWriteUser, lfrReadGroup, lfrWriteGroup, lfrReadOthers, lfrWriteOthers}, 0666},
      {{lfrReadUser, lfrWriteOthers, lfrReadGroup}, 0442},
  };
  const mode_t saved = ::umask(0);
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
    ::umask(mask);
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask << " want " << c.want);
      const std::string a = dir.File("rw" + std::to_string(n));
      const std::string b = dir.File("tmp" + std::to_string(n++));
      LowFile f, t;
      RewriteLowFile(f, a, kModeReadOnly, c.rights);
      EXPECT_EQ(0, IO_Error);
      EXPECT_EQ(c.want, PermissionsOf(a));
      CreateNewLowFile(t, b, kModeReadWrite, c.rights);
      EXPECT_EQ(0, IO_Error);
      EXPECT_EQ(c.want, PermissionsOf(b));
      EraseLowFile(f);
      EraseLowFile(t);
    }
    // Copies are table files.
    WriteAll(dir.File("src"), Pattern(10, 1));
    EXPECT_EQ(0, CopyFile(dir.File("src"), dir.File("copy")));
    EXPECT_EQ(mode_t{0660}, PermissionsOf(dir.File("copy")));
    std::filesystem::remove(dir.File("copy"));
  }
  ::umask(saved);
}

TEST_F(LowFilesTest, RewriteEmptiesAnExistingFile) {
  WriteAll(dir.File("e"), Pattern(300, 1));
  LowFile f;
  RewriteLowFile(f, dir.File("e"), kModeReadWrite, kTableFileRights);
  ASSERT_EQ(0, IO_Error);
  EXPECT_EQ(0, LowFileSize(f));
  EXPECT_TRUE(f.IsOpen);
  EXPECT_EQ(0, f.LockDepth);
  CloseLowFile(f);
}

TEST_F(LowFilesTest, CreateNewLowFileNeverReusesOrFollowsANameThatExists) {
  WriteAll(dir.File("target"), Pattern(20, 4));
  WriteAll(dir.File("taken.$$"), Pattern(20, 5));
  std::filesystem::create_symlink(dir.File("target"), dir.File("link.$$"));
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("dangling.$$"));

  for (const char* name : {"taken.$$", "link.$$", "dangling.$$"}) {
    SCOPED_TRACE(name);
    LowFile f;
    CreateNewLowFile(f, dir.File(name), kModeReadWrite, kTableFileRights);
    EXPECT_EQ(kIoFileExists, IO_Error);
    EXPECT_FALSE(f.IsOpen);
  }
  EXPECT_EQ(Pattern(20, 4), ReadAll(dir.File("target")));
  EXPECT_EQ(Pattern(20, 5), ReadAll(dir.File("taken.$$")));
  EXPECT_FALSE(test::FileExists(dir.File("nowhere")));

  // A temporary file swapped for a link while parked is not reopened.
  LowFile t;
  CreateNewLowFile(t, dir.File("new.$$"), kModeReadWrite, kTableFileRights);
  ASSERT_EQ(0, IO_Error);
  const std::vector<uint8_t> block = Pattern(8, 6);
  WriteNBytes(t, 0, 8, block.data(), 0);
  ASSERT_EQ(0, IO_Error);
  GetFreeHandles(0);
  std::filesystem::remove(dir.File("new.$$"));
  std::filesystem::create_symlink(dir.File("target"), dir.File("new.$$"));
  WriteNBytes(t, 0, 8, block.data(), 0);
  EXPECT_EQ(kIoWriteError, IO_Error);
  EXPECT_EQ(Pattern(20, 4), ReadAll(dir.File("target")));
  CloseLowFile(t);
}

TEST_F(LowFilesTest, FailedOpensAndCreationsCountNothing) {
  const int16_t openBefore = OpenFiles;
  const uint16_t ringBefore = FilesOpen();
  const std::string longName = dir.Path() + "/" + std::string(kMaxLowFileName, 'a');
  const std::string withZero = dir.File(std::string("ab\0cd", 5));
  struct Case {
    const char* what;
    int op;  // 0 reset, 1 rewrite, 2 create new
    std::string name;
    int16_t want;
  };
  const Case cases[] = {
      {"reset missing file", 0, dir.File("missing"), kIoReadError},
      {"rewrite in missing directory", 1, dir.File("no/such"), kIoReadError},
      {"create new in missing directory", 2, dir.File("no/such"), kIoReadError},
      {"reset too long a name", 0, longName, kIoReadError},
      {"rewrite too long a name", 1, longName, kIoReadError},
      {"rewrite a name with a zero byte", 1, withZero, kIoReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LowFile f;
    if (c.op == 0) ResetLowFile(f, c.name, kModeReadWrite);
    if (c.op == 1) RewriteLowFile(f, c.name, kModeReadWrite, kTableFileRights);
    if (c.op == 2) CreateNewLowFile(f, c.name, kModeReadWrite, kTableFileRights);
    EXPECT_EQ(c.want, IO_Error);
    EXPECT_FALSE(f.IsOpen);
    EXPECT_FALSE(f.HasHandle);
    EXPECT_EQ(openBefore, OpenFiles);
    EXPECT_EQ(ringBefore, FilesOpen());
  }
  // Nothing was created under a shortened name.
  EXPECT_FALSE(test::FileExists(dir.File("ab")));
  EXPECT_FALSE(test::FileExists(longName.substr(0, kMaxLowFileName)));
}

TEST_F(LowFilesTest, RefusalsForLackOfRightsHaveTheirOwnCodes) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  WriteAll(dir.File("locked"), Pattern(4, 1));
  ::chmod(dir.File("locked").c_str(), 0);
  LowFile f;
  ResetLowFile(f, dir.File("locked"), kModeReadOnly);
  EXPECT_EQ(kIoOpenDenied, IO_Error);
  std::filesystem::create_directory(dir.File("ro"));
  ::chmod(dir.File("ro").c_str(), 0500);
  RewriteLowFile(f, dir.File("ro/new"), kModeReadWrite, kTableFileRights);
  EXPECT_EQ(kIoCreateDenied, IO_Error);
  ::chmod(dir.File("ro").c_str(), 0700);
}

TEST_F(LowFilesTest, EraseDeletesTheFileAndGivesBackItsDescriptor) {
  LowFile f;
  Open(f, "gone", Pattern(10, 1));
  const int16_t openBefore = OpenFiles;
  EraseLowFile(f);
  EXPECT_EQ(0, IO_Error);
  EXPECT_FALSE(test::FileExists(dir.File("gone")));
  EXPECT_EQ(openBefore - 1, OpenFiles);
  EXPECT_FALSE(f.HasHandle);
  EraseLowFile(f);
  EXPECT_EQ(ENOENT, IO_Error);
}

TEST_F(LowFilesTest, ReopeningOrDestroyingAnOpenLowFileLeaksNothing) {
  const int16_t openBefore = OpenFiles;
  const uint16_t ringBefore = FilesOpen();
  {
    LowFile f;
    Open(f, "a", Pattern(4, 1));
    ResetLowFile(f, dir.File("a"), kModeReadWrite);
    ASSERT_EQ(0, IO_Error);
    EXPECT_EQ(openBefore + 1, OpenFiles);
    EXPECT_EQ(1, DescriptorsUnder(dir.Path()));

    auto g = std::make_unique<LowFile>();
    Open(*g, "b", Pattern(4, 2));
    uint8_t b[4];
    ReadNBytes(f, 0, 4, b, 0);
    ASSERT_EQ(0, IO_Error);
    ReadNBytes(f, 10, 4, b, 0);
    ASSERT_EQ(kIoReadError, IO_Error);
    g.reset();  // destroying an open LowFile keeps the caller's error
    EXPECT_EQ(kIoReadError, IO_Error);
  }
  EXPECT_EQ(openBefore, OpenFiles);
  EXPECT_EQ(ringBefore, FilesOpen());
  EXPECT_EQ(0, DescriptorsUnder(dir.Path()));
}

// ---------------------------------------------------------------------------
// Whole files

TEST_F(LowFilesTest, CopyFileCopiesContentAndDate) {
  for (size_t size : {size_t{0}, size_t{1}, kCopyFileChunk, kCopyFileChunk + 1, size_t{70000}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> data = Pattern(size, static_cast<uint32_t>(size));
    WriteAll(dir.File("s"), data);
    struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir.File("s").c_str(), times, 0));
    WriteAll(dir.File("d"), Pattern(100000, 1));  // longer: must be emptied first
    EXPECT_EQ(0, CopyFile(dir.File("s"), dir.File("d")));
    EXPECT_EQ(data, ReadAll(dir.File("d")));
    struct stat st {};
    ::stat(dir.File("d").c_str(), &st);
    EXPECT_EQ(1234567890, st.st_mtim.tv_sec);
  }
  EXPECT_EQ(kFileHandleBudget, FileHandles + FilesOpen());
}

TEST_F(LowFilesTest, CopyFileReportsEveryFailure) {
  const std::vector<uint8_t> data = Pattern(50000, 3);
  WriteAll(dir.File("s"), data);
  EXPECT_EQ(ENOENT, CopyFile(dir.File("missing"), dir.File("d")));
  EXPECT_FALSE(test::FileExists(dir.File("d")));
  EXPECT_EQ(ENOENT, CopyFile(dir.File("s"), dir.File("no/d")));

  TLowFileFaults p;
  p.DiskFullAfter = 40000;
  SetLowFileFaults(p);
  EXPECT_EQ(ENOSPC, CopyFile(dir.File("s"), dir.File("d")));
  p = TLowFileFaults{};
  p.FailReadAt = 2;
  SetLowFileFaults(p);
  EXPECT_EQ(EIO, CopyFile(dir.File("s"), dir.File("d")));
  ClearLowFileFaults();

  // A copy onto itself keeps the file.
  EXPECT_EQ(0, CopyFile(dir.File("s"), dir.File("s")));
  EXPECT_EQ(data, ReadAll(dir.File("s")));
}

// The operations with explicit results report through their result only;
// the engine's routine of the same job stores that result in IO_Error.
TEST_F(LowFilesTest, ExplicitResultsLeaveIoErrorAloneAndTheRoutinesStoreThem) {
  const int16_t kUntouched = 4242;
  LowFile f;
  Open(f, "data", Pattern(100, 1));
  uint8_t buf[200] = {};
  int32_t got = 0;
  int64_t size = 0;
  struct Case {
    const char* what;
    std::function<IoStatus()> op;     // the operation with an explicit result
    std::function<void()> routine;    // the engine's routine of the same job
    int16_t expected;
  } cases[] = {
      {"read past the end", [&] { return ReadAt(f, 50, 100, buf, 0); },
       [&] { ReadNBytes(f, 50, 100, buf, 0); }, kIoReadError},
      {"read in the file", [&] { return ReadAt(f, 0, 100, buf, 0); },
       [&] { ReadNBytes(f, 0, 100, buf, 0); }, 0},
      {"read what there is", [&] { return ReadUpToAt(f, 60, 100, buf, got); },
       [&] { got = ReadUpToNBytes(f, 60, 100, buf); }, 0},
      {"write before the start", [&] { return WriteAt(f, -1, 4, buf, 0); },
       [&] { WriteNBytes(f, -1, 4, buf, 0); }, kIoWriteError},
      {"write", [&] { return WriteAt(f, 0, 4, buf, 0); }, [&] { WriteNBytes(f, 0, 4, buf, 0); },
       0},
      {"block too long to compare",
       [&] { return WriteIfChanged(f, 0, kTestNBytesMax + 1, buf); },
       [&] { TestNBytes(f, 0, kTestNBytesMax + 1, buf); }, kIoWriteError},
      {"size", [&] { return SizeOfFile(f, size); }, [&] { size = LowFileSize(f); }, 0},
      {"open a missing file", [&] { return OpenExisting(f, dir.File("missing"), 2); },
       [&] { ResetLowFile(f, dir.File("missing"), 2); }, kIoReadError},
      {"create where no directory is",
       [&] { return CreateTruncated(f, dir.File("no/x"), 2, kTableFileRights); },
       [&] { RewriteLowFile(f, dir.File("no/x"), 2, kTableFileRights); }, kIoReadError},
      {"create a name that exists",
       [&] { return CreateExclusive(f, dir.File("data"), 2, kTableFileRights); },
       [&] { CreateNewLowFile(f, dir.File("data"), 2, kTableFileRights); }, kIoFileExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!f.IsOpen) ResetLowFile(f, dir.File("data"), kModeReadWrite);
    IO_Error = kUntouched;
    EXPECT_EQ(c.expected, c.op().Code());
    EXPECT_EQ(kUntouched, IO_Error);
    if (!f.IsOpen) ResetLowFile(f, dir.File("data"), kModeReadWrite);
    IO_Error = kUntouched;
    c.routine();
    EXPECT_EQ(c.expected, IO_Error);
  }
  EXPECT_EQ(40, got);
  EXPECT_EQ(100, size);
}

// A LowFileIo set as the default sees the writes of every file that has none
// of its own, also of files that only a routine's local LowFile opens and of
// CopyFile, and can fail them; a file's own LowFileIo goes first.
TEST_F(LowFilesTest, TheDefaultIoReachesEveryFileWithoutItsOwn) {
  WriteAll(dir.File("src"), Pattern(70000, 2));
  test::FaultyFileIo seen;
  SetDefaultLowFileIo(&seen);
  {
    LowFile local;
    RewriteLowFile(local, dir.File("local"), kModeReadWrite, kTableFileRights);
    ASSERT_EQ(0, IO_Error);
    WriteNBytes(local, 0, 3, "abc", 0);
    EXPECT_EQ(0, IO_Error);
  }
  EXPECT_EQ(0, CopyFile(dir.File("src"), dir.File("copy")));
  test::FaultyFileIo own;
  {
    LowFile mine;
    RewriteLowFile(mine, dir.File("mine"), kModeReadWrite, kTableFileRights);
    own.Attach(&mine);
    WriteNBytes(mine, 0, 3, "xyz", 0);
    EXPECT_EQ(0, IO_Error);
  }
  SetDefaultLowFileIo(nullptr);
  ASSERT_GE(seen.Written().size(), 2u);
  EXPECT_EQ(dir.File("local"), seen.Written().front());
  for (size_t i = 1; i < seen.Written().size(); ++i)
    EXPECT_EQ(dir.File("copy"), seen.Written()[i]);
  EXPECT_EQ(std::vector<std::string>{dir.File("mine")}, own.Written());
  EXPECT_EQ(ReadAll(dir.File("src")), ReadAll(dir.File("copy")));

  test::FaultyFileIo failing;
  failing.FailWrite(2);
  SetDefaultLowFileIo(&failing);
  EXPECT_EQ(EIO, CopyFile(dir.File("src"), dir.File("copy2")));
  SetDefaultLowFileIo(nullptr);
  EXPECT_TRUE(failing.Failed());

  // The global plan is such a default: arming it replaces the test's, and
  // disarming it leaves no default behind.
  SetDefaultLowFileIo(&seen);
  TLowFileFaults plan;
  plan.FailWriteAt = 1;
  SetLowFileFaults(plan);
  EXPECT_NE(&seen, DefaultLowFileIo());
  EXPECT_EQ(EIO, CopyFile(dir.File("src"), dir.File("copy3")));
  ClearLowFileFaults();
  EXPECT_EQ(nullptr, DefaultLowFileIo());
}

TEST_F(LowFilesTest, TextAssignBindsOnlyWholeNames) {
  TextFileVar t;
  EXPECT_TRUE(TextAssign(t, dir.File("notes.txt")));
  EXPECT_EQ(dir.File("notes.txt"), t.Name);
  EXPECT_EQ(nullptr, t.Handle);
  EXPECT_FALSE(test::FileExists(dir.File("notes.txt")));
  EXPECT_FALSE(TextAssign(t, std::string(kMaxLowFileName + 1, 'n')));
  EXPECT_EQ("", t.Name);
}

}  // namespace
}  // namespace vdb
