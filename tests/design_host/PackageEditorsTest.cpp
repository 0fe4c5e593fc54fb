// The package's property editors and component editors, driven as the
// host's object inspector and context menu drive them: attributes and value
// lists, the dialogs they open (answered by the host's scripted dialogs) and
// what each leaves in the components, with the designer's modified notices.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <chrono>
#include <fstream>
#include <algorithm>
#include <memory>

#include "tests/common/ChildProcess.h"
#include "tests/design_host/HostTestUtil.h"

namespace vdb::design::test {
namespace {

// Fixture shared by the editor tests. The registry and the loaded package are static, so they are
// built once for the whole suite. Each test gets fresh scripted dialogs, a designer bound to them,
// and its own scratch directory. Every editor a test makes therefore asks through dialogs_ and
// reports its modified notices to designer_.
class PackageEditors : public ::testing::Test {
 protected:
  // Runs once before the first test. The host is handed the registry by reference, so the registry
  // is created first and the package's registrations land in it.
  static void SetUpTestSuite() {
    registry_ = new Registry;
    host_ = new PackageHost(*registry_);
    host_->Load(PackageFile());
  }
  static void TearDownTestSuite() {
    // The host is deleted before the registry, so the registry it refers to stays alive for as
    // long as the host exists. The pointers are then reset to null.
    delete host_;
    delete registry_;
    host_ = nullptr;
    registry_ = nullptr;
  }

  // Create hands back the owning pointer. A null result skips the naming and goes back to the
  // caller unchanged. An empty name keeps whatever name the instance starts with.
  std::unique_ptr<DesignObject> New(const std::string& className, const std::string& name = "") {
    std::unique_ptr<DesignObject> object = Create(*registry_, className);
    if (object && !name.empty()) object->SetName(name);
    return object;
  }

  // Takes ownership of the raw editor the registry builds over the given components. EXPECT rather
  // than ASSERT is used because ASSERT only works in functions returning void. A missing editor is
  // reported with the property's name and returned as null, and callers that must not go on assert
  // on it themselves.
  std::unique_ptr<PropertyEditor> PropEditor(const std::string& prop,
                                             std::vector<DesignObject*> components) {
    std::unique_ptr<PropertyEditor> editor(
        registry_->CreatePropertyEditor(prop, designer_, std::move(components)));
    EXPECT_NE(editor, nullptr) << prop;
    return editor;
  }

  // Same pattern for the context-menu editor. A failure names the component's class.
  std::unique_ptr<ComponentEditor> CompEditor(DesignObject& component) {
    std::unique_ptr<ComponentEditor> editor(
        registry_->CreateComponentEditor(component, designer_));
    EXPECT_NE(editor, nullptr) << component.ClassName();
    return editor;
  }

  // Gathers the values in the order the editor reports them, so the equality checks below compare
  // order as well as content.
  static std::vector<std::string> Values(PropertyEditor& editor) {
    std::vector<std::string> values;
    editor.GetValues([&values](const std::string& value) { values.push_back(value); });
    return values;
  }

  // Runs the workbench in the scratch directory with one command line.
  void Workbench(const std::vector<std::string>& args) {
    // Runs the workbench with the scratch directory as its working directory. An ASSERT inside a
    // void helper only leaves the helper, so a failed command shows its output and the calling
    // test goes on.
    const vdb::test::ProgramRun run = vdb::test::RunProgram(VDB_WKB_PROGRAM, args, dir_.Path());
    ASSERT_EQ(run.status, 0) << run.output;
  }

  // people.dat: a name, two enumeration columns between other columns, and
  // two indexes.
  void MakePeopleTable() {
    // The two entries that start with A are the ones that later appear in the EnumField list,
    // Colour and Size. The columns come back in the order given here: Name, Colour, Age, Size.
    Workbench({"newtable", "people", "S30Name,A'red,green'Colour,I0Age,A'S,M,L'Size"});
    // The indexes are created in this order, and the IndexName list later shows them in the same
    // order as byname.ind, byage.ind.
    Workbench({"newindex", "people", "byname", "Name"});
    Workbench({"newindex", "people", "byage", "Age"});
  }

  // Writes a single byte, so the file exists but is no table. The temporary stream closes at the
  // end of the statement, before the file is read.
  void Touch(const std::string& name) { std::ofstream(dir_.File(name)) << "x"; }

