// Row reads of a shared table through a table handle while another process
// writes it: a row that the other station changed is read as it is now at
// the very next read, whichever move reads it, and a station that asks for
// the write lock while the other one reads row by row gets it. The other
// process is tests/helpers/vdb_api_helper, driven over two pipes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/ScopedGuards.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/api/SharedEditFixture.h"

namespace vdb {
namespace {

using SharedRowReadsTest = test::SharedTableTest;

std::string NameAt(int8_t h) {
  char buf[32] = {};
  EXPECT_EQ(VdbTableGetStr(h, "Name", buf, 31), 0);
  std::string s(buf);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Read system calls this process has made so far (the kernel's count; the
// count's own read adds the same number on every call).
long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = -1;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// Moves that each read one of the two records, from the second one on,
// ending on the first.
const std::pair<const char*, std::function<int32_t(int8_t)>> kMoves[] = {
    {"MoveBy -1", [](int8_t h) { return VdbTableMoveBy(h, -1); }},
    {"MoveBy 1", [](int8_t h) { return VdbTableMoveBy(h, 1); }},
    {"MoveBy 0", [](int8_t h) { return VdbTableMoveBy(h, 0); }},
    {"SetRecNo", [](int8_t h) { return VdbTableSetRecNo(h, 2); }},
    {"Last", [](int8_t h) { return VdbTableLast(h); }},
    {"First", [](int8_t h) { return VdbTableFirst(h); }},
};

TEST_F(SharedRowReadsTest, UnchangedRowsAreReadWithoutASystemCall) {
  // Once both rows have been read, reading them again while no station
  // changes the table reads neither the control file nor the data file.
  // (No heartbeat falls due meanwhile: it would write the own slot.)
  if (ReadCalls() < 0) GTEST_SKIP() << "no read count of the process";
  ASSERT_GE(VdbTableFirst(h_), 0);
  ASSERT_GE(VdbTableMoveBy(h_, 1), 0);
  ScopedValue<bool> noHeartbeat(MustSend, false);
  const long first = ReadCalls();
  const long empty = ReadCalls() - first;
  for (const auto& [name, move] : kMoves) {
    SCOPED_TRACE(name);
    const long before = ReadCalls();
    ASSERT_GE(move(h_), 0);
    EXPECT_EQ(ReadCalls() - before, empty);
  }
  EXPECT_EQ(NameAt(h_), "A");
  // A change by the other station is read at the next move, which takes the
  // lock (and reads the header and the record) again.
  ASSERT_EQ(helper_->Ask("goto 2"), "ok 2");
  ASSERT_EQ(helper_->Ask("edit"), "ok 0 0");
  ASSERT_EQ(helper_->Ask("set Name C"), "ok 0");
  ASSERT_EQ(helper_->Ask("confirm"), "ok 0");
  const long before = ReadCalls();
  ASSERT_GE(VdbTableMoveBy(h_, 1), 0);
  EXPECT_GT(ReadCalls() - before, empty);
  EXPECT_EQ(NameAt(h_), "C");
}

TEST_F(SharedRowReadsTest, TheFileLayerSeamSeesTheLockOfEveryRowRead) {
  // With a LowFileIo standing in for the system calls (a test's fault
  // injection), every row read takes its lock through the control file,
  // so that the wrapper sees and can fail those reads.
  ASSERT_GE(VdbTableFirst(h_), 0);
  ASSERT_GE(VdbTableMoveBy(h_, 1), 0);
  ScopedValue<bool> noHeartbeat(MustSend, false);
  test::FaultyFileIo io;
  SetDefaultLowFileIo(&io);
  ScopedExit unset([] { SetDefaultLowFileIo(nullptr); });
  const std::string control = dir_.File("shared.net");
  for (const auto& [name, move] : kMoves) {
    SCOPED_TRACE(name);
    const size_t before = io.ReadNames().size();
    ASSERT_GE(move(h_), 0);
    ASSERT_GT(io.ReadNames().size(), before);
    EXPECT_EQ(io.ReadNames().back(), control);
  }
}

TEST_F(SharedRowReadsTest, RowChangedByAnotherProcessIsReadAtTheNextRead) {
  // Each case stands somewhere (having read record 1 before), lets the
  // helper rename record 1, then reads record 1 with one call.
  struct Case {
    const char* name;
    std::function<void(int8_t)> stand;
    std::function<int32_t(int8_t)> read;
  };
  const auto onSecond = [](int8_t h) {
    ASSERT_GE(VdbTableFirst(h), 0);
    ASSERT_GE(VdbTableMoveBy(h, 1), 0);
  };
  const auto onFirst = [](int8_t h) {
    ASSERT_GE(VdbTableLast(h), 0);
    ASSERT_GE(VdbTableFirst(h), 0);
  };
  const Case cases[] = {
      {"MoveBy back", onSecond, [](int8_t h) { return VdbTableMoveBy(h, -1); }},
      {"SetRecNo", onSecond, [](int8_t h) { return VdbTableSetRecNo(h, 1); }},
      {"First", onSecond, [](int8_t h) { return VdbTableFirst(h); }},
      {"MoveBy 0 on the row", onFirst, [](int8_t h) { return VdbTableMoveBy(h, 0); }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string renamed = "R" + std::to_string(++round);
    c.stand(h_);
    ASSERT_EQ(helper_->Ask("goto 1"), "ok 1");
    ASSERT_EQ(helper_->Ask("edit"), "ok 0 0");
    ASSERT_EQ(helper_->Ask("set Name " + renamed), "ok 0");
    ASSERT_EQ(helper_->Ask("confirm"), "ok 0");
    ASSERT_GE(c.read(h_), 0);
    EXPECT_EQ(VdbTableGetRecNo(h_), 1);
    EXPECT_EQ(NameAt(h_), renamed);
  }
}

TEST_F(SharedRowReadsTest, WriterIsServedWhileAnotherProcessReadsRowByRow) {
  // The helper reads the table row by row until it sees the new name; the
  // write lock asked for meanwhile is granted, and the change made under it
  // reaches the reader, which reports having found it rather than giving
  // up after its deadline.
  helper_->Send("scanuntil Q");
  ASSERT_EQ(helper_->Recv(), "ok scanning");
  ASSERT_EQ(VdbTableLock(h_, 2, 1), 0);
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Q"), 0);
  ASSERT_EQ(VdbTableEditConfirm(h_), 0);
  ASSERT_EQ(VdbTableUnlock(h_, 2), 0);
  const std::string answer = helper_->Recv();
  EXPECT_EQ(answer.rfind("ok found ", 0), 0u) << answer;
  // Reading here goes on as well, and sees the table as the helper does.
  EXPECT_EQ(helper_->Ask("names"), "ok Q,B");
  ASSERT_GE(VdbTableFirst(h_), 0);
  EXPECT_EQ(NameAt(h_), "Q");
}

TEST_F(SharedRowReadsTest, FindByRecordIdSeesTheOtherStationsAppendAndDeletion) {
  // A find by record id on the shared table takes in what the other
  // station wrote since the last one: its new record, and the last record
  // moved into the place of the one it deleted.
  EXPECT_EQ(VdbTableGotoAutoNo(h_, 1), 1);
  EXPECT_EQ(VdbTableGotoAutoNo(h_, 2), 2);
  EXPECT_EQ(VdbTableGotoAutoNo(h_, 3), VDB_RECORD_DOESNT_EXIST);
  ASSERT_EQ(helper_->Ask("append C 7"), "ok 0");
  ASSERT_EQ(helper_->Ask("goto 1"), "ok 1");
  ASSERT_EQ(helper_->Ask("delete").rfind("ok ", 0), 0u);
  ASSERT_EQ(helper_->Ask("names"), "ok C,B");
  EXPECT_EQ(VdbTableGotoAutoNo(h_, 3), 1);
  EXPECT_EQ(VdbTableGotoAutoNo(h_, 1), VDB_RECORD_DOESNT_EXIST);
  EXPECT_EQ(VdbTableGotoAutoNo(h_, 2), 2);
  // The record found is read as the other station wrote it.
  ASSERT_EQ(VdbTableSetRecNo(h_, VdbTableGotoAutoNo(h_, 3)), 1);
  EXPECT_EQ(NameAt(h_), "C");
}

TEST_F(SharedRowReadsTest, AQueryAfterAnotherProcessChangedTheTableGivesTheRowsAsTheyAreNow) {
  // A prepared SELECT run again, and one prepared afresh, after the other
  // station appended, edited or deleted a record: the evaluation takes the
  // change in under its read locks and keeps the rows' images from then on.
  for (const char* row : {"append N6 6", "append N7 7", "append N8 8"})
    ASSERT_EQ(helper_->Ask(row), "ok 0");
  const char* sql = "SELECT Name, Num FROM shared WHERE Num > 5 ORDER BY Name";
  auto prepared = [&]() {
    const int8_t s = static_cast<int8_t>(VdbStmtCreate());
    EXPECT_GT(s, 0);
    EXPECT_EQ(VdbStmtSetSQLText(s, sql), 0);
    EXPECT_EQ(VdbStmtPrepare(s, dir_.Path().c_str()), 0);
    return s;
  };
  // The rows, read twice: once as evaluated, once after moving back over
  // them (from the kept images).
  auto rows = [](int8_t s) -> std::string {
    const int8_t h = VdbStmtExecute(s, false);
    if (h <= 0) return "error " + std::to_string(h);
    std::string again;
    for (int32_t m = VdbTableLast(h); m >= 0; m = VdbTableMoveBy(h, -1)) {
      char name[256] = {};
      int32_t hasValue = 1;
      VdbTableGetRecordField(h, nullptr, 1, 3, name, 255, hasValue);
      again = std::string(name) + ";" + again;
    }
    const std::string all = test::CursorRows(h);
    return all + " / " + again;
  };
  const int8_t kept = prepared();
  EXPECT_EQ(rows(kept), "N6|6;N7|7;N8|8; / N6;N7;N8;");
  struct Step {
    std::vector<const char*> commands;
    const char* rows;
  } steps[] = {
      {{"append N9 9"}, "N6|6;N7|7;N8|8;N9|9; / N6;N7;N8;N9;"},
      {{"goto 3", "edit", "set Num 2", "confirm"}, "N7|7;N8|8;N9|9; / N7;N8;N9;"},
      {{"goto 4", "delete"}, "N8|8;N9|9; / N8;N9;"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.commands.front());
    for (const char* command : step.commands)
      ASSERT_EQ(helper_->Ask(command).rfind("ok ", 0), 0u) << command;
    EXPECT_EQ(rows(kept), step.rows);
    const int8_t fresh = prepared();
    EXPECT_EQ(rows(fresh), step.rows);
    VdbStmtDelete(fresh);
  }
  VdbStmtDelete(kept);
}

}  // namespace
}  // namespace vdb
