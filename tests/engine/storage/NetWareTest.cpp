#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/Coding.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::Eventually;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

constexpr uint32_t kHeaderSize = 64;  // data file header of the test table
constexpr uint16_t kRecSize = 16;
constexpr int32_t kRecords = 6;
constexpr int32_t kMe = 1001;    // this process's station number
constexpr double kScale = 0.01;  // back-offs of 2..7 ms

// ---------------------------------------------------------------------------
// Another station: tests/helpers/vdb_lock_helper, driven over two pipes; one
// stuck in a wait when the test ends is killed.

class Station : public test::ChildProcess {
 public:
  Station()
      : ChildProcess(std::string(VDB_TEST_HELPER_DIR) + "/vdb_lock_helper",
                     {std::to_string(kScale)}, std::chrono::seconds(30), OnClose::KillIfStuck) {}
};

// ---------------------------------------------------------------------------
// Files.

NetControlHeader HeaderOf(const std::string& ctl) {
  std::vector<uint8_t> b = ReadAll(ctl);
  b.resize(std::max<size_t>(b.size(), kNetHeaderSize));
  return DecodeNetHeader(b.data());
}

NetStationSlot SlotOf(const std::string& ctl, int k) {
  std::vector<uint8_t> b = ReadAll(ctl);
  const size_t off = kNetFirstSlot + static_cast<size_t>(k) * kNetSlotSize;
  b.resize(std::max(b.size(), off + kNetSlotSize));
  return DecodeNetSlot(b.data() + off);
}

void WriteAt(const std::string& path, int64_t off, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

void PokeSlot(const std::string& ctl, int k, const NetStationSlot& s) {
  std::vector<uint8_t> b(kNetSlotSize);
  EncodeNetSlot(s, b.data());
  WriteAt(ctl, kNetFirstSlot + k * kNetSlotSize, b);
}

uint32_t Rights(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

std::vector<uint8_t> LE32(int32_t v) {
  std::vector<uint8_t> b(4);
  EncodeInt32(b.data(), v);
  return b;
}

// Counting hooks.
int gRegen = 0, gClrCache = 0, gUpdates = 0;
int32_t gUpdateCounter = 0;
int16_t CountRegen(FNr, TNetProgress) {
  ++gRegen;
  return 0;
}
void CountClrCache(FNr) { ++gClrCache; }
void CountUpdate(FNr t, int32_t cc, int32_t rc, uint16_t) {
  ++gUpdates;
  gUpdateCounter = cc;
  DF[t]->LastChange = cc;
  DF[t]->RecordCount = rc;
}

// ---------------------------------------------------------------------------
// Fixture: this process is station 1001 ("tester"); the table "kunden.dat"
// (6 records of 16 bytes after a 64-byte header) lies in a scratch directory.

class NetWareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedScale_ = GetTimeScale();
    SetTimeScale(kScale);
    savedLokal_ = LokalPfad;
    InitNet(kMe, "tester", "", "", savedLokal_);
    savedFilesOffen_ = FilesOffen;
    gRegen = gClrCache = gUpdates = 0;
    Regeneriere = CountRegen;
    NetwareClrCache = CountClrCache;
    savedUpdate_ = UpdateFile;
    savedShow_ = NetwareShowWait;
    MakeTable("kunden.dat");
  }
  void TearDown() override {
    for (FNr t : open_) Close(t, false);
    open_.clear();
    FilesOffen = savedFilesOffen_;
    InitNet(0, "", "", "", savedLokal_);
    LokalPfad = savedLokal_;
    SetTimeScale(savedScale_);
    UpdateFile = savedUpdate_;
    NetwareShowWait = savedShow_;
    MustSend = true;
    ReadFiles = 0;
    WriteFiles = 0;
  }

  std::string Dir() const { return tmp_.Path() + "/"; }
  std::string File(const std::string& name) const { return tmp_.File(name); }
  std::string Ctl() const { return File("kunden.net"); }

  // A data file whose record r holds bytes r*16 + i.
  void MakeTable(const std::string& name) {
    std::vector<uint8_t> b(kHeaderSize + kRecords * kRecSize);
    const std::vector<uint8_t> n = LE32(kRecords);
    std::copy(n.begin(), n.end(), b.begin() + 10);  // level-3 record count
    for (size_t i = kHeaderSize; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i - kHeaderSize);
    WriteAll(File(name), b);
  }

  // Describes the table in a free table number and opens its data file; with
  // login, logs in as opening a table does.
  FNr Open(const std::string& name, bool exclusive = false, bool login = true,
           const std::string& dir = std::string()) {
    FNr t = 1;
    while (DF[t] != nullptr) ++t;
    auto* d = new TVdbRelation();
    d->Level = 3;
    d->Directory = dir.empty() ? Dir() : dir;
    d->FileName = name;
    d->HeaderSize = kHeaderSize;
    d->RecordSize = kRecSize;
    d->OpenMode = exclusive ? 0x100 : 0;
    d->FileMode = 2;
    d->DataFile = new LowFile();
    DF[t] = d;
    if (FilesOffen < t) FilesOffen = t;
    open_.push_back(t);
    ResetLowFile(*d->DataFile, d->Directory + name, kModeReadWrite);
    uint8_t b[4] = {};
    if (IO_Error == 0) ReadNBytes(*d->DataFile, 10, 4, b, 0);
    d->RecordCount = DecodeInt32(b);
    if (login) LogIn(t);
    return t;
  }

  void Close(FNr t, bool forget = true) {
    TVdbRelation* d = DF[t];
    if (d == nullptr) return;
    d->ReadLocks = d->WriteLocks = 0;
    d->EditDepth = 0;
    d->AutoDepth = d->MemoDepth = 0;
    Exclude(ReadFiles, static_cast<int8_t>(t));
    Exclude(WriteFiles, static_cast<int8_t>(t));
    LogOut(t);
    DropOpenLock(t);
    if (d->ControlFile != nullptr) {
      CloseLowFile(*d->ControlFile);
      delete d->ControlFile;
    }
    if (d->MoveLog != nullptr) {
      CloseLowFile(*d->MoveLog);
      delete d->MoveLog;
    }
    CloseLowFile(*d->DataFile);
    delete d->DataFile;
    CloseLowFile(d->Journal);
    delete d;
    DF[t] = nullptr;
    if (forget) std::erase(open_, t);
  }

  // A helper station logged in to kunden.dat.
  std::unique_ptr<Station> Child(int32_t station, const std::string& user, bool login = true,
                                 const std::string& mode = std::string()) {
    auto s = std::make_unique<Station>();
    EXPECT_EQ(s->Ask("init " + std::to_string(station) + " " + user), "ok 0");
    EXPECT_EQ(s->Ask("table " + Dir() + " kunden.dat 64 16 " + mode), "ok 0");
    if (login) {
      EXPECT_EQ(s->Ask("login"), "ok 0");
    }
    return s;
  }

  TempDir tmp_;
  std::vector<FNr> open_;
  double savedScale_ = 1;
  std::string savedLokal_;
  FNr savedFilesOffen_ = 0;
  TUpdateFile savedUpdate_ = nullptr;
  TNetwareShowWait savedShow_ = nullptr;
};

// ---------------------------------------------------------------------------
// Control file layout, log-in and log-out.

