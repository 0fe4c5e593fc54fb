// Tests of in-memory files and the system text RAMTEXT.
#include "engine/storage/RamFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/VdbClass.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LowFiles.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Byte-for-byte conversions between the strings the cases are written in and the byte vectors that
// WriteAll and ReadAll take.
std::vector<uint8_t> Vec(const std::string& s) { return {s.begin(), s.end()}; }
std::string Str(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// The current text of RAMTEXT (Size bytes, as far as they lie in the buffer).
std::string Text() {
  // Clamped to kRamTextSize so the copy stays inside the buffer whatever Size reports.
  int32_t n = std::min(RAMTEXT.Size, kRamTextSize);
  return std::string(reinterpret_cast<const char*>(RAMTEXT.Buffer), static_cast<size_t>(n));
}

void SetText(const std::string& s) {
  // RewriteRamText empties the text first. The L form writes every byte, where WriteRamText keeps
  // at most 255. The ASSERT only leaves this helper, so the caller still runs on after a failing
  // write.
  RewriteRamText();
  WriteRamTextL(s);
  ASSERT_EQ(RamTextResult, 0);
}

class RamFilesTest : public ::testing::Test {
 protected:
  // Every test starts with the low file layer and RAM files started, an empty RAMTEXT, no saved
  // texts and RamFileResult cleared, since these are globals the tests read after each call.
  void SetUp() override {
    StartLowFiles();
    StartRamFiles();
    RewriteRamText();
    ClearAllRamTexts();
    RamFileResult = 0;
  }
  void TearDown() override {
    // CTRLU is cleared first so a break left set by a failing test cannot stop the next test's
    // readers.
    CTRLU = false;
    ClearAllRamTexts();
    RewriteRamText();
  }

  // Loads `bytes` through a disk file into f.
  void Load(RamFile& f, const std::string& bytes) {
    // ResetRamFile loads only from a path, so the bytes go through a temporary disk file. Mode 1
    // is what a successful load leaves.
    std::string path = dir_.File("load.txt");
    WriteAll(path, Vec(bytes));
    ResetRamFile(f, path);
    ASSERT_EQ(RamFileResult, 0);
    ASSERT_EQ(f.Mode, 1);
  }

  TempDir dir_;
};

// ---------------------------------------------------------------------------
// RamFile.

TEST_F(RamFilesTest, ReadLineWrapsCutsAndBreaks) {
  using Lines = std::vector<std::pair<std::string, TEOLState>>;
  struct Case {
    std::string data;
    int32_t width;
    Lines lines;
  };
  const std::string x300(300, 'x');
  // A width of w gives lines of at most w - 1 characters. A cut at a blank is e_soft and drops the
  // blank, and a cut without a blank is e_none. A CR or CR LF is e_hard, and so is the last line
  // at the end of the data. In the first case "aaaa bbbb" fills 9 characters, the blank after it
  // is the break, and "cccc" ends the data.
  const Case cases[] = {
      {"aaaa bbbb cccc", 10, {{"aaaa bbbb", e_soft}, {"cccc", e_hard}}},
      {"abcdefghijklmn", 10, {{"abcdefghi", e_none}, {"jklmn", e_hard}}},
      {"ab\r\ncd\r\n", 256, {{"ab", e_hard}, {"cd", e_hard}}},
      {"ab\rcd", 256, {{"ab", e_hard}, {"cd", e_hard}}},
      {"\r\n\r\nz", 256, {{"", e_hard}, {"", e_hard}, {"z", e_hard}}},
      // Exactly width characters before the CR: wrapped at the last blank.
      {"aaaa bbbbb\rx", 10, {{"aaaa", e_soft}, {"bbbbb", e_hard}, {"x", e_hard}}},
      // A blank only at the start of the line does not count for wrapping.
      {" bcdefghijk", 10, {{" bcdefghi", e_none}, {"jk", e_hard}}},
      // Width 256 gives lines of at most 255 characters.
      {x300, 256, {{std::string(255, 'x'), e_none}, {std::string(45, 'x'), e_hard}}},
      // Widths outside 2..256 are taken as the nearest one, so every call
      // makes progress and no line passes 255 characters.
      {"abc", 0, {{"a", e_none}, {"b", e_none}, {"c", e_hard}}},
      {x300, 1000, {{std::string(255, 'x'), e_none}, {std::string(45, 'x'), e_hard}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.data.substr(0, 20));
    RamFile f;
    Load(f, c.data);
    Lines got;
    std::string line;
    // The guard bounds the loop, so a reader that stops advancing fails the comparison instead of
    // hanging.
    for (int guard = 0; !EORamFile(f) && guard < 100; ++guard) {
      TEOLState kind = ReadLineRamFile(f, line, c.width);
      got.emplace_back(line, kind);
    }
    EXPECT_EQ(got, c.lines);
    CloseRamFile(f);
  }
}

TEST_F(RamFilesTest, ReadLineAtTheEndStepsOnePastTheData) {
  RamFile f;
  Load(f, "ab");
  std::string line;
  // Reading the last line moves Pos to one past the data. From there a read returns an empty
  // e_hard line, keeps the position, and ReadCharRamFile gives '\x1A'.
  EXPECT_EQ(ReadLineRamFile(f, line, 256), e_hard);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(RamFilePos(f), 3);  // Size + 1
  EXPECT_TRUE(EORamFile(f));
  EXPECT_EQ(ReadLineRamFile(f, line, 256), e_hard);  // past the end: nothing
  EXPECT_EQ(line, "");
  EXPECT_EQ(RamFilePos(f), 3);
  EXPECT_EQ(ReadCharRamFile(f), '\x1A');
}

// A user break stops the readers; each call still ends, and reading loops
// that run up to the end stop.
TEST_F(RamFilesTest, UserBreakStopsTheLineReaders) {
  RamFile f;
  Load(f, "abc\r\ndef");
  CTRLU = true;
  std::string line = "x";
  int calls = 0;
  // With CTRLU set, each call consumes one byte and yields an empty line. The 8 bytes take 7 calls
  // because the CR and its LF go in one call, so EORamFile still ends the loop.
  while (!EORamFile(f) && calls < 100) {
    EXPECT_EQ(ReadLineRamFile(f, line, 256), e_hard);
    EXPECT_EQ(line, "");
    ++calls;
  }
  CTRLU = false;
  EXPECT_EQ(calls, 7);  // one byte per call; the LF after the CR is skipped too

  SetText("abc\r\ndef");
  ResetRamText();
  CTRLU = true;
  // The RAMTEXT reader under a break gives e_none, an empty line and result 2, and it leaves the
  // text at its end.
  EXPECT_EQ(ReadLnRamText(line, 255), e_none);
  CTRLU = false;
  EXPECT_EQ(line, "");
  EXPECT_EQ(RamTextResult, 2);
  EXPECT_TRUE(EOFRamText());
}

TEST_F(RamFilesTest, ResetLoadsWholeFilesUpToTheLimit) {
  {
    RamFile f;
    // Exactly kRamFileCapacity bytes load whole. One byte more gives result 1 and leaves the file
    // closed and at its end. A missing file leaves no buffer, and an empty file opens with Size 0.
    Load(f, std::string(kRamFileCapacity, 'q'));
    EXPECT_EQ(f.Size, kRamFileCapacity);
    EXPECT_EQ(f.Pos, 0);
    EXPECT_FALSE(f.Name.has_value());
    EXPECT_EQ(f.Buffer[kRamFileCapacity - 1], 'q');
  }
  {
    std::string path = dir_.File("big.txt");
    WriteAll(path, std::vector<uint8_t>(kRamFileCapacity + 1, 'q'));
    RamFile f;
    ResetRamFile(f, path);
    EXPECT_EQ(RamFileResult, 1);
    EXPECT_EQ(f.Mode, 0);
    EXPECT_TRUE(EORamFile(f));
  }
  {
    RamFile f;
    ResetRamFile(f, dir_.File("missing.txt"));
    EXPECT_NE(RamFileResult, 0);
    EXPECT_EQ(f.Mode, 0);
    EXPECT_EQ(f.Buffer, nullptr);
  }
  {
    RamFile f;
    Load(f, "");
    EXPECT_EQ(f.Size, 0);
    EXPECT_TRUE(EORamFile(f));
    EXPECT_EQ(ReadCharRamFile(f), '\x1A');
  }
  // Once every handle has been given back, the free count plus the open files equals the budget
  // again.
  EXPECT_EQ(FileHandles + FilesOpen(), kFileHandleBudget);  // nothing left open
}

TEST_F(RamFilesTest, WrittenFileGetsTheBytesBeforePosOnClose) {
  std::string path = dir_.File("out.bin");
  RamFile f;
  RewriteRamFile(f, path);
  // A rewritten file offers its whole capacity as Size. The close writes only the bytes before
  // Pos, so seeking back to 4 after ten bytes gives "0123".
  EXPECT_EQ(f.Size, kRamFileCapacity);
  EXPECT_FALSE(test::FileExists(path));  // nothing on disk before the close
  WriteRamFile(f, "0123456789", 10);
  SeekRamFile(f, 4);
  CloseRamFile(f);
  EXPECT_EQ(RamFileResult, 0);
  EXPECT_EQ(f.Mode, 0);
  EXPECT_EQ(f.Buffer, nullptr);
  EXPECT_FALSE(f.Name.has_value());
  EXPECT_EQ(Str(ReadAll(path)), "0123");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  // A second close does nothing.
  RamFileResult = 0;
  CloseRamFile(f);
  EXPECT_EQ(RamFileResult, 0);
}

TEST_F(RamFilesTest, CloseReportsAFileThatCannotBeCreated) {
  RamFile f;
  // Neither RewriteRamFile nor the write notices the missing directory. It shows as a nonzero
  // result only at the close, which still leaves the file closed.
  RewriteRamFile(f, dir_.File("no/such/dir/out.bin"));
  WriteRamFile(f, "x", 1);
  CloseRamFile(f);
  EXPECT_NE(RamFileResult, 0);
  EXPECT_EQ(f.Mode, 0);
}

TEST_F(RamFilesTest, TransfersNeverLeaveTheBuffer) {
  RamFile f;
  Load(f, "abcdef");
  char buf[8] = "-------";

  // Transfers are all or nothing: asking for 7 of the 6 remaining bytes sets result 2 without
  // moving Pos or touching buf.
  ReadRamFile(f, buf, 7);  // more than remains
  EXPECT_EQ(RamFileResult, 2);
  EXPECT_EQ(f.Pos, 0);
  EXPECT_STREQ(buf, "-------");

  RamFileResult = 0;
  ReadRamFile(f, buf, 6);
  EXPECT_EQ(RamFileResult, 0);
  EXPECT_EQ(std::string(buf, 6), "abcdef");

  // Past Size: the position is set, reads and writes refuse.
  SeekRamFile(f, 9);
  // A seek past Size still stores the position but reports 2. Every read and write from there is
  // refused, and ReadCharRamFile gives the end character.
  EXPECT_EQ(RamFileResult, 2);
  EXPECT_EQ(RamFilePos(f), 9);
  RamFileResult = 0;
  ReadRamFile(f, buf, 1);
  EXPECT_EQ(RamFileResult, 2);
  EXPECT_EQ(ReadCharRamFile(f), '\x1A');
  RamFileResult = 0;
  WriteRamFile(f, "z", 1);
  EXPECT_EQ(RamFileResult, 2);

  // Before the start: refused, the position stays.
  RamFileResult = 0;
  SeekRamFile(f, 2);
  // A negative position is refused and Pos stays at 2, so the next character is 'c' and Pos then
  // becomes 3.
  SeekRamFile(f, -1);
  EXPECT_EQ(RamFileResult, 2);
  EXPECT_EQ(RamFilePos(f), 2);
  EXPECT_EQ(ReadCharRamFile(f), 'c');

  // Negative counts move nothing.
  RamFileResult = 0;
  ReadRamFile(f, buf, -1);
  EXPECT_EQ(RamFileResult, 2);
  EXPECT_EQ(RamFilePos(f), 3);

  // A written file ends at its capacity.
  RamFile w;
  RewriteRamFile(w, dir_.File("w.bin"));
  // capacity - 9 plus 10 bytes would pass the end, so nothing is written. Writing 9 bytes reaches
  // the capacity exactly, and the file is then at its end.
  SeekRamFile(w, kRamFileCapacity - 9);
  RamFileResult = 0;
  WriteRamFile(w, "0123456789", 10);
  EXPECT_EQ(RamFileResult, 2);
  EXPECT_EQ(RamFilePos(w), kRamFileCapacity - 9);
  WriteRamFile(w, "012345678", 9);
  EXPECT_EQ(RamFilePos(w), kRamFileCapacity);
  EXPECT_TRUE(EORamFile(w));
}

TEST_F(RamFilesTest, StringsRoundTripThroughADiskFile) {
  std::string path = dir_.File("strings.bin");
  const std::string long300(300, 'L');
  {
    RamFile f;
    RewriteRamFile(f, path);
    WriteStrRamFile(f, "hello");
    WriteStrRamFile(f, "");
    WriteStrRamFile(f, long300);
    WriteStrRamFile(f, "\xE4\xF6\xFC");
    CloseRamFile(f);
    ASSERT_EQ(RamFileResult, 0);
  }
  std::vector<uint8_t> bytes = ReadAll(path);
  // Each string is a 4-byte length, low byte first as the 5,0,0,0 prefix shows, followed by its
  // bytes: 4 + 5, 4 + 0, 4 + 300 and 4 + 3 give 324.
  ASSERT_EQ(bytes.size(), 4u + 5 + 4 + 4 + 300 + 4 + 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<uint8_t>{5, 0, 0, 0}));

  RamFile f;
  ResetRamFile(f, path);
  ASSERT_EQ(RamFileResult, 0);
  std::string s;
  ReadStrRamFile(f, s);
  EXPECT_EQ(s, "hello");
  TDynString d;
  // ReadStrRamFile accepts the 300-byte string. The dyn reader is given only the short ones, since
  // it refuses lengths above 255.
  ReadDynStrRamFile(f, d);
  EXPECT_EQ(d, std::string());
  ReadStrRamFile(f, s);
  EXPECT_EQ(s, long300);
  ReadDynStrRamFile(f, d);
  EXPECT_EQ(d, std::string("\xE4\xF6\xFC"));
  EXPECT_TRUE(EORamFile(f));
  EXPECT_EQ(RamFileResult, 0);
}

TEST_F(RamFilesTest, DamagedStringLengthsAreRefused) {
  // Builds a record whose length field is n in the host's byte order, followed by tail, so the
  // length can disagree with the bytes that follow.
  auto withLength = [](int32_t n, const std::string& tail) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &n, 4);
    return s + tail;
  };
  struct Case {
    std::string data;
    bool dyn;
  };
  // Each case is refused with result 2: a negative length, a length past what remains, a length
  // over 255 for the dyn reader, or fewer than four bytes. The target, which held "old", is
  // emptied, and Pos stays inside the data.
  const Case cases[] = {
      {withLength(-1, "abc"), false},
      {withLength(4, "abc"), false},   // longer than what remains
      {withLength(-1, "abc"), true},
      {withLength(300, std::string(300, 'a')), true},  // not a short string
      {withLength(4, "abc"), true},
      {"ab", false},                   // not even a length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    RamFile f;
    Load(f, c.data);
    RamFileResult = 0;
    if (c.dyn) {
      TDynString d = std::string("old");
      ReadDynStrRamFile(f, d);
      EXPECT_EQ(d, std::string());
    } else {
      std::string s = "old";
      ReadStrRamFile(f, s);
      EXPECT_EQ(s, "");
    }
    EXPECT_EQ(RamFileResult, 2);
    EXPECT_LE(f.Pos, f.Size);
  }
}

