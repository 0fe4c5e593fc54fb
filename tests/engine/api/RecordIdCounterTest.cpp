// The record-id counter as another process finds it. A process that alone
// writes a table (opened exclusively) keeps the counter in memory between
// its appends; the header must still hold every number a finished append or
// a committed transaction gave out when the process closes the table or is
// killed, so that the next process never gives a number twice. The writing
// process is tests/helpers/vdb_api_helper, driven over two pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbCoding.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/DatHeader.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Stations.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::Spec;

class RecordIdCounterTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    rows_ = dir_.File("rows.txt");
    std::ofstream(rows_) << "T1,1\nT2,2\nT3,3\n";
    test::UseStation(dir_.Path() + "/priv1", 11);
  }
  void TearDown() override {
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }

  std::unique_ptr<test::ChildProcess> StartHelper() {
    return std::make_unique<test::ChildProcess>(
        std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", std::vector<std::string>{},
        std::chrono::seconds(60), test::ChildProcess::OnClose::KillIfStuck);
  }

  // "Name=Id;" of every record in record-number order, read by this process.
  std::string Ids(int8_t h) {
    std::string out;
    char name[32], id[16];
    for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) {
      EXPECT_EQ(VdbTableGetStr(h, "Name", name, 31), 0);
      EXPECT_EQ(VdbTableGetStr(h, "Id", id, 15), 0);
      std::string n(name), i(id);
      while (!n.empty() && n.back() == ' ') n.pop_back();
      i.erase(0, i.find_first_not_of(' '));
      out += n + "=" + i + ";";
    }
    return out;
  }

  // The 4-byte count at pos of the file at path, -1 when it cannot be read.
  static int32_t StoredCount(const std::string& path, size_t pos) {
    const std::vector<uint8_t> bytes = test::ReadAll(path);
    return bytes.size() < pos + 4 ? -1 : DecodeInt32(bytes.data() + pos);
  }
  // The table's file with extension ext instead of ".dat".
  std::string Sibling(const char* ext) const {
    return path_.substr(0, path_.size() - 4) + ext;
  }

  std::string path_, rows_;
};

// The helper appends three rows (one call each, or one transaction), then
// ends in one of two ways; this process then opens the table and appends:
// its row gets the number after the helper's three.
TEST_F(RecordIdCounterTest, NextProcessGoesOnFromTheNumbersGivenOut) {
  struct Case {
    const char* what;
    bool shared;       // the helper opens the table shared, else exclusively
    bool transaction;  // the three rows in one transaction, else one call each
    bool killed;       // the helper is killed after its last answer, else closes
  };
  const Case cases[] = {
      {"exclusive, appends, closed", false, false, false},
      {"exclusive, appends, killed", false, false, true},
      {"exclusive, transaction, closed", false, true, false},
      {"exclusive, transaction, killed", false, true, true},
      {"shared, appends, killed", true, false, true},
      {"shared, transaction, killed", true, true, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    path_ = dir_.File("ids" + std::to_string(++round) + ".dat");
    std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                     Spec("Name", kColString, 20), Spec("Num", kColSmallInt, 0)};
    ASSERT_EQ(VdbRltnCreate(path_.c_str(), "", "", 0, 3, 3, test::FromSpecs, &specs, 0), 0);
    {
      std::unique_ptr<test::ChildProcess> helper = StartHelper();
      ASSERT_EQ(helper->Ask(std::string(c.shared ? "open " : "openx ") + path_ + " " +
                            dir_.Path() + "/priv2 22"),
                "ok");
      if (c.transaction) {
        ASSERT_EQ(helper->Ask("import " + rows_), "ok 3");
      } else {
        for (int i = 1; i <= 3; ++i) {
          ASSERT_EQ(helper->Ask("append T" + std::to_string(i) + " " + std::to_string(i)), "ok 0");
          // Each append is in the files when its call returns: the record
          // count of the data file's header and the key count of each index
          // file's description, as this process reads them.
          EXPECT_EQ(i, StoredCount(path_, DatRecordCountPos(3)));
          for (const char* ext : {".inr", ".id"})
            EXPECT_EQ(i, StoredCount(Sibling(ext), kTreeHeaderSize + 51)) << ext;
        }
      }
      if (c.killed) {
        helper->Kill();
      } else {
        ASSERT_EQ(helper->Ask("close"), "ok 0");
        helper->CloseInput();
      }
      helper->Wait();
    }
    // A killed writer left the counts its finished calls wrote.
    EXPECT_EQ(3, StoredCount(path_, DatRecordCountPos(3)));
    for (const char* ext : {".inr", ".id"})
      EXPECT_EQ(3, StoredCount(Sibling(ext), kTreeHeaderSize + 51)) << ext;
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_GT(h, 0);
    ASSERT_EQ(VdbTableAppend(h), 0);
    ASSERT_EQ(VdbTableSetStr(h, "Name", "Mine"), 0);
    ASSERT_EQ(VdbTableAppendConfirm(h), 0) << LastErrorMsg;
    EXPECT_EQ(Ids(h), "T1=1;T2=2;T3=3;Mine=4;");
    VdbRltnCloseAll();
  }
}

}  // namespace
}  // namespace vdb
