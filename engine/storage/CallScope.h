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
// tests the state it restores (the lock still held by the call, the cursor
// still in its slot) rather than assuming the call went on. Give-backs run
// on the call's thread, after the call's journaled unit has rolled itself
// back and its locks were released by their guards.
//
// What the process owes other processes past a failed call (a lock whose
// release could not be written to the control file, so that the file still
// shows it) is paid at the latest when the next call enters: the owner
// names its routine (AtNextCall), which the outermost scope runs before the
// call's own work and which names itself again while it still owes.
//
// Every public call enters and ends a scope: both are inline and touch no
// heap until something is named.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace vdb {

class CallScope {
 public:
  [[gnu::always_inline]] CallScope() : uncaught_(std::uncaught_exceptions()) {
    ScopeState& s = State();
    outer_ = s.Current;
    s.Current = this;
    if (s.Owed != nullptr && outer_ == nullptr) [[unlikely]]
      PayOwed(s);
  }
  // A scope left without End by an exception that passes through the call
  // gives back what was named, as a failure does (after the call's guards
  // and its journaled unit have answered for the exception); the exception
  // goes on to the caller. Left without End otherwise, it drops them.
  [[gnu::always_inline]] ~CallScope() {
    if (State().Current != this) return;
    State().Current = outer_;
    if (giveBacks_ != nullptr) [[unlikely]]
      SettleUnwinding(std::uncaught_exceptions() > uncaught_);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  // Names how to give back what the running call just took; nothing outside
  // a call.
  static void OnFailure(std::function<void()> giveBack) {
    if (CallScope* s = State().Current) s->Add(std::move(giveBack));
  }

  // Names the routine that pays what the process owes: it runs when the
  // next outermost call enters, before the call's work, and leaves the
  // engine's last error and NetError as it found them. One
  // routine is owed at a time (naming it again is harmless).
  static void AtNextCall(void (*owed)());

  // Ends the scope (once: it is the innermost one until then): failed,
  // every give-back runs (the latest first); else they are dropped.
  [[gnu::always_inline]] void End(bool failed) {
    State().Current = outer_;
    if (giveBacks_ != nullptr) [[unlikely]]
      Settle(failed);
  }

 private:
  using GiveBacks = std::vector<std::function<void()>>;

  struct ScopeState {
    CallScope* Current = nullptr;  // the innermost scope that lives
    void (*Owed)() = nullptr;      // see AtNextCall
  };
  [[gnu::always_inline]] static ScopeState& State() {
    static ScopeState state;
    return state;
  }
  [[gnu::cold]] static void PayOwed(ScopeState& s);
  void Add(std::function<void()> giveBack);
  // Runs (failed) or drops the give-backs named.
  void Settle(bool failed);
  // Settle from the destructor: a give-back that raises while an exception
  // passes through is dropped, so that the first exception goes on.
  void SettleUnwinding(bool failed) noexcept;

  const int uncaught_;  // std::uncaught_exceptions() when the call entered
  CallScope* outer_;
  std::unique_ptr<GiveBacks> giveBacks_;
};

}  // namespace vdb
