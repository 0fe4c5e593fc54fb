// The viewer's main window as a desktop user edits in it, offscreen: a Post
// whose typed value the field refuses writes nothing, the keys after "+"
// (and Insert) go to the new row, a record lock is refused in one box,
// closing the window with a pending edit asks first, the Reopen list holds
// one spelling per table and follows a rename, failures come with the error
// icon, a DELETE is told as deleting, and the status bar and the
// navigator's buttons follow the records.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "components/Field.h"
#include "components/VdbTable.h"
#include "components/VdbFieldDefs.h"
#include "design/TableDesigner.h"
#include "design/windows/DataNavigator.h"
#include "design/windows/WidgetText.h"
#include "tests/common/ChildProcess.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/EditSQLFrm.h"
#include "viewer/ViewerSettings.h"
#include "viewer/fLDbGrid.h"

namespace vdb::test {
namespace {

using Texts = std::vector<std::string>;
using Nav = TDataNavigator;

class ViewerEditingTest : public ViewerTest {
 protected:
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

  // Types `text` key by key into whatever has the focus (the first key over
  // a grid cell opens its editor, which takes the others).
  static void TypeKeys(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) QTest::keyClick(QApplication::focusWidget(), *c);
  }

  // Clicks the cell and types `text` into the editor the first key opens.
  static void TypeIntoCell(TfLDbGrid& grid, int row, int column, const char* text) {
    ClickCell(grid, row, column);
    ASSERT_EQ(QApplication::focusWidget(), grid.View());
    TypeKeys(text);
    ASSERT_TRUE(grid.CellEditorOpen());
  }

  // Enter in the open cell editor, which commits it and closes once the
  // events queued by the key have run.
  static void Enter(TfLDbGrid& grid) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !grid.CellEditorOpen(); }, 5000));
  }

  static Nav& Navigator(TDBViewerFrm& v) { return *Find<Nav>(v, "DBNavigator1"); }

  static void Press(TDBViewerFrm& v, Nav::Button button) {
    QTest::mouseClick(Navigator(v).ButtonOf(button), Qt::LeftButton);
  }

  // "Name|Num" of every record of People.dat, read through a cursor of its
  // own (what is in the file, not in the window), on the relation of the
  // viewer `v` that shows it, or on one of its own.
  Texts FileRows(TDBViewerFrm* v = nullptr) {
    Texts rows;
    const bool shown = v != nullptr && v->UserVdbTable().Active();
    const int16_t rltn = shown ? v->UserVdbTable().RelationHandle()
                               : VdbRltnOpen(dir.File("People.dat").c_str(), "", 0, 0x0F);
    EXPECT_GT(rltn, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(rltn));
    EXPECT_GT(h, 0);
    for (int32_t r = VdbTableFirst(h); r > 0; r = VdbTableMoveBy(h, 1)) {
      char name[64] = {};
      char num[64] = {};
      VdbTableGetStr(h, "Name", name, 63);
      VdbTableGetStr(h, "Num", num, 63);
      rows.push_back(std::string(name) + "|" + num);
    }
    VdbTableDelete(h);
    if (!shown) VdbRltnClose(static_cast<int8_t>(rltn));
    return rows;
  }
};

// A Post whose typed value the field cannot take shows the refusal and
// writes nothing: the record stays in edit (or insert) state with the
// user's other changes and the field's old value, as after Enter; Cancel
// then drops it all.
TEST_F(ViewerEditingTest, APostThatARefusedValueStopsWritesNothing) {
  TDBViewerFrm& v = ViewerOn(SampleTable(2));
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  const int name = ColumnOf(grid, "Name");
  const int num = ColumnOf(grid, "Num");
  const Texts before{"P1|1", "P2|2"};
  struct Case {
    const char* what;
    bool newRow;
    DataSetState state;
  } cases[] = {
      {"a changed record", false, DataSetState::Edit},
      {"a new row", true, DataSetState::Insert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.Clear();
    v.UserVdbTable().First();
    if (c.newRow) Press(v, Nav::nbInsert);
    const int row = grid.ActiveRow();
    TypeIntoCell(grid, row, name, "Zed");
    Enter(grid);
    const std::string oldNum = v.UserVdbTable().FieldByName("Num")->AsString();
    TypeIntoCell(grid, row, num, "zehn");
    Press(v, Nav::nbPost);
    EXPECT_EQ(dialogs.Texts("error"), Texts{"'zehn' is not a valid integer value"});
    EXPECT_EQ(v.UserVdbTable().State(), c.state);
    EXPECT_EQ(FileRows(&v), before);
    EXPECT_FALSE(grid.CellEditorOpen());
    EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "Zed");
    EXPECT_EQ(v.UserVdbTable().FieldByName("Num")->AsString(), oldNum);
    EXPECT_TRUE(Navigator(v).ButtonOf(Nav::nbPost)->isEnabled());
    SaveScreenshot(v, std::string("viewer_refused_post_") + (c.newRow ? "new_row" : "edit"));
    // A second Post of the pending record writes what the user left.
    if (!c.newRow) {
      Press(v, Nav::nbCancel);
      EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
      EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "P1");
    } else {
      Press(v, Nav::nbPost);
      EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
      EXPECT_EQ(FileRows(&v), (Texts{"P1|1", "P2|2", "Zed|0"}));
    }
  }
}

