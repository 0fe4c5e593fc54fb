// What one public call of the engine took in its process, given back when
// the call answers a failure: the scope the call's entrance holds.
//
// The routine that takes something the process keeps past the call (an
// edit lock, the marks of a cursor it changes, a cursor's position, a file
// it makes) names at that point how to give it back (CallScope::OnFailure).
// The entrance ends the scope with the call's outcome: after a failure, and
// on the way out of an exception that passes through the call, the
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
// shows it) is paid as the failed call ends, or else when the next call
// enters: the owner names its routine (AtNextCall), which the outermost
// scope runs at its end and before the next call's own work, and which
// names itself again while it still owes.
//
// Every public call enters and ends a scope: both are inline. A call that
// succeeds touches no heap for its scope once the process has made a few
// calls: the give-backs of the living scopes stand on one stack whose room
// stays (each scope owns the entries from its base up), a give-back keeps
// its captures in place (GiveBack), and the bytes a give-back keeps (a
// record buffer) lie in the give-back itself when they are few, else in
// spare buffers that go back when it is dropped (KeptBytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace vdb {

class CallScope {
 public:
  // A give-back: a callable that keeps its captures in place when they
  // fit (on the heap otherwise); moved, never copied.
  class GiveBack {
   public:
    // Room for a cursor's kept position: a short record's copy, its key
    // and a few values.
    static constexpr size_t kInline = 640;
    template <class Fn>
    static constexpr bool kFitsInline = sizeof(Fn) <= kInline &&
                                        alignof(Fn) <= alignof(std::max_align_t) &&
                                        std::is_nothrow_move_constructible_v<Fn>;

    template <class F, class Fn = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<Fn, GiveBack>>>
    explicit GiveBack(F&& f) {
      if constexpr (kFitsInline<Fn>) {
        ::new (static_cast<void*>(buf_)) Fn(std::forward<F>(f));
        ops_ = &kInlineOps<Fn>;
      } else {
        *reinterpret_cast<Fn**>(buf_) = new Fn(std::forward<F>(f));
        ops_ = &kHeapOps<Fn>;
      }
    }
    // The callable that make returns, made in place (no copy of its
    // captures on the way in).
    struct MadeBy {};
    template <class Make, class Fn = std::invoke_result_t<Make&>>
    GiveBack(MadeBy, Make&& make) {
      static_assert(kFitsInline<Fn>, "a give-back made in place keeps its captures in place");
      ::new (static_cast<void*>(buf_)) Fn(make());
      ops_ = &kInlineOps<Fn>;
    }
    GiveBack(GiveBack&& o) noexcept : ops_(o.ops_) {
      ops_->move(buf_, o.buf_);
      o.ops_ = nullptr;
    }
    GiveBack(const GiveBack&) = delete;
    GiveBack& operator=(const GiveBack&) = delete;
    GiveBack& operator=(GiveBack&&) = delete;
    ~GiveBack() {
      if (ops_ != nullptr && ops_->destroy != nullptr) ops_->destroy(buf_);
    }
    void operator()() { ops_->call(buf_); }

   private:
    struct Ops {
      void (*call)(void* self);
      void (*move)(void* to, void* from);  // constructs at to, destroys from
      void (*destroy)(void* self);  // null: nothing to destroy
    };
    template <class Fn>
    static constexpr Ops kInlineOps = {
        [](void* self) { (*static_cast<Fn*>(self))(); },
        [](void* to, void* from) {
          ::new (to) Fn(std::move(*static_cast<Fn*>(from)));
          static_cast<Fn*>(from)->~Fn();
        },
        std::is_trivially_destructible_v<Fn>
            ? nullptr
            : +[](void* self) { static_cast<Fn*>(self)->~Fn(); }};
    template <class Fn>
    static constexpr Ops kHeapOps = {
        [](void* self) { (**static_cast<Fn**>(self))(); },
        [](void* to, void* from) { *static_cast<Fn**>(to) = *static_cast<Fn**>(from); },
        [](void* self) { delete *static_cast<Fn**>(self); }};

    alignas(std::max_align_t) unsigned char buf_[kInline];
    const Ops* ops_ = nullptr;
  };

  // Bytes a give-back keeps (a copy of a record buffer): up to kSmall of
  // them in place, more in one of the process's spare buffers, which it
  // hands back when it goes. A call that succeeds copies into room that
  // earlier calls made either way.
  class KeptBytes {
   public:
    static constexpr size_t kSmall = 256;
    explicit KeptBytes(const std::vector<uint8_t>& from) : size_(from.size()) {
      if (size_ > kSmall) [[unlikely]]
        TakeSpare(from);
      else if (size_ != 0)
        std::memcpy(small_, from.data(), size_);
    }
    KeptBytes(KeptBytes&& o) noexcept : size_(o.size_), big_(std::move(o.big_)), held_(o.held_) {
      if (size_ <= kSmall && size_ != 0) std::memcpy(small_, o.small_, size_);
      o.held_ = false;
    }
    KeptBytes(const KeptBytes&) = delete;
    KeptBytes& operator=(const KeptBytes&) = delete;
    KeptBytes& operator=(KeptBytes&&) = delete;
    // A copy it was moved from hands nothing back.
    ~KeptBytes() {
      if (held_) [[unlikely]]
        HandBack();
    }
    std::span<const uint8_t> Bytes() const {
      return size_ <= kSmall ? std::span<const uint8_t>(small_, size_)
                             : std::span<const uint8_t>(big_);
    }
    // Copies the bytes kept over to.
    void CopyTo(std::vector<uint8_t>& to) const {
      const std::span<const uint8_t> b = Bytes();
      to.assign(b.begin(), b.end());
    }

