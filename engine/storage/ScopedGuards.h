// Scoped guards for the engine's acquire/release pairs: the lock layer's
// locks (LockGuard, handed out by the lock routines below; LockSetGuard for
// a set of tables, composed of one LockGuard per table), the index layer's table-state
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
#include <new>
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

// ---------------------------------------------------------------------------
// Lock layer guards.
//
// Every lock of the lock layer that a routine takes (a table's read or write
// lock, a record edit lock, a table flag, a place among a table's waiters)
// is held by a LockGuard, which releases it at the end of the scope. The
// routines below take a lock and hand out its guard; a guard that nobody
// keeps would release the lock at once, so they are [[nodiscard]]. A guard
// can be moved (into a member, out of a routine); the moved-from guard holds
// nothing. The bare Wait/Check/End routines of NetWare.h stay for the lock
// layer itself and for code that keeps a lock across calls by a flag.
class [[nodiscard]] LockGuard {
 public:
  using ReleaseFn = void (*)(FNr t);

  // Holds nothing.
  LockGuard() = default;
  // Adopts a lock on table t that is already held; release(t) gives it back.
  LockGuard(FNr t, ReleaseFn release) : t_(t), release_(release) {}
  LockGuard(LockGuard&& other) noexcept : t_(other.t_), release_(other.release_) {
    other.release_ = nullptr;
  }
  LockGuard& operator=(LockGuard&& other) noexcept(false) {
    if (this != &other) {
      Release();
      t_ = other.t_;
      release_ = other.release_;
      other.release_ = nullptr;
    }
    return *this;
  }
  ~LockGuard() noexcept(false) {
    if (release_ != nullptr) guard_detail::ReleaseOnExit([this] { Release(); });
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

  // True while the guard holds a lock (a try that was granted).
  bool Held() const { return release_ != nullptr; }
  explicit operator bool() const { return Held(); }
  // Releases the lock now (nothing when none is held).
  void Release() {
    ReleaseFn release = release_;
    release_ = nullptr;
    if (release != nullptr) release(t_);
  }
  // Gives up the lock without releasing it: the caller now keeps it by other
  // means (a cursor's lock flag).
  void Keep() { release_ = nullptr; }

 private:
  FNr t_ = 0;
  ReleaseFn release_ = nullptr;
};

namespace guard_detail {
inline void DropAutoFlag(FNr t) { SetFlag(t, F_Auto, false, false); }
inline void DropMemoFlag(FNr t) { SetFlag(t, F_Memo, false, false); }
}  // namespace guard_detail

// Waits for table t's read / write lock.
[[nodiscard]] inline LockGuard ReadLock(FNr t) {
  WaitRead(t);
  return LockGuard(t, EndRead);
}
[[nodiscard]] inline LockGuard WriteLock(FNr t) {
  WaitWrite(t);
  return LockGuard(t, EndWrite);
}
// Tries table t's read / write lock once (CheckRead, CheckWrite); the guard
// holds nothing when the lock was refused.
[[nodiscard]] inline LockGuard TryReadLock(FNr t) {
  return CheckRead(t) ? LockGuard(t, EndRead) : LockGuard();
}
[[nodiscard]] inline LockGuard TryWriteLock(FNr t) {
  return CheckWrite(t) ? LockGuard(t, EndWrite) : LockGuard();
}
// Tries the write lock that only a station with no other lock on t gets
// (Check1Write).
[[nodiscard]] inline LockGuard TrySoleWriteLock(FNr t) {
  return Check1Write(t) ? LockGuard(t, EndWrite) : LockGuard();
}
// A read / write lock on t that the caller already holds.
[[nodiscard]] inline LockGuard AdoptReadLock(FNr t) { return LockGuard(t, EndRead); }
[[nodiscard]] inline LockGuard AdoptWriteLock(FNr t) { return LockGuard(t, EndWrite); }
// Tries the edit lock of table t's current record (CheckEdit refuses it
// when another station edits that record or this one edits another).
[[nodiscard]] inline LockGuard TryEditLock(FNr t) {
  return CheckEdit(t) ? LockGuard() : LockGuard(t, EndEdit);
}
// Counts this station among t's waiters.
[[nodiscard]] inline LockGuard WaiterCount(FNr t) {
  IncWaiters(t);
  return LockGuard(t, DecWaiters);
}
// Sets table flag F_Auto or F_Memo on t, without bumping the change counter;
// the guard holds nothing when the flag cannot be taken (NetError set).
[[nodiscard]] inline LockGuard TableFlag(FNr t, Flags flag) {
  if (!SetFlag(t, flag, true, false)) return LockGuard();
  return LockGuard(t, flag == F_Auto ? guard_detail::DropAutoFlag : guard_detail::DropMemoFlag);
}

// Locks on each table of a set, composed of one LockGuard per table: the
// tables of the set that are open are locked in ascending order, up to the
// first whose lock failed (NetError); when a lock raises, the ones already
// taken are released before the exception passes on. The end of the scope
// releases every lock taken, newest first.
class [[nodiscard]] LockSetGuard {
 public:
  LockSetGuard(TableSet s, LockGuard (*take)(FNr t)) {
    NetError = 0;
    for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
      if (!InSet(s, static_cast<int8_t>(t))) continue;
      ::new (static_cast<void*>(held_.Slot(held_.count))) LockGuard(take(t));
      ++held_.count;
      if (NetError != 0) break;
    }
  }
  LockSetGuard(const LockSetGuard&) = delete;
  LockSetGuard& operator=(const LockSetGuard&) = delete;

