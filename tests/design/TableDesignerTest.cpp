// The table designer driven as a user drives it, on real tables on disk:
// adding, deleting and moving columns with their default names, editing
// them in the embedded column editor, the auto-increment question, the list
// of changes and its confirmation, a new table created and an existing one
// restructured with its data kept, and the engine's refusal leaving the
// component's definitions as they were.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <memory>

#include "components/Field.h"
#include "components/VdbTable.h"
#include "design/TableDesigner.h"
#include "design/TableStructureDifference.h"
#include "design/windows/WidgetText.h"
#include "tests/components/VdbTables.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb {
namespace {

using test::Click;
using test::Find;
using test::FileExists;

using Lines = std::vector<std::string>;

class TableDesignerTest : public test::VdbTablesTest {
 protected:
  void SetUp() override {
    DefaultDatabase()->Open();
    table_.SetDatabaseName(dir.Path());
  }
  void TearDown() override {
    designer_.reset();
    table_.Close();
    test::VdbTablesTest::TearDown();
  }

  // The designer on table `name`, shown.
  TVdbTableDesigner& Design(const std::string& name, bool newTable) {
    table_.SetTableName(name);
    designer_ = std::make_unique<TVdbTableDesigner>(nullptr, dialogs_, &table_);
    if (newTable) designer_->SetNewTable(true);
    test::ShowActive(*designer_);
    list_ = Find<QTreeWidget>(*designer_, "ColumnListView");
    return *designer_;
  }
  void Trigger(const char* action) { Find<QAction>(*designer_, action)->trigger(); }
  // The rows as "position|name|type".
  Lines Rows() {
    Lines rows;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
      QTreeWidgetItem* r = list_->topLevelItem(i);
      rows.push_back(FromQt(r->text(0) + "|" + r->text(1) + "|" + r->text(2)));
    }
    return rows;
  }
  int Current() { return list_->indexOfTopLevelItem(list_->currentItem()); }
  void Select(int row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list_->visualItemRect(item).center());
    ASSERT_EQ(Current(), row);
  }
  // Types into a control of the column editor, then clicks the selected row,
  // so the control commits.
  void Enter(const char* control, const QString& text) {
    test::TypeInto(Find<QWidget>(*designer_, control), text);
    Select(Current());
  }
  void ChooseType(const char* type) {
    auto* box = Find<QComboBox>(*designer_, "DataTypeBox");
    const int index = box->findText(QString::fromLatin1(type));
    ASSERT_GE(index, 0) << type;
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  // Adds a column and gives it a name, a type and (for strings) a size.
  void AddColumn(const char* name, const char* type, const char* size = nullptr) {
    Trigger("AddAction");
    Enter("NameEdit", QString::fromLatin1(name));
    if (std::string(type) != "dtString") ChooseType(type);
    if (size) Enter("SizeEdit", QString::fromLatin1(size));
  }
  // Answers the difference dialog: keeps its lines, saves a picture and
  // closes it with `result`.
  void AnswerDifferences(ModalResult result, Lines* lines, const char* screenshot = nullptr) {
    dialogs_.forms.push_back([=](Form& f) {
      test::ShowActive(f);
      const QString text = Find<QPlainTextEdit>(f, "ChangesMemo")->toPlainText();
      if (lines)
        for (const QString& line : text.split(QLatin1Char('\n'))) lines->push_back(FromQt(line));
      if (screenshot) test::SaveScreenshot(f, screenshot);
      Click(Find<QPushButton>(f, result == ModalResult::Ok ? "OkBtn" : "CancelBtn"));
      return f.Result();
    });
  }
  void ClickOk() { Click(Find<QPushButton>(*designer_, "OkBtn")); }
  void ClickCancel() { Click(Find<QPushButton>(*designer_, "CancelBtn")); }
  // Another component on the designed table's file, opened.
  std::unique_ptr<TVdbTable> OpenFile() {
    auto t = std::make_unique<TVdbTable>();
    t->SetDatabaseName(dir.Path());
    t->SetTableName(table_.TableName());
    t->Password = table_.Password;
    t->Key = table_.Key;
    t->Open();
    return t;
  }
  // Each record as "col=value,..." over the given columns, in record order.
  std::string Records(const Lines& columns) {
    auto file = OpenFile();
    TVdbTable& t = *file;
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) {
      for (const std::string& c : columns) out += c + "=" + t.FieldByName(c)->AsString() + ",";
      out += ";";
    }
    return out;
  }
  // The table file's columns as "name:type".
  std::string FileColumns() {
    auto file = OpenFile();
    TVdbTable& t = *file;
    std::string out;
    for (int i = 0; i < t.FieldDefsVdb().Count(); ++i) {
      TVdbFieldDef* d = t.FieldDefsVdb().Items(i);
      out += d->Name() + ":" + std::to_string(static_cast<int>(d->DataTypeVdb())) + ",";
    }
    return out;
  }

  TVdbTable table_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<TVdbTableDesigner> designer_;
  QTreeWidget* list_ = nullptr;
};

