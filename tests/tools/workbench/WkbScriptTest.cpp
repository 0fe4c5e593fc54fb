// scripts/vdbwkb.sh, the newcomer's way to the workbench: a copy of it runs
// in a tree of its own, with a stand-in for cmake first on the PATH that
// prints what a build prints and makes a stand-in program, so that what the
// script shows of the build, and where, can be told apart from the
// program's own output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/TestUtil.h"

namespace vdb::test {
namespace {

void WriteText(const std::string& path, const std::string& text, bool executable = false) {
  WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
  if (executable) ::chmod(path.c_str(), 0755);
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

// The stand-in for cmake: configuring prints a line; building prints
// ninja's progress and makes the program when it is missing, else
// ninja's "no work to do"; with FAIL_BUILD set the build fails.
constexpr const char* kCmake = R"sh(#!/bin/sh
case "$1" in
  --preset) echo "-- Configuring done"; exit 0 ;;
  --build)
    if [ -n "$FAIL_BUILD" ]; then echo "Workbench.cpp:1: error: broken"; exit 1; fi
    program=build/release/tools/workbench/vdbwkb
    if [ -x "$program" ]; then echo "ninja: no work to do."; exit 0; fi
    echo "[1/2] Building CXX object tools/workbench/Workbench.cpp.o"
    mkdir -p build/release/tools/workbench
    printf '#!/bin/sh\necho "vdbwkb $*"\n' > "$program"
    chmod +x "$program"
    echo "[2/2] Linking CXX executable tools/workbench/vdbwkb"
    exit 0 ;;
esac
exit 2
)sh";

class WorkbenchScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(dir_.File("scripts").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir_.File("bin").c_str(), 0755), 0);
    WriteText(dir_.File("scripts/vdbwkb.sh"), ReadText(VDB_WKB_SCRIPT), true);
    WriteText(dir_.File("bin/cmake"), kCmake, true);
  }

  // Runs the copied script with args (and env before it); its standard
  // output and standard error, and its exit status.
  int Run(const std::string& args, std::string& out, std::string& err,
          const std::string& env = "") {
    const std::string line = "cd " + dir_.Path() + " && " + env + " PATH=" + dir_.File("bin") +
                             ":$PATH bash scripts/vdbwkb.sh " + args + " >out.txt 2>err.txt";
    const int status = std::system(line.c_str());
    out = ReadText(dir_.File("out.txt"));
    err = ReadText(dir_.File("err.txt"));
    return status == -1 ? -1 : WEXITSTATUS(status);
  }

  TempDir dir_;
};

TEST_F(WorkbenchScriptTest, TheFirstUseShowsTheBuildOnStandardError) {
  std::string out, err;
  EXPECT_EQ(Run("tableinfo kunden", out, err), 0);
  EXPECT_EQ(out, "vdbwkb tableinfo kunden\n");
  EXPECT_EQ(err,
            "vdbwkb.sh: building the workbench on first use (this takes a few minutes)...\n"
            "[1/2] Building CXX object tools/workbench/Workbench.cpp.o\n"
            "[2/2] Linking CXX executable tools/workbench/vdbwkb\n");
  // Built already: nothing but the program's output.
  EXPECT_EQ(Run("help", out, err), 0);
  EXPECT_EQ(out, "vdbwkb help\n");
  EXPECT_EQ(err, "");
}

TEST_F(WorkbenchScriptTest, AFailedBuildShowsItsMessagesAndStartsNothing) {
  std::string out, err;
  EXPECT_NE(Run("help", out, err, "FAIL_BUILD=1"), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err,
            "vdbwkb.sh: building the workbench on first use (this takes a few minutes)...\n"
            "Workbench.cpp:1: error: broken\n");
}

}  // namespace
}  // namespace vdb::test
