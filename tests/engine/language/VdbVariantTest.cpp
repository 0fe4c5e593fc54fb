/*
 * Exercises the variant value type: its typed setters, the clearing calls, the conversion to a
 * long display string, and the conversion to and from a compact fixed-buffer form that carries a
 * type code plus raw bytes. The buffer tests write into OldBuffer, whose trailing bytes keep a
 * fill pattern, so each check can prove exactly how many bytes a conversion touched. Unknown type
 * codes must raise EAssertionFailed and leave both the variant and the output untouched.
 */
#include "engine/language/VdbVariant.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb {
namespace {

// A 256-byte result buffer plus a guard area that must never be written.
struct OldBuffer {
  // 256 bytes for the largest result, then 16 guard bytes; the 0xAA fill from the constructor lets
  // GuardIntactFrom tell written bytes from untouched ones.
  std::array<uint8_t, 256 + 16> bytes;
  OldBuffer() { bytes.fill(0xAA); }
  uint8_t* data() { return bytes.data(); }
  // True only if every byte from the given offset to the end still holds the fill value, so
  // passing the number of bytes a conversion should write checks that nothing past it changed.
  bool GuardIntactFrom(size_t from) const {
    for (size_t i = from; i < bytes.size(); ++i)
      if (bytes[i] != 0xAA) return false;
    return true;
  }
  // The value is copied out with memcpy rather than read through a cast byte pointer, which avoids
  // alignment and aliasing problems.
  double DoubleAt0() const {
    double d;
    std::memcpy(&d, bytes.data(), sizeof d);
    return d;
  }
  int32_t Int32At0() const {
    int32_t n;
    std::memcpy(&n, bytes.data(), sizeof n);
    return n;
  }
};

TEST(VdbVariantTest, SettersSetTypeAndValue) {
  TVdbVariant v;
  VdbVariantSetStringValue(v, "abc");
  EXPECT_EQ(v.VarType, 1);
  EXPECT_EQ(v.Text, "abc");

  VdbVariantSetDefValue(v, "\xFF\x01\x00");
  EXPECT_EQ(v.VarType, 11);

  VdbVariantSetDoubleValue(v, -2.25);
  EXPECT_EQ(v.VarType, 3);
  EXPECT_EQ(v.AsDouble(), -2.25);

  // Each row pairs an integer setter with the type code it must leave; all three store the integer
  // so AsInt32 reads it back unchanged.
  struct IntCase {
    void (*set)(TVdbVariant&, int32_t);
    uint16_t type;
  };
  const IntCase cases[] = {{VdbVariantSetInt32Value, 16},
                           {VdbVariantSetMemoValue, 7},
                           {VdbVariantSetBlobValue, 11}};
  for (const auto& c : cases) {
    c.set(v, -123456);
    EXPECT_EQ(v.VarType, c.type);
    EXPECT_EQ(v.AsInt32(), -123456);
  }

  // An object value keeps the caller's type code as given, here 1005, with the id held as an
  // integer.
  VdbVariantSetObjectValue(v, 1005, 42);
  EXPECT_EQ(v.VarType, 1005);
  EXPECT_EQ(v.AsInt32(), 42);
}

TEST(VdbVariantTest, ClearAndInitKeepTheText) {
  TVdbVariant v;
  VdbVariantSetStringValue(v, "kept");
  // Clearing and init reset only the type to 0; Text keeps its last string.
  VdbVariantClear(v);
  EXPECT_EQ(v.VarType, 0);
  EXPECT_EQ(v.Text, "kept");
  VdbVariantSetStringValue(v, "again");
  VdbVariantInit(v);
  EXPECT_EQ(v.VarType, 0);
  EXPECT_EQ(v.Text, "again");
}

TEST(VdbVariantTest, LongStringOfNumbersUsesTheGeneralFloatForm) {
  struct Case {
    double x;
    const char* text;
  };
  // The rows show the rule: at most 15 significant digits with trailing zeros dropped, plain
  // notation from 0.00001 up to 999999999999999, and outside that an E form with no plus sign or
  // padded exponent, so 1e15 gives "1E15" and 0.000001 gives "1E-6"; negative zero prints as "0".
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {-1.25e300, "-1.25E300"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {0.000001, "1E-6"},
      {2.5e-10, "2.5E-10"},
  };
  for (const auto& c : cases) {
    TVdbVariant v;
    VdbVariantSetDoubleValue(v, c.x);
    EXPECT_EQ(VdbVariantGetLongStringValue(v), c.text) << c.x;
  }
}

TEST(VdbVariantTest, LongStringOfOtherTypes) {
  TVdbVariant v;
  // 300 characters is more than the 255 the old form keeps, so this checks the long-string path
  // has no such limit.
  VdbVariantSetStringValue(v, std::string(300, 'x'));
  EXPECT_EQ(VdbVariantGetLongStringValue(v), std::string(300, 'x'));  // a long string, not cut

  // The most negative int32 is built as an expression because the literal 2147483648 does not fit
  // an int; it must print with its sign in full.
  VdbVariantSetInt32Value(v, -2147483647 - 1);
  EXPECT_EQ(VdbVariantGetLongStringValue(v), "-2147483648");
  VdbVariantSetMemoValue(v, 17);
  EXPECT_EQ(VdbVariantGetLongStringValue(v), "17");
  VdbVariantSetBlobValue(v, 18);
  EXPECT_EQ(VdbVariantGetLongStringValue(v), "18");
  // Object values print only their id, whatever the type code, 32 or 1000.
  VdbVariantSetObjectValue(v, 32, 7);
  EXPECT_EQ(VdbVariantGetLongStringValue(v), "7");
  VdbVariantSetObjectValue(v, 1000, 10001);
  EXPECT_EQ(VdbVariantGetLongStringValue(v), "10001");
}

TEST(VdbVariantTest, LongStringOfUnknownTypesFails) {
  // These codes include 0, the type of a cleared value; each must throw rather than return a
  // string.
  for (uint16_t t : {0, 2, 4, 33, 34, 999}) {
    TVdbVariant v;
    v.VarType = t;
    try {
      VdbVariantGetLongStringValue(v);
      ADD_FAILURE() << "type " << t << " accepted";
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), "Unknown data type in VdbVariantGetOldVdbVariant");
    }
  }
}