TEST_F(TableDesignerTest, AddsDeletesAndMovesColumnsWithDefaultNames) {
  TVdbTableDesigner& d = Design("Fresh", true);
  EXPECT_EQ(d.windowTitle(), "VireoDB Table Designer");
  EXPECT_EQ(Find<QLabel>(d, "StatusPanel")->text(), "Alter Structure");
  for (int i = 0; i < 3; ++i) Trigger("AddAction");
  EXPECT_EQ(Rows(), (Lines{"1|Column1|String", "2|Column2|String", "3|Column3|String"}));
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(Find<QLineEdit>(d, "NameEdit")->text(), "Column3");

  // Deleting renumbers and selects the row now in the same place; the
  // counter goes on.
  Select(1);
  Trigger("DeleteAction");
  EXPECT_EQ(Rows(), (Lines{"1|Column1|String", "2|Column3|String"}));
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(Find<QLineEdit>(d, "NameEdit")->text(), "Column3");
  Trigger("AddAction");
  EXPECT_EQ(Rows().back(), "3|Column4|String");

  // Moving: the first row cannot go up, the last not down.
  Select(0);
  Trigger("UpAction");
  Select(2);
  Trigger("DownAction");
  EXPECT_EQ(Rows(), (Lines{"1|Column1|String", "2|Column3|String", "3|Column4|String"}));
  Select(0);
  Trigger("DownAction");
  Trigger("DownAction");
  EXPECT_EQ(Rows(), (Lines{"1|Column3|String", "2|Column4|String", "3|Column1|String"}));
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(Find<QLineEdit>(d, "NameEdit")->text(), "Column1");
  Trigger("UpAction");
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(d.WorkFieldDefs().Items(1)->Name(), "Column1");

  // A rename and a type change in the editor rewrite the row.
  Enter("NameEdit", "Price");
  ChooseType("dtFloat");
  EXPECT_EQ(Rows()[1], "2|Price|Float");
  EXPECT_TRUE(Find<QWidget>(d, "FloatDefPanel")->isVisible());

  // Deleting every column starts the names at 1 again.
  while (list_->topLevelItemCount() > 0) Trigger("DeleteAction");
  EXPECT_EQ(Find<QLineEdit>(d, "NameEdit")->text(), "");
  Trigger("AddAction");
  EXPECT_EQ(Rows(), Lines{"1|Column1|String"});
}

// Add alone gives a string column the table can be created with: its size
// shows in the editor and the new table has the column.
TEST_F(TableDesignerTest, AnAddedColumnIsAValidStringColumn) {
  TVdbTableDesigner& d = Design("Added", true);
  Trigger("AddAction");
  ASSERT_EQ(d.WorkFieldDefs().Count(), 1);
  EXPECT_EQ(d.WorkFieldDefs().Items(0)->DataTypeVdb(), TVdbDataType::dtString);
  EXPECT_EQ(d.WorkFieldDefs().Items(0)->Size(), 20);
  EXPECT_EQ(Find<QLineEdit>(d, "SizeEdit")->text(), "20");
  test::SaveScreenshot(d, "table_designer_added_column");
  dialogs_.answers = {false};  // no record id
  AnswerDifferences(ModalResult::Ok, nullptr);
  ClickOk();
  EXPECT_EQ(dialogs_.Texts("error"), Lines{});
  EXPECT_EQ(d.Result(), ModalResult::Ok);
  ASSERT_TRUE(FileExists(dir.File("Added.dat")));
  EXPECT_EQ(Records({"Column1"}), "");
}

