// libFuzzer's entry point over a target's FuzzOne, for coverage-guided long
// runs in a clang build (-fsanitize=fuzzer); libFuzzer brings its own main.
#include "tests/fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vdb::fuzz::FuzzOne(data, size);
}
