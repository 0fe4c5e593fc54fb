// The data-aware controls over a data set in memory: the grid (a window of
// the data set's records; moving and editing in it moves and edits the data
// set), the navigator's buttons and their enabled states, the memo and the
// picture over blob fields.
#include <QBuffer>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>

#include "components/DataSource.h"
#include "components/Field.h"
#include "components/Stream.h"
#include "design/windows/DataGrid.h"
#include "design/windows/DataMemo.h"
#include "design/windows/DataNavigator.h"
#include "design/windows/DataPicture.h"
#include "design/windows/WidgetText.h"
#include "tests/components/ArrayDataSet.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb {
namespace {

using test::ArrayDataSet;
using test::ShowActive;

// A window holding one control over a data source.
struct Window {
  ScriptedDialogs dialogs;
  QWidget window;
  QVBoxLayout* layout = new QVBoxLayout(&window);
  DataSource source;

  explicit Window(DataSet* ds) {
    source.SetDataSet(ds);
    window.resize(360, 240);
  }
  // A grid over the source, the data set opened, the window shown.
  TDataGrid* ShowGrid(DataSet& ds) {
    auto* grid = new TDataGrid(&window, dialogs);
    layout->addWidget(grid);
    grid->SetDataSource(&source);
    ds.Open();
    ShowActive(window);
    return grid;
  }
};

TEST(DataGrid, ShowsTheDataSetsWindowOfRecordsAndMovesItWithTheUser) {
  auto ds = test::MakeNumbers(60);
  Window w(ds.get());
  TDataGrid* grid = w.ShowGrid(*ds);
  QApplication::processEvents();

  const int visible = grid->VisibleRecords();
  ASSERT_GT(visible, 2);
  ASSERT_LT(visible, 60);
  TDataGridModel& model = grid->Model();
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), "r1");
  EXPECT_EQ(model.data(model.index(visible - 1, 0), Qt::DisplayRole).toString(),
            QString::number(visible));
  test::SaveScreenshot(w.window, "data_grid");

  // A click on the third row makes its record current.
  QTableView* view = grid->View();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(2, 0)).center());
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(grid->ActiveRow(), 2);

  // Down past the window's last row scrolls the window.
  view->setFocus();
  for (int i = 0; i < visible + 2; ++i) QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(ds->RecNo(), 3 + visible + 2);
  EXPECT_EQ(grid->ActiveRow(), visible - 1);
  EXPECT_EQ(model.data(model.index(visible - 1, 0), Qt::DisplayRole).toString(),
            QString::number(3 + visible + 2));
  EXPECT_EQ(view->currentIndex().row(), visible - 1);
  EXPECT_EQ(grid->ScrollBar()->value(), ds->RecNo() - 1);

  // The scroll bar moves by record number.
  QScrollBar* bar = grid->ScrollBar();
  bar->setSliderPosition(59);
  bar->triggerAction(QAbstractSlider::SliderMove);
  EXPECT_EQ(ds->RecNo(), 60);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_TRUE(w.dialogs.log.empty());
}

TEST(DataGrid, EditingACellEditsTheRecordAndMovingOnPostsIt) {
  auto ds = test::MakeNumbers(5);
  Window w(ds.get());
  TDataGrid* grid = w.ShowGrid(*ds);
  TDataGridModel& model = grid->Model();

  EXPECT_TRUE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
  ASSERT_TRUE(model.setData(model.index(1, 1), QString::fromUtf8("Müller"), Qt::EditRole));
  EXPECT_EQ(ds->State(), DataSetState::Edit);
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_EQ(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "*");
  grid->View()->setFocus();
  QTest::keyClick(grid->View(), Qt::Key_Down);
  EXPECT_EQ(ds->State(), DataSetState::Browse);
  EXPECT_EQ(ds->RowValue(1, 1).AsString(), "M\xFCller");

  // A refusal of the data set ends in the error box and changes nothing.
  ds->failPost = true;
  ASSERT_TRUE(model.setData(model.index(0, 1), "x", Qt::EditRole));
  QTest::keyClick(grid->View(), Qt::Key_Down);
  EXPECT_EQ(w.dialogs.Texts("error").size(), 1u);
  EXPECT_EQ(ds->RowValue(0, 1).AsString(), "r1");

  // A read-only data set offers no cell for editing.
  auto ro = test::MakeNumbers(2);
  ro->readOnly = true;
  Window w2(ro.get());
  TDataGrid grid2(&w2.window, w2.dialogs);
  grid2.SetDataSource(&w2.source);
  ro->Open();
  EXPECT_FALSE(grid2.Model().flags(grid2.Model().index(0, 1)) & Qt::ItemIsEditable);
}

