// Tables against SQLite: the record layer with one index, side by side with
// an SQLite table of the same three columns (prepared statements, an index on
// the same column), both in the same run on the same data. Four operations:
//   append  N records (id, a 30-character name, an amount) in random name
//           order into a table that already has its index on name, all in
//           one transaction on both sides: VireoDB's table transaction
//           (StartTransAktion, AppendRec per record, EndTransAktion, which
//           writes the held index pages and the record count at the commit)
//           beside SQLite's BEGIN ... COMMIT;
//   lookup  N look-ups of a name through that index, reading the record;
//   scan    one pass over every record, summing the amount;
//   open    opening and closing the table (with its index) 1,000 times.
// Append, lookup and scan open the table exclusively, beside an SQLite
// connection that keeps its lock (locking_mode = EXCLUSIVE). Then the same
// append and scan with the table opened shared while a second process (this
// program started again with --hold=PATH) has it open too, beside SQLite's
// normal locking on a second file: both sides take their table lock once
// around the work (the append's transaction takes VireoDB's write lock, as
// SQLite's transaction takes its lock). SQLite's page cache is as
// large as one VireoDB index file's, and it does not sync (synchronous =
// OFF), as VireoDB does not. The lock layer's own cost is measured apart: a read lock
// taken and given back, and the same for the write lock, each 10,000 times,
// against SQLite's read transaction of one row and an empty write
// transaction. Last, the same shared table through a table handle of the
// engine API, as a program reads it, each call under its own read lock:
//   scan (sh,hdl)    VdbTableFirst and VdbTableMoveBy(1) to the end, the
//                    amount of each record through VdbTableGetRecordField,
//                    beside SQLite's scan statement;
//   lookup (sh,hdl)  N look-ups of a name: VdbTableFindRec on the name
//                    index, VdbTableSetRecNo to the record found and its id
//                    through VdbTableGetRecordField, beside SQLite's
//                    look-up statement, each statement locking on its own.
// The same two through a handle on the table opened exclusively, beside
// SQLite keeping its lock ("scan (hdl)", "lookup (hdl)"): what the handle
// path costs without the lock layer.
// The program prints both times and the VireoDB/SQLite time ratio (below 1:
// VireoDB is faster). --records=N changes N (default 100,000), for profiling
// runs under an instruction-level profiler; --rounds=R runs each side R times
// (default 3) and keeps the best time of each operation, which steadies the
// figures on a busy machine.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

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
#include "engine/api/VdbEng.h"
#include "bench/BenchHolder.h"
#include "bench/BenchSupport.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/Coding.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/NetWareJournal.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"

