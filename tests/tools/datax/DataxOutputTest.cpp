// vdbdatax's console output: progress dots held back and written out a few
// times a second rather than one write each; every line complete as soon as
// it is written.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "tools/datax/DataxOutput.h"

namespace vdb::datax {
namespace {

// A stream buffer that collects what reaches it and counts the flushes
// (each one a write to the console).
class CountingBuf : public std::stringbuf {
 public:
  int flushes = 0;

 protected:
  int sync() override {
    ++flushes;
    return std::stringbuf::sync();
  }
};

// A clock the test moves by hand.
DataxOutput::Clock::time_point fakeNow{};
DataxOutput::Clock::time_point FakeClock() { return fakeNow; }

TEST(DataxOutputTest, DotsGoOutAFewTimesASecondAndLinesAtOnce) {
  CountingBuf buf;
  std::ostream stream(&buf);
  DataxOutput out(stream, FakeClock);
  out.Line("Importing to t.dat from t.txt:");
  EXPECT_EQ(buf.flushes, 1);
  EXPECT_EQ(buf.str(), "Importing to t.dat from t.txt:\n");

  // 100,000 dots within one interval: not one write for them.
  for (int i = 0; i < 100000; ++i) out.Write(".");
  EXPECT_EQ(buf.flushes, 1);

  // Time passes: the next dot takes everything held back out with it, and
  // so on once per interval.
  for (int step = 1; step <= 10; ++step) {
    fakeNow += DataxOutput::kProgressInterval;
    for (int i = 0; i < 1000; ++i) out.Write(".");
    EXPECT_EQ(buf.flushes, 1 + step);
  }

  // A line (a failure's message, say) goes out complete with the dots
  // before it.
  out.Line("");
  out.Line("Error while writing to file");
  EXPECT_EQ(buf.flushes, 13);
  EXPECT_EQ(buf.str(), "Importing to t.dat from t.txt:\n" + std::string(110000, '.') +
                           "\nError while writing to file\n");
}

}  // namespace
}  // namespace vdb::datax
