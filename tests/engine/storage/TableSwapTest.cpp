// Changes of several files of a table: a swap cut off at any step is
// completed by the next FinishPendingChanges, one cut off before its marker
// leaves the old files, a damaged marker or one naming files that are not
// the table's moves and deletes nothing, leftovers of a rename have nothing
// to do, and a second change of a table is refused while one runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/TableSwap.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

struct CutOff : std::runtime_error {
  CutOff() : std::runtime_error("cut off") {}
};

int cutAt = 0;
void CutAt(int step) {
  if (step == cutAt) throw CutOff();
}

class TableSwapTest : public ::testing::Test {
 protected:
  void TearDown() override { TableSwapStep = [](int) {}; }

  std::string Text(const std::string& name) {
    const std::vector<uint8_t> b = test::ReadAll(dir_.File(name));
    return std::string(b.begin(), b.end());
  }
  void Put(const std::string& path, const std::string& text) {
    test::WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Old table T.dat, T.mmo and the index T.id that the new set drops;
  // staged T.dat, T.mmo and a new index T.in1; another table's file
  // other.dat beside them.
  void Prepare() {
    Put(dir_.File("T.dat"), "old data");
    Put(dir_.File("T.mmo"), "old memo");
    Put(dir_.File("T.id"), "old index");
    Put(dir_.File("other.dat"), "another table");
    ASSERT_EQ(MakeDirectory(StagingDir(Path())), 0);
    Put(StagingDir(Path()) + "T.dat", "new data");
    Put(StagingDir(Path()) + "T.mmo", "new memo");
    Put(StagingDir(Path()) + "T.in1", "new index");
  }
  void ExpectOld() {
    EXPECT_EQ(Text("T.dat"), "old data");
    EXPECT_EQ(Text("T.mmo"), "old memo");
    EXPECT_EQ(Text("T.id"), "old index");
    EXPECT_EQ(Text("other.dat"), "another table");
  }
  void ExpectNew() {
    EXPECT_EQ(Text("T.dat"), "new data");
    EXPECT_EQ(Text("T.mmo"), "new memo");
    EXPECT_EQ(Text("T.in1"), "new index");
    EXPECT_EQ(Text("other.dat"), "another table");
    EXPECT_FALSE(test::FileExists(dir_.File("T.id")));
    EXPECT_FALSE(test::FileExists(SwapMarker(Path())));
    std::vector<std::string> left;
    EXPECT_FALSE(ListFiles(StagingDir(Path()), left));
  }
  void Clean() {
    for (const char* n : {"T.dat", "T.mmo", "T.id", "T.in1", "other.dat"}) DelFile(dir_.File(n));
    DelFile(SwapMarker(Path()));
    RemoveStaging(Path());
  }
  std::string Path() { return dir_.File("T.dat"); }

  test::TempDir dir_;
};

TEST_F(TableSwapTest, ACutOffSwapIsCompletedAtTheNextOpening) {
  for (int step : {1, 2, 3, 4}) {
    SCOPED_TRACE(step);
    Prepare();
    cutAt = step;
    TableSwapStep = CutAt;
    EXPECT_THROW(
        {
          TableChange change(Path());
          ASSERT_EQ(change.Begin(), 0);
          ASSERT_EQ(change.CommitSwap({"T.id"}), 0);
          (void)change.Complete();
        },
        CutOff);
    TableSwapStep = [](int) {};
    EXPECT_TRUE(test::FileExists(SwapMarker(Path())));
    EXPECT_EQ(FinishPendingChanges(Path()), 0) << LastErrorMsg;
    ExpectNew();
    Clean();
  }
}

// A change cut off at its commit between the marker's write and its link
// leaves the aside with the marker's text: the next change of the table
// takes the aside over and writes its own marker, whole, whatever the text
// left there.
TEST_F(TableSwapTest, AnAsideLeftWithAMarkerTextServesTheNextChange) {
  Prepare();
  Put(SwapMarker(Path()) + ".tmp", "VDBSWAP1\nT.id\nT.in9\nT.in8\nT.in7\nT.in6\nT.in5\n");
  cutAt = 1;
  TableSwapStep = CutAt;
  EXPECT_THROW(
      {
        TableChange change(Path());
        ASSERT_EQ(change.Begin(), 0);
        ASSERT_EQ(change.CommitSwap({"T.id"}), 0);
      },
      CutOff);
  TableSwapStep = [](int) {};
  EXPECT_EQ(Text("~T.dat.swp"), "VDBSWAP1\nT.id\n");
  EXPECT_EQ(FinishPendingChanges(Path()), 0) << LastErrorMsg;
  ExpectNew();
}

// The marker's write and read made to fail: a commit whose marker could not
// be written reports it and keeps the old table, a marker that cannot be
// read moves nothing and fails the opening; either swap completes once the
// file layer works again.
TEST_F(TableSwapTest, AFailedMarkerWriteOrReadKeepsTheOldTable) {
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "write" : "read");
    Prepare();
    test::FaultyFileIo io;
    if (write) {
      TableChange change(Path());
      ASSERT_EQ(change.Begin(), 0);
      io.FailWrite(1);
      SetDefaultLowFileIo(&io);
      const int16_t result = change.CommitSwap({"T.id"});
      SetDefaultLowFileIo(nullptr);
      EXPECT_EQ(result, kIoWriteError);
      EXPECT_FALSE(test::FileExists(SwapMarker(Path())));
    } else {
      cutAt = 1;
      TableSwapStep = CutAt;
      EXPECT_THROW(
          {
            TableChange change(Path());
            ASSERT_EQ(change.Begin(), 0);
            (void)change.CommitSwap({"T.id"});
          },
          CutOff);
      TableSwapStep = [](int) {};
      io.FailRead(1);
      SetDefaultLowFileIo(&io);
      EXPECT_EQ(FinishPendingChanges(Path()), kErrChangeMarker);
      SetDefaultLowFileIo(nullptr);
      EXPECT_NE(LastErrorMsg.find(SwapMarker(Path())), std::string::npos) << LastErrorMsg;
    }
    EXPECT_TRUE(io.Failed());
    ExpectOld();
    if (write) {
      TableChange change(Path());
      ASSERT_EQ(change.Begin(), 0);
      EXPECT_EQ(change.CommitSwap({"T.id"}), 0);
      EXPECT_EQ(change.Complete(), 0);
    } else {
      EXPECT_EQ(FinishPendingChanges(Path()), 0) << LastErrorMsg;
    }
    ExpectNew();
    Clean();
  }
}

