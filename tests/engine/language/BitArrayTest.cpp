/*
 * Tests for a byte-backed bit array in which bit n is byte n / 8 masked with 1 << (n % 8), bits
 * outside the array are ignored, and combining two arrays touches only the bytes both of them
 * hold. The Bits helper allocates through NewBitArray and frees through DisposeBitArray, so each
 * test owns its buffers. A set of process-wide system slots stores copies of arrays through
 * ToSysBits and hands them back through FromSysBits, with the slot number taken modulo 16. Because
 * those slots outlive a test, the fixture calls StartBitArray before and after each one to empty
 * them.
 */
#include "engine/language/BitArray.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <functional>
#include <vector>

#include "engine/storage/Deklarat.h"

namespace vdb {
namespace {

// Owns a bit array for the length of a test.
struct Bits {
  TBitArray b;
  // Bytes beyond init keep the clear value that a new array starts with.
  explicit Bits(int32_t size, std::vector<uint8_t> init = {}) {
    NewBitArray(b, size);
    for (size_t i = 0; i < init.size(); ++i) b.Bits[i] = init[i];
  }
  // Disposing an array whose buffer is already gone is harmless, as the empty-array test shows.
  ~Bits() { DisposeBitArray(b); }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(b.Bits, b.Bits + b.Size); }
};

class BitArrayTest : public ::testing::Test {
 protected:
  // The system arrays are process-wide: start each test with all of them
  // empty and free what a test saved.
  void SetUp() override { StartBitArray(); }
  // Emptying the slots again afterwards also frees whatever a test saved into them.
  void TearDown() override { StartBitArray(); }
};

// Bit 9 is byte 1, mask 0x02, and bit 23 is byte 2, mask 0x80; toggling bit 1 turns byte 0 from
// 0x01 into 0x03.
TEST_F(BitArrayTest, NewArrayIsClearAndBitsMapToBytesLowBitFirst) {
  Bits a(3);
  EXPECT_EQ(a.b.Size, 3);
  EXPECT_EQ(a.Bytes(), (std::vector<uint8_t>{0, 0, 0}));
  SetBit(a.b, 0);
  SetBit(a.b, 9);
  SetBit(a.b, 23);
  EXPECT_EQ(a.Bytes(), (std::vector<uint8_t>{0x01, 0x02, 0x80}));
  EXPECT_TRUE(TestBit(a.b, 9));
  EXPECT_FALSE(TestBit(a.b, 8));
  ResetBit(a.b, 9);
  EXPECT_EQ(a.Bytes(), (std::vector<uint8_t>{0x01, 0x00, 0x80}));
  TogBit(a.b, 1);
  TogBit(a.b, 23);
  EXPECT_EQ(a.Bytes(), (std::vector<uint8_t>{0x03, 0x00, 0x00}));
  ClearBitArray(a.b);
  EXPECT_EQ(nBits(a.b), 0);
}

// A 2-byte array holds bits 0 to 15, so bit 15 sets 0x80 in byte 1, while 16 and every negative or
// huge index is ignored by all four calls.
TEST_F(BitArrayTest, BitsOutsideTheArrayAreNeitherStoredNorSet) {
  Bits a(2);
  SetBit(a.b, 15);
  SetBit(a.b, 16);
  EXPECT_EQ(nBits(a.b), 1);
  const int32_t outside[] = {16, 17, 1000, INT_MAX, -1, -8, INT_MIN};
  for (int32_t bit : outside) {
    SCOPED_TRACE(bit);
    SetBit(a.b, bit);
    TogBit(a.b, bit);
    ResetBit(a.b, bit);
    EXPECT_FALSE(TestBit(a.b, bit));
  }
  EXPECT_EQ(a.Bytes(), (std::vector<uint8_t>{0x00, 0x80}));
}

TEST_F(BitArrayTest, EmptyAndMalformedArraysAreLeftAlone) {
  TBitArray empty;
  NewBitArray(empty, 0);
  EXPECT_EQ(empty.Size, 0);
  EXPECT_EQ(empty.Bits, nullptr);
  // The record is a size followed by a buffer; a positive size with no buffer, or a negative one,
  // counts as empty.
  TBitArray noBuffer{8, nullptr};  // a size without a buffer holds nothing
  TBitArray negative{-4, nullptr};
  Bits full(2, {0xFF, 0xFF});
  // Each empty or malformed array works as both target and source without touching the full array.
  for (TBitArray* x : {&empty, &noBuffer, &negative}) {
    SetBit(*x, 0);
    EXPECT_FALSE(TestBit(*x, 0));
    EXPECT_EQ(nBits(*x), 0);
    ClearBitArray(*x);
    AndBitArray(full.b, *x);
    AndNotBitArray(*x, full.b);
    AssignBitArray(*x, full.b);
  }
  EXPECT_EQ(full.Bytes(), (std::vector<uint8_t>{0xFF, 0xFF}));
  DisposeBitArray(empty);
  DisposeBitArray(empty);
  EXPECT_EQ(empty.Bits, nullptr);
}

TEST_F(BitArrayTest, NegativeSizeIsRefusedAndLeavesTheRecordAlone) {
  uint8_t byte = 0x5A;
  TBitArray b{1, &byte};
  // A negative size throws before the record is changed, so the old size and buffer pointer stay.
  EXPECT_THROW(NewBitArray(b, -1), EAssertionFailed);
  EXPECT_EQ(b.Size, 1);
  EXPECT_EQ(b.Bits, &byte);
}

// Each operation with A = 01 3E 33 44 and B = F0 0C: "and" gives 00 0C, "or" gives F1 3E, "and
// not" gives 01 & ~F0 = 01 and 3E & ~0C = 32, and "assign" copies F0 0C; A's bytes 2 and 3 stay,
// and B's extra bytes are ignored when A is shorter.
TEST_F(BitArrayTest, CombiningTouchesOnlyTheBytesBothArraysHold) {
  using Op = std::function<void(const TBitArray&, const TBitArray&)>;
  struct Case {
    const char* name;
    Op op;
    std::vector<uint8_t> longWithShort;  // A 4 bytes, B 2 bytes
    std::vector<uint8_t> shortWithLong;  // A 2 bytes, B 4 bytes
  } cases[] = {
      {"and", AndBitArray, {0x00, 0x0C, 0x33, 0x44}, {0x00, 0x0C}},
      {"or", OrBitArray, {0xF1, 0x3E, 0x33, 0x44}, {0xF1, 0x3E}},
      {"and not", AndNotBitArray, {0x01, 0x32, 0x33, 0x44}, {0x01, 0x32}},
      {"assign", AssignBitArray, {0xF0, 0x0C, 0x33, 0x44}, {0xF0, 0x0C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bits a(4, {0x01, 0x3E, 0x33, 0x44});
    Bits b(2, {0xF0, 0x0C});
    c.op(a.b, b.b);
    EXPECT_EQ(a.Bytes(), c.longWithShort);
    EXPECT_EQ(b.Bytes(), (std::vector<uint8_t>{0xF0, 0x0C}));

    Bits shortA(2, {0x01, 0x3E});
    Bits longB(4, {0xF0, 0x0C, 0xFF, 0xFF});
    c.op(shortA.b, longB.b);
    EXPECT_EQ(shortA.Bytes(), c.shortWithLong);
  }
}

// Or, and, and assign with itself change nothing, but and-not with itself clears every bit.
TEST_F(BitArrayTest, CombiningAnArrayWithItself) {
  Bits a(2, {0x5A, 0x81});
  OrBitArray(a.b, a.b);
  AndBitArray(a.b, a.b);
  AssignBitArray(a.b, a.b);
  EXPECT_EQ(a.Bytes(), (std::vector<uint8_t>{0x5A, 0x81}));
  AndNotBitArray(a.b, a.b);
  EXPECT_EQ(a.Bytes(), (std::vector<uint8_t>{0x00, 0x00}));
}

TEST_F(BitArrayTest, CountsEverySetBitWhateverTheSize) {
  for (int32_t size : {1, 7, 8, 9, 13, 64, 100}) {
    SCOPED_TRACE(size);
    Bits a(size);
    int expected = 0;
    for (int32_t i = 0; i < size; ++i) {
      // Each byte gets a different pattern (the value wraps to 8 bits), and the expected count
      // adds their set bits.
      a.b.Bits[i] = static_cast<uint8_t>(i * 37 + 11);
      expected += std::popcount(static_cast<unsigned>(a.b.Bits[i]));
    }
    EXPECT_EQ(nBits(a.b), expected);
    SetBit(a.b, size * 8 - 1);
    ResetBit(a.b, 0);
    int32_t after = 0;
    // The sweep starts at -3 and runs past the end, where TestBit reports false, so the count can
    // be checked bit by bit.
    for (int32_t bit = -3; bit < size * 8 + 3; ++bit) after += TestBit(a.b, bit) ? 1 : 0;
    EXPECT_EQ(nBits(a.b), after);
  }
}

// Slot 17 and slot 1 are the same slot, as are -1 and 15; reading copies only as many bytes as
// both the slot and the target hold, so 33 44 stay in the larger array.
TEST_F(BitArrayTest, SystemArraysKeepACopyUnderTheSlotModulo16) {
  Bits saved(2, {0xA5, 0x3C});
  ToSysBits(saved.b, 17);         // slot 1
  SetBit(saved.b, 0);             // the slot holds a copy, not the buffer
  ClearBitArray(saved.b);

  Bits larger(4, {0x11, 0x22, 0x33, 0x44});
  FromSysBits(larger.b, 1);
  EXPECT_EQ(larger.Bytes(), (std::vector<uint8_t>{0xA5, 0x3C, 0x33, 0x44}));

  Bits viaSame(1);
  FromSysBits(viaSame.b, 17);     // the reader takes the slot the same way
  EXPECT_EQ(viaSame.Bytes(), (std::vector<uint8_t>{0xA5}));

  Bits other(1, {0x77});
  ToSysBits(other.b, -1);         // slot 15
  Bits probe(2);
  FromSysBits(probe.b, 15);
  EXPECT_EQ(probe.Bytes(), (std::vector<uint8_t>{0x77, 0x00}));
  FromSysBits(probe.b, 2);        // an empty slot copies nothing
  EXPECT_EQ(probe.Bytes(), (std::vector<uint8_t>{0x77, 0x00}));
}

// Saving a 1-byte array into slot 3 replaces the 8-byte copy, so only one byte, 0x99, comes back.
TEST_F(BitArrayTest, SavingAgainReplacesTheSlotsSizeAndContents) {
  Bits big(8, {1, 2, 3, 4, 5, 6, 7, 8});
  ToSysBits(big.b, 3);
  Bits small(1, {0x99});
  ToSysBits(small.b, 3);
  Bits out(8, {0, 0, 0, 0, 0, 0, 0, 0});
  FromSysBits(out.b, 3);
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0x99, 0, 0, 0, 0, 0, 0, 0}));
}

// After filling every slot and calling StartBitArray, reading any slot leaves the target
// unchanged.
TEST_F(BitArrayTest, StartEmptiesTheSystemArrays) {
  Bits saved(2, {0xFF, 0xFF});
  for (int32_t slot = 0; slot < kSysBitArrays; ++slot) ToSysBits(saved.b, slot);
  StartBitArray();
  Bits out(2, {0x12, 0x34});
  for (int32_t slot = 0; slot < kSysBitArrays; ++slot) {
    FromSysBits(out.b, slot);
    EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0x12, 0x34})) << slot;
  }
}

TEST_F(BitArrayTest, MarkBitsHookDefaultsToMarkingNothing) {
  // The engine start installs the full-text search; the default stays for
  // programs without it.
  Bits a(2, {0x0F, 0xF0});
  std::array<int8_t, 10> rel{};
  // The default hook reports 0 and leaves the array's bits as they were.
  EXPECT_EQ(DefaultMarkBits(1, 2, "word", "", "", rel, 0, a.b), 0);
  EXPECT_EQ(a.Bytes(), (std::vector<uint8_t>{0x0F, 0xF0}));
}

}  // namespace
}  // namespace vdb
