#include "engine/storage/Vdb00.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/api/VdbCoding.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"
#include "tests/common/TableLayout.h"
#include "tests/engine/storage/IndexBuildTexts.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::FileExists;
using test::ReadAll;
using test::TempDir;

TColumnDefinition Col(const std::string& name, uint8_t type, uint16_t size, uint16_t width,
                      uint8_t flags = 0, uint8_t linkTable = 0) {
  TColumnDefinition c = test::Col(name, type, size, width, flags);
  c.LinkTable = linkTable;
  return c;
}

IndexDefinition Def(std::initializer_list<std::tuple<int, int, int>> parts) {
  IndexDefinition d{};
  int i = 1;
  for (auto [col, len, type] : parts)
    SetPart(d.data(), i++, static_cast<int16_t>(col), static_cast<uint16_t>(len),
            static_cast<uint8_t>(type));
  return d;
}

constexpr uint16_t kDesc = 0x8000;
constexpr int32_t kMaxIntForTests = 2147483647;

// Tables in files, set up in DF as the opening routine leaves them (the
// descriptor's fields, the data file open, the record buffer), and torn down
// with their indexes.
class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLowFiles();
    StartVdb00();
    LastErrorCode = 0;
    savedLokalPfad_ = LokalPfad;
    LokalPfad = dir_.Path() + "/";  // temporary indexes land here
  }
  void TearDown() override {
    for (FNr t = 1; t <= kMaxTables; ++t) {
      if (DF[t] == nullptr) continue;
      EntladeIndex(t, false);
      if (DF[t]->DataFile != nullptr) {
        CloseLowFile(*DF[t]->DataFile);
        delete DF[t]->DataFile;
      }
      delete DF[t];
      DF[t] = nullptr;
    }
    FilesOffen = 0;
    FileNo = 0;
    GetRec = DefaultGetRecForTests();
    ClearLowFileFaults();
    LokalPfad = savedLokalPfad_;
  }

  static TGetRec DefaultGetRecForTests() {
    static TGetRec initial = GetRec;
    return initial;
  }

  // A record of table t with the given column texts (CopyStringToRec); a
  // null text leaves the column null / empty.
  std::vector<uint8_t> Record(const std::vector<TColumnDefinition>& cols, int16_t level,
                              const std::vector<const char*>& texts) {
    std::vector<uint8_t> rec(RecordLayoutSize(cols), 0);
    for (size_t c = 0; c < texts.size(); ++c) {
      if (texts[c] == nullptr) continue;
      std::string s = texts[c];
      uint8_t temp[kValueBufferSize] = {};
      const TColumnDefinition& cd = cols[c];
      uint16_t colNo = static_cast<uint16_t>(c + 1);
      if (cd.DataType == kColString) {
        temp[0] = static_cast<uint8_t>(s.size());
        std::memcpy(temp + 1, s.data(), s.size());
        CopyTempRec(colNo, rec.data(), temp, false, cols, level);
      } else {
        int64_t v = std::stoll(s);
        uint32_t bytes = cd.Size + 1u - (HasUndefFlag(cd) ? 1 : 0);
        for (uint32_t k = 0; k < bytes && k < 8; ++k) temp[k] = static_cast<uint8_t>(v >> (8 * k));
        CopyTempRec(colNo, rec.data(), temp, false, cols, level);
      }
    }
    return rec;
  }

  // The one column of TableWithTwinIndexes: a text, or a long integer with
  // or without its defined byte.
  static std::vector<TColumnDefinition> TwinIndexColumns(bool nullable, bool text) {
    return {text       ? Col("V: ", kColString, 30, 30)
            : nullable ? Col("V: ", kColLongInt, 4, 6, kFlagByType)
                       : Col("V: ", kColLongInt, 3, 5)};
  }

  // An empty table "cases" of cols (TwinIndexColumns) with indexes 1
  // ("fast.ind") and 2 ("plain.ind") of one definition over its column,
  // ascending or descending, both open and empty; 0 when an index could not
  // be made.
  FNr TableWithTwinIndexes(const std::vector<TColumnDefinition>& cols, bool descending,
                           bool nullable, bool text) {
    const FNr t = AddTable("cases", cols, {});
    TVdbRelation& rel = *DF[t];
    const uint16_t col = static_cast<uint16_t>(1 | (descending ? kDesc : 0));
    const IndexDefinition def =
        text ? Def({{col, 12, kColString}}) : Def({{col, nullable ? 5 : 4, kColLongInt}});
    for (uint8_t i : {uint8_t{1}, uint8_t{2}}) {
      int16_t err = 0;
      NewInd(rel, i, i == 1 ? "fast" : "plain", ".ind", err);
      if (err != 0) return 0;
      std::memcpy(rel.Indexes[i]->Def(), def.data(), def.size());
      rel.LastIndex = i;
      Erzeuge_Index(t, i);
      if (TreeError != 0) return 0;
    }
    return t;
  }

  // Creates name.dat with the records and puts its descriptor in DF.
  FNr AddTable(const std::string& name, std::vector<TColumnDefinition> cols,
               const std::vector<std::vector<const char*>>& rows, int16_t level = 3,
               const IndexDefinition& idIndication = IndexDefinition{}) {
    TDatHeader h;
    h.Level = level;
    h.Columns = cols;
    h.RecordSize = static_cast<uint16_t>(RecordLayoutSize(cols));
    h.RecordCount = static_cast<int32_t>(rows.size());
    h.IndexNames.assign(DatIndexBlockSize(level), 0);
    h.AutoIncIndication = idIndication;
    h.AutoIncCounter = static_cast<int32_t>(rows.size()) + 1;
    std::vector<uint8_t> file = WriteDatHeader(h);
    uint32_t headerSize = static_cast<uint32_t>(file.size());
    for (const auto& row : rows) {
      std::vector<uint8_t> rec = Record(cols, level, row);
      file.insert(file.end(), rec.begin(), rec.end());
    }
    test::WriteAll(dir_.File(name + ".dat"), file);

    auto rel = std::make_unique<TVdbRelation>();
    rel->Level = level;
    rel->Columns = cols;
    rel->ColumnCount = static_cast<uint16_t>(cols.size());
    rel->RecordSize = h.RecordSize;
    rel->RecordCount = h.RecordCount;
    rel->HeaderSize = headerSize;
    rel->Directory = dir_.Path() + "/";
    rel->FileName = name + ".dat";
    rel->FileMode = kModeReadWrite;
    rel->OpenMode = 0x10F;
    rel->StringCompare = level < 2 ? StrCmpIOem : StrCmpIDef;
    rel->KeyCompare = IndexLess;
    rel->AutoIncIndication = idIndication;
    for (uint16_t c = 1; c <= cols.size(); ++c) {
      if (ShowLabel(cols[c - 1])) ++rel->VisibleColumns;
      if (cols[c - 1].DataType == kColAutoInc) {
        rel->HasAutoInc = true;
        rel->AutoIncColumn = c;
      }
    }
    rel->DataFile = new LowFile;
    ResetLowFile(*rel->DataFile, dir_.File(name + ".dat"), kModeReadWrite);
    EXPECT_EQ(IO_Error, 0);
    return test::InstallTable(std::move(rel));
  }

  // A user index on the table built from all records; its number.
  uint8_t AddIndex(FNr t, const std::string& name, const IndexDefinition& def,
                   bool unique = false) {
    return test::BuildIndex(t, name, def, unique);
  }

  // Appends a record to the data file and the header count (no index work).
  void AppendRaw(FNr t, const std::vector<uint8_t>& rec) {
    TVdbRelation& rel = *DF[t];
    ++rel.RecordCount;
    WriteNBytes(*rel.DataFile,
                rel.HeaderSize + static_cast<int64_t>(rel.RecordCount - 1) * rel.RecordSize,
                rel.RecordSize, rec.data(), 0);
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(rel.RecordCount >> (8 * i));
    WriteNBytes(*rel.DataFile, GetFilePosRecordCount(t), 4, b, 0);
  }

  // Record numbers in index order, walking forwards.
  std::vector<int32_t> Walk(FNr t, uint8_t i) {
    std::vector<int32_t> out;
    erster_Index(t, i);
    while (IndexResult == 0) {
      out.push_back(DF[t]->CurrentKey.RecNo);
      naechster_Index(t, i);
    }
    return out;
  }
  std::vector<int32_t> WalkBack(FNr t, uint8_t i) {
    std::vector<int32_t> out;
    letzter_Index(t, i);
    while (IndexResult == 0) {
      out.push_back(DF[t]->CurrentKey.RecNo);
      vorheriger_Index(t, i);
    }
    return out;
  }

  // Key of record buffer rec under a definition, in stored form.
  std::vector<uint8_t> KeyOf(FNr t, const IndexDefinition& def, const std::vector<uint8_t>& rec,
                             int32_t recNo) {
    Index k;
    MachIndex(t, kDesc, rec.data(), def.data(), recNo, k);
    std::vector<uint8_t> b(kKeyRecordSize);
    KeyToBytes(k, b.data());
    return b;
  }

  TempDir dir_;
  std::string savedLokalPfad_;
};

// Columns of the main test table (level 3).
std::vector<TColumnDefinition> PeopleColumns() {
  return {
      Col("Name: ", kColString, 20, 20),                   // 1: 21 bytes
      Col("Score: ", kColLongInt, 4, 6, kFlagByType),      // 2: nullable i32, 5 bytes
      Col("Amount: ", kColFloat, 8, 0xF2, kFlagByType),    // 3: nullable double, 9 bytes
      Col("Small: ", kColSmallInt, 1, 6),                  // 4: i16
  };
}

// ---------------------------------------------------------------------------
// Keys: building and comparing.

TEST_F(IndexTest, KeyOrderTable) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {});
  struct Case {
    const char* what;
    IndexDefinition def;
    std::vector<const char*> a, b;  // rows; a must sort strictly before b
  } cases[] = {
      {"ascending i32", Def({{2, 5, kColLongInt}}), {"x", "-1"}, {"x", "3"}},
      {"ascending i32 3 < 5", Def({{2, 5, kColLongInt}}), {"x", "3"}, {"x", "5"}},
      {"descending i32 5 before 3", Def({{2 | kDesc, 5, kColLongInt}}), {"x", "5"}, {"x", "3"}},
      {"descending i32 3 before -1", Def({{2 | kDesc, 5, kColLongInt}}), {"x", "3"}, {"x", "-1"}},
      {"null before defined 0 ascending", Def({{2, 5, kColLongInt}}), {"x", nullptr}, {"x", "0"}},
      {"null after defined 0 descending", Def({{2 | kDesc, 5, kColLongInt}}), {"x", "0"},
       {"x", nullptr}},
      {"string collation ignores case", Def({{1, 21, kColString}}), {"abc"}, {"ABD"}},
      {"descending string", Def({{1 | kDesc, 21, kColString}}), {"b"}, {"a"}},
      {"second part decides", Def({{4, 2, kColSmallInt}, {2, 5, kColLongInt}}),
       {"x", "9", nullptr, "-2"}, {"x", "1", nullptr, "7"}},
      {"i16 signed", Def({{4, 2, kColSmallInt}}), {"x", nullptr, nullptr, "-300"},
       {"x", nullptr, nullptr, "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ka = KeyOf(t, c.def, Record(cols, 3, c.a), 7);
    auto kb = KeyOf(t, c.def, Record(cols, 3, c.b), 3);  // record numbers against the order
    TStrCompare cmp = StrCmpIDef;
    IndexDefinition def = c.def;
    EXPECT_TRUE(IndexLess(ka.data(), kb.data(), def.data(), &cmp));
    EXPECT_FALSE(IndexLess(kb.data(), ka.data(), def.data(), &cmp));
  }
}

// Keys of one 4-byte integer part, with or without the defined byte after
// it, as stored (record number, value, defined byte): the value decides,
// then the defined byte, both inverted by a descending part, then the
// record number, never inverted.
TEST_F(IndexTest, OneIntegerPartOrdersByValueThenDefinedByteThenRecordNumber) {
  struct Raw {
    int32_t recNo, value;
    uint8_t defined;
  };
  struct Case {
    const char* what;
    int col, len, type;
    Raw a, b;  // a sorts strictly before b
  } cases[] = {
      {"value before record number", 1, 4, kColAutoInc, {7, -5, 0}, {3, 3, 0}},
      {"whole range", 1, 4, kColLongInt, {1, INT32_MIN, 0}, {1, INT32_MAX, 0}},
      {"descending value", 1 | kDesc, 4, kColDate, {1, 9, 0}, {2, 3, 0}},
      {"record number breaks the tie", 1, 4, kPartLink, {3, 4, 0}, {7, 4, 0}},
      {"record number not inverted", 1 | kDesc, 4, kColLink, {3, 4, 0}, {7, 4, 0}},
      {"null before defined", 1, 5, kColLongInt, {9, 0, 0}, {1, 0, 1}},
      {"descending: defined before null", 1 | kDesc, 5, kColLongInt, {9, 0, 1}, {1, 0, 0}},
      {"descending value over defined byte", 1 | kDesc, 5, kColDate, {9, 2, 0}, {1, 1, 1}},
      {"defined tie: record number", 1 | kDesc, 5, kColAutoInc, {1, -2, 1}, {2, -2, 1}},
  };
  TStrCompare cmp = StrCmpIDef;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexDefinition def = Def({{c.col, c.len, c.type}});
    auto bytes = [](const Raw& r) {
      std::vector<uint8_t> k(kKeyRecordSize, 0);
      EncodeInt32(k.data(), r.recNo);
      EncodeInt32(k.data() + 4, r.value);
      k[8] = r.defined;
      return k;
    };
    const std::vector<uint8_t> ka = bytes(c.a), kb = bytes(c.b);
    EXPECT_TRUE(IndexLess(ka.data(), kb.data(), def.data(), &cmp));
    EXPECT_FALSE(IndexLess(kb.data(), ka.data(), def.data(), &cmp));
    EXPECT_FALSE(IndexLess(ka.data(), ka.data(), def.data(), &cmp));
  }
}

