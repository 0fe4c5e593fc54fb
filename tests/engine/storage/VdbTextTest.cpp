// Tests of text line lists: building from strings, files and RAMTEXT,
// joining and writing.
#include "engine/storage/VdbText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/storage/LowFiles.h"
#include "engine/storage/RamFiles.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

using Lines = std::vector<std::pair<std::string, TEOLState>>;

// Walks the list through Next until nullptr and records each node's text and kind, so an empty
// list gives an empty vector. A node without text fails the expectation and is recorded as
// "<nil>", so the comparison still shows where it sits.
Lines LinesOf(const TTextZeile* list) {
  Lines out;
  for (const TTextZeile* n = list; n != nullptr; n = n->Next) {
    EXPECT_TRUE(n->Text.has_value());
    out.emplace_back(n->Text.value_or("<nil>"), n->Kind);
  }
  return out;
}

// Builds a list from lines (each cut to 255 by the builder).
TTextZeile* ListOf(const Lines& lines) {
  TTextZeile* list = nullptr;
  // The builder links its nodes into list, which is why list is returned after the appends.
  TTextListBuilder b(list);
  for (const auto& [text, kind] : lines) b.Append(text, kind);
  return list;
}

// These convert byte for byte, so non-ASCII bytes such as those in the ANSI case pass through
// unchanged.
std::vector<uint8_t> Vec(const std::string& s) { return {s.begin(), s.end()}; }
std::string Str(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

class VdbTextTest : public ::testing::Test {
 protected:
  // Each test starts its file layers and clears RAMTEXT here, and TearDown clears it again, so no
  // test sees another's RAM text.
  void SetUp() override {
    StartLowFiles();
    StartRamFiles();
    RewriteRamText();
  }
  void TearDown() override { RewriteRamText(); }

  std::string FileWith(const std::string& bytes) {
    // The counter gives each call its own name, for example text1.txt on the first call and
    // text2.txt on the second.
    std::string path = dir_.File("text" + std::to_string(++files_) + ".txt");
    WriteAll(path, Vec(bytes));
    return path;
  }

  TempDir dir_;
  int files_ = 0;
};

TEST_F(VdbTextTest, ListFromAnsiString) {
  const std::string x300(300, 'x');
  struct Case {
    std::string text;
    Lines lines;
  };
  // CR LF, lone LF and lone CR each end an e_hard line, and a last line with no line end is
  // e_soft. The 300 x's split into 255 and 45, both soft. A line of exactly 255 followed by CR LF
  // stays one hard line with no empty line after it.
  const Case cases[] = {
      {"a\r\nb", {{"a", e_hard}, {"b", e_soft}}},
      {"a\n\nb", {{"a", e_hard}, {"", e_hard}, {"b", e_soft}}},
      {"a\r", {{"a", e_hard}}},
      {"a\n\r", {{"a", e_hard}, {"", e_hard}}},  // LF CR is two line ends
      {"", {}},
      {x300, {{std::string(255, 'x'), e_soft}, {std::string(45, 'x'), e_soft}}},
      {std::string(255, 'y') + "\r\nz", {{std::string(255, 'y'), e_hard}, {"z", e_soft}}},
      {"\xE4\xF6\xFC\xDF", {{"\xE4\xF6\xFC\xDF", e_soft}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 10));
    TTextZeile* list = CreateTextListFromAnsiString(c.text);
    EXPECT_EQ(LinesOf(list), c.lines);
    // LoescheText frees the whole list and leaves the pointer null, as the next line checks.
    LoescheText(list);
    EXPECT_EQ(list, nullptr);
  }
}

TEST_F(VdbTextTest, ListToAnsiStringJoinsByKind) {
  TTextZeile* list = CreateTextListFromAnsiString("a\r\nb");
  // e_hard joins with a newline and e_soft with a blank, so the soft last line "b" gives a
  // trailing blank.
  EXPECT_EQ(TextListToAnsiString(list), "a\nb ");
  LoescheText(list);

  list = ListOf({{"one", e_hard}, {"two", e_soft}, {"thr", e_none}, {"ee", e_none}});
  // e_none joins with nothing, so "thr" and "ee" become "three".
  EXPECT_EQ(TextListToAnsiString(list), "one\ntwo three");
  LoescheText(list);
  EXPECT_EQ(TextListToAnsiString(nullptr), "");
}

TEST_F(VdbTextTest, BuilderCutsLinesAndAppendsAtTheTail) {
  TTextZeile* list = ListOf({{std::string(300, 'c'), e_none}});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Text->size(), 255u);
  {
    // A builder on a non-empty list appends after its last node. The inner scope ends this builder
    // before LinesOf reads the list.
    TTextListBuilder more(list);  // continues an existing list
    more.Append("second", e_hard);
    more.Append("third", e_soft);
  }
  EXPECT_EQ(LinesOf(list),
            (Lines{{std::string(255, 'c'), e_none}, {"second", e_hard}, {"third", e_soft}}));
  LoescheText(list);
  LoescheText(list);  // the empty list stays empty
  EXPECT_EQ(list, nullptr);
}

