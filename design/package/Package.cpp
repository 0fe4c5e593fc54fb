// The package's entry points: the unit table in initialization order, and
// the C functions the host finds by name. Only these symbols leave the
// library (it is built with hidden visibility; see CMakeLists.txt).
#include "design/host/PackageInfo.h"
#include "design/package/VdbReg.h"
#include "engine/api/VdbEng.h"

#define VDB_PACKAGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void EngineInitialization() { vdb::StartEngine(); }
void EngineFinalization() { vdb::StopEngine(); }

// The engine modules start first (StartEngine runs them in their order);
// the components and the designer units have no start of their own. The
// last entry is the package unit itself.
const PackageUnitInfo kUnits[] = {
    {"VdbEngine", &EngineInitialization, &EngineFinalization, 0},
    {"VdbComponents", nullptr, nullptr, 0},
    {"AboutVireoDBDlg", nullptr, nullptr, 0},
    {"DatabaseNameDlg", nullptr, nullptr, 0},
    {"TableDesigner", nullptr, nullptr, 1},
    {"VdbReg", nullptr, nullptr, 1},
    {"VireoDBDesign", nullptr, nullptr, 0},
};
constexpr int kUnitCount = static_cast<int>(sizeof(kUnits) / sizeof(kUnits[0]));
const PackageInfoTable kPackageInfo = {kUnitCount, kUnits};

}  // namespace

VDB_PACKAGE_EXPORT void Initialize(void) {
  for (const PackageUnitInfo& unit : kUnits)
    if (unit.initialization != nullptr) unit.initialization();
}

VDB_PACKAGE_EXPORT void Finalize(void) {
  for (int i = kUnitCount - 1; i >= 0; --i)
    if (kUnits[i].finalization != nullptr) kUnits[i].finalization();
}

VDB_PACKAGE_EXPORT const PackageInfoTable* GetPackageInfoTable(void) { return &kPackageInfo; }

VDB_PACKAGE_EXPORT void VdbReg_Register(void) { vdb::RegisterVdbComponents(); }

// The table designer's unit has a Register that registers nothing.
VDB_PACKAGE_EXPORT void TableDesigner_Register(void) {}
