/*
 * Finds definitions by name with SameText and keeps the data set from hearing about its own
 * refills: UpdateDefs raises internalUpdate_ around the fill, and Update forwards to DefChanged
 * only while that counter is zero.
 */
#include "components/DefCollection.h"

#include "components/DataSet.h"
#include "components/TextConversions.h"

namespace vdb {

void NamedItem::SetName(const std::string& name) {
  // An unchanged name returns early, so no Changed notification is sent.
  if (name == name_) return;
  name_ = name;
  Changed(false);
}

DefCollection::DefCollection(DataSet* dataSet) : Collection(dataSet), dataSet_(dataSet) {}

NamedItem* DefCollection::FindNamed(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : static_cast<NamedItem*>(Item(i));
}

int DefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(static_cast<NamedItem*>(Item(i))->Name(), name)) return i;
  return -1;
}

std::string DefCollection::ItemNames() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) out += ';';
    out += static_cast<NamedItem*>(Item(i))->Name();
  }
  return out;
}

void DefCollection::UpdateDefs(const std::function<void()>& fill) {
  if (updated_) return;
  ++internalUpdate_;
  try {
    UpdateScope scope(*this);
    fill();
  } catch (...) {
    // The counter is lowered before rethrowing, so a failed fill leaves updated_ false and later
    // edits still reach the data set.
    --internalUpdate_;
    throw;
  }
  --internalUpdate_;
  updated_ = true;
}

void DefCollection::Update(CollectionItem*) {
  if (internalUpdate_ == 0 && dataSet_) dataSet_->DefChanged(this);
}

}  // namespace vdb
