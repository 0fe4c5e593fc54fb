// Joins on a text column against SQLite: SELECT o.Id, i.Id FROM outer o
// JOIN inner i ON o.T = i.T through the statement API, every field of every
// row read, beside the same statement in SQLite on the same rows in the same
// run (an index on the inner text on both sides), both on disk: the VireoDB
// tables opened exclusively, the SQLite connection keeping its lock
// (locking_mode = EXCLUSIVE) with a page cache as large as one VireoDB
// index file's, not syncing (synchronous = OFF), as VireoDB does not sync.
//   outer  N records (Id, T a text column of the outer size): outerone,
//          outerten;
//   inner  10,000 records (Id, T a text column of the inner size), indexed
//          on T: innerone, innerten;
//   one    each outer text is the text of one inner record (N rows);
//   ten    each outer text is the text of ten inner records (10 N rows);
//   live   "one" asked for as a live cursor (a join gives a result set).
// The texts are plain: letters, digits and blanks, shorter than both
// columns. The program prints the median times and the VireoDB/SQLite
// ratios (below 1: VireoDB is faster). --records=N changes N (default
// 100,000), --rounds=R runs each side R times (default 3) after one untimed
// run, --sizes=O/I the two text columns' sizes (default 30/30), --work=NAME
// runs that work alone, --only-vireo leaves SQLite out (for an instruction
// count of the joins alone: the joins run in VireoWork, which callgrind's
// --toggle-collect can name).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/Deklarat.h"

namespace {


constexpr int kInner = 10000;

int g_records = 100000;
int g_rounds = 3;
int g_outerSize = 30;
int g_innerSize = 30;
bool g_onlyVireo = false;
int g_onlyWork = -1;  // --work=NAME: that work alone
std::string g_dir;
sqlite3* g_db = nullptr;

enum Work { kOne, kTen, kLive, kWorks };
const char* const kWorkNames[kWorks] = {"one", "ten", "live"};
std::vector<double> g_seconds[kWorks][2];  // [work][VireoDB, SQLite]
double g_check[kWorks][2];                 // rows and id sums each side read, which must agree

// The text of key k: plain, of 16 or 17 characters, so that it fits
// columns of 20 and 30; neighbouring keys lie apart in the files.
std::string TextOf(int k) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Item %06d Fern", (k * 7919) % 1000003);
  return buf;
}
// The key of inner record j and of outer record i: one inner record per key,
// or ten.
int InnerKey(int j, Work w) { return w == kTen ? j / 10 : j; }
int OuterKey(int i, Work w) { return w == kTen ? i % (kInner / 10) : i % kInner; }

// The inner table of the "ten" work is a table of its own.
const char* InnerName(Work w) { return w == kTen ? "innerten" : "innerone"; }

// ---------------------------------------------------------------------------
// Loading, through the public API into tables opened exclusively.

bool Fail(const char* what) {
  char msg[256];
  const int16_t code = vdb::VdbGetLastError(msg, 255);
  std::fprintf(stderr, "%s: last error %d %s\n", what, code, msg);
  return false;
}

bool LoadTable(const std::string& name, int size, int count, int (*key)(int, Work), Work w,
               bool indexed) {
  vdb::TFieldSpec specs[] = {vdb::bench::Spec("Id", 16, 0),
                             vdb::bench::Spec("T", 1, static_cast<uint16_t>(size))};
  const std::string path = g_dir + "/" + name + ".dat";
  if (vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 2, vdb::bench::FromSpecArray, specs, 0) != 0)
    return Fail("create");
  const int16_t r = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);  // exclusive
  if (r <= 0) return Fail("open");
  const int8_t h = static_cast<int8_t>(vdb::VdbTableCreate(static_cast<int8_t>(r)));
  if (h <= 0) return Fail("cursor");
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(i + 1), text = TextOf(key(i, w));
    if (vdb::VdbTableAppend(h) != 0 || vdb::VdbTableSetStr(h, "Id", id.c_str()) != 0 ||
        vdb::VdbTableSetStr(h, "T", text.c_str()) != 0 || vdb::VdbTableAppendConfirm(h) != 0)
      return Fail("append");
  }
  vdb::VdbTableDelete(h);
  if (indexed && vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), ("BYT" + name).c_str(), "T",
                                         false, nullptr) != 0)
    return Fail("index");
  return true;
}

int OuterKeyOne(int i, Work) { return OuterKey(i, kOne); }
int OuterKeyTen(int i, Work) { return OuterKey(i, kTen); }

bool LoadVireo() {
  return LoadTable("outerone", g_outerSize, g_records, OuterKeyOne, kOne, false) &&
         LoadTable("outerten", g_outerSize, g_records, OuterKeyTen, kTen, false) &&
         LoadTable("innerone", g_innerSize, kInner, InnerKey, kOne, true) &&
         LoadTable("innerten", g_innerSize, kInner, InnerKey, kTen, true);
}

