/*
 * Keeps the recent-table list as spelled names compared exactly, so two spellings of one file
 * count as the same only after Spelling.
 */
#include "viewer/RecentTables.h"

#include <algorithm>
#include <filesystem>

#include "components/FilePaths.h"

namespace vdb {

std::string RecentTables::Spelling(const std::string& fileName) {
  std::string name = fileName;
  if (ExtractFileExt(name).empty()) name += ".dat";
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(name, ec);
  // When no absolute path can be formed, the name is normalized as given.
  if (ec) path = name;
  return path.lexically_normal().string();
}

void RecentTables::Assign(const std::vector<std::string>& items) {
  items_.clear();
  for (const std::string& item : items) {
    const std::string name = Spelling(item);
    if (std::find(items_.begin(), items_.end(), name) != items_.end()) continue;
    items_.push_back(name);
    if (items_.size() == static_cast<size_t>(kMaxCount)) break;
  }
}

void RecentTables::Add(const std::string& name) {
  const std::string spelled = Spelling(name);
  const auto it = std::find(items_.begin(), items_.end(), spelled);
  // rotate moves the found entry to the head and keeps the others in order: adding C to [A,B,C]
  // gives [C,A,B], and the size does not change.
  if (it == items_.end())
    items_.insert(items_.begin(), spelled);
  else
    std::rotate(items_.begin(), it, it + 1);
  if (items_.size() > static_cast<size_t>(kMaxCount)) items_.pop_back();
}

void RecentTables::Remove(const std::string& name) {
  const std::string spelled = Spelling(name);
  items_.erase(std::remove(items_.begin(), items_.end(), spelled), items_.end());
}

}  // namespace vdb
