// The language's compiler and reconversion: turns the text of an
// expression, condition or procedure into p-code (Vdb02.h describes the
// format) and turns p-code back into text for error reports and listings.
#include "engine/language/Vdb02.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "engine/language/HostFunctions.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// While set, a reference to a definition variable adds the tables its definition uses to the set
// of tables of the expression being compiled (see VarToken).
bool CheckDef = true;
// Procedure number handed to KonvertVarNr when Aggregate makes a statistic variable and when
// InitDef makes or reuses a definition.
uint16_t ActProcNr = 0;
// Collects every table reached through a dotted column path in any compilation; ColumnRef only
// adds to it, nothing here clears it.
TableSet LinkFileSet = 0;

// --- Hook defaults.

bool NoLoadMakro(const std::string&) { return false; }
void NoUnloadMakro() {}
uint16_t NoFontNr(const std::string&) { return 0; }
// With these defaults LoadMakro refuses every name, so the ExecMacro construct fails with error
// 20, and FontNr answers 0, so every '@' font reference fails with error 51.
TLoadMakroProc LoadMakro = NoLoadMakro;
TUnloadMakroProc UnloadMakro = NoUnloadMakro;
TFontNrProc FontNr = NoFontNr;

// The negative result is not an error to the callers here, which test e > 0: InitDef accepts any
// definition, while a Choice block still fails with error 41 because ResType stays 0.
int16_t NoCompileEval(const std::string&, uint16_t&, uint8_t, void*, uint16_t& ResType,
                      uint16_t& DependencyWord) {
  ResType = 0;
  DependencyWord = 0;
  return -1;
}

bool NoFindCall(const std::string&, std::string&, int32_t, uint16_t&, uint16_t&, uint8_t&,
                uint16_t&) {
  return false;
}
bool NoExtCallName(uint8_t, uint16_t, std::string&, int32_t) { return false; }
std::string NoSystemFunctionName(uint16_t, uint16_t) { return std::string(); }
bool NoUserFunc(const std::string&, std::string&, uint8_t&, uint8_t&, uint16_t&) { return false; }
bool NoUserFuncName(uint16_t, std::string&) { return false; }
// With these defaults Self is object 1000, and any object number below 10000 belongs to class
// 1000.
int32_t DefaultSelf() { return 1000; }
uint16_t DefaultObjectClassId(uint16_t ObjectId) { return ObjectId < 10000 ? 1000 : 0; }
// 0 means no such member; callers treat any result that is 0 or negative as a 16-bit signed value
// as not found.
uint16_t NoMember(uint16_t, const std::string&) { return 0; }
// A nonzero answer means no member information; MemberToken then writes a method token and clears
// the current class.
uint16_t NoMemberInfo(uint16_t, uint16_t, std::string&, bool&, int32_t&) { return 1; }

// The compiler and the reconversion reach every host service (external calls, system functions,
// user functions, members, trial evaluation) only through this set of hooks.
TLanguageHooks LanguageHooks;

namespace {

// Longest number literal the compiler converts, characters.
constexpr size_t kMaxNumberText = 40;

// Column numbers are 1-based: null for an empty slot, column 0 or a number past the table's last
// column.
const TColumnDefinition* ColumnOf(int t, uint16_t c) {
  const TVdbRelation* rel = TableInSlot(t);
  if (rel == nullptr || c < 1 || c > rel->Columns.size()) return nullptr;
  return &rel->Columns[c - 1];
}

// The enumeration column whose values the next name is first tried as.
struct EnumContext {
  bool set = false;
  FNr table = 0;
  uint16_t column = 0;
};

// Nesting count of CompileLevel; nested lists, argument blocks, macros and definitions (InitDef
// calls back through TransForm) each add a level, and reaching kMaxCompileDepth gives error 60.
int gCompileDepth = 0;

class Compiler;
// The compiler currently running; CheckExpression reads its enumeration context so that a
// definition compiled from inside braces sees the column written just before it.
Compiler* gActiveCompiler = nullptr;

int16_t CompileLevel(const std::string& text, const EnumContext& ctx, bool inList,
                     std::string& code, TableSet& files, uint16_t& pos);

// The first hidden statistic variable whose name is exactly name, numbered
// as VarNr numbers (frame-relative inside a frame). Names of statistic
// variables are p-code: they may hold points and pass 40 bytes, so the
// ordinary look-up (module prefix, 40-character cut) cannot find them.
uint16_t FindStatVar(const std::string& name) {
  // Searches from the top entry down, so the highest-numbered match wins; with no variables at all
  // start is 0 and the loop does not run.
  const uint16_t start = std::min<uint16_t>(MaxVarPtr != 0 ? MaxVarPtr : VarCount, kMaxVars);
  for (uint16_t n = start; n >= 1; --n) {
    const TVarEntry& e = VarList[n];
    // References and empty entries cannot be statistic variables.
    if ((e.Flags & kVarFlagReference) != 0 || e.Obj == nullptr) continue;
    if (e.Obj->Name == name) {
      // Inside a frame, numbers above VarPtr are returned frame-relative: with VarPtr 100 and a
      // match at 103 the result is 3 with kFrameBit set.
      if (VarPtr > 0 && n > VarPtr) return static_cast<uint16_t>((n - VarPtr) | kFrameBit);
      return n;
    }
  }
  return 0;
}

// A one-pass translator: Step reads one token at the 1-based source position pos and appends its
// p-code to out, collecting the tables used in files; the first error stops the run and pos is
// left at its place.
class Compiler {
 public:
  Compiler(const std::string& source, const EnumContext& inherited, bool inList)
      : s_(source), inherited_(inherited), inList_(inList) {
    // Starting from the inherited context lets a nested list or argument block resolve an
    // enumeration value against the column written just before it in the enclosing text.
    enumCtx = inherited;
  }

  // A step may write several bytes, so the size limit is checked after each one; exceeding it
  // becomes error 60 with an empty Missed.
  void Run() {
    while (pos <= s_.size() && err == 0 && !stop_) {
      Step();
      if (err == 0 && (overflow_ || out.size() >= kPcodeLimit)) {
        err = 60;
        Missed.clear();
      }
      // Table scopes opened by TableToken end once pos passes their closing parenthesis, or at
      // once on error, restoring the FileNo that was current before them.
      while (!scopes_.empty() && (err != 0 || pos >= scopes_.back().end)) {
        FileNo = scopes_.back().saved;
        scopes_.pop_back();
      }
    }
  }

  std::string out;
  TableSet files = 0;
  int16_t err = 0;
  // 1-based source position of the next character; after an error it stays at the place reported
  // to SetErrorPos.
  uint16_t pos = 1;
  EnumContext enumCtx;

 private:
  struct Scope {
    uint16_t end;  // source position behind the closing parenthesis
    FNr saved;     // FileNo to restore there
  };