TEST(NetWareLayout, HeaderAndSlotAreByteExact) {
  NetControlHeader h;
  h.RecordCount = 0x01020304;
  h.IndexCount = 5;
  h.LockState = -1;
  h.ChangeCounter = -2;
  h.Users = 7;
  h.Waiters = 8;
  h.WaitingWriters = 9;
  h.AutoHeld = 1;
  h.MemoHeld = 1;
  uint8_t b[kNetHeaderSize];
  EncodeNetHeader(h, b);
  const std::vector<uint8_t> want = {4, 3, 2, 1, 5, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 7, 8, 9, 1, 1};
  EXPECT_EQ(std::vector<uint8_t>(b, b + kNetHeaderSize), want);
  const NetControlHeader back = DecodeNetHeader(b);
  EXPECT_EQ(back.LockState, -1);
  EXPECT_EQ(back.ChangeCounter, -2);
  EXPECT_EQ(back.RecordCount, 0x01020304);

  NetStationSlot s;
  s.StationId = 0x11223344;
  s.UserName = "a-very-long-user-name";  // cut to 12
  s.Active = 1;
  s.FlagHeld = 2;
  s.LockCount = -1;
  s.AliveCountdown = 300;
  s.EditRecord = 42;
  uint8_t sb[kNetSlotSize];
  EncodeNetSlot(s, sb);
  std::vector<uint8_t> sw = {0x44, 0x33, 0x22, 0x11, 12};
  for (char c : std::string("a-very-long-")) sw.push_back(static_cast<uint8_t>(c));
  sw.insert(sw.end(), {1, 2, 0xFF, 0x2C, 1, 0, 0, 42, 0, 0, 0});
  EXPECT_EQ(std::vector<uint8_t>(sb, sb + kNetSlotSize), sw);
  EXPECT_EQ(DecodeNetSlot(sb).UserName, "a-very-long-");
  EXPECT_EQ(DecodeNetSlot(sb).LockCount, -1);
}

TEST_F(NetWareTest, FirstSharedOpenCreatesFilesLastLogOutErasesThem) {
  struct Case {
    const char* table;
    const char* ctl;
    const char* mov;
  };
  for (const Case& c : {Case{"kunden.dat", "kunden.net", "kunden.mov"},
                        Case{"links.rel", "links.rnt", "links.rmv"}}) {
    SCOPED_TRACE(c.table);
    MakeTable(c.table);
    const FNr t = Open(c.table);
    ASSERT_EQ(NetError, 0);
    EXPECT_TRUE(DF[t]->Shared);
    const std::vector<uint8_t> ctl = ReadAll(File(c.ctl));
    ASSERT_EQ(ctl.size(), 43u);
    const NetControlHeader h = DecodeNetHeader(ctl.data());
    EXPECT_EQ(h.Users, 1);
    EXPECT_EQ(h.LockState, 0);
    const NetStationSlot s = DecodeNetSlot(ctl.data() + 15);
    EXPECT_EQ(s.StationId, kMe);
    EXPECT_EQ(s.UserName, "tester");
    EXPECT_EQ(s.Active, 1);
    EXPECT_EQ(s.LockCount, 0);
    EXPECT_EQ(s.AliveCountdown, 10);
    EXPECT_EQ(s.EditRecord, 0);
    EXPECT_EQ(DF[t]->SlotOffset, 15);
    ASSERT_TRUE(test::FileExists(File(c.mov)));
    EXPECT_TRUE(ReadAll(File(c.mov)).empty());
    EXPECT_EQ(Rights(File(c.ctl)), 0660u);
    EXPECT_EQ(Rights(File(c.mov)), 0660u);

    TLockingInfo info;
    EXPECT_EQ(ReadLockFile(File(c.ctl), info, 1), 1);
    ASSERT_EQ(info.Stations.size(), 1u);
    EXPECT_EQ(info.Stations[0].StationId, kMe);
    EXPECT_LT(ReadLockFile(File(c.ctl), info, 2), 0);  // only one slot in the file

    Close(t);
    EXPECT_FALSE(test::FileExists(File(c.ctl)));
    EXPECT_FALSE(test::FileExists(File(c.mov)));
    EXPECT_LT(ReadLockFile(File(c.ctl), info, 0), 0);
  }
}

TEST_F(NetWareTest, SharedOpenWithoutStationFailsAndCreatesNothing) {
  InitNet(0, "tester", "", "", savedLokal_);
  LastErrorCode = 0;
  const FNr t = Open("kunden.dat");
  EXPECT_EQ(NetError, kNetNoStation);
  EXPECT_EQ(LastErrorCode, -107);
  EXPECT_FALSE(DF[t]->Shared);
  EXPECT_FALSE(test::FileExists(Ctl()));
  EXPECT_FALSE(test::FileExists(File("kunden.mov")));
}

TEST(NetWarePaths, LocationListsMatchWholePathComponents) {
  struct Case {
    const char* dir;
    const char* list;
    bool allowAuto;
    bool want;
  };
  const Case cases[] = {
      {"/data", "/data", false, true},
      {"/data/kunden", "/data", false, true},
      {"/database", "/data", false, false},
      {"/data", "/data/", false, true},
      {"/data/x/", "/other;/data/x", false, true},
      {"/data", "/other, /data", false, true},
      {"/data/../data/x", "/data", false, true},
      {"/data", "/data/./", false, true},
      {"/Data", "/data", false, false},
      {"/data", "AUTO", true, true},
      {"/data", "AUTO", false, false},
      {"/data", "/", false, false},  // a list of one character is never searched
      {"/data", " ;, ", false, false},
      {"/data", "", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathInDirList(c.dir, c.list, c.allowAuto), c.want)
        << c.dir << " in \"" << c.list << "\"";
  }
}