   private:
    // Copies from into a spare buffer (a new one when none is spare).
    void TakeSpare(const std::vector<uint8_t>& from);
    // Hands the buffer back to the spare buffers (while they have room).
    void HandBack();
    size_t size_;
    std::vector<uint8_t> big_;  // the bytes, when more than kSmall
    bool held_ = false;         // big_ is a spare buffer to hand back
    uint8_t small_[kSmall];     // the bytes, when at most kSmall
  };

  [[gnu::always_inline]] CallScope() {
    ScopeState& s = State();
    outer_ = s.Current;
    base_ = s.Named;
    s.Current = this;
    if (s.Owed != nullptr && outer_ == nullptr) [[unlikely]]
      PayOwed(s);
  }
  // A scope is left without End only by an exception that passes through
  // the call (the entrance ends it on every other way out): it gives back
  // what was named, as a failure does (after the call's guards and its
  // journaled unit have answered for the exception), and the exception
  // goes on to the caller.
  [[gnu::always_inline]] ~CallScope() {
    ScopeState& s = State();
    if (s.Current != this) return;
    s.Current = outer_;
    if (s.Named > base_) [[unlikely]]
      SettleUnwinding();
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  // Names how to give back what the running call just took; nothing outside
  // a call.
  template <class F>
  static void OnFailure(F&& giveBack) {
    Name(std::forward<F>(giveBack));
  }

  // OnFailure for the give-back that make returns, made in place where
  // the give-back stands: for one named on nearly every call whose
  // captures are large (a cursor's position).
  template <class Make>
  static void OnFailureMadeBy(Make&& make) {
    Name(GiveBack::MadeBy{}, std::forward<Make>(make));
  }

  // The innermost scope that lives (null outside any call): the frame of
  // the running call, for a routine that keeps something once per call
  // (the mark a call inside the program's transaction rolls back to).
  static const CallScope* Innermost() { return State().Current; }

  // Names the routine that pays what the process owes: it runs when the
  // outermost call ends, and again when the next one enters (before the
  // call's work) while it still owes, and leaves the
  // engine's last error and NetError as it found them. One
  // routine is owed at a time (naming it again is harmless).
  static void AtNextCall(void (*owed)());

  // Ends the scope (once: it is the innermost one until then): failed,
  // every give-back runs (the latest first); else they are dropped. The
  // outermost scope then pays what the call left owing (a lock or flag
  // whose release the device refused: no other process waits for it while
  // this one makes no further call); what still cannot be paid stays owed.
  [[gnu::always_inline]] void End(bool failed) {
    ScopeState& s = State();
    s.Current = outer_;
    if (s.Named > base_) [[unlikely]]
      Settle(failed);
    if (s.Owed != nullptr && outer_ == nullptr) [[unlikely]]
      PayOwed(s);
  }

 private:
  // What every call touches: plain values, initialised before any call.
  struct ScopeState {
    CallScope* Current = nullptr;  // the innermost scope that lives
    void (*Owed)() = nullptr;      // see AtNextCall
    size_t Named = 0;              // the give-backs on the stack (Stacks)
  };
  [[gnu::always_inline]] static ScopeState& State() {
    static constinit ScopeState state;
    return state;
  }
  // What only a call that names something touches (made before any call,
  // without a first-use check).
  struct ScopeStacks {
    std::vector<GiveBack> GiveBacks;               // the living scopes', each from its base
    std::vector<std::vector<uint8_t>> SpareBytes;  // see KeptBytes
  };
  [[gnu::always_inline]] static ScopeStacks& Stacks() { return stacks_; }
  static constinit inline ScopeStacks stacks_;
  [[gnu::cold]] static void PayOwed(ScopeState& s);
  // Puts the give-back made of args on the stack for the innermost scope;
  // nothing outside a call.
  template <class... Args>
  static void Name(Args&&... args) {
    ScopeState& s = State();
    if (s.Current == nullptr) return;
    Stacks().GiveBacks.emplace_back(std::forward<Args>(args)...);
    ++s.Named;
  }
  // Runs (failed) or drops the give-backs named.
  void Settle(bool failed);
  // Settle(true) while an exception passes through: a give-back that
  // raises is dropped, so that the first exception goes on.
  void SettleUnwinding() noexcept;
  // The give-backs from base_ up, taken off the stack (a give-back may make
  // calls of its own, which enter and end scopes of their own).
  std::vector<GiveBack> TakeOwn();
  // Drops the give-backs from base_ up.
  void Drop();

  CallScope* outer_;
  size_t base_;         // the stack's size when the call entered
};

}  // namespace vdb
