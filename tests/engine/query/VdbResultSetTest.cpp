// Result sets over two or three joined tables: preparing, evaluating the
// join into sorted rows, moving through them, searching and reading.
//
// Tables: Emp (Name, Dept, Num), Dept (Name, City) with an index on Name,
// City (Name, Land) with an index on Name. Emp links to Dept by Dept,
// Dept to City by City.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/query/VdbResultSet.h"
#include "engine/storage/DeklaratErrors.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {
namespace {

// Join text put after "Emp, " in a table list: each Emp record pairs with every Dept record whose
// Name equals its Dept, with the newly joined table on the left of the equation.
constexpr const char* kEmpToDept = "$Dept[Name]=$Emp[Dept]";
// Links the third table the same way: a City record joins each Dept record whose City equals its
// Name.
constexpr const char* kDeptToCity = "$City[Name]=$Dept[City]";

// Builds the three tables through Table, keeps their handles in emp_, dept_ and city_, and keeps
// the result set of the latest Query in rs_.
class ResultSetTest : public CursorTest {
 protected:
  // A table of string columns (Size 10, the second one 100 wide for
  // Dept.City) and an optional trailing small integer.
  FNr Table(const std::string& name, const std::vector<TColumnDefinition>& cols,
            const std::vector<std::vector<std::string>>& rows) {
    // Each call creates and opens a fresh table, so a test that builds Emp twice gets two handles.
    FNr t = Open(Create(name, cols));
    for (const auto& row : rows) {
      TVdbRelation& rel = *DF[t];
      NewDat(t);
      // The record buffer starts zeroed, so columns beyond a short row stay 0 or empty.
      std::memset(rel.RecordBuffer, 0, rel.RecordSize);
      for (size_t i = 0; i < row.size(); ++i) {
        uint8_t temp[kValueBufferSize] = {};
        // Small integers go in as two little-endian bytes: "3" becomes {3, 0} and 258 would become
        // {2, 1}.
        if (cols[i].DataType == kColSmallInt) {
          const int v = std::stoi(row[i]);
          temp[0] = static_cast<uint8_t>(v);
          temp[1] = static_cast<uint8_t>(v >> 8);
        } else {
          // Strings go in with a leading length byte: "Sales" becomes 5 followed by the five
          // characters.
          temp[0] = static_cast<uint8_t>(row[i].size());
          std::memcpy(temp + 1, row[i].data(), row[i].size());
        }
        // Column numbers passed to CopyTempRec count from 1, hence i + 1.
        CopyTempRec(static_cast<uint16_t>(i + 1), rel.RecordBuffer, temp, false, rel.Columns,
                    rel.Level);
      }
      // A failed append prints the engine's last message next to the failing check.
      EXPECT_EQ(AppendRec(t, true, -1), 0) << LastErrorMsg;
    }
    return t;
  }

  // An index on the first column (a string of `size` characters).
  void IndexOnName(FNr t, uint16_t size) {
    TVdbRelation& rel = *DF[t];
    // The new index takes the next free number after the relation's last one.
    const uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
    int16_t err = 0;
    // The index is named "BY" plus the part of FileName before its first dot, or all of it if
    // there is none; a FileName of "Dept.dat" would give "BYDept".
    NewInd(rel, n, "BY" + rel.FileName.substr(0, rel.FileName.find('.')), ".ind", err);
    ASSERT_EQ(err, 0);
    // The key's one part covers column 1 with size + 1 bytes, one more than the characters,
    // matching the length byte that Table writes before each string.
    SetPart(rel.Indexes[n]->Def(), 1, 1, static_cast<uint16_t>(size + 1), kColString);
    // The relation counts the new index before the index file is built and the index names are
    // written with number n.
    rel.LastIndex = n;
    ErzeugeIndexFile(t, n, false, ProgressDefault, 0, 0);
    ASSERT_EQ(TreeError, 0);
    WriteIndNames(t);
  }

