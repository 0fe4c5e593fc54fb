// Component: the base of everything a program places and names: data sets,
// fields, data sources, connections. A component has a name (used in
// messages), an owner that destroys it, state flags, and free notifications.
//
// Ownership: a component created with an owner is destroyed by the owner's
// destructor (last created first) unless it is destroyed earlier, in which
// case it leaves its owner's list. Components are never copied.
//
// Free notifications: A.FreeNotification(&B) makes each of A and B call the
// other's Notification(..., Operation::Remove) when it is destroyed, so that
// references between independent components are cleared. Notification runs
// from the destroyed component's base destructor: the receiver may only
// compare the pointer and drop its reference, never call into it.
//
// A derived destructor that must know it is going away (to skip events)
// calls Destroying() first; the flag ComponentFlag::Destroying then holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

enum class ComponentFlag : uint8_t {
  Loading = 1,     // being read from a stored form
  Reading = 2,     // its properties are being read
  Designing = 4,   // placed in a designer, not running
  Destroying = 8,  // its destructor has started
};

enum class Operation : uint8_t { Insert, Remove };

class Component {
 public:
  explicit Component(Component* owner = nullptr);
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }
  Component* Owner() const { return owner_; }

  bool HasFlag(ComponentFlag flag) const { return (flags_ & static_cast<uint8_t>(flag)) != 0; }
  void SetFlag(ComponentFlag flag, bool on);

  int ComponentCount() const { return static_cast<int>(owned_.size()); }
  Component* Components(int index) const { return owned_.at(static_cast<size_t>(index)); }

  void FreeNotification(Component* other);
  void RemoveFreeNotification(Component* other);

 protected:
  virtual void Notification(Component* component, Operation operation);
  void Destroying() { SetFlag(ComponentFlag::Destroying, true); }
  // Destroys the owned components now (a derived destructor calls this when
  // they must go before its own members).
  void DestroyComponents();

 private:
  std::string name_;
  Component* owner_ = nullptr;
  uint8_t flags_ = 0;
  std::vector<Component*> owned_;
  std::vector<Component*> notified_;
};

}  // namespace vdb
