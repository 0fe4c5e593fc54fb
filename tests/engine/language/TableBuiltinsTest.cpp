// The table built-ins of the language on real tables: navigation, records
// with the record id, labels and columns, marks to and from variables,
// indexes, the nameless members that would give a table's secrets, and
// locks that another process holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/DataBuiltins.h"
#include "engine/language/TableBuiltins.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb01.h"
#include "tests/common/ChildProcess.h"
#include "tests/engine/language/LanguageTablesFixture.h"

namespace vdb::test {
namespace {

using TableBuiltinsTest = LanguageTablesTest;

// The marks of table t in list order.
std::vector<int32_t> MarksOf(FNr t) {
  // The marks come back in list order, the order they were set in, not sorted by record number.
  std::vector<int32_t> out;
  for (const int32_t n : DF[t]->Marks) out.push_back(n);
  return out;
}

// Group 203 member `code` with the table byte t as its only argument.
std::string Member(uint8_t code, FNr t) {
  // This builds raw compiled code for a member that has no source name: the group byte, the member
  // code, then the table token and the table number between parentheses. Each of these takes one
  // byte, so t must fit in one byte.
  std::string s;
  s.push_back(static_cast<char>(kGroupTable));
  s.push_back(static_cast<char>(code));
  s.push_back('(');
  s.push_back(static_cast<char>(kTokTable));
  s.push_back(static_cast<char>(t));
  s.push_back(')');
  return s;
}

TEST_F(TableBuiltinsTest, NavigationFollowsTheAccessOrder) {
  // The fixture's Cust holds Anna, Bob and Carl as records 1 to 3.
  EXPECT_EQ(Num("FirstRec(Cust)"), 1);
  EXPECT_EQ(Num("LastRec(Cust)"), 3);
  Goto(cust, 2);
  // Both neighbours are counted from record 2, and RecNo still reports 2 after NextRec and
  // PrevRec.
  EXPECT_EQ(Num("NextRec(Cust)"), 3);
  EXPECT_EQ(Num("PrevRec(Cust)"), 1);
  EXPECT_EQ(Num("FileSize(Cust)"), 3);
  EXPECT_EQ(Num("RecNo(Cust)"), 2);
  // An empty table: 0 and no error.
  ASSERT_EQ(ClearDat(static_cast<int8_t>(land)), 0);
  EXPECT_EQ(Num("FirstRec(Land)"), 0);
  EXPECT_EQ(Num("LastRec(Land)"), 0);
  // Without side effects the navigation members give 0.
  EXPECT_EQ(Num("FirstRec(Cust)", false), 0);
}

TEST_F(TableBuiltinsTest, ReadWriteAndDeleteRecords) {
  EXPECT_EQ(Num("ReadRec(Cust, 2)"), 2);
  EXPECT_EQ(Str("GetField(Cust, 2)"), "Bob");
  // Changing a column and writing the record back.
  EXPECT_EQ(Str("SetField(Cust, 2, 'Bobby')"), "Bobby");
  EXPECT_EQ(Num("WriteRec(Cust, 2)"), 2);
  EXPECT_EQ(Names(cust), (std::vector<std::string>{"Anna", "Bobby", "Carl"}));
  // One above the record count appends with the next record id.
  ASSERT_EQ(Run("SetField(Cust, 2, 'Eve')").err, 0);
  // The record count is 3, so 4 is one above it: the record is appended and its record-id column
  // gets 4.
  EXPECT_EQ(Num("WriteRec(Cust, 4)"), 4);
  EXPECT_EQ(DF[cust]->RecordCount, 4);
  EXPECT_EQ(GetInt(cust, kId), 4);
  EXPECT_EQ(Names(cust), (std::vector<std::string>{"Anna", "Bobby", "Carl", "Eve"}));
  // Record 0 is refused.
  EXPECT_EQ(Run("WriteRec(Cust, 0)").err, 49);
  EXPECT_EQ(Run("DelRec(Cust, 0)").err, 49);
  // The appended record is in the stored count: deleting the first record
  // moves it into its place.
  EXPECT_EQ(Num("DelRec(Cust, 1)"), 1);
  // Eve, the last record, now sits at position 1, and Bobby and Carl keep their places.
  EXPECT_EQ(Names(cust), (std::vector<std::string>{"Eve", "Bobby", "Carl"}));
  // Without side effects nothing is written.
  ASSERT_EQ(Run("DelRec(Cust, 1)", false).err, 0);
  EXPECT_EQ(DF[cust]->RecordCount, 3);
  EXPECT_EQ(DF[cust]->ReadLocks + DF[cust]->WriteLocks, 0);
}

TEST_F(TableBuiltinsTest, WritesToATableOpenForReadingOnlyDoNothing) {
  DF[land]->FileMode = 0;
  // With FileMode 0 the delete gives neither a value nor an error, and the record count stays 2.
  const Result r = Run("DelRec(Land, 1)");
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.VarType, kVarTypeNone);
  EXPECT_EQ(DF[land]->RecordCount, 2);
  DF[land]->FileMode = 2;
}

TEST_F(TableBuiltinsTest, LockModeTwoReportsTheBreakAndSetsItAsTheSettingSays) {
  struct Case {
    bool breakBefore, mustBreak;
    double result;
    bool breakAfter;
  };
  // In every case the result is 1 only when no break is pending, and afterwards CTRLU equals
  // MustBreak whatever it was before.
  for (const Case& c : {Case{false, true, 1, true}, Case{true, true, 0, true},
                        Case{true, false, 0, false}, Case{false, false, 1, false}}) {
    CTRLU = c.breakBefore;
    MustBreak = c.mustBreak;
    EXPECT_EQ(Num("Lock(Cust, 1, 2)"), c.result) << c.breakBefore << c.mustBreak;
    EXPECT_EQ(CTRLU, c.breakAfter) << c.breakBefore << c.mustBreak;
    EXPECT_EQ(Num("Unlock(Cust, 1)"), 1);
  }
  // Both are process-wide, so they are reset to no pending break and MustBreak on.
  CTRLU = false;
  MustBreak = true;
}

TEST_F(TableBuiltinsTest, ClosedTableNumberIsRefusedWithSideEffectsOnly) {
  // Table number 40 is not open: this gives error 58 when side effects are allowed and no error
  // when they are not.
  EXPECT_EQ(RunCode(Member(10, 40)).err, 58);
  EXPECT_EQ(RunCode(Member(10, 40), false).err, 0);
}

TEST_F(TableBuiltinsTest, LabelsAndColumns) {
  EXPECT_EQ(Num("MaxLabel(Cust)"), DF[cust]->VisibleColumns);
  EXPECT_EQ(Str("Label(Cust, 2)"), LabelString(cust, RRecNr(cust, 2), false));
  EXPECT_EQ(Num("LabelNo(Cust, 'Name')"), VRecNr(cust, 2));
  // Column 99 does not exist, which gives error 83.
  const Result r = Run("Label(Cust, 99)");
  EXPECT_EQ(r.err, 83);
  EXPECT_EQ(Str("DbName(Cust)"), "Cust.dat");
  EXPECT_EQ(Str("DbDir(Cust)"), DF[cust]->Directory);
  EXPECT_EQ(Str("GetType(Cust, 2)"), FieldType(cust, 2, 0));
}

TEST_F(TableBuiltinsTest, PasswordAndCipherKeyAreNotHandedOut) {
  DF[cust]->Password = "scrambled";
  DF[cust]->CipherKey = 4711;
  // Members 70 and 71 have no source name and are reached through Member. Although the password
  // and key are set, they answer empty text and 0, without an error.
  const Result password = RunCode(Member(70, cust));
  EXPECT_EQ(password.err, 0);
  EXPECT_EQ(password.value.Text, "");
  const Result key = RunCode(Member(71, cust));
  EXPECT_EQ(key.err, 0);
  EXPECT_EQ(key.Number(), 0);
  DF[cust]->Password.clear();
  DF[cust]->CipherKey = 0;
}

TEST_F(TableBuiltinsTest, MarksOfATable) {
  EXPECT_EQ(Num("SetMark(Cust, 3)"), 3);
  EXPECT_EQ(Num("SetMark(Cust, 1)"), 1);
  // Marking record 3 again answers 3 but adds nothing, so NMarks stays 2.
  EXPECT_EQ(Num("SetMark(Cust, 3)"), 3);  // once only
  EXPECT_EQ(Num("IsMark(Cust, 3)"), 1);
  EXPECT_EQ(Num("IsMark(Cust, 2)"), 0);
  EXPECT_EQ(Num("NMarks(Cust)"), 2);
  // FirstMark follows the order of setting, 3 before 1, not the record numbers.
  EXPECT_EQ(Num("FirstMark(Cust)"), 3);
  EXPECT_EQ(Num("NextMark(Cust, 3)"), 1);
  EXPECT_EQ(Num("DelMark(Cust, 3)"), 3);
  EXPECT_EQ(Num("NMarks(Cust)"), 1);
  EXPECT_EQ(Num("DelMarks(Cust)"), 1);
  EXPECT_EQ(Num("NMarks(Cust)"), 0);
  // Without side effects: the argument, nothing marked.
  EXPECT_EQ(Num("SetMark(Cust, 2)", false), 2);
  EXPECT_EQ(AnzMarkiert(cust), 0);
}

TEST_F(TableBuiltinsTest, MarksToAndFromArrays) {
  Declare("a: REAL[9]");
  Declare("b: TBITS[1]");
  Declare("m: MARKS");
  markiere(cust, 3);
  markiere(cust, 1);
  // Marks into a number array and back, adding only what is not marked.
  EXPECT_EQ(Num("GetMarks(Cust, a)"), 0);
  EXPECT_EQ(Num("a[0]"), 3);
  EXPECT_EQ(Num("a[1]"), 1);
  killmark(cust);
  markiere(cust, 1);
  // Record 1 is marked already, so PutMarks adds only 3, after it.
  ASSERT_EQ(Run("PutMarks(Cust, a)").err, 0);
  EXPECT_EQ(MarksOf(cust),
            (std::vector<int32_t>{1, 3}));
  // A bit array's set bits replace the marks.
  EXPECT_EQ(Num("GetMarks(Cust, b)"), 0);
  killmark(cust);
  markiere(cust, 2);
  ASSERT_EQ(Run("PutMarks(Cust, b)").err, 0);
  EXPECT_EQ(MarksOf(cust),
            (std::vector<int32_t>{1, 3}));
  // A MARKS variable.
  EXPECT_EQ(Num("GetMarks(Cust, m)"), 0);
  killmark(cust);
  ASSERT_EQ(Run("PutMarks(Cust, m)").err, 0);
  EXPECT_EQ(AnzMarkiert(cust), 2);
  // AndMarks keeps the marks the array names.
  ASSERT_EQ(Run("a[0] := 3").err, 0);
  ASSERT_EQ(Run("a[1] := 0").err, 0);
  EXPECT_EQ(Num("AndMarks(Cust, a)"), 0);
  EXPECT_EQ(MarksOf(cust),
            (std::vector<int32_t>{3}));
  // Anything but a variable is refused.
  EXPECT_EQ(Run("GetMarks(Cust, 5)").err, 51);
}

TEST_F(TableBuiltinsTest, RecordToAnArrayAndBack) {
  Declare("r: RECORD Cust");
  Goto(cust, 2);
  // This copies record 2's buffer, to compare with the buffer after PutRec has written r over
  // record 1's.
  const std::vector<uint8_t> before(DF[cust]->RecordBuffer,
                                    DF[cust]->RecordBuffer + DF[cust]->RecordSize);
  ASSERT_EQ(Run("GetRec(Cust, r)").err, 0);
  Goto(cust, 1);
  ASSERT_EQ(Run("PutRec(Cust, r)").err, 0);
  EXPECT_EQ(std::vector<uint8_t>(DF[cust]->RecordBuffer,
                                 DF[cust]->RecordBuffer + DF[cust]->RecordSize),
            before);
  Declare("s: STRING[3]");
  // A string array cannot take a record, which gives error 44.
  EXPECT_EQ(Run("GetRec(Cust, s)").err, 44);
}

TEST_F(TableBuiltinsTest, FindRecThroughAnIndex) {
  const std::string name = Str("IndName(Cust, 1)");
  ASSERT_FALSE(name.empty());
  SetAccess(cust, name);
  EXPECT_EQ(Num("Access(Cust, '" + name + "')"), 1);
  EXPECT_EQ(Num("IndNo(Cust)"), 1);
  EXPECT_EQ(Num("FindRec(Cust, 'Bob')"), 2);
  // With the index named and a fourth argument of 1, the full key Carl finds record 3 while the
  // partial key Bo finds nothing.
  EXPECT_EQ(Num("FindRec(Cust, 'Carl', '" + name + "', 1)"), 3);
  EXPECT_EQ(Num("FindRec(Cust, 'Bo', '" + name + "', 1)"), 0);
  // An unknown index name, and later a search while the table is in record-number order, both give
  // error 87.
  EXPECT_EQ(Run("FindRec(Cust, 'Bob', 'nosuchindex')").err, 87);
  EXPECT_EQ(Num("Access(Cust, 'Nummer')"), -1);
  EXPECT_EQ(Run("FindRec(Cust, 'Bob')").err, 87);
  EXPECT_FALSE(Str("IndDef(Cust, 1)").empty());
  EXPECT_EQ(Str("IndName(Cust, 40)"), "");
}

TEST_F(TableBuiltinsTest, SetAutoReadsAndSetsTheRecordIdCounter) {
  // An argument of 0 only reads the counter: three records give 4, the next record id. A non-zero
  // value sets the counter and is answered back.
  EXPECT_EQ(Num("SetAuto(Cust, 0)"), 4);
  EXPECT_EQ(Num("SetAuto(Cust, 500)"), 500);
  EXPECT_EQ(Num("SetAuto(Cust, 0)"), 500);
  EXPECT_EQ(Num("SetAuto(Cust, 0)", false), 0);
  // Table rel has no record-id column, so there is no counter and 0 comes back.
  EXPECT_EQ(SetAutoCounter(true, static_cast<int8_t>(rel), 0), 0);  // no record-id column
  // The stored counter numbers the next record.
  AppendRow(cust, "Eve", {});
  EXPECT_EQ(GetInt(cust, kId), 500);
}

TEST_F(TableBuiltinsTest, ClearDatLeavesTheHeaderAndRestartsTheIds) {
  const uint32_t header = DF[cust]->HeaderSize;
  EXPECT_EQ(Num("ClearDat(Cust)"), 0);
  EXPECT_EQ(DF[cust]->RecordCount, 0);
  // The data file is cut back to exactly its header, and the next append starts the record ids at
  // 1 again.
  EXPECT_EQ(LowFileSize(*DF[cust]->DataFile), static_cast<int64_t>(header));
  AppendRow(cust, "Zoe", {});
  EXPECT_EQ(GetInt(cust, kId), 1);
  EXPECT_EQ(Names(cust), (std::vector<std::string>{"Zoe"}));
}

TEST_F(TableBuiltinsTest, NewTableCopiesTheLayoutWithAStartNumber) {
  const std::string path = dir().File("Copy.dat");
  // The third argument is the first record id of the new table, which the append below checks.
  EXPECT_EQ(Num("NewTable(Land, '" + path + "', 100)"), 0);
  ASSERT_EQ(OeffneDatei(6, 0x10F, path, "", 0, false), 0) << LastErrorMsg;
  FilesOffen = 6;
  EXPECT_EQ(DF[6]->Level, DF[land]->Level);
  EXPECT_EQ(DF[6]->RecordCount, 0);
  EXPECT_EQ(DF[6]->Columns.size(), DF[land]->Columns.size());
  AppendRow(6, "Spain", {});
  EXPECT_EQ(GetInt(6, kId), 100);
  // Without side effects nothing is created.
  const std::string other = dir().File("Other.dat");
  EXPECT_EQ(Num("NewTable(Land, '" + other + "')", false), 0);
  EXPECT_FALSE(FileExists(other));
}

TEST_F(TableBuiltinsTest, NewTableLevels) {
  struct Case {
    int16_t level;
    int16_t expected;
  } cases[] = {{0, 3}, {5, 3}, {2, 2}, {1, 1}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const std::string path = dir().File("L" + std::to_string(i++) + ".dat");
    ASSERT_EQ(NewTable(static_cast<int8_t>(land), path, 1, c.level), 0);
    ASSERT_EQ(OeffneDatei(6, 0x10F, path, "", 0, false), 0) << LastErrorMsg;
    FilesOffen = 6;
    EXPECT_EQ(DF[6]->Level, c.expected);
    // The table is closed and FilesOffen set back to 5 so slot 6 is free for the next case.
    SchliesseDatei(6);
    FilesOffen = 5;
  }
}

// A second station on a shared table (tests/helpers/vdb_table_helper).
class TableProcess : public ChildProcess {
 public:
  // The helper runs as a child program with a 60-second limit and is waited for when the object
  // closes.
  TableProcess()
      : ChildProcess(std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper", {},
                     std::chrono::seconds(60), OnClose::Wait) {}
};

class SharedTableBuiltinsTest : public TableBuiltinsTest {
 protected:
  void SetUp() override {
    TableBuiltinsTest::SetUp();
    // Time runs at a hundredth of its scale during each test; TearDown sets it back to 1 after the
    // base tear-down. InitNet gives this process a new station number and its own private
    // directory.
    SetTimeScale(0.01);
    InitNet(NewStationNumber(), "tester", "AUTO", "", dir().Path() + "/priv");
  }
  void TearDown() override {
    TableBuiltinsTest::TearDown();
    SetTimeScale(1.0);
  }
};

TEST_F(SharedTableBuiltinsTest, LocksHeldByAnotherProcessAnswerAtOnce) {
  const std::string path = Create("Shared", {LinkCol("Id: ", kColAutoInc, 3, 5),
                                             LinkCol("Name: ", kColString, 20, 20)});
  // Opened with 0x0F instead of the 0x10F used elsewhere, the table is shared, as the next
  // assertion checks.
  ASSERT_EQ(OeffneDatei(6, 0x0F, path, "", 0, false), 0) << LastErrorMsg;
  FilesOffen = 6;
  ASSERT_TRUE(DF[6]->Shared);
  AppendRow(6, "one", {});
  TableProcess other;
  ASSERT_EQ(other.Ask("init 77 0.01 " + dir().Path() + "/priv2"), "ok");
  ASSERT_EQ(other.Ask("open " + path), "ok 0");
  ASSERT_EQ(other.Ask("wlock"), "ok");
  // The other station holds the write lock, so Lock in mode 1 answers 0 at once.
  EXPECT_EQ(Num("Lock(Shared, 1, 1)"), 0);
  // Emptying needs the table alone: refused, nothing changed.
  EXPECT_EQ(Num("ClearDat(Shared)"), 103);
  EXPECT_EQ(DF[6]->RecordCount, 1);
  ASSERT_EQ(other.Ask("endwrite"), "ok");
  EXPECT_EQ(Num("Lock(Shared, 1, 1)"), 1);
  EXPECT_EQ(Num("Unlock(Shared, 1)"), 1);
  EXPECT_EQ(Num("Lock(Shared, 0, 1)"), 1);
  EXPECT_EQ(Num("Unlock(Shared)"), 1);
  // Two stations have the table open: this one and the helper.
  EXPECT_EQ(Num("NetUsers(Shared)"), 2);
  // The record edit lock: refused while the other station edits record 1.
  Goto(6, 1);
  ASSERT_EQ(other.Ask("edit 1"), "ok 0");
  // While the helper edits record 1, the current record here, EditOn answers 0; after endedit it
  // answers 1.
  EXPECT_EQ(Num("EditOn(Shared)"), 0);
  ASSERT_EQ(other.Ask("endedit"), "ok");
  EXPECT_EQ(Num("EditOn(Shared)"), 1);
  EXPECT_EQ(Run("EditOff(Shared)").err, 0);
  ASSERT_EQ(other.Ask("close"), "ok");
  // Once the helper has closed the table, this station has it alone and ClearDat succeeds.
  EXPECT_EQ(Num("ClearDat(Shared)"), 0);
  EXPECT_EQ(DF[6]->RecordCount, 0);
}

TEST_F(TableBuiltinsTest, BitArrayOperationsCountTheBitsOfTheFirstArray) {
  const uint16_t a = Declare("ba: TBITS[15]");  // 2 bytes
  const uint16_t b = Declare("bb: TBITS[7]");   // 1 byte
  const uint16_t r = Declare("br: REAL[3]");
  auto* pa = static_cast<uint8_t*>(GetArrayMemory(a));
  auto* pb = static_cast<uint8_t*>(GetArrayMemory(b));
  pa[0] = 0x0F;
  pa[1] = 0x81;
  pb[0] = 0x3C;
  // Only the byte both hold takes part; the second byte of a keeps its bits.
  EXPECT_EQ(BitArrayOp(kBitOpAnd, a, b), 2 + 2);
  EXPECT_EQ(pa[0], 0x0C);
  EXPECT_EQ(BitArrayOp(kBitOpOr, a, b), 4 + 2);
  EXPECT_EQ(BitArrayOp(kBitOpAndNot, a, b), 0 + 2);
  // Count only counts a's bits: 0x00 and 0x81 give 2.
  EXPECT_EQ(BitArrayOp(kBitOpCount, a, 0), 2);
  // b's four set bits are the answer of ToSys, and FromSys with the same 3 still answers 4 after b
  // is cleared.
  EXPECT_EQ(BitArrayOp(kBitOpToSys, b, 3), 4);
  pb[0] = 0;
  EXPECT_EQ(BitArrayOp(kBitOpFromSys, b, 3), 4);
  // A REAL array on either side gives -52, and so does MarkTableBits when it is given one.
  EXPECT_EQ(BitArrayOp(kBitOpAnd, a, r), -52);
  EXPECT_EQ(BitArrayOp(kBitOpAnd, r, a), -52);
  TMarkBitsArgs args;
  EXPECT_EQ(MarkTableBits(static_cast<int8_t>(cust), tag, "red", r, args), -52);
}

}  // namespace
}  // namespace vdb::test
