// Exchange formats against the tools a user would otherwise pick: export
// and import of N records (id, a 30-character name, an amount, a date) to
// and from a separated text file and a dBase file, side by side with
// Python's csv module, python3-dbf (writing dBase) and python3-dbfread
// (reading dBase) doing the same work on the same data in the same run.
// The Python side runs as a subprocess of Debian's /usr/bin/python3 and
// times its own work (interpreter start-up is not counted). Four
// operations:
//   text export  every record of the table through the external-table
//                interface into a ";"-separated, quoted text file with a
//                header line (Python: csv.writer over the same rows);
//   text import  that file into a new table (Python: csv.reader into lists);
//   dBase export the table as a dBase file (Python: python3-dbf appends the
//                same records to a new dBase III file);
//   dBase import that dBase file into a new table (Python: dbfread reads
//                every record into a list).
// The program prints both times and the VireoDB/Python time ratio (below 1:
// VireoDB is faster). --records=N changes N (default 100,000); --rounds=R
// runs the VireoDB side R times and keeps its best time (default 3).
// Operations whose Python module is missing print no ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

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
#include "engine/query/VdbDbfConvert.h"
#include "engine/query/VdbExtVdb.h"
#include "engine/query/VdbTextTable.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbRelation.h"

namespace {

enum Op { kTextExport, kTextImport, kDbfExport, kDbfImport, kOps };
const char* const kOpNames[kOps] = {"text export", "text import", "dBase export", "dBase import"};

int g_records = 100000;
int g_rounds = 3;
std::string g_dir;
double g_seconds[2][kOps];  // [VireoDB, Python][operation]

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void Record(int side, Op op, double seconds) {
  if (g_seconds[side][op] == 0 || seconds < g_seconds[side][op]) g_seconds[side][op] = seconds;
}

using vdb::bench::Col;

// The record i (0-based) as the Python side makes it too.
void FillRecord(vdb::FNr t, int32_t i) {
  vdb::TVdbRelation& rel = *vdb::DF[t];
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  char name[40];
  std::snprintf(name, sizeof name, "name%026d", i);
  std::string texts[4] = {std::to_string(i + 1), name,
                          std::to_string(i % 1000) + ".25",
                          std::to_string(1 + i % 28) + "." + std::to_string(1 + i % 12) + "." +
                              std::to_string(2000 + i % 20)};
  for (uint16_t c = 1; c <= 4; ++c)
    vdb::CopyStringToRec(t, c, rel.RecordBuffer, texts[c - 1], rel.Columns);
}

// people.dat with N records: Id (N(11)), Name (30), Amount (N(15,2)), Day.
bool MakeSource() {
  const std::string path = g_dir + "/people.dat";
  vdb::TVdbRelation d;
  d.Level = 3;
  d.Columns = {Col("Id: ", vdb::kColLongInt, 3, 11), Col("Name: ", vdb::kColString, 30, 30),
               Col("Amount: ", vdb::kColFloat, 7, 0xF2), Col("Day: ", vdb::kColDate, 3, 10)};
  d.ColumnCount = 4;
  d.RecordSize = static_cast<uint16_t>(vdb::RecordLayoutSize(d.Columns));
  d.LastAutoInc = 1;
  vdb::LastErrorCode = 0;
  vdb::NeueDatei(d, path, "", 0, 0, vdb::rfmAll);
  if (vdb::LastErrorCode != 0 || vdb::OeffneDatei(1, 0x10F, path, "", 0, false) != 0) return false;
  vdb::FilesOffen = 1;
  vdb::NewDat(1);
  for (int32_t i = 0; i < g_records; ++i) {
    FillRecord(1, i);
    if (vdb::AppendRec(1, false, 0) != 0) return false;
  }
  vdb::FlushFile(1, true);
  vdb::SchliesseDatei(1);
  vdb::FilesOffen = 0;
  return true;
}

void Remove(const std::string& name) { std::filesystem::remove(g_dir + "/" + name); }

// The text file of both text operations: ";"-separated, quoted, with a
// header line.
void TextFile(vdb::TPlainTextTable& txt) {
  txt.SetTableName(g_dir + "/people.txt");
  txt.Separator = ';';
  txt.QuoteChar = '"';
  txt.HasColumnNames = true;
}

// Every row of one external table into another, the generic export and
// import loop.
void Move(vdb::TExternalTable& from, vdb::TExternalTable& to) {
  const int32_t n = from.GetColumnCount();
  for (from.First(); !from.Eof(); from.Next()) {
    to.Append();
    for (int32_t i = 0; i < n; ++i) to.SetFieldString(i, from.GetFieldString(i));
    to.Post();
  }
}

void VireoExchange(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* f : {"people.txt", "fromtext.dat", "people.DBF", "fromdbf.dat"}) Remove(f);
    // Text export.
    auto t0 = std::chrono::steady_clock::now();
    {
      vdb::TExtVdbTable src;
      src.SetTableName(g_dir + "/people.dat");
      src.Open();
      vdb::TPlainTextTable txt;
      TextFile(txt);
      for (int32_t i = 0; i < src.GetColumnCount(); ++i)
        txt.AddColumn(src.GetColumnName(i), src.GetColumnType(i), src.GetColumnWidth(i));
      txt.Writing = true;
      txt.Open();
      Move(src, txt);
      txt.Close();
      src.Close();
    }
    auto t1 = std::chrono::steady_clock::now();
    // Text import into a new table laid out like the source.
    {
      if (vdb::OeffneDatei(1, 0, g_dir + "/people.dat", "", 0, false) != 0) {
        state.SkipWithError("cannot open the source table");
        return;
      }
      vdb::FilesOffen = 1;
      vdb::TExtVdbTable dst;
      dst.SetTableName(g_dir + "/fromtext.dat");
      dst.CopyVdbStructure(1);
      vdb::SchliesseDatei(1);
      vdb::FilesOffen = 0;
      dst.Writing = true;
      dst.Open();
      vdb::TPlainTextTable txt;
      TextFile(txt);
      txt.Open();
      Move(txt, dst);
      txt.Close();
      dst.Close();
    }
    auto t2 = std::chrono::steady_clock::now();
    const int16_t e1 = vdb::Dat2Dbf(g_dir + "/people.dat", g_dir + "/people.DBF", nullptr, 0);
    auto t3 = std::chrono::steady_clock::now();
    const int16_t e2 = vdb::Dbf2Dat(g_dir + "/people.DBF", g_dir + "/fromdbf.dat", nullptr, false);
    auto t4 = std::chrono::steady_clock::now();
    if (e1 != 0 || e2 != 0) {
      state.SkipWithError(("dBase conversion failed: " + vdb::LastErrorMsg).c_str());
      return;
    }
    Record(0, kTextExport, Seconds(t0, t1));
    Record(0, kTextImport, Seconds(t1, t2));
    Record(0, kDbfExport, Seconds(t2, t3));
    Record(0, kDbfImport, Seconds(t3, t4));
  }
}