  size_t Size() const { return s_.size(); }
  // 1-based access that yields '\0' outside the text, so lookahead past the end needs no separate
  // bounds check.
  char At(size_t p) const { return p >= 1 && p <= s_.size() ? s_[p - 1] : '\0'; }

  // Writing. A token that does not fit sets overflow_ (error 60).
  void Tok(uint8_t b) {
    // lastTok_ decides whether a following '[' opens an 'in' list and whether an enumeration value
    // follows arithmetic.
    lastTok_ = b;
    Byte(b);
  }
  void Byte(uint8_t b) {
    if (PcodeFits(out, 1)) {
      out.push_back(static_cast<char>(b));
    } else {
      overflow_ = true;
    }
  }
  void Word(uint16_t w) {
    if (!PcodePutWord(out, w)) overflow_ = true;
  }
  void Integer(uint16_t n) {
    // lastTok_ records the width the value selects: 255 gives kTokByte, 256 gives kTokWord.
    lastTok_ = n <= 255 ? kTokByte : kTokWord;
    if (!PcodePutInteger(out, n)) overflow_ = true;
  }
  void Double(double x) {
    Tok(kTokDouble);
    if (!PcodePutDouble(out, x)) overflow_ = true;
  }
  void Counted(const std::string& t) {
    if (!PcodePutCountedText(out, t)) overflow_ = true;
  }
  void Raw(const std::string& t) {
    if (PcodeFits(out, t.size())) {
      out += t;
    } else {
      overflow_ = true;
    }
  }
  void Fail(int16_t e, const std::string& missed) {
    err = e;
    Missed = missed;
  }

  void Step() {
    const char raw = At(pos);
    const char c = Caps(raw);
    // The lookahead is read only while pos + 1 can still lie inside a short string; beyond that
    // two-character tokens are not recognised.
    const char c2 = pos < kShortStringMax ? Caps(At(pos + 1)) : '\0';
    // Checked before the format item, so ':=' is never taken as a width item.
    if (c == ':' && c2 == '=') {
      Tok(kTokAssign);
      pos += 2;
      return;
    }
    // ':' is always consumed here; 'L' or 'R' followed by a blank only when digits follow,
    // otherwise it falls through to Name.
    if ((c == ':' || ((c == 'L' || c == 'R') && c2 == ' ')) && FormatItem(c)) return;
    if (c == '.' && c2 == '.') {
      stop_ = true;  // the rest of the text is a comment
      return;
    }
    // D'…' is a date-time literal and T'…' a time literal, either quote character allowed.
    if ((c == 'D' || c == 'T') && (c2 == '\'' || c2 == '"')) return DateTimeLiteral(c);
    switch (c) {
      case '\t':
      case '\n':
      case '\r':
      case ' ': ++pos; return;
      case '(': return OpenParen();
      case ')':
      case '*':
      case '+':
      case ',':
      case '-':
      case '/':
      case ';':
      case '!':
      case '\\':
      case ']':
      case '_':
      case '}':
      case '~':
        // These characters are their own token: the p-code byte is the source character itself.
        Tok(static_cast<uint8_t>(raw));
        ++pos;
        return;
      case '&': return Single(kTokAnd);
      case '#': return Single(kTokNotEqual);
      case '|': return Single(kTokHas);
      case '=': return Single(kTokEqual);
      case '<':
        if (c2 == '=') return Double2(kTokLessEqual);
        if (c2 == '>') return Double2(kTokNotEqual);
        return Single(kTokLess);
      case '>':
        if (c2 == '<') return Double2(kTokNotEqual);
        if (c2 == '=') return Double2(kTokGreaterEqual);
        return Single(kTokGreater);
      case '?':
        Single(kTokLike);
        if (At(pos) == '?') {
          ++pos;
          Tok(kTokSel);
          ArgBlock(kTokSel);
        }
        return;
      case '"':
      case '\'': return StringLiteral();
      // Only directly after the 'in' token does '[' open a compiled value list; elsewhere it is
      // the plain bracket token.
      case '[':
        if (lastTok_ == kTokIn) return InList();
        return Single(kTokBracket);
      case '{': return Definition();
      // '^' and one character give a one-character string holding that character's low five bits:
      // 'M' (0x4D) gives 13. pos is clamped so a final '^' does not pass the end.
      case '^': {
        Tok(kTokString);
        Byte(1);
        Byte(static_cast<uint8_t>(At(pos + 1)) & 0x1F);
        pos = static_cast<uint16_t>(std::min<size_t>(pos + 2, Size() + 1));
        return;
      }
      case '@': return FontRef();
      case '$': return DollarRef();
      case '.': return Point();
      default: break;
    }
    // Names begin with A to Z (after Caps) or one of three further bytes above 0x7F; any other
    // character is error 45 naming it.
    if (Digit(c)) return NumberLiteral();
    if ((c >= 'A' && c <= 'Z') || c == '\xC4' || c == '\xD6' || c == '\xDC') return Name();
    Fail(45, std::string(1, raw));
  }

  void Single(uint8_t tok) {
    Tok(tok);
    ++pos;
  }
  void Double2(uint8_t tok) {
    Tok(tok);
    pos += 2;
  }

  // ':' or 'L'/'R' and a blank: a width item when digits follow. Returns
  // false when an 'L' or 'R' is to be read as a name after all.
  bool FormatItem(char c) {
    // Width item: the number after the blanks, then an optional 'F' not followed by a letter, or a
    // '.' or '_' written as its own byte. ': 10F' gives kTokFormat, integer 10, kTokFormF; 'L 5'
    // gives kTokLForm and 5.
    uint16_t p = static_cast<uint16_t>(pos + 1);
    Skip(s_, p);
    if (Digit(At(p))) {
      Tok(c == ':' ? kTokFormat : c == 'L' ? kTokLForm : kTokRForm);
      uint16_t n = 0;
      LiesWord(s_, p, n);
      Integer(n);
      Skip(s_, p);
      const char f = At(p);
      if ((f == 'F' || f == 'f') && (p == Size() || !Letter(At(p + 1)))) {
        Tok(kTokFormF);
        ++p;
      } else if (f == '.' || f == '_') {
        Tok(static_cast<uint8_t>(f));
        ++p;
      }
      pos = p;
      return true;
    }
    // A ':' without digits is still a format token with no width, and blanks after it are
    // consumed.
    if (c != ':') return false;
    Tok(kTokFormat);
    pos = p;
    return true;
  }

  // The text between the quote (or bracket) at pos and its partner; pos
  // moves behind the partner. False (error 56) when there is none.
  bool Delimited(std::string& inner) {
    // SkipForm moves q behind the partner, so the inner text starts one character after pos and is
    // two shorter than q - pos: 'ab' at position 1 gives q 5 and inner "ab".
    uint16_t q = pos;
    if (SkipForm(s_, q) != 0) {
      err = 56;  // Missed: the expected character, set by SkipForm
      pos = q;
      return false;
    }
    inner = s_.substr(pos, q - pos - 2);
    pos = q;
    return true;
  }

