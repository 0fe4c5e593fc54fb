// The refresh timer with a second process appending to the shown table
// (tests/helpers/vdb_api_helper, driven over a pipe): a tick takes the
// appends in, the running timer does so by itself, a tick that comes
// while a modal dialog of the window runs is skipped, and a tick keeps a
// cell being typed into and a record being edited as they are.
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "components/Field.h"
#include "components/VdbTable.h"
#include "viewer/fLDbGrid.h"
#include "tests/common/ChildProcess.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"

namespace vdb::test {
namespace {

class ViewerRefreshTest : public ViewerTest {
 protected:
  // The viewer showing "People.dat" with `rows` rows, and a second process
  // (tests/helpers/vdb_api_helper) with the table open.
  TDBViewerFrm& ShowPeopleBesideAnotherProcess(int rows) {
    path = People(rows);
    TDBViewerFrm& v = Viewer();
    v.UserDatabase().SetPrivateDir(dir.File("private"));
    v.OpenFromCommandLine({path});
    ShowActive(v);
    other = std::make_unique<ChildProcess>(std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper",
                                           std::vector<std::string>{}, std::chrono::seconds(20),
                                           ChildProcess::OnClose::KillIfStuck);
    EXPECT_EQ(other->Ask("open " + path + " " + dir.File("other") + " 4242"), "ok");
    return v;
  }
  // The other process appends a record and writes it.
  void Append(const std::string& name, int num) {
    ASSERT_EQ(other->Ask("append " + name + " " + std::to_string(num)), "ok 0");
    ASSERT_EQ(other->Ask("register").rfind("ok", 0), 0u);  // writes the pending append
  }

  std::string path;
  std::unique_ptr<ChildProcess> other;
};

TEST_F(ViewerRefreshTest, AnotherProcessesAppendsShowUpAtTheNextTick) {
  TDBViewerFrm& v = ShowPeopleBesideAnotherProcess(2);
  ASSERT_EQ(v.StatusPanel(1), "2");

  Append("Carl", 3);
  EXPECT_TRUE(v.RefreshTimerExecute());
  EXPECT_EQ(v.StatusPanel(1), "3");
  EXPECT_EQ(v.Grid()->Model().rowCount(), 3);
  v.UserVdbTable().Last();
  EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "Carl");

  // While the About box is shown modally, a tick is skipped; after it the
  // next one takes the append in.
  Append("Dora", 4);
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
  Append("Emil", 5);
  ASSERT_TRUE(v.RefreshTimer()->isActive());
  v.RefreshTimer()->setInterval(20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return v.StatusPanel(1) == "5"; }, 20000));
  other->Send("exit");
}

// The grid's column that shows `field`.
int ColumnOf(TfLDbGrid& grid, const std::string& field) {
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (grid.ColumnField(c)->FieldName() == field) return c;
  ADD_FAILURE() << "no column " << field;
  return 0;
}

// The cell editor open in the grid, if any.
QLineEdit* CellEditor(TfLDbGrid& grid) {
  for (QLineEdit* e : grid.View()->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible()) return e;
  return nullptr;
}

// A cell typed into and a record in edit state, while another process
// appends records and the refresh timer ticks: the tick keeps the cell's
// text, the row and the edit; the user's Post or Cancel decides, and the
// appends show after it. A cell editor left with Escape (nothing edited)
// lets the next tick show them.
TEST_F(ViewerRefreshTest, ARefreshKeepsTheCellBeingTypedAndTheEditUntilPostOrCancel) {
  TDBViewerFrm& v = ShowPeopleBesideAnotherProcess(10);
  TfLDbGrid& grid = *v.Grid();
  ASSERT_EQ(grid.Model().rowCount(), 10);
  const int name = ColumnOf(grid, "Name");
  int appended = 0;
  auto append = [&] {
    ++appended;
    Append("Z" + std::to_string(10 + appended), 10 + appended);
  };
  // The grid shows every record, the appended ones too, and stands on
  // `row`.
  auto showsEveryRecordOn = [&](int row) {
    EXPECT_EQ(grid.Model().rowCount(), 10 + appended);
    EXPECT_EQ(v.StatusPanel(1), std::to_string(10 + appended));
    EXPECT_EQ(v.StatusPanel(3), std::to_string(row + 1));
    EXPECT_EQ(grid.ActiveRow(), row);
  };

  const struct {
    int row;
    const char* text;
    const char* end;       // the navigator's button that ends the edit;
                           // none: Escape in the cell editor
    const char* fileName;  // the record's Name in the file afterwards
  } cases[] = {
      {7, "H-8", "PostBtn", "H-8"}, {2, "Q-3", "CancelBtn", "P3"}, {4, "E-5", nullptr, "P5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A click on the cell and typing open its editor and put the row into
    // edit state.
    const QRect cell = grid.View()->visualRect(grid.Model().index(c.row, name));
    QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(v.StatusPanel(3), std::to_string(c.row + 1));
    QTest::keyClicks(grid.View(), QString::fromLatin1(c.text).left(1));
    ASSERT_NE(CellEditor(grid), nullptr);
    QTest::keyClicks(CellEditor(grid), QString::fromLatin1(c.text).mid(1));
    EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Edit);
    append();
    EXPECT_TRUE(v.RefreshTimerExecute());
    ASSERT_NE(CellEditor(grid), nullptr);
    EXPECT_EQ(CellEditor(grid)->text(), QString::fromLatin1(c.text));
    EXPECT_EQ(grid.ActiveRow(), c.row);
    EXPECT_EQ(v.StatusPanel(3), std::to_string(c.row + 1));
    SaveScreenshot(v, std::string("viewer_refresh_cell_typed_") + (c.end ? c.end : "Escape"));

    // (The editor closes once the events queued by the key have run.)
    QTest::keyClick(CellEditor(grid), c.end ? Qt::Key_Return : Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CellEditor(grid) == nullptr; }, 5000));
    if (c.end) {
      // Enter put the text into the record: edit state, not posted; a
      // further tick keeps it so.
      ASSERT_EQ(v.UserVdbTable().State(), DataSetState::Edit);
      append();
      EXPECT_TRUE(v.RefreshTimerExecute());
      EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Edit);
      EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), c.text);
      EXPECT_EQ(grid.Model().headerData(c.row, Qt::Vertical, Qt::DisplayRole).toString(), "*");
      SaveScreenshot(v, std::string("viewer_refresh_row_edited_") + c.end);
      const std::string before = other->Ask("names");
      EXPECT_EQ(before.find(c.text), std::string::npos) << before;
      // The user ends the edit.
      Click(Find<QWidget>(v, c.end));
    } else {
      // Escape dropped the typing and the edit it started.
      EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
      EXPECT_TRUE(v.RefreshTimerExecute());
    }
    EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
    showsEveryRecordOn(c.row);
    EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), c.fileName);
    ASSERT_EQ(other->Ask("register").rfind("ok", 0), 0u);
    const std::string names = other->Ask("names");
    EXPECT_NE(names.find(std::string(",") + c.fileName + ","), std::string::npos) << names;
  }
  other->Send("exit");
}

}  // namespace
}  // namespace vdb::test