// Keys of one text part, as stored (record number, length byte, bytes): the
// table's string compare decides (a descending part inverts it), at most
// the part's length less one bytes, then the record number, never inverted.
int ReversedCompare(std::string_view a, std::string_view b) { return b.compare(a); }

TEST_F(IndexTest, OneTextPartOrdersByTheStringCompareThenRecordNumber) {
  struct Raw {
    int32_t recNo;
    uint8_t length;
    const char* text;
  };
  struct Case {
    const char* what;
    int col;
    TStrCompare cmp;  // null: the default
    Raw a, b;         // a sorts strictly before b
  } cases[] = {
      {"case ignored", 1, nullptr, {9, 3, "abc"}, {1, 3, "ABD"}},
      {"shorter first", 1, nullptr, {9, 2, "ab"}, {1, 3, "abc"}},
      {"descending", 1 | kDesc, nullptr, {9, 1, "b"}, {1, 1, "a"}},
      {"tie: record number", 1, nullptr, {1, 3, "abc"}, {2, 3, "abc"}},
      {"descending tie: record number", 1 | kDesc, nullptr, {1, 3, "abc"}, {2, 3, "abc"}},
      {"length byte cut to the part", 1, nullptr, {1, 200, "abcdeX"}, {2, 5, "abcdeA"}},
      {"the table's compare", 1, ReversedCompare, {9, 1, "b"}, {1, 1, "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexDefinition def = Def({{c.col, 6, kColString}});
    auto bytes = [](const Raw& r) {
      std::vector<uint8_t> k(kKeyRecordSize, 0);
      EncodeInt32(k.data(), r.recNo);
      k[4] = r.length;
      std::memcpy(k.data() + 5, r.text, std::strlen(r.text));
      return k;
    };
    const std::vector<uint8_t> ka = bytes(c.a), kb = bytes(c.b);
    TStrCompare cmp = c.cmp;
    EXPECT_TRUE(IndexLess(ka.data(), kb.data(), def.data(), &cmp));
    EXPECT_FALSE(IndexLess(kb.data(), ka.data(), def.data(), &cmp));
    EXPECT_FALSE(IndexLess(ka.data(), ka.data(), def.data(), &cmp));
  }
}

TEST_F(IndexTest, FloatNullsAndRecordNumberTieBreak) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {});
  TStrCompare cmp = StrCmpIDef;
  std::vector<uint8_t> nullRec = Record(cols, 3, {"x"});
  std::vector<uint8_t> zeroRec(nullRec);
  uint8_t temp[kValueBufferSize] = {};  // 0.0
  CopyTempRec(3, zeroRec.data(), temp, false, cols, 3);
  // A descending float part still puts the null first.
  IndexDefinition desc = Def({{3 | kDesc, 9, kColFloat}});
  auto kn = KeyOf(t, desc, nullRec, 9);
  auto kz = KeyOf(t, desc, zeroRec, 1);
  EXPECT_TRUE(IndexLess(kn.data(), kz.data(), desc.data(), &cmp));
  // Equal parts: the record number decides.
  IndexDefinition asc = Def({{2, 5, kColLongInt}});
  auto r = Record(cols, 3, {"x", "4"});
  auto k1 = KeyOf(t, asc, r, 1);
  auto k2 = KeyOf(t, asc, r, 2);
  EXPECT_TRUE(IndexLess(k1.data(), k2.data(), asc.data(), &cmp));
  EXPECT_FALSE(IndexLess(k2.data(), k1.data(), asc.data(), &cmp));
}

// A part over a column that is not a text takes the column's value as the
// value buffer holds it: the stored bytes, zeros after them and the null
// byte as 0 or 1 where the part reaches it. The keys are compared with keys
// built by that route, over records of arbitrary bytes (null bytes other
// than 0 and 1 among them), for parts shorter and longer than the value, of
// one and of two parts, in a level-3 and a level-1 table.
TEST_F(IndexTest, ColumnPartsTakeTheValueAsTheValueBufferHoldsIt) {
  std::vector<TColumnDefinition> cols = {
      Col("Name: ", kColString, 20, 20),                 // raw bytes under a char part
      Col("Score: ", kColLongInt, 4, 6, kFlagByType),    // nullable
      Col("Amount: ", kColFloat, 8, 0xF2, kFlagByType),  // nullable; a 6-byte real at level 1
      Col("Small: ", kColSmallInt, 1, 6),
      Col("Id: ", kColAutoInc, 3, 5),
      Col("Hidden: ", kColLongInt, 4, 0),  // takes no room
      Col("When: ", kColDate, 3, 10, kFlagByType),
      Col("Flag: ", kColBoolean, 0, 1),
  };
  // The key as the value buffer gives it.
  auto viaBuffer = [](const TVdbRelation& rel, const IndexDefinition& def, const uint8_t* rec) {
    std::vector<uint8_t> key(256, 0);
    uint32_t pos = 0;
    for (int i = 1; i <= kKeyParts && PartColumn(def.data(), i) != 0; ++i) {
      const uint16_t c = static_cast<uint16_t>(PartColumn(def.data(), i)) & 0x7FFF;
      const uint16_t len = PartLength(def.data(), i);
      uint8_t work[kValueBufferSize + 8] = {};
      const TColumnDefinition& cd = rel.Columns[c - 1];
      if (rel.Level < 2 && cd.DataType == kColFloat) {
        if (cd.Width != 0)
          std::memcpy(work, rec + ColumnOffset(rel.Columns, c),
                      std::min<uint32_t>(cd.Size + 1u, kValueBufferSize));
      } else {
        bool isNull = false;
        CopyRecTemp(c, rec, work, isNull, rel.Columns, std::max<int16_t>(rel.Level, 2));
        if (HasUndefFlag(cd) && cd.Size < kValueBufferSize) work[cd.Size] = isNull ? 0 : 1;
      }
      std::memcpy(key.data() + pos, work, len);
      pos += len;
    }
    return key;
  };
  uint32_t x = 99;
  for (const int16_t level : {int16_t{3}, int16_t{1}}) {
    SCOPED_TRACE(level);
    // Level 1 knows no 32-bit integers.
    if (level < 2) {
      cols[1] = Col("Score: ", kColSmallInt, 1, 6, kFlagByType);
      cols[5] = Col("Hidden: ", kColSmallInt, 1, 0);
    }
    FNr t = AddTable("parts" + std::to_string(level), cols, {}, level);
    const TVdbRelation& rel = *DF[t];
    std::vector<IndexDefinition> defs;
    for (uint16_t c = 1; c <= cols.size(); ++c) {
      const uint8_t type = cols[c - 1].DataType == kColString ? kColChar : cols[c - 1].DataType;
      const uint16_t value = cols[c - 1].Size + 1u - (HasUndefFlag(cols[c - 1]) ? 1u : 0u);
      for (const uint16_t len : {uint16_t{1}, value, static_cast<uint16_t>(value + 1),
                                 static_cast<uint16_t>(value + 3)}) {
        defs.push_back(Def({{c, len, type}}));
        defs.push_back(Def({{c | kDesc, len, type}, {2, 5, kColLongInt}}));
        defs.push_back(Def({{4, 2, kColSmallInt}, {c, len, type}}));
      }
    }
    std::vector<uint8_t> rec(rel.RecordSize + 8);
    for (int round = 0; round < 20; ++round) {
      for (uint8_t& b : rec) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
      }
      // Null bytes of 0 or 1, of 0 or neither, of any value.
      for (uint8_t& b : rec) {
        if (round % 3 == 0) b &= 1;
        if (round % 3 == 1) b &= 0xFE;
      }
      for (const IndexDefinition& def : defs) {
        Index k;
        MachIndex(t, kDesc, rec.data(), def.data(), 42, k);
        EXPECT_EQ(k.RecNo, 42);
        ASSERT_EQ(std::vector<uint8_t>(k.Key.begin(), k.Key.end()), viaBuffer(rel, def, rec.data()))
            << "part 1: column " << PartColumn(def.data(), 1) << ", length "
            << PartLength(def.data(), 1) << "; round " << round;
      }
    }
  }
}

TEST_F(IndexTest, StringPartsAreSwitchedAndCut) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {});
  IndexDefinition def = Def({{1, 11, kColString}});
  Index k;
  auto rec = Record(cols, 3, {"ABCDEFGHIJKLMNOP"});
  MachIndex(t, kDesc, rec.data(), def.data(), 5, k);
  EXPECT_EQ(k.RecNo, 5);
  EXPECT_EQ(k.Key[0], 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&k.Key[1]), 10), "ABCDEFGHIJ");
  rec = Record(cols, 3, {"Meier^Hans"});
  MachIndex(t, kDesc, rec.data(), def.data(), 5, k);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&k.Key[1]), k.Key[0]), "Hans^Meier");
}

TEST_F(IndexTest, UnknownPartTypesRaiseTheConsistencyException) {
  uint8_t a[kKeyRecordSize] = {}, b[kKeyRecordSize] = {};
  b[4] = 1;
  TStrCompare cmp = StrCmpIDef;
  IndexDefinition asc = Def({{1, 4, kColMemo}});
  IndexDefinition desc = Def({{1 | kDesc, 4, kColMemo}});
  try {
    IndexLess(a, b, asc.data(), &cmp);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Unknown field type");
  }
  try {
    IndexLess(a, b, desc.data(), &cmp);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Unknown fieldtype");
  }
}

// ---------------------------------------------------------------------------
// Automatic indexes and file names.

TEST_F(IndexTest, AutomaticIndexesOfRecordIdAndLinkColumns) {
  std::vector<TColumnDefinition> cols = {
      Col("Id: ", kColAutoInc, 3, 5),
      Col("Name: ", kColString, 20, 20),
      Col("Kunde: (kunden)", kColLink, 3, 5),
      Col("Vertreter: (vertr)", kColLink, 3, 5, kFlagByType),  // no automatic index
      Col("Lager: (lager)", kColLink, 3, 5),
  };
  FNr t = AddTable("Auftraege", cols, {}, 3, Def({{2, 21, kColString}}));
  TVdbRelation& rel = *DF[t];
  EXPECT_EQ(NormIndFiles(rel), 3);
  EXPECT_EQ(rel.LastAutoIndex, 3);
  EXPECT_EQ(rel.LastIndex, 3);
  struct Case {
    uint8_t index;
    const char* file;
    int16_t col;
    uint16_t len;
    uint8_t type;
  } cases[] = {{0, "Auftraege.inr", 1, 4, kColAutoInc},
               {1, "Auftraege.id", 2, 21, kColString},
               {2, "Auftraege.in1", 3, 4, kColLink},
               {3, "Auftraege.in2", 5, 4, kColLink}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_NE(rel.Indexes[c.index], nullptr);
    EXPECT_EQ(rel.Indexes[c.index]->FileName, c.file);
    EXPECT_EQ(PartColumn(rel.Indexes[c.index]->Def(), 1), c.col);
    EXPECT_EQ(PartLength(rel.Indexes[c.index]->Def(), 1), c.len);
    EXPECT_EQ(PartType(rel.Indexes[c.index]->Def(), 1), c.type);
  }
  // Level 1 names: 8 characters of the base name, 4 of the extension.
  int16_t err = 0;
  rel.Level = 1;
  NewInd(rel, 5, "/x/Verylongname.dat", ".ind", err);
  EXPECT_EQ(rel.Indexes[5]->FileName, "Verylong.ind");
  rel.Level = 3;
  NewInd(rel, 6, std::string(60, 'a'), ".ind", err);
  EXPECT_EQ(rel.Indexes[6]->FileName, std::string(40, 'a') + ".ind");
}