  void DateTimeLiteral(char c) {
    // pos moves from the D or T to the quote that Delimited expects.
    ++pos;  // on the quote
    std::string text;
    if (!Delimited(text)) return;
    // Both kinds are written as doubles: minutes for a time (error 140 on bad text), a converted
    // timestamp for a date (error 137).
    if (c == 'T') {
      int16_t minutes = 0;
      if (StringToZeit(text, minutes) != 0) return Fail(140, text);
      Double(minutes);
    } else {
      TVdbTimeStamp ts{};
      if (StringToVdbTimeStamp(text, ts) != 0) return Fail(137, text);
      Double(VdbTimeStampToVdbDateTime(ts));
    }
  }

  void StringLiteral() {
    std::string text;
    if (!Delimited(text)) return;
    Tok(kTokString);
    Counted(text);
  }

  void OpenParen() {
    // parenMark_ is the position behind the outermost parenthesis already matched, so only a '('
    // beyond it is checked again; each outer pair is matched once and an unmatched one is error
    // 56.
    if (pos > parenMark_) {
      uint16_t q = pos;
      if (SkipForm(s_, q) != 0) {
        err = 56;
        pos = q;
        return;
      }
      parenMark_ = q;
    }
    Single('(');
  }

  // A nested compilation of text whose first character stands at source
  // position start; its error stops this one at the place inside the text.
  bool Nested(const std::string& text, uint16_t start, bool inList, std::string& code,
              TableSet& tables) {
    uint16_t npos = 1;
    const int16_t e = CompileLevel(text, enumCtx, inList, code, tables, npos);
    if (e != 0) {
      err = e;
      pos = static_cast<uint16_t>(std::min<size_t>(start + npos - 1, Size() + 1));
      return false;
    }
    return true;
  }

  // The list is compiled with inList set, so enumeration values are written as bare numbers, and
  // is stored as kTokBracket with its code counted.
  void InList() {
    const uint16_t start = static_cast<uint16_t>(pos + 1);
    std::string inner;
    if (!Delimited(inner)) return;
    std::string code;
    TableSet tables = 0;
    if (!Nested(inner, start, true, code, tables)) return;
    files |= tables;
    Tok(kTokBracket);
    Counted(code);
  }

  // '{name = expression}' makes or updates a definition variable through InitDef and compiles to a
  // reference to it.
  void Definition() {
    std::string inner;
    if (!Delimited(inner)) return;
    int16_t e = 0;
    const uint16_t n = InitDef(inner, files, e);
    if (e != 0) {
      err = e;
      return;
    }
    Tok(kTokVar);
    Word(n);
  }

  void FontRef() {
    uint16_t p = static_cast<uint16_t>(pos + 1);
    std::string name;
    NextWord(s_, p, name);
    // pos moves at least one past the '@', so an empty name still makes progress before error 51.
    pos = std::max<uint16_t>(p, static_cast<uint16_t>(pos + 1));
    const uint16_t n = FontNr(name);
    if (n == 0) return Fail(51, name);
    Tok(kTokFont);
    Word(n);
  }

  // '$' forces the word to be a column, table or variable, skipping the function look-ups of Name.
  void DollarRef() {
    uint16_t p = static_cast<uint16_t>(pos + 1);
    std::string word;
    NextWord(s_, p, word);
    pos = std::max<uint16_t>(p, static_cast<uint16_t>(pos + 1));
    if (ColumnRef(word)) return;
    // ColumnRef sets err without claiming the word when a path is too long.
    if (err != 0) return;
    if (const FNr t = FileNumber(word)) return TableToken(t, false);
    if (const uint16_t v = VarNr(word)) return VarToken(v);
    Fail(50, word);
  }

  void Point() {
    Single(kTokPoint);
    // A point with fewer than two characters after it, or a blank after it, stays a lone point
    // token.
    if (Size() + 1 - pos < 2 || At(pos) == ' ') return;
    uint16_t p = pos;
    std::string id;
    NextIdentifier(s_, p, id);
    pos = std::max(p, pos);
    if (UserFunc(id)) return;
    uint8_t code = 0;
    if (FindStarFunc(id, code)) {
      Tok(kTokStar);
      Byte(code);
      return;
    }
    // Members are looked up in currentClass_, the class left by the previous object, member or
    // Self token.
    const uint16_t m = LanguageHooks.FindMember(currentClass_, id);
    if (static_cast<int16_t>(m) > 0) return MemberToken(currentClass_, m);
    Fail(50, id);
  }

  // Answers true also when host functions are barred, after setting that error, so callers stop
  // looking further.
  bool UserFunc(const std::string& name) {
    std::string sig;
    uint8_t id = 0, group = 0;
    uint16_t required = 0;
    if (!LanguageHooks.GetUserFunc(name, sig, id, group, required)) return false;
    if (HostFunctionsAreBarred()) {
      Fail(kErrHostFuncBarred, name);
      return true;
    }
    Tok(kTokUserFunc);
    Word(id);
    // The token carries the function id as a word, the low byte of its required argument count and
    // its signature cut to a short string.
    Byte(static_cast<uint8_t>(required & 0xFF));
    Counted(sig.substr(0, kShortStringMax));
    return true;
  }

  void MemberToken(uint16_t cls, uint16_t m) {
    std::string name;
    bool isProperty = false;
    int32_t typeId = 0;
    // Missing member information writes a method token and leaves class 0, so a following member
    // lookup runs against class 0.
    if (LanguageHooks.GetMemberInfo(cls, m, name, isProperty, typeId) != 0) {
      isProperty = false;
      typeId = 0;
    }
    Tok(isProperty ? kTokProperty : kTokMethod);
    Word(m);
    // The member's type becomes the class for a following '.member'.
    currentClass_ = static_cast<uint16_t>(typeId);
  }

  // Digits, points, colons and underscores form one literal: an underscore, or exactly two points
  // without colons, give a timestamp; colons a time in minutes written as an integer; anything
  // else a plain number.
  void NumberLiteral() {
    uint16_t p = pos;
    int points = 0, colons = 0, underscores = 0;
    while (p <= Size()) {
      const char ch = At(p);
      if (ch == '.') {
        ++points;
      } else if (ch == ':') {
        ++colons;
      } else if (ch == '_') {
        ++underscores;
      } else if (!Digit(ch)) {
        break;
      }
      ++p;
    }
    // A final point belongs to the next token; two final points are the
    // comment mark and stay for it.
    if (At(p - 1) == '.') {
      --p;
      --points;
      if (At(p - 1) == '.' && p - 1 > pos) {
        --p;
        --points;
      }
    }
    const std::string text = s_.substr(pos - 1, p - pos);
    pos = p;
    // A literal longer than 40 characters is error 46, reported with its first 40.
    if (text.size() > kMaxNumberText) return Fail(46, text.substr(0, kMaxNumberText));
    if (underscores > 0 || (points == 2 && colons == 0)) {
      TVdbTimeStamp ts{};
      if (StringToVdbTimeStamp(text, ts) != 0) return Fail(46, text);
      return Double(VdbTimeStampToVdbDateTime(ts));
    }
    if (colons > 0) {
      int16_t minutes = 0;
      // A time may not contain points and must give a non-negative minute count, else error 46.
      if (points != 0 || StringToZeit(text, minutes) != 0 || minutes < 0) return Fail(46, text);
      return Integer(static_cast<uint16_t>(minutes));
    }
    if (points > 1) return Fail(46, text);
    double x = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), x,
                                   std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return Fail(46, text);
    // Whole values from 1 to 65535 are written as integers: 5 gives an integer, while 0, 2.5 and
    // 70000 give doubles.
    if (std::round(x) == x && x >= 1 && x <= 65535) return Integer(static_cast<uint16_t>(x));
    Double(x);
  }

