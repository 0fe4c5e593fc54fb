#include "viewer/RecentTables.h"

#include <algorithm>

namespace vdb {

void RecentTables::Assign(std::vector<std::string> items) {
  items_ = std::move(items);
  if (items_.size() > static_cast<size_t>(kMaxCount)) items_.resize(kMaxCount);
}

void RecentTables::Add(const std::string& name) {
  const auto it = std::find(items_.begin(), items_.end(), name);
  if (it == items_.end())
    items_.insert(items_.begin(), name);
  else
    std::rotate(items_.begin(), it, it + 1);
  if (items_.size() > static_cast<size_t>(kMaxCount)) items_.pop_back();
}

}  // namespace vdb