// A move out of the row (Down, a click on another row) posts it as Post
// does: a typed value the field refuses stops the move after its box, and
// the row stays current in edit (or insert) state with the user's other
// changes pending and nothing written; the next move posts what is left.
TEST_F(ViewerEditingTest, AMoveOutOfARowWhoseValueIsRefusedStaysOnTheRow) {
  const char* const refusal =
      "70000 is not a valid value for field 'Num'. The allowed range is -32768 to 32767";
  struct Case {
    const char* what;
    bool newRow;
    bool byClick;
    DataSetState state;
  } cases[] = {
      {"Down on a changed record", false, false, DataSetState::Edit},
      {"a click on another row, changed record", false, true, DataSetState::Edit},
      {"Down on a new row", true, false, DataSetState::Insert},
      {"a click on another row, new row", true, true, DataSetState::Insert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseViewer();
    VdbDeleteDatFile(dir.File("People.dat").c_str(), "", 0);
    TDBViewerFrm& v = ViewerOn(SampleTable(4));
    ShowActive(v);
    TfLDbGrid& grid = *v.Grid();
    const int name = ColumnOf(grid, "Name");
    const int num = ColumnOf(grid, "Num");
    const Texts before{"P1|1", "P2|2", "P3|3", "P4|4"};
    dialogs.Clear();
    v.UserVdbTable().First();
    v.UserVdbTable().MoveBy(1);
    if (c.newRow) Press(v, Nav::nbInsert);
    const int row = grid.ActiveRow();
    TypeIntoCell(grid, row, name, "Zed");
    Enter(grid);
    const std::string oldNum = v.UserVdbTable().FieldByName("Num")->AsString();
    TypeIntoCell(grid, row, num, "70000");
    if (c.byClick)
      ClickCell(grid, row + 1, name);
    else
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(dialogs.Texts("error"), Texts{refusal});
    EXPECT_EQ(v.UserVdbTable().State(), c.state);
    EXPECT_EQ(grid.ActiveRow(), row);
    EXPECT_EQ(grid.View()->currentIndex().row(), row);
    EXPECT_TRUE(grid.View()->selectionModel()->isRowSelected(row));
    EXPECT_FALSE(grid.View()->selectionModel()->isRowSelected(row + 1));
    EXPECT_EQ(FileRows(&v), before);
    EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "Zed");
    EXPECT_EQ(v.UserVdbTable().FieldByName("Num")->AsString(), oldNum);
    EXPECT_EQ(v.StatusPanel(1), "4");
    SaveScreenshot(v, std::string("viewer_refused_move_") + (c.newRow ? "new_row" : "edit") +
                          (c.byClick ? "_click" : "_down"));
    // Moving on again posts the record as it is now.
    dialogs.Clear();
    QTest::keyClick(grid.View(), Qt::Key_Down);
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
    Texts rows = FileRows(&v);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.newRow ? (Texts{"P1|1", "P2|2", "P3|3", "P4|4", "Zed|0"})
                             : (Texts{"P1|1", "P3|3", "P4|4", "Zed|2"}));
  }
}