TEST_F(IndexTest, UsableIndexFileNames) {
  struct Case {
    std::string name;
    bool usable;
  } cases[] = {
      {"kunden.ind", true},  {"KUNDEN.INR", true},   {"k.id", true},     {"k.in1", true},
      {"k.in?", true},       {"k.$$1", true},        {"../k.ind", false}, {"a/b.ind", false},
      {".", false},          {"..", false},          {"k.dat", false},    {"k", false},
      {"", false},           {std::string("k\0.ind", 6), false},          {"k.in@", false},
      {"k.$$$", true},       {"k.$$@", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUsableIndexFileName(c.name), c.usable) << c.name;
}

// ---------------------------------------------------------------------------
// Building, navigation and maintenance.

TEST_F(IndexTest, BuildWalkFindAndLimits) {
  auto cols = PeopleColumns();
  std::vector<std::vector<const char*>> rows = {
      {"Berta", "5"}, {"anton", "3"}, {"Caesar", nullptr}, {"dora", "3"}, {"Emil", "-7"}};
  FNr t = AddTable("people", cols, rows);
  uint8_t byName = AddIndex(t, "byname", Def({{1, 21, kColString}}));
  uint8_t byScore = AddIndex(t, "byscore", Def({{2 | kDesc, 5, kColLongInt}}));
  EXPECT_EQ(Walk(t, byName), (std::vector<int32_t>{2, 1, 3, 4, 5}));
  EXPECT_EQ(WalkBack(t, byName), (std::vector<int32_t>{5, 4, 3, 1, 2}));
  // Descending scores; equal values by record number; a null counts as 0
  // (its defined byte only parts it from a defined 0).
  EXPECT_EQ(Walk(t, byScore), (std::vector<int32_t>{1, 2, 4, 3, 5}));
  EXPECT_EQ(DF[t]->Indexes[byScore]->Distinct(), 0);  // two records share 3
  EXPECT_EQ(DF[t]->Indexes[byName]->Distinct(), 1);

  // After the last key: no key, the current key stays.
  letzter_Index(t, byName);
  Index last = DF[t]->CurrentKey;
  naechster_Index(t, byName);
  EXPECT_EQ(IndexResult, 1);
  EXPECT_EQ(DF[t]->CurrentKey.RecNo, last.RecNo);
  // A key between two keys finds the greater one.
  StringToIndex(t, byName, "Bz", 0, DF[t]->CurrentKey);
  suche_Index(t, byName);
  EXPECT_EQ(IndexResult, 0);
  EXPECT_EQ(DF[t]->CurrentKey.RecNo, 3);

  // The description on disk: definition, distinct flag, count, key size.
  Schliesse_Index(t, byName, true);
  std::vector<uint8_t> f = ReadAll(dir_.File("byname.ind"));
  ASSERT_GE(f.size(), 71u);
  EXPECT_EQ(f[14 + 4], kColString);
  EXPECT_EQ(f[14 + 50], 1);
  EXPECT_EQ(f[14 + 51], 5);
  EXPECT_EQ(f[14 + 55], 25);
  EXPECT_EQ(f[2], 25);  // tree key length
  EXPECT_TRUE(CheckIndexOpen(t, byName, true));
  EXPECT_EQ(Walk(t, byName).size(), 5u);
}

TEST_F(IndexTest, EmptyAndEmptiedIndexes) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {});
  std::vector<std::pair<int32_t, int32_t>> progress;
  static std::vector<std::pair<int32_t, int32_t>>* sink;
  sink = &progress;
  TProgress record = [](int32_t d, int32_t total) -> int16_t {
    sink->push_back({d, total});
    return 0;
  };
  TVdbRelation& rel = *DF[t];
  int16_t err = 0;
  NewInd(rel, 1, "e", ".ind", err);
  std::memcpy(rel.Indexes[1]->Def(), Def({{2, 5, kColLongInt}}).data(), kIndexDefinitionSize);
  rel.LastIndex = 1;
  ErzeugeIndexFile(t, 1, false, record, 0, 0);
  ASSERT_EQ(TreeError, 0);
  EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 0}}));
  Index probe = rel.CurrentKey;
  erster_Index(t, 1);
  EXPECT_EQ(IndexResult, 1);
  EXPECT_EQ(IndexError, 1);  // height 0
  // One record in and out again: height 1 with an empty root.
  auto rec = Record(cols, 3, {"a", "1"});
  AppendRaw(t, rec);
  std::memcpy(rel.RecordBuffer, rec.data(), rec.size());
  AddRecordToIndex(t);
  ASSERT_EQ(IndexResult, 0);
  MachIndex(t, 1, rec.data(), rel.Indexes[1]->Def(), 1, rel.CurrentKey);
  loesche_Index(t, 1);
  ASSERT_EQ(IndexResult, 0);
  rel.CurrentKey = probe;
  erster_Index(t, 1);
  EXPECT_EQ(IndexResult, 1);
  EXPECT_EQ(IndexError, 0);
  EXPECT_EQ(rel.CurrentKey.RecNo, probe.RecNo);
}

TEST_F(IndexTest, BuildProgressAndLargeTable) {
  auto cols = PeopleColumns();
  std::vector<std::vector<const char*>> rows;
  std::vector<std::string> scores;
  for (int i = 0; i < 250; ++i) scores.push_back(std::to_string((i * 7919) % 1000));
  for (int i = 0; i < 250; ++i) rows.push_back({"n", scores[i].c_str()});
  FNr t = AddTable("big", cols, rows);
  std::vector<std::pair<int32_t, int32_t>> calls;
  static std::vector<std::pair<int32_t, int32_t>>* sink;
  sink = &calls;
  TProgress record = [](int32_t d, int32_t total) -> int16_t {
    sink->push_back({d, total});
    return 0;
  };
  TVdbRelation& rel = *DF[t];
  int16_t err = 0;
  NewInd(rel, 1, "big", ".ind", err);
  std::memcpy(rel.Indexes[1]->Def(), Def({{2, 5, kColLongInt}}).data(), kIndexDefinitionSize);
  rel.LastIndex = 1;
  ErzeugeIndexFile(t, 1, false, record, 0, 0);
  ASSERT_EQ(TreeError, 0);
  // Total = 2 x 250; a call at 0, at every multiple of 5 and at the end.
  std::vector<std::pair<int32_t, int32_t>> expect = {{0, 500}};
  for (int d = 5; d <= 500; d += 5) expect.push_back({d, 500});
  expect.push_back({500, 500});
  EXPECT_EQ(calls, expect);
  std::vector<int32_t> order = Walk(t, 1);
  ASSERT_EQ(order.size(), 250u);
  std::vector<std::pair<int, int>> sorted;
  for (int i = 0; i < 250; ++i) sorted.push_back({(i * 7919) % 1000, i + 1});
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], sorted[i].second) << i;
  // Rebuilding gives the same order.
  ErzeugeIndexFile(t, 1, true, ProgressDefault, 0, 0);
  ASSERT_EQ(TreeError, 0);
  EXPECT_EQ(Walk(t, 1), order);
}

TEST_F(IndexTest, BuildLoadsItsSortedKeysBottomUp) {
  // 100 records in descending order, 8-byte keys: pages of 25 to 50 entries.
  // The build must give the pages of a tree loaded from the sorted keys.
  std::vector<TColumnDefinition> cols = {Col("V: ", kColLongInt, 3, 5)};
  std::vector<std::string> texts;
  for (int r = 1; r <= 100; ++r) texts.push_back(std::to_string(101 - r));
  std::vector<std::vector<const char*>> rows;
  for (const std::string& x : texts) rows.push_back({x.c_str()});
  FNr t = AddTable("cyc", cols, rows);
  uint8_t i = AddIndex(t, "cyc", Def({{1, 4, kColLongInt}}));
  Schliesse_Index(t, i, true);
  std::vector<uint8_t> built = ReadAll(dir_.File("cyc.ind"));

  std::vector<uint8_t> keys;
  for (int v = 1; v <= 100; ++v) {
    uint8_t k[8];
    const int r = 101 - v;
    for (int b = 0; b < 4; ++b) k[b] = static_cast<uint8_t>(r >> (8 * b));
    for (int b = 0; b < 4; ++b) k[4 + b] = static_cast<uint8_t>(v >> (8 * b));
    keys.insert(keys.end(), k, k + 8);
  }
  IndexDescriptor d;
  std::memcpy(d.Def(), Def({{1, 4, kColLongInt}}).data(), kIndexDefinitionSize);
  TStrCompare cmp = StrCmpIDef;
  TTree* tree = nullptr;
  NewTree(tree, dir_.File("hand.ind"), 512, 8, IndexLess, &cmp, d.Description.data(), 57,
          kModeReadWrite);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(TreeLoadSorted(*tree, keys.data(), 100), 0);
  CloseTree(tree, d.Description.data(), 57, true);
  std::vector<uint8_t> hand = ReadAll(dir_.File("hand.ind"));
  ASSERT_EQ(built.size(), hand.size());
  EXPECT_TRUE(std::equal(built.begin() + 512, built.end(), hand.begin() + 512));
  EXPECT_TRUE(std::equal(built.begin(), built.begin() + 14, hand.begin()));
}

// Every key of an open index in tree order, in the stored form.
std::vector<std::vector<uint8_t>> TreeKeys(IndexDescriptor& d) {
  std::vector<std::vector<uint8_t>> out;
  if (d.Tree == nullptr || d.Tree->Header.Height == 0) return out;
  std::vector<uint8_t> k(d.Tree->Header.KeyLength);
  for (TreeResult r = TreeFirst(*d.Tree, k.data()); r.Status == kTreeDone;
       r = TreeNext(*d.Tree, k.data()))
    out.push_back(k);
  return out;
}

