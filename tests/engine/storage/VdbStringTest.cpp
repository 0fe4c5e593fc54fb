#include "engine/storage/VdbString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vdb {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// Restores the comparison defaults and flags after each test.
class CollationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    StartVdbString();
  }
};

// ---------------------------------------------------------------------------
// Collation.

struct CompareCase {
  const char* a;
  const char* b;
  TStrCmpOptions options;
  int expected;
};

TEST_F(CollationTest, StrCompareOrdersByTheBuiltInCollation) {
  const TStrCmpOptions kCase = scoCaseSensitive;
  const TStrCmpOptions kNoCase = 0;
  const TStrCmpOptions kPartial = scoCaseSensitive | scoPartialCompare;
  const CompareCase cases[] = {
      // case: every capital before every small letter with case
      {"B", "a", kCase, -1},
      {"a", "A", kNoCase, 0},
      {"a", "B", kNoCase, -1},
      {"abc", "abc", kCase, 0},
      {"ab", "abc", kCase, -1},
      {"abc", "ab", kCase, 1},
      {"", "", kCase, 0},
      {"", "a", kCase, -1},
      // sharp s reads as "ss"
      {"Stra\xDF" "e", "Strasse", kCase, 0},
      {"Stra\xDF" "e", "Strasse", kNoCase, 0},
      {"Strasse", "Stra\xDF" "e", kCase, 0},
      {"Stra\xDF" "e", "Strase", kCase, 1},
      {"Stra\xDF" "e", "STRASSE", kNoCase, 0},
      {"\xDF", "s", kCase, 1},
      {"s", "\xDF", kCase, -1},
      // accents fold; the unaccented text sorts first
      {"e", "\xE9", kCase, -1},
      {"\xE9", "e", kCase, 1},
      {"\xE9", "f", kCase, -1},
      {"M\xFCller", "Muller", kCase, 1},
      {"Muller", "M\xFCller", kCase, -1},
      {"M\xFCller", "Mueller", kCase, 1},   // folded "Mull" against "Muel"
      {"\xE9" "e", "e\xE9", kCase, -1},     // the earlier last differing accent first
      {"\xC9", "e", kCase, -1},             // with case 'E' < 'e'
      {"\xC9", "e", kNoCase, 1},            // without case equal letters, accent decides
      {"\xC6", "A", kCase, 1},              // ligature folds to its first letter
      {"\x8A", "S", kCase, 1},
      {"\xFF", "y", kCase, 1},
      {"\x80", "\x81", kCase, -1},          // unfolded characters keep their codes
      // '^' compares as a blank
      {"a^b", "a b", kCase, 0},
      {"a^b", "a_b", kCase, -1},
      // equal bytes up to where a side ends: folded or not, the shorter first
      {"\xE9t\xE9", "\xE9t\xE9", kCase, 0},
      {"Stra\xDF", "Stra\xDF" "e", kCase, -1},
      {"a^b", "a^", kCase, 1},
      {"\xC9", "\xC9", kNoCase, 0},
      // partial comparison: a trailing '*' makes a prefix
      {"Mei*", "Meier", kPartial, 0},
      {"Mei*", "Mei", kPartial, 0},
      {"Meier", "Mei*", kPartial, 0},
      {"M*", "", kPartial, 1},
      {"Mei*", "Mai", kPartial, 1},
      {"mei*", "MEIER", scoPartialCompare, 0},
      {"Mei*", "Meier", kCase, -1},          // without the option '*' is a character
      {"*", "anything", kPartial, 0},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(StrCompare(c.a, c.b, c.options), c.expected)
        << "a=\"" << c.a << "\" b=\"" << c.b << "\" options=" << int(c.options);
  }
}

TEST_F(CollationTest, AnsiFormsKeepThePartialFlagOfTheLastStrCompare) {
  EXPECT_EQ(StrCmpAnsi("Mei*", "Meier"), -1);
  EXPECT_EQ(StrCmpIAnsi("mei*", "MEIER"), -1);
  StrCompare("x", "y", scoPartialCompare);
  EXPECT_EQ(StrCmpAnsi("Mei*", "Meier"), 0);
  EXPECT_EQ(StrCmpIAnsi("mei*", "MEIER"), 0);
  // StrCmpAnsi always compares with case, StrCmpIAnsi never
  EXPECT_EQ(StrCmpAnsi("a", "A"), 1);
  EXPECT_EQ(StrCmpIAnsi("a", "A"), 0);
  // and StrCmpIAnsi does not leave case-insensitivity behind
  StrCompare("x", "y", scoCaseSensitive);
  EXPECT_EQ(StrCmpIAnsi("a", "A"), 0);
  EXPECT_EQ(StrCmpAnsi("Mei*", "Meier"), -1);
}

TEST_F(CollationTest, DefaultOptionsDriveStrCmpDefAndStrCmpIDef) {
  // after start: case-sensitive, no partial comparison
  EXPECT_EQ(StrCmpDef("a", "A"), 1);
  EXPECT_EQ(StrCmpIDef("a", "A"), 0);
  EXPECT_EQ(StrCmpIDef("Mei*", "MEIER"), -1);

  EXPECT_EQ(SetStrCmpOptions(scoPartialCompare), scoCaseSensitive);
  EXPECT_EQ(StrCmpDef("a", "A"), 0);
  EXPECT_EQ(StrCmpDef("mei*", "MEIER"), 0);
  EXPECT_EQ(StrCmpIDef("Mei*", "MEIER"), 0);

  EXPECT_EQ(SetStrCmpOptions(scoCaseSensitive | scoPartialCompare), scoPartialCompare);
  EXPECT_EQ(StrCmpDef("Mei*", "MEIER"), 1);   // with case 'e' > 'E'
  EXPECT_EQ(StrCmpIDef("Mei*", "MEIER"), 0);  // the table form never uses case
}

TEST_F(CollationTest, StrCmpIOemReadsBothTextsAsCodePage850) {
  const std::string oemE = "\x82";  // 'é' in code page 850
  EXPECT_EQ(StrCmpIOem(oemE, "e"), 1);
  EXPECT_EQ(StrCmpIOem(oemE, "f"), -1);
  EXPECT_EQ(StrCmpIOem("\x82t\x82", "\x90T\x90"), 0);  // e-acute t e-acute against capitals
  // box drawing (C4 becomes '-') compares like the character it becomes
  EXPECT_EQ(StrCmpIOem("a\xC4" "b", "a-b"), 0);
  // the arguments stay as they are, also for characters without exact match
  std::string a = "\xC4\xB0\x82";
  std::string b = "\xDB";
  StrCmpIOem(a, b);
  EXPECT_EQ(a, "\xC4\xB0\x82");
  EXPECT_EQ(b, "\xDB");
}

