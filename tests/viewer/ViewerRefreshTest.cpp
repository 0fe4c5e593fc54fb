// The refresh timer with a second process appending to the shown table
// (tests/helpers/vdb_api_helper, driven over a pipe): a tick takes the
// appends in, the running timer does so by itself, and a tick that comes
// while a modal dialog of the window runs is skipped.
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

#include "components/Field.h"
#include "components/VdbTable.h"
#include "viewer/fLDbGrid.h"
#include "tests/common/ChildProcess.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"

namespace vdb::test {
namespace {

class ViewerRefreshTest : public ViewerTest {};

TEST_F(ViewerRefreshTest, AnotherProcessesAppendsShowUpAtTheNextTick) {
  const std::string path = People(2);
  TDBViewerFrm& v = Viewer();
  v.UserDatabase().SetPrivateDir(dir.File("private"));
  v.OpenFromCommandLine({path});
  ShowActive(v);
  ASSERT_EQ(v.StatusPanel(1), "2");

  ChildProcess other(std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", {},
                     std::chrono::seconds(20), ChildProcess::OnClose::KillIfStuck);
  ASSERT_EQ(other.Ask("open " + path + " " + dir.File("other") + " 4242"), "ok");
  auto append = [&](const std::string& name, int num) {
    ASSERT_EQ(other.Ask("append " + name + " " + std::to_string(num)), "ok 0");
    ASSERT_EQ(other.Ask("register").rfind("ok", 0), 0u);  // writes the pending append
  };

  append("Carl", 3);
  EXPECT_TRUE(v.RefreshTimerExecute());
  EXPECT_EQ(v.StatusPanel(1), "3");
  EXPECT_EQ(v.Grid()->Model().rowCount(), 3);
  v.UserVdbTable().Last();
  EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "Carl");

  // While the About box is shown modally, a tick is skipped; after it the
  // next one takes the append in.
  append("Dora", 4);
  bool skipped = false;
  dialogs.forms.push_back([&](Form&) {
    skipped = !v.RefreshTimerExecute();
    EXPECT_EQ(v.StatusPanel(1), "3");
    return ModalResult::Ok;
  });
  Action("InfoAct")->trigger();
  EXPECT_TRUE(skipped);
  EXPECT_EQ(v.StatusPanel(1), "3");
  EXPECT_TRUE(v.RefreshTimerExecute());
  EXPECT_EQ(v.StatusPanel(1), "4");

  // The running timer does the same by itself.
  append("Emil", 5);
  ASSERT_TRUE(v.RefreshTimer()->isActive());
  v.RefreshTimer()->setInterval(20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return v.StatusPanel(1) == "5"; }, 20000));
  other.Send("exit");
}

}  // namespace
}  // namespace vdb::test