// A bulk build (keys sorted, in one run or merged from spilled runs, the tree
// loaded bottom-up) holds the same keys in the same order, and sets the same
// duplicate flag, as the index that received one key after another in
// record order.
TEST_F(IndexTest, BulkBuildEqualsKeyByKeyInsertion) {
  struct Case {
    const char* name;
    int count;
    int (*value)(int r, int count);  // the column value of record r (1-based)
    bool text;                       // a string column instead of an integer
    bool descending;
    bool unique;
  };
  const Case cases[] = {
      {"empty table", 0, [](int r, int) { return r; }, false, false, false},
      {"one key", 1, [](int r, int) { return r; }, false, false, false},
      {"one full root page", 50, [](int r, int) { return r; }, false, false, false},
      {"two leaves", 51, [](int r, int) { return r; }, false, false, false},
      {"three leaves minus one", 152, [](int r, int n) { return n - r; }, false, false, false},
      {"full second level", 2600, [](int r, int) { return (r * 7919) % 2600; }, false, false,
       false},
      {"third level", 2601, [](int r, int n) { return n - r; }, false, false, false},
      {"duplicates", 700, [](int r, int) { return r % 7; }, false, false, false},
      {"all equal", 300, [](int, int) { return 5; }, false, false, false},
      {"descending part with duplicates", 500, [](int r, int) { return (r * 31) % 11; }, false,
       true, false},
      {"unique request over a duplicate", 120, [](int r, int) { return r == 60 ? 7 : r; }, false,
       false, true},
      {"texts differing in case only", 400, [](int r, int) { return r % 26; }, true, false,
       false},
      {"texts the collation folds", 500, [](int r, int) { return 100 + r % 23; }, true, false,
       false},
      {"descending texts the collation folds", 300, [](int r, int) { return 100 + r % 23; },
       true, true, false},
      {"long texts sharing a prefix", 600, [](int r, int) { return 200 + (r * 37) % 250; }, true,
       false, false},
  };
  // The texts of value v: below 100 "k" and a letter whose case alternates
  // with r, so that equal keys come in different bytes; 100 and above texts
  // the collation takes other than byte by byte (accents, the sharp s, '^',
  // '*', control characters, the empty text); 200 and above, 19 characters
  // that differ only after 16.
  auto text = [](int v, int r) {
    static const char* const folded[] = {
        "",   "a",     "A",  "a^", "a ",   "ab*", "ab",   "\xC4", "ae", "\xE4x", "\xDF", "ss",
        "st", "\x01", "*",  "^",  "\xE9", "e",   "E\xDF", "ess", "zz", "\xFF", "ab\x7F"};
    if (v >= 200) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Customer 0000%06d", v * 7 + r % 2);
      return std::string(buf);
    }
    if (v >= 100) return std::string(folded[(v - 100) % 23]);
    std::string s = "k";
    s += static_cast<char>((r % 2 != 0 ? 'a' : 'A') + v % 26);
    return s;
  };
  for (const Case& c : cases) {
    for (size_t sortBytes : {kKeyRunsMemoryBytes, size_t{300}}) {
      SCOPED_TRACE(std::string(c.name) + (sortBytes < 1000 ? ", spilled runs" : ""));
      TearDown();
      SetUp();
      std::vector<TColumnDefinition> cols = {Col("V: ", kColLongInt, 3, 5),
                                             Col("S: ", kColString, 20, 20)};
      std::vector<std::string> values, texts;
      for (int r = 1; r <= c.count; ++r) {
        values.push_back(std::to_string(c.value(r, c.count)));
        texts.push_back(text(c.value(r, c.count), r));
      }
      std::vector<std::vector<const char*>> rows;
      for (int r = 0; r < c.count; ++r) rows.push_back({values[r].c_str(), texts[r].c_str()});
      FNr t = AddTable("cases", cols, rows);
      const uint16_t col = static_cast<uint16_t>((c.text ? 2 : 1) | (c.descending ? kDesc : 0));
      const IndexDefinition def = c.text ? Def({{col, 21, kColString}})
                                         : Def({{col, 4, kColLongInt}});
      TVdbRelation& rel = *DF[t];

      // Key by key, in record order, as appends put them in.
      int16_t err = 0;
      NewInd(rel, 1, "onebyone", ".ind", err);
      ASSERT_EQ(err, 0);
      std::memcpy(rel.Indexes[1]->Def(), def.data(), def.size());
      rel.Indexes[1]->Unique = c.unique;
      rel.LastIndex = 1;
      Erzeuge_Index(t, 1);
      ASSERT_EQ(TreeError, 0);
      IndexDescriptor& one = *rel.Indexes[1];
      one.SetDistinct(1);
      for (int r = 1; r <= c.count; ++r) {
        std::vector<uint8_t> rec = Record(cols, 3, rows[r - 1]);
        std::memcpy(rel.RecordBuffer, rec.data(), rec.size());
        rel.RecordCount = r;
        AddRecordToIndex(t);
        ASSERT_EQ(IndexResult, 0) << r;
      }

      // Built from the filled table.
      const uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
      NewInd(rel, n, "bulk", ".ind", err);
      std::memcpy(rel.Indexes[n]->Def(), def.data(), def.size());
      rel.Indexes[n]->Unique = c.unique;
      rel.LastIndex = n;
      ErzeugeIndexFile(t, n, false, ProgressDefault, 0, 0, sortBytes);
      ASSERT_EQ(TreeError, 0);
      IndexDescriptor& bulk = *rel.Indexes[n];
      ASSERT_TRUE(CheckIndexOpen(t, n, true));

      const std::vector<std::vector<uint8_t>> expected = TreeKeys(one);
      EXPECT_EQ(expected.size(), static_cast<size_t>(c.count));
      EXPECT_EQ(TreeKeys(bulk), expected);
      EXPECT_EQ(Walk(t, n), Walk(t, 1));
      EXPECT_EQ(WalkBack(t, n), WalkBack(t, 1));
      EXPECT_EQ(bulk.Distinct(), one.Distinct());
      EXPECT_EQ(bulk.RecordCount(), c.count);

      // Rebuilt in place: the same again, and the tree takes further keys.
      ErzeugeIndexFile(t, n, true, ProgressDefault, 0, 0, sortBytes);
      ASSERT_EQ(TreeError, 0);
      ASSERT_TRUE(CheckIndexOpen(t, n, true));
      EXPECT_EQ(TreeKeys(*rel.Indexes[n]), expected);
      EXPECT_EQ(rel.Indexes[n]->Distinct(), one.Distinct());
      Index extra;
      std::vector<uint8_t> rec = Record(cols, 3, {"3", "kc"});
      MachIndex(t, static_cast<uint16_t>(0x8000 | n), rec.data(), rel.Indexes[n]->Def(),
                c.count + 1, extra);
      EXPECT_EQ(InsertIntoIndex(t, n, extra).Result, 0);
      EXPECT_EQ(TreeKeys(*rel.Indexes[n]).size(), static_cast<size_t>(c.count) + 1);
      // No spill file stays behind.
      for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
        EXPECT_NE(e.path().extension(), ".$$k") << e.path();
    }
  }
}

// Key after key into an index of one integer or text part: the page search
// that reads the layout once per page, and the last entry tried first after
// a key that went behind all others, leave the tree that the comparison alone
// leaves, page for page, with the same duplicate flag.
TEST_F(IndexTest, OnePartKeysOneByOneBuildTheTreeOfThePlainComparison) {
  struct Case {
    const char* name;
    int count;
    int (*value)(int r, int count);  // the value of record r; -1: null
    bool nullable;                   // the part holds the defined byte
    bool descending;
    bool text = false;  // a text part (TextOf the value) instead of an integer
  };
  // Texts that the collation orders otherwise than their bytes, or takes as
  // equal though their bytes differ (case, accents, '^', a sharp s), and
  // texts longer than the key part keeps (11 characters).
  static const char* const kWords[] = {
      "abc", "ABC",   "Abd",   "\xE9t\xE9", "ETE",   "stra\xDF" "e",
      "STRASSE", "a^b", "a b", "Zebra", "zebra", "M\xFC" "ller-L\xFC" "denscheid",
      "mueller-ludenscheidt"};
  constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);
  auto textOf = [](int v) {
    const int round = v / kWordCount;
    return std::string(kWords[v % kWordCount]) + (round == 0 ? "" : std::to_string(round));
  };
  const Case cases[] = {
      {"ascending", 3000, [](int r, int) { return r; }, false, false},
      {"ascending values, descending part", 700, [](int r, int) { return r; }, false, true},
      {"descending values", 700, [](int r, int n) { return n - r; }, false, false},
      {"ascending runs that start lower", 2000, [](int r, int) { return (r % 40) * 100 + r / 40; },
       false, false},
      {"scrambled", 2600, [](int r, int) { return (r * 7919) % 2600; }, false, false},
      {"duplicates", 700, [](int r, int) { return r % 7; }, false, false},
      {"all equal", 300, [](int, int) { return 5; }, false, false},
      {"nulls among ascending values", 900, [](int r, int) { return r % 5 == 0 ? -1 : r; }, true,
       false},
      {"nulls and duplicates, descending part", 900,
       [](int r, int) { return r % 4 == 0 ? -1 : r % 9; }, true, true},
      {"texts, scrambled", 2600, [](int r, int) { return (r * 7919) % 2600; }, false, false, true},
      {"texts, descending part", 900, [](int r, int) { return (r * 31) % 900; }, false, true, true},
      {"texts that collate alike", 700, [](int r, int) { return r % 13; }, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::vector<TColumnDefinition> cols = TwinIndexColumns(c.nullable, c.text);
    std::vector<std::string> values;
    for (int r = 1; r <= c.count; ++r) {
      const int v = c.value(r, c.count);
      values.push_back(c.text ? textOf(v) : std::to_string(v));
    }
    std::vector<std::vector<const char*>> rows;
    for (int r = 0; r < c.count; ++r)
      rows.push_back({values[r] == "-1" ? nullptr : values[r].c_str()});
    const FNr t = TableWithTwinIndexes(cols, c.descending, c.nullable, c.text);
    ASSERT_NE(t, 0);
    TVdbRelation& rel = *DF[t];
    for (uint8_t i : {uint8_t{1}, uint8_t{2}}) rel.Indexes[i]->SetDistinct(1);
    TTree& fast = *rel.Indexes[1]->Tree;
    TTree& plain = *rel.Indexes[2]->Tree;
    ASSERT_NE(fast.SearchKeys, nullptr);
    plain.SearchKeys = nullptr;  // every probe through IndexLess
    for (int r = 1; r <= c.count; ++r) {
      std::vector<uint8_t> rec = Record(cols, 3, rows[r - 1]);
      std::memcpy(rel.RecordBuffer, rec.data(), rec.size());
      rel.RecordCount = r;
      plain.LastInsertAtEnd = false;  // and every page searched in full
      AddRecordToIndex(t);
      ASSERT_EQ(IndexResult, 0) << r;
    }
    ASSERT_EQ(plain.SearchKeys, nullptr);  // still the same open tree
    const std::vector<std::vector<uint8_t>> keys = TreeKeys(*rel.Indexes[2]);
    ASSERT_EQ(keys.size(), static_cast<size_t>(c.count));
    EXPECT_EQ(TreeKeys(*rel.Indexes[1]), keys);
    EXPECT_EQ(rel.Indexes[1]->Distinct(), rel.Indexes[2]->Distinct());
    // The same pages: every byte after page 0 (header and description).
    for (TTree* tree : {&fast, &plain}) ASSERT_EQ(TreeHoldWrites(*tree, false), 0);
    const std::vector<uint8_t> a = ReadAll(dir_.File("fast.ind"));
    const std::vector<uint8_t> b = ReadAll(dir_.File("plain.ind"));
    const size_t page = fast.Header.PageSize;
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), page);
    EXPECT_TRUE(std::equal(a.begin() + static_cast<std::ptrdiff_t>(page), a.end(),
                           b.begin() + static_cast<std::ptrdiff_t>(page)));
  }
}

// The page search of an index of one 4-byte integer part (the tree's
// SearchKeys) ends where the binary search through IndexLess ends, on random
// pages of every such layout: ascending and descending, with and without the
// defined byte, values at the ends of the range, ties broken by record
// numbers of either sign. Pages out of order as well (a damaged file): there
// the search may end elsewhere, but at a place that the comparisons with the
// entries on either side of it bear out, without an error. Page and key are
// allocated to their last byte, so that a read past a key shows.
TEST_F(IndexTest, IntegerPageSearchEndsWhereThePlainComparisonsEnd) {
  struct Layout {
    int col, len, type;
  };
  const Layout layouts[] = {
      {1, 4, kColLongInt},         {1 | kDesc, 4, kColDate}, {1, 5, kColLongInt},
      {1 | kDesc, 5, kColLongInt}, {1, 4, kPartLink},       {1 | kDesc, 5, kColAutoInc},
  };
  const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -256, -1, 0, 1, 255, 256, INT32_MAX};
  std::mt19937 rng(4049);
  auto pick = [&](int32_t below) {
    return static_cast<int32_t>(rng() % static_cast<uint32_t>(below));
  };
  auto number = [&]() {
    switch (pick(3)) {
      case 0: return edges[pick(static_cast<int32_t>(std::size(edges)))];
      case 1: return pick(5) - 2;  // many ties
      default: return static_cast<int32_t>(rng());
    }
  };
  const std::vector<TColumnDefinition> cols = {Col("V: ", kColLongInt, 4, 6, kFlagByType)};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(testing::Message() << "column " << l.col << " length " << l.len << " type "
                                    << l.type);
    TearDown();
    SetUp();
    FNr t = AddTable("page", cols, {});
    TVdbRelation& rel = *DF[t];
    int16_t err = 0;
    NewInd(rel, 1, "page", ".ind", err);
    ASSERT_EQ(err, 0);
    const IndexDefinition def = Def({{l.col, l.len, l.type}});
    std::memcpy(rel.Indexes[1]->Def(), def.data(), def.size());
    rel.LastIndex = 1;
    Erzeuge_Index(t, 1);
    ASSERT_EQ(TreeError, 0);
    TTree& tree = *rel.Indexes[1]->Tree;
    ASSERT_NE(tree.SearchKeys, nullptr);
    const size_t keyLength = 4u + static_cast<size_t>(l.len);
    const size_t stride = keyLength + 2;  // as a page holds them: key, then child
    for (int round = 0; round < 2000; ++round) {
      const uint32_t n = 1 + static_cast<uint32_t>(pick(round % 10 == 0 ? 400 : 60));
      std::vector<std::vector<uint8_t>> entries(n, std::vector<uint8_t>(keyLength));
      for (std::vector<uint8_t>& e : entries) {
        EncodeInt32(e.data(), pick(4) == 0 ? number() : pick(6));
        EncodeInt32(e.data() + 4, number());
        if (l.len == 5) e[8] = pick(8) == 0 ? 255 : static_cast<uint8_t>(pick(2));
      }
      if (round % 4 != 0)  // else left out of order
        std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
          return IndexLess(a.data(), b.data(), tree.Description, tree.UserData);
        });
      std::vector<uint8_t> key = entries[pick(static_cast<int32_t>(n))];
      switch (pick(4)) {
        case 0: break;                                         // an entry
        case 1: EncodeInt32(key.data(), number()); break;      // its parts, another record
        case 2: EncodeInt32(key.data() + 4, number()); break;  // another value
        default: if (l.len == 5) key[8] ^= 1; break;           // the other defined byte
      }
      std::vector<uint8_t> page((n - 1) * stride + keyLength, 0xEE);
      for (uint32_t i = 0; i < n; ++i)
        std::memcpy(page.data() + i * stride, entries[i].data(), keyLength);
      auto at = [&](uint32_t i) { return page.data() + (i - 1) * stride; };
      const TKeySearch plain = SearchSortedKeys(
          n,
          [&](uint32_t i) { return IndexLess(at(i), key.data(), tree.Description, tree.UserData); },
          [&](uint32_t i) {
            return IndexLess(key.data(), at(i), tree.Description, tree.UserData);
          });
      TKeySearch fast;
      ASSERT_TRUE(tree.SearchKeys(page.data(), stride, n, key.data(), tree.Description,
                                  tree.UserData, fast));
      if (round % 4 != 0) {
        ASSERT_EQ(fast.Pos, plain.Pos) << "round " << round;
        ASSERT_EQ(fast.Found, plain.Found) << "round " << round;
        ASSERT_EQ(fast.Error, plain.Error) << "round " << round;
        continue;
      }
      auto less = [&](const uint8_t* a, const uint8_t* b) {
        return IndexLess(a, b, tree.Description, tree.UserData);
      };
      ASSERT_EQ(fast.Error, 0) << "round " << round;
      // The first entry not before the key, n + 1 when every one is.
      const uint32_t b = fast.Found ? fast.Pos : fast.Pos + 1u;
      ASSERT_GE(b, 1u) << "round " << round;
      ASSERT_LE(b, n + 1) << "round " << round;
      if (b > 1) {
        ASSERT_TRUE(less(at(b - 1), key.data())) << "round " << round;
      }
      if (b <= n) {
        ASSERT_FALSE(less(at(b), key.data())) << "round " << round;
        ASSERT_EQ(fast.Found, !less(key.data(), at(b))) << "round " << round;
      } else {
        ASSERT_FALSE(fast.Found) << "round " << round;
      }
    }
  }
}

