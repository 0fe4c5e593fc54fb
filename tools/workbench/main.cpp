// vdbwkb: the console workbench for VireoDB tables and indexes. With
// arguments it runs the one command they form; otherwise it prompts for
// commands until bye, exit, quit or the end of input.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tools/workbench/WkbConsole.h"
#include "tools/workbench/Workbench.h"

int main(int argc, char** argv) {
  vdb::StartEngine();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  vdb::wkb::Console console(std::cin, std::cout, isatty(STDIN_FILENO) ? STDIN_FILENO : -1);
  vdb::wkb::Workbench workbench(console);
  const int status = workbench.Run(args);
  std::cout.flush();
  vdb::StopEngine();
  return status;
}
