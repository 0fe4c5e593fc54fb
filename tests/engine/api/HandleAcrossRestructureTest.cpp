// Table handles and result sets of a process that restructures their table
// itself: every call through such a handle is refused (-101, the last error
// saying that the table was restructured) and only its deletion succeeds,
// for a restructuring that lengthens the record and for one that shortens a
// column; the table keeps every record, and new handles work on the new
// layout. Run under ASan: a handle that read or wrote in the old layout
// overruns its buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/DeklaratSettings.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/api/LinkedApiFixture.h"
#include "tests/engine/api/SharedEditFixture.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::FromSpecs;
using test::Spec;

// The table before: Id, Name (string of 30), Num, Note (memo), Pic (blob).
std::vector<TFieldSpec> Before() {
  return {Spec("Id", kColAutoInc, 1, 0, "Name"), Spec("Name", kColString, 30),
          Spec("Num", kColSmallInt, 0), Spec("Note", kColMemo, 0), Spec("Pic", kColBlob, 0)};
}

// The two restructurings: a new long column after the others (the record
// grows), and Name cut to 20 characters (the columns after it move down).
struct Shape {
  const char* name;
  std::vector<TFieldSpec> specs;
};
std::vector<Shape> Shapes() {
  return {{"Grown",
           {Spec("Id", kColAutoInc, 1, 1, "Name"), Spec("Name", kColString, 30, 2),
            Spec("Num", kColSmallInt, 0, 3), Spec("Note", kColMemo, 0, 4),
            Spec("Pic", kColBlob, 0, 5), Spec("Extra", kColString, 200, 0)}},
          {"Shrunk",
           {Spec("Id", kColAutoInc, 1, 1, "Name"), Spec("Name", kColString, 20, 2),
            Spec("Num", kColSmallInt, 0, 3), Spec("Note", kColMemo, 0, 4),
            Spec("Pic", kColBlob, 0, 5)}}};
}

constexpr int kRows = 8;

int16_t Restructure(FNr r, std::vector<TFieldSpec> specs) {
  return VdbRltnRestructure(static_cast<int8_t>(r), "", "", 0, 3,
                            static_cast<uint16_t>(specs.size()), FromSpecs, &specs, nullptr);
}

// One kind of call through a handle kept across the restructuring: what is
// done to the handle before (an edit opened, marks made, ...), then the
// call, which must be refused.
struct Call {
  const char* name;
  std::function<void(int8_t)> before;
  std::function<int32_t(int8_t)> call;
};

