// The scope of a public call: what it names is given back, latest first,
// when the call fails, and dropped when it succeeds; the bytes a give-back
// keeps are the bytes it was given, kept in place or in a spare buffer
// alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/CallScope.h"

namespace vdb {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

TEST(CallScopeTest, KeptBytesAreTheBytesGivenOnEitherSideOfTheInPlaceBound) {
  constexpr size_t kSmall = CallScope::KeptBytes::kSmall;
  for (const size_t n : {size_t{0}, size_t{1}, size_t{45}, kSmall, kSmall + 1, size_t{5000}}) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    // Twice each, so that the second long copy takes the spare buffer the
    // first handed back.
    for (int round = 0; round < 2; ++round) {
      const std::vector<uint8_t> from = Bytes(n, static_cast<uint8_t>(round + 1));
      CallScope::KeptBytes kept(from);
      std::vector<uint8_t> to(3, 9);
      kept.CopyTo(to);
      EXPECT_EQ(to, from);
      CallScope::KeptBytes moved(std::move(kept));
      moved.CopyTo(to);
      EXPECT_EQ(to, from);
      EXPECT_EQ(moved.Bytes().size(), n);
    }
  }
}

// A call that names give-backs, plain and made in place, each keeping a
// record; fails as asked. What the give-backs did, in order.
std::string CallNaming(bool fail, const std::vector<uint8_t>& record, std::vector<uint8_t>& into) {
  std::string ran;
  CallScope scope;
  CallScope::OnFailure([&ran] { ran += "plain "; });
  CallScope::OnFailureMadeBy([&] {
    return [&ran, &into, kept = CallScope::KeptBytes(record)] {
      kept.CopyTo(into);
      ran += "made ";
    };
  });
  scope.End(fail);
  return ran;
}

TEST(CallScopeTest, GiveBacksRunLatestFirstWhenTheCallFailsAndAreDroppedWhenItSucceeds) {
  for (const size_t n : {size_t{45}, CallScope::KeptBytes::kSmall + 1}) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    const std::vector<uint8_t> record = Bytes(n, 3);
    std::vector<uint8_t> into;
    EXPECT_EQ(CallNaming(false, record, into), "");
    EXPECT_TRUE(into.empty());
    EXPECT_EQ(CallNaming(true, record, into), "made plain ");
    EXPECT_EQ(into, record);
  }
}

}  // namespace
}  // namespace vdb
