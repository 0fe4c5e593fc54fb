/*
 * Exercises the text-channel layer directly. OpenText turns a name and mode into a channel: file
 * slots numbered from kFirstFileChannel to kLastFileChannel, the RAM text channel for the name
 * RamText in any letter case with surrounding blanks ignored, or 0 with err set on failure. RWText
 * then writes, writes a line, reads a line, reads characters, tests the end or closes, chosen by
 * an operation character. The console channel is used without any OpenText. The slot table is
 * global, so TearDown empties it and each test starts with slot 1 free.
 */
#include "engine/language/UserText.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/storage/RamFiles.h"
#include "tests/common/Redirect.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::Redirect;

// Converts a literal into the byte vector that test::ReadAll returns.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class UserTextTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseAllTextFiles(); }

  // Opens and expects a file handle.
  uint16_t Open(const std::string& path, char mode) {
    // Preset to -1 so the later check proves OpenText writes 0 on success rather than leaving err
    // untouched.
    int16_t err = -1;
    const uint16_t h = OpenText(path, mode, err);
    EXPECT_GE(h, kFirstFileChannel) << path;
    EXPECT_LE(h, kLastFileChannel) << path;
    EXPECT_EQ(err, 0) << path;
    return h;
  }
  // Takes the text by value so writes can pass literals. Text that a read returns here is thrown
  // away, so the read checks call RWText with their own string.
  static int16_t Op(uint16_t h, char op, std::string s = std::string(), int16_t n = 0) {
    return RWText(h, op, s, n);
  }

  test::TempDir dir_;
};

TEST_F(UserTextTest, FileChannelWritesAppendsAndReads) {
  const std::string path = dir_.File("out.txt");
  uint16_t h = Open(path, kTextModeWrite);
  EXPECT_EQ(Op(h, kTextOpWrite, "abc"), 0);
  // WriteLn appends a single LF and no CR, right after the "abc" that Write left without a line
  // end.
  EXPECT_EQ(Op(h, kTextOpWriteLn, "def"), 0);
  EXPECT_EQ(Op(h, kTextOpClose), 0);
  EXPECT_EQ(test::ReadAll(path), Bytes("abcdef\n"));

  h = Open(path, kTextModeAppend);
  EXPECT_EQ(Op(h, kTextOpWriteLn, "second"), 0);
  EXPECT_EQ(Op(h, kTextOpClose), 0);
  EXPECT_EQ(test::ReadAll(path), Bytes("abcdef\nsecond\n"));

  // Creating again truncates.
  h = Open(path, kTextModeWrite);
  EXPECT_EQ(Op(h, kTextOpWrite, "x"), 0);
  EXPECT_EQ(Op(h, kTextOpClose), 0);
  EXPECT_EQ(test::ReadAll(path), Bytes("x"));
}

TEST_F(UserTextTest, FileChannelReadsLinesCharactersAndEnd) {
  const std::string path = dir_.File("in.txt");
  // One CRLF line, one LF line and a tail with no line end.
  test::WriteAll(path, Bytes("first\r\nsecond\nab"));
  const uint16_t h = Open(path, kTextModeRead);
  // Starts as "old" to show that ReadLn replaces the string instead of appending to it.
  std::string s = "old";
  EXPECT_EQ(RWText(h, kTextOpReadLn, s), 0);
  EXPECT_EQ(s, "first");
  EXPECT_EQ(RWText(h, kTextOpReadLn, s), 0);
  EXPECT_EQ(s, "second");
  // The end test is still 0 while "ab" remains unread.
  EXPECT_EQ(Op(h, kTextOpEof), 0);
  s = ">";
  EXPECT_EQ(RWText(h, kTextOpRead, s, 1), 0);
  EXPECT_EQ(s, ">a");  // reading characters appends
  EXPECT_EQ(RWText(h, kTextOpRead, s, 10), 0);
  EXPECT_EQ(s, ">ab");  // stops at the end
  EXPECT_EQ(Op(h, kTextOpEof), 1);
}

TEST_F(UserTextTest, FileChannelReadsAtMost255CharactersPerCall) {
  const std::string path = dir_.File("long.txt");
  // 400 bytes are available and 300 are requested, but one call appends at most 255, giving 2 +
  // 255 = 257 characters.
  test::WriteAll(path, std::vector<uint8_t>(400, 'z'));
  const uint16_t h = Open(path, kTextModeRead);
  std::string s = "xy";
  EXPECT_EQ(RWText(h, kTextOpRead, s, 300), 0);
  EXPECT_EQ(s.size(), 2u + 255u);
}