TEST(DataNavigator, ButtonsFollowTheDataSetsPositionAndState) {
  auto ds = test::MakeNumbers(3);
  Window w(ds.get());
  auto* nav = new TDataNavigator(&w.window, w.dialogs);
  w.layout->addWidget(nav);
  nav->SetDataSource(&w.source);
  using B = TDataNavigator::Button;
  auto enabled = [&] {
    std::string s;
    for (int b = 0; b < TDataNavigator::kButtonCount; ++b)
      s += nav->ButtonOf(static_cast<B>(b))->isEnabled() ? '1' : '.';
    return s;
  };
  auto click = [&](B b) { QTest::mouseClick(nav->ButtonOf(b), Qt::LeftButton); };
  // Order: First Prior Next Last Insert Delete Edit Post Cancel Refresh.
  EXPECT_EQ(enabled(), "..........");  // closed
  ds->Open();
  ShowActive(w.window);
  EXPECT_EQ(enabled(), "..11111..1");
  test::SaveScreenshot(w.window, "data_navigator");
  click(B::nbNext);
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_EQ(enabled(), "1111111..1");
  click(B::nbLast);
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(enabled(), "11..111..1");
  click(B::nbEdit);
  EXPECT_EQ(ds->State(), DataSetState::Edit);
  EXPECT_EQ(enabled(), "11..11.111");
  click(B::nbCancel);
  EXPECT_EQ(ds->State(), DataSetState::Browse);

  // Delete asks first.
  w.dialogs.answers = {false, true};
  click(B::nbDelete);
  EXPECT_EQ(ds->Rows(), 3);
  click(B::nbDelete);
  EXPECT_EQ(ds->Rows(), 2);
  EXPECT_EQ(w.dialogs.Texts("okcancel"),
            (std::vector<std::string>{"Delete record?", "Delete record?"}));

  ds->readOnly = true;
  click(B::nbFirst);
  EXPECT_EQ(enabled(), "..11.....1");
}

// A data set in memory with a memo and a blob column; the blob contents live
// beside the rows, keyed by N.
class BlobRows : public ArrayDataSet {
 public:
  BlobRows()
      : ArrayDataSet({{"N", FieldType::Integer}, {"Notes", FieldType::Memo},
                      {"Photo", FieldType::Blob}}) {}
  void Add(int n, const std::string& notes, const std::string& photo) {
    AddRow({Variant(n), Variant(1), Variant(1)});
    blobs[{n, 2}] = notes;
    blobs[{n, 3}] = photo;
  }
  std::unique_ptr<Stream> CreateBlobStream(Field* field, BlobStreamMode mode) override {
    const std::pair<int, int> key{FieldByName("N")->AsInteger(), field->FieldNo()};
    if (mode == BlobStreamMode::Read) {
      auto s = std::make_unique<MemoryStream>();
      const std::string& content = blobs[key];
      s->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
      s->SetPosition(0);
      return s;
    }
    return std::make_unique<Store>(blobs[key]);
  }
  std::map<std::pair<int, int>, std::string> blobs;

 private:
  // Writes what it holds into the blob when done.
  class Store : public MemoryStream {
   public:
    explicit Store(std::string& target) : target_(target) {}
    ~Store() override {
      SetPosition(0);
      target_ = ReadRest();
    }

   private:
    std::string& target_;
  };
};

TEST(DataMemo, ShowsAndEditsTheFieldOfTheActiveRecord) {
  BlobRows ds;
  ds.Add(1, "first\nmemo", "");
  ds.Add(2, "second", "");
  Window w(&ds);
  auto* memo = new TDataMemo(&w.window, w.dialogs);
  auto* other = new QLineEdit(&w.window);
  w.layout->addWidget(memo);
  w.layout->addWidget(other);
  memo->SetDataSource(&w.source);
  memo->SetDataField("Notes");
  ds.Open();
  ShowActive(w.window);
  EXPECT_EQ(memo->toPlainText(), "first\nmemo");
  ds.Next();
  EXPECT_EQ(memo->toPlainText(), "second");

  // Typing edits the record; leaving the memo writes the field.
  test::ClickInto(memo);
  memo->moveCursor(QTextCursor::Start);
  QTest::keyClicks(memo, " note");
  QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, QString::fromUtf8("ä"), Qt::NoModifier);
  EXPECT_EQ(ds.State(), DataSetState::Edit);
  test::Leave(other);
  ds.Post();
  EXPECT_EQ((ds.blobs[{2, 2}]), " note\xE4second");
  test::SaveScreenshot(w.window, "data_memo");

  // A data set that cannot be modified keeps the memo read-only.
  ds.readOnly = true;
  ds.First();
  EXPECT_TRUE(memo->isReadOnly());
  memo->setFocus();
  QTest::keyClicks(memo, "x");
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  EXPECT_EQ(memo->toPlainText(), "first\nmemo");
}

TEST(DataPicture, ShowsThePictureOfTheBlobWithOrWithoutTypeWord) {
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  const std::string bytes(png.constData(), static_cast<size_t>(png.size()));

  BlobRows ds;
  ds.Add(1, "", bytes);
  ds.Add(2, "", std::string("\x01\x00", 2) + bytes);
  ds.Add(3, "", "no picture");
  Window w(&ds);
  auto* picture = new TDataPicture(&w.window);
  w.layout->addWidget(picture);
  picture->SetDataSource(&w.source);
  picture->SetDataField("Photo");
  ds.Open();
  ShowActive(w.window);
  EXPECT_EQ(picture->Picture().size(), QSize(20, 10));
  test::SaveScreenshot(w.window, "data_picture");
  ds.Next();
  EXPECT_EQ(picture->Picture().size(), QSize(20, 10));
  ds.Next();
  EXPECT_TRUE(picture->Picture().isNull());
}

}  // namespace
}  // namespace vdb