// An insertion records in the index's distinct flag whether one of its
// comparisons met a key with the same parts. The page search of one-part
// keys makes the comparisons of IndexLess and so leaves the flag as the
// plain search does after every single insertion, not only at the end:
// two indexes of one definition take the same keys, one searching through
// IndexLess alone, the flag set again before each insertion.
TEST_F(IndexTest, PageSearchLeavesTheDistinctFlagOfEachInsertionAsThePlainComparisons) {
  struct Case {
    const char* name;
    bool nullable, descending, text;
  };
  const Case cases[] = {
      {"integers", false, false, false},
      {"integers, descending part", false, true, false},
      {"integers with nulls", true, false, false},
      {"integers with nulls, descending part", true, true, false},
      {"texts", false, false, true},
  };
  constexpr int kCount = 1500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::vector<TColumnDefinition> cols = TwinIndexColumns(c.nullable, c.text);
    const FNr t = TableWithTwinIndexes(cols, c.descending, c.nullable, c.text);
    ASSERT_NE(t, 0);
    TVdbRelation& rel = *DF[t];
    TTree& fast = *rel.Indexes[1]->Tree;
    TTree& plain = *rel.Indexes[2]->Tree;
    plain.SearchKeys = nullptr;
    std::mt19937 rng(77);
    int ties = 0;
    for (int r = 1; r <= kCount; ++r) {
      // Values that come again now and then (most of them after a while).
      const uint32_t v = rng() % (static_cast<uint32_t>(r) * 3 + 50);
      const std::string text = std::to_string(v);
      const bool null = c.nullable && v % 11 == 0;
      std::vector<uint8_t> rec = Record(cols, 3, {null ? nullptr : text.c_str()});
      std::memcpy(rel.RecordBuffer, rec.data(), rec.size());
      rel.RecordCount = r;
      for (TTree* tree : {&fast, &plain}) tree->LastInsertAtEnd = false;
      for (uint8_t i : {uint8_t{1}, uint8_t{2}}) rel.Indexes[i]->SetDistinct(1);
      AddRecordToIndex(t);
      ASSERT_EQ(IndexResult, 0) << r;
      ASSERT_EQ(rel.Indexes[1]->Distinct(), rel.Indexes[2]->Distinct()) << "record " << r;
      ties += rel.Indexes[2]->Distinct() == 0 ? 1 : 0;
    }
    ASSERT_EQ(plain.SearchKeys, nullptr);  // still the same open tree
    // Both outcomes came up often enough to tell the searches apart.
    EXPECT_GT(ties, kCount / 10);
    EXPECT_LT(ties, kCount - kCount / 10);
    EXPECT_EQ(TreeKeys(*rel.Indexes[1]), TreeKeys(*rel.Indexes[2]));
  }
}

// A rebuild that stops at any of its writes (as a killed process would)
// leaves an index that is made again when it is next opened, never one that
// is opened empty or half filled.
TEST_F(IndexTest, RebuildCutOffAtAnyWriteIsRepairedOnOpen) {
  auto cols = PeopleColumns();
  std::vector<std::string> scores;
  for (int r = 0; r < 3000; ++r) scores.push_back(std::to_string((r * 7919) % 1000));
  std::vector<std::vector<const char*>> rows;
  for (const std::string& x : scores) rows.push_back({"n", x.c_str()});
  FNr t = AddTable("cut", cols, rows);
  uint8_t i = AddIndex(t, "cut", Def({{2, 5, kColLongInt}}));
  const std::vector<int32_t> order = Walk(t, i);
  ASSERT_EQ(order.size(), 3000u);
  bool completed = false;
  for (uint32_t cut = 1; !completed && cut < 200; ++cut) {
    SCOPED_TRACE("write " + std::to_string(cut));
    TLowFileFaults plan;
    plan.FailWriteAt = cut;
    SetLowFileFaults(plan);
    ErzeugeIndexFile(t, i, true, ProgressDefault, 0, 0);
    completed = TreeError == 0;
    ClearLowFileFaults();
    Schliesse_Index(t, i, false);
    DF[t]->Indexes[i]->Failed = false;
    ASSERT_TRUE(CheckIndexOpen(t, i, true));
    EXPECT_EQ(Walk(t, i), order);
  }
  EXPECT_TRUE(completed);
}

TEST_F(IndexTest, StaleIndexIsRebuiltOnOpen) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"a", "1"}, {"b", "2"}});
  uint8_t i = AddIndex(t, "sc", Def({{2, 5, kColLongInt}}));
  Schliesse_Index(t, i, true);
  AppendRaw(t, Record(cols, 3, {"c", "0"}));  // the index does not know it
  LastErrorCode = 0;
  ASSERT_TRUE(CheckIndexOpen(t, i, true));
  EXPECT_EQ(LastErrorCode, -13);
  EXPECT_EQ(Walk(t, i), (std::vector<int32_t>{3, 1, 2}));
  // A missing user index file leaves the index failed.
  Schliesse_Index(t, i, false);
  ASSERT_EQ(::unlink(dir_.File("sc.ind").c_str()), 0);
  EXPECT_FALSE(CheckIndexOpen(t, i, true));
  EXPECT_TRUE(DF[t]->Indexes[i]->Failed);
  erster_Index(t, i);
  EXPECT_EQ(IndexResult, 1);
  EXPECT_EQ(IndexError, 1);
}

TEST_F(IndexTest, MissingAutomaticIndexIsRecreated) {
  std::vector<TColumnDefinition> cols = {Col("Id: ", kColAutoInc, 3, 5),
                                         Col("Name: ", kColString, 20, 20)};
  FNr t = AddTable("k", cols, {{"3", "x"}, {"1", "y"}}, 3, Def({{2, 21, kColString}}));
  NormIndFiles(*DF[t]);
  EXPECT_FALSE(FileExists(dir_.File("k.inr")));
  ASSERT_TRUE(CheckIndexOpen(t, 0, true));
  EXPECT_TRUE(FileExists(dir_.File("k.inr")));
  EXPECT_EQ(Walk(t, 0), (std::vector<int32_t>{2, 1}));
}

TEST_F(IndexTest, AppendFailureLeavesNoKeyAnywhere) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"a", "1", nullptr, "1"}});
  uint8_t i1 = AddIndex(t, "i1", Def({{1, 21, kColString}}));
  uint8_t i2 = AddIndex(t, "i2", Def({{2, 5, kColLongInt}}));
  uint8_t i3 = AddIndex(t, "i3", Def({{4, 2, kColSmallInt}}));
  TVdbRelation& rel = *DF[t];
  // The third index cannot take the key: its file is gone.
  Schliesse_Index(t, i3, false);
  ::unlink(dir_.File("i3.ind").c_str());
  auto rec = Record(cols, 3, {"b", "2", nullptr, "2"});
  AppendRaw(t, rec);
  std::memcpy(rel.RecordBuffer, rec.data(), rec.size());
  LastErrorCode = 0;
  AddRecordToIndex(t);
  EXPECT_NE(IndexResult, 0);
  EXPECT_EQ(LastErrorCode, -4);
  EXPECT_EQ(Walk(t, i1), (std::vector<int32_t>{1}));
  EXPECT_EQ(Walk(t, i2), (std::vector<int32_t>{1}));
}

// Indexes of one definition share the key built for the first of them; an
// index of another definition between or after them gets its own, and one
// that is closed is opened and given its key as well.
TEST_F(IndexTest, AppendPutsItsKeysIntoIndexesOfOneDefinitionAndOfOthers) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"c", "3"}, {"a", "1"}});
  const IndexDefinition byName = Def({{1, 21, kColString}});
  uint8_t i1 = AddIndex(t, "i1", byName);
  uint8_t i2 = AddIndex(t, "i2", byName);
  uint8_t i3 = AddIndex(t, "i3", Def({{2, 5, kColLongInt}}));
  uint8_t i4 = AddIndex(t, "i4", byName);
  Schliesse_Index(t, i2, true);
  TVdbRelation& rel = *DF[t];
  for (auto row : {std::vector<const char*>{"b", "9"}, std::vector<const char*>{"d", "0"}}) {
    auto rec = Record(cols, 3, row);
    AppendRaw(t, rec);
    std::memcpy(rel.RecordBuffer, rec.data(), rec.size());
    AddRecordToIndex(t);
    ASSERT_EQ(IndexResult, 0);
  }
  const std::vector<int32_t> nameOrder{2, 3, 1, 4};
  for (uint8_t i : {i1, i2, i4}) EXPECT_EQ(Walk(t, i), nameOrder) << int{i};
  EXPECT_EQ(Walk(t, i3), (std::vector<int32_t>{4, 2, 1, 3}));
}

TEST_F(IndexTest, ReplaceTouchesOnlyChangedIndexes) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"a", "5"}, {"b", "6"}});
  uint8_t i1 = AddIndex(t, "i1", Def({{1, 21, kColString}}));
  uint8_t i2 = AddIndex(t, "i2", Def({{2, 5, kColLongInt}}));
  TVdbRelation& rel = *DF[t];
  auto oldRec = Record(cols, 3, {"a", "5"});
  auto newRec = Record(cols, 3, {"a", "9"});
  std::memcpy(rel.RecordBuffer, newRec.data(), newRec.size());
  rel.CurrentIndex = i1;
  EXPECT_FALSE(ReplaceRecordToIndex(t, oldRec.data(), 1));
  EXPECT_EQ(Walk(t, i2), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Walk(t, i1), (std::vector<int32_t>{1, 2}));
  rel.CurrentIndex = i2;
  auto newer = Record(cols, 3, {"a", "1"});
  std::memcpy(rel.RecordBuffer, newer.data(), newer.size());
  EXPECT_TRUE(ReplaceRecordToIndex(t, newRec.data(), 1));
  EXPECT_EQ(Walk(t, i2), (std::vector<int32_t>{1, 2}));
}

TEST_F(IndexTest, UniqueTest) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"b", "5"}, {"d", "6"}});
  uint8_t i = AddIndex(t, "u", Def({{1, 21, kColString}}), true);
  struct Case {
    const char* name;
    bool duplicate;
  } cases[] = {{"B", true}, {"d", true}, {"c", false}, {"a", false}, {"z", false}};
  for (const Case& c : cases) {
    Index k;
    auto rec = Record(cols, 3, {c.name});
    MachIndex(t, i, rec.data(), DF[t]->Indexes[i]->Def(), 99, k);
    EXPECT_EQ(doppelt(t, i, k), c.duplicate) << c.name;
  }
  EXPECT_TRUE(DF[t]->Indexes[i]->Unique);
}

