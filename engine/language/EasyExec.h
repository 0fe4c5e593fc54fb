// The engine's value stack: one 64 KB byte stack through which compiled code
// passes arguments and results to code outside the interpreter (host user
// functions, system functions, members of objects). The caller pushes a
// result slot, the current object id and the arguments; GetUserStack turns
// the stacked values into a parameter list of pointers that the callee reads
// and writes in place; the caller then pops everything, last pushed first.
//
// Values are raw little-endian machine values without tags or alignment; the
// stack knows their types only through the signature given to GetUserStack.
// EasyStack is the single instance; it is created by StartEasyExec and owned
// by this module. It is process-global and used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vdb {

struct TTextZeile;  // a line of a text line list (VdbText.h)

// ---------------------------------------------------------------------------
// Exceptions of the value stack. Overflow and underflow are raised before
// anything is stored or Top moves; the stack never catches them itself.
class EEasyStackError : public std::runtime_error {
 public:
  explicit EEasyStackError(const std::string& what) : std::runtime_error(what) {}
};
class EEasyStackOverflow : public EEasyStackError {
 public:
  explicit EEasyStackOverflow(const std::string& what) : EEasyStackError(what) {}
};
class EEasyStackUnderflow : public EEasyStackError {
 public:
  explicit EEasyStackUnderflow(const std::string& what) : EEasyStackError(what) {}
};

// ---------------------------------------------------------------------------
// Parameter lists.
//
// One entry describes one stacked value for the callee. The record is packed
// because host programs receive arrays of it: on x86-64 the pointer makes it
// 10 bytes (mode at 0, type at 1, pointer at 2), and a whole list 200 bytes.
#pragma pack(push, 1)
struct TUserStackEntry {
  char Mode = ' ';            // ' ' by value, 'V' by reference
  char ValueType = ' ';       // 'I' 32-bit integer or object id, 'R' double,
                              // 'S' string or text block, ' ' no value
  void* ValuePtr = nullptr;   // the value in the stack; for 'S' the first byte
                              // of its block; nullptr for ' '
};
#pragma pack(pop)

static_assert(sizeof(void*) == 8, "parameter records are laid out for 64-bit pointers");
static_assert(sizeof(TUserStackEntry) == 10, "TUserStackEntry is 10 bytes, packed");
static_assert(offsetof(TUserStackEntry, Mode) == 0);
static_assert(offsetof(TUserStackEntry, ValueType) == 1);
static_assert(offsetof(TUserStackEntry, ValuePtr) == 2);

constexpr int kUserStackFirst = -2;   // entry of the result
constexpr int kUserStackObject = -1;  // entry of the call's object id
constexpr int kUserStackLast = 17;    // entry of the 18th parameter
constexpr int kUserStackEntries = kUserStackLast - kUserStackFirst + 1;  // 20
constexpr int kMaxUserParams = kUserStackLast + 1;                       // 18

// A parameter list: entries -2 (result), -1 (object id), 0..17 (parameters in
// written order). Entries[0] is entry -2; hosts receive Data(), a pointer to
// entry -2. The caller owns the list; GetUserStack fills it.
struct TUserStack {
  TUserStackEntry Entries[kUserStackEntries];

  // Entry i, i from -2 to 17; any other i raises EAssertionFailed.
  TUserStackEntry& operator[](int i);
  const TUserStackEntry& operator[](int i) const;
  TUserStackEntry* Data() { return Entries; }
};
static_assert(sizeof(TUserStack) == 200, "a parameter list is 20 packed entries");

// Reading and writing a listed value in place (the entry's ValueType must
// match: 'I' for the integer forms, 'R' for doubles, 'S' for strings; a
// mismatch or an entry without a value raises EAssertionFailed). A string is
// read up to its first NUL (at most 255 characters) and written cut to 255
// characters with its NUL, within the 256-byte block of a pushed string.
int32_t UserStackInt32(const TUserStackEntry& e);
void SetUserStackInt32(TUserStackEntry& e, int32_t value);
double UserStackDouble(const TUserStackEntry& e);
void SetUserStackDouble(TUserStackEntry& e, double value);
std::string UserStackString(const TUserStackEntry& e);
void SetUserStackString(TUserStackEntry& e, const std::string& value);

// Number of parameters of a signature: (length - 1) div 2, 0 for the empty
// signature. The signature is the result type, then mode/type pairs.
int UserSignatureParamCount(const std::string& signature);
// True when the signature's parameters fit a parameter list (at most 18).
// Registries of callable functions refuse a signature for which this is false.
bool UserSignatureFits(const std::string& signature);

// ---------------------------------------------------------------------------
// The value stack.
class TStack {
 public:
  static constexpr int32_t kCapacity = 0x10000;  // bytes, fixed
  static constexpr int32_t kStringBlock = 256;   // bytes of a string block

  // Allocates the 65,536-byte block; the stack starts empty.
  TStack();
  ~TStack();
  TStack(const TStack&) = delete;
  TStack& operator=(const TStack&) = delete;

  int32_t Capacity() const { return capacity_; }
  uint8_t* Base() const { return base_; }
  // First free byte; Base() when the stack is empty. A caller remembers it
  // before pushing a call's values and gives it to Unwind afterwards.
  uint8_t* Top() const { return top_; }

  void PushInt16(int16_t value);
  void PushInt32(int32_t value);
  void PushDouble(double value);
  // A 256-byte block (characters, a NUL after them, a NUL in byte 255), then
  // its size 256. A longer text is cut to 255 characters.
  void PushString(const std::string& s);
  // The lines of a list as one text block (each line followed by CR LF,
  // a blank or nothing by its kind, then a NUL; padded to at least 256
  // bytes), then its size. Lines that no longer fit are left out; the push
  // fails with the overflow only when the block and its size do not fit.
  void PushText(const TTextZeile* list);

  void PopInt16(int16_t& value);
  void PopInt32(int32_t& value);
  void PopDouble(double& value);
  // Pops the size and the block of that size; value := the block's text up to
  // its first NUL, at most 255 characters. On failure nothing moves.
  void PopString(std::string& value);

  // Top := position, dropping everything pushed since. The position must lie
  // in the block below Top (EAssertionFailed "Assertion failure" otherwise).
  void Unwind(uint8_t* position);

  // Fills entries -2 .. n-1 of `list` with pointers to the stacked values as
  // the signature describes them; Top does not move. A signature of more than
  // 18 parameters is refused with EAssertionFailed before any entry is
  // written; values that the stack does not hold raise the underflow.
  void GetUserStack(const std::string& signature, TUserStack& list) const;

  // Raises the stack's exception: 1 overflow, 2 underflow, else the general
  // one.
  [[noreturn]] static void StackError(int code);

 private:
  int32_t Used() const { return static_cast<int32_t>(top_ - base_); }
  // Raises the overflow unless s more bytes fit below the capacity.
  void Room(int64_t s) const;
  // Raises the underflow unless s bytes are on the stack.
  void Held(int64_t s) const;
  void Push(const void* bytes, int32_t s);
  void Pop(void* bytes, int32_t s);

  int32_t capacity_;
  uint8_t* base_;
  uint8_t* top_;
};

// The engine's single value stack; nullptr before StartEasyExec.
extern TStack* EasyStack;

// Module start: creates EasyStack (once; later calls do nothing).
void StartEasyExec();
// Module end: frees EasyStack.
void StopEasyExec();

}  // namespace vdb