namespace {

constexpr int kOpens = 1000;
constexpr int kNameLength = 30;

enum Op {
  kAppend,
  kLookup,
  kScan,
  kOpenClose,
  kAppendShared,
  kScanShared,
  kReadLock,
  kWriteLock,
  kScanSharedHandle,
  kLookupSharedHandle,
  kScanHandle,
  kLookupHandle,
  kOps
};
const char* const kOpNames[kOps] = {"append",        "lookup",      "scan",
                                    "open+close",    "append (sh)", "scan (sh)",
                                    "read lock/op",  "write lock/op", "scan (sh,hdl)",
                                    "lookup (sh,hdl)", "scan (hdl)",  "lookup (hdl)"};
constexpr int kLockRounds = 10000;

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

using vdb::bench::CustomerAmount;

// ---------------------------------------------------------------------------
// VireoDB.

using vdb::bench::Col;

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

// Table 1, opened for reading and writing, exclusively or shared.
bool OpenTable(const std::string& path, bool shared = false) {
  return vdb::OeffneDatei(1, shared ? 0x0F : 0x10F, path, "", 0, false) == 0;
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

// Appends the N records in append order in one transaction of the table,
// which takes the table's write lock for its run; false after a failed
// append or commit.
bool AppendRecords(vdb::FNr t) {
  uint8_t v[vdb::kValueBufferSize];
  if (vdb::StartTransAktion(t) != 0) return false;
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
    const double amount = CustomerAmount(i);
    std::memcpy(v, &amount, sizeof amount);
    PutField(t, 3, v);
    if (vdb::AppendRec(t, false, 0) != 0) {
      vdb::AbortTransAktion(t);
      return false;
    }
  }
  // The appends leave the count to their caller (notify false): it goes
  // into the header once, with the index pages, at the commit.
  if (vdb::FlushFile(t, true) != 0) {
    vdb::AbortTransAktion(t);
    return false;
  }
  return vdb::EndTransAktion(t) == 0;
}

// Sums the amounts in record-number order; false when a record is unreadable.
bool ScanAmounts(vdb::FNr t, double& sum) {
  vdb::TVdbRelation& rel = *vdb::DF[t];
  uint8_t v[vdb::kValueBufferSize];
  sum = 0;
  const int32_t count = rel.RecordCount;
  for (int32_t n = 1; n <= count; ++n) {
    if (vdb::ReadRec(t, n) != 0) return false;
    bool isNull = false;
    vdb::CopyRecTemp(3, rel.RecordBuffer, v, isNull, rel.Columns, rel.Level);
    double amount;
    std::memcpy(&amount, v, sizeof amount);
    sum += amount;
  }
  return true;
}

// The table through a table handle: the scan and the look-ups, their times
// in scan and lookup. shared: the shared table, which the second process
// still holds open; otherwise the table opened exclusively (no lock layer).
bool HandleRounds(benchmark::State& state, const std::string& path, bool shared, double& scan,
                  double& lookup) {
  // Bit 0x100: shared only where the network settings say so (nowhere
  // while no station is set).
  const int16_t r = vdb::VdbRltnOpen(path.c_str(), "", 0, shared ? 0x0F : 0x10F);
  const int8_t h = r > 0 ? vdb::VdbTableCreate(static_cast<int8_t>(r)) : int8_t{-1};
  if (h <= 0 || vdb::OpenTable(static_cast<vdb::FNr>(r))->Shared != shared) {
    state.SkipWithError(("cannot open the table through a handle: " + vdb::LastErrorMsg).c_str());
    vdb::VdbRltnCloseAll();
    return false;
  }
  int32_t has = 0;
  auto t0 = std::chrono::steady_clock::now();
  double sum = 0;
  for (int32_t rc = vdb::VdbTableFirst(h); rc >= 0; rc = vdb::VdbTableMoveBy(h, 1)) {
    double amount = 0;
    vdb::VdbTableGetRecordField(h, nullptr, 3, vdb::kKindDouble, &amount, sizeof amount, has);
    sum += amount;
  }
  auto t1 = std::chrono::steady_clock::now();
  int64_t found = 0;
  for (int k = 0; k < g_records; ++k) {
    const int32_t i = g_probe[k];
    bool exact = false;
    const int32_t recNo = vdb::VdbTableFindRec(h, "byname.ind", g_names[i].c_str(), exact);
    if (recNo <= 0 || !exact || vdb::VdbTableSetRecNo(h, recNo) != recNo) continue;
    int32_t id = 0;
    vdb::VdbTableGetRecordField(h, nullptr, 1, vdb::kKindInteger, &id, sizeof id, has);
    if (id == i + 1) ++found;
  }
  auto t2 = std::chrono::steady_clock::now();
  vdb::VdbRltnCloseAll();
  if (sum != g_sum[0] || found != g_records) {
    state.SkipWithError("the scan or the look-ups through a table handle differ");
    return false;
  }
  scan = Seconds(t0, t1);
  lookup = Seconds(t1, t2);
  return true;
}

// The shared round: a fresh table opened shared, a second process holding
// it open; append and scan each under one table lock, then the lock pairs.
bool VireoShared(benchmark::State& state) {
  const std::string path = g_dir + "/shared.dat";
  vdb::InitNet(vdb::NewStationNumber(), "bench", "AUTO", "", g_dir + "/priv");
  const vdb::FNr t = 1;
  bool ok = CreateTable(path) && OpenTable(path, true) && vdb::DF[t]->Shared && AddNameIndex(t);
  if (!ok) state.SkipWithError(("cannot open the table shared: " + vdb::LastErrorMsg).c_str());
  if (ok) {
    vdb::bench::Holder holder(path);
    if (!holder.Ready()) {
      state.SkipWithError("the second process could not open the table");
      ok = false;
    }
    double sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    if (ok) {
      ok = AppendRecords(t);
      if (!ok) state.SkipWithError(("shared append failed: " + vdb::LastErrorMsg).c_str());
    }
    auto t1 = std::chrono::steady_clock::now();
    if (ok) {
      vdb::WaitRead(t);
      ok = ScanAmounts(t, sum);
      vdb::EndRead(t);
      if (!ok || sum != g_sum[0]) state.SkipWithError("the shared scan differs");
    }
    auto t2 = std::chrono::steady_clock::now();
    for (int k = 0; ok && k < kLockRounds; ++k) {
      vdb::WaitRead(t);
      vdb::EndRead(t);
    }
    auto t3 = std::chrono::steady_clock::now();
    for (int k = 0; ok && k < kLockRounds; ++k) {
      vdb::WaitWrite(t);
      vdb::EndWrite(t);
    }
    auto t4 = std::chrono::steady_clock::now();
    vdb::SchliesseDatei(t);
    double scanHandle = 0, lookupHandle = 0;
    if (ok) ok = HandleRounds(state, path, true, scanHandle, lookupHandle);
    if (ok) {
      Record(0, kScanSharedHandle, scanHandle);
      Record(0, kLookupSharedHandle, lookupHandle);
      Record(0, kAppendShared, Seconds(t0, t1));
      Record(0, kScanShared, Seconds(t1, t2));
      Record(0, kReadLock, Seconds(t2, t3) / kLockRounds);
      Record(0, kWriteLock, Seconds(t3, t4) / kLockRounds);
    }
  }
  if (vdb::OpenTable(t) != nullptr) vdb::SchliesseDatei(t);
  vdb::StartNetWare();  // no station: the next round opens exclusively again
  return ok;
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
    uint8_t v[vdb::kValueBufferSize];

    // Append.
    auto t0 = std::chrono::steady_clock::now();
    if (!AppendRecords(t)) {
      state.SkipWithError(("append failed: " + vdb::LastErrorMsg).c_str());
      return;
    }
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
    if (!ScanAmounts(t, sum)) {
      state.SkipWithError("a record could not be read");
      return;
    }
    auto t3 = std::chrono::steady_clock::now();
    vdb::SchliesseDatei(t);
    g_sum[0] = sum;
    double scanHandle = 0, lookupHandle = 0;
    if (!HandleRounds(state, path, false, scanHandle, lookupHandle)) return;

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
    Record(0, kScanHandle, scanHandle);
    Record(0, kLookupHandle, lookupHandle);
    if (!VireoShared(state)) return;
    for (int op = 0; op < kOps; ++op)
      state.counters[std::string(kOpNames[op]) + "_ms"] = g_seconds[0][op] * 1000;
  }
}

