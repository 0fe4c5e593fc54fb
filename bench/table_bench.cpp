// Tables against SQLite: the record layer with one index, side by side with
// an SQLite table of the same three columns (one transaction, prepared
// statements, an index on the same column), both in the same run on the same
// data. Four operations:
//   append  N records (id, a 30-character name, an amount) in random name
//           order into a table that already has its index on name;
//   lookup  N look-ups of a name through that index, reading the record;
//   scan    one pass over every record, summing the amount;
//   open    opening and closing the table (with its index) 1,000 times.
// The program prints both times and the VireoDB/SQLite time ratio (below 1:
// VireoDB is faster). --records=N changes N (default 100,000), for profiling
// runs under an instruction-level profiler; --rounds=R runs each side R times
// (default 3) and keeps the best time of each operation, which steadies the
// figures on a busy machine.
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
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/EngineStart.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/Coding.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"

namespace {

constexpr int kOpens = 1000;
constexpr int kNameLength = 30;

enum Op { kAppend, kLookup, kScan, kOpenClose, kOps };
const char* const kOpNames[kOps] = {"append", "lookup", "scan", "open+close"};

int g_records = 100000;
int g_rounds = 3;
std::string g_dir;
std::vector<std::string> g_names;  // g_names[i]: name of the record with id i + 1
std::vector<int32_t> g_order;      // append order: a permutation of 0..N-1
std::vector<int32_t> g_probe;      // look-up order: another permutation
double g_seconds[2][kOps];         // [VireoDB, SQLite][operation], best round
double g_sum[2];                   // the scan's sums, which must agree

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Keeps the best time of an operation over the rounds.
void Record(int side, Op op, double seconds) {
  if (g_seconds[side][op] == 0 || seconds < g_seconds[side][op]) g_seconds[side][op] = seconds;
}

// Empties the scratch directory before a round.
void ClearDir() {
  for (const auto& e : std::filesystem::directory_iterator(g_dir))
    std::filesystem::remove_all(e.path());
}

double AmountOf(int32_t i) { return static_cast<double>(i % 1000) + 0.25; }

// ---------------------------------------------------------------------------
// VireoDB.

vdb::TColumnDefinition Col(const std::string& name, uint8_t type, uint16_t size, uint16_t width) {
  vdb::TColumnDefinition c;
  c.Name = name;
  c.DataType = type;
  c.Size = size;
  c.Width = width;
  return c;
}

// Id (long integer, 4 bytes), Name (string of 30), Amount (double): 43 bytes.
std::vector<vdb::TColumnDefinition> Columns() {
  return {Col("Id: ", vdb::kColLongInt, 3, 8), Col("Name: ", vdb::kColString, kNameLength, 30),
          Col("Amount: ", vdb::kColFloat, 7, 0xF2)};
}

bool CreateTable(const std::string& path) {
  vdb::TVdbRelation d;
  d.Level = 3;
  d.Columns = Columns();
  d.ColumnCount = static_cast<uint16_t>(d.Columns.size());
  d.RecordSize = static_cast<uint16_t>(vdb::RecordLayoutSize(d.Columns));
  d.LastAutoInc = 1;
  std::string password;
  vdb::ScramblePassWord(password);
  vdb::LastErrorCode = 0;
  vdb::NeueDatei(d, path, password, 0, 0, vdb::rfmAll);
  return vdb::LastErrorCode == 0;
}

// Table 1, opened exclusively for reading and writing.
bool OpenTable(const std::string& path) {
  return vdb::OeffneDatei(1, 0x10F, path, "", 0, false) == 0;
}

// The index on Name, built (empty) before the records are appended.
bool AddNameIndex(vdb::FNr t) {
  vdb::TVdbRelation& rel = *vdb::DF[t];
  const uint8_t n = static_cast<uint8_t>(rel.LastIndex + 1);
  int16_t err = 0;
  vdb::NewInd(rel, n, "byname", ".ind", err);
  if (err != 0) return false;
  vdb::SetPart(rel.Indexes[n]->Def(), 1, 2, kNameLength + 1, vdb::kColString);
  rel.Indexes[n]->Unique = false;
  rel.LastIndex = n;
  vdb::ErzeugeIndexFile(t, n, false, vdb::SilentProgress, 0, 0);
  if (vdb::TreeError != 0) return false;
  vdb::WriteIndNames(t);
  return true;
}

void PutField(vdb::FNr t, uint16_t col, const uint8_t* value) {
  vdb::TVdbRelation& rel = *vdb::DF[t];
  vdb::CopyTempRec(col, rel.RecordBuffer, value, false, rel.Columns, rel.Level);
}

void VireoTables(benchmark::State& state) {
  for (auto _ : state) {
    ClearDir();
    const std::string path = g_dir + "/people.dat";
    if (!CreateTable(path) || !OpenTable(path)) {
      state.SkipWithError(("cannot create the table: " + vdb::LastErrorMsg).c_str());
      return;
    }
    const vdb::FNr t = 1;
    if (!AddNameIndex(t)) {
      state.SkipWithError("cannot build the index");
      return;
    }
    const uint8_t byName = vdb::DF[t]->LastIndex;

    // Append.
    auto t0 = std::chrono::steady_clock::now();
    uint8_t v[vdb::kValueBufferSize];
    for (int k = 0; k < g_records; ++k) {
      const int32_t i = g_order[k];
      vdb::TVdbRelation& rel = *vdb::DF[t];
      std::memset(rel.RecordBuffer, 0, rel.RecordSize);
      const uint32_t id = static_cast<uint32_t>(i + 1);
      for (int b = 0; b < 4; ++b) v[b] = static_cast<uint8_t>(id >> (8 * b));
      PutField(t, 1, v);
      v[0] = kNameLength;
      std::memcpy(v + 1, g_names[i].data(), kNameLength);
      PutField(t, 2, v);
      const double amount = AmountOf(i);
      std::memcpy(v, &amount, sizeof amount);
      PutField(t, 3, v);
      if (vdb::AppendRec(t, false, 0) != 0) {
        state.SkipWithError(("append failed: " + vdb::LastErrorMsg).c_str());
        return;
      }
    }
    vdb::FlushFile(t, true);
    auto t1 = std::chrono::steady_clock::now();

    // Look-ups by name through the index.
    int64_t found = 0;
    for (int k = 0; k < g_records; ++k) {
      const int32_t i = g_probe[k];
      vdb::TVdbRelation& rel = *vdb::DF[t];
      vdb::StringToIndex(t, byName, g_names[i], 0, rel.CurrentKey);
      vdb::suche_Index(t, byName);
      if (vdb::IndexResult != 0) continue;
      if (vdb::ReadRec(t, rel.CurrentKey.RecNo) != 0) continue;
      bool isNull = false;
      vdb::CopyRecTemp(1, rel.RecordBuffer, v, isNull, rel.Columns, rel.Level);
      const int32_t id = vdb::DecodeInt32(v);
      if (id == i + 1) ++found;
    }
    auto t2 = std::chrono::steady_clock::now();
    if (found != g_records) {
      state.SkipWithError("a name was not found");
      return;
    }

    // Full scan in record-number order.
    double sum = 0;
    {
      vdb::TVdbRelation& rel = *vdb::DF[t];
      const int32_t count = rel.RecordCount;
      for (int32_t n = 1; n <= count; ++n) {
        if (vdb::ReadRec(t, n) != 0) {
          state.SkipWithError("a record could not be read");
          return;
        }
        bool isNull = false;
        vdb::CopyRecTemp(3, rel.RecordBuffer, v, isNull, rel.Columns, rel.Level);
        double amount;
        std::memcpy(&amount, v, sizeof amount);
        sum += amount;
      }
    }
    auto t3 = std::chrono::steady_clock::now();
    vdb::SchliesseDatei(t);

    // Open and close.
    auto t4 = std::chrono::steady_clock::now();
    for (int k = 0; k < kOpens; ++k) {
      if (!OpenTable(path)) {
        state.SkipWithError(("open failed: " + vdb::LastErrorMsg).c_str());
        return;
      }
      vdb::SchliesseDatei(t);
    }
    auto t5 = std::chrono::steady_clock::now();

    Record(0, kAppend, Seconds(t0, t1));
    Record(0, kLookup, Seconds(t1, t2));
    Record(0, kScan, Seconds(t2, t3));
    Record(0, kOpenClose, Seconds(t4, t5));
    g_sum[0] = sum;
    for (int op = 0; op < kOps; ++op)
      state.counters[std::string(kOpNames[op]) + "_ms"] = g_seconds[0][op] * 1000;
  }
}

// ---------------------------------------------------------------------------
// SQLite.

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteTables(benchmark::State& state) {
  for (auto _ : state) {
    ClearDir();
    const std::string path = g_dir + "/people.sqlite";
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        !Exec(db,
              "CREATE TABLE people(id INTEGER, name TEXT, amount REAL);"
              "CREATE INDEX byname ON people(name);")) {
      state.SkipWithError("cannot create the SQLite table");
      return;
    }
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* sel = nullptr;
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO people(id, name, amount) VALUES(?, ?, ?)", -1, &ins,
                       nullptr);
    sqlite3_prepare_v2(db, "SELECT id, amount FROM people WHERE name = ?", -1, &sel, nullptr);
    sqlite3_prepare_v2(db, "SELECT amount FROM people", -1, &scan, nullptr);

