// The output of vdbdatax: standard output written a line at a time (each
// write is flushed, so the progress dots show as they come). Texts go out as
// they are: the program's own texts are ASCII and the names it repeats are
// the console's own bytes from the command line.
#pragma once

#include <ostream>
#include <string>

namespace vdb::datax {

class DataxOutput {
 public:
  explicit DataxOutput(std::ostream& out) : out_(out) {}
  DataxOutput(const DataxOutput&) = delete;
  DataxOutput& operator=(const DataxOutput&) = delete;

  // text and a line end.
  void Line(const std::string& text) {
    out_ << text << '\n';
    out_.flush();
  }
  // text without a line end.
  void Write(const std::string& text) {
    out_ << text;
    out_.flush();
  }

 private:
  std::ostream& out_;
};

}  // namespace vdb::datax
