// Network parameters of a test process through the public header alone:
// the default parameters with the station's private directory and number,
// as every process that shares a table in a test sets them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/api/VdbEng.h"

namespace vdb::test {

inline void UseStation(const std::string& privateDir, int32_t station) {
  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  std::snprintf(net.PrivateDir, sizeof net.PrivateDir, "%s", privateDir.c_str());
  net.StationId = station;
  VdbSetNetParams(net);
}

}  // namespace vdb::test
