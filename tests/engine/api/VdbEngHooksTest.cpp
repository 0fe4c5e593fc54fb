// The language's hooks as the engine API fills them: table handles for
// programs, marks and stars, mark sorting, record assignment and blob
// embedding, each called through its hook variable.
#include "engine/api/VdbEngHooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

// Fixture on top of the cursor fixture. The tests below set the global hook and primary handle and
// call the engine's record, memo and blob routines directly.
class HooksTest : public test::CursorTest {
 protected:
  // The tests assign GetTableHdl and PrimaryTable, which are globals. Putting them back here
  // keeps, for example, the stars test's lambda from choosing handles in a later test.
  void TearDown() override {
    GetTableHdl = NoGetTableHdl;
    PrimaryTable = 0;
    test::CursorTest::TearDown();
  }

  // Makes record recNo of t the table's current record and buffer.
  void ReadInto(FNr t, int32_t recNo) {
    ASSERT_EQ(ReadRec(t, recNo), 0);
    // ReadRec only fills the buffer, so the current record number is set here by hand.
    // SortMarkList and NewTableHdl are then checked against it.
    DF[t]->CurrentRecord = recNo;
  }

  // Returns column col of the table's record buffer as text with leading and trailing blanks cut,
  // so "  Anna    " gives "Anna" and an all-blank field gives "".
  std::string Text(FNr t, uint16_t col) {
    std::string s;
    CopyRecToString(t, col, DF[t]->RecordBuffer, s, DF[t]->Columns);
    const size_t a = s.find_first_not_of(' ');
    // a is the first non-blank; the length runs from it to the last non-blank inclusive, so for "
    // Anna  " a is 2 and the length is 5 - 2 + 1 = 4.
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
  }

  // A table with a blob column (2) next to a string (1).
  FNr Media() {
    // Creates and opens the table, then starts a new record in its buffer.
    const FNr t = Open(Create("Media", {test::CursorCol("Name: ", kColString, 10, 10),
                                        test::CursorCol("Pic: ", kColBlob, 3, 4)}));
    NewDat(t);
    // Zeroing the whole buffer leaves the blob column with link 0, which the blob tests read as
    // "no blob stored".
    std::memset(DF[t]->RecordBuffer, 0, DF[t]->RecordSize);
    return t;
  }

  std::string BlobOf(FNr t, uint16_t col) {
    std::string s;
    // EXPECT rather than ASSERT because the helper returns a value; on failure the test goes on
    // with whatever string was read.
    EXPECT_EQ(GetBlobData(t, col, s), 0);
    return s;
  }
};

// TestEngin needs a handle in PrimaryTable; with 0 it reports VDB_INVALID_TABLE_HANDLE instead of
// searching.
TEST_F(HooksTest, TestEnginSearchesThroughThePrimaryHandle) {
  // Without a primary handle the fixed search has no cursor to mark.
  PrimaryTable = 0;
  EXPECT_EQ(TestEngin(), VDB_INVALID_TABLE_HANDLE);
}

// Both conversions fail before writing anything, so neither the dBase file (under either case of
// extension) nor the table file is created.
TEST_F(HooksTest, DbaseHooksReachTheConversions) {
  // A missing table cannot be opened (3), a missing dBase file neither (1).
  EXPECT_EQ(Dat2Dbf02(dir_.File("Person.dat"), dir_.File("p.dbf"), nullptr, 0), 3);
  EXPECT_EQ(Dbf2Dat02(dir_.File("p.dbf"), dir_.File("Person"), nullptr, true), 1);
  EXPECT_FALSE(test::FileExists(dir_.File("p.DBF")));
  EXPECT_FALSE(test::FileExists(dir_.File("Person.dat")));
}

// The handle is created while record 2 is the table's current record, and its Name reads "Bert".
// This shows it starts there rather than at record 1.
TEST_F(HooksTest, NewTableHdlStartsOnTheLanguagesRecordAndDeleteTableHdlClosesIt) {
  const FNr t = Person({{"Anna", 1}, {"Bert", 2}});
  ReadInto(t, 2);
  const int8_t h = NewTableHdl(t);
  ASSERT_GE(h, 1);
  EXPECT_EQ(NameIn(h), "Bert");
  EXPECT_EQ(DeleteTableHdl(h), 0);
  // Deleting the handle empties its slot in Browsers.
  EXPECT_EQ(Browsers[h], nullptr);

  // Bad table numbers and handles.
  for (uint8_t bad : {uint8_t{0}, static_cast<uint8_t>(t + 1), uint8_t{200}})
    EXPECT_LT(NewTableHdl(bad), 1) << +bad;
  // h itself is among the bad handles because it was just deleted.
  for (int8_t bad : {int8_t{0}, h, int8_t{51}, int8_t{-3}})
    EXPECT_EQ(DeleteTableHdl(bad), -101) << +bad;
}

