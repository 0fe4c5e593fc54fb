// The password dialog: its controls (password and key masked), what OK and
// Cancel give back, keys read as unsigned 32-bit numbers, and the requester
// that makes it the process-wide password handler, opening a protected table.
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "components/Exceptions.h"
#include "components/VdbTable.h"
#include "engine/api/VdbEng.h"
#include "design/windows/WidgetText.h"
#include "tests/components/VdbTables.h"
#include "tests/viewer/ViewerTestUtil.h"
#include "tests/design/WindowTestUtil.h"
#include "viewer/VdbPasswordDlg.h"

namespace vdb::test {
namespace {

TEST(PasswordKey, ReadAsUnsigned32BitNumber) {
  const struct {
    const char* text;
    int32_t key;
  } cases[] = {{"0", 0},          {"123", 123},       {"2147483648", INT32_MIN},
               {"4294967295", -1}, {"4294967296", 0}, {"-1", 0},
               {"", 0},            {"12x", 0},         {" 12", 0},
               {"abc", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParsePasswordKey(c.text), c.key) << c.text;
  EXPECT_EQ(PasswordKeyText(-1), "4294967295");
  EXPECT_EQ(PasswordKeyText(77), "77");
}

TEST(PasswordDialog, OkGivesWhatWasEnteredCancelChangesNothing) {
  ScriptedDialogs dialogs;
  dialogs.forms.push_back([](Form& form) {
    EXPECT_EQ(form.windowTitle(), "VireoDB Password");
    auto* table = Find<QLineEdit>(form, "TableNameEdit");
    auto* password = Find<QLineEdit>(form, "PasswordEdit");
    auto* key = Find<QLineEdit>(form, "KeyEdit");
    EXPECT_TRUE(table->isReadOnly());
    EXPECT_EQ(table->text(), "/data/People.dat");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->text(), "old");
    EXPECT_EQ(key->text(), "4294967295");
    ShowActive(form);
    SaveScreenshot(form, "viewer_password_dialog");
    TypeInto(password, QString::fromUtf8("s\xC3\xA9same"));
    TypeInto(key, "4000000000");
    return ModalResult::Ok;
  });
  std::string password = "old";
  int32_t key = -1;
  EXPECT_TRUE(RequestPassword(dialogs, "/data/People.dat", password, key));
  EXPECT_EQ(password, "s\xE9same");
  EXPECT_EQ(static_cast<uint32_t>(key), 4000000000u);

  dialogs.forms.push_back([](Form& form) {
    Find<QLineEdit>(form, "PasswordEdit")->setText("typed");
    return ModalResult::Cancel;
  });
  EXPECT_FALSE(RequestPassword(dialogs, "/data/People.dat", password, key));
  EXPECT_EQ(password, "s\xE9same");
  EXPECT_EQ(static_cast<uint32_t>(key), 4000000000u);
}

class PasswordRequesterTest : public VdbTablesTest {};

// The viewer showing a protected table asks once: the right answer opens
// it. The key field starts empty.
class PasswordViewerTest : public ViewerTest {};

TEST_F(PasswordViewerTest, OneRightAnswerShowsTheTable) {
  const std::string path = CreateTable("People.dat", PeopleSpecs(), "SECRET");
  TPasswordRequester requester(dialogs);
  dialogs.forms.push_back([](Form& form) {
    EXPECT_EQ(Find<QLineEdit>(form, "KeyEdit")->text(), "");
    EXPECT_EQ(Find<QLineEdit>(form, "PasswordEdit")->text(), "");
    ShowActive(form);
    SaveScreenshot(form, "viewer_password_dialog_empty");
    TypeInto(Find<QLineEdit>(form, "PasswordEdit"), "secret");
    return ModalResult::Ok;
  });
  TDBViewerFrm& v = ViewerOn(path);
  EXPECT_EQ(dialogs.Texts("form"), std::vector<std::string>{"VdbPasswordDlg"});
  EXPECT_EQ(dialogs.Texts("message"), std::vector<std::string>{});
  EXPECT_EQ(v.ShowMode(), 2);
  EXPECT_TRUE(v.UserVdbTable().Active());
}

// A table the user unlocked is not asked for again in the same run: not
// when the transfer wizard has closed and opened it, not when it is opened
// again from the recent list or after it was closed.
TEST_F(PasswordViewerTest, AnUnlockedTableIsNotAskedForAgainInTheSameRun) {
  const std::string path = CreateTable("People.dat", PeopleSpecs(), "SECRET");
  TPasswordRequester requester(dialogs);
  dialogs.forms.push_back([](Form& form) {
    TypeInto(Find<QLineEdit>(form, "PasswordEdit"), "secret");
    return ModalResult::Ok;
  });
  TDBViewerFrm& v = ViewerOn(path);
  ASSERT_EQ(v.ShowMode(), 2);
  dialogs.forms.push_back([](Form&) { return ModalResult::Cancel; });
  Action("TransferAct")->trigger();
  EXPECT_EQ(v.ShowMode(), 2);
  Menu("RecentTableMItem")->actions()[0]->trigger();
  EXPECT_EQ(v.ShowMode(), 2);
  Action("CloseAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 0);
  Menu("RecentTableMItem")->actions()[0]->trigger();
  EXPECT_EQ(v.ShowMode(), 2);
  EXPECT_TRUE(v.UserVdbTable().Active());
  EXPECT_EQ(dialogs.Texts("form"), (std::vector<std::string>{"VdbPasswordDlg",
                                                              "VdbBatchMoveWizardForm"}));
  EXPECT_EQ(dialogs.Texts("message"), std::vector<std::string>{});
}

// Cancel at the password prompt opens nothing and says nothing: no box
// that the password or key was wrong, an empty viewer.
TEST_F(PasswordViewerTest, CancelAtThePromptShowsNothingAndNoError) {
  const std::string path = CreateTable("People.dat", PeopleSpecs(), "SECRET");
  TPasswordRequester requester(dialogs);
  dialogs.forms.push_back([](Form& form) {
    ShowActive(form);
    TypeInto(Find<QLineEdit>(form, "PasswordEdit"), "half");
    return ModalResult::Cancel;
  });
  TDBViewerFrm& v = ViewerOn(path);
  EXPECT_EQ(dialogs.Texts("form"), std::vector<std::string>{"VdbPasswordDlg"});
  EXPECT_EQ(dialogs.Texts("message"), std::vector<std::string>{});
  EXPECT_EQ(dialogs.Texts("error"), std::vector<std::string>{});
  EXPECT_EQ(v.ShowMode(), 0);
  EXPECT_FALSE(v.UserVdbTable().Active());
  EXPECT_EQ(FromQt(v.windowTitle()), "VireoDB Viewer");
  SaveScreenshot(v, "viewer_password_cancelled");
}

// A password belongs to the table it was given to. In one run of the
// viewer: a new table "prot" gets a password in the designer; the next new
// table "plain" starts without one (the Table sheet shows none, the change
// list names no password) and is written without; Alter Table of "plain"
// keeps it unprotected, and of "prot" (opened through the password
// dialog) keeps its password unless the Table sheet changes it, which the
// change list then says. Opening and renaming "plain" ask nothing, also
// after the protected table was shown. Read back through the engine's API.
TEST_F(PasswordViewerTest, APasswordStaysWithTheTableItWasGivenTo) {
  TPasswordRequester requester(dialogs);
  TDBViewerFrm& v = Viewer();
  std::vector<std::string> shownPasswords;  // the Table sheet's, per designer
  std::vector<std::string> changeLists;     // the change list, per designer
  // One designer run: adds column `column` (a new table: no record id),
  // types `password` on the Table sheet unless it is null, OK, OK.
  auto design = [&](const char* column, const char* password, bool newTable) {
    dialogs.forms.push_back([&, column, password, newTable](Form& form) {
      ShowActive(form);
      Find<QTabWidget>(form, "PageControl")->setCurrentIndex(1);
      auto* passwordEdit = Find<QLineEdit>(form, "PasswordEdit");
      shownPasswords.push_back(FromQt(passwordEdit->text()));
      if (password != nullptr) {
        TypeInto(passwordEdit, QString::fromLatin1(password));
        Leave(Find<QLineEdit>(form, "KeyEdit"));
      }
      Find<QTabWidget>(form, "PageControl")->setCurrentIndex(0);
      Find<QAction>(form, "AddAction")->trigger();
      TypeInto(Find<QWidget>(form, "NameEdit"), QString::fromLatin1(column));
      Leave(Find<QWidget>(form, "DataTypeBox"));
      if (newTable) dialogs.answers.push_back(false);  // no record id
      dialogs.forms.push_front([&](Form& changes) {
        changeLists.push_back(FromQt(Find<QPlainTextEdit>(changes, "ChangesMemo")->toPlainText()));
        Click(Find<QPushButton>(changes, "OkBtn"));
        return changes.Result();
      });
      Click(Find<QPushButton>(form, "OkBtn"));
      return form.Result();
    });
  };
  auto formsAsked = [&] { return dialogs.Texts("form"); };
  using Texts = std::vector<std::string>;

  dialogs.paths.push_back(dir.File("prot.dat"));
  design("Name", "geheim", true);
  Action("NewTableAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 2);
  dialogs.paths.push_back(dir.File("plain.dat"));
  design("Name", nullptr, true);
  Action("NewTableAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 2);
  design("Extra", nullptr, false);
  Action("AlterTableAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(shownPasswords, (Texts{"", "", ""}));
  ASSERT_EQ(changeLists.size(), 3u);
  EXPECT_EQ(changeLists[1].find("Password"), std::string::npos) << changeLists[1];
  EXPECT_EQ(changeLists[2].find("Password"), std::string::npos) << changeLists[2];

  // Opening and renaming the unprotected table ask nothing.
  dialogs.Clear();
  v.OpenFromCommandLine({dir.File("plain.dat")});
  ASSERT_EQ(v.ShowMode(), 2);
  dialogs.inputs.push_back("open");
  Action("RenameTableAct")->trigger();
  EXPECT_EQ(formsAsked(), Texts{});
  EXPECT_EQ(dialogs.Texts("message"), Texts{});
  ASSERT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(v.UserVdbTable().TableName(), "open.dat");

  // The protected table asks once; its Alter Table keeps its password,
  // then changes it where the user changed it on the Table sheet.
  dialogs.forms.push_back([](Form& form) {
    TypeInto(Find<QLineEdit>(form, "PasswordEdit"), "geheim");
    return ModalResult::Ok;
  });
  v.OpenFromCommandLine({dir.File("prot.dat")});
  ASSERT_EQ(v.ShowMode(), 2);
  shownPasswords.clear();
  changeLists.clear();
  design("Extra", nullptr, false);
  Action("AlterTableAct")->trigger();
  design("More", "neu", false);
  Action("AlterTableAct")->trigger();
  ASSERT_EQ(v.ShowMode(), 2);
  EXPECT_EQ(shownPasswords, (Texts{"geheim", "geheim"}));
  ASSERT_EQ(changeLists.size(), 2u);
  EXPECT_EQ(changeLists[0].find("Password"), std::string::npos) << changeLists[0];
  EXPECT_NE(changeLists[1].find("Password changed."), std::string::npos) << changeLists[1];
  EXPECT_EQ(formsAsked(), (Texts{"VdbPasswordDlg", "VdbTableDesigner", "TableStructureDifferenceDlg",
                                 "VdbTableDesigner", "TableStructureDifferenceDlg"}));
  EXPECT_EQ(dialogs.Texts("message"), Texts{});

  // After the protected table, an unprotected one opens and is renamed
  // without a question.
  dialogs.Clear();
  v.OpenFromCommandLine({dir.File("open.dat")});
  ASSERT_EQ(v.ShowMode(), 2);
  dialogs.inputs.push_back("free");
  Action("RenameTableAct")->trigger();
  EXPECT_EQ(formsAsked(), Texts{});
  EXPECT_EQ(dialogs.Texts("message"), Texts{});
  EXPECT_EQ(v.UserVdbTable().TableName(), "free.dat");
  v.CloseActExecute();
  VdbRltnCloseAll();

  // The files as the engine reads them.
  const struct {
    const char* file;
    const char* password;
    bool opens;
  } cases[] = {{"free.dat", "", true},  {"prot.dat", "", false}, {"prot.dat", "GEHEIM", false},
               {"prot.dat", "NEU", true}, {"open.dat", "", false}};
  for (const auto& c : cases) {
    const int16_t h = VdbRltnOpen(dir.File(c.file).c_str(), c.password, 0, 0x0F);
    EXPECT_EQ(h > 0, c.opens) << c.file << " with \"" << c.password << "\": " << h;
    if (h > 0) VdbRltnClose(static_cast<int8_t>(h));
  }
}

TEST_F(PasswordRequesterTest, OpensAProtectedTableThroughTheDialog) {
  CreateTable("People.dat", PeopleSpecs(), "SECRET");
  auto db = Database();
  ScriptedDialogs dialogs;
  auto answer = [&](const char* password) {
    dialogs.forms.push_back([password](Form& form) {
      Find<QLineEdit>(form, "PasswordEdit")->setText(password);
      return ModalResult::Ok;
    });
  };
  {
    TPasswordRequester requester(dialogs);
    // A wrong password is asked again, after a box that says it was
    // wrong; the right one (any case) opens it.
    answer("wrong");
    answer("secret");
    TVdbTable table;
    table.SetDatabaseName("Main");
    table.SetTableName("People");
    table.Open();
    EXPECT_TRUE(table.Active());
    std::vector<std::string> asked;
    for (const ScriptedDialogs::Asked& a : dialogs.log) asked.push_back(a.what + ":" + a.text);
    EXPECT_EQ(asked, (std::vector<std::string>{"form:VdbPasswordDlg", "message:Invalid password",
                                                "form:VdbPasswordDlg"}));
    table.Close();
    VdbRltnCloseAll();
    QCoreApplication::processEvents();

    // Opened again in the same run: the table the user unlocked is not
    // asked for again.
    dialogs.Clear();
    table.Open();
    EXPECT_TRUE(table.Active());
    EXPECT_TRUE(dialogs.log.empty());
    table.Close();
    VdbRltnCloseAll();

    // The table got another password meanwhile: the kept answer no longer
    // opens it, and the dialog asks anew without calling anything wrong.
    ASSERT_EQ(VdbDeleteDatFile(dir.File("People.dat").c_str(), "SECRET", 0), 0);
    CreateTable("People.dat", PeopleSpecs(), "OTHER");
    answer("other");
    table.Open();
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(dialogs.Texts("form").size(), 1u);
    EXPECT_TRUE(dialogs.Texts("message").empty());
    table.Close();
    VdbRltnCloseAll();
  }
  {
    // Another run asks again. Cancel gives up silently: the table does not
    // open, and no error says the password was wrong.
    TPasswordRequester requester(dialogs);
    dialogs.Clear();
    dialogs.forms.push_back([](Form&) { return ModalResult::Cancel; });
    TVdbTable refused;
    refused.SetDatabaseName("Main");
    refused.SetTableName("People");
    EXPECT_THROW(refused.Open(), AbortError);
    EXPECT_FALSE(refused.Active());
    EXPECT_EQ(dialogs.Texts("form").size(), 1u);
    EXPECT_TRUE(dialogs.Texts("message").empty());
  }
  // Without the requester nobody is asked.
  VdbRltnCloseAll();
  dialogs.Clear();
  TVdbTable table;
  table.SetDatabaseName("Main");
  table.SetTableName("People");
  EXPECT_THROW(table.Open(), std::exception);
  EXPECT_TRUE(dialogs.Texts("form").empty());
}

}  // namespace
}  // namespace vdb::test
