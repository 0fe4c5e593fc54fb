// Searching and replacing through a data set against SQLite doing the same.
// The table: a 30-character name, one of ten cities, a number. Both systems
// are on disk with the same rows; the VireoDB table is opened shared (a lock
// per call) beside SQLite's normal locking (a lock per statement) with a page
// cache as large as one VireoDB index file's. Each round fills a new table in
// both before its clock starts and times four phases, first with no index in
// either system (both scan), then with an index on Name and one on City in
// both (made between the phases, untimed):
//   locate:  --lookups=K (default 200) names of random records, each found
//            and made current (TVdbDataSet::Locate; SQLite: a prepared
//            SELECT rowid ... WHERE name = ? LIMIT 1, stepped once);
//   replace: the number of every record of one city raised by one
//            (TVdbDataSet::Replace; SQLite: UPDATE ... WHERE city = ?,
//            autocommit, synchronous = OFF, as VireoDB does not sync).
// Each phase starts on a table just opened: a new data set in VireoDB, a
// new connection in SQLite. The program prints, per table size, the median time
// of each phase and the VireoDB/SQLite time ratio (below 1: VireoDB is faster),
// and checks that both systems found and changed the same records and that
// every name looked up was found. It runs at 10,000 and 100,000 records;
// --records=N runs at N alone, --rounds=N sets the rounds (default 3).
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
constexpr int kPhases = 4;
const char* const kPhaseNames[kPhases] = {"locate", "replace", "locate (indexed)",
                                          "replace (indexed)"};

int g_rounds = 3;
int g_lookups = 200;
std::string g_dir;

// What one table size measured: [VireoDB, SQLite][phase].
struct Measures {
  std::vector<double> seconds[2][kPhases];
  int64_t checks[2][kPhases] = {};  // records found / changed
};

using vdb::bench::Median;
using vdb::bench::Seconds;

std::string NameOf(int32_t i) { return vdb::bench::CustomerName(i, kNameLength); }
std::string CityOf(int32_t i) { return "City" + std::to_string(i % kCities); }
// The records looked up: spread over the table, the same in both systems.
int32_t LookupRecord(int k, int records) { return static_cast<int32_t>((k * 7919LL) % records); }

// Builds a table of `records` records in a directory `name` of its own
// (index files are named per directory); its path, or "" when the table
// cannot be made or filled.
std::string BuildVdbTable(const std::string& name, int records) {
  std::filesystem::create_directories(g_dir + "/" + name);
  const std::string path = g_dir + "/" + name + "/search.dat";
  vdb::TFieldSpec specs[] = {vdb::bench::Spec("Name", 1, kNameLength),
                             vdb::bench::Spec("City", 1, 20), vdb::bench::Spec("Number", 16, 0)};
  if (vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, vdb::bench::FromSpecArray, specs, 0) != 0)
    return "";
  const int16_t rltn = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  const int8_t h = rltn > 0 ? vdb::VdbTableCreate(static_cast<int8_t>(rltn)) : int8_t{-1};
  bool ok = h > 0;
  for (int32_t i = 0; ok && i < records; ++i) {
    ok = vdb::VdbTableAppend(h) == 0 && vdb::VdbTableSetStr(h, "Name", NameOf(i).c_str()) == 0 &&
         vdb::VdbTableSetStr(h, "City", CityOf(i).c_str()) == 0 &&
         vdb::VdbTableSetStr(h, "Number", std::to_string(i).c_str()) == 0 &&
         vdb::VdbTableAppendConfirm(h) == 0;
  }
  if (h > 0) vdb::VdbTableDelete(h);
  if (rltn > 0) vdb::VdbRltnClose(static_cast<int8_t>(rltn));
  return ok ? path : "";
}

// Gives the table at path an index on Name and one on City.
bool IndexVdbTable(const std::string& path) {
  const int16_t rltn = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  if (rltn <= 0) return false;
  const auto r = static_cast<int8_t>(rltn);
  const bool ok = vdb::VdbRltnCreateIndex(r, "BYNAME", "Name", false, nullptr) == 0 &&
                  vdb::VdbRltnCreateIndex(r, "BYCITY", "City", false, nullptr) == 0;
  vdb::VdbRltnClose(r);
  return ok;
}