  void VarToken(uint16_t v) {
    // An array reference also carries its dimension count as a byte.
    if (VarIsArray(v)) {
      Tok(kTokArray);
      Word(v);
      Byte(VarGetArrayDim(v));
      return;
    }
    Tok(kTokVar);
    Word(v);
    if (CheckDef && GetVarType(NormVarNr(v)) == kVarTypeDef) files |= VarGetFiles(v);
  }

  void TableToken(FNr t, bool allowScope) {
    // The slot number is written as one byte and the table joins the expression's table set.
    Tok(kTokTable);
    Byte(t);
    Include(files, static_cast<int8_t>(t));
    // Only a table found by plain name (Name, not DollarRef) opens a scope: columns inside its
    // parentheses are looked up in that table first, since FileNo is switched until Run pops the
    // scope.
    if (allowScope && At(pos) == '(') {
      uint16_t q = pos;
      if (SkipForm(s_, q) == 0) {
        scopes_.push_back(Scope{q, FileNo});
        FileNo = t;
      }
    }
  }

  void WriteColumn(FNr t, uint16_t c) {
    Tok(kTokColumn);
    Byte(t);
    Word(c);
    Include(files, static_cast<int8_t>(t));
    // After every column token the enumeration context follows that column, set for an enumeration
    // column and cleared otherwise.
    SetEnumContext(t, c);
  }

  void SetEnumContext(FNr t, uint16_t c) {
    const TColumnDefinition* def = ColumnOf(t, c);
    if (def != nullptr && def->DataType == kColEnum) {
      enumCtx = EnumContext{true, t, c};
    } else {
      enumCtx.set = false;
    }
  }

  // Column references: a column of FileNo or of an active table, or a path
  // through link and relation columns. False when the word is none; err is
  // set when the path has too many elements.
  bool ColumnRef(const std::string& word) {
    if (word.empty()) return false;
    if (word.find('.') == std::string::npos) {
      if (const uint16_t c = RecNr(FileNo, word)) {
        WriteColumn(FileNo, c);
        return true;
      }
      for (int t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
        if (!InSet(AktivFiles, static_cast<int8_t>(t)) || OpenTable(t) == nullptr) continue;
        if (const uint16_t c = RecNr(static_cast<FNr>(t), word)) {
          WriteColumn(static_cast<FNr>(t), c);
          return true;
        }
      }
      return false;
    }
    // "a.b.c" splits into a, b and c; empty parts stay and fail as column names later.
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
      const size_t dot = word.find('.', from);
      parts.push_back(word.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
      if (dot == std::string::npos) break;
      from = dot + 1;
    }
    FNr cur = FileNo;
    size_t i = 0;
    TableSet reached = 0;
    // Only a link or relation column of the current table starts the path
    // there: another column that happens to carry a table's name does not
    // hide the table.
    const TColumnDefinition* head =
        TableInSlot(FileNo) != nullptr ? ColumnOf(FileNo, L_Nr(FileNo, parts[0])) : nullptr;
    if (head != nullptr && (head->DataType == kColLink || head->DataType == kColRelation)) {
      // a link column of the current table starts the path
    } else if (const FNr t = FileNumber(parts[0])) {
      cur = t;
      i = 1;
      Include(reached, static_cast<int8_t>(t));
    }
    std::vector<std::pair<FNr, uint16_t>> chain;
    // A link column that is not last leads on to its linked table; a relation column only as the
    // first element, through the relation table's other column to the related table; any other
    // column only as the last part.
    for (; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      const uint16_t c = RecNr(cur, parts[i]);
      const TColumnDefinition* def = ColumnOf(cur, c);
      if (def == nullptr) return false;
      if (def->DataType == kColLink && !last) {
        if (def->LinkTable == 0) return false;
        chain.emplace_back(cur, c);
        cur = def->LinkTable;
        Include(reached, static_cast<int8_t>(cur));
      } else if (def->DataType == kColRelation) {
        if (!chain.empty()) return false;
        const FNr relTable = def->LinkTable;
        const FNr related = def->RelatedTable;
        if (relTable == 0 || related == 0) return false;
        // The relation table's column on the far side is taken: LinkIndex 1 gives column 2, any
        // other value gives column 1.
        chain.emplace_back(relTable, def->LinkIndex == 1 ? 2 : 1);
        cur = related;
        Include(reached, static_cast<int8_t>(cur));
      } else {
        if (!last) return false;
        chain.emplace_back(cur, c);
      }
    }
    if (chain.empty()) return false;
    // Tables reached are recorded before the length check, so they are kept even when the path is
    // refused.
    LinkFileSet |= reached;
    // Too long a path is error 60, but true is returned so that Name stops looking.
    if (chain.size() > static_cast<size_t>(kMaxPathElements)) {
      Fail(60, std::string());
      return true;
    }
    if (chain.size() == 1) {
      WriteColumn(chain[0].first, chain[0].second);
      return true;
    }
    // Example: table Orders, link column Customer into table Customers, column Name give kTokPath,
    // count byte 1, then (Orders, Customer) and (Customers, Name) as table byte and column word
    // each.
    Tok(kTokPath);
    Byte(static_cast<uint8_t>(chain.size() - 1));
    for (const auto& [t, c] : chain) {
      Byte(t);
      Word(c);
    }
    // Only the start table joins files; the tables further along are recorded in LinkFileSet.
    Include(files, static_cast<int8_t>(chain.front().first));
    SetEnumContext(chain.back().first, chain.back().second);
    return true;
  }

  // A value of any enumeration column (the first found in table and column
  // order); outside an 'in' list it is written as the comparison of that
  // column with the value unless it follows an arithmetic operator.
  bool AnyEnumValue(const std::string& word) {
    for (int t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
      const TVdbRelation* rel = OpenTable(t);
      if (rel == nullptr) continue;
      const auto& cols = rel->Columns;
      for (size_t k = 0; k < cols.size(); ++k) {
        if (cols[k].DataType != kColEnum || cols[k].Width == 0) continue;
        const auto c = static_cast<uint16_t>(k + 1);
        const int32_t n = StringToSelektNr(c, static_cast<FNr>(t), word);
        if (n <= 0) continue;
        const bool afterArith = !out.empty() && (lastTok_ == '+' || lastTok_ == '-' ||
                                                 lastTok_ == '*' || lastTok_ == '/');
        if (!inList_ && !afterArith) {
          Tok(kTokColumn);
          Byte(static_cast<uint8_t>(t));
          Word(c);
          Tok(kTokEqual);
        }
        Integer(static_cast<uint16_t>(n));
        Include(files, static_cast<int8_t>(t));
        return true;
      }
    }
    return false;
  }

