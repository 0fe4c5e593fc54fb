// Files that are not tables, and tables whose header or control file was
// damaged or whose files were cut while they were open, driven through the
// engine API: every such file is refused with an error, nothing of it is
// rewritten, and no call recurses, waits without end or raises a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Stations.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

TFieldSpec Spec(const char* name, uint16_t type, uint16_t size = 0) {
  TFieldSpec s{};
  std::strncpy(s.Name, name, 40);
  s.DataType = type;
  s.Size = size;
  return s;
}

void FromVector(uint16_t fieldNo, TFieldSpec& spec, void* data) {
  spec = (*static_cast<std::vector<TFieldSpec>*>(data))[fieldNo - 1];
}

int16_t LastError() {
  char buf[256];
  return VdbGetLastError(buf, 255);
}

// Records walked along the access path by name ("" for record-number order).
int Walk(int8_t cursor, const char* access) {
  if (VdbTableSetAccess(cursor, access, false) != 0) return -1;
  int n = 0;
  for (int32_t rc = VdbTableFirst(cursor); rc >= 0; rc = VdbTableMoveBy(cursor, 1)) ++n;
  return n;
}


// Writes value as the little-endian 32-bit integer at off of the file at
// path in place, as another process writes into a file this one has open.
void PokeLe32(const std::string& path, off_t off, int32_t value) {
  std::vector<uint8_t> b(4);
  test::PutLe(b, 0, value);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, b.data(), 4, off), 4);
  ::close(fd);
}

// Control-file fields (header at 0, slots of 28 bytes from 15).
constexpr off_t kNetRecordCount = 0, kNetLockState = 5, kNetChangeCounter = 6;
constexpr off_t kNetSlot0 = 15, kNetSlotSize = 28;
// The record count of a level-3 header.
constexpr off_t kDatRecordCount = 10;

class DamagedTableFilesTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
  }
  void TearDown() override {
    VdbRltnCloseAll();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }

  // Makes the test directory a shared location: every table in it has a
  // control file while it is open.
  void Share() {
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    std::strncpy(net.SharedDirs, dir_.Path().c_str(), sizeof net.SharedDirs - 1);
    const std::string priv = dir_.File("priv");
    std::strncpy(net.PrivateDir, priv.c_str(), sizeof net.PrivateDir - 1);
    VdbSetNetParams(net);
  }

  // Table "t.dat" (level 3: a long integer, a string, a memo) with `rows`
  // records and the user index "xa" over the long integer; left closed.
  void MakeTable(int rows) {
    std::vector<TFieldSpec> specs = {Spec("a", kColLongInt), Spec("s", kColString, 12),
                                     Spec("m", kColMemo)};
    path_ = dir_.File("t.dat");
    ASSERT_EQ(VdbRltnCreate(path_.c_str(), "", "", 0, 3, 3, FromVector, &specs, 0), 0)
        << LastErrorMsg;
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    const int8_t c = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_GT(c, 0);
    for (int i = 1; i <= rows; ++i) {
      ASSERT_EQ(VdbTableAppend(c), 0);
      VdbTableSetStr(c, "a", std::to_string(100 - i).c_str());
      VdbTableSetStr(c, "s", ("row" + std::to_string(i)).c_str());
      VdbTableSetStr(c, "m", "memo text");
      ASSERT_EQ(VdbTableAppendConfirm(c), 0) << LastErrorMsg;
    }
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "xa", "a", false, nullptr), 0)
        << LastErrorMsg;
    VdbRltnCloseAll();
  }

  std::string path_;
};