// Reference for texts without accented letters: the collation is then the
// plain byte order of the texts with 'ß' written "ss" and '^' a blank (and
// small letters made capitals without case).
std::string Expand(const std::string& s, bool ignoreCase) {
  std::string r;
  for (char c : s) {
    if (c == '\xDF') {
      r += ignoreCase ? "SS" : "ss";
    } else if (c == '^') {
      r += ' ';
    } else if (ignoreCase && c >= 'a' && c <= 'z') {
      r += static_cast<char>(c - 32);
    } else {
      r += c;
    }
  }
  return r;
}

TEST_F(CollationTest, SharpSComparesAsTwoLettersInEveryPosition) {
  // 'ß' meeting another 'ß' halfway through: "ssa" is not "sssa"
  EXPECT_EQ(StrCmpAnsi("\xDF" "a", "s\xDF" "a"), -1);
  EXPECT_EQ(StrCmpAnsi("s\xDF" "a", "\xDF" "a"), 1);
  EXPECT_EQ(StrCmpAnsi("\xDF\xDF", "s\xDF" "s"), 0);
  EXPECT_EQ(StrCmpAnsi("\xDF" "a", "sssa"), -1);

  std::mt19937 rng(1234);
  const char alphabet[] = {'s', 'S', '\xDF', 'a', 'A', '^', ' '};
  auto randomText = [&]() {
    std::string s;
    size_t len = rng() % 7;
    for (size_t i = 0; i < len; ++i) s += alphabet[rng() % sizeof alphabet];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = randomText();
    const std::string b = randomText();
    const int withCase = Sign(Expand(a, false).compare(Expand(b, false)));
    const int withoutCase = Sign(Expand(a, true).compare(Expand(b, true)));
    ASSERT_EQ(StrCmpAnsi(a, b), withCase) << a << " | " << b;
    ASSERT_EQ(StrCmpIAnsi(a, b), withoutCase) << a << " | " << b;
  }
}

TEST_F(CollationTest, ResultIsAntisymmetric) {
  std::mt19937 rng(99);
  const char alphabet[] = {'e', 'E', '\xE9', '\xC9', '\xDF', 's', '^', ' ', '*', 'z'};
  auto randomText = [&]() {
    std::string s;
    size_t len = rng() % 6;
    for (size_t i = 0; i < len; ++i) s += alphabet[rng() % sizeof alphabet];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = randomText();
    const std::string b = randomText();
    const TStrCmpOptions options = static_cast<TStrCmpOptions>(rng() % 4);
    const int ab = StrCompare(a, b, options);
    const int ba = StrCompare(b, a, options);
    ASSERT_EQ(ab, -ba) << a << " | " << b << " options " << int(options);
    if (a == b) {
      ASSERT_EQ(ab, 0);
    }
  }
}

