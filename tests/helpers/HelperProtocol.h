// The line protocol of the test helper programs: a multi-process test
// writes one command per line to a helper's standard input and reads one
// answer line ("ok ..." or "err ...") from its standard output. Each answer
// is flushed at once, since the test waits for it.
#pragma once

#include <iostream>
#include <string>

#include "engine/EngineStart.h"
#include "engine/api/VdbEng.h"

namespace vdb::test {

inline void Answer(const std::string& s) { std::cout << s << "\n" << std::flush; }

inline void Ok(long v) { Answer("ok " + std::to_string(v)); }

// Hands each non-empty line of standard input to run (bool(const
// std::string&)) until run returns false or the input ends.
template <class Run>
void ServeLines(Run run) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    if (!run(line)) break;
  }
}

// The whole life of a helper that works through the engine API: starts the
// engine, serves the lines to run, closes every table left open and stops
// the engine. Result: the helper's exit code.
template <class Run>
int ServeApiLines(Run run) {
  StartEngine();
  ServeLines(run);
  VdbRltnCloseAll();
  StopEngine();
  return 0;
}

}  // namespace vdb::test
