/*
 * Checks the data-file header reader and writer (ParseDatHeader, WriteDatHeader, DatHeaderSize,
 * ReadDatHeader) at levels 1, 2 and 3 against bytes laid down with the Put helpers. TwoColumns
 * builds a description and TwoColumnsFixture the matching bytes. Most tests compare them both
 * ways, then set HeaderSize before comparing with a parsed header, since the descriptions leave it
 * unset. Damage tests overwrite one field or truncate the input and expect 117 for a bad structure
 * or 2 for a short input. A seeded fuzz loop checks that accepted headers stay inside their input
 * and write back to the same size, and the writer's own checks throw EAssertionFailed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/Coding.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/LowFiles.h"
#include "tests/common/TableLayout.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

// ---------------------------------------------------------------------------
// Hand-built fixtures: bytes laid down field by field from the documented
// layout, independent of the writer.

using Bytes = std::vector<uint8_t>;
using test::FormCol;

void Put(Bytes& b, std::initializer_list<uint8_t> v) { b.insert(b.end(), v); }
void PutU16(Bytes& b, uint16_t v) { PutFixed16(b, v); }
// Writes the two's-complement bits, so a negative count such as the index-only -7 goes down as
// four plain bytes.
void PutI32(Bytes& b, int32_t v) { PutFixed32(b, static_cast<uint32_t>(v)); }
void PutF64(Bytes& b, double d) { PutFixed64(b, std::bit_cast<uint64_t>(d)); }
// A short string field of capacity cap (cap + 1 bytes), given as raw bytes.
void PutShort(Bytes& b, const std::string& s, size_t cap) {
  // Length byte, the text, then zero padding up to cap, so the field is always cap + 1 bytes; s
  // must be no longer than cap.
  b.push_back(static_cast<uint8_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), cap - s.size(), 0);
}

// One stored 54-byte column definition.
void PutColumn54(Bytes& b, uint8_t formX, uint8_t formLine, const std::string& name, uint16_t size,
                 uint16_t width, uint8_t type, uint8_t flags) {
  // Form x, form line, the 41-byte name field up to offset 43, Size and Width as 16-bit values at
  // 43 and 45, type at 47, flags at 48, then five zero bytes where the link fields sit: 2 + 41 + 4
  // + 7 = 54.
  size_t start = b.size();
  Put(b, {formX, formLine});
  PutShort(b, name, 40);
  PutU16(b, size);
  PutU16(b, width);
  Put(b, {type, flags, 0, 0, 0, 0, 0});
  ASSERT_EQ(54u, b.size() - start);
}

// One stored 46-byte column definition of a column that is no link.
void PutColumn46(Bytes& b, uint8_t formX, uint8_t formLine, const std::string& name, uint8_t size,
                 uint8_t width, uint8_t type, uint8_t flags) {
  // Same start as the 54-byte form, but Size and Width are single bytes and byte 45 packs the
  // flags in the high nibble over the type, so both must fit in four bits.
  size_t start = b.size();
  Put(b, {formX, formLine});
  PutShort(b, name, 40);
  Put(b, {size, width, static_cast<uint8_t>((flags << 4) | type)});
  ASSERT_EQ(46u, b.size() - start);
}

// The index-name block used throughout: one index named NAME.IND.
Bytes IndexBlock(int level) {
  // Count of names (1), then the name field, zero-padded to the block size of the level: a 13-byte
  // name in a 67-byte block at level 1, a 45-byte name in 677 bytes at levels 2 and 3.
  Bytes b;
  PutU16(b, 1);
  if (level == 1) {
    PutShort(b, "NAME.IND", 12);
    b.resize(67, 0);
  } else {
    PutShort(b, "NAME.IND", 44);
    b.resize(677, 0);
  }
  return b;
}

const std::string kPassword = "\x12\x7F\x80";  // scrambled bytes, as stored

// The fixed part up to the index-name block.
void PutPrefix(Bytes& b, int level, int32_t count, uint16_t recSize, uint16_t colCount,
               const std::string& driver = "") {
  // Levels 2 and 3 begin with a four-byte tag and the 16-bit level, and level 3 adds a 4-byte
  // language-driver field; this moves the record count from offset 0 to 6 to 10.
  if (level >= 2) {
    Put(b, {0x64, 0xAA, 0x57, 0xFF});
    PutU16(b, static_cast<uint16_t>(level));
    if (level == 3) PutShort(b, driver, 3);
  }
  // Record count, record size and column count take 8 bytes, and the index-name block follows
  // directly.
  PutI32(b, count);
  PutU16(b, recSize);
  PutU16(b, colCount);
  Bytes block = IndexBlock(level);
  b.insert(b.end(), block.begin(), block.end());
}

// The two-column table: a string column of 20 and a small-integer column.
TDatHeader TwoColumns(int level) {
  // The description that TwoColumnsFixture encodes; RecordSize 23 is 21 bytes for the string of 20
  // (length byte included) plus 2 for the small integer.
  TDatHeader h;
  h.Level = static_cast<int16_t>(level);
  h.RecordCount = 5;
  h.RecordSize = 23;
  h.IndexNames = IndexBlock(level);
  h.Columns = {FormCol(1, "Name: ", kColString, 20, 20), FormCol(2, "Menge: ", kColSmallInt, 1, 5)};
  h.Password = kPassword;
  return h;
}

Bytes TwoColumnsFixture(int level) {
  Bytes b;
  PutPrefix(b, level, 5, 23, 2);
  // Level 3 stores columns in the 54-byte form, levels 1 and 2 in the 46-byte form; the 11-byte
  // password field ends the header when no later section follows.
  if (level == 3) {
    PutColumn54(b, 1, 1, "Name: ", 20, 20, kColString, 0);
    PutColumn54(b, 1, 2, "Menge: ", 1, 5, kColSmallInt, 0);
  } else {
    PutColumn46(b, 1, 1, "Name: ", 20, 20, kColString, 0);
    PutColumn46(b, 1, 2, "Menge: ", 1, 5, kColSmallInt, 0);
  }
  PutShort(b, kPassword, 10);
  return b;
}

TEST(DatHeaderTest, TwoColumnTableAtEveryLevel) {
  struct Case {
    int level;
    uint32_t size;
  };
  // Level 3: 18 + 677 + 2 × 54 + 11 = 814. Level 2 has no driver field and 46-byte columns: 14 +
  // 677 + 92 + 11 = 794. Level 1 has no tag and a 67-byte block: 8 + 67 + 92 + 11 = 178.
  for (Case k : {Case{3, 814}, Case{2, 794}, Case{1, 178}}) {
    SCOPED_TRACE(k.level);
    Bytes fixture = TwoColumnsFixture(k.level);
    ASSERT_EQ(k.size, fixture.size());

    TDatHeader h = TwoColumns(k.level);
    EXPECT_EQ(fixture, WriteDatHeader(h));
    EXPECT_EQ(k.size, DatHeaderSize(h));

    // Records follow the header; the reader stops at its end.
    Bytes file = fixture;
    // Five 23-byte records of filler after the header: the parse must still give the same header
    // and a HeaderSize covering the header alone.
    file.insert(file.end(), 5 * 23, 0xEE);
    TDatHeader read;
    ASSERT_EQ(0, ParseDatHeader(file, read));
    h.HeaderSize = k.size;
    EXPECT_EQ(h, read);
  }
}

TEST(DatHeaderTest, FixedPositionsByLevel) {
  EXPECT_EQ(0u, DatRecordCountPos(1));
  EXPECT_EQ(6u, DatRecordCountPos(2));
  EXPECT_EQ(10u, DatRecordCountPos(3));
  EXPECT_EQ(8u, DatIndexBlockPos(1));
  EXPECT_EQ(14u, DatIndexBlockPos(2));
  EXPECT_EQ(18u, DatIndexBlockPos(3));
  EXPECT_EQ(67u, DatIndexBlockSize(1));
  EXPECT_EQ(677u, DatIndexBlockSize(3));
  // Levels outside 1..3 fail an assertion instead of yielding a position.
  EXPECT_THROW(DatRecordCountPos(0), EAssertionFailed);
  EXPECT_THROW(DatIndexBlockSize(4), EAssertionFailed);
}

TEST(DatHeaderTest, AutoIncrementColumnAddsIndicationAndCounter) {
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    TDatHeader h = TwoColumns(level);
    // An auto-increment column of Size 3 makes the record 21 + 4 = 25 bytes and adds the trailing
    // part; the indication bytes get 1, 2, 3, ... so that their order is visible.
    h.Columns[1] = FormCol(2, "Nr: ", kColAutoInc, 3, 5, kFlagByType);
    h.RecordSize = 25;
    for (size_t i = 0; i < h.AutoIncIndication.size(); ++i)
      h.AutoIncIndication[i] = static_cast<uint8_t>(i + 1);
    h.AutoIncCounter = 0x01020304;

    Bytes fixture;
    PutPrefix(fixture, level, 5, 25, 2);
    if (level == 3) {
      PutColumn54(fixture, 1, 1, "Name: ", 20, 20, kColString, 0);
      PutColumn54(fixture, 1, 2, "Nr: ", 3, 5, kColAutoInc, kFlagByType);
    } else {
      PutColumn46(fixture, 1, 1, "Name: ", 20, 20, kColString, 0);
      PutColumn46(fixture, 1, 2, "Nr: ", 3, 5, kColAutoInc, kFlagByType);
    }
    PutShort(fixture, kPassword, 10);
    fixture.insert(fixture.end(), h.AutoIncIndication.begin(), h.AutoIncIndication.end());
    // The counter follows as four bytes, low byte first.
    Put(fixture, {0x04, 0x03, 0x02, 0x01});

    // The auto-increment part adds 54 bytes: the indication array (50 bytes by this difference)
    // and the 4-byte counter.
    ASSERT_EQ(TwoColumnsFixture(level).size() + 54, fixture.size());
    EXPECT_EQ(fixture, WriteDatHeader(h));
    TDatHeader read;
    ASSERT_EQ(0, ParseDatHeader(fixture, read));
    EXPECT_EQ(0x01020304, read.AutoIncCounter);
    EXPECT_EQ(h.AutoIncIndication, read.AutoIncIndication);
    EXPECT_EQ(fixture.size(), read.HeaderSize);
  }
}

// Level 3 with every section: enumeration texts, formulas and ranges, each in
// column order, then the auto-increment part.
TEST(DatHeaderTest, LevelThreeSectionsInOrder) {
  TDatHeader h;
  h.Level = 3;
  h.LangDriver = "";
  h.RecordCount = -7;  // index-only
  // Each column takes Size + 1 bytes: 1 per enum, 8 per level-3 float, 4 for the auto-increment
  // number and 9 for the nullable date-time.
  h.RecordSize = 1 + 8 + 1 + 8 + 4 + 9;
  h.IndexNames = IndexBlock(3);
  h.Columns = {
      FormCol(1, "Farbe: ", kColEnum, 0, 0xF2),
      FormCol(2, "Preis: ", kColFloat, 7, 0xF2, kFlagRange),
      FormCol(3, "Art: ", kColEnum, 0, 0xF1),
      FormCol(4, "Brutto: ", kColFloat, 7, 0xF2, kFlagFormula | kFlagRange | kFlagFormulaOnAppend),
      FormCol(5, "Nr: ", kColAutoInc, 3, 5),
      FormCol(6, "Zeit: ", kColDateTime, 8, 10, kFlagByType | kFlagFormula),
  };
  h.Password = "";
  h.Enums = {SelRec{1, {"rot", "gr\xFCn"}}, SelRec{3, {"^A^ Teil"}}};
  // After the password come the enumeration texts of each enum column in column order, then the
  // formulas, then each range as low and high bound, then the auto-increment part.
  h.Formulas = {ForRec{"", 4, "Preis*1.19"}, ForRec{"", 6, "Now"}};
  h.Ranges = {BereichsRec{2, 0.5, 1e6}, BereichsRec{4, -1.25, 2.0}};
  h.AutoIncCounter = 12;

  Bytes f;
  PutPrefix(f, 3, -7, h.RecordSize, 6);
  PutColumn54(f, 1, 1, "Farbe: ", 0, 0xF2, kColEnum, 0);
  PutColumn54(f, 1, 2, "Preis: ", 7, 0xF2, kColFloat, kFlagRange);
  PutColumn54(f, 1, 3, "Art: ", 0, 0xF1, kColEnum, 0);
  // The stored flags byte is the OR of the description's flags: 0x07 here, and 0x09 for
  // kFlagByType | kFlagFormula on the date-time column.
  PutColumn54(f, 1, 4, "Brutto: ", 7, 0xF2, kColFloat, 0x07);
  PutColumn54(f, 1, 5, "Nr: ", 3, 5, kColAutoInc, 0);
  PutColumn54(f, 1, 6, "Zeit: ", 8, 10, kColDateTime, 0x09);
  PutShort(f, "", 10);
  // Each enumeration value takes a 21-byte field, with no count stored beside them; in these tests
  // Width 0xF2 goes with two values, 0xF1 with one and 0xF3 with three.
  PutShort(f, "rot", 20);
  PutShort(f, "gr\xFCn", 20);
  PutShort(f, "^A^ Teil", 20);
  PutShort(f, "Preis*1.19", 255);
  PutShort(f, "Now", 255);
  PutF64(f, 0.5);
  PutF64(f, 1e6);
  PutF64(f, -1.25);
  PutF64(f, 2.0);
  // The auto-increment part is written even with no indication set: 50 zero bytes, then the
  // counter 12.
  f.insert(f.end(), 50, 0);
  PutI32(f, 12);
  // 695 bytes up to the end of the index block, 324 of columns, 11 of password, 63 of texts, 512
  // of formulas, 32 of ranges and 54 of auto-increment part: 1691 bytes.
  ASSERT_EQ(18u + 677 + 6 * 54 + 11 + 3 * 21 + 2 * 256 + 2 * 16 + 54, f.size());

  EXPECT_EQ(f, WriteDatHeader(h));
  TDatHeader read;
  ASSERT_EQ(0, ParseDatHeader(f, read));
  h.HeaderSize = static_cast<uint32_t>(f.size());
  EXPECT_EQ(h, read);

  // A language driver name lies in the four bytes after the level.
  h.LangDriver = "DEU";
  Bytes withDriver = WriteDatHeader(h);
  // Offset 6 at level 3 is the driver field: a length byte and three characters, right after tag
  // and level.
  EXPECT_EQ((Bytes{3, 'D', 'E', 'U'}), Bytes(withDriver.begin() + 6, withDriver.begin() + 10));
  ASSERT_EQ(0, ParseDatHeader(withDriver, read));
  EXPECT_EQ("DEU", read.LangDriver);
}

// Level 1: texts in code page 850, ranges as 6-byte reals, no tag.
TEST(DatHeaderTest, LevelOneTextsAndRanges) {
  TDatHeader h;
  h.Level = 1;
  h.RecordCount = 0;
  // Level 1 floats take 6 bytes (Size 5 + 1) and the enum 1: 13 bytes.
  h.RecordSize = 6 + 1 + 6;
  h.IndexNames = IndexBlock(1);
  h.Columns = {
      FormCol(1, "Pr\xE4mie: ", kColFloat, 5, 0xF2, kFlagRange),  // Prämie
      FormCol(2, "Farbe: ", kColEnum, 0, 0xF2),
      FormCol(3, "Summe: ", kColFloat, 5, 0xF2, kFlagFormula | kFlagRange),
  };
  h.Password = kPassword;
  h.Enums = {SelRec{2, {"Gr\xFCn", "Wei\xDF"}}};  // Grün, Weiß
  h.Formulas = {ForRec{"", 3, "Pr\xE4mie*2"}};
  h.Ranges = {BereichsRec{1, 1.5, -100.0}, BereichsRec{3, 0.0, 0.75}};

  Bytes f;
  PutPrefix(f, 1, 0, 13, 3);
  // Column names, like the enumeration texts and formulas below, are stored in code page 850, so
  // these bytes differ from the description's text.
  PutColumn46(f, 1, 1, "Pr\x84mie: ", 5, 0xF2, kColFloat, kFlagRange);
  PutColumn46(f, 1, 2, "Farbe: ", 0, 0xF2, kColEnum, 0);
  PutColumn46(f, 1, 3, "Summe: ", 5, 0xF2, kColFloat, kFlagFormula | kFlagRange);
  PutShort(f, kPassword, 10);  // the password is not converted
  PutShort(f, "Gr\x81n", 20);
  PutShort(f, "Wei\xE1", 20);
  PutShort(f, "Pr\x84mie*2", 255);
  Put(f, {0x81, 0, 0, 0, 0, 0x40});  // 1.5
  Put(f, {0x87, 0, 0, 0, 0, 0xC8});  // -100
  Put(f, {0, 0, 0, 0, 0, 0});        // 0
  Put(f, {0x80, 0, 0, 0, 0, 0x40});  // 0.75
  // 75 bytes up to the end of the 67-byte block, three 46-byte columns, 11 of password, two
  // 21-byte texts, one 256-byte formula, and two ranges of two 6-byte reals each: 546.
  ASSERT_EQ(75u + 3 * 46 + 11 + 2 * 21 + 256 + 2 * 12, f.size());

  EXPECT_EQ(f, WriteDatHeader(h));
  TDatHeader read;
  ASSERT_EQ(0, ParseDatHeader(f, read));
  h.HeaderSize = static_cast<uint32_t>(f.size());
  EXPECT_EQ(h, read);

  // A bound that the 6-byte real cannot hold exactly comes back rounded to it.
  h.Ranges[0].Low = 0.1;
  ASSERT_EQ(0, ParseDatHeader(WriteDatHeader(h), read));
  EXPECT_NE(0.1, read.Ranges[0].Low);
  EXPECT_NEAR(0.1, read.Ranges[0].Low, 1e-12);
}

TEST(DatHeaderTest, ColumnCountBitFifteenIsIgnored) {
  for (int level : {1, 2, 3}) {
    Bytes f = TwoColumnsFixture(level);
    // The column count sits 6 bytes after the record count; +7 is its high byte, and 0x80 there
    // sets bit 15, which the reader ignores and still finds 2 columns.
    f[DatRecordCountPos(static_cast<int16_t>(level)) + 7] |= 0x80;
    TDatHeader read;
    ASSERT_EQ(0, ParseDatHeader(f, read)) << level;
    EXPECT_EQ(2u, read.Columns.size());
    EXPECT_EQ(f.size(), read.HeaderSize);
  }
}

// ---------------------------------------------------------------------------
// Damaged headers.

TEST(DatHeaderTest, EveryTruncationIsAReadError) {
  // A level-3 header with every later section (enum text, formula, range, auto-increment part), so
  // truncation is also tried inside each of them; 21 + 2 + 1 + 4 = 28 record bytes.
  TDatHeader full = TwoColumns(3);
  full.Columns.push_back(FormCol(3, "Farbe: ", kColEnum, 0, 0xF1));
  full.Columns.push_back(FormCol(4, "Nr: ", kColAutoInc, 3, 5, kFlagFormula | kFlagRange));
  full.RecordSize = 28;
  full.Enums = {SelRec{3, {"blau"}}};
  full.Formulas = {ForRec{"", 4, "1"}};
  full.Ranges = {BereichsRec{4, 1, 2}};
  for (const TDatHeader& h : {TwoColumns(1), TwoColumns(2), full}) {
    Bytes f = WriteDatHeader(h);
    // Every prefix from empty to one byte short must give 2, the short-input code.
    for (size_t len = 0; len < f.size(); ++len) {
      TDatHeader read;
      ASSERT_EQ(2, ParseDatHeader(std::span<const uint8_t>(f.data(), len), read))
          << "level " << h.Level << " length " << len;
    }
  }
}

TEST(DatHeaderTest, DamagedFieldsAreRefused) {
  struct Case {
    const char* what;
    int level;
    size_t pos;  // offset of a 16-bit field to overwrite
    uint16_t value;
    int16_t expected;
  };
  // Offsets by level: record size at 4, 10 or 14 and column count at 6, 12 or 16 for levels 1, 2
  // and 3, the level at 4 after the tag. 0x8000 is refused like 0, as bit 15 is ignored. At level
  // 3 the first column starts at 695, so its Size is at 695 + 43, and 22 is one byte short of the
  // 23 its columns need.
  const Case cases[] = {
      {"record size 0", 3, 14, 0, 117},
      {"record size 10001", 2, 10, 10001, 117},
      {"record size 10000", 1, 4, 10000, 0},
      {"column count 0", 3, 16, 0, 117},
      {"column count 1001", 1, 6, 1001, 117},
      {"column count 0x8000", 2, 12, 0x8000, 117},
      {"level 1 after the tag", 3, 4, 1, 117},
      {"level 4 after the tag", 3, 4, 4, 117},
      {"level -1 after the tag", 2, 4, 0xFFFF, 117},
      {"level 0 after the tag", 2, 4, 0, 117},
      {"record smaller than its columns", 3, 14, 22, 117},
      {"string column of 300", 3, 695 + 43, 300, 117},
      {"no-room column of 300", 3, 749 + 43, 300, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes f = TwoColumnsFixture(k.level);
    f[k.pos] = static_cast<uint8_t>(k.value);
    f[k.pos + 1] = static_cast<uint8_t>(k.value >> 8);
    // Column 2 starts at 695 + 54 = 749; zeroing its Width at 749 + 45 makes it a column without
    // room, whose Size of 300 is then accepted.
    if (std::string(k.what) == "no-room column of 300") {
      f[749 + 45] = 0;  // Width 0: the column takes no room, its Size is not used
      f[749 + 46] = 0;
    }
    TDatHeader read;
    EXPECT_EQ(k.expected, ParseDatHeader(f, read));
  }
  // A short file whose fixed fields are damaged already: the structure error
  // is found first.
  Bytes f = TwoColumnsFixture(3);
  // Record size 0 in a 30-byte input gives 117, not 2: the fixed fields are checked before the
  // reader needs the bytes behind them.
  f[14] = 0;
  f[15] = 0;
  f.resize(30);
  TDatHeader read;
  EXPECT_EQ(117, ParseDatHeader(f, read));
}

// Fuzz: seeded random buffers and random mutations of valid headers. The
// reader answers 0, 2 or 117 and never reads outside its input; what it
// accepts, the writer writes back into a header that reads the same.
TEST(DatHeaderTest, RandomHeadersNeverCrashTheReader) {
  // A fixed seed makes every round repeatable, and failures name their round.
  std::mt19937 rng(20240611);
  std::vector<Bytes> seeds;
  for (int level : {1, 2, 3}) seeds.push_back(TwoColumnsFixture(level));
  {
    // Seeds beyond the plain fixtures: a level-3 header with enum, formula, range and
    // auto-increment sections, and the same description at level 1 with its 67-byte block.
    TDatHeader h = TwoColumns(3);
    h.Columns.push_back(FormCol(3, "E: ", kColEnum, 0, 0xF3, kFlagFormula | kFlagRange));
    h.Columns.push_back(FormCol(4, "N: ", kColAutoInc, 3, 5));
    h.RecordSize = 28;
    h.Enums = {SelRec{3, {"a", "b", "c"}}};
    h.Formulas = {ForRec{"", 3, "x"}};
    h.Ranges = {BereichsRec{3, 1, 3}};
    seeds.push_back(WriteDatHeader(h));
    h.Level = 1;
    h.IndexNames = IndexBlock(1);
    seeds.push_back(WriteDatHeader(h));
  }

  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    Bytes buf;
    if (round % 2 == 0) {
      // Pure noise, sometimes behind a valid tag and level.
      buf.resize(rng() % 1200);
      for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
      if (round % 4 == 0 && buf.size() >= 6) {
        const uint8_t tag[6] = {0x64, 0xAA, 0x57, 0xFF, static_cast<uint8_t>(2 + rng() % 2), 0};
        std::memcpy(buf.data(), tag, 6);
      }
    } else {
      buf = seeds[rng() % seeds.size()];
      // Odd rounds change 1 to 8 random bytes of a seed and, one time in four, cut it to a random
      // shorter length.
      int flips = 1 + rng() % 8;
      for (int i = 0; i < flips; ++i) buf[rng() % buf.size()] = static_cast<uint8_t>(rng());
      if (rng() % 4 == 0) buf.resize(rng() % buf.size());
    }
    // An exact-size heap copy, so that the sanitizer sees any overrun.
    std::vector<uint8_t> exact(buf.begin(), buf.end());
    TDatHeader h;
    int16_t rc = ParseDatHeader(exact, h);
    ASSERT_TRUE(rc == 0 || rc == 2 || rc == 117) << "round " << round << " rc " << rc;
    if (rc != 0) continue;
    ++accepted;
    // An accepted header must lie inside the input and agree with DatHeaderSize.
    ASSERT_LE(h.HeaderSize, exact.size());
    ASSERT_EQ(DatHeaderSize(h), h.HeaderSize);
    // Every column of an accepted header can be read from a record of the
    // header's record size without leaving it.
    {
      // Random record bytes, so damaged length bytes in text fields are tried as well.
      std::vector<uint8_t> rec(h.RecordSize);
      for (uint8_t& b : rec) b = static_cast<uint8_t>(rng());
      uint8_t value[kValueBufferSize];
      for (size_t c = 0; c < h.Columns.size(); ++c)
        GetData(static_cast<uint16_t>(c + 1), rec.data(), h.Columns, value, h.Level);
    }
    // Levels 1 and 2 can carry the code 15, which no writer puts there.
    bool writable =
        h.Level == 3 || std::none_of(h.Columns.begin(), h.Columns.end(),
                                     [](const TColumnDefinition& c) { return c.DataType >= 15; });
    // Such headers are only checked for reading, since the 46-byte form refuses type 15.
    if (!writable) continue;
    Bytes again = WriteDatHeader(h);
    // Writing back must give the same size and a header that parses; full equality is only
    // required at levels 2 and 3.
    ASSERT_EQ(h.HeaderSize, again.size());
    TDatHeader h2;
    ASSERT_EQ(0, ParseDatHeader(again, h2)) << "round " << round;
    if (h.Level >= 2) {
      ASSERT_EQ(h, h2) << "round " << round;
    }
  }
  EXPECT_GT(accepted, 0);  // the mutations also reach the accepting paths
}

// ---------------------------------------------------------------------------
// The writer's consistency checks and the file form.

TEST(DatHeaderTest, WriterRefusesAnInconsistentDescription) {
  struct Case {
    const char* what;
    void (*spoil)(TDatHeader&);
  };
  // Each case spoils one part of a valid level-3 description: level 4, a 67-byte block where 677
  // is needed, no columns, record size 0, an enum without values or with too few for Width 0xF2, a
  // formula on a column without the formula flag, a range flag with no range, and a long integer
  // at level 2.
  const Case cases[] = {
      {"level 4", [](TDatHeader& h) { h.Level = 4; }},
      {"index block size", [](TDatHeader& h) { h.IndexNames.resize(67); }},
      {"no columns", [](TDatHeader& h) { h.Columns.clear(); }},
      {"record size 0", [](TDatHeader& h) { h.RecordSize = 0; }},
      {"enumeration list missing",
       [](TDatHeader& h) { h.Columns[1] = FormCol(2, "E: ", kColEnum, 0, 0xF2); }},
      {"enumeration values miscounted",
       [](TDatHeader& h) {
         h.Columns[1] = FormCol(2, "E: ", kColEnum, 0, 0xF2);
         h.Enums = {SelRec{2, {"a"}}};
       }},
      {"formula for a plain column",
       [](TDatHeader& h) {
         h.Formulas = {ForRec{"", 1, "x"}};
       }},
      {"range missing", [](TDatHeader& h) { h.Columns[0].ColumnFlags = kFlagRange; }},
      {"long integer at level 2",
       [](TDatHeader& h) {
         h.Level = 2;
         h.Columns[1].DataType = kColLongInt;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TDatHeader h = TwoColumns(3);
    k.spoil(h);
    EXPECT_THROW(WriteDatHeader(h), EAssertionFailed);
  }
  // Level 3 holds the level-3 types.
  TDatHeader h = TwoColumns(3);
  // Record size 25 is 21 for the string and 4 for the long integer of Size 3.
  h.Columns[1] = FormCol(2, "G: ", kColLongInt, 3, 5);
  h.RecordSize = 25;
  EXPECT_NO_THROW(WriteDatHeader(h));
}

TEST(DatHeaderTest, ReadsFromADataFile) {
  StartLowFiles();  // idempotent; the engine start may not have run it yet
  test::TempDir dir;
  const std::string path = dir.File("kunden.dat");
  Bytes fixture = TwoColumnsFixture(2);
  Bytes file = fixture;
  // One 23-byte record behind the header, read through a LowFile instead of from a buffer.
  file.insert(file.end(), 23, 'r');
  test::WriteAll(path, file);

  LowFile f;
  ResetLowFile(f, path, kModeReadOnly);
  ASSERT_EQ(0, IO_Error);
  TDatHeader read;
  ASSERT_EQ(0, ReadDatHeader(f, read));
  EXPECT_EQ(794u, read.HeaderSize);
  EXPECT_EQ(2u, read.Columns.size());
  CloseLowFile(f);

  // Cut to 700 bytes, inside the first column definition, which starts at 14 + 677 = 691, the file
  // read gives the short-input code 2.
  test::WriteAll(path, Bytes(fixture.begin(), fixture.begin() + 700));
  ResetLowFile(f, path, kModeReadOnly);
  EXPECT_EQ(2, ReadDatHeader(f, read));
  CloseLowFile(f);
}

}  // namespace
}  // namespace vdb
