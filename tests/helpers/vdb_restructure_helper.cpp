// A process that restructures or renames a table and can be stopped at a
// chosen step, for the crash and race tests of restructuring and renaming.
// Reads one command per line from standard input and answers each with one
// line on standard output.
//
// Commands:
//   init SCALE PRIVDIR       time scale and private directory: "ok"
//   restructure PATH STEP    opens the "people" table at PATH (shared) and
//                            restructures it to its restructured form
//                            (tests/engine/api/ApiTables.h); when
//                            the restructuring reaches STEP (the table-swap
//                            steps), answers "at STEP" and waits to be
//                            killed; else "ok <result>"
//   rename OLD NEW STEP      renames the table OLD to NEW (VdbRenameDatFile);
//                            stops at STEP as restructure does, then goes on
//                            when a line comes: "ok <result>"
//   cutrename OLD NEW N      renames the table OLD to NEW, killing the
//                            process (SIGKILL, no clean-up) just before its
//                            N-th file change (a write system call or a
//                            change of names in a directory: a rename, a
//                            link, a deletion, a directory made or
//                            removed), counted from the command on; N 0
//                            only counts: "ok <result> <changes>"
//   cutdelete PATH N         as cutrename for deleting the table PATH
//                            (VdbDeleteDatFile)
//   exit
#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/EngineStart.h"
#include "engine/api/VdbEng.h"
#include "tests/helpers/HelperProtocol.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/TableSwap.h"
#include "tests/engine/api/ApiTables.h"

namespace {

using namespace vdb;
using test::Answer;
using test::Ok;

int stopAt = 0;

void StopHere(int step) {
  if (step != stopAt) return;
  Answer("at " + std::to_string(step));
  std::string wait;
  std::getline(std::cin, wait);  // killed here
}

// Counts the file changes of the engine and kills the process just before
// change number KillAt (0: never).
class ChangeCut : public LowFileIo {
 public:
  long Count = 0;
  long KillAt = 0;

  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile&, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    Change();
    return SystemWrite(fd, buf, n, pos);
  }
  int ChangeName(NameChange op, const char* from, const char* to) override {
    Change();
    return SystemChangeName(op, from, to);
  }

 private:
  void Change() {
    if (++Count == KillAt) std::raise(SIGKILL);
  }
};

ChangeCut cut;

// Runs change with the cut armed at n: "ok <result> <changes>".
template <class Change>
void Cut(long n, Change change) {
  cut.Count = 0;
  cut.KillAt = n;
  SetDefaultLowFileIo(&cut);
  const int16_t r = change();
  SetDefaultLowFileIo(nullptr);
  Answer("ok " + std::to_string(r) + " " + std::to_string(cut.Count));
}

bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "init") {
    double scale = 1;
    std::string priv;
    in >> scale >> priv;
    SetTimeScale(scale);
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    std::strncpy(net.PrivateDir, priv.c_str(), sizeof net.PrivateDir - 1);
    VdbSetNetParams(net);
    Answer("ok");
  } else if (cmd == "restructure") {
    std::string path;
    in >> path >> stopAt;
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    if (r <= 0) {
      Answer("err open " + std::to_string(r));
      return true;
    }
    TableSwapStep = StopHere;
    std::vector<TFieldSpec> specs = test::PeopleRestructured();
    const int16_t e =
        VdbRltnRestructure(static_cast<int8_t>(r), "", "", 0, 3,
                           static_cast<uint16_t>(specs.size()), test::FromSpecs, &specs, nullptr);
    Answer("ok " + std::to_string(e));
  } else if (cmd == "rename") {
    std::string from, to;
    in >> from >> to >> stopAt;
    TableSwapStep = StopHere;
    Ok(VdbRenameDatFile(from.c_str(), to.c_str(), "", 0));
  } else if (cmd == "cutrename") {
    std::string from, to;
    long n = 0;
    in >> from >> to >> n;
    Cut(n, [&] { return VdbRenameDatFile(from.c_str(), to.c_str(), "", 0); });
  } else if (cmd == "cutdelete") {
    std::string path;
    long n = 0;
    in >> path >> n;
    Cut(n, [&] { return VdbDeleteDatFile(path.c_str(), "", 0); });
  } else if (cmd == "exit") {
    return false;
  } else {
    Answer("err unknown command");
  }
  return true;
}

}  // namespace

int main() { return vdb::test::ServeApiLines(Run); }
