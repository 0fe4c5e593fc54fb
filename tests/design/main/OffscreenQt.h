// What every test main of windows does before the application exists: Qt's
// messages go to stderr without the offscreen platform's notes that it
// ignores size hints and the note on the runtime directory, and the
// platform is offscreen unless the environment names another (an X server
// under xvfb, for a person to watch).
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace vdb::test {

inline void FilterQtMessages(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")) ||
      message.contains(QLatin1String("XDG_RUNTIME_DIR")))
    return;
  fprintf(stderr, "%s\n", qPrintable(message));
}

inline void PrepareOffscreenQt() {
  qInstallMessageHandler(FilterQtMessages);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace vdb::test
