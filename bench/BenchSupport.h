// Plumbing shared by the benchmark programs: the flags each program takes
// besides the benchmark library's, the scratch directory its tables live in,
// column definitions for the tables it builds and column values for their
// record buffers.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/EngineStart.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbRelation.h"

namespace vdb::bench {

// Takes --records=N and --rounds=N (each at least 1) out of the arguments and
// returns the rest, program name first, for the benchmark library. A null
// pointer means the program has no such flag; the value it points to keeps its
// default when the flag is absent.
inline std::vector<char*> TakeFlags(int argc, char** argv, int* records, int* rounds) {
  std::vector<char*> rest;
  for (int a = 0; a < argc; ++a) {
    if (records != nullptr && std::strncmp(argv[a], "--records=", 10) == 0) {
      *records = std::max(1, std::atoi(argv[a] + 10));
      continue;
    }
    if (rounds != nullptr && std::strncmp(argv[a], "--rounds=", 9) == 0) {
      *rounds = std::max(1, std::atoi(argv[a] + 9));
      continue;
    }
    rest.push_back(argv[a]);
  }
  return rest;
}

// Starts the engine with a new scratch directory /tmp/vdb-<name>-bench-XXXXXX
// as its private directory and without a language driver; returns the
// directory (no trailing '/'), or "" when it cannot be made. The caller removes
// the directory when it is done.
inline std::string StartInScratchDir(const std::string& name) {
  vdb::StartEngine();
  std::string tmpl = "/tmp/vdb-" + name + "-bench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return "";
  vdb::LokalPfad = tmpl + "/";
  vdb::TheLanguageDriver = "*";
  return tmpl;
}

// Sets SQLite's connection db up like the VireoDB table it stands beside:
// no sync to the disk (synchronous = OFF), as VireoDB does not sync, a page
// cache as large as one index file's (kTreePageCacheBytes) and, with
// keepLock (beside a table opened exclusively), the file lock kept from the
// first statement on (locking_mode = EXCLUSIVE); without it SQLite locks per
// statement, as a shared table locks per call. Returns false when SQLite
// refuses.
inline bool SetUpSqlite(sqlite3* db, bool keepLock) {
  std::string sql = "PRAGMA synchronous = OFF; PRAGMA cache_size = -" +
                    std::to_string(vdb::kTreePageCacheBytes / 1024) + ";";
  if (keepLock) sql += "PRAGMA locking_mode = EXCLUSIVE;";
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Hands the lock layer the engine's default network settings with dir (the
// scratch directory) as the private directory: every table opened afterwards
// is shared and locked per call, as a user's tables are.
inline void StartShared(const std::string& dir) {
  vdb::TVdbNetParams params{};
  vdb::VdbGetDefaultNetParams(params);
  std::snprintf(params.PrivateDir, sizeof params.PrivateDir, "%s/", dir.c_str());
  vdb::VdbSetNetParams(params);
}

// The median of the times (0 for none).
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Prints one line of a side-by-side table: the median times of ours and
// theirs (seconds, shown in ms) and their ratio, ours / theirs; the name is
// left-aligned in nameWidth columns, under a heading printed as
// "%-<nameWidth>s %12s %12s %10s".
inline void PrintRatioLine(int nameWidth, const char* name, const std::vector<double>& ours,
                           const std::vector<double>& theirs) {
  const double o = Median(ours), t = Median(theirs);
  std::printf("%-*s %12.1f %12.1f %10.2f\n", nameWidth, name, o * 1000, t * 1000,
              t > 0 ? o / t : 0);
}

// Seconds from a to b on the steady clock.
inline double Seconds(std::chrono::steady_clock::time_point a,
                      std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A column definition with the given name, type code, stored size and width.
// A column description for VdbRltnCreate: name, type code, size and the
// type's specification text (the record-id column's index, for example).
inline vdb::TFieldSpec Spec(const char* name, uint16_t type, uint16_t size,
                            const char* specification = "") {
  vdb::TFieldSpec s{};
  std::strncpy(s.Name, name, 40);
  std::strncpy(s.Specification, specification, 255);
  s.DataType = type;
  s.Size = size;
  return s;
}

// A column-description callback over an array of TFieldSpec (data points to
// its first element).
inline void FromSpecArray(uint16_t fieldNo, vdb::TFieldSpec& spec, void* data) {
  spec = static_cast<vdb::TFieldSpec*>(data)[fieldNo - 1];
}

// The customer name and amount of record i that the benchmarks write into
// both systems; the name is padded with '.' or cut to length bytes.
inline std::string CustomerName(int32_t i, size_t length) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Customer %010d Main St.", (i * 7919 + 17) % 1000000007);
  std::string s(buf);
  s.resize(length, '.');
  return s;
}
inline double CustomerAmount(int32_t i) { return static_cast<double>(i % 1000) + 0.25; }

inline vdb::TColumnDefinition Col(const std::string& name, uint8_t type, uint16_t size,
                                  uint16_t width) {
  vdb::TColumnDefinition c;
  c.Name = name;
  c.DataType = type;
  c.Size = size;
  c.Width = width;
  return c;
}

// Puts a text, or the n bytes of a value in the column's typed form, into
// column col of table t's record buffer.
inline void PutString(vdb::FNr t, uint16_t col, const std::string& s) {
  vdb::TVdbRelation& rel = *vdb::DF[t];
  uint8_t v[vdb::kValueBufferSize] = {};
  v[0] = static_cast<uint8_t>(s.size());
  std::memcpy(v + 1, s.data(), s.size());
  vdb::CopyTempRec(col, rel.RecordBuffer, v, false, rel.Columns, rel.Level);
}
inline void PutRaw(vdb::FNr t, uint16_t col, const void* p, size_t n) {
  vdb::TVdbRelation& rel = *vdb::DF[t];
  uint8_t v[vdb::kValueBufferSize] = {};
  std::memcpy(v, p, n);
  vdb::CopyTempRec(col, rel.RecordBuffer, v, false, rel.Columns, rel.Level);
}

// Runs work() once for each iteration of state, appending its wall time
// to seconds; check := what the last run gave back (what a side read, for
// comparing with the other side's).
template <class Work>
void TimeEach(benchmark::State& state, std::vector<double>& seconds, double& check, Work work) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    check = work();
    seconds.push_back(Seconds(t0, std::chrono::steady_clock::now()));
  }
}

