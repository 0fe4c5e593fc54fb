// Expressions written as text, compiled by the compiler and run by the
// interpreter against real tables: literals, operators, suffixes, Choice,
// definitions, aggregates, columns by name and through link chains, and the
// interpreter's table services (record-set loop of one table, column
// replacement, memo copies).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbMemos.h"
#include "tests/engine/language/FormelnFixture.h"

namespace vdb::test {
namespace {

// Expected outcome of one expression: its value, or its error with the
// argument of the message and the 1-based position (in the source text for
// compile errors; in the p-code for run-time errors).
struct Want {
  enum Kind { kNumber, kString, kError } kind;
  double number = 0;
  std::string text;   // value, or Missed for an error
  int16_t err = 0;
  uint16_t pos = 0;   // 0: not checked
  static Want Num(double x) { return {kNumber, x, {}, 0, 0}; }
  static Want Str(const std::string& s) { return {kString, 0, s, 0, 0}; }
  static Want Err(int16_t e, const std::string& missed, uint16_t pos = 0) {
    return {kError, 0, missed, e, pos};
  }
};

struct Case {
  const char* text;
  Want want;
};

class ExpressionTest : public TableTest {
 protected:
  enum CustCol : uint16_t { kCustId = 1, kCity, kNotes };
  enum OrderCol : uint16_t { kWhat = 1, kQty, kPrice, kCust, kRemark };

  void SetUp() override {
    TableTest::SetUp();
    cust_ = Create("cust", {Column("Id", kColAutoInc), Column("City", kColString),
                            Column("Notes", kColMemo)});
    orders_ = Create("orders", {Column("What", kColString), Column("Qty", kColSmallInt),
                                Column("Price", kColFloat), LinkColumn("Cust", "cust"),
                                Column("Remark", kColMemo)});
    ASSERT_EQ(Rel(orders_).Columns[kCust - 1].LinkTable, cust_);
    AddCustomer("Oslo", "north\r\nfjords");
    AddCustomer("Rome", "");
    AddOrder("tea", 2, 1.5, 1);
    AddOrder("rice", 5, 0.5, 2);
    AddOrder("milk", 1, 4, 0);  // no customer
    Read(cust_, 1);
    Read(orders_, 1);
    FileNo = orders_;
    stackDepth_ = StackDepth();
  }
  void TearDown() override {
    EXPECT_EQ(StackDepth(), stackDepth_) << "save stack left unbalanced";
    TableTest::TearDown();
  }

  void AddCustomer(const std::string& city, const std::string& notes) {
    Clear(cust_);
    SetAutoNum(cust_);
    SetText(cust_, kCity, city);
    if (!notes.empty()) {
      ASSERT_EQ(SetMemoStr(cust_, kNotes, Rel(cust_).RecordBuffer, notes), 0);
    }
    ASSERT_EQ(AppendBuffer(cust_), 0) << LastErrorMsg;
  }
  void AddOrder(const std::string& what, double qty, double price, double cust) {
    Clear(orders_);
    SetText(orders_, kWhat, what);
    SetNumber(orders_, kQty, qty);
    SetNumber(orders_, kPrice, price);
    SetNumber(orders_, kCust, cust);
    ASSERT_EQ(AppendBuffer(orders_), 0) << LastErrorMsg;
  }

  // Compiles text with FileNo current; the p-code, or "" with the error in
  // compileErr_.
  std::string Compiled(const std::string& text) {
    std::string code = text;
    TableSet files = 0;
    ErrorPos = 0;
    compileErr_ = TransForm(code, files);
    return compileErr_ == 0 ? code : std::string();
  }

  struct Outcome {
    int16_t err = 0;
    TVdbVariant value;
    uint16_t pos = 0;
    std::string missed;
  };
  Outcome Run(const std::string& text, uint8_t mode = kModeFull) {
    Outcome o;
    Missed.clear();
    const std::string code = Compiled(text);
    if (compileErr_ != 0) {
      o.err = compileErr_;
      o.pos = ErrorPos;
      o.missed = Missed;
      return o;
    }
    LastError = TLastErrorRec{};
    uint16_t pos = 1;
    uint16_t depend = 0;
    o.err = CalcExpression(code, pos, mode, o.value, depend);
    o.pos = LastError.Pos;
    o.missed = Missed;
    return o;
  }