std::vector<Call> Calls() {
  auto none = [](int8_t) {};
  auto editing = [](int8_t h) {
    ASSERT_EQ(VdbTableEdit(h), 0);
    ASSERT_EQ(VdbTableSetStr(h, "Num", "55"), 0);
  };
  auto appending = [](int8_t h) {
    ASSERT_EQ(VdbTableAppend(h), 0);
    ASSERT_EQ(VdbTableSetStr(h, "Name", "New"), 0);
  };
  auto marked = [](int8_t h) { ASSERT_EQ(VdbTableMark(h, "Num > 4", 1, nullptr), 4); };
  auto byName = [](int8_t h) {
    ASSERT_EQ(VdbTableSetAccess(h, "ByName.ind", false), 0);
    ASSERT_GE(VdbTableSetRecNo(h, 5), 0);
  };
  auto filtered = [](int8_t h) { ASSERT_EQ(VdbTableSetFilter(h, "Num > 2", 1), 6); };
  static char text[256];
  static uint8_t record[1024];
  static uint8_t code[256];
  return {
      // Navigation and position (a data set's bookmarks are record numbers).
      {"First", none, [](int8_t h) { return VdbTableFirst(h); }},
      {"Last", none, [](int8_t h) { return VdbTableLast(h); }},
      {"MoveBy", none, [](int8_t h) { return VdbTableMoveBy(h, 1); }},
      {"MoveBy in index order", byName, [](int8_t h) { return VdbTableMoveBy(h, -1); }},
      {"SetRecNo", none, [](int8_t h) { return VdbTableSetRecNo(h, 3); }},
      {"GetRecNo", none, [](int8_t h) { return VdbTableGetRecNo(h); }},
      {"GetSequenceNo", none, [](int8_t h) { return VdbTableGetSequenceNo(h); }},
      {"SetSequenceNo", none, [](int8_t h) { return VdbTableSetSequenceNo(h, 2); }},
      {"IsSequenced", none, [](int8_t h) { return VdbTableIsSequenced(h); }},
      {"GotoAutoNo", none, [](int8_t h) { return VdbTableGotoAutoNo(h, 3); }},
      {"RecordCount", none, [](int8_t h) { return VdbTableRecordCount(h); }},
      // Reading the record and its fields.
      {"GetRecord", none, [](int8_t h) { return VdbTableGetRecord(h, record, sizeof record); }},
      {"GetRecordField", none,
       [](int8_t h) {
         char v[64];
         int32_t isNull = 0;
         return VdbTableGetRecordField(h, nullptr, 3, 3, v, 63, isNull);
       }},
      {"GetStr", none,
       [](int8_t h) { return VdbTableGetStr(h, "Num", text, 255); }},
      {"GetReal", none,
       [](int8_t h) {
         double v = 0;
         return VdbTableGetReal(h, "Num", v);
       }},
      {"GetPrevStr", editing,
       [](int8_t h) { return VdbTableGetPrevStr(h, "Name", text, 255); }},
      {"GetNumFields", none, [](int8_t h) { return VdbTableGetNumFields(h); }},
      {"GetRecordSize", none, [](int8_t h) { return VdbTableGetRecordSize(h); }},
      {"GetFieldSpec", none,
       [](int8_t h) {
         TFieldSpec spec{};
         return VdbTableGetFieldSpec(h, 2, spec);
       }},
      {"GetFieldNo", none, [](int8_t h) { return VdbTableGetFieldNo(h, "Num"); }},
      {"GetDataType", none, [](int8_t h) { return VdbTableGetDataType(h, 2); }},
      {"GetAutoNo", none, [](int8_t h) { return VdbTableGetAutoNo(h); }},
      {"GetIdInfo", none, [](int8_t h) { return VdbTableGetIdInfo(h, text, 255); }},
      {"GetRltnHdl", none, [](int8_t h) { return VdbTableGetRltnHdl(h); }},
      {"GetRltnName", none,
       [](int8_t h) { return VdbTableGetRltnName(h, text, 255, true); }},
      {"CanModify", none, [](int8_t h) { return VdbTableCanModify(h); }},
      {"IsDirty", none, [](int8_t h) { return VdbTableIsDirty(h); }},
      {"IsDirtyRecord", editing, [](int8_t h) { return VdbTableIsDirtyRecord(h); }},
      {"StartContinousRead", none, [](int8_t h) { return VdbTableStartContinousRead(h); }},
      {"Solve", none,
       [](int8_t h) {
         if (VdbTokenize(0, code, 255, "Num") != 0) return int16_t{0};
         return VdbSolve(h, text, code, 255, 0);
       }},
      {"Tokenize", none, [](int8_t h) { return VdbTokenize(h, code, 255, "Num + 1"); }},
      {"CheckExpression", none, [](int8_t h) { return VdbCheckExpression(h, "Num + 1"); }},
      // Memos and blobs.
      {"InitGetMemo", none, [](int8_t h) { return VdbTableInitGetMemo(h, "Note"); }},
      {"InitGetBlob", none, [](int8_t h) { return VdbTableInitGetBlob(h, "Pic"); }},
      {"InitPutMemo", editing, [](int8_t h) { return VdbTableInitPutMemo(h, "Note"); }},
      {"DonePutMemo", editing, [](int8_t h) { return VdbTableDonePutMemo(h, "Note"); }},
      {"InitPutBlob", editing, [](int8_t h) { return VdbTableInitPutBlob(h, "Pic", 4); }},
      // Editing, appending, posting, cancelling.
      {"Edit", none, [](int8_t h) { return VdbTableEdit(h); }},
      {"SetStr", editing, [](int8_t h) { return VdbTableSetStr(h, "Name", "Changed"); }},
      {"SetRecord", editing,
       [](int8_t h) { return VdbTableSetRecord(h, record, sizeof record); }},
      {"SetRecordField", editing,
       [](int8_t h) {
         const char* v = "7";
         return VdbTableSetRecordField(h, nullptr, 3, 3, v, false);
       }},
      {"InitRecord", none, [](int8_t h) { return VdbTableInitRecord(h, record, sizeof record); }},
      {"EditConfirm", editing, [](int8_t h) { return VdbTableEditConfirm(h); }},
      {"EditCancel", editing, [](int8_t h) { return VdbTableEditCancel(h); }},
      {"Append", none, [](int8_t h) { return VdbTableAppend(h); }},
      {"AppendDuplicate", none, [](int8_t h) { return VdbTableAppendDuplicate(h); }},
      {"AppendConfirm", appending, [](int8_t h) { return VdbTableAppendConfirm(h); }},
      {"AppendCancel", appending, [](int8_t h) { return VdbTableAppendCancel(h); }},
      {"StartCommit", editing, [](int8_t h) { return VdbTableStartCommit(h); }},
      // Deleting.
      {"DeleteRecord", none, [](int8_t h) { return VdbTableDeleteRecord(h); }},
      {"DeleteMarkedRecs", marked,
       [](int8_t h) { return VdbTableDeleteMarkedRecs(h, nullptr, false); }},
      {"Empty", none, [](int8_t h) { return VdbTableEmpty(h); }},
      {"Replace", none,
       [](int8_t h) { return VdbTableReplace(h, "Num > 2", "Num := 0", nullptr, false); }},
      {"CheckReplacement", none, [](int8_t h) { return VdbTableCheckReplacement(h, "Num := 0"); }},
      // Searching and locating.
      {"Search", none, [](int8_t h) { return VdbTableSearch(h, "Num = 3", nullptr); }},
      {"SearchContinue", none, [](int8_t h) { return VdbTableSearchContinue(h, nullptr); }},
      {"FindRec", none,
       [](int8_t h) {
         bool exact = false;
         return VdbTableFindRec(h, "ByName.ind", "P3", exact);
       }},
      {"FindRec2", none,
       [](int8_t h) {
         bool exact = false;
         const uint8_t key[4] = {2, 'P', '3', 0};
         return VdbTableFindRec2(h, "ByName.ind", key, sizeof key, exact);
       }},
      // Marks, filters, access paths and ranges.
      {"Mark", none, [](int8_t h) { return VdbTableMark(h, "Num > 4", 1, nullptr); }},
      {"Unmark", marked, [](int8_t h) { return VdbTableUnmark(h); }},
      {"ToggleMark", none, [](int8_t h) { return VdbTableToggleMark(h); }},
      {"GetNumMarks", marked, [](int8_t h) { return VdbTableGetNumMarks(h); }},
      {"GotoMark", marked, [](int8_t h) { return VdbTableGotoMark(h, 1, true); }},
      {"SortMarkedRecs", marked, [](int8_t h) { return VdbTableSortMarkedRecs(h, "Name"); }},
      {"MarkDoubles", none, [](int8_t h) { return VdbTableMarkDoubles(h, nullptr); }},
      {"SetFilter", none, [](int8_t h) { return VdbTableSetFilter(h, "Num > 2", 1); }},
      {"ActivateFilter", filtered, [](int8_t h) { return VdbTableActivateFilter(h, true); }},
      {"SetAccess", none, [](int8_t h) { return VdbTableSetAccess(h, "ByName.ind", false); }},
      {"GetAccess", byName, [](int8_t h) { return VdbTableGetAccess(h, text, 255); }},
      {"GetAccessIndex", byName, [](int8_t h) { return VdbTableGetAccessIndex(h); }},
      {"EvalSelection", none,
       [](int8_t h) {
         if (VdbTokenizeSelection(0, code, 255, "Num > 2") != 0) return int16_t{1};
         return VdbEvalSelection(h, code);
       }},
      {"TokenizeSelection", none,
       [](int8_t h) { return VdbTokenizeSelection(h, code, 255, "Num > 2"); }},
      // Locks and exports through the handle.
      {"Lock", none, [](int8_t h) { return VdbTableLock(h, 1, 0); }},
      {"Clone", none, [](int8_t h) { return VdbTableClone(h); }},
      {"NetMonitorInfo", none,
       [](int8_t h) {
         int16_t users = 0, waiters = 0, state = 0;
         return VdbGetNetMonitorInfo(h, users, waiters, state, text, 255);
       }},
  };
}

class OldHandlesTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    test::UsePrivateDir(dir_.Path() + "/priv");
  }
  void TearDown() override {
    VdbRltnCloseAll();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }

  // A new table `name` in the folder `folder` (made here) of kRows records
  // (Name Pn, Num n, Note "note n"), with the index ByName.ind when
  // `index`, open; its relation handle.
  int8_t Filled(const std::string& folder, std::vector<TFieldSpec> specs = Before(),
                const std::string& name = "t.dat", bool index = true) {
    std::filesystem::create_directories(dir_.File(folder));
    const std::string path = dir_.File(folder + "/" + name);
    EXPECT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                            FromSpecs, &specs, 0),
              0);
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    for (int i = 1; i <= kRows; ++i) {
      EXPECT_EQ(VdbTableAppend(h), 0);
      EXPECT_EQ(VdbTableSetStr(h, "Name", ("P" + std::to_string(i)).c_str()), 0);
      EXPECT_EQ(VdbTableSetStr(h, "Num", std::to_string(i).c_str()), 0);
      const std::string note = "note " + std::to_string(i);
      EXPECT_EQ(VdbTableInitPutMemo(h, "Note"), 0);
      EXPECT_GE(VdbTablePutMemoBlock(note.data(), static_cast<int16_t>(note.size())), 0);
      EXPECT_EQ(VdbTableDonePutMemo(h, "Note"), 0);
      EXPECT_EQ(VdbTableAppendConfirm(h), 0);
    }
    VdbTableDelete(h);
    if (index) {
      EXPECT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "ByName", "Name", false, nullptr), 0);
    }
    return static_cast<int8_t>(r);
  }

  // The last error's code and text, read (and so cleared).
  static std::string LastError() {
    char buf[256] = "";
    const int16_t code = VdbGetLastError(buf, 255);
    return std::to_string(code) + " " + buf;
  }

  // "Name|Num|Note" of every record, through a new handle, in record
  // order; then a post through that handle that changes record 5's Num.
  static std::string Rows(int8_t r) {
    const int8_t h = VdbTableCreate(r);
    std::string out;
    char buf[256];
    for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1)) {
      for (const char* col : {"Name", "Num"}) {
        buf[0] = '\0';
        EXPECT_EQ(VdbTableGetStr(h, col, buf, 255), 0) << col;
        out += buf + std::string("|");
      }
      const int32_t length = VdbTableInitGetMemo(h, "Note");
      EXPECT_GE(length, 0);
      const int16_t got = length > 0 ? VdbTableGetMemoBlock(buf, 255) : 0;
      VdbTableDoneGetMemo();
      out += std::string(buf, static_cast<size_t>(std::max<int16_t>(got, 0))) + ";";
    }
    VdbTableDelete(h);
    return out;
  }

  static std::string Expected() {
    std::string out;
    for (int i = 1; i <= kRows; ++i)
      out += "P" + std::to_string(i) + "|" + std::to_string(i) + "|note " + std::to_string(i) + ";";
    return out;
  }
};

