// The table-file routines of the engine API, driven through the API.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::CursorTest;

// Builds a field description for the create callback. The record is zero-initialised first, so
// bytes strncpy does not write stay zero. Name is cut at 40 characters, and Specification and
// Expression at 255. Size, flags, extra text and expression default to 0 or empty.
TFieldSpec Spec(const std::string& name, uint16_t type, uint16_t size = 0, uint8_t flags = 0,
                const std::string& extra = "", const std::string& expression = "") {
  TFieldSpec s{};
  std::strncpy(s.Name, name.c_str(), 40);
  s.DataType = type;
  s.Size = size;
  s.ColumnFlags = flags;
  std::strncpy(s.Specification, extra.c_str(), 255);
  std::strncpy(s.Expression, expression.c_str(), 255);
  return s;
}

// Callback for VdbRltnCreate. data is the std::vector<TFieldSpec> passed as its user pointer, and
// fieldNo counts from 1, so field 1 is element 0. Nothing checks bounds here: fieldNo must stay
// within 1..size, which is the count passed beside the vector.
void FromVector(uint16_t fieldNo, TFieldSpec& spec, void* data) {
  spec = (*static_cast<std::vector<TFieldSpec>*>(data))[fieldNo - 1];
}

// Adds table-file helpers to the cursor fixture. Each table is made in the fixture's directory
// dir_, and path_ remembers the last file named.
class ApiTablesTest : public CursorTest {
 protected:
  // Sets path_ before creating, so a test can check the file afterwards even when creation is
  // refused. specs is taken by value so that &specs stays valid for the whole call that reads it
  // through FromVector.
  int16_t CreateTable(const std::string& name, std::vector<TFieldSpec> specs, uint16_t level = 3,
                      const char* password = "", int32_t key = 0) {
    path_ = dir_.File(name);
    return VdbRltnCreate(path_.c_str(), "", password, key, level,
                         static_cast<uint16_t>(specs.size()), FromVector, &specs, 0);
  }
  // Returns the engine's last error code and drops its text. The length 255 leaves the 256th byte
  // of buf for a terminator.
  int16_t LastError() {
    char buf[256];
    return VdbGetLastError(buf, 255);
  }
  // Creates and opens; the relation handle.
  int8_t Table(const std::string& name, std::vector<TFieldSpec> specs) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(CreateTable(name, std::move(specs)), 0) << LastErrorMsg;
    // Mode 0x10F is the opening with write rights, as AReadOnlyOpeningWritesNoMissingIndex sets it
    // against mode 0.
    const int16_t h = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
    EXPECT_GT(h, 0) << LastErrorMsg;
    // Handles fit in int8_t: SixtyThirdTableIsRefused shows they run from 1 to 62.
    return static_cast<int8_t>(h);
  }
  // Path of the table last named by CreateTable, overwritten on each call.
  std::string path_;
};

TEST_F(ApiTablesTest, ColumnLayoutFromSpecifications) {
  // S1 is a character column (1 byte); a nullable small integer takes 3
  // bytes; a nullable link column does not grow (its 4-byte record id).
  int8_t r = Table("Layout.dat", {Spec("S1", kColString, 1), Spec("N", kColSmallInt, 0, 8),
                                  Spec("L", kColLink, 0, 8, "Other"), Spec("F", kColFloat, 2)});
  TRltnInfoBlock info{};
  VdbRltnGetInfo(r, info);
  // 16 bytes in all. The float takes 8 bytes although its Size is 2; that 2 is kept and read back
  // as Size below.
  EXPECT_EQ(info.RecordSize, 1 + 3 + 4 + 8);
  EXPECT_EQ(info.VisibleColumns, 4);
  EXPECT_STREQ(info.FileName, "Layout.dat");
  // The directory comes back with a trailing slash.
  EXPECT_EQ(std::string(info.Path), dir_.Path() + "/");
  EXPECT_EQ(info.RecordCount, 0);
  EXPECT_EQ(info.MemoIntact, 1);
  // A cursor over relation r; its field numbers count from 1 in spec order.
  int8_t h = VdbTableCreate(r);
  ASSERT_GT(h, 0);
  TFieldSpec spec{};
  ASSERT_EQ(VdbTableGetFieldSpec(h, 1, spec), 0);
  EXPECT_STREQ(spec.Name, "S1");
  EXPECT_EQ(spec.DataType, kColString);  // a character column reads as a string
  EXPECT_EQ(spec.Size, 1);
  ASSERT_EQ(VdbTableGetFieldSpec(h, 4, spec), 0);
  EXPECT_EQ(spec.DataType, kColFloat);
  EXPECT_EQ(spec.Size, 2);
}

