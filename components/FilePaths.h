// Parts of file names as the components take them apart: directories end
// at the last '/', extensions start at the last '.' after it.
#pragma once

#include <string>

namespace vdb {

// The directory part with its trailing '/' ("" when there is none).
std::string ExtractFilePath(const std::string& name);
// The directory part without its trailing '/' ("" when there is none; "/"
// for a name directly under the root).
std::string ExtractFileDir(const std::string& name);
// The extension with its '.' ("" when the last component has none).
std::string ExtractFileExt(const std::string& name);

}  // namespace vdb

namespace vdb {

// A file name relative to baseDir: leading "./" steps are dropped and each
// leading "../" takes the last component off baseDir; the rest is appended
// to baseDir with one '/' between. An absolute name (this platform's form of
// a name with a drive part) stays as it is.
std::string ExpandRelativePath(const std::string& baseDir, const std::string& name);

}  // namespace vdb
