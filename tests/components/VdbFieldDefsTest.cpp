// Field definitions of the components: the type mapping, the mirror of the
// layer's definitions, and the crossing to the engine's column descriptions.
#include <gtest/gtest.h>

#include <cstring>

#include "components/Exceptions.h"
#include "components/VdbErrors.h"
#include "components/VdbFieldDefs.h"
#include "tests/components/ArrayDataSet.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

using DT = TVdbDataType;
using FT = ::vdb::FieldType;

TEST(VdbDataTypeMapping, EveryTypeBothWays) {
  // `back` differs from `type` where several component types share one field type.
  struct Row {
    DT type;
    uint16_t engine;
    FT field;
    DT back;  // what the field type maps back to
  };
  // Byte, enum, link and relation fold into SmallInt or String, so the way back from the field
  // type loses them; the engine numbers are not in row order (relation 12, time 13, integer 16).
  const Row rows[] = {
      {DT::dtString, 1, FT::String, DT::dtString},
      {DT::dtInteger, 16, FT::Integer, DT::dtInteger},
      {DT::dtSmallInt, 2, FT::SmallInt, DT::dtSmallInt},
      {DT::dtFloat, 3, FT::Float, DT::dtFloat},
      {DT::dtByte, 4, FT::SmallInt, DT::dtSmallInt},
      {DT::dtBoolean, 5, FT::Boolean, DT::dtBoolean},
      {DT::dtDate, 6, FT::Date, DT::dtDate},
      {DT::dtMemo, 7, FT::Memo, DT::dtMemo},
      {DT::dtEnum, 8, FT::String, DT::dtString},
      {DT::dtAutoInc, 9, FT::AutoInc, DT::dtAutoInc},
      {DT::dtLink, 10, FT::String, DT::dtString},
      {DT::dtBlob, 11, FT::Blob, DT::dtBlob},
      {DT::dtTime, 13, FT::Time, DT::dtTime},
      {DT::dtRelation, 12, FT::String, DT::dtString},
      {DT::dtDateTime, 17, FT::DateTime, DT::dtDateTime},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.engine);
    EXPECT_EQ(GetVdbDataTypeFromEngDataType(r.engine), r.type);
    EXPECT_EQ(GetEngDataTypeFromVdbDataType(r.type), r.engine);
    EXPECT_EQ(GetFieldTypeFromVdbDataType(r.type), r.field);
    EXPECT_EQ(GetVdbDataTypeFromFieldType(r.field), r.back);
  }
  // dtUnknown maps to 0xFFFF, but engine numbers without a type, 0xFFFF among them, raise an
  // assertion failure instead of giving dtUnknown.
  EXPECT_EQ(GetEngDataTypeFromVdbDataType(DT::dtUnknown), 0xFFFF);
  for (uint16_t bad : {0, 14, 15, 18, 0xFFFF}) {
    SCOPED_TRACE(bad);
    try {
      GetVdbDataTypeFromEngDataType(bad);
      ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
      EXPECT_NE(std::string(e.what()).find("Unknown VDB data type in GetVdbDataTypeFromEngDataType"),
                std::string::npos);
    }
  }
  // Field types without a type of their own take the nearest one; LargeInt, FixedChar and
  // TimeStamp have none and give dtUnknown.
  const std::pair<FT, DT> others[] = {
      {FT::Word, DT::dtInteger},      {FT::Currency, DT::dtFloat},
      {FT::BCD, DT::dtFloat},         {FT::WideString, DT::dtString},
      {FT::VarBytes, DT::dtBlob},     {FT::Graphic, DT::dtBlob},
      {FT::FmtMemo, DT::dtMemo},      {FT::LargeInt, DT::dtUnknown},
      {FT::FixedChar, DT::dtUnknown}, {FT::TimeStamp, DT::dtUnknown},
  };
  for (const auto& [field, type] : others) EXPECT_EQ(GetVdbDataTypeFromFieldType(field), type);
}

TEST(VdbFieldDefs, FormatAutoIncSpecification) {
  // Each bare column name gets a '$', items already starting with '$' stay, and a parenthesized
  // expression or empty text passes unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"Name,City", "$Name,$City"}, {"$1", "$1"}, {"Name,$2", "$Name,$2"},
      {"(Name + City)", "(Name + City)"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FormatAutoIncSpecification(in), out) << in;
}

class VdbFieldDefsTest : public VdbTablesTest {
 protected:
  // defs mirrors owner's base definitions; it is declared after owner, so owner exists when defs
  // is built.
  ArrayDataSet owner{{}};
  TVdbFieldDefs defs{&owner, &owner.GetFieldDefs()};
};

