#include "engine/language/Vdb02Conditions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbString.h"
#include "engine/storage/VdbText.h"

namespace vdb {

namespace {
uint8_t IndexScore = 0;
}  // namespace

uint8_t LastIndexScore() { return IndexScore; }
void ResetIndexScore() { IndexScore = 0; }

namespace {

constexpr uint8_t T = kTruthTrue;
constexpr uint8_t F = kTruthFalse;
constexpr uint8_t U = kTruthUndefined;

// Truth tables by row (1 in test mode, 0 otherwise): NOT [value], AND and OR
// [left][right].
constexpr uint8_t kNot[2][3] = {{F, T, U}, {F, F, U}};
constexpr uint8_t kAnd[2][3][3] = {{{T, F, U}, {F, F, F}, {U, F, U}},
                                   {{F, F, F}, {F, F, F}, {F, F, U}}};
constexpr uint8_t kOr[2][3][3] = {{{T, T, T}, {T, F, U}, {T, U, U}},
                                  {{F, F, U}, {F, F, U}, {U, U, U}}};

// Operator bytes of a comparison: 127 (von) to 138 (in).
constexpr uint8_t kFirstComparison = kTokVon;
constexpr uint8_t kLastComparison = kTokIn;
// The last operator from which a key range may be derived (similar).
constexpr uint8_t kLastBoundOperator = kTokSimilar;
// Upper end of a prefix range.
constexpr char kPrefixEnd = '\xFE';

// A truth value and its position pair: the table positions of the
// multi-table read at which the outcome is settled (first) and at which the
// negated outcome would be (second).
struct Outcome {
  uint8_t Value = U;
  uint8_t First = 0;
  uint8_t Second = 0;
};

// The state of one X_Passt: the caller's code (skip markers are inserted
// into it), the position of the next byte, the mode, the first positive
// error and N1.
struct CondContext {
  std::string& Code;
  uint16_t Pos = 1;
  uint8_t Mode = 0;
  bool Test = false;
  int16_t Err = 0;
  uint8_t N1 = 0;