// ---------------------------------------------------------------------------
// SQLite.

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Creates the SQLite table at path, then appends, looks up and scans as the
// record layer does, putting the three times into seconds[0..2] and the
// scan's sum into sum. exclusive: the connection keeps its lock from the first
// statement on (locking_mode = EXCLUSIVE), as a table opened exclusively
// does; otherwise it locks per statement or transaction. Returns the open
// connection, or null after reporting the error on state.
sqlite3* SqliteFillAndRead(benchmark::State& state, const std::string& path, bool exclusive,
                           double seconds[3], double& sum) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
      !vdb::bench::SetUpSqlite(db, exclusive) ||
      !Exec(db,
            "CREATE TABLE people(id INTEGER, name TEXT, amount REAL);"
            "CREATE INDEX byname ON people(name);")) {
    state.SkipWithError("cannot create the SQLite table");
    sqlite3_close(db);
    return nullptr;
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
    sqlite3_bind_double(ins, 3, CustomerAmount(i));
    if (sqlite3_step(ins) != SQLITE_DONE) {
      state.SkipWithError("insertion failed");
      sqlite3_close(db);
      return nullptr;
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
    sqlite3_close(db);
    return nullptr;
  }

  sum = 0;
  while (sqlite3_step(scan) == SQLITE_ROW) sum += sqlite3_column_double(scan, 0);
  sqlite3_reset(scan);
  auto t3 = std::chrono::steady_clock::now();
  sqlite3_finalize(ins);
  sqlite3_finalize(sel);
  sqlite3_finalize(scan);
  seconds[0] = Seconds(t0, t1);
  seconds[1] = Seconds(t1, t2);
  seconds[2] = Seconds(t2, t3);
  return db;
}

