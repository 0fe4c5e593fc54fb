/*
 * Converts between engine text and QString through UTF-8, with AnsiToUtf8 and Utf8ToAnsi doing the
 * code-page step. Paths convert between file-system bytes and QString through QFile's file-name
 * encoding.
 */
#include "design/windows/WidgetText.h"

#include <QFile>

#include "engine/api/VdbUtf8.h"

namespace vdb {

QString ToQt(std::string_view engineText) {
  const std::string utf8 = AnsiToUtf8(engineText);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQt(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToAnsi(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QStringList ToQt(const std::vector<std::string>& engineTexts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(engineTexts.size()));
  for (const std::string& t : engineTexts) list.append(ToQt(t));
  return list;
}

QString PathToQt(const std::string& path) {
  // QFile::decodeName uses the local file-name encoding rather than the engine's code page;
  // PathFromQt reverses it with encodeName.
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string PathFromQt(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace vdb
