// The engine's error state: the failed-consistency check, the last
// engine error (number, message, position) and the message table with the
// host program's callback for its own codes.
//
// All state here is process-global and used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/api/VdbAssertion.h"
#include "engine/api/VdbText.h"  // kShortStringMax

namespace vdb {

// ---------------------------------------------------------------------------
// Failed-consistency checks (EAssertionFailed: engine/api/VdbAssertion.h).

// Raises EAssertionFailed with `what` when `cond` is false.
inline void Check(bool cond, const char* what) {
  if (!cond) throw EAssertionFailed(what);
}

// ---------------------------------------------------------------------------
// Engine error state and messages.
//
// An engine error is a number N from 1 to 154 with message N in the message
// table; numbers of 1000 and above belong to the host program, whose texts
// come from the GetUserErrMsg callback. LastErrorCode holds -N.

constexpr int kEngineMessageCount = 154;

// Error 81, "Range overflow": a value the column it is meant for cannot hold
// (a number outside its type's range), refused wherever a value enters a
// column, with the column's name as the message's argument.
constexpr uint16_t kErrRangeOverflow = 81;
// Error 46: a text that is no number where only a number is taken.
constexpr uint16_t kErrInvalidNumber = 46;
// Errors 137 and 140: a text that is no date (or time stamp), no time.
constexpr uint16_t kErrInvalidDate = 137;
constexpr uint16_t kErrInvalidTime = 140;

extern int16_t LastErrorCode;      // 0 = none; -N after error N
extern std::string LastErrorMsg;   // text of the last error, <= 255 bytes
extern std::string Missed;         // argument of messages raised by DoError
extern uint16_t ErrorPos;          // source position / refusing index number

// Callback that supplies the text of a host code. Called with the negated
// code, a 256-byte buffer and 255; the zero-terminated text in the buffer is
// taken as the message, the result is not read.
using TGetUserErrMsg = int16_t (*)(int16_t code, char* buffer, int16_t bufSize);
extern TGetUserErrMsg GetUserErrMsg;

// Writes "Error %d (GetUserErrMsg callback not available)." into the buffer
// (at most bufSize characters plus the terminating zero); returns 0.
int16_t DefaultUserErrMsg(int16_t code, char* buffer, int16_t bufSize);

// Text of message n, or nullptr when n has no text (0, 100, 155 and above).
const std::string* MessageText(int n);

// Records engine error n with s as the argument of its message.
void SetLastError(uint16_t n, const std::string& s);
// Records engine error n with the current Missed as the argument; keeps the
// previous message where n has no text. `s` is not read.
void DoError(uint16_t n, const std::string& s = std::string());
// Calls SetLastError(n, s) when cond is non-zero.
void TestError(int16_t cond, uint16_t n, const std::string& s);
void Error_99();  // "Not enough memory"
void Error_2();   // "Error while reading from file"
void Error_3();   // "Error while writing to file"

// The last error (code, message, argument, position) for a scope: at its
// end it is again what it was at its start, whatever the scope recorded
// (work done for another call, or host code that cannot pass a refusal on).
class KeptLastError {
 public:
  KeptLastError() : code_(LastErrorCode), msg_(LastErrorMsg), missed_(Missed), pos_(ErrorPos) {}
  ~KeptLastError() {
    LastErrorCode = code_;
    LastErrorMsg = std::move(msg_);
    Missed = std::move(missed_);
    ErrorPos = pos_;
  }
  KeptLastError(const KeptLastError&) = delete;
  KeptLastError& operator=(const KeptLastError&) = delete;

 private:
  int16_t code_;
  std::string msg_;
  std::string missed_;
  uint16_t pos_;
};

// Fills the message table; run once by the module start.
void InitMessages();

// Cuts s to a short string's capacity, kShortStringMax bytes.
inline void CutShortString(std::string& s) {
  if (s.size() > static_cast<size_t>(kShortStringMax)) s = s.substr(0, kShortStringMax);
}

}  // namespace vdb