TEST_F(TableSwapTest, WithoutMarkerTheOldFilesStayAndTheStagingIsRemovable) {
  Prepare();
  EXPECT_EQ(FinishPendingChanges(Path()), 0);  // nothing committed: nothing moves
  ExpectOld();
  EXPECT_TRUE(RemoveStaging(Path()));
  std::vector<std::string> left;
  EXPECT_FALSE(ListFiles(StagingDir(Path()), left));
  ExpectOld();
}

// A change is committed only over the table's own files; a second change
// of the table waits for the first to end.
TEST_F(TableSwapTest, ACommitRefusesOtherFilesAndASecondChangeOfTheTable) {
  Prepare();
  TableChange change(Path());
  ASSERT_EQ(change.Begin(), 0);
  {
    TableChange second(Path());
    EXPECT_EQ(second.Begin(), EBUSY);
    EXPECT_EQ(LastErrorCode, -103);
  }
  for (const char* wrong : {"../T.dat", "other.dat", "x/T.id", ""}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(change.CommitSwap({wrong}), EINVAL);
    EXPECT_FALSE(test::FileExists(SwapMarker(Path())));
  }
  ExpectOld();
  EXPECT_EQ(change.CommitSwap({"T.id"}), 0);
  EXPECT_EQ(change.Complete(), 0);
  change.End();
  ExpectNew();
  TableChange after(Path());
  EXPECT_EQ(after.Begin(), 0);
}

