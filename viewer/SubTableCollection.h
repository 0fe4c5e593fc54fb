// The sub-tables of the table the viewer shows: one opened table component
// per link or relation column whose target table could be opened, so that
// the columns can show and pick linked records. The collection owns the
// tables; clearing it closes and frees them.
#pragma once

#include <memory>
#include <vector>

namespace vdb {

class TVdbTable;

class TSubTableCollection {
 public:
  TSubTableCollection() = default;
  ~TSubTableCollection();
  TSubTableCollection(const TSubTableCollection&) = delete;
  TSubTableCollection& operator=(const TSubTableCollection&) = delete;

  // A new item's table (created, not open).
  TVdbTable& Add();
  int Count() const { return static_cast<int>(tables_.size()); }
  TVdbTable& Items(int index) const { return *tables_.at(static_cast<size_t>(index)); }
  void Delete(int index);
  void Clear();

  // Fills the collection with the link and relation targets of `table`
  // (whose field definitions are re-read from its file first), each opened
  // in `table`'s database; a target that cannot be opened is left out.
  void Load(TVdbTable& table);

 private:
  std::vector<std::unique_ptr<TVdbTable>> tables_;
};

}  // namespace vdb
