// Text at the widget edge. The engine and the components hold text as
// Windows-1252 bytes (std::string); widgets hold QString. Every text that
// goes into a widget passes ToQt, every text read from one passes FromQt, so
// a name with umlauts typed in a window reaches the engine as the engine's
// own bytes. A character the code page lacks becomes '?'.
//
// File paths are not engine text: they are the file system's bytes and pass
// PathToQt / PathFromQt, so a path a chooser returns opens the file it names.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace vdb {

QString ToQt(std::string_view engineText);
std::string FromQt(const QString& text);
QStringList ToQt(const std::vector<std::string>& engineTexts);

QString PathToQt(const std::string& path);
std::string PathFromQt(const QString& path);

}  // namespace vdb
