// The engine API's look into a batch move's source file before the move
// runs: the items of a separated-text file's first line and the field names
// of a dBase file, read by the exchange layer's own readers so that a
// preview splits and names exactly as the import will.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/query/VdbDBaseTable.h"
#include "engine/query/VdbTextParser.h"
#include "engine/storage/DeklaratErrors.h"

namespace vdb {

namespace {

constexpr uint16_t kErrFileNotFound = 37;  // "File not found or access denied"

// The names, each followed by a zero byte, and a final zero byte into the
// caller's buffer: their number, or -53 (buffer untouched) when they do not
// fit into bufLen bytes.
int32_t CopyNames(const std::vector<std::string>& names, char* buffer, int32_t bufLen) {
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  list += '\0';
  if (buffer == nullptr || bufLen < 0 || list.size() > static_cast<size_t>(bufLen))
    return VDB_INVALID_PARAMETER;
  std::copy(list.begin(), list.end(), buffer);
  return static_cast<int32_t>(std::min<size_t>(names.size(), INT32_MAX));
}

int32_t SourceUnreadable(const std::string& fileName) {
  SetLastError(kErrFileNotFound, fileName.substr(0, kShortStringMax));
  return VDB_IMPORT_FAILED;
}

}  // namespace

namespace calls {

int32_t VdbTextFileGetFirstLine(const char* fileName, char separator, char quote, char* buffer,
                                int32_t bufLen) {
  SetLastError(0, "");
  if (fileName == nullptr) return VDB_INVALID_PARAMETER;
  TTextFileParser parser(0);
  parser.FileName = fileName;
  parser.Separator = separator;
  parser.QuoteChar = quote;
  std::vector<std::string> items;
  try {
    parser.Open();
    const int32_t read = parser.ReadOneLine(items);
    parser.Close();
    if (read < 0) return SourceUnreadable(parser.FileName);
  } catch (const std::exception&) {
    return SourceUnreadable(parser.FileName);
  }
  return CopyNames(items, buffer, bufLen);
}

int32_t VdbDBaseGetColumnNames(const char* fileName, char* buffer, int32_t bufLen) {
  SetLastError(0, "");
  if (fileName == nullptr) return VDB_INVALID_PARAMETER;
  TDBaseTable dbf;
  dbf.SetTableName(fileName);
  std::vector<std::string> names;
  try {
    dbf.Open();
    for (int32_t i = 0; i < dbf.GetColumnCount(); ++i) {
      const std::string column = dbf.GetColumnName(i);
      names.push_back(column.substr(0, column.find('\0')));
    }
    dbf.Close();
  } catch (const std::exception&) {
    return SourceUnreadable(dbf.TableName);
  }
  return CopyNames(names, buffer, bufLen);
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int32_t VdbTextFileGetFirstLine(const char* fileName, char separator, char quote, char* buffer,
                                int32_t bufLen) {
  return Entered(calls::VdbTextFileGetFirstLine, fileName, separator, quote, buffer, bufLen);
}
int32_t VdbDBaseGetColumnNames(const char* fileName, char* buffer, int32_t bufLen) {
  return Entered(calls::VdbDBaseGetColumnNames, fileName, buffer, bufLen);
}

}  // namespace vdb
