// The fixture of the tests that make public calls on fresh copies of the
// call tables (MakeCallTables): station 1 with its private directory, a
// second station's private directory for a helper process, the template
// folder the copies come from, and what every such test leaves behind
// cleared at its end (the failing device, open tables, the helper, the
// time scale).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/api/VdbEng.h"
#include "engine/api/VdbWaits.h"
#include "engine/storage/LowFiles.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/FailedCallCases.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {

class CallTablesTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    std::filesystem::create_directories(dir_.Path() + "/priv0");
    std::filesystem::create_directories(dir_.Path() + "/priv2");
    UseStation(dir_.Path() + "/priv0", 1);
    std::filesystem::create_directories(Template());
    ASSERT_EQ(MakeCallTables(Template()), "");
  }
  void TearDown() override {
    SetDefaultLowFileIo(nullptr);
    VdbRltnCloseAll();
    if (helper_ != nullptr) (void)helper_->Ask("exit");
    helper_.reset();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }

  std::string Template() const { return dir_.Path() + "/template"; }
  // A fresh copy of the template; its directory.
  std::string Fresh() {
    const std::string to = dir_.Path() + "/run" + std::to_string(++runs_);
    std::filesystem::copy(Template(), to, std::filesystem::copy_options::recursive);
    return to;
  }

  // The helper process of station 2, when a test started one.
  std::unique_ptr<ChildProcess> helper_;
  int runs_ = 0;
};

}  // namespace vdb::test
