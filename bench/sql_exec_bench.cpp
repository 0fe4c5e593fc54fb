// SQL statements run through the statement API, beside SQLite running the
// same statements on the same data in the same run (a database file in the
// same scratch directory with the same index). Locking is alike: the VireoDB
// table is opened exclusively and the SQLite connection keeps its lock
// (locking_mode = EXCLUSIVE) with a page cache as large as one VireoDB index
// file's (kTreePageCacheBytes, 4 MiB, for SQLite's whole file); VireoDB keeps
// up to kTreePageCacheBytes per index file and kRecordCacheBytes (4 MiB) of
// records per table. SQLite does not sync (synchronous = OFF), as
// VireoDB does not. The table "items" holds N records (Key: a unique
// number, indexed on both sides; Grp: Key mod 100; Amount; Name), stored in
// an order unlike the key's; "cats" holds the 100 groups (Grp, indexed on
// both sides; Label):
//   point-live SELECT * WHERE Key = :k, 1,000 keys, each row read, as a
//             live cursor;
//   point-rs  the same through a query result set (live false);
//   range     SELECT Name, Amount WHERE Key BETWEEN :a AND :a + 2997 (1,000
//             rows) through a result set, 20 ranges, every row read;
//   join      the range joined to its groups' labels (1,000 rows), 20
//             ranges, every row read;
//   aggregate SELECT COUNT(*), SUM(Amount), MAX(Amount) over every record;
//   grouped   SELECT Grp, COUNT(*), SUM(Amount) GROUP BY Grp (100 groups);
//   ordered   SELECT Key, Amount ORDER BY Amount DESC, Key over every
//             record, every row read;
//   update    UPDATE ... SET Amount = Amount + 1 WHERE Grp < 10 (10 %).
// Each is run R times; the median times and the VireoDB/SQLite ratios
// (below 1: VireoDB is faster) are printed, with the time of one point
// query. --records=N changes N (default 100,000), --rounds=R changes R
// (default 5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbRelation.h"