  static Registry* registry_;
  static PackageHost* host_;
  // dialogs_ is declared before designer_ because members are initialised in declaration order,
  // and designer_ is built from dialogs_.
  ScriptedHostDialogs dialogs_;
  Designer designer_{dialogs_};
  TempDir dir_;
};

Registry* PackageEditors::registry_ = nullptr;
PackageHost* PackageEditors::host_ = nullptr;

TEST_F(PackageEditors, PropertyAttributes) {
  struct Case {
    const char* className;
    const char* prop;
    TPropertyAttributes attributes;
  };
  // Attribute sets are compared as raw numbers. DatabaseName is checked on both a table and a
  // query because one registration on TVdbDataSet.DatabaseName covers both.
  const Case cases[] = {
      {"TVdbDatabase", "Directory", 0x0004},    {"TVdbDatabase", "PrivateDir", 0x0004},
      {"TVdbTable", "DatabaseName", 0x0004},    {"TVdbQuery", "DatabaseName", 0x0004},
      {"TVdbTable", "TableName", 0x0021},       {"TVdbTable", "IndexName", 0x0021},
      {"TVdbEnumValueSet", "EnumField", 0x0021}, {"TVdbQuery", "SQL", 0x0004},
      {"TVdbBatchMove", "FileName", 0x0004},
  };
  for (const Case& c : cases) {
    // Labels every failure with class.property, so a wrong row in the table can be found.
    SCOPED_TRACE(std::string(c.className) + "." + c.prop);
    std::unique_ptr<DesignObject> component = New(c.className);
    std::unique_ptr<PropertyEditor> editor = PropEditor(c.prop, {component.get()});
    // A missing editor ends the whole test here, since the next line dereferences it.
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetAttributes(), c.attributes);
  }
  // The object inspector shows a fixed text for the statement.
  std::unique_ptr<DesignObject> query = New("TVdbQuery");
  // Gives the statement some text, showing that the inspector's text does not come from it.
  query->SetStrProp("SQL", "SELECT * FROM people\n");
  EXPECT_EQ(PropEditor("SQL", {query.get()})->GetValue(), "(SQLBuilder)");
  // The table's own DatabaseName goes through the base's string editing.
  std::unique_ptr<DesignObject> table = New("TVdbTable");
  // The value is written through the editor and read back through the component, so the round trip
  // goes through the component's own property.
  PropEditor("DatabaseName", {table.get()})->SetValue(dir_.Path());
  EXPECT_EQ(Prop(*table, "DatabaseName"), dir_.Path());
}

TEST_F(PackageEditors, TableNamesListTheDatFilesOfTheResolvedDirectory) {
  // Only files whose extension is .dat, in any letter case, are expected. notes.txt is excluded,
  // and so is orders.dat.bak, whose extension is .bak. Names keep their extension and their case.
  Touch("orders.dat");
  Touch("Archive.DAT");
  Touch("notes.txt");
  Touch("orders.dat.bak");
  // Archive.DAT comes before orders.dat both in byte order and when case is ignored, so this
  // expectation does not tell those two sortings apart.
  const std::vector<std::string> expected = {"Archive.DAT", "orders.dat"};

  std::unique_ptr<DesignObject> table = New("TVdbTable");
  // No database component of that name: the name is the directory.
  table->SetStrProp("DatabaseName", dir_.Path());
  EXPECT_EQ(Values(*PropEditor("TableName", {table.get()})), expected);

  // A database component, named in another letter case, gives its directory.
  std::unique_ptr<DesignObject> database = New("TVdbDatabase", "Database1");
  database->SetStrProp("DatabaseName", "SalesData");
  database->SetStrProp("Directory", dir_.Path());
  table->SetStrProp("DatabaseName", "salesdata");
  EXPECT_EQ(Values(*PropEditor("TableName", {table.get()})), expected);

  // One with an empty directory leaves the name as the directory.
  std::unique_ptr<DesignObject> named = New("TVdbDatabase", "Database2");
  named->SetStrProp("DatabaseName", dir_.Path());
  table->SetStrProp("DatabaseName", dir_.Path());
  EXPECT_EQ(Values(*PropEditor("TableName", {table.get()})), expected);

  // A directory that does not exist lists nothing.
  table->SetStrProp("DatabaseName", dir_.File("missing"));
  EXPECT_TRUE(Values(*PropEditor("TableName", {table.get()})).empty());
}

TEST_F(PackageEditors, IndexNamesAndEnumerationColumns) {
  MakePeopleTable();
  std::unique_ptr<DesignObject> table = New("TVdbTable", "People");
  table->SetStrProp("DatabaseName", dir_.Path());
  table->SetStrProp("TableName", "people");

  // The value set's list comes from its data source's data set, also while
  // that is closed.
  std::unique_ptr<DesignObject> valueSet = New("TVdbEnumValueSet", "Colours");
  // One editor is queried several times while the value set's data source changes, so its list is
  // computed at each GetValues call and not when the editor is created.
  std::unique_ptr<PropertyEditor> enumEditor = PropEditor("EnumField", {valueSet.get()});
  EXPECT_TRUE(Values(*enumEditor).empty()) << "no data source";
  HostDataSource source;
  // SetObjectProp reports success for a data source that has no data set yet.
  ASSERT_TRUE(valueSet->SetObjectProp("DataSource", &source));
  EXPECT_TRUE(Values(*enumEditor).empty()) << "a data source without a data set";
  source.SetObjectProp("DataSet", table.get());
  ASSERT_TRUE(valueSet->SetObjectProp("DataSource", &source));
  EXPECT_EQ(Values(*enumEditor), (std::vector<std::string>{"Colour", "Size"}));

  // A data set that is not ours, or a table that cannot be read: no list.
  HostDataSource other;
  HostDataSource foreign;
  foreign.SetObjectProp("DataSet", &other);
  valueSet->SetObjectProp("DataSource", &foreign);
  EXPECT_TRUE(Values(*enumEditor).empty());
  std::unique_ptr<DesignObject> missing = New("TVdbTable");
  missing->SetStrProp("DatabaseName", dir_.Path());
  // No nothere.dat exists in the scratch directory, so this table cannot be read.
  missing->SetStrProp("TableName", "nothere");
  foreign.SetObjectProp("DataSet", missing.get());
  valueSet->SetObjectProp("DataSource", &foreign);
  EXPECT_TRUE(Values(*enumEditor).empty());
  // valueSet is destroyed after source and foreign, because locals go in reverse order. Clearing
  // its DataSource leaves it no pointer to an object that is already gone.
  valueSet->SetObjectProp("DataSource", nullptr);

  // Opens the table, because the index list is read from the open table.
  table->SetStrProp("Active", "True");
  ASSERT_EQ(Prop(*table, "Active"), "True");
  EXPECT_EQ(Values(*PropEditor("IndexName", {table.get()})),
            (std::vector<std::string>{"byname.ind", "byage.ind"}));
  // Closes the table again before the component and the scratch directory are torn down.
  table->SetStrProp("Active", "False");
}

TEST_F(PackageEditors, DatabaseNameDialog) {
  // Each database's DatabaseName equals its component name. These two names are what the dialog's
  // list must show, in creation order.
  std::unique_ptr<DesignObject> sales = New("TVdbDatabase", "Sales");
  sales->SetStrProp("DatabaseName", "Sales");
  std::unique_ptr<DesignObject> archive = New("TVdbDatabase", "Archive");
  archive->SetStrProp("DatabaseName", "Archive");
  std::unique_ptr<DesignObject> first = New("TVdbTable", "Table1");
  std::unique_ptr<DesignObject> second = New("TVdbQuery", "Query1");
  // "sales" matches "Sales" when case is ignored, so index 0 is selected. "Other" does not appear
  // in the list, so the current name comes from the first selected component only.
  first->SetStrProp("DatabaseName", "sales");
  second->SetStrProp("DatabaseName", "Other");
  std::unique_ptr<PropertyEditor> editor = PropEditor("DatabaseName", {first.get(), second.get()});

  // The dialog lists the database components but not the default database,
  // selects the current name found ignoring case, and returns a typed name
  // as typed.
  dialogs_.forms.push_back([](QWidget& form) {
    EXPECT_EQ(form.windowTitle().toStdString(), "Database Name");
    auto* label = form.findChild<QLabel*>(QStringLiteral("DialogLabel"));
    EXPECT_EQ(label->text().toStdString(),
              "Choose a database name  from the list or browse for a database directory.");
    EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("BrowseBtn"))->text().toStdString(),
              "Browse...");
    auto* combo = form.findChild<QComboBox*>(QStringLiteral("DbComboBox"));
    EXPECT_TRUE(combo->isEditable());
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Sales", "Archive"}));
    EXPECT_EQ(combo->currentIndex(), 0);
    form.show();
    SaveScreenshot(form, "DatabaseNameDlg");
    // The edit text typed here, not the selected item, is what both components receive when the
    // form returns 1.
    combo->setEditText(QStringLiteral("Typed Name"));
    return 1;
  });
  // Edit opens the form through RunModal, which takes the front entry of forms.
  editor->Edit();
  EXPECT_EQ(Prop(*first, "DatabaseName"), "Typed Name");
  EXPECT_EQ(Prop(*second, "DatabaseName"), "Typed Name");
  // One accepted edit gives exactly one modified notice.
  EXPECT_EQ(designer_.ModifiedCount(), 1);

  // Cancel changes nothing but still tells the designer.
  dialogs_.forms.push_back([](QWidget& form) {
    form.findChild<QComboBox*>(QStringLiteral("DbComboBox"))->setEditText(QStringLiteral("X"));
    // Returning 2 takes the path where nothing is written, as the checks below show.
    return 2;
  });
  editor->Edit();
  EXPECT_EQ(Prop(*first, "DatabaseName"), "Typed Name");
  EXPECT_EQ(designer_.ModifiedCount(), 2);

  // Browse makes a directory the name.
  const std::string directory = dir_.Path();
  // Queued for the directory chooser that the Browse button opens while the form is running.
  dialogs_.paths.push_back(directory);
  // The lambda captures by reference. That is safe because it runs inside Edit below, while
  // directory is still in scope.
  dialogs_.forms.push_back([&directory](QWidget& form) {
    auto* combo = form.findChild<QComboBox*>(QStringLiteral("DbComboBox"));
    // A name that is in no list is added to it.
    EXPECT_EQ(combo->findText(QStringLiteral("Typed Name")), 2);
    // The click runs the chooser immediately. The chooser takes the queued path, and the combo's
    // text is already the directory when the next line checks it.
    form.findChild<QPushButton*>(QStringLiteral("BrowseBtn"))->click();
    EXPECT_EQ(combo->currentText().toStdString(), directory);
    return 1;
  });
  editor->Edit();
  // Texts returns the captions in order. Only one directory chooser was opened in this test.
  EXPECT_EQ(dialogs_.Texts("directory"),
            (std::vector<std::string>{"Browse for a database directory."}));
  EXPECT_EQ(Prop(*first, "DatabaseName"), directory);
  EXPECT_EQ(Prop(*second, "DatabaseName"), directory);
}

