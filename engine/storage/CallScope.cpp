#include "engine/storage/CallScope.h"

#include <utility>

#include "engine/storage/DeklaratErrors.h"

namespace vdb {

// At most this many spare buffers wait for the next give-back: a call names
// a few at a time.
constexpr size_t kSpareBytesKept = 8;

void CallScope::KeptBytes::TakeSpare(const std::vector<uint8_t>& from) {
  std::vector<std::vector<uint8_t>>& spares = Stacks().SpareBytes;
  if (!spares.empty()) {
    big_ = std::move(spares.back());
    spares.pop_back();
  }
  big_.assign(from.begin(), from.end());
  held_ = true;
}

void CallScope::KeptBytes::HandBack() {
  std::vector<std::vector<uint8_t>>& spares = Stacks().SpareBytes;
  if (spares.size() < kSpareBytesKept) spares.push_back(std::move(big_));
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

std::vector<CallScope::GiveBack> CallScope::TakeOwn() {
  std::vector<GiveBack>& stack = Stacks().GiveBacks;
  std::vector<GiveBack> own;
  own.reserve(stack.size() - base_);
  for (size_t i = base_; i < stack.size(); ++i) own.push_back(std::move(stack[i]));
  Drop();
  return own;
}

void CallScope::Drop() {
  std::vector<GiveBack>& stack = Stacks().GiveBacks;
  for (size_t n = stack.size() - base_; n > 0; --n) stack.pop_back();
  State().Named = base_;
}

void CallScope::Settle(bool failed) {
  if (!failed) {
    Drop();  // the stack keeps its room for the next call
    return;
  }
  std::vector<GiveBack> own = TakeOwn();
  for (auto g = own.rbegin(); g != own.rend(); ++g) (*g)();
}

void CallScope::SettleUnwinding() noexcept {
  try {
    std::vector<GiveBack> own = TakeOwn();
    for (auto g = own.rbegin(); g != own.rend(); ++g) {
      try {
        (*g)();
      } catch (...) {
        // The exception that leaves the call is the one its caller sees.
      }
    }
  } catch (...) {
    // No room to take the give-backs off: they are dropped.
    Drop();
  }
}

}  // namespace vdb
