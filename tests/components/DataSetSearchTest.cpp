// Searching a data set through the engine on a real table: locate, lookup,
// the find operations with filters and filter events, conditions and
// expressions on the active record, and replacing column values.
#include <gtest/gtest.h>

#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "components/VdbErrors.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

class DataSetSearch : public VdbTablesTest {
 protected:
  void SetUp() override {
    VdbTablesTest::SetUp();
    const std::string path = CreateTable(
        "people.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
                       Spec("City", kColString, 20), Spec("Number", kColLongInt),
                       Spec("Price", kColFloat, 2), Spec("Color", kColEnum, 0, "red,green,blue")});
    AddRows(path, {"Name", "City", "Number", "Price", "Color"},
            {
                {"Smith", "Berlin", "42", "2.5", "red"},
                {"Smithers", "Hamburg", "7", "10", "green"},
                {"Jones", "Berlin", "42", "1.25", "blue"},
                {"smith", "", "13", "0", "red"},
                {"Miller", "Bonn", "99", "3", "green"},
            });
    ds_ = std::make_unique<TableDataSet>(path);
    ds_->SetName("People");
    ds_->AfterScroll = [this](DataSet&) { ++afterScrolls_; };
    ds_->Open();
  }
  void TearDown() override {
    ds_.reset();
    VdbTablesTest::TearDown();
  }

  std::string Name() { return ds_->FieldByName("Name")->AsString(); }
  // The names of the records from the active one to the end.
  std::string NamesFromHere() {
    std::string names;
    for (; !ds_->Eof(); ds_->Next()) names += Name() + " ";
    return names;
  }

  std::unique_ptr<TableDataSet> ds_;
  int afterScrolls_ = 0;
};

TEST_F(DataSetSearch, LocateFindsTheRecordOfTheKeyValues) {
  struct Case {
    const char* keys;
    Variant values;
    LocateOptions options;
    const char* name;  // nullptr: not found
  } cases[] = {
      // Each key matches one record at most: which of several matches the
      // engine finds first is its own affair.
      {"Name", "smi", kLocatePartialKey, "smith"},
      {"Name", "SMITHE", kLocatePartialKey | kLocateCaseInsensitive, "Smithers"},
      {"Name", "JONES", kLocateCaseInsensitive, "Jones"},
      {"Name", "JONES", 0, nullptr},
      {"Name", "Jon", 0, nullptr},
      {"Name;City", Variant::ArrayOf({"Smith", Variant::Null()}), 0, nullptr},
      {"Name;City", Variant::ArrayOf({"smith", Variant::Null()}), 0, "smith"},
      {"City;Number", Variant::ArrayOf({"Berlin", 7}), 0, nullptr},
      {"City;Number", Variant::ArrayOf({"Hamburg", 7}), 0, "Smithers"},
      {"Number", 13, 0, "smith"},
      {"Number", 5, 0, nullptr},
      {"Price", 1.25, 0, "Jones"},
      {"Color", "blue", 0, "Jones"},
      {"Name", "Nobody", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " -> " + (c.name ? c.name : "none"));
    ds_->Last();
    const int scrolls = afterScrolls_;
    EXPECT_EQ(ds_->Locate(c.keys, c.values, c.options), c.name != nullptr);
    EXPECT_EQ(Name(), c.name ? c.name : "Miller");
    // A failed locate leaves the data set where it was, without an event.
    EXPECT_EQ(afterScrolls_, scrolls + (c.name ? 1 : 0));
    EXPECT_EQ(ds_->State(), DataSetState::Browse);
  }
  // Navigation goes on from the located record.
  ASSERT_TRUE(ds_->Locate("Name", "Jones", 0));
  EXPECT_EQ(NamesFromHere(), "Jones smith Miller ");
}

TEST_F(DataSetSearch, LookupReadsTheFoundRecordWithoutMoving) {
  ds_->First();
  ds_->Next();
  const int scrolls = afterScrolls_;
  Variant found = ds_->Lookup("Number", 99, "Name;City");
  ASSERT_TRUE(found.IsArray());
  EXPECT_EQ(found.Elements()[0].ToText(), "Miller");
  EXPECT_EQ(found.Elements()[1].ToText(), "Bonn");
  EXPECT_EQ(ds_->Lookup("Name", "Jones", "Price").AsFloat(), 1.25);
  // Lookup compares whole values, with case.
  EXPECT_TRUE(ds_->Lookup("Name", "smi", "City").IsNull());
  EXPECT_TRUE(ds_->Lookup("Name", "SMITH", "City").IsNull());
  EXPECT_EQ(Name(), "Smithers");
  EXPECT_EQ(ds_->State(), DataSetState::Browse);
  EXPECT_EQ(afterScrolls_, scrolls);
  // The cursor goes back to the active record at the next movement.
  EXPECT_EQ(NamesFromHere(), "Smithers Jones smith Miller ");
}

