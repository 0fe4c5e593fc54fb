// Parameters: finding them in statement texts, assigning values, and the
// stored form.
#include <gtest/gtest.h>

#include "ArrayDataSet.h"
#include "components/Exceptions.h"
#include "components/Params.h"
#include "components/Stream.h"

namespace vdb::test {
namespace {

// Each case holds the statement, the text expected after rewriting, and the expected parameter
// names in order.
struct ParseCase {
  const char* sql;
  const char* text;
  std::vector<std::string> names;
};

// Each :name outside quotes becomes ?, with one parameter per name and names matched
// case-insensitively, so :x and :X give one parameter that keeps the first spelling; "::" becomes
// a literal colon, and ":=", ": w" and a trailing colon are left unchanged.
TEST(Params, ParseSQLFindsDistinctNamesOutsideLiterals) {
  const ParseCase cases[] = {
      {"select * from t where a = :A and b = :b_2", "select * from t where a = ? and b = ?", {"A", "b_2"}},
      {"where a = :x or b = :X", "where a = ? or b = ?", {"x"}},
      {"where t = '10:30' and n = \"a:b\" and c = :c", "where t = '10:30' and n = \"a:b\" and c = ?", {"c"}},
      {"where s = 'it''s :no' and d = :d", "where s = 'it''s :no' and d = ?", {"d"}},
      {"x := 1, y = ::lit, z = : w", "x := 1, y = :lit, z = : w", {}},
      {"a = :\"my param\" + :9", "a = ? + ?", {"my param", "9"}},
      {"a = :n", "a = ?", {"n"}},
      {"tail colon :", "tail colon :", {}},
  };
  for (const ParseCase& c : cases) {
    Params params;
    // With create set, the parameter "old" is dropped: the count must equal exactly the names
    // found.
    params.CreateParam(FieldType::Integer, "old", ParamType::Input);
    EXPECT_EQ(params.ParseSQL(c.sql, true), c.text) << c.sql;
    ASSERT_EQ(params.Count(), static_cast<int>(c.names.size())) << c.sql;
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(params.Items(static_cast<int>(i))->Name(), c.names[i]);
      EXPECT_EQ(params.Items(static_cast<int>(i))->GetParamType(), ParamType::Input);
    }
  }
}

// With create off, the text is still rewritten but the parameter list is not touched.
TEST(Params, ParseWithoutCreateKeepsTheParameters) {
  Params params;
  params.CreateParam(FieldType::Integer, "keep", ParamType::Input);
  EXPECT_EQ(params.ParseSQL("a = :x", false), "a = ?");
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->Name(), "keep");
}

// Lookup by name ignores case, each setter fixes the parameter's data type and marks it bound,
// ParamByName raises on a missing name, and FindParam returns nullptr for one.
TEST(Params, ValuesTypesAndLookupByName) {
  Params params;
  params.ParseSQL("a = :Num and b = :Text and c = :When", true);
  params.ParamByName("num")->SetAsInteger(3);
  params.ParamByName("TEXT")->SetAsString("x");
  params.ParamByName("When")->SetAsDateTime(36892.5);
  EXPECT_EQ(params.Items(0)->DataType(), FieldType::Integer);
  EXPECT_EQ(params.Items(1)->DataType(), FieldType::String);
  EXPECT_EQ(params.Items(2)->DataType(), FieldType::DateTime);
  EXPECT_TRUE(params.Items(0)->Bound());
  EXPECT_THROW(params.ParamByName("missing"), DatabaseError);
  EXPECT_EQ(params.FindParam("missing"), nullptr);

  Params other;
  other.ParseSQL(":text, :extra", true);
  // AssignValues copies by name regardless of case, so "text" takes the value of "Text", while
  // "extra" has no match and stays null and unbound.
  other.AssignValues(params);
  EXPECT_EQ(other.ParamByName("Text")->AsString(), "x");
  EXPECT_TRUE(other.ParamByName("extra")->IsNull());
  EXPECT_FALSE(other.ParamByName("extra")->Bound());
}