  // The word before its first point is taken as a member of the class of Self; pos is moved back
  // to that point so Point compiles the rest as a member of the new current class.
  bool SelfMember(const std::string& word, uint16_t start) {
    const size_t dot = word.find('.');
    const std::string name = word.substr(0, dot);
    const int32_t self = LanguageHooks.GetSelf();
    const uint16_t cls = LanguageHooks.GetObjectClassId(static_cast<uint16_t>(self));
    const uint16_t m = LanguageHooks.FindMember(cls, name);
    if (static_cast<int16_t>(m) <= 0) return false;
    Tok(kTokSelfMember);
    Word(static_cast<uint16_t>(self));
    Tok(kTokPoint);
    MemberToken(cls, m);
    if (dot != std::string::npos) pos = static_cast<uint16_t>(start + dot);
    return true;
  }

  // Look-ups run in this fixed order and the first match wins, so moving a step changes what an
  // ambiguous name compiles to.
  void Name() {
    const uint16_t start = pos;
    uint16_t p = pos;
    std::string word;
    NextWord(s_, p, word);
    // pos moves at least one character even when no word could be read.
    pos = std::max<uint16_t>(p, static_cast<uint16_t>(pos + 1));
    if (word.empty()) return Fail(45, std::string(1, At(start)));

    std::string sig;
    uint16_t paramCount = 0, count = 0, number = 0;
    uint8_t group = 0, code = 0;
    // 1. the external-call registry (exact spelling)
    if (LanguageHooks.FindExtCall(word, sig, kShortStringMax, paramCount, count, group, number)) {
      // An external call is its group byte followed by its number as a word.
      Tok(group);
      Word(number);
      return;
    }
    // 2. host user functions
    if (UserFunc(word)) return;
    // 3. an object variable with a member after its first point
    if (const size_t dot = word.find('.'); dot != std::string::npos) {
      const uint16_t v = VarNr(word.substr(0, dot));
      if (v != 0 && IsClassType(GetVarType(NormVarNr(v)))) {
        Tok(kTokObjectVar);
        Word(v);
        TVdbVariant value;
        uint16_t depend = 0;
        // The variable's current value supplies the class for the member after the point, and pos
        // is moved back to that point so Point compiles it.
        GetVarAsVariant(v, 0, value, depend);
        currentClass_ = value.VarType;
        pos = static_cast<uint16_t>(start + dot);
        return;
      }
    }
    // 4. star functions
    if (FindStarFunc(word, code)) {
      Tok(kTokStar);
      Byte(code);
      return;
    }
    // 5. system functions (any case)
    if (LanguageHooks.FindSystemFunction(word, sig, kShortStringMax, paramCount, count, group,
                                         number)) {
      Tok(kTokSysFunc);
      Word(number);
      return;
    }
    // 6. built-ins
    if (FindVdbFunc(word, group, code)) {
      // Ordinary built-ins are a group byte and a code byte; keywords are their code alone, Proc
      // followed by the word 0 for the default procedure.
      if (group != kGroupKeywords) {
        Tok(group);
        Byte(code);
        return;
      }
      Tok(code);
      if (code == kTokProc) Word(0);  // Default
      return AfterKeyword(code);
    }
    // 7. a value of the enumeration column just written
    if (enumCtx.set) {
      // The context is used only for the name right after the column: it falls back to the
      // inherited one before the lookup.
      const EnumContext ctx = enumCtx;
      enumCtx = inherited_;
      if (TableInSlot(ctx.table) != nullptr) {
        const int32_t n = StringToSelektNr(ctx.column, ctx.table, word);
        if (n > 0) return Integer(static_cast<uint16_t>(n));
      }
    }
    // 8. variables
    if (const uint16_t v = VarNr(word)) return VarToken(v);
    // 9. procedures
    if (const uint16_t job = JobNr(word)) {
      Tok(kTokProc);
      Word(job);
      return;
    }
    // 10. columns and column paths
    if (ColumnRef(word) || err != 0) return;
    // 11. tables
    if (const FNr t = FileNumber(word)) return TableToken(t, true);
    // 12. a value of any enumeration column
    if (AnyEnumValue(word)) return;
    // 13. a member of the class of Self
    if (SelfMember(word, start)) return;
    // 14. the truth values
    if (StrCmpIAnsi(word, "Ja") == 0 || StrCmpIAnsi(word, "True") == 0) return Integer(1);
    if (StrCmpIAnsi(word, "Nein") == 0 || StrCmpIAnsi(word, "False") == 0) return Integer(0);
    Fail(50, word);
  }

  void AfterKeyword(uint8_t code) {
    // Alles adds the current table to the expression's table set and takes no arguments.
    if (code == kTokAlles) {
      Include(files, static_cast<int8_t>(FileNo));
      return;
    }
    if (code == kTokPrint || code == kTokChoice || (code >= kTokNLoop && code <= kTokLinkSum) ||
        (code >= kTokSum && code <= kTokFields))
      ArgBlock(code);
  }

  // The parenthesised argument block after a keyword (and the optional
  // group number of Sum, Max, Min, Count and Avg).
  void ArgBlock(uint8_t code) {
    uint16_t p = pos;
    uint16_t group = 0;
    if (code >= kTokSum && code <= kTokAvg) {
      uint16_t q = p;
      Skip(s_, q);
      if (At(q) == '[') {
        ++q;
        Skip(s_, q);
        LiesWord(s_, q, group);
        Skip(s_, q);
        if (At(q) != ']') {
          pos = q;
          return Fail(56, "]");
        }
        p = static_cast<uint16_t>(q + 1);
      }
    }
    Skip(s_, p);
    pos = p;
    if (At(p) != '(') return Fail(56, "(");
    const uint16_t innerStart = static_cast<uint16_t>(p + 1);
    std::string inner;
    if (!Delimited(inner)) return;
    if (code == kTokExecMacro) return ExecMacro(inner, innerStart);

    std::string block;
    TableSet tables = 0;
    if (!Nested(inner, innerStart, false, block, tables)) return;
    if (code == kTokPrint || code == kTokFields) {
      Counted(block);
      files |= tables;
    } else if (code == kTokChoice || code == kTokNLoop) {
      files |= tables;
      std::string probe(1, static_cast<char>(code == kTokChoice ? kTokChoiceTable : kTokNLoop));
      probe += block;
      uint8_t res[kValueBufferSize] = {};
      uint16_t resType = 0, depend = 0, evalPos = 1;
      const int16_t e = LanguageHooks.CompileEval(probe, evalPos, 0, res, resType, depend);
      if (e > 0) return Fail(e, Missed);
      if (code == kTokChoice) {
        // The offset table: its length byte and entries. Without an
        // evaluator there is none, and the construct cannot be written.
        if (resType != kVarTypeString || res[0] == 0) return Fail(41, std::string());
        Raw(std::string(reinterpret_cast<const char*>(res), res[0] + 1u));
        Raw(block);
      } else {
        Byte(kTokNLoopMark);
        Counted(block);
      }
      // Both forms end with a zero byte.
      Byte(0);
    } else if (code >= kTokSum && code <= kTokZCount) {
      Aggregate(code, group, block, tables);
    } else {
      // record-set constructs: Sel, Link, Exists, LinkCount, LinkSum
      if (!PcodePutTableSet(out, tables)) overflow_ = true;
      Counted(block);
      if (At(pos) == 'S' && (pos == Size() || !Letter(At(pos + 1)))) {
        Tok(kTokSetFlag);
        ++pos;
      }
    }
  }

