// Changing a table through the engine API against SQLite doing the same
// changes. Each round starts from an empty table (id, a 30-character name,
// an amount) with one index on the id and times three phases:
//   append: N records, ids 1..N;
//   edit:   every record found by its id (in a scrambled order) and its
//           amount changed;
//   delete: the records with an even id found by id and deleted.
// VireoDB: a record-id table (the id index is the table's one index);
//          VdbTableAppend / VdbTableSetRecordField / VdbTableSetRecord /
//          VdbTableAppendConfirm, VdbTableGotoAutoNo + VdbTableSetRecNo +
//          VdbTableEdit ... VdbTableEditConfirm, and VdbTableDeleteRecord.
//          Every call writes through to the files at once.
// SQLite:  id INTEGER PRIMARY KEY; prepared INSERT, UPDATE ... WHERE id = ?
//          and DELETE ... WHERE id = ?, each statement applied to the files
//          when it returns (autocommit), without syncing them to the disk
//          (synchronous = OFF), as VireoDB does not sync either.
// Both sides thus do the same work per call: the change is in the files
// when the call returns. A run with --batched puts each SQLite phase into
// one transaction instead (the change reaches the files at the commit).
// VireoDB then runs each phase in one transaction of the table as well
// (StartTransAktion ... EndTransAktion), which writes its index pages and
// record count at the commit.
// Locking is the same on both sides: by default VireoDB opens the table
// exclusively and SQLite keeps its lock from the first statement on
// (locking_mode = EXCLUSIVE); a run with --shared opens the VireoDB table
// shared (a lock per call) beside SQLite's normal locking (a lock per
// statement); with --second as well, a second process (this program started
// again with --hold=PATH) has the VireoDB table open meanwhile, so that every
// change takes the paths of a table that another station uses (edit locks,
// the movement log), while SQLite locks per statement as before.
// SQLite's page cache is as large as one VireoDB index file's.
// The program prints the median time of each phase and the VireoDB/SQLite
// ratio (below 1: VireoDB is faster), and checks that both tables end with
// the same record count and amount total. --records=N changes N (default
// 100,000), --rounds=N the rounds (default 3).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchHolder.h"
#include "bench/BenchSupport.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWareJournal.h"