// Times the locate and replace phases first and first + 1 on the data set
// over path.
void VdbPhases(const std::string& path, int records, int first, Measures& m) {
  vdb::bench::BenchDataSet table(path, 0x0F);
  table.Open();
  auto t0 = std::chrono::steady_clock::now();
  int64_t found = 0;
  for (int k = 0; k < g_lookups; ++k)
    found += table.Locate("Name", NameOf(LookupRecord(k, records)), 0) ? 1 : 0;
  auto t1 = std::chrono::steady_clock::now();
  const int64_t changed = table.Replace("$City = \"City3\"", "Number", "$Number+1");
  auto t2 = std::chrono::steady_clock::now();
  m.seconds[0][first].push_back(Seconds(t0, t1));
  m.seconds[0][first + 1].push_back(Seconds(t1, t2));
  m.checks[0][first] = found;
  m.checks[0][first + 1] = changed;
  table.Close();
  vdb::VdbRltnCloseAll();
}

void RunVireoDB(benchmark::State& state, int records, Measures* m) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path =
        BuildVdbTable("search" + std::to_string(records) + "-" + std::to_string(round++), records);
    if (path.empty()) {
      state.SkipWithError(("cannot fill the table: " + vdb::LastErrorMsg).c_str());
      return;
    }
    state.ResumeTiming();
    VdbPhases(path, records, 0, *m);
    state.PauseTiming();
    const bool indexed = IndexVdbTable(path);
    state.ResumeTiming();
    if (!indexed) {
      state.SkipWithError(("cannot index the table: " + vdb::LastErrorMsg).c_str());
      return;
    }
    VdbPhases(path, records, 2, *m);
  }
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opens the SQLite file as every phase does, with a cache of its own:
// null when SQLite refuses.
sqlite3* OpenSqlite(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK && vdb::bench::SetUpSqlite(db, false)) return db;
  sqlite3_close(db);
  return nullptr;
}

// Times SQLite's locate and replace phases first and first + 1 on a new
// connection to file, as the data set of each VireoDB phase is opened anew.
bool SqlitePhases(const std::string& file, int records, int first, Measures& m) {
  sqlite3* db = OpenSqlite(file);
  sqlite3_stmt *find = nullptr, *upd = nullptr;
  bool ok = db != nullptr &&
            sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE name = ? LIMIT 1", -1, &find,
                               nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "UPDATE t SET number = number + 1 WHERE city = ?", -1, &upd,
                               nullptr) == SQLITE_OK;
  auto t0 = std::chrono::steady_clock::now();
  int64_t found = 0;
  for (int k = 0; ok && k < g_lookups; ++k) {
    const std::string name = NameOf(LookupRecord(k, records));
    sqlite3_bind_text(find, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    found += sqlite3_step(find) == SQLITE_ROW ? 1 : 0;
    sqlite3_reset(find);
  }
  auto t1 = std::chrono::steady_clock::now();
  if (ok) sqlite3_bind_text(upd, 1, "City3", -1, SQLITE_STATIC);
  ok = ok && sqlite3_step(upd) == SQLITE_DONE;
  const int64_t changed = ok ? sqlite3_changes(db) : -1;
  auto t2 = std::chrono::steady_clock::now();
  m.seconds[1][first].push_back(Seconds(t0, t1));
  m.seconds[1][first + 1].push_back(Seconds(t1, t2));
  m.checks[1][first] = found;
  m.checks[1][first + 1] = changed;
  sqlite3_finalize(find);
  sqlite3_finalize(upd);
  sqlite3_close(db);
  return ok;
}