 private:
  // The guards taken, held_.Slot(0) first, in storage that is neither
  // cleared nor walked beyond them (a set guard is taken for every row a
  // result set reads). A member, so that the guards taken are released
  // also when the constructor raises.
  struct Held {
    alignas(LockGuard) unsigned char bytes[sizeof(LockGuard) * kMaxTables];
    int count = 0;

    Held() {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() noexcept(false) { ReleaseFirst(count); }
    LockGuard* Slot(int i) { return reinterpret_cast<LockGuard*>(bytes) + i; }
    // Ends guards n-1 down to 0, newest first; when one raises, the older
    // ones are ended while its exception unwinds, as the elements of an
    // array would be.
    void ReleaseFirst(int n) {
      if (n == 0) return;
      struct Rest {
        Held* held;
        int n;
        ~Rest() noexcept(false) { held->ReleaseFirst(n); }
      } rest{this, n - 1};
      count = n - 1;
      std::launder(Slot(n - 1))->~LockGuard();
    }
  } held_;
};

// Read / write locks on each table of s.
[[nodiscard]] inline LockSetGuard ReadLocks(TableSet s) { return LockSetGuard(s, ReadLock); }
[[nodiscard]] inline LockSetGuard WriteLocks(TableSet s) { return LockSetGuard(s, WriteLock); }

// The guards by their older names, for code that takes the lock where the
// guard is declared. They take and give back a table's lock through the
// inline calls themselves, so that the lock of a table that needs none
// (LockNeedsNothing) costs no call either way.
using ScopedReadLock = ScopedPair<FNr, WaitRead, EndRead>;
using ScopedWriteLock = ScopedPair<FNr, WaitWrite, EndWrite>;
// Table t's write lock (write) or read lock, chosen as it is taken, through
// the inline calls as above.
class ScopedTableLock {
 public:
  ScopedTableLock(FNr t, bool write) : t_(t), write_(write) {
    if (write_) WaitWrite(t_);
    else WaitRead(t_);
  }
  ~ScopedTableLock() noexcept(false) {
    guard_detail::ReleaseOnExit([this] {
      if (write_) EndWrite(t_);
      else EndRead(t_);
    });
  }
  ScopedTableLock(const ScopedTableLock&) = delete;
  ScopedTableLock& operator=(const ScopedTableLock&) = delete;

 private:
  FNr t_;
  bool write_;
};
class ScopedReadLocks : public LockSetGuard {
 public:
  explicit ScopedReadLocks(TableSet s) : LockSetGuard(s, ReadLock) {}
};
class ScopedWriteLocks : public LockSetGuard {
 public:
  explicit ScopedWriteLocks(TableSet s) : LockSetGuard(s, WriteLock) {}
};
class ScopedTableFlag : public LockGuard {
 public:
  ScopedTableFlag(FNr t, Flags flag) : LockGuard(TableFlag(t, flag)) {}
};
class HeldWriteLock : public LockGuard {
 public:
  explicit HeldWriteLock(FNr t) : LockGuard(AdoptWriteLock(t)) {}
};
class HeldReadLock : public LockGuard {
 public:
  explicit HeldReadLock(FNr t) : LockGuard(AdoptReadLock(t)) {}
};

// Table t as its only user, for a call that changes the table's files as a
// whole (a restructuring, a rename, a deletion): the write lock that a
// station gets only while no other station is logged in to t (Check1Write).
// Take refuses it while another station has t open, recording engine error
// 103 ("Table is in use by another application") with the table's name; a
// station that died with t open is purged first and holds nothing. The
// files cannot change while t is open, so KeepPastClose takes the log-in
// off the descriptor with the lock (DetachLogIn) before the caller closes
// t: a station that opens t meanwhile waits at its log-in, before it opens
// any file of t, until End (or the end of the scope) gives the lock up once
// the files are in place, and then finds what the name holds by then. On a
// location that is not shared the open lock of the data file kept other
// processes out while t was open, and nothing is kept past the close.
class SoleUse {
 public:
  explicit SoleUse(FNr t) : t_(t) {}
  ~SoleUse() noexcept(false) {
    guard_detail::ReleaseOnExit([this] { End(); });
  }
  SoleUse(const SoleUse&) = delete;
  SoleUse& operator=(const SoleUse&) = delete;

  bool Take() {
    lock_ = TrySoleWriteLock(t_);
    if (lock_) return true;
    const TVdbRelation* rel = TableInSlot(t_);
    SetLastError(103, rel != nullptr ? rel->FileName : std::string());
    return false;
  }
  void KeepPastClose() {
    if (!lock_) return;
    kept_ = DetachLogIn(t_);
    lock_.Keep();
  }
  // Gives up what is held: the lock, or the log-in kept past the close.
  void End() {
    lock_.Release();
    if (kept_.ControlFile == nullptr) return;
    TDetachedLogIn kept = kept_;
    kept_ = TDetachedLogIn();
    EndDetachedLogIn(kept);
  }

 private:
  FNr t_;
  LockGuard lock_;
  TDetachedLogIn kept_;
};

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
