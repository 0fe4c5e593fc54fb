// Searching and replacing through a data set against SQLite doing the same.
// The table: a 30-character name, one of ten cities, a number; no index on
// any of them in either system, so both scan; each round fills a new table
// in both before its clock starts. Both are on disk; the VireoDB table is
// opened shared (a lock per call) beside SQLite's normal locking (a lock per
// statement) with a page cache as large as one VireoDB index file's. Two
// phases per round:
//   locate:  --lookups=K (default 200) names of random records, each found
//            and made current (TVdbDataSet::Locate; SQLite: a prepared
//            SELECT rowid ... WHERE name = ? LIMIT 1, stepped once);
//   replace: the number of every record of one city raised by one
//            (TVdbDataSet::Replace; SQLite: UPDATE ... WHERE city = ?,
//            autocommit, synchronous = OFF, as VireoDB does not sync).
// The program prints the median time of each phase and the VireoDB/SQLite
// ratio (below 1: VireoDB is faster) and checks that both systems found and
// changed the same records. --records=N changes N (default 20,000),
// --rounds=N the rounds (default 3).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// The components before the engine's internal headers of BenchSupport.h,
// some of whose names they would otherwise meet.
#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "components/VdbDatabase.h"
#include "components/VdbErrors.h"
// clang-format off
#include "bench/BenchDataSet.h"
#include "bench/BenchSupport.h"
// clang-format on

namespace {

constexpr int kNameLength = 30;
constexpr int kCities = 10;
constexpr int kPhases = 2;
const char* const kPhaseNames[kPhases] = {"locate", "replace"};

int g_records = 20000;
int g_rounds = 3;
int g_lookups = 200;
std::string g_dir;
std::vector<double> g_seconds[2][kPhases];  // [VireoDB, SQLite][phase]
int64_t g_checks[2][kPhases];               // records found / changed

using vdb::bench::Median;
using vdb::bench::Seconds;

std::string NameOf(int32_t i) { return vdb::bench::CustomerName(i, kNameLength); }
std::string CityOf(int32_t i) { return "City" + std::to_string(i % kCities); }
// The records looked up: spread over the table, the same in both systems.
int32_t LookupRecord(int k) { return static_cast<int32_t>((k * 7919LL) % g_records); }

// Builds the round's table with every record in it; its path, or "" when the
// table cannot be made or filled.
std::string BuildVdbTable(int round) {
  const std::string path = g_dir + "/search" + std::to_string(round) + ".dat";
  vdb::TFieldSpec specs[] = {vdb::bench::Spec("Name", 1, kNameLength),
                             vdb::bench::Spec("City", 1, 20), vdb::bench::Spec("Number", 16, 0)};
  if (vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, vdb::bench::FromSpecArray, specs, 0) != 0)
    return "";
  const int16_t rltn = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  const int8_t h = rltn > 0 ? vdb::VdbTableCreate(static_cast<int8_t>(rltn)) : int8_t{-1};
  bool ok = h > 0;
  for (int32_t i = 0; ok && i < g_records; ++i) {
    ok = vdb::VdbTableAppend(h) == 0 && vdb::VdbTableSetStr(h, "Name", NameOf(i).c_str()) == 0 &&
         vdb::VdbTableSetStr(h, "City", CityOf(i).c_str()) == 0 &&
         vdb::VdbTableSetStr(h, "Number", std::to_string(i).c_str()) == 0 &&
         vdb::VdbTableAppendConfirm(h) == 0;
  }
  if (h > 0) vdb::VdbTableDelete(h);
  if (rltn > 0) vdb::VdbRltnClose(static_cast<int8_t>(rltn));
  return ok ? path : "";
}