class HandleAcrossRestructureTest : public OldHandlesTest,
                                    public ::testing::WithParamInterface<size_t> {};

TEST_P(HandleAcrossRestructureTest, EveryCallThroughAnOldHandleIsRefusedAndTheTableStaysWhole) {
  const Shape shape = Shapes()[GetParam()];
  int n = 0;
  for (const Call& c : Calls()) {
    SCOPED_TRACE(std::string(shape.name) + " " + c.name);
    const std::string folder = "c" + std::to_string(++n);
    const int8_t r = Filled(folder);
    const int8_t h = VdbTableCreate(r);
    ASSERT_GT(h, 0);
    ASSERT_GE(VdbTableSetRecNo(h, 5), 0);
    c.before(h);
    ASSERT_EQ(Restructure(r, shape.specs), 0) << LastError();
    LastError();

    EXPECT_EQ(c.call(h), VDB_INVALID_TABLE_HANDLE);
    const std::string error = LastError();
    EXPECT_EQ(error.rfind("-101 Table \"t.dat\" was restructured", 0), 0u)
        << error;
    EXPECT_EQ(VdbTableDelete(h), 0);

    // Every record as it was, read and written through a new handle.
    EXPECT_EQ(Rows(r), Expected());
    const int8_t fresh = VdbTableCreate(r);
    ASSERT_GE(VdbTableSetRecNo(fresh, 5), 0);
    ASSERT_EQ(VdbTableEdit(fresh), 0);
    ASSERT_EQ(VdbTableSetStr(fresh, "Num", "50"), 0);
    ASSERT_EQ(VdbTableEditConfirm(fresh), 0);
    VdbTableDelete(fresh);
    std::string expected = Expected();
    expected.replace(expected.find("P5|5|"), 5, "P5|50|");
    EXPECT_EQ(Rows(r), expected);
    VdbRltnCloseAll();
    EXPECT_EQ(test::CheckTableFile(dir_.File(folder + "/t.dat"), nullptr), "");
  }
}

