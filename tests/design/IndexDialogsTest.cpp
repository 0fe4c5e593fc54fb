// The index definition dialog and the index manager over a table that
// records what is asked of it: column lists and expressions, the definition
// list's texts, OK only for a complete definition whose file does not exist,
// edit mode and its change test, and the manager creating, editing (total
// lock, delete, recreate), deleting, repairing and refusing automatic
// indexes with their texts.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "components/Exceptions.h"
#include "components/FieldDefs.h"
#include "components/VdbFieldDefs.h"
#include "design/IndexDefinition.h"
#include "design/IndexManager.h"
#include "design/IndexTable.h"
#include "design/windows/WidgetText.h"
#include "tests/common/TestUtil.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb {
namespace {

using test::Click;
using test::Find;
using test::ShowActive;
using test::TypeInto;

// A table in memory: columns, index definitions and a log of the index
// operations asked of it.
class RecordingTable : public TIndexTable {
 public:
  // Columns of every kind the dialogs treat differently: strings with sizes, an integer, memo,
  // blob and relation columns, which cannot be indexed, and an auto-increment column.
  explicit RecordingTable(std::string fileName) : fileName_(std::move(fileName)) {
    defs_.Add("Name", TVdbDataType::dtString, 30);
    defs_.Add("LastName", TVdbDataType::dtString, 20);
    defs_.Add("City", TVdbDataType::dtString, 10);
    defs_.Add("Age", TVdbDataType::dtInteger);
    defs_.Add("Notes", TVdbDataType::dtMemo);
    defs_.Add("Photo", TVdbDataType::dtBlob);
    defs_.Add("Orders", TVdbDataType::dtRelation);
    defs_.Add("RecordId", TVdbDataType::dtAutoInc);
  }
  // Adds a definition straight to the index list without logging; AddIndex also uses it to keep
  // the list in step with what was asked.
  void AddDef(const std::string& name, const std::string& fields, IndexOptions options,
              const std::string& desc = "", const std::string& expression = "") {
    IndexDef* d = indexes_.Add(name, fields, options);
    d->SetDescFields(desc);
    d->SetExpression(expression);
  }

  TVdbFieldDefs& FieldDefsVdb() override { return defs_; }
  IndexDefs& GetIndexDefs() override { return indexes_; }
  std::string TableFileName() const override { return fileName_; }
  void AddIndex(const std::string& name, const std::string& fields, IndexOptions options,
                const std::string& descFields) override {
    // Logs each call as "add name [fields] options [desc]", with the options as a decimal number,
    // e.g. 16 for the expression index in the manager test.
    log.push_back("add " + name + " [" + fields + "] " + std::to_string(options) + " [" +
                  descFields + "]");
    // Throws only after logging, so a refused add still shows in the log but leaves the index list
    // unchanged.
    if (failAdd) throw DatabaseError("Invalid index definition");
    // An expression index stores empty fields and keeps what came in as fields as its expression,
    // which is how the manager list shows it.
    const bool expression = options & kIndexExpression;
    AddDef(name, expression ? "" : fields, options, descFields, expression ? fields : "");
  }
  void DeleteIndex(const std::string& name) override {
    // Records whether the total lock was held at the moment of deletion; the manager tests check
    // this word in the log.
    log.push_back(std::string("delete ") + name + (locked ? " locked" : " unlocked"));
    if (failDelete) throw DatabaseError("Index is in use");
    // Deleting the found definition takes it out of the list, as the count in the delete test
    // shows; an unknown name gives null, and deleting null does nothing.
    delete indexes_.Find(name);
  }
  void UpdateIndex(const std::string& name) override {
    log.push_back("repair " + name);
    bool cancel = false;
    // Reports 40 percent to an installed handler; the single-repair test reads 40 from the
    // manager's progress bar.
    if (progress_) progress_(40, cancel);
    // Only the index named in failRepair throws, and only after it has been logged and the
    // progress reported.
    if (name == failRepair) throw DatabaseError("broken");
  }
  void LockTableTotal() override {
    log.push_back("lock");
    locked = true;
  }
  void UnlockTableTotal() override {
    log.push_back("unlock");
    locked = false;
  }
  // Installs the new handler and returns the previous one through a swap, so a caller can put the
  // old handler back.
  ProgressHandler SetProgressHandler(ProgressHandler handler) override {
    std::swap(handler, progress_);
    return handler;
  }

