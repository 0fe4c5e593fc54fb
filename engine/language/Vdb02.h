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
#include <string_view>
#include <vector>

#include "engine/language/VdbVariant.h"

#include "engine/storage/Deklarat.h"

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
int16_t NoVarReader(uint16_t VarNo, uint16_t Mode, void* Buffer, uint16_t& ResType,
                    uint16_t& Depend);

// Reads an integer token at Pos. Err := 0 first. At or beyond the last byte
// the result is 0 and Pos stays. At 0x43 the next byte (Pos + 2), at 0x42
// the next word (Pos + 3). Any other byte, a word operand cut off by the end
// of the code, or Pos 0: result 0, Err := 41, Pos unchanged.
uint16_t GetWord(const std::string& Code, uint16_t& Pos, int16_t& Err);
// As GetWord at 0x43 and 0x42. At a variable token 0xFF the variable is read
// (LanguageHooks.GetVar, full evaluation); a number (type 3) gives its value
// rounded to the nearest integer (half to even) and limited to 0..65535,
// Pos + 3;
// otherwise result 0 and Err := 44. At or beyond the last byte, at any other
// byte, or at a cut-off variable token: result 0 and Err := 41.
uint16_t GetVarWord(const std::string& Code, uint16_t& Pos, int16_t& Err);
// Reads an optional width item ':' n at Pos: width + 1 and Pos behind the
// item, or 0 (no width) with Pos unchanged; a width of 65535 reads as 65534.
// A variable width that cannot be read as a number gives 0 with Pos behind
// the item.
uint16_t FormNr(uint16_t& Pos, const std::string& Code);

// ===========================================================================
// Compiler: expression text to p-code, and p-code back to text.
// (section: compiler)
//
// The compiler reads the text once from left to right and writes one token
// per operator, literal or name; it resolves every name against what is
// known at that moment (open tables and columns, variables, procedures,
// built-ins, host, library and system functions, object members,
// enumeration values). It builds no tree and checks no precedence: the
// readers of p-code parse it at run time. Argument blocks of some keywords,
// the list after `in` and definitions in braces are compiled by a nested
// call. Nesting is bounded by kMaxCompileDepth.
// ===========================================================================

constexpr int kMaxCompileDepth = 200;  // nested compilations; deeper gives 60
constexpr int kMaxPathElements = 16;   // elements of a column path

// False while an index description is compiled: defined variables then add
// no tables to the compiled expression's set. True otherwise.
extern bool CheckDef;
// The procedure being compiled (0 outside procedures); new hidden and defined
// variables are registered with it.
extern uint16_t ActProcNr;
// Every table that a compiled column path stepped into; callers empty it.
extern TableSet LinkFileSet;

// Compiles S (a short string) from position 1. On return S holds the p-code
// written so far (complete when Err is 0), Pos the source position at which
// compilation stopped, Files the tables the expression refers to, Err 0 or
// an engine error number (Missed holds its argument). A non-zero Err is also
// recorded with its source position (SetErrorPos).
void CheckExpression(std::string& S, uint16_t& Pos, TableSet& Files, int16_t& Err);
// CheckExpression with a throw-away position; the result is Err.
int16_t TransForm(std::string& S, TableSet& Files);

// Definitions "name = expression": compiles the expression, evaluates it once
// on trial (mode 0) and defines or redefines the variable (type 11) whose
// text is the p-code; returns its number. Err: 53 (table full, or the name
// is a system variable), 54 ('=' missing), a compile error, a positive error
// of the trial evaluation, or the error of the assignment.
uint16_t InitDef(const std::string& S, TableSet& Files, int16_t& Err);

// --- Hooks of the compiler. Each holds a harmless default from the start.

// Host hooks that nothing in the engine fills. Defaults: no module can be
// loaded (false), unloading does nothing, no font is known (0).
using TLoadMakroProc = bool (*)(const std::string& Name);
using TUnloadMakroProc = void (*)();
using TFontNrProc = uint16_t (*)(const std::string& Name);
extern TLoadMakroProc LoadMakro;
extern TUnloadMakroProc UnloadMakro;
extern TFontNrProc FontNr;
bool NoLoadMakro(const std::string& Name);
void NoUnloadMakro();
uint16_t NoFontNr(const std::string& Name);

