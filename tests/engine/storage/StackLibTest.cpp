#include "engine/storage/StackLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/ScopedGuards.h"

namespace vdb {
namespace {

// Every test leaves the save stack as it found it.
class StackLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = GetStackPosition();
    baseDepth_ = StackDepth();
  }
  void TearDown() override {
    if (StackDepth() > baseDepth_) UnwindStack(base_);
    EXPECT_EQ(StackDepth(), baseDepth_);
  }

  // Runs f, which must raise EAssertionFailed naming the module and what.
  template <typename F>
  static void ExpectAssert(F f, const std::string& what) {
    try {
      f();
      ADD_FAILURE() << "no EAssertionFailed for " << what;
    } catch (const EAssertionFailed& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(what), std::string::npos) << msg;
      EXPECT_NE(msg.find("StackLib"), std::string::npos) << msg;
    }
  }

  TStackPosition base_ = kEmptyStackPosition;
  std::size_t baseDepth_ = 0;
};

std::array<uint8_t, 16> Pattern16() {
  std::array<uint8_t, 16> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xA0 + i);
  return b;
}

TEST_F(StackLibTest, PopsInReverseOrderRestoreBlocks) {
  int32_t a = 0x11223344;
  std::array<uint8_t, 16> b = Pattern16();
  Push(&a, sizeof a);
  Push(b.data(), b.size());
  EXPECT_EQ(StackGetTopSize(), 16);
  a = 0;
  b.fill(0);
  Pop(b.data(), 16);
  EXPECT_EQ(b, Pattern16());
  EXPECT_EQ(StackGetTopSize(), 4);
  Pop(&a, 4);
  EXPECT_EQ(a, 0x11223344);
  EXPECT_EQ(StackDepth(), baseDepth_);
}

TEST_F(StackLibTest, MismatchedPopRaisesAndChangesNothing) {
  int32_t a = 7;
  std::array<uint8_t, 16> b = Pattern16();
  Push(&a, sizeof a);
  Push(b.data(), b.size());

  // Popping the 4-byte block first: the newest entry is the 16-byte one.
  int32_t target = -1;
  ExpectAssert([&] { Pop(&target, 4); }, "Stack entry to pop has not the correct size");
  EXPECT_EQ(target, -1);  // nothing copied
  EXPECT_EQ(StackDepth(), baseDepth_ + 2);

  // A larger size than pushed must not write past the saved block either.
  std::array<uint8_t, 32> wide{};
  ExpectAssert([&] { Pop(wide.data(), wide.size()); }, "Stack entry to pop has not the correct size");
  EXPECT_EQ(wide, (std::array<uint8_t, 32>{}));

  // The stack is intact: the right pops still work.
  b.fill(0);
  Pop(b.data(), 16);
  EXPECT_EQ(b, Pattern16());
  Pop(&a, 4);
  EXPECT_EQ(a, 7);
}

TEST_F(StackLibTest, PopOnEmptyStackRaises) {
  UnwindStack(kEmptyStackPosition);  // the fixture's base may hold entries of other tests
  int32_t target = 5;
  ExpectAssert([&] { Pop(&target, sizeof target); }, "Stack entry to pop has not the correct size");
  EXPECT_EQ(target, 5);
  ExpectAssert([] { StackGetTopSize(); }, "Stack is empty");
  base_ = kEmptyStackPosition;
  baseDepth_ = 0;
}

TEST_F(StackLibTest, BlockSizesAtTheLimits) {
  struct Case {
    std::size_t size;
    bool ok;
  };
  const Case cases[] = {{0, true}, {1, true}, {65535, true}, {65536, false}, {1u << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> in(c.size + 1);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 31 + 7);
    if (!c.ok) {
      ExpectAssert([&] { Push(in.data(), c.size); }, "too large");
      EXPECT_EQ(StackDepth(), baseDepth_);
      continue;
    }
    Push(in.data(), c.size);
    EXPECT_EQ(StackGetTopSize(), c.size);
    std::vector<uint8_t> out(c.size + 1, 0xEE);
    Pop(out.data(), c.size);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(c.size), out.begin()));
    EXPECT_EQ(out[c.size], 0xEE);  // one past the block is untouched
  }
  ExpectAssert([] { Push(nullptr, 4); }, "without data");
}