  void Emp(const std::vector<std::vector<std::string>>& rows) {
    emp_ = Table("Emp",
                 {CursorCol("Name: ", kColString, 10, 10), CursorCol("Dept: ", kColString, 10, 10),
                  CursorCol("Num: ", kColSmallInt, 1, 6)},
                 rows);
  }
  void Dept(const std::vector<std::vector<std::string>>& rows) {
    // Dept.City is 100 characters wide, the same as City.Name, the column it is joined to.
    dept_ = Table("Dept",
                  {CursorCol("Name: ", kColString, 10, 10), CursorCol("City: ", kColString, 100, 20)},
                  rows);
    IndexOnName(dept_, 10);
  }
  void City(const std::vector<std::vector<std::string>>& rows) {
    city_ = Table("City",
                  {CursorCol("Name: ", kColString, 100, 20), CursorCol("Land: ", kColString, 10, 10)},
                  rows);
    IndexOnName(city_, 100);
  }

  // The usual fixture: four employees, three departments (Sales twice, in
  // two cities), two cities.
  void Standard() {
    // Cid's department "None" has no Dept record, and "Sales" appears twice, once in each city.
    Emp({{"Ann", "Sales", "3"}, {"Bob", "Dev", "1"}, {"Cid", "None", "2"}, {"Dan", "Sales", "1"}});
    Dept({{"Sales", "Rome"}, {"Dev", "Oslo"}, {"Sales", "Oslo"}});
    City({{"Rome", "IT"}, {"Oslo", "NO"}});
  }

  TResultSet& Query(const std::string& columns, const std::string& tables,
                    const std::string& condition = "", const std::string& order = "",
                    int16_t want = 0) {
    // Each call replaces rs_, so the reference returned by an earlier Query must not be used
    // afterwards.
    rs_ = std::make_unique<TResultSet>(1);
    EXPECT_EQ(rs_->Prepare(columns, "", tables, condition, order), want) << LastErrorMsg;
    // Only a successful Prepare is followed by Open; an expected error leaves the set prepared but
    // unopened.
    if (want == 0) rs_->Open();
    return *rs_;
  }

  // Column n of every row, as text, in row order.
  std::vector<std::string> Rows(TResultSet& rs, std::initializer_list<int> cols) {
    std::vector<std::string> out;
    // Walks from First while the move result stays positive; an empty set yields an empty list,
    // because First returns -11.
    for (int16_t r = rs.First(); r > 0; r = rs.MoveBy(1)) {
      std::string line;
      for (int c : cols) {
        char buf[128] = {};
        int32_t has = 0;
        EXPECT_EQ(rs.GetRecordField(nullptr, c, kKindText, buf, sizeof buf, has), 0);
        // Columns are joined with "/": columns {1, 2} on the first standard row give "Ann/Rome".
        if (!line.empty()) line += "/";
        line += buf;
      }
      out.push_back(line);
    }
    return out;
  }

