// PackageHost: what the host does with a design-time package file. Load
// opens the shared library, runs its Initialize, reads its package
// information table and calls the Register procedure of every unit that has
// one, recording the registrations in the host's registry. Unload clears the
// registry (its factories point into the library), runs Finalize and closes
// the library. Loading may be repeated after an unload.
//
// Errors (a file that is not a package, a missing entry point) raise
// std::runtime_error with the loader's text; nothing stays loaded then.
#pragma once

#include <string>
#include <vector>

#include "design/host/DesignIntf.h"
#include "design/host/Registry.h"

struct PackageInfoTable;

namespace vdb::design {

class VDB_DESIGN_API PackageHost {
 public:
  explicit PackageHost(Registry& registry) : registry_(registry) {}
  ~PackageHost();  // unloads
  PackageHost(const PackageHost&) = delete;
  PackageHost& operator=(const PackageHost&) = delete;

  void Load(const std::string& path);
  void Unload();
  bool Loaded() const { return handle_ != nullptr; }
  // The units of the loaded package, in its table's order.
  std::vector<std::string> UnitNames() const;
  // The Register procedures called, as "<unit>_Register", in order.
  const std::vector<std::string>& RegisterCalls() const { return registerCalls_; }

  // Whether the dynamic loader still has the file at `path` mapped.
  static bool IsMapped(const std::string& path);

 private:
  void* Symbol(const char* name) const;

  Registry& registry_;
  void* handle_ = nullptr;
  const PackageInfoTable* info_ = nullptr;
  void (*finalize_)() = nullptr;
  std::vector<std::string> registerCalls_;
};

}  // namespace vdb::design
