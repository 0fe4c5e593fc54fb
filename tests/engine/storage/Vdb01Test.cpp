#include "engine/storage/Vdb01.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/DatHeader.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

using test::FileExists;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

TColumnDefinition Col(const std::string& name, uint8_t type, uint16_t size, uint16_t width,
                      uint8_t flags = 0) {
  TColumnDefinition c;
  c.Name = name;
  c.DataType = type;
  c.Size = size;
  c.Width = width;
  c.ColumnFlags = flags;
  return c;
}

// Name (string of 20), Num (small integer): 23 bytes a record.
std::vector<TColumnDefinition> TwoColumns() {
  return {Col("Name: ", kColString, 20, 20), Col("Num: ", kColSmallInt, 1, 6)};
}
// Id (record id), Name, Num.
std::vector<TColumnDefinition> IdColumns() {
  return {Col("Id: ", kColAutoInc, 3, 5), Col("Name: ", kColString, 20, 20),
          Col("Num: ", kColSmallInt, 1, 6)};
}

int32_t Le32(const std::vector<uint8_t>& b, size_t pos) {
  return static_cast<int32_t>(b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) |
                              (static_cast<uint32_t>(b[pos + 3]) << 24));
}
void PutLe32(std::vector<uint8_t>& b, size_t pos, int32_t v) {
  for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

IndexDefinition Def1(int16_t col, uint16_t len, uint8_t type) {
  IndexDefinition d{};
  SetPart(d.data(), 1, col, len, type);
  return d;
}

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartNetWare();
    StartVdb00();
    StartVdb01();
    StartVdb06();
    LastErrorCode = 0;
    TheLanguageDriver = "*";
    savedLokalPfad_ = LokalPfad;
    LokalPfad = dir_.Path() + "/";
  }
  void TearDown() override {
    for (FNr t = kMaxTables; t >= 1; --t)
      if (DF[t] != nullptr) SchliesseDatei(t);
    FilesOffen = 0;
    FileNo = 0;
    TheLanguageDriver = "*";
    HeaderOnlyOpen = 0;
    DoRestructure = false;
    DoRead = true;
    LegalFiles = 0;
    ClrRelLabels();
    ClearLowFileFaults();
    StartNetWare();
    SetDirtyBrowsers = [](int8_t, int16_t) {};
    ReplaceMarks = [](int8_t, int32_t, int32_t) {};
    LokalPfad = savedLokalPfad_;
  }

  // Creates name.dat; the path.
  std::string Create(const std::string& name, int16_t level, std::vector<TColumnDefinition> cols,
                     const std::string& password = "", int32_t key = 0,
                     const std::string& driver = "") {
    TVdbRelation d;
    d.Level = level;
    d.LangDriver = driver;
    d.Columns = cols;
    d.ColumnCount = static_cast<uint16_t>(cols.size());
    d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(cols));
    d.LastAutoInc = 1;
    if (!cols.empty() && cols[0].DataType == kColAutoInc) {
      // Records are identified by their name.
      SetPart(d.AutoIncIndication.data(), 1, 2, 21, kColString);
    }
    std::string scrambled = password;
    ScramblePassWord(scrambled);
    const std::string path = dir_.File(name + ".dat");
    NeueDatei(d, path, scrambled, key, 0, rfmAll);
    return path;
  }

  FNr FreeSlot() {
    FNr t = 1;
    while (DF[t] != nullptr) ++t;
    return t;
  }

  FNr Open(const std::string& path, const std::string& password = "", int32_t key = 0,
           uint16_t mode = 0x10F) {
    FNr t = FreeSlot();
    EXPECT_EQ(OeffneDatei(static_cast<int8_t>(t), mode, path, password, key, false), 0)
        << LastErrorMsg;
    return t;
  }

  // Fills the record buffer: name and number (columns counted from `first`).
  void SetRow(FNr t, const std::string& name, int16_t num, uint16_t first = 1) {
    TVdbRelation& rel = *DF[t];
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    uint8_t temp[kValueBufferSize] = {};
    temp[0] = static_cast<uint8_t>(name.size());
    std::memcpy(temp + 1, name.data(), name.size());
    CopyTempRec(first, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
    uint8_t n[kValueBufferSize] = {};
    n[0] = static_cast<uint8_t>(num);
    n[1] = static_cast<uint8_t>(static_cast<uint16_t>(num) >> 8);
    CopyTempRec(static_cast<uint16_t>(first + 1), rel.RecordBuffer, n, false, rel.Columns,
                rel.Level);
  }
  std::string NameOf(FNr t, uint16_t col = 1) {
    TVdbRelation& rel = *DF[t];
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(col, rel.RecordBuffer, temp, isNull, rel.Columns, rel.Level);
    return std::string(reinterpret_cast<char*>(temp + 1), temp[0]);
  }
  std::string NameAt(FNr t, int32_t n, uint16_t col = 1) {
    EXPECT_EQ(ReadRec(t, n), 0);
    return NameOf(t, col);
  }

  void Append(FNr t, const std::string& name, int16_t num, uint16_t first = 1) {
    if (DF[t]->HasAutoInc) {
      std::memset(DF[t]->RecordBuffer, 0, DF[t]->RecordSize);
    }
    SetRow(t, name, num, first);
    if (DF[t]->HasAutoInc) SetAutoNum(t);
    ASSERT_EQ(AppendRec(t, true, 0), 0) << LastErrorMsg;
  }

  uint8_t AddIndex(FNr t, const std::string& name, const IndexDefinition& def, bool unique) {
    TVdbRelation& rel = *DF[t];
    uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
    int16_t err = 0;
    NewInd(rel, n, name, ".ind", err);
    EXPECT_EQ(err, 0);
    std::memcpy(rel.Indexes[n]->Def(), def.data(), def.size());
    rel.Indexes[n]->Unique = unique;
    rel.LastIndex = n;
    ErzeugeIndexFile(t, n, false, ProgressDefault, 0, 0);
    EXPECT_EQ(TreeError, 0);
    WriteIndNames(t);
    return n;
  }

  // Record names in the order of index i.
  std::vector<std::string> InIndexOrder(FNr t, uint8_t i) {
    std::vector<std::string> out;
    std::vector<uint8_t> buf(DF[t]->RecordSize);
    erster_Index(t, i);
    while (IndexResult == 0) {
      Index k;
      ReadDirect(t, DF[t]->CurrentKey.RecNo, buf.data(), 0, 0, k);
      uint8_t temp[kValueBufferSize] = {};
      bool isNull = false;
      CopyRecTemp(DF[t]->HasAutoInc ? 2 : 1, buf.data(), temp, isNull, DF[t]->Columns,
                  DF[t]->Level);
      out.emplace_back(reinterpret_cast<char*>(temp + 1), temp[0]);
      naechster_Index(t, i);
    }
    return out;
  }

  TempDir dir_;
  std::string savedLokalPfad_;
};

