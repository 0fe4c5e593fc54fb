// The viewer's grid as a user clicks and types in it, offscreen: the cell
// clicked in another row is the current cell, and typing edits that cell,
// not the row's first column; arrow keys keep the column as well; Ctrl+Home
// and Ctrl+End go to the first and last record; a table or result opens at
// its first column whatever was shown before.
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

#include "components/Field.h"
#include "components/VdbQuery.h"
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

  // "Wide.dat": Num and twelve string columns C1..C12 of 20 characters,
  // wider together than the window; rows Num 1 .. `rows`.
  std::string Wide(int rows) {
    std::vector<TFieldSpec> specs{Spec("Num", kColSmallInt)};
    std::vector<std::string> names{"Num"};
    for (int c = 1; c <= 12; ++c) {
      names.push_back("C" + std::to_string(c));
      specs.push_back(Spec(names.back().c_str(), kColString, 20));
    }
    const std::string path = CreateTable("Wide.dat", specs);
    std::vector<std::vector<std::string>> values;
    for (int r = 1; r <= rows; ++r) {
      values.push_back({std::to_string(r)});
      for (int c = 1; c <= 12; ++c)
        values.back().push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    }
    AddRows(path, names, values);
    return path;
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

// After the grid was scrolled to the last column of a wide table or
// result (End), what is shown next opens at its first column, scrolled to
// the left: another table, the same table again, a joined result.
TEST_F(GridCurrentCellTest, WhatIsShownNextOpensAtItsFirstColumn) {
  const std::string wide = Wide(3);
  const std::string people = SampleTable(3);
  TDBViewerFrm& v = ViewerOn(wide);
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  QTableView* view = grid.View();
  const std::string join = "SELECT * FROM Wide w INNER JOIN People p ON w.Num = p.Num";
  struct Case {
    const char* name;
    std::function<void()> showWide;
    std::function<void()> showNext;
  } cases[] = {
      {"another table", [&] { v.RecentTableMItemClick(wide); },
       [&] {
         dialogs.paths.push_back(people);
         Action("OpenTableAct")->trigger();
       }},
      {"the same table", [&] { v.RecentTableMItemClick(wide); },
       [&] { v.RecentTableMItemClick(wide); }},
      {"a joined result after a table", [&] { v.RecentTableMItemClick(wide); },
       [&] {
         ScriptQuery(join);
         Action("NewQueryAct")->trigger();
       }},
      {"a table after a joined result",
       [&] {
         ScriptQuery(join);
         Action("NewQueryAct")->trigger();
       },
       [&] { v.RecentTableMItemClick(wide); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.showWide();
    ASSERT_NE(v.ShowMode(), 0);
    ASSERT_GT(grid.ColumnCount(), 12);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    ASSERT_EQ(view->currentIndex().column(), grid.ColumnCount() - 1);
    ASSERT_GT(view->horizontalScrollBar()->value(), 0);
    c.showNext();
    ASSERT_NE(v.ShowMode(), 0);
    QApplication::processEvents();
    EXPECT_EQ(view->currentIndex().column(), 0);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view->columnViewportPosition(0), 0);
  }
  SaveScreenshot(v, "grid_opens_at_first_column");
  EXPECT_TRUE(dialogs.Texts("message").empty());
}

// Ctrl+End goes to the last record of a table or a result longer than the
// window, not to the last row the window shows; Ctrl+Home back to the
// first. The current column stays.
TEST_F(GridCurrentCellTest, CtrlEndAndCtrlHomeGoToTheLastAndFirstRecord) {
  const std::string path = People(60);
  TDBViewerFrm& v = ViewerOn(path);
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  QTableView* view = grid.View();
  for (const bool query : {false, true}) {
    SCOPED_TRACE(query ? "a result" : "a table");
    if (query) {
      ScriptQuery("SELECT Name, Num FROM People WHERE Num > 5 ORDER BY Num");
      Action("NewQueryAct")->trigger();
      ASSERT_EQ(v.ShowMode(), 1);
    }
    DataSet& data = query ? static_cast<DataSet&>(v.UserVdbQuery())
                          : static_cast<DataSet&>(v.UserVdbTable());
    ASSERT_LT(grid.VisibleRecords(), 50);
    const int column = ColumnOf(grid, "Num");
    ClickCell(grid, 1, column);
    ASSERT_EQ(data.FieldByName("Num")->AsString(), query ? "7" : "2");
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(data.FieldByName("Num")->AsString(), "60");
    EXPECT_TRUE(data.Eof());
    EXPECT_EQ(view->currentIndex().row(), grid.ActiveRow());
    EXPECT_EQ(view->currentIndex().column(), column);
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(data.FieldByName("Num")->AsString(), query ? "6" : "1");
    EXPECT_TRUE(data.Bof());
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(view->currentIndex().column(), column);
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(data.FieldByName("Num")->AsString(), "60");
    EXPECT_EQ(v.StatusPanel(3), query ? "55" : "60");
  }
  SaveScreenshot(v, "grid_ctrl_end_last_record");
  EXPECT_TRUE(dialogs.Texts("message").empty());
}

}  // namespace
}  // namespace vdb::test
