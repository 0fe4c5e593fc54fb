// Assignment lists: appending and replacing records from compiled lists.
#include "engine/language/Append.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/LowFiles.h"
#include "tests/engine/language/FormelnFixture.h"

namespace vdb::test {
namespace {

// Items of a compiled list are separated by the kTokAnd token byte, so Join puts this string
// between items and the malformed cases use it to build a trailing or bare separator.
const std::string kComma = Bytes({kTokAnd});

// column = expression
std::string Item(FNr t, uint16_t c, const std::string& expr) {
  // An item is the column reference, the kTokEqual byte, then the expression's p-code; Item(t_,
  // kPrice, Num(2)) is ColRef(t_, 3) followed by kTokEqual and the number's bytes.
  return ColRef(t, c) + Bytes({kTokEqual}) + expr;
}
// The separator goes only between items, so an empty list joins to an empty string and a single
// item gets no separator at all.
std::string Join(std::initializer_list<std::string> items) {
  std::string s;
  for (const std::string& i : items) {
    if (!s.empty()) s += kComma;
    s += i;
  }
  return s;
}
// The 'D' form: 0x44, table, '(', the items, ')'.
std::string DList(FNr t, const std::string& items) {
  return Bytes({0x44, t, '('}) + items + Bytes({')'});
}

// The "items" table used by most tests, with columns in the order of the Col numbers: Total is a
// formula column, Stamp a formula column that is computed on append only, and Locked carries only
// the append flag and has no formula.
class AppendTest : public TableTest {
 protected:
  // Column numbers are 1-based in creation order, so kId to kLocked (1 to 7) must keep matching
  // the Column list in SetUp.
  enum Col : uint16_t { kId = 1, kName, kPrice, kQty, kTotal, kStamp, kLocked };

  void SetUp() override {
    TableTest::SetUp();
    // LockEditFields is switched off before each test and again after it, so a test that turns it
    // on does not change what the next one sees.
    SetLockEditFields(false);
    // Total is Price * Qty and Stamp is Price + 1; Locked gets no formula text, so its value comes
    // only from a list.
    t_ = Create("items",
                {Column("Id", kColAutoInc), Column("Name", kColString), Column("Price", kColFloat),
                 Column("Qty", kColLongInt), Column("Total", kColFloat, kFlagFormula),
                 Column("Stamp", kColFloat, kFlagFormula | kFlagFormulaOnAppend),
                 Column("Locked", kColFloat, kFlagFormulaOnAppend)},
                {{kTotal, "Price * Qty"}, {kStamp, "Price + 1"}});
  }
  void TearDown() override {
    SetLockEditFields(false);
    TableTest::TearDown();
  }

  // Appends one record (Name, Price, Qty) through a list; expects success.
  void AddRow(const std::string& name, double price, double qty) {
    std::string list = Join({Item(t_, kName, Str(name)), Item(t_, kPrice, Num(price)),
                             Item(t_, kQty, Num(qty))});
    // An empty table set is enough for an append, which is why this helper can pass 0 while the
    // Replace tests must include the table.
    TableSet files = 0;
    int16_t err = -1;
    AppendRecord(list, false, files, err);
    ASSERT_EQ(err, 0) << LastErrorMsg;
  }
  std::vector<uint8_t> Buffer() const {
    // A byte copy of the table's whole record buffer, so a comparison catches any changed byte and
    // not only the fields a test reads back.
    return std::vector<uint8_t>(Rel(t_).RecordBuffer, Rel(t_).RecordBuffer + Rel(t_).RecordSize);
  }
  // The raw data file, read whole, so a test can show that a failing or check-only call wrote
  // nothing to disk.
  std::vector<uint8_t> DataFile() const { return ReadAll(dir_.File("items.dat")); }