TEST(VdbVariantTest, OldFormOfAClearedValueIsZeroBytes) {
  TVdbVariant v;
  VdbVariantSetStringValue(v, "abc");
  VdbVariantClear(v);
  OldBuffer b;
  uint16_t type = 99;
  // A cleared value reports type 0 and zero-fills maxLen + 1 bytes: 256 here and 11 for the maxLen
  // of 10 below, with the guard after them untouched.
  VdbVariantGetOldVdbVariant(v, type, b.data(), 255);
  EXPECT_EQ(type, 0);
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(b.bytes[i], 0) << i;
  EXPECT_TRUE(b.GuardIntactFrom(256));

  OldBuffer small;
  VdbVariantGetOldVdbVariant(v, type, small.data(), 10);
  for (size_t i = 0; i < 11; ++i) ASSERT_EQ(small.bytes[i], 0) << i;
  EXPECT_TRUE(small.GuardIntactFrom(11));
}

TEST(VdbVariantTest, OldFormCutsStringsToMaxLen) {
  struct Case {
    size_t textLen;
    int32_t maxLen;
    size_t written;
  };
  // Rows are text length, maxLen and expected count; the count is the smallest of the text length,
  // maxLen and 255, and a negative maxLen counts as 0, so 300 characters with maxLen 1000 still
  // write only 255.
  const Case cases[] = {
      {5, 255, 5}, {20, 10, 10}, {300, 255, 255}, {300, 1000, 255}, {4, 0, 0}, {4, -5, 0},
  };
  for (const auto& c : cases) {
    TVdbVariant v;
    std::string text;
    for (size_t i = 0; i < c.textLen; ++i) text += static_cast<char>('a' + i % 26);
    VdbVariantSetStringValue(v, text);
    OldBuffer b;
    uint16_t type = 0;
    VdbVariantGetOldVdbVariant(v, type, b.data(), c.maxLen);
    EXPECT_EQ(type, 1);
    // Byte 0 holds the count and the characters follow from byte 1, so exactly count + 1 bytes are
    // written.
    ASSERT_EQ(b.bytes[0], c.written) << c.textLen << "/" << c.maxLen;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 1), c.written),
              text.substr(0, c.written));
    EXPECT_TRUE(b.GuardIntactFrom(c.written + 1));
  }
}

TEST(VdbVariantTest, OldFormOfNumbersAndLinks) {
  TVdbVariant v;
  OldBuffer b;
  uint16_t type = 0;

  VdbVariantSetDoubleValue(v, 3.75);
  // A double fills the first 8 bytes with its raw value.
  VdbVariantGetOldVdbVariant(v, type, b.data(), 255);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(b.DoubleAt0(), 3.75);

  for (auto set : {VdbVariantSetInt32Value, VdbVariantSetMemoValue, VdbVariantSetBlobValue}) {
    OldBuffer ib;
    set(v, -9);
    // Integer-like types write a 4-byte int32, leave everything from byte 4 on untouched, and
    // report the variant's own type code.
    VdbVariantGetOldVdbVariant(v, type, ib.data(), 255);
    EXPECT_EQ(type, v.VarType);
    EXPECT_EQ(ib.Int32At0(), -9);
    EXPECT_TRUE(ib.GuardIntactFrom(4));
  }
}