// Handles a and b lie on different tables. Only the handle on table t loses its marks, and invalid
// table numbers leave the other handle's mark untouched.
TEST_F(HooksTest, DeleteAllMarksDropsOnlyTheEmptiedTablesMarks) {
  const FNr t = Person({{"Anna", 1}, {"Bert", 2}});
  const FNr u = Person({{"Carl", 3}}, "Other");
  const int8_t a = NewCursor(t);
  const int8_t b = NewCursor(u);
  B(a).Marks.Append(2);
  B(b).Marks.Append(1);
  DeleteAllMarks(static_cast<int8_t>(t));
  EXPECT_TRUE(B(a).Marks.Empty());
  EXPECT_EQ(ListOf(B(b).Marks), std::vector<int32_t>{1});
  for (int8_t bad : {int8_t{0}, int8_t{-1}, int8_t{40}}) DeleteAllMarks(bad);
  EXPECT_EQ(ListOf(B(b).Marks), std::vector<int32_t>{1});
}

// Handle h sits on record 2 with one edit open, and the table's current record is also 2. That is
// why recNo 0 finds the edit as well. Skipping h, another record, another table or an invalid
// table number finds none.
TEST_F(HooksTest, CheckLocalEditSeesOtherHandlesEditingTheRecord) {
  const FNr t = Person({{"Anna", 1}, {"Bert", 2}});
  const int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetRecordNo(2), 2);
  B(h).EditCount = 1;
  ReadInto(t, 2);
  struct {
    int8_t skip;
    int8_t table;
    int32_t recNo;
    bool editing;
  } cases[] = {
      {0, static_cast<int8_t>(t), 2, true},  {0, static_cast<int8_t>(t), 0, true},
      {h, static_cast<int8_t>(t), 2, false}, {0, static_cast<int8_t>(t), 1, false},
      {0, static_cast<int8_t>(t + 1), 2, false}, {0, 0, 2, false}, {0, -5, 2, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckLocalEdit(c.skip, c.table, c.recNo), c.editing)
        << +c.skip << " " << +c.table << " " << c.recNo;
  // With no edit open on h, nothing edits record 2 any more.
  B(h).EditCount = 0;
  EXPECT_FALSE(CheckLocalEdit(0, static_cast<int8_t>(t), 2));
}

// low holds one mark and high two. The expected 2 is high's count, so the result is neither a sum
// (3) nor the first handle's count (1).
TEST_F(HooksTest, TableMarkCountTakesTheHighestHandleOnTheTable) {
  const FNr t = Person({{"Anna", 1}, {"Bert", 2}, {"Carl", 3}});
  const FNr u = Person({{"Dora", 4}}, "Other");
  EXPECT_EQ(TableMarkCount(t), -1);  // no handle on it
  const int8_t low = NewCursor(t);
  const int8_t high = NewCursor(t);
  const int8_t other = NewCursor(u);
  B(low).Marks.Append(1);
  B(high).Marks.Append(2);
  B(high).Marks.Append(3);
  B(other).Marks.Append(1);
  EXPECT_EQ(TableMarkCount(t), 2);
  EXPECT_EQ(TableMarkCount(u), 1);
  for (uint8_t bad : {uint8_t{0}, static_cast<uint8_t>(u + 1), uint8_t{255}})
    EXPECT_EQ(TableMarkCount(bad), -1);
}