// AssignField copies the field's type and value and marks the parameter bound even when the value
// is null.
TEST(Params, AssignFieldTakesTypeValueAndBound) {
  ArrayDataSet ds({{"N", FieldType::SmallInt}, {"S", FieldType::String, 5}});
  ds.AddRow({Variant(7), Variant::Null()});
  ds.Open();
  Params params;
  Param* n = params.CreateParam(FieldType::Unknown, "N", ParamType::Input);
  Param* s = params.CreateParam(FieldType::Unknown, "S", ParamType::Input);
  n->AssignField(*ds.FieldByName("N"));
  s->AssignField(*ds.FieldByName("S"));
  EXPECT_EQ(n->DataType(), FieldType::SmallInt);
  EXPECT_EQ(n->AsInteger(), 7);
  EXPECT_TRUE(n->Bound());
  EXPECT_TRUE(s->IsNull());
  EXPECT_TRUE(s->Bound());
}

TEST(Params, StoredFormReadsBackEqual) {
  Params params;
  params.CreateParam(FieldType::Integer, "i", ParamType::Input)->SetAsInteger(-5);
  params.CreateParam(FieldType::String, "s", ParamType::Output)->SetAsString("text");
  params.CreateParam(FieldType::DateTime, "d", ParamType::Input)->SetAsDateTime(36892.25);
  params.CreateParam(FieldType::Currency, "c", ParamType::Input)->SetValue(Variant::Currency(12.3456));
  params.CreateParam(FieldType::Boolean, "b", ParamType::Result)->SetAsBoolean(true);
  params.CreateParam(FieldType::Unknown, "none", ParamType::Input);
  MemoryStream stream;
  params.Write(stream);
  const std::vector<uint8_t>& bytes = stream.Memory();
  ASSERT_GE(bytes.size(), 10u);
  // The form starts with 0x0E and ends with 0x00; the test below shows that changing the first
  // byte is refused.
  EXPECT_EQ(bytes.front(), 0x0E);
  EXPECT_EQ(bytes.back(), 0x00);
  // First item: marker, name length 1 (little-endian), 'i', type, param type.
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[4], 'i');
  EXPECT_EQ(bytes[5], static_cast<uint8_t>(FieldType::Integer));

  stream.SetPosition(0);
  Params back;
  back.Read(stream);
  // Equality is checked both ways, the unbound parameter reads back unbound, and a changed value
  // makes the sets unequal.
  EXPECT_TRUE(back.IsEqual(params));
  EXPECT_TRUE(params.IsEqual(back));
  EXPECT_FALSE(back.ParamByName("none")->Bound());
  back.ParamByName("s")->SetAsString("other");
  EXPECT_FALSE(back.IsEqual(params));
}

TEST(Params, DamagedStoredFormIsRefused) {
  Params params;
  params.CreateParam(FieldType::String, "s", ParamType::Input)->SetAsString("text");
  MemoryStream good;
  params.Write(good);
  std::vector<uint8_t> bytes = good.Memory();
  // cut + 1 < size means every prefix lacks at least the closing byte, so each one, down to an
  // empty stream, must raise StreamError.
  for (size_t cut = 0; cut + 1 < bytes.size(); ++cut) {
    MemoryStream damaged;
    damaged.WriteBuffer(bytes.data(), static_cast<int64_t>(cut));
    damaged.SetPosition(0);
    Params back;
    EXPECT_THROW(back.Read(damaged), StreamError) << "cut at " << cut;
  }
  // A stored form with a different first byte is refused even though the rest of it is intact.
  bytes[0] = 0x0F;
  MemoryStream wrong;
  wrong.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  wrong.SetPosition(0);
  Params back;
  EXPECT_THROW(back.Read(wrong), StreamError);
}

}  // namespace
}  // namespace vdb::test
