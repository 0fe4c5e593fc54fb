// Data sets without a table: the lines of a string list as records, and the
// values of an enumeration column with their aliases, on a real table.
#include <gtest/gtest.h>

#include "components/DataSource.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/VdbEnumValueSet.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

// Each line of Lines() becomes one record. Open reads the list at that moment, so a record count
// of 3 and 1-based record numbers follow from the three comma-separated entries.
TEST(StringListSet, LinesAreReadOnlyRecords) {
  TStringListSet set;
  set.GetFieldDefs().Add("Line", FieldType::String, 3);
  set.Lines().SetCommaText("alpha,beta,gamma");
  set.Open();
  std::string seen;
  for (; !set.Eof(); set.Next()) seen += set.FieldByName("Line")->AsString() + "/";
  // The text is cut to the size of the first definition.
  EXPECT_EQ(seen, "alp/bet/gam/");
  // Last then Prior on three records lands on the second one, which is record number 2.
  set.Last();
  set.Prior();
  EXPECT_EQ(set.FieldByName("Line")->AsString(), "bet");
  EXPECT_EQ(set.RecNo(), 2);
  EXPECT_EQ(set.RecordCount(), 3);
  // Locate with an empty field name compares the whole line text, so "gamma" is found even though
  // the field shows only "gam".
  EXPECT_TRUE(set.Locate("", "gamma", 0));
  EXPECT_EQ(set.RecNo(), 3);
  // A failed Locate leaves the cursor on the record it was on, here still record 3.
  EXPECT_FALSE(set.Locate("", "delta", 0));
  EXPECT_EQ(set.RecNo(), 3);
  set.SetRecNo(1);
  EXPECT_EQ(set.FieldByName("Line")->AsString(), "alp");
  // CanModify is false and Edit raises, so no record of this set can be changed.
  EXPECT_FALSE(set.CanModify());
  EXPECT_EQ(MessageOf([&] { set.Edit(); }), "Cannot modify a read-only dataset");
  // Lines added while open are seen after reopening.
  set.Lines().Add("delta");
  // Last still ends on "gam" because the records were taken when the set was opened; the Close and
  // Open below pick up "delta".
  set.Last();
  EXPECT_EQ(set.FieldByName("Line")->AsString(), "gam");
  set.Close();
  set.Open();
  set.Last();
  EXPECT_EQ(set.FieldByName("Line")->AsString(), "del");
}

// With no lines, Open gives a set that is at both Bof and Eof, and reading the field gives null
// instead of raising.
TEST(StringListSet, EmptyList) {
  TStringListSet set;
  set.GetFieldDefs().Add("Line", FieldType::String, 10);
  set.Open();
  EXPECT_TRUE(set.Eof());
  EXPECT_TRUE(set.Bof());
  EXPECT_TRUE(set.FieldByName("Line")->IsNull());
  // Last on an empty set raises nothing and the set stays empty.
  set.Last();
  EXPECT_TRUE(set.IsEmpty());
}

// Builds a real table with an autoinc Id, a Name and an enumeration Color of three values, with
// three rows, and links source_ to a TableDataSet over it. The value set itself is made only in
// Attach.
class EnumValueSet : public VdbTablesTest {
 protected:
  void SetUp() override {
    VdbTablesTest::SetUp();
    path_ =
        CreateTable("paint.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
                                  Spec("Color", kColEnum, 0, "red,green,blue")});
    AddRows(path_, {"Name", "Color"}, {{"Rose", "red"}, {"Sky", "blue"}, {"Grass", "green"}});
    table_ = std::make_unique<TableDataSet>(path_);
    table_->SetName("Paint");
    source_.SetDataSet(table_.get());
  }
  // The value set is released first because, through source_, it refers to table_, which must
  // still exist while the value set is torn down.
  void TearDown() override {
    values_.reset();
    table_.reset();
    VdbTablesTest::TearDown();
  }

  // A value set on the Color column; the first load fills default aliases.
  void Attach() {
    // The table is opened before the value set is bound to its Color column through the source.
    table_->Open();
    values_ = std::make_unique<TVdbEnumValueSet>();
    values_->SetSource(&source_);
    // With no aliases yet, every value gets itself as alias, and SetEnumField reports this through
    // the message that MessageOf catches.
    EXPECT_EQ(MessageOf([&] { values_->SetEnumField("Color"); }),
              "Enumeration alias updated with default");
  }

  // The values list as comma text of value=alias pairs in column order.
  std::string Lines() { return values_->Values().CommaText(); }
  // ID, Value and Alias of the current record joined by colons, for example "1:red:red".
  std::string Record() {
    return values_->FieldByName("ID")->AsString() + ":" +
           values_->FieldByName("Value")->AsString() + ":" +
           values_->FieldByName("Alias")->AsString();
  }

  std::string path_;
  std::unique_ptr<TableDataSet> table_;
  DataSource source_;
  std::unique_ptr<TVdbEnumValueSet> values_;
};

