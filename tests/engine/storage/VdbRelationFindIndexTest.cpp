// The descriptor's index lookup by a column list (FindIndex), which reads the
// list with the language's index-description checker.
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/VdbRelation.h"
#include "tests/engine/language/IndexedTablesFixture.h"

namespace vdb {
namespace {

using FindIndexTest = test::IndexedTablesTest;

TEST_F(FindIndexTest, FindsTheIndexWithExactlyTheseColumns) {
  const FNr t = PeopleTable();
  const int16_t nameCity = NewIndex(true, t, "Name, City", "namecity", false, ProgressDefault);
  const int16_t cityNameAge =
      NewIndex(true, t, "City, Name, Age", "citynameage", false, ProgressDefault);
  const int16_t city = NewIndex(true, t, "-City:4", "city", false, ProgressDefault);
  ASSERT_GT(nameCity, 0);
  ASSERT_GT(cityNameAge, 0);
  ASSERT_GT(city, 0);
  const TVdbRelation& rel = *DF[t];
  struct Case {
    const char* list;
    int16_t index;
  };
  const Case cases[] = {
      {"Name, City", nameCity},
      {"Name:5, -City", nameCity},  // lengths and directions are not compared
      {"City", city},
      {"City, Name, Age", cityNameAge},
      {"City, Name", 0},  // the first two of three key columns
      {"Name", 0},
      {"Age", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(rel.FindIndex(c.list), c.index) << c.list;

  Missed.clear();
  EXPECT_EQ(rel.FindIndex("Notes"), -98);
  EXPECT_EQ(Missed, "Notes");
  EXPECT_EQ(rel.FindIndex("Bogus"), -98);
}

}  // namespace
}  // namespace vdb