  bool AtEnd() const { return Pos < 1 || Pos > Code.size(); }
  uint8_t At(size_t p) const { return static_cast<uint8_t>(Code[p - 1]); }
  int Row() const { return Test ? 1 : 0; }
  void Fail(int16_t e) {
    if (Err <= 0) Err = e;
  }
};

// An operand in the old result form, decoded.
struct Operand {
  uint16_t Type = kVarTypeNone;
  std::string Text;    // type 1
  double Number = 0;   // type 3
  uint16_t Depend = 0;
  int16_t Err = 0;
  TLastMBRec Memo;     // the memo or blob the evaluation read last
};

bool TableIsOpen(FNr t) {
  return OpenTable(t) != nullptr;
}

bool IsString(const Operand& o) { return o.Type == kVarTypeString; }
bool IsNumber(const Operand& o) { return o.Type == kVarTypeReal; }
bool IsMemo(const Operand& o) { return o.Type == kVarTypeMemo; }

Operand Evaluate(const std::string& code, uint16_t& pos, uint8_t mode) {
  Operand o;
  uint8_t buf[kValueBufferSize] = {};
  o.Err = Berechne(code, pos, mode, buf, o.Type, o.Depend);
  o.Memo = LastMBRec;
  switch (o.Type) {
    case kVarTypeString:
      o.Text.assign(reinterpret_cast<const char*>(buf + 1), buf[0]);
      break;
    case kVarTypeReal:
      std::memcpy(&o.Number, buf, sizeof o.Number);
      break;
    default:
      break;
  }
  return o;
}

uint8_t Byte8(uint16_t w) { return static_cast<uint8_t>(std::min<uint16_t>(w, 255)); }

Outcome Truth(const CondContext& c, bool hit, uint16_t depend) {
  if (hit) return {T, c.N1, Byte8(depend)};
  return {F, Byte8(depend), c.N1};
}

// An operand that cannot be had or an error: undefined; a positive error
// stops the evaluation, the not-constant state does not.
Outcome Undefined(CondContext& c, int16_t err, uint16_t depend) {
  if (err > 0) c.Fail(err);
  return {U, Byte8(depend), c.N1};
}

std::string TypePair(uint16_t a, uint16_t b) { return GetTypeName(a) + "->" + GetTypeName(b); }

// The lines of a memo, freed on every path.
struct MemoLines {
  PTextZeile List = nullptr;
  MemoLines() = default;
  ~MemoLines() { LoescheText(List); }
  MemoLines(const MemoLines&) = delete;
  MemoLines& operator=(const MemoLines&) = delete;
  // Reads the memo that the operand read (its table and first block as
  // GetField left them in LastMBRec); 0 or the memo layer's error.
  int16_t Read(const TLastMBRec& memo) {
    if (!TableIsOpen(memo.Table) || memo.Link == 0) return 0;
    MemoError = 0;
    Memo2TL(memo.Table, memo.Link, List, false);
    return MemoError;
  }
};

std::string LineText(const TTextZeile* z) { return z->Text ? *z->Text : std::string(); }

// A text that the key-range setters read back unchanged as one key part: the
// part reader splits at ',', unwraps a leading '(' and drops trailing blanks
// (and leading blanks of later parts). Other texts give no range.
bool UsableBoundText(const std::string& s) {
  if (s.find(',') != std::string::npos) return false;
  if (!s.empty() && (s.front() == '(' || s.front() == ' ' || s.front() == '\t')) return false;
  if (!s.empty() && s.back() == ' ') return false;
  return true;
}

// A number that the column's text reader stores unchanged: the reader takes
// at most 15 characters of a number and keeps the low bytes of an integer
// (a truth value's one byte).
// Other numbers give no range.
bool UsableBoundNumber(uint8_t type, double x, const std::string& text) {
  switch (type) {
    case kColSmallInt:
      return std::abs(x) < 32768 && text.size() <= 15;
    case kColByte:
      return x > -1 && x < 256 && text.size() <= 15;
    // A truth value's key holds 0 or 1: the reader would take any other
    // number's low byte, which sorts elsewhere than the number.
    case kColBoolean:
      return x == 0 || x == 1;
    case kColAutoInc:
    case kColLink:
    case kColLongInt:
    case kColFloat:
      return std::abs(x) < 2147483647.0 && text.size() <= 15;
    default:
      return true;
  }
}

// The prefix of a wildcard pattern before its first '*', '?' or '^'.
std::string PatternPrefix(const std::string& p) {
  const size_t stop = p.find_first_of("*?^");
  return stop == std::string::npos ? p : p.substr(0, stop);
}

// Gives every key part after the first `bounded` parts of the current
// index the value that sorts first in the range's lower bound and last in
// its upper bound, so that the range holds every record whose bounded parts
// lie within it, whatever its later parts hold (negative numbers, fields
// without a value, descending parts). False when a later part has no such
// value (the range must then be dropped).
bool WidenLaterParts(TVdbRelation& rel, int bounded) {
  const uint8_t* def = rel.Indexes[rel.CurrentIndex]->Def();
  return (!rel.RangeLow || SetOuterKeyParts(def, rel.StringCompare, bounded, false, *rel.RangeLow)) &&
         (!rel.RangeHigh || SetOuterKeyParts(def, rel.StringCompare, bounded, true, *rel.RangeHigh));
}

// Key range of the current table from a comparison of its column `col` with
// constant texts (comparison form): see CheckIndexAutomatik.
void DeriveBounds(uint16_t col, uint8_t op, std::string right, std::string upper) {
  const FNr t = FileNo;
  if (!TableIsOpen(t)) return;
  TVdbRelation& rel = TableAt(t);
  if (rel.AccessMode != IndexZgr || !CheckIndexOpen(t, rel.CurrentIndex, false)) return;
  const uint8_t* def = rel.Indexes[rel.CurrentIndex]->Def();
  // A descending part orders its bounds the other way round: only ascending
  // parts (the column number alone) are matched.
  const bool first = PartColumn(def, 1) == static_cast<int16_t>(col);
  const bool second = !first && PartColumn(def, 2) == static_cast<int16_t>(col) &&
                      IndexScore == 4 && rel.RangeHigh != nullptr;
  if (!first && !second) return;
  const int part = first ? 1 : 2;
  std::string low, high;
  bool setLow = false, setHigh = false;
  uint8_t score = 0;
  // A bound on a text part becomes the lowest (a lower bound) or highest (an
  // upper bound) key text of its class (KeyClassBounds), so that the range
  // holds every text that the comparison calls equal to the bound.
  const bool textPart = PartType(def, part) == kColString && col >= 1 &&
                        col <= rel.Columns.size();
  const size_t capacity =
      textPart ? std::min<size_t>(PartLength(def, part) - 1u, rel.Columns[col - 1].Size) : 0;
  // out := the lowest (or highest) key text of text's class; false when no
  // key text bounds it.
  auto bound = [&](const std::string& text, bool highest, std::string& out) {
    if (!textPart) {
      out = text;
      return true;
    }
    std::string other;
    return (highest ? KeyClassBounds(text, capacity, other, out)
                    : KeyClassBounds(text, capacity, out, other)) != TKeyClass::kUnbounded;
  };
  switch (op) {
    case kTokEqual:
      if (!bound(right, false, low) || !bound(right, true, high)) return;
      setLow = setHigh = true;
      score = 4;
      break;
    case kTokGreaterEqual:
    case kTokGreater:
      if (!bound(right, false, low)) return;
      setLow = true;
      score = 1;
      break;
    case kTokLess:
    case kTokLessEqual:
      if (!bound(right, true, high)) return;
      setHigh = true;
      score = 1;
      break;
    case kTokVon:
      if (!bound(right, false, low) || !bound(upper, true, high)) return;
      setLow = setHigh = true;
      score = 2;
      break;
    case kTokLike:
    case kTokSimilar: {
      const std::string prefix = op == kTokLike ? PatternPrefix(right) : right.substr(0, 1);
      if (prefix.empty()) return;
      // A pattern character matches the characters of its capital: the
      // prefix made of their first in the key order, then (the upper bound)
      // of their last followed by the highest character up to the part's
      // length, after every text that begins with a match of the prefix.
      for (const char c : prefix) {
        low += CapsClassLow(c);
        high += CapsClassHigh(c);
      }
      high += kPrefixEnd;
      if (PartType(def, part) == kColString && PartLength(def, part) > high.size() + 1u)
        high.resize(PartLength(def, part) - 1u, kPrefixEnd);
      setLow = setHigh = true;
      score = 3;
      break;
    }
    default:
      return;  // <> and Has give no range
  }
  // A one-character part orders by its byte: an equality or a prefix of one
  // character bounds it by the first and the last byte that the comparison
  // accepts as the whole text.
  if (PartType(def, part) == kColChar &&
      (op == kTokEqual || ((op == kTokLike || op == kTokSimilar) && low.size() == 1))) {
    const char c = low[0];
    auto accepts = [&](char b) {
      return op == kTokEqual ? StrCmpDef(std::string_view(&b, 1), right) == 0 : Caps(b) == Caps(c);
    };
    std::string first, last;
    for (int b = 0; b < 256; ++b) {
      if (!accepts(static_cast<char>(b))) continue;
      if (first.empty()) first.assign(1, static_cast<char>(b));
      last.assign(1, static_cast<char>(b));
    }
    // No character is accepted: no record is either, and any range serves.
    if (!first.empty()) {
      low = first;
      high = last;
    }
  }
  // An equality whose class holds more than one key bounds a range, not
  // one key: no later part may be bounded behind it.
  if (op == kTokEqual && low != high) score = 3;
  // A bound is read back from the text that gives its key: a key text with
  // '^' from its field, the text turned back around its last '^' (a text
  // such as "b ^a", whose field "a^b " ends in a blank, gives none).
  auto readable = [](std::string text) {
    if (text.find('^') != std::string::npos) UnswitchString(text);
    return UsableBoundText(text);
  };
  if ((setLow && !readable(low)) || (setHigh && !readable(high))) return;
  // A text with '^' is a key's text only as a whole (its field is the text
  // turned back around its last '^', which a cut field or a text joined to
  // the first part's with ',' does not give): as a second part, or longer
  // than the part, it gives no range.
  auto turned = [&](const std::string& text) { return text.find('^') != std::string::npos; };
  auto firstPartTurned = [&] {
    if (PartType(def, 1) != kColString || !rel.RangeLow) return false;
    const uint8_t* k = rel.RangeLow->Key.data();
    return std::memchr(k + 1, '^', std::min<size_t>(k[0], PartLength(def, 1) - 1u)) != nullptr;
  };
  if ((setLow && turned(low)) || (setHigh && turned(high)) || (second && firstPartTurned())) {
    if (second) return;
    if (PartType(def, part) != kColString ||
        std::max(setLow ? low.size() : 0, setHigh ? high.size() : 0) + 1u > PartLength(def, part))
      return;
  }
  if (first) {
    if (op == kTokEqual && low == high) {
      SetEqualInd(t, low);
    } else {
      if (setLow) SetFirstInd(t, low);
      if (setHigh) SetLastInd(t, high);
    }
    IndexScore = score;
  } else {
    if (setLow) AppendFirstInd(low);
    if (setHigh) AppendLastInd(high);
    IndexScore = static_cast<uint8_t>(IndexScore + score);
  }
  if (!WidenLaterParts(rel, part)) {
    ClrFilter(t);
    IndexScore = 0;
  }
}

// The comparison of two numbers, or of two texts (with the default
// comparison options), by operator op into hit; false for an operator that
// does not apply to them.
bool CompareNumbers(uint8_t op, double a, double b, bool& hit) {
  switch (op) {
    case kTokLess: hit = a < b; return true;
    case kTokLessEqual: hit = a <= b; return true;
    case kTokEqual: hit = a == b; return true;
    case kTokNotEqual: hit = a != b; return true;
    case kTokGreaterEqual: hit = a >= b; return true;
    case kTokGreater: hit = a > b; return true;
    default: return false;
  }
}

// Whether the three-way order (-1, 0, 1) satisfies the comparison operator
// op, one of kTokLess..kTokGreater.
bool OrderHolds(uint8_t op, int order) {
  switch (op) {
    case kTokLess: return order < 0;
    case kTokLessEqual: return order <= 0;
    case kTokEqual: return order == 0;
    case kTokNotEqual: return order != 0;
    case kTokGreaterEqual: return order >= 0;
    default: return order > 0;
  }
}

bool CompareTexts(uint8_t op, std::string_view a, std::string_view b, bool& hit) {
  switch (op) {
    case kTokLess:
    case kTokLessEqual:
    case kTokEqual:
    case kTokNotEqual:
    case kTokGreaterEqual:
    case kTokGreater: hit = OrderHolds(op, StrCmpDef(a, b)); return true;
    case kTokHas: hit = NPos(b, a, 1) != 0; return true;
    case kTokLike: hit = Match(a, b); return true;
    case kTokSimilar: hit = IstAehnlich(a, b); return true;
    default: return false;
  }
}

Outcome OrLevel(CondContext& c, int depth);

// A comparison with `in`: the position stands behind the operator.
Outcome InComparison(CondContext& c, Operand& left, uint16_t depend) {
  if (!c.AtEnd() && c.At(c.Pos) == kTokAlles) {
    ++c.Pos;
    depend = std::max<uint16_t>(depend, 1);
    if (!IsString(left)) {
      Missed = TypePair(left.Type, kVarTypeString);
      return Undefined(c, 44, depend);
    }
    // The current record is available in full evaluation only.
    if (left.Err < 0 || c.Mode != kModeFull) return Undefined(c, 0, depend);
    return Truth(c, InRec(FileNo, left.Text), depend);
  }
  if (c.AtEnd() || c.At(c.Pos) != kTokBracket) {
    Missed.clear();
    return Undefined(c, 44, depend);
  }
  ++c.Pos;
  if (c.AtEnd() || c.Pos + size_t{c.At(c.Pos)} > c.Code.size()) {
    Missed.clear();
    return Undefined(c, 41, depend);
  }
  const std::string list = c.Code.substr(c.Pos, c.At(c.Pos));
  c.Pos = static_cast<uint16_t>(c.Pos + 1 + list.size());
  if (left.Err < 0) return Undefined(c, 0, depend);
  if (c.Test) return Truth(c, false, depend);  // a list never matches in test mode
  MemoLines lines;
  if (IsMemo(left)) {
    if (c.Mode != kModeFull) return Truth(c, false, depend);
    const int16_t e = lines.Read(left.Memo);
    if (e != 0) return Undefined(c, e, depend);
  }
  bool matched = false;
  bool undefined = false;
  uint16_t p = 1;
  while (p <= list.size() && !matched) {
    const uint16_t before = p;
    Operand e = Evaluate(list, p, c.Mode);
    depend = std::max(depend, e.Depend);
    if (e.Err > 0) return Undefined(c, e.Err, depend);
    if (p == before) {
      Missed = std::string(1, list[p - 1]);
      return Undefined(c, 45, depend);
    }
    if (e.Err < 0) {
      undefined = true;
    } else if (IsMemo(left)) {
      if (!IsString(e)) {
        Missed.clear();
        return Undefined(c, 44, depend);
      }
      matched = MemoMatch(lines.List, e.Text);
    } else if (e.Type != left.Type) {
      Missed.clear();
      return Undefined(c, 44, depend);
    } else if (IsNumber(left)) {
      matched = left.Number == e.Number;
    } else if (IsString(left)) {
      matched = (!e.Text.empty() && Match(left.Text, e.Text)) || left.Text == e.Text ||
                (!left.Text.empty() && Match(e.Text, left.Text));
    } else {
      return Undefined(c, 49, depend);
    }
    if (p <= list.size()) {
      if (static_cast<uint8_t>(list[p - 1]) != kTokAnd) {
        Missed = std::string(1, list[p - 1]);
        return Undefined(c, 45, depend);
      }
      ++p;
    }
  }
  if (!matched && undefined) return Undefined(c, 0, depend);
  return Truth(c, matched, depend);
}

Outcome Comparison(CondContext& c, int depth) {
  const uint16_t start = c.Pos;
  const size_t n = c.Code.size();
  // A range may be derived only when the left operand is exactly a column
  // of the current table directly followed by an operator.
  uint16_t boundColumn = 0;
  if (size_t{start} + 4 <= n && c.At(start) == kTokColumn && c.At(start + 1) == FileNo &&
      c.At(start + 4) >= kFirstComparison && c.At(start + 4) <= kLastBoundOperator) {
    boundColumn = static_cast<uint16_t>(c.At(start + 2) | (c.At(start + 3) << 8));
  }
  Operand left = Evaluate(c.Code, c.Pos, c.Mode);
  const bool leftUndefined = UnDef;
  uint16_t depend = left.Depend;
  if (left.Err > 0) return Undefined(c, left.Err, depend);

  uint8_t op = 0;
  if (!c.AtEnd() && c.At(c.Pos) >= kFirstComparison && c.At(c.Pos) <= kLastComparison)
    op = c.At(c.Pos++);

  if (op == 0) {
    // A bare operand.
    if (left.Err < 0) return Undefined(c, 0, depend);
    if (IsString(left)) return Truth(c, !left.Text.empty(), depend);
    if (IsNumber(left)) {
      if (c.At(start) == kTokColumn && c.Pos == start + 4) {
        const FNr t = c.At(start + 1);
        const uint16_t col = static_cast<uint16_t>(c.At(start + 2) | (c.At(start + 3) << 8));
        if (TableIsOpen(t) && col >= 1 && col <= TableAt(t).Columns.size() &&
            HasUndefFlag(TableAt(t).Columns[col - 1]))
          return Truth(c, !leftUndefined, depend);
      }
      return Truth(c, left.Number != 0, depend);
    }
    if (IsMemo(left) || left.Type == kVarTypeBlob) return Truth(c, left.Memo.Link != 0, depend);
    return Undefined(c, 48, depend);
  }
  if (op == kTokIn) {
    if (IsString(left)) SwitchString(left.Text);
    return InComparison(c, left, depend);
  }

  Operand right = Evaluate(c.Code, c.Pos, c.Mode);
  depend = std::max(depend, right.Depend);
  if (right.Err > 0) return Undefined(c, right.Err, depend);
  Operand upper;
  if (op == kTokVon) {
    if (c.AtEnd() || c.At(c.Pos) != kTokLessEqual) return Undefined(c, 48, depend);
    ++c.Pos;
    upper = Evaluate(c.Code, c.Pos, c.Mode);
    depend = std::max(depend, upper.Depend);
    if (upper.Err > 0) return Undefined(c, upper.Err, depend);
  }
  if (left.Err < 0 || right.Err < 0 || upper.Err < 0) return Undefined(c, 0, depend);
  if (IsString(left)) SwitchString(left.Text);
  if (IsString(right)) SwitchString(right.Text);
  if (IsString(upper)) SwitchString(upper.Text);

  bool hit = false;
  if (op == kTokVon) {
    if (IsString(left) && IsString(right) && IsString(upper)) {
      hit = StrCmpDef(right.Text, left.Text) <= 0 && StrCmpDef(left.Text, upper.Text) <= 0;
    } else if (IsNumber(left) && IsNumber(right) && IsNumber(upper)) {
      hit = right.Number <= left.Number && left.Number <= upper.Number;
    } else {
      Missed = GetTypeName(left.Type) + "->" + GetTypeName(right.Type) + "->" +
               GetTypeName(upper.Type);
      return Undefined(c, 44, depend);
    }
  } else if (IsNumber(left) && IsNumber(right)) {
    if (!CompareNumbers(op, left.Number, right.Number, hit)) return Undefined(c, 49, depend);
  } else if (IsString(left) && IsString(right)) {
    if (!CompareTexts(op, left.Text, right.Text, hit)) return Undefined(c, 49, depend);
  } else if (IsMemo(left) && IsString(right)) {
    if (op != kTokHas && op != kTokLike) return Undefined(c, 49, depend);
    if (c.Mode == kModeFull) {
      MemoLines lines;
      const int16_t e = lines.Read(left.Memo);
      if (e != 0) return Undefined(c, e, depend);
      for (const TTextZeile* z = lines.List; z != nullptr && !hit; z = z->Next) {
        const std::string line = LineText(z);
        hit = op == kTokHas ? NPos(right.Text, line, 1) != 0 : Match(line, right.Text);
      }
    }
  } else if (left.Type != right.Type) {
    Missed = TypePair(left.Type, right.Type);
    return Undefined(c, 44, depend);
  } else {
    // Two values of one type that has no order here (links, objects).
    return Undefined(c, 49, depend);
  }

  if (c.Test && IndexAutomatik && depth == 0 && boundColumn != 0 && right.Depend == 0 &&
      (op != kTokVon || upper.Depend == 0) && TableIsOpen(FileNo) &&
      boundColumn <= TableAt(FileNo).Columns.size()) {
    const TColumnDefinition& cd = TableAt(FileNo).Columns[boundColumn - 1];
    bool usable = true;
    auto text = [&cd, &usable](const Operand& o) {
      if (IsString(o)) return o.Text;
      std::string s;
      RealConvert(cd.DataType, s, o.Number);
      usable = usable && UsableBoundNumber(cd.DataType, o.Number, s);
      return s;
    };
    const std::string low = text(right);
    const std::string high = op == kTokVon ? text(upper) : std::string();
    if (usable) DeriveBounds(boundColumn, op, low, high);
  }
  return Truth(c, hit, depend);
}

Outcome Factor(CondContext& c, int depth) {
  if (c.Err != 0 || c.AtEnd()) return {U, c.N1, c.N1};
  const uint8_t b = c.At(c.Pos);
  if (b == kTokNot) {
    ++c.Pos;
    Outcome r = Factor(c, depth + 1);
    r.Value = kNot[c.Row()][r.Value];
    std::swap(r.First, r.Second);
    return r;
  }
  if (b == '(') {
    ++c.Pos;
    Outcome r = OrLevel(c, depth + 1);
    if (c.Err == 0) {
      if (!c.AtEnd() && c.At(c.Pos) == ')') {
        ++c.Pos;
      } else {
        Missed = ")";
        c.Fail(56);
        r.Value = U;
      }
    }
    return r;
  }
  return Comparison(c, depth);
}

// The operator at the position and an optional skip marker behind it. A
// marker lets the right operand be skipped outside test mode when `decided`
// (the left value settles the result); without one the right operand is
// evaluated and a marker inserted behind the operator. True when the right
// operand was evaluated into `right`.
template <class Next>
bool MarkerStep(CondContext& c, bool decided, Next next, Outcome& right) {
  ++c.Pos;
  if (!c.AtEnd() && c.At(c.Pos) == kTokSkip) {
    if (size_t{c.Pos} + 1 > c.Code.size()) {
      Missed.clear();
      c.Fail(41);
      return false;
    }
    const uint8_t len = c.At(c.Pos + 1);
    c.Pos = static_cast<uint16_t>(c.Pos + 2);
    if (!c.Test && decided) {
      if (c.Pos + size_t{len} > c.Code.size() + 1) {
        Missed = std::string(1, static_cast<char>(kTokSkip));
        c.Fail(45);
        return false;
      }
      c.Pos = static_cast<uint16_t>(c.Pos + len);
      return false;
    }
    right = next();
    return true;
  }
  const uint16_t start = c.Pos;
  right = next();
  if (c.Err <= 0 && c.Pos >= start && c.Code.size() + 2 <= kPcodeCapacity) {
    const char marker[2] = {static_cast<char>(kTokSkip), static_cast<char>(c.Pos - start)};
    c.Code.insert(start - 1u, marker, 2);
    c.Pos = static_cast<uint16_t>(c.Pos + 2);
  }
  return true;
}

Outcome AndLevel(CondContext& c, int depth) {
  Outcome r = Factor(c, depth);
  while (!c.AtEnd() && c.Err == 0 && c.At(c.Pos) == kTokAnd) {
    Outcome right;
    if (!MarkerStep(c, r.Value == F, [&c, depth] { return Factor(c, depth); }, right)) {
      if (c.Err > 0) r.Value = U;  // a damaged skip marker
      continue;
    }
    // A right operand that failed is undefined and is combined like any
    // other value (undefined AND false is false); its error stops the loop.
    const uint8_t value = kAnd[c.Row()][r.Value][right.Value];
    // The second byte is what a negation reports: the positions of both
    // parts for a true conjunction, N1 otherwise.
    const uint8_t second = value == T ? std::max(r.Second, right.Second) : c.N1;
    r = {value, std::min(r.First, right.First), second};
  }
  return r;
}

Outcome OrLevel(CondContext& c, int depth) {
  Outcome r = AndLevel(c, depth);
  while (!c.AtEnd() && c.Err == 0 && c.At(c.Pos) == kTokOr) {
    if (c.Test && IndexAutomatik && FilesOffen > 0 && depth == 0) {
      // A disjunction cannot be served by one range.
      if (TableIsOpen(FileNo)) ClrFilter(FileNo);
      IndexAutomatik = false;
      IndexScore = 0;
    }
    Outcome right;
    if (!MarkerStep(c, r.Value == T, [&c, depth] { return AndLevel(c, depth); }, right)) {
      if (c.Err > 0) r.Value = U;  // a damaged skip marker
      continue;
    }
    // As for AND: undefined OR true is true.
    r = {kOr[c.Row()][r.Value][right.Value], std::max(r.First, right.First),
         std::min(r.Second, right.Second)};
  }
  return r;
}

// ---------------------------------------------------------------------------
// Condition plans.
//
// Most search conditions compare columns with constants: "$Name = 'x' and
// $Number > 5". For such a condition the structure above (operators, skip
// markers, operand extents) is the same for every record, and each operand
// is one column token or one literal. A plan is that structure read once:
// a tree of comparisons, NOT, AND and OR whose operands are a column (table
// and column number) or a decoded literal. Running it reads each column
// as FetchDirectOperand does (a view into the record, or a buffer of the
// plan) and compares with the same routines the general evaluation uses, so
// it gives exactly what the general evaluation gives, and it allocates
// nothing per record.
//
// A plan is made only for condition code whose every comparison it can run
// and only in full evaluation; while running, anything unusual (a table or
// column no longer there, a column type whose value is not a text or a
// number, operands of types that cannot be compared) hands the record back
// to the general evaluation, which also reports the error. Running a plan
// has no side effects beyond those of the column reads, so the general
// evaluation may follow. Code whose AND or OR still lacks its skip marker
// is left to the general evaluation, which inserts the marker; the changed
// code then gets its own plan.

struct PlanNode {
  enum Kind : uint8_t { kCompare, kNot, kAnd, kOr } kind = kCompare;
  uint8_t op = 0;          // kCompare: the operator byte
  int16_t operands[3] = {-1, -1, -1};  // kCompare: left, right, upper (von)
  // kCompare: the side (1 right, 2 left) of a text literal compared by
  // order with a column on the other side; 0 for other comparisons.
  uint8_t textLiteral = 0;
  int16_t child = -1;      // kNot
  uint16_t first = 0;      // kAnd, kOr: the items [first, first + count)
  uint16_t count = 0;
};

// An operand of an AND or OR chain: the node and whether a skip marker
// stands before it (the general evaluation skips it when the left value
// settles the result).
struct PlanItem {
  int16_t node = -1;
  bool marked = false;
};

}  // namespace

struct ConditionPlan {
  std::string code;     // the condition code the plan was read from
  bool usable = false;  // false: the code is left to the general evaluation
  int16_t root = -1;
  std::vector<PlanNode> nodes;
  std::vector<PlanItem> items;
  std::vector<TDirectOperand> operands;
  // A value buffer per operand.
  std::vector<std::array<uint8_t, kValueBufferSize>> buffers;
  // Scratch texts for column values with '^' (swapped parts), reused from
  // record to record.
  std::string scratch[3];
};

namespace {

// Reads the structure of condition code into a plan, as the general
// evaluation walks it. Every reader returns -1 (or false) when the code
// holds something a plan does not run.
class PlanReader {
 public:
  explicit PlanReader(ConditionPlan& plan) : plan_(plan), code_(plan.code) {}