// A byte column holds 0 to 255: a number typed into its cell beyond that is
// refused on Post in the error box naming the column, the record keeps
// its byte (no low byte of the number is stored) and stays in edit state;
// what a byte holds is posted, and the SmallInt column beside it takes 300.
TEST_F(ViewerEditingTest, AByteCellRefusesWhatAByteCannotHold) {
  const std::string path = CreateTable(
      "Bytes.dat", {Spec("Name", kColString, 20), Spec("B", kColByte, 0, "", kColNullable),
                    Spec("Small", kColSmallInt, 0, "", kColNullable)});
  AddRows(path, {"Name", "B", "Small"}, {{"Ann", "7", "7"}});
  TDBViewerFrm& v = ViewerOn(path);
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  const int b = ColumnOf(grid, "B");
  const int small = ColumnOf(grid, "Small");
  // What is in the file, read through a cursor of its own.
  auto stored = [&] {
    const int8_t h = VdbTableCreate(static_cast<int8_t>(v.UserVdbTable().RelationHandle()));
    EXPECT_GT(h, 0);
    EXPECT_GT(VdbTableFirst(h), 0);
    char byte[16] = {};
    char number[16] = {};
    VdbTableGetStr(h, "B", byte, 15);
    VdbTableGetStr(h, "Small", number, 15);
    VdbTableDelete(h);
    return std::string(byte) + "|" + number;
  };
  for (const char* typed : {"300", "-1", "256", "70000"}) {
    SCOPED_TRACE(typed);
    dialogs.Clear();
    TypeIntoCell(grid, 0, b, typed);
    Press(v, Nav::nbPost);
    EXPECT_EQ(dialogs.Texts("error"),
              Texts{std::string(typed) +
                    " is not a valid value for field 'B'. The allowed range is 0 to 255"});
    EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Edit);
    EXPECT_EQ(v.UserVdbTable().FieldByName("B")->AsString(), "7");
    EXPECT_EQ(stored(), "7|7");
    Press(v, Nav::nbCancel);
  }
  dialogs.Clear();
  TypeIntoCell(grid, 0, b, "255");
  Enter(grid);
  TypeIntoCell(grid, 0, small, "300");
  Enter(grid);
  Press(v, Nav::nbPost);
  EXPECT_TRUE(dialogs.log.empty()) << ::testing::PrintToString(dialogs.Texts("error"));
  EXPECT_EQ(stored(), "255|300");
}

// Closing what is shown (or showing something else) posts a pending edit
// first; when the post is refused the window stays as it was, the edit
// pending.
TEST_F(ViewerEditingTest, ARefusedPostStopsTheClosingOfTheShownTable) {
  TDBViewerFrm& v = ViewerOn(SampleTable(2));
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  TypeIntoCell(grid, 0, ColumnOf(grid, "Name"), "Zed");
  Enter(grid);
  TypeIntoCell(grid, 0, ColumnOf(grid, "Num"), "zehn");
  Action("CloseAct")->trigger();
  EXPECT_EQ(dialogs.Texts("error"), Texts{"'zehn' is not a valid integer value"});
  EXPECT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Edit);
  EXPECT_EQ(Find<QComboBox>(v, "FieldBox")->count(), 4);
  EXPECT_EQ(FileRows(&v), (Texts{"P1|1", "P2|2"}));
  Action("CloseAct")->trigger();  // the refused text is gone: Zed is posted
  EXPECT_EQ(v.ShowMode(), 0);
  EXPECT_EQ(FileRows(), (Texts{"Zed|1", "P2|2"}));
}

// After "+" (or Insert in the grid) the keys go into the new row's first
// editable cell, wherever the focus was: a blank neither opens the Sorting
// Order list nor ticks the filter's Activate box.
TEST_F(ViewerEditingTest, TheKeysAfterAnInsertionGoToTheNewRow) {
  TDBViewerFrm& v = ViewerOn(SampleTable(3));
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  const int name = ColumnOf(grid, "Name");
  const int num = ColumnOf(grid, "Num");
  ASSERT_EQ(name, 1);  // after the record id, which takes no typing
  auto* filterBox = Find<QCheckBox>(v, "FilterCheckBox");
  TypeInto(Find<QLineEdit>(v, "FilterEdit"), "Num > 1");
  struct Case {
    const char* focusBefore;
    bool byInsertKey;
  } cases[] = {{"IndexBox", false}, {"FilterCheckBox", false}, {"GridView", true}};
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focusBefore);
    if (c.byInsertKey) {
      ClickCell(grid, 0, num);  // the current column is not the first editable
      ASSERT_EQ(QApplication::focusWidget(), grid.View());
      QTest::keyClick(grid.View(), Qt::Key_Insert);
    } else {
      // Tabbed to, as a click would open the list or tick the box.
      Find<QWidget>(v, c.focusBefore)->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(FromQt(QApplication::focusWidget()->objectName()), c.focusBefore);
      Press(v, Nav::nbInsert);
    }
    ASSERT_EQ(v.UserVdbTable().State(), DataSetState::Insert);
    EXPECT_EQ(QApplication::focusWidget(), grid.View());
    EXPECT_EQ(grid.View()->currentIndex().row(), grid.ActiveRow());
    EXPECT_EQ(grid.View()->currentIndex().column(), name);
    TypeKeys(" New");
    EXPECT_FALSE(filterBox->isChecked());
    EXPECT_FALSE(v.UserVdbTable().Filtered());
    EXPECT_FALSE(Find<QComboBox>(v, "IndexBox")->view()->isVisible());
    ASSERT_TRUE(grid.CellEditorOpen());
    Enter(grid);
    Press(v, Nav::nbPost);
    ++added;
    EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
    EXPECT_EQ(FileRows(&v).size(), static_cast<size_t>(3 + added));
    EXPECT_EQ(FileRows(&v).back(), " New|0");
  }
}

