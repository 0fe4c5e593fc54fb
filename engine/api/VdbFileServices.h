// Small file services of the engine that programs and the outer layers use
// beside it: whether a file exists, the files of a directory, and replacing
// a file in one step. They raise nothing.
//
// Needs nothing but the standard library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

// True when fileName names an existing file that is not a directory; false
// for a name that cannot be examined.
bool Existiert(const std::string& fileName);
// The names of the regular files in a directory; false when it cannot be
// read (a missing directory gives false and no names).
bool ListFiles(const std::string& dir, std::vector<std::string>& names);
// Renames Src to Dst, replacing an existing Dst in one step: whoever opens
// Dst finds the old file or the new one, never a part of either. A name
// longer than 255 bytes or holding a zero byte is refused (ENAMETOOLONG),
// never cut. Result: 0, or the errno of the failure.
uint16_t ReplaceFile(const std::string& src, const std::string& dst);

}  // namespace vdb
