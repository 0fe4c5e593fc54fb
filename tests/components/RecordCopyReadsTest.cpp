// Field reads from the record copy a data set takes once per row: the plain
// fields decoded from the copy give the very bytes and null flags the
// engine's per-field read gives, for every column type, value kind and
// buffer size, on stored and on damaged records; a row another handle
// changed shows at the next row read; a grid painting its rows while one of
// them is edited shows the edit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "components/DataLink.h"
#include "components/DataSource.h"
#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "components/VdbStringField.h"
#include "engine/api/VdbPlainFields.h"
#include "tests/components/TypedTables.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

using RecordCopyReadsTest = TypedTablesTest;

TEST_F(RecordCopyReadsTest, PlainFieldsReadExactlyAsTheEngineReadsThem) {
  const std::vector<TypedColumn> columns = TypedColumns();
  // OpenTypes fills h, plain and size; size is the record length that ForEachRecordImage uses for
  // every image it hands to the lambda.
  int8_t h = 0;
  std::vector<TPlainField> plain;
  int16_t size = 0;
  OpenTypes(h, plain, size);
  // OpenTypes reports through gtest assertions, so after a fatal failure inside it h and plain
  // cannot be used; returning here keeps the loop from indexing an empty plain vector.
  if (HasFatalFailure()) return;
  // A fixed seed makes the damaged records the same in every run, so the round number in a failure
  // trace names an image that can be rebuilt.
  std::mt19937 random(48);
  // The sizes run from a single byte up to the whole 256-byte buffer, so each read is compared at
  // tiny, middling and full destination sizes.
  const int32_t destSizes[] = {1, 2, 4, 5, 8, 21, 256};
  // The stored records first, then damaged ones: any length byte, null
  // byte and number bytes.
  ForEachRecordImage(h, size, random, [&](std::vector<uint8_t>& rec, int round) {
    for (size_t i = 0; i < columns.size(); ++i) {
      // Engine field numbers start at 1, while columns and plain are indexed from 0.
      const auto fieldNo = static_cast<int32_t>(i + 1);
      for (uint16_t kind = kKindNative; kind <= kKindShortString; ++kind) {
        for (const int32_t destSize : destSizes) {
          uint8_t fromCopy[256];
          uint8_t fromEngine[256];
          // Both buffers start with the same 0xA5 fill and the comparison covers all 256 bytes, so
          // a read that writes past destSize, or writes fewer bytes than the other read, shows up
          // as a difference.
          std::memset(fromCopy, 0xA5, sizeof fromCopy);
          std::memset(fromEngine, 0xA5, sizeof fromEngine);
          // Both flags start at -1, so a read that never sets its flag must still agree with the
          // other read.
          int32_t hasFromCopy = -1;
          int32_t hasFromEngine = -1;
          // When the plain read declines a combination, the engine read is skipped for it; only
          // combinations the plain path takes are compared.
          if (!ReadPlainField(plain[i], rec.data(), kind, fromCopy, destSize, hasFromCopy))
            continue;
          ASSERT_EQ(VdbTableGetRecordField(h, rec.data(), fieldNo, kind, fromEngine, destSize,
                                           hasFromEngine),
                    0);
          // The trace names the column, kind, size and round, so a failure points at one
          // combination.
          SCOPED_TRACE(std::string(columns[i].spec.Name) + " kind " + std::to_string(kind) +
                       " size " + std::to_string(destSize) + " round " + std::to_string(round));
          EXPECT_EQ(std::memcmp(fromCopy, fromEngine, sizeof fromCopy), 0);
          EXPECT_EQ(hasFromCopy, hasFromEngine);
        }
      }
    }
  });
  VdbTableDelete(h);
}

// The Types fixture rows hold ordinary values, then mostly nulls, then extremes; each is read
// through the data set's fields.
TEST_F(RecordCopyReadsTest, DataSetFieldsGiveTheStoredValuesAndNulls) {
  TypesTable();
  auto db = Database();
  TableDataSet ds("Types");
  ds.SetDatabaseName("Main");
  ds.Open();
  auto F = [&](const char* name) { return ds.FieldByName(name); };
  ds.First();
  EXPECT_EQ(F("Name")->AsString(), "Anna");
  EXPECT_EQ(F("Small")->AsInteger(), -123);
  EXPECT_EQ(F("SmallSet")->AsInteger(), 7);
  EXPECT_DOUBLE_EQ(F("Price")->AsFloat(), 12.5);
  EXPECT_DOUBLE_EQ(F("PriceSet")->AsFloat(), -0.25);
  EXPECT_EQ(F("B")->AsInteger(), 200);
  EXPECT_TRUE(F("Yes")->AsBoolean());
  // A stored false is not a null: the field reads false and IsNull is false.
  EXPECT_FALSE(F("YesOrNone")->AsBoolean());
  EXPECT_FALSE(F("YesOrNone")->IsNull());
  EXPECT_EQ(F("N")->AsInteger(), -2147483647);
  EXPECT_EQ(F("NSet")->AsInteger(), 2147483647);
  EXPECT_EQ(F("Colour")->AsString(), "green");
  EXPECT_TRUE(F("Note")->IsNull());
  // On the second row only the four columns in the second loop hold values, and every other
  // checked column is null.
  ds.Next();
  for (const char* name : {"Name", "Small", "Price", "B", "YesOrNone", "T", "N", "Note"})
    EXPECT_TRUE(F(name)->IsNull()) << name;
  for (const char* name : {"SmallSet", "PriceSet", "Yes", "NSet"})
    EXPECT_FALSE(F(name)->IsNull()) << name;
  // The third row carries the limits: a 20-character name, the smallint bounds, 1e300 and the byte
  // value 255.
  ds.Next();
  EXPECT_EQ(F("Name")->AsString(), "Twenty characters!!!");
  EXPECT_EQ(F("Small")->AsInteger(), 32767);
  EXPECT_EQ(F("SmallSet")->AsInteger(), -32768);
  EXPECT_DOUBLE_EQ(F("Price")->AsFloat(), 1e300);
  EXPECT_EQ(F("B")->AsInteger(), 255);
  EXPECT_EQ(F("NSet")->AsInteger(), -1);
}

