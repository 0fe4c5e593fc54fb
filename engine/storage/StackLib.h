// The save stack: a process-wide last-in-first-out store of copies of memory
// blocks. A routine that is about to change a global (the sort's state, a
// table's navigation state, the current table number, a compiler's work
// variables) pushes a copy of it and pops it back when it is done, so that an
// operation can run inside another one of the same kind.
//
// The module owns the copies. Every pop names the size it expects; a pop that
// does not match the newest entry raises EAssertionFailed and leaves the stack
// and the caller's memory untouched. Blocks are at most 65535 bytes. Blocks
// are copied byte for byte, so only trivially copyable values may be saved
// (PushValue/PopValue check that at compile time).
//
// The stack is empty at program start; it is process-global and used from one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vdb {

// Largest block one entry can hold, in bytes.
constexpr std::size_t kStackMaxBlock = 65535;

// An opaque stack position (see GetStackPosition). kEmptyStackPosition is the
// position of the empty stack.
using TStackPosition = std::uint64_t;
constexpr TStackPosition kEmptyStackPosition = 0;

// Copies size bytes from p into a new newest entry. A size above
// kStackMaxBlock, or p null with a non-zero size, raises EAssertionFailed.
// Exhausted memory raises std::bad_alloc with the stack unchanged.
void Push(const void* p, std::size_t size);

// Takes the newest entry off the stack and copies its bytes to p. When the
// stack is empty or the newest entry's size differs from size, raises
// EAssertionFailed ("Stack entry to pop has not the correct size") and
// changes nothing: the entry stays and p is not written.
void Pop(void* p, std::size_t size);

// The current stack position: identifies the newest entry (every entry ever
// pushed gets its own position, so a position never names a later entry).
TStackPosition GetStackPosition();

// Frees entries from the newest on until the entry whose position is given is
// the newest. A position that is no longer on the stack frees every entry and
// then raises EAssertionFailed ("Assertion failure"). kEmptyStackPosition
// (a position taken while the stack was empty) empties the stack without
// raising.
void UnwindStack(TStackPosition position);

// Size in bytes of the newest entry; raises EAssertionFailed on an empty
// stack.
std::uint16_t StackGetTopSize();

// Number of entries on the stack.
std::size_t StackDepth();

// Typed forms of Push and Pop for one value of a trivially copyable type.
template <typename T>
void PushValue(const T& value) {
  static_assert(std::is_trivially_copyable_v<T>, "the save stack copies bytes");
  static_assert(sizeof(T) <= kStackMaxBlock, "block too large for the save stack");
  Push(&value, sizeof(T));
}

template <typename T>
void PopValue(T& value) {
  static_assert(std::is_trivially_copyable_v<T>, "the save stack copies bytes");
  static_assert(sizeof(T) <= kStackMaxBlock, "block too large for the save stack");
  Pop(&value, sizeof(T));
}

}  // namespace vdb