TEST_F(EnumValueSet, ValuesOfTheColumnWithAliases) {
  Attach();
  // The default alias of each value is the value itself, and IDs count from 1 in the order of the
  // column's values.
  EXPECT_EQ(Lines(), "red=red,green=green,blue=blue");
  ASSERT_TRUE(values_->Active());
  values_->First();
  EXPECT_EQ(Record(), "1:red:red");
  values_->Last();
  EXPECT_EQ(Record(), "3:blue:blue");

  // Aliases that are there stay; blank ones and missing lines get defaults.
  StringList given;
  given.SetText("red=Rot\ngreen= \n");
  EXPECT_EQ(MessageOf([&] { values_->SetValues(given); }),
            "Enumeration alias updated with default");
  // red keeps Rot; green's alias is blank and blue has no line, so both fall back to their own
  // value, which raises the message again.
  EXPECT_EQ(Lines(), "red=Rot,green=green,blue=blue");
  // The set stays active even though SetValues raised the message.
  EXPECT_TRUE(values_->Active());

  // Lines beyond the values go; every alias given: no message.
  given.SetText("x=Rot\ny=Gruen\nz=Blau\nw=Rosa\n");
  values_->SetValues(given);
  // Aliases are taken by position, not by the names before '=': x=Rot goes to red, y to green and
  // z to blue, and the fourth line w=Rosa is dropped.
  EXPECT_EQ(Lines(), "red=Rot,green=Gruen,blue=Blau");
  values_->First();
  EXPECT_EQ(Record(), "1:red:Rot");

  // Locate by value, alias or ID; Lookup gives the empty text for none.
  EXPECT_TRUE(values_->Locate("Alias", "Blau", 0));
  EXPECT_EQ(Record(), "3:blue:Blau");
  EXPECT_TRUE(values_->Locate("Value", "green", 0));
  EXPECT_EQ(Record(), "2:green:Gruen");
  // The ID column is searched with an integer key.
  EXPECT_TRUE(values_->Locate("ID", 1, 0));
  EXPECT_EQ(Record(), "1:red:Rot");
  EXPECT_FALSE(values_->Locate("ID", 4, 0));
  // Value searches only the values, so the alias Rot matches nothing there.
  EXPECT_FALSE(values_->Locate("Value", "Rot", 0));
  EXPECT_EQ(values_->Lookup("Value", "blue", "Alias").ToText(), "Blau");
  // Lookup returns the empty text when no value matches.
  EXPECT_EQ(values_->Lookup("Value", "pink", "Alias").ToText(), "");
}

// Refusing a non-enumeration column keeps the loaded lines but leaves the value set inactive.
TEST_F(EnumValueSet, AColumnThatIsNoEnumerationIsRefused) {
  Attach();
  EXPECT_EQ(MessageOf([&] { values_->SetEnumField("Name"); }),
            "Field (Name) is not a VdbEnumeration");
  EXPECT_EQ(Lines(), "red=red,green=green,blue=blue");
  EXPECT_FALSE(values_->Active());
  // A name the data set does not have is refused by the link.
  EXPECT_NE(MessageOf([&] { values_->SetEnumField("Nope"); }), "(no error)");
}

// Aliases are set first so that the lookup field can be seen showing them instead of the values.
TEST_F(EnumValueSet, LookupFieldShowsTheAliases) {
  Attach();
  StringList aliases;
  aliases.SetText("red=Rot\ngreen=Gruen\nblue=Blau\n");
  values_->SetValues(aliases);

  // Each case names a data set and a field name that AddEnumLookupField must refuse, with its
  // message.
  struct Case {
    DataSet* dataSet;
    const char* name;
    const char* message;
  } refused[] = {
      {nullptr, "ColorName", "DataSet not valid"},
      {values_.get(), "ColorName", "Circular lookup reference"},
      {table_.get(), "ColorName", "Can\xB4t create lookup field with empty fieldlist"},
  };
  for (const Case& c : refused)
    EXPECT_EQ(MessageOf([&] { values_->AddEnumLookupField(c.dataSet, c.name); }), c.message);

  // Persistent fields: those of the table's columns.
  table_->Close();
  // The table is closed so that its definitions can be refreshed and turned into persistent
  // fields, one for each column.
  table_->GetFieldDefs().Update();
  for (int i = 0; i < table_->GetFieldDefs().Count(); ++i)
    table_->GetFieldDefs().Items(i)->CreateField(table_.get());
  // A lookup name that is already used by one of the column fields is refused.
  EXPECT_EQ(MessageOf([&] { values_->AddEnumLookupField(table_.get(), "Name"); }),
            "Field (Name) already exists");
  values_->AddEnumLookupField(table_.get(), "ColorName");
  Field* shown = table_->FieldByName("ColorName");
  EXPECT_EQ(shown->Kind(), FieldKind::Lookup);
  // The field is found by its field name ColorName, while its own Name prefixes the table's name
  // "Paint" set in SetUp.
  EXPECT_EQ(shown->Name(), "PaintColorName");
  table_->Open();
  std::string rows;
  for (table_->First(); !table_->Eof(); table_->Next())
    rows += table_->FieldByName("Name")->AsString() + "=" + shown->AsString() + " ";
  // Each row shows its Color's alias: Rose is red and shows Rot, Sky is blue and shows Blau, Grass
  // is green and shows Gruen.
  EXPECT_EQ(rows, "Rose=Rot Sky=Blau Grass=Gruen ");
}

// A target data set with no Color field is refused, and the message names the missing field.
TEST_F(EnumValueSet, DataSetWithoutTheColumnIsRefused) {
  Attach();
  TStringListSet other;
  other.GetFieldDefs().Add("Line", FieldType::String, 5);
  other.GetFieldDefs().Items(0)->CreateField(&other);
  EXPECT_EQ(MessageOf([&] { values_->AddEnumLookupField(&other, "ColorName"); }),
            "Wrong or empty field (Color)");
}

}  // namespace
}  // namespace vdb::test