TEST_F(TableDesignerTest, TwoColumnsOfOneNameAreEditedApart) {
  Design("Fresh", true);
  AddColumn("Same", "dtString", "5");
  AddColumn("Same", "dtString", "7");
  Select(0);
  EXPECT_EQ(Find<QLineEdit>(*designer_, "SizeEdit")->text(), "5");
  Select(1);
  EXPECT_EQ(Find<QLineEdit>(*designer_, "SizeEdit")->text(), "7");
  Trigger("DeleteAction");
  ASSERT_EQ(designer_->WorkFieldDefs().Count(), 1);
  EXPECT_EQ(designer_->WorkFieldDefs().Items(0)->Size(), 5);
}

TEST_F(TableDesignerTest, CreatesANewTableAfterTheRecordIdQuestionAndTheChanges) {
  TVdbTableDesigner& d = Design("Made", true);
  AddColumn("Note", "dtMemo");
  AddColumn("Name", "dtString", "20");
  AddColumn("Num", "dtInteger");

  // No record id: Yes adds one over the first column that can be indexed
  // and keeps the dialog open.
  dialogs_.answers = {true};
  ClickOk();
  EXPECT_EQ(dialogs_.Texts("yesno"),
            Lines{"A table without an auto increment field cannot use the automatic linking "
                  "features of VireoDB and cannot be connected to another table by link or "
                  "relation field. Add auto increment column?"});
  EXPECT_EQ(d.Result(), ModalResult::None);
  EXPECT_EQ(Rows().back(), "4|RecordId|AutoInc");
  EXPECT_EQ(d.WorkFieldDefs().Items(3)->Specification(), "Name");
  EXPECT_EQ(Current(), 3);
  EXPECT_TRUE(Find<QWidget>(d, "AutoIncPanel")->isVisible());
  EXPECT_FALSE(FileExists(dir.File("Made.dat")));
  test::SaveScreenshot(d, "table_designer");

  // Now the changes, all new, then the file.
  Lines lines;
  AnswerDifferences(ModalResult::Ok, &lines, "table_structure_difference");
  ClickOk();
  EXPECT_EQ(lines, (Lines{"\tNote\tnew.", "\tName\tnew.", "\tNum\tnew.", "\tRecordId\tnew.",
                          }));
  EXPECT_EQ(d.Result(), ModalResult::Ok);
  EXPECT_EQ(dialogs_.Texts("message"), Lines{});
  ASSERT_TRUE(FileExists(dir.File("Made.dat")));
  EXPECT_EQ(FileColumns(), "Note:8,Name:1,Num:2,RecordId:10,");
  EXPECT_FALSE(table_.Active());
}

TEST_F(TableDesignerTest, RecordIdNameAvoidsTakenNamesAndNoKeepsTheTableWithoutOne) {
  TVdbTableDesigner& d = Design("Made", true);
  AddColumn("RECORDID", "dtString", "4");
  dialogs_.answers = {true};
  ClickOk();
  EXPECT_EQ(d.WorkFieldDefs().Items(1)->Name(), "RecordId1");
  EXPECT_EQ(d.WorkFieldDefs().Items(1)->Specification(), "RECORDID");
  Trigger("DeleteAction");
  // A file of level 2.
  Find<QTabWidget>(d, "PageControl")->setCurrentIndex(1);
  auto* level = Find<QComboBox>(d, "TableLevelComboBox");
  test::ClickInto(level);
  level->setCurrentIndex(1);
  test::Leave(Find<QWidget>(d, "PasswordEdit"));
  EXPECT_EQ(d.TableProperties().TableLevel(), 2);
  // No: the table is made as it is.
  dialogs_.answers = {false};
  Lines lines;
  AnswerDifferences(ModalResult::Ok, &lines);
  ClickOk();
  EXPECT_EQ(lines, (Lines{"\tRECORDID\tnew.", "  2\tFile version of table changed."}));
  EXPECT_EQ(dialogs_.Texts("message"), Lines{});
  EXPECT_EQ(d.Result(), ModalResult::Ok);
  EXPECT_EQ(table_.TableLevel(), 2);
  EXPECT_EQ(FileColumns(), "RECORDID:1,");
}

