// Field and index definitions: lookups by name and by fields, updates from
// the data set, and change notification.
#include <gtest/gtest.h>

#include "ArrayDataSet.h"
#include "components/Exceptions.h"
#include "components/IndexDefs.h"
#include "components/StringList.h"

namespace vdb::test {
namespace {

// A data set that counts definition changes and fills index definitions.
struct DefSet : ArrayDataSet {
  DefSet() : ArrayDataSet({{"A", FieldType::Integer}, {"B", FieldType::String, 4}}), indexes(this) {}
  void DefChanged(DefCollection*) override { ++defChanges; }
  void UpdateIndexDefs() override {
    ++indexUpdates;
    indexes.Add("byA.ind", "A", kIndexUnique);
  }
  IndexDefs indexes;
  int defChanges = 0;
  int indexUpdates = 0;
};

TEST(IndexDefs, IndexForFieldsPrefersExactThenLeadingFields) {
  DefSet ds;
  IndexDefs& defs = ds.indexes;
  defs.Add("expr", "Upper(Name)", kIndexExpression);
  defs.Add("desc", "Name", kIndexDescending);
  defs.Add("nameCity", "Name;City", 0);
  defs.Add("name", "Name", 0);
  defs.Add("ci", "City", kIndexCaseInsensitive);
  defs.Add("namecase", "NameCase", 0);
  struct Case {
    const char* fields;
    bool caseInsensitive;
    const char* index;  // nullptr: none
  } cases[] = {
      {"Name", false, "name"},         // exact wins over the earlier prefix match
      {"name;city", false, "nameCity"},
      {"Name;Cit", false, nullptr},     // prefixes end at a field boundary
      {"City", true, "ci"},
      {"Name", true, nullptr},          // no case-insensitive index on Name
      {"Upper(Name)", false, nullptr},  // expression indexes are not field lists
      {"Nam", false, nullptr},
  };
  for (const Case& c : cases) {
    IndexDef* def = defs.GetIndexForFields(c.fields, c.caseInsensitive);
    if (!c.index) {
      EXPECT_EQ(def, nullptr) << c.fields;
    } else {
      ASSERT_NE(def, nullptr) << c.fields;
      EXPECT_EQ(def->Name(), c.index);
    }
  }
  defs.Items(3)->SetIndex(0);  // "name" first: still the exact match
  EXPECT_EQ(defs.FindIndexForFields("Name")->Name(), "name");
  EXPECT_EQ(defs.FindIndexForFields("Name;City")->Name(), "nameCity");
  EXPECT_THROW(defs.FindIndexForFields("Zip"), DatabaseError);
  EXPECT_EQ(defs.Find("NAMECITY")->Fields(), "Name;City");
  EXPECT_EQ(defs.Find("expr")->Expression(), "Upper(Name)");
}

TEST(IndexDefs, UpdateAsksTheDataSetOnceUntilMarkedOutOfDate) {
  DefSet ds;
  ds.indexes.Update();
  ds.indexes.Update();
  EXPECT_EQ(ds.indexUpdates, 1);
  ASSERT_EQ(ds.indexes.Count(), 1);
  EXPECT_EQ(ds.defChanges, 0);  // filling from the data set is no change by the user
  ds.indexes.SetUpdated(false);
  ds.indexes.Clear();
  ds.indexes.Update();
  EXPECT_EQ(ds.indexUpdates, 2);
  EXPECT_EQ(ds.indexes.Count(), 1);
}

TEST(FieldDefs, ReadFromAClosedDataSetAndChangedByTheUser) {
  DefSet ds;
  StringList names;
  ds.GetFieldNames(names);  // opens the cursor only for the definitions
  EXPECT_EQ(names.CommaText(), "A,B");
  EXPECT_FALSE(ds.Active());
  FieldDefs& defs = ds.GetFieldDefs();
  EXPECT_TRUE(defs.Updated());
  EXPECT_EQ(defs.Find("b")->Size(), 4);
  EXPECT_EQ(defs.Find("B")->FieldNo(), 2);
  EXPECT_EQ(defs.IndexOf("missing"), -1);
  EXPECT_EQ(ds.defChanges, 0);
  defs.Add("C", FieldType::Float);
  EXPECT_GT(ds.defChanges, 0);
  int before = ds.defChanges;
  defs.Items(0)->SetSize(9);
  EXPECT_GT(ds.defChanges, before);
  ds.DataEvent(vdb::DataEvent::PropertyChange, 0);
  EXPECT_FALSE(defs.Updated());
}

TEST(FieldDefs, AssignCopiesEveryDefinition) {
  DefSet a, b;
  a.GetFieldDefs().Update();
  a.GetFieldDefs().Items(1)->SetRequired(true);
  b.GetFieldDefs().Assign(a.GetFieldDefs());
  ASSERT_EQ(b.GetFieldDefs().Count(), 2);
  FieldDef* def = b.GetFieldDefs().Items(1);
  EXPECT_EQ(def->Name(), "B");
  EXPECT_EQ(def->DataType(), FieldType::String);
  EXPECT_EQ(def->Size(), 4);
  EXPECT_TRUE(def->Required());
  int id = def->Id();
  delete def;
  EXPECT_EQ(b.GetFieldDefs().Count(), 1);
  EXPECT_EQ(b.GetFieldDefs().FindItemId(id), nullptr);
}

}  // namespace
}  // namespace vdb::test
