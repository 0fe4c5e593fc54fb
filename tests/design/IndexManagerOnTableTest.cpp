// The index manager on a real table on disk, through the table component:
// creating an index file, editing it (deleted under the total lock and
// created anew, so the new order holds), leaving an unchanged one alone,
// deleting it, the engine's refusal of a deletion shown with its text, and
// the automatic indexes refused with theirs.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "components/Field.h"
#include "components/VdbTable.h"
#include "design/IndexManager.h"
#include "design/VdbIndexTable.h"
#include "design/windows/WidgetText.h"
#include "tests/components/VdbTables.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb {
namespace {

using test::Click;
using test::FileExists;
using test::Find;
using test::TypeInto;

class IndexManagerOnTable : public test::VdbTablesTest {
 protected:
  void SetUp() override {
    DefaultDatabase()->Open();
    const std::string path = CreateTable("People.dat", test::PeopleSpecs());
    AddRows(path, {"Name", "Num"}, {{"Cid", "3"}, {"Ann", "2"}, {"Bob", "1"}});
    table_.SetDatabaseName(dir.Path());
    table_.SetTableName("People");
    table_.Open();
    manager_.SetTable(&indexTable_);
    test::ShowActive(manager_);
  }
  void TearDown() override {
    table_.Close();
    test::VdbTablesTest::TearDown();
  }

  void Trigger(const char* action) { Find<QAction>(manager_, action)->trigger(); }
  void Focus(const std::string& name) {
    const auto rows = list_->findItems(ToQt(name), Qt::MatchExactly, 0);
    ASSERT_EQ(rows.size(), 1) << name;
    list_->setCurrentItem(rows[0]);
  }
  std::string Row(const std::string& name) {
    const auto rows = list_->findItems(ToQt(name), Qt::MatchExactly, 0);
    if (rows.size() != 1) return "(none)";
    return FromQt(rows[0]->text(1) + "|" + rows[0]->text(2));
  }
  // The Name of every record in the order of index `index`.
  std::string Order(const std::string& index) {
    table_.SetIndexName(index);
    std::string out;
    for (table_.First(); !table_.Eof(); table_.Next())
      out += table_.FieldByName("Name")->AsString() + ",";
    table_.SetIndexName("");
    return out;
  }
  // Drives the definition dialog the manager opens, then clicks OK.
  static std::function<ModalResult(Form&)> Define(std::function<void(Form&)> edit) {
    return [edit](Form& f) {
      test::ShowActive(f);
      edit(f);
      Click(Find<QPushButton>(f, "OKBtn"));
      return f.Result();
    };
  }
  static void Insert(Form& f, const char* column) {
    auto* columns = Find<QListWidget>(f, "ColumnsListBox");
    columns->setCurrentItem(columns->findItems(column, Qt::MatchExactly).value(0));
    Click(Find<QPushButton>(f, "InsertBtn"));
  }
  static long ModifiedNs(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec;
  }