  std::vector<std::string> log;
  bool failAdd = false;
  bool failDelete = false;
  std::string failRepair;
  bool locked = false;

 private:
  // fileName_ is declared before the collections, and base_ is declared before defs_ because defs_
  // keeps a pointer to it, so base_ must already be constructed when defs_ is built.
  std::string fileName_;
  FieldDefs base_{nullptr};
  TVdbFieldDefs defs_{nullptr, &base_};
  IndexDefs indexes_{nullptr};
  ProgressHandler progress_;
};

// Collects the item texts in display order, so the tests can compare whole lists.
std::vector<std::string> Items(QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(FromQt(list->item(i)->text()));
  return items;
}

// The dialog bound to a recording table in a scratch directory, shown.
struct Definition {
  // dir is declared first because the table's file name is built from dir.File.
  test::TempDir dir;
  RecordingTable table{dir.File("Kunden.dat")};
  ScriptedDialogs dialogs;
  TIndexDefinition dialog{nullptr, dialogs};
  // Widgets are looked up once, right after the dialog is constructed and before it is shown.
  QListWidget* columns = Find<QListWidget>(dialog, "ColumnsListBox");
  QListWidget* fields = Find<QListWidget>(dialog, "DefinitionListBox");
  QPushButton* ok = Find<QPushButton>(dialog, "OKBtn");

