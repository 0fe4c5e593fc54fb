// The workbench's console: lines and prompts out, lines in. The user's side
// speaks UTF-8; the workbench writes engine text (Windows-1252), which is
// converted here. Lines read come as typed (the commands keep file names as
// the file system's bytes and convert the rest, see WkbText.h); a secret is
// engine text. Owns no stream: the caller's streams must outlive it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace vdb::wkb {

class Console {
 public:
  // secretFd: the terminal whose echo is switched off while a secret is
  // typed, or -1 when input does not come from a terminal.
  Console(std::istream& in, std::ostream& out, int secretFd);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes text and a line break.
  void WriteLine(std::string_view text);
  // Writes text without a line break and flushes it (a prompt).
  void Prompt(std::string_view text);
  // Reads one line as typed, without its line end (a trailing carriage
  // return is dropped too). False at the end of input, with line empty.
  bool ReadLine(std::string& line);
  // As ReadLine, without echoing what is typed on a terminal; the line as
  // engine text.
  bool ReadSecret(std::string& line);

 private:
  std::istream& in_;
  std::ostream& out_;
  int secretFd_;
};

}  // namespace vdb::wkb