  FNr emp_ = 0, dept_ = 0, city_ = 0;
  // Holds the set that Query returns, so that it outlives the call.
  std::unique_ptr<TResultSet> rs_;
};

TEST_F(ResultSetTest, JoinKeepsEveryCombinationWithPartners) {
  Standard();
  // Only Emp is listed plainly, hence one base table; Dept enters through the join.
  TResultSet& rs = Query("$Emp.Name\n$Dept.City", std::string("Emp, ") + kEmpToDept);
  EXPECT_EQ(rs.Tables, (std::vector<FNr>{emp_, dept_}));
  EXPECT_EQ(rs.BaseTableCount, 1);
  // Cid's department does not exist: no row. Ann and Dan meet both Sales.
  EXPECT_EQ(Rows(rs, {1, 2}),
            (std::vector<std::string>{"Ann/Rome", "Ann/Oslo", "Bob/Oslo", "Dan/Rome", "Dan/Oslo"}));
  // A row holds the record numbers of both tables.
  ASSERT_EQ(rs.SetRecordNo(2), 2);
  // RowAt counts from 0, so RowAt(1) is row 2, Ann/Oslo: Emp record 1 and Dept record 3.
  EXPECT_EQ(rs.RowAt(1)[0], 1);
  EXPECT_EQ(rs.RowAt(1)[1], 3);
  // The physical record number is that of the first table, Emp record 1 for Ann.
  EXPECT_EQ(rs.GetPhysicalRecordNo(), 1);
  // Evaluating leaves no static link behind.
  EXPECT_EQ(StaticLinkCount(), 0);
}

TEST_F(ResultSetTest, JoinWithTheNewTableOnTheRight) {
  Standard();
  TResultSet& rs = Query("$Emp.Name\n$Dept.City", "Emp, IEmp[Dept]=IDept[Name]");
  EXPECT_EQ(rs.Tables, (std::vector<FNr>{emp_, dept_}));
  EXPECT_EQ(Rows(rs, {1, 2}),
            (std::vector<std::string>{"Ann/Rome", "Ann/Oslo", "Bob/Oslo", "Dan/Rome", "Dan/Oslo"}));
}

TEST_F(ResultSetTest, ThreeTablesConditionAndOrder) {
  Standard();
  // Num < 3 drops Ann (3); "-Land" puts NO before IT, and Name orders Bob before Dan within NO.
  TResultSet& rs = Query("$Emp.Name\n$Dept.Name\n$City.Land\n$Emp.Num",
                         std::string("Emp, ") + kEmpToDept + ", " + kDeptToCity, "$Emp.Num < 3",
                         "-Land, Name");
  EXPECT_EQ(rs.Tables.size(), 3u);
  EXPECT_EQ(Rows(rs, {1, 2, 3}),
            (std::vector<std::string>{"Bob/Dev/NO", "Dan/Sales/NO", "Dan/Sales/IT"}));
}

TEST_F(ResultSetTest, EqualKeysKeepTheOrderOfFinding) {
  Standard();
  // Descending City puts Rome before Oslo; rows with the same city keep the order in which the
  // join found them.
  TResultSet& rs = Query("$Emp.Name\n$Dept.City", std::string("Emp, ") + kEmpToDept, "", "-City");
  EXPECT_EQ(Rows(rs, {1, 2}),
            (std::vector<std::string>{"Ann/Rome", "Dan/Rome", "Ann/Oslo", "Bob/Oslo", "Dan/Oslo"}));
}

TEST_F(ResultSetTest, CaretSwitchedStringsSortByTheirSecondPart) {
  // Sorting uses the part after "^" where there is one: keys a (z^a), c, y (a^y) and z (b^z) give
  // the expected order.
  Emp({{"b^z", "", "1"}, {"a^y", "", "2"}, {"c", "", "3"}, {"z^a", "", "4"}});
  TResultSet& rs = Query("$Emp.Name", "Emp", "", "Name");
  EXPECT_EQ(Rows(rs, {1}), (std::vector<std::string>{"z^a", "c", "a^y", "b^z"}));
}

TEST_F(ResultSetTest, EmptyFirstTableOpensWithoutRows) {
  Emp({});
  Dept({{"Sales", "Rome"}});
  TResultSet& rs = Query("", std::string("Emp, ") + kEmpToDept);
  EXPECT_EQ(rs.GetRecordCount(), 0);
  // With no rows, moving returns -11 and the record number stays 0.
  EXPECT_EQ(rs.First(), -11);
  EXPECT_EQ(rs.SetRecordNo(1), -11);
  EXPECT_EQ(rs.GetRecordNo(), 0);
}

TEST_F(ResultSetTest, PrepareErrors) {
  Standard();
  // A case expects a Prepare result and, when error is not 0, LastErrorCode equal to its negation
  // and the exact message.
  struct Case {
    std::string tables, condition, order;
    int16_t result;
    uint16_t error;
    std::string message;
  } cases[] = {
      {"Nowhere", "", "", -46, 88, "Table \"Nowhere\" not open"},
      {"Emp, $Emp[Dept]=$Emp[Name]", "", "", -46, 146, "Invalid join \"XXX join YYY on ZZZ\""},
      {"Emp, $City[Name]=$Dept[City]", "", "", -46, 146, "Invalid join \"XXX join YYY on ZZZ\""},
      {"Emp", "$Emp.Name = ", "", -44, 0, ""},
      {"Emp", "", "Name, -Salary", -46, 98, "Invalid index specification \"-Salary\""},
  };
  // Each case uses a fresh set, and LastErrorCode is cleared first, so the EXPECT_NE shows that
  // this Prepare itself set it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables + " | " + c.condition + " | " + c.order);
    LastErrorCode = 0;
    TResultSet rs(1);
    EXPECT_EQ(rs.Prepare("", "", c.tables, c.condition, c.order), c.result);
    EXPECT_NE(LastErrorCode, 0);
    // The syntax case only checks for a nonzero code, since its error number and message are not
    // pinned.
    if (c.error != 0) {
      EXPECT_EQ(LastErrorCode, -c.error);
      EXPECT_EQ(LastErrorMsg, c.message);
    }
  }
}

