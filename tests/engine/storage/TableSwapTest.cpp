// Swapping a table's files for a staged set: a swap cut off at any step is
// completed by the next FinishTableSwap, one cut off before its marker
// leaves the old files, and a damaged marker moves nothing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/TableSwap.h"
#include "engine/storage/LowFiles.h"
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
  // Old table T.dat, T.mmo, DROPPED.ind; staged T.dat, T.mmo, NEW.ind.
  void Prepare() {
    Put(dir_.File("T.dat"), "old data");
    Put(dir_.File("T.mmo"), "old memo");
    Put(dir_.File("DROPPED.ind"), "old index");
    ASSERT_EQ(MakeDirectory(StagingDir(Path())), 0);
    Put(StagingDir(Path()) + "T.dat", "new data");
    Put(StagingDir(Path()) + "T.mmo", "new memo");
    Put(StagingDir(Path()) + "NEW.ind", "new index");
  }
  void ExpectNew() {
    EXPECT_EQ(Text("T.dat"), "new data");
    EXPECT_EQ(Text("T.mmo"), "new memo");
    EXPECT_EQ(Text("NEW.ind"), "new index");
    EXPECT_FALSE(test::FileExists(dir_.File("DROPPED.ind")));
    EXPECT_FALSE(test::FileExists(SwapMarker(Path())));
    std::vector<std::string> left;
    EXPECT_FALSE(ListFiles(StagingDir(Path()), left));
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
    EXPECT_THROW(CommitTableSwap(Path(), {"DROPPED.ind"}), CutOff);
    TableSwapStep = [](int) {};
    EXPECT_TRUE(test::FileExists(SwapMarker(Path())));
    EXPECT_TRUE(FinishTableSwap(Path()));
    ExpectNew();
  }
}

// The marker's write and read made to fail: a commit whose marker could not
// be written reports it and keeps the old table, a marker that cannot be
// read moves nothing; either swap completes once the file layer works again.
TEST_F(TableSwapTest, AFailedMarkerWriteOrReadKeepsTheOldTable) {
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "write" : "read");
    Prepare();
    test::FaultyFileIo io;
    if (write) {
      io.FailWrite(1);
      SetDefaultLowFileIo(&io);
      const int16_t result = CommitTableSwap(Path(), {"DROPPED.ind"});
      SetDefaultLowFileIo(nullptr);
      EXPECT_EQ(result, kIoWriteError);
      EXPECT_FALSE(test::FileExists(SwapMarker(Path())));
    } else {
      cutAt = 1;
      TableSwapStep = CutAt;
      EXPECT_THROW(CommitTableSwap(Path(), {"DROPPED.ind"}), CutOff);
      TableSwapStep = [](int) {};
      io.FailRead(1);
      SetDefaultLowFileIo(&io);
      EXPECT_FALSE(FinishTableSwap(Path()));
      SetDefaultLowFileIo(nullptr);
    }
    EXPECT_TRUE(io.Failed());
    EXPECT_EQ(Text("T.dat"), "old data");
    EXPECT_EQ(Text("DROPPED.ind"), "old index");
    if (write) {
      EXPECT_EQ(CommitTableSwap(Path(), {"DROPPED.ind"}), 0);
    } else {
      EXPECT_TRUE(FinishTableSwap(Path()));
    }
    ExpectNew();
  }
}

TEST_F(TableSwapTest, WithoutMarkerTheOldFilesStayAndTheStagingIsRemovable) {
  Prepare();
  EXPECT_TRUE(FinishTableSwap(Path()));  // nothing committed: nothing moves
  EXPECT_EQ(Text("T.dat"), "old data");
  EXPECT_EQ(Text("DROPPED.ind"), "old index");
  EXPECT_TRUE(RemoveStaging(Path()));
  std::vector<std::string> left;
  EXPECT_FALSE(ListFiles(StagingDir(Path()), left));
  EXPECT_EQ(Text("T.dat"), "old data");
}

TEST_F(TableSwapTest, ACommitCompletesAndRefusesNamesOutsideTheDirectory) {
  Prepare();
  EXPECT_EQ(CommitTableSwap(Path(), {"../T.dat"}), EINVAL);
  EXPECT_EQ(Text("T.dat"), "old data");
  EXPECT_EQ(CommitTableSwap(Path(), {"DROPPED.ind"}), 0);
  ExpectNew();
}

TEST_F(TableSwapTest, ADamagedMarkerMovesNothing) {
  for (const std::string& marker : {std::string("garbage\n"), std::string("VDBSWAP1\n../x\n"),
                                   std::string("VDBSWAP1")}) {
    SCOPED_TRACE(marker);
    Prepare();
    Put(SwapMarker(Path()), marker);
    EXPECT_FALSE(FinishTableSwap(Path()));
    EXPECT_EQ(Text("T.dat"), "old data");
    DelFile(SwapMarker(Path()));
    RemoveStaging(Path());
  }
}

}  // namespace
}  // namespace vdb