TEST_F(NetWareTest, SharedExclusiveAndReadOnlyLocations) {
  ASSERT_EQ(::mkdir(File("data").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(File("database").c_str(), 0700), 0);
  const std::string dir = File("database") + "/";
  WriteAll(dir + "kunden.dat", ReadAll(File("kunden.dat")));
  struct Case {
    bool exclusive;
    std::string shared;
    std::string readOnly;
    bool wantShared;
    bool wantReadOnly;
    const char* monitor;
  };
  const Case cases[] = {
      {false, "", "", true, false, nullptr},
      {true, "", "", false, false, "Exclusive"},
      {true, File("database"), "", true, false, nullptr},
      {true, "AUTO", "", true, false, nullptr},
      {true, File("data"), "", false, false, "Exclusive"},
      {false, "", File("database"), false, true, "Nur lesen"},
      {true, "AUTO", File("data") + " " + File("database"), false, true, "Nur lesen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shared + " | " + c.readOnly);
    InitNet(kMe, "tester", c.shared, c.readOnly, savedLokal_);
    const FNr t = Open("kunden.dat", c.exclusive, true, dir);
    EXPECT_EQ(NetError, 0);
    EXPECT_EQ(DF[t]->Shared, c.wantShared);
    EXPECT_EQ(DF[t]->ReadOnlyLocation, c.wantReadOnly);
    EXPECT_EQ(test::FileExists(dir + "kunden.net"), c.wantShared);
    if (c.monitor != nullptr) {
      int16_t users = 9, waiters = 9, lockState = 9;
      char buf[64];
      GetMonitorInfo(t, users, waiters, lockState, buf, 63);
      EXPECT_STREQ(buf, c.monitor);
      EXPECT_EQ(users, 0);
      GetMonitorInfo(t, users, waiters, lockState, buf, 3);
      EXPECT_EQ(std::string(buf), std::string(c.monitor).substr(0, 3));
    }
    Close(t);
  }
}

TEST_F(NetWareTest, DamagedControlFileRefusesLogIn) {
  struct Case {
    uint8_t active;
    int8_t lockCount;
  };
  for (const Case& c : {Case{2, 0}, Case{1, 2}, Case{1, -2}}) {
    std::vector<uint8_t> b(kNetHeaderSize + kNetSlotSize);
    NetStationSlot s;
    s.StationId = 77;
    s.Active = c.active;
    s.LockCount = c.lockCount;
    EncodeNetSlot(s, b.data() + kNetFirstSlot);
    WriteAll(Ctl(), b);
    const FNr t = Open("kunden.dat");
    EXPECT_EQ(NetError, kNetDamaged);
    EXPECT_FALSE(DF[t]->Shared);
    EXPECT_EQ(DF[t]->ControlFile, nullptr);
    EXPECT_EQ(ReadAll(Ctl()), b);  // nothing written
    Close(t);
  }
}

// The header counts stations in one byte: a log-in that would wrap it is
// refused, so that no log-out ever erases the file under live stations.
TEST_F(NetWareTest, LogInBeyondTheStationCountIsRefused) {
  for (uint8_t users : {uint8_t{254}, uint8_t{255}}) {
    SCOPED_TRACE(users);
    NetControlHeader h;
    h.Users = users;
    std::vector<uint8_t> b(kNetHeaderSize + static_cast<size_t>(users) * kNetSlotSize);
    EncodeNetHeader(h, b.data());
    for (int k = 0; k < users; ++k) {
      NetStationSlot s;
      s.StationId = 1000 + k;
      s.Active = 1;
      EncodeNetSlot(s, b.data() + kNetFirstSlot + k * kNetSlotSize);
    }
    WriteAll(Ctl(), b);
    // The stations are alive: another descriptor holds their slots' bytes.
    const int holder = ::open(Ctl().c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kNetFirstSlot;
    fl.l_len = static_cast<off_t>(users) * kNetSlotSize;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &fl), 0);
    const FNr t = Open("kunden.dat");
    ::close(holder);
    if (users < kNetMaxUsers) {
      EXPECT_EQ(NetError, 0);
      EXPECT_TRUE(DF[t]->Shared);
      EXPECT_EQ(HeaderOf(Ctl()).Users, 255);
    } else {
      EXPECT_EQ(NetError, kNetTooManyStations);
      EXPECT_FALSE(DF[t]->Shared);
      EXPECT_EQ(DF[t]->ControlFile, nullptr);
      EXPECT_EQ(ReadAll(Ctl()), b);
    }
    Close(t);
  }
}

TEST_F(NetWareTest, MonitorTextIsCutToTheBuffer) {
  const FNr t = Open("kunden.dat");
  int16_t users = 0, waiters = 0, lockState = 0;
  char buf[256];
  GetMonitorInfo(t, users, waiters, lockState, buf, 255);
  EXPECT_STREQ(buf, "1001\ttester*\tActive");
  EXPECT_EQ(users, 1);
  GetMonitorInfo(t, users, waiters, lockState, buf, 6);
  EXPECT_STREQ(buf, "1001\tt");
}

// ---------------------------------------------------------------------------
// Lock nesting within one station.

TEST_F(NetWareTest, NestedLocksOnlyCount) {
  const FNr t = Open("kunden.dat");
  TVdbRelation& d = *DF[t];
  WaitWrite(t);
  WaitRead(t);  // inside the write lock: only counted
  EXPECT_EQ(d.ReadLocks, 1);
  EXPECT_EQ(HeaderOf(Ctl()).LockState, -1);
  EXPECT_EQ(SlotOf(Ctl(), 0).LockCount, -1);
  EndRead(t);
  EXPECT_EQ(HeaderOf(Ctl()).LockState, -1);
  EndWrite(t);
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 0);
  EXPECT_EQ(HeaderOf(Ctl()).ChangeCounter, 1);
  EXPECT_EQ(d.LastChange, 1);
  EXPECT_EQ(WriteFiles, 0u);

  LastErrorCode = 0;
  EndRead(t);  // nothing held
  EXPECT_EQ(LastErrorCode, -109);

  d.ReadLocks = 1000;
  EXPECT_NO_THROW(EndRead(t));
  EXPECT_EQ(d.ReadLocks, 999);
  d.ReadLocks = 1001;
  try {
    EndRead(t);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Netzfehler");
  }
  d.ReadLocks = 0;
}

// Locks taken by guards are given back when the scope is left by an
// exception, as by a failing file operation inside a locked index search.
TEST_F(NetWareTest, GuardedLocksAreReleasedWhenAnExceptionLeavesTheScope) {
  const FNr t = Open("kunden.dat");
  TVdbRelation& d = *DF[t];
  TableSet set = 0;
  Include(set, static_cast<int8_t>(t));
  const size_t depth = StackDepth();
  EXPECT_THROW(
      {
        ScopedReadLock read(t);
        ScopedFile state(t);
        EXPECT_EQ(d.ReadLocks, 1);
        EXPECT_EQ(HeaderOf(Ctl()).LockState, 1);
        throw std::runtime_error("descriptor budget");
      },
      std::runtime_error);
  EXPECT_EQ(d.ReadLocks, 0);
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 0);
  EXPECT_EQ(StackDepth(), depth);

  EXPECT_THROW(
      {
        ScopedWriteLocks write(set);
        EXPECT_EQ(HeaderOf(Ctl()).LockState, -1);
        throw std::runtime_error("write failed");
      },
      std::runtime_error);
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 0);
  EXPECT_EQ(WriteFiles, 0u);
}

TEST_F(NetWareTest, StationRemovedWhileHoldingALockLogsInAgain) {
  const FNr t = Open("kunden.dat");
  WaitRead(t);
  NetStationSlot s = SlotOf(Ctl(), 0);
  s.Active = 0;  // as if another station had cleared the slot
  s.LockCount = 0;
  PokeSlot(Ctl(), 0, s);
  LastErrorCode = 0;
  EndRead(t);
  EXPECT_EQ(LastErrorCode, -108);
  EXPECT_EQ(DF[t]->ReadLocks, 0);
  EXPECT_EQ(ReadFiles, 0u);
  ASSERT_TRUE(DF[t]->Shared);  // logged in again, in its old slot
  EXPECT_EQ(DF[t]->SlotOffset, 15);
  EXPECT_EQ(SlotOf(Ctl(), 0).Active, 1);
  EXPECT_EQ(ReadAll(Ctl()).size(), 43u);
}

TEST_F(NetWareTest, UnsharedTableLocksWithoutCounting) {
  const FNr t = Open("kunden.dat", true);
  ASSERT_FALSE(DF[t]->Shared);
  WaitRead(t);
  WaitWrite(t);
  EXPECT_TRUE(CheckWrite(t));
  EXPECT_TRUE(Check1Write(t));
  EXPECT_EQ(DF[t]->ReadLocks + DF[t]->WriteLocks, 0);
  LastErrorCode = 0;
  EndWrite(t);
  EndRead(t);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_FALSE(CheckRead(0));
  EXPECT_FALSE(CheckWrite(0));
}

// ---------------------------------------------------------------------------
// Transaction journal, in one process.

