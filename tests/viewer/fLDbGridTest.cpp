// The viewer's grid over a real table: column widths of link and relation
// columns, pick lists of Boolean and enumeration columns, and the memo and
// picture windows a double click opens, reuses and closes; the picture
// window follows the current record.
#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "components/DataSource.h"
#include "components/Field.h"
#include "components/Stream.h"
#include "components/VdbTable.h"
#include "design/windows/DataMemo.h"
#include "design/windows/WidgetText.h"
#include "tests/components/VdbTables.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/FieldWindowsFixture.h"
#include "viewer/BlobForm.h"
#include "viewer/fLDbGrid.h"
#include "viewer/MemoForm.h"

namespace vdb::test {
namespace {

class LDbGridTest : public FieldWindowsFixture {
 protected:
  // Double-clicks the cell of the current record in the column of `field`.
  void DoubleClick(const char* field) {
    const int column = ColumnOf(field);
    ASSERT_GE(column, 0) << field;
    QTableView* view = grid->View();
    const QModelIndex cell = grid->Model().index(grid->ActiveRow(), column);
    view->scrollTo(cell);
    const QPoint at = view->visualRect(cell).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
  }
  int ColumnOf(const char* field) {
    for (int c = 0; c < grid->ColumnCount(); ++c)
      if (grid->ColumnField(c)->FieldName() == field) return c;
    return -1;
  }
};

TEST_F(LDbGridTest, LinkColumnsGetFortyRelationColumnsAtMostForty) {
  struct Case {
    const char* field;
    int before;
    int after;
  };
  const Case cases[] = {
      {"Town", 12, 40},  // a link column always gets 40
      {"Town", 90, 40},
      {"Tags", 12, 12},  // a narrower relation column keeps its width
      {"Tags", 90, 40},
      {"Name", 90, 90},  // other columns keep theirs
  };
  for (const Case& c : cases) {
    Field* f = table.FieldByName(c.field);
    f->SetDisplayWidth(c.before);
    grid->SetupColumns();
    EXPECT_EQ(f->DisplayWidth(), c.after) << c.field << " from " << c.before;
  }
  // The view's columns follow: a column of 40 characters is as wide as the
  // link column, a column of 12 narrower.
  table.FieldByName("Tags")->SetDisplayWidth(12);
  grid->SetupColumns();
  const int town = grid->View()->columnWidth(ColumnOf("Town"));
  const int tags = grid->View()->columnWidth(ColumnOf("Tags"));
  EXPECT_LT(tags, town);
  EXPECT_GT(town, 40 * grid->View()->fontMetrics().horizontalAdvance(QLatin1Char('0')) - 1);
}

TEST_F(LDbGridTest, PickListsOfBooleanAndEnumerationColumns) {
  using List = std::vector<std::string>;
  EXPECT_EQ(grid->PickList(ColumnOf("Colour")), (List{"red", "green", "blue"}));
  EXPECT_EQ(grid->PickList(ColumnOf("Yes")), (List{"True", "False"}));
  for (const char* other : {"Id", "Name", "Town", "Tags", "Note", "Pic"})
    EXPECT_TRUE(grid->PickList(ColumnOf(other)).empty()) << other;

  // Editing an enumeration cell offers the list in a combo box; the choice
  // is written into the field.
  QTableView* view = grid->View();
  const QModelIndex cell = grid->Model().index(grid->ActiveRow(), ColumnOf("Colour"));
  view->setCurrentIndex(cell);
  view->edit(cell);
  auto* box = view->findChild<QComboBox*>(QStringLiteral("PickList"));
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(2), "blue");
  SaveScreenshot(window, "viewer_grid_pick_list");
  box->setCurrentIndex(1);
  view->itemDelegateForIndex(cell)->setModelData(box, &grid->Model(), cell);
  EXPECT_EQ(table.FieldByName("Colour")->AsString(), "green");
  table.Cancel();
}

TEST_F(LDbGridTest, SameMemoColumnTwiceShowsOneWindow) {
  DoubleClick("Note");
  DoubleClick("Note");
  ASSERT_EQ(grid->MemoWindows().size(), 1u);
  TMemoForm* memo = grid->MemoWindows()[0];
  EXPECT_TRUE(memo->isVisible());
  EXPECT_EQ(memo->windowTitle(), "All.Note");
  EXPECT_EQ(memo->DataField(), "Note");
  EXPECT_EQ(memo->GetDataSource(), &source);
  EXPECT_EQ(memo->Memo()->toPlainText(), "first note");
  // A double click on another kind of column opens nothing.
  DoubleClick("Id");
  EXPECT_EQ(grid->MemoWindows().size(), 1u);
  EXPECT_TRUE(grid->BlobWindows().empty());
}

TEST_F(LDbGridTest, BlobColumnsOpenOneWindowEachAndReuseIt) {
  DoubleClick("Pic");
  DoubleClick("Pic2");
  DoubleClick("Pic");
  const std::vector<TBlobForm*> windows = grid->BlobWindows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0]->ShownField(), table.FieldByName("Pic"));
  EXPECT_EQ(windows[1]->ShownField(), table.FieldByName("Pic2"));
  EXPECT_EQ(windows[0]->windowTitle(), "All.Pic");
  EXPECT_EQ(windows[0]->Picture().pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(windows[1]->Picture().pixelColor(0, 0), QColor(Qt::blue));

  // A window closed by the user is shown again by the next double click.
  windows[0]->close();
  DoubleClick("Pic");
  EXPECT_EQ(grid->BlobWindows().size(), 2u);
  EXPECT_TRUE(windows[0]->isVisible());

  grid->CloseFieldWindows();
  EXPECT_TRUE(grid->BlobWindows().empty());
  EXPECT_TRUE(grid->MemoWindows().empty());
}

TEST_F(LDbGridTest, PictureWindowFollowsTheCurrentRecord) {
  DoubleClick("Pic");
  ASSERT_EQ(grid->BlobWindows().size(), 1u);
  TBlobForm* window = grid->BlobWindows()[0];
  EXPECT_EQ(window->Picture().pixelColor(0, 0), QColor(Qt::red));
  SaveScreenshot(*window, "viewer_picture_window");

  // Down in the grid moves to the second record: its picture is green.
  grid->View()->setFocus();
  QTest::keyClick(grid->View(), Qt::Key_Down);
  ASSERT_EQ(table.RecNo(), 2);
  EXPECT_EQ(window->Picture().pixelColor(0, 0), QColor(Qt::green));
  // The third record has none.
  QTest::keyClick(grid->View(), Qt::Key_Down);
  EXPECT_TRUE(window->Picture().isNull());

  // Closing the data set lets go of the field; nothing reads it again.
  table.Close();
  EXPECT_EQ(window->ShownField(), nullptr);
  EXPECT_TRUE(window->Picture().isNull());
}

}  // namespace
}  // namespace vdb::test