TEST_F(PackageEditors, DirectoryEditorsChangeOnlyTheFirstDatabase) {
  std::unique_ptr<DesignObject> first = New("TVdbDatabase", "First");
  std::unique_ptr<DesignObject> second = New("TVdbDatabase", "Second");
  for (const char* prop : {"Directory", "PrivateDir"}) {
    SCOPED_TRACE(prop);
    // The log is cleared for each property, so the size check counts only this pass. The baseline
    // is taken because modified notices add up across both passes.
    dialogs_.log.clear();
    const int modified = designer_.ModifiedCount();
    std::unique_ptr<PropertyEditor> editor = PropEditor(prop, {first.get(), second.get()});
    dialogs_.paths.push_back(dir_.Path());
    editor->Edit();
    ASSERT_EQ(dialogs_.log.size(), 1u);
    EXPECT_EQ(dialogs_.log[0].what, "directory");
    EXPECT_EQ(dialogs_.log[0].text, "Directory");
    // The chooser opens with no initial directory and no proposed path, even though first may
    // already hold a value in this pass.
    EXPECT_EQ(dialogs_.log[0].options.initialDir, "");
    EXPECT_EQ(dialogs_.log[0].proposed, "");
    EXPECT_EQ(Prop(*first, prop), dir_.Path());
    // Only the first selected database receives the chosen directory. Second stays empty.
    EXPECT_EQ(Prop(*second, prop), "");
    // Cancelled: unchanged, and the designer is told all the same.
    dialogs_.paths.push_back(std::nullopt);
    editor->Edit();
    EXPECT_EQ(Prop(*first, prop), dir_.Path());
    // Two notices per pass: one for the chosen directory and one for the cancelled chooser.
    EXPECT_EQ(designer_.ModifiedCount(), modified + 2);
  }
}