TEST_F(RamFilesTest, WriteStrIsAllOrNothing) {
  RamFile f;
  RewriteRamFile(f, dir_.File("x.bin"));
  SeekRamFile(f, kRamFileCapacity - 6);
  // Not even the length is written when the whole record does not fit, so Pos stays where the seek
  // put it.
  WriteStrRamFile(f, "abc");  // 4 + 3 bytes, 6 left
  EXPECT_EQ(RamFileResult, 2);
  EXPECT_EQ(RamFilePos(f), kRamFileCapacity - 6);
}

TEST_F(RamFilesTest, StreamOverARamFile) {
  std::string path = dir_.File("stream.bin");
  RamFile f;
  RewriteRamFile(f, path);
  TRamFileStream stream(f);
  // The stream writes strings with a 2-byte length, low byte first: 2 + 3 and 2 + 2, plus the '!',
  // put the position at 10.
  WriteAnsiString(stream, "abc");
  WriteShortString(stream, "xy");
  EXPECT_EQ(stream.Write("!", 1), 1);
  // Seek origins are 0 from the start, 1 from the current position and 2 counting back from the
  // end; each call returns the new position.
  EXPECT_EQ(stream.Seek(0, 1), 10);
  CloseRamFile(f);
  ASSERT_EQ(Str(ReadAll(path)), std::string("\x03\x00" "abc" "\x02\x00" "xy!", 10));

  ResetRamFile(f, path);
  TRamFileStream in(f);
  std::string s;
  ReadAnsiString(in, s);
  EXPECT_EQ(s, "abc");
  // 10 - 3 = 7 is the offset of 'x', after the 5-byte record of "abc" and the 2-byte length of
  // "xy".
  EXPECT_EQ(in.Seek(3, 2), 7);   // back from the end
  char c = 0;
  EXPECT_EQ(in.Read(&c, 1), 1);
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(in.Seek(-2, 1), 6);  // from the current position
  EXPECT_EQ(in.Seek(1, 0), 1);   // from the start
  RamFileResult = 0;
  char big[32];
  // Only 9 bytes remain after position 1, so the underlying read fails with result 2.
  EXPECT_EQ(in.Read(big, 32), 32);  // the count, whatever happened
  EXPECT_EQ(RamFileResult, 2);
  EXPECT_EQ(in.Seek(5, 0), 5);
  // From 5, ten back would be -5, so the seek keeps 5 and returns it.
  EXPECT_EQ(in.Seek(-10, 1), 5);    // before the start: refused
}

