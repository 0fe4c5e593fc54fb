// The viewer's list of recently shown tables: at most five full file names,
// the most recent first, each at most once.
#pragma once

#include <string>
#include <vector>

namespace vdb {

class RecentTables {
 public:
  static constexpr int kMaxCount = 5;

  const std::vector<std::string>& Items() const { return items_; }
  bool Empty() const { return items_.empty(); }
  // Takes the list as read from the settings (cut to kMaxCount entries).
  void Assign(std::vector<std::string> items);
  // Puts `name` at the head: a name already listed moves there, a new one is
  // inserted there, and the oldest entry falls off a list grown past
  // kMaxCount.
  void Add(const std::string& name);

 private:
  std::vector<std::string> items_;
};

}  // namespace vdb
