// Engine text to UTF-8 and back, as the console converts it.
#include "engine/api/VdbUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vdb {
namespace {

TEST(VdbUtf8Test, EveryWindows1252ByteSurvivesTheRoundTrip) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(AnsiToUtf8("\x96"), "\xE2\x80\x93");
  EXPECT_EQ(Utf8ToAnsi("M\xC3\xBCller \xE2\x82\xAC"), "M\xFCller \x80");
}

TEST(VdbUtf8Test, CharactersOutsideTheCodePageAndStrayBytes) {
  struct {
    const char* utf8;
    const char* ansi;
  } const cases[] = {
      {"\xE4\xB8\xAD", "?"},           // a character the code page lacks
      {"\xF0\x9F\x98\x80x", "?x"},     // outside the basic plane
      {"\xFC" "ber", "\xFC" "ber"},   // already Windows-1252
      {"\xC3", "\xC3"},               // cut-off sequence
      {"\xC0\xAF", "\xC0\xAF"},       // overlong form
      {"\xED\xA0\x80", "\xED\xA0\x80"},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.ansi;
}

}  // namespace
}  // namespace vdb