TEST_F(PackageEditors, BatchMoveFileNameGoesToEverySelectedBatchMove) {
  std::unique_ptr<DesignObject> first = New("TVdbBatchMove", "Move1");
  std::unique_ptr<DesignObject> second = New("TVdbBatchMove", "Move2");
  first->SetStrProp("FileName", "old.txt");
  std::unique_ptr<PropertyEditor> editor = PropEditor("FileName", {first.get(), second.get()});
  // Both answers are queued up front and taken in order. The first Edit consumes the nullopt, the
  // second consumes the file.
  dialogs_.paths = {std::nullopt, dir_.File("export.csv")};
  editor->Edit();  // cancelled
  EXPECT_EQ(Prop(*first, "FileName"), "old.txt");
  editor->Edit();
  // The cancelled chooser is logged too, so the accepted one is the second entry.
  ASSERT_EQ(dialogs_.log.size(), 2u);
  EXPECT_EQ(dialogs_.log[1].what, "open");
  EXPECT_EQ(dialogs_.log[1].options.filter,
            "Text files (*.txt)|*.txt|Comma separated text files (*.csv)|*.csv|XML files "
            "(*.xml)|*.xml|VireoDB tables (*.dat)|*.dat|dBase tables (*.dbf)|*.dbf");
  EXPECT_EQ(Prop(*first, "FileName"), dir_.File("export.csv"));
  EXPECT_EQ(Prop(*second, "FileName"), dir_.File("export.csv"));
  // The cancelled edit also counts, which gives 2.
  EXPECT_EQ(designer_.ModifiedCount(), 2);
}

