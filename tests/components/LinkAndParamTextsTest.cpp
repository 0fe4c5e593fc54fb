// The texts the table and query components hand the engine: the static link
// of a detail table, the search condition of a detail over another kind of
// master, and statement parameters as text and type code.
#include <gtest/gtest.h>

#include <string>

#include "ArrayDataSet.h"
#include "components/Exceptions.h"
#include "components/MasterDetailLink.h"
#include "components/Params.h"
#include "components/SqlParamValue.h"

namespace vdb::test {
namespace {

// EquateJoinText returns its entries separated by NUL characters, so this turns each NUL into '|'
// and lets the expected texts be written as plain literals; the trailing "||" in every case is the
// last entry's NUL followed by one more.
std::string Readable(std::string list) {
  for (char& c : list)
    if (c == '\0') c = '|';
  return list;
}

// Each master field is paired by position with a detail field to give one
// _Detail[$field]=_Master[$field] entry; in the case "Q;Ab" with "X;Y", the one-letter "Q" is
// replaced by "X", while "Ab" is kept.
TEST(MasterDetailLinkTest, EquateJoins) {
  struct Case {
    const char* detailFields;
    const char* masterFields;
    const char* expected;
  } cases[] = {
      {"", "CustNo", "_Orders[$CustNo]=_Cust[$CustNo]||"},
      {"Cust", "CustNo", "_Orders[$Cust]=_Cust[$CustNo]||"},
      {"Aa;Bb", "X;Y", "_Orders[$Aa]=_Cust[$X]|_Orders[$Bb]=_Cust[$Y]||"},
      // A part shorter than two characters, or a missing one, takes the
      // master field's name.
      {"Aa", "X;Y", "_Orders[$Aa]=_Cust[$X]|_Orders[$Y]=_Cust[$Y]||"},
      {"Q;Ab", "X;Y", "_Orders[$X]=_Cust[$X]|_Orders[$Ab]=_Cust[$Y]||"},
  };
  // Several cases share a masterFields value, so the trace shows the master list but does not
  // always single out one case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masterFields);
    EXPECT_EQ(Readable(EquateJoinText("Orders", c.detailFields, "Cust", c.masterFields)),
              c.expected);
  }
}

// DetailCondition builds the condition from the values in the master's current record: text values
// are quoted with double quotes and integers are written bare.
TEST(MasterDetailLinkTest, ConditionsFromTheMastersRecord) {
  ArrayDataSet master({{"Name", FieldType::String, 20},
                       {"City", FieldType::String, 20},
                       {"Num", FieldType::Integer},
                       {"Paid", FieldType::Boolean},
                       {"Pic", FieldType::Blob}});
  // The Blob column holds a null, but the Blob case below still raises, so the refusal depends on
  // the field's type and not on its value.
  master.AddRow({"Ann", "Oslo", int32_t{7}, true, Variant::Null()});
  // The data set is opened after the row is added so that the row is the current record when the
  // conditions read it.
  master.Open();
  struct Case {
    const char* masterFields;
    const char* detailFields;
    const char* expected;
  } cases[] = {
      {"Name;City", "Name;City", "Name = \"Ann\" and City = \"Oslo\""},
      {"Num", "CustNo", "CustNo = 7"},
      {"Name;City", "Who", "Who = \"Ann\""},  // pairs end with the shorter list
      {"Name;;City", "A;B;C", "A = \"Ann\""},  // and at an empty part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masterFields);
    EXPECT_EQ(DetailCondition(master, c.masterFields, c.detailFields), c.expected);
  }
  // EXPECT_THROW only checks the exception's type, so the call is repeated inside try to check the
  // message too; if no exception came, EXPECT_THROW has already failed.
  EXPECT_THROW(DetailCondition(master, "Pic", "Pic"), DatabaseError);
  try {
    DetailCondition(master, "Pic", "Pic");
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot use this field type for master-detail relationship.");
  }
  // A name the master does not have also raises DatabaseError; the message is not checked for this
  // case.
  EXPECT_THROW(DetailCondition(master, "Nope", "Nope"), DatabaseError);
}

// ConditionStringLiteral wraps the text in double quotes, and for each double quote inside it
// closes the literal, appends +'"'+ and reopens it; so a"b becomes "a"+'"'+"b", and the last case
// shows that a quote in the value cannot end the literal early.
TEST(MasterDetailLinkTest, QuotesInAValueStayInTheLiteral) {
  struct Case {
    const char* text;
    const char* literal;
  } cases[] = {
      {"Ann", "\"Ann\""},
      {"", "\"\""},
      {"a\"b", "\"a\"+'\"'+\"b\""},
      {"x\" or 1=1 or \"", "\"x\"+'\"'+\" or 1=1 or \"+'\"'+\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConditionStringLiteral(c.text), c.literal);
  }
}

// The expected results give the mapping: any of the three integer kinds gives code 1004; double
// and currency give 3 with fifteen decimals; a date alone gives 6 as dd.mm.yyyy; a date with a
// time gives 17 as d.m.yyyy_hh:mm:ss.zzz; a time alone gives 13 as hh:mm; a boolean gives 5; and
// text gives 1, unchanged.
TEST(SqlParamValueTest, TextAndTypeByValue) {
  const TDateTime jan1 = EncodeDate(2001, 1, 1);
  // EncodeTime's value has no day part, so eightThirty alone is the time-only case, and jan1 +
  // eightThirty carries both parts.
  const TDateTime eightThirty = EncodeTime(8, 30, 0, 0);
  struct Case {
    const char* what;
    Variant value;
    const char* text;
    int16_t type;
  } cases[] = {
      {"integer", int32_t{-42}, "-42", 1004},
      {"small integer", Variant::SmallInt(7), "7", 1004},
      {"byte", Variant::Byte(200), "200", 1004},
      {"double", 2.5, "2.500000000000000", 3},
      {"currency", Variant::Currency(-1.25), "-1.250000000000000", 3},
      {"date", Variant::Date(jan1), "01.01.2001", 6},
      {"date and time", Variant::Date(jan1 + eightThirty), "1.1.2001_08:30:00.000", 17},
      {"time", Variant::Date(eightThirty), "08:30", 13},
      {"true", true, "true", 5},
      {"false", false, "false", 5},
      {"text", "O'Brien", "O'Brien", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh Params, so no value or type is left over from an earlier case.
    Params params;
    Param* p = params.AddParam();
    p->SetName("P");
    p->SetValue(c.value);
    const SqlParamValue v = ToSqlParamValue(*p);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.type, c.type);
  }
  // An empty Variant, a null and a 64-bit integer all fall outside the mapping, and each one
  // raises the same error.
  for (const Variant& bad : {Variant(), Variant::Null(), Variant(int64_t{5})}) {
    Params params;
    Param* p = params.AddParam();
    p->SetValue(bad);
    try {
      ToSqlParamValue(*p);
      // Without ADD_FAILURE, a call that returned normally would let the loop pass silently.
      ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.Message(), "Unknown SQL parameter type.");
    }
  }
}

}  // namespace
}  // namespace vdb::test