TEST_F(ResultSetTest, OrderListBounds) {
  Standard();
  TResultSet rs(1);
  // Eleven items: the first ten make the key, the eleventh is not looked at.
  ASSERT_EQ(rs.Prepare("$Emp.Name", "", "Emp", "", "1,1,1,1,1,1,1,1,1,1,Nothing"), 0);
  // The tenth key part is on column 1; the eleventh item, "Nothing", is never checked.
  EXPECT_EQ(PartColumn(rs.OrderKey.data(), 10), 1);
  // Each part takes 11 bytes (Name's 10 characters plus its length byte), so ten parts give 4 +
  // 110 = 114.
  EXPECT_EQ(rs.OrderKeySize, 4 + 10 * 11);
  // Three parts of 101 bytes exceed the largest key.
  LastErrorCode = 0;
  EXPECT_EQ(rs.Prepare("$Dept.City", "", "Dept", "City, City, City", ""), 0);
  // As the order, three City parts need 3 * 101 = 303 bytes plus 4, beyond the largest key, so
  // Prepare fails with -46 and code -11.
  EXPECT_EQ(rs.Prepare("$Dept.City", "", "Dept", "", "City, City, City"), -46);
  EXPECT_EQ(LastErrorCode, -11);
}

TEST_F(ResultSetTest, TooManyTablesAreRefusedBeforeTheListOverflows) {
  Emp({{"Ann", "Sales", "1"}});
  std::string tables;
  // Exactly kMaxQueryTables entries are accepted; one more Emp is refused with -46 and code -94.
  for (int i = 0; i < kMaxQueryTables; ++i) tables += "Emp\n";
  TResultSet rs(1);
  EXPECT_EQ(rs.Prepare("$Emp.Name", "", tables, "", ""), 0);
  EXPECT_EQ(rs.Tables.size(), static_cast<size_t>(kMaxQueryTables));
  EXPECT_EQ(rs.Prepare("$Emp.Name", "", tables + "Emp", "", ""), -46);
  EXPECT_EQ(LastErrorCode, -94);
  EXPECT_LE(rs.Tables.size(), static_cast<size_t>(kMaxQueryTables));
}

TEST_F(ResultSetTest, EvaluationErrorRaises) {
  Standard();
  TResultSet rs(1);
  // Bob and Dan have Num 1, so the condition divides by zero during evaluation, which Open raises
  // as an exception.
  ASSERT_EQ(rs.Prepare("$Emp.Name", "", "Emp", "1 / ($Emp.Num - 1) > 0", ""), 0);
  EXPECT_THROW(rs.Open(), std::runtime_error);
  EXPECT_EQ(StaticLinkCount(), 0);
}


// Five rows: Ann/Rome, Ann/Oslo, Bob/Oslo, Dan/Rome, Dan/Oslo.
class ResultSetNavigationTest : public ResultSetTest {
 protected:
  TResultSet& Five() {
    Standard();
    // The third column is an expression: row 1 (Ann, Num 3) gives 30.
    return Query("$Emp.Name\n$Dept.City\n$Emp.Num * 10", std::string("Emp, ") + kEmpToDept);
  }
  std::string Name(TResultSet& rs) {
    char buf[32] = {};
    int32_t has = 0;
    rs.GetRecordField(nullptr, 1, kKindText, buf, sizeof buf, has);
    return buf;
  }
};

