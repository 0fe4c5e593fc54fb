// The batch move component against SQLite doing the same work: N records
// (id, a 30-character name, an amount, a date) of a table written to a
// separated text file and to a dBase file and read back into an empty table
// (TVdbBatchMove with FileType tffSDF / tffDBase, export and import in
// append mode), and moved record by record from one table's data set into
// another table (a transfer in append mode), side by side with the same
// rows in an SQLite table written out as CSV (what the sqlite3 program's
// ".mode csv" / ".output" writes: every row through a prepared SELECT,
// quoted where needed), imported from that CSV file into a new SQLite table
// (what ".import" does: each line parsed, one prepared INSERT per row, in
// one transaction), and copied row by row through a prepared SELECT and a
// prepared INSERT in one transaction. Both sides run in this process on
// disk; the VireoDB tables are opened exclusively and the SQLite connection
// keeps its lock (locking_mode = EXCLUSIVE) with a page cache as large as
// one VireoDB index file's, not syncing (synchronous = OFF), as VireoDB
// does not sync.
//
// The program prints each time and the VireoDB/SQLite ratio (below 1:
// VireoDB is faster); both dBase operations are set beside SQLite's CSV
// work, SQLite having no dBase format. --records=N changes N (default
// 100,000); --rounds=R keeps the best of R runs of each side (default 3).
// The components first: the record layer's names would hide theirs.
#include "components/VdbBatchMove.h"
#include "components/VdbDatabase.h"
#include "components/VdbTable.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbRelation.h"

namespace {

enum Op { kTextExport, kTextImport, kDbfExport, kDbfImport, kTransfer, kOps };
const char* const kOpNames[kOps] = {"text export", "text import", "dBase export", "dBase import",
                                    "transfer"};

int g_records = 100000;
int g_rounds = 3;
std::string g_dir;
double g_seconds[2][kOps];  // [VireoDB, SQLite][operation]

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
void Record(int side, Op op, double seconds) {
  if (g_seconds[side][op] == 0 || seconds < g_seconds[side][op]) g_seconds[side][op] = seconds;
}

std::string Name(int32_t i) {
  char name[40];
  std::snprintf(name, sizeof name, "name%026d", i);
  return name;
}

using vdb::bench::Spec;

// people.dat with N records, through the record layer.
bool MakeSource() {
  std::vector<vdb::TFieldSpec> specs = {Spec("Id", vdb::kColLongInt, 0),
                                        Spec("Name", vdb::kColString, 30),
                                        Spec("Amount", vdb::kColFloat, 2),
                                        Spec("Day", vdb::kColDate, 0)};
  const std::string path = g_dir + "/people.dat";
  if (vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, vdb::bench::FromSpecArray, specs.data(), 0) != 0) return false;
  const int16_t r = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  if (r <= 0) return false;
  const vdb::FNr t = static_cast<vdb::FNr>(r);
  vdb::TVdbRelation& rel = *vdb::DF[t];
  vdb::NewDat(t);
  for (int32_t i = 0; i < g_records; ++i) {
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    std::string texts[4] = {std::to_string(i + 1), Name(i), std::to_string(i % 1000) + ".25",
                            std::to_string(1 + i % 28) + "." + std::to_string(1 + i % 12) + "." +
                                std::to_string(2000 + i % 20)};
    for (uint16_t c = 1; c <= 4; ++c)
      vdb::CopyStringToRec(t, c, rel.RecordBuffer, texts[c - 1], rel.Columns);
    if (vdb::AppendRec(t, false, 0) != 0) return false;
  }
  vdb::FlushFile(t, true);
  vdb::VdbRltnCloseAll();
  return true;
}

void Remove(const std::string& name) { std::filesystem::remove(g_dir + "/" + name); }

// An empty table laid out like people.dat.
bool EmptyTarget(const std::string& name) {
  Remove(name);
  return vdb::VdbCopyStructure((g_dir + "/people.dat").c_str(), (g_dir + "/" + name).c_str(), "",
                               0) == 0;
}

// A table component on `name` in the scratch directory, opened for this
// process alone.
std::unique_ptr<vdb::TVdbTable> OpenTable(const std::string& name) {
  auto t = std::make_unique<vdb::TVdbTable>();
  t->SetName(name);
  t->SetDatabaseName(g_dir);
  t->SetTableName(name);
  t->SetExclusive(true);
  t->Open();
  return t;
}

