// Scoped guards for the engine's acquire/release pairs: the lock layer's
// read and write locks (one table or a set) and table flags, the index layer's table-state
// push and pop, a nested sort's start and end, the save stack's push and pop
// of one value, and the temporary change or swap of a variable (the current
// table, a table's record buffer or current record, a cursor's record
// buffers).
//
// A guard acquires in its constructor and releases in its destructor, on
// every path out of the scope. When the constructor's acquire raises,
// nothing is held and nothing is released. When the scope is left by an
// exception and the release raises too, the release's exception is dropped:
// the first error is the one the caller sees. Otherwise a failing release
// raises from the destructor, as the hand-written release did.
//
// Guards are neither copied nor moved; they live on the stack of the routine
// that holds the pair. ScopedExit runs any release that is not one call
// (several variables given back, a state that an earlier routine pushed).
#pragma once

#include <exception>
#include <utility>

#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Sort.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"

namespace vdb {

namespace guard_detail {

// Runs release(); an exception of the release is swallowed while another
// exception unwinds. The test is made only when the release raises, so a
// guard costs nothing on the usual path. (A guard made inside a destructor
// that runs during unwinding thus drops its release's exception too, where
// letting it escape would end the program.)
template <typename Release>
void ReleaseOnExit(Release&& release) {
  try {
    release();
  } catch (...) {
    if (std::uncaught_exceptions() > 0) return;  // the unwinding one is reported
    throw;
  }
}

}  // namespace guard_detail

// Acquire(arg) now, Release(arg) at the end of the scope.
template <typename Arg, void (*Acquire)(Arg), void (*Release)(Arg)>
class ScopedPair {
 public:
  explicit ScopedPair(Arg arg) : arg_(arg) { Acquire(arg_); }
  ~ScopedPair() noexcept(false) {
    guard_detail::ReleaseOnExit([this] { Release(arg_); });
  }
  ScopedPair(const ScopedPair&) = delete;
  ScopedPair& operator=(const ScopedPair&) = delete;

 private:
  Arg arg_;
};

// Acquire() now, Release() at the end of the scope.
template <void (*Acquire)(), void (*Release)()>
class ScopedCall {
 public:
  ScopedCall() { Acquire(); }
  ~ScopedCall() noexcept(false) { guard_detail::ReleaseOnExit([] { Release(); }); }
  ScopedCall(const ScopedCall&) = delete;
  ScopedCall& operator=(const ScopedCall&) = delete;

 private:
};

// Runs release() at the end of the scope; Dismiss() keeps it from running
// (the acquire sequence completed and the caller now owns what it holds).
template <typename Release>
class ScopedExit {
 public:
  explicit ScopedExit(Release release) : release_(std::move(release)) {}
  ~ScopedExit() noexcept(false) {
    if (armed_) guard_detail::ReleaseOnExit(release_);
  }
  ScopedExit(const ScopedExit&) = delete;
  ScopedExit& operator=(const ScopedExit&) = delete;

  void Dismiss() { armed_ = false; }

 private:
  Release release_;
  bool armed_ = true;
};

// Lock layer: a read or write lock on one table, or on each table of a set.
using ScopedReadLock = ScopedPair<FNr, WaitRead, EndRead>;
using ScopedWriteLock = ScopedPair<FNr, WaitWrite, EndWrite>;
using ScopedReadLocks = ScopedPair<TableSet, WaitReadFiles, EndReadFiles>;
using ScopedWriteLocks = ScopedPair<TableSet, WaitWriteFiles, EndWriteFiles>;

// Lock layer: a table flag (F_Auto or F_Memo) on one table, without bumping
// the change counter.
class ScopedTableFlag {
 public:
  ScopedTableFlag(FNr t, Flags flag) : t_(t), flag_(flag) { SetFlag(t_, flag_, true, false); }
  ~ScopedTableFlag() noexcept(false) {
    guard_detail::ReleaseOnExit([this] { SetFlag(t_, flag_, false, false); });
  }
  ScopedTableFlag(const ScopedTableFlag&) = delete;
  ScopedTableFlag& operator=(const ScopedTableFlag&) = delete;

 private:
  FNr t_;
  Flags flag_;
};

// A table lock that a try (CheckWrite, CheckRead) granted, released at the
// end of the scope.
template <void (*Release)(FNr)>
class HeldLock {
 public:
  explicit HeldLock(FNr t) : t_(t) {}
  ~HeldLock() noexcept(false) {
    guard_detail::ReleaseOnExit([this] { Release(t_); });
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  FNr t_;
};
using HeldWriteLock = HeldLock<EndWrite>;
using HeldReadLock = HeldLock<EndRead>;

// Index layer: a table's navigation state (PushFile / PopFile).
using ScopedFile = ScopedPair<FNr, PushFile, PopFile>;

// The in-memory sort: a sort inside another one (InitSort / ExitSort).
using ScopedSortRun = ScopedCall<InitSort, ExitSort>;

// Save stack: pushes a copy of value now and pops it back into value at the
// end of the scope.
template <typename T>
class ScopedSave {
 public:
  explicit ScopedSave(T& value) : value_(value) { PushValue(value_); }
  ~ScopedSave() noexcept(false) {
    guard_detail::ReleaseOnExit([this] { PopValue(value_); });
  }
  ScopedSave(const ScopedSave&) = delete;
  ScopedSave& operator=(const ScopedSave&) = delete;

 private:
  T& value_;
};

// Keeps a variable's value and gives it back at the end of the scope; with a
// second argument, sets the variable to it for the scope.
template <typename T>
class ScopedValue {
 public:
  explicit ScopedValue(T& variable) : variable_(variable), saved_(variable) {}
  ScopedValue(T& variable, T value) : variable_(variable), saved_(variable) {
    variable_ = std::move(value);
  }
  ~ScopedValue() { variable_ = std::move(saved_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& variable_;
  T saved_;
};

// Swaps two variables for the scope and back at its end.
template <typename T>
class ScopedSwap {
 public:
  ScopedSwap(T& a, T& b) : a_(a), b_(b) {
    using std::swap;
    swap(a_, b_);
  }
  ~ScopedSwap() {
    using std::swap;
    swap(a_, b_);
  }
  ScopedSwap(const ScopedSwap&) = delete;
  ScopedSwap& operator=(const ScopedSwap&) = delete;

 private:
  T& a_;
  T& b_;
};

}  // namespace vdb
