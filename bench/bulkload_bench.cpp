// Loading many records through the engine API against SQLite loading the
// same rows. A table of six columns (a record id, a 30-character name, a
// 20-character city, an amount, a quantity and a date) with two indexes
// beside the record id's (on the name and on the city) receives N rows
// (default 100,000):
//   load in a transaction: VireoDB starts the table's transaction, appends
//           every row (VdbTableAppend, the fields set with
//           VdbTableSetRecordField, VdbTableAppendConfirm) and commits;
//           SQLite runs a prepared INSERT per row inside BEGIN ... COMMIT
//           into a table with the same two indexes;
//   appends with one index: the same rows appended one call each into a
//           table whose only index is the record id's (each append in the
//           files when its call returns), beside SQLite's autocommit INSERT
//           into a table keyed by an INTEGER PRIMARY KEY.
// The VireoDB table is opened exclusively and the SQLite connection keeps
// its lock (locking_mode = EXCLUSIVE); SQLite's page cache is as large as one
// VireoDB index file's, and it does not sync (synchronous = OFF), as VireoDB
// does not sync. With --shared the VireoDB table is opened shared (a lock per
// call outside the transaction) beside SQLite's normal locking.
// The program prints the median time of each line and the VireoDB/SQLite
// ratio (below 1: VireoDB is faster), and checks that both sides hold the
// same record count. --records=N and --rounds=N change N and the rounds
// (default 3).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWareJournal.h"

namespace {

constexpr int kNameLength = 30;
constexpr int kCityLength = 20;
constexpr int kLines = 2;
const char* const kLineNames[kLines] = {"load in a transaction, 2 indexes",
                                        "appends with one index"};

int g_records = 100000;
int g_rounds = 3;
bool g_shared = false;
std::string g_dir;
std::vector<double> g_seconds[2][kLines];  // [VireoDB, SQLite][line]
int64_t g_count[2][kLines];

using vdb::bench::Seconds;
using vdb::bench::Spec;

std::string NameOf(int32_t i) { return vdb::bench::CustomerName(i, kNameLength); }
std::string CityOf(int32_t i) {
  return "City " + std::to_string((static_cast<uint32_t>(i) * 2654435761u) % 5000);
}
double DayOf(int32_t i) { return 40000.0 + i % 3000; }  // a date as TDateTime

// ---------------------------------------------------------------------------
// VireoDB.

// Makes the table (with the name and city indexes when indexed) and opens a
// handle on it; the handle, or 0 after SkipWithError.
int8_t MakeTable(benchmark::State& state, const std::string& file, bool indexed, int16_t& rltn) {
  vdb::VdbRltnCloseAll();
  std::filesystem::remove_all(g_dir + "/v");
  std::filesystem::create_directories(g_dir + "/v");
  vdb::TFieldSpec specs[6] = {Spec("Id", vdb::kColAutoInc, 1, "Id"),
                              Spec("Name", vdb::kColString, kNameLength),
                              Spec("City", vdb::kColString, kCityLength),
                              Spec("Amount", vdb::kColFloat, 2),
                              Spec("Qty", vdb::kColLongInt, 0),
                              Spec("Day", vdb::kColDate, 0)};
  if (vdb::VdbRltnCreate(file.c_str(), "", "", 0, 3, 6, vdb::bench::FromSpecArray, specs, 0) !=
      0) {
    state.SkipWithError(("cannot create the table: " + vdb::LastErrorMsg).c_str());
    return 0;
  }
  rltn = vdb::VdbRltnOpen(file.c_str(), "", 0, g_shared ? 0x0F : 0x10F);
  if (rltn > 0 && indexed &&
      (vdb::VdbRltnCreateIndex(static_cast<int8_t>(rltn), "ByName", "Name", false, nullptr) != 0 ||
       vdb::VdbRltnCreateIndex(static_cast<int8_t>(rltn), "ByCity", "City", false, nullptr) != 0)) {
    state.SkipWithError(("cannot make the indexes: " + vdb::LastErrorMsg).c_str());
    return 0;
  }
  const int8_t h = rltn > 0 ? vdb::VdbTableCreate(static_cast<int8_t>(rltn)) : int8_t{-1};
  if (h <= 0) {
    state.SkipWithError(("cannot open the table: " + vdb::LastErrorMsg).c_str());
    return 0;
  }
  return h;
}

bool AppendRow(int8_t h, std::vector<uint8_t>& rec, int32_t i) {
  const std::string name = NameOf(i), city = CityOf(i);
  const double amount = vdb::bench::CustomerAmount(i), day = DayOf(i);
  const int32_t qty = i % 97;
  const int32_t size = static_cast<int32_t>(rec.size());
  return vdb::VdbTableAppend(h) == 0 && vdb::VdbTableGetRecord(h, rec.data(), size) == 0 &&
         vdb::VdbTableSetRecordField(h, rec.data(), 2, vdb::kKindText, name.c_str(), false) == 0 &&
         vdb::VdbTableSetRecordField(h, rec.data(), 3, vdb::kKindText, city.c_str(), false) == 0 &&
         vdb::VdbTableSetRecordField(h, rec.data(), 4, vdb::kKindDouble, &amount, false) == 0 &&
         vdb::VdbTableSetRecordField(h, rec.data(), 5, vdb::kKindInteger, &qty, false) == 0 &&
         vdb::VdbTableSetRecordField(h, rec.data(), 6, vdb::kKindDouble, &day, false) == 0 &&
         vdb::VdbTableSetRecord(h, rec.data(), size) == 0 && vdb::VdbTableAppendConfirm(h) == 0;
}

void VireoLine(benchmark::State& state, int line) {
  for (auto _ : state) {
    const std::string file = g_dir + "/v/load.dat";
    int16_t rltn = 0;
    const int8_t h = MakeTable(state, file, line == 0, rltn);
    if (h <= 0) return;
    std::vector<uint8_t> rec(static_cast<size_t>(vdb::VdbTableGetRecordSize(h)));
    const vdb::FNr t = static_cast<vdb::FNr>(rltn);
    bool ok = true;
    auto t0 = std::chrono::steady_clock::now();
    if (line == 0) ok = vdb::StartTransAktion(t) == 0;
    for (int32_t i = 0; ok && i < g_records; ++i) ok = AppendRow(h, rec, i);
    if (line == 0) ok = vdb::EndTransAktion(t) == 0 && ok;
    auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
      state.SkipWithError(("an append failed: " + vdb::LastErrorMsg).c_str());
      return;
    }
    g_count[0][line] = vdb::VdbTableRecordCount(h);
    vdb::VdbRltnCloseAll();
    g_seconds[0][line].push_back(Seconds(t0, t1));
  }
}

