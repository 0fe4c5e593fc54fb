#include "engine/storage/ScopedGuards.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vdb {
namespace {

// A release that raises reaches the caller when the scope ends normally.
TEST(ScopedGuards, FailingReleaseRaisesOnANormalExit) {
  int released = 0;
  auto leave = [&] {
    ScopedExit guard([&] {
      ++released;
      throw std::runtime_error("release");
    });
  };
  EXPECT_THROW(leave(), std::runtime_error);
  EXPECT_EQ(released, 1);
}

// When the scope is left by an exception, the release still runs and the
// caller sees the first exception, not the release's.
TEST(ScopedGuards, FailingReleaseYieldsToTheUnwindingException) {
  int released = 0;
  std::string seen;
  try {
    ScopedExit guard([&] {
      ++released;
      throw std::runtime_error("release");
    });
    throw std::logic_error("body");
  } catch (const std::logic_error& e) {
    seen = e.what();
  } catch (const std::runtime_error& e) {
    seen = e.what();
  }
  EXPECT_EQ(released, 1);
  EXPECT_EQ(seen, "body");
}

// A dismissed guard releases nothing.
TEST(ScopedGuards, DismissedGuardReleasesNothing) {
  int released = 0;
  {
    ScopedExit guard([&] { ++released; });
    guard.Dismiss();
  }
  EXPECT_EQ(released, 0);
}

}  // namespace
}  // namespace vdb