  bool Read() {
    pos_ = 1;
    const int16_t root = OrLevel();
    if (root < 0 || pos_ != code_.size() + 1) return false;
    plan_.root = root;
    plan_.buffers.resize(plan_.operands.size());
    return true;
  }

 private:
  bool AtEnd() const { return pos_ < 1 || pos_ > code_.size(); }
  uint8_t At(size_t p) const { return static_cast<uint8_t>(code_[p - 1]); }

  int16_t Add(const PlanNode& n) {
    if (plan_.nodes.size() >= INT16_MAX) return -1;
    plan_.nodes.push_back(n);
    return static_cast<int16_t>(plan_.nodes.size() - 1);
  }

  // An operand that the general evaluation reads as one token; a text's
  // parts are swapped once here (see Fetch).
  int16_t Operand() {
    TDirectOperand o;
    if (!ReadDirectOperand(code_, pos_, o)) return -1;
    if (o.Kind == TDirectOperand::kText) SwitchString(o.Text);
    plan_.operands.push_back(std::move(o));
    return static_cast<int16_t>(plan_.operands.size() - 1);
  }

  // What may follow an operand so that the general evaluation stops there:
  // a comparison operator (left operand), the end, AND, OR, ')' or the
  // upper-bound operator of von.
  bool OperandEnds() const {
    if (AtEnd()) return true;
    const uint8_t b = At(pos_);
    return (b >= kFirstComparison && b <= kLastComparison) || b == kTokAnd || b == kTokOr ||
           b == ')';
  }

