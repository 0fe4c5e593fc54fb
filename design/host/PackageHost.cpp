/*
 * Drives one package's lifetime through the dynamic loader. Load resolves all three entry points
 * before calling any, runs Initialize, then calls each flagged unit's Register inside a
 * RegistrationScope on the host registry. Any failure unwinds in reverse, so afterwards the
 * registry is empty and no library is open. Unload keeps the needed order: the registry first,
 * since its factories point into the library, then Finalize, then dlclose.
 */
#include "design/host/PackageHost.h"

#include <dlfcn.h>

#include <stdexcept>

#include "design/host/PackageInfo.h"

namespace vdb::design {

PackageHost::~PackageHost() { Unload(); }

void* PackageHost::Symbol(const char* name) const {
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("package entry point missing: ") + name);
  return symbol;
}

void PackageHost::Load(const std::string& path) {
  if (handle_ != nullptr) throw std::logic_error("a package is already loaded");
  // RTLD_LOCAL: the package's symbols serve only the package; the host finds
  // its entry points with dlsym.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    // dlerror may return null; the fallback message then names the path.
    throw std::runtime_error(error != nullptr ? error : "cannot load " + path);
  }
  bool initialized = false;
  try {
    auto initialize = reinterpret_cast<void (*)()>(Symbol("Initialize"));
    finalize_ = reinterpret_cast<void (*)()>(Symbol("Finalize"));
    auto getInfo = reinterpret_cast<const PackageInfoTable* (*)()>(Symbol("GetPackageInfoTable"));
    initialize();
    // Finalize is owed only once Initialize has returned, which this flag tells the handler.
    initialized = true;
    info_ = getInfo();
    RegistrationScope scope(registry_);
    for (int i = 0; i < info_->unitCount; ++i) {
      const PackageUnitInfo& unit = info_->units[i];
      if (unit.hasRegister == 0) continue;
      const std::string name = std::string(unit.name) + "_Register";
      auto reg = reinterpret_cast<void (*)()>(Symbol(name.c_str()));
      registerCalls_.push_back(name);
      reg();
    }
  } catch (...) {
    registry_.Clear();
    registerCalls_.clear();
    if (initialized) finalize_();
    dlclose(handle_);
    handle_ = nullptr;
    info_ = nullptr;
    throw;
  }
}

void PackageHost::Unload() {
  if (handle_ == nullptr) return;
  registry_.Clear();
  finalize_();
  dlclose(handle_);
  handle_ = nullptr;
  info_ = nullptr;
  finalize_ = nullptr;
  registerCalls_.clear();
}

std::vector<std::string> PackageHost::UnitNames() const {
  std::vector<std::string> names;
  if (info_ == nullptr) return names;
  for (int i = 0; i < info_->unitCount; ++i) names.emplace_back(info_->units[i].name);
  return names;
}

bool PackageHost::IsMapped(const std::string& path) {
  // RTLD_NOLOAD yields a handle only when the file is already mapped, and the reference it adds is
  // dropped again by dlclose.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace vdb::design
