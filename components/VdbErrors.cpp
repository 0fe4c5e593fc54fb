/*
 * Builds EVireoDBError from a failed engine call: the result code's text comes from the engine's
 * message lookup, and whether a last error text exists, together with the code, picks which of the
 * three message forms is raised.
 */
#include "components/VdbErrors.h"

#include "engine/api/VdbEng.h"

namespace vdb {

namespace {

// Texts of the engine API are at most 255 characters; the buffers hold the
// terminating zero as well.
constexpr uint16_t kTextLen = 255;

std::string CodeText(int code) {
  char text[kTextLen + 1] = {};
  VdbGetErrorMsg(code, text, kTextLen);
  return text;
}

}  // namespace

void VdbDatabaseError(const std::string& operation, int errorCode) {
  char last[kTextLen + 1] = {};
  const int16_t lastCode = VdbGetLastError(last, kTextLen);
  const std::string lastMessage = last;
  // The code is narrowed to 16 bits for the exception, while the text lookup still gets the full
  // int.
  const auto code = static_cast<int16_t>(errorCode);
  if (lastMessage.empty())
    throw EVireoDBError(code, lastCode, "%s: %s.", {operation, CodeText(errorCode)});
  if (errorCode == -100) throw EVireoDBError(code, lastCode, "%s: %s.", {operation, lastMessage});
  throw EVireoDBError(code, lastCode, "%s: %s. %s.", {operation, CodeText(errorCode), lastMessage});
}

void VdbDatabaseErrorFmt(const std::string& format, std::initializer_list<FormatArg> args,
                         int errorCode) {
  VdbDatabaseError(vdb::Format(format, args), errorCode);
}

}  // namespace vdb