TEST_F(ApiTablesTest, EveryColumnTypeThroughTheCallback) {
  struct Column {
    TFieldSpec spec;
    uint16_t readType;  // as the TFieldSpec record gives it back
    uint16_t bytes;     // room in the record
  };
  // Expected sizes summed in order: 4+1+11+2+8+1+1+4+4+1+4+4+0+2+4+8 = 59. A 10-character string
  // takes 11 bytes, and a relation column takes none.
  const std::vector<Column> columns = {
      {Spec("Id", kColAutoInc, 1, 0, "S"), kColAutoInc, 4},
      {Spec("C", kColChar, 1), kColString, 1},
      {Spec("S", kColString, 10), kColString, 11},
      {Spec("I", kColSmallInt), kColSmallInt, 2},
      {Spec("F", kColFloat, 2), kColFloat, 8},
      {Spec("B", kColByte), kColByte, 1},
      {Spec("Yes", kColBoolean), kColBoolean, 1},
      {Spec("D", kColDate), kColDate, 4},
      {Spec("M", kColMemo), kColMemo, 4},
      {Spec("E", kColEnum, 0, 0, "red,green"), kColEnum, 1},
      {Spec("L", kColLink, 0, 0, "Other"), kColLink, 4},
      {Spec("Pic", kColBlob), kColBlob, 4},
      {Spec("R", kColRelation, 0, 0, "Other"), kColRelation, 0},
      {Spec("T", kColTime), kColTime, 2},
      {Spec("N", kColLongInt), kColLongInt, 4},
      {Spec("Stamp", kColDateTime), kColDateTime, 8},
  };
  std::vector<TFieldSpec> specs;
  uint16_t recordSize = 0;
  for (const Column& c : columns) {
    specs.push_back(c.spec);
    recordSize = static_cast<uint16_t>(recordSize + c.bytes);
  }
  const int8_t r = Table("All.dat", specs);
  ASSERT_GT(r, 0);
  TRltnInfoBlock info{};
  VdbRltnGetInfo(r, info);
  EXPECT_STREQ(info.FileName, "All.dat");
  EXPECT_EQ(info.RecordCount, 0);
  EXPECT_EQ(info.RecordSize, recordSize);
  EXPECT_EQ(info.VisibleColumns, columns.size());
  EXPECT_EQ(info.MemoIntact, 1);
  EXPECT_EQ(info.BlobIntact, 1);
  // Even an empty table has more total size than data size.
  EXPECT_GT(info.TotalSize, info.DataSize);  // the record-id indexes count too

  const int8_t h = VdbTableCreate(r);
  ASSERT_GT(h, 0);
  EXPECT_EQ(VdbTableGetNumFields(h), static_cast<int16_t>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    SCOPED_TRACE(c.spec.Name);
    const int16_t n = static_cast<int16_t>(i + 1);
    TFieldSpec got{};
    // Each column's read type must match readType; a char column comes back as kColString.
    ASSERT_EQ(VdbTableGetFieldSpec(h, n, got), 0);
    EXPECT_STREQ(got.Name, c.spec.Name);
    EXPECT_EQ(got.DataType, c.readType);
    // Looking a column up by name gives the same 1-based number as its position.
    EXPECT_EQ(VdbTableGetFieldNo(h, c.spec.Name), n);
  }
  TFieldSpec got{};
  ASSERT_EQ(VdbTableGetFieldSpec(h, 3, got), 0);
  EXPECT_EQ(got.Size, 10);
  ASSERT_EQ(VdbTableGetFieldSpec(h, 5, got), 0);
  EXPECT_EQ(got.Size, 2);
  // Field 10 is E with "red,green"; values count from 1, so green is 2.
  EXPECT_EQ(VdbTableGetEnumValue(h, 10, "green"), 2);
  // Returns 1 for this table, which has a record-id column (Id); RecordIdTable shows 0 for bad
  // handles.
  EXPECT_EQ(VdbRltnIsAdlRltn(r), 1);
}

// A nullable small integer grows from 2 to 3 bytes, but a nullable memo or blob stays at its
// 4-byte link, so the record is 8 bytes.
TEST_F(ApiTablesTest, NullableMemoKeepsItsLinkSize) {
  int8_t r = Table("Memo.dat", {Spec("Notes", kColMemo, 0, 8), Spec("Pic", kColBlob, 0, 8)});
  TRltnInfoBlock info{};
  VdbRltnGetInfo(r, info);
  // 4 bytes for the memo plus 4 for the blob.
  EXPECT_EQ(info.RecordSize, 4 + 4);
}

