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

constexpr const char* kEmpToDept = "$Dept[Name]=$Emp[Dept]";
constexpr const char* kDeptToCity = "$City[Name]=$Dept[City]";

class ResultSetTest : public CursorTest {
 protected:
  // A table of string columns (Size 10, the second one 100 wide for
  // Dept.City) and an optional trailing small integer.
  FNr Table(const std::string& name, const std::vector<TColumnDefinition>& cols,
            const std::vector<std::vector<std::string>>& rows) {
    FNr t = Open(Create(name, cols));
    for (const auto& row : rows) {
      TVdbRelation& rel = *DF[t];
      NewDat(t);
      std::memset(rel.RecordBuffer, 0, rel.RecordSize);
      for (size_t i = 0; i < row.size(); ++i) {
        uint8_t temp[kValueBufferSize] = {};
        if (cols[i].DataType == kColSmallInt) {
          const int v = std::stoi(row[i]);
          temp[0] = static_cast<uint8_t>(v);
          temp[1] = static_cast<uint8_t>(v >> 8);
        } else {
          temp[0] = static_cast<uint8_t>(row[i].size());
          std::memcpy(temp + 1, row[i].data(), row[i].size());
        }
        CopyTempRec(static_cast<uint16_t>(i + 1), rel.RecordBuffer, temp, false, rel.Columns,
                    rel.Level);
      }
      EXPECT_EQ(AppendRec(t, true, -1), 0) << LastErrorMsg;
    }
    return t;
  }

  // An index on the first column (a string of `size` characters).
  void IndexOnName(FNr t, uint16_t size) {
    TVdbRelation& rel = *DF[t];
    const uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
    int16_t err = 0;
    NewInd(rel, n, "BY" + rel.FileName.substr(0, rel.FileName.find('.')), ".ind", err);
    ASSERT_EQ(err, 0);
    SetPart(rel.Indexes[n]->Def(), 1, 1, static_cast<uint16_t>(size + 1), kColString);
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
    Emp({{"Ann", "Sales", "3"}, {"Bob", "Dev", "1"}, {"Cid", "None", "2"}, {"Dan", "Sales", "1"}});
    Dept({{"Sales", "Rome"}, {"Dev", "Oslo"}, {"Sales", "Oslo"}});
    City({{"Rome", "IT"}, {"Oslo", "NO"}});
  }

  TResultSet& Query(const std::string& columns, const std::string& tables,
                    const std::string& condition = "", const std::string& order = "",
                    int16_t want = 0) {
    rs_ = std::make_unique<TResultSet>(1);
    EXPECT_EQ(rs_->Prepare(columns, "", tables, condition, order), want) << LastErrorMsg;
    if (want == 0) rs_->Open();
    return *rs_;
  }

  // Column n of every row, as text, in row order.
  std::vector<std::string> Rows(TResultSet& rs, std::initializer_list<int> cols) {
    std::vector<std::string> out;
    for (int16_t r = rs.First(); r > 0; r = rs.MoveBy(1)) {
      std::string line;
      for (int c : cols) {
        char buf[128] = {};
        int32_t has = 0;
        EXPECT_EQ(rs.GetRecordField(nullptr, c, kKindText, buf, sizeof buf, has), 0);
        if (!line.empty()) line += "/";
        line += buf;
      }
      out.push_back(line);
    }
    return out;
  }

  FNr emp_ = 0, dept_ = 0, city_ = 0;
  std::unique_ptr<TResultSet> rs_;
};

TEST_F(ResultSetTest, JoinKeepsEveryCombinationWithPartners) {
  Standard();
  TResultSet& rs = Query("$Emp.Name\n$Dept.City", std::string("Emp, ") + kEmpToDept);
  EXPECT_EQ(rs.Tables, (std::vector<FNr>{emp_, dept_}));
  EXPECT_EQ(rs.BaseTableCount, 1);
  // Cid's department does not exist: no row. Ann and Dan meet both Sales.
  EXPECT_EQ(Rows(rs, {1, 2}),
            (std::vector<std::string>{"Ann/Rome", "Ann/Oslo", "Bob/Oslo", "Dan/Rome", "Dan/Oslo"}));
  // A row holds the record numbers of both tables.
  ASSERT_EQ(rs.SetRecordNo(2), 2);
  EXPECT_EQ(rs.RowAt(1)[0], 1);
  EXPECT_EQ(rs.RowAt(1)[1], 3);
  EXPECT_EQ(rs.GetPhysicalRecordNo(), 1);
  // Evaluating leaves no static link behind.
  EXPECT_EQ(StaticLinkCount(), 0);
}

