#include "engine/query/VdbResult.h"

#include <exception>
#include <new>

#include "engine/query/VdbSqlScanner.h"
#include "engine/storage/DeklaratErrors.h"

namespace vdb {

namespace {

// Engine message n with its argument, as the last-error record words it.
std::string EngineMessage(uint16_t n, const std::string& argument) {
  SetLastError(n, argument);
  return LastErrorMsg;
}

}  // namespace

Result ResultOfCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      return Result(ResultCode::OutOfMemory, EngineMessage(99, std::string()));
    } catch (const ESqlParser& e) {
      return Result(ResultCode::InvalidQuery,
                    EngineMessage(static_cast<uint16_t>(e.Code), e.Token));
    } catch (const EEvaluationFailed&) {
      return Result(ResultCode::InvalidQuery, std::string());
    } catch (const std::exception& e) {
      return Result(ResultCode::EngineError, e.what());
    } catch (...) {
      return Result(ResultCode::UnspecifiedError, "Unknown exception");
    }
  } catch (...) {
    // Building the text failed (no memory left for it): the code alone.
    return Result(ResultCode::OutOfMemory, std::string());
  }
}

}  // namespace vdb