// The index operations with explicit results work on the key they are
// given: the table's current key, IndexResult, IndexError and TreeError keep
// what they held; a key put in or taken out counts in the stored key count.
TEST_F(IndexTest, ExplicitOperationsWorkOnTheKeyGivenAndLeaveTheTableState) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"Berta", "5"}, {"anton", "3"}, {"Caesar", "4"}});
  uint8_t byName = AddIndex(t, "byname", Def({{1, 21, kColString}}));
  const Index current = DF[t]->CurrentKey;
  IndexResult = 7;
  IndexError = 8;
  TreeError = 9;
  auto keepsState = [&] {
    EXPECT_EQ(IndexResult, 7);
    EXPECT_EQ(IndexError, 8);
    EXPECT_EQ(TreeError, 9);
    EXPECT_EQ(DF[t]->CurrentKey.RecNo, current.RecNo);
    EXPECT_EQ(DF[t]->CurrentKey.Key, current.Key);
  };
  struct Case {
    TIndexMove move;
    const char* from;  // key text; nullptr: an empty key
    uint8_t result;
    int32_t recNo;     // record number of the key the move ends on
  } cases[] = {
      {TIndexMove::First, nullptr, 0, 2}, {TIndexMove::Last, nullptr, 0, 3},
      {TIndexMove::Find, "Bz", 0, 3},     {TIndexMove::Find, "Zz", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from == nullptr ? "(empty)" : c.from);
    Index k{};
    if (c.from != nullptr) StringToIndex(t, byName, c.from, 0, k);
    const IndexOutcome o = MoveInIndex(t, byName, c.move, k);
    EXPECT_EQ(o.Result, c.result);
    EXPECT_EQ(o.Error, 0);
    if (c.recNo > 0) {
      EXPECT_EQ(k.RecNo, c.recNo);
    }
    keepsState();
  }
  // Stepping from a key found.
  Index k{};
  ASSERT_EQ(MoveInIndex(t, byName, TIndexMove::First, k).Result, 0);
  ASSERT_EQ(MoveInIndex(t, byName, TIndexMove::Next, k).Result, 0);
  EXPECT_EQ(k.RecNo, 1);
  EXPECT_EQ(MoveInIndex(t, byName, TIndexMove::Prev, k).Result, 0);
  EXPECT_EQ(k.RecNo, 2);

  // Out and in again; a key not there / already there gives 1.
  const int32_t count = DF[t]->Indexes[byName]->RecordCount();
  EXPECT_EQ(DeleteFromIndex(t, byName, k).Result, 0);
  EXPECT_EQ(DF[t]->Indexes[byName]->RecordCount(), count - 1);
  EXPECT_EQ(DeleteFromIndex(t, byName, k).Result, 1);
  EXPECT_EQ(InsertIntoIndex(t, byName, k).Result, 0);
  EXPECT_EQ(InsertIntoIndex(t, byName, k).Result, 1);
  EXPECT_EQ(DF[t]->Indexes[byName]->RecordCount(), count);
  keepsState();
  // An index that does not exist is not available.
  const IndexOutcome none = MoveInIndex(t, 15, TIndexMove::First, k);
  EXPECT_EQ(none.Result, 1);
  EXPECT_EQ(none.Error, 1);
  EXPECT_EQ(Walk(t, byName), (std::vector<int32_t>{2, 1, 3}));
}

TEST_F(IndexTest, TreeFailuresRecordEngineErrors) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"a", "1"}, {"b", "2"}});
  uint8_t i = AddIndex(t, "i", Def({{2, 5, kColLongInt}}));
  Schliesse_Index(t, i, true);
  std::vector<uint8_t> f = ReadAll(dir_.File("i.ind"));
  f[4096 + 3] = 0xFF;  // root page count far above the maximum
  test::WriteAll(dir_.File("i.ind"), f);
  ASSERT_TRUE(CheckIndexOpen(t, i, false));
  erster_Index(t, i);
  EXPECT_EQ(IndexResult, 2);
  EXPECT_EQ(IndexError, kTreeDamaged);
  EXPECT_EQ(LastErrorCode, -90);
  add_Index(t, i);
  EXPECT_EQ(IndexResult, 2);
  EXPECT_EQ(LastErrorCode, -91);
}

// ---------------------------------------------------------------------------
// The index-name block and deleting indexes.

TEST_F(IndexTest, NameBlockLevel3) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"a", "1"}});
  AddIndex(t, "one", Def({{1, 21, kColString}}));
  AddIndex(t, "two", Def({{2, 5, kColLongInt}}));
  AddIndex(t, "three", Def({{4, 2, kColSmallInt}}));
  WriteIndNames(t);
  ASSERT_EQ(IndexError, 0);
  std::vector<uint8_t> f = ReadAll(dir_.File("people.dat"));
  size_t pos = GetFilePosIndexNames(t);
  EXPECT_EQ(f[pos], 3);
  EXPECT_EQ(f[pos + 1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[pos + 3]), f[pos + 2]), "one.ind");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[pos + 2 + 45 + 1]), f[pos + 2 + 45]), "two.ind");
  for (size_t k = pos + 2 + 3 * 45; k < pos + 677; ++k) ASSERT_EQ(f[k], 0) << k;
  // Reading it back into a fresh descriptor list.
  EntladeIndex(t, false);
  DF[t]->LastIndex = 0;
  EXPECT_EQ(ReadIndNames(t, 0, true), 677);
  EXPECT_EQ(DF[t]->LastIndex, 3);
  EXPECT_EQ(DF[t]->Indexes[3]->FileName, "three.ind");
  EXPECT_TRUE(DF[t]->Indexes[1]->Open);
  EXPECT_EQ(Walk(t, 2), (std::vector<int32_t>{1}));
}

TEST_F(IndexTest, NameBlockLevel1WithSideFile) {
  std::vector<TColumnDefinition> cols = {Col("Nr: ", kColSmallInt, 1, 6)};
  FNr t = AddTable("alt", cols, {{"1"}}, 1);
  TVdbRelation& rel = *DF[t];
  for (int i = 1; i <= 7; ++i) {
    int16_t err = 0;
    NewInd(rel, static_cast<uint8_t>(i), "ix" + std::to_string(i) + "\xE4", ".ind", err);
  }
  rel.LastIndex = 7;
  WriteIndNames(t);
  ASSERT_EQ(IndexError, 0);
  std::vector<uint8_t> f = ReadAll(dir_.File("alt.dat"));
  size_t pos = GetFilePosIndexNames(t);
  EXPECT_EQ(f[pos], 7);
  EXPECT_EQ(f[pos + 2], 8);  // "ix1" + one character + ".ind"
  EXPECT_EQ(static_cast<uint8_t>(f[pos + 2 + 4]), 0x84);  // ä in code page 850
  std::vector<uint8_t> cin = ReadAll(dir_.File("alt.cin"));
  ASSERT_EQ(cin.size(), 130u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&cin[1]), cin[0]), "ix6\x84.ind");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&cin[14]), cin[13]), "ix7\x84.ind");
  EXPECT_EQ(cin[26], 0);
  EntladeIndex(t, false);
  rel.LastIndex = 0;
  EXPECT_EQ(ReadIndNames(t, 0, false), 67);
  EXPECT_EQ(rel.LastIndex, 7);
  EXPECT_EQ(rel.Indexes[7]->FileName, "ix7\xE4.ind");
  // Without the side file the table keeps five indexes.
  EntladeIndex(t, false);
  ::unlink(dir_.File("alt.cin").c_str());
  EXPECT_EQ(ReadIndNames(t, 0, false), 67);
  EXPECT_EQ(rel.LastIndex, 5);
}

TEST_F(IndexTest, UnusableNamesFromTheHeaderAreNeverTouched) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"a", "1"}});
  // A victim outside the table's directory and names that point at it.
  TempDir other;
  test::WriteAll(other.File("victim.ind"), {1, 2, 3});
  std::string rel = "../" + other.Path().substr(other.Path().rfind('/') + 1) + "/victim.ind";
  const std::string names[] = {rel, other.File("victim.ind"), "..", "people.dat", "x"};
  for (const std::string& bad : names) {
    SCOPED_TRACE(bad);
    std::vector<uint8_t> block(677, 0);
    block[0] = 1;
    block[2] = static_cast<uint8_t>(bad.size());
    std::memcpy(&block[3], bad.data(), bad.size());
    WriteNBytes(*DF[t]->DataFile, GetFilePosIndexNames(t), 677, block.data(), 0);
    EntladeIndex(t, false);
    DF[t]->LastIndex = 0;
    LastErrorCode = 0;
    ReadIndNames(t, 0, true);
    ASSERT_EQ(DF[t]->LastIndex, 1);
    EXPECT_TRUE(DF[t]->Indexes[1]->Failed);
    EXPECT_EQ(LastErrorCode, -95);
    EXPECT_FALSE(CheckIndexOpen(t, 1, true));
    std::string path;
    uint8_t mode = 0;
    GetIndPath(t, 1, path, mode);
    EXPECT_EQ(path, "");
    Erzeuge_Index(t, 1);
    EXPECT_EQ(DF[t]->Indexes[1]->Tree, nullptr);
    EXPECT_NE(DelInd(t, 1), 0);
    EXPECT_EQ(ReadAll(other.File("victim.ind")), (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST_F(IndexTest, DeletingIndexes) {
  std::vector<TColumnDefinition> cols = {Col("Id: ", kColAutoInc, 3, 5),
                                         Col("Name: ", kColString, 20, 20)};
  FNr t = AddTable("k", cols, {{"1", "x"}}, 3, Def({{2, 21, kColString}}));
  TVdbRelation& rel = *DF[t];
  NormIndFiles(rel);
  uint8_t a = AddIndex(t, "a", Def({{2, 21, kColString}}));
  uint8_t b = AddIndex(t, "b", Def({{2 | kDesc, 21, kColString}}));
  IndexDefinition temp = Def({{1, 4, kColAutoInc}, {2, 21, kColString}});
  int16_t tmp = IndexNummer(t, temp.data(), true, true);
  ASSERT_GT(tmp, 0);
  EXPECT_EQ(rel.Indexes[tmp]->FileName, "k.$$1");
  EXPECT_EQ(DelInd(t, 0), 34);                            // ".inr"
  EXPECT_EQ(DelInd(t, static_cast<uint8_t>(tmp)), 34);    // temporary
  rel.OpenMode = 0x100;                                   // no index rights
  EXPECT_EQ(DelInd(t, a), 34);
  rel.OpenMode = 0x10F;
  ASSERT_TRUE(FileExists(dir_.File("a.ind")));
  EXPECT_EQ(DelInd(t, a), 0);
  EXPECT_FALSE(FileExists(dir_.File("a.ind")));
  EXPECT_EQ(rel.Indexes[a]->FileName, "b.ind");  // later ones moved down
  EXPECT_EQ(rel.LastIndex, b);
  std::vector<uint8_t> f = ReadAll(dir_.File("k.dat"));
  EXPECT_EQ(f[GetFilePosIndexNames(t)], b);
}

TEST_F(IndexTest, FindingIndexesByDefinition) {
  auto cols = PeopleColumns();
  std::vector<std::vector<const char*>> rows(1001, {"a", "1"});
  FNr big = AddTable("big", cols, rows);
  AddIndex(big, "two", Def({{1, 21, kColString}, {2, 5, kColLongInt}}));
  IndexDefinition prefix = Def({{1, 21, kColString}});
  EXPECT_EQ(IndexNummer(big, prefix.data(), false, false), 1);
  EXPECT_EQ(IndexNummer(big, prefix.data(), true, false), -1);
  IndexDefinition other = Def({{2, 5, kColLongInt}});
  EXPECT_EQ(IndexNummer(big, other.data(), false, true), -1);  // 1001 records: no temp index
  EXPECT_EQ(DF[big]->LastIndex, 1);

  FNr small = AddTable("small", cols, {{"b", "2"}, {"a", "1"}});
  int16_t n = IndexNummer(small, other.data(), false, true);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(DF[small]->LastIndex, 1);
  EXPECT_EQ(Walk(small, 1), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(IndexNummer(small, other.data(), false, true), 1);  // found, not made again
}

// ---------------------------------------------------------------------------
// Texts, bounds and access paths.

TEST_F(IndexTest, KeyTextsBothWays) {
  auto cols = PeopleColumns();
  cols[0] = Col("Name: ", kColString, 250, 250);
  FNr t = AddTable("people", cols, {{"Hans", "42"}});
  uint8_t i = AddIndex(t, "two", Def({{1, 241, kColString}, {2, 5, kColLongInt}}));
  TVdbRelation& rel = *DF[t];
  GetRec(t, 1);
  std::string s;
  IndString(t, i, s);
  EXPECT_EQ(s, "Hans, 42");
  std::string longName(240, 'x');
  auto rec = Record(cols, 3, {longName.c_str(), "42"});
  std::memcpy(rel.RecordBuffer, rec.data(), rec.size());
  IndString(t, i, s);
  EXPECT_EQ(s, longName + "42");  // no separator after 235 characters

  Index k;
  StringToIndex(t, i, "Hans", kMaxIntForTests, k);
  EXPECT_EQ(k.RecNo, kMaxIntForTests);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&k.Key[1]), k.Key[0]), "Hans");
  int32_t second = 0;
  std::memcpy(&second, &k.Key[241], 4);
  EXPECT_EQ(second, 2147483647);  // the largest value of the second part
  EXPECT_EQ(k.Key[245], 1);
  StringToIndex(t, i, "Hans", 1, k);
  std::memcpy(&second, &k.Key[241], 4);
  EXPECT_EQ(second, 0);  // stays empty: the smallest
}

// A key text over several parts splits at its commas: blanks around a part
// go, a part in parentheses keeps the commas inside them, and the key is the
// key of a record holding the parts (a part left out stays null).
TEST_F(IndexTest, AKeyTextSplitsIntoItsPartsAtItsCommas) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {});
  const IndexDefinition def = Def({{1, 21, kColString}, {2, 5, kColLongInt}});
  const uint8_t i = AddIndex(t, "two", def);
  const struct {
    const char* text;
    const char* name;
    const char* score;
  } cases[] = {
      {"Hans, 42", "Hans", "42"},
      {"Hans,42", "Hans", "42"},
      {"  Hans  ,   42  ", "  Hans", "42"},
      {"(M\xFCller, Jr.), 7", "M\xFCller, Jr.", "7"},
      {"( Stra\xDF" "e ) , -5", "Stra\xDF" "e", "-5"},
      {"(^a, b)x, 3", "^a, bx", "3"},
      {"(open, 9", "open, 9", nullptr},
      {"\xC9t\xE9,", "\xC9t\xE9", nullptr},
      {",12", nullptr, "12"},
      {"", nullptr, nullptr},
      {"a,b,c", "a", "0"},  // no number: 0, as a record takes it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    Index k;
    StringToIndex(t, i, c.text, 5, k);
    std::vector<uint8_t> got(kKeyRecordSize);
    KeyToBytes(k, got.data());
    EXPECT_EQ(got, KeyOf(t, def, Record(cols, 3, {c.name, c.score}), 5));
  }
}

