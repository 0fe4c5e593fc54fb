// Soak program, run by hand (not part of the test suite): several processes
// share one table and make random changes (appends, replaces, deletes) and
// reads for a while. Reports the throughput and the longest single
// operation, lock waits included, and checks at the end that the table
// agrees with its indexes.
//
//   vdb_soak [PROCESSES [SECONDS [TIMESCALE [DIR]]]]
//
// Defaults: 4 processes, 30 seconds, time scale 1 (real back-off delays), a
// new scratch directory under /tmp that is removed afterwards. The program
// starts its workers itself ("vdb_soak --worker K DIR SECONDS TIMESCALE");
// each writes one result line to DIR/result-K. Exit status 0 when every
// worker finished and the table is consistent.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/EngineStart.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "tests/common/TableLayout.h"
#include "tests/engine/storage/TableCheck.h"

// environ is handed to posix_spawn, so each worker starts with this process's environment.
extern char** environ;

namespace {

using namespace vdb;
using Clock = std::chrono::steady_clock;

// The same file number is used for the table by the creating process, by every worker and by the
// final check; each process opens it for itself.
constexpr FNr kT = 1;

// The table file lives directly in the shared directory, while each process gets its own private
// directory, dir/priv0 for the creator and checker and dir/privK for worker K.
std::string TablePath(const std::string& dir) { return dir + "/soak.dat"; }

// Run and each Worker call this before any other engine call in their process.
void StartModules() {
  StartEngine();
  StartNetWare();
  StartVdb00();
  StartVdb01();
}

// Creates the table: record id, name (unique index), number (index), 20
// records.
bool CreateTable(const std::string& dir) {
  TVdbRelation d;
  const std::vector<TColumnDefinition> cols = {
      test::Col("Id: ", kColAutoInc, 3, 5), test::Col("Name: ", kColString, 20, 20),
      test::Col("Num: ", kColSmallInt, 1, 6)};
  test::DescribeTable(d, cols, 3);
  // The 2 and 21 given here are the same position and length that the byname index uses below.
  SetPart(d.AutoIncIndication.data(), 1, 2, 21, kColString);
  // The result of creating the file is not checked here; only the open below decides whether
  // CreateTable reports success.
  NeueDatei(d, TablePath(dir), "", 0, 0, rfmAll);
  InitNet(NewStationNumber(), "soak", "AUTO", "", dir + "/priv0");
  if (OeffneDatei(kT, 0x0F, TablePath(dir), "", 0, false) != 0) return false;
  // byname is built unique (last argument true) and bynum not. Both are built before the 20
  // starting records are added.
  test::BuildIndex(kT, "byname", test::Def1(2, 21, kColString), true);
  test::BuildIndex(kT, "bynum", test::Def1(3, 2, kColSmallInt), false);
  WriteIndNames(kT);
  // The fixed seed 1 gives the same starting table on every run; these names use the prefix "s",
  // the workers' names use "wK-".
  std::mt19937 rng(1);
  int names = 0;
  for (int i = 0; i < 20; ++i) test::RandomChange(kT, rng, "s", names);
  // The table is closed again before any worker is spawned.
  SchliesseDatei(kT);
  return true;
}

// Returns 2 when the table cannot be opened, otherwise 0 once the result line is written; failed
// operations are reported only through that line.
int Worker(int k, const std::string& dir, double seconds, double scale) {
  StartModules();
  SetTimeScale(scale);
  InitNet(NewStationNumber(), "soak" + std::to_string(k), "AUTO", "",
          dir + "/priv" + std::to_string(k));
  if (OeffneDatei(kT, 0x0F, TablePath(dir), "", 0, false) != 0) return 2;
  // The seed depends only on k, e.g. worker 1 gets 7936 and worker 2 gets 15855, so workers differ
  // from each other but repeat across runs.
  std::mt19937 rng(static_cast<unsigned>(k * 7919 + 17));
  const std::string prefix = "w" + std::to_string(k) + "-";
  int names = 0;
  long ops = 0, failed = 0, slow = 0;
  double longestMs = 0, totalMs = 0;
  // Sized from the open table's record size, so ReadDirect can fill it.
  std::vector<uint8_t> buf(DF[kT]->RecordSize);
  // The deadline is checked only between operations, so the last operation may end after it.
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    const auto start = Clock::now();
    // Roughly half the operations are random changes and half are direct reads.
    if (rng() % 2 == 0) {
      if (test::RandomChange(kT, rng, prefix, names) != 0) ++failed;
    } else {
      // The record count is read inside the WaitRead/EndRead pair, together with the read it
      // bounds.
      WaitRead(kT);
      const int32_t count = DF[kT]->RecordCount;
      if (count > 0) {
        Index key;
        // n runs from 1 to count: with 20 records, rng() % 20 gives 0..19 and n is 1..20.
        const int32_t n = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
        if (ReadDirect(kT, n, buf.data(), 0, 0, key) != 0) ++failed;
      }
      EndRead(kT);
    }
    // start was taken before WaitRead or RandomChange, so the time includes any lock wait.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ++ops;
    totalMs += ms;
    longestMs = std::max(longestMs, ms);
    if (ms > 100) ++slow;
  }
  SchliesseDatei(kT);
  std::ofstream out(dir + "/result-" + std::to_string(k));
  // Five space-separated fields: ops, failed, slow, longest and total milliseconds; Run reads them
  // back in this order.
  out << ops << " " << failed << " " << slow << " " << longestMs << " " << totalMs << "\n";
  return 0;
}