  FNr t_ = 0;
};

// Both the bare list and the 'D' form must append one computed record each, so the record count
// and the drawn id go 1, then 2.
TEST_F(AppendTest, AppendRecordBuildsAComputedRecordInEveryListForm) {
  const std::string items = Join({Item(t_, kName, Str("Ann")), Item(t_, kPrice, Num(2.5)),
                                  Item(t_, kQty, Num(4))});
  const std::string forms[] = {items, DList(t_, items)};
  int32_t expected = 0;
  for (std::string list : forms) {
    // The caller's record and position come back afterwards.
    Clear(t_);
    SetText(t_, kName, "caller");
    const std::vector<uint8_t> before = Buffer();
    TableSet files = 0;
    // Table 5 is added beside t_ to show that a successful append takes only the appended table
    // out of the set and leaves others in it.
    Include(files, static_cast<int8_t>(t_));
    Include(files, 5);
    int16_t err = -1;
    AppendRecord(list, false, files, err);
    ASSERT_EQ(err, 0) << LastErrorMsg;
    ++expected;
    EXPECT_EQ(Rel(t_).RecordCount, expected);
    EXPECT_FALSE(InSet(files, static_cast<int8_t>(t_)));
    EXPECT_TRUE(InSet(files, 5));
    // The record the caller had in the buffer, and current record 0, are back after the append.
    EXPECT_EQ(Buffer(), before);
    EXPECT_EQ(Rel(t_).CurrentRecord, 0);

    Read(t_, expected);
    EXPECT_EQ(Text(t_, kName), "Ann");
    // Total is 2.5 * 4 = 10 and Stamp is 2.5 + 1 = 3.5, both computed during the append.
    EXPECT_DOUBLE_EQ(Number(t_, kTotal), 10);
    EXPECT_DOUBLE_EQ(Number(t_, kStamp), 3.5);
    EXPECT_EQ(AutoNr(t_), expected);  // a record id was drawn
  }
}

// On append a formula column may appear in the list but its formula is applied afterwards (77
// becomes 2 * 3 = 6); on replace the same item is refused with 44, set both as the result and in
// LastError, with the record and data file untouched.
TEST_F(AppendTest, FormulaColumnsMayBeSetOnAppendButNotOnReplace) {
  std::string list = Join({Item(t_, kPrice, Num(2)), Item(t_, kQty, Num(3)),
                           Item(t_, kTotal, Num(77))});
  TableSet files = 0;
  int16_t err = -1;
  AppendRecord(list, false, files, err);
  ASSERT_EQ(err, 0) << LastErrorMsg;
  Read(t_, 1);
  EXPECT_DOUBLE_EQ(Number(t_, kTotal), 6);  // the formula has the last word

  const std::vector<uint8_t> file = DataFile();
  std::string change = Item(t_, kTotal, Num(77));
  Include(files, static_cast<int8_t>(t_));
  Replace(change, false, true, files, 0, err);
  EXPECT_EQ(err, 44);
  EXPECT_EQ(LastError.Code, 44);
  EXPECT_DOUBLE_EQ(Number(t_, kTotal), 6);
  EXPECT_EQ(DataFile(), file);
}

// Replacing Price recomputes Total as 5 * 3 = 15, while Stamp keeps its append-time value 2 + 1 =
// 3; Locked has the append flag but no formula, so a replace may set it unless LockEditFields is
// on.
TEST_F(AppendTest, ReplaceChangesTheCurrentRecordAndKeepsAppendOnlyColumns) {
  AddRow("Ann", 2, 3);
  Read(t_, 1);
  std::string list = Join({Item(t_, kPrice, Num(5)), Item(t_, kLocked, Num(8))});
  TableSet files = 0;
  Include(files, static_cast<int8_t>(t_));
  int16_t err = -1;
  Replace(list, false, true, files, 0, err);
  ASSERT_EQ(err, 0) << LastErrorMsg;
  Read(t_, 1);
  EXPECT_DOUBLE_EQ(Number(t_, kPrice), 5);
  EXPECT_DOUBLE_EQ(Number(t_, kTotal), 15);
  EXPECT_DOUBLE_EQ(Number(t_, kStamp), 3);  // computed on append only
  EXPECT_DOUBLE_EQ(Number(t_, kLocked), 8);

  // While LockEditFields is set, append-only columns are refused too.
  SetLockEditFields(true);
  // With LockEditFields on, the same kind of item is refused with 44 and Locked keeps 8.
  list = Item(t_, kLocked, Num(9));
  Replace(list, false, true, files, 0, err);
  EXPECT_EQ(err, 44);
  Read(t_, 1);
  EXPECT_DOUBLE_EQ(Number(t_, kLocked), 8);
}

// A real replace with neither the table in the set nor ExtendedMode gives 87 and leaves Price at
// 2; a check-only call passes with an empty set, and with ExtendedMode on the write goes through
// and Price becomes 4.
TEST_F(AppendTest, ReplaceNeedsTheTableInTheSetOrTheExtendedMode) {
  AddRow("Ann", 2, 3);
  Read(t_, 1);
  std::string list = Item(t_, kPrice, Num(4));
  int16_t err = -1;
  Replace(list, false, true, 0, 0, err);
  EXPECT_EQ(err, 87);
  Read(t_, 1);
  EXPECT_DOUBLE_EQ(Number(t_, kPrice), 2);
  Replace(list, true, true, 0, 0, err);  // checking needs neither
  EXPECT_EQ(err, 0);
  ExtendedMode = true;
  Replace(list, false, true, 0, 0, err);
  EXPECT_EQ(err, 0) << LastErrorMsg;
  Read(t_, 1);
  EXPECT_DOUBLE_EQ(Number(t_, kPrice), 4);
}

// In check-only mode the string "x" for the float Price and the division by zero for Qty both
// fail, but only one code, 44, comes back; neither the buffer nor the file changes, and a clean
// list checked for append does not draw an id or add a record.
TEST_F(AppendTest, CheckOnlyReportsTheFirstErrorAndChangesNothing) {
  AddRow("Ann", 2, 3);
  Read(t_, 1);
  const std::vector<uint8_t> file = DataFile();
  const std::vector<uint8_t> buffer = Buffer();
  // The id counter after the single AddRow; a real append would have moved it on.
  const int32_t nextId = Rel(t_).LastAutoInc;
  TableSet files = 0;
  Include(files, static_cast<int8_t>(t_));
  int16_t err = -1;

  // Every item is evaluated; the second one fails.
  std::string list = Join({Item(t_, kName, Str("Zed")), Item(t_, kPrice, Str("x")),
                           Item(t_, kQty, Num(1) + Bytes({'/'}) + Num(0))});
  Replace(list, true, true, files, 0, err);
  EXPECT_EQ(err, 44);
  EXPECT_EQ(Buffer(), buffer);
  EXPECT_EQ(DataFile(), file);

  // A clean list checks fine and still changes nothing.
  list = Join({Item(t_, kName, Str("Zed")), Item(t_, kPrice, Num(9))});
  Replace(list, true, true, files, 0, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(Buffer(), buffer);
  AppendRecord(list, true, files, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(Rel(t_).RecordCount, 1);
  EXPECT_EQ(Rel(t_).LastAutoInc, nextId);  // no record id used
  EXPECT_EQ(DataFile(), file);
}

// Each malformed list must fail with its own code, the same code must land in LastError, and no
// record may be added, not even from a valid item that comes before the fault.
TEST_F(AppendTest, MalformedListsGiveTheirErrors) {
  struct Case {
    std::string list;
    int16_t error;
    const char* missed;  // nullptr: not checked
  };
  const Case cases[] = {
      // items without "," between them
      {Item(t_, kName, Str("a")) + Item(t_, kPrice, Num(1)), 56, ","},
      // no assignment code after the column
      {ColRef(t_, kName) + Str("a"), 54, nullptr},
      // a column item of another table
      {Item(t_, kName, Str("a")) + kComma + Item(static_cast<FNr>(t_ + 1), kName, Str("a")), 52,
       nullptr},
      // "," and nothing after it
      {Item(t_, kName, Str("a")) + kComma, 41, nullptr},
      // an item cut off inside its column word
      {Item(t_, kName, Str("a")) + kComma + Bytes({kTokColumn, t_}), 41, nullptr},
  };
  for (const Case& c : cases) {
    std::string list = c.list;
    TableSet files = 0;
    int16_t err = -1;
    // LastError is cleared per case so the code compared below belongs to this call and not to an
    // earlier one.
    LastError = TLastErrorRec{};
    AppendRecord(list, false, files, err);
    // On a failure the list bytes are printed in hex to show which case it was.
    EXPECT_EQ(err, c.error) << HexOf(c.list);
    EXPECT_EQ(LastError.Code, c.error) << HexOf(c.list);
    if (c.missed != nullptr) {
      EXPECT_EQ(Missed, c.missed);
    }
    EXPECT_EQ(Rel(t_).RecordCount, 0);
  }
}

// The empty list, a string literal assigned to, and a 'D' form for table 40 with no items all give
// 58 from both calls, and t_ stays in the set because no record was appended.
TEST_F(AppendTest, ListsThatNameNoTableChangeNothing) {
  const std::string lists[] = {std::string(), Str("x") + Bytes({kTokEqual}) + Num(1),
                               Bytes({0x44, 40, '(', ')'})};
  for (std::string list : lists) {
    TableSet files = 0;
    Include(files, static_cast<int8_t>(t_));
    int16_t err = -1;
    AppendRecord(list, false, files, err);
    EXPECT_EQ(err, 58);
    EXPECT_TRUE(InSet(files, static_cast<int8_t>(t_)));
    Replace(list, false, true, files, 0, err);
    EXPECT_EQ(err, 58);
  }
  EXPECT_EQ(Rel(t_).RecordCount, 0);
}

// When the table is accessed through an index, a real replace refuses a column that is a key part
// of that index with 87, while a check-only call passes and a non-key column such as Price is
// still written.
TEST_F(AppendTest, KeyPartsOfTheCurrentIndexAreRefusedWhileAccessedByIndex) {
  AddRow("Ann", 2, 3);
  TVdbRelation& rel = Rel(t_);
  // The new index takes the number one past the last index in use.
  const uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
  int16_t err = 0;
  NewInd(rel, n, "byname", ".ind", err);
  ASSERT_EQ(err, 0);
  // Name becomes the first key part of the new index.
  SetPart(rel.Indexes[n]->Def(), 1, kName, 21, kColString);
  rel.LastIndex = n;
  ErzeugeIndexFile(t_, n, false, ProgressDefault, 0, 0);
  ASSERT_EQ(TreeError, 0);
  Read(t_, 1);
  // Switching access to the new index is what makes its key parts subject to the refusal below.
  rel.AccessMode = IndexZgr;
  rel.CurrentIndex = n;

  TableSet files = 0;
  Include(files, static_cast<int8_t>(t_));
  std::string list = Item(t_, kName, Str("Bob"));
  Replace(list, true, true, files, 0, err);
  EXPECT_EQ(err, 0);  // not checked when only checking
  Replace(list, false, true, files, 0, err);
  EXPECT_EQ(err, 87);
  list = Item(t_, kPrice, Num(7));
  Replace(list, false, true, files, 0, err);
  EXPECT_EQ(err, 0) << LastErrorMsg;
  Read(t_, 1);
  EXPECT_EQ(Text(t_, kName), "Ann");
  EXPECT_DOUBLE_EQ(Number(t_, kPrice), 7);
}

// A link item written as a path (orders column 2, then cust column 2) changes the customer record
// the order's link reaches, in the same replace that changes the order itself.
TEST_F(AppendTest, LinkItemsChangeTheRecordTheChainReaches) {
  const FNr cust = Create("cust", {Column("Id", kColAutoInc), Column("City", kColString)});
  const FNr orders = Create("orders", {Column("What", kColString), LinkColumn("Cust", "cust")});
  ASSERT_EQ(Rel(orders).Columns[1].LinkTable, cust);
  // Customer 1 in Oslo; order 1 of it.
  Clear(cust);
  // The customer draws id 1, which the order's link column is then set to.
  SetAutoNum(cust);
  SetText(cust, 2, "Oslo");
  ASSERT_EQ(AppendBuffer(cust), 0);
  Clear(orders);
  SetText(orders, 1, "tea");
  SetNumber(orders, 2, 1);
  ASSERT_EQ(AppendBuffer(orders), 0);
  Read(orders, 1);

  TableSet files = 0;
  Include(files, static_cast<int8_t>(orders));
  std::string list = Join({Item(orders, 1, Str("coffee")),
                           PathRef({{orders, 2}, {cust, 2}}) + Bytes({kTokEqual}) + Str("Rome")});
  int16_t err = -1;
  Replace(list, false, true, files, 0, err);
  ASSERT_EQ(err, 0) << LastErrorMsg;
  Read(orders, 1);
  EXPECT_EQ(Text(orders, 1), "coffee");
  Read(cust, 1);
  EXPECT_EQ(Text(cust, 2), "Rome");

  // A list whose table is the primary table may start with a link item.
  FileNo = orders;
  list = PathRef({{orders, 2}, {cust, 2}}) + Bytes({kTokEqual}) + Str("Paris");
  Replace(list, false, true, files, 0, err);
  ASSERT_EQ(err, 0) << LastErrorMsg;
  Read(cust, 1);
  EXPECT_EQ(Text(cust, 2), "Paris");
  Read(orders, 1);

  // An order without a customer: the chain reaches no record.
  Clear(orders);
  SetText(orders, 1, "milk");
  ASSERT_EQ(AppendBuffer(orders), 0);
  Read(orders, 2);
  list = Join({Item(orders, 1, Str("water")),
               PathRef({{orders, 2}, {cust, 2}}) + Bytes({kTokEqual}) + Str("Nice")});
  Replace(list, true, true, files, 0, err);
  EXPECT_EQ(err, 0);
  // Only the real replace notices the missing record and fails with 52; the "water" item before it
  // is not written either, so the order still reads "milk".
  Replace(list, false, true, files, 0, err);
  EXPECT_EQ(err, 52);
  Read(orders, 2);
  EXPECT_EQ(Text(orders, 1), "milk");
  Read(cust, 1);
  EXPECT_EQ(Text(cust, 2), "Paris");
}

// The table's formula would delete the victim file; after an append and a replace that both
// compute it, the file still exists and ExtendedMode is still on.
TEST_F(AppendTest, WritingRecordsNeverRunsTheTablesFormulaSideEffects) {
  const std::string victim = dir_.File("victim.txt");
  // The victim file gets one byte so FileExists has a real file to find.
  WriteAll(victim, {1});
  const FNr t =
      Create("effects", {Column("Price", kColFloat), Column("R", kColFloat, kFlagFormula)},
             {{2, "DelFile('" + victim + "')"}});
  ExtendedMode = true;  // the caller's own expressions may act
  TableSet files = 0;
  Include(files, static_cast<int8_t>(t));
  std::string list = Item(t, 1, Num(1));
  int16_t err = -1;
  AppendRecord(list, false, files, err);
  ASSERT_EQ(err, 0) << LastErrorMsg;
  Read(t, 1);
  list = Item(t, 1, Num(2));
  Replace(list, false, true, files, 0, err);
  ASSERT_EQ(err, 0) << LastErrorMsg;
  EXPECT_TRUE(FileExists(victim));
  EXPECT_TRUE(ExtendedMode);
}

TEST_F(AppendTest, TablesOpenedForReadingAreRefused) {
  AddRow("Ann", 2, 3);
  int16_t err = 0;
  // The table is reopened from items.dat with the mode value 0x100, after which both calls refuse
  // it with 58 even when only checking.
  CloseDB(static_cast<int8_t>(t_), err);
  t_ = static_cast<FNr>(OpenDB(dir_.File("items.dat"), std::string(), 0, 0x100, err));
  ASSERT_EQ(err, 0) << LastErrorMsg;
  Read(t_, 1);
  TableSet files = 0;
  Include(files, static_cast<int8_t>(t_));
  std::string list = Item(t_, kPrice, Num(4));
  Replace(list, true, true, files, 0, err);
  EXPECT_EQ(err, 58);
  AppendRecord(list, true, files, err);
  EXPECT_EQ(err, 58);
}

}  // namespace
}  // namespace vdb::test
