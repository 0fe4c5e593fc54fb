// Network parameters of a test process through the public header alone:
// the default parameters with the station's private directory and number,
// as every process that shares a table in a test sets them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/api/VdbEng.h"

namespace vdb::test {

// exclusiveHere: no location is shared, so that a table opened for
// exclusive use (open mode 0x100) is this process's alone.
inline void UseStation(const std::string& privateDir, int32_t station, bool exclusiveHere = false) {
  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  if (exclusiveHere) net.SharedDirs[0] = '\0';
  std::snprintf(net.PrivateDir, sizeof net.PrivateDir, "%s", privateDir.c_str());
  net.StationId = station;
  VdbSetNetParams(net);
}

}  // namespace vdb::test