  Definition() { dialog.SetTable(&table); }
  void Show() { ShowActive(dialog); }
  // Selects the column by its exact text and clicks Insert; the ASSERT stops the helper unless the
  // column is offered exactly once.
  void Insert(const char* column) {
    const auto found = columns->findItems(QString::fromLatin1(column), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << column;
    columns->setCurrentItem(found[0]);
    Click(Find<QPushButton>(dialog, "InsertBtn"));
  }
};

TEST(IndexDefinition, OffersIndexableColumnsAndBuildsTheFieldLists) {
  Definition d;
  d.Show();
  // Memo, blob and relation columns cannot be index columns.
  EXPECT_EQ(Items(d.columns),
            (std::vector<std::string>{"Age", "City", "LastName", "Name", "RecordId"}));
  // An inserted column leaves the available list, and the list keeps its alphabetic order.
  d.Insert("Name");
  d.Insert("City");
  EXPECT_EQ(Items(d.columns), (std::vector<std::string>{"Age", "LastName", "RecordId"}));
  // City is selected: a string column enables the (hidden) length edit.
  EXPECT_TRUE(Find<QSpinBox>(d.dialog, "LengthEdit")->isEnabled());
  Find<QSpinBox>(d.dialog, "LengthEdit")->setValue(10);
  Click(Find<QRadioButton>(d.dialog, "DescendingRBtn"));
  // Each entry reads "position. column[:length], direction".
  EXPECT_EQ(Items(d.fields),
            (std::vector<std::string>{"1. Name, ascending", "2. City:10, descending"}));
  // The argument selects the first entry: 0 joins all entries with semicolons and 1 starts at
  // City; the direction is not part of this text.
  EXPECT_EQ(d.dialog.GetIndexFields(0), "Name;City:10");
  EXPECT_EQ(d.dialog.GetIndexFields(1), "City:10");
  // Age is an integer column, and inserting it selects it, so the length edit turns off.
  d.Insert("Age");
  EXPECT_FALSE(Find<QSpinBox>(d.dialog, "LengthEdit")->isEnabled());

  // Up moves the selected entry; the first cannot move up.
  Click(Find<QPushButton>(d.dialog, "UpBtn"));
  // Age was inserted last and selected; Up swaps it with City, and the selection follows it to row
  // 1.
  EXPECT_EQ(d.dialog.GetIndexFields(0), "Name;Age;City:10");
  EXPECT_EQ(d.fields->currentRow(), 1);
  d.fields->setCurrentRow(0);
  Click(Find<QPushButton>(d.dialog, "UpBtn"));
  // Up on the first row and Down on the last row leave the order unchanged.
  EXPECT_EQ(d.dialog.GetIndexFields(0), "Name;Age;City:10");
  d.fields->setCurrentRow(2);
  Click(Find<QPushButton>(d.dialog, "DownBtn"));
  EXPECT_EQ(d.dialog.GetIndexFields(0), "Name;Age;City:10");
  Find<QTabWidget>(d.dialog, "PageControl")->setCurrentIndex(1);
  test::SaveScreenshot(d.dialog, "index_definition");

  // Delete gives the column back; delete-all gives all back.
  d.fields->setCurrentRow(0);
  Click(Find<QPushButton>(d.dialog, "DeleteBtn"));
  EXPECT_EQ(d.dialog.GetIndexFields(0), "Age;City:10");
  Click(Find<QPushButton>(d.dialog, "DeleteAllBtn"));
  EXPECT_EQ(d.dialog.GetIndexFields(0), "");
  // All five indexable columns are available again.
  EXPECT_EQ(d.columns->count(), 5);
}

TEST(IndexDefinition, OkNeedsANameACompleteDefinitionAndNoExistingFile) {
  Definition d;
  // Puts a one-byte Taken.ind file beside the table, so the existing-file test finds it.
  test::WriteAll(d.dir.File("Taken.ind"), {1});
  d.Show();
  auto* name = Find<QLineEdit>(d.dialog, "IndexNameEdit");
  auto* doubleInd = Find<QLabel>(d.dialog, "DoubleIndLabel");
  // OK starts disabled because there is no name and no column.
  EXPECT_FALSE(d.ok->isEnabled());
  TypeInto(name, "ByName");
  EXPECT_FALSE(d.ok->isEnabled());  // no column yet
  d.Insert("Name");
  EXPECT_TRUE(d.ok->isEnabled());
  // ".ind" is added to a name without a dot for the file test.
  TypeInto(name, "Taken");
  EXPECT_TRUE(doubleInd->isVisible());
  EXPECT_FALSE(d.ok->isEnabled());
  // A name containing a dot is tested as it stands, and Taken.idx does not exist.
  TypeInto(name, "Taken.idx");
  EXPECT_FALSE(doubleInd->isVisible());
  EXPECT_TRUE(d.ok->isEnabled());

  // A calculated index needs its expression, of at most 40 characters.
  Click(Find<QRadioButton>(d.dialog, "CalcRBtn"));
  // Switching to a calculated index disables OK again, although a column is already listed, until
  // an expression is typed.
  EXPECT_FALSE(d.ok->isEnabled());
  auto* expression = Find<QLineEdit>(d.dialog, "IndexInput");
  // 41 characters are typed and the edit keeps 40.
  TypeInto(expression, QString(41, QLatin1Char('x')));
  EXPECT_EQ(expression->text().size(), 40);
  EXPECT_TRUE(d.ok->isEnabled());
  EXPECT_TRUE(d.dialog.IsCalculatedIndex());
  // The calculated index's description is its expression text.
  EXPECT_EQ(d.dialog.GetCalcIndexDescription(), std::string(40, 'x'));
  Click(Find<QCheckBox>(d.dialog, "UniqueCheckBox"));
  Click(d.ok);
  // The result, the name and the Unique flag can still be read after OK closes the dialog.
  EXPECT_EQ(d.dialog.Result(), ModalResult::Ok);
  EXPECT_EQ(d.dialog.IndexName(), "Taken.idx");
  EXPECT_TRUE(d.dialog.Unique());
}

TEST(IndexDefinition, EditModeLoadsTheIndexAndTellsWhetherItChanged) {
  Definition d;
  // Name occurs inside the descending LastName: a plain substring test
  // loads it as descending too.
  d.table.AddDef("ByName.ind", "LastName;-Name;City", kIndexUnique, "LastName");
  d.table.AddDef("Calc.ind", "", kIndexExpression, "", "Upper(Name)");
  // ModifyIndex is called before Show and fills the controls from the named definition.
  d.dialog.ModifyIndex("ByName.ind");
  d.Show();
  auto* name = Find<QLineEdit>(d.dialog, "IndexNameEdit");
  EXPECT_EQ(name->text(), "ByName.ind");
  EXPECT_FALSE(name->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>(d.dialog, "UniqueCheckBox")->isChecked());
  EXPECT_EQ(Items(d.fields), (std::vector<std::string>{"1. LastName, descending",
                                                       "2. Name, descending", "3. City, ascending"}));
  // The loaded columns leave the available list, so of the five indexable columns only Age and
  // RecordId remain.
  EXPECT_EQ(Items(d.columns), (std::vector<std::string>{"Age", "RecordId"}));
  // The index's own file exists: no refusal in edit mode.
  EXPECT_FALSE(Find<QLabel>(d.dialog, "DoubleIndLabel")->isVisible());
  EXPECT_TRUE(d.ok->isEnabled());
  // The change test compares the controls with the loaded definition: turning City to descending
  // counts as a change, and turning it back again does not.
  EXPECT_FALSE(d.dialog.CheckIndexDefinitionModified());
  d.fields->setCurrentRow(2);
  Click(Find<QRadioButton>(d.dialog, "DescendingRBtn"));
  EXPECT_TRUE(d.dialog.CheckIndexDefinitionModified());
  Click(Find<QRadioButton>(d.dialog, "AscendingRBtn"));
  EXPECT_FALSE(d.dialog.CheckIndexDefinitionModified());
  Click(Find<QCheckBox>(d.dialog, "UniqueCheckBox"));
  EXPECT_TRUE(d.dialog.CheckIndexDefinitionModified());

  // A second dialog for the expression index, so that the two loads do not mix.
  Definition c;
  c.table.AddDef("Calc.ind", "", kIndexExpression, "", "Upper(Name)");
  c.dialog.ModifyIndex("Calc.ind");
  c.Show();
  EXPECT_TRUE(c.dialog.IsCalculatedIndex());
  EXPECT_FALSE(c.dialog.CheckIndexDefinitionModified());
  // A different expression counts as a change.
  TypeInto(Find<QLineEdit>(c.dialog, "IndexInput"), "Upper(City)");
  EXPECT_TRUE(c.dialog.CheckIndexDefinitionModified());

  // An unknown name changes nothing; outside edit mode every definition
  // counts as changed.
  Definition n;
  n.dialog.ModifyIndex("Missing.ind");
  EXPECT_TRUE(Find<QLineEdit>(n.dialog, "IndexNameEdit")->isEnabled());
  EXPECT_TRUE(n.dialog.CheckIndexDefinitionModified());
}

TEST(IndexDefinition, SplitsFieldListsAtSemicolonsElseCommas) {
  struct Case {
    const char* fields;
    std::vector<std::string> columns;
  } cases[] = {
      {"A;B", {"A", "B"}},
      {" -A ; B ", {"A", "B"}},
      {"A,B", {"A", "B"}},
      {"A,B;C", {"A,B", "C"}},
      {"A", {"A"}},
      {"", {}},
  };
  // Semicolons split the list when there is one, otherwise commas do, and spaces and a leading '-'
  // are trimmed; so "A,B;C" keeps "A,B" as one column, and "" gives no columns.
  for (const Case& c : cases) EXPECT_EQ(SplitIndexFields(c.fields), c.columns) << c.fields;
}

// The manager over a recording table with one automatic and two user
// indexes, shown.
struct Manager {
  test::TempDir dir;
  RecordingTable table{dir.File("Kunden.dat")};
  ScriptedDialogs dialogs;
  TIndexManagerFrm manager{nullptr, dialogs};
  QTreeWidget* list = Find<QTreeWidget>(manager, "IndexListView");

