// A second process on a shared table that reaches the engine only through
// the public engine API (engine/api/VdbEng.h), for the API's multi-process
// tests. Reads one command per line from standard input and answers each
// with one line on standard output ("ok ..." or "err ...").
//
// Commands (h is the one table handle the helper opens):
//   open PATH PRIVDIR STATION   network parameters, then the table shared
//                               with all rights and a handle on it: "ok"
//   openx PATH PRIVDIR STATION  as open, but the table exclusively (no
//                               location shared): this process alone writes it
//   import FILE                 appends the lines "Name,Num" of FILE in one
//                               transaction (VdbTableImportFromSdf): "ok <count>"
//   goto N                      "ok <VdbTableSetRecNo>"
//   edit                        "ok <VdbTableEdit> <last error code>"
//   set COLUMN VALUE            "ok <VdbTableSetStr>"
//   confirm | cancel            "ok <VdbTableEditConfirm / EditCancel>"
//   append NAME NUM             append, set Name and Num, confirm: "ok <result>"
//   memo COLUMN TEXT            the memo column's text (inside an edit):
//                               "ok <VdbTableDonePutMemo>"
//   delete                      "ok <VdbTableDeleteRecord>"
//   new | post                  "ok <VdbTableAppend / VdbTableAppendConfirm>"
//   wlock | unlock              VdbTableLock(h, 2, 0) / VdbTableUnlock(h, 2)
//   names                       "ok <Name,Name,...>" in record-number order
//   scanuntil NAME              answers "ok scanning", then reads the table
//                               row by row (VdbTableFirst, VdbTableMoveBy),
//                               again and again, until record 1's Name is
//                               NAME: "ok found <passes>"; "err timeout
//                               <passes>" after 20 seconds
//   register                    "ok <VdbRegisterModifications>"
//   mark                        flips the current record's mark: "ok <marks>"
//   delmarked STOP              VdbTableDeleteMarkedRecs of the marks taken as
//                               the access path, in a transaction whose
//                               progress asks to stop once STOP records are
//                               done (rolled back then): "ok <result>"
//   close | exit
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/api/VdbEng.h"
#include "tests/common/Stations.h"
#include "tests/helpers/HelperProtocol.h"

namespace {

using namespace vdb;
using test::Answer;
using test::Ok;

int8_t h = 0;

// Where the progress of "delmarked" asks to stop.
int32_t stopAt = 0;
int16_t StopAt(int32_t done, int32_t) { return done >= stopAt ? 1 : 0; }

std::string Names() {
  std::string out;
  char buf[64];
  for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) {
    VdbTableGetStr(h, "Name", buf, 63);
    std::string s(buf);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out += (out.empty() ? "" : ",") + s;
  }
  return out;
}

bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "open" || cmd == "openx") {
    std::string path, priv;
    int32_t station = 0;
    in >> path >> priv >> station;
    test::UseStation(priv, station, cmd == "openx");
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, cmd == "openx" ? 0x10F : 0x0F);
    if (r <= 0) {
      Answer("err " + std::to_string(r));
      return true;
    }
    h = VdbTableCreate(static_cast<int8_t>(r));
    Answer(h > 0 ? "ok" : "err handle");
  } else if (cmd == "import") {
    std::string file;
    in >> file;
    const int16_t map[3] = {0, 1, 2};  // Id from nothing, Name and Num from the line
    int32_t bad = 0;
    Ok(VdbTableImportFromSdf(h, file.c_str(), 0, '"', ',', false, 0, map, "", true, nullptr, bad));
  } else if (cmd == "goto") {
    int32_t n = 0;
    in >> n;
    Ok(VdbTableSetRecNo(h, n));
  } else if (cmd == "edit") {
    const int16_t r = VdbTableEdit(h);
    char msg[256];
    const int16_t code = VdbGetLastError(msg, 255);
    Answer("ok " + std::to_string(r) + " " + std::to_string(code));
  } else if (cmd == "set") {
    std::string column, value;
    in >> column >> value;
    Ok(VdbTableSetStr(h, column.c_str(), value.c_str()));
  } else if (cmd == "confirm") {
    Ok(VdbTableEditConfirm(h));
  } else if (cmd == "cancel") {
    Ok(VdbTableEditCancel(h));
  } else if (cmd == "append") {
    std::string name, num;
    in >> name >> num;
    VdbTableAppend(h);
    VdbTableSetStr(h, "Name", name.c_str());
    VdbTableSetStr(h, "Num", num.c_str());
    Ok(VdbTableAppendConfirm(h));
  } else if (cmd == "memo") {
    std::string column, text;
    in >> column >> text;
    VdbTableInitPutMemo(h, column.c_str());
    VdbTablePutMemoBlock(text.c_str(), static_cast<int16_t>(text.size()));
    Ok(VdbTableDonePutMemo(h, column.c_str()));
  } else if (cmd == "new") {
    Ok(VdbTableAppend(h));
  } else if (cmd == "post") {
    Ok(VdbTableAppendConfirm(h));
  } else if (cmd == "delete") {
    Ok(VdbTableDeleteRecord(h));
  } else if (cmd == "mark") {
    VdbTableToggleMark(h);
    Ok(VdbTableGetNumMarks(h));
  } else if (cmd == "delmarked") {
    in >> stopAt;
    VdbTableSetAccess(h, "Markierung", true);
    const int16_t r = VdbTableDeleteMarkedRecs(h, StopAt, true);
    VdbTableSetAccess(h, "", false);
    Ok(r);
  } else if (cmd == "wlock") {
    Ok(VdbTableLock(h, 2, 0));
  } else if (cmd == "unlock") {
    Ok(VdbTableUnlock(h, 2));
  } else if (cmd == "names") {
    Answer("ok " + Names());
  } else if (cmd == "scanuntil") {
    std::string wanted;
    in >> wanted;
    Answer("ok scanning");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    long passes = 0;
    for (;;) {
      ++passes;
      const std::string names = Names();
      if (names.substr(0, names.find(',')) == wanted) {
        Answer("ok found " + std::to_string(passes));
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        Answer("err timeout " + std::to_string(passes));
        break;
      }
    }
  } else if (cmd == "register") {
    Ok(VdbRegisterModifications());
  } else if (cmd == "close") {
    Ok(VdbRltnCloseAll());
  } else if (cmd == "exit") {
    return false;
  } else {
    Answer("err unknown command");
  }
  return true;
}

}  // namespace

int main() { return test::ServeApiLines(Run); }