// PrimaryTable points at h, so star selector 0 works on h's SearchMarks.
TEST_F(HooksTest, StarsWorkOnTheSearchMarksOfThePrimaryHandle) {
  const FNr t = Person({{"Anna", 1}, {"Bert", 2}, {"Carl", 3}});
  const int8_t h = NewCursor(t);
  PrimaryTable = h;

  // The 0 ends the list: 9 after it is not marked, and only 5 and 7 land in SearchMarks.
  double in[] = {5, 7, 0, 9};
  EXPECT_EQ(PutStars(0, in, 4), 0);
  EXPECT_EQ(ListOf(B(h).SearchMarks), (std::vector<int32_t>{5, 7}));
  EXPECT_EQ(GetStarNum(0), 2);
  double out[4] = {1, 1, 1, 1};
  // GetStars writes the marks and fills the rest of the array with 0, overwriting the 1s; with
  // room for one value it returns only the first mark.
  EXPECT_EQ(GetStars(0, out, 4), 0);
  EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{5, 7, 0, 0}));
  double one[1] = {0};
  GetStars(0, one, 1);
  EXPECT_EQ(one[0], 5);

  // Rounding; values that are no record number are passed over; a repeated
  // number is marked once.
  double odd[] = {2.6, -4, 1e12, 2.6, 1.4};
  PutStars(0, odd, 5);
  EXPECT_EQ(ListOf(B(h).SearchMarks), (std::vector<int32_t>{3, 1}));
  EXPECT_TRUE(IsStar(0, 3));
  EXPECT_FALSE(IsStar(0, 2));
  ASSERT_EQ(B(h).SetRecordNo(1), 1);
  // Record number 0 asks about the handle's current record: record 1 is marked, record 2 is not.
  EXPECT_TRUE(IsStar(0, 0));  // the handle's current record
  ASSERT_EQ(B(h).SetRecordNo(2), 2);
  EXPECT_FALSE(IsStar(0, 0));

  // The host's table hook picks another handle.
  const int8_t g = NewCursor(t);
  // The hook returns handle 2 for selector 7 and 0 otherwise. Selector 7 then reaches g, which has
  // no marks, giving 0. Selector 1 gets 0 from the hook and falls back to h with its two marks.
  GetTableHdl = [](uint16_t s) -> int8_t { return s == 7 ? 2 : 0; };
  // The lambda hard-codes handle 2, so g must be that number.
  ASSERT_EQ(g, 2);
  EXPECT_EQ(GetStarNum(7), 0);
  EXPECT_EQ(GetStarNum(1), 2);
}

// Each chosen value gives no star table: 0 is unset, and 51, 9 and -1 hold no handle.
TEST_F(HooksTest, StarsWithoutAStarTableAreAnEmptyList) {
  const FNr t = Person({{"Anna", 1}});
  const int8_t h = NewCursor(t);
  B(h).SearchMarks.Append(1);
  // Every star call answers "none" without touching the buffer or h's marks: count -1, IsStar
  // false, GetStars and PutStars return 0.
  for (int8_t chosen : {int8_t{0}, int8_t{51}, int8_t{9}, int8_t{-1}}) {
    PrimaryTable = chosen;  // 0: none; the rest no handle
    double v[2] = {4, 4};
    EXPECT_EQ(GetStarNum(0), -1) << +chosen;
    EXPECT_FALSE(IsStar(0, 1));
    EXPECT_EQ(GetStars(0, v, 2), 0);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(PutStars(0, v, 2), 0);
  }
  EXPECT_EQ(ListOf(B(h).SearchMarks), std::vector<int32_t>{1});
}

// Records are 1 Carl/1, 2 Anna/3, 3 Bert/2, 4 Anna/9. Sorting by Name gives 2,4,3,1, with the
// equal names kept in mark order. "Name,-Num" puts Anna/9 (4) before Anna/3 (2).
TEST_F(HooksTest, SortMarkListOrdersByTheColumnsAndKeepsTheCurrentRecord) {
  const FNr t = Person({{"Carl", 1}, {"Anna", 3}, {"Bert", 2}, {"Anna", 9}});
  ReadInto(t, 3);
  struct {
    const char* order;
    std::vector<int32_t> sorted;
  } cases[] = {
      {"Name", {2, 4, 3, 1}},
      {"Num", {1, 3, 2, 4}},
      {"-Num", {4, 2, 3, 1}},
      {"Name,-Num", {4, 2, 3, 1}},
  };
  for (const auto& c : cases) {
    MarkList marks;
    for (int32_t r : {1, 2, 3, 4}) marks.Append(r);
    EXPECT_EQ(SortMarkList(static_cast<int8_t>(t), c.order, marks), 0) << c.order << LastErrorMsg;
    EXPECT_EQ(ListOf(marks), c.sorted) << c.order;
  }
  // The sort reads the other records, yet afterwards the current record is still 3 and the buffer
  // again holds its Name, Bert.
  EXPECT_EQ(DF[t]->CurrentRecord, 3);
  EXPECT_EQ(Text(t, 1), "Bert");

  // A description that is none, and a table that is not open: 98, the
  // marks as they were, the order in Missed.
  for (int8_t table : {static_cast<int8_t>(t), static_cast<int8_t>(t + 1), int8_t{0}}) {
    MarkList marks;
    marks.Append(2);
    marks.Append(1);
    Missed.clear();
    EXPECT_EQ(SortMarkList(table, "Nothing", marks), 98) << +table;
    EXPECT_EQ(Missed, "Nothing");
    EXPECT_EQ(ListOf(marks), (std::vector<int32_t>{2, 1}));
  }
}