// A modal box that takes the focus as a real one does: the window it
// covers loses it (a cell editor there commits, as on any focus loss).
class FocusTakingDialogs : public ScriptedDialogs {
 public:
  void ShowError(QWidget* parent, const std::string& text) override {
    ScriptedDialogs::ShowError(parent, text);
    QDialog box(parent);
    box.setModal(true);
    QTimer::singleShot(0, &box, [&box] { WaitActiveThenClose(box); });
    box.exec();
  }

 private:
  static void WaitActiveThenClose(QDialog& box) {
    if (QApplication::activeWindow() == &box) {
      box.accept();
      return;
    }
    QTimer::singleShot(1, &box, [&box] { WaitActiveThenClose(box); });
  }
};

// Typing into a record that another application holds is refused in one
// box, and the typed text is dropped: neither the focus the box takes nor
// Enter afterwards tries the edit again.
TEST_F(ViewerEditingTest, ARecordLockIsRefusedInOneBox) {
  const std::string path = SampleTable(2);
  FocusTakingDialogs boxes;
  TDBViewerFrm v(nullptr, boxes, SettingsFile());
  v.OpenFromCommandLine({path});
  ShowActive(v);
  TVdbTable other;
  other.SetDatabaseName(v.UserVdbTable().DatabaseName());
  other.SetTableName("People.dat");
  other.Open();
  other.Edit();  // holds the lock on P1
  TfLDbGrid& grid = *v.Grid();
  ClickCell(grid, 0, ColumnOf(grid, "Name"));
  QTest::keyClicks(grid.View(), "Q");
  ShowActive(v);  // back from the box
  EXPECT_EQ(QApplication::focusWidget(), grid.View());
  QTest::keyClick(grid.View(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(boxes.Texts("error").size(), 1u) << ::testing::PrintToString(boxes.Texts("error"));
  EXPECT_NE(boxes.Texts("error")[0].find("The record is locked by another application"),
            std::string::npos);
  EXPECT_FALSE(grid.CellEditorOpen());
  EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
  EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "P1");
  other.Cancel();
  other.Close();
  v.CloseDataSet();
}

// An editor that was open before the first key (a double click, F2): the
// key goes into the editor itself, and the refusal of the record lock,
// whose box takes the focus, closes that editor while its key is being
// handled. The editor goes once the key is done; the window lives on with
// the record as stored, and takes typing again once the other application
// lets the record go.
TEST_F(ViewerEditingTest, ARecordLockRefusedInAnOpenEditorClosesItCleanly) {
  struct Case {
    const char* what;
    std::function<void(TfLDbGrid&, int row, int column)> open;
  } cases[] = {
      {"a double click",
       [](TfLDbGrid& grid, int row, int column) {
         QTableView* view = grid.View();
         const QPoint at = view->visualRect(grid.Model().index(row, column)).center();
         QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
         QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
       }},
      {"F2",
       [](TfLDbGrid& grid, int row, int column) {
         ClickCell(grid, row, column);
         QTest::keyClick(grid.View(), Qt::Key_F2);
       }},
  };
  const std::string path = SampleTable(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FocusTakingDialogs boxes;
    TDBViewerFrm v(nullptr, boxes, SettingsFile());
    v.OpenFromCommandLine({path});
    ShowActive(v);
    TVdbTable other;
    other.SetDatabaseName(v.UserVdbTable().DatabaseName());
    other.SetTableName("People.dat");
    other.Open();
    other.Edit();  // holds the lock on P1
    TfLDbGrid& grid = *v.Grid();
    const int num = ColumnOf(grid, "Num");
    const Texts before = FileRows(&v);
    c.open(grid, 0, num);
    ASSERT_TRUE(grid.CellEditorOpen());
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
    QTest::keyClick(editor, '7');
    QApplication::processEvents();
    ShowActive(v);  // back from the box
    ASSERT_EQ(boxes.Texts("error").size(), 1u) << ::testing::PrintToString(boxes.Texts("error"));
    EXPECT_NE(boxes.Texts("error")[0].find("The record is locked by another application"),
              std::string::npos);
    EXPECT_FALSE(grid.CellEditorOpen());
    EXPECT_EQ(QApplication::focusWidget(), grid.View());
    EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Browse);
    EXPECT_EQ(FileRows(&v), before);
    other.Cancel();
    other.Close();
    // The record free again, the same cell takes typing and posts it.
    c.open(grid, 0, num);
    ASSERT_TRUE(grid.CellEditorOpen());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), '7');
    Enter(grid);
    Press(v, Nav::nbPost);
    EXPECT_EQ(boxes.Texts("error").size(), 1u) << ::testing::PrintToString(boxes.Texts("error"));
    Texts after = before;
    after[0] += "7";
    EXPECT_EQ(FileRows(&v), after);
    v.CloseDataSet();
  }
}