// An index file, a memo file and a control file opened as a table, through
// the API and as a table name in SQL: each is refused before anything is
// written, and the table whose files they are still walks all its records.
TEST_F(DamagedTableFilesTest, FilesThatAreNotTablesAreRefusedUnchanged) {
  MakeTable(5);
  // A control file as a station that died while logged in leaves it: the
  // header and six slots.
  std::vector<uint8_t> control(15 + 6 * 28, 0);
  test::PutLe(control, 0, 5);
  control[4] = 1;
  for (int k = 0; k < 6; ++k) {
    test::PutLe(control, 15 + 28 * k, 1000 + k);
    control[15 + 28 * k + 17] = 1;
  }
  test::WriteAll(dir_.File("c.net"), control);
  // The mark of a unit that deleted records: change counter 7, log at 16.
  test::WriteAll(dir_.File("c.mvu"), std::vector<uint8_t>{7, 0, 0, 0, 16, 0, 0, 0});
  for (bool shared : {false, true}) {
    if (shared) Share();  // an open logs in to the control file named after it
    for (const char* name : {"xa.ind", "t.mmo", "c.net", "c.mvu"}) {
      SCOPED_TRACE(std::string(name) + (shared ? " shared" : ""));
      const std::string file = dir_.File(name);
      const std::vector<uint8_t> before = test::ReadAll(file);
      ASSERT_FALSE(before.empty());
      LastError();
      EXPECT_LT(VdbRltnOpen(file.c_str(), "", 0, 0x10F), 0);
      EXPECT_NE(LastError(), 0);
      EXPECT_EQ(test::ReadAll(file), before);
      for (const char* sql : {"SELECT a FROM \"%s\"", "SELECT * FROM \"%s\""}) {
        char text[128];
        std::snprintf(text, sizeof text, sql, name);
        SCOPED_TRACE(text);
        const int8_t stmt = static_cast<int8_t>(VdbStmtCreate());
        ASSERT_GT(stmt, 0);
        ASSERT_EQ(VdbStmtSetSQLText(stmt, text), 0);
        if (VdbStmtPrepare(stmt, dir_.Path().c_str()) == 0) {
          for (bool live : {false, true}) {
            const int8_t cursor = VdbStmtExecute(stmt, live);
            EXPECT_LE(cursor, 0);
            if (cursor > 0) VdbTableDelete(cursor);
          }
        }
        VdbStmtDelete(stmt);
        EXPECT_EQ(test::ReadAll(file), before);
      }
      VdbRltnCloseAll();
    }
  }
  const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0) << LastErrorMsg;
  const int8_t c = VdbTableCreate(static_cast<int8_t>(r));
  EXPECT_EQ(Walk(c, "xa.ind"), 5);
  EXPECT_EQ(Walk(c, ""), 5);
}

// A table whose data, memo or index file is a fifo: an opening with and
// without write rights answers at once (a child process opens it, so that a
// wait shows as the child's silence), and the fifo is left as it is.
TEST_F(DamagedTableFilesTest, AFifoInPlaceOfATableFileIsAnsweredAtOnce) {
  MakeTable(3);
  for (const char* name : {"t.mmo", "t.dat", "xa.ind"}) {
    const std::string file = dir_.File(name);
    const std::string kept = file + ".kept";
    ASSERT_EQ(std::rename(file.c_str(), kept.c_str()), 0);
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    for (const char* mode : {"0", "100", "f"}) {
      SCOPED_TRACE(std::string(name) + " mode " + mode);
      test::ChildProcess child(std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper", {},
                               std::chrono::seconds(20), test::ChildProcess::OnClose::KillIfStuck);
      ASSERT_EQ(child.Ask("init 31 0.01 " + dir_.Path() + "/priv"), "ok");
      EXPECT_NE(child.Ask("open " + path_ + " " + mode), "timeout");
    }
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(std::remove(file.c_str()), 0);
    ASSERT_EQ(std::rename(kept.c_str(), file.c_str()), 0);
  }
  const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0) << LastErrorMsg;
  const int8_t c = VdbTableCreate(static_cast<int8_t>(r));
  EXPECT_EQ(Walk(c, "xa.ind"), 3);
}