void RunVireoDB(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = BuildVdbTable(round++);
    if (path.empty()) {
      state.SkipWithError(("cannot fill the table: " + vdb::LastErrorMsg).c_str());
      return;
    }
    vdb::bench::BenchDataSet table(path, 0x0F);
    table.Open();
    state.ResumeTiming();

    auto t0 = std::chrono::steady_clock::now();
    int64_t found = 0;
    for (int k = 0; k < g_lookups; ++k)
      found += table.Locate("Name", NameOf(LookupRecord(k)), 0) ? 1 : 0;
    auto t1 = std::chrono::steady_clock::now();
    const int64_t changed = table.Replace("$City = \"City3\"", "Number", "$Number+1");
    auto t2 = std::chrono::steady_clock::now();

    g_seconds[0][0].push_back(Seconds(t0, t1));
    g_seconds[0][1].push_back(Seconds(t1, t2));
    g_checks[0][0] = found;
    g_checks[0][1] = changed;
    state.PauseTiming();
    table.Close();
    vdb::VdbRltnCloseAll();
    state.ResumeTiming();
  }
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void RunSQLite(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = g_dir + "/search" + std::to_string(round++) + ".sqlite";
    sqlite3* db = nullptr;
    sqlite3_stmt *ins = nullptr, *find = nullptr, *upd = nullptr;
    bool ok =
        sqlite3_open(file.c_str(), &db) == SQLITE_OK && vdb::bench::SetUpSqlite(db, false) &&
        Exec(db, "CREATE TABLE t (name TEXT, city TEXT, number INTEGER)") &&
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE name = ? LIMIT 1", -1, &find, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "UPDATE t SET number = number + 1 WHERE city = ?", -1, &upd,
                           nullptr) == SQLITE_OK &&
        Exec(db, "BEGIN");
    for (int32_t i = 0; ok && i < g_records; ++i) {
      const std::string name = NameOf(i), city = CityOf(i);
      sqlite3_bind_text(ins, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, city.data(), static_cast<int>(city.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 3, i);
      ok = sqlite3_step(ins) == SQLITE_DONE;
      sqlite3_reset(ins);
    }
    ok = ok && Exec(db, "COMMIT");
    state.ResumeTiming();

    auto t0 = std::chrono::steady_clock::now();
    int64_t found = 0;
    for (int k = 0; ok && k < g_lookups; ++k) {
      const std::string name = NameOf(LookupRecord(k));
      sqlite3_bind_text(find, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      found += sqlite3_step(find) == SQLITE_ROW ? 1 : 0;
      sqlite3_reset(find);
    }
    auto t1 = std::chrono::steady_clock::now();
    sqlite3_bind_text(upd, 1, "City3", -1, SQLITE_STATIC);
    ok = ok && sqlite3_step(upd) == SQLITE_DONE;
    const int64_t changed = ok ? sqlite3_changes(db) : -1;
    auto t2 = std::chrono::steady_clock::now();

    g_seconds[1][0].push_back(Seconds(t0, t1));
    g_seconds[1][1].push_back(Seconds(t1, t2));
    g_checks[1][0] = found;
    g_checks[1][1] = changed;
    state.PauseTiming();
    sqlite3_finalize(ins);
    sqlite3_finalize(find);
    sqlite3_finalize(upd);
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  std::vector<char*> rest;
  for (char* a : args) {
    if (std::strncmp(a, "--lookups=", 10) == 0)
      g_lookups = std::max(1, std::atoi(a + 10));
    else
      rest.push_back(a);
  }
  g_dir = vdb::bench::StartInScratchDir("dataset-search");
  if (g_dir.empty()) return 1;
  vdb::DefaultDatabase()->SetDirectory(g_dir);
  // Connected before the first table is built: the engine's table calls
  // need the login that connecting makes.
  vdb::DefaultDatabase()->Open();
  vdb::bench::RunSideBySide("VireoDB", RunVireoDB, "SQLite", RunSQLite, g_records, g_rounds, rest);

  std::printf("\n%-8s %12s %12s %8s\n", "phase", "VireoDB ms", "SQLite ms", "ratio");
  bool same = true;
  for (int p = 0; p < kPhases; ++p) {
    const double ours = Median(g_seconds[0][p]) * 1000, theirs = Median(g_seconds[1][p]) * 1000;
    std::printf("%-8s %12.2f %12.2f %8.2f\n", kPhaseNames[p], ours, theirs,
                theirs > 0 ? ours / theirs : 0);
    same = same && g_checks[0][p] == g_checks[1][p];
  }
  std::printf("records found %lld / %lld, changed %lld / %lld: %s\n",
              static_cast<long long>(g_checks[0][0]), static_cast<long long>(g_checks[1][0]),
              static_cast<long long>(g_checks[0][1]), static_cast<long long>(g_checks[1][1]),
              same ? "same" : "DIFFERENT");
  std::filesystem::remove_all(g_dir);
  return same ? 0 : 1;
}