TEST_F(PackageEditors, SqlBuilderListsTablesAndColumnsAndWritesTheTextBack) {
  MakePeopleTable();
  // A one-byte file: the builder still lists it as a table, but reading its columns gives none.
  Touch("broken.dat");
  std::unique_ptr<DesignObject> query = New("TVdbQuery", "Query1");
  query->SetStrProp("DatabaseName", dir_.Path());
  query->SetStrProp("SQL", "SELECT Name\nFROM people\n");
  std::unique_ptr<PropertyEditor> editor = PropEditor("SQL", {query.get()});

  dialogs_.forms.push_back([](QWidget& form) {
    form.show();
    auto* tables = form.findChild<QListWidget*>(QStringLiteral("TableList"));
    std::vector<std::string> names;
    for (int i = 0; i < tables->count(); ++i) names.push_back(tables->item(i)->text().toStdString());
    // Table names are shown without .dat. broken comes before people.
    EXPECT_EQ(names, (std::vector<std::string>{"broken", "people"}));
    auto* fields = form.findChild<QListWidget*>(QStringLiteral("FieldList"));
    // A file that is no table has no columns.
    tables->setCurrentRow(0);
    EXPECT_EQ(fields->count(), 0);
    tables->setCurrentRow(1);
    std::vector<std::string> columns;
    for (int i = 0; i < fields->count(); ++i) columns.push_back(fields->item(i)->text().toStdString());
    // The builder offers "*" before the columns.
    EXPECT_EQ(columns, (std::vector<std::string>{"*", "Name", "Colour", "Age", "Size"}));
    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("SQLMemo"));
    EXPECT_EQ(memo->toPlainText().toStdString(), "SELECT Name\nFROM people\n");
    // Written without a final newline. The check after Edit shows the stored text "SELECT Age FROM
    // people\n", so a newline is added at the end.
    memo->setPlainText(QStringLiteral("SELECT Age FROM people"));
    return 1;
  });
  editor->Edit();
  EXPECT_EQ(Prop(*query, "SQL"), "SELECT Age FROM people\n");
  EXPECT_EQ(designer_.ModifiedCount(), 1);

  // Cancelled: the text is written back unchanged.
  dialogs_.forms.push_back([](QWidget& form) {
    form.findChild<QPlainTextEdit*>(QStringLiteral("SQLMemo"))->setPlainText(QStringLiteral("X"));
    return 2;
  });
  editor->Edit();
  EXPECT_EQ(Prop(*query, "SQL"), "SELECT Age FROM people\n");
  // The cancelled builder still gives a second modified notice.
  EXPECT_EQ(designer_.ModifiedCount(), 2);
}

