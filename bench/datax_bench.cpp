// The data exchange program against the sqlite3 shell, each as a whole
// process: N lines (default 100,000) of tab-separated text (an id, a
// 30-character name, an amount and a quantity) are
//   imported: vdbdatax <lines> <table>.dat -fsdf -s<tab> into an empty
//             VireoDB table of four columns, beside
//             sqlite3 <db> ".mode tabs" ".import <lines> t" into an empty
//             table t of the same four columns;
//   exported: vdbdatax <table>.dat <out> -fsdf -s<tab> from the filled table,
//             beside sqlite3 <db> ".mode tabs" ".output <out>"
//             "SELECT * FROM t".
// The empty tables are made before the clock starts. The sqlite3 shell is
// told not to sync (PRAGMA synchronous = OFF), as VireoDB does not sync.
// Each round times each process once; the program prints the median times
// and the VireoDB/sqlite3 ratio (below 1: VireoDB is faster), and checks
// that both tables hold N records and both exports N lines.
// --records=N and --rounds=N change N and the rounds (default 3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/api/VdbEng.h"

extern char** environ;

namespace {

constexpr int kNameLength = 30;
constexpr int kLines = 2;
const char* const kLineNames[kLines] = {"import", "export"};

int g_records = 100000;
int g_rounds = 3;
std::string g_dir;
std::vector<double> g_seconds[2][kLines];  // [VireoDB, sqlite3][line]
int64_t g_count[2][kLines];                // records imported, lines exported

using vdb::bench::Seconds;
using vdb::bench::Spec;

std::string LinesFile() { return g_dir + "/lines.txt"; }

void WriteLines() {
  std::ofstream out(LinesFile(), std::ios::binary);
  for (int32_t i = 0; i < g_records; ++i) {
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.2f", vdb::bench::CustomerAmount(i));
    out << i + 1 << '\t' << vdb::bench::CustomerName(i, kNameLength) << '\t' << amount << '\t'
        << i % 97 << '\n';
  }
}

int64_t LinesIn(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

// Runs a program with its output thrown away; true when it exits with 0.
bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------
// vdbdatax.

std::string TableFile() { return g_dir + "/v/datax.dat"; }

bool MakeEmptyTable() {
  vdb::VdbRltnCloseAll();
  std::filesystem::remove_all(g_dir + "/v");
  std::filesystem::create_directories(g_dir + "/v");
  vdb::TFieldSpec specs[4] = {Spec("Id", vdb::kColLongInt, 0),
                              Spec("Name", vdb::kColString, kNameLength),
                              Spec("Amount", vdb::kColFloat, 2), Spec("Qty", vdb::kColLongInt, 0)};
  return vdb::VdbRltnCreate(TableFile().c_str(), "", "", 0, 3, 4, vdb::bench::FromSpecArray, specs,
                            0) == 0;
}

int64_t TableCount() {
  const int16_t rltn = vdb::VdbRltnOpen(TableFile().c_str(), "", 0, 0x10F);
  if (rltn <= 0) return -1;
  const int8_t h = vdb::VdbTableCreate(static_cast<int8_t>(rltn));
  const int64_t n = h > 0 ? vdb::VdbTableRecordCount(h) : -1;
  vdb::VdbRltnCloseAll();
  return n;
}

void Datax(benchmark::State& state) {
  const std::string tab = "\t";
  for (auto _ : state) {
    if (!MakeEmptyTable()) {
      state.SkipWithError(("cannot create the table: " + vdb::LastErrorMsg).c_str());
      return;
    }
    auto t0 = std::chrono::steady_clock::now();
    const bool imported =
        Run({VDB_DATAX, LinesFile(), TableFile(), "-fsdf", "-s" + tab});
    auto t1 = std::chrono::steady_clock::now();
    const std::string out = g_dir + "/v/export.txt";
    const bool exported = Run({VDB_DATAX, TableFile(), out, "-fsdf", "-s" + tab});
    auto t2 = std::chrono::steady_clock::now();
    if (!imported || !exported) {
      state.SkipWithError("vdbdatax failed");
      return;
    }
    g_count[0][0] = TableCount();
    g_count[0][1] = LinesIn(out);
    g_seconds[0][0].push_back(Seconds(t0, t1));
    g_seconds[0][1].push_back(Seconds(t1, t2));
  }
}

// ---------------------------------------------------------------------------
// The sqlite3 shell.

void Shell(benchmark::State& state) {
  for (auto _ : state) {
    const std::string db = g_dir + "/datax.sqlite";
    std::filesystem::remove(db);
    sqlite3* conn = nullptr;
    const bool made =
        sqlite3_open(db.c_str(), &conn) == SQLITE_OK &&
        sqlite3_exec(conn, "CREATE TABLE t (id INTEGER, name TEXT, amount REAL, qty INTEGER)",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(conn);
    if (!made) {
      state.SkipWithError("cannot create the SQLite table");
      return;
    }
    const std::string out = g_dir + "/export.sqlite.txt";
    auto t0 = std::chrono::steady_clock::now();
    const bool imported = Run({"/usr/bin/sqlite3", db, "PRAGMA synchronous = OFF;", ".mode tabs",
                               ".import " + LinesFile() + " t"});
    auto t1 = std::chrono::steady_clock::now();
    const bool exported =
        Run({"/usr/bin/sqlite3", db, ".mode tabs", ".output " + out, "SELECT * FROM t;"});
    auto t2 = std::chrono::steady_clock::now();
    if (!imported || !exported) {
      state.SkipWithError("sqlite3 failed");
      return;
    }
    conn = nullptr;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_open(db.c_str(), &conn) == SQLITE_OK &&
        sqlite3_prepare_v2(conn, "SELECT count(*) FROM t", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
      g_count[1][0] = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    sqlite3_close(conn);
    g_count[1][1] = LinesIn(out);
    g_seconds[1][0].push_back(Seconds(t0, t1));
    g_seconds[1][1].push_back(Seconds(t1, t2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  g_dir = vdb::bench::StartInScratchDir("datax");
  if (g_dir.empty()) return 1;
  WriteLines();

  vdb::bench::RunSideBySide("vdbdatax", Datax, "sqlite3-shell", Shell, g_records, g_rounds, args);

  std::printf("\n%d tab-separated lines, whole processes; median ms\n", g_records);
  std::printf("%-34s %12s %12s %10s\n", "", "vdbdatax", "sqlite3", "ratio");
  for (int l = 0; l < kLines; ++l) {
    vdb::bench::PrintRatioLine(34, kLineNames[l], g_seconds[0][l], g_seconds[1][l]);
    if (g_count[0][l] != g_records || g_count[1][l] != g_records)
      std::printf("  the counts differ: %lld / %lld (expected %d)\n",
                  static_cast<long long>(g_count[0][l]), static_cast<long long>(g_count[1][l]),
                  g_records);
  }
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
