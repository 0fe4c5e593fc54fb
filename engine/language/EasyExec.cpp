/*
 * Implements the value stack the language executor passes values and procedure parameters on.
 * TStack owns one zeroed buffer of kCapacity bytes, and top_ moves up on a push and down on a pop.
 * Integers and doubles are stored as raw bytes. Strings and texts are stored as a zero-padded
 * block followed by its 4-byte size, so a pop reads the size first. GetUserStack walks down from
 * the top without moving it and records where each procedure parameter's value lies, and the
 * UserStack accessors read and write those values in place. EasyStack is the shared instance, made
 * by StartEasyExec and freed by StopEasyExec.
 */
#include "engine/language/EasyExec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbText.h"

namespace vdb {

// Stacked values are stored as the machine holds them; the stack's documented
// encoding is little-endian.
static_assert(std::endian::native == std::endian::little,
              "the value stack stores little-endian machine values");

// Null until StartEasyExec and again after StopEasyExec.
TStack* EasyStack = nullptr;

// ---------------------------------------------------------------------------
// Parameter lists.

TUserStackEntry& TUserStack::operator[](int i) {
  Check(i >= kUserStackFirst && i <= kUserStackLast,
        "Parameter index out of range in TUserStack");
  // Entries starts at kUserStackFirst, so the negative slots for the object and for signature[0]
  // come before parameter 0.
  return Entries[i - kUserStackFirst];
}

const TUserStackEntry& TUserStack::operator[](int i) const {
  Check(i >= kUserStackFirst && i <= kUserStackLast,
        "Parameter index out of range in TUserStack");
  return Entries[i - kUserStackFirst];
}

int UserSignatureParamCount(const std::string& signature) {
  if (signature.empty()) return 0;
  // A signature is one leading character, then a mode and a type per parameter. For example, "ISV
  // R" has size 5, giving (5-1)/2 = 2 parameters: 0 has mode 'S' and type 'V', and 1 has mode ' '
  // and type 'R'. A lone trailing character is ignored.
  return static_cast<int>((signature.size() - 1) / 2);
}

bool UserSignatureFits(const std::string& signature) {
  return UserSignatureParamCount(signature) <= kMaxUserParams;
}

// ---------------------------------------------------------------------------
// TStack.

TStack::TStack()
    : capacity_(kCapacity), base_(new uint8_t[kCapacity]()), top_(base_) {}

TStack::~TStack() { delete[] base_; }

// Never returns: code 1 is overflow, 2 is underflow, and anything else is a general stack error.
void TStack::StackError(int code) {
  switch (code) {
    case 1:
      throw EEasyStackOverflow("Revu Stack Overflow");
    case 2:
      throw EEasyStackUnderflow("Revu Stack Underflow");
    default:
      throw EEasyStackError("Unknown Error in Revu Stack");
  }
}

void TStack::Room(int64_t s) const {
  // Equality counts as full: at most capacity - 1 bytes are ever in use.
  if (static_cast<int64_t>(Used()) + s >= capacity_) StackError(1);
}

void TStack::Held(int64_t s) const {
  // Underflow when fewer than s bytes lie above the base.
  if (static_cast<int64_t>(Used()) - s < 0) StackError(2);
}

void TStack::Push(const void* bytes, int32_t s) {
  Room(s);
  std::memcpy(top_, bytes, static_cast<size_t>(s));
  top_ += s;
}

void TStack::Pop(void* bytes, int32_t s) {
  Held(s);
  top_ -= s;
  // Pop takes the s bytes just below Top, so values must be popped in the reverse order of their
  // pushes and with the same sizes.
  std::memcpy(bytes, top_, static_cast<size_t>(s));
}

void TStack::PushInt16(int16_t value) { Push(&value, sizeof value); }
void TStack::PushInt32(int32_t value) { Push(&value, sizeof value); }
void TStack::PushDouble(double value) { Push(&value, sizeof value); }

void TStack::PushString(const std::string& s) {
  // Block and size are tested together so that a failed push stores nothing.
  Room(kStringBlock + 4);
  size_t n = std::min<size_t>(s.size(), kShortStringMax);
  std::memset(top_, 0, kStringBlock);  // NUL after the text and in byte 255
  std::memcpy(top_, s.data(), n);
  top_ += kStringBlock;
  // The size goes above the block so that PopString finds it directly below Top.
  PushInt32(kStringBlock);
}

void TStack::PushText(const TTextZeile* list) {
  // Measure first: the lines that fit below the capacity with the closing
  // NUL, then the padded block and its size. A failed push stores nothing.
  const int64_t used = Used();
  int64_t count = 1;  // the closing NUL
  const TTextZeile* stop = list;
  for (; stop != nullptr; stop = stop->Next) {
    int64_t line = stop->Text ? static_cast<int64_t>(stop->Text->size()) : 0;
    // A hard break adds CR LF (2 bytes), a soft break a blank (1 byte), and any other kind adds
    // nothing.
    int64_t brk = stop->Kind == e_hard ? 2 : stop->Kind == e_soft ? 1 : 0;
    // The text is cut at the first line that does not fit. Later lines are not pushed, even if
    // they are shorter.
    if (used + count + line + brk >= capacity_) break;
    count += line + brk;
  }
  // A text is at least a string block. For example, "ab" with a hard break then "c" with a soft
  // break gives count 1+2+2+1+1 = 7, and block = max(7, kStringBlock).
  const int64_t block = std::max<int64_t>(count, kStringBlock);
  // The measured lines fit, but the padded block and its size may not, in which case this throws
  // before anything is written.
  Room(block + 4);

  uint8_t* p = top_;
  for (const TTextZeile* n = list; n != stop; n = n->Next) {
    if (n->Text && !n->Text->empty()) {
      std::memcpy(p, n->Text->data(), n->Text->size());
      p += n->Text->size();
    }
    if (n->Kind == e_hard) {
      *p++ = 13;
      *p++ = 10;
    } else if (n->Kind == e_soft) {
      *p++ = ' ';
    }
  }
  *p++ = 0;
  // count already includes the closing NUL, so only block - count bytes are left to pad.
  std::memset(p, 0, static_cast<size_t>(block - count));  // padding
  top_ += block;
  PushInt32(static_cast<int32_t>(block));
}

void TStack::PopInt16(int16_t& value) { Pop(&value, sizeof value); }
void TStack::PopInt32(int32_t& value) { Pop(&value, sizeof value); }
void TStack::PopDouble(double& value) { Pop(&value, sizeof value); }

void TStack::PopString(std::string& value) {
  Held(4);
  int32_t size;
  std::memcpy(&size, top_ - 4, 4);
  // A size that the stack cannot hold (negative, or more than lies below
  // it) is refused before Top moves.
  if (size < 0 || static_cast<int64_t>(Used()) - 4 - size < 0) StackError(2);
  // Top drops past the whole block, so a longer text pushed by PushText pops as at most its first
  // kShortStringMax bytes.
  top_ -= 4 + size;
  size_t limit = std::min<size_t>(static_cast<size_t>(size), kShortStringMax);
  const void* nul = std::memchr(top_, 0, limit);
  size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - top_) : limit;
  value.assign(reinterpret_cast<const char*>(top_), n);
}