// Calls whose result says nothing of a failure are refused all the same:
// nothing is read or changed, and the last error says why.
TEST_P(HandleAcrossRestructureTest, CallsWithoutAResultCodeLeaveTheRefusalAsTheLastError) {
  const Shape shape = Shapes()[GetParam()];
  const int8_t r = Filled("c");
  const int8_t h = VdbTableCreate(r);
  ASSERT_EQ(VdbTableMark(h, "Num > 4", 1, nullptr), 4);
  ASSERT_EQ(Restructure(r, shape.specs), 0) << LastError();
  LastError();
  EXPECT_FALSE(VdbTableIsMarked(h, 5));
  EXPECT_EQ(LastError().rfind("-101 Table \"t.dat\" was restructured", 0), 0u);
  VdbTableRegisterEmbeddedRltn(h, r);
  EXPECT_EQ(LastError().rfind("-101 Table \"t.dat\" was restructured", 0), 0u);
  // The handle's number stays taken until it is deleted: a new handle
  // never takes it meanwhile.
  const int8_t other = VdbTableCreate(r);
  EXPECT_NE(other, h);
  EXPECT_EQ(VdbTableDelete(h), 0);
  EXPECT_EQ(VdbTableDelete(h), VDB_INVALID_TABLE_HANDLE);
  EXPECT_EQ(VdbTableDelete(other), 0);
}

// A query's handles read the table's records by number into buffers laid
// out for its columns then: a live handle and a sorted result set kept
// across the restructuring are refused as table handles are. Statements
// prepared before run on the new layout.
TEST_P(HandleAcrossRestructureTest, QueryHandlesAreRefusedAndPreparedStatementsRunOnTheNewLayout) {
  const Shape shape = Shapes()[GetParam()];
  const int8_t r = Filled("c");
  const std::string dir = dir_.File("c");
  auto prepared = [&](const char* sql) {
    const int8_t s = static_cast<int8_t>(VdbStmtCreate());
    EXPECT_EQ(VdbStmtSetSQLText(s, sql), 0);
    EXPECT_EQ(VdbStmtPrepare(s, dir.c_str()), 0) << sql;
    return s;
  };
  // u: a copy of t that a join reads t beside, showing none of t's columns.
  Filled("c", Before(), "u.dat", false);
  const int8_t select = prepared("SELECT Name, Num FROM t WHERE Num > 5");
  const int8_t sorted = prepared("SELECT Name, Num FROM t WHERE Num > 5 ORDER BY Num DESC");
  const int8_t joined = prepared(
      "SELECT b.Num FROM u b INNER JOIN t a ON a.Num = b.Num WHERE a.Num > 5 ORDER BY b.Num");
  const int8_t update = prepared("UPDATE t SET Num = Num + 100 WHERE Num = 5");
  const int8_t live = VdbStmtExecute(select, true);
  const int8_t rows = VdbStmtExecute(sorted, false);
  const int8_t pairs = VdbStmtExecute(joined, false);
  for (const int8_t h : {live, rows, pairs}) {
    ASSERT_GT(h, 0) << LastError();
    ASSERT_GE(VdbTableFirst(h), 0);
  }

  ASSERT_EQ(Restructure(r, shape.specs), 0) << LastError();
  LastError();
  for (const int8_t h : {live, rows, pairs}) {
    SCOPED_TRACE(h == live ? "live" : h == rows ? "sorted" : "joined");
    EXPECT_EQ(VdbTableMoveBy(h, 1), VDB_INVALID_TABLE_HANDLE);
    EXPECT_EQ(LastError().rfind("-101 Table \"t.dat\" was restructured", 0), 0u);
    char buf[64];
    EXPECT_EQ(VdbTableGetStr(h, "Num", buf, 63), VDB_INVALID_TABLE_HANDLE);
    EXPECT_EQ(VdbTableDelete(h), 0);
  }

  EXPECT_EQ(VdbStmtExecute(update, false), 0) << LastError();
  EXPECT_EQ(test::CursorRows(VdbStmtExecute(sorted, false)), "P5|105;P8|8;P7|7;P6|6;");
  EXPECT_EQ(test::CursorRows(VdbStmtExecute(select, true)), "P5|105;P6|6;P7|7;P8|8;");
  std::string expected = Expected();
  expected.replace(expected.find("P5|5|"), 5, "P5|105|");
  EXPECT_EQ(Rows(r), expected);
  EXPECT_EQ(test::CursorRows(VdbStmtExecute(joined, false)), "6;7;8;");
  for (const int8_t s : {select, sorted, joined, update}) VdbStmtDelete(s);
}