TEST_F(NetWareTest, RollBackRestoresOverwrittenRecordsAndCount) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    const std::vector<uint8_t> before = ReadAll(File("kunden.dat"));
    const FNr t = Open("kunden.dat", !shared);
    TVdbRelation& d = *DF[t];
    ASSERT_EQ(StartTransAktion(t), 0);
    EXPECT_TRUE(d.Journaling);
    EXPECT_EQ(Rights(File("kunden.tra")), 0660u);
    std::vector<uint8_t> rec(kRecSize);
    // The record is journaled before its first write only: the image that
    // a roll-back restores is its first one.
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(JournalRecord(t, 2), 0);
      std::fill(rec.begin(), rec.end(), static_cast<uint8_t>(0xA0 + round));
      WriteNBytes(*d.DataFile, kHeaderSize + kRecSize, kRecSize, rec.data(), 0);
    }
    EXPECT_EQ(JournalRecord(t, kRecords + 1), 0);  // an append is not journaled
    d.RecordCount = kRecords + 1;
    WriteNBytes(*d.DataFile, 10, 4, LE32(kRecords + 1).data(), 0);
    // The records wait in memory, the images that protect them too; when
    // the records go to the file, the images are written ahead of them.
    // (The header with the count is written at once.)
    auto records = [&](const std::vector<uint8_t>& bytes) {
      return std::vector<uint8_t>(bytes.begin() + kHeaderSize, bytes.end());
    };
    EXPECT_EQ(records(ReadAll(File("kunden.dat"))), records(before));
    EXPECT_EQ(ReadAll(File("kunden.tra")).size(), 4u);
    ASSERT_TRUE(WriteGatheredNow(*d.DataFile).Ok());
    EXPECT_NE(records(ReadAll(File("kunden.dat"))), records(before));
    EXPECT_EQ(ReadAll(File("kunden.tra")).size(), 4u + (4 + kRecSize));
    EXPECT_EQ(StartTransAktion(t), 0);  // already running: the journal stays
    EXPECT_EQ(ReadAll(File("kunden.tra")).size(), 4u + (4 + kRecSize));

    gRegen = gClrCache = 0;
    EXPECT_EQ(StartRollBack(t), 0);
    EXPECT_EQ(EndTransAktion(t), 0);
    EXPECT_EQ(EndTransAktion(t), 0);  // no transaction any more
    EXPECT_FALSE(test::FileExists(File("kunden.tra")));
    EXPECT_EQ(ReadAll(File("kunden.dat")), before);
    EXPECT_EQ(d.RecordCount, kRecords);
    EXPECT_EQ(gRegen, 1);
    EXPECT_EQ(gClrCache, 1);
    if (shared) {
      EXPECT_EQ(HeaderOf(Ctl()).LockState, 0);
      EXPECT_EQ(HeaderOf(Ctl()).RecordCount, kRecords);
      EXPECT_EQ(d.WriteLocks, 0);
    }
    Close(t);
  }
}

// A record's image given by the caller (the record cache's bytes) goes
// straight into the journal's held bytes; one read from the data file goes
// through a buffer: the journals are byte for byte alike (an entry per
// record, on its first write only), and both roll the table back.
TEST_F(NetWareTest, JournalEntriesAreAlikeWhetherTheImagesAreGivenOrRead) {
  const std::vector<uint8_t> before = ReadAll(File("kunden.dat"));
  std::vector<uint8_t> want = LE32(kRecords);
  for (const int32_t recNo : {5, 2, 6}) {
    const size_t off = kHeaderSize + static_cast<size_t>(recNo - 1) * kRecSize;
    const std::vector<uint8_t> at = LE32(static_cast<int32_t>(off));
    want.insert(want.end(), at.begin(), at.end());
    want.insert(want.end(), before.begin() + static_cast<std::ptrdiff_t>(off),
                before.begin() + static_cast<std::ptrdiff_t>(off + kRecSize));
  }
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "images given" : "images read");
    const FNr t = Open("kunden.dat");
    TVdbRelation& d = *DF[t];
    ASSERT_EQ(StartTransAktion(t), 0);
    const std::vector<uint8_t> junk(kRecSize, 0x5A);
    for (const int32_t recNo : {5, 2, 6, 2}) {
      const size_t off = kHeaderSize + static_cast<size_t>(recNo - 1) * kRecSize;
      ASSERT_EQ(JournalRecord(t, recNo, given ? before.data() + off : nullptr), 0);
      WriteNBytes(*d.DataFile, static_cast<int64_t>(off), kRecSize, junk.data(), 0);
      ASSERT_EQ(IO_Error, 0);
    }
    ASSERT_TRUE(WriteGatheredNow(*d.DataFile).Ok());
    EXPECT_EQ(want, ReadAll(File("kunden.tra")));
    EXPECT_NE(before, ReadAll(File("kunden.dat")));
    EXPECT_EQ(StartRollBack(t), 0);
    EXPECT_EQ(EndTransAktion(t), 0);
    EXPECT_EQ(before, ReadAll(File("kunden.dat")));
    Close(t);
  }
}

TEST_F(NetWareTest, AutoRollBacksAbortsEveryRunningTransaction) {
  const std::vector<uint8_t> before = ReadAll(File("kunden.dat"));
  const FNr t = Open("kunden.dat");
  TVdbRelation& d = *DF[t];
  ASSERT_EQ(StartTransAktion(t), 0);
  ASSERT_EQ(JournalRecord(t, 4), 0);
  const std::vector<uint8_t> junk(kRecSize, 0x5A);
  WriteNBytes(*d.DataFile, kHeaderSize + 3 * kRecSize, kRecSize, junk.data(), 0);
  AutoRollBacks();
  EXPECT_EQ(NetError, 0);
  EXPECT_FALSE(d.Journaling);
  EXPECT_EQ(d.WriteLocks, 0);
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 0);
  EXPECT_FALSE(test::FileExists(File("kunden.tra")));
  EXPECT_EQ(ReadAll(File("kunden.dat")), before);
}

TEST(NetWareStations, ChosenStationNumbersCarryTheProcessId) {
  const int32_t a = NewStationNumber();
  EXPECT_GT(a, 0);
  EXPECT_EQ(static_cast<uint32_t>(a) & 0x3FFFFFu, static_cast<uint32_t>(::getpid()) & 0x3FFFFFu);
  bool differs = false;
  for (int i = 0; i < 50 && !differs; ++i) differs = NewStationNumber() != a;
  EXPECT_TRUE(differs);  // random bits above the process id
}