namespace {


int g_records = 100000;
int g_rounds = 5;
std::string g_dir;
sqlite3* g_db = nullptr;

constexpr int kPointQueries = 1000;
constexpr int kRanges = 20;
constexpr int kRangeWidth = 1000;

constexpr int kGroups = 100;

enum Work { kPointLive, kPoint, kRange, kJoin, kAggregate, kGrouped, kOrdered, kUpdate, kWorks };
const char* const kWorkNames[kWorks] = {"point-live", "point-rs", "range",   "join",
                                        "aggregate",  "grouped",  "ordered", "update"};
std::vector<double> g_seconds[kWorks][2];  // [work][VireoDB, SQLite]
double g_check[kWorks][2];                 // sums both sides read, which must agree

// Record i holds key KeyOf(Scatter(i)): neighbouring keys lie far apart in
// the file, as they do in a table filled over time.
int Scatter(int i) { return static_cast<int>((int64_t{i} * 7919) % g_records); }
int32_t KeyOf(int i) { return i * 3 + 1; }
double AmountOf(int i) { return static_cast<double>((i * 37) % 1000) + 0.5; }

// ---------------------------------------------------------------------------
// Loading.

void LoadVireo() {
  vdb::TFieldSpec specs[] = {vdb::bench::Spec("Key", 16, 0), vdb::bench::Spec("Grp", 2, 0),
                             vdb::bench::Spec("Amount", 3, 2), vdb::bench::Spec("Name", 1, 20)};
  const std::string path = g_dir + "/items.dat";
  vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, vdb::bench::FromSpecArray, specs, 0);
  const int16_t r = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);  // exclusive
  const vdb::FNr t = static_cast<vdb::FNr>(r);
  vdb::TVdbRelation& rel = *vdb::DF[t];
  vdb::WaitWrite(t);
  for (int i = 0; i < g_records; ++i) {
    vdb::NewDat(t);
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    uint8_t v[vdb::kValueBufferSize] = {};
    const int32_t key = KeyOf(Scatter(i));
    std::memcpy(v, &key, 4);
    vdb::CopyTempRec(1, rel.RecordBuffer, v, false, rel.Columns, rel.Level);
    const int16_t grp = static_cast<int16_t>(key % 100);
    std::memcpy(v, &grp, 2);
    vdb::CopyTempRec(2, rel.RecordBuffer, v, false, rel.Columns, rel.Level);
    const double amount = AmountOf(i);
    std::memcpy(v, &amount, 8);
    vdb::CopyTempRec(3, rel.RecordBuffer, v, false, rel.Columns, rel.Level);
    vdb::bench::PutString(t, 4, vdb::bench::CustomerName(i, 20));
    vdb::AppendRec(t, false, -1);
  }
  vdb::FlushFile(t, true);
  vdb::EndWrite(t);
  vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), "BYKEY", "Key", true, nullptr);

  vdb::TFieldSpec catSpecs[] = {vdb::bench::Spec("Grp", 2, 0), vdb::bench::Spec("Label", 1, 12)};
  const std::string catPath = g_dir + "/cats.dat";
  vdb::VdbRltnCreate(catPath.c_str(), "", "", 0, 3, 2, vdb::bench::FromSpecArray, catSpecs, 0);
  const int16_t c = vdb::VdbRltnOpen(catPath.c_str(), "", 0, 0x10F);
  const vdb::FNr ct = static_cast<vdb::FNr>(c);
  vdb::TVdbRelation& cats = *vdb::DF[ct];
  vdb::WaitWrite(ct);
  for (int g = 0; g < kGroups; ++g) {
    vdb::NewDat(ct);
    std::memset(cats.RecordBuffer, 0, cats.RecordSize);
    uint8_t v[vdb::kValueBufferSize] = {};
    const int16_t grp = static_cast<int16_t>(g);
    std::memcpy(v, &grp, 2);
    vdb::CopyTempRec(1, cats.RecordBuffer, v, false, cats.Columns, cats.Level);
    vdb::bench::PutString(ct, 2, "Group " + std::to_string(g));
    vdb::AppendRec(ct, false, -1);
  }
  vdb::FlushFile(ct, true);
  vdb::EndWrite(ct);
  vdb::VdbRltnCreateIndex(static_cast<int8_t>(c), "BYGRP", "Grp", true, nullptr);
  // The tables stay open, held by this process alone as SQLite's connection
  // holds its file: the statements find it open.
}

