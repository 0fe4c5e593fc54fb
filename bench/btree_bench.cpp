// One B-tree against one B-tree: 1,000,000 keys inserted in random order,
// then each looked up once by value. The index side is one B-tree file with
// the index layer's geometry and comparison for a 4-byte integer column
// (8-byte keys: record number and value, 512-byte pages, a page cache of
// kTreePageCacheBytes); the SQLite side is the same shape, one WITHOUT ROWID
// table keyed by (value, record number) on disk with the same cache size,
// filled in one transaction with prepared statements, holding its lock
// (locking_mode = EXCLUSIVE, as the bare tree takes no lock) and not syncing
// (synchronous = OFF, as the tree does not sync). Both run in the same process
// on the same keys; the program prints both times and the index file / SQLite
// time ratios (below 1: the index file is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/BTrees.h"
#include "engine/storage/Coding.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbString.h"

namespace {

constexpr int kKeys = 1000000;

std::string g_dir;
std::vector<int32_t> g_values;  // a permutation of 1..kKeys
double g_seconds[2][2];         // [index, sqlite][insert, lookup]

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void EncodeKey(int32_t recNo, int32_t value, uint8_t* k) {
  vdb::EncodeInt32(k, recNo);
  vdb::EncodeInt32(k + 4, value);
}

void IndexFile(benchmark::State& state) {
  for (auto _ : state) {
    std::string path = g_dir + "/bench.ind";
    vdb::IndexDescriptor d;
    vdb::SetPart(d.Def(), 1, 1, 4, vdb::kColLongInt);
    vdb::TStrCompare cmp = vdb::StrCmpIDef;
    vdb::TTree* tree = nullptr;
    vdb::NewTree(tree, path, 512, 8, vdb::IndexLess, &cmp, d.Description.data(),
                 vdb::kIndexDescriptionSize, vdb::kModeReadWrite);
    if (tree == nullptr) {
      state.SkipWithError("cannot create the index file");
      return;
    }
    uint8_t k[8];
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kKeys; ++i) {
      EncodeKey(i + 1, g_values[i], k);
      if (vdb::InsertKey(tree, k) != vdb::kTreeDone) {
        state.SkipWithError("insertion failed");
        return;
      }
    }
    vdb::FlushTree(tree, d.Description.data(), vdb::kIndexDescriptionSize, 0);
    auto t1 = std::chrono::steady_clock::now();
    int64_t found = 0;
    for (int i = 0; i < kKeys; ++i) {
      int32_t v = g_values[(static_cast<int64_t>(i) * 7919) % kKeys];
      EncodeKey(0, v, k);
      if (vdb::FindKey(tree, k) == vdb::kTreeDone && vdb::DecodeInt32(k + 4) == v)
        ++found;
    }
    auto t2 = std::chrono::steady_clock::now();
    if (found != kKeys) state.SkipWithError("a key was not found");
    g_seconds[0][0] = Seconds(t0, t1);
    g_seconds[0][1] = Seconds(t1, t2);
    state.counters["pages"] = tree->Header.PageCount;
    vdb::CloseTree(tree, d.Description.data(), vdb::kIndexDescriptionSize, true);
    std::filesystem::remove(path);
  }
}

void SqliteTable(benchmark::State& state) {
  for (auto _ : state) {
    std::string path = g_dir + "/bench.sqlite";
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
      state.SkipWithError("cannot open SQLite");
      return;
    }
    const std::string setup =
        "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = OFF; PRAGMA cache_size = -" +
        std::to_string(vdb::kTreePageCacheBytes / 1024) +
        "; CREATE TABLE t(k INTEGER, r INTEGER, PRIMARY KEY(k, r)) WITHOUT ROWID;";
    if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_close(db);
      return;
    }
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(r, k) VALUES(?, ?)", -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "SELECT r FROM t WHERE k = ?", -1, &sel, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kKeys; ++i) {
      sqlite3_bind_int(ins, 1, i + 1);
      sqlite3_bind_int(ins, 2, g_values[i]);
      if (sqlite3_step(ins) != SQLITE_DONE) {
        state.SkipWithError("insertion failed");
        return;
      }
      sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    int64_t found = 0;
    for (int i = 0; i < kKeys; ++i) {
      int32_t v = g_values[(static_cast<int64_t>(i) * 7919) % kKeys];
      sqlite3_bind_int(sel, 1, v);
      if (sqlite3_step(sel) == SQLITE_ROW) ++found;
      sqlite3_reset(sel);
    }
    auto t2 = std::chrono::steady_clock::now();
    if (found != kKeys) state.SkipWithError("a key was not found");
    g_seconds[1][0] = Seconds(t0, t1);
    g_seconds[1][1] = Seconds(t1, t2);
    sqlite3_finalize(ins);
    sqlite3_finalize(sel);
    sqlite3_close(db);
    std::filesystem::remove(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vdb::StartLowFiles();
  char tmpl[] = "/tmp/vdb-btree-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  g_values.resize(kKeys);
  std::iota(g_values.begin(), g_values.end(), 1);
  std::shuffle(g_values.begin(), g_values.end(), std::mt19937(12345));

  benchmark::RegisterBenchmark("IndexFile/1M", IndexFile)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("SQLite/1M", SqliteTable)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-10s %14s %14s\n", "", "insert ms", "lookup ms");
  std::printf("%-10s %14.1f %14.1f\n", "index file", g_seconds[0][0] * 1000,
              g_seconds[0][1] * 1000);
  std::printf("%-10s %14.1f %14.1f\n", "SQLite", g_seconds[1][0] * 1000, g_seconds[1][1] * 1000);
  if (g_seconds[1][0] > 0 && g_seconds[1][1] > 0)
    std::printf("%-10s %14.2f %14.2f  (index file / SQLite time)\n", "ratio",
                g_seconds[0][0] / g_seconds[1][0], g_seconds[0][1] / g_seconds[1][1]);
  std::filesystem::remove_all(g_dir);
  return 0;
}
