// A table worked through the data-set component against SQLite doing the
// same. Each round starts from an empty table (id, a 30-character name, an
// amount) and times two phases:
//   append: N records, each appended, its name and amount set through the
//           fields, and posted;
//   scan:   every record visited in order, its name and amount read through
//           the fields and the amounts summed.
// VireoDB: a TVdbDataSet over a record-id table opened exclusively, its
//          fields' SetAsString / SetAsFloat / Post and First / Next /
//          AsString / AsFloat. Every post writes through to the files.
// SQLite:  id INTEGER PRIMARY KEY; a prepared INSERT per record in
//          autocommit with synchronous = OFF (the change is in the files when
//          the call returns, as with a post), then SELECT name, amount
//          stepped to the end; the connection keeps its lock
//          (locking_mode = EXCLUSIVE), as the table opened exclusively does,
//          and has a page cache as large as one VireoDB index file's.
// The program prints, per table size, the median time of each phase and the
// VireoDB/SQLite time ratio (below 1: VireoDB is faster), and checks that
// both scans saw the same number of records and the same amount total. It
// runs at 10,000 and 100,000 records; --records=N runs at N alone,
// --rounds=N sets the rounds (default 3).
#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "components/VdbDatabase.h"
#include "components/VdbErrors.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDataSet.h"
#include "bench/BenchSupport.h"

namespace {

constexpr int kNameLength = 30;
constexpr int kPhases = 2;
const char* const kPhaseNames[kPhases] = {"append", "scan"};

int g_rounds = 3;
std::string g_dir;

// What one table size measured: [VireoDB, SQLite].
struct Measures {
  std::vector<double> seconds[2][kPhases];
  double total[2] = {};
  int64_t seen[2] = {};
};

using vdb::bench::Median;
using vdb::bench::Seconds;

void VireoRound(benchmark::State& state, int records, Measures* m) {
  for (auto _ : state) {
    vdb::VdbRltnCloseAll();
    std::filesystem::remove_all(g_dir + "/v");
    std::filesystem::create_directories(g_dir + "/v");
    const std::string file = g_dir + "/v/dataset.dat";
    vdb::TFieldSpec specs[3] = {vdb::bench::Spec("Id", 9, 1, "Id"),
                                vdb::bench::Spec("Name", 1, kNameLength),
                                vdb::bench::Spec("Amount", 3, 2)};
    if (vdb::VdbRltnCreate(file.c_str(), "", "", 0, 3, 3, vdb::bench::FromSpecArray, specs, 0) != 0) {
      state.SkipWithError("cannot create the table");
      return;
    }
    double total = 0;
    int64_t seen = 0;
    std::chrono::steady_clock::time_point t0, t1, t2;
    try {
      vdb::bench::BenchDataSet table(file, 0x10F);
      table.Open();
      vdb::Field* name = table.FieldByName("Name");
      vdb::Field* amount = table.FieldByName("Amount");
      t0 = std::chrono::steady_clock::now();
      for (int32_t i = 0; i < records; ++i) {
        table.Append();
        name->SetAsString(vdb::bench::CustomerName(i, kNameLength));
        amount->SetAsFloat(vdb::bench::CustomerAmount(i));
        table.Post();
      }
      t1 = std::chrono::steady_clock::now();
      for (table.First(); !table.Eof(); table.Next()) {
        if (name->AsString().size() != kNameLength) break;
        total += amount->AsFloat();
        ++seen;
      }
      t2 = std::chrono::steady_clock::now();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    m->seconds[0][0].push_back(Seconds(t0, t1));
    m->seconds[0][1].push_back(Seconds(t1, t2));
    m->total[0] = total;
    m->seen[0] = seen;
  }
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteRound(benchmark::State& state, int records, Measures* m) {
  for (auto _ : state) {
    const std::string file = g_dir + "/dataset.sqlite";
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-journal");
    sqlite3* db = nullptr;
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* sel = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              vdb::bench::SetUpSqlite(db, true) &&
              Exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount REAL)") &&
              sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr) ==
                  SQLITE_OK &&
              sqlite3_prepare_v2(db, "SELECT name, amount FROM t", -1, &sel, nullptr) == SQLITE_OK;
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t i = 0; ok && i < records; ++i) {
      const std::string name = vdb::bench::CustomerName(i, kNameLength);
      sqlite3_bind_int(ins, 1, i + 1);
      sqlite3_bind_text(ins, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 3, vdb::bench::CustomerAmount(i));
      ok = sqlite3_step(ins) == SQLITE_DONE;
      sqlite3_reset(ins);
    }
    const auto t1 = std::chrono::steady_clock::now();
    double total = 0;
    int64_t seen = 0;
    while (ok && sqlite3_step(sel) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(sel, 0));
      if (name.size() != kNameLength) break;
      total += sqlite3_column_double(sel, 1);
      ++seen;
    }
    const auto t2 = std::chrono::steady_clock::now();
    sqlite3_finalize(ins);
    sqlite3_finalize(sel);
    sqlite3_close(db);
    if (!ok) {
      state.SkipWithError("a SQLite step failed");
      return;
    }
    m->seconds[1][0].push_back(Seconds(t0, t1));
    m->seconds[1][1].push_back(Seconds(t1, t2));
    m->total[1] = total;
    m->seen[1] = seen;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int records = 0;
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &records, &g_rounds);
  const std::vector<int> sizes = vdb::bench::TableSizes(records);
  g_dir = vdb::bench::StartInScratchDir("dataset");
  if (g_dir.empty()) return 1;

  std::vector<Measures> measures(sizes.size());
  for (size_t s = 0; s < sizes.size(); ++s) {
    vdb::bench::RegisterSized("VireoDB-DataSet", VireoRound, sizes[s], g_rounds, &measures[s]);
    vdb::bench::RegisterSized("SQLite-dataset", SqliteRound, sizes[s], g_rounds, &measures[s]);
  }
  vdb::bench::RunRegistered(args);

  std::printf("\nappend and post each record through fields, scan all; median ms\n");
  std::printf("%-8s %-10s %12s %12s %10s\n", "records", "phase", "VireoDB", "SQLite", "ratio");
  for (size_t s = 0; s < sizes.size(); ++s) {
    const Measures& m = measures[s];
    for (int p = 0; p < kPhases; ++p) {
      const double vireo = Median(m.seconds[0][p]), sqlite = Median(m.seconds[1][p]);
      std::printf("%-8d %-10s %12.1f %12.1f %10.2f\n", sizes[s], kPhaseNames[p], vireo * 1000,
                  sqlite * 1000, sqlite > 0 ? vireo / sqlite : 0);
    }
    if (m.seen[0] != m.seen[1] || m.total[0] != m.total[1])
      std::printf("%-8d the scans differ: %lld / %lld records, totals %.2f / %.2f\n", sizes[s],
                  static_cast<long long>(m.seen[0]), static_cast<long long>(m.seen[1]),
                  m.total[0], m.total[1]);
  }
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