// Runs every registered benchmark with the remaining arguments and shuts the
// library down; the programs print their own ratio tables afterwards.
inline void RunRegistered(std::vector<char*>& args) {
  int argCount = static_cast<int>(args.size());
  benchmark::Initialize(&argCount, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

// Registers, for each work w below works that chosen(w) takes, the run of
// both sides ("VireoDB-<names[w]>" and "SQLite-<names[w]>", or ours alone
// with oursOnly), each one iteration repeated `rounds` times on the wall
// clock: run(state, w, side), side 0 ours and 1 SQLite.
inline void RegisterWorks(const char* const* names, int works, bool (*chosen)(int), bool oursOnly,
                          int rounds, void (*run)(benchmark::State&, int, int)) {
  for (int w = 0; w < works; ++w) {
    if (chosen != nullptr && !chosen(w)) continue;
    for (int side = 0; side < (oursOnly ? 1 : 2); ++side) {
      const std::string name = std::string(side == 0 ? "VireoDB-" : "SQLite-") + names[w];
      benchmark::RegisterBenchmark(name.c_str(), run, w, side)
          ->Iterations(1)
          ->Repetitions(rounds)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

// A named run of one side: registered as "<name>/<records>".
struct NamedRun {
  const char* Name;
  void (*Run)(benchmark::State&);
};

// Registers each run as "<name>/<records>", timed on the wall clock over
// `rounds` iterations, runs them with the remaining arguments and shuts the
// library down. The programs print their own ratio table afterwards.
inline void RunAll(const std::vector<NamedRun>& runs, int records, int rounds,
                   std::vector<char*>& args) {
  for (const NamedRun& r : runs) {
    // Appended rather than concatenated: GCC 12 warns falsely (-Wrestrict)
    // on a literal + std::string at -O2.
    std::string label = r.Name;
    label += "/";
    label += std::to_string(records);
    benchmark::RegisterBenchmark(label.c_str(), r.Run)
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  RunRegistered(args);
}

// Our run and the reference tool's run side by side (RunAll of the two).
inline void RunSideBySide(const std::string& ours, void (*oursRun)(benchmark::State&),
                          const std::string& theirs, void (*theirsRun)(benchmark::State&),
                          int records, int rounds, std::vector<char*>& args) {
  RunAll({{ours.c_str(), oursRun}, {theirs.c_str(), theirsRun}}, records, rounds, args);
}

}  // namespace vdb::bench
