// vdbdatax: moves the records of one VireoDB table into another file (dBase,
// separated text, VireoDB, XML data packet) or the records of such a file
// into a VireoDB table, in one run driven by the command line.
#include <iostream>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tools/datax/DataExchange.h"

int main(int argc, char** argv) {
  vdb::StartEngine();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const int status = vdb::datax::RunDataExchange(args, std::cout);
  std::cout.flush();
  vdb::StopEngine();
  return status;
}
