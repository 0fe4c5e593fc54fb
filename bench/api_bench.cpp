// Walking a table through the engine API against SQLite stepping the same
// query. The table (id, a 30-character name, an amount) is made once with N
// records (default 100,000) in both systems; the timed work is: open the
// table, then visit every record in record-number order reading its three
// fields, then close.
//   VireoDB: VdbRltnOpen, VdbTableCreate, VdbTableFirst and VdbTableMoveBy(1)
//            until -11, three VdbTableGetRecordField calls per record
//            (integer, text, double);
//   SQLite:  sqlite3_open_v2, "SELECT id, name, amount FROM people" stepped
//            to the end, three sqlite3_column_* calls per row.
// The VireoDB table is opened exclusively, the SQLite connection keeps its
// lock (locking_mode = EXCLUSIVE); both files are on disk; SQLite's page
// cache is as large as one VireoDB index file's, and it does not sync.
// A second pair marks the records that a condition selects (about half):
//   VireoDB: VdbTableMark(h, "$Amount > 500", mark) over the table;
//   SQLite:  "SELECT rowid FROM people WHERE amount > 500", the row ids kept.
// The program prints the times and the VireoDB/SQLite time ratios (below 1:
// VireoDB is faster); the sums of the ids and amounts and the counts of
// marked records must agree. --records=N changes N.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineStart.h"
#include "bench/BenchSupport.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbRelation.h"

