#include "engine/storage/DeklaratReal48.h"

#include <cmath>
#include <cstring>

#include "engine/storage/Coding.h"

namespace vdb {

double Real48ToDouble(const uint8_t* in) {
  if (in[0] == 0) return 0.0;
  const uint64_t fraction =
      DecodeFixed32(in + 1) | (static_cast<uint64_t>(in[5] & 0x7F) << 32);
  double mantissa = 1.0 + std::ldexp(static_cast<double>(fraction), -39);
  double value = std::ldexp(mantissa, static_cast<int>(in[0]) - 129);
  return (in[5] & 0x80) ? -value : value;
}

void DoubleToReal48(double x, uint8_t* out) {
  std::memset(out, 0, 6);
  if (std::isnan(x) || x == 0.0) return;
  bool negative = std::signbit(x);
  double a = std::fabs(x);
  int exponent = 255;
  uint64_t fraction = (uint64_t{1} << 39) - 1;  // the largest real
  if (!std::isinf(a)) {
    int e2;
    double m = std::frexp(a, &e2);  // a = m * 2^e2, 0.5 <= m < 1
    // a = (2m) * 2^(e2 - 1), 1 <= 2m < 2; the biased exponent is e2 - 1 + 129.
    exponent = e2 + 128;
    fraction = static_cast<uint64_t>(std::llround(std::ldexp(2.0 * m - 1.0, 39)));
    if (fraction == (uint64_t{1} << 39)) {  // rounded up to the next power of 2
      fraction = 0;
      ++exponent;
    }
    if (exponent <= 0) return;  // too small: 0
    if (exponent > 255) {       // too large: the largest real
      exponent = 255;
      fraction = (uint64_t{1} << 39) - 1;
    }
  }
  out[0] = static_cast<uint8_t>(exponent);
  EncodeFixed32(out + 1, static_cast<uint32_t>(fraction));
  out[5] = static_cast<uint8_t>(((fraction >> 32) & 0x7F) | (negative ? 0x80 : 0));
}

}  // namespace vdb