// The evaluator (Berechne of the evaluation entry points): runs the code
// from Pos in Mode and writes the result in the old form (ResType and 256
// bytes at Res). The compiler calls it on the probe strings of Choice and
// NLoop and on the trial evaluation of a definition. The start of the
// language points it at Berechne; the default gives no value and -1.
using TCompileEvalProc = int16_t (*)(const std::string& Code, uint16_t& Pos, uint8_t Mode,
                                     void* Res, uint16_t& ResType, uint16_t& DependencyWord);
int16_t NoCompileEval(const std::string& Code, uint16_t& Pos, uint8_t Mode, void* Res,
                      uint16_t& ResType, uint16_t& DependencyWord);

// Look-ups in modules that start later (external-call registry, system
// functions, host user functions, object access). The start points them at
// FindExtCall, FindSystemFunction, GetExtCallName, GetSystemFunctionName,
// GetUserFunc, GetUserFuncName, GetSelf, GetObjectClassId, FindMember and
// GetMemberAttributes. Defaults find nothing; Self is 1000 and every object
// below 10000 is of class 1000, as with no host installed.
using TFindCallProc = bool (*)(const std::string& Name, std::string& Signature, int32_t MaxLen,
                               uint16_t& ParamCount, uint16_t& Count, uint8_t& Group,
                               uint16_t& Number);
using TGetExtCallNameProc = bool (*)(uint8_t Group, uint16_t Number, std::string& Name,
                                     int32_t MaxLen);
using TGetSystemFunctionNameProc = std::string (*)(uint16_t N, uint16_t X);
using TGetUserFuncProc = bool (*)(const std::string& Name, std::string& Signature, uint8_t& Id,
                                  uint8_t& Group, uint16_t& RequiredArgs);
using TGetUserFuncNameProc = bool (*)(uint16_t Id, std::string& Name);
using TGetSelfProc = int32_t (*)();
using TGetObjectClassIdProc = uint16_t (*)(uint16_t ObjectId);
using TFindMemberProc = uint16_t (*)(uint16_t ClassId, const std::string& Name);
// The member's name, whether it is a property and the TypeId of what it
// gives (1 string, 3 number, else a class id); result 0 for success.
using TGetMemberInfoProc = uint16_t (*)(uint16_t ClassId, uint16_t MemberNo, std::string& Name,
                                        bool& IsProperty, int32_t& TypeId);
bool NoFindCall(const std::string& Name, std::string& Signature, int32_t MaxLen,
                uint16_t& ParamCount, uint16_t& Count, uint8_t& Group, uint16_t& Number);
bool NoExtCallName(uint8_t Group, uint16_t Number, std::string& Name, int32_t MaxLen);
std::string NoSystemFunctionName(uint16_t N, uint16_t X);
bool NoUserFunc(const std::string& Name, std::string& Signature, uint8_t& Id, uint8_t& Group,
                uint16_t& RequiredArgs);
bool NoUserFuncName(uint16_t Id, std::string& Name);
int32_t DefaultSelf();
uint16_t DefaultObjectClassId(uint16_t ObjectId);
uint16_t NoMember(uint16_t ClassId, const std::string& Name);
uint16_t NoMemberInfo(uint16_t ClassId, uint16_t MemberNo, std::string& Name, bool& IsProperty,
                      int32_t& TypeId);

// The language's hooks, in one place: the variable reader of the p-code
// readers (GetVar), the evaluator the compiler calls (CompileEval) and the
// look-ups above. Each member holds its harmless default from the start; the
// starts of the modules fill them and tests may replace them.
struct TLanguageHooks {
  TGetVarProc GetVar = NoVarReader;
  TCompileEvalProc CompileEval = NoCompileEval;
  TFindCallProc FindExtCall = NoFindCall;
  TFindCallProc FindSystemFunction = NoFindCall;
  TGetExtCallNameProc GetExtCallName = NoExtCallName;
  TGetSystemFunctionNameProc GetSystemFunctionName = NoSystemFunctionName;
  TGetUserFuncProc GetUserFunc = NoUserFunc;
  TGetUserFuncNameProc GetUserFuncName = NoUserFuncName;
  TGetSelfProc GetSelf = DefaultSelf;
  TGetObjectClassIdProc GetObjectClassId = DefaultObjectClassId;
  TFindMemberProc FindMember = NoMember;
  TGetMemberInfoProc GetMemberInfo = NoMemberInfo;
};
extern TLanguageHooks LanguageHooks;

