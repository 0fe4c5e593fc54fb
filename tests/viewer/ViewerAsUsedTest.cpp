// The viewer's main window as a user drives it, offscreen: Enter in the
// filter box, no default button, the sort-order box after a reopen, a
// cancelled new query, the presets of destructive questions (and the real
// question box), float columns with the engine's text, the settings file
// surviving a failed write, and the list of keyword tables read within its
// bytes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "components/Field.h"
#include "components/VdbQuery.h"
#include "components/VdbTable.h"
#include "design/IndexManager.h"
#include "design/windows/QtDialogService.h"
#include "design/windows/WidgetText.h"
#include "engine/storage/LowFiles.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/fLDbGrid.h"
#include "viewer/EditSQLFrm.h"
#include "viewer/ViewerSettings.h"

namespace vdb::test {
namespace {

using Texts = std::vector<std::string>;

class ViewerAsUsedTest : public ViewerTest {};

TEST_F(ViewerAsUsedTest, EnterInTheFilterBoxAppliesTheFilterAndNoButtonIsDefault) {
  TDBViewerFrm& v = ViewerOn(SampleTable(6));
  ShowActive(v);
  for (QPushButton* button : v.findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault()) << FromQt(button->objectName());
    EXPECT_FALSE(button->autoDefault()) << FromQt(button->objectName());
  }
  // A search text that Locate would not find: a Locate would say so.
  Find<QComboBox>(v, "FieldBox")->setCurrentIndex(1);
  Find<QLineEdit>(v, "SearchEdit")->setText("Q");
  auto* filter = Find<QLineEdit>(v, "FilterEdit");
  TypeInto(filter, "Num > 4");
  QTest::keyClick(filter, Qt::Key_Return);
  EXPECT_TRUE(dialogs.Texts("message").empty());
  EXPECT_TRUE(Find<QCheckBox>(v, "FilterCheckBox")->isChecked());
  EXPECT_TRUE(v.UserVdbTable().Filtered());
  EXPECT_EQ(v.UserVdbTable().Filter(), "Num > 4");
  EXPECT_EQ(v.StatusPanel(1), "2");
}

// Enter in the search box runs Locate, as the Locate button does.
TEST_F(ViewerAsUsedTest, EnterInTheSearchBoxLocates) {
  TDBViewerFrm& v = ViewerOn(SampleTable(6));
  ShowActive(v);
  Find<QComboBox>(v, "FieldBox")->setCurrentIndex(1);  // Name
  auto* search = Find<QLineEdit>(v, "SearchEdit");
  TypeInto(search, "p4");
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_TRUE(dialogs.Texts("message").empty());
  EXPECT_EQ(v.UserVdbTable().RecNo(), 4);
  EXPECT_EQ(v.StatusPanel(3), "4");
  TypeInto(search, "Q");
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_EQ(dialogs.Texts("message"), Texts{"There is no record containing (Q) in Name"});
  EXPECT_EQ(v.UserVdbTable().RecNo(), 4);
}

TEST_F(ViewerAsUsedTest, TheSortingOrderBoxShowsTheOrderInForceAfterTheIndexManager) {
  TDBViewerFrm& v = ViewerOn(SampleTable(4));
  auto* box = Find<QComboBox>(v, "IndexBox");
  box->setCurrentIndex(4);  // -Num; Name
  v.IndexBoxSelect();
  const std::string index = v.UserVdbTable().IndexName();
  ASSERT_FALSE(index.empty());
  dialogs.forms.push_back([](Form&) { return ModalResult::Ok; });
  Action("IndexManagerAct")->trigger();
  EXPECT_EQ(v.UserVdbTable().IndexName(), index);
  EXPECT_EQ(box->currentIndex(), 4);
  v.UserVdbTable().First();
  EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "P4");
}

