// The output of vdbdatax: standard output, buffered. Every line goes out
// whole at once (so a message, a failure's included, is complete when it
// shows); text without a line end, the progress dots, is held back and goes
// out at most every kProgressInterval (so the dots show as the work goes,
// several times a second, without one write per dot). Texts go out as they
// are: the program's own texts are ASCII and the names it repeats are the
// console's own bytes from the command line.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace vdb::datax {

class DataxOutput {
 public:
  using Clock = std::chrono::steady_clock;
  // The time now; a test puts a clock of its own in.
  using NowFn = Clock::time_point (*)();
  // Longest time held-back text waits before it goes out.
  static constexpr std::chrono::milliseconds kProgressInterval{100};

  explicit DataxOutput(std::ostream& out, NowFn now = &Clock::now)
      : out_(out), now_(now), lastFlush_(now()) {}
  ~DataxOutput() { Flush(); }
  DataxOutput(const DataxOutput&) = delete;
  DataxOutput& operator=(const DataxOutput&) = delete;

  // text and a line end, written out with whatever was held back.
  void Line(const std::string& text) {
    out_ << text << '\n';
    midLine_ = false;
    Flush();
  }
  // text without a line end; it goes out once kProgressInterval has passed
  // since the last write, or with the next line.
  void Write(const std::string& text) {
    out_ << text;
    if (!text.empty()) midLine_ = true;
    if (now_() - lastFlush_ >= kProgressInterval) Flush();
  }
  // Ends the line that Write began, if any, so that what follows starts a
  // line of its own.
  void EndLine() {
    if (midLine_) Line("");
  }

 private:
  void Flush() {
    out_.flush();
    lastFlush_ = now_();
  }

  std::ostream& out_;
  NowFn now_;
  Clock::time_point lastFlush_;
  bool midLine_ = false;  // Write left the line open
};

}  // namespace vdb::datax