// --- Index creation (section: index definitions; defined in MakeIV.cpp).
// Creates a user index from a description: (Create, table, description,
// index name, unique, progress routine); the result is the new index number
// or 0. The engine API and the built-in GenIndex call it. The start of the
// index definitions (StartMakeIV) points it at NewIndex; the default
// creates nothing and returns 0.
using TGenIndProc = int16_t (*)(bool Create, FNr FileNo, const std::string& Spec,
                                const std::string& Name, bool Unique,
                                int16_t (*Progress)(int32_t done, int32_t total));
extern TGenIndProc GenInd;
int16_t NoGenInd(bool Create, FNr FileNo, const std::string& Spec, const std::string& Name,
                 bool Unique, int16_t (*Progress)(int32_t done, int32_t total));
// --- (end of section: index definitions)

// --- Reconversion of p-code to text, for error messages.

// Shown for every token whose name cannot be found.
extern const char* const kUndefName;  // "!undef!"
// Left by the last ReConvert: the length of the text produced before the
// token at the error position.
uint16_t ReConvertErrorColumn();

// The text of Code from position Start to the end, cut to 255 characters.
// When a token begins at or after ErrPos, ReConvertErrorColumn := the length
// of the text before it (only the first time); when the end is reached at or
// after ErrPos, the length of the whole text. Malformed code ends the walk;
// every token and its operands are passed over, so the walk always advances.
void ReConvert(const std::string& Code, uint16_t Start, uint16_t ErrPos, std::string& Text);
// Reconverts Code from Start and records Err at the error column + 1 with the
// text (SetLastErrorPos with Force).
void SetReconvert(int16_t Err, const std::string& Code, uint16_t Start, uint16_t ErrPos,
                  bool Force);
// SetReconvert with Force, only while no expression error is recorded.
void TestReconvert(int16_t Err, const std::string& Code, uint16_t Start, uint16_t ErrPos);

// ===========================================================================
// Interpreter and evaluation entry points.
// (section: interpreter)
//
// The interpreter reads p-code by recursive descent: SimpleExpression
// (additive operators), Term (multiplicative operators) and Factor (one
// operand). It is entered only through CalcExpression, which saves the
// evaluation state on entry and restores it on exit, so evaluations nest (a
// defined variable read in the middle of an expression runs its own
// CalcExpression). Every operand fetch is bounds-checked against the code:
// a read past the end is error 41, a malformed item error 45, so p-code from
// a host never makes the interpreter read outside its string.
// ===========================================================================

// Error state of an evaluation that depends on something not available
// outside full evaluation (a variable, a column, a random number). It does
// not stop the evaluation; a positive error does.
constexpr int16_t NotConstant = -1;
// Mode of full evaluation: records are read, statistic variables run.
constexpr uint8_t kModeFull = 3;
// Deepest nesting of Factor activations, counted across nested
// evaluations; deeper code (a definition that refers to itself, say) stops
// with error 60 instead of exhausting the machine stack.
constexpr int kMaxEvalDepth = 200;
// The error of that bound ("Expression too complex"); it survives the
// combining of operand errors, so it ends the evaluation in every mode.
constexpr int16_t kErrTooComplex = 60;
// Factor activations in progress, across nested evaluations (at most
// kMaxEvalDepth).
int EvalNesting();

// The state of the running evaluation; CalcExpression saves and restores it.
struct TEvalState {
  const std::string* Code = nullptr;  // p-code being read; nullptr outside
  uint16_t Pos = 1;                   // 1-based position of the next byte
  int16_t Err = 0;                    // 0, NotConstant or an engine error
  uint8_t Mode = 0;                   // kModeFull = full evaluation
  bool Undefined = false;             // a null column value was read
  uint16_t DependencyWord = 0;        // highest table position read
};
extern TEvalState EvalState;