// A handle left on a table that the process closes never reaches the
// table that takes the closed table's number next: its calls are refused
// (the ones that change records with -17, as before for a closed table).
using HandleAcrossCloseTest = OldHandlesTest;

TEST_F(HandleAcrossCloseTest, NeverReadsOrWritesTheTableThatTakesItsNumber) {
  const int8_t r = Filled("a");
  const int8_t h = VdbTableCreate(r);
  ASSERT_GE(VdbTableSetRecNo(h, 5), 0);
  ASSERT_EQ(VdbRltnClose(r), 0);
  const int8_t wide = Filled("b", Shapes()[0].specs);
  ASSERT_EQ(wide, r);  // the number is taken again
  char buf[64];
  const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"Edit", [&] { return VdbTableEdit(h); }},
      {"DeleteRecord", [&] { return VdbTableDeleteRecord(h); }},
      {"InitPutMemo", [&] { return VdbTableInitPutMemo(h, "Note"); }},
      {"First", [&] { return VdbTableFirst(h); }},
      {"GetStr", [&] { return VdbTableGetStr(h, "Num", buf, 63); }},
      {"RecordCount", [&] { return VdbTableRecordCount(h); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const int32_t result = call();
    EXPECT_TRUE(result == VDB_INVALID_RELATION_HANDLE || result == VDB_INVALID_TABLE_HANDLE)
        << result;
    EXPECT_EQ(LastError(), "-17 Table \"t.dat\" was closed");
  }
  EXPECT_EQ(VdbTableEdit(h), VDB_INVALID_RELATION_HANDLE);
  EXPECT_EQ(VdbTableFirst(h), VDB_INVALID_TABLE_HANDLE);
  EXPECT_EQ(VdbTableDelete(h), 0);
  EXPECT_EQ(Rows(wide), Expected());
}

// Renaming or deleting a table that the process has open is refused, so a
// handle on it reads on as before.
TEST_F(HandleAcrossCloseTest, RenamingOrDeletingTheOpenTableIsRefusedAndItsHandleReadsOn) {
  const int8_t r = Filled("a");
  const int8_t h = VdbTableCreate(r);
  ASSERT_GE(VdbTableSetRecNo(h, 5), 0);
  const std::string path = dir_.File("a/t.dat");
  EXPECT_EQ(VdbRenameDatFile(path.c_str(), dir_.File("a/u.dat").c_str(), "", 0),
            VDB_RELATION_ALREADY_OPEN);
  EXPECT_EQ(VdbDeleteDatFile(path.c_str(), "", 0), VDB_COULD_NOT_DELETE_RELATION);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("a/u.dat")));
  char buf[64] = "";
  EXPECT_EQ(VdbTableGetStr(h, "Num", buf, 63), 0);
  EXPECT_STREQ(buf, "5");
  EXPECT_EQ(VdbTableDelete(h), 0);
  EXPECT_EQ(Rows(r), Expected());
}

