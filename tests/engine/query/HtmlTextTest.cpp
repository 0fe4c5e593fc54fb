/*
 * Tests the HTML text helpers. ConvLine strips tags and decodes entities in place, ToHTML writes
 * entities except for kept characters, and HtmlBase cuts a path after its third slash.
 * HtmlMemoTest uses the fixture's document table to convert the Body memo with ConvMemo and to
 * export it with Memo2Html. It reads results back through Memo2TL and the written file's bytes.
 */
#include <string>
#include <vector>

#include "engine/query/HtmlText.h"
#include "engine/storage/LowFiles.h"
#include "tests/engine/query/FullTextFixture.h"

namespace vdb::test {
namespace {

// An unclosed tag drops the rest of the line ("x<y" gives "x"), and a bare or trailing '&' stays.
// An unknown entity name stays but gains a ';' when it had none, and a hex reference stays as
// written.
TEST(HtmlTextTest, ConvLineDropsTagsAndDecodesEntities) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Fish &amp; Chips", "Fish & Chips"},
      {"<b>bold</b> text", "bold text"},
      {"a & b", "a & b"},
      {"x<y", "x"},
      {"tail&", "tail&"},
      {"&AMP;", "&"},
      {"&Auml;", "\xC4"},
      {"&auml;", "\xE4"},
      {"&euml;", "e"},
      {"&atilde;", "a"},
      {"&AElig;&aelig;&szlig;", "\xC6\xE6\xDF"},
      {"&Oslash;&cslash;&Ntilde;&aring;", "\xD8\xA2\xD1\xE5"},
      {"&Eacute;&egrave;&Ucirc;", "\xC9\xE8\xDB"},
      {"&copy;&reg;&trade;&nbsp;&quot;", "\xA9\xAE\x99 \""},
      {"&#65;", "A"},
      {"&#321;", "A"},
      {"&#63;", "&#63;"},
      {"&#x41;", "&#x41;"},
      {"&foo;", "&foo;"},
      {"&foo", "&foo;"},
      {"&lt;b&gt;", "<b>"},
      {"&a b;c", "&a b;c"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    fts::ConvLine(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
  // The whole text is converted, whatever its length.
  std::string longText(600, 'x');
  longText += "&amp;";
  fts::ConvLine(longText);
  EXPECT_EQ(longText, std::string(600, 'x') + "&");
}

// Each character listed in keep is left as written, even where it would otherwise become an
// entity.
TEST(HtmlTextTest, ToHtmlWritesEntitiesExceptKeptCharacters) {
  struct Case {
    std::string in, keep, out;
  } cases[] = {
      {"a<b", "", "a&lt;b"},
      {"a<b", "<", "a<b"},
      {"\"&>", "", "&quot;&amp;&gt;"},
      {"\xE4\x80", "", "&auml;&#128;"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    fts::ToHTML(s, c.keep);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(HtmlTextTest, BaseEndsAtTheThirdSlash) {
  EXPECT_EQ(fts::HtmlBase("a/b/c/d.htm"), "a/b/c/");
  EXPECT_EQ(fts::HtmlBase("a/b"), "a/b/");
  EXPECT_EQ(fts::HtmlBase(""), "/");
}

class HtmlMemoTest : public FullTextTest {
 protected:
  // Reads the memo of the record in the buffer through its link into a text list, joins the lines
  // with '\n' and frees the list.
  std::string Memo() {
    PTextZeile list = nullptr;
    Memo2TL(doc, GetMemoLink(doc, kBody, DF[doc]->RecordBuffer), list, false);
    std::string s = TextListToAnsiString(list);
    LoescheText(list);
    return s;
  }
  // Exports the memo of the record now in the buffer, which is the one added last, with pic.gif
  // and back.gif as replacement image and background names, and returns the file's bytes.
  std::string WriteHtml(const std::string& base = "http://host/dir/page.htm") {
    EXPECT_EQ(fts::Memo2Html(static_cast<int8_t>(doc), kBody, dir_.File("out.htm"), base,
                             "pic.gif", "back.gif"),
              0);
    std::vector<uint8_t> bytes = ReadAll(dir_.File("out.htm"));
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(HtmlMemoTest, ConvMemoConvertsEachLineAndWritesTheRecord) {
  AddDoc("x", "<p>one &amp; two</p>\r\nplain\r\n<i>open\r\n");
  fts::ConvMemo(static_cast<int8_t>(doc), kBody);
  EXPECT_EQ(Memo(), "one & two\nplain\nopen\n");
  // Reading record 1 back shows that the converted memo was written to the table, not only changed
  // in the buffer.
  ASSERT_EQ(ReadRec(doc, 1), 0);
  EXPECT_EQ(Memo(), "one & two\nplain\nopen\n");
}

TEST_F(HtmlMemoTest, ConvMemoLeavesPlainMemosAndEmptyColumnsAlone) {
  AddDoc("x", "nothing to do");
  const int32_t link = GetMemoLink(doc, kBody, DF[doc]->RecordBuffer);
  // An unchanged link and unchanged memo-file bytes show that nothing is rewritten when no line
  // needed converting.
  const std::vector<uint8_t> before = ReadAll(dir_.File("Doc.mmo"));
  fts::ConvMemo(static_cast<int8_t>(doc), kBody);
  EXPECT_EQ(GetMemoLink(doc, kBody, DF[doc]->RecordBuffer), link);
  EXPECT_EQ(ReadAll(dir_.File("Doc.mmo")), before);
  AddDoc("no memo");
  fts::ConvMemo(static_cast<int8_t>(doc), kBody);
  EXPECT_EQ(GetMemoLink(doc, kBody, DF[doc]->RecordBuffer), 0);
}

// Each output starts with a BASE tag and ends with a space after the last line. In the first body
// tag the text colour becomes #000000 and the background is quoted and replaced, while the second,
// black-background tag stays as written. Spaces inside a tag are dropped, and an unclosed tag at
// the end gets '>' after that space.
TEST_F(HtmlMemoTest, Memo2HtmlWritesBaseTextAndRewrittenTags) {
  AddDoc("x", "Hello\r\n");
  EXPECT_EQ(WriteHtml(), "<BASE HREF=\"http://host/\">Hello\r\n ");
  AddDoc("x", "<img alt=\"a\" src=\"a.gif\" width=2>\r\n");
  EXPECT_EQ(WriteHtml("a/b"), "<BASE HREF=\"a/b/\"><img alt=\"a\" src=\"pic.gif\" width=2>\r\n ");
  AddDoc("x", "<body bgcolor=\"#FFFFFF\" text=\"#333333\" link=\"#0000FF\" background=x.jpg>t\r\n");
  EXPECT_EQ(WriteHtml(),
            "<BASE HREF=\"http://host/\"><body bgcolor=\"#FFFFFF\" text=\"#000000\" "
            "link=\"#0000FF\" background=\"back.gif\">t\r\n ");
  AddDoc("x", "<BODY BGCOLOR=\"#000000\" TEXT=\"#FFFFFF\">\r\n");
  EXPECT_EQ(WriteHtml(),
            "<BASE HREF=\"http://host/\"><BODY BGCOLOR=\"#000000\" TEXT=\"#FFFFFF\">\r\n ");
  AddDoc("x", "a <  b> c <open\r\n");
  EXPECT_EQ(WriteHtml(), "<BASE HREF=\"http://host/\">a <b> c <open\r\n >");
}

TEST_F(HtmlMemoTest, Memo2HtmlWithoutMemoCreatesAnEmptyFile) {
  AddDoc("no memo");
  EXPECT_EQ(WriteHtml(), "");
  EXPECT_TRUE(FileExists(dir_.File("out.htm")));
}

TEST_F(HtmlMemoTest, Memo2HtmlReportsFilesItCannotWrite) {
  AddDoc("x", "Hello\r\n");
  EXPECT_EQ(fts::Memo2Html(static_cast<int8_t>(doc), kBody, dir_.File("no/such/dir.htm"), "", "",
                           ""),
            1);
  // FailWriteAt = 1 makes the first low-level write fail. The faults are cleared before checking
  // so they cannot reach later tests.
  TLowFileFaults faults;
  faults.FailWriteAt = 1;
  SetLowFileFaults(faults);
  const uint16_t r =
      fts::Memo2Html(static_cast<int8_t>(doc), kBody, dir_.File("out.htm"), "", "", "");
  ClearLowFileFaults();
  EXPECT_EQ(r, 1);
}

}  // namespace
}  // namespace vdb::test
