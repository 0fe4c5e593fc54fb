/*
 * Tests column definitions and record field access: the 54-byte stored column form and the 46-byte
 * form of levels 1 and 2, per-type value classes, null and label rules, column offsets, the 6-byte
 * real of level 1, and GetData, PutData, CopyRecTemp and CopyTempRec. Field access shares the
 * globals UnDef and CheckUnDef: GetData sets them from a nullable column's null byte and PutData
 * reads UnDef to decide whether to store a null. FieldAccessTest therefore clears both before each
 * test. Record bytes are built by hand, so the tests pin the byte layout, not only a round trip.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbDate.h"
#include "tests/common/TableLayout.h"

namespace vdb {
namespace {

// Columns placed on the form's first line.
TColumnDefinition Col(const std::string& name, uint8_t type, uint16_t size, uint16_t width,
                      uint8_t flags = 0) {
  return test::FormCol(1, name, type, size, width, flags);
}

// memcpy reads and writes a double at any alignment without breaking aliasing rules; value buffers
// and record offsets need not be 8-aligned.
double DoubleAt(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}
void PutDouble(uint8_t* p, double d) { std::memcpy(p, &d, sizeof d); }

// ---------------------------------------------------------------------------
// Stored forms.

TEST(ColumnDefinitionTest, FiftyFourByteFormIsLaidOutFieldByField) {
  TColumnDefinition c = Col("Kunde: (KUNDEN)", kColLink, 3, 10, kFlagByType);
  c.FormX = 7;
  c.FormLine = 0x45;
  c.LinkTable = 4;
  c.RelatedTable = 5;
  c.LinkIndex = 2;
  c.LinkWord = 0xBEEF;

  // Bytes not set below stay zero: the rest of the name area and the high bytes of Size and Width.
  uint8_t expected[54] = {};
  expected[0] = 7;
  expected[1] = 0x45;
  expected[2] = 15;
  std::memcpy(expected + 3, "Kunde: (KUNDEN)", 15);
  expected[43] = 3;     // Size, low byte first
  expected[45] = 10;    // Width
  expected[47] = 10;    // type
  expected[48] = 0x08;  // flags
  expected[49] = 4;
  expected[50] = 5;
  expected[51] = 2;
  expected[52] = 0xEF;
  expected[53] = 0xBE;

  uint8_t out[54];
  // Prefilling with 0xCC shows any byte that StoreColumnDefinition leaves unwritten.
  std::memset(out, 0xCC, sizeof out);
  StoreColumnDefinition(c, out);
  EXPECT_EQ(0, std::memcmp(expected, out, 54));
  EXPECT_EQ(c, LoadColumnDefinition(expected));

  // Sixteen-bit Size and Width keep their high bytes.
  c.Size = 0x0102;
  c.Width = 0xF3F4;
  StoreColumnDefinition(c, out);
  EXPECT_EQ(0x02, out[43]);
  EXPECT_EQ(0x01, out[44]);
  EXPECT_EQ(0xF4, out[45]);
  EXPECT_EQ(0xF3, out[46]);
}

TEST(ColumnDefinitionTest, OverlongStoredNameIsCutToForty) {
  uint8_t raw[54] = {};
  raw[2] = 200;  // damaged length byte
  for (int i = 3; i < 43; ++i) raw[i] = 'a';
  raw[43] = 0x77;  // Size follows right after the name area
  // The length is cut to the 40-byte name area, and Size is still read from its fixed offset 43.
  TColumnDefinition c = LoadColumnDefinition(raw);
  EXPECT_EQ(std::string(40, 'a'), c.Name);
  EXPECT_EQ(0x77, c.Size);
}

TEST(ColumnDefinitionTest, FortySixByteFormOfAPlainColumn) {
  TColumnDefinition1 old;
  old.Bytes[0] = 3;
  old.Bytes[1] = 9;
  std::string name(40, 'N');  // a full 40-character name reaches offset 42
  old.Bytes[2] = 40;
  std::memcpy(&old.Bytes[3], name.data(), 40);
  old.Bytes[43] = 20;
  old.Bytes[44] = 0xF2;
  // Byte 45 packs flags 0x0B in the high nibble over the type; 43 and 44 are the one-byte Size and
  // Width.
  old.Bytes[45] = static_cast<uint8_t>((0x0B << 4) | kColFloat);

  TColumnDefinition c;
  ColDef1ToNew(old, c);
  EXPECT_EQ(3, c.FormX);
  EXPECT_EQ(9, c.FormLine);
  EXPECT_EQ(name, c.Name);
  EXPECT_EQ(20, c.Size);
  EXPECT_EQ(0xF2, c.Width);
  EXPECT_EQ(kColFloat, c.DataType);
  EXPECT_EQ(0x0B, c.ColumnFlags);
  EXPECT_EQ(0, c.LinkTable);  // the name bytes are no link fields here
  EXPECT_EQ(0, c.LinkWord);

  TColumnDefinition1 back;
  ColDefNewTo1(c, back);
  // A plain column converts back to exactly the stored bytes, full 40-byte name included.
  EXPECT_EQ(old.Bytes, back.Bytes);
}

TEST(ColumnDefinitionTest, FortySixByteFormOfALinkColumnKeepsLinkFields) {
  const std::string name35 = "Artikel: (ARTIKELSTAMMDATEN_GESAMT)";
  ASSERT_EQ(35u, name35.size());
  for (uint8_t type : {kColLink, kColRelation}) {
    SCOPED_TRACE(static_cast<int>(type));
    TColumnDefinition1 old;
    old.Bytes[2] = 35;
    std::memcpy(&old.Bytes[3], name35.data(), 35);
    // In a link or relation column the name area ends at 38: LinkTable at 38, RelatedTable at 39,
    // LinkIndex at 40 and LinkWord, low byte first, at 41 and 42. Names then hold at most 35
    // bytes.
    old.Bytes[38] = 6;
    old.Bytes[39] = 7;
    old.Bytes[40] = 1;
    old.Bytes[41] = 0x34;
    old.Bytes[42] = 0x12;
    old.Bytes[43] = 3;
    old.Bytes[44] = 1;
    old.Bytes[45] = static_cast<uint8_t>((0x08 << 4) | type);

    TColumnDefinition c;
    ColDef1ToNew(old, c);
    EXPECT_EQ(name35, c.Name);
    EXPECT_EQ(6, c.LinkTable);
    EXPECT_EQ(7, c.RelatedTable);
    EXPECT_EQ(1, c.LinkIndex);
    EXPECT_EQ(0x1234, c.LinkWord);
    EXPECT_EQ(type, c.DataType);
    EXPECT_EQ(0x08, c.ColumnFlags);

    TColumnDefinition1 back;
    ColDefNewTo1(c, back);
    EXPECT_EQ(old.Bytes, back.Bytes);

    // A longer name does not run into the link fields.
    c.Name = name35 + "XYZ";
    ColDefNewTo1(c, back);
    EXPECT_EQ(35, back.Bytes[2]);
    EXPECT_EQ(6, back.Bytes[38]);
  }
}

TEST(ColumnDefinitionTest, NarrowingToFortySixBytes) {
  TColumnDefinition c = Col(std::string(45, 'x'), kColString, 0x1FF, 0x123, 0x0F);
  TColumnDefinition1 old;
  ColDefNewTo1(c, old);
  // Narrowing keeps low bytes: the 45-character name becomes 40, Size 0x1FF becomes 0xFF, Width
  // 0x123 becomes 0x23, and byte 45 becomes flags 0x0F over the string type, 0xF1.
  EXPECT_EQ(40, old.Bytes[2]);
  EXPECT_EQ(0xFF, old.Bytes[43]);
  EXPECT_EQ(0x23, old.Bytes[44]);
  EXPECT_EQ(0xF1, old.Bytes[45]);

  c.DataType = 14;  // the old form can hold 14
  EXPECT_NO_THROW(ColDefNewTo1(c, old));
  // Type 15 and the level-3 types long integer and date-time are refused with this assertion
  // message.
  for (uint8_t type : {uint8_t{15}, kColLongInt, kColDateTime}) {
    c.DataType = type;
    try {
      ColDefNewTo1(c, old);
      ADD_FAILURE() << "type " << int(type) << " accepted";
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ("Invalid data type for level 2 table", e.what());
    }
  }
}

// ---------------------------------------------------------------------------
// Classes, flags and layout.

TEST(ColumnDefinitionTest, ValueClasses) {
  // The expected class of each type code 0 to 17, compared with A_Norm entry by entry.
  const uint8_t expected[18] = {1, 1, 3, 3, 3, 3, 3, 7, 3, 3, 3, 11, 12, 3, 3, 15, 3, 3};
  for (int t = 0; t < 18; ++t) EXPECT_EQ(expected[t], A_Norm[t]) << t;
}

TEST(ColumnDefinitionTest, NullableColumns) {
  struct Case {
    uint8_t type;
    uint8_t flags;
    bool nullable;
  };
  // kFlagByType makes a numeric, boolean, date, time, enum, long-integer or date-time column
  // nullable, and a small integer with flags 0x07 is not. Auto-increment, link, text, memo, blob,
  // relation and type 200 are not nullable even with kFlagByType.
  const Case cases[] = {
      {kColSmallInt, kFlagByType, true},  {kColFloat, kFlagByType, true},
      {kColByte, kFlagByType, true},      {kColBoolean, kFlagByType, true},
      {kColDate, kFlagByType, true},      {kColEnum, kFlagByType, true},
      {kColTime, kFlagByType, true},      {kColLongInt, kFlagByType, true},
      {kColDateTime, kFlagByType, true},  {kColSmallInt, 0x07, false},
      {kColAutoInc, kFlagByType, false},  {kColLink, kFlagByType, false},
      {kColString, kFlagByType, false},   {kColChar, kFlagByType, false},
      {kColMemo, kFlagByType, false},     {kColBlob, kFlagByType, false},
      {kColRelation, kFlagByType, false}, {200, kFlagByType, false},
  };
  for (const Case& k : cases) {
    TColumnDefinition c = Col("X: ", k.type, 2, 5, k.flags);
    EXPECT_EQ(k.nullable, HasUndefFlag(c)) << int(k.type) << "/" << int(k.flags);
  }
  std::vector<TColumnDefinition> defs = {Col("A: ", kColString, 5, 5),
                                         Col("B: ", kColByte, 1, 3, kFlagByType)};
  // The list form takes a 1-based column number; a number past the last column fails an assertion.
  EXPECT_FALSE(HasUndefFlag(defs, 1));
  EXPECT_TRUE(HasUndefFlag(defs, 2));
  EXPECT_THROW(HasUndefFlag(defs, 3), EAssertionFailed);
}

TEST(ColumnDefinitionTest, ShownColumns) {
  // A named column shows its label, a relation too; a char column and an empty name show none.
  EXPECT_TRUE(ShowLabel(Col("A: ", kColString, 5, 5)));
  EXPECT_TRUE(ShowLabel(Col("Rel: ", kColRelation, 0, 0)));
  EXPECT_FALSE(ShowLabel(Col("Hidden: ", kColChar, 0, 0)));
  EXPECT_FALSE(ShowLabel(Col("", kColString, 5, 5)));
  EXPECT_FALSE(ShowLabel(Col("", kColRelation, 0, 0)));
}

TEST(ColumnDefinitionTest, RecordLayoutSkipsColumnsWithoutRoom) {
  // Each column takes Size + 1 bytes, the nullable small integer's last being its null byte. The
  // relation has Width 0, takes no room and shares offset 11 with the next column: 11 + 3 + 8 =
  // 22.
  std::vector<TColumnDefinition> defs = {
      Col("A: ", kColString, 10, 10),               // 0..10
      Col("R: ", kColRelation, 1, 0),               // no room
      Col("B: ", kColSmallInt, 2, 5, kFlagByType),  // 11..13 (null byte at 13)
      Col("C: ", kColFloat, 7, 0xF2),               // 14..21
  };
  EXPECT_EQ(0u, ColumnOffset(defs, 1));
  EXPECT_EQ(11u, ColumnOffset(defs, 2));
  EXPECT_EQ(11u, ColumnOffset(defs, 3));
  EXPECT_EQ(14u, ColumnOffset(defs, 4));
  EXPECT_EQ(22u, RecordLayoutSize(defs));
  // Column numbers start at 1; 0 and one past the end fail.
  EXPECT_THROW(ColumnOffset(defs, 0), EAssertionFailed);
  EXPECT_THROW(ColumnOffset(defs, 5), EAssertionFailed);
}

// ---------------------------------------------------------------------------
// The 6-byte real.

TEST(Real48Test, HandBuiltValues) {
  struct Case {
    double value;
    uint8_t bytes[6];
  };
  // The first byte is the exponent, with 1.0 at 0x81; the top bit of the last byte is the sign,
  // and the other 39 bits are the fraction below an implied leading 1. For -2.5 = 1.01b × 2^1 that
  // gives exponent 0x82 and 0x20 in the last byte, plus 0x80 for the sign: 0xA0.
  const Case cases[] = {
      {0.0, {0, 0, 0, 0, 0, 0}},
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {1.5, {0x81, 0, 0, 0, 0, 0x40}},
      {-2.5, {0x82, 0, 0, 0, 0, 0xA0}},
      {100.0, {0x87, 0, 0, 0, 0, 0x48}},
      {0.75, {0x80, 0, 0, 0, 0, 0x40}},
      // 1 + 2^-39: the lowest fraction bit.
      {1.0 + std::ldexp(1.0, -39), {0x81, 1, 0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    uint8_t out[6];
    // Each case must convert exactly in both directions.
    DoubleToReal48(k.value, out);
    EXPECT_EQ(0, std::memcmp(k.bytes, out, 6));
    EXPECT_EQ(k.value, Real48ToDouble(k.bytes));
  }
  // Exponent 0 is the value 0 whatever the other bytes hold.
  const uint8_t zeroExp[6] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0.0, Real48ToDouble(zeroExp));
}

TEST(Real48Test, RoundingAndLimits) {
  uint8_t out[6];
  // The error is at most one unit of the 39-bit fraction relative to x, and never zero for these
  // values.
  for (double x : {0.1, -123456.789, 3.14159265358979, 1e-30, 1e30}) {
    DoubleToReal48(x, out);
    EXPECT_NEAR(x, Real48ToDouble(out), std::fabs(x) * std::ldexp(1.0, -39)) << x;
    EXPECT_NE(x, Real48ToDouble(out)) << x;  // none of these is exact
  }
  // Just below 2: the fraction rounds up into the next exponent.
  DoubleToReal48(std::nextafter(2.0, 0.0), out);
  EXPECT_EQ(2.0, Real48ToDouble(out));

  // All fraction bits set, sign clear and the top exponent give the largest magnitude. Larger
  // values and infinity saturate to it with their sign, tiny values become 0, and NaN is stored as
  // 0.
  const double largest =
      Real48ToDouble(std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}.data());
  DoubleToReal48(1e300, out);
  EXPECT_EQ(largest, Real48ToDouble(out));
  DoubleToReal48(-std::numeric_limits<double>::infinity(), out);
  EXPECT_EQ(-largest, Real48ToDouble(out));
  DoubleToReal48(1e-300, out);
  EXPECT_EQ(0.0, Real48ToDouble(out));
  DoubleToReal48(std::nan(""), out);
  EXPECT_EQ(0.0, Real48ToDouble(out));
}

// ---------------------------------------------------------------------------
// Field access.

class FieldAccessTest : public ::testing::Test {
 protected:
  // Clears the globals that GetData sets and PutData reads, so that no test sees state left by
  // another.
  void SetUp() override {
    UnDef = false;
    CheckUnDef = false;
  }
  // Receives values as GetData returns them: a double for class 3, a length-prefixed text for
  // class 1, a 32-bit link for classes 7 and 11.
  uint8_t value_[kValueBufferSize] = {};
};

TEST_F(FieldAccessTest, NullableSmallIntegerReadsValueAndNullByte) {
  std::vector<TColumnDefinition> defs = {Col("N: ", kColSmallInt, 2, 5, kFlagByType)};
  uint8_t rec[3] = {0x2A, 0x01, 0x00};  // 298, null
  // 0x012A = 298 and the null byte 0 mean null: class 3, UnDef set for the null, and CheckUnDef
  // set because the column is nullable.
  EXPECT_EQ(3, GetData(1, rec, defs, value_, 3));
  EXPECT_EQ(298.0, DoubleAt(value_));
  EXPECT_TRUE(UnDef);
  EXPECT_TRUE(CheckUnDef);

  // A null byte of 1 means a value is present.
  rec[2] = 1;
  GetData(1, rec, defs, value_, 3);
  EXPECT_FALSE(UnDef);
  EXPECT_TRUE(CheckUnDef);

  // Raw copies: the null byte is not part of the value.
  bool isNull = true;
  uint8_t temp[kValueBufferSize];
  std::memset(temp, 0xAA, sizeof temp);
  // CopyRecTemp copies only the two value bytes and reports the null byte through isNull; temp[2]
  // keeps its 0xAA.
  CopyRecTemp(1, rec, temp, isNull, defs, 3);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(0x2A, temp[0]);
  EXPECT_EQ(0x01, temp[1]);
  EXPECT_EQ(0xAA, temp[2]);
  // With isNull true, value and null byte are zeroed alike; with false the value is written and
  // the null byte set to 1.
  CopyTempRec(1, rec, temp, true, defs, 3);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), std::vector<uint8_t>(rec, rec + 3));
  CopyTempRec(1, rec, temp, false, defs, 3);
  EXPECT_EQ((std::vector<uint8_t>{0x2A, 0x01, 1}), std::vector<uint8_t>(rec, rec + 3));
}

TEST_F(FieldAccessTest, ColumnWithoutRoomLeavesBuffersAlone) {
  // Column 2 is a relation with Width 0 that owns no record bytes, so column 1's single byte must
  // survive.
  std::vector<TColumnDefinition> defs = {Col("A: ", kColByte, 0, 3),
                                         Col("R: ", kColRelation, 1, 0)};
  uint8_t rec[1] = {9};
  uint8_t temp[kValueBufferSize];
  std::memset(temp, 0x55, sizeof temp);
  bool isNull = true;
  CopyRecTemp(2, rec, temp, isNull, defs, 3);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(0x55, temp[0]);
  CopyTempRec(2, rec, temp, false, defs, 3);
  EXPECT_EQ(9, rec[0]);
  // A relation column reads as eight zero bytes of class 3.
  std::memset(value_, 0x55, sizeof value_);
  EXPECT_EQ(3, GetData(2, rec, defs, value_, 3));
  EXPECT_EQ(0.0, DoubleAt(value_));
}

// Every type read through GetData from hand-built record bytes.
TEST_F(FieldAccessTest, GetDataOfEveryType) {
  // Year, month and day packed as year << 9, month << 5 and day, which GetData turns into the day
  // number DatumInTage gives.
  const PackedDate date = (2024 << 9) | (2 << 5) | 29;
  struct Case {
    TColumnDefinition def;
    std::vector<uint8_t> field;
    uint16_t cls;
    double number;     // class 3
    std::string text;  // class 1
    int32_t link;      // classes 7 and 11
  };
  // Field bytes are low byte first: 0xFFFE = -2, 0x2710 = 10000, 0x02D0 = 720, and the memo link 7
  // + 1 × 256 = 263, in 4 bytes or in the old 2.
  const Case cases[] = {
      {Col("C: ", kColChar, 0, 1), {'x'}, 1, 0, "x", 0},
      {Col("C: ", kColChar, 0, 1), {0}, 1, 0, "", 0},
      {Col("S: ", kColString, 5, 5), {3, 'a', 'b', 'c', 0, 0}, 1, 0, "abc", 0},
      {Col("I: ", kColSmallInt, 1, 5), {0xFE, 0xFF}, 3, -2, "", 0},
      {Col("B: ", kColByte, 0, 3), {200}, 3, 200, "", 0},
      {Col("J: ", kColBoolean, 0, 1), {1}, 3, 1, "", 0},
      {Col("E: ", kColEnum, 0, 0xF3), {2}, 3, 2, "", 0},
      {Col("N: ", kColAutoInc, 3, 5), {0x10, 0x27, 0, 0}, 3, 10000, "", 0},
      {Col("L: ", kColLink, 3, 5), {0xFF, 0xFF, 0xFF, 0xFF}, 3, -1, "", 0},
      {Col("G: ", kColLongInt, 3, 5), {0, 0, 0, 0x80}, 3, -2147483648.0, "", 0},
      {Col("Z: ", kColTime, 1, 5), {0xD0, 0x02}, 3, 720, "", 0},
      {Col("M: ", kColMemo, 3, 5), {7, 1, 0, 0}, 7, 0, "", 263},
      {Col("M: ", kColMemo, 1, 5), {7, 1}, 7, 0, "", 263},  // old 2-byte memo link
      {Col("P: ", kColBlob, 3, 5), {5, 0, 0, 0}, 11, 0, "", 5},
      {Col("D: ", kColDate, 3, 10),
       {static_cast<uint8_t>(date), static_cast<uint8_t>(date >> 8),
        static_cast<uint8_t>(date >> 16), 0},
       3,
       static_cast<double>(DatumInTage(date)),
       "",
       0},
      {Col("D: ", kColDate, 3, 10), {0, 0, 0, 0}, 3, 0, "", 0},
      {Col("T: ", kColDateTime, 7, 10), {0, 0, 0, 0, 0, 0, 0, 0}, 3, 0, "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.def.Name + " type " + std::to_string(k.def.DataType));
    std::vector<TColumnDefinition> defs = {k.def};
    std::vector<uint8_t> rec = k.field;
    // The 0x5A prefill shows which value bytes GetData writes; non-nullable columns must leave
    // both globals false.
    std::memset(value_, 0x5A, sizeof value_);
    ASSERT_EQ(k.cls, GetData(1, rec.data(), defs, value_, 3));
    EXPECT_FALSE(UnDef);
    EXPECT_FALSE(CheckUnDef);
    if (k.cls == 1) {
      EXPECT_EQ(k.text, std::string(reinterpret_cast<char*>(value_ + 1), value_[0]));
    } else if (k.cls == 3) {
      EXPECT_EQ(k.number, DoubleAt(value_));
    } else {
      int32_t link;
      std::memcpy(&link, value_, 4);
      EXPECT_EQ(k.link, link);
    }
  }

  // A date-time: packed date and milliseconds become day number + fraction.
  std::vector<TColumnDefinition> defs = {Col("T: ", kColDateTime, 7, 10)};
  uint8_t rec[8];
  int32_t ms = 43200000;  // noon
  std::memcpy(rec, &date, 4);
  std::memcpy(rec + 4, &ms, 4);
  EXPECT_EQ(3, GetData(1, rec, defs, value_, 3));
  // 43200000 ms is half a day, so 0.5 is added to the day number.
  EXPECT_EQ(DatumInTage(date) + 0.5, DoubleAt(value_));
}

TEST_F(FieldAccessTest, LevelOneFloatPassesThroughTheSixByteReal) {
  std::vector<TColumnDefinition> defs = {Col("F: ", kColFloat, 5, 0xF2)};
  uint8_t rec[6] = {};
  uint8_t temp[kValueBufferSize] = {};
  PutDouble(temp, 0.1);
  // At level 1 CopyTempRec converts the double to the 6-byte real, so reading back gives 0.1
  // rounded to 39 fraction bits, exactly what Real48ToDouble gives.
  CopyTempRec(1, rec, temp, false, defs, 1);
  uint8_t expected[6];
  DoubleToReal48(0.1, expected);
  EXPECT_EQ(0, std::memcmp(expected, rec, 6));

  EXPECT_EQ(3, GetData(1, rec, defs, value_, 1));
  EXPECT_NE(0.1, DoubleAt(value_));
  EXPECT_NEAR(0.1, DoubleAt(value_), 1e-12);
  EXPECT_EQ(Real48ToDouble(expected), DoubleAt(value_));
}

TEST_F(FieldAccessTest, LevelOneStringIsStoredInCodePage850) {
  std::vector<TColumnDefinition> defs = {Col("S: ", kColString, 6, 6)};
  uint8_t rec[7] = {};
  uint8_t temp[kValueBufferSize] = {};
  const std::string ansi =
      "Gr\xF6\xDF"
      "e";  // Größe
  temp[0] = static_cast<uint8_t>(ansi.size());
  std::memcpy(temp + 1, ansi.data(), ansi.size());
  CopyTempRec(1, rec, temp, false, defs, 1);
  // Size 6 is 7 bytes: length 5, the five characters with the two non-ASCII ones converted, then
  // an unused byte.
  const uint8_t oem[7] = {5, 'G', 'r', 0x94, 0xE1, 'e', 0};
  EXPECT_EQ(0, std::memcmp(oem, rec, 7));

  EXPECT_EQ(1, GetData(1, rec, defs, value_, 1));
  EXPECT_EQ(ansi, std::string(reinterpret_cast<char*>(value_ + 1), value_[0]));

  // Level 2 stores the same text unconverted.
  CopyTempRec(1, rec, temp, false, defs, 2);
  // rec[3] is the third character, kept as given at level 2.
  EXPECT_EQ(0xF6, rec[3]);
}

TEST_F(FieldAccessTest, DamagedStringLengthStaysInsideTheBuffers) {
  // A record whose length byte claims more than the column holds.
  std::vector<TColumnDefinition> defs = {Col("S: ", kColString, 3, 3), Col("B: ", kColByte, 0, 3)};
  uint8_t rec[5] = {250, 'a', 'b', 'c', 42};
  GetData(1, rec, defs, value_, 1);
  EXPECT_EQ(250, value_[0]);  // reported as stored; the buffer holds 256 bytes
  uint8_t temp[kValueBufferSize] = {};
  std::memcpy(temp, rec, 4);
  // Converting the overlong text at level 1 stays within the column's bytes; the next column's
  // byte keeps 42.
  CopyTempRec(1, rec, temp, false, defs, 1);
  EXPECT_EQ(42, rec[4]);  // the next column is untouched by the conversion
}

void PutShortValue(uint8_t* buf, const std::string& s) {
  // The value buffer's text form: length byte, then the characters.
  buf[0] = static_cast<uint8_t>(s.size());
  std::memcpy(buf + 1, s.data(), s.size());
}

TEST_F(FieldAccessTest, PutDataTextColumns) {
  std::vector<TColumnDefinition> defs = {Col("C: ", kColChar, 0, 1),
                                         Col("S: ", kColString, 10, 10)};
  // The char column takes 1 byte and the string of 10 takes 11; 0xEE marks bytes not written.
  std::vector<uint8_t> rec(1 + 11, 0xEE);

  // An empty text stores 0 in a char column and reads back empty; a longer text stores only its
  // first character.
  PutShortValue(value_, "");
  PutData(1, rec.data(), defs, value_, 3);
  EXPECT_EQ(0, rec[0]);
  EXPECT_EQ(1, GetData(1, rec.data(), defs, value_, 3));
  EXPECT_EQ(0, value_[0]);
  PutShortValue(value_, "xyz");
  PutData(1, rec.data(), defs, value_, 3);
  EXPECT_EQ('x', rec[0]);

  PutShortValue(value_, "abcdefghijkl");  // 12 characters into 10
  PutData(2, rec.data(), defs, value_, 3);
  EXPECT_EQ(10, rec[1]);
  EXPECT_EQ("abcdefghij", std::string(reinterpret_cast<char*>(&rec[2]), 10));
  // Writing column 2 leaves column 1's byte alone.
  EXPECT_EQ('x', rec[0]);
}

TEST_F(FieldAccessTest, PutDataNumberColumns) {
  const PackedDate date = (1999 << 9) | (12 << 5) | 31;
  struct Case {
    TColumnDefinition def;
    double value;
    std::vector<uint8_t> field;  // expected bytes
  };
  // Numbers round half to even, bytes keep the low 8 bits (300 − 256 = 0x2C), a long integer
  // saturates at 0x7FFFFFFF, a level-3 float is the raw double, and an auto-increment column keeps
  // its bytes.
  const Case cases[] = {
      {Col("I: ", kColSmallInt, 1, 5), -2.0, {0xFE, 0xFF}},
      {Col("I: ", kColSmallInt, 1, 5), 2.5, {2, 0}},  // half to even
      {Col("I: ", kColSmallInt, 1, 5), 3.5, {4, 0}},
      {Col("B: ", kColByte, 0, 3), 300.0, {0x2C}},  // low byte of the integer
      {Col("J: ", kColBoolean, 0, 1), 1.0, {1}},
      {Col("E: ", kColEnum, 0, 0xF3), 3.0, {3}},
      {Col("Z: ", kColTime, 1, 5), 720.0, {0xD0, 0x02}},
      {Col("G: ", kColLongInt, 3, 5), 1e12, {0xFF, 0xFF, 0xFF, 0x7F}},
      {Col("L: ", kColLink, 3, 5), 17.0, {17, 0, 0, 0}},
      {Col("M: ", kColMemo, 1, 5), 263.0, {7, 1}},  // old 2-byte memo link
      {Col("P: ", kColBlob, 3, 5), 9.0, {9, 0, 0, 0}},
      {Col("F: ", kColFloat, 7, 0xF2), 0.1, {}},
      {Col("D: ", kColDate, 3, 10),
       static_cast<double>(DatumInTage(date)),
       {static_cast<uint8_t>(date), static_cast<uint8_t>(date >> 8),
        static_cast<uint8_t>(date >> 16), 0}},
      {Col("N: ", kColAutoInc, 3, 5), 5.0, {0xEE, 0xEE, 0xEE, 0xEE}},  // never written
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.def.Name + " " + std::to_string(k.value));
    std::vector<TColumnDefinition> defs = {k.def};
    // Size + 1 bytes prefilled with 0xEE, so a wrong width or an unwritten byte shows in the
    // comparison.
    std::vector<uint8_t> rec(k.def.Size + 1u, 0xEE);
    PutDouble(value_, k.value);
    // UnDef is cleared each time; none of these columns has a null byte for it to set.
    UnDef = false;
    PutData(1, rec.data(), defs, value_, 3);
    if (k.def.DataType == kColFloat) {
      EXPECT_EQ(0.1, DoubleAt(rec.data()));
    } else {
      EXPECT_EQ(k.field, rec);
    }
  }

  // A date-time keeps date and milliseconds.
  std::vector<TColumnDefinition> defs = {Col("T: ", kColDateTime, 7, 10)};
  uint8_t rec[8] = {};
  PutDouble(value_, DatumInTage(date) + 0.25);
  PutData(1, rec, defs, value_, 3);
  int32_t half[2];
  std::memcpy(half, rec, 8);
  EXPECT_EQ(date, half[0]);
  // A quarter day is 21600000 ms, and the first half holds the packed date unchanged.
  EXPECT_EQ(21600000, half[1]);
  EXPECT_EQ(3, GetData(1, rec, defs, value_, 3));
  EXPECT_EQ(DatumInTage(date) + 0.25, DoubleAt(value_));
}

TEST_F(FieldAccessTest, PutDataStoresNullFromUnDef) {
  std::vector<TColumnDefinition> defs = {Col("I: ", kColSmallInt, 2, 5, kFlagByType),
                                         Col("S: ", kColString, 2, 2, kFlagByType)};
  uint8_t rec[6] = {};
  PutDouble(value_, 7.0);
  UnDef = true;
  rec[1] = 0x55;  // left by an earlier writer
  PutData(1, rec, defs, value_, 3);
  // Null: no value bytes, so that equal nulls compare equal.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), std::vector<uint8_t>(rec, rec + 3));
  UnDef = false;
  PutData(1, rec, defs, value_, 3);
  // With UnDef false the value is written and the null byte set to 1.
  EXPECT_EQ(1, rec[2]);
  GetData(1, rec, defs, value_, 3);
  EXPECT_FALSE(UnDef);

  // A string column has no null byte, whatever UnDef says.
  UnDef = true;
  PutShortValue(value_, "ab");
  PutData(2, rec, defs, value_, 3);
  // Size 2 gives 3 bytes, all of them for the length and the two characters.
  EXPECT_EQ((std::vector<uint8_t>{2, 'a', 'b'}), std::vector<uint8_t>(rec + 3, rec + 6));
}

TEST_F(FieldAccessTest, PutDataAtLevelOne) {
  std::vector<TColumnDefinition> defs = {Col("F: ", kColFloat, 5, 0xF2),
                                         Col("S: ", kColString, 4, 4)};
  uint8_t rec[11] = {};
  PutDouble(value_, -2.5);
  // A level-1 float is written as the 6-byte real of -2.5.
  PutData(1, rec, defs, value_, 1);
  EXPECT_EQ((std::vector<uint8_t>{0x82, 0, 0, 0, 0, 0xA0}), std::vector<uint8_t>(rec, rec + 6));
  PutShortValue(value_, "\xC4\xD6\xDC\xDF\xE9");  // ÄÖÜßé, cut to 4
  PutData(2, rec, defs, value_, 1);
  // The text is converted to code page 850 and cut to Size 4, and reading back converts it to the
  // first four original characters.
  EXPECT_EQ((std::vector<uint8_t>{4, 0x8E, 0x99, 0x9A, 0xE1}),
            std::vector<uint8_t>(rec + 6, rec + 11));
  EXPECT_EQ(1, GetData(2, rec, defs, value_, 1));
  EXPECT_EQ("\xC4\xD6\xDC\xDF", std::string(reinterpret_cast<char*>(value_ + 1), value_[0]));
}

}  // namespace
}  // namespace vdb
