// What one public call of the engine took in its process, given back when
// the call answers a failure: the scope the call's entrance holds.
//
// The routine that takes something the process keeps past the call (an
// edit lock, the marks of a cursor it changes, a cursor's position, a file
// it makes) names at that point how to give it back (CallScope::OnFailure).
// The entrance ends the scope with the call's outcome: after a failure the
// registered give-backs run, the latest first; after a success they are
// dropped, as what the call did stands (a public call made by another one
// has a scope of its own, nested in the caller's). A routine run outside
// any call (the engine's own start-up, a test of one layer) registers
// nothing.
//
// A give-back must be right whenever the call fails after it was named: it
// tests the state it restores (the lock still held by the call, the marks
// still those the call left) rather than assuming the call went on. Give-
// backs run on the call's thread, after the call's journaled unit has rolled
// itself back and its locks were released by their guards.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace vdb {

class CallScope {
 public:
  CallScope() : outer_(Current()) { Current() = this; }
  ~CallScope() { End(false); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  // Names how to give back what the running call just took; nothing outside
  // a call.
  static void OnFailure(std::function<void()> giveBack) {
    if (CallScope* s = Current()) s->giveBacks_.push_back(std::move(giveBack));
  }

  // Ends the scope once: failed, every give-back runs (the latest first);
  // else they are dropped.
  void End(bool failed) {
    if (ended_) return;
    ended_ = true;
    Current() = outer_;
    if (giveBacks_.empty()) return;
    std::vector<std::function<void()>> giveBacks;
    giveBacks.swap(giveBacks_);
    if (failed)
      for (auto g = giveBacks.rbegin(); g != giveBacks.rend(); ++g) (*g)();
  }

 private:
  // The innermost scope that lives (nullptr outside every call).
  static CallScope*& Current() {
    static CallScope* current = nullptr;
    return current;
  }

  CallScope* outer_;
  bool ended_ = false;
  std::vector<std::function<void()>> giveBacks_;
};

}  // namespace vdb
