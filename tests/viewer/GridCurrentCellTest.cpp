// The viewer's grid as a user clicks and types in it, offscreen: the cell
// clicked in another row is the current cell, and typing edits that cell,
// not the row's first column; arrow keys keep the column as well.
#include <QApplication>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

#include "components/Field.h"
#include "components/VdbTable.h"
#include "design/windows/DataNavigator.h"
#include "design/windows/WidgetText.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/fLDbGrid.h"

namespace vdb::test {
namespace {

using Texts = std::vector<std::string>;

class GridCurrentCellTest : public ViewerTest {
 protected:
  // "Orders.dat": Name, Note (memo), Amount (2 decimals), Id, four rows.
  std::string Orders() {
    const std::string path =
        CreateTable("Orders.dat", {Spec("Name", kColString, 20), Spec("Note", kColMemo),
                                   Spec("Amount", kColFloat, 2), Spec("Id", kColAutoInc, 1, "Name")});
    AddRows(path, {"Name", "Amount"},
            {{"Ann", "1.5"}, {"Bob", "2.25"}, {"Cid", "3"}, {"Dan", "4"}});
    return path;
  }

  static int ColumnOf(TfLDbGrid& grid, const char* field) {
    for (int c = 0; c < grid.ColumnCount(); ++c)
      if (grid.ColumnField(c)->FieldName() == field) return c;
    return -1;
  }

  static void ClickCell(TfLDbGrid& grid, int row, int column) {
    QTableView* view = grid.View();
    const QModelIndex cell = grid.Model().index(row, column);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
  }

