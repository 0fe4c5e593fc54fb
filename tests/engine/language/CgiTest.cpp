#include "engine/language/Cgi.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/RamFiles.h"
#include "tests/common/Redirect.h"
#include "tests/common/TestUtil.h"

namespace vdb {
namespace {

using test::Redirect;

constexpr int32_t kCopied = INT32_MIN;

// The fake host: request variables, posted data and the written response.
struct FakeHost {
  std::map<std::string, std::string> vars;
  std::string posted;
  // Bytes the fake claims have arrived; kCopied: what it copied.
  int32_t arrive = kCopied;
  std::vector<int32_t> sizesAsked;  // sizes passed to CGIGetVariable
  std::vector<int16_t> readCounts;  // counts passed to CGIRead
  std::vector<std::string> written;
};
FakeHost* host = nullptr;

int16_t FakeGetVariable(const char* name, char* buffer, int32_t size) {
  host->sizesAsked.push_back(size);
  auto it = host->vars.find(name);
  if (it == host->vars.end()) return 0;
  const std::string& v = it->second;
  const size_t n = v.size() < static_cast<size_t>(size) ? v.size() : static_cast<size_t>(size);
  std::memcpy(buffer, v.data(), n);
  buffer[n] = '\0';  // the contract: room for size bytes and the zero
  return static_cast<int16_t>(v.size());
}

int16_t FakeRead(char* buffer, int16_t count) {
  host->readCounts.push_back(count);
  // The posted data, then the rest of the buffer filled with a parameter
  // that must be parsed only when the engine trusts a claim of more bytes.
  const size_t n = host->posted.size() < static_cast<size_t>(count) ? host->posted.size()
                                                                    : static_cast<size_t>(count);
  std::memcpy(buffer, host->posted.data(), n);
  for (size_t i = n; i < static_cast<size_t>(count); ++i) buffer[i] = "&zz=1"[(i - n) % 5];
  return static_cast<int16_t>(host->arrive != kCopied ? host->arrive : static_cast<int32_t>(n));
}

int16_t FakeWrite(const char* text) {
  host->written.emplace_back(text);
  return 0;
}

class CgiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &fake_;
    savedGet_ = CGIGetVariable;
    savedRead_ = CGIRead;
    savedWrite_ = CGIWrite;
    CGIGetVariable = FakeGetVariable;
    CGIRead = FakeRead;
    CGIWrite = FakeWrite;
  }
  void TearDown() override {
    CgiExit();
    CGIGetVariable = savedGet_;
    CGIRead = savedRead_;
    CGIWrite = savedWrite_;
    host = nullptr;
  }

  static std::string Param(const std::string& name) {
    std::string value = "old";
    CGIFindParameter(name, value);
    return value;
  }
  static std::vector<std::string> PreOrderNames() {
    std::vector<std::string> names;
    for (int32_t i = 0;; ++i) {
      std::string name;
      CGIGetParamName(i, name);
      if (name == std::string(1, '\0')) break;
      names.push_back(name);
    }
    return names;
  }
  static std::string RamTextContent() {
    ResetRamText();
    std::string s;
    if (RAMTEXT.Size > 0) ReadRamTextL(s, RAMTEXT.Size);
    return s;
  }

  FakeHost fake_;

 private:
  TCGIGetVariable savedGet_;
  TCGIRead savedRead_;
  TCGIWrite savedWrite_;
};

TEST_F(CgiTest, QueryStringsDecode) {
  struct Case {
    const char* query;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::string> preOrder;
  };
  const Case cases[] = {
      {"a=1&b=x+y%2Fz%2fw&A=2", {{"a", "1"}, {"A", "1"}, {"b", "x y/z/w"}}, {"a", "b"}},
      {"k=a=b", {{"k", "ab"}}, {"k"}},
      {"m=1&c=2&x=3", {{"m", "1"}, {"c", "2"}, {"x", "3"}}, {"m", "c", "x"}},
      {"x=%4", {{"x", ""}}, {"x"}},                       // unfinished escape: nothing
      {"x=%G1&y=%%41", {{"x", "\x01"}, {"y", "A"}}, {"x", "y"}},  // non-hex digit counts 0
      {"=v&b=2", {{"", "v"}, {"b", "2"}}, {"", "b"}},     // an empty name is kept at '&'
      {"flag&c=%C3%A4", {{"flag", ""}, {"c", "\xC3\xA4"}}, {"flag", "c"}},
      {"n%61me=1+%2B+2", {{"name", "1 + 2"}}, {"name"}},
      {"", {{"a", ""}}, {}},
  };
  for (const Case& c : cases) {
    fake_.vars = {{"QUERY_STRING", c.query}};
    CgiInit();
    for (const auto& [name, value] : c.params) EXPECT_EQ(Param(name), value) << c.query << " " << name;
    EXPECT_EQ(PreOrderNames(), c.preOrder) << c.query;
  }
}

