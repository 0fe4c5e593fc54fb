// The viewer's settings file: the recent tables and the refresh period, in
// an INI file beside the program (the program's file name with ".ini" in
// place of its extension):
//   [Recent Tables]  Item1 .. Item5: full file names, most recent first
//   [TableRefresh]   Seconds: the refresh period; 0 or less: no refresh
// Nothing else is written to it (no password, no key).
#pragma once

#include <string>
#include <vector>

namespace vdb {

struct ViewerSettings {
  static constexpr int kDefaultRefreshSeconds = 5;
  std::vector<std::string> recentTables;
  int refreshSeconds = kDefaultRefreshSeconds;
};

// The settings file of the program at `programPath`.
std::string SettingsFileOf(const std::string& programPath);

// Reads the settings; what cannot be read keeps its default (no recent
// tables, 5 seconds). Blank entries of the recent list are skipped.
ViewerSettings ReadViewerSettings(const std::string& fileName);

// Writes the settings, keeping other sections of the file. The recent list
// is written whole, numbered from 1 (entries of an older, longer list do not
// stay behind). Raises StreamError when the file cannot be written.
void WriteViewerSettings(const std::string& fileName, const ViewerSettings& settings);

}  // namespace vdb