// True during an evaluation when ExtendedMode is set and the mode is 3:
// side effects (column assignments, file, table and output built-ins, host
// and procedure calls) run only then; otherwise built-ins parse their
// arguments and yield a neutral value.
extern bool ExecuteFlag;
// Module flags, cleared by StartVdb02.
extern bool ExtendedMode;    // with mode 3 turns on the side effects
extern bool IndexAutomatik;  // search conditions choose index ranges
extern bool Funktion;        // SimpleExpression and Term read one operand only
// Set while a record-set construct runs; the statistic routines read it.
extern bool InRecordSet;
// Program stop requested (built-in EndProg).
extern bool PrgHalted;
extern bool StopPrg;
// Result of Solve: the text of a string result, else the 8 bytes of the
// value in the old form.
extern std::string S_Erg0;

// One Factor activation: the result R it builds, the argument X that the
// argument readers fill, and scratch fields of the built-ins.
struct TFactorFrame {
  TVdbVariant R;
  TVdbVariant X;
  int32_t ObjectId = 0;     // object a following member access applies to
  uint8_t TableNo = 0;      // table byte of FieldRefType
  uint16_t ColNo = 0;       // column word of FieldRefType
  uint8_t Code = 0;         // the token byte being dispatched
  uint8_t SubCode = 0;      // the code byte of a built-in group
  std::string FirstString;  // first string argument (FirstStringParam)
};

// Handlers of the token bytes that other parts of the language serve: the
// built-in groups 200..209 and 220 (F.SubCode already read), record-set
// constructs 216..219 and 225, procedure and function calls 226, 230..232,
// member access 182/183 (F.R holds the object, F.ObjectId its id; the
// position stands behind the member token). The position stands behind the
// token byte (and behind the sub-code for groups). A handler leaves its
// value in F.R and errors in the error state; it runs side effects (files, tables, output,
// host and procedure calls) only while ExecuteFlag is set. Until a part
// installs its handler, the token is refused with error 45 and Missed := the
// token byte; 231 (library functions, which this platform cannot call) is
// refused with error 135.
using TFactorProc = void (*)(TFactorFrame& F);
extern TFactorProc FactorHandlers[256];
void UnknownFactorCode(TFactorFrame& F);

// Host hook that nothing in the engine fills: prints the compiled argument
// list of Print; returns an engine error (0 success). Default: prints
// nothing, 0. (LoadMakro and UnloadMakro are the compiler's hooks above.)
using TFormPrint = int16_t (*)(const std::string& Args, int32_t Flags);
extern TFormPrint FormPrint;
int16_t NoFormPrint(const std::string& Args, int32_t Flags);

// The three levels; they run inside a CalcExpression and use its state.
void SimpleExpression(TVdbVariant& Res);
void Term(TVdbVariant& Res);
void Factor(TVdbVariant& Res);

// Operand fetch: each advances the position. A fetch past the end of the
// code yields 0 (or empty) and error 41 ("Expression not complete").
uint8_t ReadCodeByte();
uint16_t ReadCodeWord();
double ReadCodeDouble();
uint64_t ReadCodeTableSet();
std::string ReadCodeString();  // length byte and text
uint8_t ReadSubCode();
// The next byte without consuming it; -1 at the end of the code.
int PeekCode();
bool AcceptCode(uint8_t B);
bool AcceptComma();
// As AcceptCode; otherwise error 56 with Missed := the character B.
bool ExpectCode(uint8_t B);
// Consumes and returns the next byte when it is one of the four; 0 at the
// end of the code or when a positive error is pending.
uint8_t NextOperator(uint8_t A, uint8_t B, uint8_t C, uint8_t D);
// Records engine error N unless a positive error is pending.
void SetEvalError(int16_t N);
bool EvalErrorPending();  // a positive error stands
void MarkNotConstant();