  int16_t Comparison() {
    PlanNode n;
    n.kind = PlanNode::kCompare;
    n.operands[0] = Operand();
    if (n.operands[0] < 0 || AtEnd()) return -1;
    const uint8_t op = At(pos_);
    switch (op) {
      case kTokVon:
      case kTokLess:
      case kTokLessEqual:
      case kTokEqual:
      case kTokNotEqual:
      case kTokGreaterEqual:
      case kTokGreater:
      case kTokHas:
      case kTokLike:
      case kTokSimilar:
        break;
      default:
        return -1;  // in, a bare operand or no operator
    }
    n.op = op;
    ++pos_;
    n.operands[1] = Operand();
    if (n.operands[1] < 0 || !OperandEnds()) return -1;
    if (op == kTokVon) {
      if (AtEnd() || At(pos_) != kTokLessEqual) return -1;
      ++pos_;
      n.operands[2] = Operand();
      if (n.operands[2] < 0 || !OperandEnds()) return -1;
    } else if (op >= kTokLess && op <= kTokGreater) {
      const auto kind = [this](int16_t i) { return plan_.operands[size_t(i)].Kind; };
      const auto left = kind(n.operands[0]), right = kind(n.operands[1]);
      if (left == TDirectOperand::kColumn && right == TDirectOperand::kText) n.textLiteral = 1;
      if (left == TDirectOperand::kText && right == TDirectOperand::kColumn) n.textLiteral = 2;
    }
    return Add(n);
  }