  // "Name|Amount" of every record, read through a cursor of its own.
  Texts FileRows(TDBViewerFrm& v) {
    Texts rows;
    const int8_t h = VdbTableCreate(v.UserVdbTable().RelationHandle());
    EXPECT_GT(h, 0);
    for (int32_t r = VdbTableFirst(h); r > 0; r = VdbTableMoveBy(h, 1)) {
      char name[64] = {};
      char amount[64] = {};
      VdbTableGetStr(h, "Name", name, 63);
      VdbTableGetStr(h, "Amount", amount, 63);
      rows.push_back(std::string(name) + "|" + amount);
    }
    VdbTableDelete(h);
    return rows;
  }
};

TEST_F(GridCurrentCellTest, TypingAfterAClickInAnotherRowEditsTheClickedCell) {
  TDBViewerFrm& v = ViewerOn(Orders());
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  QTableView* view = grid.View();
  const int amount = ColumnOf(grid, "Amount");
  ASSERT_GT(amount, 0);

  ClickCell(grid, 2, amount);
  EXPECT_EQ(v.UserVdbTable().RecNo(), 3);
  EXPECT_EQ(view->currentIndex().row(), grid.ActiveRow());
  EXPECT_EQ(view->currentIndex().column(), amount);
  view->setFocus();
  QTest::keyClicks(view->focusWidget(), "9");
  SaveScreenshot(v, "grid_current_cell_editing");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // Another row by a click posts the edit.
  ClickCell(grid, 0, amount);
  EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
  EXPECT_EQ(FileRows(v), (Texts{"Ann|1.50", "Bob|2.25", "Cid|9.00", "Dan|4.00"}));
  EXPECT_EQ(view->currentIndex().column(), amount);
}

// Typing into a cell puts the record into edit state at once: the row is
// marked and Post and Cancel are enabled while the editor is still open.
// One click on Post posts the text typed; Cancel drops it.
TEST_F(GridCurrentCellTest, PostWhileTypingPostsTheTypedTextInOneClick) {
  TDBViewerFrm& v = ViewerOn(Orders());
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  QTableView* view = grid.View();
  const int name = ColumnOf(grid, "Name");
  auto* navigator = Find<TDataNavigator>(v, "DBNavigator1");
  struct Case {
    TDataNavigator::Button button;
    Texts rows;
  } cases[] = {
      {TDataNavigator::nbCancel, {"Ann|1.50", "Bob|2.25", "Cid|3.00", "Dan|4.00"}},
      {TDataNavigator::nbPost, {"Ann|1.50", "Bobby|2.25", "Cid|3.00", "Dan|4.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ClickCell(grid, 1, name);
    ASSERT_EQ(v.UserVdbTable().RecNo(), 2);
    EXPECT_FALSE(navigator->ButtonOf(TDataNavigator::nbPost)->isEnabled());
    view->setFocus();
    // The first key opens the cell editor, which takes the others.
    QTest::keyClick(view, 'B');
    ASSERT_NE(QApplication::focusWidget(), view);
    QTest::keyClicks(QApplication::focusWidget(), "obby");
    EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Edit);
    EXPECT_EQ(grid.Model().headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "*");
    EXPECT_TRUE(navigator->ButtonOf(TDataNavigator::nbPost)->isEnabled());
    EXPECT_TRUE(navigator->ButtonOf(TDataNavigator::nbCancel)->isEnabled());
    SaveScreenshot(v, "grid_typing_post_enabled");
    QTest::mouseClick(navigator->ButtonOf(c.button), Qt::LeftButton);
    EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
    EXPECT_EQ(FileRows(v), c.rows);
    EXPECT_EQ(FromQt(grid.Model().data(grid.Model().index(1, name), Qt::DisplayRole).toString()),
              c.rows[1].substr(0, c.rows[1].find('|')));
  }
}

TEST_F(GridCurrentCellTest, ArrowKeysMoveTheRowAndKeepTheColumn) {
  TDBViewerFrm& v = ViewerOn(Orders());
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  QTableView* view = grid.View();
  const int amount = ColumnOf(grid, "Amount");
  ClickCell(grid, 0, amount);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(v.UserVdbTable().RecNo(), 3);
  EXPECT_EQ(view->currentIndex().column(), amount);
  QTest::keyClick(view, Qt::Key_Left);
  EXPECT_EQ(view->currentIndex().column(), amount - 1);
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(v.UserVdbTable().RecNo(), 2);
  EXPECT_EQ(view->currentIndex().column(), amount - 1);
}

// The records read again while a cell editor is open (a refresh that does
// not come from the window's timer). Typing put the record into edit state,
// so the re-read waits for the end of the edit and the editor stays with
// its text. An editor opened without typing (F2) is closed by the re-read:
// the view takes the focus back and moves its current cell by itself, which
// the data set does not follow; the row stays the one the editor was on.
TEST_F(GridCurrentCellTest, ARereadWhileACellEditorIsOpenKeepsTheRow) {
  TDBViewerFrm& v = ViewerOn(Orders());
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  const int amount = ColumnOf(grid, "Amount");
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed into" : "opened with F2");
    ClickCell(grid, 2, amount);
    if (typed) {
      QTest::keyClicks(grid.View(), "9");
    } else {
      QTest::keyClick(grid.View(), Qt::Key_F2);
    }
    ASSERT_TRUE(grid.CellEditorOpen());
    EXPECT_EQ(v.UserVdbTable().State(), typed ? DataSetState::Edit : DataSetState::Browse);
    v.UserVdbTable().Refresh();
    if (typed) {
      QApplication::processEvents();
      EXPECT_TRUE(grid.CellEditorOpen());
      EXPECT_TRUE(v.UserVdbTable().RefreshPending());
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !grid.CellEditorOpen(); }, 5000));
    }
    EXPECT_EQ(v.UserVdbTable().RecNo(), 3);
    EXPECT_EQ(grid.ActiveRow(), 2);
    EXPECT_EQ(grid.View()->currentIndex().row(), 2);
    if (typed) {
      // Escape drops the typing and the edit it started; the waiting
      // re-read is made.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.CellEditorOpen(); }, 5000));
      EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
      EXPECT_FALSE(v.UserVdbTable().RefreshPending());
      EXPECT_EQ(FileRows(v), (Texts{"Ann|1.50", "Bob|2.25", "Cid|3.00", "Dan|4.00"}));
    }
  }
}

}  // namespace
}  // namespace vdb::test