// ---------------------------------------------------------------------------
// Creating, opening and closing.

TEST_F(RecordTest, CreateWritesHeaderOfEachLevelAndOpens) {
  struct Case {
    int16_t level;
    bool autoInc;
    uint32_t headerSize;
  } cases[] = {{3, false, 814}, {2, false, 794}, {1, false, 178},
               {3, true, 814 + 54 + 54}, {2, true, 794 + 46 + 54}, {1, true, 178 + 46 + 54}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.autoInc ? " with id" : ""));
    const std::string name = "t" + std::to_string(c.level) + (c.autoInc ? "a" : "");
    auto cols = TwoColumns();
    if (c.autoInc) cols.insert(cols.begin(), Col("Id: ", kColAutoInc, 3, 5));
    const std::string path = Create(name, c.level, cols);
    EXPECT_EQ(LastErrorCode, 0) << LastErrorMsg;
    std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), c.headerSize);
    if (c.autoInc) { EXPECT_EQ(Le32(bytes, bytes.size() - 4), 1); }  // the counter comes last
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(FileExists(dir_.File(name + ".inr")), c.autoInc);
    EXPECT_EQ(FileExists(dir_.File(name + ".id")), c.autoInc);

    FNr t = Open(path);
    ASSERT_NE(DF[t], nullptr);
    EXPECT_EQ(DF[t]->Level, c.level);
    EXPECT_EQ(DF[t]->HeaderSize, c.headerSize);
    EXPECT_EQ(DF[t]->RecordCount, 0);
    EXPECT_EQ(DF[t]->HasAutoInc, c.autoInc);
    EXPECT_EQ(FilesOffen, t);
    EXPECT_TRUE(DoUpdate);
    Append(t, "abc", 7, c.autoInc ? 2 : 1);
    EXPECT_EQ(test::VerifyTable(t), "");
    SchliesseDatei(t);
    EXPECT_EQ(DF[t], nullptr);
    // The record survives closing and opening again.
    t = Open(path);
    EXPECT_EQ(DF[t]->RecordCount, 1);
    EXPECT_EQ(NameAt(t, 1, c.autoInc ? 2 : 1), "abc");
    if (c.autoInc) { EXPECT_EQ(AutoNr(t), 1); }
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

TEST_F(RecordTest, OpenFailuresLeaveTheSlotEmpty) {
  const std::string path = Create("t", 3, TwoColumns(), "SECRET");
  // A copy whose record size is 0.
  std::vector<uint8_t> bytes = ReadAll(path);
  bytes[14] = 0;
  bytes[15] = 0;
  WriteAll(dir_.File("damaged.dat"), bytes);
  FNr held = Open(path, "SECRET");
  std::string upper = path;
  ToUpperL(upper);

  struct Case {
    const char* what;
    int8_t slot;
    std::string path, password;
    int16_t error;
  } cases[] = {
      {"table number 63", 63, path, "SECRET", 94},
      {"same path, other letter case", 5, upper, "SECRET", 35},
      {"missing file", 5, dir_.File("none.dat"), "", 37},
      {"damaged structure", 5, dir_.File("damaged.dat"), "SECRET", 117},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LastErrorCode = 0;
    const int16_t open = OpenFiles;
    DoUpdate = false;
    EXPECT_EQ(OeffneDatei(c.slot, 0x10F, c.path, c.password, 0, false), c.error);
    EXPECT_EQ(LastErrorCode, -c.error);
    if (c.slot <= kMaxTables) { EXPECT_EQ(DF[c.slot], nullptr); }
    EXPECT_EQ(OpenFiles, open);
    // Past the memory test every return leaves the change check on.
    if (c.error == 37 || c.error == 117) { EXPECT_TRUE(DoUpdate); }
  }
  SchliesseDatei(held);
  for (const char* pw : {"", "secret", "SECRET2"}) {
    SCOPED_TRACE(pw);
    EXPECT_EQ(OeffneDatei(2, 0x10F, path, pw, 0, false), 38);
    EXPECT_EQ(DF[2], nullptr);
  }
  EXPECT_EQ(OeffneDatei(2, 0x10F, path, "SECRET", 0, false), 0);
}

