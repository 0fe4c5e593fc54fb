// The command line of vdbdatax: the two table names and the options, parsed
// into one value. An argument that begins with '-' is an option whose letter
// is its second character (lower case) and whose value is the text from its
// third character on; the other arguments are the source and then the
// target name. The first error stops the parsing with ECmdLineParser, whose
// message the program prints.
//
// Arguments come as the console gives them (UTF-8). The names stay so: they
// are file names, which the file system takes as bytes. The values of -a,
// -c, -s and -q become engine text (Windows-1252).
#pragma once

#include <string>
#include <vector>

#include "components/Exceptions.h"
#include "engine/api/VdbTypes.h"

namespace vdb::datax {

// A command-line error; its message is the text shown to the user.
class ECmdLineParser : public Exception {
 public:
  explicit ECmdLineParser(const std::string& message) : Exception(message) {}
};

// What the user asked for; the members start at the values an empty
// command line leaves.
struct DataxCommandLine {
  std::string source;
  std::string target;
  std::string assignments;  // -a: the column mapping, unchanged
  std::string condition;    // -c: the filter condition, unchanged
  TTableFormat format = tffDBase;
  char separator = '\0';     // -s; '\0': none given
  char quote = '\0';         // -q; '\0': none
  bool columnNames = false;  // -r
  int transferMode = 0;      // -m: 0 none, 1 append, 2 create
  int helpLevel = 0;         // -h: 0 none, 1 overview, 2 extended syntax
};

inline constexpr int kTransferAppend = 1;
inline constexpr int kTransferCreate = 2;

// Parses args (the program's arguments after its name) into cmd, in order.
// Raises ECmdLineParser at the first bad argument; cmd then holds what came
// before it.
void ParseCommandLine(const std::vector<std::string>& args, DataxCommandLine& cmd);

}  // namespace vdb::datax
