// DefCollection: a collection of named definitions that belongs to a data
// set (the field definitions, the index definitions), and NamedItem, its item
// base with a name.
//
// Names are found ignoring case. The collection is "updated" when it holds
// what the data set's cursor describes: UpdateDefs(fill) runs `fill` (the
// data set reading its cursor) only while it is not, inside one update
// bracket, and marks it updated afterwards. Changes made by anyone else
// (a program adding or editing definitions) end in the data set's
// DefChanged(this); the data set's PropertyChange event marks the field
// definitions as not updated.
#pragma once

#include <functional>
#include <string>

#include "components/Collection.h"

namespace vdb {

class DataSet;

class NamedItem : public CollectionItem {
 public:
  explicit NamedItem(Collection* collection) : CollectionItem(collection) {}

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  std::string DisplayName() const override { return name_; }
  void SetDisplayName(const std::string& name) override { SetName(name); }

 private:
  std::string name_;
};

class DefCollection : public Collection {
 public:
  explicit DefCollection(DataSet* dataSet);

  DataSet* GetDataSet() const { return dataSet_; }
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  NamedItem* FindNamed(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  // The names in order, as a list joined by ';'.
  std::string ItemNames() const;

 protected:
  void UpdateDefs(const std::function<void()>& fill);
  void Update(CollectionItem* item) override;

 private:
  DataSet* dataSet_;
  bool updated_ = false;
  int internalUpdate_ = 0;
};

}  // namespace vdb
