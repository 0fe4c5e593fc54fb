/*
 * Tests the field layer. GetField and PutField read and write typed column values, and PutField
 * turns link text and relation text into linked records and relation pairs. DirektChain, GetChain
 * and TestChain follow links from table to table. InRec, CompareRec, Empty and FN_Max answer
 * questions about whole records and tables. Each test builds the linked tables through the
 * LinkTablesTest fixture and then checks three things: the value, the linked tables' position, and
 * the save-stack depth. A routine that pushes state and does not pop it shows up as a changed
 * depth.
 */
#include "engine/storage/Vdb01Fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/BTrees.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "tests/engine/storage/LinkFixture.h"

namespace vdb {
namespace {

using test::LinkCol;

// A 256-byte short-string buffer.
std::array<uint8_t, kValueBufferSize> Text(const std::string& s) {
  // Short-string layout: b[0] holds the length and the characters follow, so "Paris" gives b[0] =
  // 5 with the name in b[1..5] and zeros after it.
  std::array<uint8_t, kValueBufferSize> b{};
  b[0] = static_cast<uint8_t>(s.size());
  std::memcpy(b.data() + 1, s.data(), s.size());
  return b;
}
// Reads back exactly b[0] characters after the length byte; the bytes after them are ignored.
std::string FromText(const uint8_t* b) { return std::string(reinterpret_cast<const char*>(b + 1), b[0]); }
// Link and number values travel as a double in the first bytes of the value buffer; memcpy reads
// it without assuming the buffer is aligned for double.
double FromDouble(const uint8_t* b) {
  double d;
  std::memcpy(&d, b, sizeof d);
  return d;
}

class FieldsTest : public test::LinkTablesTest {
 protected:
  // Adds user index 3 on (column 1, column 2) to the relation table.
  void AddPairIndex() {
    // The relation table must have exactly indexes 1 and 2, so the new index takes number 3. Its
    // two parts cover columns 1 and 2 as 4-byte link values. ErzeugeIndexFile builds the tree from
    // the existing records, and WriteIndNames stores the new name in the table's index-name block.
    TVdbRelation& r = *DF[rel];
    ASSERT_EQ(r.LastIndex, 2);
    int16_t err = 0;
    NewInd(r, 3, "pairs", ".ind", err);
    ASSERT_EQ(err, 0);
    SetPart(r.Indexes[3]->Def(), 1, 1, 4, kColLink);
    SetPart(r.Indexes[3]->Def(), 2, 2, 4, kColLink);
    r.LastIndex = 3;
    ErzeugeIndexFile(rel, 3, false, ProgressDefault, 0, 0);
    ASSERT_EQ(TreeError, 0);
    WriteIndNames(rel);
  }
  // Opens a table with a memo column as table 6.
  FNr OpenNotes() {
    // Level 3 with a memo column. The table is opened as number 6, after the five tables BuildAll
    // opens.
    TVdbRelation d;
    d.Level = 3;
    d.Columns = {LinkCol("Title: ", kColString, 10, 10), LinkCol("Text: ", kColMemo, 3, 10)};
    d.ColumnCount = 2;
    d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(d.Columns));
    NeueDatei(d, dir().File("Note.dat"), std::string(), 0, 0, rfmAll);
    OpenAs(6, "Note.dat");
    return 6;
  }
};

// ---------------------------------------------------------------------------
// GetField / PutField.

TEST_F(FieldsTest, GetFieldReadsTypedValuesFromTheRecord) {
  BuildAll();
  Goto(cust, 2);  // Bob, Lyon (id 3)
  uint8_t v[kValueBufferSize] = {};
  uint16_t type = 0;
  EXPECT_TRUE(GetField(0, cust, kName, v, type));
  EXPECT_EQ(type, kColString);
  EXPECT_EQ(FromText(v), "Bob");
  // The stored kind returns the raw link of Bob's City column, id 3, as a double instead of text.
  EXPECT_FALSE(GetField(kFieldStored, cust, kCity, v, type));
  EXPECT_EQ(type, kColLink);
  EXPECT_EQ(FromDouble(v), 3.0);
  // Invalid table or column: nothing read.
  std::memset(v, 0x77, sizeof v);
  EXPECT_FALSE(GetField(0, 9, 1, v, type));
  EXPECT_EQ(type, 0);
  EXPECT_FALSE(GetField(0, cust, 99, v, type));
  EXPECT_EQ(v[0], 0x77);
}

TEST_F(FieldsTest, GetFieldTakesColumnFromCurrentKeyUnlessStoredKind) {
  BuildAll();
  FileNo = cust;
  Goto(cust, 1);  // Anna
  TVdbRelation& r = *DF[cust];
  r.AccessMode = IndexZgr;
  r.CurrentIndex = 1;  // the ID index on Name
  // The current key now says "Carl" while the record buffer still holds Anna, so the two reads
  // below show which source each kind uses.
  StringToIndex(cust, 1, "Carl", 3, r.CurrentKey);
  uint8_t v[kValueBufferSize] = {};
  uint16_t type = 0;
  EXPECT_FALSE(GetField(0, cust, kName, v, type));
  // Kind 0 under index access takes the value from the current key, and the type reported is 1,
  // not kColString.
  EXPECT_EQ(type, 1);
  EXPECT_EQ(FromText(v), "Carl");
  EXPECT_FALSE(GetField(kFieldStored, cust, kName, v, type));
  EXPECT_EQ(type, kColString);
  EXPECT_EQ(FromText(v), "Anna");
}

TEST_F(FieldsTest, MemoFieldsRememberTheLastValueAndRefuseOtherKinds) {
  BuildAll();
  const FNr notes = OpenNotes();
  std::string text = "a memo text";
  // Writes the text to the memo file and stores the new memo link in the record buffer, which
  // GetMemoLink then reads back.
  PutField(notes, 2, &text, kFieldText);
  const int32_t link = GetMemoLink(notes, 2, DF[notes]->RecordBuffer);
  EXPECT_GT(link, 0);
  std::string back;
  GetMemoStr(notes, 2, back, -1, false);
  EXPECT_EQ(back, text);

  uint8_t v[kValueBufferSize] = {};
  uint16_t type = 0;
  // LastMBRec is cleared first, so the checks below prove that GetField itself recorded the memo's
  // link, table and column.
  LastMBRec = {};
  EXPECT_TRUE(GetField(0, notes, 2, v, type));
  EXPECT_EQ(type, kColMemo);
  EXPECT_EQ(LastMBRec.Link, link);
  EXPECT_EQ(LastMBRec.Table, notes);
  EXPECT_EQ(LastMBRec.Column, 2);

  // The stored form sets the link as it is.
  uint8_t stored[kValueBufferSize] = {9, 0, 0, 0};
  // The stored kind puts link 9 into the record as it is, without touching the memo file.
  PutField(notes, 2, stored, kFieldStored);
  EXPECT_EQ(GetMemoLink(notes, 2, DF[notes]->RecordBuffer), 9);
  try {
    // Kind 2 is not accepted for a memo column, and PutField throws EAssertionFailed with a
    // message naming the table and the field.
    PutField(notes, 2, stored, 2);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Wrong data type 2 in PutField for table 6, field 2");
  }
}

TEST_F(FieldsTest, PutFieldLinkTextFindsOrAppendsTheLinkedRecord) {
  BuildAll();
  struct Case {
    const char* text;
    int32_t link;
    std::vector<std::string> towns;
  } cases[] = {
      {"Paris", 2, {"Berlin", "Paris", "Lyon"}},
      {"", 0, {"Berlin", "Paris", "Lyon"}},
      {"Rome", 4, {"Berlin", "Paris", "Lyon", "Rome"}},
      {"Rome", 4, {"Berlin", "Paris", "Lyon", "Rome"}},  // found now, not added twice
  };
  // Town is positioned on record 2, and its buffer and the stack depth are captured here. The loop
  // uses them to prove that PutField's lookup restores the linked table exactly and leaves nothing
  // on the save stack.
  Goto(town, 2);
  const int32_t townRec = DF[town]->CurrentRecord;
  const std::vector<uint8_t> townBuf(DF[town]->RecordBuffer,
                                     DF[town]->RecordBuffer + DF[town]->RecordSize);
  const size_t depth = StackDepth();
  // The cases run without Fresh, so each one sees the towns the previous one appended. The first
  // "Rome" appends record 4; the second finds it and appends nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Goto(cust, 3);
    auto v = Text(c.text);
    PutField(cust, kCity, v.data(), kFieldText);
    EXPECT_EQ(GetInt(cust, kCity), c.link);
    // PutField also writes the resolved link back into the caller's buffer as a double, replacing
    // the text.
    EXPECT_EQ(FromDouble(v.data()), c.link);
    EXPECT_EQ(Names(town), c.towns);
    // The linked table is left where it was.
    EXPECT_EQ(DF[town]->CurrentRecord, townRec);
    EXPECT_EQ(std::vector<uint8_t>(DF[town]->RecordBuffer,
                                   DF[town]->RecordBuffer + DF[town]->RecordSize),
              townBuf);
    EXPECT_EQ(StackDepth(), depth);
  }
  // The new town carries only its name.
  std::vector<uint8_t> buf(DF[town]->RecordSize);
  // ReadDirect reads record 4 into a separate buffer. The appended town has the auto-increment id
  // 4 and country 0: only the name came from the text.
  Index k;
  ASSERT_EQ(ReadDirect(town, 4, buf.data(), 0, 0, k), 0);
  EXPECT_EQ(GetInt(town, kId, buf.data()), 4);
  EXPECT_EQ(GetInt(town, kCountry, buf.data()), 0);
  // A number is stored as it is.
  double d = 1;
  // Kind 3 with a double stores the number directly as the link, here 1, with no lookup.
  PutField(cust, kCity, &d, 3);
  EXPECT_EQ(GetInt(cust, kCity), 1);
}

