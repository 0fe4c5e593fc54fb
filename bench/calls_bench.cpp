// Host functions called from the query language, against SQLite's
// application-defined functions: a two-argument numeric function that the
// host registers is called once per value for N values (--records, default
// 1,000,000). Our side compiles the expression "Add2(x, 1) + x" once and
// evaluates it with the variable x set to each value; the SQLite side
// prepares "SELECT add2(?1, 1) + ?1" once and binds, steps and resets it for
// each value. Both sum the results. The program prints both times and the
// VireoDB/SQLite time ratio (below 1: VireoDB is faster). Neither side reads
// or writes a table, so SQLite's connection is to an empty in-memory
// database and no file, lock or cache enters the times.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/language/EasyExec.h"
#include "engine/language/HostFunctions.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"

namespace {

int g_records = 1000000;
int g_rounds = 3;
double g_seconds[2] = {0, 0};  // [VireoDB, SQLite], best round
double g_sums[2] = {0, 0};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void Keep(int side, double seconds, double sum) {
  if (g_seconds[side] == 0 || seconds < g_seconds[side]) g_seconds[side] = seconds;
  g_sums[side] = sum;
}

int16_t HostAdd2(uint16_t, uint16_t, vdb::TUserStackEntry* params) {
  vdb::SetUserStackDouble(params[0], vdb::UserStackDouble(params[2]) +
                                         vdb::UserStackDouble(params[3]));
  return 0;
}

void SqliteAdd2(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_double(ctx, sqlite3_value_double(argv[0]) + sqlite3_value_double(argv[1]));
}

void VireoCalls(benchmark::State& state) {
  vdb::SetExecUserFunc(HostAdd2);
  vdb::ExtendedMode = true;
  uint16_t pos = 1;
  int16_t err = 0;
  vdb::DefineVars(0, "x: REAL", pos, false, err);
  const uint16_t x = vdb::VarNr("x");
  std::string code = "Add2(x, 1) + x";
  vdb::TableSet files = 0;
  if (err != 0 || x == 0 || vdb::TransForm(code, files) != 0) {
    state.SkipWithError("cannot compile the expression");
    return;
  }
  for (auto _ : state) {
    double sum = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < g_records; ++i) {
      const double v = i;
      vdb::VarSetValue(x, vdb::kVarTypeReal, &v, 0);
      vdb::TVdbVariant result;
      uint16_t at = 1, depend = 0;
      if (vdb::CalcExpression(code, at, vdb::kModeFull, result, depend) > 0) {
        state.SkipWithError("evaluation failed");
        return;
      }
      sum += result.AsDouble();
    }
    Keep(0, Seconds(t0, std::chrono::steady_clock::now()), sum);
  }
}

void SqliteCalls(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_create_function(db, "add2", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, SqliteAdd2,
                          nullptr, nullptr);
  sqlite3_stmt* sel = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT add2(?1, 1) + ?1", -1, &sel, nullptr) != SQLITE_OK) {
    state.SkipWithError("cannot prepare the statement");
    sqlite3_close(db);
    return;
  }
  for (auto _ : state) {
    double sum = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < g_records; ++i) {
      sqlite3_bind_double(sel, 1, i);
      if (sqlite3_step(sel) != SQLITE_ROW) {
        state.SkipWithError("step failed");
        break;
      }
      sum += sqlite3_column_double(sel, 0);
      sqlite3_reset(sel);
    }
    Keep(1, Seconds(t0, std::chrono::steady_clock::now()), sum);
  }
  sqlite3_finalize(sel);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  vdb::StartEngine();
  if (vdb::AddUserFunc("Add2:R( R R)", vdb::kGroupUserFunc, 1, 2) != 0) return 1;
  vdb::bench::RunSideBySide("calls/VireoDB", VireoCalls, "calls/SQLite", SqliteCalls,
                            g_records, g_rounds, rest);
  std::printf("\n%d calls\n%-10s %12s %12s %10s\n", g_records, "", "VireoDB s", "SQLite s",
              "ratio");
  std::printf("%-10s %12.3f %12.3f %10.2f\n", "host call", g_seconds[0], g_seconds[1],
              g_seconds[1] > 0 ? g_seconds[0] / g_seconds[1] : 0.0);
  if (g_sums[0] != g_sums[1]) std::printf("results differ: %.0f and %.0f\n", g_sums[0], g_sums[1]);
  vdb::StopEngine();
  return 0;
}