// Mark 7 has no record in a two-record table, so the sort fails and leaves the list in its first
// order.
TEST_F(HooksTest, SortMarkListStopsAtAMarkOfNoRecord) {
  const FNr t = Person({{"Carl", 1}, {"Anna", 2}});
  MarkList marks;
  for (int32_t r : {1, 7, 2}) marks.Append(r);
  EXPECT_NE(SortMarkList(static_cast<int8_t>(t), "Name", marks), 0);
  EXPECT_EQ(ListOf(marks), (std::vector<int32_t>{1, 7, 2}));
}

// Columns are matched by label, not position. Num goes from small integer into a string, Title
// from string into a memo, and Extra has no source column.
TEST_F(HooksTest, SetRecordCopiesColumnsByLabelWithNewMemosAndBlobs) {
  const FNr s = Open(Create("Src", {test::CursorCol("Name: ", kColString, 10, 10),
                                    test::CursorCol("Num: ", kColSmallInt, 1, 6),
                                    test::CursorCol("Notes: ", kColMemo, 3, 4),
                                    test::CursorCol("Pic: ", kColBlob, 3, 4),
                                    test::CursorCol("Title: ", kColString, 10, 10)}));
  const FNr d = Open(Create("Dst", {test::CursorCol("Num: ", kColString, 8, 8),
                                    test::CursorCol("Extra: ", kColString, 5, 5),
                                    test::CursorCol("Name: ", kColString, 10, 10),
                                    test::CursorCol("Pic: ", kColBlob, 3, 4),
                                    test::CursorCol("Notes: ", kColMemo, 3, 4),
                                    test::CursorCol("Title: ", kColMemo, 3, 4)}));
  TVdbRelation& S = *DF[s];
  NewDat(s);
  std::memset(S.RecordBuffer, 0, S.RecordSize);
  std::string v = "Anna";
  ASSERT_EQ(CopyStringToRec(s, 1, S.RecordBuffer, v, S.Columns), 0);
  v = "42";
  ASSERT_EQ(CopyStringToRec(s, 2, S.RecordBuffer, v, S.Columns), 0);
  ASSERT_EQ(SetMemoStr(s, 3, S.RecordBuffer, "a note"), 0);
  // The explicit length keeps the embedded zero byte in the eight-byte blob.
  const std::string pic("\x06\x00pixels", 8);
  ASSERT_EQ(SetBlobData(s, 4, S.RecordBuffer, pic.data(), 8), 0);
  v = "Boss";
  ASSERT_EQ(CopyStringToRec(s, 5, S.RecordBuffer, v, S.Columns), 0);

  NewDat(d);
  // "stale" put into Extra must be gone after the copy, so SetRecord does not merge into the old
  // buffer contents.
  v = "stale";
  CopyStringToRec(d, 2, DF[d]->RecordBuffer, v, DF[d]->Columns);
  SetRecord(static_cast<int8_t>(s), static_cast<int8_t>(d));

  EXPECT_EQ(Text(d, 1), "42");
  EXPECT_EQ(Text(d, 2), "");  // no source column: the new empty record's
  EXPECT_EQ(Text(d, 3), "Anna");
  EXPECT_EQ(BlobOf(d, 4), pic);
  std::string memo;
  GetMemoStr(d, 5, memo, -1, false);
  EXPECT_EQ(memo, "a note");
  GetMemoStr(d, 6, memo, -1, false);
  EXPECT_EQ(memo, "Boss");
  // The copies are the destination's own: the source's memo and blob stay.
  std::string srcMemo;
  GetMemoStr(s, 3, srcMemo, -1, false);
  EXPECT_EQ(srcMemo, "a note");
  EXPECT_EQ(BlobOf(s, 4), pic);

  // Bad table numbers and a table onto itself change nothing.
  const std::vector<uint8_t> before(DF[d]->RecordBuffer, DF[d]->RecordBuffer + DF[d]->RecordSize);
  for (auto [a, b] : {std::pair<int8_t, int8_t>{0, static_cast<int8_t>(d)},
                      {static_cast<int8_t>(s), 9},
                      {static_cast<int8_t>(d), static_cast<int8_t>(d)}})
    SetRecord(a, b);
  EXPECT_EQ(std::vector<uint8_t>(DF[d]->RecordBuffer, DF[d]->RecordBuffer + DF[d]->RecordSize),
            before);
}

