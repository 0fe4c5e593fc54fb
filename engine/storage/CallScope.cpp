#include "engine/storage/CallScope.h"

#include <utility>

#include "engine/storage/DeklaratErrors.h"

namespace vdb {

void CallScope::Add(std::function<void()> giveBack) {
  if (giveBacks_ == nullptr) giveBacks_ = std::make_unique<GiveBacks>();
  giveBacks_->push_back(std::move(giveBack));
}

void CallScope::AtNextCall(void (*owed)()) {
  ScopeState& s = State();
  Check(s.Owed == nullptr || s.Owed == owed, "two routines owed at the next call");
  s.Owed = owed;
}

void CallScope::PayOwed(ScopeState& s) {
  // Taken first: the routine names itself again while it still owes.
  void (*const owed)() = s.Owed;
  s.Owed = nullptr;
  owed();
}

void CallScope::SettleUnwinding(bool failed) noexcept {
  const std::unique_ptr<GiveBacks> giveBacks = std::move(giveBacks_);
  if (!failed) return;
  for (auto g = giveBacks->rbegin(); g != giveBacks->rend(); ++g) {
    try {
      (*g)();
    } catch (...) {
      // The exception that leaves the call is the one its caller sees.
    }
  }
}

void CallScope::Settle(bool failed) {
  // Taken out first: a give-back may make calls of its own, which enter
  // and end scopes of their own.
  const std::unique_ptr<GiveBacks> giveBacks = std::move(giveBacks_);
  if (failed)
    for (auto g = giveBacks->rbegin(); g != giveBacks->rend(); ++g) (*g)();
}

}  // namespace vdb