TEST_F(RecordTest, HeaderCountLargerThanTheFileIsCorrected) {
  const std::string path = Create("t", 2, TwoColumns());
  FNr t = Open(path);
  for (int i = 0; i < 3; ++i) Append(t, "r" + std::to_string(i), static_cast<int16_t>(i));
  SchliesseDatei(t);
  const size_t countPos = DatRecordCountPos(2);
  struct Case {
    int32_t stored, expected;
  } cases[] = {{10, 3}, {2, 2}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::vector<uint8_t> bytes = ReadAll(path);
    PutLe32(bytes, countPos, c.stored);
    WriteAll(path, bytes);
    t = Open(path);
    EXPECT_EQ(DF[t]->RecordCount, c.expected);
    SchliesseDatei(t);
    EXPECT_EQ(Le32(ReadAll(path), countPos), c.expected);
  }
}

TEST_F(RecordTest, WrongKeyFailsOnlyWhenTheFirstRecordLooksWrong) {
  const int32_t key = 4711;
  const std::string path = Create("c", 3, TwoColumns(), "", key);
  const std::string emptyCopy = dir_.File("e.dat");
  WriteAll(emptyCopy, ReadAll(path));
  FNr t = Open(path, "", key);
  Append(t, "hello", 1);
  const uint32_t hs = DF[t]->HeaderSize, rs = DF[t]->RecordSize;
  SchliesseDatei(t);
  // A key under which record 1's length byte comes out above 20.
  std::vector<uint8_t> bytes = ReadAll(path);
  int32_t wrong = 0;
  for (int32_t k = 1; k < 100 && wrong == 0; ++k) {
    if (k == key) continue;
    std::vector<uint8_t> rec(bytes.begin() + hs, bytes.begin() + hs + rs);
    Decrypt(rec.data(), static_cast<uint16_t>(rs), k);
    if (rec[0] > 20) wrong = k;
  }
  ASSERT_NE(wrong, 0);
  EXPECT_EQ(OeffneDatei(1, 0x10F, path, "", wrong, false), 38);
  // An empty table cannot tell a wrong key.
  EXPECT_EQ(OeffneDatei(1, 0x10F, emptyCopy, "", wrong, false), 0);
  SchliesseDatei(1);
  t = Open(path, "", key);
  EXPECT_EQ(NameAt(t, 1), "hello");
  // Stored ciphered.
  EXPECT_EQ(std::string(bytes.begin() + hs + 1, bytes.begin() + hs + 6).find("hello"),
            std::string::npos);
}

TEST_F(RecordTest, LanguageDriverRules) {
  const std::string named = Create("named", 3, TwoColumns(), "", 0, "ABC");
  const std::string plain3 = Create("plain3", 3, TwoColumns());
  const std::string plain2 = Create("plain2", 2, TwoColumns());
  EXPECT_EQ(OeffneDatei(1, 0x10F, named, "", 0, false), 138);
  EXPECT_EQ(TheLanguageDriver, "*");
  FNr a = Open(plain2);
  EXPECT_EQ(TheLanguageDriver, "");
  EXPECT_EQ(OeffneDatei(5, 0x10F, named, "", 0, false), 147);
  FNr b = Open(plain3);
  EXPECT_NE(DF[b], nullptr);
  SchliesseDatei(a);
}

TEST_F(RecordTest, DeleteTableRemovesEveryFile) {
  auto cols = IdColumns();
  cols.push_back(Col("Note: ", kColMemo, 3, 10));
  cols.push_back(Col("Pic: ", kColBlob, 3, 10));
  const std::string path = Create("d", 3, cols);
  FNr t = Open(path);
  AddIndex(t, "byname", Def1(3, 2, kColSmallInt), false);
  SchliesseDatei(t);
  FilesOffen = 0;
  for (const char* f : {"d.dat", "d.inr", "d.id", "byname.ind", "d.mmo", "d.blb"})
    EXPECT_TRUE(FileExists(dir_.File(f))) << f;
  int16_t err = -1;
  EXPECT_TRUE(LoescheDatei(path, "", 0, rfmAll, {}, err));
  EXPECT_EQ(err, 0);
  for (const char* f : {"d.dat", "d.inr", "d.id", "byname.ind", "d.mmo", "d.blb"})
    EXPECT_FALSE(FileExists(dir_.File(f))) << f;
  EXPECT_EQ(FilesOffen, 0);
  EXPECT_EQ(HeaderOnlyOpen, 0);
  LastErrorCode = 0;
  err = -1;
  EXPECT_FALSE(LoescheDatei(path, "", 0, rfmAll, {}, err));
  EXPECT_EQ(err, -1);
  EXPECT_EQ(LastErrorCode, -37);
}