namespace {

constexpr int kNameLength = 30;
constexpr int kPhases = 3;
const char* const kPhaseNames[kPhases] = {"append", "edit", "delete"};

int g_records = 100000;
int g_rounds = 3;
bool g_batched = false;  // --batched: one SQLite transaction per phase
bool g_shared = false;   // --shared: both sides lock per call or statement
bool g_second = false;   // --second: a second station holds the table open
std::string g_dir;
std::vector<double> g_seconds[2][kPhases];  // [VireoDB, SQLite][phase]
double g_total[2];                          // amounts left at the end
int64_t g_left[2];                          // records left at the end

using vdb::bench::Seconds;

std::string NameOf(int32_t i) { return vdb::bench::CustomerName(i, kNameLength); }

// The ids 1..n in a scrambled order (the same in both systems).
std::vector<int32_t> Scrambled(int32_t n) {
  std::vector<int32_t> ids(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = i + 1;
  uint32_t x = 2463534242u;
  for (int32_t i = n - 1; i > 0; --i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    std::swap(ids[static_cast<size_t>(i)], ids[x % static_cast<uint32_t>(i + 1)]);
  }
  return ids;
}

using vdb::bench::Spec;

// ---------------------------------------------------------------------------
// VireoDB.

void VireoRound(benchmark::State& state) {
  const std::vector<int32_t> order = Scrambled(g_records);
  for (auto _ : state) {
    vdb::VdbRltnCloseAll();
    std::filesystem::remove_all(g_dir + "/v");
    std::filesystem::create_directories(g_dir + "/v");
    const std::string file = g_dir + "/v/edit.dat";
    vdb::TFieldSpec specs[3] = {Spec("Id", vdb::kColAutoInc, 1, "Id"),
                                Spec("Name", vdb::kColString, kNameLength),
                                Spec("Amount", vdb::kColFloat, 2)};
    if (vdb::VdbRltnCreate(file.c_str(), "", "", 0, 3, 3, vdb::bench::FromSpecArray, specs, 0) != 0) {
      state.SkipWithError(("cannot create the table: " + vdb::LastErrorMsg).c_str());
      return;
    }
    std::optional<vdb::bench::Holder> holder;
    if (g_second && !holder.emplace(file).Ready()) {
      state.SkipWithError("the second station cannot open the table");
      return;
    }
    const int16_t r = vdb::VdbRltnOpen(file.c_str(), "", 0, g_shared ? 0x0F : 0x10F);
    const int8_t h = r > 0 ? vdb::VdbTableCreate(static_cast<int8_t>(r)) : int8_t{-1};
    if (h <= 0) {
      state.SkipWithError(("cannot open the table: " + vdb::LastErrorMsg).c_str());
      return;
    }
    std::vector<uint8_t> rec(static_cast<size_t>(vdb::VdbTableGetRecordSize(h)));
    const int32_t size = static_cast<int32_t>(rec.size());
    bool ok = true;

    // --batched: each phase is one transaction of the table, as on the
    // SQLite side.
    const vdb::FNr t = static_cast<vdb::FNr>(r);
    auto begin = [&] { return !g_batched || vdb::StartTransAktion(t) == 0; };
    auto commit = [&] { return !g_batched || vdb::EndTransAktion(t) == 0; };
    auto t0 = std::chrono::steady_clock::now();
    ok = begin();
    for (int32_t i = 0; ok && i < g_records; ++i) {
      const std::string name = NameOf(i);
      const double amount = vdb::bench::CustomerAmount(i);
      ok = vdb::VdbTableAppend(h) == 0 && vdb::VdbTableGetRecord(h, rec.data(), static_cast<int32_t>(rec.size())) == 0 &&
           vdb::VdbTableSetRecordField(h, rec.data(), 2, vdb::kKindText, name.c_str(), false) ==
               0 &&
           vdb::VdbTableSetRecordField(h, rec.data(), 3, vdb::kKindDouble, &amount, false) == 0 &&
           vdb::VdbTableSetRecord(h, rec.data(), size) == 0 &&
           vdb::VdbTableAppendConfirm(h) == 0;
    }
    ok = commit() && ok;
    auto t1 = std::chrono::steady_clock::now();
    ok = ok && begin();
    for (int32_t id : order) {
      if (!ok) break;
      const int32_t recNo = vdb::VdbTableGotoAutoNo(h, id);
      const double amount = vdb::bench::CustomerAmount(id) * 2;
      ok = recNo > 0 && vdb::VdbTableSetRecNo(h, recNo) == recNo && vdb::VdbTableEdit(h) == 0 &&
           vdb::VdbTableGetRecord(h, rec.data(), static_cast<int32_t>(rec.size())) == 0 &&
           vdb::VdbTableSetRecordField(h, rec.data(), 3, vdb::kKindDouble, &amount, false) == 0 &&
           vdb::VdbTableSetRecord(h, rec.data(), size) == 0 && vdb::VdbTableEditConfirm(h) == 0;
    }
    ok = commit() && ok;
    auto t2 = std::chrono::steady_clock::now();
    ok = ok && begin();
    for (int32_t id : order) {
      if (!ok) break;
      if (id % 2 != 0) continue;
      const int32_t recNo = vdb::VdbTableGotoAutoNo(h, id);
      ok = recNo > 0 && vdb::VdbTableSetRecNo(h, recNo) == recNo &&
           vdb::VdbTableDeleteRecord(h) >= 0;
    }
    ok = commit() && ok;
    auto t3 = std::chrono::steady_clock::now();
    if (!ok) {
      state.SkipWithError(("a change failed: " + vdb::LastErrorMsg).c_str());
      return;
    }
    double total = 0;
    int64_t left = 0;
    for (int32_t rc = vdb::VdbTableFirst(h); rc >= 0; rc = vdb::VdbTableMoveBy(h, 1)) {
      double amount = 0;
      int32_t has = 0;
      vdb::VdbTableGetRecordField(h, nullptr, 3, vdb::kKindDouble, &amount, sizeof amount, has);
      total += amount;
      ++left;
    }
    vdb::VdbRltnCloseAll();
    g_seconds[0][0].push_back(Seconds(t0, t1));
    g_seconds[0][1].push_back(Seconds(t1, t2));
    g_seconds[0][2].push_back(Seconds(t2, t3));
    g_total[0] = total;
    g_left[0] = left;
  }
}

// ---------------------------------------------------------------------------
// SQLite.

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void SqliteRound(benchmark::State& state) {
  const std::vector<int32_t> order = Scrambled(g_records);
  for (auto _ : state) {
    const std::string file = g_dir + "/edit.sqlite";
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-journal");
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
        !vdb::bench::SetUpSqlite(db, !g_shared) ||
        !Exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount REAL)")) {
      state.SkipWithError("cannot make the SQLite table");
      sqlite3_close(db);
      return;
    }
    sqlite3_stmt *ins = nullptr, *upd = nullptr, *del = nullptr;
    bool ok =
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &ins, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "UPDATE t SET amount = ? WHERE id = ?", -1, &upd, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "DELETE FROM t WHERE id = ?", -1, &del, nullptr) == SQLITE_OK;

