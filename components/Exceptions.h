// The exception types of the data-access layer. Every error the layer raises
// is one of these (or the engine's EAssertionFailed for a failed internal
// consistency check, and EDateTimeError for a date that has no date-time).
//
//   Exception       base of all of them; carries the message only.
//   DatabaseError   a refused data-set, field, parameter or connection
//                   operation (closed data set, unknown field, bad state...).
//                   The components derive their engine error from it.
//   ConvertError    a text or value that cannot be converted to the type asked
//                   for (a date that does not parse, "abc" as an integer).
//   ListError       an index outside a list or collection.
//   AbortError      the silent exception: an event handler raises it to stop
//                   an operation without an error message.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/api/VdbAssertion.h"

namespace vdb {

class Component;

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class DatabaseError : public Exception {
 public:
  explicit DatabaseError(const std::string& message) : Exception(message) {}
};

class ConvertError : public Exception {
 public:
  explicit ConvertError(const std::string& message) : Exception(message) {}
};

class ListError : public Exception {
 public:
  explicit ListError(const std::string& message) : Exception(message) {}
};

class AbortError : public Exception {
 public:
  AbortError() : Exception("Operation aborted") {}
};

// Raises DatabaseError with `message`; when `component` has a name, the
// message is prefixed with that name and ": ".
[[noreturn]] void RaiseDatabaseError(const std::string& message,
                                     const Component* component = nullptr);

// Raises EAssertionFailed with `message` when `condition` is false.
inline void Assert(bool condition, const std::string& message) {
  if (!condition) throw EAssertionFailed(message);
}

}  // namespace vdb
