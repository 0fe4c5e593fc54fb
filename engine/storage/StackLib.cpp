#include "engine/storage/StackLib.h"

#include <cstring>
#include <vector>

#include "engine/storage/Deklarat.h"

namespace vdb {

namespace {

// One saved block: its bytes are bytes[offset, offset + size). Serial numbers
// grow with every push and are never reused, so a stale position cannot match
// a newer entry.
struct Entry {
  TStackPosition serial;
  std::size_t offset;
  std::uint16_t size;
};

// All blocks live back to back in one byte buffer, the newest last; entries
// hold their place in it. Both vectors only grow at the end and shrink from
// the end.
std::vector<Entry> entries;
std::vector<unsigned char> bytes;
TStackPosition lastSerial = kEmptyStackPosition;

// Capacity kept after the stack shrinks; above this a buffer four times
// larger than its contents is given back.
constexpr std::size_t kKeepBytes = 1 << 20;

void Fail(const char* what) {
  throw EAssertionFailed(std::string(what) + " (StackLib)");
}

void DropNewest() {
  bytes.resize(entries.back().offset);
  entries.pop_back();
  if (bytes.capacity() > kKeepBytes && bytes.capacity() / 4 > bytes.size()) {
    bytes.shrink_to_fit();
  }
}

}  // namespace

void Push(const void* p, std::size_t size) {
  if (size > kStackMaxBlock) Fail("Stack entry too large");
  if (p == nullptr && size != 0) Fail("Stack entry without data");
  // Reserve both first so that a failed allocation leaves the stack as it
  // was.
  if (entries.size() == entries.capacity()) {
    entries.reserve(entries.capacity() < 16 ? 16 : entries.capacity() * 2);
  }
  const std::size_t offset = bytes.size();
  bytes.resize(offset + size);  // grows geometrically; unchanged if it throws
  if (size != 0) std::memcpy(bytes.data() + offset, p, size);
  entries.push_back(Entry{++lastSerial, offset, static_cast<std::uint16_t>(size)});
}

void Pop(void* p, std::size_t size) {
  if (entries.empty() || entries.back().size != size) {
    Fail("Stack entry to pop has not the correct size");
  }
  if (p == nullptr && size != 0) Fail("Stack entry without data");
  if (size != 0) std::memcpy(p, bytes.data() + entries.back().offset, size);
  DropNewest();
}

TStackPosition GetStackPosition() {
  return entries.empty() ? kEmptyStackPosition : entries.back().serial;
}

void UnwindStack(TStackPosition position) {
  while (!entries.empty() && entries.back().serial != position) DropNewest();
  if (entries.empty() && position != kEmptyStackPosition) Fail("Assertion failure");
}

std::uint16_t StackGetTopSize() {
  if (entries.empty()) Fail("Stack is empty");
  return entries.back().size;
}

std::size_t StackDepth() { return entries.size(); }

}  // namespace vdb
