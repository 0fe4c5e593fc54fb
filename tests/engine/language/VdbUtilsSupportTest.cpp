// The built-in support routines: decimal string addition, similarity, type
// tests, key files, directory scans, insertion into the RAM system text and
// the routines that work on an open table's record buffer and marks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/RamFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"
#include "engine/storage/VdbText.h"
#include "tests/common/TableLayout.h"
#include "tests/common/TestUtil.h"

namespace vdb::test {
namespace {

// Writes the bytes of text to path unchanged through WriteAll; the ini files and the directory
// entries below are made with it.
void WriteText(const std::string& path, const std::string& text) {
  WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// ---------------------------------------------------------------------------
// StrAdd.

TEST(VdbUtilsSupport, StrAddAddsDigitByDigit) {
  // Each row holds two decimal strings and the sum StrAdd must write into its output. For example,
  // in 999 + 1 the last place gives 9 + 1 = 10, which writes 0 and carries 1 through both nines,
  // so the result is 1000.
  struct Case {
    const char* a;
    const char* b;
    const char* sum;
  } cases[] = {
      {"999", "1", "1000"},
      {"0", "0", "0"},
      {"", "", "0"},
      {"12", "", "12"},
      {"123456789012345678901234567890", "987654321098765432109876543210",
       "1111111110111111111011111111100"},
      // The points are not aligned: "1.5" and "2.25" add place by place, a
      // '.' in the first keeps its place and a '.' in the second counts 14.
      {"1.5", "2.25", "36.0"},
      // A carry out of the first of the 40 places is dropped.
      {"9999999999999999999999999999999999999999", "1", "0"},
      // Longer than 40: the first 40 characters are added.
      {"10000000000000000000000000000000000000005", "1", "1000000000000000000000000000000000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    std::string r;
    // The result comes back through the string reference r, not as a return value.
    StrAdd(c.a, c.b, r);
    EXPECT_EQ(r, c.sum);
  }
}

// ---------------------------------------------------------------------------
// StrComp.

// The matching as the routine is described, without a memo: exponential in
// the worst case, so only for short texts.
size_t ReferenceRun(const std::string& a, const std::string& b, size_t i, size_t j) {
  // i and j are 1-based positions in a and b. First the run of equal characters starting at (i, j)
  // is counted. Then the next equal pair is searched for from where the run stopped, in two
  // orders, and the search recurses from each. The result is the run plus the larger of the two
  // recursive results.
  const size_t la = a.size(), lb = b.size();
  // A position past either end ends the recursion with 0. This is also what a failed search below
  // leads to, because it leaves x or y past the end.
  if (i > la || j > lb) return 0;
  size_t r = 0;
  while (i <= la && j <= lb && a[i - 1] == b[j - 1]) {
    ++i;
    ++j;
    ++r;
  }
  // Both searches start from the first unequal pair after the run, so neither can count a
  // character twice.
  const size_t i1 = i, j1 = j;
  // Row order: advance j, wrapping to j1 and advancing i.
  size_t x = i1, y = j1;
  // Worked case for Hello and Hallo: the run at (1,1) is H, length 1. From (2,2) the row search
  // finds no e in b, so it wraps x to 3 and stops at the l at (3,3). The recursion there counts
  // llo, 3, so this call returns 1 + 3 = 4.
  while (x <= la && y <= lb && a[x - 1] != b[y - 1]) {
    ++y;
    if (y > lb) {
      y = j1;
      ++x;
    }
  }
  const size_t m1 = ReferenceRun(a, b, x, y);
  // Column order: advance i, wrapping to i1 and advancing j.
  x = i1;
  y = j1;
  while (x <= la && y <= lb && a[x - 1] != b[y - 1]) {
    ++x;
    if (x > la) {
      x = i1;
      ++y;
    }
  }
  const size_t m2 = ReferenceRun(a, b, x, y);
  // With no memo each call branches twice, which is why only texts up to nine characters are
  // checked against this reference.
  return r + std::max(m1, m2);
}

// Twice the matched count over the combined length, so a text compared with itself gives 2n / 2n =
// 1.0. An empty side is defined as 1.0, which the cases at 527 and 528 check.
double ReferenceStrComp(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return 1.0;
  return 2.0 * static_cast<double>(ReferenceRun(a, b, 1, 1)) /
         static_cast<double>(a.size() + b.size());
}

TEST(VdbUtilsSupport, StrCompMainCases) {
  EXPECT_DOUBLE_EQ(StrComp("Hello", "Hello"), 1.0);
  EXPECT_DOUBLE_EQ(StrComp("abc", "xyz"), 0.0);
  EXPECT_DOUBLE_EQ(StrComp("", "xyz"), 1.0);
  EXPECT_DOUBLE_EQ(StrComp("xyz", ""), 1.0);
  EXPECT_DOUBLE_EQ(StrComp("Hello", "Hallo"), ReferenceStrComp("Hello", "Hallo"));
  // The 4 traced above, over 5 + 5 characters: 2 * 4 / 10 = 0.8.
  EXPECT_DOUBLE_EQ(StrComp("Hello", "Hallo"), 2.0 * 4 / 10);
  // Characters are compared exactly, so differing case matches nothing.
  EXPECT_DOUBLE_EQ(StrComp("abc", "ABC"), 0.0) << "case counts";
}

// Alphabets of two, three and six letters give many repeated characters. That makes the row and
// column orders reach different pairs, so taking the larger of the two results matters.
TEST(VdbUtilsSupport, StrCompEqualsThePlainMatchingOnRandomTexts) {
  std::mt19937 rng(12345);
  const std::string alphabets[] = {"ab", "abc", "abcdef"};
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string& alpha = alphabets[trial % 3];
    auto make = [&] {
      // Lengths start at 0, so the empty-text rule is drawn too.
      std::string s(std::uniform_int_distribution<int>(0, 9)(rng), ' ');
      for (char& c : s)
        c = alpha[std::uniform_int_distribution<size_t>(0, alpha.size() - 1)(rng)];
      return s;
    };
    const std::string a = make(), b = make();
    ASSERT_DOUBLE_EQ(StrComp(a, b), ReferenceStrComp(a, b)) << a << " / " << b;
  }
}

TEST(VdbUtilsSupport, StrCompOfLongTextsIsQuickAndCutsAt255) {
  std::mt19937 rng(7);
  std::string a(300, ' '), b(300, ' ');
  for (char& c : a) c = static_cast<char>('a' + rng() % 4);
  for (char& c : b) c = static_cast<char>('a' + rng() % 4);
  const double s = StrComp(a, b);  // exponential without the memo
  EXPECT_GT(s, 0.0);
  EXPECT_LE(s, 1.0);
  // Only the first 255 characters take part: the full 300-character texts score exactly like their
  // 255-character prefixes.
  EXPECT_DOUBLE_EQ(s, StrComp(a.substr(0, 255), b.substr(0, 255)));
  // Once both sides are cut at 255 they are the same text, so the extra zzz after the cut still
  // gives 1.0.
  EXPECT_DOUBLE_EQ(StrComp(a, a.substr(0, 255) + "zzz"), 1.0);
}

// Under the standard Soundex coding Robert and Rupert are both R163, Rubin is R150, and Lee and
// Lea both pad to L000.
TEST(VdbUtilsSupport, IstAehnlichComparesFourSoundexCharacters) {
  EXPECT_TRUE(IstAehnlich("Robert", "Rupert"));
  EXPECT_FALSE(IstAehnlich("Robert", "Rubin"));
  EXPECT_TRUE(IstAehnlich("Lee", "Lee"));
  EXPECT_TRUE(IstAehnlich("Lee", "Lea"));
}

// ---------------------------------------------------------------------------
// TypeOkay.

TEST(VdbUtilsSupport, TypeOkayByValueClass) {
  // Each row gives a column type, a value class and whether TypeOkay accepts the pair. Link
  // columns take both strings and reals. Memo, auto-increment and blob columns take neither, and
  // the unknown value class 7 is refused.
  struct Case {
    uint16_t column, value;
    bool ok;
  } cases[] = {
      {kColString, kVarTypeString, true}, {kColString, kVarTypeReal, false},
      {kColFloat, kVarTypeReal, true},    {kColFloat, kVarTypeString, false},
      {kColDate, kVarTypeReal, true},     {kColChar, kVarTypeString, true},
      {kColLink, kVarTypeString, true},   {kColLink, kVarTypeReal, true},
      {kColRelation, kVarTypeString, true},
      {kColAutoInc, kVarTypeReal, false}, {kColMemo, kVarTypeString, false},
      {kColString, kVarTypeObject, false}, {kColFloat, 7, false},
      {kColBlob, kVarTypeString, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "/" + std::to_string(c.value));
    EXPECT_EQ(TypeOkay(c.column, c.value), c.ok);
  }
}

// ---------------------------------------------------------------------------
// GetIdent.

class IdentTest : public ::testing::Test {
 protected:
  // GetIdent keeps the parsed file between calls (see the next tests), so each test drops that
  // tree to start from a fresh read.
  void TearDown() override { ForgetIdentTree(); }
  TempDir dir_;
};

// The lines cover CRLF endings, a key before any section, a tab before a section header, blanks
// and tabs around names and values, a line without '=', an empty line, a value holding '=', and a
// repeated key.
TEST_F(IdentTest, SectionsKeysAndTrimming) {
  const std::string f = dir_.File("a.ini");
  WriteText(f,
            "top = 1\r\n"
            "\t[Main]\n"
            "  Name\t=  Vireo  \n"
            "no equals sign\n"
            "\n"
            "Path=a=b\n"
            "Name=second\n"
            "[Other]\n"
            "Name = x\n");
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"top", "1"},          {"Main.Name", "second"}, {"Main.Path", "a=b"},
      {"Other.Name", "x"},   {"Name", ""},            {"main.name", ""},
      {"Main.Missing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Expected lookup rules: a key outside any section is given bare, section keys as Section.Key,
    // and the value runs from the first '=' to the end. The later of two equal keys wins, names
    // match with case, and anything missing gives an empty string.
    EXPECT_EQ(GetIdent(f, c.key), c.value);
    // GetIdent also leaves its answer in StatStr.
    EXPECT_EQ(StatStr, c.value);
  }
}

// The two names differ only in case. On a case-sensitive file system they are two files with
// different values.
TEST_F(IdentTest, SameFileInOtherCaseIsNotReadAgain) {
  const std::string f = dir_.File("k.ini");
  const std::string g = dir_.File("K.INI");
  WriteText(f, "a=1\n");
  WriteText(g, "a=2\n");
  EXPECT_EQ(GetIdent(f, "a"), "1");
  WriteText(f, "a=3\n");
  // The cache holding f's tree is found again for g, so neither f's new value 3 nor g's own 2 is
  // read.
  EXPECT_EQ(GetIdent(g, "a"), "1") << "names equal without case share the tree";
  const std::string h = dir_.File("other.ini");
  WriteText(h, "a=4\n");
  EXPECT_EQ(GetIdent(h, "a"), "4");
  // Reading h replaced the cached tree, so f is parsed again and its rewritten value appears.
  EXPECT_EQ(GetIdent(f, "a"), "3") << "another name reloads";
}

// The names agree in their first 70 characters and differ only after them, so the cache must
// compare names in full.
TEST_F(IdentTest, LongNamesSharingAPrefixKeepTheirOwnValues) {
  const std::string base = std::string(70, 'n');
  const std::string f = dir_.File(base + "1.ini");
  const std::string g = dir_.File(base + "2.ini");
  WriteText(f, "a=1\n");
  WriteText(g, "a=2\n");
  EXPECT_EQ(GetIdent(f, "a"), "1");
  EXPECT_EQ(GetIdent(g, "a"), "2");
}

// After RewriteRamText, the name RamText reads the RAM system text that WriteRamText filled,
// rather than a file.
TEST_F(IdentTest, RamTextAndMissingFile) {
  RewriteRamText();
  WriteRamText("[s]\r\nk = ram\r\n");
  EXPECT_EQ(GetIdent("RamText", "s.k"), "ram");
  EXPECT_EQ(GetIdent(dir_.File("none.ini"), "s.k"), "");
}

// ---------------------------------------------------------------------------
// Directory scans.

class DirScanTest : public ::testing::Test {
 protected:
  // A pending RtlIoResult changes the error GetFirstDirStr reports (see the last scan test), so it
  // is cleared first. The entries include a dot file and a directory whose name also matches
  // *.txt.
  void SetUp() override {
    RtlIoResult = 0;
    WriteText(dir_.File("b.txt"), "12345");
    WriteText(dir_.File("a.txt"), "1");
    WriteText(dir_.File("c.dat"), "");
    WriteText(dir_.File(".hidden.txt"), "");
    ASSERT_EQ(::mkdir(dir_.File("sub.txt").c_str(), 0755), 0);
  }
  // An empty string marks the end of a scan, and err must stay 0 all the way.
  std::vector<std::string> ScanAll(const std::string& pattern, const std::string& attr) {
    std::vector<std::string> lines;
    int16_t err = 0;
    for (std::string s = GetFirstDirStr(pattern, attr, err); !s.empty(); s = GetNextDirStr(err))
      lines.push_back(s);
    EXPECT_EQ(err, 0);
    return lines;
  }
  TempDir dir_;
};

TEST_F(DirScanTest, ListsMatchingFilesWithTheirColumns) {
  // Without attributes, the directory and the dot file are left out. The two files come back in
  // name order, a before b, although b was created first.
  const std::vector<std::string> lines = ScanAll(dir_.File("*.txt"), "");
  ASSERT_EQ(lines.size(), 2u);
  const std::string& b = lines[1];
  // The name is padded to 14 columns. The size is right-aligned in 10 columns, the time takes 19
  // columns with a '.' as its third character, the attribute field is blank, and the line ends
  // with the directory and a '/'.
  EXPECT_EQ(b.substr(0, 14), "b.txt         ");
  EXPECT_EQ(b.substr(kDirLineSizeCol - 1, 10), "         5");
  EXPECT_EQ(b.substr(kDirLineTimeCol - 1, 19).size(), 19u);
  EXPECT_EQ(b[kDirLineTimeCol - 1 + 2], '.');
  EXPECT_EQ(b.substr(kDirLineAttrCol - 1, 8), "        ");
  EXPECT_EQ(b.substr(kDirLineDirCol - 1), dir_.Path() + "/");
  EXPECT_EQ(lines[0].substr(0, 5), "a.txt");
  // The end stays the end.
  int16_t err = 0;
  EXPECT_EQ(GetNextDirStr(err), "");
}

TEST_F(DirScanTest, AttributesSelectDirectoriesAndHiddenFiles) {
  // D adds the directory after the files in name order and puts a D in column 50. The h attribute
  // with * adds the dot file, which sorts first, and puts an H in column 47.
  const std::vector<std::string> withDirs = ScanAll(dir_.File("*.txt"), "D");
  ASSERT_EQ(withDirs.size(), 3u);
  EXPECT_EQ(withDirs[2].substr(0, 7), "sub.txt");
  EXPECT_EQ(withDirs[2][49], 'D') << "column 50";
  EXPECT_EQ(withDirs[0][49], ' ');
  const std::vector<std::string> withHidden = ScanAll(dir_.File("*"), "h");
  ASSERT_EQ(withHidden.size(), 4u);
  EXPECT_EQ(withHidden[0].substr(0, 11), ".hidden.txt");
  EXPECT_EQ(withHidden[0][46], 'H') << "column 47";
}

TEST_F(DirScanTest, ExpandedPathMissingDirectoryAndLongNames) {
  int16_t err = 0;
  // A name without wildcards comes back as its expanded path, with x/.. resolved, instead of as a
  // column line.
  EXPECT_EQ(GetFirstDirStr(dir_.File("x/../a.txt"), "X", err), dir_.File("a.txt"));
  // A directory that does not exist gives an empty result but no error.
  EXPECT_EQ(GetFirstDirStr(dir_.File("nowhere/*"), "", err), "");
  EXPECT_EQ(err, 0);
  // A 34-character name is not cut at column 14. It runs on over the following columns, so columns
  // 25 and 26 still hold L.
  const std::string longName = std::string(30, 'L') + ".txt";
  WriteText(dir_.File(longName), "");
  const std::vector<std::string> lines = ScanAll(dir_.File("L*"), "");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 14), std::string(14, 'L')) << "the name runs on";
  EXPECT_EQ(lines[0].substr(24, 2), "LL") << "columns 25 and 26 keep name characters";
}

