#include "engine/storage/VdbMath.h"

#include <charconv>
#include <string>

#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

double TextValue(const std::string& s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

}  // namespace

uint16_t Min(uint16_t a, uint16_t b) { return a < b ? a : b; }
uint16_t Max(uint16_t a, uint16_t b) { return a > b ? a : b; }

void Runde(double& x, uint16_t decimals) {
  RealStr(x, StatStr, kShortStringMax);
  const size_t point = StatStr.find('.');
  if (point == std::string::npos || StatStr.size() - point - 1 <= decimals) return;
  // The digit after the last kept decimal decides: 5 and above become 6, so
  // that the fixed-point formatting below rounds away from zero, and below 5
  // toward zero, whatever the binary value's exact tie.
  const size_t next = point + decimals + 1;
  if (StatStr[next] >= '5') StatStr[next] = '6';
  StatStr.resize(next + 1);
  x = TextValue(StatStr);
  StatStr = FixedText(x, decimals);
  x = TextValue(StatStr);
}

}  // namespace vdb
