// What the batch-move wizard shows of a source file before a transfer: the
// first lines of a text file, and the column names an import will find in a
// separated-text or dBase file. Everything is read through the engine API, by
// the readers the import itself uses.
#pragma once

#include <string>
#include <vector>

namespace vdb {

// The first `maxLines` lines of a text file (ended by LF or CR LF; the last
// one may lack its end), and whether anything follows them. A file that
// cannot be opened or is no regular file has no lines; a read that fails
// ends the lines read so far.
std::vector<std::string> ReadHeadLines(const std::string& path, int maxLines, bool& more);

// The items of the first line of a separated-text file. Raises EVireoDBError
// when the file cannot be read.
std::vector<std::string> ReadFirstLineItems(const std::string& path, char separator, char quote);

// The field names of a dBase file. Raises EVireoDBError when the file cannot
// be read or is no dBase file.
std::vector<std::string> ReadDBaseColumnNames(const std::string& path);

}  // namespace vdb
