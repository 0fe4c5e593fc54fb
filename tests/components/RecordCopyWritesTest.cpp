// Field writes into the record copy a data set fills before a post: a plain
// field stored straight into the copy leaves the very bytes the engine's
// per-field write leaves, for every column type, value kind, value and null
// flag, over stored and over damaged records; and values set through a data
// set's fields, nulls and extremes among them, are what a later read finds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "engine/api/VdbPlainFields.h"
#include "engine/api/VdbPlainWrites.h"
#include "tests/components/TypedTables.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

using RecordCopyWritesTest = TypedTablesTest;

TEST_F(RecordCopyWritesTest, PlainFieldsAreWrittenExactlyAsTheEngineWritesThem) {
  const std::vector<TypedColumn> columns = TypedColumns();
  int8_t h = 0;
  std::vector<TPlainField> plain;
  int16_t size = 0;
  OpenTypes(h, plain, size);
  if (HasFatalFailure()) return;
  std::mt19937 random(49);
  // Which columns took a plain write: every column of a plain form must.
  std::vector<bool> written(columns.size(), false);
  // Over the stored records first, then over damaged ones.
  ForEachRecordImage(h, size, random, [&](const std::vector<uint8_t>& stored, int round) {
    for (size_t i = 0; i < columns.size(); ++i) {
      const auto fieldNo = static_cast<int32_t>(i + 1);
      for (uint16_t kind = kKindNative; kind <= kKindShortString; ++kind) {
        for (const bool isNull : {false, true}) {
          // The value: any bytes; a text of any length up to 255, the
          // lengths at the column's size most of all.
          uint8_t value[300];
          for (uint8_t& b : value) b = static_cast<uint8_t>(random());
          if (round % 4 == 1) value[0] = static_cast<uint8_t>(18 + random() % 5);
          if (round % 4 == 2) value[0] = 0;
          std::vector<uint8_t> byCopy = stored;
          std::vector<uint8_t> byEngine = stored;
          if (!WritePlainField(plain[i], byCopy.data(), kind, value, isNull)) {
            EXPECT_EQ(byCopy, stored) << "a declined write changed the copy";
            continue;
          }
          written[i] = true;
          ASSERT_EQ(VdbTableSetRecordField(h, byEngine.data(), fieldNo, kind, value, isNull), 0);
          SCOPED_TRACE(std::string(columns[i].spec.Name) + " kind " + std::to_string(kind) +
                       (isNull ? " null" : "") + " round " + std::to_string(round));
          EXPECT_EQ(byCopy, byEngine);
        }
      }
    }
  });
  for (size_t i = 0; i < columns.size(); ++i)
    EXPECT_EQ(written[i], columns[i].form != kPlainNone) << columns[i].spec.Name;
  VdbTableDelete(h);
}

TEST_F(RecordCopyWritesTest, ValuesSetThroughDataSetFieldsAreStored) {
  TypesTable();
  auto db = Database();
  {
    TableDataSet ds("Types");
    ds.SetDatabaseName("Main");
    ds.Open();
    auto F = [&](const char* name) { return ds.FieldByName(name); };
    // A row of values over a row that had nulls, and a row of nulls over a
    // row that had values.
    ds.First();
    ds.Next();
    ds.Edit();
    F("Name")->SetAsString("A name longer than twenty");
    F("Small")->SetAsInteger(-32768);
    F("Price")->SetAsFloat(-1.5e-300);
    F("B")->SetAsInteger(255);
    F("YesOrNone")->SetAsBoolean(true);
    F("T")->SetAsString("23:59");
    F("N")->SetAsInteger(-2147483647 - 1);
    ds.Post();
    ds.First();
    ds.Edit();
    for (const char* name : {"Name", "Small", "Price", "B", "YesOrNone", "T", "N"})
      F(name)->Clear();
    ds.Post();
    ds.Append();
    F("Name")->SetAsString("New");
    F("NSet")->SetAsInteger(2147483647);
    F("PriceSet")->SetAsFloat(0.1);
    ds.Post();
  }
  TableDataSet ds("Types");
  ds.SetDatabaseName("Main");
  ds.Open();
  auto F = [&](const char* name) { return ds.FieldByName(name); };
  ds.First();
  for (const char* name : {"Name", "Small", "Price", "B", "YesOrNone", "T", "N"})
    EXPECT_TRUE(F(name)->IsNull()) << name;
  ds.Next();
  EXPECT_EQ(F("Name")->AsString(), "A name longer than t");
  EXPECT_EQ(F("Small")->AsInteger(), -32768);
  EXPECT_EQ(F("Price")->AsFloat(), -1.5e-300);
  EXPECT_EQ(F("B")->AsInteger(), 255);
  EXPECT_TRUE(F("YesOrNone")->AsBoolean());
  EXPECT_FALSE(F("T")->IsNull());
  EXPECT_EQ(F("N")->AsInteger(), -2147483647 - 1);
  ds.Last();
  EXPECT_EQ(F("Name")->AsString(), "New");
  EXPECT_EQ(F("NSet")->AsInteger(), 2147483647);
  EXPECT_EQ(F("PriceSet")->AsFloat(), 0.1);
  EXPECT_TRUE(F("Small")->IsNull());
}

}  // namespace
}  // namespace vdb::test