TEST(VdbVariantTest, ObjectIdsAreWrittenAsDoublesAndReadAsIntegers) {
  TVdbVariant v;
  VdbVariantSetObjectValue(v, 32, 7);
  OldBuffer b;
  uint16_t type = 0;
  // On writing, an object id takes the 8-byte double form, so the id 7 becomes 7.0.
  VdbVariantGetOldVdbVariant(v, type, b.data(), 255);
  EXPECT_EQ(type, 32);
  EXPECT_EQ(b.DoubleAt0(), 7.0);

  // Reading takes the first four bytes as the id.
  uint8_t in[8] = {0x07, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE};
  TVdbVariant r;
  VdbVariantSetOldVdbVariant(r, 32, in);
  EXPECT_EQ(r.VarType, 32);
  EXPECT_EQ(r.AsInt32(), 7);
  // Both 32 and 1200 are taken as object codes, kept as given, and the four 0xEE bytes after the
  // id are ignored.
  VdbVariantSetOldVdbVariant(r, 1200, in);
  EXPECT_EQ(r.VarType, 1200);
  EXPECT_EQ(r.AsInt32(), 7);
}

TEST(VdbVariantTest, OldFormRoundTrips) {
  TVdbVariant values[6];
  // The literal is split in two so the e after the hex escape is not taken as a further hex digit.
  VdbVariantSetStringValue(values[0], "Stra\xDF" "e");
  VdbVariantSetDoubleValue(values[1], -1e-300);
  VdbVariantSetInt32Value(values[2], 2147483647);
  VdbVariantSetMemoValue(values[3], 12);
  VdbVariantSetBlobValue(values[4], 13);
  // A cleared entry is compared by type only, since clearing keeps whatever Text held.
  values[5].VarType = 0;
  for (const auto& v : values) {
    OldBuffer b;
    uint16_t type = 0;
    VdbVariantGetOldVdbVariant(v, type, b.data(), 255);
    TVdbVariant r;
    // Starting r as a string shows the read replaces the type instead of keeping the old one.
    VdbVariantSetStringValue(r, "old");
    VdbVariantSetOldVdbVariant(r, type, b.data());
    EXPECT_EQ(r.VarType, v.VarType);
    if (v.VarType == 1) {
      EXPECT_EQ(r.Text, v.Text);
    } else if (v.VarType == 3) {
      EXPECT_EQ(r.AsDouble(), v.AsDouble());
    } else if (v.VarType != 0) {
      EXPECT_EQ(r.AsInt32(), v.AsInt32());
    }
  }
}

TEST(VdbVariantTest, UnknownTypesInTheOldFormFailWithoutSideEffects) {
  TVdbVariant v;
  v.VarType = 2;
  OldBuffer b;
  uint16_t type = 77;
  try {
    VdbVariantGetOldVdbVariant(v, type, b.data(), 255);
    ADD_FAILURE() << "type 2 accepted";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Unknown data type in VdbVariantGetOldVdbVariant");
  }
  // After the throw, the type out-parameter still holds 77 and not one buffer byte has changed.
  EXPECT_EQ(type, 77);
  EXPECT_TRUE(b.GuardIntactFrom(0));

  // For each rejected code the variant must still hold the 1.5 it had before the call.
  for (uint16_t t : {2, 4, 17, 33, 34, 999}) {
    TVdbVariant r;
    VdbVariantSetDoubleValue(r, 1.5);
    const uint8_t in[8] = {};
    try {
      VdbVariantSetOldVdbVariant(r, t, in);
      ADD_FAILURE() << "type " << t << " accepted";
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), "Unknown data type in VdbVariantSetOldVdbVariant");
    }
    EXPECT_EQ(r.VarType, 3);
    EXPECT_EQ(r.AsDouble(), 1.5);
  }
}

TEST(VdbVariantTest, SettingTypeZeroFromTheOldFormClears) {
  TVdbVariant r;
  VdbVariantSetStringValue(r, "x");
  const uint8_t in[1] = {0};
  // Type 0 is accepted with a single zero byte of input and leaves the variant with type 0.
  VdbVariantSetOldVdbVariant(r, 0, in);
  EXPECT_EQ(r.VarType, 0);
}

}  // namespace
}  // namespace vdb