// A marker that cannot be carried out as written, or that names a file that
// is not the table's, moves and deletes nothing, stays, and fails the
// opening naming it.
TEST_F(TableSwapTest, ADamagedOrForeignMarkerMovesNothing) {
  const std::string dir = dir_.Path() + "/";
  for (const std::string& marker :
       {std::string("garbage\n"), std::string("VDBSWAP1\n../x\n"), std::string("VDBSWAP1"),
        std::string("VDBSWAP1\nother.dat\n"), std::string("VDBSWAP1\nT.mmo\nother.dat\nT.dat\n"),
        std::string("VDBMAKE1\nT.dat\n"), std::string("VDBMOVE1\n"),
        "VDBMOVE1\n" + dir + "other.dat\t" + dir + "T.mmo\n" + dir + "x.dat\t" + dir + "T.dat\n",
        "VDBMOVE1\n" + dir + "T.dat\t" + dir + "T.dat\n", std::string("VDBSWAP1\nT\0x\n", 13),
        std::string("")}) {
    SCOPED_TRACE(marker);
    Prepare();
    Put(SwapMarker(Path()), marker);
    EXPECT_EQ(FinishPendingChanges(Path()), kErrChangeMarker);
    EXPECT_EQ(LastErrorCode, -kErrChangeMarker);
    EXPECT_NE(LastErrorMsg.find(SwapMarker(Path())), std::string::npos) << LastErrorMsg;
    ExpectOld();
    EXPECT_TRUE(test::FileExists(SwapMarker(Path())));
    Clean();
  }
}

// One half of a rename's markers has nothing to do, whichever half it is:
// it goes and nothing moves, even when the files it names are another
// table's now. With both halves the rename is finished, never over a file
// of another.
TEST_F(TableSwapTest, ARenameCountsOnlyWithBothMarkersAndNeverMovesOverAFile) {
  const std::string a = dir_.File("a.dat"), b = dir_.File("b.dat");
  const std::string text = "VDBMOVE1\n" + dir_.File("a.mmo") + "\t" + dir_.File("b.mmo") + "\n" +
                           a + "\t" + b + "\n";
  struct Case {
    const char* what;
    bool intent, commit, bFiles;
    int16_t result;
    bool moved;
  };
  for (const Case& c : {Case{"intent alone", true, false, false, 0, false},
                        Case{"commit alone over another table", false, true, true, 0, false},
                        Case{"commit alone", false, true, false, 0, false},
                        Case{"both", true, true, false, 0, true},
                        Case{"both over another table", true, true, true, kErrChangeMarker, false}}) {
    SCOPED_TRACE(c.what);
    Put(a, "table a");
    Put(dir_.File("a.mmo"), "memo a");
    if (c.bFiles) {
      Put(b, "table b");
      Put(dir_.File("b.mmo"), "memo b");
    }
    if (c.intent) Put(SwapMarker(a), text);
    if (c.commit) Put(SwapMarker(b), text);
    for (const std::string& opened : {a, b}) {
      const int16_t r = FinishPendingChanges(opened);
      if (r != 0) {
        EXPECT_EQ(r, c.result);
      }
    }
    EXPECT_EQ(FinishPendingChanges(c.intent ? a : b), c.result);
    if (c.moved) {
      EXPECT_EQ(Text("b.dat"), "table a");
      EXPECT_EQ(Text("b.mmo"), "memo a");
      EXPECT_FALSE(test::FileExists(a));
      EXPECT_FALSE(test::FileExists(dir_.File("a.mmo")));
    } else {
      EXPECT_EQ(Text("a.dat"), "table a");
      EXPECT_EQ(Text("a.mmo"), "memo a");
      if (c.bFiles) {
        EXPECT_EQ(Text("b.dat"), "table b");
        EXPECT_EQ(Text("b.mmo"), "memo b");
      } else {
        EXPECT_FALSE(test::FileExists(b));
      }
    }
    if (c.result == 0) {
      EXPECT_FALSE(test::FileExists(SwapMarker(a)));
      EXPECT_FALSE(test::FileExists(SwapMarker(b)));
    }
    for (const std::string& n : {a, b, dir_.File("a.mmo"), dir_.File("b.mmo"), SwapMarker(a),
                                 SwapMarker(b)})
      DelFile(n);
  }
}

}  // namespace
}  // namespace vdb
