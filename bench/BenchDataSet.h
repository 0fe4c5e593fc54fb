// A data set over one benchmark table, opened the way the table component
// opens it in short: the file through the default database with the given
// open mode, and one engine cursor on it; and the table sizes the components'
// benchmarks run at, each size's runs registered with the benchmark library.
// Shared by the components' benchmarks; the data set holds only the table's
// path.
#ifndef VDB_BENCH_BENCHDATASET_H_
#define VDB_BENCH_BENCHDATASET_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "components/VdbDataSet.h"
#include "components/VdbDatabase.h"
#include "components/VdbErrors.h"
#include "engine/api/VdbEng.h"

namespace vdb::bench {

class BenchDataSet : public vdb::TVdbDataSet {
 public:
  // openMode: the engine's relation open flags (0x0F every right, 0x10F
  // with exclusive use).
  BenchDataSet(std::string path, uint16_t openMode) : path_(std::move(path)), openMode_(openMode) {}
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

// The table sizes to run at: `records` alone when the program was given
// --records=N (records > 0), else 10,000 and 100,000.
inline std::vector<int> TableSizes(int records) {
  if (records > 0) return {records};
  return {10000, 100000};
}

// Registers run(state, records, out) as "<name>/<records>", timed on the
// wall clock over `rounds` iterations. `out` receives what the run measures;
// it outlives RunRegistered.
template <typename Out>
void RegisterSized(const char* name, void (*run)(benchmark::State&, int, Out*), int records,
                   int rounds, Out* out) {
  std::string label = name;
  label += "/";
  label += std::to_string(records);
  benchmark::RegisterBenchmark(label.c_str(), run, records, out)
      ->Iterations(rounds)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace vdb::bench

#endif  // VDB_BENCH_BENCHDATASET_H_