// The stored blob is a two-byte type word, the type number then 0, followed by the file's bytes.
// The result counts only the file's bytes.
TEST_F(HooksTest, EmbedBlobStoresTheTypeWordAndTheFileByExtension) {
  const FNr t = Media();
  // Bytes that differ from block to block, so that a block written twice
  // or left out shows.
  auto bytes = [](size_t n) {
    std::vector<uint8_t> b(n);
    // The i / 256 term shifts the pattern every 256 bytes, so equal blocks do not hold equal
    // bytes.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return b;
  };
  const std::vector<uint8_t> big = bytes(70000);
  struct {
    const char* name;
    std::vector<uint8_t> content;
    uint16_t typeWord;  // 0: nothing stored
    int32_t result;
  } cases[] = {
      {"photo.jpeg", {1, 2, 3}, 12, 3},
      {"PHOTO.JPG", {9}, 12, 1},
      {"a.b/scan.Bmp", {4, 5}, 2, 2},
      {"x.dib", {6}, 2, 1},
      {"x.pcx", {6}, 4, 1},
      {"x.wav", {6}, 6, 1},
      {"x.wmf", {6}, 8, 1},
      {"big.gif", big, 10, 70000},
      // Around the 32767-byte blocks: one short of a block, exactly one,
      // one over, and two whole blocks (an empty last block follows).
      {"b1.gif", bytes(32766), 10, 32766},
      {"b2.gif", bytes(32767), 10, 32767},
      {"b3.gif", bytes(32768), 10, 32768},
      {"b4.gif", bytes(65534), 10, 65534},
      {"empty.bmp", {}, 2, 0},
      {"notes.txt", {1}, 0, 0},
      {"noext", {1}, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.File(c.name);
    // The directory with a dot in its name must exist before the file inside it is written. Its
    // extension is not taken for the file's, which is .Bmp.
    if (std::string(c.name).find('/') != std::string::npos) mkdir(dir_.File("a.b").c_str(), 0700);
    test::WriteAll(path, c.content);
    std::memset(DF[t]->RecordBuffer, 0, DF[t]->RecordSize);
    EXPECT_EQ(EmbedBlob(t, 2, path), c.result) << c.name;
    // For a file type with no type word, nothing is stored and the link stays at the 0 from the
    // zeroed buffer.
    if (c.typeWord == 0) {
      EXPECT_EQ(GetBlobLink(t, 2, DF[t]->RecordBuffer), 0) << c.name;
      continue;
    }
    std::string expected(2, '\0');
    expected[0] = static_cast<char>(c.typeWord);
    expected.append(c.content.begin(), c.content.end());
    EXPECT_EQ(BlobOf(t, 2), expected) << c.name;
  }
}

// Both files are GIFs, so the new blob starts with type word 10 followed by the two bytes of
// two.gif.
TEST_F(HooksTest, EmbedBlobReplacesTheBlobOfTheRecord) {
  const FNr t = Media();
  test::WriteAll(dir_.File("one.gif"), {1, 1, 1});
  test::WriteAll(dir_.File("two.gif"), {2, 2});
  ASSERT_EQ(EmbedBlob(t, 2, dir_.File("one.gif")), 3);
  const int32_t first = GetBlobLink(t, 2, DF[t]->RecordBuffer);
  ASSERT_EQ(EmbedBlob(t, 2, dir_.File("two.gif")), 2);
  EXPECT_EQ(BlobOf(t, 2), std::string("\x0A\x00\x02\x02", 4));
  // The first blob was freed: freeing it again is refused.
  ASSERT_NE(first, GetBlobLink(t, 2, DF[t]->RecordBuffer));
  // BlobError 1 from freeing the first link shows EmbedBlob already released it.
  KillBlob(t, first);
  EXPECT_EQ(BlobError, 1);
}

TEST_F(HooksTest, EmbedBlobThatFailsLeavesTheOldBlobInPlace) {
  const FNr t = Media();
  test::WriteAll(dir_.File("old.gif"), {1, 2, 3});
  ASSERT_EQ(EmbedBlob(t, 2, dir_.File("old.gif")), 3);
  const int32_t oldLink = GetBlobLink(t, 2, DF[t]->RecordBuffer);
  const std::string oldBlob = BlobOf(t, 2);
  std::vector<uint8_t> big(70000, 0x5A);
  test::WriteAll(dir_.File("new.gif"), big);

  // A write of the new blob's blocks fails part-way: nothing is stored, the
  // record keeps its blob, and that blob is whole.
  test::FaultyFileIo io;
  // The fault is set on the blob file only while it is attached, and detached again right after
  // the failing call.
  io.FailWrite(3);
  io.Attach(DF[t]->BlobFile);
  EXPECT_EQ(EmbedBlob(t, 2, dir_.File("new.gif")), 0);
  io.Attach(DF[t]->BlobFile, false);
  // Confirms the fault really fired, so the unchanged blob is the result of a failed write and not
  // of a write that was never tried.
  ASSERT_TRUE(io.Failed());
  EXPECT_EQ(GetBlobLink(t, 2, DF[t]->RecordBuffer), oldLink);
  EXPECT_EQ(BlobOf(t, 2), oldBlob);

  // The next embedding succeeds and replaces it.
  EXPECT_EQ(EmbedBlob(t, 2, dir_.File("new.gif")), 70000);
  // 70002 is the 70000 file bytes plus the two-byte type word.
  EXPECT_EQ(BlobOf(t, 2).size(), 70002u);
}

TEST_F(HooksTest, EmbedBlobTakesNoFileOverTheSizeLimit) {
  const FNr t = Media();
  // Sparse: the size is what counts, no byte is read.
  const std::string path = dir_.File("huge.gif");
  test::WriteAll(path, {1});
  // truncate makes the file one byte over kMaxLinkedFileSize without writing its contents.
  ASSERT_EQ(truncate(path.c_str(), kMaxLinkedFileSize + 1), 0);
  EXPECT_EQ(EmbedBlob(t, 2, path), 0);
  EXPECT_EQ(GetBlobLink(t, 2, DF[t]->RecordBuffer), 0);
}

TEST_F(HooksTest, EmbedBlobRefusesWhatItCannotStore) {
  const FNr t = Media();
  test::WriteAll(dir_.File("ok.gif"), {1, 2});
  mkdir(dir_.File("dir.gif").c_str(), 0700);
  ASSERT_EQ(mkfifo(dir_.File("pipe.gif").c_str(), 0600), 0);  // would block a plain read
  ASSERT_EQ(symlink("/dev/zero", dir_.File("zero.gif").c_str()), 0);  // would never end
  struct {
    uint8_t table;
    uint16_t col;
    std::string file;
    int16_t error;  // engine error recorded, 0: none asked
  } cases[] = {
      {t, 2, dir_.File("missing.gif"), 37},
      {t, 2, dir_.File("dir.gif"), 37},
      {t, 2, dir_.File("pipe.gif"), 37},
      {t, 2, dir_.File("zero.gif"), 37},
      {t, 1, dir_.File("ok.gif"), 0},    // no blob column
      {t, 3, dir_.File("ok.gif"), 0},    // no such column
      {t, 0, dir_.File("ok.gif"), 0},
      {uint8_t(t + 1), 2, dir_.File("ok.gif"), 0},
      {0, 2, dir_.File("ok.gif"), 0},
  };
  for (const auto& c : cases) {
    // Cleared before each call so the code checked belongs to that call alone.
    LastErrorCode = 0;
    std::memset(DF[t]->RecordBuffer, 0, DF[t]->RecordSize);
    EXPECT_EQ(EmbedBlob(c.table, c.col, c.file), 0) << c.file << " " << c.col;
    // Table t's blob link must stay 0 in every case, including the calls aimed at other tables or
    // columns.
    EXPECT_EQ(GetBlobLink(t, 2, DF[t]->RecordBuffer), 0);
    if (c.error != 0) {
      EXPECT_EQ(LastErrorCode, -c.error) << c.file;
    }
  }
}

}  // namespace
}  // namespace vdb
