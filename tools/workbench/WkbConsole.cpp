#include "tools/workbench/WkbConsole.h"

#include <termios.h>
#include <unistd.h>

#include <istream>
#include <ostream>
#include <utility>

#include "engine/api/VdbUtf8.h"

namespace vdb::wkb {

namespace {

// Switches a terminal's echo off for its lifetime; does nothing for fd -1 or
// a descriptor that is no terminal.
class ScopedNoEcho {
 public:
  explicit ScopedNoEcho(int fd) : fd_(fd) {
    if (fd_ < 0 || tcgetattr(fd_, &saved_) != 0) {
      fd_ = -1;
      return;
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) fd_ = -1;
  }
  ~ScopedNoEcho() {
    if (fd_ >= 0) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  ScopedNoEcho(const ScopedNoEcho&) = delete;
  ScopedNoEcho& operator=(const ScopedNoEcho&) = delete;

  bool Active() const { return fd_ >= 0; }

 private:
  int fd_;
  termios saved_{};
};

}  // namespace

Console::Console(std::istream& in, std::ostream& out, int secretFd)
    : in_(in), out_(out), secretFd_(secretFd) {}

void Console::WriteLine(std::string_view text) { out_ << AnsiToUtf8(text) << '\n'; }

void Console::Prompt(std::string_view text) { out_ << AnsiToUtf8(text) << std::flush; }

bool Console::ReadLine(std::string& line) {
  std::string raw;
  if (!std::getline(in_, raw)) {
    line.clear();
    return false;
  }
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  line = std::move(raw);
  return true;
}

bool Console::ReadSecret(std::string& line) {
  bool ok = false;
  bool hidden = false;
  {
    ScopedNoEcho noEcho(secretFd_);
    hidden = noEcho.Active();
    ok = ReadLine(line);
  }
  line = Utf8ToAnsi(line);
  // The line end the user typed was not echoed either.
  if (hidden) out_ << '\n' << std::flush;
  return ok;
}

}  // namespace vdb::wkb
