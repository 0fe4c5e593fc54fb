// Turning SQL texts into something runnable, against SQLite preparing the
// same texts. Six statements (a join with a condition and an order, a
// grouped SELECT, a SELECT with a date range, INSERT, UPDATE, DELETE) are
// handled R times (default 20,000 rounds):
//   VireoDB: parse, prepare (column types, canonical date literals) and
//            write every native text the executor runs;
//   SQLite:  sqlite3_prepare_v2 and sqlite3_finalize on a database file
//            in the program's scratch directory that holds the same tables
//            (on disk, as VireoDB's tables would be).
// Column types come to VireoDB from a lookup over the same table
// definitions. The program prints both times and the VireoDB/SQLite time
// ratio (below 1: VireoDB is faster). --rounds=N changes R.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/EngineStart.h"
#include "bench/BenchSupport.h"
#include "engine/query/VdbSqlParser.h"

namespace {

const char* const kStatements[] = {
    "SELECT o.custno, o.total FROM orders o INNER JOIN customers c ON o.custno = c.custno "
    "WHERE o.total > 100 AND c.name LIKE 'A%' ORDER BY o.total DESC",
    "SELECT custno, COUNT(*) AS n, SUM(total) FROM orders GROUP BY custno "
    "HAVING COUNT(*) > 2",
    "SELECT name, UPPER(name) FROM customers WHERE since BETWEEN '2020-01-01' AND '2020-12-31'",
    "INSERT INTO orders (custno, total, date) VALUES (1, 25.5, '2021-03-04')",
    "UPDATE orders SET total = total * 2 WHERE custno = 5 AND date >= '2020-01-01'",
    "DELETE FROM orders WHERE total < 10 OR custno IS NULL",
};

int g_rounds = 20000;
std::string g_dir;
std::vector<double> g_seconds[2];  // [VireoDB, SQLite]
size_t g_output = 0;               // native text bytes, so the work is not dropped


bool ColumnType(const std::string& table, const std::string& column, int8_t& type) {
  struct Col {
    const char* table;
    const char* column;
    int8_t type;
  };
  static const Col cols[] = {{"orders", "custno", 3},   {"orders", "total", 3},
                             {"orders", "date", 6},     {"customers", "custno", 3},
                             {"customers", "name", 1},  {"customers", "since", 6}};
  for (const Col& c : cols) {
    if (table == c.table && column == c.column) {
      type = c.type;
      return true;
    }
  }
  return false;
}

size_t Translate(vdb::TSqlStatement& st) {
  using namespace vdb;
  if (auto* sel = dynamic_cast<TSqlSelectStatement*>(&st)) {
    const auto t = sel->GetVdbTexts();
    return t.Links.size() + t.Columns.size() + t.Where.size() + t.Order.size() + t.Having.size();
  }
  if (auto* ins = dynamic_cast<TSqlInsertStatement*>(&st)) {
    size_t n = 0;
    for (const auto& v : ins->Values) n += CheckVdbTextLength(v->GetVdbExpression()).size();
    return n;
  }
  if (auto* up = dynamic_cast<TSqlUpdateStatement*>(&st)) {
    size_t n = SqlConditionText(up->Where.get()).size();
    for (const auto& e : up->Expressions) n += CheckVdbTextLength(e->GetVdbExpression()).size();
    return n;
  }
  return SqlConditionText(dynamic_cast<TSqlDeleteStatement&>(st).Where.get()).size();
}

void Vireo(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    size_t out = 0;
    for (int r = 0; r < g_rounds; ++r) {
      for (const char* sql : kStatements) {
        vdb::TSqlParser parser(sql, ColumnType);
        auto st = parser.ParseCommand();
        st->Prepare();
        out += Translate(*st);
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    g_seconds[0].push_back(std::chrono::duration<double>(t1 - t0).count());
    g_output = out;
  }
}

void Sqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open((g_dir + "/prepare.sqlite").c_str(), &db) != SQLITE_OK) {
    state.SkipWithError("cannot open SQLite");
    sqlite3_close(db);
    return;
  }
  sqlite3_exec(db,
               "CREATE TABLE orders (custno INTEGER, total REAL, date TEXT);"
               "CREATE TABLE customers (custno INTEGER, name TEXT, since TEXT);",
               nullptr, nullptr, nullptr);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < g_rounds; ++r) {
      for (const char* sql : kStatements) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
          state.SkipWithError(sqlite3_errmsg(db));
          break;
        }
        sqlite3_finalize(st);
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    g_seconds[1].push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, nullptr, &g_rounds);
  int argCount = static_cast<int>(args.size());
  g_dir = vdb::bench::StartInScratchDir("sql");
  if (g_dir.empty()) return 1;
  benchmark::RegisterBenchmark("VireoDB-parse-prepare-translate", Vireo)
      ->Iterations(1)
      ->Repetitions(5)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("SQLite-prepare", Sqlite)
      ->Iterations(1)
      ->Repetitions(5)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argCount, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%d rounds of %zu statements; median times in ms (%zu native bytes a run)\n",
              g_rounds, std::size(kStatements), g_output);
  std::printf("%-10s %12s %12s %10s\n", "", "VireoDB", "SQLite", "ratio");
  vdb::bench::PrintRatioLine(10, "prepare", g_seconds[0], g_seconds[1]);
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