// Each case gives a structure, a level, the return of the creation and the engine error that
// follows. An engineError of 0 means the error code is not checked. Levels 2 and 4 refuse what
// level 3 accepts, and more than nine link columns are refused.
TEST_F(ApiTablesTest, StructureErrors) {
  struct Case {
    const char* what;
    std::vector<TFieldSpec> specs;
    uint16_t level;
    int16_t result;
    int16_t engineError;
  };
  std::vector<TFieldSpec> tenLinks, nineLinks;
  // Ten link columns, all naming table T; nineLinks keeps the first nine of them.
  for (int i = 1; i <= 10; ++i) tenLinks.push_back(Spec("L" + std::to_string(i), kColLink, 0, 0, "T"));
  nineLinks.assign(tenLinks.begin(), tenLinks.begin() + 9);
  const std::vector<Case> cases = {
      {"integer below level 3", {Spec("I", kColLongInt)}, 2, -14, -57},
      {"date-time below level 3", {Spec("D", kColDateTime)}, 2, -14, -57},
      {"long string below level 3", {Spec("S", kColString, 300)}, 2, -14, -57},
      {"long string at level 3", {Spec("S", kColString, 300)}, 3, 0, 0},
      {"type 14", {Spec("X", 14)}, 3, -14, -144},
      {"type 18", {Spec("X", 18)}, 3, -14, -144},
      {"enumeration without values", {Spec("E", kColEnum)}, 3, -14, -143},
      {"record id without definition", {Spec("Id", kColAutoInc)}, 3, -14, -145},
      {"relation column without target", {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                           Spec("Name", kColString, 10), Spec("R", kColRelation)},
       3, -14, -57},
      {"relation column without record id", {Spec("R", kColRelation, 0, 0, "Other")}, 3, -14, -57},
      // A name the automatic label cannot take: refused, not raised.
      {"relation table name with =", {Spec("S", kColString, 10), Spec("A", kColAutoInc, 1, 0, "S"),
                                      Spec("Tags", kColRelation, 0, 0, "k=w")},
       3, -14, -57},
      {"ten link columns", tenLinks, 3, -14, -73},
      {"nine link columns", nineLinks, 3, 0, 0},
      {"no columns", {}, 3, -14, -117},
      {"level 4", {Spec("S", kColString, 5)}, 4, -14, -117},
      {"record of more than 10000 bytes",
       {Spec("A", kColString, 5000), Spec("B", kColString, 5000)}, 3, -14, -117},
      {"record id with a bad definition",
       {Spec("Id", kColAutoInc, 1, 0, "NoSuchColumn"), Spec("Name", kColString, 10)}, 3, -18, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LastError();
    // A fresh file name per case, so a table made by an earlier successful case cannot collide
    // with a later creation.
    EXPECT_EQ(CreateTable("T" + std::to_string(++n) + ".dat", c.specs, c.level), c.result)
        << LastErrorMsg;
    if (c.engineError != 0) {
      EXPECT_EQ(LastError(), c.engineError);
    }
    // The table file exists exactly when the creation returned 0, so a refused structure leaves no
    // file behind.
    EXPECT_EQ(test::FileExists(path_), c.result == 0);
  }
}

// The names of the files in dir.
std::set<std::string> FilesIn(const std::string& dir) {
  // Holds names only, not full paths. Directories and symbolic links are listed as entries too,
  // and the set makes two listings compare without regard to order.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// A table with every kind of file a table can bring along: record-id
// indexes, a link column's index, memo and blob files and a relation table.
std::vector<TFieldSpec> CompanionSpecs() {
  // Id's definition names the Name column. A definition naming no column is refused, as the last
  // case of StructureErrors shows.
  return {Spec("Id", kColAutoInc, 1, 0, "Name"), Spec("Name", kColString, 10),
          Spec("Note", kColMemo), Spec("Pic", kColBlob), Spec("L", kColLink, 0, 0, "Other"),
          Spec("R", kColRelation, 0, 0, "Other")};
}

// The first part records every file a creation makes, in an empty directory. The second part
// checks that any of those names, already taken, stops the whole creation.
TEST_F(ApiTablesTest, CreationReplacesNothingOfAnotherTable) {
  // The files a creation makes, learnt from one in a directory of its own.
  const std::string scratch = dir_.File("scratch");
  ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
  std::vector<TFieldSpec> specs = CompanionSpecs();
  ASSERT_EQ(VdbRltnCreate((scratch + "/T.dat").c_str(), "", "", 0, 3,
                          static_cast<uint16_t>(specs.size()), FromVector, &specs, 0),
            0)
      << LastErrorMsg;
  const std::set<std::string> made = FilesIn(scratch);
  for (const char* ext : {"T.dat", "T.id", "T.inr", "T.mmo", "T.blb"})
    ASSERT_TRUE(made.count(ext)) << ext;
  // The five fixed names plus at least the link column's index and the relation table.
  ASSERT_GE(made.size(), 7u);  // a link index and the relation table too

  // Each of those names taken beforehand by a file, a symbolic link to a
  // file elsewhere, a dangling link or a directory: the creation is refused
  // with "Table file already exists", nothing is created and nothing at the
  // name or behind the link changes.
  const std::string victim = dir_.File("victim");
  int n = 0;
  // Each file name is tried with each of four kinds, so there are made.size() × 4 rounds.
  for (const std::string& name : made) {
    for (const char* kind : {"file", "link", "dangling link", "directory"}) {
      SCOPED_TRACE(name + " as " + kind);
      // A new directory per round, so each creation meets exactly one name already taken.
      const std::string dir = dir_.File("d" + std::to_string(++n));
      ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
      const std::string at = dir + "/" + name;
      const std::string k = kind;
      // The victim is rewritten each round, so "keep" is checked fresh even if an earlier round
      // had written through its link.
      test::WriteAll(victim, {'k', 'e', 'e', 'p'});
      if (k == "file") test::WriteAll(at, {'o', 'w', 'n'});
      if (k == "link") {
        ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0);
      } else if (k == "dangling link") {
        // A link to a path in the same directory that does not exist; the check below shows the
        // creation did not make a file through it.
        ASSERT_EQ(::symlink((dir + "/nothing").c_str(), at.c_str()), 0);
      } else if (k == "directory") {
        ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
      }
      // Listing before the attempt; the refusal must leave the directory exactly as it was.
      const std::set<std::string> before = FilesIn(dir);
      EXPECT_EQ(VdbRltnCreate((dir + "/T.dat").c_str(), "", "", 0, 3,
                              static_cast<uint16_t>(specs.size()), FromVector, &specs, 0),
                -14);
      char msg[256];
      // After a refusal the engine's last error is -72, and its text names the existing file.
      EXPECT_EQ(VdbGetLastError(msg, 255), -72);
      EXPECT_NE(std::string(msg).find("Table file already exists"), std::string::npos) << msg;
      EXPECT_EQ(FilesIn(dir), before);
      EXPECT_EQ(test::ReadAll(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
      if (k == "file") {
        EXPECT_EQ(test::ReadAll(at), (std::vector<uint8_t>{'o', 'w', 'n'}));
      } else if (k == "dangling link") {
        EXPECT_FALSE(test::FileExists(dir + "/nothing"));
      }
    }
  }
}

TEST_F(ApiTablesTest, FormulaAndRangeColumns) {
  // Twice is a formula column computed from Num. Pct is a small integer limited by the range text
  // "1, 100".
  int8_t r = Table("Calc.dat", {Spec("Num", kColSmallInt), Spec("Twice", kColFloat, 0, kFlagFormula, "",
                                                                  "Num + 7"),
                                Spec("Pct", kColSmallInt, 0, kFlagRange, "", "1, 100")});
  int8_t h = VdbTableCreate(r);
  TFieldSpec spec{};
  ASSERT_EQ(VdbTableGetFieldSpec(h, 2, spec), 0);
  EXPECT_STREQ(spec.Expression, "Num + 7");
  EXPECT_EQ(spec.ColumnFlags & kFlagFormula, kFlagFormula);
  ASSERT_EQ(VdbTableGetFieldSpec(h, 3, spec), 0);
  EXPECT_EQ(spec.ColumnFlags & kFlagRange, kFlagRange);
  // Only "100" is looked for, so the range may come back in another form than it was written.
  EXPECT_NE(std::string(spec.Expression).find("100"), std::string::npos) << spec.Expression;

  // An empty record of the cursor carries its computed formula values.
  auto& b = *static_cast<TBrowser*>(Browsers[h].get());
  // If InitRecord took the current buffer, Num would read 21. Reading 0, and Twice reading 0 + 7 =
  // 7, shows the empty record starts from zero with the formula applied.
  b.RecBuf[0] = 21;  // Num, to show that the empty record starts from zero
  // Filled with 0xEE so bytes InitRecord leaves alone would show in the values read.
  std::vector<uint8_t> rec(static_cast<size_t>(VdbTableGetRecordSize(h)), 0xEE);
  b.InitRecord(rec.data());
  double twice = -1;
  int32_t has = 0;
  ASSERT_EQ(VdbTableGetRecordField(h, rec.data(), 2, kKindDouble, &twice, sizeof twice, has), 0);
  EXPECT_EQ(twice, 7.0);
  int32_t num = -1;
  ASSERT_EQ(VdbTableGetRecordField(h, rec.data(), 1, kKindInteger, &num, sizeof num, has), 0);
  EXPECT_EQ(num, 0);

  struct Case {
    const char* range;
    int16_t error;
  };
  int n = 0;
  // An empty range or a single bound gives -70. Quoted texts as the range of a small integer give
  // -61.
  for (const Case& c : {Case{"", -70}, Case{"5", -70}, Case{"'a', 'b'", -61}}) {
    SCOPED_TRACE(c.range);
    LastError();
    EXPECT_EQ(CreateTable("R" + std::to_string(++n) + ".dat",
                          {Spec("Pct", kColSmallInt, 0, kFlagRange, "", c.range)}),
              -14);
    EXPECT_EQ(LastError(), c.error);
  }
}

TEST_F(ApiTablesTest, EnumerationValues) {
  std::string seventeen;
  // Builds "v1,v2,...,v17": a comma only between values.
  for (int i = 1; i <= 17; ++i) seventeen += (i > 1 ? "," : "") + std::string("v") + std::to_string(i);
  // A value with a blank or a trailing "^" is written in quotes; the list
  // goes on after it.
  int8_t r = Table("Enum.dat", {Spec("E", kColEnum, 0, 0, "a,,b"), Spec("F", kColEnum, 0, 0, seventeen),
                                Spec("G", kColEnum, 0, 0, "neu,'in Arbeit', \"fertig^\" ,''")});
  int8_t h = VdbTableCreate(r);
  struct Case {
    int16_t field;
    const char* text;
    int16_t value;
  };
  // In "a,,b" the empty middle value still takes position 2, so b is 3, and an unknown text gives
  // 0. In F, v15 is found as 15 but v16 is not found. In G the blank of 'in Arbeit' is read back
  // as an underscore.
  for (const Case& c : {Case{1, "a", 1}, Case{1, "b", 3}, Case{1, "c", 0}, Case{2, "v15", 15},
                        Case{2, "v16", 0}, Case{3, "neu", 1}, Case{3, "in_Arbeit", 2},
                        Case{3, "fertig", 3}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VdbTableGetEnumValue(h, c.field, c.text), c.value);
  }
  TFieldSpec spec{};
  ASSERT_EQ(VdbTableGetFieldSpec(h, 3, spec), 0);
  // The quotes and the "^" are dropped, and the empty fourth value '' leaves the trailing comma.
  EXPECT_STREQ(spec.Specification, "neu,in_Arbeit,fertig,");

  // A list that cannot be read is refused, never shortened.
  int n = 0;
  // The four lists have an unquoted blank, an unclosed quote, text after a closing quote, and a
  // semicolon as separator. Each is refused with -57, and no file is made.
  for (const char* list : {"neu in Arbeit", "neu,'in Arbeit", "'neu'x,alt", "neu;alt"}) {
    SCOPED_TRACE(list);
    LastError();
    EXPECT_EQ(CreateTable("Bad" + std::to_string(++n) + ".dat", {Spec("E", kColEnum, 0, 0, list)}),
              -14);
    EXPECT_EQ(LastError(), -57);
    EXPECT_FALSE(test::FileExists(path_));
  }
}

// Values written through the record layer and read back through a cursor:
// an enumeration written by its text is a value of its nullable column, and
// a date or time stamp of 0 is no value in whatever form it is read.
TEST_F(ApiTablesTest, FieldValuesReadThroughACursor) {
  // E is flagged kFlagByType; D and T are a date and a date-time without flags.
  const int8_t r = Table("Values.dat", {Spec("E", kColEnum, 0, kFlagByType, "rot,gruen"),
                                        Spec("D", kColDate, 0, 0), Spec("T", kColDateTime, 0, 0)});
  // The rows are written through the relation object itself, not a cursor; the cursor only reads
  // them back.
  TVdbRelation& rel = *DF[r];
  NewDat(static_cast<FNr>(r));
  // Record 1 starts from zeros and gets the three texts; record 2 stays all zeros.
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  ASSERT_TRUE(rel.SetRecordField(nullptr, 1, kKindText, "gruen", false));
  ASSERT_TRUE(rel.SetRecordField(nullptr, 2, kKindText, "15.03.2024", false));
  ASSERT_TRUE(rel.SetRecordField(nullptr, 3, kKindText, "15.03.2024 12:00", false));
  ASSERT_EQ(AppendRec(static_cast<FNr>(r), true, -1), 0) << LastErrorMsg;
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  ASSERT_EQ(AppendRec(static_cast<FNr>(r), true, -1), 0) << LastErrorMsg;

  const int8_t h = VdbTableCreate(r);
  ASSERT_EQ(VdbTableFirst(h), 1);
  char text[64];
  ASSERT_EQ(VdbTableGetStr(h, "E", text, 63), 0);
  EXPECT_STREQ(text, "gruen");
  int32_t number = 0, has = -1;
  ASSERT_EQ(VdbTableGetRecordField(h, nullptr, 1, kKindInteger, &number, sizeof number, has), 0);
  // "gruen" is the second value of "rot,gruen", so it reads as 2.
  EXPECT_EQ(number, 2);
  EXPECT_EQ(has, 1);

  struct Case {
    int32_t field;
    int32_t kind;
  };
  // The date and the date-time read in several kinds; no integer kind is asked of the date-time.
  const Case cases[] = {{2, kKindNative},  {2, kKindInteger}, {2, kKindDouble},
                        {2, kKindText},    {2, kKindShortString}, {3, kKindNative},
                        {3, kKindDouble},  {3, kKindText},    {3, kKindShortString}};
  for (int32_t recNo : {1, 2}) {
    ASSERT_EQ(VdbTableSetRecNo(h, recNo), recNo);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "record " << recNo << ", field " << c.field << ", kind "
                                      << c.kind);
      uint8_t value[64] = {};
      has = -1;
      ASSERT_EQ(VdbTableGetRecordField(h, nullptr, c.field, c.kind, value, sizeof value, has), 0);
      // Record 1 has a value in every kind asked. Record 2's zero date and zero time stamp read as
      // no value in every kind.
      EXPECT_EQ(has, recNo == 1 ? 1 : 0);
    }
  }
}

// An enumeration written by its text through a cursor takes the number the
// text has in its own column's list, whichever column it is.
TEST_F(ApiTablesTest, EnumerationTextsWrittenThroughACursor) {
  // Both enumerations hold "z" only in C, so a text can be placed by the wrong column's list only
  // if the lists are mixed up.
  const int8_t r = Table("EnumWrite.dat", {Spec("A", kColEnum, 0, 0, "a,b"),
                                           Spec("N", kColLongInt, 0, 0),
                                           Spec("C", kColEnum, 0, 0, "x,y,z")});
  const int8_t h = VdbTableCreate(r);
  struct Case {
    int32_t field;
    const char* text;
    int32_t number;
  };
  // Each case appends one row; "z" in A, whose list is "a,b", gives 0 rather than C's 3.
  for (const Case& c : {Case{1, "b", 2}, Case{3, "z", 3}, Case{3, "y", 2}, Case{1, "z", 0}}) {
    SCOPED_TRACE(c.text);
    // Order needed: Append starts a new record, GetRecord copies it out, SetRecordField changes
    // the copy, SetRecord puts it back and AppendConfirm stores it.
    ASSERT_EQ(VdbTableAppend(h), 0);
    std::vector<uint8_t> rec(static_cast<size_t>(VdbTableGetRecordSize(h)));
    ASSERT_EQ(VdbTableGetRecord(h, rec.data(), static_cast<int32_t>(rec.size())), 0);
    ASSERT_EQ(VdbTableSetRecordField(h, rec.data(), c.field, kKindText, c.text, false), 0);
    ASSERT_EQ(VdbTableSetRecord(h, rec.data(), static_cast<int32_t>(rec.size())), 0);
    ASSERT_EQ(VdbTableAppendConfirm(h), 0) << LastErrorMsg;
    int32_t number = -1, has = -1;
    // A null record reads the cursor's current row, the one just confirmed.
    ASSERT_EQ(VdbTableGetRecordField(h, nullptr, c.field, kKindInteger, &number, sizeof number, has),
              0);
    EXPECT_EQ(number, c.number);
  }
}

TEST_F(ApiTablesTest, RecordIdTable) {
  // Id's definition names two columns, Name and City, with City descending; flag 8 is read back
  // below as kFlagByType.
  int8_t r = Table("Ids.dat", {Spec("Id", kColAutoInc, 1, 8, "Name, -City"),
                               Spec("Name", kColString, 10), Spec("City", kColString, 10)});
  EXPECT_EQ(VdbRltnIsAdlRltn(r), 1);
  // Handle 0 and a handle not open both give 0.
  EXPECT_EQ(VdbRltnIsAdlRltn(0), 0);
  EXPECT_EQ(VdbRltnIsAdlRltn(static_cast<int8_t>(r + 1)), 0);

  // The record-id column describes its indication as the index routines do.
  char names[256], desc[256];
  ASSERT_EQ(VdbRltnGetIndexNames(r, names, 255), 0);
  // The text after the first comma of the index-name list, so the list must hold at least two
  // names.
  const std::string second = std::string(names).substr(std::string(names).find(',') + 1);
  ASSERT_EQ(VdbRltnGetIndexDesc(r, second.c_str(), desc, 255, false), 1) << names;
  const int8_t h = VdbTableCreate(r);
  TFieldSpec spec{};
  ASSERT_EQ(VdbTableGetFieldSpec(h, 1, spec), 0);
  // The Specification of the Id column equals what the index routine describes, and both read
  // "Name, -City".
  EXPECT_STREQ(spec.Specification, desc);
  EXPECT_STREQ(spec.Specification, "Name, -City");
  EXPECT_EQ(spec.ColumnFlags & kFlagByType, kFlagByType);  // unique
}

// A table copied without its index files, opened read-only: the opening
// writes nothing (no index file is made, none is written), the record-id
// column's spec has an empty indication, the records read in record order;
// an opening with write rights makes the indexes anew.
TEST_F(ApiTablesTest, AReadOnlyOpeningWritesNoMissingIndex) {
  namespace fs = std::filesystem;
  int8_t r = Table("Ids.dat", {Spec("Id", kColAutoInc, 1, 8, "Name, -City"),
                               Spec("Name", kColString, 10), Spec("City", kColString, 10)});
  // Three rows, so the read-only opening has records to walk.
  const int8_t w = VdbTableCreate(r);
  for (const char* name : {"Ann", "Bo", "Cy"}) {
    ASSERT_EQ(VdbTableAppend(w), 0);
    ASSERT_EQ(VdbTableSetStr(w, "Name", name), 0);
    ASSERT_EQ(VdbTableAppendConfirm(w), 0) << LastErrorMsg;
  }
  // Closed before the other files are removed.
  ASSERT_EQ(VdbRltnClose(r), 0);
  // Only the data file is copied.
  for (const auto& e : fs::directory_iterator(dir_.Path()))
    if (e.path().filename() != "Ids.dat") fs::remove(e.path());
  // Each file's name and size, to show the read-only opening neither adds nor grows a file.
  auto listing = [&] {
    std::string all;
    for (const auto& e : fs::directory_iterator(dir_.Path()))
      all += e.path().filename().string() + ":" + std::to_string(fs::file_size(e.path())) + " ";
    return all;
  };
  const std::string before = listing();
  // A location no other station shares (a read-only opening of a shared
  // one must log in through its control file).
  TVdbNetParams net, local;
  VdbGetDefaultNetParams(net);
  local = net;
  // Clearing SharedDirs makes the location unshared for this opening. The old settings are
  // restored at the end of the test.
  std::strcpy(local.SharedDirs, "");
  VdbSetNetParams(local);
  // Mode 0 opens read-only.
  const int16_t ro = VdbRltnOpen(path_.c_str(), "", 0, 0);
  ASSERT_GT(ro, 0) << LastErrorMsg;
  int8_t h = VdbTableCreate(static_cast<int8_t>(ro));
  ASSERT_GT(h, 0);
  TFieldSpec spec{};
  ASSERT_EQ(VdbTableGetFieldSpec(h, 1, spec), 0) << LastErrorMsg;
  EXPECT_STREQ(spec.Name, "Id");
  // With no index files and none made, the record-id column shows an empty indication.
  EXPECT_STREQ(spec.Specification, "");
  int rows = 0;
  // Moves forward until a call returns a negative value; three rows read in record order.
  for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) ++rows;
  EXPECT_EQ(rows, 3);
  ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(ro)), 0);
  // The read-only opening and its close changed no file in the directory.
  EXPECT_EQ(listing(), before);

  const int16_t rw = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
  ASSERT_GT(rw, 0) << LastErrorMsg;
  h = VdbTableCreate(static_cast<int8_t>(rw));
  ASSERT_EQ(VdbTableGetFieldSpec(h, 1, spec), 0) << LastErrorMsg;
  // Opening with write rights rebuilt the indexes, so the indication is back.
  EXPECT_STREQ(spec.Specification, "Name, -City");
  EXPECT_EQ(spec.ColumnFlags & kFlagByType, kFlagByType);
  // All tables are closed before the original network settings are put back.
  VdbRltnCloseAll();
  VdbSetNetParams(net);
}