// The collation as a plain walk over both texts, one character at a time,
// with no shortcut: the model that the comparison must agree with for every
// byte, whatever it skips or settles early.
unsigned char ModelBase(unsigned char c) {
  // Letters with accents and the ligatures of Windows-1252 by their base
  // letter; every other character above 127 stands for itself.
  struct Run {
    unsigned char from, to;
    char base;
  };
  static const Run runs[] = {
      {0x8A, 0x8A, 'S'}, {0x8C, 0x8C, 'O'}, {0x9A, 0x9A, 's'}, {0x9C, 0x9C, 'o'},
      {0x9F, 0x9F, 'Y'}, {0xC0, 0xC6, 'A'}, {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'},
      {0xCC, 0xCF, 'I'}, {0xD0, 0xD0, 'D'}, {0xD1, 0xD1, 'N'}, {0xD2, 0xD6, 'O'},
      {0xD8, 0xD8, 'O'}, {0xD9, 0xDC, 'U'}, {0xDD, 0xDD, 'Y'}, {0xE0, 0xE6, 'a'},
      {0xE7, 0xE7, 'c'}, {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'}, {0xF0, 0xF0, 'd'},
      {0xF1, 0xF1, 'n'}, {0xF2, 0xF6, 'o'}, {0xF8, 0xF8, 'o'}, {0xF9, 0xFC, 'u'},
      {0xFD, 0xFD, 'y'}, {0xFF, 0xFF, 'y'}};
  for (const Run& r : runs)
    if (c >= r.from && c <= r.to) return static_cast<unsigned char>(r.base);
  return c;
}

int ModelCompare(std::string_view a, std::string_view b, TStrCmpOptions options) {
  const bool noCase = (options & scoCaseSensitive) == 0;
  size_t lenA = a.size(), lenB = b.size();
  if ((options & scoPartialCompare) != 0) {
    if (!a.empty() && a.back() == '*') {
      lenA -= 1;
      lenB = std::min(lenB, lenA);
    }
    if (!b.empty() && b.back() == '*' && lenB == b.size()) {
      lenB -= 1;
      lenA = std::min(lenA, lenB);
    }
  }
  struct Walk {
    std::string_view text;
    size_t at = 0;
    size_t accent = 0;   // 1-based place of the last folded character
    bool inSharp = false;
  };
  Walk wa{a}, wb{b};
  auto next = [noCase](Walk& w) {
    const unsigned char c = static_cast<unsigned char>(w.text[w.at]);
    unsigned char r = c;
    bool stay = false;
    if (c == '^') {
      r = ' ';
    } else if (c == 0xDF) {
      r = 's';
      w.inSharp = !w.inSharp;
      stay = w.inSharp;
    } else if (c >= 128) {
      r = ModelBase(c);
      w.accent = w.at + 1;
    }
    if (noCase && r >= 'a' && r <= 'z') r = static_cast<unsigned char>(r - 32);
    if (!stay) ++w.at;
    return r;
  };
  while (wa.at < lenA && wb.at < lenB) {
    if (a[wa.at] == b[wb.at] && !wa.inSharp && !wb.inSharp) {
      ++wa.at;
      ++wb.at;
      continue;
    }
    const unsigned char ca = next(wa), cb = next(wb);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (wa.at < lenA) return 1;
  if (wb.at < lenB) return -1;
  return wa.accent < wb.accent ? -1 : wa.accent > wb.accent ? 1 : 0;
}

TEST_F(CollationTest, AgreesWithTheCharacterWalkForEveryByteAndOption) {
  const TStrCmpOptions allOptions[] = {scoCaseSensitive, 0, scoPartialCompare,
                                       scoCaseSensitive | scoPartialCompare};
  // Every pair of bytes as the first difference, behind common starts that
  // end before, on and after the eight-byte steps of the comparison, then
  // tails that leave one side longer, mark a prefix or hold a 'ß'.
  const std::string starts[] = {"",         "Custome",          "Customer",
                                "Customer ", "Customer 0000000", "Customer 00000001",
                                "\xC9t\xDF^ab"};
  const std::pair<const char*, const char*> tails[] = {
      {"", ""}, {"a", ""}, {"", "*"}, {"*", "x"}, {"\xDF", "s"}, {"\xE9", "e"}};
  for (const std::string& start : starts) {
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        const auto& tail = tails[static_cast<size_t>(x + 3 * y) % std::size(tails)];
        const std::string a = start + static_cast<char>(x) + tail.first;
        const std::string b = start + static_cast<char>(y) + tail.second;
        for (const TStrCmpOptions options : allOptions) {
          ASSERT_EQ(StrCompare(a, b, options), ModelCompare(a, b, options))
              << "start '" << start << "' bytes " << x << ", " << y << " options "
              << int{options};
        }
      }
    }
  }
  // Texts of the characters the collation treats apart, sharing a start of
  // any length.
  std::mt19937 rng(4711);
  const char alphabet[] = {'a',    'A',    'e',    'E',    's',    'S',    'z', '^', '*', ' ',
                           '\xDF', '\xE9', '\xC9', '\xE8', '\x8A', '\x9A', '\xFF', '\x9F',
                           '\x80', '\0'};
  auto randomText = [&](size_t maxLen) {
    std::string s(rng() % (maxLen + 1), ' ');
    for (char& c : s) c = alphabet[rng() % sizeof alphabet];
    return s;
  };
  for (int round = 0; round < 100000; ++round) {
    const std::string start = randomText(20);
    const std::string a = start + randomText(5);
    const std::string b = start + randomText(5);
    const TStrCmpOptions options = allOptions[rng() % std::size(allOptions)];
    ASSERT_EQ(StrCompare(a, b, options), ModelCompare(a, b, options))
        << a << " | " << b << " options " << int{options};
  }
}

// The order of index keys: the collation without case wherever that tells
// two texts apart strictly, texts it takes as equal though their accents
// differ ordered by their accent marks from the last character back, and
// transitive where the accent positions are not.
TEST_F(CollationTest, KeyOrderIsTheCollationMadeTransitive) {
  const struct {
    const char* a;
    const char* b;
    int collation;  // StrCmpIDef
    int keys;       // StrCmpIDefKeys
  } cases[] = {
      {"E\xC9", "e\xE9", 0, 0},             // accents in the same places
      {"e\xE9", "\xC9\xC9", 0, -1},          // equal by the accent positions only
      {"E\xC9", "\xC9\xC9", -1, -1},         // which put these apart
      {"e", "\xE9", -1, -1},
      {"\xE9" "e", "e\xE9", -1, -1},          // the later accent sorts after
      {"M\xFCller", "M\xDCLLER", 0, 0},
      {"Muller", "M\xFCller", -1, -1},
      {"a^b", "A B", 0, 0},
      {"stra\xDF" "e", "STRASSE", 0, 0},
      {"ab", "abc", -1, -1},
      {"b", "\xC1", 1, 1},                     // the letters decide before any accent
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(StrCmpIDef(c.a, c.b)), c.collation) << c.a << " | " << c.b;
    EXPECT_EQ(Sign(StrCmpIDefKeys(c.a, c.b)), c.keys) << c.a << " | " << c.b;
    EXPECT_EQ(Sign(StrCmpIDefKeys(c.b, c.a)), -c.keys) << c.a << " | " << c.b;
    // The same texts in code page 850, as level-1 tables hold them.
    std::string oa = c.a, ob = c.b;
    ConvertToOemL(oa);
    ConvertToOemL(ob);
    EXPECT_EQ(Sign(StrCmpIOemKeys(oa, ob)), c.keys) << c.a << " | " << c.b;
  }
  EXPECT_EQ(KeyOrderOf(StrCmpIDef), StrCmpIDefKeys);
  EXPECT_EQ(KeyOrderOf(StrCmpIOem), StrCmpIOemKeys);
  EXPECT_EQ(KeyOrderOf(StrCmpAnsi), StrCmpAnsi);
  // The partial flag of the default options reaches the key order too.
  SetStrCmpOptions(scoPartialCompare);
  EXPECT_EQ(StrCmpIDefKeys("m\xE9i*", "M\xC9IER"), 0);
  SetStrCmpOptions(scoCaseSensitive);
  EXPECT_EQ(StrCmpIDefKeys("m\xE9i*", "M\xC9IER"), -1);

  // Sorted by the key order, random texts stand in an order that no pair
  // contradicts: neither the key order itself (it is transitive) nor, for
  // texts without a sharp s, the collation.
  std::mt19937 rng(6907);
  for (const bool sharpS : {false, true}) {
    const std::string alphabet =
        std::string("eEaA\xE9\xC9\xE8\xC1\xE1^ z") + (sharpS ? "s\xDF" : "");
    std::vector<std::string> texts(400);
    for (std::string& s : texts) {
      s.resize(rng() % 5);
      for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
    }
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return StrCmpIDefKeys(a, b) < 0; });
    for (size_t i = 0; i < texts.size(); ++i) {
      for (size_t j = i + 1; j < texts.size(); ++j) {
        ASSERT_LE(StrCmpIDefKeys(texts[i], texts[j]), 0) << texts[i] << " | " << texts[j];
        ASSERT_EQ(StrCmpIDefKeys(texts[j], texts[i]), -StrCmpIDefKeys(texts[i], texts[j]));
        if (!sharpS) {
          ASSERT_LE(StrCmpIDef(texts[i], texts[j]), 0) << texts[i] << " | " << texts[j];
        }
      }
    }
  }
}

