/*
 * Checks the p-code helpers and the name tables of the expression language. Writers append a token
 * byte and its little-endian operand to a std::string, and refuse any write that would push it
 * past 255 bytes, leaving the string unchanged. Readers take a 1-based position and fail rather
 * than read past the end. GetWord, GetVarWord and FormNr run over hand-built byte strings, with
 * their position and error outputs compared; GetVarWordTest swaps LanguageHooks.GetVar for
 * FakeVars and restores it after each test. The function tables are checked for group counts,
 * collation order, case-insensitive lookup and the description row behind each name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbString.h"

namespace vdb {
namespace {

// Builds a byte string from int values; each is narrowed to char, so values above 127 land as
// single raw bytes.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// Formats each byte as two upper-case hex digits and a blank, so failing comparisons print byte
// lists; the four-byte buffer holds both digits, the blank and snprintf's terminator, and the
// unsigned char loop variable keeps high bytes from printing as negative.
std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Number literals and operands.

TEST(PcodeFormatTest, NumberLiteralsTakeTheShortestToken) {
  struct Case {
    double x;
    std::string code;
  };
  // Whole values 1 to 255 take a one-byte operand after 0x43, and 256 to 65535 a little-endian
  // word after 0x42, e.g. 256 gives 0x42 0x00 0x01. Zero, 65536, fractions and negatives fall back
  // to 0x40 with eight operand bytes, so the cases sit on both sides of each boundary.
  const Case cases[] = {
      {0, Bytes({0x40, 0, 0, 0, 0, 0, 0, 0, 0})},
      {1, Bytes({0x43, 0x01})},
      {255, Bytes({0x43, 0xFF})},
      {256, Bytes({0x42, 0x00, 0x01})},
      {65535, Bytes({0x42, 0xFF, 0xFF})},
      {65536, Bytes({0x40, 0, 0, 0, 0, 0, 0, 0xF0, 0x40})},
      {1.5, Bytes({0x40, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
      {-3, Bytes({0x40, 0, 0, 0, 0, 0, 0, 0x08, 0xC0})},
      {255.5, Bytes({0x40, 0, 0, 0, 0, 0, 0xF0, 0x6F, 0x40})},
  };
  for (const auto& c : cases) {
    std::string code;
    // A refused write stops the test here, since the bytes after it would not be worth comparing.
    ASSERT_TRUE(PcodePutNumber(code, c.x));
    EXPECT_EQ(Hex(code), Hex(c.code)) << c.x;
  }
}

TEST(PcodeFormatTest, IntegerTokensCoverZero) {
  // Clock times and enumeration values are whole and use the integer tokens
  // also for 0.
  std::string code;
  // PcodePutNumber gives 0 the nine-byte form, but PcodePutInteger gives it 0x43 0x00; 750 is
  // above 255 and becomes the word 0x02EE, low byte 0xEE first.
  ASSERT_TRUE(PcodePutInteger(code, 0));
  ASSERT_TRUE(PcodePutInteger(code, 750));
  EXPECT_EQ(Hex(code), Hex(Bytes({0x43, 0x00, 0x42, 0xEE, 0x02})));
}

// Each operand follows a token byte at an unaligned offset and is read back by its 1-based
// position: the set from 2, just after the token, and the word from 13, after 1 token, 8 set, 1
// count and 2 text bytes.
TEST(PcodeFormatTest, OperandsAreLittleEndianAndUnaligned) {
  std::string code = Bytes({0xD8});
  ASSERT_TRUE(PcodePutTableSet(code, (uint64_t{1} << 62) | 0x0102));
  ASSERT_TRUE(PcodePutCountedText(code, "ab"));
  ASSERT_TRUE(PcodePutWord(code, 0xBEEF));
  // The set (1<<62)|0x0102 puts 0x02, 0x01 first and 0x40 in its eighth byte; the counted text is
  // the length byte 0x02 followed by the characters.
  EXPECT_EQ(Hex(code), Hex(Bytes({0xD8, 0x02, 0x01, 0, 0, 0, 0, 0, 0x40, 0x02, 'a', 'b', 0xEF,
                                  0xBE})));
  uint64_t set = 0;
  ASSERT_TRUE(PcodeTableSetAt(code, 2, set));
  EXPECT_EQ(set, (uint64_t{1} << 62) | 0x0102);
  uint16_t w = 0;
  ASSERT_TRUE(PcodeWordAt(code, 13, w));
  EXPECT_EQ(w, 0xBEEF);

  // The double reader takes its eight bytes from position 2, behind a different token byte.
  std::string d = Bytes({0x41});
  ASSERT_TRUE(PcodePutDouble(d, -0.125));
  double x = 0;
  ASSERT_TRUE(PcodeDoubleAt(d, 2, x));
  EXPECT_EQ(x, -0.125);
}

// The four-byte string holds a word at positions 3 and 4 but not at 4 and 5. Position 0 is refused
// as lying before the first byte, an empty string holds nothing, and an eight-byte operand fits in
// eight bytes only from position 1.
TEST(PcodeFormatTest, ReadersRefuseOperandsPastTheEnd) {
  const std::string code = Bytes({0x42, 0x01, 0x02, 0x03});
  uint16_t w = 7;
  EXPECT_TRUE(PcodeWordAt(code, 3, w));
  EXPECT_FALSE(PcodeWordAt(code, 4, w));
  EXPECT_FALSE(PcodeWordAt(code, 0, w));
  EXPECT_FALSE(PcodeWordAt(std::string(), 1, w));
  double x = 0;
  EXPECT_FALSE(PcodeDoubleAt(code, 1, x));
  uint64_t set = 0;
  EXPECT_FALSE(PcodeTableSetAt(std::string(8, '\0'), 2, set));
  EXPECT_TRUE(PcodeTableSetAt(std::string(8, '\0'), 1, set));
}

TEST(PcodeFormatTest, WritersNeverGrowThePcodePast255Bytes) {
  struct Case {
    size_t room;  // free bytes left in the string
    bool (*put)(std::string&);
    bool fits;
  };
  // Each writer runs on a string with room bytes free below 255: a write that fits must fill it to
  // exactly 255, and one that does not must leave it unchanged byte for byte. Sizes follow the
  // token forms: 5 needs 2 bytes, 256 needs 3, 0.5 needs 9, and a counted text needs one byte more
  // than its characters.
  const Case cases[] = {
      {1, [](std::string& c) { return PcodePutNumber(c, 5); }, false},
      {2, [](std::string& c) { return PcodePutNumber(c, 5); }, true},
      {2, [](std::string& c) { return PcodePutNumber(c, 256); }, false},
      {3, [](std::string& c) { return PcodePutNumber(c, 256); }, true},
      {8, [](std::string& c) { return PcodePutNumber(c, 0.5); }, false},
      {9, [](std::string& c) { return PcodePutNumber(c, 0.5); }, true},
      {1, [](std::string& c) { return PcodePutWord(c, 1); }, false},
      {7, [](std::string& c) { return PcodePutTableSet(c, 1); }, false},
      {7, [](std::string& c) { return PcodePutDouble(c, 1); }, false},
      {3, [](std::string& c) { return PcodePutCountedText(c, "abc"); }, false},
      {4, [](std::string& c) { return PcodePutCountedText(c, "abc"); }, true},
  };
  for (const auto& c : cases) {
    // The filler is 255 - room bytes, so room 1 leaves 254 and any two-byte write must fail.
    std::string code(255 - c.room, 'x');
    const std::string before = code;
    EXPECT_EQ(c.put(code), c.fits) << "room " << c.room;
    if (c.fits) {
      EXPECT_EQ(code.size(), 255u);
    } else {
      EXPECT_EQ(code, before);
    }
  }
  // The limit holds on an empty string too: a 255-character text is refused whole, not cut to fit.
  std::string empty;
  EXPECT_FALSE(PcodePutCountedText(empty, std::string(255, 'a')));  // 256 bytes with the count
  EXPECT_TRUE(empty.empty());
}

// ---------------------------------------------------------------------------
// GetWord, GetVarWord, FormNr.

struct WordCase {
  // code and a 1-based start pos; result and posAfter are what the reader returns and leaves in
  // the position, and err is the error code it must set, 0 for none.
  std::string code;
  uint16_t pos;
  uint16_t result;
  uint16_t posAfter;
  int16_t err;
};

TEST(PcodeOperandTest, GetWordReadsIntegerTokens) {
  // At pos 1, 0x43 0x0A gives 10 and moves pos to 3, past token and operand; a word token moves it
  // by three, e.g. from 2 to 5. On every failure and at the end, pos stays where it was.
  const WordCase cases[] = {
      {Bytes({0x43, 0x0A, 0x2B}), 1, 10, 3, 0},
      {Bytes({0x2B, 0x42, 0x00, 0x01}), 2, 256, 5, 0},
      {Bytes({0x42, 0xFF, 0xFF}), 1, 65535, 4, 0},
      // At or beyond the last byte: 0 without error, even on a 0x43.
      {Bytes({0x2B, 0x43}), 2, 0, 2, 0},
      {Bytes({0x43, 0x05}), 3, 0, 3, 0},
      {std::string(), 1, 0, 1, 0},
      // Any other byte: error 41.
      {Bytes({0x40, 0x05, 0x00}), 1, 0, 1, 41},
      {Bytes({0xFF, 0x01, 0x00}), 1, 0, 1, 41},
      // A word cut off by the end of the code is incomplete, not read past.
      {Bytes({0x42, 0x01}), 1, 0, 1, 41},
      {Bytes({0x43, 0x01}), 0, 0, 0, 41},
  };
  for (const auto& c : cases) {
    uint16_t pos = c.pos;
    // 99 is no value GetWord reports, so each case shows that err was written, even when it is 0.
    int16_t err = 99;
    EXPECT_EQ(GetWord(c.code, pos, err), c.result) << Hex(c.code) << "@" << c.pos;
    EXPECT_EQ(pos, c.posAfter) << Hex(c.code) << "@" << c.pos;
    EXPECT_EQ(err, c.err) << Hex(c.code) << "@" << c.pos;
  }
}

// A variable reader standing in for the variable table.
uint16_t lastMode = 0;
// Stands in for the GetVar hook. It records Mode and sets Depend to 0. For the listed numbers it
// fills Buffer with a double and ResType 3, or with one byte and ResType 1 for 0x0107. Any other
// number returns 25 with nothing filled, which drives GetVarWord's failure path.
int16_t FakeVars(uint16_t VarNo, uint16_t Mode, void* Buffer, uint16_t& ResType, uint16_t& Depend) {
  lastMode = Mode;
  Depend = 0;
  auto number = [&](double x) {
    ResType = 3;
    std::memcpy(Buffer, &x, sizeof x);
    return int16_t{0};
  };
  switch (VarNo) {
    case 0x0102: return number(10.5);   // half to even: 10
    case 0x0103: return number(11.5);   // 12
    case 0x0104: return number(-4);     // no negative widths
    case 0x0105: return number(1e12);   // limited to a word
    case 0x0106: return number(6.4);
    case 0x0107:
      ResType = 1;
      static_cast<uint8_t*>(Buffer)[0] = 0;
      return 0;
    default:
      return 25;
  }
}

class GetVarWordTest : public ::testing::Test {
 protected:
  // Saves the installed hook and puts FakeVars in its place; TearDown restores it, so tests
  // outside the fixture see the hook they started with.
  void SetUp() override {
    saved_ = LanguageHooks.GetVar;
    LanguageHooks.GetVar = FakeVars;
  }
  void TearDown() override { LanguageHooks.GetVar = saved_; }
  TGetVarProc saved_ = nullptr;
};

TEST_F(GetVarWordTest, ReadsIntegersAndNumericVariables) {
  // 0xFF followed by a little-endian word asks GetVar for that variable: FF 02 01 reads 0x0102,
  // whose value rounds to 10, and moves pos from 1 to 4. Unlike GetWord, GetVarWord reports 41 at
  // the last byte, and also when a variable word is cut off after one byte.
  const WordCase cases[] = {
      {Bytes({0x43, 0x0A}), 1, 10, 3, 0},
      {Bytes({0x42, 0x00, 0x01}), 1, 256, 4, 0},
      {Bytes({0xFF, 0x02, 0x01}), 1, 10, 4, 0},
      {Bytes({0xFF, 0x03, 0x01, 0x2E}), 1, 12, 4, 0},
      {Bytes({0xFF, 0x04, 0x01}), 1, 0, 4, 0},
      {Bytes({0xFF, 0x05, 0x01}), 1, 65535, 4, 0},
      {Bytes({0x2C, 0xFF, 0x06, 0x01}), 2, 6, 5, 0},
      // A string variable, or one that cannot be read: 44.
      {Bytes({0xFF, 0x07, 0x01}), 1, 0, 1, 44},
      {Bytes({0xFF, 0x99, 0x00}), 1, 0, 1, 44},
      // At or beyond the last byte and at any other byte: 41.
      {Bytes({0x2B, 0x43}), 2, 0, 2, 41},
      {Bytes({0x41, 0x01, 'a'}), 1, 0, 1, 41},
      {Bytes({0xFF, 0x02}), 1, 0, 1, 41},
  };
  for (const auto& c : cases) {
    uint16_t pos = c.pos;
    int16_t err = 99;
    EXPECT_EQ(GetVarWord(c.code, pos, err), c.result) << Hex(c.code) << "@" << c.pos;
    EXPECT_EQ(pos, c.posAfter) << Hex(c.code) << "@" << c.pos;
    EXPECT_EQ(err, c.err) << Hex(c.code) << "@" << c.pos;
  }
  // One more call with a readable variable, so lastMode holds the Mode used for that read.
  uint16_t pos = 1;
  int16_t err = 0;
  GetVarWord(Bytes({0xFF, 0x02, 0x01}), pos, err);
  EXPECT_EQ(lastMode, 3);  // variables are read in full evaluation
}

// Runs outside the fixture with LanguageHooks as found: the variable token yields 0 with error 44,
// and the position does not move.
TEST(GetVarWordDefaultTest, WithoutAVariableTableNothingIsReadable) {
  uint16_t pos = 1;
  int16_t err = 0;
  EXPECT_EQ(GetVarWord(Bytes({0xFF, 0x01, 0x00}), pos, err), 0);
  EXPECT_EQ(err, 44);
  EXPECT_EQ(pos, 1);
}

// Like WordCase without err, since FormNr only returns a value and moves the position.
struct FormCase {
  std::string code;
  uint16_t pos;
  uint16_t result;
  uint16_t posAfter;
};

TEST_F(GetVarWordTest, FormNrReadsOptionalWidthItems) {
  // FormNr reads a 0x3A item at pos, whose operand is an integer token or a variable, and returns
  // the width plus one so that 0 can mean no item. So 10 gives 11, 256 gives 257 and 0 gives 1,
  // while 65535 stays 65535. The second case starts at 5, after a four-byte B9 token, and stops at
  // 8 before the next 0x3A.
  const FormCase cases[] = {
      {Bytes({0x3A, 0x43, 0x0A}), 1, 11, 4},
      {Bytes({0xB9, 0x01, 0x02, 0x00, 0x3A, 0x43, 0x0A, 0x3A, 0x43, 0x02}), 5, 11, 8},
      {Bytes({0x3A, 0x43, 0x0A, 0x3A, 0x43, 0x02}), 4, 3, 7},
      {Bytes({0x3A, 0x42, 0x00, 0x01, 0x2E}), 1, 257, 5},
      {Bytes({0x3A, 0x43, 0x00}), 1, 1, 4},  // width 0 is still a width
      {Bytes({0x3A, 0x42, 0xFF, 0xFF}), 1, 65535, 5},
      {Bytes({0x3A, 0xFF, 0x02, 0x01, 0x2B}), 1, 11, 5},
      // No item: 0, Pos unchanged.
      {Bytes({0xB9, 0x01, 0x02, 0x00}), 1, 0, 1},
      {Bytes({0x2B, 0x3A}), 2, 0, 2},
      {Bytes({0x3A, 0x41, 0x01, 'a'}), 1, 0, 1},
      {Bytes({0x3A, 0x43}), 1, 0, 1},        // cut off
      {Bytes({0x3A, 0x42, 0x01}), 1, 0, 1},  // cut off
      {Bytes({0x3A, 0xFF, 0x02}), 1, 0, 1},  // cut off
      {std::string(), 1, 0, 1},
      // A variable width that is no number: no width, item passed over.
      {Bytes({0x3A, 0xFF, 0x07, 0x01, 0x2B}), 1, 0, 5},
  };
  for (const auto& c : cases) {
    uint16_t pos = c.pos;
    EXPECT_EQ(FormNr(pos, c.code), c.result) << Hex(c.code) << "@" << c.pos;
    EXPECT_EQ(pos, c.posAfter) << Hex(c.code) << "@" << c.pos;
  }
}

// ---------------------------------------------------------------------------
// Name and description tables (independent of the collation).

TEST(VdbFuncTableTest, GroupCounts) {
  // Each group with its record count in VdbFuncs; 220, the star functions' group, and 1 have none
  // here. The sum must equal kVdbFuncCount, so no record lies in a group left off the list.
  const std::pair<int, int> counts[] = {{0, 59},   {200, 20}, {201, 30}, {202, 19}, {203, 63},
                                        {204, 9},  {205, 0},  {206, 10}, {207, 60}, {208, 0},
                                        {209, 2},  {220, 0},  {1, 0}};
  int total = 0;
  for (auto [g, n] : counts) {
    EXPECT_EQ(nFuncs(static_cast<uint8_t>(g)), n) << "group " << g;
    total += n;
  }
  EXPECT_EQ(total, kVdbFuncCount);
}

TEST(VdbFuncTableTest, NamesAreDistinctShortStringsOf14) {
  std::set<std::string> seen;
  // Names must be non-empty, at most 14 bytes, distinct as exact byte strings, and carry Flag 1 or
  // 2.
  for (const auto& r : VdbFuncs) {
    const std::string name = r.Name;
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 14u) << name;
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_TRUE(r.Flag == 1 || r.Flag == 2) << name;
  }
}

TEST(VdbFuncTableTest, SelectedRecords) {
  struct Case {
    const char* name;
    int group, code, flag;
  };
  const Case cases[] = {
      {"und", 0, 44, 1},           {"Default", 0, 226, 2},       {"von", 0, 127, 1},
      {"Alles", 0, 211, 1},        {"XWert", 0, 213, 2},         {"Mean", 0, 244, 2},
      {"Gr\xF6\xDF" "er", 0, 133, 1}, {"Enth\xE4lt", 0, 134, 1}, {"\xC4hnlich", 0, 136, 1},
      {"Millisekunde", 200, 13, 2}, {"Gro\xDF", 201, 3, 1},      {"L\xE4nge", 201, 5, 1},
      {"Arctan", 202, 27, 2},      {"NextMark", 203, 69, 2},     {"RecNr", 203, 25, 1},
      {"TAppend", 204, 9, 2},      {"RTrim", 206, 16, 2},        {"FileNr", 207, 9, 2},
      {"Links", 207, 35, 1},       {"CreateObject", 207, 82, 2}, {"TimeToDateTime", 200, 14, 2},
      {"Italic", 209, 2, 2},
  };
  // Each name is matched by a scan over the whole table, so every record with that exact name is
  // checked, and found shows there was at least one.
  for (const auto& c : cases) {
    bool found = false;
    for (const auto& r : VdbFuncs) {
      if (std::string(r.Name) != c.name) continue;
      found = true;
      EXPECT_EQ(r.Group, c.group) << c.name;
      EXPECT_EQ(r.Code, c.code) << c.name;
      EXPECT_EQ(r.Flag, c.flag) << c.name;
    }
    EXPECT_TRUE(found) << c.name;
  }
}

TEST(VdbFuncTableTest, FuncNameWalksAGroupInTableOrder) {
  // FuncName takes a group and a 1-based index into that group's records in table order, and
  // returns the name with its Flag. Index 0, or one past the group's last record, gives an empty
  // string and leaves flag as it was.
  for (int g : {0, 200, 201, 202, 203, 204, 206, 207, 209}) {
    std::vector<const TVdbFuncRec*> expected;
    for (const auto& r : VdbFuncs) {
      if (r.Group == g) expected.push_back(&r);
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      int32_t flag = -1;
      EXPECT_EQ(FuncName(static_cast<uint8_t>(g), static_cast<uint16_t>(i + 1), flag),
                expected[i]->Name);
      EXPECT_EQ(flag, expected[i]->Flag);
    }
    int32_t flag = 77;
    EXPECT_EQ(FuncName(static_cast<uint8_t>(g), static_cast<uint16_t>(expected.size() + 1), flag),
              "");
    EXPECT_EQ(FuncName(static_cast<uint8_t>(g), 0, flag), "");
    EXPECT_EQ(flag, 77);
  }
  // Group 209 holds two records, so index 3 already misses; group 205 has none at all.
  int32_t flag = 0;
  EXPECT_EQ(FuncName(209, 1, flag), "Bold");
  EXPECT_EQ(flag, 2);
  flag = 5;
  EXPECT_EQ(FuncName(209, 3, flag), "");
  EXPECT_EQ(flag, 5);
  EXPECT_EQ(FuncName(205, 1, flag), "");
}

TEST(VdbFuncDescriptionTest, RowsThatTheCatalogueQuotes) {
  struct Case {
    int row, group, code, kind;
    const char* signature;
    int minParams;
    const char* text;
  };
  const Case cases[] = {
      {1, 0, 132, 2, "", 0,
       "Operator to test if left argument is greater or equal to right argument."},
      {2, 202, 1, 1, "R R", 1, "Removes the sign from a number."},
      {3, 203, 22, 3, "X T S", 1, "Sets the access order of a table."},
      {5, 0, 211, 2, "", 0, "Unknown"},
      {6, 0, 44, 2, "", 0, "Logically ANDs left hand condition to right hand condition."},
      {24, 0, 213, 1, "", 0,
       "Chooses one of several expressions to be calculated by the value of another expression."},
      {32, 203, 61, 3, "", 0, "Internal function"},
      {46, 207, 81, 3, "", 0, "Creates a VDB table from a dBase file."},
      {65, 0, 218, 1, "", 0, ""},
      {149, 207, 16, 3, "", 0, "Depreciated, use FindFirstFile."},
      {195, 0, 216, 2, "", 0, "Evaluates a search condition."},
      {225, 0, 131, 2, "", 0, "Returns true if arguments are not equal."},
      {240, 0, 245, 1, "", 0, "Returns the sum of the given expression of the records processed."},
  };
  for (const auto& c : cases) {
    // c.row - 1 because the getters take 1-based rows while the array is 0-based.
    const auto& r = VdbFuncDescriptions[c.row - 1];
    EXPECT_EQ(r.Group, c.group) << "row " << c.row;
    EXPECT_EQ(r.Code, c.code) << "row " << c.row;
    EXPECT_EQ(GetVdbFuncSort(c.row), c.kind) << "row " << c.row;
    EXPECT_EQ(GetVdbFuncSignature(c.row), c.signature) << "row " << c.row;
    EXPECT_EQ(GetVdbFuncMinParams(c.row), c.minParams) << "row " << c.row;
    EXPECT_EQ(GetVdbFuncText(c.row), c.text) << "row " << c.row;
  }
}

// The lookup returns the first matching row as a 1-based number, or -1 when none matches.
TEST(VdbFuncDescriptionTest, LookupTakesTheFirstRowOfACode) {
  EXPECT_EQ(FindVdbFuncDescription(0, 132), 1);  // Ab, not the row of From
  EXPECT_EQ(FindVdbFuncDescription(0, 44), 6);   // and; und has none of its own
  EXPECT_EQ(FindVdbFuncDescription(202, 1), 2);
  EXPECT_EQ(FindVdbFuncDescription(0, 218), 65);  // Exists, shared by Sub and EsGibt
  int fromRows = 0;
  // Group 0, code 132 has two rows, so the first-row rule has a second row to pass over.
  for (const auto& r : VdbFuncDescriptions) fromRows += (r.Group == 0 && r.Code == 132);
  EXPECT_EQ(fromRows, 2);
  // Hour, Stunde, Minute, Second, Sekunde, MilliSecond, Millisekunde,
  // CreateObject, and codes that name nothing.
  for (auto [g, c] : {std::pair{200, 10}, {200, 11}, {200, 12}, {200, 13}, {207, 82}, {205, 1},
                      {0, 0}, {0, 214}}) {
    // Codes named in VdbFuncs without a row of their own give -1, the same as codes that name
    // nothing.
    EXPECT_EQ(FindVdbFuncDescription(static_cast<uint8_t>(g), static_cast<uint8_t>(c)), -1)
        << g << "," << c;
  }
}

TEST(VdbFuncDescriptionTest, OnlyAbsAndAccessCarrySignatures) {
  // Every row needs Reserved 0 and a kind from 1 to 3; rows 2 and 3 skip the empty-signature check
  // because they are the ones that carry a signature.
  for (int i = 1; i <= kVdbFuncDescriptionCount; ++i) {
    const auto& r = VdbFuncDescriptions[i - 1];
    EXPECT_EQ(r.Reserved, 0) << i;
    EXPECT_TRUE(r.Kind >= 1 && r.Kind <= 3) << i;
    if (i == 2 || i == 3) continue;
    EXPECT_EQ(GetVdbFuncSignature(i), "") << i;
    EXPECT_EQ(GetVdbFuncMinParams(i), 0) << i;
  }
}

TEST(VdbFuncDescriptionTest, RowsOutsideTheTableFail) {
  // Row 240 is readable above, so the valid range ends there. Row 0, negatives and anything past
  // 240 throw EAssertionFailed from every getter.
  for (int32_t i : {0, -1, 241, 100000}) {
    EXPECT_THROW(GetVdbFuncSort(i), EAssertionFailed) << i;
    EXPECT_THROW(GetVdbFuncText(i), EAssertionFailed) << i;
    EXPECT_THROW(GetVdbFuncSignature(i), EAssertionFailed) << i;
    EXPECT_THROW(GetVdbFuncMinParams(i), EAssertionFailed) << i;
  }
}

// The kind found for every name: 1 function, 2 operator, 3 procedure.
TEST(VdbFuncDescriptionTest, KindFoundForEachName) {
  const std::set<std::string> operators0 = {
      "and", "und", "C_Form", "R_Form", "Or", "oder", "Not", "Nicht", "von", "Less", "Kleiner",
      "upto", "bis", "Equal", "ist", "Not_Equal", "ungleich", "From", "Ab", "Greater",
      "Gr\xF6\xDF" "er", "Has", "Enth\xE4lt", "Hat", "Like", "wie", "similar", "\xC4hnlich", "in",
      "Div", "Alles", "Sel", "Default", "ExecMacro"};
  const std::set<std::string> procedures0 = {"HL",   "VL",   "EVL",   "VX",    "Print",
                                             "NLoop", "Link", "Count", "Fields"};
  const std::set<std::string> procedures = {
      // 201
      "DelFile", "MakeDir", "ChDir", "RemDir", "SetPara", "Compile", "InitFont", "TestLn",
      "CgiWrite", "CgiWriteLn", "CgiWriteHtm",
      // 202
      "Pause", "DelMemo",
      // 206
      "Rename", "FirstDir", "CopyFile",
      // 207
      "Note", "ReadMemo", "CopyMemo", "FileNo", "FileNr", "NextDir", "StrSort", "Flush", "NTimes",
      "XMal", "GotoXY", "Halt", "PlaySound", "LinkBlob", "FSum", "MarkRel", "ClrArray", "ExecProg",
      "OpenDb", "CloseDb", "EndProg", "Text2Clip", "Clip2Text", "EmbedBlob", "BitAnd", "BitAndNot",
      "BitOr", "DbfToDat"};
  const std::set<std::string> functions203 = {
      "FileSize", "IsMark", "NMarks", "Label", "PrimFile", "RecNo", "RecNr", "IndName", "IndDef",
      "IndNo", "IndNr", "GetType", "LabelNo", "LabelNr", "MaxLabel", "NetUsers", "FileMode",
      "DbDir"};
  const std::set<std::string> none = {"Hour",   "Stunde",      "Minute",       "Second",
                                      "Sekunde", "MilliSecond", "Millisekunde", "CreateObject"};
  // Names in none have no row; every other name needs one. The expected kind comes from the group:
  // 200 is all functions and 209 all procedures; 204 and 203 are procedures except EoT and
  // functions203; 0 is split by operators0 and procedures0; the other groups are procedures only
  // for names in procedures.
  for (const auto& r : VdbFuncs) {
    const std::string n = r.Name;
    const int32_t row = FindVdbFuncDescription(r.Group, r.Code);
    if (none.count(n)) {
      EXPECT_EQ(row, -1) << n;
      continue;
    }
    ASSERT_GE(row, 1) << n;
    int kind;
    switch (r.Group) {
      case 0: kind = operators0.count(n) ? 2 : procedures0.count(n) ? 3 : 1; break;
      case 200: kind = 1; break;
      case 203: kind = functions203.count(n) ? 1 : 3; break;
      case 204: kind = n == "EoT" ? 1 : 3; break;
      case 209: kind = 3; break;
      default: kind = procedures.count(n) ? 3 : 1; break;
    }
    EXPECT_EQ(GetVdbFuncSort(row), kind) << n;
  }
}

TEST(VdbStarTableTest, Entries) {
  const std::pair<const char*, int> expected[] = {
      {"GETSTARS", 59}, {"ISSTAR", 62}, {"PUTSTARS", 68}, {"STARNUM", 61}};
  // The star table holds four names in collation order, each in group 220 with its own code.
  for (int i = 0; i < kVdbStarCount; ++i) {
    EXPECT_STREQ(VdbStarFuncs[i].Name, expected[i].first);
    EXPECT_EQ(VdbStarFuncs[i].Code, expected[i].second);
    EXPECT_EQ(VdbStarFuncs[i].Group, 220);
  }
}

// ---------------------------------------------------------------------------
// Look-ups by name (the engine's collation).

TEST(VdbFuncLookupTest, TablesAreInCollationOrder) {
  // Each name must compare strictly below the next under StrCmpIAnsi, so no two names are equal
  // under the engine's collation.
  for (int i = 0; i + 1 < kVdbFuncCount; ++i) {
    EXPECT_LT(StrCmpIAnsi(VdbFuncs[i].Name, VdbFuncs[i + 1].Name), 0)
        << VdbFuncs[i].Name << " / " << VdbFuncs[i + 1].Name;
  }
  for (int i = 0; i + 1 < kVdbStarCount; ++i) {
    EXPECT_LT(StrCmpIAnsi(VdbStarFuncs[i].Name, VdbStarFuncs[i + 1].Name), 0);
  }
  // The first record of group 0 in table order is therefore Ab, a synonym.
  int32_t flag = 0;
  EXPECT_EQ(FuncName(0, 1, flag), "Ab");
  EXPECT_EQ(flag, 1);
}

TEST(VdbFuncLookupTest, EveryNameIsFoundInAnyLetterCase) {
  // Each name is looked up as written, upper-cased and lower-cased; group and code start at 1, so
  // a match must overwrite them with the record's values.
  for (const auto& r : VdbFuncs) {
    std::string upper = r.Name;
    ToUpperL(upper);
    std::string lower = r.Name;
    ToLowerL(lower);
    for (const std::string& name : {std::string(r.Name), upper, lower}) {
      uint8_t group = 1;
      uint8_t code = 1;
      ASSERT_TRUE(FindVdbFunc(name, group, code)) << name;
      EXPECT_EQ(group, r.Group) << name;
      EXPECT_EQ(code, r.Code) << name;
    }
  }
}

TEST(VdbFuncLookupTest, SelectedNames) {
  struct Case {
    const char* name;
    bool found;
    int group, code;
  };
  const Case cases[] = {
      {"und", true, 0, 44},
      {"UND", true, 0, 44},
      {"NOT_EQUAL", true, 0, 131},
      {"timetodatetime", true, 200, 14},
      {"GR\xD6SSER", true, 0, 133},   // the sharp s compares as "ss"
      {"gr\xF6sser", true, 0, 133},
      {"ENTH\xC4LT", true, 0, 134},
      {"l\xC4nge", true, 201, 5},
      // An unaccented spelling sorts before the accented name and is not it.
      {"Grosser", false, 0, 0},
      {"Ahnlich", false, 0, 0},
      {"Foo", false, 0, 0},
      {"", false, 0, 0},
      {"Lengthy", false, 0, 0},
      {"an", false, 0, 0},
      {"GETSTARS", false, 0, 0},  // star functions have their own table
  };
  for (const auto& c : cases) {
    // 99 stays in group and code when the lookup fails, showing that a miss writes neither.
    uint8_t group = 99;
    uint8_t code = 99;
    EXPECT_EQ(FindVdbFunc(c.name, group, code), c.found) << c.name;
    EXPECT_EQ(group, c.found ? c.group : 99) << c.name;
    EXPECT_EQ(code, c.found ? c.code : 99) << c.name;
  }
}

// FindStarFunc ignores letter case but needs the whole name. A shorter name, a longer one, the
// empty string or a name from VdbFuncs is refused and leaves code at 7.
TEST(VdbFuncLookupTest, StarFunctions) {
  const std::pair<const char*, int> found[] = {
      {"getstars", 59}, {"IsStar", 62}, {"PUTSTARS", 68}, {"starnum", 61}};
  for (auto [name, expected] : found) {
    uint8_t code = 0;
    ASSERT_TRUE(FindStarFunc(name, code)) << name;
    EXPECT_EQ(code, expected) << name;
  }
  for (const char* name : {"GETSTAR", "STARNUMS", "", "Sum"}) {
    uint8_t code = 7;
    EXPECT_FALSE(FindStarFunc(name, code)) << name;
    EXPECT_EQ(code, 7) << name;
  }
}

}  // namespace
}  // namespace vdb