// A bound text on a one-part index over an integer column gives the key
// that storing the text in a record and building the key from it gives: low
// bytes of the number, the null byte of a nullable column; texts that are no
// plain integer go the way through a record all the same.
TEST_F(IndexTest, IntegerBoundTextsGiveTheKeysOfTheirRecords) {
  std::vector<TColumnDefinition> cols = {
      Col("Small: ", kColSmallInt, 1, 6),              // 1: i16
      Col("Tiny: ", kColByte, 0, 3),                   // 2: u8
      Col("Long: ", kColLongInt, 3, 11),               // 3: i32
      Col("Score: ", kColLongInt, 4, 6, kFlagByType),  // 4: nullable i32
      Col("Id: ", kColAutoInc, 3, 11),                 // 5: record id
  };
  FNr t = AddTable("numbers", cols, {{"1", "2", "3", "4", "5"}, {"-7", "9", "-70", "70", "6"}});
  struct IndexCase {
    int column;
    int length;
    uint8_t type;
  };
  const IndexCase indexes[] = {{1, 2, kColSmallInt}, {2, 1, kColByte}, {3, 4, kColLongInt},
                               {4, 5, kColLongInt},  {5, 4, kColAutoInc}};
  const char* const texts[] = {"0",     "1",         "-1",         "42",   "-32768", "32767",
                               "40000", "255",       "300",        "-300", "-0",     "999999999",
                               "-999999999", "2147483", "1234567890", "+5",  "1.5",    "12a",
                               "-",     "",          "007"};
  for (const IndexCase& ic : indexes) {
    const IndexDefinition def = Def({{ic.column, ic.length, ic.type}});
    const uint8_t i = AddIndex(t, "by" + std::to_string(ic.column), def);
    for (const char* text : texts) {
      for (const int32_t recNo : {1, kMaxIntForTests}) {
        SCOPED_TRACE(std::to_string(ic.column) + " '" + text + "' " + std::to_string(recNo));
        Index k;
        StringToIndex(t, i, text, recNo, k);
        std::vector<uint8_t> got(kKeyRecordSize);
        KeyToBytes(k, got.data());
        std::vector<uint8_t> rec(DF[t]->RecordSize, 0);
        std::string copy = text;
        // A number the column cannot hold is stored in no record: no
        // record's key to compare with.
        if (CopyStringToRec(t, static_cast<uint16_t>(ic.column), rec.data(), copy, cols) ==
            kErrRangeOverflow)
          continue;
        EXPECT_EQ(got, KeyOf(t, def, rec, recNo));
      }
    }
  }
}

TEST_F(IndexTest, AccessPathsBoundsAndDefinitionText) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"a", "1"}, {"b", "2"}});
  AddIndex(t, "first", Def({{1, 21, kColString}}));
  uint8_t second = AddIndex(t, "Second", Def({{1 | kDesc, 20, kColString}, {2, 5, kColLongInt}}));
  TVdbRelation& rel = *DF[t];
  FileNo = t;
  SetAccess(t, "second.IND");
  EXPECT_EQ(rel.AccessMode, IndexZgr);
  EXPECT_EQ(rel.CurrentIndex, second);
  SetAccess(t, "nothing");
  EXPECT_EQ(rel.CurrentIndex, second);
  SetAccess(t, "nummer");
  EXPECT_EQ(rel.AccessMode, NummerZgr);
  SetFirstInd(t, "100");
  ASSERT_TRUE(rel.RangeLow);
  EXPECT_EQ(rel.RangeLow->RecNo, 100);
  SetAccess(t, "MARKIERUNG");
  EXPECT_EQ(rel.AccessMode, MarkZgr);
  EXPECT_FALSE(rel.RangeLow);  // the filter is cleared

  SetAccess(t, "Second.ind");
  SetLastInd(t, "b");
  ASSERT_TRUE(rel.RangeHigh);
  EXPECT_EQ(rel.RangeHigh->RecNo, 2147483647);
  int32_t v = 0;
  std::memcpy(&v, &rel.RangeHigh->Key[20], 4);
  EXPECT_EQ(v, 2147483647);
  // Two appends to the upper bound build on the text extended by the first.
  AppendLastInd("5");
  std::memcpy(&v, &rel.RangeHigh->Key[20], 4);
  EXPECT_EQ(v, 5);
  SetFirstInd(t, "a");
  AppendFirstInd("3");
  std::memcpy(&v, &rel.RangeLow->Key[20], 4);
  EXPECT_EQ(v, 3);
  AppendFirstInd("4");  // starts again from "a"
  std::memcpy(&v, &rel.RangeLow->Key[20], 4);
  EXPECT_EQ(v, 4);

  EXPECT_EQ(IndDefStr(t, second, true, false), "-Name:19, Score:5");
  EXPECT_EQ(IndDefStr(t, second, false, true), "-$1, $2");
}

TEST_F(IndexTest, PushAndPopFileRestoreTheNavigationState) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"a", "1"}, {"b", "2"}});
  uint8_t i = AddIndex(t, "i", Def({{1, 21, kColString}}));
  TVdbRelation& rel = *DF[t];
  rel.AccessMode = IndexZgr;
  rel.CurrentIndex = i;
  rel.CurrentRecord = 2;
  GetRec(t, 2);
  letzter_Index(t, i);
  std::vector<uint8_t> buffer(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
  Index key = rel.CurrentKey;
  size_t depth = StackDepth();
  PushFile(t);
  erster_Index(t, i);
  GetRec(t, 1);
  rel.CurrentRecord = 1;
  rel.AccessMode = NummerZgr;
  PopFile(t);
  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(rel.CurrentRecord, 2);
  EXPECT_EQ(rel.AccessMode, IndexZgr);
  EXPECT_EQ(std::vector<uint8_t>(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize), buffer);
  EXPECT_EQ(rel.CurrentKey.RecNo, key.RecNo);
  EXPECT_EQ(rel.CurrentKey.Key, key.Key);
}

TEST_F(IndexTest, Level1KeysHoldTheirTextsInCodePage850) {
  const std::vector<TColumnDefinition> cols = {Col("Name: ", kColString, 20, 20)};
  FNr t = AddTable("old", cols, {{"Zebra"}, {"\xC4pfel"}, {"Birne"}, {"\xE4rger"}}, 1);
  uint8_t byName = AddIndex(t, "byname", Def({{1, 21, kColString}}));
  TVdbRelation& rel = *DF[t];
  // In the order of the table's string compare, accents with their letters.
  EXPECT_EQ(Walk(t, byName), (std::vector<int32_t>{2, 4, 3, 1}));
  erster_Index(t, byName);
  ASSERT_EQ(rel.CurrentKey.RecNo, 2);
  EXPECT_EQ(rel.CurrentKey.Key[1], 0x8E);  // the record's own byte for the capital A umlaut
  // A text of the other case finds the key.
  Index sought;
  StringToIndex(t, byName, "\xE4PFEL", 0, sought);
  rel.CurrentKey = sought;
  suche_Index(t, byName);
  ASSERT_EQ(IndexResult, 0);
  EXPECT_EQ(rel.CurrentKey.RecNo, 2);
  EXPECT_TRUE(Gleicher_Index(sought, rel.CurrentKey, rel.Indexes[byName]->Def(), rel.StringCompare));
  // Read back from the key, the text is Windows-1252 again.
  FileNo = t;
  rel.AccessMode = IndexZgr;
  rel.CurrentIndex = byName;
  uint8_t value[kValueBufferSize] = {};
  int16_t kind = 0;
  ASSERT_TRUE(GetFromIndex(t, 1, value, kind));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value + 1), value[0]), "\xC4pfel");
}

TEST_F(IndexTest, ValuesFromKeysAndRecordsFromKeys) {
  auto cols = PeopleColumns();
  FNr t = AddTable("people", cols, {{"Hans", "42", nullptr, "-5"}});
  uint8_t i = AddIndex(t, "i", Def({{2, 5, kColLongInt}, {1, 11, kColString}, {4, 1, kColSmallInt}}));
  TVdbRelation& rel = *DF[t];
  FileNo = t;
  rel.AccessMode = IndexZgr;
  rel.CurrentIndex = i;
  erster_Index(t, i);
  uint8_t value[kValueBufferSize] = {};
  int16_t kind = 0;
  ASSERT_TRUE(GetFromIndex(t, 2, value, kind));
  double d = 0;
  std::memcpy(&d, value, sizeof d);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(d, 42.0);
  EXPECT_FALSE(UnDef);
  EXPECT_FALSE(GetFromIndex(t, 1, value, kind));  // the key holds 10 of 20 characters
  EXPECT_FALSE(GetFromIndex(t, 4, value, kind));  // 1 of 2 bytes
  EXPECT_FALSE(GetFromIndex(t, 3, value, kind));  // no part

  // A record rebuilt from a key of the primary index.
  rel.IdIndex = i;
  std::vector<uint8_t> rec(rel.RecordSize, 0xEE);
  IndexToDat(t, rel.CurrentKey, rec.data());
  std::string s;
  CopyRecToString(t, 2, rec.data(), s, cols);
  EXPECT_EQ(s.substr(s.find_first_not_of(' ')), "42");
  CopyRecToString(t, 1, rec.data(), s, cols);
  EXPECT_EQ(s, "Hans");
}

// ---------------------------------------------------------------------------
// Link display texts.