    auto t0 = std::chrono::steady_clock::now();
    ok = ok && (!g_batched || Exec(db, "BEGIN"));
    for (int32_t i = 0; ok && i < g_records; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(ins, 1, i + 1);
      sqlite3_bind_text(ins, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 3, vdb::bench::CustomerAmount(i));
      ok = sqlite3_step(ins) == SQLITE_DONE;
      sqlite3_reset(ins);
    }
    ok = ok && (!g_batched || Exec(db, "COMMIT"));
    auto t1 = std::chrono::steady_clock::now();
    ok = ok && (!g_batched || Exec(db, "BEGIN"));
    for (int32_t id : order) {
      if (!ok) break;
      sqlite3_bind_double(upd, 1, vdb::bench::CustomerAmount(id) * 2);
      sqlite3_bind_int(upd, 2, id);
      ok = sqlite3_step(upd) == SQLITE_DONE && sqlite3_changes(db) == 1;
      sqlite3_reset(upd);
    }
    ok = ok && (!g_batched || Exec(db, "COMMIT"));
    auto t2 = std::chrono::steady_clock::now();
    ok = ok && (!g_batched || Exec(db, "BEGIN"));
    for (int32_t id : order) {
      if (!ok) break;
      if (id % 2 != 0) continue;
      sqlite3_bind_int(del, 1, id);
      ok = sqlite3_step(del) == SQLITE_DONE && sqlite3_changes(db) == 1;
      sqlite3_reset(del);
    }
    ok = ok && (!g_batched || Exec(db, "COMMIT"));
    auto t3 = std::chrono::steady_clock::now();
    sqlite3_finalize(ins);
    sqlite3_finalize(upd);
    sqlite3_finalize(del);
    double total = 0;
    int64_t left = 0;
    sqlite3_stmt* q = nullptr;
    if (ok && sqlite3_prepare_v2(db, "SELECT amount FROM t", -1, &q, nullptr) == SQLITE_OK) {
      while (sqlite3_step(q) == SQLITE_ROW) {
        total += sqlite3_column_double(q, 0);
        ++left;
      }
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    if (!ok) {
      state.SkipWithError("a SQLite change failed");
      return;
    }
    g_seconds[1][0].push_back(Seconds(t0, t1));
    g_seconds[1][1].push_back(Seconds(t1, t2));
    g_seconds[1][2].push_back(Seconds(t2, t3));
    g_total[1] = total;
    g_left[1] = left;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const int held = vdb::bench::HolderMain(argc, argv); held >= 0) return held;
  std::vector<char*> args = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  args.erase(std::remove_if(args.begin(), args.end(),
                            [](char* a) {
                              if (std::strcmp(a, "--batched") == 0) {
                                g_batched = true;
                                return true;
                              }
                              if (std::strcmp(a, "--shared") == 0) {
                                g_shared = true;
                                return true;
                              }
                              if (std::strcmp(a, "--second") == 0) {
                                g_shared = g_second = true;
                                return true;
                              }
                              return false;
                            }),
             args.end());
  g_dir = vdb::bench::StartInScratchDir("edit");
  if (g_dir.empty()) return 1;
  if (g_shared) vdb::bench::StartShared(g_dir);

  vdb::bench::RunSideBySide("VireoDB-API-edit", VireoRound, "SQLite-edit", SqliteRound, g_records,
                            g_rounds, args);

  std::printf("\n%d records: append all, edit all by id, delete half by id; median ms\n",
              g_records);
  std::printf("both: %s\n", g_batched ? "one transaction per phase"
                                       : "autocommit (SQLite synchronous = OFF)");
  std::printf("locking: %s\n",
              g_second   ? "VireoDB table shared, a second station holding it open, SQLite "
                           "locking per statement"
              : g_shared ? "VireoDB table shared, SQLite locking per statement"
                         : "VireoDB table exclusive, SQLite locking_mode = EXCLUSIVE");
  std::printf("%-10s %12s %12s %10s\n", "", "VireoDB", "SQLite", "ratio");
  for (int p = 0; p < kPhases; ++p) {
    vdb::bench::PrintRatioLine(10, kPhaseNames[p], g_seconds[0][p], g_seconds[1][p]);
  }
  if (g_left[0] != g_left[1] || g_total[0] != g_total[1])
    std::printf("the tables differ: %lld / %lld records, totals %.2f / %.2f\n",
                static_cast<long long>(g_left[0]), static_cast<long long>(g_left[1]), g_total[0],
                g_total[1]);
  vdb::StopEngine();
  std::filesystem::remove_all(g_dir);
  return 0;
}
