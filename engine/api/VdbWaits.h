// Waiting. Every wait of the engine (the lock layer's back-off included)
// goes through Wait, which sleeps ms milliseconds times the time scale
// (1.0 at start); the outer layers scale their own pauses by the same
// setting. Tests shorten waits with SetTimeScale(0.01) or the like. A
// negative or non-finite scale is ignored.
//
// Needs nothing but the standard library.
#pragma once

#include <cstdint>

namespace vdb {

void Wait(int32_t ms);
void SetTimeScale(double scale);
double GetTimeScale();

}  // namespace vdb
