// File names as the table component completes them, on top of FilePaths
// (directory part up to the last '/', extension from the last '.' after
// it).
#pragma once

#include <string>

namespace vdb {

// The name part: what follows the directory part.
std::string FileNameOf(const std::string& name);
// `name` with `ext` (".dat", ".ind") appended when it has no extension.
std::string WithDefaultFileExt(const std::string& name, const std::string& ext);

}  // namespace vdb