// A string field of size 4 over Name reads "Twenty characters!!!" as "Twen", and the null row
// reads as an empty string that is null.
TEST_F(RecordCopyReadsTest, AStringFieldShorterThanItsColumnReadsItsFirstCharacters) {
  TypesTable();
  auto db = Database();
  TableDataSet ds("Types");
  ds.SetDatabaseName("Main");
  auto* name = new TVdbStringField(&ds);
  name->SetFieldName("Name");
  name->SetSize(4);
  name->SetDataSet(&ds);
  ds.Open();
  const struct {
    const char* text;
    bool null;
  } rows[] = {{"Anna", false}, {"", true}, {"Twen", false}};
  ds.First();
  for (const auto& row : rows) {
    // ASSERT stops the loop before a field is read at end of file if the table holds fewer than
    // three rows.
    ASSERT_FALSE(ds.Eof());
    EXPECT_EQ(name->AsString(), row.text);
    EXPECT_EQ(name->IsNull(), row.null) << row.text;
    ds.Next();
  }
  // After three Next calls the data set is at its end, so the table holds exactly these three
  // rows.
  EXPECT_TRUE(ds.Eof());
}

TEST_F(RecordCopyReadsTest, AChangeThroughAnotherHandleShowsAtTheNextRowRead) {
  People(3);
  auto db = Database();
  TableDataSet ds("People");
  ds.SetDatabaseName("Main");
  ds.Open();
  ds.First();
  // Row 1 is read before the other handle changes anything, so ds already holds row 1's copy with
  // the old data.
  ASSERT_EQ(ds.FieldByName("Name")->AsString(), "P1");

  // The second cursor is made on the same relation handle that ds uses.
  const int8_t other = VdbTableCreate(ds.RelationHandle());
  ASSERT_GT(other, 0);
  // SetRecNo returns the record number it reached; 2 is the row that ds moves to next.
  ASSERT_EQ(VdbTableSetRecNo(other, 2), 2);
  ASSERT_EQ(VdbTableEdit(other), 0);
  ASSERT_EQ(VdbTableSetStr(other, "Name", "Changed"), 0);
  ASSERT_EQ(VdbTableSetStr(other, "Num", "-7"), 0);
  // The edit is confirmed and the cursor deleted before ds.Next, so the next row read comes after
  // the store.
  ASSERT_EQ(VdbTableEditConfirm(other), 0);
  VdbTableDelete(other);

  ds.Next();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Changed");
  // Num was stored from the text "-7" and reads back as the integer -7.
  EXPECT_EQ(ds.FieldByName("Num")->AsInteger(), -7);
  ds.Next();
  // Row 3 was not touched and still shows its fixture value.
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "P3");
}

TEST_F(RecordCopyReadsTest, AGridPaintingWhileARowIsEditedShowsTheEdit) {
  People(3);
  auto db = Database();
  TableDataSet ds("People");
  ds.SetDatabaseName("Main");
  DataSource source;
  source.SetDataSet(&ds);
  DataLink grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  ds.Open();
  ds.First();
  // ds stands on row 2 ("P2") when Edit starts.
  ds.Next();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Edited");
  ds.FieldByName("Num")->SetAsInteger(99);

  // paint moves the link's active record over every buffered row, reads Name and Num as text, then
  // restores the active record so the edited row stays current.
  auto paint = [&] {
    std::vector<std::string> rows;
    const int active = grid.ActiveRecord();
    for (int i = 0; i < grid.RecordCount(); ++i) {
      grid.SetActiveRecord(i);
      rows.push_back(ds.FieldByName("Name")->AsString() + ":" +
                     ds.FieldByName("Num")->AsString());
    }
    grid.SetActiveRecord(active);
    return rows;
  };
  // Only row 2 shows the unposted values, and its neighbours keep their stored ones.
  EXPECT_EQ(paint(), (std::vector<std::string>{"P1:1", "Edited:99", "P3:3"}));
  ds.Cancel();
  // After Cancel, row 2 paints from its stored values again.
  EXPECT_EQ(paint(), (std::vector<std::string>{"P1:1", "P2:2", "P3:3"}));
  grid.SetDataSource(nullptr);
}

}  // namespace
}  // namespace vdb::test
