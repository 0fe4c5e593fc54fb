// Memo cells of the viewer's grid over a real table, offscreen: every row
// shows its own record's memo (a table and a query), editing one record in
// the grid and moving on stores that record's own memo, and the memo
// window shows the record a Locate found.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

#include "components/Field.h"
#include "components/VdbQuery.h"
#include "components/VdbTable.h"
#include "design/windows/DataMemo.h"
#include "design/windows/WidgetText.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/fLDbGrid.h"
#include "viewer/MemoForm.h"

namespace vdb::test {
namespace {

using Texts = std::vector<std::string>;

const Texts kNames{"Alpha", "Beta", "Gamma"};
const Texts kMemos{"memo of Alpha", "memo of Beta", "memo of Gamma"};

class GridMemoTest : public ViewerTest {
 protected:
  // "People.dat" (Id, Name, a memo column `memo`) with the three names and
  // their memos, written through the engine API.
  std::string MemoTable(const std::string& memo = "Note") {
    const std::string path =
        CreateTable("People.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
                                   Spec(memo.c_str(), kColMemo)});
    const std::string column = "$" + memo;
    const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    EXPECT_GT(rltn, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(rltn));
    EXPECT_GT(h, 0);
    for (size_t i = 0; i < kNames.size(); ++i) {
      EXPECT_EQ(VdbTableAppend(h), 0);
      EXPECT_EQ(VdbTableSetStr(h, "Name", kNames[i].c_str()), 0);
      EXPECT_EQ(VdbTableInitPutMemo(h, column.c_str()), 0);
      VdbTablePutMemoBlock(kMemos[i].data(), static_cast<int16_t>(kMemos[i].size()));
      EXPECT_GE(VdbTableDonePutMemo(h, column.c_str()), 0);
      EXPECT_EQ(VdbTableAppendConfirm(h), 0);
    }
    VdbTableDelete(h);
    VdbRltnClose(static_cast<int8_t>(rltn));
    return path;
  }

  // "name|memo" of every record of the file, read through a cursor of its own.
  Texts FileRows(TDBViewerFrm& v) {
    Texts rows;
    const int8_t h = VdbTableCreate(v.UserVdbTable().RelationHandle());
    EXPECT_GT(h, 0);
    for (int32_t r = VdbTableFirst(h); r > 0; r = VdbTableMoveBy(h, 1)) {
      char name[64] = {};
      VdbTableGetStr(h, "Name", name, 63);
      std::string memo;
      const int32_t size = VdbTableInitGetMemo(h, "$Note");
      memo.resize(static_cast<size_t>(std::max(size, 0)));
      if (size > 0) VdbTableGetMemoBlock(memo.data(), static_cast<int16_t>(size));
      VdbTableDoneGetMemo();
      rows.push_back(std::string(name) + "|" + memo);
    }
    VdbTableDelete(h);
    return rows;
  }

  static int ColumnOf(TfLDbGrid& grid, const char* field) {
    for (int c = 0; c < grid.ColumnCount(); ++c)
      if (grid.ColumnField(c)->FieldName() == field) return c;
    return -1;
  }

  // The grid's texts of column `field`, top to bottom.
  static Texts ColumnTexts(TfLDbGrid& grid, const char* field) {
    Texts texts;
    const int column = ColumnOf(grid, field);
    EXPECT_GE(column, 0) << field;
    for (int row = 0; row < grid.Model().rowCount(); ++row)
      texts.push_back(FromQt(grid.Model().data(grid.Model().index(row, column), Qt::DisplayRole).toString()));
    return texts;
  }

