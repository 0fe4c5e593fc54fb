// What the components raise, as one text a test compares: "engine <code>:
// <message>" for the engine's exception, the message of any other database
// error, "no error" when the action raises nothing.
#pragma once

#include <functional>
#include <string>

#include "components/VdbErrors.h"

namespace vdb::test {

inline std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVireoDBError& e) {
    return "engine " + std::to_string(e.ErrorCode()) + ": " + e.Message();
  } catch (const DatabaseError& e) {
    return e.Message();
  }
  return "no error";
}

}  // namespace vdb::test
