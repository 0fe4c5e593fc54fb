// The password dialog: its controls (password and key masked), what OK and
// Cancel give back, keys read as unsigned 32-bit numbers, and the requester
// that makes it the process-wide password handler, opening a protected table.
#include <QCoreApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "components/VdbTable.h"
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
    // The program waits for the user: the answer is forgotten.
    QCoreApplication::processEvents();

    // Cancel gives up: the table does not open.
    dialogs.Clear();
    TVdbTable refused;
    refused.SetDatabaseName("Main");
    refused.SetTableName("People");
    EXPECT_THROW(refused.Open(), std::exception);
    EXPECT_EQ(dialogs.Texts("form").size(), 1u);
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