// Closing the window (as its title-bar button does) with a pending edit
// asks: Yes posts and closes, No drops and closes, Cancel keeps the window
// with the edit and the typed text. Nothing pending closes without a word;
// a post that is refused keeps the window.
TEST_F(ViewerEditingTest, ClosingTheWindowWithAPendingEditAsksFirst) {
  struct Case {
    const char* what;
    const char* typed;  // nullptr: nothing typed
    ModalResult answer;
    bool asked;
    bool closed;
    Texts rows;
  } cases[] = {
      {"No drops", "Zed", ModalResult::No, true, true, {"P1|1", "P2|2"}},
      {"Cancel stays", "Zed", ModalResult::Cancel, true, false, {"P1|1", "P2|2"}},
      {"nothing typed", nullptr, ModalResult::Cancel, false, true, {"P1|1", "P2|2"}},
      {"Yes posts", "Zed", ModalResult::Yes, true, true, {"Zed|1", "P2|2"}},
  };
  const std::string path = SampleTable(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.Clear();
    TDBViewerFrm& v = ViewerOn(path);
    ShowActive(v);
    TfLDbGrid& grid = *v.Grid();
    if (c.typed) TypeIntoCell(grid, 0, ColumnOf(grid, "Name"), c.typed);
    dialogs.choices = {c.answer};
    v.close();
    EXPECT_EQ(dialogs.Texts("yesnocancel").size(), c.asked ? 1u : 0u);
    EXPECT_EQ(v.isVisible(), !c.closed);
    EXPECT_EQ(FileRows(&v), c.rows);
    if (!c.closed) {
      EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Edit);
      ASSERT_TRUE(grid.CellEditorOpen());
      EXPECT_EQ(FromQt(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text()), "Zed");
      // Closing again, the edit dropped this time.
      dialogs.choices = {ModalResult::No};
      v.close();
      EXPECT_FALSE(v.isVisible());
    }
    CloseViewer();
    EXPECT_EQ(FileRows(), c.rows);
  }

  // A post the field refuses: the error, and the window stays.
  dialogs.Clear();
  const Texts posted{"Zed|1", "P2|2"};
  TDBViewerFrm& v = ViewerOn(path);
  ShowActive(v);
  TypeIntoCell(*v.Grid(), 0, ColumnOf(*v.Grid(), "Num"), "zehn");
  dialogs.choices = {ModalResult::Yes};
  v.close();
  EXPECT_EQ(dialogs.Texts("error"), Texts{"'zehn' is not a valid integer value"});
  EXPECT_TRUE(v.isVisible());
  EXPECT_EQ(v.UserVdbTable().State(), DataSetState::Edit);
  dialogs.choices = {ModalResult::No};
  Action("ExitAct")->trigger();
  EXPECT_FALSE(v.isVisible());
  EXPECT_EQ(FileRows(&v), posted);
}

// The Reopen list names a table once, however it was opened, and follows
// a rename; a settings file with several spellings of one table gives one
// entry.
TEST_F(ViewerEditingTest, TheReopenListHoldsOneSpellingPerTableAndFollowsARename) {
  const std::string path = SampleTable(2);
  const std::string other = CreateTable("Other.dat", PeopleSpecs());
  const std::string stem = dir.Path() + "/People";
  for (const std::string& spelling :
       {stem, path, dir.Path() + "//People.dat", dir.Path() + "/./People"}) {
    ViewerOn(spelling);
    ASSERT_EQ(Viewer().ShowMode(), 2) << spelling;
  }
  TDBViewerFrm& v = ViewerOn(other);
  EXPECT_EQ(v.RecentTableList(), (Texts{other, path}));

  ViewerOn(path);
  dialogs.inputs = {"Folk"};
  Action("RenameTableAct")->trigger();
  ASSERT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - Folk.dat");
  EXPECT_EQ(v.RecentTableList(), (Texts{dir.File("Folk.dat"), other}));
  EXPECT_EQ(MenuTexts("RecentTableMItem"), (Texts{dir.File("Folk.dat"), other}));

  CloseViewer();
  ViewerSettings settings;
  settings.recentTables = {stem, dir.File("Folk"), path, dir.File("Folk.dat"), other};
  WriteViewerSettings(SettingsFile(), settings);
  EXPECT_EQ(Viewer().RecentTableList(), (Texts{path, dir.File("Folk.dat"), other}));
}