// Fills the SQLite table of `records` records in file; with `indexed`,
// indexes it instead.
bool BuildSqliteTable(const std::string& file, int records, bool indexed) {
  sqlite3* db = OpenSqlite(file);
  if (db == nullptr) return false;
  bool ok = true;
  if (indexed) {
    ok = Exec(db, "CREATE INDEX byname ON t (name)") && Exec(db, "CREATE INDEX bycity ON t (city)");
  } else {
    sqlite3_stmt* ins = nullptr;
    ok = Exec(db, "CREATE TABLE t (name TEXT, city TEXT, number INTEGER)") &&
         sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr) == SQLITE_OK &&
         Exec(db, "BEGIN");
    for (int32_t i = 0; ok && i < records; ++i) {
      const std::string name = NameOf(i), city = CityOf(i);
      sqlite3_bind_text(ins, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, city.data(), static_cast<int>(city.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 3, i);
      ok = sqlite3_step(ins) == SQLITE_DONE;
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    ok = ok && Exec(db, "COMMIT");
  }
  sqlite3_close(db);
  return ok;
}

void RunSQLite(benchmark::State& state, int records, Measures* m) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file =
        g_dir + "/search" + std::to_string(records) + "-" + std::to_string(round++) + ".sqlite";
    bool ok = BuildSqliteTable(file, records, false);
    state.ResumeTiming();
    ok = ok && SqlitePhases(file, records, 0, *m);
    state.PauseTiming();
    ok = ok && BuildSqliteTable(file, records, true);
    state.ResumeTiming();
    ok = ok && SqlitePhases(file, records, 2, *m);
    if (!ok) {
      state.SkipWithError("a SQLite step failed");
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int records = 0;
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &records, &g_rounds);
  std::vector<char*> rest;
  for (char* a : args) {
    if (std::strncmp(a, "--lookups=", 10) == 0)
      g_lookups = std::max(1, std::atoi(a + 10));
    else
      rest.push_back(a);
  }
  const std::vector<int> sizes = vdb::bench::TableSizes(records);
  g_dir = vdb::bench::StartInScratchDir("dataset-search");
  if (g_dir.empty()) return 1;
  vdb::DefaultDatabase()->SetDirectory(g_dir);
  // Connected before the first table is built: the engine's table calls
  // need the login that connecting makes.
  vdb::DefaultDatabase()->Open();

  std::vector<Measures> measures(sizes.size());
  for (size_t s = 0; s < sizes.size(); ++s) {
    vdb::bench::RegisterSized("VireoDB", RunVireoDB, sizes[s], g_rounds, &measures[s]);
    vdb::bench::RegisterSized("SQLite", RunSQLite, sizes[s], g_rounds, &measures[s]);
  }
  vdb::bench::RunRegistered(rest);

  std::printf("\n%-8s %-18s %12s %12s %8s\n", "records", "phase", "VireoDB ms", "SQLite ms",
              "ratio");
  bool same = true;
  for (size_t s = 0; s < sizes.size(); ++s) {
    const Measures& m = measures[s];
    for (int p = 0; p < kPhases; ++p) {
      const double ours = Median(m.seconds[0][p]) * 1000, theirs = Median(m.seconds[1][p]) * 1000;
      std::printf("%-8d %-18s %12.2f %12.2f %8.2f\n", sizes[s], kPhaseNames[p], ours, theirs,
                  theirs > 0 ? ours / theirs : 0);
      same = same && m.checks[0][p] == m.checks[1][p];
    }
    // Every name looked up is in the table: a round that found fewer
    // searched the wrong rows.
    same = same && m.checks[0][0] == g_lookups && m.checks[0][2] == g_lookups;
    std::printf(
        "%-8d records found %lld / %lld (indexed %lld / %lld), changed "
        "%lld / %lld\n",
        sizes[s], static_cast<long long>(m.checks[0][0]), static_cast<long long>(m.checks[1][0]),
        static_cast<long long>(m.checks[0][2]), static_cast<long long>(m.checks[1][2]),
        static_cast<long long>(m.checks[0][1]), static_cast<long long>(m.checks[1][1]));
  }
  std::printf("%s\n",
              same ? "both systems found and changed the same records" : "the systems DIFFER");
  std::filesystem::remove_all(g_dir);
  return same ? 0 : 1;
}
