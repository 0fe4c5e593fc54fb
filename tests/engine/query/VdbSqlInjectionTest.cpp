// Values cannot change what a translated statement does: string parameters
// and literals, put into the native texts of every statement kind and run
// by the engine's compiler and evaluator against a real table, match only
// themselves and reach no built-in of the language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/query/VdbSqlParser.h"
#include "tests/engine/language/FormelnFixture.h"

namespace vdb {
namespace {

const TSqlSearchCondition* WhereOf(const TSqlStatement& st) {
  if (const auto* s = dynamic_cast<const TSqlSelectStatement*>(&st)) return s->Where.get();
  if (const auto* d = dynamic_cast<const TSqlDeleteStatement*>(&st)) return d->Where.get();
  return dynamic_cast<const TSqlUpdateStatement&>(st).Where.get();
}

class SqlInjectionTest : public test::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    people_ = Create("people", {test::Column("Name", kColString, 0, 40),
                                test::Column("Num", kColFloat)});
    for (const std::string& name : kNames) {
      Clear(people_);
      SetText(people_, 1, name);
      ASSERT_EQ(AppendBuffer(people_), 0) << LastErrorMsg;
    }
    victim_ = dir_.File("victim.txt");
    test::WriteAll(victim_, {1, 2, 3});
    FileNo = people_;
  }

  // The records (1-based) for which the native condition holds.
  std::vector<int32_t> Matches(const std::string& condition) {
    std::string code = condition;
    TableSet files = 0;
    EXPECT_EQ(TransForm(code, files), 0) << condition << ": " << LastErrorMsg;
    std::vector<int32_t> hits;
    for (int32_t n = 1; n <= static_cast<int32_t>(kNames.size()); ++n) {
      Read(people_, n);
      int16_t err = 0;
      uint16_t pos = 0;
      if (X_Passt(code, kCondFull, err, pos)) hits.push_back(n);
      EXPECT_EQ(err, 0) << condition;
    }
    return hits;
  }

  // The value of a native expression.
  std::string Evaluate(const std::string& expression) {
    std::string code = expression;
    TableSet files = 0;
    EXPECT_EQ(TransForm(code, files), 0) << expression << ": " << LastErrorMsg;
    uint16_t pos = 1;
    uint16_t depend = 0;
    TVdbVariant v;
    EXPECT_EQ(CalcExpression(code, pos, kModeFull, v, depend), 0) << expression;
    return v.Text;
  }

  // The records whose name is value.
  std::vector<int32_t> Named(const std::string& value) const {
    std::vector<int32_t> out;
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (kNames[i] == value) out.push_back(static_cast<int32_t>(i + 1));
    }
    return out;
  }

  // Values that would end a naively quoted string and add code: a
  // condition that always holds, and a call of the file-deleting built-in.
  std::vector<std::string> HostileValues() const {
    return {
        "x\" OR \"1\"=\"1",
        "x' OR '1'='1",
        "\" + DelFile(\"" + victim_ + "\") + \"",
        "' + DelFile('" + victim_ + "') + '",
        "a\"b' OR Name<>'\" OR Name<>\"",
        "it's \"quoted\"",
        "x",
    };
  }

  const std::vector<std::string> kNames = {"x\" OR \"1\"=\"1", "x", "1", "it's \"quoted\"",
                                           "x' OR '1'='1"};
  FNr people_ = 0;
  std::string victim_;
};

TEST_F(SqlInjectionTest, ConditionsOfEveryStatementKindMatchOnlyTheValue) {
  const char* statements[] = {
      "SELECT * FROM people WHERE Name = :v",
      "SELECT * FROM people WHERE Name LIKE :v",
      "DELETE FROM people WHERE Name = :v",
      "UPDATE people SET Num = 1 WHERE :v = Name",
  };
  for (const char* sql : statements) {
    for (const std::string& value : HostileValues()) {
      SCOPED_TRACE(std::string(sql) + " with " + value);
      TSqlParser parser(sql);  // column types from the open table
      auto st = parser.ParseCommand();
      ASSERT_EQ(st->SetParameter("V", value.data(), static_cast<int32_t>(value.size()), 1), 0);
      st->Prepare();
      EXPECT_EQ(Matches(SqlConditionText(WhereOf(*st))), Named(value));
      EXPECT_TRUE(test::FileExists(victim_));
    }
  }
}

TEST_F(SqlInjectionTest, AssignedValuesAreStoredAsWritten) {
  const char* statements[] = {
      "INSERT INTO people (Name) VALUES (:v)",
      "UPDATE people SET Name = :v",
  };
  for (const char* sql : statements) {
    for (const std::string& value : HostileValues()) {
      SCOPED_TRACE(std::string(sql) + " with " + value);
      TSqlParser parser(sql);
      auto st = parser.ParseCommand();
      ASSERT_EQ(st->SetParameter("v", value.data(), static_cast<int32_t>(value.size()), 1), 0);
      st->Prepare();
      const auto* insert = dynamic_cast<const TSqlInsertStatement*>(st.get());
      const TSqlExpression& e = insert != nullptr
                                    ? *insert->Values[0]
                                    : *dynamic_cast<const TSqlUpdateStatement&>(*st).Expressions[0];
      EXPECT_EQ(Evaluate(CheckVdbTextLength(e.GetVdbExpression())), value);
      EXPECT_TRUE(test::FileExists(victim_));
    }
  }
}

TEST_F(SqlInjectionTest, LiteralsInTheStatementTextMatchOnlyThemselves) {
  TSqlParser parser("SELECT * FROM people WHERE Name = 'x'' OR ''1''=''1' OR Name = 'it''s'");
  auto st = parser.ParseCommand();
  st->Prepare();
  EXPECT_EQ(Matches(SqlConditionText(dynamic_cast<TSqlSelectStatement&>(*st).Where.get())),
            std::vector<int32_t>{5});
}

TEST_F(SqlInjectionTest, UnqualifiedAndQualifiedNamesResolveInTheStatementsTables) {
  // Another open table with a column "Name" of another type comes first in
  // the table list of the engine; the statement's own table decides.
  const FNr other = Create("other", {test::Column("Name", kColFloat)});
  ASSERT_LT(people_, other);
  TSqlParser parser("SELECT * FROM other, people p WHERE p.Name = :v AND Name = 5");
  auto st = parser.ParseCommand();
  auto& sel = dynamic_cast<TSqlSelectStatement&>(*st);
  ASSERT_EQ(st->SetParameter("v", "12", -1, 3), 0);
  st->Prepare();
  // people.Name is a string: the number value is compared as a string; the
  // unqualified Name is other's number column.
  EXPECT_EQ(sel.GetVdbTexts().Where, "$people.Name = \"12\" AND $Name = 5");

  int8_t type = 0;
  TSqlParser only("SELECT * FROM nosuch WHERE Name = 1");
  auto none = only.ParseCommand();
  none->GetColumnType("Name", type);
  EXPECT_EQ(type, 0);  // not the first open table's column
}

}  // namespace
}  // namespace vdb
