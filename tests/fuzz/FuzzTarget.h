// The interface between a fuzz target and the programs that drive it.
//
// Each target is one source file that defines FuzzOne for one kind of input
// the engine parses (SQL text, expression text, dBase and separated-text
// imports, damaged control files) and, optionally, FuzzTokens. Two drivers
// take a target:
// - FuzzDriver.cpp, built with the normal (GCC, sanitizer) build: it replays
//   a corpus directory, then feeds mutated inputs for a number of runs or a
//   time (see FuzzDriver.cpp for the settings); CI runs it briefly;
// - clang's libFuzzer (-fsanitize=fuzzer), through LLVMFuzzerTestOneInput in
//   FuzzLibFuzzer.cpp, for long coverage-guided runs.
//
// Inputs that found a fault which is not fixed yet wait under
// tests/fuzz/pending/<target>; each moves into the corpus with its fix.
//
// FuzzOne must return 0 and may raise only when the engine does something it
// must not: an exception leaving FuzzOne is a finding, and so is a sanitizer
// report, a crash or an input that runs longer than the driver's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vdb::fuzz {

// Runs the engine on one input. The same input gives the same run: a
// target puts back whatever state an input changed.
int FuzzOne(const uint8_t* data, size_t size);

// Words the mutator inserts (keywords, operators, magic bytes); may be empty.
std::vector<std::string> FuzzTokens();

}  // namespace vdb::fuzz