TEST_F(ViewerAsUsedTest, CancellingANewQueryLeavesTheWindowAsItWas) {
  TDBViewerFrm& v = ViewerOn(SampleTable(4));
  auto* box = Find<QComboBox>(v, "IndexBox");
  box->setCurrentIndex(4);
  v.IndexBoxSelect();
  v.UserVdbTable().Last();
  dialogs.forms.push_back([](Form& form) {
    auto* d = dynamic_cast<TEditSQLFrm*>(&form);
    EXPECT_NE(d, nullptr);
    if (d) {
      EXPECT_EQ(d->Sql(), "SELECT * FROM");  // a new query starts from the dialog's text
    }
    return ModalResult::Cancel;
  });
  Action("NewQueryAct")->trigger();
  EXPECT_EQ(dialogs.Texts("form"), Texts{"EditSQLFrm"});
  EXPECT_EQ(v.ShowMode(), 2);
  EXPECT_TRUE(v.UserVdbTable().Active());
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - People.dat");
  EXPECT_TRUE(Menu("TableMItem")->isEnabled());
  EXPECT_FALSE(Menu("QueryMItem")->isEnabled());
  EXPECT_EQ(box->currentIndex(), 4);
  EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "P1");
  EXPECT_EQ(v.StatusPanel(1), "4");
}

