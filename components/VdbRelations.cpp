/*
 * Keeps the entry list of one relation column. Stored entries are appended as they are read, and
 * slots are set by position. Clearing everything moves the stored entries into the removed list so
 * that posting deletes them. The text form joins the display texts.
 */
#include "components/VdbRelations.h"

namespace vdb {

void TRelations::AddStored(int32_t recordId, const std::string& linkInfo) {
  auto entry = std::make_unique<TRelation>();
  entry->RecordId = recordId;
  entry->NewRecordId = 0;
  entry->LinkInfo = linkInfo;
  list_.push_back(std::move(entry));
}

void TRelations::SetLink(int index, int32_t newRecordId, const std::string& linkInfo) {
  if (index < 0) return;
  while (Count() <= index) list_.emplace_back();
  auto& slot = list_[static_cast<size_t>(index)];
  // A slot left empty by the padding loop gets a fresh entry whose RecordId is -1, so posting
  // treats it as new.
  if (!slot) slot = std::make_unique<TRelation>();
  slot->NewRecordId = newRecordId;
  slot->LinkInfo = linkInfo;
}

void TRelations::RemoveAll() {
  for (const auto& entry : list_)
    if (entry && entry->RecordId > 0) removed_.push_back(TRelation{entry->RecordId, 0, ""});
  list_.clear();
}

std::string TRelations::GetText() const {
  std::string out;
  for (size_t i = 0; i < list_.size(); ++i) {
    if (i > 0) out += '/';
    if (list_[i]) out += list_[i]->LinkInfo;
  }
  return out;
}

}  // namespace vdb