void SqliteTables(benchmark::State& state) {
  for (auto _ : state) {
    ClearDir();
    // Beside the exclusive table: SQLite keeping its lock.
    double held[3], sum = 0;
    sqlite3* db = SqliteFillAndRead(state, g_dir + "/held.sqlite", true, held, sum);
    if (db == nullptr) return;
    sqlite3_close(db);
    // Beside the shared table: SQLite's normal locking.
    const std::string path = g_dir + "/people.sqlite";
    double normal[3];
    db = SqliteFillAndRead(state, path, false, normal, sum);
    if (db == nullptr) return;
    // The lock pairs: a read transaction of one row, an empty write
    // transaction.
    sqlite3_stmt* one = nullptr;
    sqlite3_prepare_v2(db, "SELECT amount FROM people WHERE rowid = 1", -1, &one, nullptr);
    auto l0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kLockRounds; ++k) {
      Exec(db, "BEGIN");
      sqlite3_step(one);
      sqlite3_reset(one);
      Exec(db, "COMMIT");
    }
    auto l1 = std::chrono::steady_clock::now();
    for (int k = 0; k < kLockRounds; ++k) {
      Exec(db, "BEGIN IMMEDIATE");
      Exec(db, "COMMIT");
    }
    auto l2 = std::chrono::steady_clock::now();
    sqlite3_finalize(one);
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

    Record(1, kAppend, held[0]);
    Record(1, kLookup, held[1]);
    Record(1, kScan, held[2]);
    Record(1, kScanHandle, held[2]);
    Record(1, kLookupHandle, held[1]);
    Record(1, kOpenClose, Seconds(t4, t5));
    Record(1, kAppendShared, normal[0]);
    Record(1, kScanShared, normal[2]);
    Record(1, kScanSharedHandle, normal[2]);
    Record(1, kLookupSharedHandle, normal[1]);
    Record(1, kReadLock, Seconds(l0, l1) / kLockRounds);
    Record(1, kWriteLock, Seconds(l1, l2) / kLockRounds);
    g_sum[1] = sum;
    for (int op = 0; op < kOps; ++op)
      state.counters[std::string(kOpNames[op]) + "_ms"] = g_seconds[1][op] * 1000;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Our own flag first; the rest goes to the benchmark library.
  if (const int held = vdb::bench::HolderMain(argc, argv); held >= 0) return held;
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);

  g_dir = vdb::bench::StartInScratchDir("table");
  if (g_dir.empty()) return 1;

  g_names.resize(g_records);
  for (int i = 0; i < g_records; ++i) {
    g_names[i] = vdb::bench::CustomerName(i, kNameLength);
  }
  g_order.resize(g_records);
  std::iota(g_order.begin(), g_order.end(), 0);
  std::shuffle(g_order.begin(), g_order.end(), std::mt19937(12345));
  g_probe = g_order;
  std::shuffle(g_probe.begin(), g_probe.end(), std::mt19937(54321));

  vdb::bench::RunSideBySide("VireoDB", VireoTables, "SQLite", SqliteTables, g_records, g_rounds, args);

  std::printf("\n%d records, %d opens; best of %d rounds, times in ms (lock lines: us per lock "
              "taken and given back); append: one transaction on both sides; SQLite holds its "
              "lock beside the exclusive lines; "
              "(sh): opened shared, a second process holding it, SQLite locking per statement; "
              "(sh,hdl): the same through a table handle, a read lock per call; "
              "(hdl): the exclusive table through a table handle\n",
              g_records, kOpens, g_rounds);
  std::printf("%-16s %12s %12s %10s\n", "operation", "VireoDB", "SQLite", "ratio");
  for (int op = 0; op < kOps; ++op) {
    const double ratio = g_seconds[1][op] > 0 ? g_seconds[0][op] / g_seconds[1][op] : 0;
    const double unit = op == kReadLock || op == kWriteLock ? 1e6 : 1e3;
    std::printf("%-16s %12.1f %12.1f %10.2f\n", kOpNames[op], g_seconds[0][op] * unit,
                g_seconds[1][op] * unit, ratio);
  }
  if (g_sum[0] != 0 && g_sum[1] != 0 && g_sum[0] != g_sum[1]) std::printf("scan sums differ: %.2f / %.2f\n", g_sum[0], g_sum[1]);
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