TEST_F(TableDesignerTest, OkWithoutColumnsClosesAndTouchesNothing) {
  TVdbTableDesigner& d = Design("Made", true);
  ClickOk();
  EXPECT_EQ(d.Result(), ModalResult::Ok);
  EXPECT_TRUE(dialogs_.log.empty());
  EXPECT_FALSE(FileExists(dir.File("Made.dat")));
}

TEST_F(TableDesignerTest, LinkColumnWithoutLinkedTableBlocksOk) {
  CreateTable("People.dat", test::PeopleSpecs());
  table_.SetTableName("People");
  table_.Open();
  TVdbTableDesigner& d = Design("People", false);
  AddColumn("Boss", "dtLink");
  ClickOk();
  EXPECT_EQ(dialogs_.Texts("message"), Lines{"Must define table name for linked table."});
  EXPECT_TRUE(dialogs_.Texts("form").empty());
  EXPECT_EQ(d.Result(), ModalResult::None);
  EXPECT_EQ(table_.FieldDefsVdb().Count(), 4);
}

TEST_F(TableDesignerTest, RestructuresAnExistingTableKeepingItsData) {
  People(3);
  table_.SetTableName("People");
  table_.Open();
  TVdbTableDesigner& d = Design("People", false);
  EXPECT_EQ(Rows(), (Lines{"1|Id|AutoInc", "2|Name|String", "3|Num|SmallInt", "4|Note|Memo"}));
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Find<QLineEdit>(d, "PathEdit")->text(), ToQt(dir.Path() + "/People"));

  Select(1);
  Enter("SizeEdit", "30");
  Select(2);
  Enter("NameEdit", QString::fromUtf8("Z\u00e4hler"));
  Select(3);
  Trigger("DeleteAction");
  AddColumn("Extra", "dtBoolean");

  // Cancelling the list of changes keeps the dialog open and the table as
  // it was.
  Lines lines;
  AnswerDifferences(ModalResult::Cancel, &lines);
  ClickOk();
  EXPECT_EQ(lines, (Lines{"  2\tName\textended.", "  3\tNum\trenamed.", "  4\tNote\tdeleted.",
                          "\tExtra\tnew."}));
  EXPECT_EQ(d.Result(), ModalResult::None);
  EXPECT_EQ(table_.FieldDefsVdb().Items(2)->Name(), "Num");
  EXPECT_EQ(FileColumns(), "Id:10,Name:1,Num:3,Note:8,");

  AnswerDifferences(ModalResult::Ok, nullptr);
  ClickOk();
  EXPECT_EQ(d.Result(), ModalResult::Ok);
  EXPECT_TRUE(dialogs_.Texts("message").empty());
  EXPECT_EQ(Find<QLabel>(d, "StatusPanel")->text(), "Restructuring");
  EXPECT_EQ(Find<QProgressBar>(d, "RestructureProgressBar")->value(), 100);
  EXPECT_TRUE(d.isEnabled());
  // The component stays open, on the new structure, with the data.
  EXPECT_TRUE(table_.Active());
  // The name typed with an umlaut reaches the file as the engine's byte.
  EXPECT_EQ(FileColumns(), "Id:10,Name:1,Z\xe4hler:3,Extra:6,");
  EXPECT_EQ(Records({"Id", "Name", "Z\xe4hler"}),
            "Id=1,Name=P1,Z\xe4hler=1,;Id=2,Name=P2,Z\xe4hler=2,;Id=3,Name=P3,Z\xe4hler=3,;");
}

// A changed type whose column cannot hold a record's value refuses the
// restructuring naming the column; the file keeps its columns and records.
TEST_F(TableDesignerTest, ARestructuringRefusedForAValueNamesTheColumn) {
  People(2);
  table_.SetTableName("People");
  table_.Open();
  table_.Last();
  table_.Edit();
  table_.FieldByName("Num")->SetAsInteger(300);
  table_.Post();
  TVdbTableDesigner& d = Design("People", false);
  Select(2);
  ChooseType("dtByte");
  Select(2);
  AnswerDifferences(ModalResult::Ok, nullptr);
  ClickOk();
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("Range overflow: Num"), std::string::npos)
      << dialogs_.Texts("message")[0];
  EXPECT_EQ(d.Result(), ModalResult::None);
  EXPECT_EQ(FileColumns(), "Id:10,Name:1,Num:3,Note:8,");
  EXPECT_EQ(Records({"Name", "Num"}), "Name=P1,Num=1,;Name=P2,Num=300,;");
}