void LoadSqlite() {
  sqlite3_open((g_dir + "/items.sqlite").c_str(), &g_db);
  vdb::bench::SetUpSqlite(g_db, true);
  sqlite3_exec(g_db,
               "CREATE TABLE items (Key INTEGER, Grp INTEGER, Amount REAL, Name TEXT);"
               "CREATE TABLE cats (Grp INTEGER, Label TEXT);"
               "BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(g_db, "INSERT INTO items VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
  for (int i = 0; i < g_records; ++i) {
    const std::string name = vdb::bench::CustomerName(i, 20);
    sqlite3_bind_int(ins, 1, KeyOf(Scatter(i)));
    sqlite3_bind_int(ins, 2, KeyOf(Scatter(i)) % 100);
    sqlite3_bind_double(ins, 3, AmountOf(i));
    sqlite3_bind_text(ins, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  for (int g = 0; g < kGroups; ++g) {
    const std::string sql =
        "INSERT INTO cats VALUES (" + std::to_string(g) + ", 'Group " + std::to_string(g) + "')";
    sqlite3_exec(g_db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(g_db,
               "COMMIT; CREATE UNIQUE INDEX bykey ON items (Key);"
               "CREATE UNIQUE INDEX bygrp ON cats (Grp);",
               nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// VireoDB through the statement API.

int8_t Prepared(const char* sql) {
  const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
  int16_t r = vdb::VdbStmtSetSQLText(s, sql);
  if (r == 0) r = vdb::VdbStmtPrepare(s, g_dir.c_str());
  if (r != 0) {
    char msg[256];
    const int16_t code = vdb::VdbGetLastError(msg, 255);
    std::fprintf(stderr, "%s: %d (last error %d %s)\n", sql, r, code, msg);
  }
  return s;
}

// Reads every field of every row of cursor h as text, which is deleted;
// the sum of field number `field`.
double ReadAll(int8_t h, int16_t field) {
  double sum = 0;
  char buf[256];
  const int16_t fields = vdb::VdbTableGetNumFields(h);
  for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
    for (int16_t f = 1; f <= fields; ++f) {
      int32_t hasValue = 0;
      vdb::VdbTableGetRecordField(h, nullptr, f, 3, buf, 255, hasValue);
      if (f == field) sum += std::atof(buf);
    }
  }
  vdb::VdbTableDelete(h);
  return sum;
}

// The first key of range q and the last (1,000 keys on).
int32_t RangeFrom(int q) { return KeyOf((q * 4099) % std::max(1, g_records - kRangeWidth)); }
int32_t RangeTo(int q) { return RangeFrom(q) + 3 * kRangeWidth - 3; }

// Runs the prepared statement s once per range with :a and :b its bounds;
// the sum of column over every row.
double VireoRanges(int8_t s, int16_t column) {
  double check = 0;
  for (int q = 0; q < kRanges; ++q) {
    const std::string from = std::to_string(RangeFrom(q)), to = std::to_string(RangeTo(q));
    vdb::VdbStmtSetParam(s, "a", from.c_str(), -1, 3);
    vdb::VdbStmtSetParam(s, "b", to.c_str(), -1, 3);
    check += ReadAll(vdb::VdbStmtExecute(s, false), column);
  }
  vdb::VdbStmtDelete(s);
  return check;
}

double VireoWork(Work w) {
  double check = 0;
  switch (w) {
    case kPointLive:
    case kPoint: {
      const int8_t s = Prepared("SELECT * FROM items WHERE Key = :k");
      for (int q = 0; q < kPointQueries; ++q) {
        const std::string k = std::to_string(KeyOf((q * 97) % g_records));
        vdb::VdbStmtSetParam(s, "k", k.c_str(), -1, 3);
        check += ReadAll(vdb::VdbStmtExecute(s, w == kPointLive), 3);
      }
      vdb::VdbStmtDelete(s);
      break;
    }
    case kRange:
      check = VireoRanges(Prepared("SELECT Name, Amount FROM items WHERE Key BETWEEN :a AND :b"),
                          2);
      break;
    case kJoin:
      check = VireoRanges(Prepared("SELECT i.Name, i.Amount, c.Label FROM items i INNER JOIN "
                                   "cats c ON i.Grp = c.Grp WHERE i.Key BETWEEN :a AND :b"),
                          2);
      break;
    case kAggregate: {
      const int8_t s = Prepared("SELECT COUNT(*), SUM(Amount), MAX(Amount) FROM items");
      check = ReadAll(vdb::VdbStmtExecute(s, false), 2);
      vdb::VdbStmtDelete(s);
      break;
    }
    case kGrouped: {
      const int8_t s = Prepared("SELECT Grp, COUNT(*), SUM(Amount) FROM items GROUP BY Grp");
      check = ReadAll(vdb::VdbStmtExecute(s, false), 3);
      vdb::VdbStmtDelete(s);
      break;
    }
    case kOrdered: {
      const int8_t s = Prepared("SELECT Key, Amount FROM items ORDER BY Amount DESC, Key");
      check = ReadAll(vdb::VdbStmtExecute(s, false), 1);
      vdb::VdbStmtDelete(s);
      break;
    }
    case kUpdate: {
      const int8_t s = Prepared("UPDATE items SET Amount = Amount + 1 WHERE Grp < 10");
      check = vdb::VdbStmtExecute(s, false);
      vdb::VdbStmtDelete(s);
      break;
    }
    case kWorks: break;
  }
  return check;
}

// ---------------------------------------------------------------------------
// SQLite.

double LiteRows(sqlite3_stmt* st, int column) {
  double sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) sqlite3_column_text(st, c);
    sum += sqlite3_column_double(st, column);
  }
  sqlite3_reset(st);
  return sum;
}

double SqliteRanges(sqlite3_stmt* st, int column) {
  double check = 0;
  for (int q = 0; q < kRanges; ++q) {
    sqlite3_bind_int(st, 1, RangeFrom(q));
    sqlite3_bind_int(st, 2, RangeTo(q));
    check += LiteRows(st, column);
  }
  return check;
}

double SqliteWork(Work w) {
  double check = 0;
  sqlite3_stmt* st = nullptr;
  switch (w) {
    case kPointLive:
    case kPoint:
      sqlite3_prepare_v2(g_db, "SELECT * FROM items WHERE Key = ?", -1, &st, nullptr);
      for (int q = 0; q < kPointQueries; ++q) {
        sqlite3_bind_int(st, 1, KeyOf((q * 97) % g_records));
        check += LiteRows(st, 2);
      }
      break;
    case kRange:
      sqlite3_prepare_v2(g_db, "SELECT Name, Amount FROM items WHERE Key BETWEEN ? AND ?", -1,
                         &st, nullptr);
      check = SqliteRanges(st, 1);
      break;
    case kJoin:
      sqlite3_prepare_v2(g_db,
                         "SELECT i.Name, i.Amount, c.Label FROM items i INNER JOIN cats c ON "
                         "i.Grp = c.Grp WHERE i.Key BETWEEN ? AND ?",
                         -1, &st, nullptr);
      check = SqliteRanges(st, 1);
      break;
    case kAggregate:
      sqlite3_prepare_v2(g_db, "SELECT COUNT(*), SUM(Amount), MAX(Amount) FROM items", -1, &st,
                         nullptr);
      check = LiteRows(st, 1);
      break;
    case kGrouped:
      sqlite3_prepare_v2(g_db, "SELECT Grp, COUNT(*), SUM(Amount) FROM items GROUP BY Grp", -1,
                         &st, nullptr);
      check = LiteRows(st, 2);
      break;
    case kOrdered:
      sqlite3_prepare_v2(g_db, "SELECT Key, Amount FROM items ORDER BY Amount DESC, Key", -1, &st,
                         nullptr);
      check = LiteRows(st, 0);
      break;
    case kUpdate:
      sqlite3_prepare_v2(g_db, "UPDATE items SET Amount = Amount + 1 WHERE Grp < 10", -1, &st,
                         nullptr);
      check = sqlite3_step(st) == SQLITE_DONE ? 0 : -1;
      break;
    case kWorks: break;
  }
  sqlite3_finalize(st);
  return check;
}

void Run(benchmark::State& state, int w, int side) {
  vdb::bench::TimeEach(state, g_seconds[w][side], g_check[w][side], [&] {
    return side == 0 ? VireoWork(static_cast<Work>(w)) : SqliteWork(static_cast<Work>(w));
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  g_dir = vdb::bench::StartInScratchDir("sqlexec");
  if (g_dir.empty()) return 1;
  LoadVireo();
  LoadSqlite();
  vdb::bench::RegisterWorks(kWorkNames, kWorks, nullptr, false, g_rounds, Run);
  vdb::bench::RunRegistered(args);

  std::printf("\n%d records, %d rounds; median times in ms\n", g_records, g_rounds);
  std::printf("%-10s %12s %12s %8s %s\n", "", "VireoDB", "SQLite", "ratio", "");
  for (int w = 0; w < kWorks; ++w) {
    const double v = vdb::bench::Median(g_seconds[w][0]);
    const double s = vdb::bench::Median(g_seconds[w][1]);
    const bool agree = w == kUpdate || std::abs(g_check[w][0] - g_check[w][1]) < 1e-6 * (1 + std::abs(g_check[w][1]));
    std::printf("%-10s %12.2f %12.2f %8.2f %s\n", kWorkNames[w], v * 1000, s * 1000,
                s > 0 ? v / s : 0, agree ? "" : "(results differ)");
  }
  std::printf("one point query through a result set: VireoDB %.2f us, SQLite %.2f us\n",
              vdb::bench::Median(g_seconds[kPoint][0]) * 1e6 / kPointQueries,
              vdb::bench::Median(g_seconds[kPoint][1]) * 1e6 / kPointQueries);
  sqlite3_close(g_db);
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