TEST_F(ApiTablesTest, OpeningErrorsAndSlotReuse) {
  ASSERT_EQ(CreateTable("ADDRESS.DAT", {Spec("Name", kColString, 10)}), 0);
  const std::string address = path_;
  ASSERT_EQ(CreateTable("Secret.dat", {Spec("Name", kColString, 10)}, 3, "pw", 4711), 0);
  const std::string secret = path_;

  // A missing file gives -1 and a wrong password gives -12.
  EXPECT_EQ(VdbRltnOpen(dir_.File("Missing.dat").c_str(), "", 0, 0x10F), -1);
  EXPECT_EQ(VdbRltnOpen(secret.c_str(), "wrong", 4711, 0x10F), -12);
  const int16_t s = VdbRltnOpen(secret.c_str(), "pw", 4711, 0x10F);
  // Handles are given in opening order, starting from 1, since no table was open before.
  EXPECT_EQ(s, 1);
  const int16_t a = VdbRltnOpen(address.c_str(), "", 0, 0x10F);
  EXPECT_EQ(a, 2);
  // A second opening of the same file is refused with -45.
  EXPECT_EQ(VdbRltnOpen(address.c_str(), "", 0, 0x10F), -45);
  EXPECT_EQ(VdbGetNumRelations(), 2);
  EXPECT_EQ(VdbGetRltnHdl(address.c_str()), 2);
  // The bare name without extension finds the table too; an unknown name gives 0.
  EXPECT_EQ(VdbGetRltnHdl("ADDRESS"), 2);
  EXPECT_EQ(VdbGetRltnHdl("Nothing.dat"), 0);

  char buf[64];
  // false gives the name without its extension, and true gives it with the extension.
  ASSERT_EQ(VdbRltnGetName(2, buf, 63, false), 0);
  EXPECT_STREQ(buf, "ADDRESS");
  ASSERT_EQ(VdbRltnGetName(2, buf, 63, true), 0);
  EXPECT_STREQ(buf, "ADDRESS.DAT");
  std::strcpy(buf, "untouched");
  // A handle with no table gives -17 and leaves the buffer as it was.
  EXPECT_EQ(VdbRltnGetName(3, buf, 63, true), -17);
  EXPECT_STREQ(buf, "untouched");
  ASSERT_EQ(VdbRltnGetDir(2, buf, 63), 0);
  EXPECT_EQ(std::string(buf), dir_.Path() + "/");

  EXPECT_EQ(VdbRltnClose(1), 0);
  EXPECT_EQ(VdbRltnClose(1), -17);
  // After handle 1 is closed, the next opening takes 1 again, not 3.
  EXPECT_EQ(VdbRltnOpen(secret.c_str(), "pw", 4711, 0x10F), 1);  // the lowest free number
}

