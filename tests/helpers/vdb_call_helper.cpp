// A process of its own that makes the calls of the failed-call tests
// (tests/engine/api/FailedCallCases.h) on tables another process met a
// failing device on, so that those tests see what a new process finds.
// Reads one command per line from standard input and answers each with one
// line.
//
// Commands:
//   station PRIVDIR STATION     the network parameters: "ok"
//   run CASE DIR                makes case number CASE (0-based) on the
//                               tables in DIR, every table closed after:
//                               "ok <the answer, non-printable bytes as \xNN>"
//   probe DIR                   the next changes of people in DIR
//                               (ProbePeople): "ok <what they met>"
//   held DIR                    what people and target in DIR hold for
//                               this process (HeldInTables): "ok <refusals>"
//   ids DIR NAME                table NAME in DIR as this process finds
//                               it (TableIds): "ok <problem or sound> <records>"
//   exit
#include <sstream>
#include <string>

#include "engine/api/VdbEng.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/FailedCallCases.h"
#include "tests/helpers/HelperProtocol.h"

namespace {

using namespace vdb;

bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "station") {
    std::string dir;
    int32_t station = 0;
    in >> dir >> station;
    test::UseStation(dir, station);
    test::Answer("ok");
  } else if (cmd == "run") {
    size_t number = 0;
    std::string dir;
    in >> number >> dir;
    const auto& calls = test::FailedCalls();
    if (number >= calls.size()) {
      test::Answer("err no such case");
      return true;
    }
    test::Answer("ok " + test::Printable(test::MakeCall(calls[number], dir)));
  } else if (cmd == "probe") {
    std::string dir;
    in >> dir;
    test::Answer("ok " + test::Printable(test::ProbePeople(dir)));
  } else if (cmd == "held") {
    std::string dir;
    in >> dir;
    test::Answer("ok " + test::Printable(test::HeldInTables(dir)));
  } else if (cmd == "ids") {
    std::string dir, name;
    in >> dir >> name;
    test::Answer("ok " + test::Printable(test::TableIds(dir, name.c_str())));
  } else if (cmd == "exit") {
    return false;
  } else {
    test::Answer("err unknown command");
  }
  return true;
}

}  // namespace

int main() { return test::ServeApiLines(Run); }