// Every editor's own verbs follow the base's, and every verb, own or the
// base's, tells the designer that the form was modified.
TEST_F(PackageEditors, VerbsFollowTheBaseVerbs) {
  // Each case lists every verb in index order, so the verb numbers used in later tests are
  // positions in these lists.
  struct Case {
    const char* className;
    std::vector<std::string> verbs;
  };
  const Case cases[] = {
      {"TVdbTable",
       {"Fields Editor...", "Create Table...", "Browse...", "Alter Table...",
        "Manage Indexes...", "About VireoDB"}},
      {"TVdbQuery", {"Fields Editor...", "Import BDE Query...", "About VireoDB..."}},
      {"TVdbDatabase", {"Database Directory...", "Private Directory...", "About VireoDB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    std::unique_ptr<DesignObject> component = New(c.className, "Component1");
    std::unique_ptr<ComponentEditor> editor = CompEditor(*component);
    ASSERT_NE(editor, nullptr);
    std::vector<std::string> verbs;
    // Builds the full verb list from index 0 to GetVerbCount() - 1.
    for (int i = 0; i < editor->GetVerbCount(); ++i) verbs.push_back(editor->GetVerb(i));
    EXPECT_EQ(verbs, c.verbs);
  }
  std::unique_ptr<DesignObject> table = New("TVdbTable", "Table1");
  // Verb 0 of the table records its host action with the component's name, which is why the table
  // is named Table1.
  CompEditor(*table)->ExecuteVerb(0);
  EXPECT_EQ(designer_.hostLog, (std::vector<std::string>{"Fields Editor: Table1"}));
  EXPECT_EQ(designer_.ModifiedCount(), 1);
}

// The About box of every editor: its caption, title and the components'
// version.
TEST_F(PackageEditors, AboutVerbs) {
  struct Case {
    const char* className;
    int verb;
  };
  // The indexes 5, 2 and 2 are the positions of the About verb in each class's list above.
  const Case cases[] = {{"TVdbTable", 5}, {"TVdbQuery", 2}, {"TVdbDatabase", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    std::unique_ptr<DesignObject> component = New(c.className);
    std::string version;
    // version is captured by reference and filled while ExecuteVerb runs the form.
    dialogs_.forms.push_back([&version](QWidget& form) {
      EXPECT_EQ(form.windowTitle().toStdString(), "About VireoDB");
      EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("TitleLabel"))->text().toStdString(),
                "VireoDB Components");
      version = form.findChild<QLabel*>(QStringLiteral("VersionLabel"))->text().toStdString();
      return 1;
    });
    CompEditor(*component)->ExecuteVerb(c.verb);
    // The form is logged under its object name, and back() is the form that this iteration opened.
    EXPECT_EQ(dialogs_.Texts("form").back(), "AboutFrm");
    // Component version, then the engine's.
    EXPECT_EQ(version.rfind("3.5.55/", 0), 0u) << version;
  }
  // designer_ lives through all three cases, so it collects one notice per About box.
  EXPECT_EQ(designer_.ModifiedCount(), 3);
}

TEST_F(PackageEditors, QueryImportOnlySaysThereIsNoOtherTool) {
  std::unique_ptr<DesignObject> query = New("TVdbQuery");
  query->SetStrProp("SQL", "SELECT * FROM people\n");
  // Verb 1 of the query is the import verb. It only shows a message and leaves the statement as it
  // was.
  CompEditor(*query)->ExecuteVerb(1);
  ASSERT_EQ(dialogs_.log.size(), 1u);
  EXPECT_EQ(dialogs_.log[0].what, "message");
  EXPECT_EQ(dialogs_.log[0].text, "There is no BDE installed");
  EXPECT_EQ(Prop(*query, "SQL"), "SELECT * FROM people\n");
  EXPECT_EQ(designer_.ModifiedCount(), 1);
}

TEST_F(PackageEditors, DatabaseDirectoryVerbs) {
  std::unique_ptr<DesignObject> database = New("TVdbDatabase");
  std::unique_ptr<ComponentEditor> editor = CompEditor(*database);
  // Three answers for three verbs, taken in order. The nullopt is the cancelled second run of
  // Private Directory...
  dialogs_.paths = {dir_.Path(), dir_.File("private"), std::nullopt};
  editor->ExecuteVerb(0);
  editor->ExecuteVerb(1);
  editor->ExecuteVerb(1);  // cancelled
  // Each chooser is captioned with the text of the verb that opened it.
  EXPECT_EQ(dialogs_.Texts("directory"),
            (std::vector<std::string>{"Database Directory...", "Private Directory...",
                                      "Private Directory..."}));
  EXPECT_EQ(Prop(*database, "Directory"), dir_.Path());
  EXPECT_EQ(Prop(*database, "PrivateDir"), dir_.File("private"));
  // Three notices: one for each verb run, the cancelled one included.
  EXPECT_EQ(designer_.ModifiedCount(), 3);
}

TEST_F(PackageEditors, BrowseOpensTheChosenTable) {
  MakePeopleTable();
  Workbench({"newtable", "other", "S10Code"});
  std::unique_ptr<DesignObject> table = New("TVdbTable", "Table1");
  table->SetStrProp("DatabaseName", dir_.Path());
  // The component starts with other open, so Browse has to replace a table that is already open.
  table->SetStrProp("TableName", "other");
  table->SetStrProp("Active", "True");
  dialogs_.paths.push_back(dir_.File("people.dat"));
  // Verb 2 is Browse...
  CompEditor(*table)->ExecuteVerb(2);
  ASSERT_EQ(dialogs_.log.size(), 1u);
  EXPECT_EQ(dialogs_.log[0].what, "open");
  EXPECT_EQ(dialogs_.log[0].options.filter, "VireoDB Table (*.dat)|*.dat");
  EXPECT_TRUE(dialogs_.log[0].options.mustExist);
  // The open table was closed first (a table name cannot change while
  // open), then the chosen one opened.
  EXPECT_EQ(Prop(*table, "DatabaseName"), dir_.Path());
  // Only the file name is stored, while DatabaseName keeps the directory. Create Table... below
  // stores the full path instead.
  EXPECT_EQ(Prop(*table, "TableName"), "people.dat");
  EXPECT_EQ(Prop(*table, "Active"), "True");
  // Cancelled: nothing changes.
  dialogs_.paths.push_back(std::nullopt);
  // A new editor is made here. The notice count still reaches 2 because notices are counted by the
  // designer, not by the editor.
  CompEditor(*table)->ExecuteVerb(2);
  EXPECT_EQ(Prop(*table, "TableName"), "people.dat");
  EXPECT_EQ(designer_.ModifiedCount(), 2);
  // Leaves the table closed before teardown.
  table->SetStrProp("Active", "False");
}

TEST_F(PackageEditors, VerbsThatNeedATableSayWhenThereIsNone) {
  std::unique_ptr<DesignObject> table = New("TVdbTable");
  std::unique_ptr<ComponentEditor> editor = CompEditor(*table);
  // The table has no name and is closed, and it gives the same text as the closed but named table
  // below.
  editor->ExecuteVerb(3);  // Alter Table... without a table name
  table->SetStrProp("TableName", "people");
  editor->ExecuteVerb(4);  // Manage Indexes... on a closed table
  EXPECT_EQ(dialogs_.Texts("message"),
            (std::vector<std::string>{"Cannot perform this on a closed table",
                                      "Cannot perform this on a closed table"}));
  // Neither verb opened a form. Each one still gave a notice, as the count shows.
  EXPECT_TRUE(dialogs_.Texts("form").empty());
  EXPECT_EQ(designer_.ModifiedCount(), 2);
}

TEST_F(PackageEditors, ManageIndexesShowsTheOpenTablesIndexes) {
  MakePeopleTable();
  std::unique_ptr<DesignObject> table = New("TVdbTable");
  table->SetStrProp("DatabaseName", dir_.Path());
  table->SetStrProp("TableName", "people");
  table->SetStrProp("Active", "True");
  std::vector<std::string> listed;
  dialogs_.forms.push_back([&listed](QWidget& form) {
    form.show();
    auto* list = form.findChild<QTreeWidget*>(QStringLiteral("IndexListView"));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      listed.push_back(list->topLevelItem(i)->text(0).toStdString());
    SaveScreenshot(form, "PackageIndexManager");
    return 1;
  });
  CompEditor(*table)->ExecuteVerb(4);
  EXPECT_EQ(dialogs_.Texts("form"), (std::vector<std::string>{"IndexManagerFrm"}));
  // Each index is looked for with find, so the list may also hold other rows.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "byname.ind"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "byage.ind"), listed.end());
  EXPECT_EQ(designer_.ModifiedCount(), 1);
  table->SetStrProp("Active", "False");
}

// Create Table...: the save dialog's settings; an existing file is
// overwritten only on Yes, No asks for another name; a cancelled save
// dialog changes nothing.
TEST_F(PackageEditors, CreateTableAsksBeforeOverwriting) {
  Touch("taken.dat");
  std::unique_ptr<DesignObject> database = New("TVdbDatabase");
  // The table names "SHOP" and the database "Shop", so they match when case is ignored. This is
  // where the dialog's initial directory comes from.
  database->SetStrProp("DatabaseName", "Shop");
  database->SetStrProp("Directory", dir_.Path());
  std::unique_ptr<DesignObject> table = New("TVdbTable");
  table->SetStrProp("DatabaseName", "SHOP");
  table->SetStrProp("TableName", "start");
  // The existing file is chosen, the overwrite question is answered No, and the second save dialog
  // is cancelled.
  dialogs_.paths = {dir_.File("taken.dat"), std::nullopt};
  dialogs_.answers = {false};
  CompEditor(*table)->ExecuteVerb(1);
  EXPECT_EQ(dialogs_.Texts("yesno"), (std::vector<std::string>{"Table already exists, overwrite?"}));
  ASSERT_EQ(dialogs_.Texts("save").size(), 2u);
  // The log runs: first save dialog, the yes/no question, then the second save dialog.
  const ScriptedHostDialogs::Asked& first = dialogs_.log[0];
  EXPECT_EQ(first.options.filter, "VireoDB Table (*.dat)|*.dat");
  EXPECT_EQ(first.options.defaultExt, "dat");
  EXPECT_EQ(first.options.initialDir, dir_.Path());
  EXPECT_TRUE(first.options.mustExist);
  // The first dialog proposes the current TableName.
  EXPECT_EQ(first.proposed, "start");
  // Asked again with the name last chosen.
  EXPECT_EQ(dialogs_.log[2].proposed, dir_.File("taken.dat"));
  // Nothing was overwritten or chosen, so the table keeps its name and one notice is given.
  EXPECT_EQ(Prop(*table, "TableName"), "start");
  EXPECT_EQ(designer_.ModifiedCount(), 1);
}

// Drives the table designer as a user does: adds `columns` string columns
// with their default names and a size of 10, answers the question for a
// record-id column with No (new tables only) and accepts the list of
// changes.
void DesignColumns(ScriptedHostDialogs& dialogs, int columns, bool newTable) {
  // columns is captured by value because the form runs later, inside ExecuteVerb, after this
  // function has returned.
  dialogs.forms.push_back([columns](QWidget& form) {
    form.show();
    QApplication::setActiveWindow(&form);
    form.activateWindow();
    // Waits until the form is reported active, so the keyboard focus and key clicks below reach
    // its editors.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    for (int i = 0; i < columns; ++i) {
      // Each added column gets a default name, Column1, Column2 and so on, as the later column
      // lists show.
      form.findChild<QAction*>(QStringLiteral("AddAction"))->trigger();
      auto* size = form.findChild<QLineEdit*>(QStringLiteral("SizeEdit"));
      size->setFocus(Qt::MouseFocusReason);
      // Selecting all first makes the typed "10" replace the field's text instead of adding to it.
      size->selectAll();
      QTest::keyClicks(size, QStringLiteral("10"));
    }
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("OkBtn")), Qt::LeftButton);
    // The dialog's result after the OK click is returned as RunModal's result.
    return qobject_cast<QDialog*>(&form)->result();
  });
  // Queued behind whatever answers are already waiting. In the next test the overwrite Yes is
  // queued first, so it is asked first, and this No is asked after it.
  if (newTable) dialogs.answers.push_back(false);
  // The second form is the list of changes. Clicking OK accepts it.
  dialogs.forms.push_back([](QWidget& form) {
    form.findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
    return qobject_cast<QDialog*>(&form)->result();
  });
}