// A table that cannot be shown and a filter that cannot be set are told
// with the error icon; what a statement did is information.
TEST_F(ViewerEditingTest, FailuresComeWithTheErrorIcon) {
  const std::string path = SampleTable(2);
  {
    std::ofstream damaged(dir.File("Broken.dat"), std::ios::binary);
    damaged << "not a table";
  }
  for (const std::string& table : {dir.File("Missing.dat"), dir.File("Broken.dat")}) {
    SCOPED_TRACE(table);
    dialogs.Clear();
    TDBViewerFrm& v = ViewerOn(table);
    EXPECT_EQ(v.ShowMode(), 0);
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, BoxKind::Error) << dialogs.log[0].text;
  }
  dialogs.Clear();
  TDBViewerFrm& v = ViewerOn(path);
  TypeInto(Find<QLineEdit>(v, "FilterEdit"), "Num >");
  Find<QCheckBox>(v, "FilterCheckBox")->click();
  ASSERT_EQ(dialogs.log.size(), 1u);
  EXPECT_EQ(dialogs.log[0].kind, BoxKind::Error) << dialogs.log[0].text;
}

// A table or a statement that fails to open leaves what was shown on the
// window: the table, its order and its record stay, behind the error box
// too, and behind the SQL dialog that comes back after a statement's
// failure. A statement that is refused is told as a statement, with the
// error icon.
TEST_F(ViewerEditingTest, WhatWasShownStaysWhenAnotherTableOrAStatementFails) {
  const std::string path = SampleTable(3);
  {
    std::ofstream damaged(dir.File("Broken.dat"), std::ios::binary);
    damaged << "not a table";
  }
  {
    const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(rltn, 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(rltn), "UNum.ind", "Num", true, nullptr), 0);
    VdbRltnClose(static_cast<int8_t>(rltn));
  }
  TDBViewerFrm& v = ViewerOn(path);
  ShowActive(v);
  v.UserVdbTable().Last();
  const std::string title = FromQt(v.windowTitle());
  ASSERT_EQ(title, "VireoDB Viewer - People.dat");
  auto expectPeopleShown = [&] {
    EXPECT_EQ(v.ShowMode(), 2);
    EXPECT_EQ(FromQt(v.windowTitle()), title);
    EXPECT_TRUE(v.UserVdbTable().Active());
    EXPECT_EQ(v.Grid()->VisibleRecords(), 3);
    EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "P3");
    EXPECT_EQ(v.StatusPanel(1), "3");
  };
  int boxes = 0;
  dialogs.onMessage = [&](const ScriptedDialogs::Asked& box) {
    SCOPED_TRACE("behind the box " + box.text);
    ++boxes;
    expectPeopleShown();
  };
  // Reopen (the list) and Open (the chooser) of a table that is not there
  // or is damaged.
  for (const std::string& other : {dir.File("Missing.dat"), dir.File("Broken.dat")}) {
    SCOPED_TRACE(other);
    dialogs.Clear();
    v.RecentTableMItemClick(other);
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, BoxKind::Error) << dialogs.log[0].text;
    expectPeopleShown();
    dialogs.Clear();
    dialogs.paths.push_back(other);
    Action("OpenTableAct")->trigger();
    ASSERT_EQ(dialogs.Texts("message").size(), 1u);
    EXPECT_EQ(dialogs.log[1].kind, BoxKind::Error);
    expectPeopleShown();
  }
  EXPECT_EQ(v.RecentTableList(), Texts{path});

  // A query that fails, and a statement that is refused: the dialog comes
  // back over the table, and Cancel leaves it shown.
  struct Case {
    const char* sql;
    const char* told;  // the start of the error
  } cases[] = {
      {"SELECT * FROM Nothing", "Preparing SQL statement: Cannot open table."},
      {"UPDATE People SET Num = 1 WHERE Num = 3",
       "Executing SQL statement: Record hurts index uniqueness"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    dialogs.Clear();
    ScriptQuery(c.sql);
    dialogs.forms.push_back([&](Form&) {
      expectPeopleShown();
      SaveScreenshot(v, "viewer_failed_statement_keeps_the_table");
      return ModalResult::Cancel;
    });
    Action("NewQueryAct")->trigger();
    const Texts told = dialogs.Texts("message");
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0].rfind(c.told, 0), 0u) << told[0];
    ASSERT_EQ(dialogs.log.size(), 3u);
    EXPECT_EQ(dialogs.log[1].kind, BoxKind::Error);
    expectPeopleShown();
  }
  // Two tables twice, two statements.
  EXPECT_EQ(boxes, 6);
}