TEST_F(VdbFieldDefsTest, MirrorFollowsItsBaseDefinitions) {
  // dtByte becomes a SmallInt base definition, and the mirror keeps dtByte beside it until the
  // base type changes.
  TVdbFieldDef* byte = defs.Add("Small", DT::dtByte);
  defs.Add("Note", DT::dtString, 30, true);
  FieldDefs& base = owner.GetFieldDefs();
  ASSERT_EQ(base.Count(), 2);
  EXPECT_EQ(base.Items(0)->DataType(), FT::SmallInt);
  EXPECT_EQ(byte->DataTypeVdb(), DT::dtByte);  // kept beside the field type
  EXPECT_EQ(base.Items(1)->Size(), 30);
  EXPECT_TRUE(base.Items(1)->Required());

  // A base definition added behind the mirror's back gets an item on demand.
  base.Add("Later", FT::Memo);
  // Count follows the base list, so the third item is made on first access and later accesses give
  // the same object.
  EXPECT_EQ(defs.Count(), 3);
  EXPECT_EQ(defs.Items(2)->DataTypeVdb(), DT::dtMemo);
  EXPECT_EQ(defs.Items(2), defs.Items(2));

  // A changed base type wins over the stored type.
  base.Items(0)->SetDataType(FT::Memo);
  EXPECT_EQ(byte->DataTypeVdb(), DT::dtMemo);

  // Moving moves the base too; the names are the base's.
  defs.MoveFieldDef(2, 0);
  EXPECT_EQ(base.Items(0)->Name(), "Later");
  EXPECT_EQ(defs.Items(0)->Name(), "Later");
  // After the move the order is Later, Small, Note, so Note sits at 2; name lookups ignore case.
  EXPECT_EQ(defs.IndexOf("note"), 2);
  EXPECT_EQ(defs.FieldByName("NOTE")->Size(), 30);
  EXPECT_EQ(defs.Find("none"), nullptr);
  // FieldByName throws a DatabaseError for an unknown name where Find gives nullptr.
  try {
    defs.FieldByName("none");
    ADD_FAILURE();
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field none not found.");
  }

  // Freeing an item frees its base definition.
  delete defs.FieldByName("Note");
  // Deleting the item removed its base definition, leaving Later and Small.
  EXPECT_EQ(base.Count(), 2);
  EXPECT_EQ(base.IndexOf("Note"), -1);

  // An item whose base definition went away says so.
  TVdbFieldDef* small = defs.FieldByName("Small");
  // The item outlives its base definition: BaseFieldDef then throws, while DisplayName gives an
  // empty string.
  delete base.Find("Small");
  try {
    small->BaseFieldDef();
    ADD_FAILURE();
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "FieldDef does not exist.");
  }
  EXPECT_EQ(small->DisplayName(), "");
}

TEST_F(VdbFieldDefsTest, AssignFromLayerAndComponentDefinitions) {
  ArrayDataSet other{{}};
  FieldDefs& plain = other.GetFieldDefs();
  plain.Add("Id", FT::AutoInc);
  plain.Add("Small", FT::SmallInt, 0, true);
  plain.Items(1)->SetPrecision(3);
  // Types come from the field types; the AutoInc gets the specification "$1", and required and
  // precision carry over.
  defs.Assign(plain);
  ASSERT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs.Items(0)->DataTypeVdb(), DT::dtAutoInc);
  EXPECT_EQ(defs.Items(0)->Specification(), "$1");
  EXPECT_EQ(defs.Items(1)->DataTypeVdb(), DT::dtSmallInt);
  EXPECT_TRUE(defs.Items(1)->Required());
  EXPECT_EQ(defs.Items(1)->Precision(), 3);

  // The dtByte type, expression and engine column number exist only on component definitions;
  // assigning from another TVdbFieldDefs keeps them and also fills the copy's base definitions.
  defs.Items(1)->SetDataTypeVdb(DT::dtByte);
  defs.Items(1)->SetExpression("Num * 2");
  defs.Items(1)->SetEngineFieldNo(4);
  ArrayDataSet third{{}};
  TVdbFieldDefs copy{&third, &third.GetFieldDefs()};
  copy.Assign(defs);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(1)->Name(), "Small");
  EXPECT_EQ(copy.Items(1)->DataTypeVdb(), DT::dtByte);
  EXPECT_EQ(copy.Items(1)->Expression(), "Num * 2");
  EXPECT_EQ(copy.Items(1)->EngineFieldNo(), 4);
  EXPECT_EQ(third.GetFieldDefs().Count(), 2);
}

// A long-integer column with flag 0x01 and its expression, which the read below shows as an
// internal calculated, read-only field.
TFieldSpec Calculated(const char* name, const char* expression) {
  TFieldSpec s = Spec(name, kColLongInt, 0);
  s.ColumnFlags = 0x01;
  std::strncpy(s.Expression, expression, 255);
  return s;
}

