// A fresh working folder for tests that see the engine through its public
// header only: the folder is emptied, gets a private folder "priv" that only
// its owner may enter (the engine refuses any other for its temporary
// tables), and the engine's network parameters are pointed at it.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/api/VdbEng.h"

namespace vdb::test {

inline std::filesystem::path FreshPublicWorkDir(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir / "priv");
  fs::permissions(dir / "priv", fs::perms::owner_all, fs::perm_options::replace);
  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  std::strncpy(net.PrivateDir, (dir / "priv").string().c_str(), sizeof net.PrivateDir - 1);
  VdbSetNetParams(net);
  return dir;
}

}  // namespace vdb::test
