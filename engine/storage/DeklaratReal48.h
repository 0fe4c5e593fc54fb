// The 6-byte real of level-1 tables and its conversion to and from double.
#pragma once

#include <cstdint>

namespace vdb {

// The 6-byte real of level-1 tables: byte 0 the exponent biased by 129 (0 =
// the value 0), bytes 1..5 a 39-bit fraction (least significant byte first,
// bit 7 of byte 5 the sign). Writing rounds to 39 fraction bits; NaN and
// values too small for the format give 0, infinities and values too large
// give the largest real of their sign.
double Real48ToDouble(const uint8_t* in6);
void DoubleToReal48(double x, uint8_t* out6);

}  // namespace vdb