// Result setters on F.R.
void SetNumberResult(TFactorFrame& F, double X);
void SetIntegerResult(TFactorFrame& F, int32_t N);
void SetCharResult(TFactorFrame& F, uint8_t C);
void SetStringResult(TFactorFrame& F, const std::string& S);
void SetEmptyResult(TFactorFrame& F);
void SetZeroResult(TFactorFrame& F);
void ClearResult(TFactorFrame& F);
void SetObjectResult(TFactorFrame& F, uint16_t ClassCode, int32_t Id);
void CopyArgumentString(TFactorFrame& F);
// R := X for no value, string, memo, number and objects; any other type
// raises EAssertionFailed("Unknown data type in MoveVar").
void MoveVar(TFactorFrame& F);

// X's number rounded (ArgumentAsInteger) or truncated, within
// -2147483647..2147483647; a value that is no finite number gives 0.
int32_t ArgumentAsInteger(const TFactorFrame& F);
int32_t ArgumentTruncated(const TFactorFrame& F);

// Argument readers: evaluate into F.X, false on failure. Wanted type 0
// accepts anything; 3 also accepts objects; 32 accepts class types.
bool EvalParam(TFactorFrame& F, uint16_t Wanted);
bool OpenParam(TFactorFrame& F, uint16_t Wanted);
bool NextParam(TFactorFrame& F, uint16_t Wanted);
bool OptionalParam(TFactorFrame& F, uint16_t Wanted);
void CloseParam();
bool OptionalParamInto(TFactorFrame& F, uint16_t Wanted, uint16_t& W);
bool FirstStringParam(TFactorFrame& F);
// The column type at Pos without consuming it (see FactorHandlers); -1 when
// no valid column reference stands there.
int32_t FieldRefType(TFactorFrame& F, uint16_t Pos);

// Runs one expression of Code from Pos (1-based); Pos := where it stopped.
// Returns 0, NotConstant or an engine error; a positive error is recorded
// with its position (LastError).
int16_t CalcExpression(const std::string& Code, uint16_t& Pos, uint8_t Mode, TVdbVariant& Value,
                       uint16_t& DependencyWord);
// CalcExpression into the old form (ResType and at most 255 bytes at Res,
// which holds 256 bytes).
int16_t Berechne(const std::string& Code, uint16_t& Pos, uint8_t Mode, void* Res,
                 uint16_t& ResType, uint16_t& DependencyWord);
// Berechne from position 1 in mode 3 into S_Erg0; the result is the error.
uint16_t Solve(const std::string& Code, uint16_t& ResType);
// The evaluator of defined variables (CalcDefFunction of the variable
// module): Berechne from position 1 with Funktion cleared for the call.
int16_t CalcDefinition(const std::string& Code, uint8_t Mode, void* Res, uint16_t& ResType,
                       uint16_t& Depend);

// One-token operands: a column of a table (0xB9), a counted text or a
// number literal, the number perhaps behind a sign. Evaluated in full mode
// such an operand reads the column or gives the literal and nothing else,
// so callers that run the same code for many records read it once and
// fetch its value per record without the interpreter.
struct TDirectOperand {
  enum TKind : uint8_t { kColumn, kText, kNumber };
  TKind Kind = kNumber;
  FNr Table = 0;
  uint16_t Column = 0;
  double Number = 0;
  std::string Text;  // kText: the literal as the code holds it
};
// The value of a direct operand for the current record.
struct TDirectValue {
  uint16_t Type = 0;      // kVarTypeString or kVarTypeReal
  std::string_view Text;  // a view into the column buffer or the literal
  double Number = 0;
  uint16_t Depend = 0;    // the dependency word the evaluation gives
};
// Reads a direct operand at Pos (1-based) of Code: true and Pos behind it,
// or false (Pos unchanged) when something else stands there.
bool ReadDirectOperand(const std::string& Code, size_t& Pos, TDirectOperand& O);
// The value that CalcExpression of O in full mode gives, with the nullness
// flags (UnDef, CheckUnDef) left as it leaves them. A text column of a
// level-2 or level-3 table is a view into the record buffer; other columns
// are read into Buffer (kValueBufferSize bytes of scratch, cleared as far as
// the read needs it). V.Text lives until the record buffer or Buffer
// changes. False, with nothing but
// the flags and Buffer changed, when the evaluation would not simply give a
// text or a number: the table or column is gone, the column holds no value
// in the record or is a memo or blob column, the evaluation would reach the
// nesting bound; the caller then runs the interpreter, which also reports
// any error.
bool FetchDirectOperand(const TDirectOperand& O, uint8_t* Buffer, TDirectValue& V);