// Every text up to three characters over the letters the collation treats
// apart (accents in every place, 'ß' against "ss", a marked 's', the
// thorns, '^' read as a blank): a key range from the bounds of a text's
// class holds, in the key order and cut to the part's length as keys are,
// every text that the collation calls equal to it, in an index of
// Windows-1252 texts and of code page 850 texts alike; below the part's
// length a lower bound's lowest text holds every text after it and an upper
// bound's highest every text before it, as the collation without case
// orders them.
TEST_F(CollationTest, KeyClassBoundsHoldEveryTextTheCollationCallsEqual) {
  const std::string alphabet = "eE\xE9\xC9\xE8s\xDF\x9A\xFE\xDE^";
  std::vector<std::string> texts{""};
  for (size_t from = 0, to = 1; texts.back().size() < 3; from = to, to = texts.size()) {
    for (size_t i = from; i < to; ++i)
      for (const char c : alphabet) texts.push_back(texts[i] + c);
  }
  auto oem = [](std::string s) {
    ConvertToOemL(s);
    return s;
  };
  // A level-1 table holds a text as code page 850, which reads back as
  // Windows-1252 for a condition.
  std::vector<std::string> oemTexts, readBack;
  for (const std::string& x : texts) {
    oemTexts.push_back(oem(x));
    readBack.push_back(oemTexts.back());
    ConvertToAnsiL(readBack.back());
  }
  const size_t capacities[] = {1, 2, 3};
  size_t widened = 0, unbounded = 0;
  for (const std::string& v : texts) {
    std::string low[3], high[3];
    bool bounded[3];
    for (size_t c = 0; c < 3; ++c) {
      const TKeyClass k = KeyClassBounds(v, capacities[c], low[c], high[c]);
      bounded[c] = k != TKeyClass::kUnbounded;
      unbounded += !bounded[c];
      widened += k == TKeyClass::kWidened;
      if (k == TKeyClass::kSelf) {
        ASSERT_EQ(low[c], v);
        ASSERT_EQ(high[c], v);
      }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& x = texts[i];
      const int order = StrCompare(x, v, 0);
      const bool oemEqual = StrCompare(readBack[i], v, 0) == 0;
      for (size_t c = 0; c < 3 && (order == 0 || oemEqual); ++c) {
        if (!bounded[c]) continue;
        const size_t n = capacities[c];
        if (order == 0) {
          ASSERT_LE(StrCmpIDefKeys(low[c].substr(0, n), x.substr(0, n)), 0) << v << " | " << x << " @" << n;
          ASSERT_LE(StrCmpIDefKeys(x.substr(0, n), high[c].substr(0, n)), 0) << v << " | " << x << " @" << n;
        }
        if (oemEqual) {
          ASSERT_LE(StrCmpIOemKeys(oem(low[c]).substr(0, n), oemTexts[i].substr(0, n)), 0) << v << " | " << x;
          ASSERT_LE(StrCmpIOemKeys(oemTexts[i].substr(0, n), oem(high[c]).substr(0, n)), 0) << v << " | " << x;
        }
      }
      // No text is cut at three characters.
      if (bounded[2] && order <= 0) {
        ASSERT_LE(StrCmpIDefKeys(x, high[2]), 0) << v << " | " << x;
      }
      if (bounded[2] && order >= 0) {
        ASSERT_LE(StrCmpIDefKeys(low[2], x), 0) << v << " | " << x;
      }
    }
  }
  // The cases the bounds are there for occur.
  EXPECT_GT(widened, 1000u);
  EXPECT_GT(unbounded, 100u);
  std::string low, high;
  ASSERT_EQ(KeyClassBounds("e\xE9", 8, low, high), TKeyClass::kWidened);
  EXPECT_LT(StrCmpIDefKeys(low, "e\xE9"), 0);
  EXPECT_LT(StrCmpIDefKeys("e\xE9", high), 0);
  EXPECT_EQ(StrCmpIDefKeys("\xE9\xE8", high), 0);
  EXPECT_EQ(KeyClassBounds("stra\xDF" "e", 8, low, high), TKeyClass::kSelf);
  EXPECT_EQ(KeyClassBounds("stra\xDF" "e", 6, low, high), TKeyClass::kUnbounded);
  EXPECT_EQ(KeyClassBounds("strasse", 6, low, high), TKeyClass::kUnbounded);
  EXPECT_EQ(KeyClassBounds("strand", 5, low, high), TKeyClass::kSelf);
}

// Every text up to four characters over letters with other spellings
// (case, accents in every place, 'ß' against "ss", '^' read as a blank):
// where KeyEqualCutAlike says so, every text that the key order calls equal
// to it stays equal to it when both are cut to the capacity, so that a walk
// from the cut text over the keys equal to it meets them all; it says so
// for every text but those KeyClassBounds leaves unbounded.
TEST_F(CollationTest, KeyEqualTextsStayEqualCutAlike) {
  const std::string alphabet = "eE\xE9\xC9s\xDFS\x9A^ a";
  std::vector<std::string> texts{""};
  for (size_t from = 0, to = 1; texts.back().size() < 4; from = to, to = texts.size()) {
    for (size_t i = from; i < to; ++i)
      for (const char c : alphabet) texts.push_back(texts[i] + c);
  }
  // The key order is transitive: sorted by it, the texts it calls equal
  // stand together.
  std::sort(texts.begin(), texts.end(),
            [](const std::string& a, const std::string& b) { return StrCmpIDefKeys(a, b) < 0; });
  size_t refused = 0, checked = 0;
  for (size_t from = 0, to = 0; from < texts.size(); from = to) {
    while (to < texts.size() && StrCmpIDefKeys(texts[to], texts[from]) == 0) ++to;
    for (size_t i = from; i < to; ++i) {
      const std::string& v = texts[i];
      for (const size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{4}}) {
        std::string low, high;
        const bool alike = KeyEqualCutAlike(v, n);
        ASSERT_EQ(alike, KeyClassBounds(v, n, low, high) != TKeyClass::kUnbounded)
            << v << " @" << n;
        refused += !alike;
        if (!alike) continue;
        for (size_t j = from; j < to; ++j, ++checked)
          ASSERT_EQ(StrCmpIDefKeys(texts[j].substr(0, n), v.substr(0, n)), 0)
              << v << " | " << texts[j] << " @" << n;
      }
    }
  }
  EXPECT_GT(refused, 100u);
  EXPECT_GT(checked, 100000u);
}

