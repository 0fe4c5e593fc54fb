// Building an index over a filled table against SQLite's CREATE INDEX on the
// same rows. Both sides first receive N rows (default 1,000,000; not timed):
// a record id, a 30-character name (nearly all distinct, in no order) and a
// quantity (97 distinct values, so most keys share their value). Then each
// round times, on each side, two index builds over the whole table:
//   text key:    VdbRltnCreateIndex on Name / CREATE INDEX ON t (name);
//   integer key: VdbRltnCreateIndex on Qty / CREATE INDEX ON t (qty);
// and deletes the indexes again (not timed). The VireoDB table is opened
// exclusively, the SQLite connection keeps its lock (locking_mode =
// EXCLUSIVE), has a page cache as large as one VireoDB index file's and does
// not sync (synchronous = OFF), as VireoDB does not sync. Both databases lie
// on disk in the scratch directory. The program prints the median time of
// each line and the VireoDB/SQLite ratio (below 1: VireoDB is faster).
// --records=N and --rounds=N change N and the rounds (default 3).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWareJournal.h"

namespace {

constexpr int kNameLength = 30;
constexpr int kLines = 2;
const char* const kLineNames[kLines] = {"text key", "integer key, 97 values"};
const char* const kColumn[kLines] = {"Name", "Qty"};
const char* const kSqlCreate[kLines] = {"CREATE INDEX t_name ON t (name)",
                                        "CREATE INDEX t_qty ON t (qty)"};
const char* const kSqlDrop[kLines] = {"DROP INDEX t_name", "DROP INDEX t_qty"};

int g_records = 1000000;
int g_rounds = 3;
std::string g_dir;
std::vector<double> g_seconds[2][kLines];  // [VireoDB, SQLite][line]

using vdb::bench::Seconds;
using vdb::bench::Spec;

std::string NameOf(int32_t i) { return vdb::bench::CustomerName(i, kNameLength); }
int32_t QtyOf(int32_t i) { return (i * 31) % 97; }

// ---------------------------------------------------------------------------
// VireoDB.

// Makes and fills the table once; its relation handle, or 0 after
// SkipWithError.
int16_t g_rltn = 0;

int16_t FilledTable(benchmark::State& state) {
  if (g_rltn > 0) return g_rltn;
  const std::string file = g_dir + "/build.dat";
  vdb::TFieldSpec specs[3] = {Spec("Id", vdb::kColAutoInc, 1, "Id"),
                              Spec("Name", vdb::kColString, kNameLength),
                              Spec("Qty", vdb::kColLongInt, 0)};
  if (vdb::VdbRltnCreate(file.c_str(), "", "", 0, 3, 3, vdb::bench::FromSpecArray, specs, 0) !=
      0) {
    state.SkipWithError(("cannot create the table: " + vdb::LastErrorMsg).c_str());
    return 0;
  }
  const int16_t rltn = vdb::VdbRltnOpen(file.c_str(), "", 0, 0x10F);
  const int8_t h = rltn > 0 ? vdb::VdbTableCreate(static_cast<int8_t>(rltn)) : int8_t{-1};
  if (h <= 0) {
    state.SkipWithError(("cannot open the table: " + vdb::LastErrorMsg).c_str());
    return 0;
  }
  std::vector<uint8_t> rec(static_cast<size_t>(vdb::VdbTableGetRecordSize(h)));
  const int32_t size = static_cast<int32_t>(rec.size());
  const vdb::FNr t = static_cast<vdb::FNr>(rltn);
  bool ok = vdb::StartTransAktion(t) == 0;
  for (int32_t i = 0; ok && i < g_records; ++i) {
    const std::string name = NameOf(i);
    const int32_t qty = QtyOf(i);
    ok = vdb::VdbTableAppend(h) == 0 && vdb::VdbTableGetRecord(h, rec.data(), size) == 0 &&
         vdb::VdbTableSetRecordField(h, rec.data(), 2, vdb::kKindText, name.c_str(), false) ==
             0 &&
         vdb::VdbTableSetRecordField(h, rec.data(), 3, vdb::kKindInteger, &qty, false) == 0 &&
         vdb::VdbTableSetRecord(h, rec.data(), size) == 0 && vdb::VdbTableAppendConfirm(h) == 0;
  }
  ok = vdb::EndTransAktion(t) == 0 && ok;
  vdb::VdbTableDelete(h);
  if (!ok) {
    state.SkipWithError(("cannot fill the table: " + vdb::LastErrorMsg).c_str());
    return 0;
  }
  g_rltn = rltn;
  return rltn;
}

void VireoBuild(benchmark::State& state) {
  for (auto _ : state) {
    const int16_t rltn = FilledTable(state);
    if (rltn <= 0) return;
    const int8_t r = static_cast<int8_t>(rltn);
    for (int l = 0; l < kLines; ++l) {
      auto t0 = std::chrono::steady_clock::now();
      const int16_t made = vdb::VdbRltnCreateIndex(r, "Build", kColumn[l], false, nullptr);
      auto t1 = std::chrono::steady_clock::now();
      if (made != 0 || vdb::VdbRltnDeleteIndex(r, "Build.ind") != 0) {
        state.SkipWithError(("cannot build the index: " + vdb::LastErrorMsg).c_str());
        return;
      }
      g_seconds[0][l].push_back(Seconds(t0, t1));
    }
  }
}

// ---------------------------------------------------------------------------
// SQLite.

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3* g_db = nullptr;

sqlite3* FilledDatabase(benchmark::State& state) {
  if (g_db != nullptr) return g_db;
  const std::string file = g_dir + "/build.sqlite";
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK && vdb::bench::SetUpSqlite(db, true) &&
            Exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)");
  sqlite3_stmt* ins = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr) ==
                 SQLITE_OK;
  ok = ok && Exec(db, "BEGIN");
  for (int32_t i = 0; ok && i < g_records; ++i) {
    const std::string name = NameOf(i);
    sqlite3_bind_int(ins, 1, i + 1);
    sqlite3_bind_text(ins, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, QtyOf(i));
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  }
  ok = ok && Exec(db, "COMMIT");
  sqlite3_finalize(ins);
  if (!ok) {
    sqlite3_close(db);
    state.SkipWithError("cannot fill the SQLite table");
    return nullptr;
  }
  g_db = db;
  return db;
}

void SqliteBuild(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = FilledDatabase(state);
    if (db == nullptr) return;
    for (int l = 0; l < kLines; ++l) {
      auto t0 = std::chrono::steady_clock::now();
      const bool made = Exec(db, kSqlCreate[l]);
      auto t1 = std::chrono::steady_clock::now();
      if (!made || !Exec(db, kSqlDrop[l])) {
        state.SkipWithError("SQLite cannot build the index");
        return;
      }
      g_seconds[1][l].push_back(Seconds(t0, t1));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  g_dir = vdb::bench::StartInScratchDir("indexbuild");
  if (g_dir.empty()) return 1;

  vdb::bench::RunSideBySide("VireoDB-index-build", VireoBuild, "SQLite-create-index",
                            SqliteBuild, g_records, g_rounds, args);

  std::printf("\n%d rows; median ms of one index build\n", g_records);
  std::printf("%-34s %12s %12s %10s\n", "", "VireoDB", "SQLite", "ratio");
  for (int l = 0; l < kLines; ++l) {
    vdb::bench::PrintRatioLine(34, kLineNames[l], g_seconds[0][l], g_seconds[1][l]);
  }
  if (g_db != nullptr) sqlite3_close(g_db);
  vdb::VdbRltnCloseAll();
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
