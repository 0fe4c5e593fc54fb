/*
 * Reads and writes ViewerSettings through IniFile under two fixed section names. Reading gives
 * every missing value its default, and writing replaces the recent list, then calls UpdateFile
 * once at the end.
 */
#include "viewer/ViewerSettings.h"

#include "components/FileNames.h"
#include "components/FilePaths.h"
#include "components/TextConversions.h"
#include "viewer/IniFile.h"
#include "viewer/RecentTables.h"

namespace vdb {

namespace {

constexpr const char* kRecentSection = "Recent Tables";
constexpr const char* kRefreshSection = "TableRefresh";

}  // namespace

std::string SettingsFileOf(const std::string& programPath) {
  const std::string ext = ExtractFileExt(programPath);
  // The extension is cut off and ".ini" added, so a program path ending in "Viewer.exe" gives one
  // ending in "Viewer.ini".
  return programPath.substr(0, programPath.size() - ext.size()) + ".ini";
}

ViewerSettings ReadViewerSettings(const std::string& fileName) {
  ViewerSettings settings;
  const IniFile ini(fileName);
  for (int i = 1; i <= RecentTables::kMaxCount; ++i) {
    const std::string item = ini.ReadString(kRecentSection, "Item" + std::to_string(i), "");
    // Trim is used only for the blank test; the item is kept as stored, and items keep their file
    // order.
    if (!Trim(item).empty()) settings.recentTables.push_back(item);
  }
  settings.refreshSeconds =
      ini.ReadInteger(kRefreshSection, "Seconds", ViewerSettings::kDefaultRefreshSeconds);
  return settings;
}

void WriteViewerSettings(const std::string& fileName, const ViewerSettings& settings) {
  IniFile ini(fileName);
  ini.WriteInteger(kRefreshSection, "Seconds", settings.refreshSeconds);
  ini.EraseSection(kRecentSection);
  for (size_t i = 0; i < settings.recentTables.size(); ++i)
    ini.WriteString(kRecentSection, "Item" + std::to_string(i + 1), settings.recentTables[i]);
  ini.UpdateFile();
}

}  // namespace vdb
