// A process that makes one change of several files of a table through the
// public engine API (engine/api/VdbEng.h) and can be killed or paused at a
// chosen file change, or that opens a table while another process pauses
// there, for the tests of changes that span several files. Reads one
// command per line from standard input and answers each with one line.
//
// A file change is a write system call or a change of names in a
// directory (a rename, a link, a deletion, a directory made or removed),
// counted from the command on.
//
// Commands:
//   init SCALE PRIVDIR      time scale and private directory: "ok"
//   cut N CALL ARGS         runs CALL, killing the process (SIGKILL, no
//                           clean-up) just before its N-th file change; N 0
//                           only counts: "ok <result> <changes>"
//   pause N CALL ARGS       runs CALL; just before its N-th file change
//                           answers "paused" and waits for a line, then
//                           goes on: "ok <result> <changes>"
//   peek PATH               answers "trying", then opens the table at PATH
//                           (shared), reads every record with its memos and
//                           closes it: "ok <records> <columns>", or
//                           "err <result> <last error code>"
//   exit
// CALL and ARGS: a call of tests/engine/api/ChangeCalls.h with its arguments.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EngineStart.h"
#include "engine/api/VdbEng.h"
#include "engine/storage/LowFiles.h"
#include "tests/engine/api/ChangeCalls.h"
#include "tests/helpers/ChangeCut.h"
#include "tests/helpers/HelperProtocol.h"

namespace {

using namespace vdb;
using test::Answer;

test::ChangeCut cut;

// Runs the call named by the rest of in; its result.
int16_t RunCall(std::istringstream& in) {
  std::string call, a, b, c;
  in >> call >> a >> b;
  std::getline(in >> std::ws, c);
  return test::RunChangeCall(call, a, b, c);
}

// Opens the table at path, reads each record and its memos, closes it.
std::string Peek(const std::string& path) {
  const int16_t h = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  if (h <= 0) {
    char msg[256];
    const int16_t code = VdbGetLastError(msg, 255);
    return "err " + std::to_string(h) + " " + std::to_string(code);
  }
  const auto r = static_cast<int8_t>(h);
  const int32_t records = VdbRltnRecordCount(r);
  const size_t columns = DF[r]->Columns.size();
  const std::string text = test::TableText(static_cast<FNr>(r));
  VdbRltnCloseAll();
  const auto read = std::count(text.begin(), text.end(), ';');
  if (read != records || text.find("<unreadable>") != std::string::npos)
    return "err read " + std::to_string(read) + " of " + std::to_string(records);
  return "ok " + std::to_string(records) + " " + std::to_string(columns);
}

bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "init") {
    test::InitTimeAndPrivateDir(in);
    Answer("ok");
  } else if (cmd == "cut" || cmd == "pause") {
    long n = 0;
    in >> n;
    cut.Count = 0;
    cut.At = n;
    cut.Pause = cmd == "pause";
    SetDefaultLowFileIo(&cut);
    const int16_t r = RunCall(in);
    SetDefaultLowFileIo(nullptr);
    Answer("ok " + std::to_string(r) + " " + std::to_string(cut.Count));
  } else if (cmd == "peek") {
    std::string path;
    in >> path;
    Answer("trying");
    Answer(Peek(path));
  } else if (cmd == "exit") {
    return false;
  } else {
    Answer("err unknown command");
  }
  return true;
}

}  // namespace

int main() { return vdb::test::ServeApiLines(Run); }