TEST_F(PackageEditors, CreateTableOverwritesThroughTheDesigner) {
  // The existing table has three columns. After the overwrite only the designer's two remain.
  Workbench({"newtable", "taken", "S10Code,I0Count,D0Since"});
  std::unique_ptr<DesignObject> table = New("TVdbTable", "Table1");
  table->SetStrProp("DatabaseName", dir_.Path());
  dialogs_.paths.push_back(dir_.File("taken.dat"));
  dialogs_.answers.push_back(true);  // overwrite
  DesignColumns(dialogs_, 2, true);
  CompEditor(*table)->ExecuteVerb(1);
  EXPECT_EQ(dialogs_.Texts("form"),
            (std::vector<std::string>{"VdbTableDesigner", "TableStructureDifferenceDlg"}));
  EXPECT_EQ(dialogs_.Texts("yesno").front(), "Table already exists, overwrite?");
  // The new table is the component's, open.
  EXPECT_EQ(Prop(*table, "TableName"), dir_.File("taken.dat"));
  EXPECT_EQ(Prop(*table, "Active"), "True");
  EXPECT_EQ(designer_.ModifiedCount(), 1);
  // Closes the table, yet Alter Table... still works on it below. At the earlier Alter Table...
  // call the table also had no name, and that call only gave a message.
  table->SetStrProp("Active", "False");
  // Another component reads the columns the designer made.
  std::unique_ptr<DesignObject> query = New("TVdbQuery");
  query->SetStrProp("DatabaseName", dir_.Path());
  std::vector<std::string> columns;
  dialogs_.forms.push_back([&columns](QWidget& form) {
    form.show();
    auto* tables = form.findChild<QListWidget*>(QStringLiteral("TableList"));
    // Row 0 is taken, the only table file in the scratch directory.
    tables->setCurrentRow(0);
    auto* fields = form.findChild<QListWidget*>(QStringLiteral("FieldList"));
    for (int i = 0; i < fields->count(); ++i) columns.push_back(fields->item(i)->text().toStdString());
    return 2;
  });
  PropEditor("SQL", {query.get()})->Edit();
  EXPECT_EQ(columns, (std::vector<std::string>{"*", "Column1", "Column2"}));

  // Alter Table... adds a column to the existing table.
  DesignColumns(dialogs_, 1, false);
  CompEditor(*table)->ExecuteVerb(3);
  columns.clear();
  dialogs_.forms.push_back([&columns](QWidget& form) {
    form.show();
    form.findChild<QListWidget*>(QStringLiteral("TableList"))->setCurrentRow(0);
    auto* fields = form.findChild<QListWidget*>(QStringLiteral("FieldList"));
    for (int i = 0; i < fields->count(); ++i) columns.push_back(fields->item(i)->text().toStdString());
    return 2;
  });
  PropEditor("SQL", {query.get()})->Edit();
  // Four entries: "*", the two earlier columns and the one just added.
  EXPECT_EQ(columns.size(), 4u);
}

}  // namespace
}  // namespace vdb::design::test
