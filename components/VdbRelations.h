// TRelations: the entries of one relation column of the current record as a
// data set edits them, and their text form ("A/B/C").
//
// An entry (TRelation) pairs the linked record's id as stored (RecordId; -1
// for an entry added in this edit) with the id to store (NewRecordId; 0 for
// "remove" or "not set") and the linked record's display text. Posting hands
// each pair to the engine, which replaces, adds or removes the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vdb {

struct TRelation {
  int32_t RecordId = -1;
  int32_t NewRecordId = 0;
  std::string LinkInfo;
};

class TRelations {
 public:
  TRelations() = default;
  TRelations(const TRelations&) = delete;
  TRelations& operator=(const TRelations&) = delete;

  int Count() const { return static_cast<int>(list_.size()); }
  // Entry `index`; nullptr for an empty slot.
  TRelation* Items(int index) const { return list_.at(static_cast<size_t>(index)).get(); }
  // Appends an entry read from the relation table.
  void AddStored(int32_t recordId, const std::string& linkInfo);
  void Clear() {
    list_.clear();
    removed_.clear();
  }
  // Empties the list but remembers the stored entries as removed (their
  // NewRecordId 0), so that posting deletes them.
  void RemoveAll();
  const std::vector<TRelation>& Removed() const { return removed_; }
  // Entry `index` (created with RecordId -1 when missing; empty slots fill
  // the list up to it) gets newRecordId and linkInfo; an existing entry
  // keeps its RecordId.
  void SetLink(int index, int32_t newRecordId, const std::string& linkInfo);
  // The entries' LinkInfo joined by '/'; "" for no entries.
  std::string GetText() const;

 private:
  std::vector<std::unique_ptr<TRelation>> list_;
  std::vector<TRelation> removed_;
};

}  // namespace vdb