  // Three definitions in list order: the unique RecordId index, ByName.IND with LastName as its
  // descending field, and the expression index Calc.ind.
  Manager() {
    table.AddDef("RecordId", "RecordId", kIndexUnique);
    table.AddDef("ByName.IND", "LastName;Name", 0, "LastName");
    table.AddDef("Calc.ind", "", kIndexExpression, "", "Upper(City)");
    manager.SetTable(&table);
    ShowActive(manager);
  }
  // The actions work on the current row, so Focus picks the index they act on.
  void Focus(int row) { list->setCurrentItem(list->topLevelItem(row)); }
  void Trigger(const char* action) { Find<QAction>(manager, action)->trigger(); }
  // Each row is rendered as name|fields|options, the texts of its three columns.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* r = list->topLevelItem(i);
      rows.push_back(FromQt(r->text(0) + "|" + r->text(1) + "|" + r->text(2)));
    }
    return rows;
  }
};

// Drives the definition dialog the manager opens: `edit` operates it, then
// OK is clicked.
std::function<ModalResult(Form&)> Define(std::function<void(Form&)> edit) {
  // Shows the form active first, so that focus-driven controls react, and returns its Result,
  // which is Ok after the OK click.
  return [edit](Form& f) {
    ShowActive(f);
    edit(f);
    Click(Find<QPushButton>(f, "OKBtn"));
    return f.Result();
  };
}

