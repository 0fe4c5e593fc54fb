// Test main of the window tests: the platform is offscreen unless the
// environment names another (an X server under xvfb, for a person to
// watch); one Application delivers the events, with ScriptedDialogs as its
// error box, so no modal box can block a test. Then the engine starts and
// the tests run.
#include <gtest/gtest.h>

#include "design/windows/Application.h"
#include "design/windows/ScriptedDialogs.h"
#include "engine/EngineStart.h"
#include "tests/design/main/OffscreenQt.h"

int main(int argc, char** argv) {
  vdb::test::PrepareOffscreenQt();
  ::testing::InitGoogleTest(&argc, argv);
  vdb::ScriptedDialogs appDialogs;
  vdb::Application app(argc, argv, appDialogs);
  app.setApplicationDisplayName("VireoDB Viewer");
  vdb::StartEngine();
  int rc = RUN_ALL_TESTS();
  vdb::StopEngine();
  return rc;
}