bool LoadSqlite() {
  if (sqlite3_open((g_dir + "/join.sqlite").c_str(), &g_db) != SQLITE_OK ||
      !vdb::bench::SetUpSqlite(g_db, true))
    return false;
  sqlite3_exec(g_db,
               "CREATE TABLE outerone (Id INTEGER, T TEXT); CREATE TABLE outerten (Id INTEGER, T TEXT);"
               "CREATE TABLE innerone (Id INTEGER, T TEXT); CREATE TABLE innerten (Id INTEGER, T TEXT);"
               "BEGIN;",
               nullptr, nullptr, nullptr);
  auto fill = [](const char* table, int count, int (*key)(int, Work), Work w) {
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(g_db, ("INSERT INTO " + std::string(table) + " VALUES (?, ?)").c_str(), -1,
                       &ins, nullptr);
    for (int i = 0; i < count; ++i) {
      const std::string text = TextOf(key(i, w));
      sqlite3_bind_int(ins, 1, i + 1);
      sqlite3_bind_text(ins, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
  };
  fill("outerone", g_records, OuterKeyOne, kOne);
  fill("outerten", g_records, OuterKeyTen, kTen);
  fill("innerone", kInner, InnerKey, kOne);
  fill("innerten", kInner, InnerKey, kTen);
  return sqlite3_exec(g_db,
                      "COMMIT; CREATE INDEX bytinnerone ON innerone (T);"
                      "CREATE INDEX bytinnerten ON innerten (T);",
                      nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Statement(Work w) {
  const std::string outer = w == kTen ? "outerten" : "outerone";
  return "SELECT o.Id, i.Id FROM " + outer + " o JOIN " + InnerName(w) + " i ON o.T = i.T";
}

// ---------------------------------------------------------------------------
// The joins.

// Reads both fields of every row of cursor h, which is deleted; the number
// of rows plus the sums of both ids scaled apart.
double ReadAll(int8_t h) {
  double check = 0;
  for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
    int32_t o = 0, i = 0, has = 0;
    vdb::VdbTableGetRecordField(h, nullptr, 1, vdb::kKindInteger, &o, sizeof o, has);
    vdb::VdbTableGetRecordField(h, nullptr, 2, vdb::kKindInteger, &i, sizeof i, has);
    check += 1 + o * 1e-6 + i * 1e-9;
  }
  vdb::VdbTableDelete(h);
  return check;
}

// Not inlined, so that an instruction count can be limited to it.
[[gnu::noinline]] double VireoWork(Work w) {
  const std::string sql = Statement(w);
  const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
  int32_t r = vdb::VdbStmtSetSQLText(s, sql.c_str());
  if (r == 0) r = vdb::VdbStmtPrepare(s, g_dir.c_str());
  if (r == 0) r = vdb::VdbStmtExecute(s, w == kLive);
  vdb::VdbStmtDelete(s);
  if (r <= 0) {
    Fail(sql.c_str());
    return -1;
  }
  return ReadAll(static_cast<int8_t>(r));
}

double SqliteWork(Work w) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(g_db, Statement(w).c_str(), -1, &st, nullptr);
  double check = 0;
  while (sqlite3_step(st) == SQLITE_ROW)
    check += 1 + sqlite3_column_int(st, 0) * 1e-6 + sqlite3_column_int(st, 1) * 1e-9;
  sqlite3_finalize(st);
  return check;
}

void Run(benchmark::State& state, int w, int side) {
  vdb::bench::TimeEach(state, g_seconds[w][side], g_check[w][side], [&] {
    return side == 0 ? VireoWork(static_cast<Work>(w)) : SqliteWork(static_cast<Work>(w));
  });
}

bool Chosen(int w) { return g_onlyWork < 0 || g_onlyWork == w; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (char* a : vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds)) {
    if (std::strncmp(a, "--sizes=", 8) == 0) {
      std::sscanf(a + 8, "%d/%d", &g_outerSize, &g_innerSize);
      continue;
    }
    if (std::strcmp(a, "--only-vireo") == 0) {
      g_onlyVireo = true;
      continue;
    }
    if (std::strncmp(a, "--work=", 7) == 0) {
      for (int w = 0; w < kWorks; ++w)
        if (std::strcmp(a + 7, kWorkNames[w]) == 0) g_onlyWork = w;
      continue;
    }
    args.push_back(a);
  }
  g_dir = vdb::bench::StartInScratchDir("join");
  if (g_dir.empty()) return 1;
  if (!LoadVireo() || (!g_onlyVireo && !LoadSqlite())) {
    std::fprintf(stderr, "cannot build the tables\n");
    return 1;
  }
  // One untimed run of each side first: the files' pages are in memory
  // and the caches filled for every timed round alike.
  for (int w = 0; w < kWorks; ++w) {
    if (!Chosen(w)) continue;
    VireoWork(static_cast<Work>(w));
    if (!g_onlyVireo) SqliteWork(static_cast<Work>(w));
  }
  vdb::bench::RegisterWorks(kWorkNames, kWorks, Chosen, g_onlyVireo, g_rounds, Run);
  vdb::bench::RunRegistered(args);

  std::printf("\n%d outer records, %d inner, text columns %d/%d, %d rounds; median times in ms\n",
              g_records, kInner, g_outerSize, g_innerSize, g_rounds);
  std::printf("%-6s %12s %12s %8s %12s\n", "", "VireoDB", "SQLite", "ratio", "us/outer");
  for (int w = 0; w < kWorks; ++w) {
    if (!Chosen(w)) continue;
    const double v = vdb::bench::Median(g_seconds[w][0]);
    const double s = vdb::bench::Median(g_seconds[w][1]);
    const bool agree =
        g_onlyVireo || std::abs(g_check[w][0] - g_check[w][1]) < 1e-9 * (1 + g_check[w][1]);
    std::printf("%-6s %12.2f %12.2f %8.2f %12.3f %s\n", kWorkNames[w], v * 1000, s * 1000,
                s > 0 ? v / s : 0, v * 1e6 / g_records, agree ? "" : "(results differ)");
  }
  if (g_db != nullptr) sqlite3_close(g_db);
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