TEST_F(DataSetSearch, FindOperationsFollowTheFilterWhileNotFiltered) {
  ds_->SetFilter("City = 'Berlin'");
  ASSERT_FALSE(ds_->Filtered());
  EXPECT_TRUE(ds_->FindFirst());
  EXPECT_EQ(Name(), "Smith");
  EXPECT_TRUE(ds_->Found());
  EXPECT_TRUE(ds_->FindNext());
  EXPECT_EQ(Name(), "Jones");
  // Past the last match: false, and the data set stays where it was.
  const int scrolls = afterScrolls_;
  EXPECT_FALSE(ds_->FindNext());
  EXPECT_FALSE(ds_->Found());
  EXPECT_EQ(Name(), "Jones");
  EXPECT_EQ(afterScrolls_, scrolls + 1);
  EXPECT_TRUE(ds_->FindPrior());
  EXPECT_EQ(Name(), "Smith");
  EXPECT_FALSE(ds_->FindPrior());
  EXPECT_EQ(Name(), "Smith");
  EXPECT_TRUE(ds_->FindLast());
  EXPECT_EQ(Name(), "Jones");
  // The unfiltered view is unchanged.
  ds_->First();
  EXPECT_EQ(NamesFromHere(), "Smith Smithers Jones smith Miller ");
}

TEST_F(DataSetSearch, FindSkipsRecordsTheFilterEventRejects) {
  ds_->SetFilter("City = 'Berlin' or Number > 50");
  ds_->SetOnFilterRecord(
      [](DataSet& d, bool& accept) { accept = d.FieldByName("Name")->AsString() != "Smith"; });
  // The first match is rejected: the search goes on with the next mark.
  EXPECT_TRUE(ds_->FindFirst());
  EXPECT_EQ(Name(), "Jones");
  EXPECT_TRUE(ds_->FindNext());
  EXPECT_EQ(Name(), "Miller");
  EXPECT_FALSE(ds_->FindNext());
  EXPECT_TRUE(ds_->FindPrior());
  EXPECT_EQ(Name(), "Jones");
  EXPECT_FALSE(ds_->FindPrior());
  EXPECT_EQ(Name(), "Jones");
}

TEST_F(DataSetSearch, FindWithoutFilterVisitsEveryRecord) {
  ds_->SetOnFilterRecord(
      [](DataSet& d, bool& accept) { accept = d.FieldByName("Number")->AsInteger() != 42; });
  EXPECT_TRUE(ds_->FindFirst());
  EXPECT_EQ(Name(), "Smithers");
  EXPECT_TRUE(ds_->FindNext());
  EXPECT_EQ(Name(), "smith");
  EXPECT_TRUE(ds_->FindLast());
  EXPECT_EQ(Name(), "Miller");
  EXPECT_TRUE(ds_->FindPrior());
  EXPECT_EQ(Name(), "smith");
}

TEST_F(DataSetSearch, FindWhileFilteredRunsOverTheFilteredRecords) {
  ds_->SetFilter("City = 'Berlin' or Number > 50");
  ds_->SetFiltered(true);
  // The order of the filtered records is the engine's.
  std::vector<std::string> names;
  for (; !ds_->Eof(); ds_->Next()) names.push_back(Name());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(ds_->FindFirst());
  EXPECT_EQ(Name(), names[0]);
  EXPECT_TRUE(ds_->FindNext());
  EXPECT_EQ(Name(), names[1]);
  EXPECT_TRUE(ds_->FindLast());
  EXPECT_EQ(Name(), names[2]);
  EXPECT_FALSE(ds_->FindNext());
  EXPECT_EQ(Name(), names[2]);
  EXPECT_TRUE(ds_->FindPrior());
  EXPECT_EQ(Name(), names[1]);
  // The filter event filters on top of the engine's filter.
  ds_->SetOnFilterRecord([&](DataSet& d, bool& accept) {
    accept = d.FieldByName("Name")->AsString() != names[1];
  });
  EXPECT_TRUE(ds_->FindFirst());
  EXPECT_TRUE(ds_->FindNext());
  EXPECT_EQ(Name(), names[2]);
}