TEST(IndexManager, ListsTheIndexesWithTheirDescriptions) {
  Manager m;
  // Name also gets a minus because it occurs inside the descending LastName, the substring rule
  // from the edit-mode test; descending fields get '-' and are joined with "; ".
  EXPECT_EQ(m.Rows(), (std::vector<std::string>{"RecordId|RecordId|unique",
                                                "ByName.IND|-LastName; -Name|",
                                                "Calc.ind|Upper(City)|"}));
  // The first row is current, and the status panel shows its name.
  EXPECT_EQ(m.list->currentItem(), m.list->topLevelItem(0));
  EXPECT_EQ(Find<QLabel>(m.manager, "StatusPanel")->text(), "RecordId");
  test::SaveScreenshot(m.manager, "index_manager");
  // Help only shows a message.
  m.Trigger("HelpAction");
  EXPECT_EQ(m.dialogs.Texts("message"), std::vector<std::string>{"Coming soon..."});
}

TEST(IndexManager, RefusesToChangeAutomaticIndexes) {
  Manager m;
  m.Focus(0);
  // Edit and Delete on the automatic RecordId index only show messages: no table operation runs
  // and no definition form opens.
  m.Trigger("EditAction");
  m.Trigger("DeleteAction");
  EXPECT_EQ(m.dialogs.Texts("message"),
            (std::vector<std::string>{"Automatic index cannot be modified",
                                      "To delete this automatic index you have to restructure the table"}));
  EXPECT_TRUE(m.table.log.empty());
  EXPECT_TRUE(m.dialogs.Texts("form").empty());
}

TEST(IndexManager, NewCreatesTheDefinedIndexAndRereadsTheList) {
  Manager m;
  m.dialogs.forms.push_back(Define([](Form& f) {
    TypeInto(Find<QLineEdit>(f, "IndexNameEdit"), "ByCity");
    auto* columns = Find<QListWidget>(f, "ColumnsListBox");
    columns->setCurrentItem(columns->findItems("City", Qt::MatchExactly)[0]);
    Click(Find<QPushButton>(f, "InsertBtn"));
    Click(Find<QRadioButton>(f, "DescendingRBtn"));
    Click(Find<QCheckBox>(f, "UniqueCheckBox"));
  }));
  m.Trigger("NewAction");
  // The descending City is also passed as the descending-field list.
  EXPECT_EQ(m.table.log, std::vector<std::string>{"add ByCity [City] 2 [City]"});
  // The list is read again, and the new index appears as the last row.
  EXPECT_EQ(m.Rows().back(), "ByCity|-City|unique");
  EXPECT_TRUE(m.manager.isEnabled());

  // A calculated index passes its expression as the fields.
  m.table.log.clear();
  m.dialogs.forms.push_back(Define([](Form& f) {
    TypeInto(Find<QLineEdit>(f, "IndexNameEdit"), "Up");
    Click(Find<QRadioButton>(f, "CalcRBtn"));
    TypeInto(Find<QLineEdit>(f, "IndexInput"), "Upper(Name)");
  }));
  m.Trigger("NewAction");
  // The expression comes in as the fields, and the descending list is empty.
  EXPECT_EQ(m.table.log, std::vector<std::string>{"add Up [Upper(Name)] 16 []"});

  // A refusal is shown and the list is read again.
  m.table.failAdd = true;
  m.dialogs.forms.push_back(Define([](Form& f) {
    TypeInto(Find<QLineEdit>(f, "IndexNameEdit"), "Bad");
    Click(Find<QPushButton>(f, "InsertBtn"));
  }));
  m.Trigger("NewAction");
  // The DatabaseError text is shown unchanged as a message.
  EXPECT_EQ(m.dialogs.Texts("message"), std::vector<std::string>{"Invalid index definition"});
  // Five rows: the three initial indexes plus ByCity and Up; the refused Bad index was not added.
  EXPECT_EQ(m.list->topLevelItemCount(), 5);
}

