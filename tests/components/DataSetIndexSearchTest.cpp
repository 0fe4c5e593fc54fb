// Searches of a data set through the engine: two tables with the same rows,
// stored out of key order with repeated keys in several spellings, one of
// them indexed on every searched column. Locate and lookup find the first
// match of the walk the search takes: the records of the index range the
// condition chooses, in the range's order, or, without a range, the order
// the search settles on; the table without indexes walks in record order.
// Find and replace must agree on both tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/Field.h"
#include "components/VdbTable.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

const std::vector<std::string> kColumns = {"Row", "Name", "City", "Number"};
const std::vector<std::vector<std::string>> kRows = {
    {"1", "Smithers", "Hamburg", "7"}, {"2", "smith", "", "13"},
    {"3", "Jones", "Berlin", "42"},    {"4", "Smith", "Berlin", "42"},
    {"5", "SMITH", "Bonn", "7"},       {"6", "Miller", "Bonn", "99"},
    {"7", "Smit", "Berlin", "13"},     {"8", "Jones", "Hamburg", "7"},
    {"9", "Abel", "", "42"},           {"10", "smithy", "Bonn", "99"},
    {"11", "Zorn", "Berlin", "1"},     {"12", "Smith", "Hamburg", "99"},
    {"13", "", "Bonn", "0"},           {"14", "Smithy", "berlin", "7"},
};

class DataSetIndexSearch : public TableComponentTest {
 protected:
  void SetUp() override {
    TableComponentTest::SetUp();
    const std::vector<TFieldSpec> specs = {Spec("Row", kColLongInt), Spec("Name", kColString, 20),
                                           Spec("City", kColString, 20),
                                           Spec("Number", kColLongInt)};
    for (const char* name : {"Plain.dat", "Keyed.dat"})
      AddRows(CreateTable(name, specs), kColumns, kRows);
    auto keyed = Table("Keyed");
    keyed->AddIndex("ByName", "Name", 0);
    keyed->AddIndex("ByCity", "City", 0);
    keyed->AddIndex("ByNumber", "Number", 0);
    keyed->AddIndex("ByCityNumber", "City;Number", 0);
    plain_ = Table("Plain");
    plain_->Open();
    keyed_ = Table("Keyed");
    keyed_->Open();
  }
  void TearDown() override {
    plain_.reset();
    keyed_.reset();
    TableComponentTest::TearDown();
  }

  static std::string Row(TVdbTable& t) { return t.FieldByName("Row")->AsString(); }
  // Every record's Row:City:Number in record order.
  static std::string Contents(TVdbTable& t) {
    std::string out;
    for (t.First(); !t.Eof(); t.Next())
      out += Row(t) + ":" + t.FieldByName("City")->AsString() + ":" +
             t.FieldByName("Number")->AsString() + " ";
    return out;
  }

  std::unique_ptr<TVdbTable> plain_, keyed_;
};

struct SearchCase {
  const char* keys;
  Variant values;
  LocateOptions options;
  // The first match of the indexed table (the first of the index range the
  // condition chooses, in the range's order; in record order without one)
  // and of the table without indexes (record order).
  const char* keyedFirst = "";
  const char* plainFirst = "";
};

const SearchCase kSearches[] = {
    {"Name", "Smith", 0, "4", "4"},
    {"Name", "smith", 0, "2", "2"},
    {"Name", "SMITH", kLocateCaseInsensitive, "2", "2"},
    // The range on ByName starts at "Smit" (row 7); record order meets
    // "Smithers" (row 1) first.
    {"Name", "Smi", kLocatePartialKey, "7", "1"},
    {"Name", "smi", kLocatePartialKey, "2", "2"},
    {"Name", "SMITHY", kLocatePartialKey | kLocateCaseInsensitive, "10", "10"},
    {"Name", "smit", kLocatePartialKey | kLocateCaseInsensitive, "7", "1"},
    {"Name", "Jones", 0, "3", "3"},
    {"Name", "Jon", 0},
    {"Name", "Nobody", 0},
    {"Name", "", 0, "13", "13"},
    {"Name", Variant::Null(), 0, "13", "13"},
    {"City", "Berlin", 0, "3", "3"},
    {"City", "berlin", kLocateCaseInsensitive, "3", "3"},
    {"City", "B", kLocatePartialKey, "3", "3"},
    // No range fits an empty column: the search walks ByName, the first
    // index whose first key fails the condition, where "Abel" (row 9) comes
    // before "smith" (row 2).
    {"City", Variant::Null(), 0, "9", "2"},
    {"Number", 7, 0, "1", "1"},
    {"Number", 99, 0, "6", "6"},
    {"Number", 5, 0},
    {"City;Number", Variant::ArrayOf({"Berlin", 13}), 0, "7", "7"},
    {"City;Number", Variant::ArrayOf({"BONN", 99}), kLocateCaseInsensitive, "6", "6"},
    {"Number;City", Variant::ArrayOf({7, "Hamburg"}), 0, "1", "1"},
    {"Name;City", Variant::ArrayOf({"Smith", "Hamburg"}), 0, "12", "12"},
    {"Name;City", Variant::ArrayOf({"smith", Variant::Null()}), 0, "2", "2"},
    {"Name;Number", Variant::ArrayOf({"Smit", 7}), kLocatePartialKey | kLocateCaseInsensitive, "5", "1"},
};