// A statement from the SQL dialog that puts a value its column cannot hold
// is refused naming the column; the table keeps its records.
TEST_F(ViewerEditingTest, AStatementRefusedForAValueNamesTheColumn) {
  TDBViewerFrm& v = ViewerOn(SampleTable(2));
  for (const char* sql : {"UPDATE People SET Num = 70000 WHERE Num = 2",
                          "UPDATE People SET Num = Num * 40000",
                          "INSERT INTO People (Name, Num) VALUES ('P3', 70000)",
                          "INSERT INTO People (Name, Num) SELECT Name, Num + 40000 FROM People"}) {
    SCOPED_TRACE(sql);
    dialogs.Clear();
    ScriptQuery(sql);
    dialogs.forms.push_back([](Form&) { return ModalResult::Cancel; });
    Action("NewQueryAct")->trigger();
    const Texts told = dialogs.Texts("message");
    ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0].rfind("Executing SQL statement: ", 0), 0u) << told[0];
    EXPECT_NE(told[0].find("Range overflow: Num"), std::string::npos) << told[0];
    EXPECT_EQ(FileRows(&v), (Texts{"P1|1", "P2|2"}));
  }
}

// Alter Table on a table that another application holds: the refusal is
// told with the error icon, and the table stays shown as it was.
TEST_F(ViewerEditingTest, AnAlterTableRefusedForATableInUseComesWithTheErrorIcon) {
  const std::string path = SampleTable(2);
  TDBViewerFrm& v = Viewer();
  v.UserDatabase().SetPrivateDir(dir.File("private"));
  v.OpenFromCommandLine({path});
  ASSERT_EQ(v.ShowMode(), 2);
  ChildProcess other(std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", {},
                     std::chrono::seconds(20), ChildProcess::OnClose::KillIfStuck);
  ASSERT_EQ(other.Ask("open " + path + " " + dir.File("other") + " 4242"), "ok");
  dialogs.Clear();
  dialogs.forms.push_back([&](Form& form) {
    auto* d = dynamic_cast<TVdbTableDesigner*>(&form);
    EXPECT_NE(d, nullptr);
    if (!d) return ModalResult::Cancel;
    d->AddColumn("Extra");
    TVdbFieldDefs& defs = d->WorkFieldDefs();
    defs.Items(defs.Count() - 1)->SetSize(20);
    dialogs.answers.push_back(false);
    dialogs.forms.push_front([](Form&) { return ModalResult::Ok; });
    EXPECT_FALSE(d->Execute());
    return ModalResult::Cancel;
  });
  Action("AlterTableAct")->trigger();
  bool told = false;
  for (const ScriptedDialogs::Asked& a : dialogs.log) {
    if (a.what != "message" && a.what != "error") continue;
    told = true;
    EXPECT_EQ(a.kind, BoxKind::Error) << a.text;
    EXPECT_NE(a.text.find("Table is in use by another application"), std::string::npos) << a.text;
  }
  EXPECT_TRUE(told);
  EXPECT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(Find<QComboBox>(v, "FieldBox")->count(), 4);
  other.Send("exit");
  EXPECT_EQ(other.Wait(), 0);
}

// A DELETE is told as deleting records, whatever precedes its keyword; an
// INSERT as adding them, an UPDATE as changing them. The box shows over the
// table, which is back before it.
TEST_F(ViewerEditingTest, AStatementIsToldByWhatItDidToTheRecords) {
  const std::string path = SampleTable(5);
  TDBViewerFrm& v = ViewerOn(path);
  int boxes = 0;
  dialogs.onMessage = [&](const ScriptedDialogs::Asked&) {
    ++boxes;
    EXPECT_EQ(v.ShowMode(), 2);
    EXPECT_TRUE(v.UserVdbTable().Active());
    EXPECT_GT(v.Grid()->VisibleRecords(), 0);
  };
  struct Case {
    const char* sql;
    const char* told;
  } cases[] = {
      {"delete from People where Num = 5", "The statement was executed: 1 record deleted."},
      {"/* old ones */ DELETE FROM People WHERE Num <= 2",
       "The statement was executed: 2 records deleted."},
      {"// none left\n  Delete From People Where Num > 99",
       "The statement was executed: 0 records deleted."},
      {"UPDATE People SET Num = Num + 10 WHERE Num = 3",
       "The statement was executed: 1 record changed."},
      {"/* deletes nothing */ UPDATE People SET Num = 1 WHERE Num > 99",
       "The statement was executed: 0 records changed."},
      {"INSERT INTO People (Name, Num) VALUES ('P6', 6)",
       "The statement was executed: 1 record added."},
      {"  insert into People (Name, Num) values ('P7', 7)",
       "The statement was executed: 1 record added."},
  };
  for (const Case& c : cases) {
    dialogs.Clear();
    ScriptQuery(c.sql);
    Action("NewQueryAct")->trigger();
    EXPECT_EQ(dialogs.Texts("message"), Texts{c.told}) << c.sql;
  }
  EXPECT_EQ(boxes, 7);
  Texts rows = FileRows(&v);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Texts{"P3|13", "P4|4", "P6|6", "P7|7"}));
  EXPECT_EQ(v.ShowMode(), 2);
}