// The SQL dialog of a new query starts in the directory of the table or
// result shown, not in the process's current directory, which it takes
// with nothing shown.
TEST_F(ViewerAsUsedTest, ANewQueryStartsInTheDirectoryOfWhatIsShown) {
  auto withoutSlash = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  };
  std::error_code ec;
  const std::string current = std::filesystem::current_path(ec).string();
  ASSERT_NE(withoutSlash(current), withoutSlash(dir.Path()));
  TDBViewerFrm& v = ViewerOn(SampleTable(3));
  auto newQueryStartsIn = [&] {
    std::string start = "(no dialog)";
    dialogs.forms.push_back([&](Form& form) {
      if (auto* d = dynamic_cast<TEditSQLFrm*>(&form)) start = d->Directory();
      return ModalResult::Cancel;
    });
    Action("NewQueryAct")->trigger();
    return withoutSlash(start);
  };
  ASSERT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(newQueryStartsIn(), withoutSlash(dir.Path()));
  ScriptQuery("SELECT Name FROM People");
  Action("NewQueryAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 1);
  EXPECT_EQ(newQueryStartsIn(), withoutSlash(dir.Path()));
  Action("CloseAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 0);
  EXPECT_EQ(newQueryStartsIn(), withoutSlash(current));
}

// The values of column `field` of data set `d`, in its order, joined by ",".
std::string ColumnOf(DataSet& d, const std::string& field) {
  std::string out;
  for (d.First(); !d.Eof(); d.Next()) out += d.FieldByName(field)->AsString() + ",";
  return out;
}

// UPDATE and DELETE from the SQL dialog: each is told as done with the
// number of records it changed (a DELETE: deleted), and the dialog comes
// back with it. After one that changed records Cancel is preset and has
// the focus, so Enter
// there runs nothing again and shows the table as it now is; typing makes
// OK the default again. One that changed nothing keeps OK.
TEST_F(ViewerAsUsedTest, AStatementWithoutRowsIsToldAsDoneAndEnterDoesNotRunItAgain) {
  TDBViewerFrm& v = ViewerOn(SampleTable(3));
  auto run = [&](const std::string& sql) { ScriptQuery(sql); };
  // Enter on the control that has the focus in the dialog that comes back.
  auto enterInTheDialogThatComesBack = [&](bool cancelPreset) {
    dialogs.forms.push_back([&, cancelPreset](Form& form) {
      auto* d = dynamic_cast<TEditSQLFrm*>(&form);
      if (!d) return ModalResult::None;
      EXPECT_EQ(d->CancelPreset(), cancelPreset);
      test::ShowActive(form);
      if (cancelPreset) {
        EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>(form, "CancelBtn"));
        test::SaveScreenshot(form, "viewer_sql_dialog_after_update");
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      return form.Result();
    });
  };

  run("UPDATE People SET Num = Num + 10 WHERE Num >= 2");
  enterInTheDialogThatComesBack(true);
  Action("NewQueryAct")->trigger();
  ASSERT_EQ(dialogs.Texts("message"), Texts{"The statement was executed: 2 records changed."});
  EXPECT_EQ(dialogs.log[1].kind, BoxKind::Information);
  EXPECT_EQ(ColumnOf(v.UserVdbTable(), "Num"), "1,12,13,");
  EXPECT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - People.dat");

  // A statement that changed nothing: OK stays the default, and Enter in
  // the directory box runs it again (the user's own choice).
  dialogs.Clear();
  run("DELETE FROM People WHERE Num > 99");
  enterInTheDialogThatComesBack(false);
  dialogs.forms.push_back([](Form&) { return ModalResult::Cancel; });
  Action("NewQueryAct")->trigger();
  EXPECT_EQ(dialogs.Texts("message"), (Texts{"The statement was executed: 0 records deleted.",
                                            "The statement was executed: 0 records deleted."}));

  // One record, and a change of the text makes OK the default again.
  dialogs.Clear();
  run("DELETE FROM People WHERE Num = 1");
  dialogs.forms.push_back([](Form& form) {
    auto* d = dynamic_cast<TEditSQLFrm*>(&form);
    if (!d) return ModalResult::None;
    EXPECT_TRUE(d->CancelPreset());
    test::ShowActive(form);
    test::ClickInto(d->SQLData());
    QTest::keyClicks(d->SQLData(), " ");
    EXPECT_FALSE(d->CancelPreset());
    EXPECT_TRUE(Find<QPushButton>(form, "OKBtn")->isDefault());
    return ModalResult::Cancel;
  });
  Action("NewQueryAct")->trigger();
  EXPECT_EQ(dialogs.Texts("message"), Texts{"The statement was executed: 1 record deleted."});
  EXPECT_EQ(ColumnOf(v.UserVdbTable(), "Name"), "P3,P2,");
}

TEST_F(ViewerAsUsedTest, DestructiveQuestionsPresetNo) {
  TDBViewerFrm& v = ViewerOn(SampleTable(3));
  CreateTable("Other.dat", PeopleSpecs());
  dialogs.answers = {false, false, false};
  dialogs.inputs = {"Other"};
  Action("EmptyTableAct")->trigger();
  Action("RenameTableAct")->trigger();
  Action("DeleteTableAct")->trigger();
  ASSERT_EQ(dialogs.Texts("yesno").size(), 3u);
  for (const ScriptedDialogs::Asked& asked : dialogs.log) {
    if (asked.what == "yesno") {
      EXPECT_EQ(asked.preset, PresetAnswer::No) << asked.text;
    }
  }
  EXPECT_EQ(v.UserVdbTable().RecordCount(), 3);
}

// The navigator's "Delete record?" presets Cancel: a stray Enter keeps the
// record.
TEST_F(ViewerAsUsedTest, DeletingARecordPresetsCancel) {
  TDBViewerFrm& v = ViewerOn(SampleTable(3));
  ShowActive(v);
  Click(Find<QToolButton>(v, "DeleteBtn"));
  ASSERT_EQ(dialogs.log.size(), 1u);
  EXPECT_EQ(dialogs.log[0].what, "okcancel");
  EXPECT_EQ(dialogs.log[0].text, "Delete record?");
  EXPECT_EQ(dialogs.log[0].preset, PresetAnswer::No);
  EXPECT_EQ(v.UserVdbTable().RecordCount(), 3);
  dialogs.answers = {true};
  Click(Find<QToolButton>(v, "DeleteBtn"));
  EXPECT_EQ(v.UserVdbTable().RecordCount(), 2);
}

// A failed query, then Cancel in the SQL dialog that comes back: the table
// shown before is shown again, in its order and on its record.
TEST_F(ViewerAsUsedTest, CancelAfterAFailedQueryShowsTheTableAgain) {
  TDBViewerFrm& v = ViewerOn(SampleTable(4));
  auto* box = Find<QComboBox>(v, "IndexBox");
  box->setCurrentIndex(4);  // -Num; Name
  v.IndexBoxSelect();
  v.UserVdbTable().Last();  // P1
  ScriptQuery("SELECT Nothing FROM People");
  dialogs.forms.push_back([](Form&) { return ModalResult::Cancel; });
  Action("NewQueryAct")->trigger();
  EXPECT_EQ(dialogs.Texts("form"), (Texts{"EditSQLFrm", "EditSQLFrm"}));
  EXPECT_EQ(dialogs.Texts("message").size(), 1u);
  EXPECT_EQ(v.ShowMode(), 2);
  EXPECT_TRUE(v.UserVdbTable().Active());
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - People.dat");
  EXPECT_TRUE(Menu("TableMItem")->isEnabled());
  EXPECT_FALSE(Menu("QueryMItem")->isEnabled());
  EXPECT_EQ(box->currentIndex(), 4);
  EXPECT_EQ(v.UserVdbTable().IndexName(), "ByNumName.ind");
  EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "P1");
  v.UserVdbTable().First();
  EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "P4");
  EXPECT_EQ(v.StatusPanel(1), "4");
  EXPECT_EQ(Find<QComboBox>(v, "FieldBox")->count(), 4);
}

