// A fixture for the vdbdatax tests: a scratch directory in which the built
// program runs with arguments, as a user's shell would run it; the expected
// whole outputs of its runs; and tables made and read back through the
// engine API of the test process.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/common/ChildProcess.h"
#include "tests/common/TestUtil.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {

class DataxTest : public VdbTablesTest {
 protected:
  // Runs vdbdatax in the scratch directory with args; everything it writes.
  // Expects exit status 0 (the program's status whatever the outcome).
  std::string Run(const std::vector<std::string>& args) {
    ProgramRun run = RunProgram(VDB_DATAX_PROGRAM, args, dir.Path(), "", std::chrono::seconds(60));
    EXPECT_EQ(run.status, 0);
    return run.output;
  }

  static std::string Banner() {
    return "\n"
           "fernLab Vireo Database Data Exchange Version 1.2.0 (VDB 5.3.0)\n"
           "Moves records between VireoDB tables and other table formats.\n"
           "Copyright (c) the VireoDB developers.\n"
           "\n";
  }

  // The whole output of a run that stopped with message.
  static std::string Failed(const std::string& message) {
    return Banner() + message + "\nType vdbDataX -h for help\n\n";
  }

  // The names in the scratch directory.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.Path().c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
      }
      ::closedir(d);
    }
    return names;
  }
};

}  // namespace vdb::test
