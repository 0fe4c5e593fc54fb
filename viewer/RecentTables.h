// The viewer's list of recently shown tables: at most five full file names,
// the most recent first, each table at most once. A table has one spelling
// in the list (Spelling), however its name was given.
#pragma once

#include <string>
#include <vector>

namespace vdb {

class RecentTables {
 public:
  static constexpr int kMaxCount = 5;

  // The spelling of a table file in the list: absolute, without "." and
  // ".." steps or doubled separators, and with ".dat" when the name has no
  // extension, as the table component completes it.
  static std::string Spelling(const std::string& fileName);

  const std::vector<std::string>& Items() const { return items_; }
  bool Empty() const { return items_.empty(); }
  // Takes the list as read from the settings: each name in its spelling,
  // a table named twice kept at its first place, cut to kMaxCount entries.
  void Assign(const std::vector<std::string>& items);
  // Puts `name` at the head: a table already listed moves there, a new one
  // is inserted there, and the oldest entry falls off a list grown past
  // kMaxCount.
  void Add(const std::string& name);
  // Takes the table `name` off the list (a table renamed away).
  void Remove(const std::string& name);

 private:
  std::vector<std::string> items_;
};

}  // namespace vdb