  int16_t Factor() {
    if (AtEnd()) return -1;
    const uint8_t b = At(pos_);
    if (b == kTokNot) {
      ++pos_;
      PlanNode n;
      n.kind = PlanNode::kNot;
      n.child = Factor();
      return n.child < 0 ? -1 : Add(n);
    }
    if (b == '(') {
      ++pos_;
      const int16_t inner = OrLevel();
      if (inner < 0 || AtEnd() || At(pos_) != ')') return -1;
      ++pos_;
      return inner;
    }
    return Comparison();
  }

  // A chain of `next` joined by the operator byte `tok`, as AndLevel and
  // OrLevel read it.
  template <class Next>
  int16_t Chain(PlanNode::Kind kind, uint8_t tok, Next next) {
    const int16_t first = next();
    if (first < 0) return -1;
    std::vector<PlanItem> chain{{first, false}};
    while (!AtEnd() && At(pos_) == tok) {
      ++pos_;
      PlanItem item;
      if (!AtEnd() && At(pos_) == kTokSkip) {
        if (pos_ + 1 > code_.size()) return -1;
        const uint8_t len = At(pos_ + 1);
        pos_ = static_cast<uint16_t>(pos_ + 2);
        const uint16_t start = pos_;
        item.node = next();
        // A marker that does not span its operand exactly is left to the
        // general evaluation.
        if (item.node < 0 || pos_ - start != len) return -1;
        item.marked = true;
      } else {
        // The general evaluation inserts a marker here while there is room.
        if (code_.size() + 2 <= kPcodeCapacity) return -1;
        item.node = next();
        if (item.node < 0) return -1;
      }
      chain.push_back(item);
    }
    if (chain.size() == 1) return first;
    PlanNode n;
    n.kind = kind;
    n.first = static_cast<uint16_t>(plan_.items.size());
    n.count = static_cast<uint16_t>(chain.size());
    plan_.items.insert(plan_.items.end(), chain.begin(), chain.end());
    return Add(n);
  }

  int16_t AndLevel() {
    return Chain(PlanNode::kAnd, kTokAnd, [this] { return Factor(); });
  }
  int16_t OrLevel() {
    return Chain(PlanNode::kOr, kTokOr, [this] { return AndLevel(); });
  }

  ConditionPlan& plan_;
  const std::string& code_;
  size_t pos_ = 1;
};

// Runs a plan for the current record in full evaluation. False hands the
// record to the general evaluation.
class PlanRun {
 public:
  // columns: the layouts of the plan's column operands for a run of
  // records (one per operand, filled on first use), or nullptr to lay each
  // column out anew.
  // record: the bytes of a record of table `table` to read that table's
  // columns from (through columns only), or nullptr for its record buffer.
  PlanRun(ConditionPlan& plan, uint8_t n1, TDirectColumn* columns, FNr table = 0,
          const uint8_t* record = nullptr)
      : plan_(plan), n1_(n1), columns_(columns), table_(table), record_(record) {}

  bool Node(int16_t i, Outcome& r) {
    const PlanNode& n = plan_.nodes[static_cast<size_t>(i)];
    switch (n.kind) {
      case PlanNode::kCompare:
        return n.textLiteral != 0 ? CompareWithText(n, r) : Compare(n, r);
      case PlanNode::kNot:
        if (!Node(n.child, r)) return false;
        r.Value = kNot[0][r.Value];
        std::swap(r.First, r.Second);
        return true;
      case PlanNode::kAnd:
      case PlanNode::kOr:
        break;
    }
    const bool isAnd = n.kind == PlanNode::kAnd;
    if (!Node(plan_.items[n.first].node, r)) return false;
    for (uint16_t k = 1; k < n.count; ++k) {
      const PlanItem& item = plan_.items[size_t{n.first} + k];
      // A marked operand is skipped when the left value settles the result.
      if (item.marked && r.Value == (isAnd ? F : T)) continue;
      Outcome right;
      if (!Node(item.node, right)) return false;
      if (isAnd) {
        const uint8_t value = kAnd[0][r.Value][right.Value];
        const uint8_t second = value == T ? std::max(r.Second, right.Second) : n1_;
        r = {value, std::min(r.First, right.First), second};
      } else {
        r = {kOr[0][r.Value][right.Value], std::max(r.First, right.First),
             std::min(r.Second, right.Second)};
      }
    }
    return true;
  }