TEST_F(UserTextTest, SlotsAreLimitedAndGivenBack) {
  const uint16_t h1 = Open(dir_.File("1.txt"), kTextModeWrite);
  const uint16_t h2 = Open(dir_.File("2.txt"), kTextModeWrite);
  const uint16_t h3 = Open(dir_.File("3.txt"), kTextModeWrite);
  EXPECT_EQ((std::vector<uint16_t>{h1, h2, h3}), (std::vector<uint16_t>{1, 2, 3}));
  // When every slot is taken, OpenText returns 0 and leaves err untouched, so a caller must test
  // the handle rather than err.
  int16_t err = 77;
  EXPECT_EQ(OpenText(dir_.File("4.txt"), kTextModeWrite, err), 0);
  EXPECT_EQ(err, 77);  // unchanged
  EXPECT_FALSE(test::FileExists(dir_.File("4.txt")));

  EXPECT_EQ(Op(h2, kTextOpClose), 0);
  // A closed handle is refused for every operation, including a second close.
  EXPECT_EQ(Op(h2, kTextOpWrite, "x"), kTextInvalidHandle);
  EXPECT_EQ(Op(h2, kTextOpClose), kTextInvalidHandle);
  // The freed slot is the first free one.
  EXPECT_EQ(Open(dir_.File("5.txt"), kTextModeWrite), 2);

  CloseAllTextFiles();
  // After CloseAllTextFiles every former handle is invalid, and the next open starts again at slot
  // 1.
  for (uint16_t h : {1, 2, 3}) EXPECT_EQ(Op(h, kTextOpWrite, "x"), kTextInvalidHandle);
  EXPECT_EQ(Open(dir_.File("6.txt"), kTextModeWrite), 1);
}

TEST_F(UserTextTest, InvalidHandles) {
  // None of these handles is open, and each of the four operations answers kTextInvalidHandle for
  // each of them.
  for (uint16_t h : {4, 100, 254, 256, 65535}) {
    for (char op : {kTextOpWrite, kTextOpReadLn, kTextOpEof, kTextOpClose}) {
      std::string s;
      EXPECT_EQ(RWText(h, op, s), kTextInvalidHandle) << h << " " << int(op);
    }
  }
}