  void Expect(const Case& c) {
    SCOPED_TRACE(c.text);
    const Outcome o = Run(c.text);
    switch (c.want.kind) {
      case Want::kNumber:
        ASSERT_EQ(o.err, 0) << LastErrorMsg;
        ASSERT_EQ(o.value.VarType, kVarTypeReal);
        EXPECT_NEAR(o.value.AsDouble(), c.want.number, 1e-9);
        break;
      case Want::kString:
        ASSERT_EQ(o.err, 0) << LastErrorMsg;
        ASSERT_EQ(o.value.VarType, kVarTypeString);
        EXPECT_EQ(o.value.Text, c.want.text);
        break;
      case Want::kError:
        EXPECT_EQ(o.err, c.want.err);
        EXPECT_EQ(o.missed, c.want.text);
        if (c.want.pos != 0) {
          EXPECT_EQ(o.pos, c.want.pos);
        }
        break;
    }
  }

  std::string Memo(FNr t, uint16_t c) {
    std::string s;
    GetMemoStr(t, c, s, -1, false);
    return s;
  }
  int32_t Link(FNr t, uint16_t c) {
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(c, Rel(t).RecordBuffer, temp, isNull, Rel(t).Columns, Rel(t).Level);
    int32_t link;
    std::memcpy(&link, temp, sizeof link);
    return link;
  }

