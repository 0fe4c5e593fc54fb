// What the batch-move wizard reads of a source file: the head lines of a
// text file, the first-line items of a separated-text file and the field
// names of a dBase file, and the failures of each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "components/SourceFilePreview.h"
#include "components/VdbErrors.h"
#include "engine/api/VdbEng.h"
#include "tests/common/TestUtil.h"

namespace vdb::test {
namespace {

using Strings = std::vector<std::string>;

void WriteText(const std::string& path, const std::string& text) {
  WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(SourceFilePreview, HeadLinesEndAtTheLimitAndTellWhetherMoreFollows) {
  TempDir dir;
  struct Case {
    const char* content;
    int maxLines;
    Strings lines;
    bool more;
  };
  const Case cases[] = {
      {"a\nb\nc\n", 2, {"a", "b"}, true},
      {"a\r\nb\r\n", 5, {"a", "b"}, false},
      {"a\nlast", 5, {"a", "last"}, false},
      {"", 5, {}, false},
      {"one\n", 1, {"one"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    WriteText(dir.File("head.txt"), c.content);
    bool more = !c.more;
    EXPECT_EQ(ReadHeadLines(dir.File("head.txt"), c.maxLines, more), c.lines);
    EXPECT_EQ(more, c.more);
  }
  // Lines longer than one read of the file, and more of them than one read.
  const std::string longLine(10000, 'x');
  WriteText(dir.File("long.txt"), longLine + "\n" + longLine + "\n");
  bool more = true;
  EXPECT_EQ(ReadHeadLines(dir.File("long.txt"), 10, more), Strings({longLine, longLine}));
  EXPECT_FALSE(more);
}

// A missing name, a directory and a pipe have no lines; the pipe is never
// opened, so nothing waits for a writer.
TEST(SourceFilePreview, WhatIsNoRegularFileHasNoHeadLines) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("pipe.txt").c_str(), 0600), 0);
  for (const std::string& name : {dir.File("missing.txt"), dir.Path(), dir.File("pipe.txt")}) {
    SCOPED_TRACE(name);
    bool more = true;
    EXPECT_TRUE(ReadHeadLines(name, 10, more).empty());
    EXPECT_FALSE(more);
  }
}

TEST(SourceFilePreview, FirstLineItemsAreSplitAsTheImportSplitsThem) {
  TempDir dir;
  struct Case {
    const char* content;
    char separator, quote;
    Strings items;
  };
  const Case cases[] = {
      {"Name;Num\nBob;2\n", ';', '"', {"Name", "Num"}},
      {"\"a;b\";c\n", ';', '"', {"a;b", "c"}},
      {" x , y \n", ',', '"', {"x", "y"}},
      {"", ';', '"', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    WriteText(dir.File("in.txt"), c.content);
    EXPECT_EQ(ReadFirstLineItems(dir.File("in.txt"), c.separator, c.quote), c.items);
  }
  // A first line whose items fill more than the first buffer of the list.
  Strings many;
  std::string line;
  for (int i = 0; i < 600; ++i) {
    many.push_back("column" + std::to_string(i) + std::string(20, 'z'));
    line += (i > 0 ? ";" : "") + many.back();
  }
  WriteText(dir.File("wide.txt"), line + "\n");
  EXPECT_EQ(ReadFirstLineItems(dir.File("wide.txt"), ';', '"'), many);
}

TEST(SourceFilePreview, AnUnreadableSourceRaisesTheImportFailure) {
  TempDir dir;
  WriteText(dir.File("bad.dbf"), "no dBase file");
  auto expectFailure = [](auto read, const std::string& name) {
    SCOPED_TRACE(name);
    try {
      read();
      ADD_FAILURE() << "no exception";
    } catch (const EVireoDBError& e) {
      EXPECT_EQ(e.ErrorCode(), VDB_IMPORT_FAILED);
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  };
  expectFailure([&] { ReadFirstLineItems(dir.File("missing.txt"), ';', '"'); }, "missing.txt");
  expectFailure([&] { ReadFirstLineItems(dir.Path(), ';', '"'); }, dir.Path());
  expectFailure([&] { ReadFirstLineItems(dir.File("bad.dbf"), '\0', '"'); }, "bad.dbf");
  expectFailure([&] { ReadDBaseColumnNames(dir.File("missing.dbf")); }, "missing.dbf");
  expectFailure([&] { ReadDBaseColumnNames(dir.File("bad.dbf")); }, "bad.dbf");
}

}  // namespace
}  // namespace vdb::test