TEST_F(UserTextTest, FailedOpensReportTheirError) {
  struct Case {
    std::string name;
    char mode;
    int16_t err;
  };
  // A missing file or directory reports errno ENOENT. A path ending in a slash, an empty or blank
  // name, and a name that is only an extension all give kTextNoFileName.
  const Case cases[] = {
      {dir_.File("missing.txt"), kTextModeRead, ENOENT},
      {dir_.File("no/dir/x.txt"), kTextModeWrite, ENOENT},
      {dir_.Path() + "/", kTextModeWrite, kTextNoFileName},
      {"", kTextModeRead, kTextNoFileName},
      {"   ", kTextModeRead, kTextNoFileName},
      {dir_.File(".txt"), kTextModeWrite, kTextNoFileName},
  };
  for (const Case& c : cases) {
    int16_t err = 0;
    EXPECT_EQ(OpenText(c.name, c.mode, err), 0) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
  // None of the failures kept a slot.
  for (int i = 0; i < kTextFileSlots; ++i) EXPECT_EQ(TextFileSlot(i), nullptr);
}

TEST_F(UserTextTest, UnknownModeBindsWithoutOpening) {
  int16_t err = -1;
  const std::string path = dir_.File("bound.txt");
  // Mode 5 is none of the named modes, yet it still takes slot 1 and reports no error, without
  // creating the file.
  const uint16_t h = OpenText(path, 5, err);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(test::FileExists(path));
  // On such a bound but unopened channel, writing and closing give kTextNotOpen and the end test
  // gives 1. The close still frees the slot.
  EXPECT_EQ(Op(h, kTextOpWrite, "x"), kTextNotOpen);
  EXPECT_EQ(Op(h, kTextOpEof), 1);
  EXPECT_EQ(Op(h, kTextOpClose), kTextNotOpen);
  EXPECT_EQ(TextFileSlot(0), nullptr);  // closing gave the slot back
}

TEST_F(UserTextTest, RamTextChannel) {
  // The RAM text is refilled before each mode to show that both write and append start from an
  // empty RAM text. The err of 55 survives because this path never writes err.
  for (char mode : {kTextModeWrite, kTextModeAppend}) {
    RewriteRamText();
    WriteRamTextL("old text");
    int16_t err = 55;
    EXPECT_EQ(OpenText(" RamText ", mode, err), kRamTextChannel);
    EXPECT_EQ(err, 55);
    EXPECT_EQ(RamTextSize(), 0) << int(mode);  // appending empties it too
  }
  EXPECT_EQ(Op(kRamTextChannel, kTextOpWriteLn, "line one"), 0);
  EXPECT_EQ(Op(kRamTextChannel, kTextOpWrite, "tail"), 0);
  EXPECT_EQ(Op(kRamTextChannel, kTextOpClose), 0);

  int16_t err = 0;
  // The lower-case name without blanks reaches the same channel, now for reading what was written
  // above.
  EXPECT_EQ(OpenText("ramtext", kTextModeRead, err), kRamTextChannel);
  std::string s;
  EXPECT_EQ(RWText(kRamTextChannel, kTextOpReadLn, s), 0);
  EXPECT_EQ(s, "line one");
  EXPECT_EQ(Op(kRamTextChannel, kTextOpEof), 0);
  s.clear();
  // Ten characters are asked for but only "tail" is left, so the read stops at the end and the end
  // test turns to 1.
  EXPECT_EQ(RWText(kRamTextChannel, kTextOpRead, s, 10), 0);
  EXPECT_EQ(s, "tail");
  EXPECT_EQ(Op(kRamTextChannel, kTextOpEof), 1);
  // No slot was used for RAMTEXT.
  for (int i = 0; i < kTextFileSlots; ++i) EXPECT_EQ(TextFileSlot(i), nullptr);
}

TEST_F(UserTextTest, ConsoleChannel) {
  const std::string in = dir_.File("stdin.txt");
  const std::string out = dir_.File("stdout.txt");
  test::WriteAll(in, Bytes("hello\nworld and more"));
  std::string line, chars = "<", rest;
  int16_t eofBefore = -1, eofAfter = -1, readResult = -1;
  {
    // Standard input comes from the prepared file while this scope lasts. The results are kept in
    // variables and checked after the scope.
    Redirect r(0, in, O_RDONLY);
    EXPECT_EQ(RWText(kConsoleChannel, kTextOpReadLn, line), 0);
    eofBefore = Op(kConsoleChannel, kTextOpEof);
    // Reading characters appends to "<", and the five characters after the consumed line "hello"
    // are "world".
    EXPECT_EQ(RWText(kConsoleChannel, kTextOpRead, chars, 5), 0);
    // On the console a request above 255 is not capped, unlike on a file channel, so all nine
    // remaining characters arrive.
    readResult = RWText(kConsoleChannel, kTextOpRead, rest, 300);  // more than 255
    eofAfter = Op(kConsoleChannel, kTextOpEof);
  }
  EXPECT_EQ(line, "hello");
  EXPECT_EQ(eofBefore, 0);
  EXPECT_EQ(chars, "<world");
  EXPECT_EQ(readResult, 0);
  EXPECT_EQ(rest, " and more");
  EXPECT_EQ(eofAfter, 1);

  {
    Redirect r(1, out, O_WRONLY | O_CREAT | O_TRUNC);
    Op(kConsoleChannel, kTextOpWrite, "a");
    Op(kConsoleChannel, kTextOpWriteLn, "b");
    // Closing the console reports success but leaves it usable, so "c" still reaches the
    // redirected output.
    EXPECT_EQ(Op(kConsoleChannel, kTextOpClose), 0);  // the console stays open
    Op(kConsoleChannel, kTextOpWrite, "c");
  }
  EXPECT_EQ(test::ReadAll(out), Bytes("ab\nc"));
}

TEST_F(UserTextTest, ConsoleReadsMoreThan255Characters) {
  const std::string in = dir_.File("stdin.txt");
  test::WriteAll(in, std::vector<uint8_t>(400, 'q'));
  std::string s;
  {
    Redirect r(0, in, O_RDONLY);
    RWText(kConsoleChannel, kTextOpRead, s, 300);
  }
  // All 300 requested characters arrive in one call, where a file channel would stop at 255.
  EXPECT_EQ(s.size(), 300u);
}

}  // namespace
}  // namespace vdb