// The header's record count overwritten while the table is open shared, and
// published in the control file as another station's change: a negative
// count of a table that keeps its rows in the data file, a count whose
// double overflows, and a count far beyond the file. Each is refused as a
// damaged table (error 117), the table keeps the count it had, and no index
// build starts (nor recurses).
TEST_F(DamagedTableFilesTest, AHeaderCountTheFileCannotHoldIsRefusedWhenTakenIn) {
  Share();
  MakeTable(5);
  for (int32_t count : {-1, -70000, 0x78787878, 2556928, 6}) {
    SCOPED_TRACE(count);
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    const int8_t c = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_EQ(Walk(c, "xa.ind"), 5);
    const std::string net = dir_.File("t.net");
    const std::vector<uint8_t> control = test::ReadAll(net);
    ASSERT_GE(control.size(), 15u);
    PokeLe32(path_, kDatRecordCount, count);
    PokeLe32(net, kNetRecordCount, count);
    PokeLe32(net, kNetChangeCounter, test::Le(control, kNetChangeCounter) + 1);
    LastError();
    // Without a lock the change waits; the next lock finds the damage.
    VdbRegisterModifications();
    EXPECT_EQ(Walk(c, "xa.ind"), 5);
    EXPECT_EQ(LastError(), -117);
    EXPECT_EQ(VdbRltnRecordCount(static_cast<int8_t>(r)), 5);
    EXPECT_EQ(Walk(c, ""), 5);
    // A rebuild of the indexes reads the count again, under the write lock.
    EXPECT_EQ(VdbRltnRefreshIndex(static_cast<int8_t>(r), nullptr, nullptr), 0);
    EXPECT_EQ(Walk(c, "xa.ind"), 5);
    VdbRltnCloseAll();
    PokeLe32(path_, kDatRecordCount, 5);
  }
}

// The same for the count that the control file publishes.
TEST_F(DamagedTableFilesTest, AControlFileCountTheFileCannotHoldIsRefused) {
  Share();
  MakeTable(5);
  for (int32_t count : {-1, 0x78787878, 2556928, 6}) {
    SCOPED_TRACE(count);
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    const int8_t c = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_EQ(Walk(c, "xa.ind"), 5);
    const std::string net = dir_.File("t.net");
    const std::vector<uint8_t> control = test::ReadAll(net);
    PokeLe32(net, kNetRecordCount, count);
    PokeLe32(net, kNetChangeCounter, test::Le(control, kNetChangeCounter) + 1);
    LastError();
    EXPECT_EQ(Walk(c, "xa.ind"), 5);
    EXPECT_EQ(LastError(), -117);
    EXPECT_EQ(VdbRltnRecordCount(static_cast<int8_t>(r)), 5);
    EXPECT_EQ(Walk(c, ""), 5);
    VdbRltnCloseAll();
  }
}

