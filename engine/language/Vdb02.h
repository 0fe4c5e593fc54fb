// The language module. This section fixes the byte format of p-code, the
// compact token stream into which every expression of the engine's language
// is compiled, and owns the constant tables that name the built-in functions
// (the name table, the description table and the star table) with their
// look-ups, and the readers of integer operands and width items that the
// consumers of compiled code share.
//
// P-code lives in a short string: std::string of at most 255 bytes, whose
// size is the number of code bytes; positions are 1-based (position p is
// code[p - 1]). There is no header and no terminator. The compiler refuses
// code that reaches kPcodeLimit bytes, so stored p-code is at most 249 bytes.
//
// Operands follow their token byte directly, unaligned, least significant
// byte first: word (16-bit unsigned), double (8-byte IEEE 754), table set
// (64 bits, bit n = table n), counted text (length byte L, then L bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vdb {

// ===========================================================================
// P-code format.
// ===========================================================================

constexpr size_t kPcodeLimit = 250;     // code of this length is refused
constexpr size_t kPcodeCapacity = 255;  // bytes a p-code string can hold

// Token bytes. Punctuation kept as written: ! ( ) * + - / ; ] } (their own
// character codes). Any byte not listed here is invalid in p-code.
constexpr uint8_t kTokAnd = 0x2C;           // ',' '&' and: argument separator / AND
constexpr uint8_t kTokOr = 0x5C;            // '\' Or
constexpr uint8_t kTokNot = 0x7E;           // '~' Not
constexpr uint8_t kTokPoint = 0x2E;         // member selector; closes a format item
constexpr uint8_t kTokUnderscore = 0x5F;    // closes a format item
constexpr uint8_t kTokFormat = 0x3A;        // ':' width item
constexpr uint8_t kTokCForm = 0x58;         // centred format item
constexpr uint8_t kTokLForm = 0x59;         // left-aligned format item
constexpr uint8_t kTokRForm = 0x5A;         // right-aligned format item
constexpr uint8_t kTokFormF = 0x46;         // closing flag F of a format item
constexpr uint8_t kTokHL = 0x49;
constexpr uint8_t kTokVL = 0x4A;
constexpr uint8_t kTokEVL = 0x4B;
constexpr uint8_t kTokVX = 0x4C;
constexpr uint8_t kTokVon = 0x7F;           // lower bound of a von .. bis range
constexpr uint8_t kTokLess = 0x80;
constexpr uint8_t kTokLessEqual = 0x81;     // also upper bound of a range
constexpr uint8_t kTokEqual = 0x82;
constexpr uint8_t kTokNotEqual = 0x83;
constexpr uint8_t kTokGreaterEqual = 0x84;  // also lower bound of a range
constexpr uint8_t kTokGreater = 0x85;
constexpr uint8_t kTokHas = 0x86;           // contains
constexpr uint8_t kTokLike = 0x87;          // wildcard match
constexpr uint8_t kTokSimilar = 0x88;
constexpr uint8_t kTokIn = 0x8A;            // list membership
constexpr uint8_t kTokMod = 0x99;
constexpr uint8_t kTokDiv = 0x9A;
constexpr uint8_t kTokString = 0x41;        // counted text
constexpr uint8_t kTokWord = 0x42;          // word: whole number 256..65535
constexpr uint8_t kTokByte = 0x43;          // byte: whole number 0..255
constexpr uint8_t kTokDouble = 0x40;        // double
constexpr uint8_t kTokTable = 0x44;         // table number byte
constexpr uint8_t kTokFont = 0x48;          // word: font number
constexpr uint8_t kTokBracket = 0x5B;       // '[': index bracket, or after 'in'
                                            // a counted nested list