TEST(IndexManager, EditRebuildsAChangedIndexUnderTheTotalLock) {
  Manager m;
  // Unchanged: neither deleted nor created.
  m.Focus(1);
  // An edit that changes nothing in the dialog leaves the table untouched.
  m.dialogs.forms.push_back(Define([](Form&) {}));
  m.Trigger("EditAction");
  EXPECT_TRUE(m.table.log.empty());

  m.dialogs.forms.push_back(Define([](Form& f) {
    auto* fields = Find<QListWidget>(f, "DefinitionListBox");
    fields->setCurrentRow(1);
    Click(Find<QRadioButton>(f, "AscendingRBtn"));
  }));
  m.Trigger("EditAction");
  // The delete runs under the total lock, the lock is released, and only then is the index created
  // again with the full field list.
  EXPECT_EQ(m.table.log, (std::vector<std::string>{"lock", "delete ByName.IND locked", "unlock",
                                                   "add ByName.IND [LastName;Name] 0 [LastName]"}));

  // A failed deletion is reported, released, and nothing is created.
  m.table.log.clear();
  m.table.failDelete = true;
  // Row 1 is now Calc.ind, because the list was read again after ByName.IND was deleted and then
  // added back at the end.
  m.Focus(1);
  m.dialogs.forms.push_back(Define([](Form& f) {
    Click(Find<QCheckBox>(f, "UniqueCheckBox"));
  }));
  m.Trigger("EditAction");
  // Unlock still follows the failed delete, and no add is attempted.
  EXPECT_EQ(m.table.log, (std::vector<std::string>{"lock", "delete Calc.ind locked", "unlock"}));
  EXPECT_EQ(m.dialogs.Texts("message"), std::vector<std::string>{"Cannot delete index: Calc.ind"});
  EXPECT_FALSE(m.table.locked);
}

TEST(IndexManager, DeleteAsksAndDeletesUnderTheTotalLock) {
  Manager m;
  m.Focus(2);
  // The first answer cancels with nothing logged, and the second confirms the delete.
  m.dialogs.answers = {false, true};
  m.Trigger("DeleteAction");
  EXPECT_TRUE(m.table.log.empty());
  m.Trigger("DeleteAction");
  EXPECT_EQ(m.dialogs.Texts("okcancel"),
            (std::vector<std::string>{"You are going to delete index: Calc.ind\r\nAre you sure?",
                                      "You are going to delete index: Calc.ind\r\nAre you sure?"}));
  EXPECT_EQ(m.table.log, (std::vector<std::string>{"lock", "delete Calc.ind locked", "unlock"}));
  // The list is read again after the delete, and two indexes remain.
  EXPECT_EQ(m.list->topLevelItemCount(), 2);
}

TEST(IndexManager, RepairAllRebuildsEveryIndexAndReportsFailures) {
  Manager m;
  m.table.failRepair = "ByName.IND";
  m.Trigger("RepairAllAction");
  // Every index is repaired in list order, and a failure does not stop the rest.
  EXPECT_EQ(m.table.log, (std::vector<std::string>{"repair RecordId", "repair ByName.IND",
                                                   "repair Calc.ind"}));
  // Only the failed index is reported.
  EXPECT_EQ(m.dialogs.Texts("message"),
            std::vector<std::string>{"Cannot refresh index: ByName.IND"});
  // After repairing all indexes, the status panel reads "Ready" and the bar is back at 0.
  EXPECT_EQ(Find<QLabel>(m.manager, "StatusPanel")->text(), "Ready");
  EXPECT_EQ(Find<QProgressBar>(m.manager, "IndexProgressBar")->value(), 0);
  // The table's progress reaches the manager's bar.
  m.table.log.clear();
  m.Focus(0);
  m.Trigger("RepairAction");
  // The single repair of the focused row leaves the 40 percent from UpdateIndex on the bar.
  EXPECT_EQ(Find<QProgressBar>(m.manager, "IndexProgressBar")->value(), 40);
}

}  // namespace
}  // namespace vdb
