// Result sets against SQLite: a two-table join with a condition and an
// order, evaluated and read row by row, side by side with the same query in
// SQLite (an index on the joined column on both sides), both in the same
// run on the same data, both on disk: the VireoDB tables opened
// exclusively, the SQLite connection keeping its lock (locking_mode =
// EXCLUSIVE) with a page cache as large as one VireoDB index file's, not
// syncing (synchronous = OFF), as VireoDB does not sync.
//   Orders    N records (Id, Cust: a customer code, Amount);
//   Customers 1,000 records (Code, Name), indexed on Code;
//   query     the orders over 500 with their customer's name, ordered by
//             name, then by amount descending; every row's three values
//             are read.
// The program prints both times and the VireoDB/SQLite time ratio (below 1:
// VireoDB is faster). --records=N changes N (default 100,000); --rounds=R
// runs each side R times (default 3) and keeps the best time.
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
#include <vector>

#include "engine/EngineStart.h"
#include "bench/BenchSupport.h"
#include "engine/query/VdbResultSet.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"

namespace {

constexpr int kCustomers = 1000;

int g_records = 100000;
int g_rounds = 3;
std::string g_dir;
double g_seconds[2];  // [VireoDB, SQLite], best round
int64_t g_rows[2];    // rows each side produced, which must agree
double g_sum[2];      // sums of the amounts read, which must agree

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::string CustCode(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "C%05d", i);
  return buf;
}
std::string CustName(int i) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "Name %05d", (i * 7919) % kCustomers);
  return buf;
}
int OrderCust(int i) { return (i * 31) % kCustomers; }
double OrderAmount(int i) { return static_cast<double>((i * 7) % 1000) + 0.5; }

// ---------------------------------------------------------------------------
// VireoDB.

using vdb::bench::Col;

vdb::FNr CreateAndOpen(const std::string& name, const std::vector<vdb::TColumnDefinition>& cols) {
  vdb::TVdbRelation d;
  d.Level = 3;
  d.Columns = cols;
  d.ColumnCount = static_cast<uint16_t>(cols.size());
  d.RecordSize = static_cast<uint16_t>(vdb::RecordLayoutSize(cols));
  d.LastAutoInc = 1;
  const std::string path = g_dir + "/" + name + ".dat";
  vdb::NeueDatei(d, path, "", 0, 0, vdb::rfmAll);
  vdb::FNr t = 1;
  while (vdb::DF[t] != nullptr) ++t;
  if (vdb::OeffneDatei(static_cast<int8_t>(t), 0x10F, path, "", 0, false) != 0) return 0;
  if (t > vdb::FilesOffen) vdb::FilesOffen = t;
  vdb::CheckFiles(t);
  return t;
}

bool BuildVireo() {
  const vdb::FNr orders =
      CreateAndOpen("Orders", {Col("Id: ", vdb::kColLongInt, 3, 8), Col("Cust: ", vdb::kColString, 10, 10),
                               Col("Amount: ", vdb::kColFloat, 7, 0xF2)});
  const vdb::FNr cust = CreateAndOpen(
      "Customers", {Col("Code: ", vdb::kColString, 10, 10), Col("Name: ", vdb::kColString, 20, 20)});
  if (orders == 0 || cust == 0) return false;
  // The index first: appending keeps it.
  vdb::TVdbRelation& rel = *vdb::DF[cust];
  const uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
  int16_t err = 0;
  vdb::NewInd(rel, n, "bycode", ".ind", err);
  if (err != 0) return false;
  vdb::SetPart(rel.Indexes[n]->Def(), 1, 1, 11, vdb::kColString);
  rel.LastIndex = n;
  vdb::ErzeugeIndexFile(cust, n, false, vdb::SilentProgress, 0, 0);
  if (vdb::TreeError != 0) return false;
  vdb::WriteIndNames(cust);
  for (int i = 0; i < kCustomers; ++i) {
    vdb::NewDat(cust);
    std::memset(vdb::DF[cust]->RecordBuffer, 0, vdb::DF[cust]->RecordSize);
    vdb::bench::PutString(cust, 1, CustCode(i));
    vdb::bench::PutString(cust, 2, CustName(i));
    if (vdb::AppendRec(cust, false, 0) != 0) return false;
  }
  for (int i = 0; i < g_records; ++i) {
    vdb::NewDat(orders);
    std::memset(vdb::DF[orders]->RecordBuffer, 0, vdb::DF[orders]->RecordSize);
    const int32_t id = i + 1;
    vdb::bench::PutRaw(orders, 1, &id, sizeof id);
    vdb::bench::PutString(orders, 2, CustCode(OrderCust(i)));
    const double amount = OrderAmount(i);
    vdb::bench::PutRaw(orders, 3, &amount, sizeof amount);
    if (vdb::AppendRec(orders, false, 0) != 0) return false;
  }
  vdb::FlushFile(orders, true);
  vdb::FlushFile(cust, true);
  return true;
}