TEST_F(TableDesignerTest, NoChangesReorganisesAClosedTableAndClosesItAgain) {
  People(2);
  table_.SetTableName("People");
  table_.Open();
  table_.Close();
  TVdbTableDesigner& d = Design("People", false);
  Lines lines;
  AnswerDifferences(ModalResult::Ok, &lines);
  ClickOk();
  EXPECT_EQ(lines, (Lines{"No changes to table structure",
                          "Table and indexes will only be reorganized."}));
  EXPECT_EQ(d.Result(), ModalResult::Ok);
  EXPECT_TRUE(dialogs_.Texts("message").empty());
  EXPECT_FALSE(table_.Active());
  EXPECT_EQ(Records({"Name", "Num"}), "Name=P1,Num=1,;Name=P2,Num=2,;");
}

TEST_F(TableDesignerTest, TableSettingsAreListedAndWritten) {
  People(2);
  table_.SetTableName("People");
  table_.Open();
  TVdbTableDesigner& d = Design("People", false);
  Find<QTabWidget>(d, "PageControl")->setCurrentIndex(1);
  test::TypeInto(Find<QWidget>(d, "PasswordEdit"), "secret");
  test::TypeInto(Find<QWidget>(d, "KeyEdit"), "4294967295");
  test::Leave(Find<QWidget>(d, "LangDriverEdit"));
  Lines lines;
  AnswerDifferences(ModalResult::Ok, &lines);
  ClickOk();
  EXPECT_EQ(lines, (Lines{"  1\tPassword changed.", "  2\tEncryption key changed."}));
  EXPECT_EQ(d.Result(), ModalResult::Ok);
  EXPECT_EQ(table_.Password, "secret");
  EXPECT_EQ(static_cast<uint32_t>(table_.Key), 4294967295u);
  EXPECT_EQ(Records({"Name"}), "Name=P1,;Name=P2,;");
}

TEST_F(TableDesignerTest, EngineRefusalRestoresTheComponentsDefinitions) {
  People(2);
  table_.SetTableName("People");
  table_.Open();
  TVdbTableDesigner& d = Design("People", false);
  // A record id ordered by a column that does not exist.
  Select(0);
  Enter("IndicationComboBox", "Missing");
  Select(1);
  Enter("NameEdit", "Label");
  AnswerDifferences(ModalResult::Ok, nullptr);
  ClickOk();
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_EQ(dialogs_.Texts("message")[0],
            "The property Indication of the dtAutoInc column contains an invalid value.\nPlease "
            "select the dtAutoInc column and replace the value with a valid index definition\nor "
            "choose one column of the table wich covers the most expected sorting order.");
  EXPECT_EQ(d.Result(), ModalResult::None);
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Find<QTabWidget>(d, "PageControl")->currentIndex(), 0);
  EXPECT_TRUE(d.isEnabled());
  EXPECT_TRUE(Find<QPushButton>(d, "OkBtn")->isEnabled());
  // The component keeps the definitions of its file; the user's edits stay.
  EXPECT_EQ(table_.FieldDefsVdb().Items(1)->Name(), "Name");
  EXPECT_EQ(table_.FieldDefsVdb().Items(0)->Specification(), "Name");
  EXPECT_EQ(d.WorkFieldDefs().Items(1)->Name(), "Label");
  EXPECT_EQ(Records({"Name"}), "Name=P1,;Name=P2,;");
}

