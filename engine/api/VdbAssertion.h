// EAssertionFailed, the engine's failed-consistency exception: raised when
// an internal precondition that the engine's own callers never break does
// not hold (an unknown kind, level or data type, a malformed name, a
// mismatched save-stack pop). The message names the check; it is not an
// engine error number. It passes through the engine API unchanged (see
// engine/api/VdbEng.h), and the outer layers raise it for their own failed
// checks.
//
// Needs nothing but the standard library.
#pragma once

#include <stdexcept>
#include <string>

namespace vdb {

class EAssertionFailed : public std::logic_error {
 public:
  explicit EAssertionFailed(const std::string& what) : std::logic_error(what) {}
};

}  // namespace vdb