  void Aggregate(uint8_t code, uint16_t group, const std::string& block, TableSet tables) {
    // The last byte of out is the keyword's code written by Name, as ArgBlock writes nothing
    // before calling here.
    if (overflow_ || out.empty()) return;
    TableSet set = tables;
    uint16_t first = 0;
    // When the block starts with a definition variable, the statistic uses that definition's
    // tables plus slot 0 instead of the block's own set.
    if (block.size() >= 3 && static_cast<uint8_t>(block[0]) == kTokVar &&
        PcodeWordAt(block, 2, first) && VarIsDef(first)) {
      set = VarGetFiles(first);
      Include(set, 0);
    }
    out.pop_back();  // the aggregate's code byte never stays in p-code
    // The hidden variable's name is the code byte, the group byte and the block code, so the same
    // aggregate written twice shares one variable.
    std::string name;
    name.push_back(static_cast<char>(code));
    name.push_back(static_cast<char>(group & 0xFF));
    name += block;
    uint16_t v = FindStatVar(name);
    // A new variable that cannot be made is error 53.
    if (v == 0) {
      v = NewVariable(name, true, true, false, false, kVarTypeReal, set);
      if (v == 0) return Fail(53, std::string());
      v = KonvertVarNr(ActProcNr, name, v);
    }
    Tok(kTokVar);
    Word(v);
  }

  void ExecMacro(const std::string& inner, uint16_t innerStart) {
    // The first path in the block is the macro name; the text after it compiles with that macro
    // loaded, between '(' and ')' and after the name as a string.
    uint16_t p = 1;
    std::string name;
    ScanPath(inner, p, name);
    if (name.empty() || !LoadMakro(name)) return Fail(20, name);
    Tok('(');
    Tok(kTokString);
    Counted(name);
    std::string code;
    TableSet tables = 0;
    if (Nested(inner.substr(p - 1), static_cast<uint16_t>(innerStart + p - 1), false, code,
               tables)) {
      Raw(code);
      Tok(')');
    }
    // UnloadMakro runs whether or not the nested compilation succeeded, and the error found so far
    // survives it.
    const int16_t keep = err;
    UnloadMakro();
    err = keep;
  }

  // Refers to CompileLevel's cut copy of the source, which outlives the compiler.
  const std::string& s_;
  EnumContext inherited_;
  bool inList_;
  bool stop_ = false;
  bool overflow_ = false;
  uint8_t lastTok_ = 0;
  // Position behind the outermost parenthesis already matched (see OpenParen).
  uint16_t parenMark_ = 0;
  // Class against which the next member name is looked up; 0 before any object or member token.
  uint16_t currentClass_ = 0;
  std::vector<Scope> scopes_;
};

// One compilation level: the state of the enclosing level (FileNo, the
// active compiler, the nesting count) is restored on every path.
int16_t CompileLevel(const std::string& text, const EnumContext& ctx, bool inList,
                     std::string& code, TableSet& files, uint16_t& pos) {
  // Only the first kShortStringMax characters are compiled.
  const std::string source = text.substr(0, kShortStringMax);
  code.clear();
  files = 0;
  pos = 1;
  // The limit is checked before the Restore guard exists, so a refused level neither counts nor
  // restores anything.
  if (gCompileDepth >= kMaxCompileDepth) {
    Missed.clear();
    SetErrorPos(60, source, pos);
    return 60;
  }
  struct Restore {
    FNr fileNo = FileNo;
    Compiler* active = gActiveCompiler;
    ~Restore() {
      FileNo = fileNo;
      gActiveCompiler = active;
      --gCompileDepth;
    }
  } restore;
  ++gCompileDepth;
  // The last error position is cleared (forced) before compiling, so a reported position always
  // belongs to this level or a deeper one.
  SetLastErrorPos(0, 0, std::string(), true);
  Compiler c(source, ctx, inList);
  gActiveCompiler = &c;
  c.Run();
  // The error is recorded with the compiled source and the position where compilation stopped.
  if (c.err != 0) SetErrorPos(c.err, source, c.pos);
  code = std::move(c.out);
  files = c.files;
  pos = c.pos;
  return c.err;
}

}  // namespace

// S is replaced by the p-code written so far even when Err is set, and Pos gets the position where
// compilation stopped.
void CheckExpression(std::string& S, uint16_t& Pos, TableSet& Files, int16_t& Err) {
  EnumContext ctx;
  if (gActiveCompiler != nullptr) ctx = gActiveCompiler->enumCtx;
  std::string code;
  Err = CompileLevel(S, ctx, false, code, Files, Pos);
  S = std::move(code);
}

// Compiles S in place into p-code and returns the error, 0 when none.
int16_t TransForm(std::string& S, TableSet& Files) {
  uint16_t pos = 1;
  int16_t err = 0;
  CheckExpression(S, pos, Files, err);
  return err;
}