// Rename Table onto another table's name, answered Yes: the other table is
// replaced, its files gone; answered No, nothing changes.
TEST_F(ViewerAsUsedTest, RenamingOntoAnotherTableReplacesIt) {
  TDBViewerFrm& v = ViewerOn(SampleTable(3));
  const int indexes = v.UserVdbTable().GetIndexDefs().Count();
  const std::string other = CreateTable("Other.dat", PeopleSpecs());
  AddRows(other, {"Name", "Num"}, {{"X1", "7"}});
  dialogs.inputs = {"Other", "Other"};
  dialogs.answers = {false, true};
  Action("RenameTableAct")->trigger();
  EXPECT_EQ(dialogs.Texts("yesno"), Texts{"Table already exists. Overwrite?"});
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - People.dat");
  EXPECT_TRUE(FileExists(dir.File("People.dat")));

  Action("RenameTableAct")->trigger();
  EXPECT_EQ(dialogs.Texts("error"), Texts{});
  EXPECT_EQ(dialogs.Texts("message"), Texts{});
  EXPECT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - Other.dat");
  EXPECT_FALSE(FileExists(dir.File("People.dat")));
  EXPECT_EQ(v.UserVdbTable().RecordCount(), 3);
  v.UserVdbTable().First();
  EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "P1");
  EXPECT_EQ(v.UserVdbTable().GetIndexDefs().Count(), indexes);
}

// The real question box: Enter answers the preset button.
TEST(QtDialogService, EnterAnswersThePresetOfAYesNoQuestion) {
  QtDialogService service;
  for (const PresetAnswer preset : {PresetAnswer::No, PresetAnswer::Yes}) {
    bool sawBox = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      sawBox = true;
      const QMessageBox::StandardButton expected =
          preset == PresetAnswer::No ? QMessageBox::No : QMessageBox::Yes;
      EXPECT_EQ(box->defaultButton(), box->button(expected));
      if (preset == PresetAnswer::No) SaveScreenshot(*box, "destructive_question");
      QTest::keyClick(box, Qt::Key_Return);
    });
    const bool yes = service.AskYesNo(
        nullptr, "You are going to delete all records in the current table. Are You sure?",
        BoxKind::Confirmation, preset);
    EXPECT_TRUE(sawBox);
    EXPECT_EQ(yes, preset == PresetAnswer::Yes);
  }
  // The same for an OK/Cancel question: No presets Cancel.
  for (const PresetAnswer preset : {PresetAnswer::No, PresetAnswer::Yes}) {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      EXPECT_EQ(box->defaultButton(),
                box->button(preset == PresetAnswer::No ? QMessageBox::Cancel : QMessageBox::Ok));
      if (preset == PresetAnswer::No) SaveScreenshot(*box, "delete_record_question");
      QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(service.AskOkCancel(nullptr, "Delete record?", BoxKind::Confirmation, preset),
              preset == PresetAnswer::Yes);
  }
}