// The control file rewritten while the table is open: the write lock held
// by one logged-in slot of a station that is no live process, with no
// journal; the slot is the one this station logged in to or one more. The
// next read clears it and goes on, and the table can be written again.
TEST_F(DamagedTableFilesTest, AStaleWriterWithoutAJournalIsCleared) {
  Share();
  MakeTable(5);
  for (bool ownSlot : {true, false}) {
    SCOPED_TRACE(ownSlot ? "this station's slot" : "a slot of its own");
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    const int8_t c = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_EQ(Walk(c, ""), 5);
    const std::string net = dir_.File("t.net");
    std::vector<uint8_t> control = test::ReadAll(net);
    ASSERT_EQ(control.size(), static_cast<size_t>(kNetSlot0 + kNetSlotSize));
    // Station 4242, logged in, holding the write lock, no countdown left.
    std::vector<uint8_t> slot(kNetSlotSize, 0);
    test::PutLe(slot, 0, 4242);
    slot[4] = 4;
    std::memcpy(slot.data() + 5, "gone", 4);
    slot[17] = 1;
    slot[19] = 0xFF;
    if (ownSlot) {
      std::copy(slot.begin(), slot.end(), control.begin() + kNetSlot0);
    } else {
      control.insert(control.end(), slot.begin(), slot.end());
      control[10] = 2;  // users
    }
    control[kNetLockState] = 0xFF;
    const int fd = ::open(net.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, control.data(), control.size(), 0),
              static_cast<ssize_t>(control.size()));
    ::close(fd);
    ASSERT_FALSE(test::FileExists(dir_.File("t.tra")));

    EXPECT_EQ(Walk(c, ""), 5);
    EXPECT_EQ(Walk(c, "xa.ind"), 5);
    ASSERT_EQ(VdbTableAppend(c), 0);
    VdbTableSetStr(c, "a", "7");
    EXPECT_EQ(VdbTableAppendConfirm(c), 0) << LastErrorMsg;
    EXPECT_EQ(Walk(c, "xa.ind"), 6);
    control = test::ReadAll(net);
    EXPECT_EQ(static_cast<int8_t>(control[kNetLockState]), 0);
    ASSERT_EQ(VdbTableSetRecNo(c, 6), 6);
    EXPECT_GE(VdbTableDeleteRecord(c), 0);
    VdbRltnCloseAll();
  }
}
// A file of the table cut by another program while the table is open (its
// records read, one appended): the next reads and writes through the
// handle each answer, none raises a signal, and the table's closing and a
// new open answer too. A control file cut to nothing, whose header this
// station watches through a mapping, is reported (the last error) at the
// next read; one cut into its slots and the other files, with a shared or an
// exclusive table, as the file layer finds them.
struct CutFile {
  bool shared;
  const char* file;
  int size;
  bool reported;  // the first read after the cut leaves an error
};
void PrintTo(const CutFile& c, std::ostream* out) {
  *out << (c.shared ? "shared " : "exclusive ") << c.file << " cut to " << c.size;
}
class CutFileTest : public DamagedTableFilesTest, public ::testing::WithParamInterface<CutFile> {};

TEST_P(CutFileTest, EveryCallAnswersWithoutASignal) {
  const CutFile& c = GetParam();
  if (c.shared) {
    Share();
  } else {
    test::UseStation(dir_.File("priv"), 11, true);
  }
  MakeTable(5);
  const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x0F);
  ASSERT_GT(r, 0) << LastErrorMsg;
  const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
  ASSERT_EQ(Walk(h, ""), 5);
  ASSERT_EQ(VdbTableAppend(h), 0);
  VdbTableSetStr(h, "a", "7");
  ASSERT_EQ(VdbTableAppendConfirm(h), 0);
  ASSERT_EQ(Walk(h, ""), 6);
  ASSERT_EQ(::truncate(dir_.File(c.file).c_str(), c.size), 0);

  LastError();
  VdbTableFirst(h);
  EXPECT_EQ(LastError() != 0, c.reported);
  VdbTableMoveBy(h, 1);
  if (VdbTableAppend(h) == 0) {
    VdbTableSetStr(h, "a", "8");
    VdbTableSetStr(h, "m", "new memo");
    VdbTableAppendConfirm(h);
  }
  VdbTableSetRecNo(h, 1);
  if (VdbTableEdit(h) == 0) {
    VdbTableSetStr(h, "s", "edited");
    VdbTableEditConfirm(h);
  }
  Walk(h, "xa.ind");
  VdbRltnCloseAll();
  if (VdbRltnOpen(path_.c_str(), "", 0, 0x0F) <= 0) {
    EXPECT_NE(LastError(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutFileTest,
    ::testing::Values(CutFile{true, "t.net", 0, true}, CutFile{true, "t.net", 20, false},
                      CutFile{true, "t.net", 60, false}, CutFile{true, "t.dat", 0, false},
                      CutFile{true, "t.mmo", 0, false}, CutFile{true, "xa.ind", 0, false},
                      CutFile{false, "t.dat", 0, false}, CutFile{false, "t.dat", 8, false},
                      CutFile{false, "xa.ind", 0, false}, CutFile{false, "t.tra", 0, false},
                      CutFile{false, "t.mmo", 0, false}),
    [](const ::testing::TestParamInfo<CutFile>& info) {
      std::string name = std::string(info.param.shared ? "Shared_" : "Exclusive_") +
                         info.param.file + "_" + std::to_string(info.param.size);
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

}  // namespace
}  // namespace vdb
