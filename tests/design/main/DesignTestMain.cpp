// Test main of the window tests: the platform is offscreen unless the
// environment names another (an X server under xvfb, for a person to
// watch); one Application delivers the events, with ScriptedDialogs as its
// error box, so no modal box can block a test. Then the engine starts and
// the tests run.
#include <gtest/gtest.h>

#include <cstdio>

#include "design/windows/Application.h"
#include "design/windows/ScriptedDialogs.h"
#include "engine/EngineStart.h"

namespace {

// Drops the offscreen platform's notes that it ignores size hints and the
// note on the runtime directory; everything else goes to stderr.
void FilterMessages(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")) ||
      message.contains(QLatin1String("XDG_RUNTIME_DIR")))
    return;
  fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(FilterMessages);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  vdb::ScriptedDialogs appDialogs;
  vdb::Application app(argc, argv, appDialogs);
  app.setApplicationDisplayName("VireoDB Viewer");
  vdb::StartEngine();
  int rc = RUN_ALL_TESTS();
  vdb::StopEngine();
  return rc;
}