TEST_F(CgiTest, MissingParameterAndNameBeyondTheEnd) {
  fake_.vars = {{"QUERY_STRING", "a=1"}};
  CgiInit();
  EXPECT_EQ(Param("nope"), "");
  std::string name = "old";
  CGIGetParamName(1, name);
  EXPECT_EQ(name, std::string(1, '\0'));
  CGIGetParamName(-1, name);
  EXPECT_EQ(name, std::string(1, '\0'));
}

TEST_F(CgiTest, PostedDataJoinQueryWhichWins) {
  fake_.vars = {{"QUERY_STRING", "a=1"}, {"CONTENT_LENGTH", "11"}};
  fake_.posted = "p=x%26y&a=9";
  CgiInit();
  EXPECT_EQ(Param("a"), "1");
  EXPECT_EQ(Param("p"), "x&y");
  EXPECT_EQ(fake_.readCounts, std::vector<int16_t>{11});
}

TEST_F(CgiTest, ContentLengthIsCheckedAndOnlyArrivedBytesAreParsed) {
  struct Case {
    const char* length;
    int32_t arrive;                   // what the fake reports
    std::vector<int16_t> readCounts;  // what the engine asked for
    bool zzSeen;
  };
  const Case cases[] = {
      {"-5", kCopied, {}, false},
      {"abc", kCopied, {}, false},
      {"7x", kCopied, {}, false},
      {"", kCopied, {}, false},
      {"0", kCopied, {}, false},
      {"99999999999", kCopied, {}, false},  // outside 32 bits: not a number
      {"100", kCopied, {100}, false},       // fewer bytes arrive than announced
      {"100", 500, {100}, true},       // a host that claims too much is held to 100
      {"100", -3, {100}, false},       // a negative answer: nothing arrived
      {"99999", kCopied, {kMaxCgiPostBytes}, false},
  };
  for (const Case& c : cases) {
    fake_.vars = {{"CONTENT_LENGTH", c.length}};
    fake_.posted = "p=1&q=2";
    fake_.arrive = c.arrive;
    fake_.readCounts.clear();
    CgiInit();
    EXPECT_EQ(fake_.readCounts, c.readCounts) << c.length;
    if (c.readCounts.empty() || (c.arrive != kCopied && c.arrive <= 0)) {
      EXPECT_EQ(PreOrderNames(), std::vector<std::string>{}) << c.length;
    } else {
      EXPECT_EQ(Param("p"), "1") << c.length;
      EXPECT_EQ(Param("q"), "2") << c.length;
    }
    std::string zz = "old";
    CGIFindParameter("zz", zz);
    EXPECT_EQ(!zz.empty(), c.zzSeen) << c.length;
  }
}

TEST_F(CgiTest, LongVariableIsFetchedWhole) {
  const std::string value(998, 'x');
  fake_.vars = {{"QUERY_STRING", "a=" + value}};
  CgiInit();
  EXPECT_EQ(Param("a"), value);
  // First answer of 255, then again with the full length (ASan checks that
  // the buffer holds it and the zero).
  const std::vector<int32_t> expectedSizes = {255, 255, 1000};  // CONTENT_LENGTH, QUERY_STRING x2
  EXPECT_EQ(fake_.sizesAsked, expectedSizes);
}

TEST_F(CgiTest, LongValuesAreAlsoSavedAsRamTexts) {
  const std::string longValue(300, 'v');
  fake_.vars = {{"QUERY_STRING", "short=" + std::string(255, 's') + "&long=" + longValue}};
  CgiInit();
  EXPECT_EQ(Param("long"), longValue);
  ASSERT_TRUE(RestoreRamText("LONG"));
  EXPECT_EQ(RamTextContent(), longValue);
  EXPECT_FALSE(RestoreRamText("short"));  // 255 is not long
}

TEST_F(CgiTest, TextParametersFillRamText) {
  fake_.vars = {{"QUERY_STRING", "text1=Hello%0D%0AWorld&other=1&Text2=A%3dB&text1=later"}};
  CgiInit();
  RewriteRamText();  // whatever RAMTEXT holds now, the find restores it
  EXPECT_EQ(Param("TEXT1"), "Hello\r\nWorld");
  EXPECT_EQ(RamTextContent(), "Hello\r\nWorld");
  EXPECT_EQ(Param("text2"), "A=B");
  EXPECT_EQ(RamTextContent(), "A=B");
  // A lookup of a name that is no text parameter leaves RAMTEXT alone.
  EXPECT_EQ(Param("other"), "1");
  EXPECT_EQ(RamTextContent(), "A=B");
  // The dropped later "text1" did not replace the saved text of the first.
  EXPECT_EQ(Param("text1"), "Hello\r\nWorld");
  EXPECT_EQ(RamTextContent(), "Hello\r\nWorld");
}

