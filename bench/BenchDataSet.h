// A data set over one benchmark table, opened the way the table component
// opens it in short: the file through the default database with the given
// open mode, and one engine cursor on it. Shared by the components'
// benchmarks; holds only the table's path.
#ifndef VDB_BENCH_BENCHDATASET_H_
#define VDB_BENCH_BENCHDATASET_H_

#include <cstdint>
#include <string>
#include <utility>

#include "components/VdbDataSet.h"
#include "components/VdbDatabase.h"
#include "components/VdbErrors.h"
#include "engine/api/VdbEng.h"

namespace vdb::bench {

class BenchDataSet : public vdb::TVdbDataSet {
 public:
  // openMode: the engine's relation open flags (0x0F every right, 0x10F
  // with exclusive use).
  BenchDataSet(std::string path, uint16_t openMode)
      : path_(std::move(path)), openMode_(openMode) {}
  ~BenchDataSet() override { Close(); }

 protected:
  void CreateHandle() override {
    CheckDatabaseOpen();
    const int16_t rltn = Database()->CheckRelationOpen(path_, "", 0, openMode_);
    if (rltn <= 0) vdb::VdbDatabaseError("Opening table", rltn);
    const int8_t handle = vdb::VdbTableCreate(static_cast<int8_t>(rltn));
    if (handle <= 0) vdb::VdbDatabaseError("Opening table", handle);
    SetTableHandle(handle);
  }

 private:
  std::string path_;
  uint16_t openMode_;
};

}  // namespace vdb::bench

#endif  // VDB_BENCH_BENCHDATASET_H_