void VireoLoad(benchmark::State& state) { VireoLine(state, 0); }
void VireoAppend(benchmark::State& state) { VireoLine(state, 1); }

// ---------------------------------------------------------------------------
// SQLite.

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteLine(benchmark::State& state, int line) {
  for (auto _ : state) {
    const std::string file = g_dir + "/load.sqlite";
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-journal");
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              vdb::bench::SetUpSqlite(db, !g_shared) &&
              Exec(db,
                   "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, city TEXT, amount REAL, "
                   "qty INTEGER, day REAL)") &&
              (line != 0 || (Exec(db, "CREATE INDEX t_name ON t (name)") &&
                             Exec(db, "CREATE INDEX t_city ON t (city)")));
    sqlite3_stmt* ins = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", -1, &ins,
                                  nullptr) == SQLITE_OK;
    auto t0 = std::chrono::steady_clock::now();
    if (line == 0) ok = ok && Exec(db, "BEGIN");
    for (int32_t i = 0; ok && i < g_records; ++i) {
      const std::string name = NameOf(i), city = CityOf(i);
      sqlite3_bind_int(ins, 1, i + 1);
      sqlite3_bind_text(ins, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 3, city.data(), static_cast<int>(city.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 4, vdb::bench::CustomerAmount(i));
      sqlite3_bind_int(ins, 5, i % 97);
      sqlite3_bind_double(ins, 6, DayOf(i));
      ok = sqlite3_step(ins) == SQLITE_DONE;
      sqlite3_reset(ins);
    }
    if (line == 0) ok = ok && Exec(db, "COMMIT");
    auto t1 = std::chrono::steady_clock::now();
    sqlite3_finalize(ins);
    sqlite3_stmt* q = nullptr;
    if (ok && sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
      g_count[1][line] = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    sqlite3_close(db);
    if (!ok) {
      state.SkipWithError("an SQLite insert failed");
      return;
    }
    g_seconds[1][line].push_back(Seconds(t0, t1));
  }
}

void SqliteLoad(benchmark::State& state) { SqliteLine(state, 0); }
void SqliteAppend(benchmark::State& state) { SqliteLine(state, 1); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  args.erase(std::remove_if(args.begin(), args.end(),
                            [](char* a) {
                              if (std::strcmp(a, "--shared") != 0) return false;
                              g_shared = true;
                              return true;
                            }),
             args.end());
  g_dir = vdb::bench::StartInScratchDir("bulkload");
  if (g_dir.empty()) return 1;
  if (g_shared) vdb::bench::StartShared(g_dir);

  vdb::bench::RunAll({{"VireoDB-load", VireoLoad},
                      {"SQLite-load", SqliteLoad},
                      {"VireoDB-append", VireoAppend},
                      {"SQLite-append", SqliteAppend}},
                     g_records, g_rounds, args);

  std::printf("\n%d rows of 6 columns; median ms\n", g_records);
  std::printf("locking: %s\n", g_shared ? "VireoDB table shared, SQLite locking per statement"
                                         : "VireoDB table exclusive, SQLite "
                                           "locking_mode = EXCLUSIVE");
  std::printf("%-34s %12s %12s %10s\n", "", "VireoDB", "SQLite", "ratio");
  for (int l = 0; l < kLines; ++l) {
    vdb::bench::PrintRatioLine(34, kLineNames[l], g_seconds[0][l], g_seconds[1][l]);
    if (g_count[0][l] != g_count[1][l])
      std::printf("  the tables differ: %lld / %lld records\n",
                  static_cast<long long>(g_count[0][l]), static_cast<long long>(g_count[1][l]));
  }
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