TEST_F(RecordTest, RelationColumnsAndTheirTables) {
  auto cols = IdColumns();
  TColumnDefinition relCol = Col("Parts: ", kColRelation, 0, 0);
  cols.push_back(relCol);
  // Mode none: the column gets type 0 and no relation table is made.
  {
    TVdbRelation d;
    d.Level = 3;
    d.Columns = cols;
    d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(cols));
    NeueDatei(d, dir_.File("plain.dat"), "", 0, 0, rfmNone);
    EXPECT_EQ(d.Columns[3].DataType, kColChar);
    EXPECT_FALSE(FileExists(dir_.File("PARTS.REL")));
  }
  ASSERT_TRUE(AddNewRelField(4, "@"));
  const std::string path = Create("order", 3, cols);
  EXPECT_EQ(LastErrorCode, 0) << LastErrorMsg;
  ASSERT_TRUE(FileExists(dir_.File("PARTS.REL")));
  FNr r = Open(dir_.File("PARTS.REL"));
  EXPECT_TRUE(DF[r]->IsRelTable);
  EXPECT_EQ(DF[r]->RecordSize, 8);
  ASSERT_EQ(DF[r]->Columns.size(), 2u);
  EXPECT_EQ(DF[r]->Columns[0].DataType, kColLink);
  EXPECT_EQ(DF[r]->Columns[0].Name.substr(0, 16), "R-order(order): ");
  EXPECT_EQ(DF[r]->Columns[1].Name.substr(0, 16), "R-order(order): ");
  SchliesseDatei(r);
  FilesOffen = 0;
  // The relation table exists now: another table with that column fails with
  // 72 after its own files are written.
  LastErrorCode = 0;
  Create("second", 3, cols);
  EXPECT_EQ(LastErrorCode, -72);
  EXPECT_TRUE(FileExists(dir_.File("second.dat")));
  // Deleting with mode 0 keeps the relation table, with mode 1 removes it.
  int16_t err = 0;
  EXPECT_TRUE(LoescheDatei(dir_.File("second.dat"), "", 0, rfmNone, {}, err));
  EXPECT_TRUE(FileExists(dir_.File("PARTS.REL")));
  EXPECT_TRUE(LoescheDatei(path, "", 0, rfmAll, {}, err));
  EXPECT_FALSE(FileExists(dir_.File("PARTS.REL")));
}

TEST_F(RecordTest, PendingRelationFieldsAndAutoLabel) {
  for (uint16_t i = 1; i <= 10; ++i) EXPECT_TRUE(AddNewRelField(i, "x" + std::to_string(i)));
  EXPECT_FALSE(AddNewRelField(11, "y"));
  EXPECT_EQ(RelFieldLabel(10), "x10");
  EXPECT_EQ(RelFieldLabel(11), "");
  ClrRelLabels();
  EXPECT_FALSE(HasRelFields());

  uint16_t err = 9;
  EXPECT_EQ(AutoLabel(false, dir_.File("none"), err), "");
  EXPECT_EQ(err, 1);
  Create("kunden", 3, TwoColumns());
  EXPECT_EQ(AutoLabel(false, dir_.File("kun den"), err), "R-kunden");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(AutoLabel(true, dir_.File("kunden"), err), "");  // no ".inr"
  Create("ids", 3, IdColumns());
  EXPECT_EQ(AutoLabel(true, dir_.File("ids.dat"), err), "R-ids");
  EXPECT_THROW(AutoLabel(false, "a=b", err), EAssertionFailed);
}

TEST_F(RecordTest, CloseFilesClosesTheSetOnly) {
  FNr a = Open(Create("a", 3, TwoColumns()));
  FNr b = Open(Create("b", 3, TwoColumns()));
  FNr c = Open(Create("c", 3, TwoColumns()));
  LegalFiles = (1ull << a) | (1ull << b) | (1ull << c);
  FileNo = c;
  EXPECT_TRUE(TestFiles(1ull << b));
  CloseFiles(1ull << c);
  EXPECT_EQ(DF[c], nullptr);
  EXPECT_EQ(FilesOffen, b);
  EXPECT_EQ(FileNo, b);
  EXPECT_FALSE(TestFiles(1ull << c));
  CloseFiles((1ull << a) | (1ull << b));
  EXPECT_EQ(FilesOffen, 0);
  EXPECT_EQ(FileNo, 0);
  EXPECT_EQ(LegalFiles, 0u);
}

// ---------------------------------------------------------------------------
// Record cache and reading.

