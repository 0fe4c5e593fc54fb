/*
 * Splits off and completes file names on top of the FilePaths helpers.
 */
#include "components/FileNames.h"

#include "components/FilePaths.h"

namespace vdb {

std::string FileNameOf(const std::string& name) { return name.substr(ExtractFilePath(name).size()); }

std::string WithDefaultFileExt(const std::string& name, const std::string& ext) {
  // "orders" with ".ind" gives "orders.ind"; "orders.x" stays as it is.
  return ExtractFileExt(name).empty() ? name + ext : name;
}

}  // namespace vdb