// ---------------------------------------------------------------------------
// RAMTEXT: writing and reading.

TEST_F(RamFilesTest, StartGivesAnEmptyWritableText) {
  // After SetUp, RAMTEXT has a buffer, is open for writing and empty, and has Current at the
  // buffer start.
  ASSERT_NE(RAMTEXT.Buffer, nullptr);
  EXPECT_EQ(RAMTEXT.Mode, 1);
  EXPECT_EQ(RamTextSize(), 0);
  EXPECT_EQ(RAMTEXT.Current, RAMTEXT.Buffer);
  EXPECT_TRUE(EOFRamText());
  // The system text name matches ignoring case. A trailing blank, or a non-ASCII byte in place of
  // a letter, makes it a different name.
  EXPECT_TRUE(IsSysTextName("RamText"));
  EXPECT_TRUE(IsSysTextName("ramtext"));
  EXPECT_FALSE(IsSysTextName("RAMTEXT "));
  EXPECT_FALSE(IsSysTextName("R\xC4MTEXT"));
}

TEST_F(RamFilesTest, TheTextHoldsAtMost65534BytesThroughWrites) {
  WriteRamTextL(std::string(65534, 'a'));
  EXPECT_EQ(RamTextResult, 0);
  EXPECT_EQ(RamTextSize(), 65534);
  // The overflowing write is refused with result 1 but sets Size to 65535, which marks the text
  // full. The earlier bytes stay, and every later write fails, even an empty one.
  WriteRamText("b");
  EXPECT_EQ(RamTextResult, 1);
  EXPECT_EQ(RamTextSize(), 65535);
  EXPECT_EQ(RAMTEXT.Buffer[65533], 'a');
  // Full from then on, even for an empty text.
  RamTextResult = 0;
  WriteRamText("");
  EXPECT_EQ(RamTextResult, 1);
}