TEST_F(RecordTest, CacheSlotsAndFirstInFirstOut) {
  struct Case {
    uint16_t recordSize, slots;
  } cases[] = {{10000, 3}, {16, 2000}, {1, 2000}, {17, 1927}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordSize);
    DF[40] = new TVdbRelation;
    DF[40]->RecordSize = c.recordSize;
    InitCache(40);
    EXPECT_EQ(DF[40]->CacheSlots, c.slots);
    ExitCache(40);
    delete DF[40];
    DF[40] = nullptr;
  }
  DF[40] = new TVdbRelation;
  DF[40]->RecordSize = 10000;
  InitCache(40);
  std::vector<uint8_t> rec(10000), out(10000);
  for (int32_t n = 1; n <= 3; ++n) {
    rec[0] = static_cast<uint8_t>(n);
    CacheStore(40, n, rec.data());
  }
  EXPECT_TRUE(CacheLookup(40, 1, out.data()));  // a lookup does not refresh
  rec[0] = 4;
  CacheStore(40, 4, rec.data());
  EXPECT_FALSE(CacheLookup(40, 1, out.data()));
  for (int32_t n = 2; n <= 4; ++n) {
    ASSERT_TRUE(CacheLookup(40, n, out.data()));
    EXPECT_EQ(out[0], n);
  }
  rec[0] = 9;
  CacheStore(40, 3, rec.data());  // overwritten in place
  ASSERT_TRUE(CacheLookup(40, 3, out.data()));
  EXPECT_EQ(out[0], 9);
  EXPECT_TRUE(CacheLookup(40, 2, out.data()));
  ClrCache(40);
  EXPECT_FALSE(CacheLookup(40, 2, out.data()));
  ExitCache(40);
  delete DF[40];
  DF[40] = nullptr;
}

TEST_F(RecordTest, ReadsGoThroughTheCache) {
  const std::string path = Create("t", 3, TwoColumns());
  FNr t = Open(path);
  Append(t, "one", 1);
  Append(t, "two", 2);
  ClrCache(t);
  EXPECT_EQ(NameAt(t, 2), "two");
  // Changed behind the engine's back: the cached copy is served until the
  // cache is emptied.
  const uint32_t pos = DF[t]->HeaderSize + DF[t]->RecordSize + 1;
  std::vector<uint8_t> bytes = ReadAll(path);
  bytes[pos] = 'T';
  WriteAll(path, bytes);
  EXPECT_EQ(NameAt(t, 2), "two");
  ClrCache(t);
  EXPECT_EQ(NameAt(t, 2), "Two");
  // Record 0 is an empty record; a record past the file is a read error.
  EXPECT_EQ(ReadRec(t, 0), 0);
  EXPECT_EQ(NameOf(t), "");
  EXPECT_NE(ReadRec(t, 3), 0);
  DoRead = false;
  EXPECT_EQ(ReadRec(t, 1), 0);
  EXPECT_EQ(NameOf(t), "");
}

TEST_F(RecordTest, NavigationByNumberAndIndex) {
  FNr t = Open(Create("t", 3, TwoColumns()));
  int16_t err = 0;
  EXPECT_EQ(ErsteRecNr(t, true, err), 0);
  EXPECT_EQ(err, 1);
  const char* names[] = {"d", "b", "e", "a", "c", "f"};
  for (int i = 0; i < 6; ++i) Append(t, names[i], static_cast<int16_t>(i));
  uint8_t ix = AddIndex(t, "nm", Def1(1, 21, kColString), false);
  TVdbRelation& rel = *DF[t];
  rel.AccessMode = NummerZgr;
  rel.RangeHigh = std::make_unique<Index>();
  rel.RangeHigh->RecNo = 5;
  rel.CurrentRecord = 5;
  EXPECT_EQ(NaechsteRecNr(t, true, err), 5);
  EXPECT_EQ(err, 1);
  rel.CurrentRecord = 4;
  EXPECT_EQ(NaechsteRecNr(t, true, err), 5);
  EXPECT_EQ(err, 0);
  rel.RangeHigh.reset();
  EXPECT_EQ(ErsteRecNr(t, false, err), 6);
  // By index: a, b, c, d, e, f = records 4, 2, 5, 1, 3, 6.
  rel.AccessMode = IndexZgr;
  rel.CurrentIndex = ix;
  std::vector<int32_t> order;
  rel.CurrentRecord = ErsteRecNr(t, true, err);
  while (err == 0) {
    order.push_back(rel.CurrentRecord);
    rel.CurrentRecord = NaechsteRecNr(t, true, err);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{4, 2, 5, 1, 3, 6}));
  EXPECT_EQ(ErsteRecNr(t, false, err), 6);
}

// ---------------------------------------------------------------------------
// Appending, replacing, deleting.