 private:
  // The value of operand i; `buf` holds a column's value, `scratch` a
  // column's text whose parts are swapped.
  bool Fetch(int16_t i, std::string& scratch, TDirectValue& v) {
    const size_t k = static_cast<size_t>(i);
    const TDirectOperand& o = plan_.operands[k];
    if (columns_ != nullptr && o.Kind == TDirectOperand::kColumn) {
      TDirectColumn& c = columns_[k];
      if (c.Rel == nullptr || OpenTable(o.Table) != c.Rel) {
        if (!ResolveDirectColumn(o, c)) {
          c.Rel = nullptr;
          return false;
        }
      }
      const uint8_t* record = o.Table == table_ ? record_ : nullptr;
      if (!FetchDirectColumn(o, c, plan_.buffers[k].data(), v, record)) return false;
    } else if (record_ != nullptr && o.Kind == TDirectOperand::kColumn) {
      return false;
    } else if (!FetchDirectOperand(o, plan_.buffers[k].data(), v)) {
      return false;
    }
    // A column's text with '^' compares with its parts swapped.
    if (o.Kind == TDirectOperand::kColumn && v.Type == kVarTypeString &&
        std::memchr(v.Text.data(), '^', v.Text.size()) != nullptr) {
      scratch.assign(v.Text);
      SwitchString(scratch);
      v.Text = scratch;
    }
    return true;
  }

  // A comparison by order of a text column with a text literal: the
  // literal stands as the plan holds it and the column is compared with it
  // straight away. The flags end as the general order of fetching leaves
  // them. False for a column that is no text column.
  bool CompareWithText(const PlanNode& n, Outcome& r) {
    const bool literalRight = n.textLiteral == 1;
    const int16_t column = n.operands[literalRight ? 0 : 1];
    const TDirectOperand& literal = plan_.operands[size_t(n.operands[literalRight ? 1 : 0])];
    TDirectValue v;
    if (!Fetch(column, plan_.scratch[0], v) || v.Type != kVarTypeString) return false;
    if (literalRight) {
      CheckUnDef = false;
      UnDef = false;
    }
    const std::string_view text = std::string_view(literal.Text).substr(0, kShortStringMax);
    const bool hit =
        OrderHolds(n.op, literalRight ? StrCmpDef(v.Text, text) : StrCmpDef(text, v.Text));
    if (hit) r = {T, n1_, Byte8(v.Depend)};
    else r = {F, Byte8(v.Depend), n1_};
    return true;
  }

  // Out of line: its three values would otherwise give every node, the
  // comparison with a text literal that a scan runs per record included, a
  // large frame.
  [[gnu::noinline]] bool Compare(const PlanNode& n, Outcome& r) {
    TDirectValue left, right, upper;
    if (!Fetch(n.operands[0], plan_.scratch[0], left) ||
        !Fetch(n.operands[1], plan_.scratch[1], right))
      return false;
    if (n.op == kTokVon && !Fetch(n.operands[2], plan_.scratch[2], upper)) return false;
    const uint16_t depend = std::max({left.Depend, right.Depend, upper.Depend});
    const bool texts = left.Type == kVarTypeString && right.Type == kVarTypeString;
    const bool numbers = left.Type == kVarTypeReal && right.Type == kVarTypeReal;
    bool hit = false;
    if (n.op == kTokVon) {
      if (texts && upper.Type == kVarTypeString) {
        hit = StrCmpDef(right.Text, left.Text) <= 0 && StrCmpDef(left.Text, upper.Text) <= 0;
      } else if (numbers && upper.Type == kVarTypeReal) {
        hit = right.Number <= left.Number && left.Number <= upper.Number;
      } else {
        return false;
      }
    } else if (numbers) {
      if (!CompareNumbers(n.op, left.Number, right.Number, hit)) return false;
    } else if (texts) {
      if (!CompareTexts(n.op, left.Text, right.Text, hit)) return false;
    } else {
      return false;
    }
    if (hit) r = {T, n1_, Byte8(depend)};
    else r = {F, Byte8(depend), n1_};
    return true;
  }

