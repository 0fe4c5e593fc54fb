// The star functions of the language as a host program reaches them
// through the public header: the found records of the primary table handle
// are the program's stars.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/api/VdbEng.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

void NumberColumn(uint16_t, TFieldSpec& spec, void*) {
  spec = TFieldSpec{};
  std::strcpy(spec.Name, "Num");
  spec.DataType = 2;  // small integer
}

// Compiles and evaluates text on handle t (0: the primary handle); the
// value's text.
std::string Eval(int8_t t, const char* text) {
  uint8_t code[256] = {};
  EXPECT_EQ(VdbTokenize(t, code, 255, text), 0) << text;
  char buf[64] = "";
  EXPECT_EQ(VdbSolve(t, buf, code, 63, 0), 0) << text;
  return buf;
}

class ApiStarsTest : public ::testing::Test {
 protected:
  // Records 1..5 whose Num is their record number.
  void SetUp() override {
    const std::string path = dir_.File("Stars.dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 1, NumberColumn, nullptr, 0), 0);
    rltn_ = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x10F));
    ASSERT_GT(rltn_, 0);
    table_ = VdbTableCreate(rltn_);
    ASSERT_GT(table_, 0);
    for (int i = 1; i <= 5; ++i) {
      ASSERT_EQ(VdbTableAppend(table_), 0);
      ASSERT_EQ(VdbTableSetStr(table_, "Num", std::to_string(i).c_str()), 0);
      ASSERT_EQ(VdbTableAppendConfirm(table_), 0);
    }
  }
  void TearDown() override {
    VdbRltnCloseAll();
    char msg[256];
    VdbGetLastError(msg, 255);
  }

  test::TempDir dir_;
  int8_t rltn_ = 0;
  int8_t table_ = 0;
};

TEST_F(ApiStarsTest, TheFoundRecordsOfThePrimaryHandleAreTheStars) {
  // No primary handle: no star table, an empty list.
  EXPECT_EQ(Eval(table_, "StarNum"), "-1");
  EXPECT_EQ(Eval(table_, "IsStar(1)"), "0");

  ASSERT_EQ(VdbSetPrimaryTable(table_), 0);
  ASSERT_EQ(VdbTableMark(table_, "Num > 2", 1, nullptr), 3);
  // Another handle's marks are not the stars.
  const int8_t other = VdbTableCreate(rltn_);
  ASSERT_EQ(VdbTableMark(other, "Num = 1", 1, nullptr), 1);
  EXPECT_EQ(Eval(0, "StarNum"), "3");
  struct {
    int32_t current;  // the primary handle's record
    const char* test;
    const char* starred;
  } cases[] = {
      {1, "IsStar(4)", "1"}, {1, "IsStar(1)", "0"}, {1, "IsStar(9)", "0"},
      {5, "IsStar", "1"},  // without argument: the handle's current record
      {2, "IsStar", "0"},    {2, "IsStar(0)", "0"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(VdbTableSetRecNo(table_, c.current), c.current);
    EXPECT_EQ(Eval(0, c.test), c.starred) << c.test << " on " << c.current;
  }

  // Unmarking takes the stars away; a primary handle deleted leaves none.
  ASSERT_EQ(VdbTableUnmark(table_), 0);
  EXPECT_EQ(Eval(0, "StarNum"), "0");
  ASSERT_EQ(VdbTableDelete(table_), 0);
  EXPECT_EQ(Eval(other, "StarNum"), "-1");
}

}  // namespace
}  // namespace vdb