TEST_F(RamFilesTest, WriteLnNeedsRoomForTheLineEnd) {
  struct Case {
    int32_t before;
    std::string text;
    int16_t result;
    int32_t after;
  };
  // WriteLn needs room for the text plus CR LF within 65534 bytes. 65530 + 2 + 2 fits exactly,
  // while 65531 + 4 is one too many, so that write fails and the text is marked full at 65535.
  const Case cases[] = {
      {0, "ab", 0, 4},
      {65530, "ab", 0, 65534},
      {65531, "ab", 1, 65535},  // the text fits, its line end does not
      {65533, "", 1, 65535},
      {65534, "", 1, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    SetText(std::string(static_cast<size_t>(c.before), 'x'));
    WriteLnRamText(c.text);
    EXPECT_EQ(RamTextResult, c.result);
    EXPECT_EQ(RamTextSize(), c.after);
    if (c.result == 0) {
      EXPECT_EQ(Text().substr(static_cast<size_t>(c.before)), c.text + "\r\n");
    }
  }
}

TEST_F(RamFilesTest, ShortWritesTakeAtMost255Characters) {
  // The short forms cut to 255 characters, and WriteLn adds CR LF after the cut, giving 512. The L
  // form writes all 300 characters plus CR LF.
  WriteRamText(std::string(300, 's'));
  EXPECT_EQ(RamTextSize(), 255);
  WriteLnRamText(std::string(300, 't'));
  EXPECT_EQ(RamTextSize(), 255 + 255 + 2);
  WriteLnRamTextL(std::string(300, 'u'));
  EXPECT_EQ(RamTextSize(), 512 + 302);
}

TEST_F(RamFilesTest, ReadLnSplitsAtCrLfOnly) {
  using Lines = std::vector<std::pair<std::string, TEOLState>>;
  struct Case {
    std::string text;
    int32_t width;
    Lines lines;
  };
  // Only CR LF breaks a line; a lone CR or LF stays in the line. The width cuts a line with
  // e_none, and 1000 is held to 255. The last line is e_none because no CR LF follows it.
  const Case cases[] = {
      {"ab\r\ncd", 255, {{"ab", e_hard}, {"cd", e_none}}},
      {"a\rb\nc", 255, {{"a\rb\nc", e_none}}},  // lone CR and LF are bytes
      {"abcdef", 3, {{"abc", e_none}, {"def", e_none}}},
      {"\r\n\r\n", 255, {{"", e_hard}, {"", e_hard}}},
      {std::string(300, 'w'), 1000, {{std::string(255, 'w'), e_none}, {std::string(45, 'w'), e_none}}},
      {"ab\r", 255, {{"ab\r", e_none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 10));
    SetText(c.text);
    ResetRamText();
    Lines got;
    std::string line;
    for (int guard = 0; !EOFRamText() && guard < 100; ++guard) {
      TEOLState kind = ReadLnRamText(line, c.width);
      got.emplace_back(line, kind);
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(RamTextResult, 0);
    // At the end: an empty line, no break, and the read-beyond result.
    EXPECT_EQ(ReadLnRamText(line, 255), e_none);
    EXPECT_EQ(line, "");
    EXPECT_EQ(RamTextResult, 2);
    EXPECT_TRUE(EOFRamText());
  }
  SetText(std::string(300, 'v') + "\r\nw");
  ResetRamText();
  std::string line;
  // The L form has no 255 limit: the 300 bytes before CR LF come back as one e_hard line.
  EXPECT_EQ(ReadLnRamTextL(line), e_hard);
  EXPECT_EQ(line, std::string(300, 'v'));
  EXPECT_EQ(ReadLnRamTextL(line), e_none);
  EXPECT_EQ(line, "w");
}

TEST_F(RamFilesTest, ReadsTakeWhatRemains) {
  SetText("abcdefgh");
  ResetRamText();
  std::string s;
  ReadRamText(s, 3);
  EXPECT_EQ(s, "abc");
  char z[16];
  std::memset(z, 'X', sizeof z);
  // ReadRamTextStr copies into a char buffer and zero-terminates it, overwriting the X filler.
  ReadRamTextStr(z, 2);
  EXPECT_STREQ(z, "de");
  ReadRamTextL(s, 100);  // more than remains
  EXPECT_EQ(s, "fgh");
  EXPECT_EQ(RamTextResult, 0);
  EXPECT_TRUE(EOFRamText());
  // After the reads, Pos and Current both stand at 8, the end, so one more read returns result 2
  // and an empty string.
  EXPECT_EQ(RAMTEXT.Pos, 8);
  EXPECT_EQ(RAMTEXT.Current, RAMTEXT.Buffer + 8);
  ReadRamText(s, 1);
  EXPECT_EQ(RamTextResult, 2);
  EXPECT_EQ(s, "");
  ReadRamTextStr(z, 1);
  EXPECT_STREQ(z, "");

  SetText(std::string(400, 'r'));
  ResetRamText();
  ReadRamText(s, 400);  // the short form reads at most 255
  EXPECT_EQ(s.size(), 255u);
  // Of the 400 bytes, the short read takes 255 and the L read takes the remaining 145.
  ReadRamTextL(s, 400);
  EXPECT_EQ(s.size(), 145u);
}

TEST_F(RamFilesTest, ResetKeepsTheTextAndCloseTerminatesAtCurrent) {
  SetText("hello world");
  ResetRamText();
  // Reset switches to Mode 0 and keeps the text. CloseRamText sets Mode 2 but leaves Size at 11.
  EXPECT_EQ(RAMTEXT.Mode, 0);
  EXPECT_EQ(RamTextSize(), 11);
  std::string s;
  ReadRamText(s, 5);
  CloseRamText();
  EXPECT_EQ(RAMTEXT.Mode, 2);
  EXPECT_EQ(RAMTEXT.Buffer[5], 0);  // the zero-terminated view ends at Current
  EXPECT_EQ(RamTextSize(), 11);

  // With Current at the end of a full buffer nothing is written.
  SetText(std::string(65534, 'f'));
  WriteRamText("ab");  // fails, marks the buffer full
  ResetRamText();
  // Size is 65535 after the failed write, so all 65535 bytes are read and Current ends at the
  // buffer's end.
  ReadRamTextL(s, 65535);
  EXPECT_EQ(s.size(), 65535u);
  CloseRamText();
  EXPECT_EQ(RAMTEXT.Mode, 2);
}

// ---------------------------------------------------------------------------
// RAMTEXT and disk files.

TEST_F(RamFilesTest, CopyToAndFromDiskFiles) {
  std::string in = dir_.File("in.txt");
  std::string out = dir_.File("out.txt");
  std::string text = std::string("line 1\r\nline \0 2\r\n", 18) + "\xE4\xF6";
  WriteAll(in, Vec(text));

  // ToRamText copies the file's exact bytes, the zero byte and high bytes included, and leaves the
  // text open for writing (Mode 1).
  EXPECT_EQ(ToRamText(in), 0);
  EXPECT_EQ(RamTextSize(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(Text(), text);
  EXPECT_EQ(RAMTEXT.Mode, 1);

  EXPECT_EQ(FromRamText(out), 0);
  EXPECT_EQ(Str(ReadAll(out)), text);  // exactly Size bytes, zero byte included
  EXPECT_EQ(RAMTEXT.Mode, 0);           // reset for reading
  EXPECT_EQ(RAMTEXT.Pos, 0);

  // DoCopyFile in all three directions; names of the system text without case.
  SetText("from ramtext");
  // DoCopyFile picks the direction from which side names the system text. When neither side does,
  // it copies disk to disk.
  EXPECT_EQ(DoCopyFile("ramtext", out), 0);
  EXPECT_EQ(Str(ReadAll(out)), "from ramtext");
  WriteAll(in, Vec("to ramtext"));
  EXPECT_EQ(DoCopyFile(in, "RamText"), 0);
  EXPECT_EQ(Text(), "to ramtext");
  EXPECT_EQ(DoCopyFile(in, out), 0);
  EXPECT_EQ(Str(ReadAll(out)), "to ramtext");
  EXPECT_EQ(FileHandles + FilesOpen(), kFileHandleBudget);
}

TEST_F(RamFilesTest, ALongFileIsCutToTheBuffer) {
  std::string in = dir_.File("long.txt");
  std::vector<uint8_t> bytes(70000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
  WriteAll(in, bytes);
  // A 70000-byte file still succeeds, and RAMTEXT keeps its first kRamTextSize bytes.
  EXPECT_EQ(ToRamText(in), 0);
  EXPECT_EQ(RamTextSize(), kRamTextSize);
  EXPECT_EQ(RAMTEXT.Buffer[kRamTextSize - 1], bytes[kRamTextSize - 1]);
  // It goes out again whole, and CON output stops at the buffer's end.
  EXPECT_EQ(FromRamText(dir_.File("copy.txt")), 0);
  EXPECT_EQ(ReadAll(dir_.File("copy.txt")),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + kRamTextSize));
  testing::internal::CaptureStdout();
  // Naming "con" sends the text to stdout. Here that is all kRamTextSize bytes, since the letters
  // hold no zero byte.
  EXPECT_EQ(FromRamText("con"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().size(), static_cast<size_t>(kRamTextSize));
}

TEST_F(RamFilesTest, FailedCopiesReportAndKeepTheText) {
  SetText("kept");
  // Each failure returns nonzero: a missing source, a destination that cannot be created, and a
  // failing disk-to-disk copy. RAMTEXT keeps "kept" throughout.
  EXPECT_NE(ToRamText(dir_.File("missing.txt")), 0);
  EXPECT_EQ(Text(), "kept");
  EXPECT_NE(FromRamText(dir_.File("no/dir/x.txt")), 0);
  EXPECT_NE(DoCopyFile(dir_.File("missing.txt"), dir_.File("y.txt")), 0);
  EXPECT_EQ(Text(), "kept");
  EXPECT_EQ(FileHandles + FilesOpen(), kFileHandleBudget);
}

// Files of several chunks go out and come in with each chunk's read or
// write made to fail in turn: every failure is the result, a RamFile that
// could not be loaded stays closed and the text keeps nothing half read.
TEST_F(RamFilesTest, EveryFailedChunkOfADiskFileIsReported) {
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * 32767 + 100; ++i) bytes += std::to_string(i) + " ";
  const std::string path = dir_.File("chunks.bin");
  WriteAll(path, Vec(bytes));
  struct Case {
    const char* what;
    bool write;
    std::function<int16_t(bool failing)> run;
  };
  // Each case runs one transfer and returns its result; write says whether failures go into writes
  // or reads. ResetRamFile must also leave no buffer and Mode 0 when failing, and ToRamText must
  // leave an empty text.
  const std::vector<Case> cases = {
      {"ResetRamFile", false, [&](bool failing) {
         RamFile f;
         ResetRamFile(f, path);
         EXPECT_EQ(f.Mode, failing ? 0 : 1);
         EXPECT_EQ(f.Buffer == nullptr, failing);
         return RamFileResult;
       }},
      {"CloseRamFile", true, [&](bool) {
         RamFile f;
         RewriteRamFile(f, dir_.File("out.bin"));
         WriteRamFile(f, bytes.data(), static_cast<int32_t>(bytes.size()));
         CloseRamFile(f);
         return RamFileResult;
       }},
      {"ToRamText", false, [&](bool failing) {
         const int16_t result = ToRamText(path);
         if (failing) {
           EXPECT_EQ(Text(), "");
         }
         return result;
       }},
      {"FromRamText", true, [&](bool) {
         SetText(bytes.substr(0, kRamTextSize - 1));
         return FromRamText(dir_.File("text.bin"));
       }},
  };
  for (const Case& c : cases) {
    test::FaultyFileIo count;
    SetDefaultLowFileIo(&count);
    // A first run with nothing failing counts the low-level calls the transfer makes. Each call
    // number from 1 to that count is then failed in its own run, which must report the matching
    // read or write error.
    ASSERT_EQ(c.run(false), 0) << c.what;
    SetDefaultLowFileIo(nullptr);
    const size_t calls = c.write ? count.Written().size() : count.ReadNames().size();
    ASSERT_GE(calls, 1u) << c.what;
    for (int n = 1; n <= static_cast<int>(calls); ++n) {
      test::FaultyFileIo io;
      if (c.write) io.FailWrite(n); else io.FailRead(n);
      SetDefaultLowFileIo(&io);
      const int16_t result = c.run(true);
      SetDefaultLowFileIo(nullptr);
      // Failed() confirms the planned failure was actually hit, so a run that made fewer calls
      // than the count cannot pass.
      EXPECT_TRUE(io.Failed()) << c.what << " " << n;
      EXPECT_EQ(result, c.write ? kIoWriteError : kIoReadError) << c.what << " " << n;
    }
  }
  EXPECT_EQ(FileHandles + FilesOpen(), kFileHandleBudget);
}

TEST_F(RamFilesTest, ConsoleOutputStopsAtTheFirstZeroByte) {
  // Console output treats the text as zero-terminated, so only "abc" of the 7 bytes appears. This
  // holds for either spelling of the console name and through FromRamText, DoCopyFile or
  // CGIOutRamText, and Size stays 7.
  SetText(std::string("abc\0def", 7));
  for (const char* name : {"CON", "con"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(FromRamText(name), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc");
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(DoCopyFile("RAMTEXT", "Con"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc");
  testing::internal::CaptureStdout();
  CGIOutRamText();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc");
  EXPECT_EQ(RamTextSize(), 7);
}

// ---------------------------------------------------------------------------
// RAMTEXT: replacing markers.

TEST_F(RamFilesTest, InsertReplacesTheFirstOccurrence) {
  struct Case {
    std::string text;
    std::string marker;
    std::string replacement;
    uint16_t result;
    std::string after;
    int32_t current;  // offset of Current
  };
  // Result 0 means replaced and 1 means not found, with an empty marker counting as not found.
  // Only the first occurrence changes, and afterwards Pos and Mode are 0. In the last case the
  // search restarts after each zero byte, at 2 and then at 4, so Current ends at offset 4.
  const Case cases[] = {
      {"Hello %N%, %N%!", "%N%", "World", 0, "Hello World, %N%!", 0},
      {"Hello %N%!", "%N%", "", 0, "Hello !", 0},
      {"Hello!", "%N%", "x", 1, "Hello!", 0},
      {"Hello!", "", "x", 1, "Hello!", 0},
      // A zero byte does not end the search; Current marks where the
      // successful search began.
      {std::string("ab\0x%M%y", 8), "%M%", "<>", 0, std::string("ab\0x<>y", 7), 3},
      {std::string("a\0b\0%M%", 7), "%M%", "1", 0, std::string("a\0b\0" "1", 5), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker + " in " + c.text);
    SetText(c.text);
    EXPECT_EQ(InsertRamText(c.marker, c.replacement), c.result);
    EXPECT_EQ(Text(), c.after);
    EXPECT_EQ(RAMTEXT.Pos, 0);
    EXPECT_EQ(RAMTEXT.Mode, 0);
    EXPECT_EQ(RAMTEXT.Current - RAMTEXT.Buffer, c.current);
    // Bytes after the text stay zero.
    for (size_t i = c.after.size(); i < c.text.size() + 8; ++i) EXPECT_EQ(RAMTEXT.Buffer[i], 0);
  }
}

TEST_F(RamFilesTest, InsertNeverGrowsPastTheBuffer) {
  std::string text = std::string(65530, 'x') + "%M%";
  SetText(text);
  // The text is 65530 + 3 bytes. Swapping the 3-byte marker for 5 bytes gives 65535 and fits; 6
  // bytes would make 65536, so the text is left unchanged.
  EXPECT_EQ(InsertRamText("%M%", "12345"), 0);  // 65535 bytes: fits exactly
  EXPECT_EQ(RamTextSize(), 65535);
  SetText(text);
  EXPECT_EQ(InsertRamText("%M%", "123456"), 1);  // 65536 would not
  EXPECT_EQ(Text(), text);
  SetText(text);
  // InsertRamTextPChar inverts the results: 1 means replaced, and 0 means refused or not found.
  EXPECT_EQ(InsertRamTextPChar("%M%", "123456"), 0);
  EXPECT_EQ(Text(), text);
  EXPECT_EQ(InsertRamTextPChar("%M%", "12345"), 1);
  EXPECT_EQ(RamTextSize(), 65535);
}

TEST_F(RamFilesTest, InsertPCharSearchesTheZeroTerminatedView) {
  SetText("<p>%BODY%</p>");
  std::string body(1000, 'b');  // longer than a short string
  // The 1000-byte replacement goes beyond the short strings. After success, Current stands at the
  // new end of the text.
  EXPECT_EQ(InsertRamTextPChar("%BODY%", body.c_str()), 1);
  EXPECT_EQ(Text(), "<p>" + body + "</p>");
  EXPECT_EQ(RAMTEXT.Current, RAMTEXT.Buffer + RamTextSize());

  SetText("no marker here");
  EXPECT_EQ(InsertRamTextPChar("%X%", "y"), 0);
  EXPECT_EQ(Text(), "no marker here");

  // This variant searches only up to the first zero byte, so the marker after it is not seen and
  // Size stays 6. An empty marker also gives 0.
  SetText(std::string("ab\0%X%", 6));  // behind a zero byte: not seen
  EXPECT_EQ(InsertRamTextPChar("%X%", "y"), 0);
  EXPECT_EQ(RamTextSize(), 6);
  EXPECT_EQ(InsertRamTextPChar("", "y"), 0);
}

// ---------------------------------------------------------------------------
// RAMTEXT: saved texts.

TEST_F(RamFilesTest, SaveAndRestoreByNameWithoutCase) {
  SetText("first");
  // Names match without case. A restore brings back the saved bytes and leaves the text open for
  // writing (Mode 1).
  SaveRamText("Text1");
  SetText("second");
  SaveRamText("TEXT2");
  SetText("other");

  EXPECT_TRUE(RestoreRamText("text1"));
  EXPECT_EQ(Text(), "first");
  EXPECT_EQ(RAMTEXT.Mode, 1);
  EXPECT_TRUE(RestoreRamText("Text2"));
  EXPECT_EQ(Text(), "second");

  // Saving under a known name replaces that copy.
  SetText("first, again");
  SaveRamText("TEXT1");
  SetText("");
  EXPECT_TRUE(RestoreRamText("Text1"));
  EXPECT_EQ(Text(), "first, again");

  // An unknown name changes nothing.
  SetText("unchanged");
  EXPECT_FALSE(RestoreRamText("text3"));
  EXPECT_EQ(Text(), "unchanged");

  // Binary texts come back byte for byte.
  SetText(std::string("a\0b\r\n", 5));
  SaveRamText("bin");
  SetText("x");
  EXPECT_TRUE(RestoreRamText("BIN"));
  EXPECT_EQ(Text(), std::string("a\0b\r\n", 5));
}

TEST_F(RamFilesTest, TwentySavedNamesAtMost) {
  // Of the twenty-one saves, the first twenty are kept and the 21st is dropped since the list
  // holds twenty, so restoring it leaves the text as it was.
  for (int i = 1; i <= 21; ++i) {
    SetText("text " + std::to_string(i));
    SaveRamText("N" + std::to_string(i));
  }
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(RestoreRamText("n" + std::to_string(i))) << i;
    EXPECT_EQ(Text(), "text " + std::to_string(i));
  }
  SetText("keep");
  EXPECT_FALSE(RestoreRamText("N21"));
  EXPECT_EQ(Text(), "keep");
  // A known name can still be replaced while the list is full.
  SaveRamText("N20");
  EXPECT_TRUE(RestoreRamText("N20"));
  EXPECT_EQ(Text(), "keep");

  // ClearAllRamTexts empties the list, so the old names are gone and a new name finds room again.
  ClearAllRamTexts();
  EXPECT_FALSE(RestoreRamText("N1"));
  SaveRamText("N21");
  EXPECT_TRUE(RestoreRamText("N21"));
}

TEST_F(RamFilesTest, AFullBufferSavesAndRestoresWhole) {
  std::string in = dir_.File("full.txt");
  // A text of exactly kRamTextSize bytes, the most ToRamText keeps, is saved and restored without
  // losing its last byte.
  WriteAll(in, std::vector<uint8_t>(kRamTextSize, 'F'));
  ASSERT_EQ(ToRamText(in), 0);
  SaveRamText("full");
  SetText("x");
  EXPECT_TRUE(RestoreRamText("FULL"));
  EXPECT_EQ(RamTextSize(), kRamTextSize);
  EXPECT_EQ(RAMTEXT.Buffer[kRamTextSize - 1], 'F');
}

// ---------------------------------------------------------------------------
// RAMTEXT as a line list.

TEST_F(RamFilesTest, ReadTextRamBuildsLines) {
  using Lines = std::vector<std::pair<std::string, TEOLState>>;
  struct Case {
    std::string text;
    Lines lines;
  };
  // CR LF and a lone CR end a line with e_hard, a lone LF with e_soft, and a last line with no end
  // with e_none. A zero byte or '\x1A' ends the text, and an empty text gives no lines. Lines are
  // cut at 255 characters, and a CR right after 255 characters ends that line without adding an
  // empty one.
  const Case cases[] = {
      {"a\r\nb\nc\rd", {{"a", e_hard}, {"b", e_soft}, {"c", e_hard}, {"d", e_none}}},
      {"a\r", {{"a", e_hard}}},
      {"\n\n", {{"", e_soft}, {"", e_soft}}},
      {"\r\r\n", {{"", e_hard}, {"", e_hard}}},
      {std::string("ab\0cd", 5), {{"ab", e_none}}},
      {"ab\x1A" "cd", {{"ab", e_none}}},
      {"", {}},
      {std::string(300, 'l'), {{std::string(255, 'l'), e_none}, {std::string(45, 'l'), e_none}}},
      {std::string(255, 'l') + "\r", {{std::string(255, 'l'), e_hard}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 10));
    SetText(c.text);
    TTextZeile* list = reinterpret_cast<TTextZeile*>(0x1);  // replaced, not read
    // ReadTextRam returns 0 here and hands the list back through its first argument. In these
    // cases the width of 80 does not limit the lines, which run to 255.
    EXPECT_EQ(ReadTextRam(list, true, 80), 0);
    Lines got;
    // Nodes link through Next up to nullptr; each holds its line in Text and its break kind in
    // Kind.
    for (TTextZeile* n = list; n != nullptr; n = n->Next) got.emplace_back(*n->Text, n->Kind);
    EXPECT_EQ(got, c.lines);
    LoescheText(list);
  }
}

}  // namespace
}  // namespace vdb