// Runs a file batch move on `table`: the records moved.
int32_t MoveFile(vdb::TVdbTable& table, vdb::TTableFormat type, vdb::TBatchMoveDirection direction,
                 const std::string& file) {
  vdb::TVdbBatchMove move;
  move.SetVdbTable(&table);
  move.FileType = type;
  move.Direction = direction;
  move.FileName = file;
  move.Quote = '"';
  move.Separator = ',';
  move.ColumnNames = true;
  move.Execute();
  return move.MovedCount();
}

void VireoDB(benchmark::State& state) {
  for (auto _ : state) {
    try {
      for (const char* f : {"people.txt", "people.dbf"}) Remove(f);
      auto source = OpenTable("people.dat");
      const std::string txt = g_dir + "/people.txt", dbf = g_dir + "/people.dbf";
      auto t0 = Clock::now();
      const int32_t n1 = MoveFile(*source, vdb::tffSDF, vdb::bmdExport, txt);
      auto t1 = Clock::now();
      if (!EmptyTarget("fromtext.dat") || !EmptyTarget("fromdbf.dat") ||
          !EmptyTarget("moved.dat")) {
        state.SkipWithError("cannot create the targets");
        return;
      }
      auto fromText = OpenTable("fromtext.dat");
      auto t2 = Clock::now();
      const int32_t n2 = MoveFile(*fromText, vdb::tffSDF, vdb::bmdImport, txt);
      auto t3 = Clock::now();
      const int32_t n3 = MoveFile(*source, vdb::tffDBase, vdb::bmdExport, dbf);
      auto t4 = Clock::now();
      auto fromDbf = OpenTable("fromdbf.dat");
      auto t5 = Clock::now();
      const int32_t n4 = MoveFile(*fromDbf, vdb::tffDBase, vdb::bmdImport, dbf);
      auto t6 = Clock::now();
      auto moved = OpenTable("moved.dat");
      vdb::TVdbBatchMove transfer;
      transfer.SetVdbTable(moved.get());
      transfer.SetDataSet(source.get());
      auto t7 = Clock::now();
      transfer.Execute();
      auto t8 = Clock::now();
      const int32_t n5 = transfer.MovedCount();
      if (n1 != g_records || n2 != g_records || n3 != g_records || n4 != g_records ||
          n5 != g_records) {
        state.SkipWithError("a run moved the wrong count");
        return;
      }
      Record(0, kTextExport, Seconds(t0, t1));
      Record(0, kTextImport, Seconds(t2, t3));
      Record(0, kDbfExport, Seconds(t3, t4));
      Record(0, kDbfImport, Seconds(t5, t6));
      Record(0, kTransfer, Seconds(t7, t8));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// SQLite.

sqlite3* g_db = nullptr;

bool Exec(const char* sql) { return sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool MakeSqliteSource() {
  if (sqlite3_open((g_dir + "/people.sqlite").c_str(), &g_db) != SQLITE_OK ||
      !vdb::bench::SetUpSqlite(g_db, true))
    return false;
  if (!Exec("CREATE TABLE people(id INTEGER, name TEXT, amount REAL, day TEXT)") ||
      !Exec("BEGIN"))
    return false;
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(g_db, "INSERT INTO people VALUES(?,?,?,?)", -1, &ins, nullptr);
  for (int32_t i = 0; i < g_records; ++i) {
    const std::string name = Name(i);
    char day[16];
    std::snprintf(day, sizeof day, "%02d.%02d.%04d", 1 + i % 28, 1 + i % 12, 2000 + i % 20);
    sqlite3_bind_int(ins, 1, i + 1);
    sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 3, i % 1000 + 0.25);
    sqlite3_bind_text(ins, 4, day, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) return false;
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  return Exec("COMMIT");
}

// A CSV field as the sqlite3 program writes it: quoted when it holds a
// separator, quote or line end.
void PutCsv(std::string& line, const char* text) {
  if (std::strpbrk(text, ",\"\r\n") == nullptr) {
    line += text;
    return;
  }
  line += '"';
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '"') line += '"';
    line += *p;
  }
  line += '"';
}

void SqliteExport(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(g_db, "SELECT id, name, amount, day FROM people", -1, &sel, nullptr);
  std::string line = "id,name,amount,day\n";
  std::fputs(line.c_str(), f);
  while (sqlite3_step(sel) == SQLITE_ROW) {
    line.clear();
    for (int c = 0; c < 4; ++c) {
      if (c > 0) line += ',';
      PutCsv(line, reinterpret_cast<const char*>(sqlite3_column_text(sel, c)));
    }
    line += '\n';
    std::fputs(line.c_str(), f);
  }
  sqlite3_finalize(sel);
  std::fclose(f);
}

// Splits one CSV line (RFC 4180 quoting) into fields.
void SplitCsv(const char* p, std::vector<std::string>& fields) {
  fields.clear();
  std::string cur;
  bool quoted = false;
  for (; *p != 0 && *p != '\n'; ++p) {
    if (quoted) {
      if (*p == '"' && p[1] == '"') {
        cur += '"';
        ++p;
      } else if (*p == '"') {
        quoted = false;
      } else {
        cur += *p;
      }
    } else if (*p == '"') {
      quoted = true;
    } else if (*p == ',') {
      fields.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  fields.push_back(cur);
}

bool SqliteImport(const std::string& path) {
  if (!Exec("DROP TABLE IF EXISTS imported") ||
      !Exec("CREATE TABLE imported(id INTEGER, name TEXT, amount REAL, day TEXT)") || !Exec("BEGIN"))
    return false;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(g_db, "INSERT INTO imported VALUES(?,?,?,?)", -1, &ins, nullptr);
  char buf[512];
  std::vector<std::string> fields;
  bool header = true;
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    if (header) {
      header = false;
      continue;
    }
    SplitCsv(buf, fields);
    for (int c = 0; c < 4 && c < static_cast<int>(fields.size()); ++c)
      sqlite3_bind_text(ins, c + 1, fields[c].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  std::fclose(f);
  sqlite3_finalize(ins);
  return Exec("COMMIT");
}

// Every row of people into a new table through a prepared SELECT and a
// prepared INSERT, in one transaction.
bool SqliteTransfer() {
  if (!Exec("DROP TABLE IF EXISTS moved") ||
      !Exec("CREATE TABLE moved(id INTEGER, name TEXT, amount REAL, day TEXT)") || !Exec("BEGIN"))
    return false;
  sqlite3_stmt* sel = nullptr;
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(g_db, "SELECT id, name, amount, day FROM people", -1, &sel, nullptr);
  sqlite3_prepare_v2(g_db, "INSERT INTO moved VALUES(?,?,?,?)", -1, &ins, nullptr);
  while (sqlite3_step(sel) == SQLITE_ROW) {
    for (int c = 0; c < 4; ++c) sqlite3_bind_value(ins, c + 1, sqlite3_column_value(sel, c));
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(sel);
  sqlite3_finalize(ins);
  return Exec("COMMIT");
}

void SQLite(benchmark::State& state) {
  const std::string csv = g_dir + "/sqlite.csv";
  for (auto _ : state) {
    auto t0 = Clock::now();
    SqliteExport(csv);
    auto t1 = Clock::now();
    if (!SqliteImport(csv)) {
      state.SkipWithError("SQLite import failed");
      return;
    }
    auto t2 = Clock::now();
    if (!SqliteTransfer()) {
      state.SkipWithError("SQLite transfer failed");
      return;
    }
    auto t3 = Clock::now();
    Record(1, kTransfer, Seconds(t2, t3));
    Record(1, kTextExport, Seconds(t0, t1));
    Record(1, kTextImport, Seconds(t1, t2));
    Record(1, kDbfExport, Seconds(t0, t1));
    Record(1, kDbfImport, Seconds(t1, t2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  g_dir = vdb::bench::StartInScratchDir("batchmove");
  if (g_dir.empty()) return 1;
  vdb::DefaultDatabase()->Open();  // this process's station for the engine
  if (!MakeSource() || !MakeSqliteSource()) {
    std::fprintf(stderr, "cannot build the source tables: %s\n", vdb::LastErrorMsg.c_str());
    return 1;
  }
  vdb::bench::RunSideBySide("batchmove/VireoDB", VireoDB, "batchmove/SQLite", SQLite, g_records,
                            g_rounds, rest);
  std::printf("\n%-14s %12s %12s %8s\n", "operation", "VireoDB s", "SQLite s", "ratio");
  for (int op = 0; op < kOps; ++op) {
    const double ours = g_seconds[0][op], theirs = g_seconds[1][op];
    std::printf("%-14s %12.3f %12.3f %8.2f\n", kOpNames[op], ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
  }
  sqlite3_close(g_db);
  std::filesystem::remove_all(g_dir);
  return 0;
}
