// Test main shared by every test program: starts the engine once, as a
// program would before its own code runs, then runs the tests.
#include <gtest/gtest.h>

#include "engine/EngineStart.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vdb::StartEngine();
  int rc = RUN_ALL_TESTS();
  vdb::StopEngine();
  return rc;
}
