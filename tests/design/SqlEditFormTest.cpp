// The SQL builder: what double-clicking tables and columns inserts at the
// caret, quoting, the caller's list procedures (also when they fail), and
// OK / Cancel through EditSQL.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "components/StringList.h"
#include "design/SqlEditForm.h"
#include "design/windows/WidgetText.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb {
namespace {

using test::Find;

// Gives three names out of order, so the form's own sorting is what puts "Kunden" first; it also
// fails the test if the form ever asks for system tables.
void Tables(std::vector<std::string>& list, bool systemTables) {
  EXPECT_FALSE(systemTables);
  list = {"Orders", "Kunden", "order items"};
}

// Only "Kunden" and "Orders" get columns; for any other table, such as "order items", the list is
// left as the caller passed it.
void Fields(const std::string& table, std::vector<std::string>& list) {
  if (table == "Kunden") list = {"Name", "City", "Zip Code"};
  if (table == "Orders") list = {"ORDER_NO"};
}

// A user's double click on the item of that text.
void DoubleClickItem(QListWidget* list, const char* text) {
  const auto items = list->findItems(QString::fromLatin1(text), Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1) << text;
  const QPoint at = list->visualItemRect(items[0]).center();
  // The single click makes the item current before the double click at the same point; both go to
  // the viewport, which receives the list view's mouse events.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// The builder shown as the active window over the two sample procedures.
struct Builder {
  // The pointers are found in the form, so the dialogs and the form must be declared above them:
  // members are initialised in declaration order.
  ScriptedDialogs dialogs;
  TSQLEditForm form{nullptr, dialogs};
  QListWidget* tables = Find<QListWidget>(form, "TableList");
  QListWidget* fields = Find<QListWidget>(form, "FieldList");
  QPlainTextEdit* memo = Find<QPlainTextEdit>(form, "SQLMemo");

  // The empty third procedure leaves the form's default quoting test in place, and "Kunden" is the
  // default start table.
  explicit Builder(const std::string& quote = "", const std::string& start = "Kunden") {
    form.SetProcs(Tables, Fields, {});
    form.SetQuoteChar(quote);
    form.SetStartTable(start);
    test::ShowActive(form);
  }
  void DoubleClick(QListWidget* list, const char* text) { DoubleClickItem(list, text); }
  std::string Text() const { return FromQt(memo->toPlainText()); }
  // The caret is the text cursor's character offset in the memo.
  int Caret() const { return memo->textCursor().position(); }
};

TEST(SqlEditForm, ListsSortedTablesAndTheStartTablesColumnsAfterAStar) {
  Builder b;
  ASSERT_EQ(b.tables->count(), 3);
  EXPECT_EQ(b.tables->item(0)->text(), "Kunden");
  EXPECT_EQ(b.tables->currentItem()->text(), "Kunden");
  // Four rows: the star, then Kunden's three columns.
  ASSERT_EQ(b.fields->count(), 4);
  EXPECT_EQ(b.fields->item(0)->text(), "*");
  EXPECT_EQ(b.fields->item(1)->text(), "Name");
  // A start table that is not listed (names compare case-sensitively)
  // selects the first.
  Builder other("", "ORDERS");
  EXPECT_EQ(other.tables->currentItem()->text(), "Kunden");
  // A table without columns gets no star.
  other.DoubleClick(other.tables, "order items");
  EXPECT_EQ(other.fields->count(), 0);
}

TEST(SqlEditForm, DoubleClickingTablesInsertsFromAndTheName) {
  Builder b;
  b.DoubleClick(b.tables, "Kunden");
  // The two blanks between SELECT and FROM leave room for columns, and the caret stops at offset 7
  // between them.
  EXPECT_EQ(b.Text(), "SELECT  FROM Kunden");
  EXPECT_EQ(b.Caret(), 7);  // after "SELECT "
  test::SaveScreenshot(b.form, "sql_editor");
  // With the caret after the first table's name, the second follows after a
  // single blank, without a comma.
  b.memo->moveCursor(QTextCursor::End);
  b.DoubleClick(b.tables, "Orders");
  EXPECT_EQ(b.Text(), "SELECT  FROM Kunden Orders");
}

TEST(SqlEditForm, DoubleClickingColumnsInsertsThemWithCommas) {
  Builder b;
  b.DoubleClick(b.fields, "Name");
  EXPECT_EQ(b.Text(), "SELECT Name");
  b.DoubleClick(b.fields, "City");
  EXPECT_EQ(b.Text(), "SELECT Name, City");
  b.DoubleClick(b.fields, "*");
  // The star follows the previous column after a blank, with no comma.
  EXPECT_EQ(b.Text(), "SELECT Name, City *");
  // Several selected columns go in list order.
  Builder multi;
  multi.fields->item(2)->setSelected(true);  // City
  multi.fields->item(1)->setSelected(true);  // Name
  // Every selected column is inserted; that City was selected before Name does not change the
  // order.
  multi.form.AddFieldButtonClick();
  EXPECT_EQ(multi.Text(), "SELECT Name, City");
}

TEST(SqlEditForm, InsertionPunctuationFollowsTheCharacterBeforeTheCaret) {
  struct Case {
    const char* memo;
    int caret;
    const char* text;
    bool addComma;
    const char* result;
  } cases[] = {
      {"", 0, "a", true, "a"},
      {"SELECT x", 0, "a", true, "aSELECT x"},
      {"SELECT x", 8, "a", true, "SELECT x, a"},
      {"SELECT x", 8, "a", false, "SELECT x a"},
      {"SELECT x,", 9, "a", true, "SELECT x, a"},
      {"SELECT x ", 9, "a", true, "SELECT x a"},
      {"COUNT(", 6, "a", true, "COUNT(a"},
      {"SELECT x", 8, " a", true, "SELECT x a"},
  };
  // Each case asks for a comma or not. No character before the caret means no punctuation. After a
  // letter, a comma is added if asked for, otherwise only a blank. After a comma only a blank is
  // added, and after a blank or "(" nothing is added. Text that starts with a blank gets nothing
  // more.
  for (const Case& c : cases) {
    Builder b;
    b.form.SetSql(c.memo);
    QTextCursor caret = b.memo->textCursor();
    caret.setPosition(c.caret);
    b.memo->setTextCursor(caret);
    b.form.InsertText(c.text, c.addComma);
    EXPECT_EQ(b.Text(), c.result) << c.memo << " + " << c.text;
    // The caret ends just after the inserted text. For example, "SELECT x" with the caret at 8
    // plus "a" gives "SELECT x, a", so the caret is at 11 - 8 + 8 = 11.
    EXPECT_EQ(b.Caret(), static_cast<int>(std::string(c.result).size()) -
                             static_cast<int>(std::string(c.memo).size()) + c.caret);
  }
}

TEST(SqlEditForm, QuotesNamesThatNeedIt) {
  {
    // With '"' as the quote character, column names and table names are quoted, but the star is
    // not.
    Builder b("\"");
    b.DoubleClick(b.fields, "Name");
    b.DoubleClick(b.fields, "*");
    EXPECT_EQ(b.Text(), "SELECT \"Name\" *");
    b.form.SetSql("");
    b.DoubleClick(b.tables, "Orders");
    EXPECT_EQ(b.Text(), "SELECT  FROM \"Orders\"");
    // Upper-case letters, digits and '_' need no quotes.
    b.form.SetSql("SELECT");
    b.memo->moveCursor(QTextCursor::End);
    b.DoubleClick(b.fields, "ORDER_NO");
    EXPECT_EQ(b.Text(), "SELECT ORDER_NO");
  }
  // An empty quote character and a blank one both leave even "Zip Code" unquoted.
  for (const char* quote : {"", " "}) {
    Builder b(quote);
    b.DoubleClick(b.fields, "Zip Code");
    EXPECT_EQ(b.Text(), "SELECT Zip Code") << "'" << quote << "'";
  }
  // The caller's test replaces the default one.
  Builder custom("[");
  // This test asks for quotes on City only, and the quote string "[" is put unchanged on both
  // sides, which gives "[City[".
  custom.form.SetProcs(Tables, Fields, [](const std::string& n) { return n == "City"; });
  custom.DoubleClick(custom.fields, "Name");
  custom.DoubleClick(custom.fields, "City");
  EXPECT_EQ(custom.Text(), "SELECT Name, [City[");
}

TEST(SqlEditForm, DefaultQuotingTest) {
  struct Case {
    const char* name;
    bool quote;
  } cases[] = {{"NAME", false}, {"ORDER_NO_2", false}, {"", false},  {"Name", true},
               {"ZIP CODE", true}, {"A-B", true},      {"\xC4RA", true}};
  // An empty name needs no quotes. Lower-case letters, a blank, a hyphen or a non-ASCII byte each
  // make quoting needed.
  for (const Case& c : cases) EXPECT_EQ(DefaultReqQuoteChar(c.name), c.quote) << c.name;
}

TEST(SqlEditForm, FailingListProceduresLeaveWhatTheyFilled) {
  ScriptedDialogs dialogs;
  TSQLEditForm form(nullptr, dialogs);
  // Each procedure adds one entry and then throws. The form keeps that entry, and the empty log
  // shows that no dialog reported the failure.
  form.SetProcs(
      [](std::vector<std::string>& list, bool) {
        list.push_back("Kunden");
        throw std::runtime_error("no more tables");
      },
      [](const std::string&, std::vector<std::string>& list) {
        list.push_back("Name");
        throw std::runtime_error("no more columns");
      },
      {});
  test::ShowActive(form);
  EXPECT_EQ(Find<QListWidget>(form, "TableList")->count(), 1);
  auto* fields = Find<QListWidget>(form, "FieldList");
  ASSERT_EQ(fields->count(), 1);
  EXPECT_EQ(fields->item(0)->text(), "Name");
  EXPECT_TRUE(dialogs.log.empty());
}

TEST(SqlEditForm, EditSqlGivesTheTextOnOkOnly) {
  // The same script runs once ending with OK and once with Cancel.
  for (const bool ok : {true, false}) {
    ScriptedDialogs dialogs;
    dialogs.forms.push_back([ok](Form& f) {
      test::ShowActive(f);
      DoubleClickItem(Find<QListWidget>(f, "TableList"), "Orders");
      test::Click(Find<QPushButton>(f, ok ? "OkButton" : "CancelButton"));
      return f.Result();
    });
    StringList sql;
    sql.SetText("");
    EXPECT_EQ(EditSQL(dialogs, sql, Tables, Fields, "Orders"), ok);
    // On OK the list gets the built text, ending with a newline. On Cancel the list keeps its
    // empty text.
    EXPECT_EQ(sql.Text(), ok ? "SELECT  FROM Orders\n" : "");
  }
  ScriptedDialogs dialogs;
  std::string text = "SELECT 1";
  // No form is scripted for this string overload, so the dialog does not end with OK, and the text
  // passed in comes back unchanged.
  EXPECT_FALSE(EditSQL(dialogs, text, Tables, Fields));
  EXPECT_EQ(text, "SELECT 1");
}

}  // namespace
}  // namespace vdb
