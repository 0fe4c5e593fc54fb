// The edited entries of a relation column and their text form.
#include <gtest/gtest.h>

#include "components/VdbRelations.h"

namespace vdb::test {
namespace {

TEST(VdbRelations, SetLinkAndText) {
  TRelations r;
  EXPECT_EQ(r.GetText(), "");
  r.AddStored(7, "A");
  r.AddStored(9, "B");
  EXPECT_EQ(r.GetText(), "A/B");
  r.SetLink(1, 12, "C");  // an existing entry keeps its stored id
  EXPECT_EQ(r.Items(1)->RecordId, 9);
  EXPECT_EQ(r.Items(1)->NewRecordId, 12);
  EXPECT_EQ(r.GetText(), "A/C");
  r.SetLink(2, 5, "D");
  EXPECT_EQ(r.Items(2)->RecordId, -1);
  EXPECT_EQ(r.GetText(), "A/C/D");

  r.Clear();
  EXPECT_EQ(r.GetText(), "");
  r.SetLink(0, 3, "Only");
  ASSERT_EQ(r.Count(), 1);
  EXPECT_EQ(r.Items(0)->RecordId, -1);
  EXPECT_EQ(r.GetText(), "Only");
}

}  // namespace
}  // namespace vdb::test
