// Test main of the host stand-in's tests: one QApplication (offscreen
// unless the environment names a platform) for the package's forms, then
// the tests. The engine is not linked here: it lives in the package.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

namespace {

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
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