TEST_F(RecordTest, DuplicateInUniqueIndexChangesNothing) {
  const std::string path = Create("u", 3, TwoColumns());
  FNr t = Open(path);
  uint8_t ix = AddIndex(t, "uname", Def1(1, 21, kColString), true);
  AddIndex(t, "num", Def1(2, 2, kColSmallInt), false);
  Append(t, "alpha", 1);
  Append(t, "beta", 2);
  const std::vector<uint8_t> before = ReadAll(path);
  SetRow(t, "ALPHA", 3);  // equal under the collation
  LastErrorCode = 0;
  EXPECT_EQ(AppendRec(t, true, 0), 30);
  EXPECT_EQ(LastErrorCode, -30);
  EXPECT_EQ(ErrorPos, ix);
  EXPECT_EQ(DF[t]->RecordCount, 2);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(test::VerifyTable(t), "");

  // Replacing: a record may keep its own key; taking another's is refused.
  ASSERT_EQ(ReadRec(t, 2), 0);
  DF[t]->CurrentRecord = 2;
  std::vector<uint8_t> old(DF[t]->RecordBuffer, DF[t]->RecordBuffer + DF[t]->RecordSize);
  bool kc = true;
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 0);  // identical
  SetRow(t, "beta", 20);
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 0);
  EXPECT_EQ(test::VerifyTable(t), "");
  old.assign(DF[t]->RecordBuffer, DF[t]->RecordBuffer + DF[t]->RecordSize);
  SetRow(t, "Alpha", 21);
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 30);
  EXPECT_EQ(ErrorPos, ix);
  ClrCache(t);
  EXPECT_EQ(NameAt(t, 2), "beta");
  EXPECT_EQ(test::VerifyTable(t), "");
  SetRow(t, "gamma", 22);
  EXPECT_EQ(ReplaceRecord(t, old.data(), kc, false, true, false, 0), 0);
  EXPECT_EQ(test::VerifyTable(t), "");
  EXPECT_EQ(InIndexOrder(t, ix), (std::vector<std::string>{"alpha", "gamma"}));
}

TEST_F(RecordTest, SchreibDatRefusesNumbersOutsideTheTable) {
  FNr t = Open(Create("t", 3, TwoColumns()));
  Append(t, "a", 1);
  for (int32_t n : {0, -1, 3}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(SchreibDat(t, n), 99);
  }
  EXPECT_EQ(DF[t]->RecordCount, 1);
}

TEST_F(RecordTest, DeleteMovesTheLastRecordIntoTheGap) {
  struct Case {
    const char* what;
    int32_t count, deleted;
    ZugriffsArt mode;
    int32_t current;  // after the deletion
    bool backDel;
  } cases[] = {
      {"third of ten", 10, 3, NummerZgr, 3, false},
      {"last of ten", 10, 10, NummerZgr, 9, true},
      {"first of ten", 10, 1, NummerZgr, 1, true},
      {"only record", 1, 1, NummerZgr, 0, true},
      // Keys run against record numbers: the record before 3 in the index
      // is 4, and after it now comes 2.
      {"third of ten by index", 10, 3, IndexZgr, 2, false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Create("del" + std::to_string(++k), 3, IdColumns());
    FNr t = Open(path);
    uint8_t ix = AddIndex(t, "bynum" + std::to_string(k), Def1(3, 2, kColSmallInt), false);
    for (int32_t n = 1; n <= c.count; ++n) Append(t, "r" + std::to_string(n), static_cast<int16_t>(100 - n), 2);
    TVdbRelation& rel = *DF[t];
    markiere(t, c.count);
    if (c.deleted != c.count) markiere(t, c.deleted);
    markiere(t, 2);
    rel.AccessMode = c.mode;
    rel.CurrentIndex = c.mode == IndexZgr ? ix : 0;
    rel.CurrentRecord = c.deleted;
    ASSERT_EQ(ReadRec(t, c.deleted), 0);
    const int32_t movedId = AutoLinkNummer(t, c.count);
    const uint32_t size = rel.HeaderSize + rel.RecordSize * static_cast<uint32_t>(c.count);
    EXPECT_EQ(DelRec(t, true, true, 0), 0);
    EXPECT_EQ(rel.RecordCount, c.count - 1);
    EXPECT_EQ(test::VerifyTable(t), "");
    if (c.deleted < c.count) {
      EXPECT_EQ(AutoLinkNummer(t, c.deleted), movedId);
      EXPECT_EQ(NameAt(t, c.deleted, 2), "r" + std::to_string(c.count));
      EXPECT_TRUE(IsMark(t, c.deleted));  // the mark of the moved record
    } else {
      EXPECT_FALSE(IsMark(t, c.deleted));
    }
    EXPECT_EQ(AnzMarkiert(t), c.deleted != c.count ? 2 : 1);
    EXPECT_TRUE(IsMark(t, 2));
    EXPECT_EQ(rel.CurrentRecord, c.current);
    EXPECT_EQ(BackDel, c.backDel);
    // The file is cut only when the record had one before it.
    const uint32_t expected =
        c.deleted == 1 && c.mode == NummerZgr ? size : size - rel.RecordSize;
    EXPECT_EQ(ReadAll(path).size(), expected);
    SchliesseDatei(t);
    FilesOffen = 0;
    // The header count is in step.
    t = Open(path);
    EXPECT_EQ(DF[t]->RecordCount, c.count - 1);
    EXPECT_EQ(test::VerifyTable(t), "");
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

TEST_F(RecordTest, AutoIncrementNumbers) {
  const std::string path = Create("a", 3, IdColumns());
  FNr t = Open(path);
  Append(t, "a", 1, 2);
  EXPECT_EQ(AutoNr(t), 1);
  Append(t, "b", 2, 2);
  EXPECT_EQ(AutoNr(t), 2);
  // A record that carries a number above the counter keeps it.
  SetRow(t, "c", 3, 2);
  uint8_t id[kValueBufferSize] = {10};
  CopyTempRec(1, DF[t]->RecordBuffer, id, false, DF[t]->Columns, 3);
  SetAutoNum(t);
  EXPECT_EQ(AutoNr(t), 10);
  std::vector<uint8_t> bytes = ReadAll(path);
  EXPECT_EQ(Le32(bytes, DF[t]->HeaderSize - 4), 11);
  // Given back while nobody took a later one.
  DecAutoNum(t);
  EXPECT_EQ(Le32(ReadAll(path), DF[t]->HeaderSize - 4), 10);
  SetRow(t, "d", 4, 2);
  SetAutoNum(t);
  EXPECT_EQ(AutoNr(t), 10);
  // Another taker moved the header counter on: nothing is given back.
  bytes = ReadAll(path);
  PutLe32(bytes, DF[t]->HeaderSize - 4, 12);
  WriteAll(path, bytes);
  DecAutoNum(t);
  EXPECT_EQ(Le32(ReadAll(path), DF[t]->HeaderSize - 4), 12);
  // The unique record-id index refuses nothing for new numbers and stays in
  // step over many appends and deletions.
  for (int i = 0; i < 40; ++i) Append(t, "n" + std::to_string(i), static_cast<int16_t>(i), 2);
  for (int32_t n : {5, 17, 1, 30}) {
    DF[t]->CurrentRecord = n;
    ASSERT_EQ(DelRec(t, true, false, 0), 0);
  }
  EXPECT_EQ(test::VerifyTable(t), "");
}

TEST_F(RecordTest, WritersNotifyCursors) {
  static std::vector<std::pair<int, int>> calls;
  calls.clear();
  SetDirtyBrowsers = [](int8_t t, int16_t hint) { calls.emplace_back(t, hint); };
  FNr t = Open(Create("t", 3, TwoColumns()));
  SetRow(t, "a", 1);
  ASSERT_EQ(AppendRec(t, true, 7), 0);
  SetRow(t, "b", 2);
  ASSERT_EQ(AppendRec(t, false, 8), 0);
  DoSetDirtyBrowsers = false;
  SetRow(t, "c", 3);
  ASSERT_EQ(AppendRec(t, true, 9), 0);
  DoSetDirtyBrowsers = true;
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{t, 7}}));
}