TEST_F(StackLibTest, UnwindToPositionKeepsOlderEntries) {
  int32_t first = 1, second = 2;
  Push(&first, sizeof first);
  Push(&second, sizeof second);
  const TStackPosition pos = GetStackPosition();
  for (int i = 0; i < 5; ++i) {
    std::array<uint8_t, 16> junk = Pattern16();
    Push(junk.data(), 10 + static_cast<std::size_t>(i));
  }
  UnwindStack(pos);
  EXPECT_EQ(StackDepth(), baseDepth_ + 2);
  EXPECT_EQ(GetStackPosition(), pos);
  int32_t v = 0;
  Pop(&v, sizeof v);
  EXPECT_EQ(v, 2);
  Pop(&v, sizeof v);
  EXPECT_EQ(v, 1);

  // Unwinding to the current position frees nothing.
  Push(&first, sizeof first);
  UnwindStack(GetStackPosition());
  EXPECT_EQ(StackDepth(), baseDepth_ + 1);
  Pop(&v, sizeof v);
}

TEST_F(StackLibTest, UnwindToVanishedPositionEmptiesAndRaises) {
  UnwindStack(kEmptyStackPosition);
  base_ = kEmptyStackPosition;
  baseDepth_ = 0;
  int32_t v = 3;
  Push(&v, sizeof v);
  Push(&v, sizeof v);
  const TStackPosition gone = GetStackPosition();
  Pop(&v, sizeof v);
  // A new entry at the same depth is not the entry the position named.
  Push(&v, sizeof v);
  ExpectAssert([&] { UnwindStack(gone); }, "Assertion failure");
  EXPECT_EQ(StackDepth(), 0u);
}

TEST_F(StackLibTest, UnwindToEmptyPositionEmptiesWithoutRaising) {
  UnwindStack(kEmptyStackPosition);
  const TStackPosition empty = GetStackPosition();
  EXPECT_EQ(empty, kEmptyStackPosition);
  int32_t v = 9;
  for (int i = 0; i < 3; ++i) Push(&v, sizeof v);
  EXPECT_NO_THROW(UnwindStack(empty));
  EXPECT_EQ(StackDepth(), 0u);
  base_ = kEmptyStackPosition;
  baseDepth_ = 0;
}

TEST_F(StackLibTest, ManyEntriesOfMixedSizes) {
  // Enough entries to make a quadratic push or pop obvious, with sizes that
  // do not line up so that offsets are exercised.
  constexpr int kEntries = 200000;
  for (int i = 0; i < kEntries; ++i) {
    uint8_t block[13];
    std::memset(block, static_cast<uint8_t>(i), sizeof block);
    std::memcpy(block, &i, sizeof i);
    Push(block, 5 + static_cast<std::size_t>(i % 9));
  }
  for (int i = kEntries - 1; i >= 0; --i) {
    uint8_t block[13] = {};
    const std::size_t size = 5 + static_cast<std::size_t>(i % 9);
    ASSERT_EQ(StackGetTopSize(), size);
    Pop(block, size);
    int got;
    std::memcpy(&got, block, sizeof got);
    ASSERT_EQ(got, i);
    ASSERT_EQ(block[4], static_cast<uint8_t>(i));
  }
}

TEST_F(StackLibTest, TypedValuesRoundTrip) {
  struct State {
    int32_t recNo;
    uint8_t key[6];
    double d;
  };
  State s{42, {1, 2, 3, 4, 5, 6}, 2.5};
  PushValue(s);
  State back{};
  EXPECT_THROW(PopValue(back.recNo), EAssertionFailed);
  PopValue(back);
  EXPECT_EQ(back.recNo, 42);
  EXPECT_EQ(back.key[5], 6);
  EXPECT_EQ(back.d, 2.5);
}


// A value saved by a guard comes back on every path out of the scope; when
// the scope is left by an exception and the stack was disturbed inside it,
// the guard's failing pop does not hide the first exception, and without an
// exception in flight the failing pop is reported.
TEST_F(StackLibTest, ScopedSaveRestoresOnEveryPath) {
  int32_t value = 7;
  EXPECT_THROW(
      {
        ScopedSave<int32_t> saved(value);
        value = 8;
        throw std::runtime_error("inside");
      },
      std::runtime_error);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(StackDepth(), baseDepth_);

  const uint16_t other = 1;
  try {
    ScopedSave<int32_t> saved(value);
    PushValue(other);  // a 2-byte entry now lies on top of the guard's
    throw std::runtime_error("first");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  UnwindStack(base_);

  EXPECT_THROW(
      {
        ScopedSave<int32_t> saved(value);
        PushValue(other);
      },
      EAssertionFailed);
  UnwindStack(base_);
}

}  // namespace
}  // namespace vdb
