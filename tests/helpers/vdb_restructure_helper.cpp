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
//   exit
#include <iostream>
#include <sstream>
#include <string>

#include "engine/EngineStart.h"
#include "engine/api/VdbEng.h"
#include "tests/helpers/HelperProtocol.h"
#include "engine/storage/DeklaratSettings.h"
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

bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "init") {
    test::InitTimeAndPrivateDir(in);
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
  } else if (cmd == "exit") {
    return false;
  } else {
    Answer("err unknown command");
  }
  return true;
}

}  // namespace

int main() { return vdb::test::ServeApiLines(Run); }