// ---------------------------------------------------------------------------
// Memos and blobs with records.

class MemoRecordTest : public RecordTest {
 protected:
  std::vector<TColumnDefinition> Cols() {
    auto cols = TwoColumns();
    cols.push_back(Col("Note: ", kColMemo, 3, 10));
    cols.push_back(Col("Pic: ", kColBlob, 3, 10));
    return cols;
  }
  void AppendWith(FNr t, const std::string& name, const std::string& memo,
                  const std::string& blob) {
    SetRow(t, name, 0);
    ASSERT_EQ(SetMemoStr(t, 3, DF[t]->RecordBuffer, memo), 0);
    ASSERT_EQ(SetBlobData(t, 4, DF[t]->RecordBuffer, blob.data(), static_cast<int32_t>(blob.size())),
              0);
    ASSERT_EQ(AppendRec(t, true, 0), 0);
  }
  // The block the next memo allocation takes.
  int32_t MemoNext(FNr t) {
    int32_t next = 0, used = 0;
    UpdateMemoFile(t, next, used);
    return next;
  }
  std::string Memo(FNr t, int32_t n) {
    EXPECT_EQ(ReadRec(t, n), 0);
    std::string s;
    GetMemoStr(t, 3, s, -1, false);
    return s;
  }
  std::string Blob(FNr t, int32_t n) {
    EXPECT_EQ(ReadRec(t, n), 0);
    std::string s;
    GetBlobData(t, 4, s);
    return s;
  }
};

TEST_F(MemoRecordTest, MemosAndBlobsTravelWithTheirRecords) {
  const std::string path = Create("m", 3, Cols());
  FNr t = Open(path);
  const std::string big(3000, 'x');
  AppendWith(t, "a", "first memo", "\x01\x02\x03");
  AppendWith(t, "b", "second memo", big);
  AppendWith(t, "c", "third", "blob c");
  SchliesseDatei(t);
  t = Open(path);
  EXPECT_EQ(Memo(t, 2), "second memo");
  EXPECT_EQ(Blob(t, 2), big);
  const int32_t next = MemoNext(t);
  // Deleting record 1 frees its chains and moves record 3 with its links.
  DF[t]->CurrentRecord = 1;
  ASSERT_EQ(DelRec(t, true, false, 0), 0);
  EXPECT_EQ(MemoNext(t), 1);
  EXPECT_NE(next, 1);
  EXPECT_EQ(Memo(t, 1), "third");
  EXPECT_EQ(Blob(t, 1), "blob c");
  EXPECT_EQ(Memo(t, 2), "second memo");
  // Freed blocks are reused: a new memo does not grow the file past what
  // the three memos took.
  const size_t memoSize = ReadAll(dir_.File("m.mmo")).size();
  AppendWith(t, "d", "first memo", "\x01\x02\x03");
  EXPECT_EQ(ReadAll(dir_.File("m.mmo")).size(), memoSize);
  EXPECT_EQ(Memo(t, 3), "first memo");
}