class TVdbRelation;

// Where a column operand's value lies in the records of its table, worked
// out once for a run of records over a table whose columns stay as they are.
struct TDirectColumn {
  const TVdbRelation* Rel = nullptr;  // the table it was worked out for
  uint8_t DataType = 0;
  uint8_t Class = 0;       // kVarTypeString or kVarTypeReal
  bool Nullable = false;
  uint32_t Offset = 0;     // of the field in a level-2 or level-3 record
  uint32_t Length = 0;     // the field's bytes less its null byte
  uint16_t Size = 0;       // the column's size
};
// Lays out column operand O in its open table: false when FetchDirectOperand
// gives false for every record (the table or column is gone, the column is
// not a text or number column).
bool ResolveDirectColumn(const TDirectOperand& O, TDirectColumn& C);
// FetchDirectOperand of column operand O, laid out by C for the table that
// is open under O's number now. Record, when given, holds the bytes of a
// record of that table (RecordSize bytes) to read instead of its record
// buffer: a field that only the general field reader could read then gives
// false.
bool FetchDirectColumn(const TDirectOperand& O, const TDirectColumn& C, uint8_t* Buffer,
                       TDirectValue& V, const uint8_t* Record = nullptr);

// Statistic variables (aggregates the compiler turned into defined
// variables named code, group, argument code).
void CheckSummen(TableSet Files);
void ClearSummen(uint16_t Group, TableSet Files, bool All);

class TVdbDefVariable;

// CheckSummen(Files) for a walk over many records: the variables it updates
// are found once, and an argument of one column or literal is laid out once
// and read straight from the record buffer for each record. Check gives the
// same values, flags and order of updates as CheckSummen; while the plan
// stands (no variable defined or released, no record-set construct entered
// or left, every argument one column or literal) it skips the look-up.
// Valid while the tables' columns stay as they are (one query's
// evaluation); the variables must outlive it.
class TSumPlan {
 public:
  explicit TSumPlan(TableSet Files);
  TSumPlan(const TSumPlan&) = delete;
  TSumPlan& operator=(const TSumPlan&) = delete;
  void Check();

 private:
  struct TEntry {
    uint16_t Var = 0;                  // the variable's number
    TVdbDefVariable* Def = nullptr;    // its object when the plan was made
    uint8_t Code = 0;                  // the aggregate's code
    TDirectOperand Operand;            // its argument
    TDirectColumn Column;              // laid out, for a column argument
  };
  // Check's step for an entry whose argument is not a number it reads
  // itself: through FetchDirectOperand, else as CheckSummen does.
  void CheckFetched(const TEntry& E, uint8_t* DirectBuffer) const;
  TableSet files_;
  uint16_t varCount_;
  bool inRecordSet_;
  bool usable_ = true;  // false: Check runs CheckSummen
  std::vector<TEntry> entries_;
};

// Whether a value of type Given may be assigned or passed where Wanted is
// asked: 6 takes 6 and 3; 7 takes 7 and 1; 17 takes 17 and 3; 32 takes
// class types; any other Wanted takes everything.
bool TypeAccepted(uint16_t Wanted, uint16_t Given);
// A number as the text of a column of type Kind (Boolean, date, enumeration,
// time, date-time; other types as RealStr).
void RealConvert(uint8_t Kind, std::string& S, double X);
// The index module's formula comparison (GleicheFormel): A and B compiled
// with table FileNo current are equal when both compilations give the same
// error and the same p-code.
bool SameFormula(FNr FileNo, const std::string& A, const std::string& B);
// Size in bytes of the blob in column ColNo of table FileNo's record buffer:
// the total length that the blob layer reports less 2 (at least 0); 0 when
// there is no blob, no such open table or the column is no blob column.
int32_t GetBlobSize(FNr FileNo, uint16_t ColNo);
// Sets PrgHalted and StopPrg.
void StopProgram();