// Adds flag 0x08 to whatever flags the spec already has.
TFieldSpec Nullable(TFieldSpec s) {
  s.ColumnFlags |= 0x08;
  return s;
}

// Every column type read from the engine and written back.
TEST_F(VdbFieldDefsTest, ReadFromACursorAndWrittenBack) {
  // Created first because the link and relation columns of All.dat name Other.
  CreateTable("Other.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20)});
  std::vector<TFieldSpec> specs = {
      Nullable(Spec("Id", kColAutoInc, 1, "Name")),
      Spec("Name", kColString, 20),
      Spec("Small", kColSmallInt),
      Nullable(Spec("Price", kColFloat, 2)),
      Spec("B", kColByte),
      Spec("Yes", kColBoolean),
      Spec("D", kColDate),
      Spec("Note", kColMemo),
      Spec("Colour", kColEnum, 0, "red,green"),
      Spec("Town", kColLink, 0, "Other"),
      Spec("Pic", kColBlob),
      Spec("Tags", kColRelation, 0, "Other"),
      Nullable(Spec("T", kColTime)),
      Spec("N", kColLongInt),
      Spec("Stamp", kColDateTime),
      Calculated("Twice", "N * 2"),
  };
  const std::string path = CreateTable("All.dat", specs);
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(rltn, 0);
  const int8_t table = VdbTableCreate(static_cast<int8_t>(rltn));
  ASSERT_GT(table, 0);
  ReadVdbFieldDefs(defs, table);
  ASSERT_EQ(defs.Count(), static_cast<int>(specs.size()));

  struct Expect {
    DT type;
    int size, precision;
    bool required;
    const char* specification;
  };
  // In specs order. Small, byte and long integers without 0x08 read as required while the string,
  // boolean, date and the rest do not; the record id reads required with 0x08 set; the float's
  // size 2 becomes its precision; enum reads size 40, link and relation 255; the relation's
  // specification starts with its relation table's name.
  const Expect expect[] = {
      {DT::dtAutoInc, 0, 0, true, "Name"},  // bit 3 of a record id: unique
      {DT::dtString, 20, 0, false, ""},
      {DT::dtSmallInt, 0, 0, true, ""},
      {DT::dtFloat, 0, 2, false, ""},
      {DT::dtByte, 0, 0, true, ""},
      {DT::dtBoolean, 0, 0, false, ""},
      {DT::dtDate, 0, 0, false, ""},
      {DT::dtMemo, 0, 0, false, ""},
      {DT::dtEnum, 40, 0, false, "red,green"},
      {DT::dtLink, 255, 0, false, "Other"},
      {DT::dtBlob, 0, 0, false, ""},
      {DT::dtRelation, 255, 0, false, "TAGS.REL"},
      {DT::dtTime, 0, 0, false, ""},
      {DT::dtInteger, 0, 0, true, ""},
      {DT::dtDateTime, 0, 0, false, ""},
      {DT::dtInteger, 0, 0, true, ""},
  };
  for (int i = 0; i < defs.Count(); ++i) {
    SCOPED_TRACE(specs[i].Name);
    TVdbFieldDef* d = defs.Items(i);
    EXPECT_EQ(d->Name(), specs[i].Name);
    EXPECT_EQ(d->DataTypeVdb(), expect[i].type);
    // Engine and field numbers are both 1-based in column order.
    EXPECT_EQ(d->EngineFieldNo(), i + 1);
    EXPECT_EQ(d->FieldNo(), i + 1);
    EXPECT_EQ(d->Size(), expect[i].size);
    EXPECT_EQ(d->Precision(), expect[i].precision);
    EXPECT_EQ(d->Required(), expect[i].required);
    // rfind at 0 checks only a prefix, since the read specification may carry more after the
    // expected start.
    EXPECT_EQ(d->Specification().rfind(expect[i].specification, 0), 0u) << d->Specification();
  }
  EXPECT_TRUE(defs.Items(0)->Attributes() & kFieldReadonly);
  EXPECT_TRUE(defs.Items(15)->InternalCalcField());
  EXPECT_EQ(defs.Items(15)->Expression(), "N * 2");
  EXPECT_TRUE(defs.Items(15)->Attributes() & kFieldReadonly);
  EXPECT_FALSE(defs.Items(13)->InternalCalcField());

  // Written back as the engine's descriptions.
  std::vector<TFieldSpec> written(specs.size());
  // FillFieldSpec takes 1-based column numbers, hence n - 1 into the vector.
  for (uint16_t n = 1; n <= written.size(); ++n) FillFieldSpec(defs, n, written[n - 1]);
  EXPECT_EQ(written[3].Size, 2);               // the float's decimals
  EXPECT_EQ(written[3].ColumnFlags, 0x08);     // nullable
  EXPECT_EQ(written[2].ColumnFlags, 0x00);     // a required small integer
  EXPECT_EQ(written[0].ColumnFlags, 0x08);     // a required record id: unique
  EXPECT_EQ(written[0].Size, 1);
  EXPECT_EQ(written[0].SizeHigh, 0);
  EXPECT_STREQ(written[0].Specification, "$Name");  // the indication as a column list
  EXPECT_STREQ(written[8].Specification, "red,green");
  EXPECT_STREQ(written[9].Specification, "Other");
  EXPECT_EQ(written[15].ColumnFlags, 0x01);
  EXPECT_STREQ(written[15].Expression, "N * 2");
  TempDir elsewhere;  // the relation table's name comes from the column
  const std::string copyPath = elsewhere.File("Copy.dat");
  char error[256] = {};
  // FromSpecs hands the written descriptions to the engine column by column; the last error text
  // is fetched only on failure, to show in the assertion.
  const int16_t created = VdbRltnCreate(copyPath.c_str(), "", "", 0, 3,
                                        static_cast<uint16_t>(written.size()), FromSpecs, &written, 0);
  if (created != 0) VdbGetLastError(error, 255);
  ASSERT_EQ(created, 0) << error;
  const int16_t copyRltn = VdbRltnOpen(copyPath.c_str(), "", 0, 0x10F);
  ASSERT_GT(copyRltn, 0);
  const int8_t copyTable = VdbTableCreate(static_cast<int8_t>(copyRltn));
  ArrayDataSet other{{}};
  TVdbFieldDefs reread{&other, &other.GetFieldDefs()};
  ReadVdbFieldDefs(reread, copyTable);
  ASSERT_EQ(reread.Count(), defs.Count());
  // The copy must read back with the same type, required, size and precision per column, so the
  // written descriptions keep all that the first read produced.
  for (int i = 0; i < defs.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reread.Items(i)->DataTypeVdb(), defs.Items(i)->DataTypeVdb());
    EXPECT_EQ(reread.Items(i)->Required(), defs.Items(i)->Required());
    EXPECT_EQ(reread.Items(i)->Size(), defs.Items(i)->Size());
    EXPECT_EQ(reread.Items(i)->Precision(), defs.Items(i)->Precision());
  }
}