// S has the form 'name = expression'; the result is the variable number, frame-relative when
// KonvertVarNr makes it so, and may be nonzero when Err is set.
uint16_t InitDef(const std::string& S, TableSet& Files, int16_t& Err) {
  Err = 0;
  uint16_t pos = 1;
  std::string name;
  NextWord(S, pos, name);
  Skip(S, pos);
  // Inside a procedure frame a definition always makes a new variable.
  uint16_t varNo = MaxVarPtr > 0 ? 0 : NormVarNr(VarNr(name));
  // Error 53 when no new variable fits or the number found is past the table.
  if ((varNo == 0 && VarCount >= kMaxVars) || varNo > kMaxVars) {
    Err = 53;
    return varNo;
  }
  // The '=' must follow the name and its blanks, else error 54.
  if (pos > S.size() || S[pos - 1] != '=') {
    Err = 54;
    return varNo;
  }
  // pos is 1-based on the '=', so the 0-based substring starting at pos begins right after it.
  std::string expr = S.substr(pos);
  TableSet exprFiles = 0;
  if (const int16_t e = TransForm(expr, exprFiles); e != 0) {
    Err = e;
    return varNo;
  }
  uint8_t res[kValueBufferSize] = {};
  uint16_t resType = 0, depend = 0, evalPos = 1;
  // A definition whose trial evaluation fails is refused with that error, so
  // that no reference to a variable that was never made is compiled.
  if (const int16_t e = LanguageHooks.CompileEval(expr, evalPos, 0, res, resType, depend); e > 0) {
    Err = e;
    return varNo;
  }
  if (varNo == 0) {
    varNo = NewVariable(name, true, false, false, false, kVarTypeDef, exprFiles);
    if (varNo == 0) {
      Err = 53;
      return 0;
    }
  }
  varNo = KonvertVarNr(ActProcNr, name, varNo);
  Files |= exprFiles;
  // The stored value is a length byte followed by the definition's p-code.
  std::string value(1, static_cast<char>(expr.size()));
  value += expr;
  Err = VarSetValue(varNo, kVarTypeDef, value.data(), 0);
  return varNo;
}

// ---------------------------------------------------------------------------
// Reconversion.

const char* const kUndefName = "!undef!";

namespace {
// 0-based column in the last reconverted text where the error position falls; SetReconvert reports
// it 1-based.
uint16_t errorColumn = 0;  // ReConvertErrorColumn
}  // namespace

uint16_t ReConvertErrorColumn() { return errorColumn; }

namespace {

constexpr int kMaxReconvertDepth = 16;  // statistic names inside statistic names

// The name comes from the entry of that group and code marked with Flag 2, followed by a blank;
// keyword codes 127 to 138 also get a leading blank. No entry gives "!undef!".
std::string CanonicalName(uint8_t group, uint8_t code) {
  for (const TVdbFuncRec& r : VdbFuncs) {
    if (r.Code == code && r.Group == group && r.Flag == 2) {
      std::string n = r.Name;
      n += ' ';
      if (group == kGroupKeywords && code >= 127 && code <= 138) n.insert(n.begin(), ' ');
      return n;
    }
  }
  return kUndefName;
}

// A column is shown as '$', the base name of its table's file, a point and the column's label,
// e.g. "$Orders.Name".
std::string ColumnText(uint8_t t, uint16_t c) {
  const TColumnDefinition* def = ColumnOf(t, c);
  if (def == nullptr) return kUndefName;
  std::string dir, base, ext;
  FSplit(TableInSlot(t)->FileName, dir, base, ext);
  return "$" + base + "." + LabString(def->Name);
}

// Walks p-code and builds its text; errPos is the 1-based code position whose text column is
// wanted, 0xFFFF for none.
struct Walk {
  explicit Walk(uint16_t e) : errPos(e) {}
  uint16_t errPos;
  bool colSet = false;
  uint16_t col = 0;
  std::string text;
  uint16_t memberClass = 0;
  int depth = 0;

  void Add(const std::string& piece) {
    text += piece;
    // The text is capped at a short string; later pieces are lost, but Mark still records the
    // capped length.
    if (text.size() > kShortStringMax) text.resize(kShortStringMax);
  }
  void Mark(size_t p) {
    // The first token starting at or behind errPos fixes the column; later tokens do not move it.
    if (!colSet && p >= errPos) {
      col = static_cast<uint16_t>(text.size());
      colSet = true;
    }
  }

  std::string VariableText(uint16_t v) {
    if (!IsValidVarNo(v)) return kUndefName;
    uint16_t type = 0;
    const std::string name = VarName(v, type);
    // A statistic variable's name holds p-code (code byte, group byte, block, as Aggregate builds
    // it), so its keyword and block are shown instead; nesting deeper than 16 gives "!undef!".
    if (!StatFun(name)) return name;
    if (depth >= kMaxReconvertDepth || name.size() < 2) return kUndefName;
    Walk inner(0xFFFF);
    inner.depth = depth + 1;
    inner.Run(name.substr(2), 1);
    return CanonicalName(kGroupKeywords, static_cast<uint8_t>(name[0])) + inner.text;
  }

  std::string MemberText(uint16_t m) {
    std::string name;
    bool isProperty = false;
    int32_t typeId = 0;
    uint16_t r = 1;
    // An exception from the host counts as missing member information.
    try {
      r = LanguageHooks.GetMemberInfo(memberClass, m, name, isProperty, typeId);
    } catch (const std::exception&) {
      r = 1;
    }
    if (r != 0) {
      memberClass = 0;
      return kUndefName;
    }
    // The member's type becomes the class for the next property or method token.
    memberClass = static_cast<uint16_t>(typeId);
    return name;
  }

