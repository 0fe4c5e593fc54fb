// The database exception of the components and the two routines that turn a
// failed engine API call into it.
//
// EVireoDBError carries, besides its message, the engine API result code of
// the failed call (ErrorCode, negative) and the engine's last error code at
// the moment it was built (EngineErrorCode, 0 when there was none).
//
// VdbDatabaseError(operation, code) reads and clears the engine's last error
// and raises EVireoDBError with one of three message forms:
//   no last error message:       "<operation>: <text of code>."
//   code -100 (an engine error): "<operation>: <last message>."
//   otherwise:                   "<operation>: <text of code>. <last message>."
// Checks of the components themselves raise the plain DatabaseError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "components/Exceptions.h"
#include "components/Format.h"

namespace vdb {

class EVireoDBError : public DatabaseError {
 public:
  EVireoDBError(int16_t errorCode, int16_t engineErrorCode, const std::string& message)
      : DatabaseError(message), errorCode_(errorCode), engineErrorCode_(engineErrorCode) {}
  EVireoDBError(int16_t errorCode, int16_t engineErrorCode, const std::string& format,
                std::initializer_list<FormatArg> args)
      : EVireoDBError(errorCode, engineErrorCode, vdb::Format(format, args)) {}

  int16_t ErrorCode() const { return errorCode_; }
  int16_t EngineErrorCode() const { return engineErrorCode_; }

 private:
  int16_t errorCode_;
  int16_t engineErrorCode_;
};

[[noreturn]] void VdbDatabaseError(const std::string& operation, int errorCode);
// VdbDatabaseError with the operation text Format(format, args).
[[noreturn]] void VdbDatabaseErrorFmt(const std::string& format,
                                      std::initializer_list<FormatArg> args, int errorCode);

}  // namespace vdb
