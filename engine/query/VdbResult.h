// The result of an operation of the cursor, exchange and SQL layers and of
// the engine API's units: a named code and, on failure, the text that says
// why. The codes have the values of the engine API's result codes (VdbEng.h
// checks that they agree), so that the API hands a code on unchanged and the
// text becomes its last-error text: the cause of a failure travels with it
// up to the caller instead of being dropped on the way.
//
// A Result is a value; it owns its text. It is [[nodiscard]]: a caller that
// really has no use for a result says so with a cast to void.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace vdb {

// The failures the cursor layer reports, by the engine API's numbers.
enum class ResultCode : int16_t {
  Ok = 0,
  CannotOpenTable = -1,
  OutOfMemory = -2,
  InvalidRecord = -5,          // no current record, or a record number out of range
  InvalidExpression = -7,
  UnknownColumn = -10,
  RecordDoesntExist = -11,     // a search or a move found no record
  InvalidAccess = -15,         // the table's open mode forbids the operation
  IncorrectType = -23,
  CouldNotWriteRecord = -25,
  RecordLocked = -31,
  RecordUnchanged = -38,
  SearchConditionInvalid = -44,
  InvalidQuery = -46,
  InvalidEquateJoin = -50,
  InvalidParameter = -53,
  EngineError = -100,          // the engine failed: an exception with its text
  InvalidTableHandle = -101,   // no table handle, or one whose table was replaced under it
  ReadError = -201,
  UnspecifiedError = -203,     // a failure that carries no known kind
};

// The engine API's number of a code.
constexpr int16_t CodeValue(ResultCode code) { return static_cast<int16_t>(code); }

class [[nodiscard]] Result {
 public:
  // Success.
  Result() = default;
  // A failure (or success for ResultCode::Ok) with the text that says why.
  Result(ResultCode code, std::string text) : code_(code), text_(std::move(text)) {}

  static Result Success() { return Result(); }

  bool Ok() const { return code_ == ResultCode::Ok; }
  ResultCode Code() const { return code_; }
  int16_t Value() const { return CodeValue(code_); }
  const std::string& Text() const { return text_; }

 private:
  ResultCode code_ = ResultCode::Ok;
  std::string text_;
};

// Raised where the evaluation of a condition over records fails part way;
// the evaluation's own error is the last error recorded already (a
// division by zero's 43), and its handlers leave it there.
class EEvaluationFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The result that the exception being handled stands for; call only inside
// a catch block. A failed memory request is OutOfMemory, an SQL parse error
// InvalidQuery with its engine message, a failed evaluation InvalidQuery
// without a text (the last error recorded names it), any other exception of
// the engine or the standard library EngineError with its text (a table's
// file handles running out, a failed consistency check, ...), anything else
// UnspecifiedError. Never raises.
Result ResultOfCurrentException() noexcept;

}  // namespace vdb