// Runs the search condition Cond (p-code) once with the condition evaluator
// in Mode (its low byte) while the variable module's test flag _TestSel is
// set; Cond itself is left unchanged. The result is the error (0 or an
// engine error). Test runs let a condition set index bounds without reading
// records.
int16_t TestSelektion(const std::string& Cond, uint16_t Mode);
// The same run, which leaves in Cond the skip markers it inserted: each
// later evaluation of Cond, its first for a record too, then leaves out the
// right operand of an AND or OR whose left one decides it (a guard such as
// "n <> 0 AND 10 / n > 1" guards from the first record on).
int16_t TestSelektionMarking(std::string& Cond, uint16_t Mode);
// The record-set loop of one table: every record of the current table
// (FileNo) on its access path, narrowed by the index range that Cond
// chooses, is read and tested with Cond in full evaluation; for each hit
// Found := 1 and the statistic variables of this table are updated (they
// are reset first). Holds the table's read lock and restores its navigation
// state on every path. The result is the error of the last read-and-test
// step (0 when the table has no record); an error ends the loop. Cond
// receives the skip markers of the condition evaluator.
int16_t RecordSetLoop(std::string& Cond, double& Found);
// Stores Value into column ColNo of record RecNo of table FileNo (not
// necessarily the current record): the table's navigation state is saved,
// the record read, the column set with PutField (Kind as PutField takes it)
// and the record written back with ReplaceRecord; the state is restored.
// The result is ReplaceRecord's (2 when the record cannot be read, 3 for no
// such table or record).
int16_t ReplaceColumn(FNr FileNo, uint16_t ColNo, void* Value, int32_t RecNo, uint16_t Kind);
// Assignment of a memo value to memo column Column of table FileNo's record
// buffer: the memo read last (LastMBRec: its table and first block) is
// copied into a new chain of Column, whose link goes into the record
// buffer; then the table's cursors are marked for re-reading. Nothing for
// other column types or when no memo was read. The result is the memo
// layer's error (0 success).
int16_t CopyLastMemo(FNr FileNo, uint16_t Column);

// --- Engine API hooks (section: engine API hooks).
// Through these the language reaches table handles (cursors), their marks,
// blob embedding and the dBase transfer, which live in modules started
// after the language. The engine API's start fills what it has; until then
// (and for what it does not fill) each holds a harmless default named below.
// Table numbers are 1..62, table handles 1..50.

using TDbfProgress = int16_t (*)(int32_t done, int32_t total);
// (table number, order list, the table's mark list): sorts the marks by the
// order (column names separated by commas); an engine error, 0 success.
// Default: the marks stay as they are, 0.
using TSortMarkListProc = int16_t (*)(int8_t FileNo, const std::string& Order, MarkList& Marks);
// (table number): a new table handle on the table starting on the table's
// current record; below 1 when none could be made. Default: 0.
using TNewTableHdlProc = int8_t (*)(uint8_t FileNo);
// (table handle): closes it; the close's result. Default: nothing, 0.
using TDeleteTableHdlProc = int16_t (*)(int8_t Handle);
// (table number): the table was emptied; the handles drop their marks and
// record of it. Default: nothing.
using TDeleteAllMarksProc = void (*)(int8_t FileNo);
// (handle to skip (0 none), table number, record number (0: the table's
// current record)): true when another handle edits the record.
// Default: false.
using TCheckLocalEditProc = bool (*)(int8_t SkipHandle, int8_t FileNo, int32_t RecNo);
// (source T, destination U): U's record buffer := T's current record,
// column by column by label. Default: nothing.
using TSetRecordProc = void (*)(int8_t Source, int8_t Dest);
// (table number): the mark count of the highest table handle on the table;
// -1 for none or a bad table number. Default: -1.
using TTableMarkCountProc = int32_t (*)(uint8_t FileNo);
// Star functions on the table handle that Selector chooses (GetTableHdl):
// (selector, values, count). Defaults: 0 and nothing changed.
using TStarsProc = int32_t (*)(uint16_t Selector, double* Values, uint16_t Count);
// (selector): number of marks; -1 without a star table. Default: -1.
using TGetStarNumProc = int32_t (*)(uint16_t Selector);
// (selector, record number (0: the handle's current record)): marked?
// Default: false.
using TIsStarProc = bool (*)(uint16_t Selector, int32_t RecNo);
// A fixed full-text marking run; its 16-bit result. Default: -19 (the
// function cannot be called in this context).
using TTestEnginProc = int32_t (*)();
// (table number, column number, file name): embeds the file as the blob of
// the column in the table's current record buffer; the file's size, 0 on
// any failure. Default: 0.
using TEmbedBlobProc = int32_t (*)(uint8_t FileNo, uint16_t ColNo, const std::string& FileName);
// (table file name with extension, dBase file name, progress, mode): 0 or
// an engine error. Default: 34 ("Illegal operation"), nothing written.
using TDat2DbfProc = int16_t (*)(const std::string& TableFile, const std::string& DbfName,
                                 TDbfProgress Progress, uint16_t Mode);
