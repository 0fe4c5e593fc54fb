// The line protocol of the test helper programs: a multi-process test
// writes one command per line to a helper's standard input and reads one
// answer line ("ok ..." or "err ...") from its standard output. Each answer
// is flushed at once, since the test waits for it.
#pragma once

#include <algorithm>
#include <iostream>
#include <string>

#include "engine/EngineStart.h"
#include "engine/api/VdbEng.h"
#include "engine/api/VdbWaits.h"

namespace vdb::test {

inline void Answer(const std::string& s) { std::cout << s << "\n" << std::flush; }

inline void Ok(long v) { Answer("ok " + std::to_string(v)); }

// The "init SCALE PRIVDIR" command of the helpers that work through the
// engine API, its words after "init" read from in: the time scale and the
// private directory set.
inline void InitTimeAndPrivateDir(std::istream& in) {
  double scale = 1;
  std::string priv;
  in >> scale >> priv;
  SetTimeScale(scale);
  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  priv.copy(net.PrivateDir, sizeof net.PrivateDir - 1);
  net.PrivateDir[std::min(priv.size(), sizeof net.PrivateDir - 1)] = '\0';
  VdbSetNetParams(net);
}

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