// A pattern character matches the characters of its capital: they lie
// between the first and the last of them in the key order, which the key
// order takes as one for every character but the thorns.
TEST_F(CollationTest, CapsClassBoundsHoldEveryCharacterOfTheCapital) {
  std::string apart;
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    const std::string low(1, CapsClassLow(one[0])), high(1, CapsClassHigh(one[0]));
    EXPECT_EQ(Caps(low[0]), Caps(one[0])) << c;
    EXPECT_EQ(Caps(high[0]), Caps(one[0])) << c;
    for (int d = 0; d < 256; ++d) {
      const std::string other(1, static_cast<char>(d));
      if (Caps(other[0]) != Caps(one[0])) continue;
      ASSERT_LE(StrCmpIDefKeys(low, other), 0) << c << " " << d;
      ASSERT_LE(StrCmpIDefKeys(other, high), 0) << c << " " << d;
      if (c < d && StrCmpIDefKeys(one, other) != 0) apart += one + other;
    }
  }
  EXPECT_EQ(apart, "\xDE\xFE");
  EXPECT_EQ(CapsClassLow('\xFE'), '\xDE');
  EXPECT_EQ(CapsClassHigh('\xDE'), '\xFE');
  EXPECT_EQ(CapsClassLow('e'), 'e');
  EXPECT_EQ(CapsClassHigh('\xC9'), '\xC9');
}

// ---------------------------------------------------------------------------
// Case.

TEST(VdbStringCase, CapsAndLoCharFollowWindows1252Letters) {
  struct Case {
    unsigned char c, upper, lower;
  };
  const Case cases[] = {
      {'a', 'A', 'a'},   {'z', 'Z', 'z'},   {'A', 'A', 'a'},   {'1', '1', '1'},
      {0xE4, 0xC4, 0xE4}, {0xC4, 0xC4, 0xE4}, {0xE0, 0xC0, 0xE0}, {0xF6, 0xD6, 0xF6},
      {0xF8, 0xD8, 0xF8}, {0xFE, 0xDE, 0xFE}, {0xD8, 0xD8, 0xF8}, {0xDE, 0xDE, 0xFE},
      {0xFF, 0x9F, 0xFF}, {0x9F, 0x9F, 0xFF}, {0xDF, 0xDF, 0xDF}, {0xF7, 0xF7, 0xF7},
      {0xD7, 0xD7, 0xD7}, {0x9A, 0x9A, 0x9A}, {0x9C, 0x9C, 0x9C}, {0x9E, 0x9E, 0x9E},
      {0x8A, 0x8A, 0x8A}, {0x00, 0x00, 0x00},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(static_cast<unsigned char>(Caps(static_cast<char>(k.c))), k.upper) << int(k.c);
    EXPECT_EQ(static_cast<unsigned char>(LoChar(static_cast<char>(k.c))), k.lower) << int(k.c);
  }
  // the two mappings undo each other on every letter they change
  int changed = 0;
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    if (Caps(ch) != ch) {
      ++changed;
      EXPECT_EQ(LoChar(Caps(ch)), ch) << c;
    }
  }
  EXPECT_EQ(changed, 26 + 23 + 7 + 1);
}

TEST(VdbStringCase, ToUpperAndToLowerWorkInPlace) {
  std::string s = "Gr\xF6\xDF" "e \xFF";
  ToUpper(s);
  EXPECT_EQ(s, "GR\xD6\xDF" "E \x9F");
  ToLower(s);
  EXPECT_EQ(s, "gr\xF6\xDF" "e \xFF");
  std::string longText(300, 'q');
  ToUpperL(longText);
  EXPECT_EQ(longText, std::string(300, 'Q'));
  ToLowerL(longText);
  EXPECT_EQ(longText, std::string(300, 'q'));
}

// ---------------------------------------------------------------------------
// Code pages.

TEST(VdbStringCodePage, ConvertsBothWaysByTheBestFitTables) {
  struct Pair {
    unsigned char from, to;
  };
  const Pair ansiToOem[] = {
      {0xE9, 0x82}, {0xC4, 0x8E}, {0xE4, 0x84}, {0xDF, 0xE1}, {0xFC, 0x81}, {0xDC, 0x9A},
      {0x80, 0x5F}, {0x84, 0x22}, {0x96, 0x2D}, {0xA0, 0xFF}, {0xA7, 0xF5}, {0xFF, 0xFF},
      {0x8A, 0x53}, {0x95, 0x07}, {'A', 'A'}, {0x0F, 0x0F},
  };
  for (const Pair& p : ansiToOem) {
    std::string s(1, static_cast<char>(p.from));
    ConvertToOem(s);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), p.to) << int(p.from);
  }
  const Pair oemToAnsi[] = {
      {0x82, 0xE9}, {0x8E, 0xC4}, {0xE1, 0xDF}, {0x81, 0xFC}, {0xC4, 0x2D}, {0xB3, 0xA6},
      {0xC5, 0x2B}, {0xD5, 0x69}, {0xFF, 0xFF}, {0x9F, 0x83}, {0x0F, 0xA4}, {0x14, 0xB6},
      {0x15, 0xA7}, {0x10, 0x10}, {'z', 'z'},
  };
  for (const Pair& p : oemToAnsi) {
    std::string s(1, static_cast<char>(p.from));
    ConvertToAnsi(s);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), p.to) << int(p.from);
  }
}

TEST(VdbStringCodePage, ThirtyFiveCharactersOfEachSideDoNotSurviveARoundTrip) {
  int ansiLost = 0;
  int oemLost = 0;
  for (int c = 0; c < 256; ++c) {
    std::string a(1, static_cast<char>(c));
    ConvertToOem(a);
    ConvertToAnsi(a);
    if (static_cast<unsigned char>(a[0]) != c) ++ansiLost;
    std::string o(1, static_cast<char>(c));
    ConvertToAnsi(o);
    ConvertToOem(o);
    if (static_cast<unsigned char>(o[0]) != c) ++oemLost;
  }
  EXPECT_EQ(ansiLost, 35);
  EXPECT_EQ(oemLost, 35);
}

