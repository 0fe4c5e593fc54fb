// Record-set loops against SQLite: towns and their customers, each customer
// linked to its town by a link column. For every town the language counts
// its customers whose name sorts from "M" on and sums the amounts of all its
// customers (LinkCount and LinkSum over the back link, evaluated with the
// town as the current record); SQLite runs the same two aggregates per town with
// prepared statements on a customer table indexed on the town. Both sides
// work on the same data in the same run and must agree on the totals; the
// program prints both times and the VireoDB/SQLite time ratio (below 1:
// VireoDB is faster). --records=N sets the number of customers (default
// 100,000; one town per 100 customers), --rounds=R the rounds per side
// (default 3). Each combination reads its customer record through the link
// index; the record cache is bounded (2,000 records, about 32 KB per table),
// so on a large table most of these reads go to the data file. Both sides
// are on disk; the VireoDB tables are opened exclusively and the SQLite
// connection keeps its lock (locking_mode = EXCLUSIVE) with a page cache as
// large as one VireoDB index file's, not syncing (synchronous = OFF), as
// VireoDB does not sync.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/language/Vdb02.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"

namespace {

int g_records = 100000;
int g_rounds = 3;
int g_towns = 1000;
std::string g_dir;
std::vector<int32_t> g_town;   // town id (1-based) of customer i
std::vector<int32_t> g_amount;  // amount of customer i
std::vector<std::string> g_name;
double g_seconds[2] = {1e30, 1e30};  // [VireoDB, SQLite], best round
double g_total[2];                   // count + sum over all towns, must agree

constexpr vdb::FNr kTown = 1, kCust = 2;

bool Append(vdb::FNr t) {
  vdb::SetAutoNum(t);
  return vdb::AppendRec(t, true, 0) == 0;
}

// Creates and fills Town (Id, Name) and Cust (Id, Name, City -> Town,
// Amount), opens them as tables 1 and 2 with Town the primary table.
bool BuildTables() {
  using vdb::bench::Col;
  auto create = [](const std::string& name, const std::vector<vdb::TColumnDefinition>& cols) {
    vdb::TVdbRelation d;
    d.Level = 3;
    d.Columns = cols;
    d.ColumnCount = static_cast<uint16_t>(cols.size());
    d.RecordSize = static_cast<uint16_t>(vdb::RecordLayoutSize(cols));
    d.LastAutoInc = 1;
    vdb::SetPart(d.AutoIncIndication.data(), 1, 2, 21, vdb::kColString);
    vdb::NeueDatei(d, g_dir + "/" + name + ".dat", std::string(), 0, 0, vdb::rfmAll);
    return vdb::LastErrorCode == 0;
  };
  if (!create("Town",
              {Col("Id: ", vdb::kColAutoInc, 3, 5), Col("Name: ", vdb::kColString, 20, 20)}))
    return false;
  if (!create("Cust", {Col("Id: ", vdb::kColAutoInc, 3, 5), Col("Name: ", vdb::kColString, 20, 20),
                       Col("City: (Town)", vdb::kColLink, 3, 5),
                       Col("Amount: ", vdb::kColLongInt, 4, 8)}))
    return false;
  if (vdb::OeffneDatei(kTown, 0x10F, g_dir + "/Town.dat", "", 0, false) != 0) return false;
  if (vdb::OeffneDatei(kCust, 0x10F, g_dir + "/Cust.dat", "", 0, false) != 0) return false;
  vdb::FilesOffen = 2;
  vdb::LegalFiles = ~vdb::TableSet{0};
  vdb::FileNo = kTown;
  vdb::CheckFiles(1);
  for (int i = 1; i <= g_towns; ++i) {
    std::memset(vdb::DF[kTown]->RecordBuffer, 0, vdb::DF[kTown]->RecordSize);
    vdb::bench::PutString(kTown, 2, "T" + std::to_string(i));
    if (!Append(kTown)) return false;
  }
  for (int i = 0; i < g_records; ++i) {
    std::memset(vdb::DF[kCust]->RecordBuffer, 0, vdb::DF[kCust]->RecordSize);
    vdb::bench::PutString(kCust, 2, g_name[i]);
    vdb::bench::PutRaw(kCust, 3, &g_town[i], 4);
    vdb::bench::PutRaw(kCust, 4, &g_amount[i], 4);
    if (!Append(kCust)) return false;
  }
  return true;
}

void Language(benchmark::State& state) {
  std::string count = "LinkCount(Cust.Name >= 'M')";
  std::string sum = "LinkSum(Cust.Amount)";
  vdb::TableSet files = 0;
  vdb::ChangeFile(kTown);
  if (vdb::TransForm(count, files) != 0 || vdb::TransForm(sum, files) != 0) {
    state.SkipWithError("the expressions do not compile");
    return;
  }
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    double total = 0;
    for (int32_t town = 1; town <= g_towns; ++town) {
      vdb::DF[kTown]->CurrentRecord = town;
      vdb::ReadDat(kTown);
      for (const std::string* code : {&count, &sum}) {
        vdb::TVdbVariant v;
        uint16_t pos = 1, depend = 0;
        if (vdb::CalcExpression(*code, pos, vdb::kModeFull, v, depend) != 0) {
          state.SkipWithError("evaluation failed");
          return;
        }
        total += v.AsDouble();
      }
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_seconds[0] = std::min(g_seconds[0], s);
    g_total[0] = total;
  }
}

void Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    const std::string path = g_dir + "/bench.sqlite";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || !vdb::bench::SetUpSqlite(db, true)) {
      state.SkipWithError("cannot open SQLite");
      return;
    }
    sqlite3_exec(db,
                 "CREATE TABLE cust(id INTEGER PRIMARY KEY, name TEXT, city INTEGER, amount "
                 "INTEGER); CREATE INDEX cust_city ON cust(city);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO cust(name, city, amount) VALUES(?, ?, ?)", -1, &ins,
                       nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < g_records; ++i) {
      sqlite3_bind_text(ins, 1, g_name[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(ins, 2, g_town[i]);
      sqlite3_bind_int(ins, 3, g_amount[i]);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(ins);
    sqlite3_stmt* count = nullptr;
    sqlite3_stmt* sum = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM cust WHERE city = ? AND name >= 'M'", -1,
                       &count, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT COALESCE(SUM(amount), 0) FROM cust WHERE city = ?",
                       -1, &sum, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    double total = 0;
    for (int32_t town = 1; town <= g_towns; ++town) {
      for (sqlite3_stmt* q : {count, sum}) {
        sqlite3_bind_int(q, 1, town);
        if (sqlite3_step(q) == SQLITE_ROW) total += sqlite3_column_double(q, 0);
        sqlite3_reset(q);
      }
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_seconds[1] = std::min(g_seconds[1], s);
    g_total[1] = total;
    sqlite3_finalize(count);
    sqlite3_finalize(sum);
    sqlite3_close(db);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  g_towns = std::max(1, g_records / 100);
  g_dir = vdb::bench::StartInScratchDir("recordset");
  if (g_dir.empty()) return 1;
  std::mt19937 rng(2026);
  for (int i = 0; i < g_records; ++i) {
    g_town.push_back(static_cast<int32_t>(rng() % g_towns) + 1);
    g_amount.push_back(static_cast<int32_t>(rng() % 1000));
    std::string name(8, 'a');
    for (char& c : name) c = static_cast<char>('A' + rng() % 26);
    g_name.push_back(name);
  }
  if (!BuildTables()) {
    std::fprintf(stderr, "cannot build the tables: %s\n", vdb::LastErrorMsg.c_str());
    return 1;
  }
  vdb::bench::RunSideBySide("LinkCount+LinkSum", Language, "SQLite", Sqlite, g_records, g_rounds,
                            args);
  std::printf("\n%-10s %12s %16s\n", "", "seconds", "count + sum");
  std::printf("%-10s %12.4f %16.0f\n", "VireoDB", g_seconds[0], g_total[0]);
  std::printf("%-10s %12.4f %16.0f\n", "SQLite", g_seconds[1], g_total[1]);
  if (g_total[0] != g_total[1]) std::printf("the totals differ\n");
  if (g_seconds[1] > 0)
    std::printf("ratio      %12.2f  (VireoDB / SQLite)\n", g_seconds[0] / g_seconds[1]);
  vdb::CloseFiles(~vdb::TableSet{0});
  std::filesystem::remove_all(g_dir);
  return 0;
}