namespace {

constexpr int kNameLength = 30;

int g_records = 100000;
std::string g_dir;
// [VireoDB, SQLite] walk, then [VireoDB, SQLite] mark: one time per
// repetition.
std::vector<double> g_seconds[4];
double g_sum[2];      // ids + amounts seen by each walk
int64_t g_rows[4];    // records visited / marked

using vdb::bench::Seconds;

std::string NameOf(int32_t i) { return vdb::bench::CustomerName(i, kNameLength); }

std::string TablePath() { return g_dir + "/people.dat"; }
std::string SqlitePath() { return g_dir + "/people.sqlite"; }

// ---------------------------------------------------------------------------
// Making the data.

using vdb::bench::Spec;

// Created through the API; the records go in through the storage engine's
// writer (one append per record, as a program would without the API's
// editing routines).
bool MakeVireoTable() {
  vdb::TFieldSpec specs[3] = {Spec("Id", vdb::kColLongInt, 0),
                              Spec("Name", vdb::kColString, kNameLength),
                              Spec("Amount", vdb::kColFloat, 2)};
  if (vdb::VdbRltnCreate(TablePath().c_str(), "", "", 0, 3, 3, vdb::bench::FromSpecArray, specs, 0) != 0)
    return false;
  const int16_t r = vdb::VdbRltnOpen(TablePath().c_str(), "", 0, 0x10F);
  if (r <= 0) return false;
  const vdb::FNr t = static_cast<vdb::FNr>(r);
  vdb::TVdbRelation& rel = *vdb::DF[t];
  uint8_t v[vdb::kValueBufferSize];
  for (int32_t i = 0; i < g_records; ++i) {
    vdb::NewDat(t);
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    const uint32_t id = static_cast<uint32_t>(i + 1);
    std::memset(v, 0, sizeof v);
    for (int b = 0; b < 4; ++b) v[b] = static_cast<uint8_t>(id >> (8 * b));
    vdb::CopyTempRec(1, rel.RecordBuffer, v, false, rel.Columns, rel.Level);
    const std::string name = NameOf(i);
    std::memset(v, 0, sizeof v);
    v[0] = static_cast<uint8_t>(name.size());
    std::memcpy(v + 1, name.data(), name.size());
    vdb::CopyTempRec(2, rel.RecordBuffer, v, false, rel.Columns, rel.Level);
    std::memset(v, 0, sizeof v);
    const double amount = vdb::bench::CustomerAmount(i);
    std::memcpy(v, &amount, sizeof amount);
    vdb::CopyTempRec(3, rel.RecordBuffer, v, false, rel.Columns, rel.Level);
    if (vdb::AppendRec(t, true, -1) != 0) return false;
  }
  return vdb::VdbRltnCloseAll() == 0;
}

bool MakeSqliteTable() {
  sqlite3* db = nullptr;
  if (sqlite3_open(SqlitePath().c_str(), &db) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(db,
                         "CREATE TABLE people (id INTEGER, name TEXT, amount REAL);"
                         "BEGIN;",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* ins = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO people VALUES (?, ?, ?)", -1, &ins, nullptr) ==
                 SQLITE_OK;
  for (int32_t i = 0; ok && i < g_records; ++i) {
    const std::string name = NameOf(i);
    sqlite3_bind_int(ins, 1, i + 1);
    sqlite3_bind_text(ins, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 3, vdb::bench::CustomerAmount(i));
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// ---------------------------------------------------------------------------
// The walks.

// Opens the table with a cursor on it; the cursor's handle, below 1 when
// either fails.
int8_t OpenVireoCursor() {
  const int16_t r = vdb::VdbRltnOpen(TablePath().c_str(), "", 0, 0x10F);
  return r > 0 ? vdb::VdbTableCreate(static_cast<int8_t>(r)) : int8_t{-1};
}

// Opens the SQLite file read-only, keeping its lock as the table opened
// exclusively does, and prepares sql; false, with nothing left
// open, when either fails.
bool OpenSqliteQuery(const char* sql, sqlite3*& db, sqlite3_stmt*& q) {
  db = nullptr;
  q = nullptr;
  if (sqlite3_open_v2(SqlitePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      vdb::bench::SetUpSqlite(db, true) && sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK)
    return true;
  sqlite3_close(db);
  db = nullptr;
  return false;
}

void VireoWalk(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const int8_t h = OpenVireoCursor();
    if (h <= 0) {
      state.SkipWithError(("cannot open the table: " + vdb::LastErrorMsg).c_str());
      return;
    }
    double sum = 0;
    int64_t rows = 0;
    char name[kNameLength + 1];
    for (int32_t rc = vdb::VdbTableFirst(h); rc >= 0; rc = vdb::VdbTableMoveBy(h, 1)) {
      int32_t id = 0, has = 0;
      double amount = 0;
      vdb::VdbTableGetRecordField(h, nullptr, 1, vdb::kKindInteger, &id, sizeof id, has);
      vdb::VdbTableGetRecordField(h, nullptr, 2, vdb::kKindText, name, sizeof name, has);
      vdb::VdbTableGetRecordField(h, nullptr, 3, vdb::kKindDouble, &amount, sizeof amount, has);
      benchmark::DoNotOptimize(name);
      sum += id + amount;
      ++rows;
    }
    vdb::VdbRltnCloseAll();
    auto t1 = std::chrono::steady_clock::now();
    g_seconds[0].push_back(Seconds(t0, t1));
    g_sum[0] = sum;
    g_rows[0] = rows;
    state.counters["rows"] = static_cast<double>(rows);
  }
}

void SqliteWalk(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_stmt* q = nullptr;
    if (!OpenSqliteQuery("SELECT id, name, amount FROM people", db, q)) {
      state.SkipWithError("cannot open the SQLite table");
      return;
    }
    double sum = 0;
    int64_t rows = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
      const int32_t id = sqlite3_column_int(q, 0);
      const unsigned char* name = sqlite3_column_text(q, 1);
      const double amount = sqlite3_column_double(q, 2);
      benchmark::DoNotOptimize(name);
      sum += id + amount;
      ++rows;
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    auto t1 = std::chrono::steady_clock::now();
    g_seconds[1].push_back(Seconds(t0, t1));
    g_sum[1] = sum;
    g_rows[1] = rows;
    state.counters["rows"] = static_cast<double>(rows);
  }
}


// Opens the table and marks the records whose amount is above 500.
void VireoMark(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const int8_t h = OpenVireoCursor();
    if (h <= 0) {
      state.SkipWithError(("cannot open the table: " + vdb::LastErrorMsg).c_str());
      return;
    }
    const int32_t marked = vdb::VdbTableMark(h, "$Amount > 500", 1, nullptr);
    vdb::VdbRltnCloseAll();
    auto t1 = std::chrono::steady_clock::now();
    g_seconds[2].push_back(Seconds(t0, t1));
    g_rows[2] = marked;
    state.counters["rows"] = static_cast<double>(marked);
  }
}

// The same selection in SQLite, the row ids kept as the marks are.
void SqliteWhere(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_stmt* q = nullptr;
    if (!OpenSqliteQuery("SELECT rowid FROM people WHERE amount > 500", db, q)) {
      state.SkipWithError("cannot open the SQLite table");
      return;
    }
    std::vector<int64_t> ids;
    while (sqlite3_step(q) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(q, 0));
    sqlite3_finalize(q);
    sqlite3_close(db);
    auto t1 = std::chrono::steady_clock::now();
    g_seconds[3].push_back(Seconds(t0, t1));
    g_rows[3] = static_cast<int64_t>(ids.size());
    state.counters["rows"] = static_cast<double>(ids.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, nullptr);
  int argCount = static_cast<int>(args.size());

  g_dir = vdb::bench::StartInScratchDir("api");
  if (g_dir.empty()) return 1;
  if (!MakeVireoTable() || !MakeSqliteTable()) {
    std::fprintf(stderr, "cannot make the tables: %s\n", vdb::LastErrorMsg.c_str());
    vdb::StopEngine();
    std::filesystem::remove_all(g_dir);
    return 1;
  }

  const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
      {"VireoDB-API-walk/", VireoWalk},
      {"SQLite-step/", SqliteWalk},
      {"VireoDB-API-mark/", VireoMark},
      {"SQLite-where/", SqliteWhere}};
  for (const auto& [prefix, run] : runs) {
    std::string name = prefix;
    name += std::to_string(g_records);
    benchmark::RegisterBenchmark(name.c_str(), run)
        ->Iterations(1)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argCount, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Medians of the repetitions.
  std::printf("\n%d records; open, then walk reading three fields or mark by a condition, "
              "close; median times in ms\n",
              g_records);
  std::printf("%-10s %12s %12s %10s\n", "", "VireoDB", "SQLite", "ratio");
  const char* const labels[] = {"walk", "mark"};
  for (int i = 0; i < 2; ++i) {
    vdb::bench::PrintRatioLine(10, labels[i], g_seconds[2 * i], g_seconds[2 * i + 1]);
  }
  if (g_rows[0] != g_rows[1] || g_sum[0] != g_sum[1])
    std::printf("the walks differ: %lld / %lld rows, sums %.2f / %.2f\n",
                static_cast<long long>(g_rows[0]), static_cast<long long>(g_rows[1]), g_sum[0],
                g_sum[1]);
  if (g_rows[2] != g_rows[3])
    std::printf("the marks differ: %lld / %lld records\n", static_cast<long long>(g_rows[2]),
                static_cast<long long>(g_rows[3]));
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