TEST_F(TableDesignerTest, RefusedNewTableLeavesTheComponentWithoutDefinitions) {
  TVdbTableDesigner& d = Design("Made", true);
  AddColumn("Num", "dtInteger");
  // Level 1 files have no 32-bit integer columns.
  Find<QTabWidget>(d, "PageControl")->setCurrentIndex(1);
  auto* level = Find<QComboBox>(d, "TableLevelComboBox");
  test::ClickInto(level);
  level->setCurrentIndex(0);
  test::Leave(Find<QWidget>(d, "PasswordEdit"));
  dialogs_.answers = {false};
  AnswerDifferences(ModalResult::Ok, nullptr);
  ClickOk();
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_EQ(dialogs_.Texts("message")[0].rfind("Creating VireoDB table " + dir.File("Made.dat"), 0),
            0u);
  EXPECT_EQ(d.Result(), ModalResult::None);
  EXPECT_EQ(table_.FieldDefsVdb().Count(), 0);
  EXPECT_EQ(Rows(), Lines{"1|Num|Integer"});
  EXPECT_FALSE(FileExists(dir.File("Made.dat")));
}

// The explanation of a refused record-id indication is given only when the
// engine refused the indication. A user index of the component's index
// definitions that the new table cannot have is refused with the same code
// after the table file was made: its own message says which index failed.
TEST_F(TableDesignerTest, AnIndexTheNewTableCannotHaveIsNotBlamedOnTheRecordId) {
  table_.GetIndexDefs().Add("ByTitle", "Title", 0);
  TVdbTableDesigner& d = Design("Loans", true);
  AddColumn("BookId", "dtInteger");
  dialogs_.answers = {true};  // the record id over BookId
  ClickOk();
  ASSERT_EQ(d.WorkFieldDefs().Items(1)->Specification(), "BookId");
  AnswerDifferences(ModalResult::Ok, nullptr);
  ClickOk();
  const Lines messages = dialogs_.Texts("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "Creating index \"ByTitle\": Invalid index definition. Unknown identifier: Title.");
  EXPECT_EQ(d.Result(), ModalResult::None);
  // The record id itself was taken: the file has it, over BookId.
  ASSERT_TRUE(FileExists(dir.File("Loans.dat")));
  EXPECT_EQ(FileColumns(), "BookId:2,RecordId:10,");
}

// Escape, Cancel and the window's close button ask before they drop what
// was designed; the preset answer keeps the dialog. Without changes (or
// with a change undone) they close at once.
TEST_F(TableDesignerTest, ClosingWithoutOkAsksBeforeDroppingChanges) {
  const std::string question =
      "You are going to discard your changes to the table structure. Are You sure?";
  enum class Way { Escape, Cancel, CloseButton };
  auto closeBy = [&](Way way) {
    switch (way) {
      case Way::Escape: QTest::keyClick(designer_.get(), Qt::Key_Escape); break;
      case Way::Cancel: ClickCancel(); break;
      case Way::CloseButton: designer_->close(); break;
    }
  };
  People(2);
  for (Way way : {Way::Escape, Way::Cancel, Way::CloseButton}) {
    SCOPED_TRACE(static_cast<int>(way));
    dialogs_.Clear();
    // A new table with a column: No keeps the dialog and the column, Yes
    // closes it.
    TVdbTableDesigner& made = Design("Fresh", true);
    AddColumn("Title", "dtString", "30");
    closeBy(way);
    ASSERT_EQ(dialogs_.Texts("yesno"), Lines{question});
    EXPECT_EQ(dialogs_.log.back().preset, PresetAnswer::No);
    EXPECT_EQ(made.Result(), ModalResult::None);
    EXPECT_TRUE(made.isVisible());
    EXPECT_EQ(Rows(), Lines{"1|Title|String"});
    dialogs_.answers = {true};
    closeBy(way);
    EXPECT_EQ(dialogs_.Texts("yesno").size(), 2u);
    EXPECT_EQ(made.Result(), ModalResult::Cancel);
    EXPECT_FALSE(made.isVisible());
    EXPECT_FALSE(FileExists(dir.File("Fresh.dat")));

    // An existing table as it was, and one whose column was renamed and
    // renamed back: nothing to lose, no question.
    dialogs_.Clear();
    TVdbTableDesigner& same = Design("People", false);
    closeBy(way);
    EXPECT_EQ(same.Result(), ModalResult::Cancel);
    TVdbTableDesigner& undone = Design("People", false);
    Select(1);
    Enter("NameEdit", "Label");
    Enter("NameEdit", "Name");
    closeBy(way);
    EXPECT_EQ(undone.Result(), ModalResult::Cancel);
    EXPECT_EQ(dialogs_.Texts("yesno"), Lines{});
  }
}