TEST_F(VdbTextTest, ReadTextLongWrapsAtTheLastBlank) {
  struct Case {
    std::string data;
    uint16_t width;
    Lines lines;
  };
  // A line wider than the width breaks at a blank, which is dropped, and the first part is e_soft.
  // With no blank ("abcdefghijkl" at 5) the pieces are 5, 5 and 2, all e_none. A last line without
  // a line end is e_none here. "\r\n\n\r\r\n" is CR LF, LF, CR, CR LF, giving four empty hard
  // lines.
  const Case cases[] = {
      {"aaaa bbbb cccc", 10, {{"aaaa", e_soft}, {"bbbb cccc", e_none}}},
      {"aaaa bbbb cccc\n", 10, {{"aaaa", e_soft}, {"bbbb cccc", e_hard}}},
      {"abcdefghijkl", 5, {{"abcde", e_none}, {"fghij", e_none}, {"kl", e_none}}},
      {"ab\r\ncd\ref\ngh", 80,
       {{"ab", e_hard}, {"cd", e_hard}, {"ef", e_hard}, {"gh", e_none}}},
      {"\r\n\n\r\r\n", 80, {{"", e_hard}, {"", e_hard}, {"", e_hard}, {"", e_hard}}},
      {"", 80, {}},
      // Widths above 255 wrap at 255: a line is a short string.
      {std::string(600, 'w'), 1000,
       {{std::string(255, 'w'), e_none}, {std::string(255, 'w'), e_none},
        {std::string(90, 'w'), e_none}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.substr(0, 16));
    TTextZeile* list = nullptr;
    EXPECT_EQ(ReadTextLong(FileWith(c.data), list, true, c.width), 0);
    EXPECT_EQ(LinesOf(list), c.lines);
    LoescheText(list);
  }
  // The sum equals the budget only when every handle the reader took has been given back.
  EXPECT_EQ(FileHandles + FilesOpen(), kFileHandleBudget);
}

TEST_F(VdbTextTest, ReadTextLongReadsPastItsChunkSize) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += "line number " + std::to_string(i) + "\r\n";
  // 5000 lines of this form pass 65536 bytes, so the read spans several chunks. The count and the
  // first and last lines show that none was lost or split at a chunk edge.
  ASSERT_GT(data.size(), 65536u);
  TTextZeile* list = nullptr;
  ASSERT_EQ(ReadTextLong(FileWith(data), list, false, 200), 0);
  Lines lines = LinesOf(list);
  ASSERT_EQ(lines.size(), 5000u);
  EXPECT_EQ(lines[0], (std::pair<std::string, TEOLState>("line number 0", e_hard)));
  EXPECT_EQ(lines[4999], (std::pair<std::string, TEOLState>("line number 4999", e_hard)));
  LoescheText(list);
}