  void Run(const std::string& code, size_t start) {
    size_t p = std::max<size_t>(start, 1);
    uint8_t prev = 0;
    while (p <= code.size()) {
      Mark(p);
      const auto b = static_cast<uint8_t>(code[p - 1]);
      // byteAt reads without a bounds check, so each case tests have() before reading operands.
      auto byteAt = [&](size_t k) { return static_cast<uint8_t>(code[p - 1 + k]); };
      auto have = [&](size_t n) { return p - 1 + n <= code.size(); };
      auto wordAt = [&](size_t k) {
        return static_cast<uint16_t>(byteAt(k) | (byteAt(k + 1) << 8));
      };
      size_t len = 1;
      std::string piece;
      switch (b) {
        case 0x21: case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2D: case 0x2F:
        case 0x3A: case 0x3B: case 0x5D: case 0x7B: case 0x7D:
          piece = std::string(1, static_cast<char>(b));
          break;
        // The And token shows as a comma and blank.
        case kTokAnd: piece = ", "; break;
        case kTokPoint: piece = "."; break;
        case kTokLess: piece = "<"; break;
        case kTokLessEqual: piece = "<="; break;
        case kTokEqual: piece = "="; break;
        case kTokNotEqual: piece = "<>"; break;
        case kTokGreaterEqual: piece = ">="; break;
        case kTokGreater: piece = ">"; break;
        case kTokAssign: piece = ":="; break;
        // Skip tokens take two bytes and add no text.
        case kTokSkip: len = 2; break;
        case kTokByte:
          len = 2;
          if (have(len)) piece = std::to_string(byteAt(1));
          break;
        case kTokWord:
          len = 3;
          if (have(len)) piece = std::to_string(wordAt(1));
          break;
        case kTokDouble: {
          // The token byte and an 8-byte double.
          len = 9;
          double x = 0;
          if (PcodeDoubleAt(code, p + 1, x)) RealStr(x, piece, kShortStringMax);
          break;
        }
        case kTokString: {
          len = 2;
          if (!have(len)) break;
          // A length byte and that many characters: bytes token, 2, 'a', 'b' give "ab" in quotes
          // and len 4. Tabs are shown as blanks.
          len = 2 + byteAt(1);
          if (!have(len)) break;
          std::string s = code.substr(p + 1, byteAt(1));
          std::replace(s.begin(), s.end(), '\t', ' ');
          piece = "\"" + s + "\"";
          break;
        }
        case kTokBracket:
          if (prev != kTokIn) {
            piece = "[";
            break;
          }
          len = 2;
          if (!have(len)) break;
          len = 2 + byteAt(1);
          if (!have(len)) break;
          {
            // The nested list is written into this text directly, so the
            // error column of a token inside it is counted from here.
            Add("[");
            const size_t listStart = p + 2;
            const uint16_t saved = errPos;
            // errPos is re-based onto the list's own bytes: a list starting at code position 20
            // and errPos 23 give 4; outside the list 0xFFFF keeps the inner walk from marking.
            if (!colSet && errPos >= listStart && errPos < listStart + byteAt(1))
              errPos = static_cast<uint16_t>(errPos - (listStart - 1));
            else if (!colSet)
              errPos = 0xFFFF;
            Walk inner(errPos);
            inner.text = text;
            inner.depth = depth + 1;
            inner.Run(code.substr(p + 1, byteAt(1)), 1);
            text = inner.text;
            if (inner.colSet && !colSet) {
              col = inner.col;
              colSet = true;
            }
            errPos = saved;
            piece = "]";
          }
          break;
        // A table shows as its slot's file name.
        case kTokTable:
          len = 2;
          if (have(len)) {
            const TVdbRelation* rel = TableInSlot(byteAt(1));
            piece = rel != nullptr ? rel->FileName : kUndefName;
          }
          break;
        // Token, table byte, column word.
        case kTokColumn:
          len = 4;
          if (have(len)) piece = ColumnText(byteAt(1), wordAt(2));
          break;
        case kTokVar:
        case kTokObjectVar:
          len = 3;
          if (have(len)) piece = VariableText(wordAt(1));
          break;
        // Like a variable; the fourth byte, the dimension count, adds no text.
        case kTokArray:
          len = 4;
          if (have(len)) piece = VariableText(wordAt(1));
          break;
        // Four bytes and no text; it sets the class against which the following property or method
        // is named.
        case kTokSelfMember:
          len = 4;
          memberClass =
              LanguageHooks.GetObjectClassId(static_cast<uint16_t>(LanguageHooks.GetSelf()));
          break;
        case kTokProperty:
        case kTokMethod:
          len = 3;
          if (have(len)) piece = MemberText(wordAt(1));
          break;
        case kTokProc:
          len = 3;
          // The procedure word 0 (the default Name writes after Proc) adds no text.
          if (have(len) && wordAt(1) != 0) piece = JobName(wordAt(1));
          break;
        case kTokUserFunc:
          // Id word, count byte and a counted signature: five bytes plus the signature's length
          // held in byte 4.
          len = 5;
          if (!have(len)) break;
          len = 5 + byteAt(4);
          if (!have(len)) break;
          if (!LanguageHooks.GetUserFuncName(wordAt(1), piece)) piece = kUndefName;
          break;
        case kTokLibFunc:
          len = 3;
          if (have(len) &&
              !LanguageHooks.GetExtCallName(kTokLibFunc, wordAt(1), piece, kShortStringMax))
            piece = kUndefName;
          break;
        case kTokSysFunc:
          len = 3;
          if (have(len)) {
            piece = LanguageHooks.GetSystemFunctionName(wordAt(1), 0);
            if (piece.empty()) piece = kUndefName;
          }
          break;
        case kTokChoice:
          len = 2;
          // Skips the offset table by its length byte; the block after it is walked as ordinary
          // tokens.
          if (have(len)) len = 2 + byteAt(1);
          piece = "XVAL ";
          break;
        case kTokNLoopMark: len = 2; break;
        case kTokPath: {
          len = 2;
          if (!have(len)) break;
          // The count byte holds the element count less one and each element takes three bytes:
          // count 1 gives two elements and len 8.
          const size_t n = byteAt(1) + 1u;
          len = 2 + 3 * n;
          if (!have(len)) break;
          // ">>", then the path as it was written: the start table and the
          // label of each element's column.
          piece = ">>";
          for (size_t k = 0; k < n; ++k) {
            const uint8_t t = byteAt(2 + 3 * k);
            const TColumnDefinition* def = ColumnOf(t, wordAt(3 + 3 * k));
            std::string part = kUndefName;
            if (def != nullptr) part = k == 0 ? ColumnText(t, wordAt(3)) : LabString(def->Name);
            if (k > 0) piece += ".";
            piece += part;
          }
          break;
        }
        case kTokStar: {
          len = 2;
          if (!have(len)) break;
          piece = kUndefName;
          // Star functions are named from VdbStarFuncs; the last entry with that code wins.
          for (const TVdbStarRec& r : VdbStarFuncs)
            if (r.Code == byteAt(1)) piece = std::string(r.Name) + " ";
          break;
        }
        case kTokFont:
          len = 3;
          // The font number is not turned back into a name.
          piece = kUndefName;
          break;
        case kTokPrint:
        case kTokFields:
          len = 2;
          piece = CanonicalName(kGroupKeywords, b);
          break;
        case kTokSel:
        case kTokLink:
        case kTokExists:
        case kTokLinkCount:
        case kTokLinkSum:
          len = 10;  // code, table set, length byte; the argument code follows
          piece = CanonicalName(kGroupKeywords, b);
          break;
        default:
          // Group tokens are the group byte and the member's code byte.
          if (b >= kTokGroupFirst && b <= kTokGroupLast) {
            len = 2;
            if (have(len)) piece = CanonicalName(b, byteAt(1));
          } else {
            piece = CanonicalName(kGroupKeywords, b);
          }
          break;
      }
      // A token cut off by the end of the code adds no text.
      if (!have(len)) {
        p = code.size() + 1;  // a token cut off by the end of the code ends the walk
        break;
      }
      Add(piece);
      prev = b;
      p += len;
    }
    // An errPos behind the last token marks the end of the text.
    Mark(p);
  }
};

}  // namespace

// Text gets the reconverted p-code from Start on, and the column of ErrPos is kept for
// ReConvertErrorColumn.
void ReConvert(const std::string& Code, uint16_t Start, uint16_t ErrPos, std::string& Text) {
  Walk w(ErrPos);
  w.Run(Code, Start);
  Text = w.text;
  errorColumn = w.col;
}

void SetReconvert(int16_t Err, const std::string& Code, uint16_t Start, uint16_t ErrPos,
                  bool Force) {
  std::string text;
  ReConvert(Code, Start, ErrPos, text);
  // The column is reported 1-based.
  SetLastErrorPos(Err, static_cast<int16_t>(errorColumn + 1), text, Force);
}

void TestReconvert(int16_t Err, const std::string& Code, uint16_t Start, uint16_t ErrPos) {
  // Only when no error is recorded yet, so the first error and its text are kept.
  if (LastError.Code == 0) SetReconvert(Err, Code, Start, ErrPos, true);
}

}  // namespace vdb