TEST_F(FieldsTest, LinkTextWithoutLinkedTableGivesZero) {
  BuildAll();
  Goto(cust, 1);
  // Resolution undone: the linked table is not set.
  UncheckFiles(1);
  auto v = Text("Paris");
  PutField(cust, kCity, v.data(), kFieldText);
  EXPECT_EQ(GetInt(cust, kCity), 0);
  // Resolved while Town was open, then Town closed: treated as not set.
  CheckFiles(1);
  // City keeps its resolved link table after Town closes. ReplaceLink still yields 0.0 and writes
  // 0 into v rather than reading the closed table.
  SchliesseDatei(town);
  v = Text("Paris");
  EXPECT_EQ(ReplaceLink(cust, kCity, v.data()), 0.0);
  EXPECT_EQ(FromDouble(v.data()), 0.0);
}

TEST_F(FieldsTest, RelationValueAddsPairs) {
  struct Case {
    const char* text;
    bool pairIndex;
    std::vector<std::pair<int32_t, int32_t>> added;
    std::vector<std::string> tags;
  } cases[] = {
      {" red / green ", false, {{3, 1}, {3, 3}}, {"red", "blue", "green"}},
      {"blue//red", false, {{3, 2}}, {"red", "blue"}},
      {"red/red", false, {{3, 1}, {3, 1}}, {"red", "blue"}},
      {"red/red/blue", true, {{3, 1}, {3, 2}}, {"red", "blue"}},
      {"", false, {}, {"red", "blue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh per case resets the tag and pair tables, so "added" holds only this case's pairs.
    Fresh();
    BuildAll();
    // With the pair index present, the duplicate "red" in "red/red/blue" adds its pair only once;
    // without the index, "red/red" adds (3,1) twice.
    if (c.pairIndex) AddPairIndex();
    const auto before = Pairs();
    Goto(cust, 3);  // Carl, id 3
    const std::vector<uint8_t> custBuf(DF[cust]->RecordBuffer,
                                       DF[cust]->RecordBuffer + DF[cust]->RecordSize);
    auto v = Text(c.text);
    PutField(cust, kTags, v.data(), 1);
    auto after = Pairs();
    ASSERT_GE(after.size(), before.size());
    using Pairs_ = std::vector<std::pair<int32_t, int32_t>>;
    // Everything past the earlier count is new. Comparing it with c.added checks the order of
    // appending as well as the contents.
    const Pairs_ added(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(Names(tag), c.tags);
    // The relation value is not stored in the record.
    EXPECT_EQ(std::vector<uint8_t>(DF[cust]->RecordBuffer,
                                   DF[cust]->RecordBuffer + DF[cust]->RecordSize),
              custBuf);
  }
}

TEST_F(FieldsTest, RelationValueWithoutRelationTableDoesNothing) {
  // Without TAGS.REL open, the relation text is dropped: no tag is appended.
  BuildAll(false);  // TAGS.REL not open
  Goto(cust, 1);
  auto v = Text("red");
  PutField(cust, kTags, v.data(), 1);
  EXPECT_EQ(Names(tag), (std::vector<std::string>{"red", "blue"}));
}

// ---------------------------------------------------------------------------
// Link chains.

TEST_F(FieldsTest, GetChainFollowsLinksToTheLastTable) {
  BuildAll();
  struct Case {
    int32_t cust;
    std::string land;
    int32_t landRec;
  } cases[] = {
      {1, "Germany", 1},  // Anna -> Berlin -> Germany
      {2, "France", 2},   // Bob -> Lyon -> France
      {3, "", 0},         // Carl has no town: empty records on
  };
  // Chain steps name a table and its column. GetChain(n) follows steps 0 to n, so GetChain(2) ends
  // on Land's Name and GetChain(1) ends on Town.
  DirektChain[0] = {cust, kCity};
  DirektChain[1] = {town, kCountry};
  DirektChain[2] = {land, kName};
  Goto(town, 2);
  Goto(land, 1);
  const int32_t townRec = DF[town]->CurrentRecord;
  const int32_t landRec = DF[land]->CurrentRecord;
  // Land is put on index access so that the test can see GetChain switch it to record-number
  // access and PopFile switch it back.
  DF[land]->AccessMode = IndexZgr;
  const size_t depth = StackDepth();
  // The entries one PushFile leaves on the save stack.
  PushFile(land);
  const size_t pushed = StackDepth() - depth;
  PopFile(land);
  ASSERT_GT(pushed, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cust);
    Goto(cust, c.cust);
    FNr t = 99;
    uint16_t col = 99;
    int16_t err = 5;
    // t, col and err are preset to junk values, so the checks prove that GetChain wrote every
    // output.
    GetChain(2, t, col, err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(t, land);
    EXPECT_EQ(col, kName);
    EXPECT_EQ(GetString(land), c.land);
    EXPECT_EQ(ChainIndex.RecNo, c.landRec);
    EXPECT_EQ(DF[land]->AccessMode, NummerZgr);
    EXPECT_EQ(DF[town]->CurrentRecord, townRec);  // restored at once
    EXPECT_EQ(StackDepth(), depth + pushed);     // the last table's PushFile
    // The caller owns the last table's saved state. PopFile restores Land's record and access mode
    // and brings the stack back to its starting depth.
    PopFile(land);
    EXPECT_EQ(DF[land]->CurrentRecord, landRec);
    EXPECT_EQ(DF[land]->AccessMode, IndexZgr);
    EXPECT_EQ(StackDepth(), depth);
  }
  // A link value that no record has reads an empty record.
  Goto(cust, 1);
  // No town has id 99, so the step finds record 0 and Town reads an empty record. Town is still
  // pushed and must be popped.
  SetInt(cust, kCity, 99);
  FNr t = 0;
  uint16_t col = 0;
  int16_t err = 0;
  GetChain(1, t, col, err);
  EXPECT_EQ(t, town);
  EXPECT_EQ(ChainIndex.RecNo, 0);
  EXPECT_EQ(GetString(town), "");
  PopFile(town);
}

TEST_F(FieldsTest, GetChainErrorsLeaveNothingSaved) {
  BuildAll();
  Goto(cust, 1);
  struct Case {
    const char* what;
    FNr step2;
  } cases[] = {{"no table", 0}, {"table without record id", rel}, {"closed table", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirektChain[0] = {cust, kCity};
    DirektChain[1] = {town, kCountry};
    // Three bad step tables: number 0, the relation table (no record id column), and table 7 (not
    // open). Each gives err 1 and t 0, and the stack stays at its depth.
    DirektChain[2] = {c.step2, 1};
    const size_t depth = StackDepth();
    FNr t = 9;
    uint16_t col = 0;
    int16_t err = 0;
    GetChain(2, t, col, err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(StackDepth(), depth);
  }
  // The town closed after the links were resolved.
  SchliesseDatei(town);
  DirektChain[1] = {town, kCountry};
  FNr t = 9;
  uint16_t col = 0;
  int16_t err = 0;
  GetChain(1, t, col, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(t, 0);
}

// A link step searches the linked table's index under a read lock with its
// key saved; when the file layer runs out of descriptors inside that search,
// the lock is given back and the save stack left as it was.
TEST_F(FieldsTest, GetChainReleasesItsLockWhenTheIndexSearchThrows) {
  BuildAll();
  Goto(cust, 1);
  DirektChain[0] = {cust, kCity};
  DirektChain[1] = {town, kCountry};
  DirektChain[2] = {land, kName};
  const size_t depth = StackDepth();
  const Index townKey = DF[town]->CurrentKey;
  FNr t = 0;
  uint16_t col = 0;
  int16_t err = 0;
  // Dropping the cached trees forces the index search to open a file. Closing every table
  // descriptor and holding FileHandles at 0 for the block then makes that open throw EFileHandles
  // partway through the chain.
  ReleaseTrees();      // the search has to read the index file
  GetFreeHandles(0);  // every table file gives up its descriptor
  {
    ScopedValue<int16_t> noneLeft(FileHandles, 0);
    EXPECT_THROW(GetChain(2, t, col, err), EFileHandles);
  }
  // After the throw, neither table is read-locked, no saved state is left on the stack, and Town's
  // key is as before.
  EXPECT_EQ(DF[town]->ReadLocks, 0);
  EXPECT_EQ(DF[land]->ReadLocks, 0);
  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(DF[town]->CurrentKey.RecNo, townKey.RecNo);

  GetChain(2, t, col, err);  // with descriptors again, the chain resolves
  EXPECT_EQ(err, 0);
  ASSERT_EQ(t, land);
  EXPECT_EQ(GetString(land), "Germany");
  PopFile(land);
  EXPECT_EQ(StackDepth(), depth);
}

TEST_F(FieldsTest, TestChainChecksEveryEntry) {
  BuildAll();
  DirektChain[0] = {cust, kCity};
  DirektChain[1] = {town, kCountry};
  // Entry 2 names column 9, which Land does not have. TestChain(1) checks only entries 0 and 1, so
  // it passes; TestChain(2) fails.
  DirektChain[2] = {land, 9};  // Land has 2 columns
  EXPECT_TRUE(TestChain(1));
  EXPECT_FALSE(TestChain(2));
  DirektChain[2] = {land, kName};
  EXPECT_TRUE(TestChain(2));
  EXPECT_FALSE(TestChain(kChainEntries));  // more steps than the chain holds
}

// ---------------------------------------------------------------------------
// Record-level routines.

TEST_F(FieldsTest, InRecMatchesStringColumns) {
  BuildAll();
  Goto(cust, 1);  // Anna
  struct Case {
    const char* pattern;
    bool match;
  } cases[] = {{"Anna", true}, {"an*", true}, {"?nna", true}, {"Bob", false}, {"*x*", false}};
  for (const Case& c : cases) EXPECT_EQ(InRec(cust, c.pattern), c.match) << c.pattern;
  // Table 0 never matches, even with the pattern "*".
  EXPECT_FALSE(InRec(0, "*"));
}

TEST_F(FieldsTest, CompareRecOverLength) {
  const uint8_t a[4] = {1, 2, 3, 4};
  const uint8_t b[4] = {1, 2, 3, 5};
  // Only the first len bytes are compared: a length of 0 or 3 sees equal bytes, and 4 reaches the
  // differing last byte.
  EXPECT_TRUE(CompareRec(a, b, 0));
  EXPECT_TRUE(CompareRec(a, b, 3));
  EXPECT_FALSE(CompareRec(a, b, 4));
}

TEST_F(FieldsTest, EmptyByAccessPath) {
  BuildAll();
  // Table 0 is reported as not empty.
  EXPECT_FALSE(Empty(0));
  EXPECT_FALSE(Empty(cust));
  TVdbRelation& r = *DF[cust];
  r.AccessMode = MarkZgr;
  // Under mark access the table is empty until a record is marked.
  EXPECT_TRUE(Empty(cust));
  ASSERT_EQ(markiere(cust, 2), 0);
  EXPECT_FALSE(Empty(cust));
  // By the ID index within bounds.
  r.AccessMode = IndexZgr;
  r.CurrentIndex = 1;
  StringToIndex(cust, 1, "Anna", 1, r.CurrentKey);
  const Index key = r.CurrentKey;
  r.RangeLow = std::make_unique<Index>();
  StringToIndex(cust, 1, "Zed", 0, *r.RangeLow);
  // No name sorts at or after "Zed", so nothing lies in range. With the low bound at "B", Bob and
  // Carl lie in range, and the check restores the current key afterwards.
  EXPECT_TRUE(Empty(cust));
  StringToIndex(cust, 1, "B", 0, *r.RangeLow);
  EXPECT_FALSE(Empty(cust));
  EXPECT_EQ(r.CurrentKey.RecNo, key.RecNo);
  EXPECT_EQ(r.CurrentKey.Key, key.Key);
  r.RangeLow.reset();
  // No records.
  SchliesseDatei(rel);
  Create("Empty", {LinkCol("Name: ", kColString, 20, 20)});
  OpenAs(rel, "Empty.dat");
  EXPECT_TRUE(Empty(rel));
}

TEST_F(FieldsTest, FnMaxAndCurrentSet) {
  BuildAll();
  FileNo = tag;
  TableSet set = 0;
  Include(set, static_cast<int8_t>(land));
  Include(set, static_cast<int8_t>(town));
  // Without an active multi-table read, FN_Max gives the primary table whatever set it is passed.
  EXPECT_EQ(FN_Max(set), tag);
  RelRec.Active = true;
  RelRec.Count = 2;
  RelRec.Positions[0] = {true, cust};
  RelRec.Positions[1] = {true, land};
  RelRec.Positions[2] = {true, town};
  // With RelRec active, the result comes from RelRec's positions rather than from FileNo.
  EXPECT_EQ(FN_Max(set), land);
  EXPECT_EQ(FN_Max(0), tag);

  EXPECT_EQ(GetCurrentRltnSet(), TableSet{0x3E});
  SchliesseDatei(land);
  // Closing Land takes it out of the current relation set.
  EXPECT_EQ(GetCurrentRltnSet(), TableSet{0x36});
}

}  // namespace
}  // namespace vdb