TEST_F(ResultSetNavigationTest, MovingStopsAtTheEnds) {
  TResultSet& rs = Five();
  ASSERT_EQ(rs.Last(), 1);
  EXPECT_EQ(rs.GetRecordNo(), 5);
  // A move past either end returns -11 and stops on the last or first row rather than leaving the
  // set.
  EXPECT_EQ(rs.MoveBy(1), -11);
  EXPECT_EQ(rs.GetRecordNo(), 5);
  EXPECT_EQ(rs.MoveBy(-2), 1);
  EXPECT_EQ(rs.GetRecordNo(), 3);
  EXPECT_EQ(Name(rs), "Bob");
  EXPECT_EQ(rs.MoveBy(-9), -11);
  EXPECT_EQ(rs.GetRecordNo(), 1);
  for (int32_t n : {0, 6, -1}) EXPECT_EQ(rs.SetRecordNo(n), -11) << n;
  EXPECT_EQ(rs.SetRecordNo(4), 4);
  EXPECT_EQ(Name(rs), "Dan");
  // Without reading: the position only.
  rs.SetDateiZeiger(2);
  EXPECT_EQ(rs.GetRecordNo(), 2);
  EXPECT_EQ(Name(rs), "Dan");
}

TEST_F(ResultSetNavigationTest, MarkedRowsAccess) {
  TResultSet& rs = Five();
  // In marked access, moves follow the Marks list, and with none marked First finds nothing.
  EXPECT_EQ(rs.SetAccess("markierung", false), 0);
  EXPECT_EQ(rs.First(), -11);  // nothing marked
  rs.Marks.Append(3);
  rs.Marks.Append(5);
  ASSERT_EQ(rs.First(), 1);
  EXPECT_EQ(rs.GetRecordNo(), 3);
  EXPECT_EQ(rs.MoveBy(1), 1);
  EXPECT_EQ(rs.GetRecordNo(), 5);
  EXPECT_EQ(rs.MoveBy(1), -11);
  EXPECT_EQ(rs.FirstRecNo(false), 0);
  // FirstRecNo(false) returns 0 and leaves row 5; the next NextRecNo goes to row 3, and the one
  // after returns 1.
  EXPECT_EQ(rs.GetRecordNo(), 5);
  EXPECT_EQ(rs.NextRecNo(false), 0);
  EXPECT_EQ(rs.GetRecordNo(), 3);
  EXPECT_EQ(rs.NextRecNo(false), 1);
  EXPECT_EQ(rs.SetAccess("Nummer", false), 0);
  // Index access is refused with -15, so number access stays, and First goes to row 1.
  EXPECT_EQ(rs.SetAccess("Index", false), -15);
  ASSERT_EQ(rs.First(), 1);
  EXPECT_EQ(rs.GetRecordNo(), 1);
}