TEST_F(NetWareTest, TornOrInvalidJournalRollsBackOnlyItsWholeValidEntries) {
  const std::vector<uint8_t> base = ReadAll(File("kunden.dat"));
  auto entry = [](int64_t offset, uint8_t fill) {
    std::vector<uint8_t> e = LE32(static_cast<int32_t>(offset));
    e.insert(e.end(), kRecSize, fill);
    return e;
  };
  const int64_t rec2 = kHeaderSize + 1 * kRecSize, rec3 = kHeaderSize + 2 * kRecSize;
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;  // after two good entries
  };
  std::vector<uint8_t> torn = entry(kHeaderSize + 3 * kRecSize, 0xEE);
  torn.resize(4 + kRecSize / 2);
  const Case cases[] = {
      {"torn last entry", torn},
      {"torn offset", {0x50, 0}},
      {"offset in the header", entry(10, 0xEE)},
      {"offset not on a record", entry(kHeaderSize + 5, 0xEE)},
      {"offset past the file", entry(kHeaderSize + 100 * kRecSize, 0xEE)},
      {"negative offset", entry(-16, 0xEE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(File("kunden.dat"), base);
    std::vector<uint8_t> j = LE32(kRecords);
    for (auto& e : {entry(rec2, 0x22), entry(rec3, 0x33), c.tail})
      j.insert(j.end(), e.begin(), e.end());
    // A whole, valid entry after the damage is not trusted either.
    const std::vector<uint8_t> after = entry(kHeaderSize + 3 * kRecSize, 0x44);
    if (c.tail.size() == 4 + kRecSize) j.insert(j.end(), after.begin(), after.end());
    WriteAll(File("kunden.tra"), j);
    const FNr t = Open("kunden.dat", true);
    CheckRollBack(t);
    EXPECT_EQ(NetError, 0);
    std::vector<uint8_t> want = base;
    std::fill_n(want.begin() + rec2, kRecSize, 0x22);
    std::fill_n(want.begin() + rec3, kRecSize, 0x33);
    EXPECT_EQ(ReadAll(File("kunden.dat")), want);
    EXPECT_FALSE(test::FileExists(File("kunden.tra")));
    Close(t);
  }
  // Images written before a count the data file cannot hold still count as a
  // roll-back: the indexes are rebuilt, the journal is kept.
  WriteAll(File("kunden.dat"), base);
  std::vector<uint8_t> j = LE32(1000);
  const std::vector<uint8_t> e = entry(rec2, 0x22);
  j.insert(j.end(), e.begin(), e.end());
  WriteAll(File("kunden.tra"), j);
  const FNr t = Open("kunden.dat", true);
  gRegen = 0;
  CheckRollBack(t);
  EXPECT_NE(NetError, 0);
  EXPECT_EQ(gRegen, 1);
  EXPECT_TRUE(test::FileExists(File("kunden.tra")));
  std::vector<uint8_t> want = base;
  std::fill_n(want.begin() + rec2, kRecSize, 0x22);
  EXPECT_EQ(ReadAll(File("kunden.dat")), want);
}

TEST_F(NetWareTest, ShortJournalsAndDamagedCounts) {
  const std::vector<uint8_t> base = ReadAll(File("kunden.dat"));
  struct Case {
    const char* what;
    std::vector<uint8_t> journal;
    bool erased;    // CheckRollBack erases the journal
    int32_t count;  // record count in the data file afterwards
  };
  const Case cases[] = {
      {"shorter than the count", {1, 2}, true, kRecords},
      {"only the count", LE32(3), true, 3},
      {"a count the file cannot hold", LE32(1000), false, kRecords},
      {"a negative count", LE32(-5), false, kRecords},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(File("kunden.dat"), base);
    WriteAll(File("kunden.tra"), c.journal);
    const FNr t = Open("kunden.dat", true);
    gRegen = 0;
    CheckRollBack(t);
    EXPECT_EQ(NetError != 0, !c.erased);
    EXPECT_EQ(test::FileExists(File("kunden.tra")), !c.erased);
    const std::vector<uint8_t> now = ReadAll(File("kunden.dat"));
    std::vector<uint8_t> want = base;
    const std::vector<uint8_t> n = LE32(c.count);
    std::copy(n.begin(), n.end(), want.begin() + 10);
    EXPECT_EQ(now, want);
    EXPECT_EQ(gRegen, c.journal.size() >= 4 && c.erased ? 1 : 0);  // nothing else was written
    Close(t);
    ::unlink(File("kunden.tra").c_str());
  }
}

// ---------------------------------------------------------------------------
// Exclusive opens exclude.

TEST_F(NetWareTest, ExclusiveOpenExcludesOtherOpens) {
  struct Case {
    bool firstExclusive;
    bool secondExclusive;
    int16_t want;
  };
  for (const Case& c : {Case{true, false, 130}, Case{false, true, 130}, Case{true, true, 130},
                        Case{false, false, 0}}) {
    const FNr a = Open("kunden.dat", c.firstExclusive);
    ASSERT_EQ(TakeOpenLock(a), 0);
    const FNr b = Open("kunden.dat", c.secondExclusive);
    LastErrorCode = 0;
    EXPECT_EQ(TakeOpenLock(b), c.want);
    if (c.want == 130) {
      EXPECT_EQ(LastErrorCode, -130);
    }
    Close(b);
    Close(a);
  }
}

TEST_F(NetWareTest, OpenLockSurvivesDescriptorEvictionAcrossProcesses) {
  const FNr t = Open("kunden.dat", true);
  ASSERT_EQ(TakeOpenLock(t), 0);
  // More files than the descriptor budget: every unpinned descriptor is
  // evicted at least once.
  std::vector<std::unique_ptr<LowFile>> others;
  for (int i = 0; i < 2 * kFileHandleBudget; ++i) {
    others.push_back(std::make_unique<LowFile>());
    RewriteLowFile(*others.back(), File("f" + std::to_string(i)), kModeReadWrite, kTableFileRights);
    ASSERT_EQ(IO_Error, 0);
    uint8_t x = 1;
    WriteNBytes(*others.back(), 0, 1, &x, 0);
  }
  auto kid = Child(2002, "kid", false);
  EXPECT_EQ(kid->Ask("open"), "err 130");
  for (auto& f : others) CloseLowFile(*f);
  Close(t);
  EXPECT_EQ(kid->Ask("open"), "ok 0");
}

// ---------------------------------------------------------------------------
// Several stations.

TEST_F(NetWareTest, ReadLocksAreSharedTheWriterWaits) {
  const FNr t = Open("kunden.dat");
  WaitRead(t);
  auto a = Child(2002, "reader");
  auto w = Child(3003, "writer");
  EXPECT_EQ(a->Ask("rlock"), "ok 0");
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 2);
  w->Send("wlock");
  ASSERT_TRUE(Eventually([&] { return HeaderOf(Ctl()).Waiters == 1; }));
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 2);
  EndRead(t);
  EXPECT_EQ(a->Ask("endread"), "ok 0");
  EXPECT_EQ(w->Recv(), "ok 0");
  NetControlHeader h = HeaderOf(Ctl());
  EXPECT_EQ(h.LockState, -1);
  EXPECT_EQ(h.Waiters, 0);
  EXPECT_EQ(SlotOf(Ctl(), 2).LockCount, -1);
  // The writer excludes readers.
  EXPECT_FALSE(CheckRead(t));
  EXPECT_EQ(HeaderOf(Ctl()).Waiters, 0);  // a failed try changes no count
  EXPECT_EQ(w->Ask("endwrite"), "ok 0");
  h = HeaderOf(Ctl());
  EXPECT_EQ(h.LockState, 0);
  EXPECT_EQ(h.ChangeCounter, 1);
}

TEST_F(NetWareTest, ReaderUpgradesToTheWriteLock) {
  auto a = Child(2002, "upgrader");
  auto b = Child(3003, "reader");
  EXPECT_EQ(a->Ask("rlock"), "ok 0");
  EXPECT_EQ(b->Ask("rlock"), "ok 0");
  a->Send("wlock");
  ASSERT_TRUE(Eventually([&] {
    const NetControlHeader h = HeaderOf(Ctl());
    return h.WaitingWriters == 1 && h.Waiters == 1;
  }));
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 2);
  EXPECT_EQ(b->Ask("endread"), "ok 0");
  EXPECT_EQ(a->Recv(), "ok 0");
  NetControlHeader h = HeaderOf(Ctl());
  EXPECT_EQ(h.LockState, -1);
  EXPECT_EQ(h.WaitingWriters, 0);
  EXPECT_EQ(h.Waiters, 0);
  EXPECT_EQ(a->Ask("endwrite"), "ok 0");
  h = HeaderOf(Ctl());
  EXPECT_EQ(h.LockState, 1);  // its own read lock again
  EXPECT_EQ(h.ChangeCounter, 1);
  EXPECT_EQ(SlotOf(Ctl(), 0).LockCount, 1);
  EXPECT_EQ(a->Ask("endread"), "ok 0");
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 0);
}