// The table open again under another name of its file is refused as
// already open, as under its own name: a second descriptor of the one table
// would wait for ever for the locks its process holds through the first
// (an edit through it while a bulk call runs on the first).
TEST_F(ApiTablesTest, ATableOpenUnderAnotherNameIsAlreadyOpen) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_.Path() + "/data/sub");
  path_ = dir_.Path() + "/data/T.dat";
  std::vector<TFieldSpec> specs = {Spec("Name", kColString, 10), Spec("Num", kColSmallInt)};
  ASSERT_EQ(VdbRltnCreate(path_.c_str(), "", "", 0, 3, 2, FromVector, &specs, 0), 0);
  // link/ points at data/, so link/T.dat names the same file as path_.
  fs::create_directory_symlink(dir_.Path() + "/data", dir_.Path() + "/link");
  // Four other spellings of one file: through ".", through the link, through "sub/..", and through
  // both the link and "sub/..".
  const std::string others[] = {
      dir_.Path() + "/data/./T.dat",
      dir_.Path() + "/link/T.dat",
      dir_.Path() + "/data/sub/../T.dat",
      dir_.Path() + "/link/sub/../T.dat",
  };
  const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0);
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    EXPECT_EQ(VdbRltnOpen(other.c_str(), "", 0, 0x10F), VDB_RELATION_ALREADY_OPEN);
    // The last error after each refusal is -35.
    EXPECT_EQ(LastError(), -35);
  }
  const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(VdbTableAppend(h), 0);
    ASSERT_EQ(VdbTableSetStr(h, "Num", std::to_string(i).c_str()), 0);
    ASSERT_EQ(VdbTableAppendConfirm(h), 0);
  }
  // Inside a bulk call on the first descriptor, through the link.
  static std::string linked;
  static int16_t openedInside;
  linked = others[1];
  openedInside = 0;
  ASSERT_EQ(VdbSetPrimaryTable(h), 0);
  // Replaces Num in all five rows, returning 5. The callback tries the linked name once, guarded
  // by openedInside, and returns 0 each time.
  EXPECT_EQ(VdbTableReplace(h, "", "Num := Num + 10",
                            [](int32_t, int32_t) -> int16_t {
                              if (openedInside == 0)
                                openedInside = VdbRltnOpen(linked.c_str(), "", 0, 0x10F);
                              return 0;
                            },
                            false),
            5);
  // Even inside the bulk call the linked name is refused as already open.
  EXPECT_EQ(openedInside, VDB_RELATION_ALREADY_OPEN);
  // Closed, the table opens under any of its names.
  ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(r)), 0);
  const int16_t again = VdbRltnOpen(others[1].c_str(), "", 0, 0x10F);
  EXPECT_GT(again, 0);
  // The table now open through the link is found under its own path as well.
  EXPECT_EQ(VdbRltnOpen(path_.c_str(), "", 0, 0x10F), VDB_RELATION_ALREADY_OPEN);
}