// (dBase file name, table name, progress, code-page flag): 0 or an engine
// error. Default: 34, nothing written.
using TDbf2DatProc = int16_t (*)(const std::string& DbfName, const std::string& TableName,
                                 TDbfProgress Progress, bool Flag);
// Host hook: the table handle the star functions use for Selector; 0 means
// the engine API's primary table handle. Nothing in the engine sets it.
// Default: 0.
using TGetTableHdlProc = int8_t (*)(uint16_t Selector);

extern TSortMarkListProc SortMarkList;
extern TNewTableHdlProc NewTableHdl;
extern TDeleteTableHdlProc DeleteTableHdl;
extern TDeleteAllMarksProc DeleteAllMarks;
extern TCheckLocalEditProc CheckLocalEdit;
extern TSetRecordProc SetRecord;
extern TTableMarkCountProc TableMarkCount;
extern TStarsProc PutStars;
extern TStarsProc GetStars;
extern TGetStarNumProc GetStarNum;
extern TIsStarProc IsStar;
extern TTestEnginProc TestEngin;
extern TEmbedBlobProc EmbedBlob;
extern TDat2DbfProc Dat2Dbf02;
extern TDbf2DatProc Dbf2Dat02;
extern TGetTableHdlProc GetTableHdl;

int16_t NoSortMarkList(int8_t FileNo, const std::string& Order, MarkList& Marks);
int8_t NoNewTableHdl(uint8_t FileNo);
int16_t NoDeleteTableHdl(int8_t Handle);
void NoDeleteAllMarks(int8_t FileNo);
bool NoCheckLocalEdit(int8_t SkipHandle, int8_t FileNo, int32_t RecNo);
void NoSetRecord(int8_t Source, int8_t Dest);
int32_t NoTableMarkCount(uint8_t FileNo);
int32_t NoStars(uint16_t Selector, double* Values, uint16_t Count);
int32_t NoGetStarNum(uint16_t Selector);
bool NoIsStar(uint16_t Selector, int32_t RecNo);
int32_t NoTestEngin();
int32_t NoEmbedBlob(uint8_t FileNo, uint16_t ColNo, const std::string& FileName);
int16_t NoDat2Dbf(const std::string& TableFile, const std::string& DbfName,
                  TDbfProgress Progress, uint16_t Mode);
int16_t NoDbf2Dat(const std::string& DbfName, const std::string& TableName,
                  TDbfProgress Progress, bool Flag);
int8_t NoGetTableHdl(uint16_t Selector);
// --- (end of section: engine API hooks)

// Procedure metadata for the engine API.
uint16_t nProcs();
void GetProcParams(uint16_t N, std::string& S);

// Module start: clears the module flags, fills the Factor handler table
// with its defaults and installs SameFormula as the index module's
// GleicheFormel, GetVar as its DoGetVar, CalcDefinition as the variable
// module's CalcDefFunction and Berechne as LanguageHooks.CompileEval.
void StartVdb02();

}  // namespace vdb
