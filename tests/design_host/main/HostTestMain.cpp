// Test main of the host stand-in's tests: one QApplication (offscreen
// unless the environment names a platform) for the package's forms, then
// the tests. The engine is not linked here: it lives in the package.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/design/main/OffscreenQt.h"

int main(int argc, char** argv) {
  vdb::test::PrepareOffscreenQt();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