TEST_F(NetWareTest, UpgradeIsNotBlockedByADeadReader) {
  auto a = Child(2002, "upgrader");
  auto b = Child(3003, "reader");
  EXPECT_EQ(a->Ask("rlock"), "ok 0");
  EXPECT_EQ(b->Ask("rlock"), "ok 0");
  a->Send("wlock");
  ASSERT_TRUE(Eventually([&] { return HeaderOf(Ctl()).WaitingWriters == 1; }));
  b->Kill();
  EXPECT_EQ(a->Recv(), "ok 0");
  EXPECT_EQ(HeaderOf(Ctl()).LockState, -1);
  EXPECT_EQ(SlotOf(Ctl(), 1).Active, 0);
  EXPECT_EQ(a->Ask("unlock"), "ok 0");
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 0);
}

TEST_F(NetWareTest, TryLocksFailAtOnce) {
  const FNr t = Open("kunden.dat");
  auto a = Child(2002, "kid");
  EXPECT_FALSE(Check1Write(t));  // two stations logged in
  EXPECT_EQ(a->Ask("rlock"), "ok 0");
  EXPECT_FALSE(CheckWrite(t));
  NetControlHeader h = HeaderOf(Ctl());
  EXPECT_EQ(h.LockState, 1);
  EXPECT_EQ(h.Waiters, 0);
  EXPECT_TRUE(CheckRead(t));
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 2);
  EndRead(t);
  EXPECT_EQ(a->Ask("trywrite"), "ok 1");  // the upgrade of a lone reader
  EXPECT_EQ(a->Ask("unlock"), "ok 0");
  EXPECT_EQ(a->Ask("logout"), "ok 0");
  EXPECT_TRUE(Check1Write(t));
  EndWrite(t);
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 0);
}

TEST_F(NetWareTest, OtherStationsWritesAreNoticedOnce) {
  UpdateFile = CountUpdate;
  const FNr t = Open("kunden.dat");
  auto a = Child(2002, "kid");
  EXPECT_EQ(a->Ask("wlock"), "ok 0");
  EXPECT_EQ(a->Ask("endwrite"), "ok 0");
  int32_t cc = 0, rc = 0;
  uint16_t ic = 0;
  EXPECT_TRUE(MustUpdate(t, cc, rc, ic));
  EXPECT_EQ(gUpdates, 0);  // MustUpdate only tells
  WaitRead(t);
  EXPECT_EQ(gUpdates, 1);
  EXPECT_EQ(gUpdateCounter, HeaderOf(Ctl()).ChangeCounter);
  EXPECT_FALSE(MustUpdate(t, cc, rc, ic));  // a lock is held
  EndRead(t);
  WaitRead(t);
  EndRead(t);
  EXPECT_EQ(gUpdates, 1);
  // A flag taken with Bump also signals a change.
  EXPECT_EQ(a->Ask("flag auto on bump"), "ok 0");
  EXPECT_TRUE(MustUpdate(t, cc, rc, ic));
  CheckUpdate(t);
  EXPECT_EQ(gUpdates, 2);
  EXPECT_FALSE(MustUpdate(t, cc, rc, ic));
}

TEST_F(NetWareTest, FlagsExcludeOtherStationsAndNest) {
  const FNr t = Open("kunden.dat");
  SetFlag(t, F_Memo, true, false);
  SetFlag(t, F_Memo, true, false);
  SetFlag(t, F_Memo, false, false);
  EXPECT_EQ(HeaderOf(Ctl()).MemoHeld, 1);
  EXPECT_EQ(SlotOf(Ctl(), 0).FlagHeld, F_Memo);
  SetFlag(t, F_Auto, true, false);  // independent of F_Memo
  EXPECT_EQ(HeaderOf(Ctl()).AutoHeld, 1);
  SetFlag(t, F_Auto, false, false);
  EXPECT_EQ(SlotOf(Ctl(), 0).FlagHeld, F_Memo);

  WaitRead(t);  // so that the waiting station's purges count this one down
  auto a = Child(2002, "kid");
  const int32_t start = SlotOf(Ctl(), 0).AliveCountdown;
  a->Send("flag memo on");
  ASSERT_TRUE(Eventually([&] { return SlotOf(Ctl(), 0).AliveCountdown < start; }));
  EXPECT_EQ(SlotOf(Ctl(), 1).FlagHeld, 0);
  SetFlag(t, F_Memo, false, false);
  EXPECT_EQ(a->Recv(), "ok 0");
  EXPECT_EQ(HeaderOf(Ctl()).MemoHeld, 1);
  EXPECT_EQ(SlotOf(Ctl(), 0).FlagHeld, 0);
  EXPECT_EQ(SlotOf(Ctl(), 1).FlagHeld, F_Memo);
  EXPECT_EQ(SlotOf(Ctl(), 0).Active, 1);  // alive, so never purged
  EndRead(t);
}

TEST_F(NetWareTest, RecordEditLocks) {
  const FNr t = Open("kunden.dat");
  TVdbRelation& d = *DF[t];
  auto a = Child(2002, "kid");
  EXPECT_EQ(a->Ask("edit 5"), "ok 0");
  d.CurrentRecord = 5;
  EXPECT_TRUE(CheckEdit(t));  // another station edits it
  d.CurrentRecord = 6;
  EXPECT_FALSE(CheckEdit(t));
  EXPECT_FALSE(CheckEdit(t));  // the same record again: nested
  d.CurrentRecord = 7;
  EXPECT_TRUE(CheckEdit(t));  // this station edits another record
  EXPECT_EQ(SlotOf(Ctl(), 0).EditRecord, 6);
  EXPECT_EQ(a->Ask("endedit"), "ok 0");
  EXPECT_EQ(a->Ask("edit 6"), "ok 1");
  EXPECT_EQ(a->Ask("edit 5"), "ok 0");
  TestEdit(t, 5, 3);  // the record moved
  EXPECT_EQ(SlotOf(Ctl(), 1).EditRecord, 3);
  EXPECT_EQ(SlotOf(Ctl(), 0).EditRecord, 6);
  EndEdit(t);
  EXPECT_EQ(SlotOf(Ctl(), 0).EditRecord, 6);
  EndEdit(t);
  EXPECT_EQ(SlotOf(Ctl(), 0).EditRecord, 0);
  d.CurrentRecord = 0;
  EXPECT_FALSE(CheckEdit(t));  // no current record: granted without a lock
}

TEST_F(NetWareTest, HeartbeatsRefreshTheOwnSlotAtMostEveryTwoSeconds) {
  SetTimeScale(0.1);  // a clock second of 100 ms
  const FNr t = Open("kunden.dat");
  auto a = Child(2002, "kid");  // two users: a heartbeat writes 2 x 10
  WaitRead(t);
  NetStationSlot s = SlotOf(Ctl(), 0);
  auto setCountdown = [&](int32_t n) {
    s.AliveCountdown = n;
    PokeSlot(Ctl(), 0, s);
  };
  setCountdown(3);
  ASSERT_TRUE(Eventually([&] {
    SendFiles();
    return SlotOf(Ctl(), 0).AliveCountdown == 20;
  }));
  // Right after a heartbeat the next one is skipped.
  bool checked = false;
  for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
    const int32_t at = NetMilliseconds();
    setCountdown(3);
    SendFiles();
    if (NetMilliseconds() != at) {
      ASSERT_TRUE(Eventually([&] {
        SendFiles();
        return SlotOf(Ctl(), 0).AliveCountdown == 20;
      }));
      continue;
    }
    EXPECT_EQ(SlotOf(Ctl(), 0).AliveCountdown, 3);
    checked = true;
  }
  EXPECT_TRUE(checked);
  SendLong();
  EXPECT_EQ(SlotOf(Ctl(), 0).AliveCountdown, 200);
  MustSend = false;
  setCountdown(3);
  const int32_t from = NetMilliseconds();
  ASSERT_TRUE(Eventually([&] { return NetMilliseconds() > from + 2000; }));
  SendFiles();
  EXPECT_EQ(SlotOf(Ctl(), 0).AliveCountdown, 3);
  EndRead(t);
  // A table this process holds no lock on gets no heartbeat.
  MustSend = true;
  s = SlotOf(Ctl(), 0);
  setCountdown(3);
  SendLong();
  EXPECT_EQ(SlotOf(Ctl(), 0).AliveCountdown, 3);
}

