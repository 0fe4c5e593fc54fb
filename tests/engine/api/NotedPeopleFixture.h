// The crash and failing-device tests' setting: this process is station 1 on
// a template table made by CreateNotedPeople (kNotedRows records), of which
// each case takes a fresh copy, and tests/helpers/vdb_crash_helper as the
// other stations, driven over two pipes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/api/VdbEng.h"
#include "engine/storage/LowFiles.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {

constexpr int kNotedRows = 30;

// A station of another process that can be killed at a chosen file write.
class CrashStation : public ChildProcess {
 public:
  // deadline: the longest wait for one answer ("timeout" after it).
  explicit CrashStation(std::chrono::milliseconds deadline = std::chrono::seconds(60))
      : ChildProcess(std::string(VDB_TEST_HELPER_DIR) + "/vdb_crash_helper", {}, deadline,
                     OnClose::KillIfStuck) {}
};

class NotedPeopleTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    UseStation(dir_.Path() + "/priv0", 1);
    // Id (record id), Name, Num and Notes (memo), indexes on Name and Num,
    // kNotedRows records, half of them with a memo.
    std::filesystem::create_directories(Template());
    ASSERT_EQ(CreateNotedPeople(Template() + "/people.dat", kNotedRows), "");
  }
  void TearDown() override {
    SetDefaultLowFileIo(nullptr);
    VdbRltnCloseAll();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }

  std::string Template() const { return dir_.Path() + "/template"; }
  // A fresh copy of the template named name; the path of its table.
  std::string Fresh(const std::string& name) {
    const std::string to = dir_.Path() + "/" + name;
    std::filesystem::remove_all(to);
    std::filesystem::copy(Template(), to, std::filesystem::copy_options::recursive);
    return to + "/people.dat";
  }
};

}  // namespace vdb::test
