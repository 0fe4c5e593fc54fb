// Query files of the viewer (".sql"): text lines whose first line may be
// "DBNAME=" followed by the directory of the query's tables; the remaining
// lines are the SQL text. The viewer always writes the "DBNAME=" line.
#pragma once

#include <string>
#include <vector>

namespace vdb {

struct QueryFile {
  std::string directory;
  std::vector<std::string> sql;
};

// Reads a query file. Without a "DBNAME=" line the directory is the file's
// own (with its trailing '/') and every line is SQL. Raises StreamError
// when the file cannot be read.
QueryFile ReadQueryFile(const std::string& fileName);
// Writes "DBNAME=" + directory, then the SQL lines, each ended by a line
// end. Raises StreamError when the file cannot be written.
void WriteQueryFile(const std::string& fileName, const QueryFile& query);

}  // namespace vdb
