// The table property editor: every value is validated when the focus leaves
// its control, with the texts of the refusals; a refused value keeps the
// record's previous value and the control's text.
#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "design/TableProperties.h"
#include "design/TablePropertyEditor.h"
#include "design/windows/Form.h"
#include "design/windows/WidgetText.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb {
namespace {

using test::Find;
using test::Leave;
using test::ShowActive;
using test::TypeInto;

// The editor in a form, bound to a record.
struct Host : test::EditorHost<TTablePropertyEditor> {
  // The record the editor is bound to; the test reads the values committed by the editor back from
  // here.
  TVdbTableProperties props;

  Host() {
    // The path is set before binding so that the bound editor shows it, which
    // ShowsTheRecordAndHidesThePassword checks in the read-only PathEdit.
    props.SetPath("/data/Kunden.dat");
    editor->SetTableProperties(&props);
    // An active window lets the clicks in TypeInto and Leave move the focus as a user's would, so
    // each control commits when it is left.
    ShowActive(form);
  }
};

TEST(TablePropertyEditor, ValidatesEachValueWhenTheFocusLeavesIt) {
  struct Case {
    const char* control;
    const char* text;
    std::string error;    // error box
    std::string message;  // message box (a text that is no number)
    // Reads the one field a case is about as a string, so password, key and level share a single
    // comparison with `expected`.
    std::function<std::string(const TVdbTableProperties&)> value;
    std::string expected;
  };
  auto password = [](const TVdbTableProperties& p) { return p.Password(); };
  auto key = [](const TVdbTableProperties& p) { return std::to_string(p.Key()); };
  auto level = [](const TVdbTableProperties& p) { return std::to_string(p.TableLevel()); };
  const std::string keyText = "Key must be between 0 and 4294967295.";
  // Each refused case keeps the fresh record's value: password "" (10 characters pass, 11 are
  // refused), key 0 (4294967295 passes, 4294967296 and -1 are refused), level 2. A non-number key
  // ("12x") goes to the message box, not the error box, and an empty key raises no box at all.
  const Case cases[] = {
      {"PasswordEdit", "abcdefghij", "", "", password, "abcdefghij"},
      {"PasswordEdit", "abcdefghijk", "Maximum length of password is 10 characters.", "", password, ""},
      {"KeyEdit", "4294967295", "", "", key, "4294967295"},
      {"KeyEdit", "0", "", "", key, "0"},
      {"KeyEdit", "-1", keyText, "", key, "0"},
      {"KeyEdit", "4294967296", keyText, "", key, "0"},
      {"KeyEdit", "99999999999999999999999", keyText, "", key, "0"},
      {"KeyEdit", "12x", "", "'12x' is not a valid integer value", key, "0"},
      {"KeyEdit", "", "", "", key, "0"},
      {"TableLevelComboBox", "3", "", "", level, "3"},
      {"TableLevelComboBox", "1", "", "", level, "1"},
      {"TableLevelComboBox", "4", "Version must be between 1 and 3.", "", level, "2"},
      {"TableLevelComboBox", "", "Version must be between 1 and 3.", "", level, "2"},
  };
  for (const Case& c : cases) {
    // A new host per case, so a value committed by one case never becomes the previous value of
    // the next.
    Host host;
    host.Enter(c.control, QString::fromLatin1(c.text));
    // Labels each failed expectation with the control and the text typed into it.
    const std::string where = std::string(c.control) + " <- '" + c.text + "'";
    EXPECT_EQ(host.dialogs.Texts("error"),
              c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
        << where;
    EXPECT_EQ(host.dialogs.Texts("message"),
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << where;
    EXPECT_EQ(c.value(host.props), c.expected) << where;
  }
}

TEST(TablePropertyEditor, ShowsTheRecordAndHidesThePassword) {
  Host host;
  EXPECT_EQ(Find<QLineEdit>(host.form, "PathEdit")->text(), "/data/Kunden.dat");
  EXPECT_TRUE(Find<QLineEdit>(host.form, "PathEdit")->isReadOnly());
  EXPECT_EQ(Find<QLineEdit>(host.form, "PasswordEdit")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QComboBox>(host.form, "TableLevelComboBox")->currentText(), "2");
  EXPECT_EQ(Find<QLineEdit>(host.form, "KeyEdit")->text(), "0");
  // At the record's initial level 2 the language driver control is disabled.
  EXPECT_FALSE(Find<QLineEdit>(host.form, "LangDriverEdit")->isEnabled());
  host.props.SetPassword("geheim");
  host.props.SetKey(4294967295LL);
  host.props.SetTableLevel(3);
  host.props.SetLangDriver("ANSI");
  // Binding again reloads every control from the changed record.
  host.editor->SetTableProperties(&host.props);
  EXPECT_EQ(Find<QLineEdit>(host.form, "KeyEdit")->text(), "4294967295");
  EXPECT_EQ(Find<QLineEdit>(host.form, "LangDriverEdit")->text(), "ANSI");
  EXPECT_TRUE(Find<QLineEdit>(host.form, "LangDriverEdit")->isEnabled());
  // The picture shows the loaded record at level 3 for a person to look at.
  test::SaveScreenshot(host.form, "table_property_editor");
}

TEST(TablePropertyEditor, LevelDownFromThreeDisablesAndEmptiesTheLanguageDriver) {
  Host host;
  host.props.SetTableLevel(3);
  host.editor->SetTableProperties(&host.props);
  // The text reaches the record as Windows-1252 bytes, so "Ä" is stored as the single byte 0xC4.
  host.Enter("LangDriverEdit", QString::fromUtf8("Deutsch Ä"));
  EXPECT_EQ(host.props.LangDriver(), "Deutsch \xC4");
  host.Enter("TableLevelComboBox", "2");
  auto* langDriver = Find<QLineEdit>(host.form, "LangDriverEdit");
  EXPECT_FALSE(langDriver->isEnabled());
  // The control is emptied and disabled, but the record keeps its driver, as the next check shows.
  EXPECT_TRUE(langDriver->text().isEmpty());
  // The stored driver is not changed by the level.
  EXPECT_EQ(host.props.LangDriver(), "Deutsch \xC4");
  EXPECT_EQ(host.props.TableLevel(), 2);
}

}  // namespace
}  // namespace vdb