TEST_F(ResultSetNavigationTest, SearchActions) {
  TResultSet& rs = Five();
  ASSERT_EQ(rs.SetRecordNo(2), 2);
  // Mark the rows in Oslo; the cursor comes back to row 2.
  EXPECT_EQ(rs.Search("$Dept.City = \"Oslo\"", 1, nullptr), 3);
  EXPECT_EQ(ListOf(rs.SearchMarks), (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(rs.GetRecordNo(), 2);
  // Flip Ann's rows, unmark Dan's.
  EXPECT_EQ(rs.Search("$Emp.Name = \"Ann\"", 2, nullptr), 2);
  EXPECT_EQ(rs.Search("$Emp.Name = \"Dan\"", 3, nullptr), 2);
  EXPECT_EQ(ListOf(rs.SearchMarks), (std::vector<int32_t>{3, 1}));
  // Find: counts the first match and stays; find and read: stays on it.
  EXPECT_EQ(rs.Search("$Emp.Name = \"Dan\"", 4, nullptr), 1);
  EXPECT_EQ(rs.GetRecordNo(), 2);
  EXPECT_EQ(rs.Search("$Emp.Name = \"Dan\"", 5, nullptr), 1);
  EXPECT_EQ(rs.GetRecordNo(), 4);
  EXPECT_EQ(Name(rs), "Dan");
  // The marks lead GotoMark.
  EXPECT_EQ(rs.GotoMark(true, true), 1);
  EXPECT_EQ(rs.GetRecordNo(), 1);
  EXPECT_EQ(rs.GotoMark(true, false), 1);
  EXPECT_EQ(rs.GetRecordNo(), 3);
  EXPECT_EQ(rs.GotoMark(true, false), -11);
  EXPECT_EQ(rs.GetRecordNo(), 3);
  // Refused before any row is examined.
  EXPECT_EQ(rs.Search("$Emp.Name = \"Dan\"", 0, nullptr), -46);
  EXPECT_EQ(rs.Search("$Emp.Name = \"Dan\"", 6, nullptr), -46);
  EXPECT_EQ(rs.Search("$Emp.Nope = 1", 1, nullptr), -7);
}

// A condition that cannot be evaluated on a row (Bob's 1 divides by zero,
// after two rows that match) is the error of a search that meets it (a
// find stops at the first match, before): -7 with the evaluation's last
// error, the marks and the current row as before.
TEST_F(ResultSetNavigationTest, ASearchWhoseConditionFailsOnARowIsRefused) {
  TResultSet& rs = Five();
  // The current row 4 and the single search mark 5 must survive every failing search.
  ASSERT_EQ(rs.SetRecordNo(4), 4);
  rs.SearchMarks.Append(5);
  for (uint16_t action = 1; action <= 3; ++action) {
    SCOPED_TRACE(action);
    LastErrorCode = 0;
    // Actions 1 to 3 all meet a failing row, so each returns -7 with -43 as the last error.
    EXPECT_EQ(rs.Search("100 / ($Emp.Num - 1) > 0", action, nullptr), -7);
    EXPECT_EQ(LastErrorCode, -43);
    EXPECT_EQ(ListOf(rs.SearchMarks), (std::vector<int32_t>{5}));
    EXPECT_EQ(rs.GetRecordNo(), 4);
  }
  EXPECT_EQ(rs.SetFilter("100 / ($Emp.Num - 1) > 0", 1), -7);
}

// The cursor's own Mark and filter run over the rows as over a table's
// records: the condition is compiled with the query's tables.
TEST_F(ResultSetNavigationTest, MarkAndFilterThroughTheCursor) {
  TResultSet& rs = Five();
  ASSERT_EQ(rs.SetRecordNo(1), 1);
  // Mark behaves like Search action 1 and fills the same SearchMarks.
  EXPECT_EQ(rs.Mark("$Dept.City = \"Oslo\"", 1, nullptr), 3);
  EXPECT_EQ(ListOf(rs.SearchMarks), (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(rs.Mark("$Emp.Nope = 1", 1, nullptr), -7);
  EXPECT_EQ(rs.Mark("$Emp.Num > 0", 9, nullptr), -46);
  rs.UnMark();
  EXPECT_TRUE(rs.SearchMarks.Empty());
  // All five rows have Num above 0, so the filter admits 5; activating it switches AccessMode to
  // 1.
  EXPECT_EQ(rs.SetFilter("$Emp.Num > 0", 1), 5);
  EXPECT_EQ(rs.ActivateFilter(true), 0);
  EXPECT_EQ(rs.AccessMode, 1);
  EXPECT_EQ(rs.ActivateFilter(false), 0);
  EXPECT_EQ(rs.AccessMode, 0);
  // Deactivating a filter that is not active is refused with -15.
  EXPECT_EQ(rs.ActivateFilter(false), -15);
}

TEST_F(ResultSetNavigationTest, SearchCallbackEndsTheSearch) {
  TResultSet& rs = Five();
  // The callback is a lambda without captures so that it converts to a plain function pointer; it
  // therefore records into a static vector.
  static std::vector<std::pair<int32_t, int32_t>> calls;
  calls.clear();
  auto stopAtTwo = [](int32_t done, int32_t total) -> int16_t {
    calls.emplace_back(done, total);
    return done == 2 ? 1 : 0;
  };
  // The callback sees (done, total) before each row; its nonzero answer at 2 ends the search,
  // which returns the 2 matches found so far.
  EXPECT_EQ(rs.Search("$Emp.Num > 0", 1, stopAtTwo), 2);
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {1, 5}, {2, 5}}));
}

TEST_F(ResultSetNavigationTest, ReadingColumns) {
  TResultSet& rs = Five();
  ASSERT_EQ(rs.SetRecordNo(1), 1);
  EXPECT_EQ(rs.GetDataType(1), kColString);
  // The expression column reports type 999, and column 4 beyond the three returns -10.
  EXPECT_EQ(rs.GetDataType(3), 999);
  EXPECT_EQ(rs.GetDataType(4), -10);
  char buf[32] = {};
  EXPECT_EQ(rs.GetFieldAsString(nullptr, "3", buf, sizeof buf), 0);
  EXPECT_DOUBLE_EQ(std::stod(buf), 30.0);
  // Fields are found only by number: a name gives -203 and number 9 gives -10.
  EXPECT_EQ(rs.GetFieldAsString(nullptr, "Name", buf, sizeof buf), -203);
  EXPECT_EQ(rs.GetFieldAsString(nullptr, "9", buf, sizeof buf), -10);
  int32_t has = 0;
  EXPECT_EQ(rs.GetRecordField(nullptr, 0, kKindText, buf, sizeof buf, has), -10);
  FNr t = 0;
  int32_t link = 0;
  uint16_t col = 0;
  EXPECT_EQ(rs.GetMBRec("Name", 7, t, link, col), -10);
  EXPECT_EQ(rs.CanModify(), false);
}

TEST_F(ResultSetNavigationTest, SetToRelationsHandsTheRowToTheTables) {
  TResultSet& rs = Five();
  ASSERT_EQ(rs.SetRecordNo(5), 5);  // Dan / Oslo: Emp 4, Dept 3
  // Setting both tables to record 1 first shows that SetToRelations really moves them.
  ReadRec(emp_, 1);
  ReadRec(dept_, 1);
  rs.SetToRelations(true);
  EXPECT_EQ(DF[emp_]->CurrentRecord, 4);
  EXPECT_EQ(DF[dept_]->CurrentRecord, 3);
  uint8_t temp[kValueBufferSize] = {};
  bool isNull = false;
  CopyRecTemp(2, DF[dept_]->RecordBuffer, temp, isNull, DF[dept_]->Columns, DF[dept_]->Level);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(temp) + 1, temp[0]), "Oslo");
  // With position 0 there is no row, and SetToRelations(false) leaves Emp at record 0.
  rs.SetDateiZeiger(0);
  rs.SetToRelations(false);
  EXPECT_EQ(DF[emp_]->CurrentRecord, 0);
}