constexpr uint8_t kTokSetFlag = 0x47;       // 'S' flag of a record-set construct
constexpr uint8_t kTokColumn = 0xB9;        // table byte, column word
constexpr uint8_t kTokPath = 0xFE;          // count n, then n + 1 (table, column)
constexpr uint8_t kTokVar = 0xFF;           // variable word
constexpr uint8_t kTokArray = 0xFB;         // variable word, dimension count byte
constexpr uint8_t kTokObjectVar = 0xB5;     // variable word; then '.' and a member
constexpr uint8_t kTokProperty = 0xB6;      // member word
constexpr uint8_t kTokMethod = 0xB7;        // member word
constexpr uint8_t kTokSelfMember = 0xB8;    // word: object id of Self; then '.'
constexpr uint8_t kTokProc = 0xE2;          // procedure word; Default is word 0
constexpr uint8_t kTokGroupFirst = 0xC8;    // built-in groups 200..209: group
constexpr uint8_t kTokGroupLast = 0xD1;     // byte, then the code byte
constexpr uint8_t kTokStar = 0xDC;          // star function code byte
constexpr uint8_t kTokUserFunc = 0xE6;      // id word, required-args byte, counted signature
constexpr uint8_t kTokLibFunc = 0xE7;       // function word
constexpr uint8_t kTokSysFunc = 0xE8;       // word, number in the low byte
constexpr uint8_t kTokPrint = 0xD2;         // counted argument code
constexpr uint8_t kTokAlles = 0xD3;
constexpr uint8_t kTokChoice = 0xD5;        // offset table, argument code, 0
constexpr uint8_t kTokChoiceTable = 0xD6;   // only in the compiler's probe string
constexpr uint8_t kTokNLoop = 0xD7;         // 0xFA, counted argument code, 0
constexpr uint8_t kTokNLoopMark = 0xFA;
constexpr uint8_t kTokSel = 0xD8;           // record-set constructs: table set,
constexpr uint8_t kTokLink = 0xD9;          // counted argument code, optional
constexpr uint8_t kTokExists = 0xDA;        // 0x47
constexpr uint8_t kTokLinkCount = 0xDB;
constexpr uint8_t kTokLinkSum = 0xE1;
constexpr uint8_t kTokSum = 0xF0;           // aggregates: codes of the name
constexpr uint8_t kTokMax = 0xF1;           // table only; the compiler turns
constexpr uint8_t kTokMin = 0xF2;           // them into hidden statistic
constexpr uint8_t kTokCount = 0xF3;         // variables
constexpr uint8_t kTokAvg = 0xF4;
constexpr uint8_t kTokZSum = 0xF5;
constexpr uint8_t kTokZCount = 0xF6;
constexpr uint8_t kTokExecMacro = 0xF7;     // '(' module literal, code, ')'
constexpr uint8_t kTokFields = 0xF8;        // counted argument code
constexpr uint8_t kTokAssign = 0xFD;        // ':='
constexpr uint8_t kTokSkip = 0xFC;          // byte n; inserted by condition evaluation

// Built-in groups of the name table.
constexpr uint8_t kGroupKeywords = 0;    // operators and keywords
constexpr uint8_t kGroupDate = 200;      // dates and times
constexpr uint8_t kGroupString = 201;    // strings, system and CGI
constexpr uint8_t kGroupNumber = 202;    // numbers
constexpr uint8_t kGroupTable = 203;     // tables and records
constexpr uint8_t kGroupTextFile = 204;  // text files
constexpr uint8_t kGroupFile = 206;      // files and strings
constexpr uint8_t kGroupGeneral = 207;   // general
constexpr uint8_t kGroupOutput = 209;    // output
constexpr uint8_t kGroupStar = 220;      // star functions (token 0xDC)

// Writing operands and number tokens. Each appends to `code` and returns
// true, or returns false and leaves `code` unchanged when the bytes would not
// fit into kPcodeCapacity.
bool PcodeFits(const std::string& code, size_t n);
bool PcodePutWord(std::string& code, uint16_t w);
bool PcodePutDouble(std::string& code, double x);
bool PcodePutTableSet(std::string& code, uint64_t set);
// Length byte and the text; false for a text of more than 255 bytes.
bool PcodePutCountedText(std::string& code, const std::string& text);
// An integer token: 0x43 and the byte for 0..255, else 0x42 and the word.
// Clock times and enumeration values use it, 0 included.
bool PcodePutInteger(std::string& code, uint16_t n);
// A number literal: an exactly integral value from 1 to 65535 as an integer
// token, every other value (0 included) as 0x40 and the double.
bool PcodePutNumber(std::string& code, double x);

// Reading operands at a 1-based position. Each returns false and leaves the
// output alone when the operand does not lie wholly inside `code`.
bool PcodeWordAt(const std::string& code, size_t pos, uint16_t& w);
bool PcodeDoubleAt(const std::string& code, size_t pos, double& x);
bool PcodeTableSetAt(const std::string& code, size_t pos, uint64_t& set);

// ===========================================================================
// Built-in name tables.
// ===========================================================================

