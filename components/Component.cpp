/*
 * Keeps the owner lists and the two-way free-notification lists consistent: a component enters its
 * owner's list on construction, and its destructor first tells every linked component, then
 * destroys its children, then leaves its owner.
 */
#include "components/Component.h"

#include <algorithm>

namespace vdb {

Component::Component(Component* owner) : owner_(owner) {
  if (owner_) owner_->owned_.push_back(this);
}

Component::~Component() {
  Destroying();
  // Tell the others first, while our lists are intact; each drops us.
  std::vector<Component*> notified = std::move(notified_);
  // A moved-from vector has no guaranteed contents; clear makes it empty.
  notified_.clear();
  for (Component* other : notified) {
    auto& list = other->notified_;
    // Dropping this from the other's list keeps the other's destructor from notifying a dead
    // pointer.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    other->Notification(this, Operation::Remove);
  }
  DestroyComponents();
  if (owner_) {
    auto& list = owner_->owned_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    owner_->Notification(this, Operation::Remove);
  }
}

void Component::SetFlag(ComponentFlag flag, bool on) {
  if (on)
    flags_ = static_cast<uint8_t>(flags_ | static_cast<uint8_t>(flag));
  else
    flags_ = static_cast<uint8_t>(flags_ & ~static_cast<uint8_t>(flag));
}

void Component::DestroyComponents() {
  while (!owned_.empty()) {
    Component* child = owned_.back();
    owned_.pop_back();
    // Nulling the owner stops the child's destructor from erasing from owned_ or notifying this
    // parent.
    child->owner_ = nullptr;
    delete child;
  }
}

void Component::FreeNotification(Component* other) {
  if (!other || other == this) return;
  // Links both ways without duplicates, so a second call, from either side, adds nothing.
  if (std::find(notified_.begin(), notified_.end(), other) == notified_.end())
    notified_.push_back(other);
  if (std::find(other->notified_.begin(), other->notified_.end(), this) == other->notified_.end())
    other->notified_.push_back(this);
}

void Component::RemoveFreeNotification(Component* other) {
  if (!other) return;
  notified_.erase(std::remove(notified_.begin(), notified_.end(), other), notified_.end());
  auto& list = other->notified_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Component::Notification(Component*, Operation) {}

}  // namespace vdb
