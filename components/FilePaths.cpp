/*
 * Takes file names apart at the last '/' and the last '.' after it, and resolves relative names
 * against a base directory.
 */
#include "components/FilePaths.h"

namespace vdb {

std::string ExtractFilePath(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string ExtractFileDir(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return std::string();
  // "/a" gives "/" rather than an empty directory.
  return slash == 0 ? std::string("/") : name.substr(0, slash);
}

std::string ExtractFileExt(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // A dot inside a directory name is not an extension: "d.1/file" gives "".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return name.substr(dot);
}

}  // namespace vdb

namespace vdb {

std::string ExpandRelativePath(const std::string& baseDir, const std::string& name) {
  // An absolute name is this platform's form of a name with a drive part.
  if (!name.empty() && name[0] == '/') return name;
  std::string base = baseDir;
  std::string rest = name;
  // Each leading "../" climbs one level and each "./" is dropped. Example: base "/data/x" and name
  // "../t.dat" give rest "/t.dat" and base "/data", so the result is "/data/t.dat".
  while (rest.size() >= 2 && rest[0] == '.') {
    if (rest.size() >= 3 && rest[1] == '.') {
      rest.erase(0, 2);
      if (!base.empty() && base.back() == '/') base.pop_back();
      base = ExtractFileDir(base);
    } else {
      rest.erase(0, 1);
    }
  }
  // A name with no separator of its own, or one left empty, gets exactly one '/' before it is
  // joined.
  if (rest.empty() || rest[0] != '/') rest.insert(rest.begin(), '/');
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + rest;
}

}  // namespace vdb