TEST(VdbStringCodePage, LongAndZeroTerminatedForms) {
  std::string text = "M\xFCller Stra\xDF" "e";
  std::string converted = text;
  ConvertToOemL(converted);
  EXPECT_EQ(converted, "M\x81ller Stra\xE1" "e");
  ConvertToAnsiL(converted);
  EXPECT_EQ(converted, text);

  char buffer[8] = {'\xE9', '\x00', '\xE9', 0, 0, 0, 0, 0};
  ConvertToOemP(buffer);
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0x82);
  EXPECT_EQ(static_cast<unsigned char>(buffer[2]), 0xE9);  // past the terminator: untouched
  ConvertToAnsiP(buffer);
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0xE9);
  ConvertToAnsiP(nullptr);
  ConvertToOemP(nullptr);
}

TEST(VdbStringCodePage, UmlauteEliminierenSpellsOutAndKeepsTenCharacters) {
  struct Case {
    const char* in;
    int maxLen;
    const char* out;
  };
  const Case cases[] = {
      {"Gr\xF6\xDF" "e-X", 255, "GrOESSeX"},
      {"Gr\xF6\xDF" "en\xE4nderung", 255, "GrOESSenAE"},
      {"\xC4\xD6\xDC\xE4\xF6\xFC", 255, "AEOEUEAEOE"},
      {"---", 255, ""},
      {"abcdefghijkl", 255, "abcdefghij"},
      {"Gr\xF6\xDF" "e", 4, "GrOE"},
      {"", 255, ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    UmlauteEliminieren(s, c.maxLen);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(VdbStringCodePage, LanguageDriversAreAcceptedByNameOnly) {
  EXPECT_EQ(LoadLangDriver("DEU"), -1);
  EXPECT_EQ(LoadLangDriver(""), 0);
  EXPECT_EQ(TestLangDriver("anything"), -1);
  EXPECT_EQ(TestLangDriver(""), 0);
  // a loaded name does not change the collation
  LoadLangDriver("DEU");
  EXPECT_EQ(StrCmpIAnsi("e", "\xE9"), -1);
  LoadLangDriver("");
}

// ---------------------------------------------------------------------------
// Wildcard matching.

// The matcher as written in the rules, without memory: exponential on some
// patterns, used only on short ones.
bool PlainMatch(const std::string& s, const std::string& p, size_t i, size_t j) {
  for (;;) {
    if (i >= s.size()) return j >= p.size() || (j + 1 == p.size() && p[j] == '*');
    if (j >= p.size()) return false;
    if (p[j] == '*') {
      if (j + 1 == p.size()) return true;
      for (size_t k = i; k < s.size(); ++k) {
        if (PlainMatch(s, p, k, j + 1)) return true;
      }
      return false;
    }
    if (p[j] != '?' && Caps(p[j]) != Caps(s[i])) return false;
    ++i;
    ++j;
  }
}

bool PlainMatch(const std::string& s, const std::string& p) {
  return p.empty() || PlainMatch(s, p, 0, 0);
}

TEST(VdbStringMatch, Examples) {
  struct Case {
    const char* text;
    const char* pattern;
    bool expected;
  };
  const Case cases[] = {
      {"abc", "A?C", true},   {"abc", "*", true},      {"abc", "", true},
      {"", "", true},         {"", "*", true},         {"", "?", false},
      {"a", "a**", false},    {"a", "a*", true},       {"ab", "*b", true},
      {"ab", "*a", false},    {"abc", "a*c", true},    {"abc", "a*b", false},
      {"abc", "??", false},   {"abc", "???", true},    {"abc", "????", false},
      {"\xE4rger", "\xC4*", true},  // case folding reaches the accented letters
      {"\xDF", "\xDF", true}, {"", "**", false},       {"abc", "*?*", true},
      {"aXbXc", "*X*X*", true}, {"ab", "a*b*", true}, {"ab", "a*b**", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Match(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
    EXPECT_EQ(Match1(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
    EXPECT_EQ(Match2(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
  }
}

TEST(VdbStringMatch, AgreesWithThePlainMatcherOnRandomPatterns) {
  std::mt19937 rng(2024);
  const char textChars[] = {'a', 'b', 'A', 'B'};
  const char patternChars[] = {'a', 'b', 'A', '*', '*', '?'};
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    std::string pattern;
    size_t tl = rng() % 9;
    size_t pl = rng() % 8;
    for (size_t i = 0; i < tl; ++i) text += textChars[rng() % sizeof textChars];
    for (size_t i = 0; i < pl; ++i) pattern += patternChars[rng() % sizeof patternChars];
    ASSERT_EQ(Match(text, pattern), PlainMatch(text, pattern))
        << "text \"" << text << "\" pattern \"" << pattern << "\"";
  }
}

TEST(VdbStringMatch, ManyStarsAgainstALongTextReturnAtOnce) {
  const std::string text(255, 'a');
  const std::string stars(30, '*');
  std::string starPairs;  // "*a*a...*a" then "b": fails only after trying every split
  for (int i = 0; i < 30; ++i) starPairs += "*a";
  starPairs += 'b';
  std::string starPairsOk = starPairs.substr(0, starPairs.size() - 1);

  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(Match(text, stars));
  EXPECT_FALSE(Match("", stars));
  EXPECT_FALSE(Match(text, starPairs));
  EXPECT_TRUE(Match(text, starPairsOk));
  EXPECT_FALSE(Match(text, stars + "b"));
  EXPECT_TRUE(Match(text + "b", stars + "b"));
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(elapsed, std::chrono::seconds(2));

  // the plain matcher gives the same answers where it is quick
  EXPECT_TRUE(PlainMatch(text, stars));
  EXPECT_FALSE(PlainMatch("", stars));
  EXPECT_TRUE(PlainMatch(text, starPairsOk));
}

// ---------------------------------------------------------------------------
// Soundex.

TEST(VdbStringSoundex, Examples) {
  struct Case {
    const char* word;
    const char* code;
  };
  const Case cases[] = {
      {"Robert", "R163"},  {"Rupert", "R163"},  {"Pfister", "P123"}, {"Tymczak", "T522"},
      {"Lee", "L"},        {"", ""},            {"robert", "R163"},  {"Ashcraft", "A226"},
      {"Jackson", "J25"},  {"1abc", "112"},     {"\xE4" "bc", "\xC4" "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(Soundex(c.word), c.code) << c.word;
}

// ---------------------------------------------------------------------------
// Dynamic short strings.

TEST(VdbStringDyn, CreateCopyAndForget) {
  TDynString p;
  CreateDynString(p, 5);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->size(), 5u);

  MakeDynString("hello", p);
  EXPECT_EQ(*p, "hello");
  MakeDynString(std::string(300, 'x'), p);
  EXPECT_EQ(p->size(), 255u);

  std::string s;
  MakeDynString("hello", p);
  MakeStatString(p, s, 3);
  EXPECT_EQ(s, "hel");

  ForgetDynString(p);
  EXPECT_FALSE(p.has_value());
  ForgetDynString(p);  // nil is left alone
  EXPECT_FALSE(p.has_value());
  MakeStatString(p, s, 255);
  EXPECT_EQ(s, "");
}

TEST(VdbStringDyn, CreateDynAnsiStrCopyTakesARange) {
  struct Case {
    int from, to;
    const char* expected;
  };
  const Case cases[] = {
      {2, 4, "bcd"}, {1, 6, "abcdef"}, {4, 99, "def"}, {5, 3, ""},
      {0, 2, "ab"},  {7, 9, ""},       {-5, -1, ""}, {3, 3, "c"},
  };
  for (const Case& c : cases) {
    TDynString p = CreateDynAnsiStrCopy("abcdef", c.from, c.to);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, c.expected) << c.from << ".." << c.to;
  }
  TDynString big = CreateDynAnsiStrCopy(std::string(400, 'y'), 1, 400);
  EXPECT_EQ(big->size(), 255u);
}

// ---------------------------------------------------------------------------
// Scanning.

TEST(VdbStringScan, LiesWordAndLiesInt32) {
  struct Case {
    const char* text;
    uint16_t start;
    uint16_t value;
    uint16_t endPos;
  };
  const Case words[] = {
      {"123x", 1, 123, 4}, {"x", 1, 0, 1},          {"70000", 1, 7000, 6},
      {"65009", 1, 6500, 6}, {"64999", 1, 64999, 6}, {"a12", 2, 12, 4},
      {"12", 3, 0, 3},     {"12", 0, 0, 0},
  };
  for (const Case& c : words) {
    uint16_t pos = c.start;
    uint16_t value = 777;
    LiesWord(c.text, pos, value);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
  }
  struct Case32 {
    const char* text;
    int32_t value;
    uint16_t endPos;
  };
  const Case32 ints[] = {
      {"2147483647", 2147483647, 11},
      {"99999999999", 2147483647, 12},
      {"2147483648", 2147483647, 11},
      {"0042,", 42, 5},
      {"-1", 0, 1},
  };
  for (const Case32& c : ints) {
    uint16_t pos = 1;
    int32_t value = -9;
    LiesInt32(c.text, pos, value);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
  }
}

TEST(VdbStringScan, SkipDigitInStrAndNPos) {
  uint16_t pos = 1;
  Skip(" \t x", pos);
  EXPECT_EQ(pos, 4);
  pos = 3;
  Skip("ab  ", pos);
  EXPECT_EQ(pos, 5);
  EXPECT_TRUE(Digit('0'));
  EXPECT_TRUE(Digit('9'));
  EXPECT_FALSE(Digit('a'));
  EXPECT_FALSE(Digit('/'));

  EXPECT_TRUE(InStr('t', "abcdefghijklmnopqrstuvwxyz"));   // the 20th character
  EXPECT_FALSE(InStr('u', "abcdefghijklmnopqrstuvwxyz"));  // the 21st is not looked at
  EXPECT_FALSE(InStr('a', ""));

  struct Case {
    const char* sub;
    const char* text;
    int start;
    uint16_t expected;
  };
  const Case cases[] = {
      {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 5, 0}, {"x", "abcb", 1, 0},
      {"", "abc", 1, 0},   {"cb", "abcb", 0, 3}, {"abcb", "abc", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NPos(c.sub, c.text, c.start), c.expected) << c.sub << " in " << c.text;
  }
  std::string longText(70000, 'a');
  longText += 'b';
  EXPECT_EQ(NPos("b", longText, 1), 0);  // beyond what a 16-bit position holds
}

TEST(VdbStringScan, ExtractPartialStringWalksQuotedFields) {
  const std::string text = "a,'b,c',d";
  int32_t pos = 1;
  std::string part;
  ASSERT_TRUE(ExtractPartialString(text, ',', '\'', pos, part));
  EXPECT_EQ(part, "a");
  EXPECT_EQ(pos, 3);
  ASSERT_TRUE(ExtractPartialString(text, ',', '\'', pos, part));
  EXPECT_EQ(part, "'b,c'");
  ASSERT_TRUE(ExtractPartialString(text, ',', '\'', pos, part));
  EXPECT_EQ(part, "d");
  EXPECT_EQ(pos, 11);
  EXPECT_FALSE(ExtractPartialString(text, ',', '\'', pos, part));
  EXPECT_EQ(pos, 11);

  // an empty field looks like the end
  pos = 3;
  EXPECT_FALSE(ExtractPartialString("a,,b", ',', '\'', pos, part));
  EXPECT_EQ(pos, 3);
  // the field is cut to the capacity, the position still moves past it
  pos = 1;
  ASSERT_TRUE(ExtractPartialString("abcdef;g", ';', '"', pos, part, 3));
  EXPECT_EQ(part, "abc");
  EXPECT_EQ(pos, 8);
  pos = 0;
  EXPECT_FALSE(ExtractPartialString("abc", ';', '"', pos, part));
}

TEST(VdbStringScan, SwitchStringTurnsAroundTheFirstCaret) {
  struct Case {
    const char* in;
    int maxLen;
    const char* out;
  };
  const Case cases[] = {
      {"Name^First", 255, "First^Name"}, {"^x", 255, "x^"}, {"AB^CD", 255, "CD^AB"},
      {"plain", 255, "plain"},           {"a^b^c", 255, "b^c^a"}, {"AB^CD", 3, "CD^"},
      {"^", 255, "^"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    SwitchString(s, c.maxLen);
    EXPECT_EQ(s, c.out) << c.in;
    if (c.maxLen == 255) {
      std::string l = c.in;
      SwitchStringL(l);
      EXPECT_EQ(l, c.out) << c.in;
    }
  }
}

// ---------------------------------------------------------------------------
// Editing.

TEST(VdbStringEdit, TrimmingRoutines) {
  std::string s = "xxabcxx";
  SkipChar(s, 255, 'x');
  EXPECT_EQ(s, "abcxx");
  VdbTrimRight(s, 255, 'x');
  EXPECT_EQ(s, "abc");
  s = "xxxx";
  VdbTrimRight(s, 255, 'x');
  EXPECT_EQ(s, "");
  s = "   a b  ";
  NoBlanks(s);
  EXPECT_EQ(s, "a b");
  s = "      ";
  NoBlanks(s);
  EXPECT_EQ(s, "");
  std::string l = std::string(300, '0') + "7" + std::string(300, '0');
  SkipCharL(l, '0');
  VdbTrimRightL(l, '0');
  EXPECT_EQ(l, "7");
}

TEST(VdbStringEdit, TauschReplacesWithoutRecursion) {
  struct Case {
    const char* text;
    const char* oldText;
    const char* newText;
    int maxLen;
    const char* expected;
  };
  const Case cases[] = {
      {"aaaa", "aa", "a", 255, "aa"},   {"aa", "a", "aa", 255, "aaaa"},
      {"abc", "", "x", 255, "abc"},     {"abcabc", "bc", "", 255, "aa"},
      {"abc", "b", "xyz", 4, "axyz"},   {"abc", "x", "y", 255, "abc"},
      {"aXbXc", "X", "--", 255, "a--b--c"}, {"abc", "b", "xyz", 2, "ax"},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    Tausch(s, c.maxLen, c.oldText, c.newText);
    EXPECT_EQ(s, c.expected) << c.text << " " << c.oldText << "->" << c.newText;
  }
  std::string l(200, 'a');
  TauschL(l, "a", "bb");
  EXPECT_EQ(l, std::string(400, 'b'));
  std::string s(200, 'a');
  Tausch(s, 255, "a", "bb");
  EXPECT_EQ(s, std::string(255, 'b'));
}

// ---------------------------------------------------------------------------
// Number texts.

TEST(VdbStringNumbers, RealStrGivesTenSignificantDigits) {
  struct Case {
    double value;
    int maxLen;
    const char* text;
  };
  const Case cases[] = {
      {2.5, 255, "2.5"},
      {-0.125, 255, "-0.125"},
      {1.0 / 3.0, 255, "0.333333333"},
      {-2.0 / 3.0, 255, "-0.666666667"},
      {7, 255, "7"},
      {12, 255, "12"},
      {-3, 255, "-3"},
      {1e20, 255, "100000000000000000000"},
      {1.0000000001, 255, "1."},
      {123.456, 255, "123.456"},
      {12345678901.25, 255, "12345678901"},
      {1234567890.5, 255, "1234567891"},   // a tie goes away from zero
      {-1234567890.5, 255, "-1234567891"},
      {0.1, 255, "0.1"},
      {-0.0, 255, "0"},
      {2.5, 2, "2."},
      {123456.0, 3, "123"},
  };
  for (const Case& c : cases) {
    std::string s = "junk";
    RealStr(c.value, s, c.maxLen);
    EXPECT_EQ(s, c.text) << c.value;
  }
}

TEST(VdbStringNumbers, FixedTextRoundsHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {2.5, 0, "3"},         {3.5, 0, "4"},        {-2.5, 0, "-3"},     {0.125, 2, "0.13"},
      {-0.125, 2, "-0.13"},  {2.675, 2, "2.67"},   // 2.675 is stored just below the tie
      {1.0 / 3.0, 3, "0.333"}, {1234567.891, 2, "1234567.89"}, {-0.0, 1, "0.0"},
      {1e15, 0, "1000000000000000"}, {0.5, 0, "1"}, {1.5, 3, "1.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedText(c.value, c.decimals), c.text) << c.value;
}

// Half away from zero from the exact decimal expansion the C library writes.
std::string RoundedAwayFromExact(double x, int decimals) {
  std::vector<char> buf(1500);
  std::snprintf(buf.data(), buf.size(), "%.1100f", x);
  std::string exact = buf.data();
  const bool negative = exact[0] == '-';
  if (negative) exact.erase(0, 1);
  const size_t point = exact.find('.');
  std::string digits = exact.substr(0, point) + exact.substr(point + 1, decimals);
  const bool up = exact[point + 1 + decimals] >= '5';
  if (up) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) digits.insert(digits.begin(), '1');
    else ++digits[i - 1];
  }
  std::string text = digits.substr(0, digits.size() - decimals);
  if (decimals > 0) text += "." + digits.substr(digits.size() - decimals);
  return (negative && x != 0 ? "-" : "") + text;
}

TEST(VdbStringNumbers, FixedTextsAgreeWithTheExactValueAcrossMagnitudes) {
  std::vector<double> values = {0.0,     -0.0,    0.5,      1.5,     2.5,     0.125,  -0.125,
                                0.375,   2.675,   1e-7,     -1e-7,   5e-324,  1e-300, 4503599627370495.5,
                                9.5e15,  1e16,    1.005,    -1.005,  0.045,   123.25, 1e22,
                                99.995,  -99.995, 0.0049999, 1e300,  -2.5e-3,
                                474096973.71881091594696044921875,  // a tie at 22 decimals
                                // Whole and few-decimal numbers asked for with many decimals.
                                4711.0,  -4711.0, 500.5,    -500.5,  0.1,     1e15 + 0.5,
                                4503599627370495.0, 123456789.125};
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int64_t> cents(-100000000, 100000000);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int i = 0; i < 300; ++i) {
    values.push_back(static_cast<double>(cents(rng)) / 100.0);
    values.push_back(static_cast<double>(cents(rng)) / 8.0);  // many exact ties
    values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
  }
  for (double x : values) {
    for (int d : {0, 1, 2, 3, 4, 9, 15, 22, 25}) {
      char libc[1500];
      std::snprintf(libc, sizeof libc, "%.*f", d, x);
      ASSERT_EQ(FixedTextTiesToEven(x, d), libc) << x << " with " << d;
      ASSERT_EQ(FixedText(x, d), RoundedAwayFromExact(x, d)) << x << " with " << d;
    }
  }
}

}  // namespace
}  // namespace vdb
