#include "engine/storage/CallScope.h"

#include <utility>

namespace vdb {

void CallScope::Add(std::function<void()> giveBack) {
  if (giveBacks_ == nullptr) giveBacks_ = std::make_unique<GiveBacks>();
  giveBacks_->push_back(std::move(giveBack));
}

void CallScope::Settle(bool failed) {
  // Taken out first: a give-back may make calls of its own, which enter
  // and end scopes of their own.
  const std::unique_ptr<GiveBacks> giveBacks = std::move(giveBacks_);
  if (failed)
    for (auto g = giveBacks->rbegin(); g != giveBacks->rend(); ++g) (*g)();
}

}  // namespace vdb
