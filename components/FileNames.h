// File-name pieces as the components use them for table and index files:
// the directory part (up to and including the last '/'), the name part and
// the extension (from the last '.' of the name part, '.' included; empty
// when the name part has no '.').
#pragma once

#include <string>

namespace vdb {

std::string FileDirOf(const std::string& name);
std::string FileNameOf(const std::string& name);
std::string FileExtOf(const std::string& name);
// `name` with `ext` (".dat", ".ind") appended when it has no extension.
std::string WithDefaultFileExt(const std::string& name, const std::string& ext);

}  // namespace vdb
