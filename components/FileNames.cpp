#include "components/FileNames.h"

namespace vdb {

namespace {

size_t NameStart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string FileDirOf(const std::string& name) { return name.substr(0, NameStart(name)); }

std::string FileNameOf(const std::string& name) { return name.substr(NameStart(name)); }

std::string FileExtOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < NameStart(name)) return "";
  return name.substr(dot);
}

std::string WithDefaultFileExt(const std::string& name, const std::string& ext) {
  return FileExtOf(name).empty() ? name + ext : name;
}

}  // namespace vdb