// SendFiles runs on every key comparison and answers most calls without the
// precise clock; the heartbeat must still come when it is due.
TEST_F(NetWareTest, HeartbeatsComeOnTimeUnderConstantCalls) {
  SetTimeScale(0.2);  // a clock second of 200 ms
  const FNr t = Open("kunden.dat");
  WaitRead(t);
  NetStationSlot s = SlotOf(Ctl(), 0);
  auto setCountdown = [&](int32_t n) {
    s.AliveCountdown = n;
    PokeSlot(Ctl(), 0, s);
  };
  setCountdown(3);
  ASSERT_TRUE(Eventually([&] {
    SendFiles();
    return SlotOf(Ctl(), 0).AliveCountdown == 10;
  }));
  // The heartbeat just sent was at this clock second or earlier, so the next
  // is due when the clock has moved two seconds on; a tight loop of calls
  // (the engine looks at the clock every 200 calls) must get it within the
  // next batches of 200 calls once it is due, not late in that clock second
  // of 200 ms. Counting batches rather than wall time keeps the check
  // independent of how busy the machine is. The key comparisons' entry,
  // which passes only every few calls on, must be as punctual.
  struct Entry {
    const char* name;
    void (*send)();
  };
  const Entry entries[] = {{"SendFiles", &SendFiles}, {"SendFilesFromLoop", &SendFilesFromLoop}};
  for (int round = 0; round < 4; ++round) {
    const Entry& entry = entries[round % 2];
    SCOPED_TRACE(entry.name);
    const int32_t at = NetMilliseconds();
    setCountdown(3);
    bool sent = false;
    int batchesAfterDue = -1;  // -1: not yet due
    while (!sent && NetMilliseconds() <= at + 4000) {
      for (int k = 0; k < 200; ++k) entry.send();
      sent = SlotOf(Ctl(), 0).AliveCountdown == 10;
      if (batchesAfterDue >= 0) ++batchesAfterDue;
      else if (NetMilliseconds() >= at + 2000) batchesAfterDue = 0;
    }
    ASSERT_TRUE(sent) << "no heartbeat within four clock seconds";
    EXPECT_LE(batchesAfterDue, 2) << "heartbeat came late after it was due";
  }

  // A shorter time scale makes the next heartbeat due at once: the first
  // call after the change sends it (a deadline kept from the old scale would
  // hold it back).
  setCountdown(3);
  SetTimeScale(0.001);
  SendFiles();
  EXPECT_EQ(SlotOf(Ctl(), 0).AliveCountdown, 10);
  SetTimeScale(0.2);
  EndRead(t);
}

TEST_F(NetWareTest, HeartbeatsGoOnAfterTheClockSlowsDown) {
  // A fast clock first: 0.1 ms per clock second, so the last heartbeat is
  // sent at a clock time that a clock of 200 ms per second reaches only
  // minutes later.
  SetTimeScale(0.0001);
  const FNr t = Open("kunden.dat");
  WaitRead(t);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < until) SendFiles();
  SetTimeScale(0.2);
  NetStationSlot s = SlotOf(Ctl(), 0);
  s.AliveCountdown = 3;
  PokeSlot(Ctl(), 0, s);
  EXPECT_TRUE(Eventually([&] {
    SendFiles();
    return SlotOf(Ctl(), 0).AliveCountdown == 10;
  }, std::chrono::seconds(5)));
  EndRead(t);
}

TEST_F(NetWareTest, WaitingStationPurgesADeadWriter) {
  int shown = 0;
  static int* gShown = nullptr;
  gShown = &shown;
  NetwareShowWait = [](const std::string&) { ++*gShown; };
  const FNr t = Open("kunden.dat");
  auto a = Child(2002, "kid");
  EXPECT_EQ(a->Ask("wlock"), "ok 0");
  a->Kill();
  // The dead writer's slot lock is gone at once: it is purged before any
  // long wait, so no wait message is ever shown.
  WaitRead(t);
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(OnLockMessage);
  const NetControlHeader h = HeaderOf(Ctl());
  EXPECT_EQ(h.LockState, 1);
  EXPECT_EQ(h.Users, 1);
  EXPECT_EQ(SlotOf(Ctl(), 1).Active, 0);
  EXPECT_EQ(SlotOf(Ctl(), 1).LockCount, 0);
  EndRead(t);
}

// Somebody holds an operating-system lock on byte `at` of file `path`.
bool ByteLocked(const std::string& path, int64_t at) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  if (fd >= 0) ::close(fd);
  return held;
}

// A station that releases the write lock and asks for it again at once
// goes after the station that has been waiting for it.
TEST_F(NetWareTest, WaitingStationGetsTheLockBeforeTheReleaserAsksAgain) {
  Open("kunden.dat");
  auto holder = Child(2002, "holder");
  auto waiter = Child(3003, "waiter");
  EXPECT_EQ(holder->Ask("wlock"), "ok 0");
  waiter->Send("wlock");
  // The waiter (slot 2) shows its wait, then that it has waited for a while.
  ASSERT_TRUE(Eventually([&] { return ByteLocked(Ctl(), kNetWaitMarkBase + 2); }));
  ASSERT_TRUE(
      Eventually([&] { return ByteLocked(Ctl(), kNetWaitMarkBase + kNetWaitMarkSpan + 2); }));
  EXPECT_EQ(HeaderOf(Ctl()).Waiters, 1);
  holder->Send("rewlock");
  EXPECT_EQ(waiter->Recv(), "ok 0");
  EXPECT_EQ(SlotOf(Ctl(), 2).LockCount, -1);
  EXPECT_EQ(waiter->Ask("endwrite"), "ok 0");
  EXPECT_EQ(holder->Recv(), "ok 0");
  EXPECT_EQ(SlotOf(Ctl(), 1).LockCount, -1);
  EXPECT_EQ(holder->Ask("endwrite"), "ok 0");
  EXPECT_EQ(HeaderOf(Ctl()).Waiters, 0);
}

TEST_F(NetWareTest, PurgeKeepsLiveStationsAndClearsWhatDeadOnesHeld) {
  const FNr t = Open("kunden.dat");
  auto live = Child(2002, "live");
  EXPECT_EQ(live->Ask("wlock"), "ok 0");
  NetStationSlot s = SlotOf(Ctl(), 1);
  s.AliveCountdown = 0;  // silent for long: still alive
  PokeSlot(Ctl(), 1, s);
  PurgeDeadStations(t);
  EXPECT_EQ(SlotOf(Ctl(), 1).Active, 1);
  EXPECT_EQ(HeaderOf(Ctl()).LockState, -1);
  EXPECT_FALSE(CheckRead(t));
  EXPECT_EQ(live->Ask("endwrite"), "ok 0");

  auto dead = Child(3003, "dead");
  EXPECT_EQ(dead->Ask("flag auto on"), "ok 0");
  EXPECT_EQ(dead->Ask("edit 4"), "ok 0");
  dead->Kill();
  EXPECT_EQ(HeaderOf(Ctl()).AutoHeld, 1);
  EXPECT_EQ(NetUsers(t), 2);  // purges first
  EXPECT_EQ(HeaderOf(Ctl()).AutoHeld, 0);
  const NetStationSlot gone = SlotOf(Ctl(), 2);
  EXPECT_EQ(gone.Active, 0);
  EXPECT_EQ(gone.EditRecord, 0);
  EXPECT_EQ(gone.FlagHeld, 0);
  DF[t]->CurrentRecord = 4;
  EXPECT_FALSE(CheckEdit(t));
  EndEdit(t);
  SetFlag(t, F_Auto, true, false);  // free again: no wait
  SetFlag(t, F_Auto, false, false);
}

