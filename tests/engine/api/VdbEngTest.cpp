/*
 * Tests the engine's internal API layer on top of the cursor fixture, which supplies tables
 * through Person, cursors through NewCursor and per-table state through DF. Covered are the
 * last-error store and how reading it clears it, the fixed-size error-message table, the turning
 * of caught exceptions into result codes, cursor and statement handle checks, nested engine start
 * and stop, change notices from other stations, state push and pop, index lookup by name, and the
 * network, monitor and system settings. StatementList, the error table and the network parameters
 * are process-wide, so some tests clear, rebuild or restore them for the tests after them.
 */
#include "engine/api/VdbEngInternal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVars.h"
#include "engine/query/VdbSqlScanner.h"
#include "engine/storage/LowFiles.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::CursorTest;

class EngineApiTest : public CursorTest {};

TEST_F(EngineApiTest, Version) { EXPECT_EQ(VdbGetVersion(), 5300); }

TEST_F(EngineApiTest, LastErrorIsReadAndCleared) {
  SetLastError(37, "/data/x.dat");
  const std::string msg = LastErrorMsg;
  char buf[300];
  // SetLastError's code 37 comes back negated as -37 together with the stored text.
  EXPECT_EQ(VdbGetLastError(buf, 299), -37);
  EXPECT_EQ(std::string(buf), msg);
  EXPECT_FALSE(msg.empty());
  // Reading clears the store, so a second read gives 0 and an empty string.
  EXPECT_EQ(VdbGetLastError(buf, 299), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(EngineApiTest, LastErrorIsCutToTheBufferLength) {
  LastErrorCode = -5;
  LastErrorMsg = "twenty characters!!!";
  char buf[10];
  std::memset(buf, 'Z', sizeof buf);
  // With BufLen 5, the five characters "twent" are copied and a terminator goes into byte 5, so
  // one byte more than BufLen is written.
  EXPECT_EQ(VdbGetLastError(buf, 5), -5);
  EXPECT_EQ(std::string(buf, 6), std::string("twent\0", 6));
  EXPECT_EQ(buf[6], 'Z');  // nothing written past BufLen + 1 bytes
}

// An exception caught at the API's edge becomes the routine's code, or the
// code of its kind, with the exception's text as the last error.
TEST_F(EngineApiTest, CaughtExceptionBecomesCodeAndLastErrorText) {
  // Each case pairs a throw with the fallback code handed to ApiException. For the memory, parser
  // and unknown throws the expected code differs from that fallback, so the exception's kind
  // decides the code there.
  struct Case {
    const char* name;
    void (*raise)();
    ResultCode otherwise;
    int16_t code;
    const char* text;  // nullptr: any text that is not empty
  } cases[] = {
      {"file handles", [] { throw EFileHandles("No more file handles."); },
       ResultCode::CannotOpenTable, VDB_CANNOT_OPEN_TABLE, "No more file handles."},
      {"engine check", [] { throw EAssertionFailed("No open table"); }, ResultCode::EngineError,
       VDB_ENGINE_ERROR, "No open table"},
      {"memory", [] { throw std::bad_alloc(); }, ResultCode::CannotOpenTable, VDB_OUT_OF_MEMORY,
       nullptr},
      {"parser", [] { throw ESqlParser(46, 1, 5, "FROM"); }, ResultCode::EngineError,
       VDB_INVALID_QUERY, nullptr},
      {"unknown", [] { throw 7; }, ResultCode::InvalidQuery, VDB_UNSPECIFIED_ERROR,
       "Unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t r = VDB_OK;
    try {
      c.raise();
    } catch (...) {
      // ApiException is given no exception, so it works from the one currently being handled and
      // must be called inside the catch block.
      r = ApiException(c.otherwise);
    }
    char buf[300];
    EXPECT_EQ(r, c.code);
    // The same code is also kept as the last error, so reading it back returns it along with the
    // exception's text.
    EXPECT_EQ(VdbGetLastError(buf, 299), c.code);
    if (c.text != nullptr) {
      EXPECT_STREQ(buf, c.text);
    } else {
      EXPECT_NE(buf[0], '\0');
    }
  }
}

TEST_F(EngineApiTest, ErrorMessages) {
  struct Case {
    int32_t code;
    const char* text;
  };
  // Codes missing from the table, positive ones and 70000 included, give "Unknown error"; 0 has
  // its own text.
  for (const Case& c : {Case{0, "No error"}, Case{1, "Unknown error"}, Case{-4, "Unknown error"},
                        Case{-9999, "Unknown error"}, Case{-3, "Cannot not open module"},
                        Case{-17, "Invalid relation handle"},
                        Case{-101, "The table handle is invalid"},
                        Case{-104, "The statement handle is invalid"},
                        Case{-205, "Import failed"}, Case{70000, "Unknown error"}}) {
    SCOPED_TRACE(c.code);
    char buf[256] = {};
    VdbGetErrorMsg(c.code, buf, 255);
    EXPECT_STREQ(buf, c.text);
  }
  char small[8];
  // BufLen 3 copies only "The" plus its terminator into the 8-byte buffer.
  VdbGetErrorMsg(-11, small, 3);
  EXPECT_STREQ(small, "The");
}

TEST_F(EngineApiTest, ErrorTableIsAHardLimit) {
  // The fixture starts with 51 built-in messages. Filling up to kErrorTableSize and adding one
  // more throws. BuildErrorTable then drops the fillers, so -999 is unknown again.
  EXPECT_EQ(ErrorMessageCount(), 51);
  while (ErrorMessageCount() < kErrorTableSize) AddErrorMessage(-999, "filler");
  EXPECT_THROW(AddErrorMessage(-998, "one too many"), EAssertionFailed);
  BuildErrorTable();
  EXPECT_EQ(ErrorMessageCount(), 51);
  char buf[64];
  VdbGetErrorMsg(-999, buf, 63);
  EXPECT_STREQ(buf, "Unknown error");
}

TEST_F(EngineApiTest, LastErrorPositionOfAnExpression) {
  std::string code = "1 + (2 *";
  TableSet files = 0;
  // "1 + (2 *" is incomplete, so TransForm fails and fills LastError.
  ASSERT_NE(TransForm(code, files), 0);
  ASSERT_NE(LastError.Code, 0);
  char buf[256];
  const int16_t pos = VdbGetLastErrorPos(buf, 255);
  EXPECT_EQ(pos, LastError.Pos - 1);
  EXPECT_EQ(std::string(buf), LastError.Text);
  // Nothing is cleared.
  EXPECT_EQ(VdbGetLastErrorPos(buf, 255), pos);
}

TEST_F(EngineApiTest, CursorAndStatementHandles) {
  FNr t = Person({{"A", 1}});
  int8_t h = NewCursor(t);
  // Zero, a negative value, 51 and the handle after the one just made are all rejected.
  for (int32_t bad : {0, -1, 51, h + 1}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ValidCursorHdl(bad));
  }
  EXPECT_TRUE(ValidCursorHdl(h));

  ASSERT_NE(StatementList, nullptr);
  StatementList->clear();  // the list outlives the tests (see below)
  EXPECT_FALSE(ValidStmtHdl(1));
  StatementList->push_back(std::make_unique<TVdbObject>());
  StatementList->push_back(std::make_unique<TVdbObject>());
  // Statement handles are one-based positions in the list, so handle 1 is element 0.
  EXPECT_TRUE(ValidStmtHdl(1));
  EXPECT_TRUE(ValidStmtHdl(2));
  (*StatementList)[0].reset();  // a deleted statement
  // A reset slot keeps its place, but its handle stops being valid. Handle 0 and handle 3, past
  // the end, fail as well.
  EXPECT_FALSE(ValidStmtHdl(1));
  EXPECT_FALSE(ValidStmtHdl(0));
  EXPECT_FALSE(ValidStmtHdl(3));
}

TEST_F(EngineApiTest, StartRunsOnceAndStopFreesTheStatements) {
  // The list lives as long as the outermost start (the test main's), so
  // earlier tests may have left slots in it: the new statement is the last.
  StatementList->push_back(std::make_unique<TVdbObject>());
  // The new statement is last in the list, and handles are one-based, so its handle is the list
  // size.
  const int32_t hdl = static_cast<int32_t>(StatementList->size());
  StartVdbEng();  // nested: nothing is rebuilt
  EXPECT_TRUE(ValidStmtHdl(hdl));
  // The nested stop leaves the statement in place, so only the outermost stop frees the list.
  StopVdbEng();
  EXPECT_TRUE(ValidStmtHdl(hdl));
  EXPECT_EQ(UpdateFile, UpdateFileAndCursors);
}

TEST_F(EngineApiTest, ChangesOfAnotherStationMarkTheCursors) {
  FNr t = Person({{"A", 1}, {"B", 2}});
  FNr other = Person({{"X", 1}}, "Other");
  int8_t a = NewCursor(t);
  int8_t b = NewCursor(t);
  int8_t c = NewCursor(other);
  // Another station appended a record: the lock layer reports the new count.
  Append(t, "C", 3);
  // Setting RecordCount back to 2 makes the table look stale. UpdateFile with a newer change stamp
  // and the count 3 then marks both cursors on t dirty, leaves the cursor on other clean and takes
  // over the count.
  DF[t]->RecordCount = 2;
  UpdateFile(t, DF[t]->LastChange + 1, 3, DF[t]->LastIndex);
  EXPECT_TRUE(B(a).Dirty);
  EXPECT_TRUE(B(b).Dirty);
  EXPECT_FALSE(B(c).Dirty);
  EXPECT_EQ(DF[t]->RecordCount, 3);
  EXPECT_EQ(RelationRecordCount(t), 3);
}

TEST_F(EngineApiTest, PushAndPopState) {
  FNr t = Person({{"A", 1}, {"B", 2}});
  FNr other = Person({{"X", 1}}, "Other");
  FileNo = t;
  DF[t]->CurrentRecord = 2;
  // The push saves FileNo and t's current record (2); the pop restores both after they were
  // changed.
  EXPECT_EQ(VdbPushState(), 0);
  FileNo = other;
  DF[t]->CurrentRecord = 1;
  EXPECT_EQ(VdbPopState(), 0);
  EXPECT_EQ(FileNo, t);
  EXPECT_EQ(DF[t]->CurrentRecord, 2);
  // With nothing left on the stack, a second pop throws.
  EXPECT_THROW(VdbPopState(), EAssertionFailed);
}

TEST_F(EngineApiTest, IndexByName) {
  FNr t = Person({{"B", 1}, {"A", 2}});
  const uint8_t idx = IndexByName(t);
  // Only the exact file name "byname.ind" finds the index. Another spelling, an empty name or
  // another table number gives -1.
  EXPECT_EQ(IndexNoByName(t, "byname.ind"), idx);
  EXPECT_EQ(IndexNoByName(t, "BYNAME"), -1);
  EXPECT_EQ(IndexNoByName(t, ""), -1);
  EXPECT_EQ(IndexNoByName(t + 1, "byname.ind"), -1);
  EXPECT_EQ(RelationRecordCount(t), 2);
}

TEST_F(EngineApiTest, NetworkParameters) {
  TVdbNetParams a, b;
  VdbGetDefaultNetParams(a);
  VdbGetDefaultNetParams(b);
  EXPECT_STREQ(a.SharedDirs, "AUTO");
  EXPECT_STREQ(a.UserName, "Undefined");
  EXPECT_STREQ(a.ReadOnlyDirs, "");
  std::string privateDir;
  ASSERT_TRUE(GetPrivateDir(privateDir));
  EXPECT_EQ(std::string(a.PrivateDir), privateDir);
  EXPECT_STREQ(a.PrivateDir, b.PrivateDir);
  const int32_t idA = a.StationId, idB = b.StationId;  // packed: copy out
  EXPECT_GT(idA, 0);
  // Two calls for defaults hand out different positive station ids.
  EXPECT_NE(idA, idB);

  std::strcpy(a.UserName, std::string(40, 'u').c_str());
  a.StationId = 4711;
  std::strcpy(a.SharedDirs, "");
  // The 40-character user name comes back from NetID cut to 20 characters, and an empty SharedDirs
  // leaves NetDrv empty.
  VdbSetNetParams(a);
  EXPECT_EQ(Station, 4711);
  EXPECT_EQ(NetID(), std::string(20, 'u'));
  EXPECT_EQ(NetDrv, "");
}

TEST_F(EngineApiTest, MonitorInfoAndSystemSettings) {
  FNr t = Person({{"A", 1}});
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  int16_t users = 9, waiters = 9, lockState = 9;
  char buf[64];
  // A fresh table with no other station reports zero users, waiters and lock state.
  ASSERT_EQ(VdbGetNetMonitorInfo(h, users, waiters, lockState, buf, 63), 0);
  EXPECT_EQ(users, 0);
  EXPECT_EQ(waiters, 0);
  EXPECT_EQ(lockState, 0);
  EXPECT_STREQ(buf, "Exclusive");
  ASSERT_EQ(VdbGetNetMonitorInfo(h, users, waiters, lockState, buf, 4), 0);
  EXPECT_STREQ(buf, "Excl");  // cut to the buffer length
  // h + 1 is no table handle, so the call returns -101, the code whose text ErrorMessages checks.
  EXPECT_EQ(VdbGetNetMonitorInfo(static_cast<int8_t>(h + 1), users, waiters, lockState, buf, 63),
            -101);
  // Closing the relation detaches h, so the same handle now also gives -101.
  ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(t)), 0);  // the handle is detached
  EXPECT_EQ(VdbGetNetMonitorInfo(h, users, waiters, lockState, buf, 63), -101);

  // A table in a read-only location has no control file either.
  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  std::strcpy(net.SharedDirs, "");
  // The fixture directory is made read-only and the private directory is placed under it, so
  // reopening Person.dat goes through the read-only path.
  std::strcpy(net.ReadOnlyDirs, dir_.Path().c_str());
  std::strcpy(net.PrivateDir, (dir_.Path() + "/priv").c_str());
  VdbSetNetParams(net);
  const int16_t ro = VdbRltnOpen(dir_.File("Person.dat").c_str(), "", 0, 0);
  ASSERT_GT(ro, 0) << LastErrorMsg;
  const int8_t rh = VdbTableCreate(static_cast<int8_t>(ro));
  ASSERT_EQ(VdbGetNetMonitorInfo(rh, users, waiters, lockState, buf, 63), 0);
  EXPECT_STREQ(buf, "Nur lesen");
  EXPECT_EQ(users, 0);

  VdbSetSystemSettings(-2, 1024);  // sign-extended, not checked
  EXPECT_EQ(DefIndPageSize, -2);
  EXPECT_EQ(DefBlobBlockSize, 1024);
  // The defaults are restored, so later tests see an index page size of 4096.
  VdbSetSystemSettings(kDefIndPageSize, kDefBlobBlockSize);
  EXPECT_EQ(DefIndPageSize, 4096);

  // A 300-character project directory is cut to 255 characters, and nullptr clears it.
  VdbSetProjectDir(std::string(300, 'p').c_str());
  EXPECT_EQ(ProjectDir, std::string(255, 'p'));
  VdbSetProjectDir(nullptr);
  EXPECT_EQ(ProjectDir, "");
}

}  // namespace
}  // namespace vdb
