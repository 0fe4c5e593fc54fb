// The SQL query dialog: its controls, the directory chooser, and the SQL
// builder it opens over the tables of the entered directory (table names
// from the "*.dat" files, field names from the table, none for a table that
// cannot be opened).
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>

#include "design/SqlEditForm.h"
#include "design/windows/WidgetText.h"
#include "tests/components/VdbTables.h"
#include "tests/design/WindowTestUtil.h"
#include "viewer/EditSQLFrm.h"

namespace vdb::test {
namespace {

using Names = std::vector<std::string>;

class SqlQueryDialogTest : public VdbTablesTest {
 protected:
  ScriptedDialogs dialogs;
  TEditSQLFrm form{nullptr, dialogs};
};

TEST_F(SqlQueryDialogTest, ControlsAsDesigned) {
  EXPECT_EQ(form.windowTitle(), "SQL Query");
  EXPECT_EQ(form.DBDir()->maxLength(), 32767);
  EXPECT_EQ(form.SQLData()->toPlainText(), "SELECT * FROM");
  EXPECT_FALSE(form.SQLData()->tabChangesFocus());
  const struct {
    const char* name;
    const char* caption;
  } buttons[] = {{"SelectDBBtn", "..."}, {"BuildQueryBtn", "Build Query"}, {"OKBtn", "&Ok"},
                 {"CancelBtn", "&Cancel"}};
  for (const auto& b : buttons)
    EXPECT_EQ(Find<QPushButton>(form, b.name)->text(), b.caption) << b.name;
  EXPECT_TRUE(Find<QPushButton>(form, "OKBtn")->isDefault());
  form.SetDirectory(dir.Path());
  ShowActive(form);
  EXPECT_EQ(QApplication::focusWidget(), form.DBDir());
  SaveScreenshot(form, "viewer_sql_dialog");
}

TEST_F(SqlQueryDialogTest, DirectoryChosenOrTakenAsTyped) {
  dialogs.paths.push_back(std::nullopt);
  form.SetDirectory("/kept");
  form.SelectDBBtnClick();
  EXPECT_EQ(form.Directory(), "/kept");
  dialogs.paths.push_back("/chosen/dir");
  Click(Find<QPushButton>(form, "SelectDBBtn"));
  EXPECT_EQ(form.Directory(), "/chosen/dir");
  EXPECT_EQ(dialogs.Texts("directory"),
            (Names{"Select Database Directory", "Select Database Directory"}));

  const struct {
    const char* typed;
    std::string used;
  } cases[] = {{"/a/b", "/a/b/"},
               {"  /a/b/  ", "/a/b/"},
               {"", std::filesystem::current_path().string() + "/"}};
  for (const auto& c : cases) {
    form.SetDirectory(c.typed);
    EXPECT_EQ(form.DatabaseDirectory(), c.used) << c.typed;
  }
}

TEST_F(SqlQueryDialogTest, BuilderListsTheDirectorysTablesAndTheirFields) {
  People(2);
  CreateTable("Town.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20)});
  WriteAll(dir.File("notes.txt"), {'x'});
  WriteAll(dir.File("Broken.dat"), {'n', 'o'});
  form.SetDirectory(dir.Path());

  Names tables;
  form.GetTableNames(tables);
  EXPECT_EQ(tables, (Names{"Broken", "People", "Town"}));
  Names fields{"stale"};
  form.GetFieldNames("People", fields);
  EXPECT_EQ(fields, (Names{"Id", "Name", "Num", "Note"}));
  // A table that cannot be opened gives no fields and no message.
  form.GetFieldNames("Broken", fields);
  EXPECT_TRUE(fields.empty());
  form.GetFieldNames("Missing", fields);
  EXPECT_TRUE(fields.empty());
  EXPECT_TRUE(dialogs.log.empty());

  // "Build Query" edits the memo's text in the builder over those lists.
  form.SetSql("SELECT *\nFROM People");
  dialogs.forms.push_back([](Form& builder) {
    auto& editor = dynamic_cast<TSQLEditForm&>(builder);
    EXPECT_EQ(editor.Sql(), "SELECT *\nFROM People");
    ShowActive(editor);
    auto* list = Find<QListWidget>(editor, "TableList");
    EXPECT_EQ(list->count(), 3);
    list->setCurrentRow(1);
    editor.PopulateFieldList();
    EXPECT_EQ(Find<QListWidget>(editor, "FieldList")->count(), 5);  // "*" and four fields
    editor.SetSql("SELECT Name FROM People");
    return ModalResult::Ok;
  });
  Click(Find<QPushButton>(form, "BuildQueryBtn"));
  EXPECT_EQ(form.Sql(), "SELECT Name FROM People");
  // A cancelled builder leaves the text.
  dialogs.forms.push_back([](Form&) { return ModalResult::Cancel; });
  form.BuildQueryBtnClick();
  EXPECT_EQ(form.Sql(), "SELECT Name FROM People");
}

}  // namespace
}  // namespace vdb::test