std::string Describe(const SearchCase& c) {
  std::string values;
  for (const Variant& v : c.values.IsArray() ? c.values.Elements() : std::vector<Variant>{c.values})
    values += (v.IsNull() ? std::string("Null") : v.ToText()) + ";";
  return std::string(c.keys) + " = " + values + " options " + std::to_string(c.options);
}

TEST_F(DataSetIndexSearch, LocateAndLookupFindTheFirstMatchOfTheChosenRange) {
  for (const char* order : {"", "ByName", "ByCity"}) {
    keyed_->SetIndexName(order);
    for (const SearchCase& c : kSearches) {
      SCOPED_TRACE(Describe(c) + " ordered by '" + order + "'");
      plain_->Last();
      keyed_->Last();
      const std::string last = Row(*keyed_);
      const bool found = plain_->Locate(c.keys, c.values, c.options);
      EXPECT_EQ(keyed_->Locate(c.keys, c.values, c.options), found);
      // Not found: each stays on its own last record.
      EXPECT_EQ(Row(*keyed_), found ? c.keyedFirst : last);
      EXPECT_EQ(Row(*plain_), found ? c.plainFirst : std::string("14"));
      // A lookup searches with whole, case-sensitive values, as a locate
      // without options does, and leaves the data set where it was.
      const std::string at = Row(*keyed_);
      const std::string looked = keyed_->Lookup(c.keys, c.values, "Row").ToText();
      EXPECT_EQ(Row(*keyed_), at);
      EXPECT_EQ(looked, keyed_->Locate(c.keys, c.values, 0) ? Row(*keyed_) : "");
    }
  }
}

TEST_F(DataSetIndexSearch, FindVisitsTheSameMatchesInTheSameOrder) {
  const char* filters[] = {"Name = 'Smith'", "Name = 'Smi*'", "City = 'Berlin'",
                           "Number = 7",     "Number > 13",   "City = 'Bonn' and Number = 99"};
  for (const char* filter : filters) {
    for (FilterOptions options : {FilterOptions{0}, FilterOptions{kFilterCaseInsensitive}}) {
      SCOPED_TRACE(std::string(filter) + " options " + std::to_string(options));
      std::string rows[2];
      TVdbTable* tables[2] = {plain_.get(), keyed_.get()};
      for (int i = 0; i < 2; ++i) {
        tables[i]->SetFilterOptions(options);
        tables[i]->SetFilter(filter);
        for (bool more = tables[i]->FindFirst(); more; more = tables[i]->FindNext())
          rows[i] += Row(*tables[i]) + " ";
        if (tables[i]->FindLast()) rows[i] += "last " + Row(*tables[i]);
      }
      EXPECT_EQ(rows[1], rows[0]);
    }
  }
}

TEST_F(DataSetIndexSearch, ReplaceChangesTheSameRecords) {
  struct Case {
    const char* condition;
    const char* fields;
    const char* expressions;
  } cases[] = {
      {"$Name = \"Smith\"", "Number", "$Number+1"},
      {"$City = \"Berlin\"", "City", "\"Berlin\""},
      // The replacement moves the record within the index of the condition.
      {"$Number >= 13", "Number", "$Number+100"},
      {"$City = \"Bonn\"", "City", "\"Aachen\""},
      {"$City = \"Hamburg\" and $Number = 7", "Number", "$Number*2"},
      {"$Name = \"Nobody\"", "Number", "0"},
      // The replacement takes records out of the range the condition chooses
      // (past its end), and changes every record of a range in place.
      {"$City = \"Hamburg\"", "City", "\"Hamburgh\""},
      {"$City = \"Berlin\"", "Number", "$Number+1"},
      {"$City = \"Aachen\"", "City", "\"Bonnet\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    const int32_t changed = plain_->Replace(c.condition, c.fields, c.expressions);
    EXPECT_EQ(keyed_->Replace(c.condition, c.fields, c.expressions), changed);
    EXPECT_EQ(Contents(*keyed_), Contents(*plain_));
  }
}

}  // namespace
}  // namespace vdb::test
