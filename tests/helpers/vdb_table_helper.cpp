// A second process on a shared table for the record layer's tests. Reads one
// command per line from standard input and answers each with one line on
// standard output ("ok ..." or "err ...").
//
// Commands:
//   init STATION SCALE PRIVDIR [SHARED]
//                                InitNet (shared locations "AUTO" unless given;
//                                "-" for none); time scale
//   open PATH [MODE [PASSWORD]]  opens the table as table 1 with the open mode
//                                (default 0x0F, shared): "ok <error>"
//   run COUNT SEED               COUNT random changes: "ok <changes that failed>"
//   verify                       "ok" when the table agrees with its indexes
//   dump                         "ok <records>" (see DumpTable)
//   crash-in-transaction COUNT SEED
//                                starts a transaction, makes COUNT changes,
//                                answers "ok" and waits to be killed
//   txloop SEED                  transactions of 1 to 5 memo-table changes
//                                (appends, replaces, memo changes, deletes)
//                                until killed: "start <hash>" first, then per
//                                transaction "pre <hash>" (the state it
//                                commits) before its commit and "com" after
//   commit-cut N STEP...         starts a transaction, makes its steps ("dK"
//                                deletes record K, "a" appends a record) and
//                                commits it, killed just before the commit's
//                                N-th file change (0: never): "ok <the
//                                commit's changes>"
//   rename N NAME                record N gets the name NAME: "ok <result>"
//   edit N | endedit             takes / ends the edit lock of record N
//                                (edit answers "ok 1" when refused)
//   wlock | endwrite             takes / releases the table's write lock
//   close | exit
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "engine/EngineStart.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "tests/engine/storage/TableCheck.h"
#include "tests/helpers/ChangeCut.h"
#include "tests/helpers/HelperProtocol.h"

namespace {

using namespace vdb;
using test::Answer;
using test::Ok;

constexpr FNr kT = 1;
int names = 0;

// Makes the steps of a commit-cut inside the running transaction: 0 when
// each succeeded.
int16_t MakeSteps(std::istringstream& in) {
  TVdbRelation& rel = *DF[kT];
  std::string step;
  while (in >> step) {
    int16_t result = 0;
    if (step[0] == 'd') {
      rel.CurrentRecord = std::atoi(step.c_str() + 1);
      result = DelRec(kT, true, false, 0);
    } else {
      ++names;
      test::FillRow(kT, "s" + std::to_string(names), static_cast<int16_t>(names));
      SetAutoNum(kT);
      result = AppendRec(kT, true, 0);
    }
    if (result != 0) return result;
  }
  return 0;
}

bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "init") {
    int32_t station = 0;
    double scale = 1;
    std::string priv, shared = "AUTO";
    in >> station >> scale >> priv >> shared;
    if (shared == "-") shared.clear();
    SetTimeScale(scale);
    InitNet(station, "helper", shared, "", priv);
    Answer("ok");
  } else if (cmd == "open") {
    std::string path, password;
    unsigned mode = 0x0F;
    in >> path >> std::hex >> mode >> password;
    Answer("ok " +
           std::to_string(OeffneDatei(kT, static_cast<uint16_t>(mode), path, password, 0, false)));
  } else if (cmd == "run" || cmd == "crash-in-transaction") {
    int count = 0;
    unsigned seed = 0;
    in >> count >> seed;
    std::mt19937 rng(seed);
    if (cmd != "run" && StartTransAktion(kT) != 0) {
      Answer("err transaction");
      return true;
    }
    int failed = 0;
    for (int i = 0; i < count; ++i)
      if (test::RandomChange(kT, rng, "h", names) != 0) ++failed;
    // A transaction killed here has written its held records (the journal
    // ahead of them), as when it fills the memory it may hold.
    if (cmd != "run" && DF[kT] != nullptr && DF[kT]->DataFile != nullptr)
      (void)WriteGatheredNow(*DF[kT]->DataFile);
    Answer("ok " + std::to_string(failed));
    if (cmd != "run") {
      std::string wait;
      std::getline(std::cin, wait);  // killed here
    }
  } else if (cmd == "txloop") {
    unsigned seed = 0;
    in >> seed;
    std::mt19937 rng(seed);
    const std::string prefix = "c" + std::to_string(seed) + "-";
    Answer("start " + test::StateHash(test::StateText(kT)));
    for (;;) {
      if (StartTransAktion(kT) != 0) {
        Answer("err transaction");
        return true;
      }
      const int changes = 1 + static_cast<int>(rng() % 5);
      for (int i = 0; i < changes; ++i) {
        if (const int16_t err = test::RandomChange(kT, rng, prefix, names, test::kMemoColumn); err != 0) {
          Answer("err change " + std::to_string(err));
          return true;
        }
      }
      Answer("pre " + test::StateHash(test::StateText(kT)));
      if (EndTransAktion(kT) != 0) {
        Answer("err commit");
        return true;
      }
      Answer("com");
    }
  } else if (cmd == "commit-cut") {
    long at = 0;
    in >> at;
    if (StartTransAktion(kT) != 0 || MakeSteps(in) != 0) {
      Answer("err steps");
      return true;
    }
    test::ChangeCut cut;
    cut.At = at;
    SetDefaultLowFileIo(&cut);
    const int16_t committed = EndTransAktion(kT);
    SetDefaultLowFileIo(nullptr);
    Answer(committed == 0 ? "ok " + std::to_string(cut.Count) : "err commit");
  } else if (cmd == "verify") {
    WaitRead(kT);
    const std::string problem = test::VerifyTable(kT);
    EndRead(kT);
    Answer(problem.empty() ? "ok" : "err " + problem);
  } else if (cmd == "dump") {
    Answer("ok " + test::DumpTable(kT));
  } else if (cmd == "rename") {
    int32_t n = 0;
    std::string name;
    in >> n >> name;
    Answer("ok " + std::to_string(test::RenameRecord(kT, n, name)));
  } else if (cmd == "edit") {
    int32_t n = 0;
    in >> n;
    DF[kT]->CurrentRecord = n;
    Answer(std::string("ok ") + (CheckEdit(kT) ? "1" : "0"));
  } else if (cmd == "endedit") {
    EndEdit(kT);
    Answer("ok");
  } else if (cmd == "wlock") {
    WaitWrite(kT);
    Answer("ok");
  } else if (cmd == "endwrite") {
    EndWrite(kT);
    Answer("ok");
  } else if (cmd == "close") {
    SchliesseDatei(kT);
    Answer("ok");
  } else if (cmd == "exit") {
    return false;
  } else {
    Answer("err unknown command");
  }
  return true;
}

}  // namespace

int main() {
  vdb::StartEngine();
  vdb::StartNetWare();
  vdb::StartVdb00();
  vdb::StartVdb01();
  vdb::test::ServeLines(Run);
  if (vdb::DF[kT] != nullptr) vdb::SchliesseDatei(kT);
  vdb::StopEngine();
  return 0;
}
