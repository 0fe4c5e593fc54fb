// Running the field's own tools from a test (Debian's python3 modules,
// xmllint, shapelib), so that files we write are also read by the programs
// people use on them; the tests skip those checks when a tool is missing.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vdb::test {

// Runs a shell command line; its exit status and standard output (with
// standard error).
struct ToolRun {
  int Status = -1;
  std::string Out;
};

inline ToolRun RunTool(const std::string& cmd) {
  ToolRun r;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
  const int st = ::pclose(p);
  r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

constexpr const char* kPython = "/usr/bin/python3";

// True when Debian's python3 is installed and imports every module named.
inline bool HavePython(const std::string& modules) {
  if (::access(kPython, X_OK) != 0) return false;
  return RunTool(std::string(kPython) + " -c 'import " + modules + "'").Status == 0;
}

inline bool HaveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace vdb::test