TEST_F(MemoRecordTest, DeletionUnderAJournalKeepsTheChainsForRollBack) {
  const std::string path = Create("j", 3, Cols());
  FNr t = Open(path);
  AppendWith(t, "a", "kept memo", "kept blob");
  AppendWith(t, "b", "other", "other blob");
  const int32_t next = MemoNext(t);
  ASSERT_EQ(StartTransAktion(t), 0);
  DF[t]->CurrentRecord = 1;
  ASSERT_EQ(DelRec(t, true, false, 0), 0);
  EXPECT_EQ(MemoNext(t), next);  // freed only at commit
  ASSERT_EQ(StartRollBack(t), 0);
  AbortMemoDeferral(t);
  AbortBlobDeferral(t);
  EndTransAktion(t);
  ClrCache(t);
  EXPECT_EQ(DF[t]->RecordCount, 2);
  EXPECT_EQ(Memo(t, 1), "kept memo");
  EXPECT_EQ(Blob(t, 1), "kept blob");
  EXPECT_EQ(Memo(t, 2), "other");
}

// ---------------------------------------------------------------------------
// Shared tables: the movement log and taking in changes.

class SharedRecordTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    InitNet(NewStationNumber(), "tester", "AUTO", "", dir_.Path() + "/priv");
  }
  FNr OpenShared(const std::string& path) { return Open(path, "", 0, 0x0F); }
  std::vector<ChangeFileEntry> Log(const std::string& name) {
    std::vector<uint8_t> b = ReadAll(dir_.File(name));
    std::vector<ChangeFileEntry> out;
    for (size_t p = 0; p + 8 <= b.size(); p += 8) out.push_back(DecodeChangeFileEntry(&b[p]));
    return out;
  }
};

TEST_F(SharedRecordTest, DeletionsWriteTheMovementLog) {
  const std::string path = Create("s", 3, TwoColumns());
  FNr t = OpenShared(path);
  ASSERT_TRUE(DF[t]->Shared);
  for (int i = 1; i <= 5; ++i) Append(t, "r" + std::to_string(i), static_cast<int16_t>(i));
  DF[t]->CurrentRecord = 3;
  ASSERT_EQ(DelRec(t, true, true, 0), 0);
  DF[t]->CurrentRecord = 4;
  ASSERT_EQ(DelRec(t, true, true, 0), 0);
  EXPECT_EQ(Log("s.mov"), (std::vector<ChangeFileEntry>{{3, 5}, {4, 4}}));
  EXPECT_EQ(DF[t]->MoveLogPos, 16);
}

TEST_F(SharedRecordTest, FileUpdateReplaysOtherProcessesDeletions) {
  static std::vector<ChangeFileEntry> told;
  told.clear();
  ReplaceMarks = [](int8_t, int32_t d, int32_t m) { told.push_back({d, m}); };
  const std::string path = Create("s", 3, TwoColumns());
  FNr t = OpenShared(path);
  for (int i = 1; i <= 10; ++i) Append(t, "r" + std::to_string(i), static_cast<int16_t>(i));
  TVdbRelation& rel = *DF[t];
  const int32_t start = rel.MoveLogPos;
  rel.CurrentRecord = 5;
  ASSERT_EQ(DelRec(t, true, false, 0), 0);
  // Own entries are never applied.
  rel.CurrentRecord = 9;
  FileUpdate(t, rel.LastChange + 1, rel.RecordCount, rel.LastIndex);
  EXPECT_EQ(rel.CurrentRecord, 9);
  EXPECT_TRUE(told.empty());

  struct Case {
    const char* what;
    int32_t current;
    std::vector<int32_t> marks;
    int32_t expectCurrent;
    std::vector<int32_t> expectMarks;
  } cases[] = {
      {"current was the moved record", 10, {10, 5}, 5, {5}},
      {"current was the deleted record", 5, {}, 6, {}},
      {"current elsewhere", 2, {2}, 2, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    told.clear();
    // As if another station had written (5, 10): replay from before it.
    rel.MoveLogPos = start;
    rel.CurrentRecord = c.current;
    killmark(t);
    for (int32_t m : c.marks) markiere(t, m);
    FileUpdate(t, rel.LastChange + 1, 9, rel.LastIndex);
    EXPECT_EQ(rel.CurrentRecord, c.expectCurrent);
    EXPECT_EQ(AnzMarkiert(t), static_cast<int32_t>(c.expectMarks.size()));
    for (int32_t m : c.expectMarks) EXPECT_TRUE(IsMark(t, m));
    EXPECT_EQ(told, (std::vector<ChangeFileEntry>{{5, 10}}));
    EXPECT_EQ(rel.MoveLogPos, start + 8);
  }
}

}  // namespace
}  // namespace vdb