  TVdbTable table_;
  TVdbIndexTable indexTable_{table_};
  ScriptedDialogs dialogs_;
  TIndexManagerFrm manager_{nullptr, dialogs_};
  QTreeWidget* list_ = Find<QTreeWidget>(manager_, "IndexListView");
};

TEST_F(IndexManagerOnTable, CreatesEditsAndDeletesAnIndexFile) {
  // New: a descending index on Name, written as ByName.ind.
  dialogs_.forms.push_back(Define([](Form& f) {
    TypeInto(Find<QLineEdit>(f, "IndexNameEdit"), "ByName");
    Insert(f, "Name");
    Click(Find<QRadioButton>(f, "DescendingRBtn"));
  }));
  Trigger("NewAction");
  EXPECT_TRUE(dialogs_.Texts("message").empty());
  ASSERT_TRUE(FileExists(dir.File("ByName.ind")));
  EXPECT_EQ(Row("ByName.ind"), "-Name|");
  EXPECT_EQ(Order("ByName.ind"), "Cid,Bob,Ann,");

  // Its file now exists: the dialog refuses the same name for a new index.
  dialogs_.forms.push_back([](Form& f) {
    test::ShowActive(f);
    TypeInto(Find<QLineEdit>(f, "IndexNameEdit"), "ByName");
    Insert(f, "Name");
    EXPECT_TRUE(Find<QLabel>(f, "DoubleIndLabel")->isVisible());
    EXPECT_FALSE(Find<QPushButton>(f, "OKBtn")->isEnabled());
    return ModalResult::Cancel;
  });
  Trigger("NewAction");

  // Edit without a change: the file is left alone.
  const long before = ModifiedNs(dir.File("ByName.ind"));
  Focus("ByName.ind");
  dialogs_.forms.push_back(Define([](Form&) {}));
  Trigger("EditAction");
  EXPECT_EQ(ModifiedNs(dir.File("ByName.ind")), before);

  // Edit to ascending and unique: deleted and created anew in the new order.
  Focus("ByName.ind");
  dialogs_.forms.push_back(Define([](Form& f) {
    Find<QListWidget>(f, "DefinitionListBox")->setCurrentRow(0);
    Click(Find<QRadioButton>(f, "AscendingRBtn"));
    Click(Find<QWidget>(f, "UniqueCheckBox"));
  }));
  Trigger("EditAction");
  EXPECT_TRUE(dialogs_.Texts("message").empty());
  EXPECT_EQ(Row("ByName.ind"), "Name|unique");
  EXPECT_EQ(Order("ByName.ind"), "Ann,Bob,Cid,");
  // The total lock was released: the table can be locked again.
  table_.LockTable(TVdbLockType::tltTotalLock);
  table_.UnlockTable(TVdbLockType::tltTotalLock);

  // Repair rebuilds every index of the table.
  Trigger("RepairAllAction");
  EXPECT_TRUE(dialogs_.Texts("message").empty());
  EXPECT_EQ(Find<QLabel>(manager_, "StatusPanel")->text(), "Ready");

  // Delete asks first; the file goes.
  Focus("ByName.ind");
  dialogs_.answers = {true};
  Trigger("DeleteAction");
  EXPECT_EQ(dialogs_.Texts("okcancel"),
            std::vector<std::string>{"You are going to delete index: ByName.ind\r\nAre you sure?"});
  EXPECT_FALSE(FileExists(dir.File("ByName.ind")));
  EXPECT_EQ(Row("ByName.ind"), "(none)");
  EXPECT_TRUE(dialogs_.Texts("message").empty());
}

TEST_F(IndexManagerOnTable, EngineRefusalsAndAutomaticIndexesAreShownWithTheirTexts) {
  table_.AddIndex("ByNum", "Num", 0);
  manager_.ReadIndexDefinitions();
  // The cursor orders by ByNum: the engine refuses to delete it.
  table_.SetIndexName("ByNum");
  Focus("ByNum.ind");
  dialogs_.answers = {true};
  Trigger("DeleteAction");
  EXPECT_EQ(dialogs_.Texts("message"), std::vector<std::string>{"Cannot delete index: ByNum.ind"});
  EXPECT_TRUE(FileExists(dir.File("ByNum.ind")));
  EXPECT_EQ(Row("ByNum.ind"), "Num|");
  table_.SetIndexName("");

  // A unique index over duplicate keys: the engine's message is shown and
  // the list is read again.
  table_.Append();
  table_.FieldByName("Name")->SetAsString("Ann");
  table_.Post();
  dialogs_.Clear();
  dialogs_.forms.push_back(Define([](Form& f) {
    TypeInto(Find<QLineEdit>(f, "IndexNameEdit"), "Uniq");
    Insert(f, "Name");
    Click(Find<QWidget>(f, "UniqueCheckBox"));
  }));
  Trigger("NewAction");
  ASSERT_EQ(dialogs_.Texts("message").size(), 1u);
  EXPECT_NE(dialogs_.Texts("message")[0].find("Uniq"), std::string::npos);

  // The table's own indexes (record id) are refused with their texts.
  dialogs_.Clear();
  std::vector<std::string> automatic;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const std::string name = FromQt(list_->topLevelItem(i)->text(0));
    if (!TIndexManagerFrm::IsUserIndex(name)) automatic.push_back(name);
  }
  ASSERT_FALSE(automatic.empty());
  Focus(automatic[0]);
  Trigger("EditAction");
  Trigger("DeleteAction");
  EXPECT_EQ(dialogs_.Texts("message"),
            (std::vector<std::string>{"Automatic index cannot be modified",
                                      "To delete this automatic index you have to restructure the table"}));
  EXPECT_TRUE(dialogs_.Texts("form").empty());
  test::SaveScreenshot(manager_, "index_manager_on_table");
}

}  // namespace
}  // namespace vdb