TEST_F(ApiTablesTest, LongPasswordsAreCutToTen) {
  // A 13-character password. Opening with one that differs only after the tenth character
  // succeeds, so only the first ten count.
  ASSERT_EQ(CreateTable("Pw.dat", {Spec("Name", kColString, 10)}, 3, "0123456789abc", 0), 0);
  EXPECT_GT(VdbRltnOpen(path_.c_str(), "0123456789xyz", 0, 0x10F), 0);
}

TEST_F(ApiTablesTest, SixtyThirdTableIsRefused) {
  ASSERT_EQ(CreateTable("Many.dat", {Spec("Name", kColString, 10)}), 0);
  const std::string source = path_;
  const std::vector<uint8_t> bytes = test::ReadAll(source);
  // 62 byte-for-byte copies of Many.dat, each opened under its own name as handles 1 to 62.
  // Many.dat itself was created but never opened.
  for (int i = 1; i <= 62; ++i) {
    const std::string p = dir_.File("M" + std::to_string(i) + ".dat");
    test::WriteAll(p, bytes);
    ASSERT_EQ(VdbRltnOpen(p.c_str(), "", 0, 0x10F), i) << LastErrorMsg;
  }
  // A 63rd opening returns -2, with -94 as the last error.
  EXPECT_EQ(VdbRltnOpen(source.c_str(), "", 0, 0x10F), -2);
  EXPECT_EQ(LastError(), -94);
  EXPECT_EQ(VdbRltnClose(7), 0);
  // Closing handle 7 frees exactly that number for the next opening.
  EXPECT_EQ(VdbRltnOpen(source.c_str(), "", 0, 0x10F), 7);
}

TEST_F(ApiTablesTest, BadRelationHandles) {
  TRltnInfoBlock info{};
  // A marker value that shows VdbRltnGetInfo leaves the block untouched for a bad handle.
  info.RecordCount = 1234;
  // 0, a negative number, and 1, which no table holds in this test, all give -17 from every
  // routine.
  for (int8_t bad : {int8_t{0}, int8_t{1}, int8_t{-5}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(VdbRltnClose(bad), -17);
    EXPECT_EQ(VdbRltnGetCountTables(bad), -17);
    EXPECT_EQ(VdbRltnGetLinkIndex(bad), -17);
    EXPECT_EQ(VdbRltnRecordCount(bad), -17);
    EXPECT_EQ(VdbTableCreate(bad), -17);
    VdbRltnGetInfo(bad, info);
    EXPECT_EQ(info.RecordCount, 1234);
  }
}

}  // namespace
}  // namespace vdb