  static void ClickCell(TfLDbGrid& grid, int row, int column) {
    QTableView* view = grid.View();
    const QModelIndex cell = grid.Model().index(row, column);
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
  }
};

TEST_F(GridMemoTest, EveryMemoCellShowsItsOwnRecordsMemo) {
  TDBViewerFrm& v = ViewerOn(MemoTable());
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  // Painted from the last row up and from the first down: the order the
  // cells are read in changes nothing.
  grid.View()->viewport()->repaint();
  EXPECT_EQ(ColumnTexts(grid, "Note"), kMemos);
  EXPECT_EQ(ColumnTexts(grid, "Name"), kNames);
  ClickCell(grid, 2, ColumnOf(grid, "Name"));
  EXPECT_EQ(v.UserVdbTable().RecNo(), 3);
  EXPECT_EQ(ColumnTexts(grid, "Note"), kMemos);
  EXPECT_EQ(v.UserVdbTable().FieldByName("Note")->AsString(), "memo of Gamma");
  SaveScreenshot(v, "GridMemoCells");
}

TEST_F(GridMemoTest, RenamingARecordInTheGridKeepsItsOwnMemo) {
  TDBViewerFrm& v = ViewerOn(MemoTable());
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  grid.View()->viewport()->repaint();
  const int name = ColumnOf(grid, "Name");
  ClickCell(grid, 1, name);
  ASSERT_EQ(v.UserVdbTable().RecNo(), 2);
  // While Beta is edited, the other rows still show their own memos.
  ASSERT_TRUE(grid.Model().setData(grid.Model().index(1, name), QString("Beta2"), Qt::EditRole));
  EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Edit);
  grid.View()->viewport()->repaint();
  EXPECT_EQ(ColumnTexts(grid, "Note"), kMemos);
  // Moving to another row posts the edit.
  ClickCell(grid, 2, name);
  EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
  EXPECT_EQ(FileRows(v),
            (Texts{"Alpha|memo of Alpha", "Beta2|memo of Beta", "Gamma|memo of Gamma"}));
  EXPECT_EQ(ColumnTexts(grid, "Note"), kMemos);
}

// Typing over a memo cell opens no editor and moves nothing: the letters
// used to take the current record to the first row whose memo begins with
// them, and a user typing on changed that other record.
TEST_F(GridMemoTest, TypingIntoAMemoCellMovesNothing) {
  TDBViewerFrm& v = ViewerOn(MemoTable());
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  grid.View()->viewport()->repaint();
  ClickCell(grid, 0, ColumnOf(grid, "Note"));
  ASSERT_EQ(v.UserVdbTable().RecNo(), 1);
  grid.View()->setFocus();
  QTest::keyClicks(grid.View(), "memo of G");
  EXPECT_EQ(v.UserVdbTable().RecNo(), 1);
  EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
  EXPECT_EQ(grid.View()->currentIndex().row(), 0);
  EXPECT_EQ(grid.View()->currentIndex().column(), ColumnOf(grid, "Note"));
  EXPECT_EQ(QApplication::focusWidget(), grid.View());
  EXPECT_EQ(FileRows(v), (Texts{"Alpha|memo of Alpha", "Beta|memo of Beta", "Gamma|memo of Gamma"}));
  SaveScreenshot(v, "GridMemoTyping");
}

TEST_F(GridMemoTest, TheMemoWindowFollowsALocate) {
  TDBViewerFrm& v = ViewerOn(MemoTable());
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  grid.View()->viewport()->repaint();
  ClickCell(grid, 0, ColumnOf(grid, "Note"));
  grid.ShowFieldWindow();
  ASSERT_EQ(grid.MemoWindows().size(), 1u);
  TMemoForm* memo = grid.MemoWindows()[0];
  auto* editor = memo->findChild<TDataMemo*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(FromQt(editor->toPlainText()), "memo of Alpha");

  Find<QComboBox>(v, "FieldBox")->setCurrentIndex(1);  // Name
  Find<QLineEdit>(v, "SearchEdit")->setText("Gamma");
  Click(Find<QPushButton>(v, "LocateBtn"));
  EXPECT_EQ(v.UserVdbTable().RecNo(), 3);
  grid.View()->viewport()->repaint();
  EXPECT_EQ(FromQt(editor->toPlainText()), "memo of Gamma");
  EXPECT_EQ(ColumnTexts(grid, "Note"), kMemos);
}

TEST_F(GridMemoTest, QueryRowsShowTheirOwnMemos) {
  MemoTable("Remark");
  TDBViewerFrm& v = Viewer();
  ShowActive(v);
  v.UserDatabase().SetDirectory(dir.Path() + "/");
  v.UserVdbQuery().SetSQLText("SELECT Name, Remark FROM People");
  v.ShowDataSet(1);
  ASSERT_EQ(v.ShowMode(), 1);
  TfLDbGrid& grid = *v.Grid();
  grid.View()->viewport()->repaint();
  EXPECT_EQ(ColumnTexts(grid, "Remark"), kMemos);
  v.UserVdbQuery().Last();
  EXPECT_EQ(v.UserVdbQuery().FieldByName("Remark")->AsString(), "memo of Gamma");
  EXPECT_EQ(ColumnTexts(grid, "Remark"), kMemos);
}

}  // namespace
}  // namespace vdb::test
