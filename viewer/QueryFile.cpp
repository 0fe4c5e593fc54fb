/*
 * Reads and writes query files through a memory stream. StringList splits the text into lines, and
 * the "DBNAME=" line that holds the tables' directory is taken off on reading and put first on
 * writing.
 */
#include "viewer/QueryFile.h"

#include "components/FilePaths.h"
#include "components/Stream.h"
#include "components/StringList.h"

namespace vdb {

namespace {

constexpr const char* kDbName = "DBNAME=";

}  // namespace

QueryFile ReadQueryFile(const std::string& fileName) {
  MemoryStream contents;
  contents.LoadFromFile(fileName);
  StringList lines;
  lines.SetText(std::string(contents.Memory().begin(), contents.Memory().end()));
  QueryFile query;
  for (int i = 0; i < lines.Count(); ++i) query.sql.push_back(lines[i]);
  const std::string prefix = kDbName;
  // The prefix test is case-sensitive. A first line "DBNAME=" with nothing after it gives an empty
  // directory, not the file's own.
  if (!query.sql.empty() && query.sql.front().compare(0, prefix.size(), prefix) == 0) {
    query.directory = query.sql.front().substr(prefix.size());
    query.sql.erase(query.sql.begin());
  } else {
    query.directory = ExtractFilePath(fileName);
  }
  return query;
}

void WriteQueryFile(const std::string& fileName, const QueryFile& query) {
  std::string text = kDbName + query.directory + "\n";
  for (const std::string& line : query.sql) text += line + "\n";
  MemoryStream contents;
  contents.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  contents.SaveToFile(fileName);
}

}  // namespace vdb
