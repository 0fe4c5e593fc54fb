// A table with a column of every type for the tests of field reads and
// writes through record copies: each column with the plain form the engine
// must offer it in, and three stored rows (values, nulls, extremes).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "engine/api/VdbPlainFields.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {

struct TypedColumn {
  TFieldSpec spec;
  TPlainForm form;  // the form the engine must offer it in
};

// Every column type, the number types both with and without a null byte.
inline std::vector<TypedColumn> TypedColumns() {
  constexpr uint8_t kNullable = kFlagByType;
  return {
      {Spec("Id", kColAutoInc, 1, "Name"), kPlainSigned32},
      {Spec("Name", kColString, 20), kPlainText},
      {Spec("Small", kColSmallInt, 0, "", kNullable), kPlainSigned16},
      {Spec("SmallSet", kColSmallInt), kPlainSigned16},
      {Spec("Price", kColFloat, 2, "", kNullable), kPlainDouble},
      {Spec("PriceSet", kColFloat, 2), kPlainDouble},
      {Spec("B", kColByte, 0, "", kNullable), kPlainUnsigned8},
      {Spec("Yes", kColBoolean), kPlainUnsigned8},
      {Spec("YesOrNone", kColBoolean, 0, "", kNullable), kPlainUnsigned8},
      {Spec("D", kColDate), kPlainNone},
      {Spec("Note", kColMemo), kPlainBlock32},
      {Spec("Colour", kColEnum, 0, "red,green,blue"), kPlainNone},
      {Spec("Pic", kColBlob), kPlainBlock32},
      {Spec("T", kColTime, 0, "", kNullable), kPlainSigned16},
      {Spec("N", kColLongInt, 0, "", kNullable), kPlainSigned32},
      {Spec("NSet", kColLongInt), kPlainSigned32},
      {Spec("Stamp", kColDateTime), kPlainNone},
      {Spec("Letter", kColChar, 1), kPlainNone},
  };
}

class TypedTablesTest : public VdbTablesTest {
 protected:
  // Types.dat with TypedColumns() and three rows: values, nulls, extremes.
  std::string TypesTable() {
    std::vector<TFieldSpec> specs;
    for (const TypedColumn& c : TypedColumns()) specs.push_back(c.spec);
    const std::string path = CreateTable("Types.dat", specs);
    AddRows(path, {"Name", "Small", "SmallSet", "Price", "PriceSet", "B", "Yes", "YesOrNone", "T",
                   "N", "NSet", "Colour"},
            {{"Anna", "-123", "7", "12.5", "-0.25", "200", "True", "False", "10:30", "-2147483647",
              "2147483647", "green"},
             {"", "", "0", "", "0", "", "False", "", "", "", "0", ""},
             {"Twenty characters!!!", "32767", "-32768", "1e300", "3", "255", "True", "True",
              "23:59", "1", "-1", "blue"}});
    return path;
  }

  // A table handle on a new TypesTable(), its plain layout (checked against
  // TypedColumns()) and its record size; the caller deletes the handle.
  void OpenTypes(int8_t& handle, std::vector<TPlainField>& plain, int16_t& size) {
    const std::string path = TypesTable();
    const std::vector<TypedColumn> columns = TypedColumns();
    const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(rltn, 0);
    handle = VdbTableCreate(static_cast<int8_t>(rltn));
    ASSERT_GT(handle, 0);
    ASSERT_EQ(VdbTableGetPlainFields(handle, plain), 0);
    ASSERT_EQ(plain.size(), columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
      EXPECT_EQ(plain[i].Form, columns[i].form) << columns[i].spec.Name;
    size = VdbTableGetRecordSize(handle);
    ASSERT_GT(size, 0);
  }

  // Runs check(image, round) on every stored record of handle h (size
  // bytes): as stored (round 0), then damaged with any bytes from random
  // (rounds 1 to 39); stops at the first fatal failure.
  template <typename Check>
  void ForEachRecordImage(int8_t h, int16_t size, std::mt19937& random, Check check) {
    std::vector<uint8_t> image(static_cast<size_t>(size));
    for (int32_t r = VdbTableFirst(h); r >= 0; r = VdbTableMoveBy(h, 1)) {
      ASSERT_EQ(VdbTableGetRecord(h, image.data(), size), 0);
      for (int round = 0; round < 40; ++round) {
        if (round > 0)
          for (uint8_t& b : image) b = static_cast<uint8_t>(random());
        check(image, round);
        if (HasFatalFailure()) return;
      }
    }
  }
};

}  // namespace vdb::test