TEST_F(DataSetSearch, ConditionsAndExpressionsOfTheActiveRecord) {
  ds_->First();
  EXPECT_TRUE(ds_->IsConditionValid("$Number > 20"));
  EXPECT_FALSE(ds_->IsConditionValid("$City = \"Bonn\""));
  EXPECT_EQ(ds_->CalcExpressionAsString("$Number * 2"), "84,00");
  EXPECT_EQ(ds_->CalcExpressionAsString("$Name"), "Smith");
  ds_->Last();
  EXPECT_TRUE(ds_->IsConditionValid("$City = \"Bonn\""));
  // A lookup moves the engine's cursor; both still see the active record.
  ds_->First();
  ds_->Lookup("Name", "Miller", "City");
  EXPECT_EQ(ds_->CalcExpressionAsString("$Name"), "Smith");
  ds_->Lookup("Name", "Miller", "City");
  EXPECT_TRUE(ds_->IsConditionValid("$Number = 42"));

  struct Case {
    std::function<void()> call;
    std::string message;
    int code;
  } cases[] = {
      {[&] { ds_->IsConditionValid("$Number >"); }, "Evaluating condition '$Number >': ", -44},
      {[&] { ds_->IsConditionValid("$Nope = 1"); }, "Evaluating condition '$Nope = 1': ", -44},
      {[&] { ds_->CalcExpressionAsString("$Number *"); },
       "Evaluating expression '$Number *': ", -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const EVireoDBError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
  }
}

TEST_F(DataSetSearch, ReplaceSetsFieldsInEveryMatchingRecord) {
  ds_->Last();
  EXPECT_EQ(ds_->Replace("$City = \"Berlin\"", "Number, City", "$Number+1,'Pots,dam'"), 2);
  // The data set shows the changed records at once.
  EXPECT_EQ(Name(), "Miller");
  ds_->First();
  std::string rows;
  for (; !ds_->Eof(); ds_->Next())
    rows += Name() + ":" + ds_->FieldByName("City")->AsString() + ":" +
            ds_->FieldByName("Number")->AsString() + " ";
  EXPECT_EQ(rows,
            "Smith:Pots,dam:43 Smithers:Hamburg:7 Jones:Pots,dam:43 smith::13 Miller:Bonn:99 ");
  EXPECT_EQ(ds_->Replace("$Number > 1000", "Number", "0"), 0);
}

TEST_F(DataSetSearch, ReplaceRefusesListsThatDoNotMatch) {
  struct Case {
    const char* condition;
    const char* fields;
    const char* expressions;
    std::string message;
  } cases[] = {
      {"$Number > 0", "Number,City", "1,,2", "Number of fields differs from number of expressions"},
      {"$Number > 0", "Number", "1,2", "Number of fields differs from number of expressions"},
      {"$Number > 0", "Nope", "1", "Checking replacement expression Nope:=1: "},
      {"$Number > 0", "Number", "$Number +", "Checking replacement expression Number:=$Number +: "},
      // A condition that does not compile fails in the replacement itself.
      {"$Nope > 0", "Number", "1", "Replacing Number:=1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      ds_->Replace(c.condition, c.fields, c.expressions);
      ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
    }
  }
  // Nothing changed; the data set still works.
  ds_->First();
  EXPECT_EQ(ds_->FieldByName("Number")->AsInteger(), 42);
}

TEST_F(DataSetSearch, ReplaceReportsProgressAndStopsWhenAsked) {
  std::vector<int> percents;
  ds_->OnProgress = [&](Component* sender, uint8_t percent, bool& stop) {
    EXPECT_EQ(sender, ds_.get());
    percents.push_back(percent);
    stop = true;
  };
  const int32_t changed = ds_->Replace("$Number > 0", "Number", "$Number+1");
  ASSERT_FALSE(percents.empty());
  EXPECT_LT(changed, 5);
  // The records changed before the stop stay changed.
  int raised = 0;
  ds_->First();
  for (const int before : {42, 7, 42, 13, 99}) {
    raised += ds_->FieldByName("Number")->AsInteger() == before + 1;
    ds_->Next();
  }
  EXPECT_EQ(raised, changed);
}

}  // namespace
}  // namespace vdb::test

namespace vdb::test {
namespace {

TEST_F(VdbTablesTest, SearchesOfAnEmptyTableFindNothing) {
  TableDataSet ds(People(0));
  ds.Open();
  EXPECT_FALSE(ds.FindFirst());
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_FALSE(ds.FindLast());
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_FALSE(ds.Locate("Name", "P1", 0));
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Lookup("Name", "P1", "Num").IsNull());
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.Replace("$Num > 0", "Num", "1"), 0);
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.IsEmpty());
}

}  // namespace
}  // namespace vdb::test

namespace vdb::test {
namespace {

// Replacing works through whichever of two open data sets, whatever table
// the engine last made current.
TEST_F(VdbTablesTest, ReplaceWorksOnEveryOpenDataSet) {
  TableDataSet a(People(3));
  a.Open();
  const std::string other = CreateTable("Other.dat", PeopleSpecs());
  AddRows(other, {"Name", "Num"}, {{"Q1", "1"}, {"Q2", "2"}});
  TableDataSet b(other);
  b.Open();
  EXPECT_EQ(b.Replace("$Num > 1", "Num", "$Num+10"), 1);
  EXPECT_EQ(a.Replace("$Num > 0", "Num", "$Num+20"), 3);
  EXPECT_EQ(b.Replace("$Num > 0", "Num", "$Num+100"), 2);
  auto nums = [](TableDataSet& ds) {
    std::string text;
    for (ds.First(); !ds.Eof(); ds.Next()) text += ds.FieldByName("Num")->AsString() + " ";
    return text;
  };
  EXPECT_EQ(nums(a), "21 22 23 ");
  EXPECT_EQ(nums(b), "101 112 ");
}

}  // namespace
}  // namespace vdb::test
