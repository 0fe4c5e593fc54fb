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

#include <filesystem>

#include "components/DataSource.h"
#include "components/Field.h"
#include "components/VdbQuery.h"
#include "components/VdbTable.h"
#include "design/IndexManager.h"
#include "design/windows/WidgetText.h"
#include "tests/design/WindowTestUtil.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "viewer/ViewerSettings.h"

namespace vdb::test {
namespace {

using Texts = std::vector<std::string>;

// Reads every item text of the box in list order, so a whole box can be compared against one
// expected list; an empty box gives an empty vector.
std::vector<std::string> ComboTexts(QComboBox* box) {
  std::vector<std::string> texts;
  for (int i = 0; i < box->count(); ++i) texts.push_back(FromQt(box->itemText(i)));
  return texts;
}

std::string Caption(QWidget& w) { return FromQt(w.windowTitle()); }

// Adds nothing to ViewerTest; it only gives these tests their own suite name.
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
  // These actions belong to no menu listed above, so they are found by object name and checked one
  // by one.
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
  // One expected text per status panel index: panels 0 and 2 hold the fixed labels, while the
  // value panels 1 and 3 stay empty because nothing is shown yet.
  const Texts panels{"Records", "", "RecNo", "", ""};
  for (int i = 0; i < TDBViewerFrm::kStatusPanels; ++i) EXPECT_EQ(v.StatusPanel(i), panels[i]);
}

// Which actions and menus are enabled in each show mode; "&Reopen" is
// visible only with recent tables.
TEST_F(ViewerFormTest, EnabledStatesFollowTheShowMode) {
  const std::string path = SampleTable();
  TDBViewerFrm& v = Viewer();
  // A query text and directory are set up front so that ShowDataSet(1) has a result to show in
  // query mode.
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
  // The order matters: the first case runs before any table was opened, so "&Reopen" is hidden;
  // the mode 2 case opens a table and adds it to the recent list, so every later case, even the
  // closed mode 0 at the end, shows "&Reopen".
  for (const Case c : {Case{0, false}, Case{2, true}, Case{1, true}, Case{0, true}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    v.CloseDataSet();
    // Table mode is reached only by opening the path from the command line; the other modes go
    // straight through ShowDataSet.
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
    // Only a shown query disables the sort-order box; it stays enabled with nothing shown.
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
  // The two arguments join into "<dir>/my tables/People.dat", and the outer blanks are dropped, so
  // the split path still names the one table.
  v.OpenFromCommandLine({"  " + dir.File("my"), "tables/People.dat "});
  ASSERT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(Caption(v), "VireoDB Viewer - People.dat");
  // The directory keeps its trailing slash.
  EXPECT_EQ(v.UserDatabase().Directory(), dir.File("my tables") + "/");
  EXPECT_EQ(v.RecentTableList(), Texts{path});
  // Panel 1 holds the record count and panel 3 the current record number, which is 1 after opening
  // and 3 after Last.
  EXPECT_EQ(v.StatusPanel(1), "3");
  EXPECT_EQ(v.StatusPanel(3), "1");
  v.UserVdbTable().Last();
  EXPECT_EQ(v.StatusPanel(3), "3");
  EXPECT_EQ(ComboTexts(Find<QComboBox>(v, "FieldBox")), (Texts{"Id", "Name", "Num", "Note"}));
  test::SaveScreenshot(v, "viewer_main_window");

  // A table that does not open shows why and nothing is shown.
  dialogs.Clear();
  // The missing path must not enter the recent list, which still holds only the table opened
  // before.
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
  // Rows go in as Carl, Bert, anna, so the record order differs from each index order, and the
  // lowercase "anna" sets the Upper(Name) index apart from the plain Name ones.
  AddRows(path, {"Name", "Num"}, {{"Carl", "1"}, {"Bert", "3"}, {"anna", "2"}});
  AddSampleIndexes(path);
  TDBViewerFrm& v = ViewerOn(path);
  auto* box = Find<QComboBox>(v, "IndexBox");
  // The automatic indexes (record number, record id) come first.
  EXPECT_EQ(ComboTexts(box),
            (Texts{"(None)", " Id", " Name", " Name", " -Num; Name", "Upper(Name)"}));
  EXPECT_EQ(box->currentIndex(), 0);

  TVdbTable& t = v.UserVdbTable();
  // Each check moves to the first record, so it reads which name leads under the order now in
  // force.
  auto firstName = [&] {
    t.First();
    return t.FieldByName("Name")->AsString();
  };
  // Example: "-Num; Name" puts Bert (Num 3) first, Upper(Name) puts anna before Bert, and "(None)"
  // goes back to insertion order with Carl first.
  const std::pair<int, const char*> orders[] = {
      {3, "anna"}, {4, "Bert"}, {5, "anna"}, {0, "Carl"}};
  for (const auto& [index, first] : orders) {
    box->setCurrentIndex(index);
    // The new box position is applied only once IndexBoxSelect runs after each change.
    v.IndexBoxSelect();
    EXPECT_EQ(firstName(), first) << index;
  }
  // After going back to "(None)" the table has no index name, so the sort index was dropped and
  // not just moved past.
  EXPECT_EQ(t.IndexName(), "");
}

}  // namespace
}  // namespace vdb::test