TEST_F(ResultSetNavigationTest, EnumerationsReadAsText) {
  TVdbRelation d;
  DescribeTable(d, {CursorCol("Kind: ", kColEnum, 0, 0xF2)});
  d.EnumList = {SelRec{1, {"red", "blue"}}};
  const std::string path = dir_.File("Tag.dat");
  NeueDatei(d, path, "", 0, 0, rfmAll);
  const FNr t = Open(path);
  // Stored values 2 and 0 read back as "blue" and as nothing.
  for (uint8_t v : {2, 0}) {
    NewDat(t);
    std::memset(DF[t]->RecordBuffer, 0, DF[t]->RecordSize);
    uint8_t temp[kValueBufferSize] = {v};
    CopyTempRec(1, DF[t]->RecordBuffer, temp, false, DF[t]->Columns, DF[t]->Level);
    ASSERT_EQ(AppendRec(t, true, -1), 0);
  }
  TResultSet& rs = Query("$Tag.Kind", "Tag");
  ASSERT_EQ(rs.SetRecordNo(1), 1);
  char buf[3] = {};
  int32_t has = 0;
  // Cut to the buffer: at most two characters and the terminator.
  EXPECT_EQ(rs.GetRecordField(nullptr, 1, kKindText, buf, sizeof buf, has), 0);
  EXPECT_STREQ(buf, "bl");
  // has stays 1 though the text was cut.
  EXPECT_EQ(has, 1);
  uint8_t shortString[8] = {};
  EXPECT_EQ(rs.GetRecordField(nullptr, 1, kKindShortString, shortString, sizeof shortString, has), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(shortString) + 1, shortString[0]), "blue");
  int32_t value = 0;
  EXPECT_EQ(rs.GetRecordField(nullptr, 1, kKindInteger, &value, sizeof value, has), 0);
  EXPECT_EQ(value, 2);
  // The value 0 reads as empty text with has 0.
  ASSERT_EQ(rs.SetRecordNo(2), 2);
  EXPECT_EQ(rs.GetRecordField(nullptr, 1, kKindText, buf, sizeof buf, has), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(has, 0);
}

}  // namespace
}  // namespace vdb::test
