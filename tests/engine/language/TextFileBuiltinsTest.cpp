// Text files from the language (group 204): channels opened for reading,
// writing and appending, lines written with LF and read back, the end test,
// closing, the errors of channels that are not open and the limit of open
// text files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/UserText.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/language/BuiltinCallFixture.h"

namespace vdb::test {
namespace {

// Fixture for the text-file built-ins: a scratch directory for the files, and a teardown that
// releases every text channel.
class TextFileBuiltinsTest : public BuiltinCallTest {
 protected:
  // All channels are closed before the base teardown. The tests expect the first Rewrite to get
  // channel 1, so slots left open would shift the channel numbers of the next test.
  void TearDown() override {
    CloseAllTextFiles();
    BuiltinCallTest::TearDown();
  }
  // Runs each text in full evaluation and checks error and value.
  static void RunTexts(const std::vector<std::pair<std::string, std::pair<int16_t, Want>>>& rows) {
    // Each row pairs a source text with the pending error and the value it must leave.
    // SCOPED_TRACE names the text, so a failure points at its row.
    for (const auto& [text, expected] : rows) {
      SCOPED_TRACE(text);
      const Result r = EvalText(text);
      EXPECT_EQ(r.err, expected.first);
      ExpectValue(r, expected.second);
    }
  }
  TempDir dir_;
  // Wraps a path from the scratch directory in single quotes so it can stand as a string literal
  // inside the language text.
  std::string Quoted(const std::string& name) const { return "'" + dir_.File(name) + "'"; }
};

// Turns the raw bytes of a file into a string so they can be compared with a literal that holds
// the LF characters.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(TextFileBuiltinsTest, WriteAppendAndReadBack) {
  // The file calls act only with ExtendedMode set. Without it they evaluate but do nothing, as
  // NothingHappensWithoutSideEffects shows.
  ExtendedMode = true;
  const std::string f = Quoted("t.txt");
  // Write adds no line end, so the 'e' written after TAppend continues the line that 'd' began.
  // Each write gives back its own text as the value.
  RunTexts({
      {"Rewrite(" + f + ")", {0, Want::Num(1)}},
      {"Writeln(1, 'abc')", {0, Want::Str("abc")}},
      {"Write(1, 'd')", {0, Want::Str("d")}},
      {"Close(1)", {0, Want::Num(0)}},
      {"TAppend(" + f + ")", {0, Want::Num(1)}},
      {"Writeln(1, 'e')", {0, Want::Str("e")}},
      {"Close(1)", {0, Want::Num(0)}},
  });
  // The file holds "abc"+LF from Writeln, then "d" from Write, then "e"+LF from the Writeln after
  // appending.
  EXPECT_EQ(Text(ReadAll(dir_.File("t.txt"))), "abc\nde\n");
  // ReadLn drops the LF, and Read without a count takes one character. Read(1, 5) asks for five
  // but only "e" and LF remain, so it stops at the end and keeps the LF. EoT then answers 1.
  RunTexts({
      {"Reset(" + f + ")", {0, Want::Num(1)}},
      {"ReadLn(1)", {0, Want::Str("abc")}},
      {"Read(1)", {0, Want::Str("d")}},
      {"Read(1, 5)", {0, Want::Str("e\n")}},
      {"EoT(1)", {0, Want::Num(1)}},
      {"Close(1)", {0, Want::Num(0)}},
  });
}

TEST_F(TextFileBuiltinsTest, EndTestBeforeTheEnd) {
  // A CRLF line end followed by a last line with no terminator.
  WriteAll(dir_.File("r.txt"), {'x', '\r', '\n', 'y'});
  ExtendedMode = true;
  // ReadLn removes the whole CR LF pair, giving "x". The unterminated "y" is still read as a line,
  // and only after that does EoT turn to 1.
  RunTexts({
      {"Reset(" + Quoted("r.txt") + ")", {0, Want::Num(1)}},
      {"EoT(1)", {0, Want::Num(0)}},
      {"ReadLn(1)", {0, Want::Str("x")}},
      {"ReadLn(1)", {0, Want::Str("y")}},
      {"EoT(1)", {0, Want::Num(1)}},
  });
}

TEST_F(TextFileBuiltinsTest, ChannelsThatAreNotOpen) {
  ExtendedMode = true;
  // For channels that are not open, Writeln, ReadLn and Read set the error and still return their
  // text or an empty string. Reset of a missing file reports error 2, and an empty name gives
  // kTextNoFileName.
  RunTexts({
      // Close and EoT answer the channel's error as their value and leave
      // none pending.
      {"Close(2)", {0, Want::Num(kTextInvalidHandle)}},
      {"EoT(3)", {0, Want::Num(kTextInvalidHandle)}},
      {"Close(65537)", {0, Want::Num(kTextInvalidHandle)}},
      {"Close(-1)", {0, Want::Num(kTextInvalidHandle)}},
      {"Writeln(2, 'x')", {kTextInvalidHandle, Want::Str("x")}},
      {"ReadLn(2)", {kTextInvalidHandle, Want::Str("")}},
      {"Read(2)", {kTextInvalidHandle, Want::Str("")}},
      {"Reset(" + Quoted("missing.txt") + ")", {2, Want::Num(0)}},
      {"Rewrite('')", {kTextNoFileName, Want::Num(0)}},
  });
}

TEST_F(TextFileBuiltinsTest, AtMostThreeTextFilesAreOpen) {
  ExtendedMode = true;
  // Only three channels exist. The fourth Rewrite answers 0 with no error and creates no file.
  // After Close(2), that freed slot is the one the next Rewrite gets.
  RunTexts({
      {"Rewrite(" + Quoted("1") + ")", {0, Want::Num(1)}},
      {"Rewrite(" + Quoted("2") + ")", {0, Want::Num(2)}},
      {"Rewrite(" + Quoted("3") + ")", {0, Want::Num(3)}},
      {"Rewrite(" + Quoted("4") + ")", {0, Want::Num(0)}},
  });
  EXPECT_FALSE(FileExists(dir_.File("4")));
  RunTexts({
      {"Close(2)", {0, Want::Num(0)}},
      {"Rewrite(" + Quoted("4") + ")", {0, Want::Num(2)}},
  });
  EXPECT_TRUE(FileExists(dir_.File("4")));
}

TEST_F(TextFileBuiltinsTest, NothingHappensWithoutSideEffects) {
  const std::string f = Quoted("n.txt");
  // Without ExtendedMode, Rewrite gives 0, Writeln still returns its text, the reads give empty
  // strings and no file is created.
  RunTexts({
      {"Rewrite(" + f + ")", {0, Want::Num(0)}},
      {"Writeln(1, 'abc')", {0, Want::Str("abc")}},
      {"ReadLn(1)", {0, Want::Str("")}},
      {"Read(1)", {0, Want::Str("")}},
      {"Close(1)", {0, Want::Num(0)}},
  });
  EXPECT_FALSE(FileExists(dir_.File("n.txt")));
  // Outside full evaluation the end test answers the not-constant state.
  const Result r = Eval(Call(kGroupTextFile, 7, {Call(kGroupNumber, 4, {N(2)})}), 0);
  EXPECT_EQ(r.err, 0);
  ExpectValue(r, Want::Num(NotConstant));
}

TEST_F(TextFileBuiltinsTest, ArgumentErrors) {
  ExtendedMode = true;
  // Each case gives a label, hand-built p-code, the expected error and value. A string channel and
  // a number text both give 44, Write without its text gives 56, and an unused code 10 gives 45.
  RunCases({
      {"channel must be a number", Call(kGroupTextFile, 8, {pcode::S("1")}), 44, Want::None()},
      {"text must be a string", Call(kGroupTextFile, 4, {N(1), N(2)}), 44, Want::None()},
      {"Write needs its text", Call(kGroupTextFile, 3, {N(1)}), 56, Want::None()},
      {"a code no compiler writes", Call(kGroupTextFile, 10, {N(1)}), 45, Want::None()},
  });
}

}  // namespace
}  // namespace vdb::test