TEST_F(ViewerAsUsedTest, AFloatColumnShowsTheEnginesTextOfItsValue) {
  const std::string path = CreateTable(
      "Prices.dat", {Spec("Name", kColString, 20), Spec("Price", kColFloat, 2),
                     Spec("Rate", kColFloat, 0), Spec("Exact", kColFloat, 1)});
  AddRows(path, {"Name", "Price", "Rate", "Exact"},
          {{"A", "12.5", "14", "0.125"}, {"B", "14", "2.5", "3"}});
  TDBViewerFrm& v = ViewerOn(path);
  ShowActive(v);
  TfLDbGrid& grid = *v.Grid();
  auto column = [&](const char* field) {
    Texts texts;
    int c = 0;
    while (c < grid.ColumnCount() && grid.ColumnField(c)->FieldName() != field) ++c;
    for (int row = 0; row < grid.Model().rowCount(); ++row)
      texts.push_back(FromQt(grid.Model().data(grid.Model().index(row, c), Qt::DisplayRole).toString()));
    return texts;
  };
  // Each as the engine's own routine gives it.
  const int8_t h = VdbTableCreate(v.UserVdbTable().RelationHandle());
  ASSERT_GT(h, 0);
  for (const char* field : {"Price", "Rate", "Exact"}) {
    Texts engine;
    for (int32_t r = VdbTableFirst(h); r > 0; r = VdbTableMoveBy(h, 1)) {
      char text[64] = {};
      VdbTableGetStr(h, field, text, 63);
      engine.push_back(text);
    }
    EXPECT_EQ(column(field), engine) << field;
  }
  VdbTableDelete(h);
  EXPECT_EQ(column("Price"), (Texts{"12.50", "14.00"}));
  EXPECT_EQ(column("Rate"), (Texts{"14", "2"}));
  EXPECT_EQ(column("Exact"), (Texts{"0.125", "3.0"}));
  v.UserVdbTable().First();
  EXPECT_EQ(v.UserVdbTable().FieldByName("Price")->AsString(), "12.50");
  EXPECT_DOUBLE_EQ(v.UserVdbTable().FieldByName("Price")->AsFloat(), 12.5);
}

TEST_F(ViewerAsUsedTest, AFailedSettingsWriteLeavesTheOldFile) {
  const std::string table = SampleTable(2);
  ViewerOn(table);
  CloseViewer();
  const std::vector<uint8_t> before = ReadAll(SettingsFile());
  ASSERT_FALSE(before.empty());
  Viewer().OpenFromCommandLine({CreateTable("Other.dat", PeopleSpecs())});
  Viewer().CloseDataSet();
  TLowFileFaults faults;
  faults.FailWriteAt = 1;
  SetLowFileFaults(faults);
  CloseViewer();  // writes the settings: the write fails
  ClearLowFileFaults();
  EXPECT_EQ(ReadAll(SettingsFile()), before);
  EXPECT_FALSE(FileExists(SettingsFile() + ".tmp"));
  EXPECT_EQ(ReadViewerSettings(SettingsFile()).recentTables, Texts{table});
  // Written normally, the file is replaced whole.
  Viewer().OpenFromCommandLine({dir.File("Other.dat")});
  CloseViewer();
  EXPECT_EQ(ReadViewerSettings(SettingsFile()).recentTables,
            (Texts{dir.File("Other.dat"), table}));
  EXPECT_FALSE(FileExists(SettingsFile() + ".tmp"));
}