  FNr cust_ = 0;
  FNr orders_ = 0;
  int16_t compileErr_ = 0;
  size_t stackDepth_ = 0;
};

TEST_F(ExpressionTest, LiteralsOperatorsAndSuffixes) {
  const DayNumber leap = DatumInTage((2024 << 9) | (2 << 5) | 29);
  const Case cases[] = {
      // Literals of every kind.
      {"42", Want::Num(42)},
      {"0", Want::Num(0)},
      {"300", Want::Num(300)},
      {"70000", Want::Num(70000)},
      {"2.75", Want::Num(2.75)},
      {"'single'", Want::Str("single")},
      {"\"double\"", Want::Str("double")},
      {"^A + ^I", Want::Str("\x01\x09")},
      {"D'29.02.2024'", Want::Num(leap)},
      {"12:30", Want::Num(750)},
      {"T'12:30' + 1", Want::Num(751)},
      {"29.02.2024", Want::Num(leap)},
      {"29.02.2024_12:00", Want::Num(leap + 0.5)},
      {"D'29.02.2024_06:00'", Want::Num(leap + 0.25)},
      {"Ja + True + Nein + False", Want::Num(2)},
      // Precedence and associativity.
      {"1 + 2 * 3", Want::Num(7)},
      {"(1 + 2) * 3", Want::Num(9)},
      {"10 - 4 - 3", Want::Num(3)},
      {"16 / 4 / 2", Want::Num(2)},
      {"2 * 3 + 4 * 5", Want::Num(26)},
      {"-(2 + 3) * 2", Want::Num(-10)},
      {"'ab' + 'cd' + 'e'", Want::Str("abcde")},
      // div and mod truncate toward zero; the remainder has the dividend's sign.
      {"7 Div 2", Want::Num(3)},
      {"-7 Div 2", Want::Num(-3)},
      {"7 Mod 3", Want::Num(1)},
      {"-7 Mod 2", Want::Num(-1)},
      {"7.6 Div 2.4", Want::Num(4)},  // operands rounded first: 8 div 2
      {"1 + 9 Mod 4 * 2", Want::Num(3)},
      // Rounding and substring suffixes.
      {"10 / 3;2", Want::Num(3.33)},
      {"2.5 + 2.5;1", Want::Num(5)},
      // 0 is written as a double, so ";0" is no rounding suffix: the value
      // stays unrounded and the ';' is left over.
      {"2 / 3;0", Want::Num(2.0 / 3)},
      {"1 / 3;12", Want::Num(0.3333333333)},
      {"'hello'[2,3]", Want::Str("ell")},
      {"'hello'[2]", Want::Str("e")},
      {"'hello'[9]", Want::Str("")},
      {"('ab' + 'cd')[3,2]", Want::Str("cd")},
      // Choice: the last alternative for any selector out of range.
      {"Choice(2, 'a', 'b', 'c')", Want::Str("b")},
      {"Choice(0, 'a', 'b', 'c')", Want::Str("c")},
      {"Choice(4, 'a', 'b', 'c')", Want::Str("c")},
      {"Choice(1, 10, 20) * 2", Want::Num(20)},
      {"XWert(1 + 1, 'x', 'y', 'z')", Want::Str("y")},
  };
  for (const Case& c : cases) Expect(c);
}

TEST_F(ExpressionTest, ErrorsCarryNumberArgumentAndPosition) {
  const Case cases[] = {
      // Compile errors: the position in the source text.
      {"1 + Nirgends", Want::Err(50, "Nirgends", 12)},  // the word's end
      {"Choice 1", Want::Err(56, "(")},
      {"1.2.3.4", Want::Err(46, "1.2.3.4")},
      {"D'31.02.2024'", Want::Err(137, "31.02.2024")},
      {"T'25:99'", Want::Err(140, "25:99")},
      {"'open", Want::Err(56, "'")},
      {"1 + \xA7", Want::Err(45, "\xA7")},
      // Run-time errors: the position in the p-code where evaluation stopped.
      {"1 + 'a'", Want::Err(44, "STRING->REAL")},
      {"'a' - 'b'", Want::Err(44, "STRING->STRING")},
      {"-'a'", Want::Err(42, "-")},
      {"1 / 0", Want::Err(43, "")},
      {"5 Mod 0.4", Want::Err(43, "")},
  };
  for (const Case& c : cases) Expect(c);
  // A string first operand leaves '*' unread: the expression ends early.
  Outcome o = Run("What * 2");
  EXPECT_EQ(o.err, 0);
  EXPECT_EQ(o.value.Text, "tea");
  // A division by zero outside full evaluation is only the value 0.
  o = Run("1 / 0", 0);
  EXPECT_LE(o.err, 0);
  EXPECT_EQ(o.value.AsDouble(), 0);
}

TEST_F(ExpressionTest, DefinedVariablesAndAggregates) {
  ASSERT_EQ(Run("{x = 2 * 3}").err, 0) << LastErrorMsg;
  Expect({"x", Want::Num(6)});
  Expect({"x + 1", Want::Num(7)});
  // A definition reading a column follows the record.
  ASSERT_EQ(Run("{worth = Qty * Price}").err, 0) << LastErrorMsg;
  Expect({"worth", Want::Num(3)});
  Read(orders_, 2);
  Expect({"worth", Want::Num(2.5)});
  ASSERT_EQ(Run("{x = 'now ' + What}").err, 0);
  Expect({"x", Want::Str("now rice")});

  // Aggregates are statistic variables that the record loop updates.
  const std::string sum = Compiled("Sum(Qty)");
  const std::string max = Compiled("Max(Price)");
  const std::string avg = Compiled("Avg(Price)");
  const std::string cnt = Compiled("Count(What)");
  ASSERT_EQ(compileErr_, 0);
  std::string cond = Compiled("Qty >= 2");
  double found = 0;
  ASSERT_EQ(RecordSetLoop(cond, found), 0) << LastErrorMsg;
  EXPECT_EQ(found, 1.0);
  auto value = [](const std::string& code) {
    uint16_t pos = 1;
    uint16_t dep = 0;
    TVdbVariant v;
    EXPECT_EQ(CalcExpression(code, pos, kModeFull, v, dep), 0);
    return v.AsDouble();
  };
  EXPECT_EQ(value(sum), 7);     // tea 2 + rice 5
  EXPECT_EQ(value(max), 1.5);
  EXPECT_EQ(value(avg), 1.0);
  EXPECT_EQ(value(cnt), 2);
  // A second loop starts the aggregates afresh.
  cond = Compiled("What = 'milk'");
  found = 0;
  ASSERT_EQ(RecordSetLoop(cond, found), 0);
  EXPECT_EQ(found, 1.0);
  EXPECT_EQ(value(sum), 1);
  EXPECT_EQ(value(max), 4);
}

// The test program starts the engine as a program does; that start lets a
// declaration take the record size of an open table.
TEST_F(ExpressionTest, RecordVariablesOfAnOpenTable) {
  for (const char* text : {"r : RECORD orders", "r2: RECORD ORDERS.DAT"}) {
    SCOPED_TRACE(text);
    uint16_t pos = 1;
    int16_t err = -1;
    DefineVars(0, text, pos, false, err);
    ASSERT_EQ(err, 0) << LastErrorMsg;
    const auto& a = dynamic_cast<const TVdbArrayVariable&>(*VarGetVariable(VarCount));
    EXPECT_EQ(a.VarType, kVarTypeReal);
    // Whole doubles with room for one record.
    const int32_t size = Rel(orders_).RecordSize;
    EXPECT_EQ(a.Shape.TotalSize, ((size - 1) / 8 + 1) * 8);
    EXPECT_GE(a.Shape.TotalSize, size);
  }
  uint16_t pos = 1;
  int16_t err = 0;
  DefineVars(0, "r3 : RECORD nothing", pos, false, err);
  EXPECT_EQ(err, 44);
}

// A definition that uses itself twice ends at the nesting bound with error
// 60 in every mode, also in the trial run of a later definition and in a
// condition; each call returns (the levels do not evaluate again).
TEST_F(ExpressionTest, SelfUseEndsAtTheNestingBoundInEveryMode) {
  ASSERT_EQ(Run("{hz = 1}").err, 0);
  // The definition's own trial run meets the bound; the definition stays.
  EXPECT_EQ(Run("{hz = Random(2) + hz + hz}").err, 60);
  for (uint8_t mode : {kCondTest, kCondUnlessFalse, kCondFull}) {
    SCOPED_TRACE(testing::Message() << "mode " << int{mode});
    EXPECT_EQ(Run("hz", mode).err, 60);
    std::string cond = Compiled("hz = 1");
    int16_t err = 0;
    uint16_t position = 9;
    X_Passt(cond, mode, err, position);
    EXPECT_EQ(err, 60);
  }
  EXPECT_EQ(Run("{twice = hz * 2}").err, 60);
}

TEST_F(ExpressionTest, ColumnsByNameTableAndLinkPath) {
  const Case cases[] = {
      {"What", Want::Str("tea")},
      {"orders.What + '/' + cust.City", Want::Str("tea/Oslo")},
      {"Qty * Price", Want::Num(3)},
      {"Cust", Want::Num(1)},
      {"Cust.City", Want::Str("Oslo")},
      {"orders.Cust.City + '!'", Want::Str("Oslo!")},
      {"Upper(Cust.City)", Want::Str("OSLO")},
      {"Length(What) + Qty", Want::Num(5)},
      {"Cust.City[2,2]", Want::Str("sl")},
  };
  for (const Case& c : cases) Expect(c);
  // The chain leaves the linked table as it was.
  Read(cust_, 2);
  Read(orders_, 2);
  Expect({"Cust.City", Want::Str("Rome")});
  EXPECT_EQ(Rel(cust_).CurrentRecord, 2);
  Read(cust_, 1);
  Expect({"Cust.City", Want::Str("Rome")});
  EXPECT_EQ(Rel(cust_).CurrentRecord, 1);
  EXPECT_EQ(Text(cust_, kCity), "Oslo");
  // An order without a customer reaches an empty record.
  Read(orders_, 3);
  Expect({"Cust.City + '-'", Want::Str("-")});
  // Outside full evaluation a chain is no constant.
  Read(orders_, 1);
  const Outcome o = Run("Cust.City", 0);
  EXPECT_EQ(o.err, NotConstant);
}

TEST_F(ExpressionTest, AssignmentsThroughAChainChangeTheLinkedRecord) {
  Read(orders_, 2);
  // Without the execute flag nothing is written.
  ASSERT_EQ(Run("Cust.City := 'Roma'").err, 0);
  Read(cust_, 2);
  EXPECT_EQ(Text(cust_, kCity), "Rome");
  ExtendedMode = true;
  Read(cust_, 1);
  const Outcome o = Run("Cust.City := 'Ro' + 'ma'");
  ASSERT_EQ(o.err, 0) << LastErrorMsg;
  EXPECT_EQ(o.value.Text, "Roma");
  // Customer 1 stays current with its buffer; customer 2 is changed.
  EXPECT_EQ(Rel(cust_).CurrentRecord, 1);
  EXPECT_EQ(Text(cust_, kCity), "Oslo");
  Read(cust_, 2);
  EXPECT_EQ(Text(cust_, kCity), "Roma");
  // The order itself is untouched.
  Read(orders_, 2);
  EXPECT_EQ(Text(orders_, kWhat), "rice");
  // A chain that reaches no record writes nothing.
  Read(orders_, 3);
  EXPECT_NE(Run("Cust.City := 'Nowhere'").err, 0);
  EXPECT_EQ(Rel(cust_).RecordCount, 2);
  // A value that the column does not take.
  Read(orders_, 1);
  const Outcome bad = Run("Cust.Notes := 5");
  EXPECT_EQ(bad.err, 44);
  EXPECT_EQ(bad.missed, "REAL-><Unknown type>");  // a memo column has no value-type name
}

TEST_F(ExpressionTest, ColumnAssignmentsGoThroughTheFieldAccess) {
  ExtendedMode = true;
  // A link column set from a text: the customer that the text names.
  ASSERT_EQ(Run("Cust := 'Rome'").err, 0) << LastErrorMsg;
  EXPECT_EQ(Number(orders_, kCust), 2);
  // A text that names no customer appends one that carries only the text.
  ASSERT_EQ(Run("Cust := 'Lima'").err, 0) << LastErrorMsg;
  EXPECT_EQ(Number(orders_, kCust), 3);
  ASSERT_EQ(Rel(cust_).RecordCount, 3);
  Read(cust_, 3);
  EXPECT_EQ(Text(cust_, kCity), "Lima");
  // Numbers, texts into number columns, numbers into text columns.
  ASSERT_EQ(Run("Qty := Qty * 10").err, 0);
  EXPECT_EQ(Number(orders_, kQty), 20);
  ASSERT_EQ(Run("Price := '2.25'").err, 0);
  EXPECT_EQ(Number(orders_, kPrice), 2.25);
  ASSERT_EQ(Run("What := 7").err, 0);
  EXPECT_EQ(Text(orders_, kWhat), "7");
  // Only the record buffer changes: the stored record is as it was.
  Read(orders_, 1);
  EXPECT_EQ(Text(orders_, kWhat), "tea");
}

TEST_F(ExpressionTest, MemoValuesAreCopiedIntoANewChain) {
  ExtendedMode = true;
  // Reading a memo column remembers it.
  FileNo = cust_;
  const Outcome notes = Run("Notes");
  ASSERT_EQ(notes.err, 0);
  EXPECT_EQ(notes.value.VarType, kVarTypeMemo);
  EXPECT_EQ(LastMBRec.Table, cust_);
  EXPECT_EQ(LastMBRec.Column, kNotes);
  EXPECT_NE(LastMBRec.Link, 0);
  const std::string original = Memo(cust_, kNotes);
  EXPECT_EQ(original.substr(0, 5), "north");
  // A memo value into another table's memo column: a copy of its text.
  FileNo = orders_;
  ASSERT_EQ(Run("Remark := Cust.Notes").err, 0) << LastErrorMsg;
  EXPECT_EQ(Memo(orders_, kRemark), original);
  EXPECT_NE(Link(orders_, kRemark), 0);
  // Both memos stay apart: changing the copy leaves the original.
  ASSERT_EQ(Run("Remark := 'changed'").err, 0);
  EXPECT_EQ(Memo(orders_, kRemark), "changed");
  Read(cust_, 1);
  EXPECT_EQ(Memo(cust_, kNotes), original);
  // An empty memo copies as an empty memo.
  Read(orders_, 2);
  ASSERT_EQ(Run("Remark := Cust.Notes").err, 0);
  EXPECT_EQ(Memo(orders_, kRemark), "");
  // A memo value into a column of another type does nothing here.
  EXPECT_EQ(CopyLastMemo(orders_, kWhat), 0);
  EXPECT_EQ(Text(orders_, kWhat), "rice");
}

TEST_F(ExpressionTest, ReplaceColumnWritesARecordOtherThanTheCurrentOne) {
  double x = 9;
  uint8_t buf[kValueBufferSize] = {};
  std::memcpy(buf, &x, sizeof x);
  ASSERT_EQ(ReplaceColumn(orders_, kQty, buf, 2, kVarTypeReal), 0) << LastErrorMsg;
  EXPECT_EQ(Rel(orders_).CurrentRecord, 1);
  EXPECT_EQ(Text(orders_, kWhat), "tea");
  Read(orders_, 2);
  EXPECT_EQ(Number(orders_, kQty), 9);
  // No such record: nothing is written.
  EXPECT_NE(ReplaceColumn(orders_, kQty, buf, 7, kVarTypeReal), 0);
  EXPECT_EQ(Rel(orders_).RecordCount, 3);
  EXPECT_EQ(ReplaceColumn(orders_, 99, buf, 1, kVarTypeReal), 3);
}

TEST_F(ExpressionTest, RecordSetLoopRestoresTheTable) {
  TVdbRelation& rel = Rel(orders_);
  rel.AccessMode = NummerZgr;
  Read(orders_, 2);
  std::string cond = Compiled("Price > 100");
  double found = 0;
  EXPECT_EQ(RecordSetLoop(cond, found), 0);
  EXPECT_EQ(found, 0.0);
  EXPECT_EQ(rel.CurrentRecord, 2);
  EXPECT_EQ(rel.AccessMode, NummerZgr);
  EXPECT_EQ(Text(orders_, kWhat), "rice");
  EXPECT_FALSE(IndexAutomatik);
  // An error ends the loop and is the result.
  cond = Compiled("Qty / 0 > 1");
  EXPECT_EQ(RecordSetLoop(cond, found), 43);
  EXPECT_EQ(rel.CurrentRecord, 2);
  EXPECT_EQ(FileNo, orders_);
  // The condition gets its skip markers.
  cond = Compiled("Qty > 1 and Price > 1");
  const size_t before = cond.size();
  EXPECT_EQ(RecordSetLoop(cond, found), 0);
  EXPECT_EQ(cond.size(), before + 2);
}

TEST_F(ExpressionTest, TestSelektionRunsACopyInTestMode) {
  const std::string cond = Compiled("Qty > 1 and Price > 1");
  ASSERT_EQ(compileErr_, 0) << LastErrorMsg;
  const std::string copy = cond;
  _TestSel = false;
  EXPECT_EQ(TestSelektion(cond, 0x0100), 0);  // only the low byte is the mode
  EXPECT_EQ(cond, copy);
  EXPECT_FALSE(_TestSel);
}

TEST_F(ExpressionTest, WholeRecordSearchReadsTextsAsTheColumnReadersGiveThem) {
  // A level-1 table keeps its texts in code page 850; the search compares
  // them in the engine's character set.
  const FNr old = Create("old", {Column("Town", kColString), Column("N", kColSmallInt)}, {}, 1);
  Clear(old);
  SetText(old, 1, "K\xF6ln");
  ASSERT_EQ(AppendBuffer(old), 0);
  Read(old, 1);
  ASSERT_EQ(Text(old, 1), "K\xF6ln");
  FileNo = old;
  struct Row {
    const char* cond;
    bool hit;
  };
  const Row rows[] = {{"'K\xF6ln' in Alles", true}, {"'K?ln' in Alles", true},
                      {"'*\xF6*' in Alles", true}, {"'Koln' in Alles", false}};
  for (const Row& r : rows) {
    std::string code = Compiled(r.cond);
    ASSERT_EQ(compileErr_, 0) << r.cond;
    int16_t err = 0;
    uint16_t pos = 0;
    EXPECT_EQ(X_Passt(code, kCondFull, err, pos), r.hit) << r.cond;
    EXPECT_EQ(err, 0);
  }
}

}  // namespace
}  // namespace vdb::test