TEST_F(CgiTest, ExitForgetsTreeAndSavedTexts) {
  fake_.vars = {{"QUERY_STRING", "text=abc&b=2"}};
  CgiInit();
  EXPECT_EQ(Param("b"), "2");
  CgiExit();
  EXPECT_EQ(Param("b"), "");
  EXPECT_FALSE(RestoreRamText("text"));
  EXPECT_EQ(PreOrderNames(), std::vector<std::string>{});
  // A new request replaces the previous one.
  fake_.vars = {{"QUERY_STRING", "c=3"}};
  CgiInit();
  fake_.vars = {{"QUERY_STRING", "d=4"}};
  CgiInit();
  EXPECT_EQ(PreOrderNames(), std::vector<std::string>{"d"});
}

TEST_F(CgiTest, ManyParametersInOrder) {
  // Ascending names make the tree a chain; walking and freeing it must not
  // depend on its depth.
  std::string query;
  const int count = 2000;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%05d", i);
    query += std::string(i ? "&" : "") + name + "=" + std::to_string(i);
  }
  fake_.vars = {{"QUERY_STRING", query}};
  CgiInit();
  std::string name;
  CGIGetParamName(count - 1, name);
  EXPECT_EQ(name, "p01999");
  EXPECT_EQ(Param("P01234"), "1234");
}

TEST_F(CgiTest, NoVariablesWithTheDefaultCallback) {
  CGIGetVariable = DefaultCGIGetVariable;
  CgiInit();
  EXPECT_EQ(PreOrderNames(), std::vector<std::string>{});
  EXPECT_TRUE(fake_.readCounts.empty());
}

TEST(CgiHtmlTest, CharToHtmlForms) {
  const std::pair<char, const char*> cases[] = {
      {'<', "&lt;"},          {'>', "&gt;"},          {'&', "&amp;"},     {'"', "&quot;"},
      {'\'', "'"},            {'a', "a"},             {'\x7F', "\x7F"},   {'\xE9', "&eacute;"},
      {'\xE3', "&#227;"},     {'\xA3', "&#163;"},     {'\xA2', "&cslash;"}, {'\xDF', "&szlig;"},
      {'\xC6', "&AElig;"},    {'\x80', "&#128;"},     {'\xFF', "&#255;"}, {'\xC7', "&#199;"},
  };
  for (const auto& [c, html] : cases) EXPECT_EQ(CharToHtml(c), html) << static_cast<int>(c);
  // Exactly 51 characters have a named form.
  int named = 0;
  for (int c = 0; c < 256; ++c) {
    const std::string h = CharToHtml(static_cast<char>(c));
    if (h.size() > 2 && h[0] == '&' && h[1] != '#') ++named;
  }
  EXPECT_EQ(named, 51);
}

TEST_F(CgiTest, OutputRoutines) {
  CGIOut("plain <b>");
  CGIOutLn("line");
  CGIOutHTM("a<\xE9");
  const std::vector<std::string> expected = {"plain <b>", "line", "\r\n", "a", "&lt;", "&eacute;"};
  EXPECT_EQ(fake_.written, expected);
  fake_.written.clear();
  CGIOut(std::string(300, 'x'));
  ASSERT_EQ(fake_.written.size(), 1u);
  EXPECT_EQ(fake_.written[0].size(), 255u);
}

TEST(CgiDefaultsTest, StandardStreams) {
  test::TempDir dir;
  const std::string in = dir.File("in.txt");
  const std::string out = dir.File("out.txt");
  test::WriteAll(in, {'a', '=', '1', '&', 'b'});
  char buf[16] = {};
  int16_t n = 0;
  {
    Redirect r(0, in, O_RDONLY);
    n = DefaultCGIRead(buf, 10);  // stops at the end of the input
  }
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(buf, 5), "a=1&b");
  {
    Redirect r(1, out, O_WRONLY | O_CREAT | O_TRUNC);
    DefaultCGIWrite("<p>");
    DefaultCGIWrite("ok");
  }
  EXPECT_EQ(test::ReadAll(out), (std::vector<uint8_t>{'<', 'p', '>', 'o', 'k'}));
  char answer[8] = {'x'};
  EXPECT_EQ(DefaultCGIGetVariable("QUERY_STRING", answer, 7), 0);
  EXPECT_EQ(answer[0], 'x');
}

}  // namespace
}  // namespace vdb
