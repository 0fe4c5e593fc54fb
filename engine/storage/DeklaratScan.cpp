/*
 * Scans the engine's short strings with 1-based positions, where 0 means not found. NextIdentifier
 * and NextWord skip blanks, read one name or quoted word and move pos on. SkipForm steps over one
 * balanced unit and reports a missing closer through Missed. LabView and NameExtrakt pull names
 * out of a text. Texts built here are cut to kShortStringMax, and several results are also left in
 * the shared StatStr.
 */
#include "engine/storage/DeklaratScan.h"

#include <algorithm>
#include <random>
#include <string>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// Character at 1-based position pos of s, '\0' where there is none.
char CharAt(const std::string& s, size_t pos) {
  return (pos >= 1 && pos <= s.size()) ? s[pos - 1] : '\0';
}

// Drops trailing characters that are not name characters.
void TrimNonLetters(std::string& s) {
  while (!s.empty() && !Letter(s.back())) s.pop_back();
}

}  // namespace

int CPos(char c, const std::string& s) {
  size_t p = s.find(c);
  return p == std::string::npos ? 0 : static_cast<int>(p + 1);
}

int PPos(const std::string& s) { return CPos('.', s); }

int nChar(char c, const std::string& s) {
  int p = CPos(c, s);
  // An absent c gives size + 1, one past the end, so the whole text counts as lying before it;
  // StrForm relies on this for a number without a point.
  return p == 0 ? static_cast<int>(s.size()) + 1 : p;
}

bool Letter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Only a to z are folded to upper case. The check accepts '-', digits, '@', letters, '_' and
  // seven fixed byte values above 127.
  if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 32);
  return u == '-' || (u >= '0' && u <= '9') || u == '@' || (u >= 'A' && u <= 'Z') || u == '_' ||
         u == 196 || u == 214 || u == 220 || u == 223 || u == 228 || u == 246 || u == 252;
}

void ChrConcat(std::string& s, char c) {
  s += c;
  CutShortString(s);
}

void StrConcat(std::string& s, const std::string& t) {
  s += t;
  CutShortString(s);
}

void Ins1Char(std::string& s, char c) {
  s.insert(s.begin(), c);
  CutShortString(s);
}

void ChangeChar(std::string& s, char oldChar, char newChar) {
  for (char& c : s) {
    if (c == oldChar) c = newChar;
  }
}

int l_length(const std::string& s) {
  int n = 0;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 32) ++n;
  }
  return n;
}

std::string_view LabView(std::string_view name) {
  const std::string_view n = name.substr(0, 40);
  size_t end = 0;
  while (end < n.size() && (Letter(n[end]) || n[end] == '.')) ++end;
  while (end > 0 && n[end - 1] == '_') --end;
  return n.substr(0, end);
}

std::string LabString(const std::string& name) { return std::string(LabView(name)); }

std::string VLabString(const std::string& name) {
  StatStr = LabString(name);
  return StatStr;
}

std::string NameExtrakt(const std::string& s) {
  std::string word;
  int p = CPos('(', s);
  if (p > 0) {
    // pos points at the character after '(', so "L(NAME)" gives pos 3 and the word "NAME"; without
    // '(' the result is empty.
    uint16_t pos = static_cast<uint16_t>(std::min<int>(p + 1, 65535));
    NextWord(s, pos, word);
  }
  StatStr = word;
  return StatStr;
}

void NextIdentifier(const std::string& s, uint16_t& pos, std::string& ident) {
  size_t p = std::max<size_t>(pos, 1);
  while (CharAt(s, p) == ' ') ++p;
  const size_t start = p;
  while (p <= s.size() && (Letter(s[p - 1]) || s[p - 1] == ExtChar)) ++p;
  ident = s.substr(std::min(start - 1, s.size()), p - start);
  TrimNonLetters(ident);
  CutShortString(ident);
  pos = static_cast<uint16_t>(std::min<size_t>(p, 65535));
}

void NextWord(const std::string& s, uint16_t& pos, std::string& word) {
  size_t p = std::max<size_t>(pos, 1);
  while (CharAt(s, p) == ' ') ++p;
  const char first = CharAt(s, p);
  if (p <= s.size() && (first == '\'' || first == '"')) {
    // Searching from 0-based p starts just after the opening quote. For "'ab'x", word is "ab" and
    // pos ends at 4, on the closing quote rather than past it.
    const size_t close = s.find(first, p);  // 0-based: searches from the next character
    if (close == std::string::npos) {
      word = s.substr(p);
      p = s.size() + 1;
    } else {
      word = s.substr(p, close - p);
      p = close + 1;  // on the closing quote
    }
  } else {
    const size_t start = p;
    while (p <= s.size() && (Letter(s[p - 1]) || s[p - 1] == '.' || s[p - 1] == ExtChar)) ++p;
    word = s.substr(std::min(start - 1, s.size()), p - start);
    TrimNonLetters(word);
  }
  CutShortString(word);
  pos = static_cast<uint16_t>(std::min<size_t>(p, 65535));
}

uint16_t SkipForm(const std::string& s, uint16_t& pos) {
  size_t p = std::max<size_t>(pos, 1);
  std::string expected(1, ' ');  // closing characters still expected; a blank at the bottom
  // 56 is the number of the message ""%s" expected", whose argument DoError takes from Missed, set
  // below.
  uint16_t result = 56;
  while (p <= s.size()) {
    const char c = s[p - 1];
    bool broken = false;
    switch (c) {
      case '\'':
      case '"':
        expected += c;
        do {
          ++p;
        } while (p <= s.size() && s[p - 1] != c);
        if (p > s.size()) {
          broken = true;
        } else {
          expected.pop_back();
        }
        break;
      case '(': expected += ')'; break;
      case '[': expected += ']'; break;
      case '{': expected += '}'; break;
      case ')':
      case ']':
      case '}':
        if (expected.size() < 2 || c != expected.back()) {
          broken = true;
        } else {
          expected.pop_back();
        }
        break;
      case '^':
        ++p;  // the next character is taken literally
        break;
      default:
        break;
    }
    if (broken) break;
    ++p;
    // Only the blank remains once a whole unit is passed: one plain character, a quoted text, a
    // bracket group, or '^' with its next character. "(a)b" scanned from 1 stops with pos 4.
    if (expected.size() == 1) {
      result = 0;
      break;
    }
  }
  // On failure Missed gets the innermost closer still expected, or the bottom blank when a closer
  // appears with nothing open.
  if (result != 0) Missed = std::string(1, expected.back());
  pos = static_cast<uint16_t>(std::min<size_t>(p, 65535));
  return result;
}

std::string RandomString(int n) {
  static std::minstd_rand rng{std::random_device{}()};
  std::string s;
  const int count = std::clamp(n, 0, kShortStringMax);
  for (int i = 0; i < count; ++i) s += static_cast<char>('a' + rng() % 26);
  return s;
}

}  // namespace vdb
