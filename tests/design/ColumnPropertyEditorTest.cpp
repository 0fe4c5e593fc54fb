// The column property editor: the panels of each data type, the validation
// texts of size and precision, what each control writes into the column
// definition when the focus leaves it, and the replacement of a column when
// its data type changes.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "components/FieldDefs.h"
#include "components/VdbFieldDefs.h"
#include "design/ColumnPropertyEditor.h"
#include "design/windows/Form.h"
#include "design/windows/WidgetText.h"
#include "tests/design/WindowTestUtil.h"

namespace vdb {
namespace {

using test::Find;
using test::Leave;
using test::ShowActive;
using test::TypeInto;

// The editor in a form, over a collection of three columns, with one more
// edit to move the focus to; counts the change notifications.
struct Host : test::EditorHost<TColumnPropertyEditor> {
  // base is the collection that defs is built over, and defs keeps a pointer to it, so base must
  // be declared first to exist when defs is constructed.
  FieldDefs base{nullptr};
  TVdbFieldDefs defs{nullptr, &base};
  // Counts OnChangeValue calls: the tests expect one call for each accepted edit and none when
  // validation refuses the typed value.
  int changes = 0;

  // The columns are added in the order Name (string, size 20), Price (float), Id (auto-increment),
  // so Bind(0), Bind(1) and Bind(2) reach them by those indexes.
  Host() {
    defs.Add("Name", TVdbDataType::dtString, 20);
    defs.Add("Price", TVdbDataType::dtFloat);
    defs.Add("Id", TVdbDataType::dtAutoInc);
    editor->SetCollection(&defs);
    editor->OnChangeValue = [this](TColumnPropertyEditor&) { ++changes; };
    // The handler always answers "Name"; the type-change test expects this text as the
    // Specification of the fresh auto-increment column.
    editor->OnGetDefaultIndication = [](TColumnPropertyEditor&, std::string& i) { i = "Name"; };
    // Shows the form active so that focus changes and the visibility checks in Shown behave as in
    // a live window.
    ShowActive(form);
  }
  // Binds the editor to the column at index and returns that column, so the test can check what
  // the editor writes into it.
  TVdbFieldDef* Bind(int index) {
    editor->SetFieldDef(defs.Items(index));
    return defs.Items(index);
  }
  // Builds a six-character mask in the order of the list below, '1' for a visible panel and '.'
  // for a hidden one; a float column gives ".11..." because both the numeric and the float panel
  // show.
  std::string Shown() {
    std::string s;
    for (const char* p : {"StringDefPanel", "NumericDefPanel", "FloatDefPanel", "EnumDefPanel",
                          "LinkPanel", "AutoIncPanel"})
      s += Find<QWidget>(form, p)->isVisible() ? '1' : '.';
    return s;
  }
};

TEST(ColumnPropertyEditor, ShowsThePanelsOfTheColumnsType) {
  struct Case {
    TVdbDataType type;
    const char* panels;  // String Numeric Float Enum Link AutoInc
  } cases[] = {
      {TVdbDataType::dtString, "1....."},   {TVdbDataType::dtInteger, ".1...."},
      {TVdbDataType::dtSmallInt, ".1...."}, {TVdbDataType::dtFloat, ".11..."},
      {TVdbDataType::dtByte, ".1...."},     {TVdbDataType::dtBoolean, "......"},
      {TVdbDataType::dtDate, "......"},     {TVdbDataType::dtMemo, "......"},
      {TVdbDataType::dtEnum, "...1.."},     {TVdbDataType::dtAutoInc, ".....1"},
      {TVdbDataType::dtLink, "....1."},     {TVdbDataType::dtBlob, "......"},
      {TVdbDataType::dtTime, ".1...."},     {TVdbDataType::dtRelation, "....1."},
      {TVdbDataType::dtDateTime, ".1...."},
  };
  Host h;
  for (const Case& c : cases) {
    // Every case appends another column named "C" to the same collection, so the columns grow
    // while h is reused.
    TVdbFieldDef* def = h.defs.Add("C", c.type);
    h.editor->SetFieldDef(def);
    EXPECT_EQ(h.Shown(), c.panels) << static_cast<int>(c.type);
    // The type box lists the types in enum order, so its index plus one equals the enum value; the
    // type-change test uses the same offset to pick dtAutoInc.
    EXPECT_EQ(Find<QComboBox>(h.form, "DataTypeBox")->currentIndex() + 1, static_cast<int>(c.type));
  }
  // With no column bound, every panel is hidden and the type box is disabled.
  h.editor->SetFieldDef(nullptr);
  EXPECT_EQ(h.Shown(), "......");
  EXPECT_FALSE(Find<QComboBox>(h.form, "DataTypeBox")->isEnabled());
}

TEST(ColumnPropertyEditor, ValidatesSizeAndPrecisionWhenTheFocusLeaves) {
  struct Case {
    int column;
    const char* control;
    const char* text;
    std::string error;
    int expected;  // Size or Precision afterwards
  } cases[] = {
      {0, "SizeEdit", "1", "", 1},
      {0, "SizeEdit", "255", "", 255},
      {0, "SizeEdit", "0", "Size must be between 1 and 255.", 20},
      {0, "SizeEdit", "256", "Size must be between 1 and 255.", 20},
      {0, "SizeEdit", "abc", "'abc' is not a valid integer value", 20},
      {1, "PrecisionEdit", "0", "", 0},
      {1, "PrecisionEdit", "9", "", 9},
      {1, "PrecisionEdit", "10", "Precision must be between 0 and 9.", 0},
      {1, "PrecisionEdit", "-1", "Precision must be between 0 and 9.", 0},
  };
  for (const Case& c : cases) {
    // A fresh Host for each case, so the error texts, the change count and the column's Size or
    // Precision start clean.
    Host h;
    TVdbFieldDef* def = h.Bind(c.column);
    h.Enter(c.control, QString::fromLatin1(c.text));
    const std::string where = std::string(c.control) + " <- " + c.text;
    EXPECT_EQ(h.dialogs.Texts("error"),
              c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
        << where;
    // A refused value leaves the column as it was: Size stays at the 20 that Name was created
    // with, Precision stays at 0.
    EXPECT_EQ(c.column == 0 ? def->Size() : def->Precision(), c.expected) << where;
    // An accepted value fires exactly one change notification and a refused one fires none.
    EXPECT_EQ(h.changes, c.error.empty() ? 1 : 0) << where;
  }
}

TEST(ColumnPropertyEditor, WritesEachValueIntoTheColumnDefinition) {
  Host h;
  TVdbFieldDef* name = h.Bind(0);
  h.Enter("NameEdit", QString::fromUtf8("Straße"));
  // The name is stored as Latin-1 bytes: ß becomes the single byte 0xDF.
  EXPECT_EQ(name->Name(), "Stra\xDF" "e");
  test::SaveScreenshot(h.form, "column_property_editor");

  TVdbFieldDef* price = h.Bind(1);
  // Nullable is the inverse of Required: unchecking the box and leaving it sets Required on the
  // column.
  EXPECT_TRUE(Find<QCheckBox>(h.form, "NullableCheckBox")->isChecked());
  test::Click(Find<QCheckBox>(h.form, "NullableCheckBox"));
  Leave(h.sink);
  EXPECT_TRUE(price->Required());

  TVdbFieldDef* id = h.Bind(2);
  auto* indication = Find<QComboBox>(h.form, "IndicationComboBox");
  // Every column but the auto-increment ones is offered.
  ASSERT_EQ(indication->count(), 2);
  EXPECT_EQ(indication->itemText(1), "Price");
  // A comma list typed into the combo is written unchanged into the column's Specification.
  h.Enter("IndicationComboBox", "Price,Name");
  EXPECT_EQ(id->Specification(), "Price,Name");
  // On an auto-increment column the Unique box is what sets Required, as the check after leaving
  // shows.
  test::Click(Find<QCheckBox>(h.form, "UniqueCheckBox"));
  Leave(h.sink);
  EXPECT_TRUE(id->Required());

  TVdbFieldDef* e = h.defs.Add("Colour", TVdbDataType::dtEnum);
  e->SetSpecification("red,green");
  h.editor->SetFieldDef(e);
  auto* memo = Find<QPlainTextEdit>(h.form, "EnumMemo");
  // The comma list in the enum specification is shown one value per line.
  EXPECT_EQ(memo->toPlainText(), "red\ngreen");
  test::ClickInto(memo);
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "dark blue");
  Leave(h.sink);
  // The lines are joined with commas, and a value containing a space is written in double quotes.
  EXPECT_EQ(e->Specification(), "red,green,\"dark blue\"");

  TVdbFieldDef* link = h.defs.Add("Customer", TVdbDataType::dtLink);
  h.editor->SetFieldDef(link);
  // With no open table the list is empty; any name may be typed.
  EXPECT_EQ(Find<QComboBox>(h.form, "LinkedTableBox")->count(), 0);
  h.Enter("LinkedTableBox", "Kunden");
  EXPECT_EQ(link->Specification(), "Kunden");
  EXPECT_TRUE(h.dialogs.log.empty());
}

TEST(ColumnPropertyEditor, ChangingTheTypeKeepsNameAndPlaceAndStartsAfresh) {
  Host h;
  TVdbFieldDef* price = h.Bind(1);
  price->SetPrecision(4);
  price->SetRequired(true);
  price->SetEngineFieldNo(2);
  h.editor->SetFieldDef(price);
  auto* types = Find<QComboBox>(h.form, "DataTypeBox");
  // Index equals the enum value minus one, per the mapping checked in the panel test.
  types->setCurrentIndex(static_cast<int>(TVdbDataType::dtAutoInc) - 1);
  // setCurrentIndex alone emits no activated signal, so the signal is emitted by hand to stand for
  // a user's choice.
  emit types->activated(types->currentIndex());
  // The replacement takes the old column's place at index 1, the count stays 3, and the editor is
  // bound to the new column.
  TVdbFieldDef* fresh = h.defs.Items(1);
  EXPECT_EQ(h.editor->FieldDef(), fresh);
  EXPECT_EQ(fresh->Name(), "Price");
  EXPECT_EQ(fresh->DataTypeVdb(), TVdbDataType::dtAutoInc);
  EXPECT_EQ(fresh->EngineFieldNo(), 2);
  EXPECT_EQ(fresh->Size(), 0);
  EXPECT_EQ(fresh->Precision(), 0);
  EXPECT_FALSE(fresh->Required());
  EXPECT_EQ(fresh->Specification(), "Name");  // the default indication
  EXPECT_EQ(h.defs.Count(), 3);
  EXPECT_EQ(h.Shown(), ".....1");
  EXPECT_EQ(h.changes, 1);
}

}  // namespace
}  // namespace vdb
