/*
 * Checks Min and Max on 16-bit unsigned values, and Runde, which rounds a double in place to a
 * given number of decimals, half away from zero, by working on its decimal text and leaving that
 * text in StatStr.
 */
#include "engine/storage/VdbMath.h"

#include <gtest/gtest.h>

#include "engine/storage/VdbString.h"

namespace vdb {
namespace {

TEST(VdbMath, MinAndMaxOfUnsigned16) {
  EXPECT_EQ(Min(3, 5), 3);
  EXPECT_EQ(Max(3, 5), 5);
  EXPECT_EQ(Min(65535, 0), 0);
  EXPECT_EQ(Max(65535, 0), 65535);
  EXPECT_EQ(Min(7, 7), 7);
}

TEST(VdbMath, RundeRoundsTheTextHalfAwayFromZero) {
  struct Case {
    double in;
    uint16_t decimals;
    double out;
  };
  // The binary value of 1.005 lies just below the half, so getting 1.01 shows the rounding follows
  // the decimal text; 9.995 carries into a new digit and gives 10.
  const Case cases[] = {
      {2.345, 2, 2.35},   {-2.345, 2, -2.35}, {2.344, 2, 2.34},  {2.5, 0, 3},
      {-2.5, 0, -3},      {2.4, 0, 2},        {3.5, 0, 4},       {1.005, 2, 1.01},
      {0.125, 2, 0.13},   {7, 2, 7},          {2.25, 5, 2.25},   {0.0049, 2, 0},
      {9.995, 2, 10},     {1.0 / 3.0, 4, 0.3333},
  };
  for (const Case& c : cases) {
    double x = c.in;
    Runde(x, c.decimals);
    EXPECT_DOUBLE_EQ(x, c.out) << c.in << " to " << c.decimals;
  }
}

TEST(VdbMath, RundeLeavesTheRoundedTextInStatStr) {
  double x = 2.345;
  Runde(x, 2);
  EXPECT_EQ(StatStr, "2.35");
  x = 12.0;
  Runde(x, 1);
  // Trailing zeros are dropped from the text: 12.0 rounded to one decimal gives "12", not "12.0".
  EXPECT_EQ(StatStr, "12");
  EXPECT_EQ(x, 12.0);
}

}  // namespace
}  // namespace vdb