// A record of the name table. Name is at most 14 characters (Windows-1252).
struct TVdbFuncRec {
  const char* Name;
  uint8_t Code;   // for group 0 the token byte itself
  uint8_t Group;
  uint8_t Flag;   // 2 canonical form, 1 synonym (the reconversion prints
                  // canonical names only)
};

// A record of the description table; keyed by (Group, Code).
struct TVdbFuncDescription {
  uint8_t Group;
  uint8_t Code;
  uint8_t Kind;        // 1 function, 2 operator, 3 procedure
  uint8_t Reserved;    // 0
  const char* Signature;
  uint8_t MinParams;
  const char* Text;    // one English sentence, or empty
};

// A record of the star table (group 220).
struct TVdbStarRec {
  const char* Name;  // at most 32 characters
  uint8_t Code;
  uint8_t Group;
};

constexpr int kVdbFuncCount = 272;
constexpr int kVdbFuncDescriptionCount = 240;
constexpr int kVdbStarCount = 4;

// The name table, sorted by StrCmpIAnsi so that it can be searched by
// halving; the description table; the star table, sorted the same way.
extern const TVdbFuncRec VdbFuncs[kVdbFuncCount];
extern const TVdbFuncDescription VdbFuncDescriptions[kVdbFuncDescriptionCount];
extern const TVdbStarRec VdbStarFuncs[kVdbStarCount];

// Halving search of the name table with StrCmpIAnsi (case ignored, accents
// folded as the collation folds them). On success gives the group and code.
bool FindVdbFunc(const std::string& Name, uint8_t& Group, uint8_t& Code);
// Halving search of the star table with StrCmpIAnsi; on success gives the code.
bool FindStarFunc(const std::string& Name, uint8_t& Code);

// The first description row (1-based) of (Group, Code); -1 when there is none.
int32_t FindVdbFuncDescription(uint8_t Group, uint8_t Code);
// Fields of description row I (1 to 240, as FindVdbFuncDescription returned
// it); any other I raises EAssertionFailed.
uint8_t GetVdbFuncSort(int32_t I);
uint8_t GetVdbFuncMinParams(int32_t I);
std::string GetVdbFuncSignature(int32_t I);
std::string GetVdbFuncText(int32_t I);

// The number of name-table records of the group, synonyms included.
uint16_t nFuncs(uint8_t Group);
// The name of the Index-th (1-based, in table order) record of the group and
// its flag; the empty string and Flag unchanged when there is none.
std::string FuncName(uint8_t Group, uint16_t Index, int32_t& Flag);

// ===========================================================================
// Integer operands and width items.
// ===========================================================================

// Reads a variable in the old result form (type word and a 256-byte buffer)
// and returns 0 or an engine error number. The variable module installs its
// reader here when it starts; the default reads nothing and returns 25
// ("Syntax error", the answer for an invalid variable number).
using TGetVarProc = int16_t (*)(uint16_t VarNo, uint16_t Mode, void* Buffer, uint16_t& ResType,
                                uint16_t& Depend);
extern TGetVarProc GetVarProc;
int16_t NoVarReader(uint16_t VarNo, uint16_t Mode, void* Buffer, uint16_t& ResType,
                    uint16_t& Depend);

// Reads an integer token at Pos. Err := 0 first. At or beyond the last byte
// the result is 0 and Pos stays. At 0x43 the next byte (Pos + 2), at 0x42
// the next word (Pos + 3). Any other byte, a word operand cut off by the end
// of the code, or Pos 0: result 0, Err := 41, Pos unchanged.
uint16_t GetWord(const std::string& Code, uint16_t& Pos, int16_t& Err);
// As GetWord at 0x43 and 0x42. At a variable token 0xFF the variable is read
// (GetVarProc, full evaluation); a number (type 3) gives its value rounded to
// the nearest integer (half to even) and limited to 0..65535, Pos + 3;
// otherwise result 0 and Err := 44. At or beyond the last byte, at any other
// byte, or at a cut-off variable token: result 0 and Err := 41.
uint16_t GetVarWord(const std::string& Code, uint16_t& Pos, int16_t& Err);
// Reads an optional width item ':' n at Pos: width + 1 and Pos behind the
// item, or 0 (no width) with Pos unchanged; a width of 65535 reads as 65534.
// A variable width that cannot be read as a number gives 0 with Pos behind
// the item.
uint16_t FormNr(uint16_t& Pos, const std::string& Code);

}  // namespace vdb