  ConditionPlan& plan_;
  uint8_t n1_;
  TDirectColumn* columns_;
  FNr table_;
  const uint8_t* record_;
};

// The plans of the conditions run last, the most recent first: a search
// runs one condition over many records, a join or a nested record-set
// construct a few in turn.
constexpr size_t kPlanSlots = 4;
// Shared with the condition runs that use them, which keep a plan that
// drops out of the slots.
std::array<std::shared_ptr<ConditionPlan>, kPlanSlots> Plans;

// The plan read from code, read on first use (usable or not).
const std::shared_ptr<ConditionPlan>& PlanRead(const std::string& code) {
  for (size_t i = 0; i < kPlanSlots && Plans[i]; ++i) {
    if (Plans[i]->code != code) continue;
    if (i > 0) std::rotate(Plans.begin(), Plans.begin() + static_cast<ptrdiff_t>(i),
                           Plans.begin() + static_cast<ptrdiff_t>(i) + 1);
    return Plans[0];
  }
  auto plan = std::make_shared<ConditionPlan>();
  plan->code = code;
  plan->usable = PlanReader(*plan).Read();
  std::rotate(Plans.begin(), Plans.end() - 1, Plans.end());
  Plans[0] = std::move(plan);
  return Plans[0];
}

// The plan of code; nullptr when it has none.
ConditionPlan* PlanOf(const std::string& code) {
  ConditionPlan* plan = PlanRead(code).get();
  return plan->usable ? plan : nullptr;
}

// Whether a plan may run cond in mode: in full evaluation, on p-code, not
// near the nesting bound (the general evaluation stops deep nesting with an
// error; the plan leaves that to it).
bool PlanMayRun(const std::string& cond, uint8_t mode) {
  return mode == kCondFull && !cond.empty() && cond.size() <= kPcodeCapacity &&
         EvalNesting() + 4 <= kMaxEvalDepth;
}

// Runs plan for the current record: false when the general evaluation must
// run; else position := the first position of the outcome and the result
// as X_Passt gives it.
// table and record as PlanRun takes them.
bool RunPlan(ConditionPlan* plan, TDirectColumn* columns, uint16_t& position, bool& result,
             FNr table = 0, const uint8_t* record = nullptr) {
  if (plan == nullptr) return false;
  Outcome r;
  if (!PlanRun(*plan, Byte8(h_FNr(0)), columns, table, record).Node(plan->root, r)) return false;
  position = r.First;
  result = r.Value == T;
  return true;
}

}  // namespace

bool HasConditionPlan(const std::string& cond) {
  return cond.size() <= kPcodeCapacity && PlanOf(cond) != nullptr;
}

namespace {

bool Passt(std::string& cond, uint8_t mode, int16_t& err, uint16_t& position, bool planned) {
  err = 0;
  position = 0;
  if (mode != kCondTest && mode != kCondUnlessFalse && mode != kCondFull) return false;
  const uint8_t n1 = Byte8(h_FNr(0));
  if (cond.empty()) {
    position = n1;
    return true;
  }
  bool result = false;
  if (planned && PlanMayRun(cond, mode) && RunPlan(PlanOf(cond), nullptr, position, result))
    return result;
  CondContext c{cond};
  c.Mode = mode;
  c.Test = mode == kCondTest;
  c.N1 = n1;
  Outcome r;
  if (cond.size() > kPcodeCapacity) {
    // Longer text is no p-code.
    Missed.clear();
    c.Fail(41);
  } else {
    r = OrLevel(c, 0);
    if (c.Err == 0 && !c.AtEnd()) {
      // Code left over: the condition is not what its start seemed to be.
      Missed = std::string(1, static_cast<char>(c.At(c.Pos)));
      c.Fail(45);
      r.Value = U;
    }
  }
  // An operand's error makes only its comparison undefined; the value of
  // the whole follows the truth tables.
  err = c.Err;
  if (err != 0) {
    position = 0;
    SetReconvert(err, cond, 1, c.Pos, true);
  } else {
    position = r.First;
  }
  switch (mode) {
    case kCondTest:
      return r.Value == U;
    case kCondUnlessFalse:
      return r.Value != F;
    default:
      return r.Value == T;
  }
}

}  // namespace

bool X_Passt(std::string& cond, uint8_t mode, int16_t& err, uint16_t& position) {
  return Passt(cond, mode, err, position, true);
}

bool X_PasstInterpreted(std::string& cond, uint8_t mode, int16_t& err, uint16_t& position) {
  return Passt(cond, mode, err, position, false);
}

namespace {

// The records a TConditionRun evaluates without a plan before it takes one.
constexpr int kUnplannedRuns = 4;

}  // namespace

TConditionRun::TConditionRun(std::string& cond) : cond_(cond), unplanned_(kUnplannedRuns) {}

TConditionRun::~TConditionRun() = default;

bool TConditionRun::Planned(uint8_t mode) {
  if (!PlanMayRun(cond_, mode)) return false;
  // The condition changes only by the skip markers its general evaluation
  // inserts, which lengthen it: a plan of the same length is its plan.
  if (!plan_ || plan_->code.size() != cond_.size()) Replan();
  return plan_->usable;
}

bool TConditionRun::Passt(uint8_t mode, int16_t& err, uint16_t& position) {
  if (unplanned_ > 0 && !plan_) {
    --unplanned_;
    return X_PasstInterpreted(cond_, mode, err, position);
  }
  bool result = false;
  if (Planned(mode) && RunPlan(plan_.get(), columns_.data(), position, result)) {
    err = 0;
    return result;
  }
  return X_PasstInterpreted(cond_, mode, err, position);
}

int TConditionRun::PasstOn(FNr t, const uint8_t* record, uint16_t& position) {
  bool result = false;
  if (!Planned(kCondFull) || !RunPlan(plan_.get(), columns_.data(), position, result, t, record))
    return -1;
  return result ? 1 : 0;
}

void TConditionRun::Refresh() {
  plan_.reset();
  columns_.clear();
}

void TConditionRun::Replan() {
  plan_ = PlanRead(cond_);
  columns_.assign(plan_->usable ? plan_->operands.size() : 0, TDirectColumn{});
}

namespace {

// Reads cond as exactly one comparison (<, <=, =, <>, >=, >) of a column
// with a number literal, either way round: true with the column, the
// operator and the number.
bool ReadColumnNumberComparison(const std::string& cond, TDirectOperand& column, uint8_t& op,
                                double& number) {
  size_t pos = 1;
  TDirectOperand right;
  if (!ReadDirectOperand(cond, pos, column) || pos > cond.size()) return false;
  op = static_cast<uint8_t>(cond[pos - 1]);
  if (op < kTokLess || op > kTokGreater) return false;
  ++pos;
  if (!ReadDirectOperand(cond, pos, right) || pos != cond.size() + 1) return false;
  if (column.Kind == TDirectOperand::kNumber) std::swap(column, right);
  number = right.Number;
  return column.Kind == TDirectOperand::kColumn && right.Kind == TDirectOperand::kNumber;
}

}  // namespace

bool ComparesNumberColumnWithLiteral(const std::string& cond) {
  TDirectOperand left;
  uint8_t op = 0;
  double number = 0;
  if (!ReadColumnNumberComparison(cond, left, op, number)) return false;
  const TVdbRelation* rel = OpenTable(left.Table);
  if (rel == nullptr || left.Column < 1 || left.Column > rel->Columns.size()) return false;
  const TColumnDefinition& cd = rel->Columns[left.Column - 1];
  if (cd.Width == 0 || (cd.ColumnFlags & kFlagFormula) != 0) return false;
  switch (cd.DataType) {
    case kColSmallInt:
    case kColFloat:
    case kColByte:
    case kColAutoInc:
    case kColLongInt:
      return true;
    default:
      return false;
  }
}

void CheckIndexAutomatik(const std::string& cond, int8_t& saveIndex, ZugriffsArt& saveAccess) {
  saveIndex = 0;
  saveAccess = NummerZgr;
  if (!TableIsOpen(FileNo)) {
    IndexAutomatik = false;
    return;
  }
  TVdbRelation& rel = TableAt(FileNo);
  saveIndex = static_cast<int8_t>(rel.CurrentIndex);
  saveAccess = rel.AccessMode;
  if (rel.RangeLow != nullptr || rel.RangeHigh != nullptr || rel.AccessMode == MarkZgr) {
    IndexAutomatik = false;
    return;
  }
  IndexAutomatik = true;
  // A bound is taken only from an operand that no record of the walk
  // changes (dependency 0). The test runs see the table as the walk reads
  // it: with no multi-table read in force, so that its columns and those of
  // every other table count as changing. A read that an earlier statement
  // left behind may not hold this table, and would make its columns count
  // as constants: "id <= k" would bound id by the k of whatever record the
  // buffer holds.
  ScopedValue<TRelRec> noRead(RelRec, TRelRec{});
  const bool everyIndex =
      rel.AccessMode == NummerZgr || (rel.AccessMode == IndexZgr && rel.CurrentIndex == 0);
  const int first = everyIndex ? (rel.HasAutoInc ? 0 : 1) : rel.CurrentIndex;
  const int last = everyIndex ? std::min<int>(rel.LastIndex, kMaxIndexes - 1) : rel.CurrentIndex;
  // The best index's range is kept aside as its test run left it: a run
  // starts from the same state (no range, score 0) whichever index went
  // before, so running it again would derive the same bounds.
  int best = -1;
  uint8_t bestScore = 0;
  std::unique_ptr<Index> bestLow, bestHigh;
  for (int i = first; i <= last && IndexAutomatik; ++i) {
    // An index that cannot be opened (stale or damaged where nothing may
    // rebuild it, its file missing) holds no range of the records.
    if (!CheckIndexOpen(FileNo, static_cast<uint8_t>(i), false)) continue;
    rel.CurrentIndex = static_cast<uint8_t>(i);
    rel.AccessMode = IndexZgr;
    ClrFilter(FileNo);
    IndexScore = 0;
    TestSelektion(cond, kCondTest);
    const bool bounded = rel.RangeLow != nullptr || rel.RangeHigh != nullptr;
    if (bounded && IndexScore > bestScore) {
      best = i;
      bestScore = IndexScore;
      bestLow = std::move(rel.RangeLow);
      bestHigh = std::move(rel.RangeHigh);
    }
  }
  ClrFilter(FileNo);
  if (best >= 0 && bestScore > 0) {
    rel.CurrentIndex = static_cast<uint8_t>(best);
    rel.AccessMode = IndexZgr;
    rel.RangeLow = std::move(bestLow);
    rel.RangeHigh = std::move(bestHigh);
    IndexScore = bestScore;
    IndexAutomatik = true;
  } else {
    rel.CurrentIndex = static_cast<uint8_t>(saveIndex);
    rel.AccessMode = saveAccess;
    IndexAutomatik = false;
  }
}

void ClearIndexAutomatik(int8_t saveIndex, ZugriffsArt saveAccess) {
  if (!IndexAutomatik) return;
  if (TableIsOpen(FileNo)) {
    TVdbRelation& rel = TableAt(FileNo);
    ClrFilter(FileNo);
    rel.CurrentIndex = static_cast<uint8_t>(saveIndex);
    rel.AccessMode = saveAccess;
  }
  IndexAutomatik = false;
}

namespace {

// Whether a key part (or column) of this type holds a whole number whose
// key bytes are its value's bytes: keys of such a part are equal exactly
// when their values are.
bool IsWholeNumberKeyType(uint8_t type) {
  return type == kColSmallInt || type == kColByte || type == kColLongInt || type == kColAutoInc;
}

// Whether the range in force on the current table (derived with score) holds
// every record its condition accepts: no text key part is bounded by an
// ordering comparison, and no bounded part is a column that may hold no
// value (a comparison reads such a field as 0, its key stands apart from
// every value's), but for an equality of an integer first part with a
// number other than 0, which such a field never meets. Scores: 1 and 2
// bound the first part by one; 4 is an equality on it; 5 and 6 (an equality
// on the first part plus 1 or 2) bound the second; above 4 both parts are
// bounded.
bool RangeHoldsEveryMatch(uint8_t score) {
  const TVdbRelation& rel = TableAt(FileNo);
  const IndexDescriptor* d = rel.Indexes[rel.CurrentIndex];
  if (d == nullptr) return false;
  auto text = [d](int part) {
    const uint8_t type = PartType(d->Def(), part);
    return type == kColString || type == kColChar;
  };
  auto column = [&rel, d](int part) -> const TColumnDefinition* {
    const int16_t col = PartColumn(d->Def(), part);
    if (col < 1 || static_cast<size_t>(col) > rel.Columns.size()) return nullptr;
    return &rel.Columns[static_cast<size_t>(col) - 1];
  };
  auto nullable = [&column](int part) {
    const TColumnDefinition* cd = column(part);
    return cd != nullptr && HasUndefFlag(*cd);
  };
  // An integer's key begins with its value's bytes, all 0 for 0 alone.
  auto equalsNonZeroInteger = [&](const TColumnDefinition& cd) {
    const uint8_t type = PartType(d->Def(), 1);
    if (score < 4 || type != cd.DataType || PartLength(d->Def(), 1) != cd.Size + 1u ||
        !rel.RangeLow || !IsWholeNumberKeyType(type))
      return false;
    const uint8_t* key = rel.RangeLow->Key.data();
    return std::any_of(key, key + cd.Size, [](uint8_t b) { return b != 0; });
  };
  if (nullable(1) && !equalsNonZeroInteger(*column(1))) return false;
  if (score > 4 && nullable(2)) return false;
  if (score == 1 || score == 2) return !text(1);
  if (score == 5 || score == 6) return !text(2);
  return true;
}

}  // namespace

ScopedIndexRange::ScopedIndexRange(FNr t, const std::string& cond, bool choose, TRangeUse use)
    : table_(t) {
  if (!choose) return;
  CheckIndexAutomatik(cond, index_, access_);
  ranged_ = IndexAutomatik;
  if (ranged_ && use == TRangeUse::kEveryMatch && !RangeHoldsEveryMatch(IndexScore)) {
    ClearIndexAutomatik(index_, access_);
    ranged_ = false;
  }
}

ScopedIndexRange::~ScopedIndexRange() {
  FileNo = table_;
  if (ranged_) ClearIndexAutomatik(index_, access_);
}

bool RangeAcceptsEveryRecord(FNr t, const std::string& cond) {
  if (!RangeHoldsOneKey(t)) return false;
  TDirectOperand left;
  uint8_t op = 0;
  double x = 0;
  if (!ReadColumnNumberComparison(cond, left, op, x) || op != kTokEqual || left.Table != t)
    return false;
  const TVdbRelation& rel = TableAt(t);
  const uint8_t* def = rel.Indexes[rel.CurrentIndex]->Def();
  if (PartColumn(def, 1) != static_cast<int16_t>(left.Column)) return false;
  const TColumnDefinition& cd = rel.Columns[left.Column - 1u];
  if (cd.Width == 0 || (cd.ColumnFlags & kFlagFormula) != 0 || PartLength(def, 1) != cd.Size + 1u)
    return false;
  double lowest = -2147483648.0, highest = 2147483647.0;
  if (cd.DataType == kColSmallInt) lowest = -32768.0, highest = 32767.0;
  if (cd.DataType == kColByte) lowest = 0, highest = 255;
  if (!(x >= lowest && x <= highest) || x != std::floor(x)) return false;
  // The key as the key reader builds it from the number's text.
  const bool nullable = HasUndefFlag(cd);
  const uint32_t valueBytes = cd.Size + 1u - (nullable ? 1u : 0u);
  const auto v = static_cast<uint32_t>(static_cast<int32_t>(x));
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  if (valueBytes > sizeof bytes) return false;
  const uint8_t* key = rel.RangeLow->Key.data();
  return std::memcmp(key, bytes, valueBytes) == 0 && (!nullable || key[valueBytes] == 1);
}

bool RangeCandidates(FNr t, const std::string& cond, std::vector<int32_t>& out, bool* accepted) {
  if (accepted != nullptr) *accepted = false;
  TVdbRelation& rel = TableAt(t);
  if (rel.RecordCount < 0) return false;
  ScopedFile state(t);
  rel.AccessMode = NummerZgr;
  ScopedIndexRange range(t, cond, true, TRangeUse::kEveryMatch);
  if (!range.Ranged()) return false;
  if (RangeHoldsOneKey(t)) {
    if (accepted != nullptr) *accepted = RangeAcceptsEveryRecord(t, cond);
    int16_t e = 0;
    const int32_t n = ErsteRecNr(t, true, e);
    if (e == 0 && n > 0) out.push_back(n);
    return true;
  }
  (void)RangeRecords(t, out, SIZE_MAX);
  std::sort(out.begin(), out.end());
  return true;
}

bool RangeHoldsOneKey(FNr t) {
  const TVdbRelation* rel = OpenTable(t);
  if (rel == nullptr || rel->AccessMode != IndexZgr || rel->CurrentIndex >= kMaxIndexes ||
      !rel->RangeLow || !rel->RangeHigh || rel->RangeLow->Key != rel->RangeHigh->Key)
    return false;
  const IndexDescriptor* d = rel->Indexes[rel->CurrentIndex];
  if (d == nullptr || !d->Unique || PartColumn(d->Def(), 2) != 0) return false;
  // Integer keys are equal exactly when their bytes are: no other text or
  // number compares equal to them.
  const int16_t col = PartColumn(d->Def(), 1);
  if (col < 1 || static_cast<size_t>(col) > rel->Columns.size()) return false;
  const uint8_t type = PartType(d->Def(), 1);
  if (type != rel->Columns[static_cast<size_t>(col) - 1].DataType) return false;
  return IsWholeNumberKeyType(type);
}

bool RangeRecords(FNr t, std::vector<int32_t>& out, size_t limit) {
  TVdbRelation& rel = TableAt(t);
  int16_t e = 0;
  for (int32_t n = ErsteRecNr(t, true, e); e == 0 && n > 0; n = NaechsteRecNr(t, true, e)) {
    if (out.size() == limit) return false;
    out.push_back(n);
    rel.CurrentRecord = n;
  }
  return true;
}

}  // namespace vdb