// A cursor handle the engine refuses is reported, never read as a table
// without columns.
TEST_F(VdbFieldDefsTest, ReadingFromAnInvalidCursorRaises) {
  const std::string path = CreateTable("Gone.dat", {Spec("Name", kColString, 20)});
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(rltn, 0);
  const int8_t freed = VdbTableCreate(static_cast<int8_t>(rltn));
  ASSERT_GT(freed, 0);
  ASSERT_EQ(VdbTableDelete(freed), 0);
  // A deleted cursor, 0 and 51 are each refused: every read raises EVireoDBError with
  // VDB_INVALID_TABLE_HANDLE and the "Reading field definitions" context.
  for (const int8_t table : {freed, int8_t{0}, int8_t{51}}) {
    SCOPED_TRACE(static_cast<int>(table));
    defs.Add("Left", DT::dtString, 10, false);
    try {
      ReadVdbFieldDefs(defs, table);
      ADD_FAILURE() << "no exception";
    } catch (const EVireoDBError& e) {
      EXPECT_EQ(e.ErrorCode(), VDB_INVALID_TABLE_HANDLE);
      EXPECT_NE(std::string(e.what()).find("Reading field definitions"), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(VdbFieldDefsTest, RequiredSenseOfRecordIdsAndIntegers) {
  TVdbFieldDef* id = defs.Add("Id", DT::dtAutoInc, 0, true);
  id->SetSpecification("Name,City");
  defs.Add("Small", DT::dtSmallInt, 0, true);
  defs.Add("Loose", DT::dtSmallInt, 0, false);
  TFieldSpec spec{};
  // The required record id gets 0x08 and its column list prefixed with '$'; a required small
  // integer gets no 0x08 and an optional one does, the opposite sense.
  FillFieldSpec(defs, 1, spec);
  EXPECT_EQ(spec.ColumnFlags & 0x08, 0x08);
  EXPECT_STREQ(spec.Specification, "$Name,$City");
  FillFieldSpec(defs, 2, spec);
  EXPECT_EQ(spec.ColumnFlags & 0x08, 0);
  FillFieldSpec(defs, 3, spec);
  EXPECT_EQ(spec.ColumnFlags & 0x08, 0x08);
}

}  // namespace
}  // namespace vdb::test
