// Shared fixture of the formula, assignment-list and browse-column tests:
// tables created as files in a scratch directory and opened as the language
// opens them (OpenDB), the language and the formula module started, and
// helpers to set and read columns of a record buffer and to build p-code by
// hand. Every table is closed and every hook put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/Formeln.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/language/VdbVarsFixture.h"

namespace vdb::test {

// Column definitions by kind; size in bytes of the field as stored.
inline TColumnDefinition Column(const std::string& label, uint8_t type, uint8_t flags = 0,
                                uint16_t stringSize = 20) {
  TColumnDefinition c;
  c.Name = label + ": ";
  c.DataType = type;
  c.ColumnFlags = flags;
  switch (type) {
    case kColString:
      c.Size = stringSize;
      c.Width = stringSize;
      break;
    case kColFloat:
      c.Size = 7;
      c.Width = 0xF2;
      break;
    case kColLongInt:
    case kColAutoInc:
      c.Size = 3;
      c.Width = 8;
      break;
    case kColSmallInt:
      c.Size = 1;
      c.Width = 6;
      break;
    case kColBoolean:
    case kColByte:
      c.Size = 0;
      c.Width = 1;
      break;
    default:
      c.Size = 3;
      c.Width = 8;
      break;
  }
  return c;
}

// A link column to the table named `target` (its file name without
// extension).
inline TColumnDefinition LinkColumn(const std::string& label, const std::string& target) {
  TColumnDefinition c;
  c.Name = label + ": (" + target + ")";
  c.DataType = kColLink;
  c.Size = 3;
  c.Width = 1;
  return c;
}

// P-code pieces.
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}
inline std::string Num(double x) {
  std::string s;
  EXPECT_TRUE(PcodePutNumber(s, x));
  return s;
}
inline std::string Str(const std::string& text) {
  std::string s(1, static_cast<char>(kTokString));
  EXPECT_TRUE(PcodePutCountedText(s, text));
  return s;
}
// A column reference: 0xB9, table, column word.
inline std::string ColRef(FNr t, uint16_t c) {
  std::string s = Bytes({kTokColumn, t});
  PcodePutWord(s, c);
  return s;
}
// A link path: 0xFE, steps, then the (table, column) elements.
inline std::string PathRef(std::initializer_list<std::pair<FNr, uint16_t>> elements) {
  std::string s = Bytes({kTokPath, static_cast<int>(elements.size()) - 1});
  for (auto [t, c] : elements) {
    s.push_back(static_cast<char>(t));
    PcodePutWord(s, c);
  }
  return s;
}
// Bytes as hex, for messages.
inline std::string HexOf(const std::string& code) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : code) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
// A format number item: ':' n.
inline std::string FormatItem(uint16_t n) {
  std::string s(1, static_cast<char>(kTokFormat));
  PcodePutInteger(s, n);
  return s;
}

class TableTest : public VarsTest {
 protected:
  void SetUp() override {
    VarsTest::SetUp();
    StartVdb02();
    savedIndexWert_ = IndexWert;
    savedBerechne_ = BerechneFormeln01;
    StartFormeln();
    ExtendedMode = false;
    LastErrorCode = 0;
    LastError = TLastErrorRec{};
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
  }

  void TearDown() override {
    ASSERT_EQ(::chdir(savedCwd_.c_str()), 0);
    int16_t err = 0;
    for (FNr t = 1; t <= kMaxTables; ++t)
      if (DF[t] != nullptr && t <= FilesOffen) CloseDB(static_cast<int8_t>(t), err);
    FilesOffen = 0;
    FileNo = 0;
    AktivFiles = 0;
    ExtendedMode = false;
    LinkFileSet = 0;
    IndexWert = savedIndexWert_;
    BerechneFormeln01 = savedBerechne_;
    VarsTest::TearDown();
    StartVdb02();
  }

  // Creates name.dat in the scratch directory with the columns and the
  // formulas (column, text) and opens it for exclusive writing; its number.
  FNr Create(const std::string& name, const std::vector<TColumnDefinition>& cols,
             const std::vector<std::pair<uint16_t, std::string>>& formulas = {},
             int16_t level = 3) {
    TVdbRelation d;
    d.Level = level;
    d.Columns = cols;
    d.ColumnCount = static_cast<uint16_t>(cols.size());
    d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(cols));
    for (const auto& [c, text] : formulas) d.FormulaList.push_back(ForRec{std::string(), c, text});
    // A table with a record id is identified by its first string column.
    for (uint16_t c = 1; c <= cols.size() && DatHasAutoInc(cols); ++c) {
      if (cols[c - 1].DataType != kColString) continue;
      SetPart(d.AutoIncIndication.data(), 1, static_cast<int16_t>(c),
              static_cast<uint16_t>(cols[c - 1].Size + 1), kColString);
      break;
    }
    d.LastAutoInc = 1;  // record ids start at 1
    LastErrorCode = 0;
    const std::string path = dir_.File(name + ".dat");
    NeueDatei(d, path, std::string(), 0, 0, rfmNone);
    EXPECT_EQ(LastErrorCode, 0) << LastErrorMsg;
    int16_t err = 0;
    const int16_t t = OpenDB(path, std::string(), 0, 0x10F, err);
    EXPECT_EQ(err, 0) << LastErrorMsg;
    EXPECT_GT(t, 0);
    return static_cast<FNr>(t);
  }

  static TVdbRelation& Rel(FNr t) { return *DF[t]; }

  // Empties the record buffer (current record 0).
  static void Clear(FNr t) {
    NewDat(t);
    std::memset(Rel(t).RecordBuffer, 0, Rel(t).RecordSize);
    Rel(t).CurrentRecord = 0;
  }
  static void SetText(FNr t, uint16_t c, const std::string& text) {
    std::string s = text;
    NewDat(t);
    CopyStringToRec(t, c, Rel(t).RecordBuffer, s, Rel(t).Columns);
  }
  static void SetNumber(FNr t, uint16_t c, double x) {
    uint8_t buf[kValueBufferSize] = {};
    std::memcpy(buf, &x, sizeof x);
    NewDat(t);
    const bool saved = UnDef;
    UnDef = false;
    PutData(c, Rel(t).RecordBuffer, Rel(t).Columns, buf, Rel(t).Level);
    UnDef = saved;
  }
  static double Number(FNr t, uint16_t c, const uint8_t* rec = nullptr) {
    uint8_t buf[kValueBufferSize] = {};
    GetData(c, rec != nullptr ? rec : Rel(t).RecordBuffer, Rel(t).Columns, buf, Rel(t).Level);
    double x;
    std::memcpy(&x, buf, sizeof x);
    return x;
  }
  static std::string Text(FNr t, uint16_t c, const uint8_t* rec = nullptr) {
    std::string s;
    CopyRecToString(t, c, rec != nullptr ? rec : Rel(t).RecordBuffer, s, Rel(t).Columns);
    return s;
  }
  // Appends the record buffer as it is (no formulas) and reports the error.
  static int16_t AppendBuffer(FNr t) { return AppendRec(t, true, 0); }
  // Reads record n into the record buffer and makes it current.
  static void Read(FNr t, int32_t n) {
    Rel(t).AccessMode = NummerZgr;
    Rel(t).CurrentRecord = n;
    ASSERT_EQ(ReadRec(t, n), 0);
  }

  TempDir dir_;

 private:
  TIndexWert savedIndexWert_ = nullptr;
  TBerechneFormeln savedBerechne_ = nullptr;
  std::string savedCwd_;
};

}  // namespace vdb::test