// Each chunk's read made to fail in turn: the failure is the result and no
// list is left.
TEST_F(VdbTextTest, ReadTextLongReportsEveryFailedRead) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += "line number " + std::to_string(i) + "\r\n";
  const std::string path = FileWith(data);
  for (int n = 1; n <= 3; ++n) {  // the file takes three chunks
    test::FaultyFileIo io;
    io.FailRead(n);
    // The faulty I/O is the default only for this one call and is reset straight after, so later
    // reads use the normal path.
    SetDefaultLowFileIo(&io);
    TTextZeile* list = nullptr;
    const int16_t result = ReadTextLong(path, list, false, 200);
    SetDefaultLowFileIo(nullptr);
    // Failed() shows the fault really fired, so the error below comes from that read and not from
    // elsewhere.
    EXPECT_TRUE(io.Failed()) << n;
    EXPECT_EQ(result, kIoReadError) << n;
    EXPECT_EQ(list, nullptr) << n;
  }
  EXPECT_EQ(FileHandles + FilesOpen(), kFileHandleBudget);
}

TEST_F(VdbTextTest, ReadTextLongRefusesBinaryAndMissingFiles) {
  std::string big(40000, 'b');  // the bad byte lies in the second chunk
  big += '\0';
  // A 0x1A byte or a NUL marks the file as binary: the result is 1 and no list is left, even when
  // the NUL lies past the first chunk.
  for (const std::string& data : {std::string("ab\ncd\x1A" "ef"), std::string("ab\0cd", 5), big}) {
    TTextZeile* list = nullptr;
    EXPECT_EQ(ReadTextLong(FileWith(data), list, true, 80), 1);
    EXPECT_EQ(list, nullptr);
  }
  TTextZeile* list = nullptr;
  EXPECT_NE(ReadTextLong(dir_.File("missing.txt"), list, true, 80), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(FileHandles + FilesOpen(), kFileHandleBudget);
}

TEST_F(VdbTextTest, ReadTextNewCutsLinesLikeTheRamFileReader) {
  TTextZeile* list = nullptr;
  // At width 10 this reader keeps at most 9 characters per line: "abcdefghi" is cut as e_none, and
  // the last line "jklmn" ends e_hard, unlike ReadTextLong's e_none.
  EXPECT_EQ(ReadTextNew(FileWith("aaaa bbbb cccc\r\nabcdefghijklmn"), list, true, 10), 0);
  EXPECT_EQ(LinesOf(list), (Lines{{"aaaa bbbb", e_soft},
                                  {"cccc", e_hard},
                                  {"abcdefghi", e_none},
                                  {"jklmn", e_hard}}));
  LoescheText(list);

  EXPECT_EQ(ReadTextNew(FileWith(""), list, true, 256), 0);
  EXPECT_EQ(list, nullptr);

  // A missing file and a file one byte over kRamFileCapacity both give 37.
  EXPECT_EQ(ReadTextNew(dir_.File("missing.txt"), list, true, 256), 37);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ReadTextNew(FileWith(std::string(kRamFileCapacity + 1, 'z')), list, true, 256), 37);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(FileHandles + FilesOpen(), kFileHandleBudget);
}

TEST_F(VdbTextTest, ReadersTakeRamTextByName) {
  RewriteRamText();
  WriteRamTextL("x\r\ny\nz");
  // Both spellings reach the RAM text, so the name is matched without regard to case.
  for (const char* name : {"RAMTEXT", "ramtext"}) {
    TTextZeile* list = nullptr;
    EXPECT_EQ(ReadTextNew(name, list, true, 10), 0);
    // In the RAM text "x\r\n" ends a hard line but "y\n" ends a soft one, and the unended "z" is
    // e_none.
    EXPECT_EQ(LinesOf(list), (Lines{{"x", e_hard}, {"y", e_soft}, {"z", e_none}}));
    LoescheText(list);
    EXPECT_EQ(ReadTextLong(name, list, true, 10), 0);
    EXPECT_EQ(LinesOf(list), (Lines{{"x", e_hard}, {"y", e_soft}, {"z", e_none}}));
    LoescheText(list);
  }
}