// An empty dir means a scratch directory that is created here and removed at the end; a given dir
// is kept. Returns 2 when setup fails, otherwise 0 or 1.
int Run(int processes, double seconds, double scale, std::string dir, const char* self) {
  bool scratch = false;
  if (dir.empty()) {
    // mkdtemp replaces the XXXXXX in this array, so tmpl then holds the created directory's name.
    char tmpl[] = "/tmp/vdb_soak.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 2;
    dir = tmpl;
    scratch = true;
  }
  StartModules();
  if (!CreateTable(dir)) {
    std::fprintf(stderr, "cannot create the table in %s\n", dir.c_str());
    return 2;
  }
  std::vector<pid_t> pids;
  for (int k = 1; k <= processes; ++k) {
    // std::to_string writes six decimals, e.g. 30 becomes "30.000000", which atof in main reads
    // back as 30.
    const std::string ks = std::to_string(k), secs = std::to_string(seconds),
                      sc = std::to_string(scale);
    std::vector<char*> argv = {const_cast<char*>(self), const_cast<char*>("--worker"),
                               const_cast<char*>(ks.c_str()), const_cast<char*>(dir.c_str()),
                               const_cast<char*>(secs.c_str()), const_cast<char*>(sc.c_str()),
                               nullptr};
    pid_t pid = 0;
    // The worker is started from /proc/self/exe, the running binary, while argv[0] keeps the name
    // this program was called by.
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
      std::fprintf(stderr, "cannot start worker %d\n", k);
      return 2;
    }
    pids.push_back(pid);
  }
  bool allDone = true;
  // Every worker is waited for before any result file is read; a non-zero exit or an abnormal end
  // clears allDone.
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    allDone = allDone && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  long ops = 0, failed = 0, slow = 0;
  double longestMs = 0, totalMs = 0;
  for (int k = 1; k <= processes; ++k) {
    std::ifstream in(dir + "/result-" + std::to_string(k));
    long o = 0, f = 0, s = 0;
    double l = 0, tot = 0;
    // A missing or incomplete result file counts as an unfinished worker and adds nothing to the
    // totals.
    if (!(in >> o >> f >> s >> l >> tot)) {
      allDone = false;
      continue;
    }
    ops += o;
    failed += f;
    slow += s;
    totalMs += tot;
    // Counts and total time are summed over the workers; the longest operation is the maximum over
    // them.
    longestMs = std::max(longestMs, l);
  }
  // Reopens the table as station priv0 only after every worker has ended.
  InitNet(NewStationNumber(), "soak", "AUTO", "", dir + "/priv0");
  // An empty problem means consistent; the text stays "cannot open" when the open below fails.
  std::string problem = "cannot open";
  int32_t records = 0;
  if (OeffneDatei(kT, 0x0F, TablePath(dir), "", 0, false) == 0) {
    WaitRead(kT);
    problem = test::VerifyTable(kT);
    records = DF[kT]->RecordCount;
    EndRead(kT);
    SchliesseDatei(kT);
  }
  std::printf("processes %d, %.0f s, time scale %g\n", processes, seconds, scale);
  // The rate divides by the requested duration, not by the measured one.
  std::printf("operations %ld (%.0f per second), failed %ld\n", ops, ops / seconds, failed);
  std::printf("mean operation %.3f ms, longest %.1f ms, over 100 ms: %ld\n",
              ops > 0 ? totalMs / static_cast<double>(ops) : 0.0, longestMs, slow);
  std::printf("table: %d records, %s\n", records, problem.empty() ? "consistent" : problem.c_str());
  StopEngine();
  if (scratch) std::filesystem::remove_all(dir);
  // Exit status 1 also when a single operation failed, even if every worker finished.
  return allDone && problem.empty() && failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Worker mode needs all five arguments after the program name. With fewer, "--worker" falls
  // through to normal mode, where atoi gives 0 and the process count becomes 1.
  if (argc >= 6 && std::string(argv[1]) == "--worker")
    return Worker(std::atoi(argv[2]), argv[3], std::atof(argv[4]), std::atof(argv[5]));
  // At least one process: a non-numeric or zero argument gives 1.
  const int processes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
  const double scale = argc > 3 ? std::atof(argv[3]) : 1.0;
  // Passing an empty string makes Run use a scratch directory.
  return Run(processes, seconds, scale, argc > 4 ? argv[4] : "", argv[0]);
}