TEST_F(TableDesignerTest, TableThatCannotBeOpenedIsExplained) {
  table_.SetTableName("Gone");
  table_.FieldDefsVdb().Add("Name", TVdbDataType::dtString, 20);
  TVdbTableDesigner& d = Design("Gone", false);
  AnswerDifferences(ModalResult::Ok, nullptr);
  ClickOk();
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_EQ(dialogs_.Texts("message")[0],
            "Opening VireoDB table " + dir.File("Gone.dat") +
                ": Cannot open table. File not found or access denied. The table might be open "
                "within the IDE or there may be old lock files. Old lock files can be deleted "
                "using the command \"Table/Delete lock file\".");
  EXPECT_EQ(d.Result(), ModalResult::None);
  EXPECT_EQ(table_.FieldDefsVdb().Count(), 1);
}

TEST_F(TableDesignerTest, ClosedComponentThatNeverReadItsColumnsShowsTheFilesColumns) {
  People(2);
  TVdbTableDesigner& d = Design("People", false);
  EXPECT_EQ(Rows(), (Lines{"1|Id|AutoInc", "2|Name|String", "3|Num|SmallInt", "4|Note|Memo"}));
  AddColumn("Extra", "dtBoolean");
  Lines lines;
  AnswerDifferences(ModalResult::Ok, &lines);
  ClickOk();
  EXPECT_EQ(lines, Lines{"\tExtra\tnew."});
  EXPECT_EQ(d.Result(), ModalResult::Ok);
  EXPECT_FALSE(table_.Active());
  EXPECT_EQ(FileColumns(), "Id:10,Name:1,Num:3,Note:8,Extra:6,");
  EXPECT_EQ(Records({"Name", "Num"}), "Name=P1,Num=1,;Name=P2,Num=2,;");
}

// A type picked with the mouse in the type box of a column just added
// writes the type and nothing else: the size edit the focus passes through
// while the editor rebuilds commits nothing the user did not type.
TEST_F(TableDesignerTest, PickingANewColumnsTypeWithTheMouseAsksNothing) {
  TVdbTableDesigner& d = Design("Fresh", true);
  Trigger("AddAction");
  auto* box = Find<QComboBox>(d, "DataTypeBox");
  const auto* size = Find<QLineEdit>(d, "SizeEdit");
  ASSERT_TRUE(size->isVisible());
  box->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(box->hasFocus());
  ChooseType("dtInteger");
  EXPECT_EQ(dialogs_.Texts("error"), Lines{});
  EXPECT_TRUE(dialogs_.log.empty());
  EXPECT_EQ(Rows(), Lines{"1|Column1|Integer"});
  EXPECT_EQ(d.WorkFieldDefs().Items(0)->DataTypeVdb(), TVdbDataType::dtInteger);
  // A size the user typed still commits when the focus leaves it.
  ChooseType("dtString");
  Enter("SizeEdit", "12");
  EXPECT_EQ(d.WorkFieldDefs().Items(0)->Size(), 12);
  EXPECT_EQ(dialogs_.Texts("error"), Lines{});
  EXPECT_TRUE(dialogs_.log.empty());
}

// The path shows one '/' between directory and table, whether the
// directory ends in one or not.
TEST_F(TableDesignerTest, PathJoinsDirectoryAndTableWithOneSlash) {
  // The directory of a database component, as the viewer sets it (with its
  // trailing slash) and without one.
  std::unique_ptr<TVdbDatabase> db = Database();
  table_.SetDatabaseName("Main");
  for (const std::string& directory : {dir.Path(), dir.Path() + "/"}) {
    db->SetDirectory(directory);
    TVdbTableDesigner& d = Design("People", true);
    EXPECT_EQ(FromQt(Find<QLineEdit>(d, "PathEdit")->text()), dir.Path() + "/People") << directory;
  }
  designer_.reset();
  table_.SetDatabaseName(dir.Path());
}

}  // namespace
}  // namespace vdb