// The Python side: one subprocess per operation; each prints the seconds
// its work took, or nothing when its module is missing.
const char* const kPythonScript = R"(
import sys, time, datetime
op, d, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
def rows():
    return [(i + 1, 'name%026d' % i, '%d.25' % (i % 1000),
             datetime.date(2000 + i % 20, 1 + i % 12, 1 + i % 28)) for i in range(n)]
try:
    if op == 'text-export':
        import csv
        data = rows()
        t0 = time.perf_counter()
        with open(d + '/py.txt', 'w', newline='', encoding='cp1252') as f:
            w = csv.writer(f, delimiter=';', quotechar='"', quoting=csv.QUOTE_NONNUMERIC,
                           lineterminator='\n')
            w.writerow(['Id', 'Name', 'Amount', 'Day'])
            for r in data:
                w.writerow((str(r[0]), r[1], r[2].replace('.', ','), r[3].strftime('%d.%m.%Y')))
    elif op == 'text-import':
        import csv
        t0 = time.perf_counter()
        with open(d + '/people.txt', newline='', encoding='cp1252') as f:
            data = list(csv.reader(f, delimiter=';', quotechar='"'))
        assert len(data) == n + 1
    elif op == 'dbf-export':
        import dbf
        data = rows()
        t0 = time.perf_counter()
        t = dbf.Table(d + '/py', 'id N(11,0); name C(30); amount N(15,2); day D',
                      dbf_type='db3', codepage='cp1252')
        t.open(dbf.READ_WRITE)
        for r in data:
            t.append((r[0], r[1], float(r[2]), r[3]))
        t.close()
    elif op == 'dbf-import':
        import dbfread
        t0 = time.perf_counter()
        data = list(dbfread.DBF(d + '/people.DBF', encoding='cp1252'))
        assert len(data) == n
    print(time.perf_counter() - t0)
except ImportError:
    pass
)";

double RunPython(const char* op) {
  if (::access("/usr/bin/python3", X_OK) != 0) return 0;
  const std::string script = g_dir + "/bench.py";
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    std::fputs(kPythonScript, f);
    std::fclose(f);
  }
  const std::string cmd = "/usr/bin/python3 " + script + " " + op + " " + g_dir + " " +
                          std::to_string(g_records);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  double seconds = 0;
  if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
  ::pclose(p);
  return seconds;
}

void PythonExchange(benchmark::State& state) {
  for (auto _ : state) {
    const char* ops[kOps] = {"text-export", "text-import", "dbf-export", "dbf-import"};
    for (int op = 0; op < kOps; ++op) Record(1, static_cast<Op>(op), RunPython(ops[op]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest = vdb::bench::TakeFlags(argc, argv, &g_records, &g_rounds);
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  vdb::StartEngine();
  vdb::InitNet(vdb::NewStationNumber(), "bench", "", "", "");
  char tmpl[] = "/tmp/vdb-exchange-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  if (!MakeSource()) {
    std::fprintf(stderr, "cannot build the source table: %s\n", vdb::LastErrorMsg.c_str());
    return 1;
  }
  benchmark::RegisterBenchmark("exchange/VireoDB", VireoExchange)
      ->Iterations(g_rounds)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("exchange/Python", PythonExchange)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%d records\n%-13s %12s %12s %10s\n", g_records, "", "VireoDB s", "Python s",
              "ratio");
  for (int op = 0; op < kOps; ++op) {
    if (g_seconds[1][op] > 0)
      std::printf("%-13s %12.3f %12.3f %10.2f\n", kOpNames[op], g_seconds[0][op], g_seconds[1][op],
                  g_seconds[0][op] / g_seconds[1][op]);
    else
      std::printf("%-13s %12.3f %12s %10s\n", kOpNames[op], g_seconds[0][op], "-", "-");
  }
  std::filesystem::remove_all(g_dir);
  vdb::StopEngine();
  return 0;
}
