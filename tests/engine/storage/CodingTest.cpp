/*
 * Checks the byte coding functions from Coding.h against hand-written byte sequences, for
 * fixed-width integers, signed forms, doubles, links of width 2 or 4, and the appending Put forms.
 * Each test encodes a value, compares the output byte for byte, then decodes it back.
 */
#include "engine/storage/Coding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vdb {
namespace {

using Bytes = std::vector<uint8_t>;

// Written bytes are compared against hand-written expectations, low byte
// first, so a swapped or truncated byte shows as a mismatch.
TEST(CodingTest, IntegersAreLowByteFirst) {
  struct Case {
    uint64_t value;
    int width;
    Bytes bytes;
  } cases[] = {
      {0x1234, 2, {0x34, 0x12}},
      {0xFFFF, 2, {0xFF, 0xFF}},
      {0x12345678, 4, {0x78, 0x56, 0x34, 0x12}},
      {0x80000000u, 4, {0x00, 0x00, 0x00, 0x80}},
      {0x0102030405060708ull, 8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {0xF000000000000001ull, 8, {0x01, 0, 0, 0, 0, 0, 0, 0xF0}},
  };
  for (const auto& c : cases) {
    // The buffer is one byte wider than the field and filled with 0xAA, so an encoder that writes
    // too far changes the last byte.
    Bytes out(static_cast<size_t>(c.width) + 1, 0xAA);  // a guard byte after the field
    if (c.width == 2) EncodeFixed16(out.data(), static_cast<uint16_t>(c.value));
    if (c.width == 4) EncodeFixed32(out.data(), static_cast<uint32_t>(c.value));
    if (c.width == 8) EncodeFixed64(out.data(), c.value);
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.bytes) << std::hex << c.value;
    EXPECT_EQ(out.back(), 0xAA) << "wrote past the field";
    // Decoding reads the expected bytes rather than out, so a decoder fault shows even when the
    // encoder is right.
    uint64_t back = c.width == 2   ? DecodeFixed16(c.bytes.data())
                    : c.width == 4 ? DecodeFixed32(c.bytes.data())
                                   : DecodeFixed64(c.bytes.data());
    EXPECT_EQ(back, c.value);
  }
}

TEST(CodingTest, SignedFormsAreTwosComplement) {
  uint8_t b[4];
  EncodeInt32(b, -2);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(DecodeInt32(b), -2);
  // -32768 is 0x8000 in 16 bits, which is 00 80 low byte first.
  EncodeInt16(b, -32768);
  EXPECT_EQ(Bytes(b, b + 2), (Bytes{0x00, 0x80}));
  EXPECT_EQ(DecodeInt16(b), -32768);
}

TEST(CodingTest, DoubleIsItsIeeeBitsLowByteFirst) {
  uint8_t b[8];
  EncodeDouble(b, 1.0);  // 0x3FF0000000000000
  EXPECT_EQ(Bytes(b, b + 8), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EncodeDouble(b, -1234.5625);
  EXPECT_EQ(DecodeDouble(b), -1234.5625);
}

TEST(CodingTest, LinksOfTwoBytesAreUnsignedAndLeaveTheRestAlone) {
  uint8_t b[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // 0xFFFE decoding as 65534 and not -2 shows that two-byte links are unsigned, while width 4
  // gives back -1.
  EncodeLink(b, 2, 0xFFFE);
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xFE, 0xFF, 0xAA, 0xAA}));
  EXPECT_EQ(DecodeLink(b, 2), 0xFFFE);
  EncodeLink(b, 4, -1);
  EXPECT_EQ(DecodeLink(b, 4), -1);
}

TEST(CodingTest, AppendingFormsGrowTheVector) {
  Bytes out{0x01};
  PutFixed16(out, 0x0302);
  PutFixed32(out, 0x07060504);
  PutFixed64(out, 0x0F0E0D0C0B0A0908ull);
  Bytes want;
  // Each field appends after the leading 0x01, and the values are chosen so that low-byte-first
  // output reads 1 through 15 in order.
  for (uint8_t i = 1; i <= 15; ++i) want.push_back(i);
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace vdb