// A syntax error in the SQL dialog's text names its token and where it
// stands; the dialog comes back with the text as entered.
TEST_F(ViewerAsUsedTest, ASyntaxErrorSaysWhereItsTokenStands) {
  SampleTable(3);
  TDBViewerFrm& v = Viewer();
  const std::string sql = "SELECT Name,\n  FROM People";
  ScriptQuery(sql);
  dialogs.forms.push_back([&](Form& form) {
    auto* d = dynamic_cast<TEditSQLFrm*>(&form);
    if (d) {
      EXPECT_EQ(d->Sql(), sql);
    }
    return ModalResult::Cancel;
  });
  Action("NewQueryAct")->trigger();
  // The parser's message with the token it names, and the place.
  EXPECT_EQ(dialogs.Texts("message"),
            Texts{"Preparing SQL statement (row 2, column 3): The query is not valid. "
                  "\"<identifier>\" expected."});
  EXPECT_EQ(v.ShowMode(), 0);

  // Through the engine's statement routines: a syntax error keeps its
  // place; an error found after parsing has none.
  const auto stmt = static_cast<int8_t>(VdbStmtCreate());
  int32_t row = -1;
  int32_t column = -1;
  EXPECT_EQ(VdbStmtSetSQLText(stmt, "SELECT\n\n   Name FRM People"), VDB_INVALID_QUERY);
  EXPECT_EQ(VdbStmtGetErrorPos(stmt, row, column), 0);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 9);
  EXPECT_EQ(VdbStmtSetSQLText(stmt, "SELECT Nothing FROM People"), 0);
  EXPECT_EQ(VdbStmtPrepare(stmt, (dir.Path() + "/").c_str()), 0);
  EXPECT_EQ(VdbStmtExecute(stmt, false), VDB_INVALID_QUERY);
  EXPECT_EQ(VdbStmtGetErrorPos(stmt, row, column), 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(VdbStmtGetErrorPos(0, row, column), VDB_INVALID_STATEMENT_HANDLE);
  VdbStmtDelete(stmt);
}

TEST(KeywordTableNames, AreReadWithinTheBytesOfTheList) {
  struct Case {
    std::string bytes;
    Texts names;
  } cases[] = {
      {std::string("abc\0defg", 8), {"abc", "defg"}},  // the last name fills the list
      {std::string("ab\0\0xy\0", 7), {"ab"}},
      {std::string("\0ab\0", 4), {}},
      {std::string("abcd", 4), {"abcd"}},
      {std::string(), {}},
  };
  for (const Case& c : cases) {
    // On the heap and exactly as long as the list: a read past it shows.
    std::vector<char> list(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(ZeroEndedNames(list.data(), list.size()), c.names) << c.bytes.size();
  }
}


// A LEFT JOIN with IS NULL on the joined side, typed into the SQL dialog,
// lists the records of the left side that no record links to, blank names
// and accents among them; the inner join of the same link lists the others.
TEST_F(ViewerAsUsedTest, ALeftJoinWithIsNullListsTheOwnersWithoutAnimals) {
  const std::string owners =
      CreateTable("Owners.dat", {Spec("OId", kColSmallInt), Spec("OName", kColString, 20)});
  AddRows(owners, {"OId", "OName"},
          {{"1", "M\xFCller"}, {"2", "Strau\xDF"}, {"3", ""}, {"4", "Kim"}, {"5", "Lee"}});
  const std::string animals =
      CreateTable("Animals.dat", {Spec("AOwner", kColSmallInt), Spec("AName", kColString, 20)});
  AddRows(animals, {"AOwner", "AName"}, {{"2", "Rex"}, {"4", "Tom"}, {"4", "Kit"}, {"9", "Odd"}});
  TDBViewerFrm& v = ViewerOn(owners);
  auto shownNames = [&] {
    Texts names;
    TVdbQuery& q = v.UserVdbQuery();
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.FieldByName("OName")->AsString());
    std::sort(names.begin(), names.end());
    return names;
  };
  struct Case {
    const char* sql;
    Texts names;
  } cases[] = {
      {"SELECT o.OName FROM Owners o LEFT JOIN Animals a ON o.OId = a.AOwner "
       "WHERE a.AOwner IS NULL",
       {"", "Lee", "M\xFCller"}},
      {"SELECT o.OName FROM Owners o INNER JOIN Animals a ON o.OId = a.AOwner",
       {"Kim", "Kim", "Strau\xDF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    dialogs.Clear();
    ScriptQuery(c.sql);
    Action("NewQueryAct")->trigger();
    const Texts told = dialogs.Texts("message");
    EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
    ASSERT_EQ(v.ShowMode(), 1);  // a query is shown
    EXPECT_EQ(shownNames(), c.names);
  }
}

}  // namespace
}  // namespace vdb::test
