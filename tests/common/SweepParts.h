// A long sweep (cases, kill or fault points tried one after another) run as
// several parts, each its own process and CTest entry, so that CTest runs
// the parts side by side. The test is a TEST_P over a fixture derived from
// SweepParts<Base, N>, instantiated with VDB_SWEEP_PARTS(Suite); each part
// runs the same test and takes the items (counted from 0 in the sweep's own
// order) whose number modulo N is its own, so that the N parts together try
// exactly the items the whole sweep tries, and every check stays where it
// was. tests/cmake/DiscoverSuites.cmake gives every part its own entry.
#pragma once

#include <gtest/gtest.h>

namespace vdb::test {

template <class Base, int N>
class SweepParts : public Base, public ::testing::WithParamInterface<int> {
 public:
  static constexpr int kParts = N;

 protected:
  // Whether item n of the sweep is this part's.
  bool Mine(long n) const { return n % N == this->GetParam(); }
};

}  // namespace vdb::test

// The parts 0..N-1 of every test of Suite, listed as SweepPart/Suite.Test/i.
#define VDB_SWEEP_PARTS(Suite) \
  INSTANTIATE_TEST_SUITE_P(SweepPart, Suite, ::testing::Range(0, Suite::kParts))