// The display hook runs inside a wait: the waiting station must not hold
// the header lock then, or the holder could never release.
Station* gReleaser = nullptr;
std::string gMessage;
bool gHeaderFree = false;
bool gOnMessage = false;
std::string gCtl;

TEST_F(NetWareTest, WaitsHappenOutsideTheHeaderLock) {
  const FNr t = Open("kunden.dat");
  auto a = Child(2002, "kid");
  EXPECT_EQ(a->Ask("wlock"), "ok 0");
  gReleaser = a.get();
  gMessage.clear();
  gCtl = Ctl();
  NetwareShowWait = [](const std::string& msg) {
    if (!gMessage.empty()) return;
    gMessage = msg;
    gOnMessage = OnLockMessage;
    const int fd = ::open(gCtl.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = kNetHeaderSize;
    gHeaderFree = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
    ::close(fd);
    gReleaser->Ask("endwrite");
  };
  WaitWrite(t);
  EXPECT_EQ(gMessage,
            "kunden.dat ist momentan gesperrt.\r\nSperre durch kid (20).\r\nBitte warten...");
  EXPECT_TRUE(gHeaderFree);
  EXPECT_TRUE(gOnMessage);
  EXPECT_FALSE(OnLockMessage);
  EXPECT_EQ(DF[t]->ControlFile->LockDepth, 0);
  EXPECT_EQ(HeaderOf(Ctl()).LockState, -1);
  EXPECT_EQ(SlotOf(Ctl(), 0).LockCount, -1);
  EXPECT_EQ(SlotOf(Ctl(), 1).Active, 1);
  EndWrite(t);
  gReleaser = nullptr;
}

TEST_F(NetWareTest, MonitorListsEveryStation) {
  const FNr t = Open("kunden.dat");
  auto a = Child(2002, "kid");
  EXPECT_EQ(a->Ask("wlock"), "ok 0");
  int16_t users = 0, waiters = 0, lockState = 0;
  char buf[256];
  GetMonitorInfo(t, users, waiters, lockState, buf, 255);
  EXPECT_EQ(users, 2);
  EXPECT_EQ(waiters, 0);
  EXPECT_EQ(lockState, -1);
  // The purge before the listing counted the writer down from 20.
  EXPECT_STREQ(buf, "1001\ttester*\tActive\r\n2002\tkid\tWriting   19");
  EXPECT_EQ(a->Ask("endwrite"), "ok 0");
  EXPECT_EQ(a->Ask("rlock"), "ok 0");
  GetMonitorInfo(t, users, waiters, lockState, buf, 255);
  EXPECT_STREQ(buf, "1001\ttester*\tActive\r\n2002\tkid\tReading   19");
  EXPECT_EQ(a->Ask("edit 3"), "ok 0");
  GetMonitorInfo(t, users, waiters, lockState, buf, 255);
  EXPECT_STREQ(buf, "1001\ttester*\tActive\r\n2002\tkid\tEditing");
}

TEST_F(NetWareTest, SlotsAreReusedAndTheLastStationErasesTheFiles) {
  auto first = Child(2002, "first");
  const FNr t = Open("kunden.dat");
  EXPECT_EQ(DF[t]->SlotOffset, 43);
  EXPECT_EQ(first->Ask("logout"), "ok 0");
  EXPECT_EQ(SlotOf(Ctl(), 0).StationId, 0);
  EXPECT_EQ(SlotOf(Ctl(), 0).Active, 0);
  EXPECT_EQ(HeaderOf(Ctl()).Users, 1);
  auto third = Child(3003, "third");
  EXPECT_EQ(third->Ask("state"), "ok 0 0 1 15 6");  // took the free slot at 15
  EXPECT_EQ(ReadAll(Ctl()).size(), 71u);            // no slot was added
  Close(t);
  EXPECT_TRUE(test::FileExists(Ctl()));
  EXPECT_EQ(third->Ask("logout"), "ok 0");
  EXPECT_FALSE(test::FileExists(Ctl()));
  EXPECT_FALSE(test::FileExists(File("kunden.mov")));
}

TEST_F(NetWareTest, SameStationNumberTakesOverTheSlotOfItsDeadRun) {
  const FNr t = Open("kunden.dat");
  auto crashed = Child(2002, "kid");
  EXPECT_EQ(crashed->Ask("rlock"), "ok 0");
  EXPECT_EQ(crashed->Ask("flag memo on"), "ok 0");
  crashed->Kill();
  EXPECT_EQ(HeaderOf(Ctl()).LockState, 1);
  auto again = Child(2002, "kid");
  EXPECT_EQ(again->Ask("state"), "ok 0 0 1 43 6");
  const NetControlHeader h = HeaderOf(Ctl());
  EXPECT_EQ(h.LockState, 0);
  EXPECT_EQ(h.Users, 2);
  EXPECT_EQ(h.MemoHeld, 0);
  EXPECT_EQ(SlotOf(Ctl(), 1).FlagHeld, 0);
  // A live station's slot is never taken over, even under the same number.
  auto twin = Child(2002, "twin");
  EXPECT_EQ(twin->Ask("state"), "ok 0 0 1 71 6");
  EXPECT_EQ(HeaderOf(Ctl()).Users, 3);
  EXPECT_EQ(NetUsers(t), 3);
}

TEST_F(NetWareTest, CrashedTransactionIsRolledBack) {
  for (bool byPurge : {false, true}) {
    SCOPED_TRACE(byPurge ? "by a waiting station's purge" : "at open");
    MakeTable("kunden.dat");
    const std::vector<uint8_t> before = ReadAll(File("kunden.dat"));
    FNr t = 0;
    if (byPurge) t = Open("kunden.dat");
    auto a = Child(2002, "kid", false);
    EXPECT_EQ(a->Ask("open"), "ok 0");
    EXPECT_EQ(a->Ask("crash-in-transaction 2 65 2 66 5 67 2 68"), "ok 0");
    a->Kill();
    ASSERT_TRUE(test::FileExists(File("kunden.tra")));
    ASSERT_NE(ReadAll(File("kunden.dat")), before);
    gRegen = gClrCache = 0;
    if (byPurge) {
      WaitRead(t);
      EndRead(t);
    } else {
      t = Open("kunden.dat");
      ASSERT_EQ(NetError, 0);
      ASSERT_EQ(TakeOpenLock(t), 0);
      CheckRollBack(t);
      EXPECT_EQ(NetError, 0);
    }
    EXPECT_EQ(ReadAll(File("kunden.dat")), before);
    EXPECT_FALSE(test::FileExists(File("kunden.tra")));
    EXPECT_EQ(gRegen, 1);
    EXPECT_EQ(gClrCache, 1);
    const NetControlHeader h = HeaderOf(Ctl());
    EXPECT_EQ(h.LockState, 0);
    EXPECT_EQ(h.Users, 1);
    EXPECT_EQ(h.RecordCount, kRecords);
    EXPECT_EQ(DF[t]->RecordCount, kRecords);
    Close(t);
    EXPECT_FALSE(test::FileExists(Ctl()));
  }
}

}  // namespace
}  // namespace vdb