void VireoJoin(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    vdb::TResultSet rs(1);
    if (rs.Prepare("$Orders.Id\n$Customers.Name\n$Orders.Amount", "",
                   "Orders, $Customers[Code]=$Orders[Cust]", "$Orders.Amount > 500",
                   "Name, -Amount") != 0) {
      state.SkipWithError(("prepare failed: " + vdb::LastErrorMsg).c_str());
      return;
    }
    rs.Open();
    int64_t rows = 0;
    double sum = 0;
    for (int16_t r = rs.First(); r > 0; r = rs.MoveBy(1)) {
      int32_t id = 0, has = 0;
      char name[32];
      double amount = 0;
      rs.GetRecordField(nullptr, 1, vdb::kKindInteger, &id, sizeof id, has);
      rs.GetRecordField(nullptr, 2, vdb::kKindText, name, sizeof name, has);
      rs.GetRecordField(nullptr, 3, vdb::kKindDouble, &amount, sizeof amount, has);
      sum += amount;
      ++rows;
    }
    rs.Close();
    auto t1 = std::chrono::steady_clock::now();
    const double s = Seconds(t0, t1);
    if (g_seconds[0] == 0 || s < g_seconds[0]) g_seconds[0] = s;
    g_rows[0] = rows;
    g_sum[0] = sum;
    state.counters["rows"] = static_cast<double>(rows);
  }
}

// ---------------------------------------------------------------------------
// SQLite.

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3* g_db = nullptr;

bool BuildSqlite() {
  const std::string path = g_dir + "/join.sqlite";
  if (sqlite3_open(path.c_str(), &g_db) != SQLITE_OK || !vdb::bench::SetUpSqlite(g_db, true) ||
      !Exec(g_db,
            "CREATE TABLE orders(id INTEGER, cust TEXT, amount REAL);"
            "CREATE TABLE customers(code TEXT, name TEXT);"
            "CREATE INDEX bycode ON customers(code);"))
    return false;
  sqlite3_stmt* c = nullptr;
  sqlite3_stmt* o = nullptr;
  sqlite3_prepare_v2(g_db, "INSERT INTO customers VALUES(?, ?)", -1, &c, nullptr);
  sqlite3_prepare_v2(g_db, "INSERT INTO orders VALUES(?, ?, ?)", -1, &o, nullptr);
  Exec(g_db, "BEGIN");
  for (int i = 0; i < kCustomers; ++i) {
    const std::string code = CustCode(i), name = CustName(i);
    sqlite3_bind_text(c, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(c, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(c) != SQLITE_DONE) return false;
    sqlite3_reset(c);
  }
  for (int i = 0; i < g_records; ++i) {
    const std::string code = CustCode(OrderCust(i));
    sqlite3_bind_int(o, 1, i + 1);
    sqlite3_bind_text(o, 2, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(o, 3, OrderAmount(i));
    if (sqlite3_step(o) != SQLITE_DONE) return false;
    sqlite3_reset(o);
  }
  Exec(g_db, "COMMIT");
  sqlite3_finalize(c);
  sqlite3_finalize(o);
  return true;
}

void SqliteJoin(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(g_db,
                       "SELECT o.id, c.name, o.amount FROM orders o JOIN customers c "
                       "ON c.code = o.cust WHERE o.amount > 500 "
                       "ORDER BY c.name, o.amount DESC",
                       -1, &q, nullptr);
    int64_t rows = 0;
    double sum = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
      (void)sqlite3_column_int(q, 0);
      (void)sqlite3_column_text(q, 1);
      sum += sqlite3_column_double(q, 2);
      ++rows;
    }
    sqlite3_finalize(q);
    auto t1 = std::chrono::steady_clock::now();
    const double s = Seconds(t0, t1);
    if (g_seconds[1] == 0 || s < g_seconds[1]) g_seconds[1] = s;
    g_rows[1] = rows;
    g_sum[1] = sum;
    state.counters["rows"] = static_cast<double>(rows);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);

  g_dir = vdb::bench::StartInScratchDir("resultset");
  if (g_dir.empty()) return 1;
  if (!BuildVireo() || !BuildSqlite()) {
    std::fprintf(stderr, "cannot build the tables: %s\n", vdb::LastErrorMsg.c_str());
    return 1;
  }

  vdb::bench::RunSideBySide("VireoDB", VireoJoin, "SQLite", SqliteJoin, g_records, g_rounds, args);

  std::printf("\njoin of %d x %d records; best of %d rounds, times in ms\n", g_records,
              kCustomers, g_rounds);
  std::printf("%-12s %12s %12s %10s\n", "operation", "VireoDB", "SQLite", "ratio");
  const double ratio = g_seconds[1] > 0 ? g_seconds[0] / g_seconds[1] : 0;
  std::printf("%-12s %12.1f %12.1f %10.2f\n", "join", g_seconds[0] * 1000, g_seconds[1] * 1000,
              ratio);
  if (g_rows[0] != g_rows[1] || g_sum[0] != g_sum[1])
    std::printf("results differ: %lld / %lld rows, sums %.2f / %.2f\n",
                static_cast<long long>(g_rows[0]), static_cast<long long>(g_rows[1]), g_sum[0],
                g_sum[1]);
  sqlite3_close(g_db);
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