// An I/O result left over from earlier does not stop the scan. It is reported as err 2 and
// cleared.
TEST_F(DirScanTest, PendingIoResultGivesErrorTwo) {
  RtlIoResult = 13;
  int16_t err = 0;
  EXPECT_FALSE(GetFirstDirStr(dir_.File("*.txt"), "", err).empty());
  EXPECT_EQ(err, 2);
  EXPECT_EQ(RtlIoResult, 0);
}

// ---------------------------------------------------------------------------
// Insertion into the RAM system text.

std::string RamTextContent() {
  // Reads up to the first NUL byte but never past kRamTextSize bytes.
  return std::string(reinterpret_cast<const char*>(RAMTEXT.Buffer),
                     ::strnlen(reinterpret_cast<const char*>(RAMTEXT.Buffer), kRamTextSize));
}

TEST(VdbUtilsSupport, InsertStringIntoRamText) {
  // Each row gives the text, the html flag, the expected return and the expected RAM text. With
  // html set, '<' becomes &lt; and the byte 0xE4 becomes &auml;. An empty text returns 0, and a
  // text too long, or one that grows too long once escaped (20000 '<' become 80000 characters),
  // returns -1. In both of those cases the marker stays as it was.
  struct Case {
    const char* what;
    std::string text;
    uint8_t html;
    int32_t result;
    std::string content;
  } cases[] = {
      {"plain", "a<b", 0, 1, "x a<b y"},
      {"html", "a<\xE4", 1, 1, "x a&lt;&auml; y"},
      {"empty text", "", 0, 0, "x @@ y"},
      {"too long", std::string(65535, 'z'), 0, -1, "x @@ y"},
      {"too long as html", std::string(20000, '<'), 1, -1, "x @@ y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RewriteRamText();
    WriteRamText("x @@ y");
    EXPECT_EQ(InsertString("@@", c.text, c.html), c.result);
    EXPECT_EQ(RamTextContent(), c.content);
  }
  RewriteRamText();
  WriteRamText("no marker");
  // A marker that is not in the text also gives 0.
  EXPECT_EQ(InsertString("@@", "t", 0), 0);
}

TEST(VdbUtilsSupport, InsertTextListEndsLinesByTheirBreak) {
  TTextZeile* list = nullptr;
  {
    TTextListBuilder b(list);
    b.Append("one", e_hard);
    b.Append("two", e_soft);
    b.Append("three", e_none);
    b.Append("four", e_hard);
  }
  RewriteRamText();
  WriteRamText("[#]");
  // Hard breaks end a line with CRLF, soft ones with a blank, and e_none with nothing, so three
  // and four run together.
  EXPECT_EQ(InsertTextList("#", list, 0), 1);
  EXPECT_EQ(RamTextContent(), "[one\r\ntwo threefour\r\n]");
  LoescheText(list);
}

// ---------------------------------------------------------------------------
// Small routines.

TEST(VdbUtilsSupport, ScanPathTakesNameCharactersColonAndBackslash) {
  // pos is 1-based and comes back one past the last character taken. Leading blanks are skipped,
  // then letters, digits, '-', ':' and '\' are taken, and '.' stops the scan. A pos of 0 starts at
  // the first character, like 1. In the first row the path fills positions 3 to 13, so pos ends at
  // 14.
  struct Case {
    const char* s;
    uint16_t pos;
    const char* result;
    uint16_t end;
  } cases[] = {
      {"  C:\\data\\x-1 rest", 1, "C:\\data\\x-1", 14},
      {"ab.cd", 1, "ab", 3},
      {"", 1, "", 1},
      {"x y", 2, "y", 4},
      {"abc", 0, "abc", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    uint16_t pos = c.pos;
    std::string r;
    ScanPath(c.s, pos, r);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(pos, c.end);
  }
}

TEST(VdbUtilsSupport, GetTypeReadsADeclaredType) {
  // A class lookup that knows only TFoo, as 1001. It is put back to NoClass at the end so later
  // tests see no classes.
  VariableHooks.FindClass = [](const std::string& name) -> uint16_t {
    return name == "TFoo" ? 1001 : 0;
  };
  // A type needs a ':' after optional blanks, and the type name matches without case. Real and
  // Number both give 3, while an unknown name or a missing colon gives 0.
  struct Case {
    const char* s;
    uint16_t type;
  } cases[] = {
      {": real", 3},   {" :Number", 3}, {":STRING", 1}, {": object", 32},
      {": TBits", 33}, {": marks", 34}, {": Integer", 16}, {": TFoo", 1001},
      {": TBar", 0},   {"real", 0},     {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    uint16_t pos = 1;
    EXPECT_EQ(GetType(c.s, pos), c.type);
  }
  VariableHooks.FindClass = NoClass;
}

TEST(VdbUtilsSupport, NewCStringAndMemoMatch) {
  // The copy is owned by the returned pointer and freed with it.
  auto p = NewCString("abc");
  EXPECT_STREQ(p.get(), "abc");
  TTextZeile* list = CreateTextListFromAnsiString("first line\nSecond Line\n");
  // sec* matches Second Line but not first line, so lines are matched one by one and without case.
  // A null list matches nothing, not even *.
  EXPECT_TRUE(MemoMatch(list, "sec*"));
  EXPECT_FALSE(MemoMatch(list, "third*"));
  EXPECT_FALSE(MemoMatch(nullptr, "*"));
  LoescheText(list);
}

// ---------------------------------------------------------------------------
// Tables by number.

class TableSupportTest : public ::testing::Test {
 protected:
  // Builds table 2 by hand, with a string, a number, a memo and a date column, and makes it the
  // only open and current table. FileNo and FilesOffen are saved for TearDown to restore.
  void SetUp() override {
    savedFileNo_ = FileNo;
    savedFilesOffen_ = FilesOffen;
    auto* rel = new TVdbRelation();
    rel->Level = 3;
    rel->FileName = "T.DAT";
    rel->Columns = {Col("Name", kColString, 20), Col("Count", kColFloat, 8),
                    Col("Notes", kColMemo, 4), Col("When", kColDate, 4)};
    rel->ColumnCount = static_cast<uint16_t>(rel->Columns.size());
    rel->RecordSize = static_cast<uint16_t>(RecordLayoutSize(rel->Columns));
    DF[2] = rel;
    FilesOffen = 2;
    FileNo = 2;
    NewDat(2);
  }
  void TearDown() override {
    OldDat(2);
    delete DF[2];
    DF[2] = nullptr;
    FileNo = savedFileNo_;
    FilesOffen = savedFilesOffen_;
    DoChangeFile = DefaultChangeFile;
  }
  static TColumnDefinition Col(const std::string& name, uint8_t type, uint16_t size) {
    TColumnDefinition c;
    c.Name = name;
    c.DataType = type;
    // Size is stored one less than the size passed in.
    c.Size = static_cast<uint16_t>(size - 1);
    c.Width = 10;
    return c;
  }
  // Fetches column col of table 2's record buffer through GetData and reads the first 8 bytes of
  // the result as a double.
  static double Number(uint16_t col) {
    uint8_t buf[kValueBufferSize] = {};
    GetData(col, DF[2]->RecordBuffer, DF[2]->Columns, buf, 3);
    double x = 0;
    std::memcpy(&x, buf, 8);
    return x;
  }
  FNr savedFileNo_ = 0, savedFilesOffen_ = 0;
};

// Two calls give 2.0, so the number column of a fresh record starts at 0.
TEST_F(TableSupportTest, IncFieldAddsOneToNumberColumnsOnly) {
  IncField(2, 2);
  IncField(2, 2);
  EXPECT_DOUBLE_EQ(Number(2), 2.0);
  IncField(2, 1);  // a string column stays
  std::string s;
  CopyRecToString(2, 1, DF[2]->RecordBuffer, s, DF[2]->Columns);
  EXPECT_EQ(s, "");
  // A missing column, a table number with no relation, and 0 are all ignored without changing the
  // buffer.
  IncField(2, 9);   // no such column
  IncField(5, 2);   // no such table
  IncField(0, 2);
  EXPECT_DOUBLE_EQ(Number(2), 2.0);
}

TEST_F(TableSupportTest, InsertFieldChecksTableAndColumn) {
  std::string name = "Vireo";
  CopyStringToRec(2, 1, DF[2]->RecordBuffer, name, DF[2]->Columns);
  RewriteRamText();
  WriteRamText("<%>");
  // Table 1 holds no relation in this fixture and gives -2. Column 0 and column 5, beyond the four
  // columns, give -3.
  EXPECT_EQ(InsertField(1, 1, "%", 0), -2);
  EXPECT_EQ(InsertField(2, 0, "%", 0), -3);
  EXPECT_EQ(InsertField(2, 5, "%", 0), -3);
  EXPECT_EQ(InsertField(2, 1, "%", 0), 1);
  EXPECT_EQ(RamTextContent(), "<Vireo>");
}

// Marks follow the order they were appended, 7, 3, 9, not record order.
TEST_F(TableSupportTest, MarksWalkAndCurrentRecordIsRestored) {
  DF[2]->Marks.Append(7);
  DF[2]->Marks.Append(3);
  DF[2]->Marks.Append(9);
  DF[2]->CurrentRecord = 42;
  EXPECT_EQ(TheFirstMark(2), 7);
  EXPECT_EQ(TheNextMark(2, 7), 3);
  EXPECT_EQ(TheNextMark(2, 3), 9);
  // Walking the marks leaves the table's current record where it was.
  EXPECT_EQ(DF[2]->CurrentRecord, 42);
}

// Each cleared bit of the low four adds one letter: without 0x01 it is N, 0x02 gives E, 0x04 gives
// L and 0x08 gives I. The 0x100 bit adds none, since 0x0E lacks it and still gives only N.
TEST_F(TableSupportTest, AllowedStringNamesWhatTheOpenModeForbids) {
  const uint16_t saved = DF[2]->OpenMode;
  for (const auto& [mode, letters] : std::vector<std::pair<uint16_t, std::string>>{
           {0x10F, ""}, {0x10B, "L"}, {0x0E, "N"}, {0x0D, "E"}, {0x07, "I"}, {0, "NELI"}}) {
    DF[2]->OpenMode = mode;
    EXPECT_EQ(MakeAllowedStr(2), letters) << mode;
  }
  DF[2]->OpenMode = saved;
  EXPECT_EQ(MakeAllowedStr(40), "");  // no table
}

// 0, 1, 3 and 62 have no open table here: CloseDB returns 0, sets err to 88 and LastErrorCode to
// -88, and puts the number as text into Missed.
TEST_F(TableSupportTest, CloseDBOfATableThatIsNotOpen) {
  for (int8_t t : {int8_t{0}, int8_t{1}, int8_t{3}, int8_t{62}}) {
    SCOPED_TRACE(t);
    int16_t err = 0;
    LastErrorCode = 0;
    EXPECT_EQ(CloseDB(t, err), 0);
    EXPECT_EQ(err, 88);
    EXPECT_EQ(Missed, std::to_string(t));
    EXPECT_EQ(LastErrorCode, -88);
  }
  EXPECT_EQ(FilesOffen, 2) << "nothing was closed";
}

// Every empty slot up to 61 gets a blank relation, so the fixture's table 2 is kept, and
// FilesOffen is raised to 61.
TEST_F(TableSupportTest, OpenDBRefusesASixtySecondTable) {
  std::vector<FNr> filled;
  for (FNr t = 1; t <= 61; ++t) {
    if (DF[t] != nullptr) continue;
    DF[t] = new TVdbRelation();
    filled.push_back(t);
  }
  FilesOffen = 61;
  TempDir dir;
  int16_t err = 0;
  LastErrorCode = 0;
  // The table-count refusal, 59, is what comes back, not the missing-file error 37 seen at the end
  // of the open/close test, and slot 62 stays empty.
  EXPECT_EQ(OpenDB(dir.File("none.dat"), "", 0, 0, err), 0);
  EXPECT_EQ(err, 59);
  EXPECT_EQ(LastErrorCode, -59);
  EXPECT_EQ(DF[62], nullptr);
  for (FNr t : filled) {
    delete DF[t];
    DF[t] = nullptr;
  }
}

// A failed open takes no slot and leaves FilesOffen as it was.
TEST_F(TableSupportTest, OpenDBOfAMissingFileFails) {
  TempDir dir;
  int16_t err = 0;
  EXPECT_EQ(OpenDB(dir.File("none.dat"), "", 0, 0, err), 0);
  EXPECT_NE(err, 0);
  EXPECT_EQ(DF[1], nullptr);
  EXPECT_EQ(FilesOffen, 2);
}

// OpenDB and CloseDB on real table files.
class OpenCloseTest : public ::testing::Test {
 protected:
  // Starts the storage layers and points LokalPfad at the temporary directory with a trailing '/'.
  // TearDown closes every table from the highest number down and restores all of these globals.
  void SetUp() override {
    StartNetWare();
    StartVdb00();
    StartVdb01();
    StartVdb06();
    TheLanguageDriver = "*";
    savedLokalPfad_ = LokalPfad;
    LokalPfad = dir_.Path() + "/";
  }
  void TearDown() override {
    for (FNr t = kMaxTables; t >= 1; --t)
      if (DF[t] != nullptr) SchliesseDatei(t);
    FilesOffen = 0;
    FileNo = 0;
    LegalFiles = 0;
    TheLanguageDriver = "*";
    DoChangeFile = DefaultChangeFile;
    LokalPfad = savedLokalPfad_;
    StartNetWare();
  }
  // name.dat with a string column, and with withMemo a memo column 2.
  std::string Create(const std::string& name, bool withMemo = false) {
    // A level 3 relation with a string column and, when withMemo is set, a memo column using long
    // memo links. NeueDatei writes it to name.dat in the temporary directory.
    TVdbRelation d;
    d.Level = 3;
    d.Columns = {test::Col("Name: ", kColString, 20, 20)};
    if (withMemo) {
      d.Columns.push_back(test::Col("Notes: ", kColMemo, 3, 10));
      d.HasMemo = true;
      d.LongMemoLinks = true;
    }
    d.ColumnCount = static_cast<uint16_t>(d.Columns.size());
    d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(d.Columns));
    d.LastAutoInc = 1;
    const std::string path = dir_.File(name + ".dat");
    NeueDatei(d, path, "", 0, 0, rfmAll);
    return path;
  }
  TempDir dir_;
  std::string savedLokalPfad_;
};

TEST_F(OpenCloseTest, OpenTakesTheFirstFreeNumberAndCloseMovesThePrimaryTable) {
  // Static so that the captureless lambda can reach it. The hook also sets FileNo, so FileNo
  // follows each switch of the primary table.
  static std::vector<int> changed;
  changed.clear();
  DoChangeFile = [](FNr t) {
    changed.push_back(t);
    FileNo = t;
  };
  const std::string a = Create("a"), b = Create("b"), c = Create("c");
  int16_t err = -1;
  // 0x10F is the mode for which MakeAllowedStr names nothing, so no operation is forbidden. Each
  // open takes the lowest free number and switches to it.
  EXPECT_EQ(OpenDB(a, "", 0, 0x10F, err), 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(OpenDB(b, "", 0, 0x10F, err), 2);
  EXPECT_EQ(OpenDB(c, "", 0, 0x10F, err), 3);
  EXPECT_EQ(FilesOffen, 3);
  EXPECT_EQ(changed, (std::vector<int>{1, 2, 3}));
  // Dropping the index caches and free handles leaves the tables usable.
  EXPECT_EQ(ReleaseMem(true), 1);
  // The tables stay readable after the release: ReadRec on table 2 still returns 0.
  EXPECT_EQ(ReleaseMem(false), 1);
  EXPECT_EQ(ReadRec(2, 0), 0);
  // Closing the primary table 3 drops FilesOffen and makes table 1 primary.
  EXPECT_EQ(CloseDB(3, err), 0);
  EXPECT_EQ(FilesOffen, 2);
  EXPECT_EQ(FileNo, 1);
  EXPECT_EQ(changed.back(), 1);
  // A closed number in the middle is handed out again.
  EXPECT_EQ(CloseDB(1, err), 0);
  EXPECT_EQ(FileNo, 2);
  // The lowest free number, 1, is handed out even though 3 is free too.
  EXPECT_EQ(OpenDB(c, "", 0, 0x10F, err), 1);
  EXPECT_EQ(CloseDB(1, err), 0);
  EXPECT_EQ(CloseDB(2, err), 0);
  EXPECT_EQ(FilesOffen, 0);
  EXPECT_EQ(FileNo, 0);
  // The opening error is passed on.
  EXPECT_EQ(OpenDB(dir_.File("none.dat"), "", 0, 0x10F, err), 0);
  // A missing file gives error 37.
  EXPECT_EQ(err, 37);
}

TEST_F(OpenCloseTest, InsertFieldInsertsAMemoLineByLine) {
  const std::string a = Create("m", true);
  int16_t err = -1;
  // The first number is expected. LastErrorMsg explains a failed open.
  const FNr t = static_cast<FNr>(OpenDB(a, "", 0, 0x10F, err));
  ASSERT_EQ(t, 1) << LastErrorMsg;
  TTextZeile* list = nullptr;
  {
    TTextListBuilder b(list);
    b.Append("a<b", e_hard);
    b.Append("c", e_hard);
  }
  int32_t link = 0;
  // The two lines are stored with TL2MemoNew as the memo of column 2 of the current record, and
  // link receives its reference.
  ASSERT_EQ(TL2MemoNew(t, 2, link, list), 0);
  RewriteRamText();
  WriteRamText("[%]");
  // With html set, '<' is escaped and each hard line of the memo ends with CRLF.
  EXPECT_EQ(InsertField(t, 2, "%", 1), 1);
  EXPECT_EQ(RamTextContent(), "[a&lt;b\r\nc\r\n]");
}

}  // namespace
}  // namespace vdb::test