TEST_F(ResultSetTest, ThreeTablesConditionAndOrder) {
  Standard();
  TResultSet& rs = Query("$Emp.Name\n$Dept.Name\n$City.Land\n$Emp.Num",
                         std::string("Emp, ") + kEmpToDept + ", " + kDeptToCity, "$Emp.Num < 3",
                         "-Land, Name");
  EXPECT_EQ(rs.Tables.size(), 3u);
  EXPECT_EQ(Rows(rs, {1, 2, 3}),
            (std::vector<std::string>{"Bob/Dev/NO", "Dan/Sales/NO", "Dan/Sales/IT"}));
}

TEST_F(ResultSetTest, EqualKeysKeepTheOrderOfFinding) {
  Standard();
  TResultSet& rs = Query("$Emp.Name\n$Dept.City", std::string("Emp, ") + kEmpToDept, "", "-City");
  EXPECT_EQ(Rows(rs, {1, 2}),
            (std::vector<std::string>{"Ann/Rome", "Dan/Rome", "Ann/Oslo", "Bob/Oslo", "Dan/Oslo"}));
}

TEST_F(ResultSetTest, CaretSwitchedStringsSortByTheirSecondPart) {
  Emp({{"b^z", "", "1"}, {"a^y", "", "2"}, {"c", "", "3"}, {"z^a", "", "4"}});
  TResultSet& rs = Query("$Emp.Name", "Emp", "", "Name");
  EXPECT_EQ(Rows(rs, {1}), (std::vector<std::string>{"z^a", "c", "a^y", "b^z"}));
}

TEST_F(ResultSetTest, EmptyFirstTableOpensWithoutRows) {
  Emp({});
  Dept({{"Sales", "Rome"}});
  TResultSet& rs = Query("", std::string("Emp, ") + kEmpToDept);
  EXPECT_EQ(rs.GetRecordCount(), 0);
  EXPECT_EQ(rs.First(), -11);
  EXPECT_EQ(rs.SetRecordNo(1), -11);
  EXPECT_EQ(rs.GetRecordNo(), 0);
}

TEST_F(ResultSetTest, PrepareErrors) {
  Standard();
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables + " | " + c.condition + " | " + c.order);
    LastErrorCode = 0;
    TResultSet rs(1);
    EXPECT_EQ(rs.Prepare("", "", c.tables, c.condition, c.order), c.result);
    EXPECT_NE(LastErrorCode, 0);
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
  EXPECT_EQ(PartColumn(rs.OrderKey.data(), 10), 1);
  EXPECT_EQ(rs.OrderKeySize, 4 + 10 * 11);
  // Three parts of 101 bytes exceed the largest key.
  LastErrorCode = 0;
  EXPECT_EQ(rs.Prepare("$Dept.City", "", "Dept", "City, City, City", ""), 0);
  EXPECT_EQ(rs.Prepare("$Dept.City", "", "Dept", "", "City, City, City"), -46);
  EXPECT_EQ(LastErrorCode, -11);
}

TEST_F(ResultSetTest, TooManyTablesAreRefusedBeforeTheListOverflows) {
  Emp({{"Ann", "Sales", "1"}});
  std::string tables;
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
  ASSERT_EQ(rs.Prepare("$Emp.Name", "", "Emp", "1 / ($Emp.Num - 1) > 0", ""), 0);
  EXPECT_THROW(rs.Open(), std::runtime_error);
  EXPECT_EQ(StaticLinkCount(), 0);
}

}  // namespace
}  // namespace vdb::test