TEST_F(VdbTextTest, WriteTextToRamText) {
  TTextZeile* list = ListOf({{"ab  ", e_hard}, {"soft  ", e_soft}, {"none ", e_none}, {"end", e_hard}});
  EXPECT_EQ(WriteText("RamText", list, true), 0);
  std::string text(reinterpret_cast<const char*>(RAMTEXT.Buffer), static_cast<size_t>(RamTextSize()));
  // Blanks at the end of the e_hard "ab  " are dropped before CR LF. The e_soft "soft  " keeps its
  // two blanks plus one joining blank, and the e_none "none " adds nothing before "end".
  EXPECT_EQ(text, "ab\r\nsoft   none end\r\n");
  // After the write the RAM text is in mode 2 and zero-terminated just past its last byte.
  EXPECT_EQ(RAMTEXT.Mode, 2);
  EXPECT_EQ(RAMTEXT.Buffer[RamTextSize()], 0);
  LoescheText(list);

  // The lines read back as they were written.
  TTextZeile* back = nullptr;
  ReadTextRam(back, true, 255);
  // Only the two CR LFs end lines, so the joined soft and none lines come back as one hard line.
  EXPECT_EQ(LinesOf(back), (Lines{{"ab", e_hard}, {"soft   none end", e_hard}}));
  LoescheText(back);
}

TEST_F(VdbTextTest, WriteTextToRamTextStopsWhenFull) {
  Lines lines;
  for (int i = 0; i < 300; ++i) lines.emplace_back(std::string(250, 'f'), e_hard);
  TTextZeile* list = ListOf(lines);
  // 300 lines of 250 characters overrun the RAM text; the write returns 1 after filling it exactly
  // to kRamTextSize.
  EXPECT_EQ(WriteText("RAMTEXT", list, true), 1);
  EXPECT_EQ(RamTextSize(), kRamTextSize);
  LoescheText(list);
}

TEST_F(VdbTextTest, WriteTextToADiskFile) {
  std::string path = dir_.File("out.txt");
  TTextZeile* list = ListOf({{"ab  ", e_hard}, {"soft", e_soft}, {"none", e_none}, {"", e_hard}});
  EXPECT_EQ(WriteText(path, list, false), 0);
  // In this file lines end with LF alone, not CR LF as in the RAM text, and "ab  " keeps its
  // blanks. The empty last hard line only adds the newline after "none".
  EXPECT_EQ(Str(ReadAll(path)), "ab  \nsoft none\n");
  LoescheText(list);

  // Round trip of a text with long paragraphs through a file.
  std::string para;
  // The paragraph is 200 characters (ten words of 6 plus twenty of 7), so at width 255 it reads
  // back as one line.
  for (int i = 0; i < 30; ++i) para += "word" + std::to_string(i) + " ";
  list = CreateTextListFromAnsiString(para + "\r\nshort\r\n");
  EXPECT_EQ(WriteText(path, list, true), 0);
  LoescheText(list);
  EXPECT_EQ(ReadTextLong(path, list, true, 255), 0);
  EXPECT_EQ(TextListToAnsiString(list), para + "\nshort\n");
  LoescheText(list);

  // A null list still creates the file, leaving it empty in place of the earlier content.
  EXPECT_EQ(WriteText(path, nullptr, true), 0);
  EXPECT_TRUE(ReadAll(path).empty());
}

TEST_F(VdbTextTest, WriteTextReportsAFileThatCannotBeCreated) {
  TTextZeile* list = ListOf({{"x", e_hard}});
  // Both a missing directory and a 300-character name give a non-zero result.
  EXPECT_NE(WriteText(dir_.File("no/dir/out.txt"), list, true), 0);
  EXPECT_NE(WriteText(std::string(300, 'n'), list, true), 0);  // name too long
  LoescheText(list);
}

TEST_F(VdbTextTest, WriteTextReportsAFullDisk) {
  // Every write to /dev/full fails, so the test is skipped where that device is absent.
  if (!test::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TTextZeile* list = ListOf({{"x", e_hard}, {"y", e_hard}});
  EXPECT_NE(WriteText("/dev/full", list, true), 0);
  LoescheText(list);
}

}  // namespace
}  // namespace vdb