    auto t0 = std::chrono::steady_clock::now();
    Exec(db, "BEGIN");
    for (int k = 0; k < g_records; ++k) {
      const int32_t i = g_order[k];
      sqlite3_bind_int(ins, 1, i + 1);
      sqlite3_bind_text(ins, 2, g_names[i].data(), kNameLength, SQLITE_STATIC);
      sqlite3_bind_double(ins, 3, AmountOf(i));
      if (sqlite3_step(ins) != SQLITE_DONE) {
        state.SkipWithError("insertion failed");
        return;
      }
      sqlite3_reset(ins);
    }
    Exec(db, "COMMIT");
    auto t1 = std::chrono::steady_clock::now();

    int64_t found = 0;
    for (int k = 0; k < g_records; ++k) {
      const int32_t i = g_probe[k];
      sqlite3_bind_text(sel, 1, g_names[i].data(), kNameLength, SQLITE_STATIC);
      if (sqlite3_step(sel) == SQLITE_ROW && sqlite3_column_int(sel, 0) == i + 1) ++found;
      sqlite3_reset(sel);
    }
    auto t2 = std::chrono::steady_clock::now();
    if (found != g_records) {
      state.SkipWithError("a name was not found");
      return;
    }

    double sum = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) sum += sqlite3_column_double(scan, 0);
    sqlite3_reset(scan);
    auto t3 = std::chrono::steady_clock::now();
    sqlite3_finalize(ins);
    sqlite3_finalize(sel);
    sqlite3_finalize(scan);
    sqlite3_close(db);

    // Open and close. Opening alone reads nothing, so each round also
    // prepares a look-up statement, which reads the schema (the table and
    // its index), as opening a VireoDB table reads its header and index.
    auto t4 = std::chrono::steady_clock::now();
    for (int k = 0; k < kOpens; ++k) {
      sqlite3* d = nullptr;
      sqlite3_stmt* s = nullptr;
      if (sqlite3_open_v2(path.c_str(), &d, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
          sqlite3_prepare_v2(d, "SELECT id FROM people WHERE name = ?", -1, &s, nullptr) !=
              SQLITE_OK) {
        state.SkipWithError("cannot open the SQLite table");
        return;
      }
      sqlite3_finalize(s);
      sqlite3_close(d);
    }
    auto t5 = std::chrono::steady_clock::now();

    Record(1, kAppend, Seconds(t0, t1));
    Record(1, kLookup, Seconds(t1, t2));
    Record(1, kScan, Seconds(t2, t3));
    Record(1, kOpenClose, Seconds(t4, t5));
    g_sum[1] = sum;
    for (int op = 0; op < kOps; ++op)
      state.counters[std::string(kOpNames[op]) + "_ms"] = g_seconds[1][op] * 1000;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Our own flag first; the rest goes to the benchmark library.
  std::vector<char*> args;
  for (int a = 0; a < argc; ++a) {
    if (std::strncmp(argv[a], "--records=", 10) == 0) {
      g_records = std::max(1, std::atoi(argv[a] + 10));
      continue;
    }
    if (std::strncmp(argv[a], "--rounds=", 9) == 0) {
      g_rounds = std::max(1, std::atoi(argv[a] + 9));
      continue;
    }
    args.push_back(argv[a]);
  }
  int argCount = static_cast<int>(args.size());

  vdb::StartEngine();
  char tmpl[] = "/tmp/vdb-table-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  vdb::LokalPfad = g_dir + "/";
  vdb::TheLanguageDriver = "*";

  g_names.resize(g_records);
  for (int i = 0; i < g_records; ++i) {
    char buf[kNameLength + 1];
    std::snprintf(buf, sizeof buf, "Customer %010d Main St.", (i * 7919 + 17) % 1000000007);
    std::string s(buf);
    s.resize(kNameLength, '.');
    g_names[i] = s;
  }
  g_order.resize(g_records);
  std::iota(g_order.begin(), g_order.end(), 0);
  std::shuffle(g_order.begin(), g_order.end(), std::mt19937(12345));
  g_probe = g_order;
  std::shuffle(g_probe.begin(), g_probe.end(), std::mt19937(54321));

  // Appended rather than concatenated: GCC 12 warns falsely (-Wrestrict) on
  // a literal + std::string at -O2.
  std::string vireoName = "VireoDB/", sqliteName = "SQLite/";
  vireoName += std::to_string(g_records);
  sqliteName += std::to_string(g_records);
  benchmark::RegisterBenchmark(vireoName.c_str(), VireoTables)
      ->Iterations(g_rounds)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(sqliteName.c_str(), SqliteTables)
      ->Iterations(g_rounds)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argCount, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%d records, %d opens; best of %d rounds, times in ms\n", g_records, kOpens,
              g_rounds);
  std::printf("%-12s %12s %12s %10s\n", "operation", "VireoDB", "SQLite", "ratio");
  for (int op = 0; op < kOps; ++op) {
    const double ratio = g_seconds[1][op] > 0 ? g_seconds[0][op] / g_seconds[1][op] : 0;
    std::printf("%-12s %12.1f %12.1f %10.2f\n", kOpNames[op], g_seconds[0][op] * 1000,
                g_seconds[1][op] * 1000, ratio);
  }
  if (g_sum[0] != 0 && g_sum[1] != 0 && g_sum[0] != g_sum[1]) std::printf("scan sums differ: %.2f / %.2f\n", g_sum[0], g_sum[1]);
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
