// Collection and CollectionItem: an ordered, owning list of items with stable
// ids, the base of field definitions, index definitions and parameters.
//
// An item adds itself to its collection when constructed (receiving the next
// id, which is never reused) and leaves it when destroyed; the collection
// destroys the items it still holds in Clear, Delete and its destructor.
// Neither is copyable; Assign copies contents.
//
// Change notification: every change of the item list, of an item's index or
// of an item's contents ends in Update(item) (item nullptr: more than one
// item changed). Inside BeginUpdate .. EndUpdate the calls are held back and
// one Update(nullptr) follows the outermost EndUpdate.
#pragma once

#include <string>
#include <vector>

namespace vdb {

class Collection;
class Component;

class CollectionItem {
 public:
  explicit CollectionItem(Collection* collection);
  virtual ~CollectionItem();
  CollectionItem(const CollectionItem&) = delete;
  CollectionItem& operator=(const CollectionItem&) = delete;

  Collection* GetCollection() const { return collection_; }
  int Id() const { return id_; }
  int Index() const;
  // Moves the item to `index` (clamped to the list).
  virtual void SetIndex(int index);
  // The name shown for the item; the base gives the empty text.
  virtual std::string DisplayName() const { return ""; }
  virtual void SetDisplayName(const std::string&) { Changed(false); }
  // Copies the contents of `source`. The base raises ConvertError ("Cannot
  // assign ..."); every item class overrides it for its own sources.
  virtual void Assign(const CollectionItem& source);

 protected:
  // Tells the collection that this item (allItems: the whole list) changed.
  void Changed(bool allItems);

 private:
  friend class Collection;
  Collection* collection_ = nullptr;
  int id_ = 0;
};

class Collection {
 public:
  explicit Collection(Component* owner = nullptr) : owner_(owner) {}
  virtual ~Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  Component* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises ListError for a bad index.
  CollectionItem* Item(int index) const;
  CollectionItem* FindItemId(int id) const;
  void Clear();
  void Delete(int index);
  // Clears, then adds one new item per item of `source` and assigns it.
  virtual void Assign(const Collection& source);

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Scoped BeginUpdate / EndUpdate.
  class UpdateScope {
   public:
    explicit UpdateScope(Collection& c) : c_(c) { c_.BeginUpdate(); }
    ~UpdateScope() { c_.EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

   private:
    Collection& c_;
  };

 protected:
  // A new item of the collection's item class (Assign uses it); the base
  // raises ConvertError.
  virtual CollectionItem* NewItem();
  virtual void Update(CollectionItem* item);
  // An item's name changed (SetDisplayName of named items calls it).
  virtual void SetItemName(CollectionItem* item);
  void Changed(CollectionItem* item);

 private:
  friend class CollectionItem;
  void Insert(CollectionItem* item);
  void Remove(CollectionItem* item);

  Component* owner_;
  std::vector<CollectionItem*> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
  bool clearing_ = false;
};

}  // namespace vdb