void TStack::Unwind(uint8_t* position) {
  // The position must lie strictly below Top, so unwinding to the current Top fails the check.
  Check(position >= base_ && position < top_, "Assertion failure");
  top_ = position;
}

void TStack::GetUserStack(const std::string& signature, TUserStack& list) const {
  int n = UserSignatureParamCount(signature);
  Check(n <= kMaxUserParams, "Too many parameters in TStack.GetUserStack");
  int64_t pos = Used();  // walks down from Top; Top itself stays
  auto down = [&](int64_t s) {
    if (pos - s < 0) StackError(2);
    pos -= s;
  };
  // Parameters are taken from the last one down, because the last pushed lies on top. Negative
  // indices then give the object and the signature[0] entry.
  for (int i = n - 1; i >= kUserStackFirst; --i) {
    char type;
    char mode;
    if (i >= 0) {
      type = signature[static_cast<size_t>(2 * i + 2)];
      mode = signature[static_cast<size_t>(2 * i + 1)];
    } else if (i == kUserStackObject) {
      type = 'O';
      mode = ' ';
    } else {
      type = signature.empty() ? ' ' : signature[0];
      mode = ' ';
    }
    TUserStackEntry& e = list[i];
    switch (type) {
      case 'I':
      case 'O':
        down(4);
        e.ValueType = 'I';
        e.ValuePtr = base_ + pos;
        break;
      case 'R':
        down(8);
        e.ValueType = 'R';
        e.ValuePtr = base_ + pos;
        break;
      case 'S': {
        // The string's size lies in the 4 bytes just below pos and is read before pos steps past
        // it and the block.
        if (pos < 4) StackError(2);
        int32_t size;
        std::memcpy(&size, base_ + pos - 4, 4);
        if (size < 0) StackError(2);
        down(4 + static_cast<int64_t>(size));
        e.ValueType = 'S';
        e.ValuePtr = base_ + pos;
        break;
      }
      // A blank or 'X' type takes no stack bytes and leaves the entry without a value.
      case ' ':
      case 'X':
        e.ValueType = ' ';
        e.ValuePtr = nullptr;
        break;
      default:
        throw EAssertionFailed("Unknown Parameter Type in TStack.GetUserStack");
    }
    if (mode == 'V') {
      down(2);  // the variable number pushed before a by-reference value
      e.Mode = 'V';
    } else {
      e.Mode = ' ';
    }
  }
}