// Handles over linked tables: a detail handle linked to a master handle,
// and the handle over a record's relation table.
class LinkedHandlesAcrossRestructureTest : public test::LinkedApiTest {
 protected:
  void SetUp() override {
    LinkedApiTest::SetUp();
    const std::string priv = dir().Path() + "/priv";
    std::filesystem::create_directories(priv);
    std::filesystem::permissions(priv, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    test::UsePrivateDir(priv);
  }
  static std::string Refusal(int8_t h) {
    const int32_t moved = VdbTableFirst(h);
    char buf[256] = "";
    const int16_t code = VdbGetLastError(buf, 255);
    return std::to_string(moved) + " " + std::to_string(code) + " " + buf;
  }
};

TEST_F(LinkedHandlesAcrossRestructureTest, TheMastersAndItsDetailsHandlesAreRefused) {
  // Town restructured with a longer name: its own handle and the detail
  // handle over Cust that follows it are refused; Land's is not touched.
  const int8_t towns = CursorOn(town, 3);
  const int8_t d = VdbTableCreateLinkedTable(towns, static_cast<int8_t>(cust),
                                             "$Town[Id] = $Cust[City]", "Name");
  ASSERT_GT(d, 0) << LastErrorMsg;
  const int8_t lands = CursorOn(land, 2);
  ASSERT_EQ(Restructure(town, {Spec("Id", kColAutoInc, 1, 1, "Name"),
                               Spec("Name", kColString, 40, 2),
                               Spec("Country", kColLink, 0, 3, "Land")}),
            0)
      << LastErrorMsg;
  const std::string refused = "-101 -101 Table \"Town.dat\" was restructured";
  EXPECT_EQ(Refusal(towns).rfind(refused, 0), 0u) << Refusal(towns);
  EXPECT_EQ(Refusal(d).rfind(refused, 0), 0u) << Refusal(d);
  EXPECT_EQ(Str(lands, "Name"), "France");
  for (const int8_t h : {towns, d, lands}) EXPECT_EQ(VdbTableDelete(h), 0);
  // New handles read the new layout.
  EXPECT_EQ(Str(CursorOn(town, 3), "Name"), "Lyon");
}

TEST_F(LinkedHandlesAcrossRestructureTest, TheRelationTablesHandleIsRefusedWhenItsColumnMoves) {
  const int8_t anna = CursorOn(cust, 1);
  const int8_t tags = VdbTableCreateRelTable(anna, nullptr, "Tags");
  ASSERT_GT(tags, 0) << LastErrorMsg;
  ASSERT_GE(VdbTableFirst(tags), 0);
  ASSERT_EQ(Restructure(cust, {Spec("Id", kColAutoInc, 1, 1, "Name"),
                               Spec("Name", kColString, 30, 2),
                               Spec("City", kColLink, 0, 3, "Town"),
                               Spec("Labels", kColRelation, 0, 4, "Tag")}),
            0)
      << LastErrorMsg;
  const std::string refused = "-101 -101 Table \"Cust.dat\" was restructured";
  EXPECT_EQ(Refusal(anna).rfind(refused, 0), 0u) << Refusal(anna);
  EXPECT_EQ(Refusal(tags).rfind(refused, 0), 0u) << Refusal(tags);
  EXPECT_EQ(VdbTableDelete(tags), 0);
  EXPECT_EQ(VdbTableDelete(anna), 0);
  // The pairs went with the column.
  const int8_t again = CursorOn(cust, 1);
  const int8_t labels = VdbTableCreateRelTable(again, nullptr, "Labels");
  ASSERT_GT(labels, 0) << LastErrorMsg;
  int pairs = 0;
  for (int32_t rc = VdbTableFirst(labels); rc >= 0; rc = VdbTableMoveBy(labels, 1)) ++pairs;
  EXPECT_EQ(pairs, 2);
}

// An append kept pending while another station held the write lock is a
// record of the table: a restructuring of the table, once the station has
// gone, copies it with the others in the new layout.
using PendingAppendAcrossRestructureTest = test::SharedTableTest;

TEST_F(PendingAppendAcrossRestructureTest, IsWrittenBeforeTheRecordsAreCopied) {
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "C"), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Num", "3"), 0);
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);  // kept pending
  ASSERT_EQ(helper_->Ask("unlock"), "ok 0");
  ASSERT_EQ(helper_->Ask("close"), "ok 0");
  const int8_t r = static_cast<int8_t>(VdbTableGetRltnHdl(h_));
  // Num now comes before Name.
  ASSERT_EQ(Restructure(static_cast<FNr>(r), {Spec("Id", kColAutoInc, 1, 1, "Name"),
                                              Spec("Num", kColSmallInt, 0, 3),
                                              Spec("Name", kColString, 20, 2)}),
            0)
      << LastErrorMsg;
  EXPECT_EQ(VdbTableDelete(h_), 0);
  h_ = 0;
  const int8_t h = VdbTableCreate(r);
  std::string rows;
  char name[32], num[32];
  for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1)) {
    EXPECT_EQ(VdbTableGetStr(h, "Name", name, 31), 0);
    EXPECT_EQ(VdbTableGetStr(h, "Num", num, 31), 0);
    rows += std::string(name) + "=" + num + ";";
  }
  EXPECT_EQ(rows, "A=0;B=0;C=3;");
  EXPECT_EQ(VdbTableDelete(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HandleAcrossRestructureTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Shapes()[info.param].name);
                         });

}  // namespace
}  // namespace vdb
