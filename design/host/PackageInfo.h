// The package-information table: the units of a package in initialization
// order, as GetPackageInfoTable returns it. Host and package share this
// layout (plain C, so it does not depend on either side's C++ types).
//
// A package exports exactly these C entry points:
//   void Initialize(void)        runs the units' initializations in order
//   void Finalize(void)          runs their finalizations in reverse order
//   const PackageInfoTable* GetPackageInfoTable(void)
// and, for every unit whose entry has `hasRegister` set, the registration
// procedure `<unit name>_Register` (void, no arguments), which the host
// calls inside a RegistrationScope after Initialize.
#pragma once

extern "C" {

struct PackageUnitInfo {
  const char* name;
  void (*initialization)(void);  // may be null
  void (*finalization)(void);    // may be null
  int hasRegister;               // nonzero: exports <name>_Register
};

struct PackageInfoTable {
  int unitCount;
  const PackageUnitInfo* units;
};

}