// ---------------------------------------------------------------------------
// Listed values.

namespace {
uint8_t* ValueOf(const TUserStackEntry& e, char type) {
  // Every accessor goes through this check, so reading an entry as the wrong type fails instead of
  // reinterpreting its bytes.
  Check(e.ValueType == type && e.ValuePtr != nullptr, "Parameter type mismatch in TUserStack");
  return static_cast<uint8_t*>(e.ValuePtr);
}
}  // namespace

int32_t UserStackInt32(const TUserStackEntry& e) {
  int32_t v;
  std::memcpy(&v, ValueOf(e, 'I'), sizeof v);
  return v;
}
void SetUserStackInt32(TUserStackEntry& e, int32_t value) {
  std::memcpy(ValueOf(e, 'I'), &value, sizeof value);
}
double UserStackDouble(const TUserStackEntry& e) {
  double v;
  std::memcpy(&v, ValueOf(e, 'R'), sizeof v);
  return v;
}
void SetUserStackDouble(TUserStackEntry& e, double value) {
  std::memcpy(ValueOf(e, 'R'), &value, sizeof value);
}
std::string UserStackString(const TUserStackEntry& e) {
  const char* p = reinterpret_cast<const char*>(ValueOf(e, 'S'));
  // Reads up to the first NUL, at most kStringBlock - 1 bytes.
  return std::string(p, ::strnlen(p, TStack::kStringBlock - 1));
}
void SetUserStackString(TUserStackEntry& e, const std::string& value) {
  uint8_t* p = ValueOf(e, 'S');
  // The length is capped so that the terminating zero still falls inside the string block.
  const size_t n = std::min(value.size(), static_cast<size_t>(TStack::kStringBlock - 1));
  std::memcpy(p, value.data(), n);
  p[n] = 0;
}

// ---------------------------------------------------------------------------
// Module start and end.

void StartEasyExec() {
  // Calling it again keeps the existing stack and its contents.
  if (EasyStack == nullptr) EasyStack = new TStack();
}

void StopEasyExec() {
  delete EasyStack;
  EasyStack = nullptr;
}

}  // namespace vdb
