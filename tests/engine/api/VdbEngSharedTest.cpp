// Another process changes a shared table: the engine API notices it at the
// next table lock and marks the cursors on the table. The other process is
// tests/helpers/vdb_table_helper, driven over two pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ChildProcess.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

void FromVector(uint16_t fieldNo, TFieldSpec& spec, void* data) {
  spec = (*static_cast<std::vector<TFieldSpec>*>(data))[fieldNo - 1];
}

TFieldSpec Spec(const char* name, uint16_t type, uint16_t size, const char* specification = "") {
  TFieldSpec s{};
  std::strncpy(s.Name, name, 40);
  s.DataType = type;
  s.Size = size;
  std::strncpy(s.Specification, specification, 255);
  return s;
}

// "name,num;" of every record, as a cursor reads them in record-number
// order through the API.
std::string ReadThroughApi(int8_t h) {
  std::string out;
  char name[32], num[16];
  for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) {
    EXPECT_EQ(VdbTableGetStr(h, "Name", name, 31), 0);
    EXPECT_EQ(VdbTableGetStr(h, "Num", num, 15), 0);
    out += std::string(name) + "," + num + ";";
  }
  return out;
}

// The same from the helper's dump ("ok count|id,name,num;...").
std::string FromDump(const std::string& dump) {
  std::string out;
  size_t pos = dump.find('|');
  if (pos == std::string::npos) return "bad dump: " + dump;
  ++pos;
  while (pos < dump.size()) {
    const size_t end = dump.find(';', pos);
    if (end == std::string::npos) break;
    const std::string rec = dump.substr(pos, end - pos);
    out += rec.substr(rec.find(',') + 1) + ";";
    pos = end + 1;
  }
  return out;
}

class SharedApiTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
  }
  void TearDown() override {
    SetTimeScale(1.0);
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }
};

TEST_F(SharedApiTest, AppendsOfAnotherProcessMarkTheCursorsAtTheNextLock) {
  // The helper's changes fill columns 2 and 3 of a table with a record id.
  std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, "Name"),
                                   Spec("Name", kColString, 20), Spec("Num", kColSmallInt, 0)};
  const std::string path = dir_.File("shared.dat");
  ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromVector, &specs, 0), 0) << LastErrorMsg;

  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  const std::string priv = dir_.Path() + "/priv1";
  std::strcpy(net.PrivateDir, priv.c_str());
  VdbSetNetParams(net);
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  ASSERT_GT(r, 0) << LastErrorMsg;
  const int8_t a = VdbTableCreate(static_cast<int8_t>(r));
  const int8_t b = VdbTableCreate(static_cast<int8_t>(r));
  ASSERT_GT(b, 0);
  EXPECT_EQ(VdbTableFirst(a), -11);
  EXPECT_EQ(VdbTableIsDirty(a), 0);

  test::ChildProcess helper(std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper", {},
                            std::chrono::seconds(60), test::ChildProcess::OnClose::Wait);
  ASSERT_EQ(helper.Ask("init 77 0.01 " + dir_.Path() + "/priv2"), "ok");
  ASSERT_EQ(helper.Ask("open " + path), "ok 0");
  ASSERT_EQ(helper.Ask("run 3 5"), "ok 0");  // three appends

  // Moving takes the read lock, which takes in the change.
  EXPECT_EQ(VdbTableFirst(a), 1);
  EXPECT_EQ(VdbTableRecordCount(a), 3);
  EXPECT_EQ(VdbRltnRecordCount(static_cast<int8_t>(r)), 3);
  EXPECT_EQ(VdbTableIsDirty(a), 1);
  EXPECT_EQ(VdbTableIsDirty(a), 0);
  EXPECT_EQ(VdbTableIsDirty(b), 1);  // every cursor on the table, not only the reader
  // The records themselves, as the other process wrote them.
  const std::string written = FromDump(helper.Ask("dump"));
  EXPECT_EQ(written.substr(0, 3), "h1,");
  EXPECT_EQ(ReadThroughApi(a), written);

  // Both stations appear in the monitor information of the shared table.
  int16_t users = 0, waiters = -1, lockState = -1;
  char lines[512];
  ASSERT_EQ(VdbGetNetMonitorInfo(a, users, waiters, lockState, lines, 511), 0);
  EXPECT_EQ(users, 2);
  EXPECT_EQ(waiters, 0);
  EXPECT_NE(std::string(lines).find("77\thelper"), std::string::npos) << lines;

  // The periodic refresh finds the next change by itself.
  ASSERT_EQ(helper.Ask("run 1 9"), "ok 0");
  EXPECT_EQ(VdbRegisterModifications(), 1);
  EXPECT_EQ(VdbRegisterModifications(), 0);
  EXPECT_EQ(VdbTableIsDirty(b), 1);
  EXPECT_EQ(VdbTableRecordCount(b), 4);
  // A cursor that stood on the last record moves on to the new one.
  ASSERT_EQ(VdbTableSetRecNo(a, 3), 3);
  EXPECT_EQ(VdbTableMoveBy(a, 1), 1);
  EXPECT_EQ(VdbTableGetRecNo(a), 4);
  EXPECT_EQ(ReadThroughApi(b), FromDump(helper.Ask("dump")));
}

}  // namespace
}  // namespace vdb