// A statement refused part way says, with the refusal, how many records it
// changed before it: they stay changed.
TEST_F(ViewerEditingTest, AStatementRefusedPartWayTellsWhatItChanged) {
  const std::string path = People(5);
  {
    const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(rltn, 0);
    EXPECT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(rltn), "UNum.ind", "Num", true, nullptr), 0);
    VdbRltnClose(static_cast<int8_t>(rltn));
  }
  TDBViewerFrm& v = ViewerOn(path);
  dialogs.Clear();
  ScriptQuery("UPDATE People SET Num = 7 WHERE Name > 'P0'");
  Action("NewQueryAct")->trigger();
  const Texts told = dialogs.Texts("message");
  ASSERT_EQ(told.size(), 1u);
  const std::string tail = "\nBefore it was refused, the statement changed 1 record; it stays changed.";
  EXPECT_TRUE(told[0].size() > tail.size() &&
              told[0].compare(told[0].size() - tail.size(), tail.size(), tail) == 0)
      << told[0];
  Texts rows = FileRows(&v);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Texts{"P1|7", "P2|2", "P3|3", "P4|4", "P5|5"}));
}

// The status bar and the navigator's buttons follow the records: the first
// post into a new table counts it, another order shows the record's number
// in it, and with one record (or a one-row result) no move is offered.
TEST_F(ViewerEditingTest, TheStatusBarAndTheNavigatorFollowTheRecords) {
  auto moves = [](TDBViewerFrm& v) {
    std::string enabled;
    for (Nav::Button b : {Nav::nbFirst, Nav::nbPrior, Nav::nbNext, Nav::nbLast})
      enabled += Navigator(v).ButtonOf(b)->isEnabled() ? "1" : "0";
    return enabled;
  };
  const std::string path = CreateTable("People.dat", PeopleSpecs());
  TDBViewerFrm& v = ViewerOn(path);
  ShowActive(v);
  EXPECT_EQ(v.StatusPanel(1), "0");
  Press(v, Nav::nbInsert);
  ASSERT_EQ(QApplication::focusWidget(), v.Grid()->View());
  ASSERT_EQ(v.Grid()->View()->currentIndex().column(), ColumnOf(*v.Grid(), "Name"));
  TypeKeys("Solo");
  Enter(*v.Grid());
  Press(v, Nav::nbPost);
  ASSERT_EQ(FileRows(&v), Texts{"Solo|0"});
  EXPECT_EQ(v.StatusPanel(1), "1");
  EXPECT_EQ(v.StatusPanel(3), "1");
  EXPECT_EQ(moves(v), "0000");
  Press(v, Nav::nbEdit);
  EXPECT_EQ(moves(v), "0000");
  Press(v, Nav::nbCancel);

  // More records, and another order.
  v.CloseDataSet();
  AddRows(path, {"Name", "Num"}, {{"Ann", "3"}, {"Bob", "2"}});
  AddSampleIndexes(path);
  v.ShowDataSet(2);
  EXPECT_EQ(v.StatusPanel(1), "3");
  EXPECT_EQ(moves(v), "0011");
  Press(v, Nav::nbLast);  // Bob, the last by record number
  EXPECT_EQ(v.StatusPanel(3), "3");
  EXPECT_EQ(moves(v), "1100");
  auto* order = Find<QComboBox>(v, "IndexBox");
  order->setCurrentIndex(order->findText(" Name"));  // Ann, Bob, Solo
  v.IndexBoxSelect();
  // The order's first record, Ann, whose number is the one it was stored
  // under; Next goes on in the order.
  ASSERT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "Ann");
  EXPECT_EQ(v.StatusPanel(3), std::to_string(v.UserVdbTable().RecNo()));
  EXPECT_EQ(v.StatusPanel(3), "2");
  Press(v, Nav::nbNext);
  EXPECT_EQ(v.StatusPanel(3), "3");
  EXPECT_EQ(v.StatusPanel(1), "3");

  // A one-row result.
  ScriptQuery("SELECT * FROM People WHERE Name = 'Ann'");
  Action("NewQueryAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 1);
  EXPECT_EQ(v.StatusPanel(1), "1");
  EXPECT_EQ(moves(v), "0000");
  SaveScreenshot(v, "viewer_one_row_result_navigator");
}

}  // namespace
}  // namespace vdb::test
