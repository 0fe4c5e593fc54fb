/*
 * Items join through Insert from their constructor and leave through Remove from their destructor,
 * so deleting an item is how the list shrinks; every change passes Changed, which calls Update
 * only outside update scopes and outside destruction.
 */
#include "components/Collection.h"

#include <algorithm>

#include "components/Exceptions.h"
#include "components/Format.h"

namespace vdb {

CollectionItem::CollectionItem(Collection* collection) {
  if (collection) collection->Insert(this);
}

CollectionItem::~CollectionItem() {
  // Null when the collection's destructor has already detached the item, so Remove is skipped.
  if (collection_) collection_->Remove(this);
}

int CollectionItem::Index() const {
  if (!collection_) return -1;
  const auto& items = collection_->items_;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void CollectionItem::SetIndex(int index) {
  if (!collection_) return;
  int current = Index();
  auto& items = collection_->items_;
  // With three items, for example, 7 becomes 2 and -1 becomes 0.
  index = std::clamp(index, 0, static_cast<int>(items.size()) - 1);
  if (index == current) return;
  // Erase, then insert: moving b of [a,b,c] to 2 gives [a,c], then [a,c,b].
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  Changed(true);
}

void CollectionItem::Assign(const CollectionItem&) {
  throw ConvertError("Cannot assign to a collection item of this class");
}

void CollectionItem::Changed(bool allItems) {
  if (collection_) collection_->Changed(allItems ? nullptr : this);
}

Collection::~Collection() {
  // Blocks Update while the items die, since the derived collection is already gone.
  clearing_ = true;
  for (CollectionItem* item : items_) {
    // Detaching first keeps the item's destructor from erasing from items_ during this loop.
    item->collection_ = nullptr;
    delete item;
  }
  items_.clear();
}

CollectionItem* Collection::Item(int index) const {
  if (index < 0 || index >= Count()) throw ListError(Format("List index out of bounds (%d)", {index}));
  return items_[static_cast<size_t>(index)];
}

CollectionItem* Collection::FindItemId(int id) const {
  for (CollectionItem* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

void Collection::Clear() {
  if (items_.empty()) return;
  {
    // Each delete removes its item through Remove; the scope turns those calls into one
    // Update(nullptr).
    UpdateScope scope(*this);
    while (!items_.empty()) delete items_.back();
  }
}

void Collection::Delete(int index) { delete Item(index); }

void Collection::Assign(const Collection& source) {
  if (&source == this) return;
  UpdateScope scope(*this);
  Clear();
  for (CollectionItem* item : source.items_) NewItem()->Assign(*item);
}

void Collection::BeginUpdate() { ++updateCount_; }

void Collection::EndUpdate() {
  // An unmatched EndUpdate is ignored; only the outermost one notifies.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed(nullptr);
}

CollectionItem* Collection::NewItem() {
  throw ConvertError("This collection cannot create items");
}

void Collection::Update(CollectionItem*) {}

void Collection::SetItemName(CollectionItem*) {}

void Collection::Changed(CollectionItem* item) {
  if (updateCount_ == 0 && !clearing_) Update(item);
}

void Collection::Insert(CollectionItem* item) {
  item->collection_ = this;
  // Ids only grow: after ids 0, 1 and 2, with 2 then deleted, the next id is 3.
  item->id_ = nextId_++;
  items_.push_back(item);
  Changed(nullptr);
}

void Collection::Remove(CollectionItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  Changed(nullptr);
}

}  // namespace vdb
