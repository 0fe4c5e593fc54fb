#include "engine/storage/ScopedGuards.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"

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

// A stand-in lock layer for the composed lock guards: Take records each
// table it locks and raises on raiseAt; Release records each table given
// back. failAt ends the run of a set through NetError instead.
std::vector<FNr> taken;
std::vector<FNr> released;
FNr raiseAt = 0;
FNr failAt = 0;
FNr raiseOnReleaseAt = 0;
void FakeRelease(FNr t) {
  released.push_back(t);
  if (t == raiseOnReleaseAt) throw std::runtime_error("release");
}
LockGuard FakeTake(FNr t) {
  if (t == raiseAt) throw std::runtime_error("lock");
  taken.push_back(t);
  if (t == failAt) NetError = 5;
  return LockGuard(t, FakeRelease);
}

class LockSetGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    taken.clear();
    released.clear();
    raiseAt = failAt = raiseOnReleaseAt = 0;
  }
  ScopedValue<FNr> open_{FilesOffen, static_cast<FNr>(6)};
  ScopedValue<int16_t> netError_{NetError};
};

TableSet SetOf(std::initializer_list<int> tables) {
  TableSet s = 0;
  for (int t : tables) s |= TableSet{1} << t;
  return s;
}

// The tables of the set are locked in ascending order (closed ones above
// FilesOffen are passed over) and given back newest first.
TEST_F(LockSetGuardTest, LocksInOrderAndReleasesNewestFirst) {
  {
    LockSetGuard locks(SetOf({2, 4, 5, 9}), FakeTake);
    EXPECT_EQ(taken, (std::vector<FNr>{2, 4, 5}));
    EXPECT_TRUE(released.empty());
  }
  EXPECT_EQ(released, (std::vector<FNr>{5, 4, 2}));
}

// A lock that raises leaves none of the set held: the ones taken before it
// are given back and the exception reaches the caller.
TEST_F(LockSetGuardTest, RaisingLockReleasesTheOnesTaken) {
  raiseAt = 4;
  auto lockAll = [] { LockSetGuard locks(SetOf({1, 2, 4, 5}), FakeTake); };
  EXPECT_THROW(lockAll(), std::runtime_error);
  EXPECT_EQ(taken, (std::vector<FNr>{1, 2}));
  EXPECT_EQ(released, (std::vector<FNr>{2, 1}));
}

// A lock that fails through NetError ends the run; what was taken, the
// failed table's attempt included, is given back as with one table's guard.
TEST_F(LockSetGuardTest, FailedLockEndsTheRun) {
  failAt = 2;
  {
    LockSetGuard locks(SetOf({1, 2, 3}), FakeTake);
    EXPECT_EQ(taken, (std::vector<FNr>{1, 2}));
  }
  EXPECT_EQ(released, (std::vector<FNr>{2, 1}));
}

// A release that raises leaves none of the set held either: the older
// ones are given back while its exception reaches the caller.
TEST_F(LockSetGuardTest, RaisingReleaseStillReleasesTheOlderOnes) {
  raiseOnReleaseAt = 4;
  auto lockAll = [] { LockSetGuard locks(SetOf({1, 2, 4, 5}), FakeTake); };
  EXPECT_THROW(lockAll(), std::runtime_error);
  EXPECT_EQ(released, (std::vector<FNr>{5, 4, 2, 1}));
  raiseOnReleaseAt = 0;
}

// A moved guard hands its lock over; Keep gives it up without release.
TEST(LockGuard, MoveHandsOverAndKeepGivesUp) {
  released.clear();
  {
    LockGuard outer;
    {
      LockGuard inner(3, FakeRelease);
      outer = std::move(inner);
      EXPECT_FALSE(inner.Held());
    }
    EXPECT_TRUE(released.empty());
    EXPECT_TRUE(outer.Held());
  }
  EXPECT_EQ(released, (std::vector<FNr>{3}));
  {
    LockGuard kept(4, FakeRelease);
    kept.Keep();
  }
  EXPECT_EQ(released, (std::vector<FNr>{3}));
}

}  // namespace
}  // namespace vdb