TEST_F(IndexTest, LinkDisplayTexts) {
  std::vector<TColumnDefinition> cols = {Col("Id: ", kColAutoInc, 3, 5),
                                         Col("Name: ", kColString, 20, 20)};
  FNr t = AddTable("kunden", cols, {{"10", "Meier"}, {"20", "Schulze"}}, 3,
                   Def({{2, 21, kColString}}));
  TVdbRelation& rel = *DF[t];
  NormIndFiles(rel);
  rel.IdIndex = 1;
  std::string s = "junk";
  GetLinkString(t, 20, s);
  EXPECT_EQ(s, "Schulze");
  GetLinkString(t, 15, s);
  EXPECT_EQ(s, "");
  GetLinkString(t, 0, s);
  EXPECT_EQ(s, "");
  // Answers come from the cache until it is emptied.
  auto rec = Record(cols, 3, {"20", "Neu"});
  WriteNBytes(*rel.DataFile, rel.HeaderSize + rel.RecordSize, rel.RecordSize, rec.data(), 0);
  GetLinkString(t, 20, s);
  EXPECT_EQ(s, "Schulze");
  ForgetIDInfos(t);
  GetLinkString(t, 20, s);
  EXPECT_EQ(s, "Neu");

  FNr plain = AddTable("plain", PeopleColumns(), {{"a", "1"}});
  LastErrorCode = 0;
  GetLinkString(plain, 1, s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(LastErrorCode, -98);
}

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

// ---------------------------------------------------------------------------
// String keys whose texts the collation takes as equal though their bytes
// differ (case, accents, '^', the sharp s).

// The texts of kIndexBuildTexts, in record order.
std::vector<std::string> SharedIndexBuildTexts() {
  std::vector<std::string> out;
  const std::string all(test::kIndexBuildTexts);
  for (size_t p = 0;;) {
    const size_t q = all.find('|', p);
    out.push_back(all.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) return out;
    p = q + 1;
  }
}

// A random text of up to maxLength characters, mostly of letters that the
// collation folds alike (case, accents, the sharp s) and '^' beside a blank.
std::string RandomVariantText(std::mt19937& random, int maxLength) {
  static const char kChars[] = "aAeE\xE9\xC9\xE8uU\xFC\xDCsS\xDF^ *zZ~0";
  const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
  std::string s;
  for (int k = 0; k < length; ++k)
    s += kChars[std::uniform_int_distribution<size_t>(0, sizeof kChars - 2)(random)];
  return s;
}

// The index definitions over (V long integer, S string 8) that the string
// key tests build: whole and cut texts, ascending and descending, alone and
// with the integer before or after.
struct StringIndexCase {
  const char* text;
  IndexDefinition def;
};
std::vector<StringIndexCase> StringIndexCases() {
  return {
      {"s", Def({{2, 9, kColString}})},
      {"s:2", Def({{2, 3, kColString}})},
      {"s:3", Def({{2, 4, kColString}})},
      {"-s:3", Def({{2 | kDesc, 4, kColString}})},
      {"-s", Def({{2 | kDesc, 9, kColString}})},
      {"s:3, v", Def({{2, 4, kColString}, {1, 4, kColLongInt}})},
      {"s, -v", Def({{2, 9, kColString}, {1 | kDesc, 4, kColLongInt}})},
      {"v, s:2", Def({{1, 4, kColLongInt}, {2, 3, kColString}})},
  };
}

// The keys of an index, in stored form, are in strictly ascending order of
// the index's comparison, pair after pair.
::testing::AssertionResult KeysAscend(IndexDescriptor& d,
                                      const std::vector<std::vector<uint8_t>>& keys) {
  for (size_t k = 1; k < keys.size(); ++k) {
    if (!IndexLess(keys[k - 1].data(), keys[k].data(), d.Description.data(),
                   d.Tree->UserData) ||
        IndexLess(keys[k].data(), keys[k - 1].data(), d.Description.data(), d.Tree->UserData))
      return ::testing::AssertionFailure() << "keys " << k << " and " << k + 1 << " out of order";
  }
  return ::testing::AssertionSuccess();
}

class StringKeyTest : public IndexTest {
 protected:
  // Table "texts" (V long integer = record number, S string 8) of texts.
  FNr TextTable(const std::vector<std::string>& texts) {
    const std::vector<TColumnDefinition> cols = {Col("V: ", kColLongInt, 3, 5),
                                                 Col("S: ", kColString, 8, 8)};
    std::vector<std::string> ids;
    for (size_t r = 1; r <= texts.size(); ++r) ids.push_back(std::to_string(r));
    std::vector<std::vector<const char*>> rows;
    for (size_t r = 0; r < texts.size(); ++r) rows.push_back({ids[r].c_str(), texts[r].c_str()});
    return AddTable("texts", cols, rows);
  }
  // An empty index of def, opened; its number.
  uint8_t EmptyIndex(FNr t, const std::string& name, const IndexDefinition& def) {
    TVdbRelation& rel = *DF[t];
    const uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
    int16_t err = 0;
    NewInd(rel, n, name, ".ind", err);
    EXPECT_EQ(err, 0);
    std::memcpy(rel.Indexes[n]->Def(), def.data(), def.size());
    rel.LastIndex = n;
    Erzeuge_Index(t, n);
    EXPECT_EQ(TreeError, 0);
    return n;
  }
  // The key of record r (from the data file) under index i.
  Index KeyOfRecord(FNr t, uint8_t i, int32_t r) {
    TVdbRelation& rel = *DF[t];
    std::vector<uint8_t> rec(rel.RecordSize);
    ReadNBytes(*rel.DataFile, rel.HeaderSize + static_cast<int64_t>(r - 1) * rel.RecordSize,
               rel.RecordSize, rec.data(), 0);
    Index k;
    MachIndex(t, static_cast<uint16_t>(0x8000 | i), rec.data(), rel.Indexes[i]->Def(), r, k);
    return k;
  }
  // Every record of records is found through index i by its own key, the
  // walks both ways visit each once, and the keys ascend.
  ::testing::AssertionResult EveryRecordFound(FNr t, uint8_t i, std::vector<int32_t> records) {
    for (int32_t r : records) {
      Index k = KeyOfRecord(t, i, r);
      const Index sought = k;
      const IndexOutcome o = MoveInIndex(t, i, TIndexMove::Find, k);
      if (o.Result != 0 || k.RecNo != r || k.Key != sought.Key)
        return ::testing::AssertionFailure() << "record " << r << " not found";
    }
    std::sort(records.begin(), records.end());
    std::vector<int32_t> forwards = Walk(t, i), backwards = WalkBack(t, i);
    std::reverse(backwards.begin(), backwards.end());
    if (backwards != forwards)
      return ::testing::AssertionFailure() << "the walks back and forth differ";
    std::sort(forwards.begin(), forwards.end());
    if (forwards != records)
      return ::testing::AssertionFailure()
             << "the walk visits " << forwards.size() << " of " << records.size() << " records";
    return KeysAscend(*DF[t]->Indexes[i], TreeKeys(*DF[t]->Indexes[i]));
  }
};

// An index built over a filled table (sorted keys loaded bottom-up, in one
// run and from spilled runs) holds the keys, in the same order, of the index
// that took one key after another, and finds every record: over the texts
// that once lost keys, and over random texts of the same kind.
TEST_F(StringKeyTest, BuiltOverFilledTableEqualsKeyByKey) {
  std::vector<std::pair<std::string, std::vector<std::string>>> sets = {
      {"shared texts", SharedIndexBuildTexts()}};
  std::mt19937 random(6907);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> texts(700);
    for (std::string& s : texts) s = RandomVariantText(random, round % 2 == 0 ? 4 : 8);
    sets.push_back({"random texts " + std::to_string(round), texts});
  }
  ASSERT_EQ(sets[0].second.size(), 1100u);
  for (const auto& [name, texts] : sets) {
    for (const StringIndexCase& c : StringIndexCases()) {
      for (size_t sortBytes : {kKeyRunsMemoryBytes, size_t{900}}) {
        SCOPED_TRACE(name + ", " + c.text + (sortBytes < 1000 ? ", spilled runs" : ""));
        TearDown();
        SetUp();
        const FNr t = TextTable(texts);
        TVdbRelation& rel = *DF[t];
        const int32_t count = static_cast<int32_t>(texts.size());
        const uint8_t one = EmptyIndex(t, "onebyone", c.def);
        rel.Indexes[one]->SetDistinct(1);
        // Key by key, in record order, as appends put them in.
        const int32_t filled = rel.RecordCount;
        for (int32_t r = 1; r <= count; ++r) {
          ReadNBytes(*rel.DataFile,
                     rel.HeaderSize + static_cast<int64_t>(r - 1) * rel.RecordSize,
                     rel.RecordSize, rel.RecordBuffer, 0);
          rel.RecordCount = r;
          AddRecordToIndex(t);
          ASSERT_EQ(IndexResult, 0) << r;
        }
        ASSERT_EQ(rel.RecordCount, filled);
        const uint8_t bulk = static_cast<uint8_t>(rel.LastIndex + 1);
        int16_t err = 0;
        NewInd(rel, bulk, "bulk", ".ind", err);
        std::memcpy(rel.Indexes[bulk]->Def(), c.def.data(), c.def.size());
        rel.LastIndex = bulk;
        ErzeugeIndexFile(t, bulk, false, ProgressDefault, 0, 0, sortBytes);
        ASSERT_EQ(TreeError, 0);
        ASSERT_TRUE(CheckIndexOpen(t, bulk, true));
        std::vector<int32_t> all(static_cast<size_t>(count));
        for (int32_t r = 1; r <= count; ++r) all[static_cast<size_t>(r - 1)] = r;
        EXPECT_TRUE(EveryRecordFound(t, one, all));
        EXPECT_TRUE(EveryRecordFound(t, bulk, all));
        EXPECT_TRUE(TreeKeys(*rel.Indexes[bulk]) == TreeKeys(*rel.Indexes[one]));
        EXPECT_EQ(rel.Indexes[bulk]->Distinct(), rel.Indexes[one]->Distinct());
      }
    }
  }
}

// Inserts, updates and deletes in random order over string indexes of such
// texts: every key taken out or changed is found, and after every few steps
// every record is found through every index by its own key and the walks
// visit every record.
TEST_F(StringKeyTest, EditsKeepEveryRecordFoundThroughEveryIndex) {
  std::mt19937 random(6905);
  std::vector<std::string> texts(120);
  for (std::string& s : texts) s = RandomVariantText(random, 5);
  const FNr t = TextTable(texts);
  TVdbRelation& rel = *DF[t];
  std::vector<uint8_t> indexes;
  for (const StringIndexCase& c : StringIndexCases()) indexes.push_back(AddIndex(t, c.text, c.def));
  std::vector<int32_t> alive;
  for (int32_t r = 1; r <= static_cast<int32_t>(texts.size()); ++r) alive.push_back(r);
  const std::vector<TColumnDefinition> cols = rel.Columns;
  auto recordOf = [&](int32_t r, const std::string& s) {
    const std::string id = std::to_string(r);
    return Record(cols, 3, {id.c_str(), s.c_str()});
  };
  for (int step = 0; step < 400; ++step) {
    const int what = std::uniform_int_distribution<int>(0, 2)(random);
    const std::string text = RandomVariantText(random, 5);
    if (what == 0 || alive.size() < 20) {
      const int32_t r = rel.RecordCount + 1;
      AppendRaw(t, recordOf(r, text));
      for (uint8_t i : indexes)
        ASSERT_EQ(InsertIntoIndex(t, i, KeyOfRecord(t, i, r)).Result, 0) << step;
      alive.push_back(r);
    } else {
      const size_t at = std::uniform_int_distribution<size_t>(0, alive.size() - 1)(random);
      const int32_t r = alive[at];
      std::vector<Index> before;
      for (uint8_t i : indexes) before.push_back(KeyOfRecord(t, i, r));
      if (what == 1) {
        // The record changes as an update changes it: every index is given
        // the new keys (an old key not found is reported as error 5).
        const int64_t pos = rel.HeaderSize + static_cast<int64_t>(r - 1) * rel.RecordSize;
        std::vector<uint8_t> old(rel.RecordSize);
        ReadNBytes(*rel.DataFile, pos, rel.RecordSize, old.data(), 0);
        const std::vector<uint8_t> rec = recordOf(r, text);
        WriteNBytes(*rel.DataFile, pos, rel.RecordSize, rec.data(), 0);
        std::memcpy(rel.RecordBuffer, rec.data(), rec.size());
        LastErrorCode = 0;
        bool currentChanged = false;
        ASSERT_EQ(ReplaceKeys(t, old.data(), r, currentChanged), 0) << step;
        ASSERT_EQ(LastErrorCode, 0) << "step " << step;
      } else {
        for (size_t k = 0; k < indexes.size(); ++k)
          ASSERT_EQ(DeleteFromIndex(t, indexes[k], before[k]).Result, 0)
              << "step " << step << ", index " << StringIndexCases()[k].text;
        alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    if (step % 5 != 4) continue;
    for (size_t k = 0; k < indexes.size(); ++k)
      ASSERT_TRUE(EveryRecordFound(t, indexes[k], alive))
          << "step " << step << ", index " << StringIndexCases()[k].text;
  }
}

}  // namespace
}  // namespace vdb
