// Small numeric helpers: 16-bit minimum and maximum, and the rounding of a
// floating-point value to a number of decimals as the engine's number texts
// show it.
#pragma once

#include <cstdint>

namespace vdb {

uint16_t Min(uint16_t a, uint16_t b);
uint16_t Max(uint16_t a, uint16_t b);

// Rounds x to `decimals` decimals of its ten-significant-digit text
// (RealStr), half away from zero: 2.345 gives 2.35, -2.345 gives -2.35,
// 2.5 to 0 decimals gives 3. A value whose text has no more than `decimals`
// decimals is left unchanged. Leaves the rounded text in StatStr when it
// rounds, the text of x otherwise.
void Runde(double& x, uint16_t decimals);

}  // namespace vdb
