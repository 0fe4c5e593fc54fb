// The viewer's main window over real tables, offscreen: its menus, actions
// and captions, the enabled states of each show mode, the status bar, the
// sort-order and field boxes, locating and filtering, the command line, the
// recent tables and the settings file, queries, sub-tables and the table
// maintenance actions with their confirmations.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "components/DataSource.h"
#include "components/VdbFieldDefs.h"
#include "components/Field.h"
#include "components/VdbQuery.h"
#include "components/VdbTable.h"
#include "design/IndexManager.h"
#include "design/TableDesigner.h"
#include "components/TextConversions.h"
#include "design/windows/WidgetText.h"
#include "engine/api/VdbWaits.h"
#include "viewer/FxtBrownieForm.h"
#include "viewer/fLDbGrid.h"
#include "viewer/VdbBatchMoveWizardForm.h"
#include "viewer/EditSQLFrm.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/ViewerSettings.h"

namespace vdb::test {
namespace {

using Texts = std::vector<std::string>;
using test::Click;

std::vector<std::string> ComboTexts(QComboBox* box) {
  std::vector<std::string> texts;
  for (int i = 0; i < box->count(); ++i) texts.push_back(FromQt(box->itemText(i)));
  return texts;
}

std::string Caption(QWidget& w) { return FromQt(w.windowTitle()); }

// The grid's texts of column `field`, top to bottom.
Texts ColumnTexts(TfLDbGrid& grid, const std::string& field) {
  int column = -1;
  for (int c = 0; c < grid.ColumnCount(); ++c)
    if (grid.ColumnField(c)->FieldName() == field) column = c;
  EXPECT_GE(column, 0) << field;
  Texts texts;
  if (column < 0) return texts;
  for (int row = 0; row < grid.Model().rowCount(); ++row)
    texts.push_back(
        FromQt(grid.Model().data(grid.Model().index(row, column), Qt::DisplayRole).toString()));
  return texts;
}

class ViewerFormTest : public ViewerTest {};

TEST_F(ViewerFormTest, MenusActionsAndControlsCarryTheirTexts) {
  TDBViewerFrm& v = Viewer();
  EXPECT_EQ(Caption(v), "VireoDB Viewer");
  Texts bar;
  for (QAction* a : v.findChild<QMenuBar*>("MainMenu1")->actions())
    bar.push_back(FromQt(a->text()));
  EXPECT_EQ(bar, (Texts{"&DataSet", "&Table", "&Query", "&Help"}));
  EXPECT_EQ(MenuTexts("DataSetMItem"), (Texts{"New", "&Open", "&Reopen", "&Close", "E&xit"}));
  EXPECT_EQ(MenuTexts("NewMItem"), (Texts{"&Table...", "&Query..."}));
  EXPECT_EQ(MenuTexts("OpenMItem"), (Texts{"&Table...", "&Query..."}));
  EXPECT_EQ(MenuTexts("TableMItem"),
            (Texts{"&Alter Table...", "&Indexes...", "&Create Fulltext Index...",
                   "&Empty Table...", "&Delete Table...", "&Rename Table...",
                   "&Export/Import Records ..."}));
  EXPECT_EQ(MenuTexts("QueryMItem"), (Texts{"&Edit Query...", "&Save Query..."}));
  EXPECT_EQ(MenuTexts("HelpMItem"), (Texts{"&Info..."}));
  const std::pair<const char*, const char*> unlisted[] = {
      {"SortByAct", "&Sort by..."}, {"FilterAct", "Activate Filter"}, {"LocateAct", "Locate ..."}};
  for (const auto& [name, text] : unlisted) EXPECT_EQ(FromQt(Action(name)->text()), text) << name;

  const std::pair<const char*, const char*> labels[] = {
      {"IndexLabel", "Sorting Order"}, {"FieldLabel", "Field"}, {"SearchLabel", "Search Value"},
      {"FilterLabel", "Filter"},       {"FilterTypeLabel", "Filter Type"}};
  for (const auto& [name, text] : labels) EXPECT_EQ(FromQt(Find<QLabel>(v, name)->text()), text);
  EXPECT_EQ(FromQt(Find<QPushButton>(v, "LocateBtn")->text()), "Locate");
  EXPECT_EQ(FromQt(Find<QCheckBox>(v, "FilterCheckBox")->text()), "Activate");
  EXPECT_EQ(Find<QLineEdit>(v, "SearchEdit")->maxLength(), 32767);
  EXPECT_EQ(Find<QLineEdit>(v, "FilterEdit")->maxLength(), 32767);
  const Texts panels{"Records", "", "RecNo", "", ""};
  for (int i = 0; i < TDBViewerFrm::kStatusPanels; ++i) EXPECT_EQ(v.StatusPanel(i), panels[i]);
}

// Which actions and menus are enabled in each show mode; "&Reopen" is
// visible only with recent tables.
TEST_F(ViewerFormTest, EnabledStatesFollowTheShowMode) {
  const std::string path = SampleTable();
  TDBViewerFrm& v = Viewer();
  v.UserVdbQuery().SetSQLText("SELECT Name FROM People");
  v.UserDatabase().SetDirectory(dir.Path() + "/");
  const char* always[] = {"NewTableAct", "NewQueryAct", "OpenTableAct", "OpenQueryAct",
                          "ExitAct",     "InfoAct",     "TransferAct"};
  const char* anyShown[] = {"CloseAct", "FilterAct", "LocateAct"};
  const char* tableOnly[] = {"AlterTableAct",  "IndexManagerAct", "FulltextIndexAct",
                             "EmptyTableAct",  "DeleteTableAct",  "RenameTableAct",
                             "SortByAct"};
  const char* queryOnly[] = {"EditQueryAct", "SaveQueryAct"};
  struct Case {
    uint8_t mode;
    bool reopenVisible;
  };
  for (const Case c : {Case{0, false}, Case{2, true}, Case{1, true}, Case{0, true}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    v.CloseDataSet();
    if (c.mode == 2) v.OpenFromCommandLine({path});
    if (c.mode != 2) v.ShowDataSet(c.mode);
    v.UpdateActions();
    ASSERT_EQ(v.ShowMode(), c.mode);
    for (const char* name : always) EXPECT_TRUE(Action(name)->isEnabled()) << name;
    for (const char* name : anyShown) EXPECT_EQ(Action(name)->isEnabled(), c.mode != 0) << name;
    for (const char* name : tableOnly) EXPECT_EQ(Action(name)->isEnabled(), c.mode == 2) << name;
    for (const char* name : queryOnly) EXPECT_EQ(Action(name)->isEnabled(), c.mode == 1) << name;
    EXPECT_EQ(Menu("TableMItem")->isEnabled(), c.mode == 2);
    EXPECT_EQ(Menu("QueryMItem")->isEnabled(), c.mode == 1);
    EXPECT_EQ(Menu("RecentTableMItem")->menuAction()->isVisible(), c.reopenVisible);
    EXPECT_EQ(Find<QComboBox>(v, "IndexBox")->isEnabled(), c.mode != 1);
  }
}

// Arguments are joined with single blanks: a path with a blank passed
// unquoted names one table.
TEST_F(ViewerFormTest, CommandLineShowsTheTableItNames) {
  std::filesystem::create_directory(dir.File("my tables"));
  const std::string path = CreateTable("my tables/People.dat", PeopleSpecs());
  AddRows(path, {"Name", "Num"}, {{"Anna", "1"}, {"Bert", "2"}, {"Carl", "3"}});
  TDBViewerFrm& v = Viewer();
  v.OpenFromCommandLine({"  " + dir.File("my"), "tables/People.dat "});
  ASSERT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(Caption(v), "VireoDB Viewer - People.dat");
  EXPECT_EQ(v.UserDatabase().Directory(), dir.File("my tables") + "/");
  EXPECT_EQ(v.RecentTableList(), Texts{path});
  EXPECT_EQ(v.StatusPanel(1), "3");
  EXPECT_EQ(v.StatusPanel(3), "1");
  v.UserVdbTable().Last();
  EXPECT_EQ(v.StatusPanel(3), "3");
  EXPECT_EQ(ComboTexts(Find<QComboBox>(v, "FieldBox")), (Texts{"Id", "Name", "Num", "Note"}));
  ShowActive(v);
  test::SaveScreenshot(v, "viewer_main_window");

  // A table that does not open shows why and nothing is shown.
  dialogs.Clear();
  v.OpenFromCommandLine({dir.File("Missing.dat")});
  EXPECT_EQ(v.ShowMode(), 0);
  EXPECT_EQ(Caption(v), "VireoDB Viewer");
  ASSERT_EQ(dialogs.Texts("message").size(), 1u);
  EXPECT_NE(dialogs.Texts("message")[0].find("Missing"), std::string::npos);
  EXPECT_EQ(v.StatusPanel(1), "");
  EXPECT_EQ(Find<QComboBox>(v, "FieldBox")->count(), 0);
  EXPECT_EQ(v.RecentTableList(), Texts{path});
}

TEST_F(ViewerFormTest, IndexBoxListsTheIndexesAndSortsByTheChosenOne) {
  const std::string path = CreateTable("People.dat", PeopleSpecs());
  AddRows(path, {"Name", "Num"}, {{"Carl", "1"}, {"Bert", "3"}, {"anna", "2"}});
  AddSampleIndexes(path);
  TDBViewerFrm& v = ViewerOn(path);
  auto* box = Find<QComboBox>(v, "IndexBox");
  // The automatic indexes (record number, record id) come first.
  EXPECT_EQ(ComboTexts(box),
            (Texts{"(None)", " Id", " Name", " Name", " -Num; Name", "Upper(Name)"}));
  EXPECT_EQ(box->currentIndex(), 0);

  TVdbTable& t = v.UserVdbTable();
  auto firstName = [&] {
    t.First();
    return t.FieldByName("Name")->AsString();
  };
  const std::pair<int, const char*> orders[] = {
      {3, "anna"}, {4, "Bert"}, {5, "anna"}, {0, "Carl"}};
  for (const auto& [index, first] : orders) {
    box->setCurrentIndex(index);
    v.IndexBoxSelect();
    EXPECT_EQ(firstName(), first) << index;
  }
  EXPECT_EQ(t.IndexName(), "");
}


TEST_F(ViewerFormTest, LocateFindsPartOfAValueIgnoringCaseOrSaysItFoundNothing) {
  TDBViewerFrm& v = ViewerOn(SampleTable(12));
  auto* field = Find<QComboBox>(v, "FieldBox");
  auto* search = Find<QLineEdit>(v, "SearchEdit");
  field->setCurrentIndex(1);  // Name
  search->setText("p1");
  Click(Find<QPushButton>(v, "LocateBtn"));
  EXPECT_EQ(v.UserVdbTable().RecNo(), 1);
  search->setText("P11");
  Action("LocateAct")->trigger();
  EXPECT_EQ(v.UserVdbTable().RecNo(), 11);
  EXPECT_EQ(v.StatusPanel(3), "11");
  EXPECT_TRUE(dialogs.Texts("message").empty());

  search->setText("Q");
  Click(Find<QPushButton>(v, "LocateBtn"));
  EXPECT_EQ(dialogs.Texts("message"), Texts{"There is no record containing (Q) in Name"});
  EXPECT_EQ(v.UserVdbTable().RecNo(), 11);
  // An empty search value asks nothing.
  search->clear();
  dialogs.Clear();
  Click(Find<QPushButton>(v, "LocateBtn"));
  EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(ViewerFormTest, FilterFlows) {
  TDBViewerFrm& v = ViewerOn(SampleTable(6));
  TVdbTable& t = v.UserVdbTable();
  auto* edit = Find<QLineEdit>(v, "FilterEdit");
  auto* box = Find<QCheckBox>(v, "FilterCheckBox");
  EXPECT_FALSE(box->isEnabled());
  EXPECT_FALSE(Find<QComboBox>(v, "FilterTypeComboBox")->isEnabled());  // no full-text table
  edit->setText("  ");
  EXPECT_FALSE(box->isEnabled());
  edit->setText("Num > 4");
  ASSERT_TRUE(box->isEnabled());
  Click(box);
  EXPECT_TRUE(t.Filtered());
  EXPECT_EQ(t.Filter(), "Num > 4");
  EXPECT_EQ(v.StatusPanel(1), "2");

  // Changing the text switches the filter off.
  edit->setText("Num > 5");
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(v.StatusPanel(1), "6");
  // The action toggles the box like a click.
  Action("FilterAct")->trigger();
  EXPECT_TRUE(t.Filtered());
  EXPECT_EQ(v.StatusPanel(1), "1");
  Action("FilterAct")->trigger();
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(t.Filter(), "");

  // A condition that does not compile shows why and unchecks the box.
  edit->setText("Num >");
  Click(box);
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(dialogs.Texts("message").size(), 1u);
  EXPECT_EQ(v.StatusPanel(1), "6");

  // Closing empties the filter and its text.
  edit->setText("Num > 4");
  Click(box);
  v.CloseDataSet();
  EXPECT_EQ(edit->text(), "");
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(t.Filter(), "");
}

// A condition filter keeps the order the sorting order box shows: with
// "(None)" the records in record order, as the unfiltered grid shows them
// (the record deleted first had the last record moved into its place, so
// that record order is neither the order of the record ids nor of the
// names), with an index its order.
TEST_F(ViewerFormTest, AConditionFilterKeepsTheSortingOrder) {
  const std::string path = CreateTable("People.dat", PeopleSpecs());
  AddRows(path, {"Name", "Num"},
          {{"Cid", "3"}, {"Ann", "1"}, {"Bob", "2"}, {"Dan", "4"}, {"Eve", "5"}});
  {
    TVdbTable t;
    t.SetDatabaseName(dir.Path());
    t.SetTableName("People");
    t.AddIndex("ByNum", "Num", 0);
    t.Open();
    t.Locate("Name", Variant(std::string("Ann")), {});
    t.Delete();
  }
  TDBViewerFrm& v = ViewerOn(path);
  ShowActive(v);
  TVdbTable& t = v.UserVdbTable();
  auto names = [&t] {
    Texts out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Name")->AsString());
    t.First();
    return out;
  };
  auto* index = Find<QComboBox>(v, "IndexBox");
  struct Case {
    const char* index;
    Texts all;       // unfiltered
    Texts filtered;  // "Num > 2"
  } cases[] = {
      {"(None)", {"Cid", "Eve", "Bob", "Dan"}, {"Cid", "Eve", "Dan"}},
      {" Num", {"Bob", "Cid", "Dan", "Eve"}, {"Cid", "Dan", "Eve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    index->setCurrentIndex(index->findText(QString::fromLatin1(c.index)));
    ASSERT_NE(index->currentIndex(), -1);
    v.IndexBoxSelect();
    EXPECT_EQ(names(), c.all);
    Find<QLineEdit>(v, "FilterEdit")->setText("Num > 2");
    Click(Find<QCheckBox>(v, "FilterCheckBox"));
    ASSERT_TRUE(t.Filtered());
    EXPECT_EQ(names(), c.filtered);
    EXPECT_EQ(ColumnTexts(*v.Grid(), "Name"), c.filtered);
    SaveScreenshot(v, "viewer_filter_order");
    Click(Find<QCheckBox>(v, "FilterCheckBox"));
    ASSERT_FALSE(t.Filtered());
  }
}

// The recent tables reach the settings file at exit and come back from it;
// the sixth distinct table pushes out the oldest, reopening the head
// changes nothing, and a "&Reopen" item shows its table.
TEST_F(ViewerFormTest, RecentTablesSurviveInTheSettingsFile) {
  std::vector<std::string> paths;
  for (int i = 1; i <= 6; ++i) {
    paths.push_back(CreateTable("T" + std::to_string(i) + ".dat", PeopleSpecs()));
  }
  TDBViewerFrm& v = Viewer();
  EXPECT_FALSE(Menu("RecentTableMItem")->menuAction()->isVisible());
  for (int i = 0; i < 5; ++i) v.OpenFromCommandLine({paths[static_cast<size_t>(i)]});
  v.OpenFromCommandLine({paths[4]});
  const Texts five{paths[4], paths[3], paths[2], paths[1], paths[0]};
  EXPECT_EQ(v.RecentTableList(), five);
  EXPECT_EQ(MenuTexts("RecentTableMItem"), five);
  v.OpenFromCommandLine({paths[5]});
  const Texts latest{paths[5], paths[4], paths[3], paths[2], paths[1]};
  EXPECT_EQ(v.RecentTableList(), latest);

  // A click on an entry shows that table and moves it to the head.
  Menu("RecentTableMItem")->actions()[3]->trigger();
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - T3.dat");
  EXPECT_EQ(v.RecentTableList()[0], paths[2]);

  CloseViewer();
  const ViewerSettings saved = ReadViewerSettings(SettingsFile());
  EXPECT_EQ(saved.recentTables, (Texts{paths[2], paths[5], paths[4], paths[3], paths[1]}));
  EXPECT_EQ(saved.refreshSeconds, 5);
  EXPECT_EQ(Viewer().RecentTableList(), saved.recentTables);
  EXPECT_TRUE(Menu("RecentTableMItem")->menuAction()->isVisible());
}

TEST_F(ViewerFormTest, TheRefreshPeriodComesFromTheSettings) {
  struct Case {
    const char* text;
    bool active;
    int interval;
  };
  const Case cases[] = {{"", true, 5000},
                        {"[TableRefresh]\nSeconds=2\n", true, 2000},
                        {"[TableRefresh]\nSeconds=0\n", false, 0},
                        {"[TableRefresh]\nSeconds=-4\n", false, 0},
                        {"[TableRefresh]\nSeconds=soon\n", true, 5000},
                        {"[TableRefresh]\nSeconds=2147483647\n", true, 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteAll(SettingsFile(), std::vector<uint8_t>(c.text, c.text + std::strlen(c.text)));
    QTimer* timer = Viewer().RefreshTimer();
    EXPECT_EQ(timer->isActive(), c.active);
    if (c.active) {
      EXPECT_EQ(timer->interval(), c.interval);
    }
    CloseViewer();
  }
}

TEST_F(ViewerFormTest, AQueryIsShownAndAFailingOneLeavesNothingShown) {
  SampleTable(4);
  TDBViewerFrm& v = Viewer();
  v.UserDatabase().SetDirectory(dir.Path() + "/");
  v.UserVdbQuery().SetSQLText("SELECT Name, Num FROM People WHERE Num > 1");
  v.ShowDataSet(1);
  ASSERT_EQ(v.ShowMode(), 1);
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - Query");
  EXPECT_EQ(v.VdbDataSource().GetDataSet(), &v.UserVdbQuery());
  EXPECT_EQ(ComboTexts(Find<QComboBox>(v, "FieldBox")), (Texts{"Name", "Num"}));
  EXPECT_FALSE(Find<QComboBox>(v, "IndexBox")->isEnabled());
  EXPECT_EQ(v.StatusPanel(1), "3");
  EXPECT_TRUE(v.RecentTableList().empty());

  v.CloseDataSet();
  v.UserVdbQuery().SetSQLText("SELECT Nothing FROM People");
  v.ShowDataSet(1);
  EXPECT_EQ(v.ShowMode(), 0);
  EXPECT_EQ(dialogs.Texts("message").size(), 1u);
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer");
  EXPECT_FALSE(Menu("QueryMItem")->isEnabled());

  // A table that cannot be opened is named in the message.
  dialogs.Clear();
  v.UserVdbQuery().SetSQLText("SELECT Name FROM Peeple");
  v.ShowDataSet(1);
  EXPECT_EQ(v.ShowMode(), 0);
  EXPECT_EQ(dialogs.Texts("message"),
            Texts{"Preparing SQL statement: Cannot open table. File not found or access denied: " +
                  dir.File("Peeple.dat") + "."});
}

// Aggregates in the grid: a count as a whole number, a sum with the
// decimals of the column it adds up (none for an integer column), an
// average of a float column with two decimals more, one of an integer
// column in its short form, neither with binary noise; with and without
// grouping.
TEST_F(ViewerFormTest, AggregatesShowAsTheirColumnsDo) {
  const std::string orders = CreateTable(
      "Orders.dat", {Spec("Name", kColString, 20), Spec("Amount", kColFloat, 2),
                     Spec("Qty", kColLongInt)});
  AddRows(orders, {"Name", "Amount", "Qty"},
          {{"Ann", "0.10", "1"}, {"Ann", "0.20", "2"}, {"Bob", "464005.56", "3"},
           {"Bob", "0.10", "4"}});
  TDBViewerFrm& v = Viewer();
  v.UserDatabase().SetDirectory(dir.Path() + "/");
  struct Case {
    const char* sql;
    std::vector<Texts> columns;  // the grid's texts, column by column
  };
  const Case cases[] = {
      {"SELECT COUNT(*), SUM(Amount), SUM(Qty) FROM Orders",
       {{"4"}, {"464005.96"}, {"10"}}},
      {"SELECT Name, COUNT(*), SUM(Amount) FROM Orders GROUP BY Name",
       {{"Ann", "Bob"}, {"2", "2"}, {"0.30", "464005.66"}}},
      {"SELECT AVG(Amount), AVG(Qty) FROM Orders", {{"116001.4900"}, {"2.5"}}},
      {"SELECT Name, AVG(Amount) FROM Orders GROUP BY Name",
       {{"Ann", "Bob"}, {"0.1500", "232002.8300"}}},
  };
  for (const Case& c : cases) {
    v.UserVdbQuery().SetSQLText(c.sql);
    v.ShowDataSet(1);
    ASSERT_EQ(v.ShowMode(), 1) << c.sql;
    std::vector<Texts> columns;
    for (int column = 0; column < v.Grid()->ColumnCount(); ++column)
      columns.push_back(ColumnTexts(*v.Grid(), v.Grid()->ColumnField(column)->FieldName()));
    EXPECT_EQ(columns, c.columns) << c.sql;
    SaveScreenshot(v, "viewer_aggregates");
    v.CloseDataSet();
  }
}

TEST_F(ViewerFormTest, SavedQueryFilesCarryTheDirectoryLine) {
  SampleTable(2);
  TDBViewerFrm& v = Viewer();
  v.UserDatabase().SetDirectory(dir.Path() + "/");
  v.UserVdbQuery().SetSQLText("SELECT Name\nFROM People");
  v.ShowDataSet(1);
  ASSERT_EQ(v.ShowMode(), 1);
  dialogs.paths.push_back(dir.File("saved"));
  Action("SaveQueryAct")->trigger();
  const std::vector<uint8_t> bytes = ReadAll(dir.File("saved.sql"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "DBNAME=" + dir.Path() + "/\nSELECT Name\nFROM People\n");
}

// The sub-tables are the targets of link and relation columns that open;
// they follow the shown table.
TEST_F(ViewerFormTest, SubTablesAreTheOpenableTargetsOfTheShownTable) {
  CreateTable("Town.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20)});
  CreateTable("Tag.dat", {Spec("Id", kColAutoInc, 1, "Word"), Spec("Word", kColString, 20)});
  const std::string cust =
      CreateTable("Cust.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
                               Spec("City", kColLink, 0, "Town"),
                               Spec("Tags", kColRelation, 0, "Tag"),
                               Spec("Home", kColLink, 0, "Missing")});
  const std::string people = People(1);
  TDBViewerFrm& v = ViewerOn(cust);
  ASSERT_EQ(v.ShowMode(), 2);
  std::vector<std::string> names;
  for (int i = 0; i < v.SubTables().Count(); ++i) {
    names.push_back(v.SubTables().Items(i).TableName());
    EXPECT_TRUE(v.SubTables().Items(i).Active());
  }
  // A relation column names its relation table.
  EXPECT_EQ(names, (Texts{"Town", "TAGS.REL"}));
  v.OpenFromCommandLine({people});
  EXPECT_EQ(v.SubTables().Count(), 0);
  v.OpenFromCommandLine({cust});
  EXPECT_EQ(v.SubTables().Count(), 2);
  v.CloseDataSet();
  EXPECT_EQ(v.SubTables().Count(), 0);
}

TEST_F(ViewerFormTest, EmptyDeleteAndRenameAskFirst) {
  const std::string path = SampleTable(3);
  TDBViewerFrm& v = ViewerOn(path);
  // Empty: No keeps the records, Yes removes them.
  dialogs.answers = {false};
  Action("EmptyTableAct")->trigger();
  EXPECT_EQ(v.UserVdbTable().RecordCount(), 3);
  dialogs.answers = {true};
  Action("EmptyTableAct")->trigger();
  EXPECT_EQ(v.UserVdbTable().RecordCount(), 0);
  EXPECT_TRUE(v.UserVdbTable().Active());
  EXPECT_EQ(dialogs.Texts("yesno"),
            (Texts{2, "You are going to delete all records in the current table. Are You sure?"}));

  // Rename: the same name in another letter case, a blank name and a
  // cancelled box do nothing; another name renames and shows the table.
  for (std::optional<std::string> answer : {std::optional<std::string>("PEOPLE"),
                                            std::optional<std::string>(" "),
                                            std::optional<std::string>()}) {
    dialogs.inputs = {answer};
    Action("RenameTableAct")->trigger();
    EXPECT_EQ(v.UserVdbTable().TableName(), "People.dat");
    EXPECT_TRUE(v.UserVdbTable().Active());
  }
  ASSERT_EQ(dialogs.Texts("input").size(), 3u);
  EXPECT_EQ(dialogs.Texts("input")[0], "New Table Name: ");
  CreateTable("Other.dat", PeopleSpecs());
  dialogs.Clear();
  dialogs.inputs = {"Other"};
  dialogs.answers = {false};  // not overwritten
  Action("RenameTableAct")->trigger();
  EXPECT_EQ(dialogs.Texts("yesno"), Texts{"Table already exists. Overwrite?"});
  EXPECT_EQ(v.UserVdbTable().TableName(), "People.dat");
  dialogs.inputs = {"Folks"};
  Action("RenameTableAct")->trigger();
  EXPECT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - Folks.dat");
  EXPECT_TRUE(FileExists(dir.File("Folks.dat")));
  EXPECT_FALSE(FileExists(path));

  // Delete: No keeps the table, Yes deletes it and shows nothing.
  dialogs.Clear();
  dialogs.answers = {false};
  Action("DeleteTableAct")->trigger();
  EXPECT_TRUE(FileExists(dir.File("Folks.dat")));
  dialogs.answers = {true};
  Action("DeleteTableAct")->trigger();
  EXPECT_EQ(dialogs.Texts("yesno")[1],
            "You are going to delete the current table and all of its components. Are You sure?");
  EXPECT_FALSE(FileExists(dir.File("Folks.dat")));
  EXPECT_EQ(v.ShowMode(), 0);
  EXPECT_FALSE(Menu("TableMItem")->isEnabled());
}

TEST_F(ViewerFormTest, TheIndexManagerAndTheAboutBoxRunModally) {
  TDBViewerFrm& v = ViewerOn(SampleTable(2));
  dialogs.forms.push_back([](Form& form) {
    EXPECT_NE(dynamic_cast<TIndexManagerFrm*>(&form), nullptr);
    return ModalResult::Ok;
  });
  Action("IndexManagerAct")->trigger();
  EXPECT_TRUE(v.UserVdbTable().Active());
  EXPECT_EQ(Find<QComboBox>(v, "IndexBox")->count(), 6);
  Action("InfoAct")->trigger();
  EXPECT_EQ(dialogs.Texts("form"), (Texts{"IndexManagerFrm", "AboutFrm"}));
  Action("CloseAct")->trigger();
  EXPECT_EQ(v.ShowMode(), 0);
  EXPECT_EQ(v.StatusPanel(1), "");
}


TEST_F(ViewerFormTest, NewAndAlterTableRunTheTableDesigner) {
  TDBViewerFrm& v = Viewer();
  // The designer adds one column; no record id; the changes are accepted.
  auto design = [&](bool expectNew, const char* column) {
    dialogs.forms.push_back([&, expectNew, column](Form& form) {
      auto* d = dynamic_cast<TVdbTableDesigner*>(&form);
      EXPECT_NE(d, nullptr);
      if (!d) return ModalResult::Cancel;
      EXPECT_EQ(d->NewTable(), expectNew);
      d->AddColumn(column);
      TVdbFieldDefs& defs = d->WorkFieldDefs();
      defs.Items(defs.Count() - 1)->SetSize(20);
      dialogs.answers.push_back(false);
      dialogs.forms.push_front([](Form&) { return ModalResult::Ok; });
      EXPECT_TRUE(d->Execute());
      return ModalResult::Ok;
    });
  };
  dialogs.paths.push_back(dir.File("Made.dat"));
  design(true, "Title");
  Action("NewTableAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer - Made.dat");
  EXPECT_EQ(ComboTexts(Find<QComboBox>(v, "FieldBox")), Texts{"Title"});

  design(false, "Extra");
  Action("AlterTableAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(ComboTexts(Find<QComboBox>(v, "FieldBox")), (Texts{"Title", "Extra"}));
  EXPECT_EQ(dialogs.Texts("message"), Texts{});
}


// The names of the indexes of the table file at `path`, joined by ",".
std::string IndexNamesOf(const std::string& path) {
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  EXPECT_GT(rltn, 0) << path;
  if (rltn <= 0) return "";
  char names[512] = "";
  VdbRltnGetIndexNames(static_cast<int8_t>(rltn), names, sizeof names - 1);
  VdbRltnClose(static_cast<int8_t>(rltn));
  return names;
}

// A new table designed while another table with indexes is shown, as a
// user makes one: an Integer column, the record id the designer offers
// (over that column), OK. The table is written once, with no word of a
// failure, and has its record-id index alone; the window shows it.
TEST_F(ViewerFormTest, ANewTableIsMadeWithNoIndexOfTheTableShownBefore) {
  TDBViewerFrm& v = ViewerOn(SampleTable(3));
  dialogs.paths.push_back(dir.File("loans.dat"));
  dialogs.forms.push_back([&](Form& form) {
    test::ShowActive(form);
    Find<QAction>(form, "AddAction")->trigger();
    auto* type = Find<QComboBox>(form, "DataTypeBox");
    test::TypeInto(Find<QWidget>(form, "NameEdit"), "BookId");
    test::Leave(type);
    const int integer = type->findText(QStringLiteral("dtInteger"));
    type->setCurrentIndex(integer);
    emit type->activated(integer);
    dialogs.answers.push_back(true);  // add the record id
    Click(Find<QPushButton>(form, "OkBtn"));
    dialogs.forms.push_front([](Form& changes) {
      Click(Find<QPushButton>(changes, "OkBtn"));
      return changes.Result();
    });
    Click(Find<QPushButton>(form, "OkBtn"));
    return form.Result();
  });
  Action("NewTableAct")->trigger();
  EXPECT_EQ(dialogs.Texts("message"), Texts{});
  EXPECT_EQ(dialogs.Texts("form"),
            (Texts{"VdbTableDesigner", "TableStructureDifferenceDlg"}));
  ASSERT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(Caption(v), "VireoDB Viewer - loans.dat");
  EXPECT_EQ(ComboTexts(Find<QComboBox>(v, "FieldBox")), (Texts{"BookId", "RecordId"}));
  EXPECT_EQ(ComboTexts(Find<QComboBox>(v, "IndexBox")),
            (Texts{"(None)", " RecordId", " BookId"}));
  v.CloseActExecute();
  EXPECT_EQ(IndexNamesOf(dir.File("loans.dat")), "loans.inr,loans.id");
}

// A new-table designer that writes nothing (Escape at once, Cancel with a
// designed column confirmed, OK without columns) shows no message and
// leaves the window showing what it showed.
TEST_F(ViewerFormTest, ANewTableThatIsNotMadeLeavesTheWindowAsItWas) {
  using Close = std::function<void(Form&)>;
  const std::vector<std::pair<const char*, Close>> ways = {
      {"escape", [](Form& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"cancel",
       [&](Form& f) {
         Find<QAction>(f, "AddAction")->trigger();
         dialogs.answers.push_back(true);  // drop the column
         Click(Find<QPushButton>(f, "CancelBtn"));
       }},
      {"ok without columns", [](Form& f) { Click(Find<QPushButton>(f, "OkBtn")); }},
  };
  const std::string people = SampleTable(4);
  TDBViewerFrm& v = ViewerOn(people);
  v.UserVdbTable().Last();
  for (const auto& [name, close] : ways) {
    SCOPED_TRACE(name);
    dialogs.Clear();
    dialogs.paths.push_back(dir.File("loans.dat"));
    dialogs.forms.push_back([&, close = close](Form& form) {
      test::ShowActive(form);
      close(form);
      return form.Result();
    });
    Action("NewTableAct")->trigger();
    EXPECT_EQ(dialogs.Texts("message"), Texts{});
    ASSERT_EQ(v.ShowMode(), 2);
    EXPECT_EQ(Caption(v), "VireoDB Viewer - People.dat");
    EXPECT_EQ(v.UserVdbTable().FieldByName("Name")->AsString(), "P4");
    EXPECT_FALSE(std::filesystem::exists(dir.File("loans.dat")));
  }
}

// A table with a full-text index offers the keyword filter: the filter type
// box is enabled and its second entry filters by keywords.
TEST_F(ViewerFormTest, AFullTextIndexedTableFiltersByKeywords) {
  CreateTable("Kw.dat", {Spec("Word", kColString, 20), Spec("Count", kColSmallInt, 0),
                         Spec("Id", kColAutoInc, 1, "Word,Id")});
  const std::string doc =
      CreateTable("Doc.dat", {Spec("Id", kColAutoInc, 1, "Text"), Spec("Text", kColString, 60),
                              Spec("Words", kColRelation, 0, "Kw")});
  AddRows(doc, {"Text"}, {{"alpha beta"}, {"beta gamma"}, {"delta"}});
  TDBViewerFrm& v = ViewerOn(doc);
  ASSERT_EQ(v.ShowMode(), 2);
  {
    TVdbTable kw;
    kw.SetDatabaseName("VireoDBData");
    kw.SetTableName("Kw");
    kw.Open();
    v.UserVdbTable().SetFullTextTable(&kw);
    v.UserVdbTable().UpdateFulltextIndex("Text", "Words", "", 0);
    v.UserVdbTable().SetFullTextTable(nullptr);
  }
  v.OpenFromCommandLine({doc});
  ASSERT_NE(v.UserVdbTable().FullTextTable(), nullptr);
  auto* type = Find<QComboBox>(v, "FilterTypeComboBox");
  EXPECT_TRUE(type->isEnabled());
  type->setCurrentIndex(1);
  Find<QLineEdit>(v, "FilterEdit")->setText("beta");
  Click(Find<QCheckBox>(v, "FilterCheckBox"));
  EXPECT_EQ(dialogs.Texts("message"), Texts{});
  EXPECT_TRUE(v.UserVdbTable().Filtered());
  EXPECT_EQ(v.StatusPanel(1), "2");
}

// The full-text wizard run from the menu: the keyword table it makes counts
// each keyword's records (its count column holds a value in every record,
// as the build writes it).
TEST_F(ViewerFormTest, TheFullTextWizardsKeywordTableCountsItsRecords) {
  const double scale = GetTimeScale();
  SetTimeScale(0.001);
  const std::string doc =
      CreateTable("Doc.dat", {Spec("Id", kColAutoInc, 1, "Text"), Spec("Text", kColString, 60)});
  AddRows(doc, {"Text"}, {{"alpha beta"}, {"beta gamma"}, {"delta"}});
  TDBViewerFrm& v = ViewerOn(doc);
  ShowActive(v);
  dialogs.forms.push_back([](Form& form) {
    auto* w = dynamic_cast<TFxtBrownieForm*>(&form);
    if (!w) return ModalResult::Cancel;
    ShowActive(*w);
    TypeInto(Find<QLineEdit>(*w, "TableSelectEdit"), "Words");
    Click(Find<QPushButton>(*w, "NextBtn"));
    Click(Find<QWidget>(*w, "InsertAllBtn"));
    for (int page = 3; page <= 5; ++page) Click(Find<QPushButton>(*w, "NextBtn"));
    return w->Result();
  });
  Action("FulltextIndexAct")->trigger();
  SetTimeScale(scale);
  EXPECT_EQ(dialogs.Texts("error"), Texts{});
  ASSERT_EQ(v.ShowMode(), 2);
  ASSERT_NE(v.UserVdbTable().FullTextTable(), nullptr);
  SaveScreenshot(v, "viewer_fulltext_relation_column");
  // The relation column shows each record's keywords (in any order), each
  // by the keyword table's record-id text (keyword, record id).
  Texts shown;
  for (const std::string& text : ColumnTexts(*v.Grid(), "Keywords")) {
    std::vector<std::string> items;
    for (size_t from = 0, to = 0; from <= text.size(); from = to + 1) {
      to = std::min(text.find('/', from), text.size());
      items.push_back(UpperCase(text.substr(from, to - from)));
    }
    std::sort(items.begin(), items.end());
    std::string joined;
    for (size_t k = 0; k < items.size(); ++k) joined += (k > 0 ? "/" : "") + items[k];
    shown.push_back(joined);
  }
  EXPECT_EQ(shown, (Texts{"ALPHA, 1/BETA, 2", "BETA, 2/GAMMA, 3", "DELTA, 4"}));

  TVdbTable words;
  words.SetDatabaseName("VireoDBData");
  words.SetTableName("Words");
  words.Open();
  Texts counts;
  for (words.First(); !words.Eof(); words.Next())
    counts.push_back(UpperCase(words.FieldByName("Keyword")->AsString()) + "=" +
                     words.FieldByName("Frequency")->AsString());
  EXPECT_EQ(counts, (Texts{"ALPHA=1", "BETA=2", "DELTA=1", "GAMMA=1"}));
}

// A query file without a directory line: its own directory and all its
// lines go to the SQL dialog; a query that fails shows its message and the
// dialog again with the text as entered; Cancel leaves nothing shown.
TEST_F(ViewerFormTest, QueryFilesOpenThroughTheSqlDialog) {
  SampleTable(4);
  const std::string file = dir.File("q.sql");
  const std::string text = "SELECT Name FROM People\nWHERE Num > 2\n";
  WriteAll(file, std::vector<uint8_t>(text.begin(), text.end()));
  TDBViewerFrm& v = Viewer();
  auto sqlDialog = [](Form& form) {
    auto* d = dynamic_cast<TEditSQLFrm*>(&form);
    EXPECT_NE(d, nullptr);
    return d;
  };
  dialogs.paths.push_back(file);
  dialogs.forms.push_back([&](Form& form) {
    TEditSQLFrm* d = sqlDialog(form);
    if (!d) return ModalResult::Cancel;
    EXPECT_EQ(d->Directory(), dir.Path() + "/");
    EXPECT_EQ(d->Sql(), "SELECT Name FROM People\nWHERE Num > 2\n");
    return ModalResult::Ok;
  });
  Action("OpenQueryAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 1);
  EXPECT_EQ(v.StatusPanel(1), "2");

  // Edit: a failing text, shown again as entered, then cancelled: the query
  // shown before comes back.
  dialogs.forms.push_back([&](Form& form) {
    TEditSQLFrm* d = sqlDialog(form);
    if (d) d->SetSql("SELECT Nothing FROM People");
    return ModalResult::Ok;
  });
  dialogs.forms.push_back([&](Form& form) {
    TEditSQLFrm* d = sqlDialog(form);
    if (d) {
      EXPECT_EQ(d->Sql(), "SELECT Nothing FROM People");
    }
    return ModalResult::Cancel;
  });
  Action("EditQueryAct")->trigger();
  EXPECT_EQ(dialogs.Texts("message").size(), 1u);
  EXPECT_EQ(v.ShowMode(), 1);
  EXPECT_EQ(v.UserVdbQuery().SQL().Text(), "SELECT Name FROM People\nWHERE Num > 2\n");
  EXPECT_EQ(v.StatusPanel(1), "2");
  EXPECT_EQ(dialogs.Texts("form"), (Texts{"EditSQLFrm", "EditSQLFrm", "EditSQLFrm"}));
}

TEST_F(ViewerFormTest, ATableWithoutARecordIdIsNotOfferedTheFullTextWizard) {
  const std::string path = CreateTable("Plain.dat", {Spec("Name", kColString, 20)});
  TDBViewerFrm& v = ViewerOn(path);
  Action("FulltextIndexAct")->trigger();
  EXPECT_EQ(dialogs.Texts("message"), Texts{"Table must contain an AutoInc field to proceed"});
  EXPECT_EQ(dialogs.Texts("form"), Texts{});
  EXPECT_EQ(v.ShowMode(), 2);
}


TEST_F(ViewerFormTest, TheTransferWizardGetsTheShownTable) {
  TDBViewerFrm& v = ViewerOn(SampleTable(2));
  dialogs.forms.push_back([&](Form& form) {
    auto* w = dynamic_cast<TVdbBatchMoveWizardForm*>(&form);
    EXPECT_NE(w, nullptr);
    if (w) {
      EXPECT_EQ(w->VdbTable().TableName(), "People.dat");
    }
    return ModalResult::Cancel;
  });
  Action("TransferAct")->trigger();
  EXPECT_EQ(dialogs.Texts("form").size(), 1u);
  EXPECT_TRUE(v.UserVdbTable().Active());
}

}  // namespace
}  // namespace vdb::test
