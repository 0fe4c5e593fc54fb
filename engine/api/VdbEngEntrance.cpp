#include "engine/api/VdbEngEntrance.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/api/VdbEngInternal.h"
#include "engine/query/VdbResult.h"

namespace vdb::entrance_detail {

namespace {

// Engine errors of the failed transfers.
constexpr int kReadMessage = 2;      // "Error while reading from file"
constexpr int kWriteMessage = 3;     // "Error while writing to file"
constexpr int kDeniedMessage = 142;  // "Permission denied to read file %s"
constexpr int kNoWriteMessage = 115;  // "No write access to file"

// What the last failed transfer was, as the engine's text: the failure,
// the file and the system's reason.
std::string FailureText() {
  const FailedTransfer& f = LastFailedTransfer();
  const bool denied = f.Kind == TransferKind::kOpen && (f.Errno == EACCES || f.Errno == EPERM);
  // A refused open names the access refused: the file may be readable.
  const std::string* message =
      MessageText(denied ? (f.WriteRefused ? kNoWriteMessage : kDeniedMessage)
                         : f.Kind == TransferKind::kWrite ? kWriteMessage : kReadMessage);
  std::string text = message != nullptr ? *message : std::string();
  if (const size_t at = text.find("%s"); at != std::string::npos)
    text.replace(at, 2, f.File);
  else
    text += " " + f.File;
  if (f.Errno != 0) text += " (" + std::string(std::strerror(f.Errno)) + ")";
  return text;
}

// Records the failure as the last error: the answer that stands for it.
int16_t Record(bool narrow) {
  const bool write = LastFailedTransfer().Kind == TransferKind::kWrite;
  const ResultCode code = narrow || write ? ResultCode::EngineError : ResultCode::ReadError;
  return ApiResult(Result(code, FailureText()));
}

}  // namespace

// Answers that also stand for "none" (no record, no key, no index, no
// search, a duplicate found, nothing changed): after a failed transfer they
// may be what the failure made of it, and they give nothing of the call
// back.
bool StandsForNone(int32_t answer) {
  switch (answer) {
    case VDB_INVALID_RECORD:
    case VDB_RECORD_DOESNT_EXIST:
    case VDB_INDEX_DOES_NOT_EXIST:
    case VDB_INVALID_CONTEXT:
    case VDB_KEY_VIOLATION:
    case VDB_INDEX_NOT_AVAILABLE:
    case VDB_RECORD_IS_NULL:
    case VDB_RECORD_UNCHANGED:
    case VDB_RELATION_TABLE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

int32_t FailedAnswer(int32_t answer, bool narrow, int16_t errorBefore) {
  if (answer < 0 && !StandsForNone(answer)) {
    // The call failed on its own; the transfer is its reason when it
    // recorded none.
    if (LastErrorCode == errorBefore) (void)Record(narrow);
    return answer;
  }
  return Record(narrow);
}

void RecordFailure() { (void)Record(false); }

}  // namespace vdb::entrance_detail
