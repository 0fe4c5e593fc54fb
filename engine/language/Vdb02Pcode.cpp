// P-code format and the built-in name tables of the language: the byte
// writers and readers of the compiled form (words, doubles, table sets,
// counted texts, integer literals) and the sorted tables of function, star
// and description records with their searches. The compiler writes p-code
// through these; the interpreter and the reconversion read it back.
#include "engine/language/Vdb02.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// ===========================================================================
// P-code format.
// ===========================================================================

namespace {

// Appends the n low-order bytes of v, least significant first, with no capacity check of its own;
// callers check first with PcodeFits. Example: v = 0x1234, n = 2 appends 0x34, then 0x12. The byte
// order does not depend on the host, so p-code written on one machine reads back the same through
// GetLE.
void PutLE(std::string& code, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) code.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads n bytes little-endian at 1-based pos; false when they do not all lie
// inside the code.
bool GetLE(const std::string& code, size_t pos, size_t n, uint64_t& v) {
  // pos counts from 1, the convention of all the p-code readers. Testing pos < 1 first keeps pos -
  // 1 from wrapping around to a huge value. The second test rejects a read that would run past the
  // end. Example: a 5-byte code, pos 4, n 2 gives 3 + 2 = 5, which fits; pos 5, n 2 gives 6 > 5,
  // which fails.
  if (pos < 1 || pos - 1 + n > code.size()) return false;
  // v is an output that the loop ORs bytes into, so it must start at zero; it is written only once
  // the bounds test has passed.
  v = 0;
  for (size_t i = 0; i < n; ++i) {
    // The byte goes through uint8_t before it is widened. A char with the high bit set (0x80 and
    // above) then becomes 0x80..0xFF rather than a sign-extended value that would set every higher
    // bit of v.
    v |= static_cast<uint64_t>(static_cast<uint8_t>(code[pos - 1 + i])) << (8 * i);
  }
  return true;
}

}  // namespace

// Tells whether n more bytes fit under kPcodeCapacity. The test is n <= capacity - size rather
// than size + n <= capacity, so the sum cannot overflow for a large n. The first test keeps the
// subtraction from wrapping when code is already past capacity. Example: with size = capacity - 2,
// n = 2 fits and n = 3 does not.
bool PcodeFits(const std::string& code, size_t n) {
  return code.size() <= kPcodeCapacity && n <= kPcodeCapacity - code.size();
}

// Appends w as two little-endian bytes, so 0x1234 becomes 0x34 0x12. On false nothing has been
// appended and code is unchanged. The same holds for every writer below that checks before it
// writes.
bool PcodePutWord(std::string& code, uint16_t w) {
  if (!PcodeFits(code, 2)) return false;
  PutLE(code, w, 2);
  return true;
}

bool PcodePutDouble(std::string& code, double x) {
  // The capacity check comes before the bit copy, so a failure leaves code untouched.
  if (!PcodeFits(code, 8)) return false;
  uint64_t bits;
  // memcpy copies the bit pattern of x into an integer without breaking the aliasing rules. The 8
  // bytes then go out in the same little-endian order as words do, and PcodeDoubleAt rebuilds the
  // double with the opposite memcpy.
  std::memcpy(&bits, &x, sizeof bits);
  PutLE(code, bits, 8);
  return true;
}

// A table set is a 64-bit mask stored as 8 little-endian bytes, the same layout as a double's
// bits; PcodeTableSetAt reads it back unchanged.
bool PcodePutTableSet(std::string& code, uint64_t set) {
  if (!PcodeFits(code, 8)) return false;
  PutLE(code, set, 8);
  return true;
}

bool PcodePutCountedText(std::string& code, const std::string& text) {
  // A counted text is one length byte followed by the text's bytes, so "ab" becomes 2, 'a', 'b'. A
  // text longer than kShortStringMax is rejected. The fit test counts the length byte too (size +
  // 1), so either the whole text is written or nothing is.
  if (text.size() > kShortStringMax || !PcodeFits(code, text.size() + 1)) return false;
  code.push_back(static_cast<char>(text.size()));
  code += text;
  return true;
}

// Integer literals take the shortest form. Values 0..255 are kTokByte plus one byte (2 bytes in
// all). Larger values are kTokWord plus a little-endian word (3 bytes). Example: 200 gives
// kTokByte, 200; 300 gives kTokWord, 0x2C, 0x01.
bool PcodePutInteger(std::string& code, uint16_t n) {
  if (n <= 255) {
    // The fit check covers the token and its payload together, so a false return never leaves a
    // lone token in the code.
    if (!PcodeFits(code, 2)) return false;
    code.push_back(static_cast<char>(kTokByte));
    code.push_back(static_cast<char>(n));
    return true;
  }
  // 3 bytes: the kTokWord token and the two bytes of the word.
  if (!PcodeFits(code, 3)) return false;
  code.push_back(static_cast<char>(kTokWord));
  PutLE(code, n, 2);
  return true;
}

bool PcodePutNumber(std::string& code, double x) {
  // Whole numbers from 1 to 65535 go through the integer form, and everything else takes the
  // 9-byte double form: 0, negatives, fractions, larger values, infinities, and NaN (every
  // comparison with NaN is false). Example: 42 takes 2 bytes, 0.5 takes 9 bytes, and 0 also takes
  // 9 because x >= 1 fails. The cast is exact because x is whole and in range.
  if (x >= 1 && x <= 65535 && x == std::floor(x)) {
    return PcodePutInteger(code, static_cast<uint16_t>(x));
  }
  // All 9 bytes (token plus double) are checked before the token is pushed. PcodePutDouble's own
  // check of 8 bytes then cannot fail, so a token is never left without its value.
  if (!PcodeFits(code, 9)) return false;
  code.push_back(static_cast<char>(kTokDouble));
  return PcodePutDouble(code, x);
}

// Each reader takes the 1-based position of the payload's first byte, not of the token before it.
// Example: for code 0x34 0x12, position 1 gives 0x1234. On false the output is left as it was.
bool PcodeWordAt(const std::string& code, size_t pos, uint16_t& w) {
  uint64_t v;
  if (!GetLE(code, pos, 2, v)) return false;
  // GetLE assembled only the two requested bytes, so narrowing to 16 bits loses nothing.
  w = static_cast<uint16_t>(v);
  return true;
}

// Reverses PcodePutDouble: the 8 little-endian bytes become an integer, and memcpy reinterprets
// that integer's bits as the double.
bool PcodeDoubleAt(const std::string& code, size_t pos, double& x) {
  uint64_t v;
  if (!GetLE(code, pos, 8, v)) return false;
  // x is assigned only after GetLE succeeded, so a short code leaves the caller's value untouched.
  std::memcpy(&x, &v, sizeof x);
  return true;
}

// Reads the 8-byte mask written by PcodePutTableSet; set is unchanged on false.
bool PcodeTableSetAt(const std::string& code, size_t pos, uint64_t& set) {
  uint64_t v;
  if (!GetLE(code, pos, 8, v)) return false;
  set = v;
  return true;
}

// ===========================================================================
// Built-in name tables.
// ===========================================================================

// Sorted by StrCmpIAnsi; FindVdbFunc depends on the order, and FuncName and
// the reconversion read the records of a group in this order.
const TVdbFuncRec VdbFuncs[kVdbFuncCount] = {
    {"Ab", 132, 0, 1},
    {"Abs", 1, 202, 2},
    {"Access", 22, 203, 2},
    {"\xC4hnlich", 136, 0, 1},
    {"Alles", 211, 0, 1},
    {"and", 44, 0, 2},
    {"AndMarks", 53, 203, 2},
    {"AnsiToOem", 27, 201, 2},
    {"Arctan", 27, 202, 2},
    {"Asc", 9, 201, 2},
    {"Avg", 244, 0, 2},
    {"BaseDir", 64, 207, 2},
    {"bis", 129, 0, 1},
    {"BitAnd", 68, 207, 2},
    {"BitAndNot", 70, 207, 2},
    {"BitOr", 71, 207, 2},
    {"BlobSize", 67, 207, 2},
    {"Bold", 1, 209, 2},
    {"Calc", 26, 207, 2},
    {"CgiGetParam", 40, 201, 2},
    {"CgiWrite", 41, 201, 2},
    {"CgiWriteHtm", 44, 201, 2},
    {"CgiWriteLn", 42, 201, 2},
    {"ChDir", 18, 201, 2},
    {"Choice", 213, 0, 2},
    {"Chr", 10, 202, 2},
    {"ClearDat", 47, 203, 2},
    {"Clip2Text", 62, 207, 2},
    {"Close", 8, 204, 2},
    {"CloseDb", 54, 207, 2},
    {"ClrArray", 49, 207, 2},
    {"Compile", 24, 201, 2},
    {"ConvBlob", 61, 203, 2},
    {"CopyFile", 11, 206, 2},
    {"CopyMemo", 5, 207, 2},
    {"Cos", 6, 202, 2},
    {"Count", 243, 0, 2},
    {"CreateObject", 82, 207, 2},
    {"C_Form", 88, 0, 2},
    {"DateStr", 5, 200, 2},
    {"DateTimeStr", 8, 200, 2},
    {"DateTimeVal", 9, 200, 2},
    {"DatToDbf", 63, 203, 2},
    {"Day", 1, 200, 2},
    {"DayOfWeek", 6, 200, 2},
    {"DbDir", 48, 203, 2},
    {"DbfToDat", 81, 207, 2},
    {"DbName", 16, 203, 2},
    {"Default", 226, 0, 2},
    {"DelFile", 4, 201, 2},
    {"DelMark", 13, 203, 2},
    {"DelMarks", 14, 203, 2},
    {"DelMemo", 24, 202, 2},
    {"DelRec", 9, 203, 2},
    {"DigitStr", 11, 202, 2},
    {"DirtyChk", 23, 202, 2},
    {"DiskFree", 15, 202, 2},
    {"Div", 154, 0, 2},
    {"EditOff", 34, 203, 2},
    {"EditOn", 33, 203, 2},
    {"EmbedBlob", 66, 207, 2},
    {"EndProg", 55, 207, 2},
    {"Enth\xE4lt", 134, 0, 1},
    {"EoT", 7, 204, 2},
    {"Equal", 130, 0, 2},
    {"EsGibt", 218, 0, 1},
    {"EVL", 75, 0, 2},
    {"Exchange", 28, 207, 2},
    {"ExecMacro", 247, 0, 2},
    {"ExecProg", 51, 207, 2},
    {"Exists", 218, 0, 2},
    {"Exp", 8, 202, 2},
    {"Fields", 248, 0, 2},
    {"FileMode", 46, 203, 2},
    {"FileNo", 9, 207, 2},
    {"FileNr", 9, 207, 2},
    {"FileSize", 10, 203, 2},
    {"FillStr", 73, 207, 2},
    {"FindRec", 6, 203, 2},
    {"FirstDir", 8, 206, 2},
    {"FirstMark", 68, 203, 2},
    {"FirstRec", 2, 203, 2},
    {"Flush", 23, 207, 2},
    {"Frac", 2, 202, 2},
    {"From", 132, 0, 2},
    {"FSum", 41, 207, 2},
    {"GenIndex", 29, 203, 2},
    {"GetDir", 17, 202, 2},
    {"GetDrive", 22, 202, 2},
    {"GetEnv", 11, 201, 2},
    {"GetField", 42, 203, 2},
    {"GetLinkedFile", 80, 207, 2},
    {"GetMarks", 50, 203, 2},
    {"GetPara", 25, 201, 2},
    {"GetRec", 51, 203, 2},
    {"GetSize", 38, 201, 2},
    {"GetType", 36, 203, 2},
    {"GotoXY", 29, 207, 2},
    {"Greater", 133, 0, 2},
    {"Gro\xDF", 3, 201, 1},
    {"Gr\xF6\xDF" "er", 133, 0, 1},
    {"Halt", 31, 207, 2},
    {"Has", 134, 0, 2},
    {"Hat", 134, 0, 1},
    {"High", 1, 207, 2},
    {"HL", 73, 0, 2},
    {"Hour", 10, 200, 2},
    {"in", 138, 0, 2},
    {"InArray", 46, 207, 2},
    {"IncField", 66, 203, 2},
    {"IndDef", 28, 203, 2},
    {"IndName", 27, 203, 2},
    {"IndNo", 31, 203, 2},
    {"IndNr", 31, 203, 1},
    {"InitFont", 35, 201, 2},
    {"Int", 3, 202, 2},
    {"IsFile", 15, 201, 2},
    {"IsMark", 11, 203, 2},
    {"ist", 130, 0, 1},
    {"Italic", 2, 209, 2},
    {"Jahr", 3, 200, 1},
    {"Klein", 46, 201, 1},
    {"Kleiner", 128, 0, 1},
    {"Label", 17, 203, 2},
    {"LabelNo", 37, 203, 2},
    {"LabelNr", 37, 203, 1},
    {"L\xE4nge", 5, 201, 1},
    {"LastRec", 3, 203, 2},
    {"LeftStr", 35, 207, 2},
    {"Length", 5, 201, 2},
    {"Less", 128, 0, 2},
    {"Like", 135, 0, 2},
    {"Link", 217, 0, 2},
    {"LinkBlob", 38, 207, 2},
    {"LinkCount", 219, 0, 2},
    {"Links", 35, 207, 1},
    {"LinkSum", 225, 0, 2},
    {"Lock", 39, 203, 2},
    {"Log", 7, 202, 2},
    {"Lower", 46, 201, 2},
    {"LTrim", 15, 206, 2},
    {"L_Form", 89, 0, 2},
    {"MakeDir", 17, 201, 2},
    {"MarkRel", 47, 207, 2},
    {"MarkTable", 60, 203, 2},
    {"Max", 241, 0, 2},
    {"MaxFile", 14, 207, 2},
    {"MaxLabel", 38, 203, 2},
    {"Mean", 244, 0, 2},
    {"Memo2Html", 59, 207, 2},
    {"MemoLen", 63, 207, 2},
    {"MemoStr", 57, 207, 2},
    {"MilliSecond", 13, 200, 2},
    {"Millisekunde", 13, 200, 2},
    {"Min", 242, 0, 2},
    {"Minute", 11, 200, 2},
    {"Mod", 153, 0, 2},
    {"Monat", 2, 200, 1},
    {"Month", 2, 200, 2},
    {"NetId", 50, 207, 2},
    {"NetUsers", 44, 203, 2},
    {"NewTable", 55, 203, 2},
    {"NextDir", 16, 207, 2},
    {"NextMark", 69, 203, 2},
    {"NextRec", 4, 203, 2},
    {"NHandles", 56, 207, 2},
    {"Nicht", 126, 0, 1},
    {"NLoop", 215, 0, 2},
    {"NMarks", 15, 203, 2},
    {"Not", 126, 0, 2},
    {"Note", 2, 207, 2},
    {"NotMarks", 54, 203, 2},
    {"Not_Equal", 131, 0, 2},
    {"Now", 34, 207, 2},
    {"NTimes", 27, 207, 2},
    {"oder", 92, 0, 1},
    {"OemToAnsi", 26, 201, 2},
    {"OpenDb", 53, 207, 2},
    {"Or", 92, 0, 2},
    {"ParamStr", 25, 202, 2},
    {"Pause", 21, 202, 2},
    {"PlaySound", 37, 207, 2},
    {"Pos", 1, 206, 2},
    {"PrevRec", 5, 203, 2},
    {"PrimFile", 21, 203, 2},
    {"Print", 210, 0, 2},
    {"PrivDir", 52, 207, 2},
    {"PutMarks", 49, 203, 2},
    {"PutRec", 52, 203, 2},
    {"Random", 4, 202, 2},
    {"Read", 5, 204, 2},
    {"ReadLn", 6, 204, 2},
    {"ReadMemo", 3, 207, 2},
    {"ReadRec", 7, 203, 2},
    {"Rechts", 36, 207, 1},
    {"RecNo", 25, 203, 2},
    {"RecNr", 25, 203, 1},
    {"RegenAll", 23, 203, 2},
    {"RegenInd", 41, 203, 2},
    {"RelIndex", 48, 207, 2},
    {"RemDir", 19, 201, 2},
    {"Rename", 5, 206, 2},
    {"Reset", 1, 204, 2},
    {"Rewrite", 2, 204, 2},
    {"RightStr", 36, 207, 2},
    {"RollBack", 20, 203, 2},
    {"Round", 22, 207, 2},
    {"RTrim", 16, 206, 2},
    {"R_Form", 90, 0, 2},
    {"Scan", 2, 206, 2},
    {"ScanRec", 64, 203, 2},
    {"ScanRecs", 59, 203, 2},
    {"Second", 12, 200, 2},
    {"Sekunde", 12, 200, 1},
    {"Sel", 216, 0, 2},
    {"SetAuto", 45, 203, 2},
    {"SetField", 43, 203, 2},
    {"SetFilter", 62, 203, 2},
    {"SetMark", 12, 203, 2},
    {"SetPara", 21, 201, 2},
    {"SetRecord", 56, 203, 2},
    {"similar", 136, 0, 2},
    {"Sin", 5, 202, 2},
    {"SortMark", 35, 203, 2},
    {"Soundex", 1, 201, 2},
    {"Sqrt", 9, 202, 2},
    {"Str", 30, 207, 2},
    {"StrAdd", 9, 206, 2},
    {"StrComp", 6, 206, 2},
    {"StrSort", 17, 207, 2},
    {"Stunde", 10, 200, 1},
    {"Sub", 218, 0, 2},
    {"SubPath", 10, 206, 2},
    {"Subst", 74, 207, 2},
    {"Sum", 240, 0, 2},
    {"Swap", 6, 201, 2},
    {"Tag", 1, 200, 1},
    {"TAppend", 9, 204, 2},
    {"TestBit", 10, 207, 2},
    {"TestKeys", 30, 201, 2},
    {"TestLn", 37, 201, 2},
    {"Text2Clip", 61, 207, 2},
    {"TimeStr", 4, 200, 2},
    {"TimeToDateTime", 14, 200, 2},
    {"Today", 33, 207, 2},
    {"ToHtml", 75, 207, 2},
    {"TransOff", 19, 203, 2},
    {"TransOn", 18, 203, 2},
    {"und", 44, 0, 1},
    {"ungleich", 131, 0, 1},
    {"Unlock", 40, 203, 2},
    {"Upper", 3, 201, 2},
    {"upto", 129, 0, 2},
    {"UserNo", 25, 207, 2},
    {"Val", 22, 201, 2},
    {"ValStr", 23, 201, 2},
    {"VL", 74, 0, 2},
    {"von", 127, 0, 1},
    {"VX", 76, 0, 2},
    {"Week", 7, 200, 2},
    {"Wert", 26, 207, 1},
    {"WhereX", 39, 207, 2},
    {"WhereY", 40, 207, 2},
    {"wie", 135, 0, 1},
    {"Write", 3, 204, 2},
    {"Writeln", 4, 204, 2},
    {"WriteRec", 8, 203, 2},
    {"XMal", 27, 207, 2},
    {"XWert", 213, 0, 2},
    {"Year", 3, 200, 2},
    {"ZCount", 246, 0, 2},
    {"ZSum", 245, 0, 2},
};

// Keyed by (group, code) only: FindVdbFuncDescription takes the first row of
// a code. Rows follow the order of the names, except that DbName stands
// before DbfToDat and ExecMacro and ExecProg after Exists. Several names
// share one row (und the row of and, upto the row of bis, Year the row of
// Jahr, ...); some codes have more than one row (Ab and From, Not_Equal and
// ungleich, ...). Hour, Stunde, Minute, Second, Sekunde, MilliSecond,
// Millisekunde and CreateObject have none.
const TVdbFuncDescription VdbFuncDescriptions[kVdbFuncDescriptionCount] = {
    {0, 132, 2, 0, "", 0,  // 1 Ab
     "Operator to test if left argument is greater or equal to right argument."},
    {202, 1, 1, 0, "R R", 1,  // 2 Abs
     "Removes the sign from a number."},
    {203, 22, 3, 0, "X T S", 1,  // 3 Access
     "Sets the access order of a table."},
    {0, 136, 2, 0, "", 0,  // 4 \xC4hnlich
     "Returns true if the left string is similar to the right string."},
    {0, 211, 2, 0, "", 0,  // 5 Alles
     "Unknown"},
    {0, 44, 2, 0, "", 0,  // 6 and
     "Logically ANDs left hand condition to right hand condition."},
    {203, 53, 3, 0, "", 0,  // 7 AndMarks
     "Keeps only the marks of a table whose records are listed in an array."},
    {201, 27, 1, 0, "", 0,  // 8 AnsiToOem
     "Converts a string from the ANSI to the OEM character set."},
    {202, 27, 1, 0, "", 0,  // 9 Arctan
     "Returns the arctangent of a number."},
    {201, 9, 1, 0, "", 0,  // 10 Asc
     "Returns the character code of the first character of a string."},
    {207, 64, 1, 0, "", 0,  // 11 BaseDir
     "Returns the project directory."},
    {0, 129, 2, 0, "", 0,  // 12 bis
     ""},
    {207, 68, 3, 0, "", 0,  // 13 BitAnd
     "Combines two bit arrays with a logical AND."},
    {207, 70, 3, 0, "", 0,  // 14 BitAndNot
     "Removes the bits of the second bit array from the first one."},
    {207, 71, 3, 0, "", 0,  // 15 BitOr
     "Combines two bit arrays with a logical OR."},
    {207, 67, 1, 0, "", 0,  // 16 BlobSize
     "Returns the size of a blob in bytes."},
    {209, 1, 3, 0, "", 0,  // 17 Bold
     "Switches bold output on or off."},
    {207, 26, 1, 0, "", 0,  // 18 Calc
     "Returns the value of an expression."},
    {201, 40, 1, 0, "", 0,  // 19 CgiGetParam
     "Returns the value of a CGI request parameter."},
    {201, 41, 3, 0, "", 0,  // 20 CgiWrite
     "Writes a string to the CGI output."},
    {201, 44, 3, 0, "", 0,  // 21 CgiWriteHtm
     "Writes a string to the CGI output with HTML special characters escaped."},
    {201, 42, 3, 0, "", 0,  // 22 CgiWriteLn
     "Writes a string and a line break to the CGI output."},
    {201, 18, 3, 0, "", 0,  // 23 ChDir
     "Changes the current directory."},
    {0, 213, 1, 0, "", 0,  // 24 Choice
     "Chooses one of several expressions to be calculated by the value of another expression."},
    {202, 10, 1, 0, "", 0,  // 25 Chr
     "Returns the character with the given code."},
    {203, 47, 3, 0, "", 0,  // 26 ClearDat
     "Deletes all records of a table."},
    {207, 62, 3, 0, "", 0,  // 27 Clip2Text
     "Copies the clipboard text into a text."},
    {204, 8, 3, 0, "", 0,  // 28 Close
     "Closes a text file."},
    {207, 54, 3, 0, "", 0,  // 29 CloseDb
     "Closes a table opened with OpenDb."},
    {207, 49, 3, 0, "", 0,  // 30 ClrArray
     "Clears all elements of an array."},
    {201, 24, 3, 0, "", 0,  // 31 Compile
     "Compiles a program text."},
    {203, 61, 3, 0, "", 0,  // 32 ConvBlob
     "Internal function"},
    {206, 11, 3, 0, "", 0,  // 33 CopyFile
     "Copies a file."},
    {207, 5, 3, 0, "", 0,  // 34 CopyMemo
     "Writes the text of a memo to a file."},
    {202, 6, 1, 0, "", 0,  // 35 Cos
     "Returns the cosinus of a number."},
    {0, 243, 3, 0, "", 0,  // 36 Count
     "Counts the records processed."},
    {0, 88, 2, 0, "", 0,  // 37 C_Form
     "Centres the output in a field of the given width."},
    {200, 5, 1, 0, "", 0,  // 38 DateStr
     "Converts a day number to a date string."},
    {200, 8, 1, 0, "", 0,  // 39 DateTimeStr
     "Converts a date-time value to a string."},
    {200, 9, 1, 0, "", 0,  // 40 DateTimeVal
     "Converts a string to a date-time value."},
    {203, 63, 3, 0, "", 0,  // 41 DatToDbf
     "Exports a table to a dBase file."},
    {200, 1, 1, 0, "", 0,  // 42 Day
     "Returns the day of the month of a date."},
    {200, 6, 1, 0, "", 0,  // 43 DayOfWeek
     "Returns the name of the weekday of a date."},
    {203, 48, 1, 0, "", 0,  // 44 DbDir
     "Returns the directory of a table."},
    {203, 16, 3, 0, "", 0,  // 45 DbName
     "Returns the file name of a table."},
    {207, 81, 3, 0, "", 0,  // 46 DbfToDat
     "Creates a VDB table from a dBase file."},
    {0, 226, 2, 0, "", 0,  // 47 Default
     "Stands for the default value of a parameter."},
    {201, 4, 3, 0, "", 0,  // 48 DelFile
     "Deletes a file."},
    {203, 13, 3, 0, "", 0,  // 49 DelMark
     "Removes the mark of the current record."},
    {203, 14, 3, 0, "", 0,  // 50 DelMarks
     "Removes all marks of a table."},
    {202, 24, 3, 0, "", 0,  // 51 DelMemo
     "Deletes the memo of a memo column."},
    {203, 9, 3, 0, "", 0,  // 52 DelRec
     "Deletes the current record of a table."},
    {202, 11, 1, 0, "", 0,  // 53 DigitStr
     "Spells the digits of a number as English words."},
    {202, 23, 1, 0, "", 0,  // 54 DirtyChk
     "Switches the check for changes of other processes on or off."},
    {202, 15, 1, 0, "", 0,  // 55 DiskFree
     "Returns the free space of a drive."},
    {0, 154, 2, 0, "", 0,  // 56 Div
     "Returns the integer quotient of left argument divided by right argument."},
    {203, 34, 3, 0, "", 0,  // 57 EditOff
     "Ends editing the current record."},
    {203, 33, 3, 0, "", 0,  // 58 EditOn
     "Starts editing the current record."},
    {207, 66, 3, 0, "", 0,  // 59 EmbedBlob
     "Stores the contents of a file in a blob."},
    {207, 55, 3, 0, "", 0,  // 60 EndProg
     "Ends the running program."},
    {204, 7, 1, 0, "", 0,  // 61 EoT
     "Returns true at the end of a text file."},
    {0, 130, 2, 0, "", 0,  // 62 Equal
     "Returns true if arguments are equal."},
    {0, 75, 3, 0, "", 0,  // 63 EVL
     "Draws a double vertical line."},
    {207, 28, 1, 0, "", 0,  // 64 Exchange
     "Replaces every occurrence of a string in another string."},
    {0, 218, 1, 0, "", 0,  // 65 Exists
     ""},
    {0, 247, 2, 0, "", 0,  // 66 ExecMacro
     "Executes a procedure of a module."},
    {207, 51, 3, 0, "", 0,  // 67 ExecProg
     "Executes a program text."},
    {202, 8, 1, 0, "", 0,  // 68 Exp
     "Returns the exponential of a number."},
    {0, 248, 3, 0, "", 0,  // 69 Fields
     "Outputs the columns of a record."},
    {203, 46, 1, 0, "", 0,  // 70 FileMode
     "Returns the operations allowed on a table."},
    {207, 9, 3, 0, "", 0,  // 71 FileNo
     "Returns the number of the current table."},
    {203, 10, 1, 0, "", 0,  // 72 FileSize
     "Returns the number of records of a table."},
    {207, 73, 1, 0, "", 0,  // 73 FillStr
     "Fills a string up to a length with a fill string."},
    {203, 6, 3, 0, "", 0,  // 74 FindRec
     "Searches a record by its index key."},
    {206, 8, 3, 0, "", 0,  // 75 FirstDir
     "Returns the first file name of a directory search."},
    {203, 68, 3, 0, "", 0,  // 76 FirstMark
     "Moves to the first marked record of a table."},
    {203, 2, 3, 0, "", 0,  // 77 FirstRec
     "Moves to the first record of a table."},
    {207, 23, 3, 0, "", 0,  // 78 Flush
     "Releases memory that is no longer needed."},
    {202, 2, 1, 0, "", 0,  // 79 Frac
     "Returns the fractional part of a number."},
    {0, 132, 2, 0, "", 0,  // 80 From
     "Operator to test if left argument is greater or equal to right argument."},
    {207, 41, 3, 0, "", 0,  // 81 FSum
     "Returns the sum of several numeric columns of the current record."},
    {203, 29, 3, 0, "", 0,  // 82 GenIndex
     "Creates an index for a table."},
    {202, 17, 1, 0, "", 0,  // 83 GetDir
     "Returns the current directory of a drive."},
    {202, 22, 1, 0, "", 0,  // 84 GetDrive
     "Returns the drive of a path."},
    {201, 11, 1, 0, "", 0,  // 85 GetEnv
     "Returns the value of an environment variable."},
    {203, 42, 3, 0, "", 0,  // 86 GetField
     "Reads the value of a column."},
    {207, 80, 1, 0, "", 0,  // 87 GetLinkedFile
     "Returns the name of the file a blob refers to."},
    {203, 50, 3, 0, "", 0,  // 88 GetMarks
     "Copies the marks of a table into a variable."},
    {201, 25, 1, 0, "", 0,  // 89 GetPara
     "Reads a parameter of the host program."},
    {203, 51, 3, 0, "", 0,  // 90 GetRec
     "Copies the record buffer of a table into an array."},
    {201, 38, 1, 0, "", 0,  // 91 GetSize
     "Returns the size of a file."},
    {203, 36, 1, 0, "", 0,  // 92 GetType
     "Returns the type of a column."},
    {207, 29, 3, 0, "", 0,  // 93 GotoXY
     "Moves the cursor to a position of the screen."},
    {0, 133, 2, 0, "", 0,  // 94 Greater
     "Returns true if left argument is greater than right argument."},
    {201, 3, 1, 0, "", 0,  // 95 Gro\xDF
     "Converts a string to upper case."},
    {207, 31, 3, 0, "", 0,  // 96 Halt
     "Stops the execution of the procedure."},
    {0, 134, 2, 0, "", 0,  // 97 Has
     "Returns true if the left string contains the right string."},
    {207, 1, 1, 0, "", 0,  // 98 High
     "Returns the upper bound of a dimension of an array."},
    {0, 73, 3, 0, "", 0,  // 99 HL
     "Draws a horizontal line."},
    {0, 138, 2, 0, "", 0,  // 100 in
     "Returns true if the left argument is one of the values of a list."},
    {207, 46, 1, 0, "", 0,  // 101 InArray
     "Returns true if an array holds a value."},
    {203, 66, 3, 0, "", 0,  // 102 IncField
     "Increments a numeric column."},
    {203, 28, 1, 0, "", 0,  // 103 IndDef
     "Returns the definition of an index."},
    {203, 27, 1, 0, "", 0,  // 104 IndName
     "Returns the name of an index."},
    {203, 31, 1, 0, "", 0,  // 105 IndNo
     "Returns the number of the current index."},
    {201, 35, 3, 0, "", 0,  // 106 InitFont
     "Initializes a font."},
    {202, 3, 1, 0, "", 0,  // 107 Int
     "Returns the integer part of a number."},
    {201, 15, 1, 0, "", 0,  // 108 IsFile
     "Returns true if a file exists."},
    {203, 11, 1, 0, "", 0,  // 109 IsMark
     "Returns true if the current record is marked."},
    {0, 130, 2, 0, "", 0,  // 110 ist
     "Returns true if arguments are equal."},
    {209, 2, 3, 0, "", 0,  // 111 Italic
     "Switches italic output on or off."},
    {200, 3, 1, 0, "", 0,  // 112 Jahr
     "Returns the year of a date."},
    {201, 46, 1, 0, "", 0,  // 113 Klein
     "Converts a string to lower case."},
    {0, 128, 2, 0, "", 0,  // 114 Kleiner
     "Returns true if left argument is less than right argument."},
    {203, 17, 1, 0, "", 0,  // 115 Label
     "Returns the label of a column."},
    {203, 37, 1, 0, "", 0,  // 116 LabelNo
     "Returns the position of the column with the given label."},
    {201, 5, 1, 0, "", 0,  // 117 L\xE4nge
     "Returns the length of a string."},
    {203, 3, 3, 0, "", 0,  // 118 LastRec
     "Moves to the last record of a table."},
    {207, 35, 1, 0, "", 0,  // 119 LeftStr
     "Returns the first characters of a string."},
    {201, 5, 1, 0, "", 0,  // 120 Length
     "Returns the length of a string."},
    {0, 128, 2, 0, "", 0,  // 121 Less
     "Returns true if left argument is less than right argument."},
    {0, 135, 2, 0, "", 0,  // 122 Like
     "Returns true if the left string matches the wildcard pattern on the right."},
    {0, 217, 3, 0, "", 0,  // 123 Link
     "Processes the records linked to the current record."},
    {207, 38, 3, 0, "", 0,  // 124 LinkBlob
     "Links a file to a blob."},
    {0, 219, 1, 0, "", 0,  // 125 LinkCount
     "Returns the number of records linked to the current record."},
    {0, 225, 1, 0, "", 0,  // 126 LinkSum
     "Returns the sum of an expression over the records linked to the current record."},
    {203, 39, 3, 0, "", 0,  // 127 Lock
     "Takes the read or write lock of a table."},
    {202, 7, 1, 0, "", 0,  // 128 Log
     "Returns the natural logarithm of a number."},
    {201, 46, 1, 0, "", 0,  // 129 Lower
     "Converts a string to lower case."},
    {206, 15, 1, 0, "", 0,  // 130 LTrim
     "Removes leading characters from a string."},
    {0, 89, 1, 0, "", 0,  // 131 L_Form
     "Aligns the output to the left in a field of the given width."},
    {201, 17, 3, 0, "", 0,  // 132 MakeDir
     "Creates a directory."},
    {207, 47, 3, 0, "", 0,  // 133 MarkRel
     "Marks the records related to the current record through a relation table."},
    {203, 60, 3, 0, "", 0,  // 134 MarkTable
     "Marks the records of a table that match a full-text condition."},
    {0, 241, 1, 0, "", 0,  // 135 Max
     "Returns the maximum of the given expression of the records processed."},
    {207, 14, 1, 0, "", 0,  // 136 MaxFile
     "Returns the number of table slots in use."},
    {203, 38, 1, 0, "", 0,  // 137 MaxLabel
     "Returns the number of visible columns of a table."},
    {0, 244, 1, 0, "", 0,  // 138 Mean
     "Returns the average of the given expression of the records processed."},
    {207, 59, 1, 0, "", 0,  // 139 Memo2Html
     "Converts the text of a memo to HTML."},
    {207, 63, 1, 0, "", 0,  // 140 MemoLen
     "Returns the length of a memo."},
    {207, 57, 1, 0, "", 0,  // 141 MemoStr
     "Returns the text of a memo as a string."},
    {0, 242, 1, 0, "", 0,  // 142 Min
     "Returns the minimum of the given expression of the records processed."},
    {0, 153, 1, 0, "", 0,  // 143 Mod
     "Returns the remainder of left argument divided by right argument."},
    {200, 2, 1, 0, "", 0,  // 144 Monat
     "Returns the month of a date."},
    {200, 2, 1, 0, "", 0,  // 145 Month
     "Returns the month of a date."},
    {207, 50, 1, 0, "", 0,  // 146 NetId
     "Returns the user name of this station."},
    {203, 44, 1, 0, "", 0,  // 147 NetUsers
     "Returns the number of stations using a table."},
    {203, 55, 3, 0, "", 0,  // 148 NewTable
     "Creates an empty table with the structure of an open table."},
    {207, 16, 3, 0, "", 0,  // 149 NextDir
     "Depreciated, use FindFirstFile."},
    {203, 69, 3, 0, "", 0,  // 150 NextMark
     "Moves to the next marked record of a table."},
    {203, 4, 3, 0, "", 0,  // 151 NextRec
     "Moves to the next record of a table."},
    {207, 56, 1, 0, "", 0,  // 152 NHandles
     "Runs an internal test of the engine."},
    {0, 215, 3, 0, "", 0,  // 153 NLoop
     "Repeats an expression a number of times."},
    {203, 15, 1, 0, "", 0,  // 154 NMarks
     "Returns the number of marked records of a table."},
    {0, 126, 2, 0, "", 0,  // 155 Not
     "Logically negates the following condition."},
    {207, 2, 3, 0, "", 0,  // 156 Note
     "Sets or returns the note text."},
    {203, 54, 3, 0, "", 0,  // 157 NotMarks
     "Marks the records of a table listed in an array that were not marked."},
    {0, 131, 2, 0, "", 0,  // 158 Not_Equal
     "Returns true if arguments are not equal."},
    {207, 34, 1, 0, "", 0,  // 159 Now
     "Returns the current date and time."},
    {207, 27, 3, 0, "", 0,  // 160 NTimes
     "Repeats a string a number of times."},
    {201, 26, 1, 0, "", 0,  // 161 OemToAnsi
     "Converts a string from the OEM to the ANSI character set."},
    {207, 53, 3, 0, "", 0,  // 162 OpenDb
     "Opens a table."},
    {0, 92, 2, 0, "", 0,  // 163 Or
     "Logically ORs left hand condition to right hand condition."},
    {202, 25, 1, 0, "", 0,  // 164 ParamStr
     "Returns a command line parameter of the program."},
    {202, 21, 3, 0, "", 0,  // 165 Pause
     "Waits a number of hundredths of a second."},
    {207, 37, 3, 0, "", 0,  // 166 PlaySound
     "Plays the sound stored in a blob."},
    {206, 1, 1, 0, "", 0,  // 167 Pos
     "Returns the position of a string in another string."},
    {203, 5, 3, 0, "", 0,  // 168 PrevRec
     "Moves to the previous record of a table."},
    {203, 21, 1, 0, "", 0,  // 169 PrimFile
     "Makes a table the primary table."},
    {0, 210, 3, 0, "", 0,  // 170 Print
     "Outputs the given expressions."},
    {207, 52, 1, 0, "", 0,  // 171 PrivDir
     "Returns the private directory."},
    {203, 49, 3, 0, "", 0,  // 172 PutMarks
     "Marks the records of a table listed in a variable."},
    {203, 52, 3, 0, "", 0,  // 173 PutRec
     "Copies an array into the record buffer of a table."},
    {202, 4, 1, 0, "", 0,  // 174 Random
     "Returns a random number."},
    {204, 5, 3, 0, "", 0,  // 175 Read
     "Reads a string from a text file."},
    {204, 6, 3, 0, "", 0,  // 176 ReadLn
     "Reads a line from a text file."},
    {207, 3, 3, 0, "", 0,  // 177 ReadMemo
     "Reads the text of a file into a memo."},
    {203, 7, 3, 0, "", 0,  // 178 ReadRec
     "Reads the current record of a table."},
    {203, 25, 1, 0, "", 0,  // 179 RecNo
     "Returns the number of the current record."},
    {203, 23, 3, 0, "", 0,  // 180 RegenAll
     "Rebuilds all indexes of a table."},
    {203, 41, 3, 0, "", 0,  // 181 RegenInd
     "Rebuilds an index of a table."},
    {207, 48, 1, 0, "", 0,  // 182 RelIndex
     "Builds an index of a relation table."},
    {201, 19, 3, 0, "", 0,  // 183 RemDir
     "Removes a directory."},
    {206, 5, 3, 0, "", 0,  // 184 Rename
     "Gives a file a new name."},
    {204, 1, 3, 0, "", 0,  // 185 Reset
     "Opens a text file for reading."},
    {204, 2, 3, 0, "", 0,  // 186 Rewrite
     "Creates a text file for writing."},
    {207, 36, 1, 0, "", 0,  // 187 RightStr
     "Returns the last characters of a string."},
    {203, 20, 3, 0, "", 0,  // 188 RollBack
     "Undoes the changes of the current transaction."},
    {207, 22, 1, 0, "", 0,  // 189 Round
     "Rounds a number to a number of decimals."},
    {206, 16, 1, 0, "", 0,  // 190 RTrim
     "Removes trailing characters from a string."},
    {0, 90, 2, 0, "", 0,  // 191 R_Form
     "Aligns the output to the right in a field of the given width."},
    {206, 2, 1, 0, "", 0,  // 192 Scan
     "Counts the occurrences of a string in another string."},
    {203, 64, 3, 0, "", 0,  // 193 ScanRec
     "Updates the full-text index for the current record."},
    {203, 59, 3, 0, "", 0,  // 194 ScanRecs
     "Builds the full-text index of a table."},
    {0, 216, 2, 0, "", 0,  // 195 Sel
     "Evaluates a search condition."},
    {203, 45, 3, 0, "", 0,  // 196 SetAuto
     "Sets the counter of the auto-increment column of a table."},
    {203, 43, 3, 0, "", 0,  // 197 SetField
     "Sets the value of a column."},
    {203, 62, 3, 0, "", 0,  // 198 SetFilter
     "Sets a filter on a table."},
    {203, 12, 3, 0, "", 0,  // 199 SetMark
     "Marks the current record."},
    {201, 21, 3, 0, "", 0,  // 200 SetPara
     "Passes a parameter to the host program."},
    {203, 56, 3, 0, "", 0,  // 201 SetRecord
     "Makes a record the current record of a table."},
    {202, 5, 1, 0, "", 0,  // 202 Sin
     "Returns the sinus of a number."},
    {203, 35, 3, 0, "", 0,  // 203 SortMark
     "Sorts the marked records of a table."},
    {201, 1, 1, 0, "", 0,  // 204 Soundex
     "Returns the phonetic code of a string."},
    {202, 9, 1, 0, "", 0,  // 205 Sqrt
     "Returns the square root of a number."},
    {207, 30, 1, 0, "", 0,  // 206 Str
     "Converts a number to a string."},
    {206, 9, 1, 0, "", 0,  // 207 StrAdd
     "Adds two numbers given as strings of digits."},
    {206, 6, 1, 0, "", 0,  // 208 StrComp
     "Returns the similarity of two strings."},
    {207, 17, 3, 0, "", 0,  // 209 StrSort
     "Sorts the elements of a string array."},
    {206, 10, 1, 0, "", 0,  // 210 SubPath
     "Returns the rest of a path behind a leading path."},
    {207, 74, 1, 0, "", 0,  // 211 Subst
     "Inserts a text into the system text."},
    {0, 240, 1, 0, "", 0,  // 212 Sum
     "Returns the sum of the given expression of the records processed."},
    {201, 6, 1, 0, "", 0,  // 213 Swap
     "Exchanges the two parts of a string around the character '^'."},
    {204, 9, 3, 0, "", 0,  // 214 TAppend
     "Opens a text file for appending."},
    {207, 10, 1, 0, "", 0,  // 215 TestBit
     "Returns true if a bit of a number is set."},
    {201, 30, 1, 0, "", 0,  // 216 TestKeys
     "Tests the keyboard for a key."},
    {201, 37, 3, 0, "", 0,  // 217 TestLn
     "Removes the blanks around a string and appends a line break."},
    {207, 61, 3, 0, "", 0,  // 218 Text2Clip
     "Copies a text to the clipboard."},
    {200, 4, 1, 0, "", 0,  // 219 TimeStr
     "Converts a time to a string."},
    {200, 14, 1, 0, "", 0,  // 220 TimeToDateTime
     "Converts a time to a date-time value."},
    {207, 33, 1, 0, "", 0,  // 221 Today
     "Returns the current date."},
    {207, 75, 1, 0, "", 0,  // 222 ToHtml
     "Converts a string to HTML."},
    {203, 19, 3, 0, "", 0,  // 223 TransOff
     "Ends a transaction."},
    {203, 18, 3, 0, "", 0,  // 224 TransOn
     "Starts a transaction."},
    {0, 131, 2, 0, "", 0,  // 225 ungleich
     "Returns true if arguments are not equal."},
    {203, 40, 3, 0, "", 0,  // 226 Unlock
     "Releases the read or write lock of a table."},
    {207, 25, 1, 0, "", 0,  // 227 UserNo
     "Returns the number of this station."},
    {201, 22, 1, 0, "", 0,  // 228 Val
     "Returns the value of an expression given as a string."},
    {201, 23, 1, 0, "", 0,  // 229 ValStr
     "Returns the text of the value of an expression given as a string."},
    {0, 74, 3, 0, "", 0,  // 230 VL
     "Draws a vertical line."},
    {0, 127, 2, 0, "", 0,  // 231 von
     "Operator that starts a range of values."},
    {0, 76, 3, 0, "", 0,  // 232 VX
     "Draws a line crossing."},
    {200, 7, 1, 0, "", 0,  // 233 Week
     "Returns the calendar week of a date."},
    {207, 39, 1, 0, "", 0,  // 234 WhereX
     "Returns the column of the cursor."},
    {207, 40, 1, 0, "", 0,  // 235 WhereY
     "Returns the line of the cursor."},
    {204, 3, 3, 0, "", 0,  // 236 Write
     "Writes a string to a text file."},
    {204, 4, 3, 0, "", 0,  // 237 Writeln
     "Writes a string and a line break to a text file."},
    {203, 8, 3, 0, "", 0,  // 238 WriteRec
     "Writes the current record of a table."},
    {0, 246, 1, 0, "", 0,  // 239 ZCount
     "Returns the number of records processed."},
    {0, 245, 1, 0, "", 0,  // 240 ZSum
     "Returns the sum of the given expression of the records processed."},
};

// The star names are upper case, and FindStarFunc runs the same case-insensitive binary search on
// them. The rows must stay sorted under StrCmpIAnsi, so GETSTARS < ISSTAR < PUTSTARS < STARNUM; a
// row added out of order would make some names impossible to find. Every row belongs to
// kGroupStar.
const TVdbStarRec VdbStarFuncs[kVdbStarCount] = {
    {"GETSTARS", 59, kGroupStar},
    {"ISSTAR", 62, kGroupStar},
    {"PUTSTARS", 68, kGroupStar},
    {"STARNUM", 61, kGroupStar},
};

namespace {

// Binary search of a table sorted by Name (case-insensitive, ANSI order); nullptr when absent.
template <typename Rec>
const Rec* FindByName(const Rec* Table, int Count, const std::string& Name) {
  // The search keeps 1-based bounds low..high, and middle - 1 turns a bound into an array index.
  // With Count 0 the loop never runs and the result is nullptr. Example over the four star rows:
  // PUTSTARS first meets middle 2 (ISSTAR, c > 0, so low becomes 3), then middle 3, where it is
  // found.
  int low = 1;
  int high = Count;
  while (low <= high) {
    // The tables are far too small for low + high to overflow an int.
    const int middle = (low + high) / 2;
    const Rec& r = Table[middle - 1];
    // This relies on StrCmpIAnsi being negative when Name sorts before r.Name, because that sign
    // moves the search into the lower half. The order must be the same one the tables were sorted
    // by, or names go missing.
    const int c = StrCmpIAnsi(Name, r.Name);
    // Only the Name field decides a match. Which of two rows with equal names would be returned
    // depends on where the search lands.
    if (c == 0) return &r;
    if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  // Reached when the bounds cross without a match: the name is not in the table.
  return nullptr;
}

}  // namespace

// Name is matched regardless of letter case, so "ABS" finds "Abs". Aliases are separate rows that
// carry the same group and code; "and" and "und" differ only in their last field. Group and Code
// are written only when the name is found.
bool FindVdbFunc(const std::string& Name, uint8_t& Group, uint8_t& Code) {
  const TVdbFuncRec* r = FindByName(VdbFuncs, kVdbFuncCount, Name);
  // On failure the caller's Group and Code keep their previous values.
  if (r == nullptr) return false;
  Group = r->Group;
  Code = r->Code;
  return true;
}

// Returns only the code, since every star row belongs to kGroupStar. Code is left alone when the
// name is absent.
bool FindStarFunc(const std::string& Name, uint8_t& Code) {
  const TVdbStarRec* r = FindByName(VdbStarFuncs, kVdbStarCount, Name);
  if (r == nullptr) return false;
  Code = r->Code;
  return true;
}

// A linear scan on (group, code) that returns a 1-based row number, or -1 when no row matches.
// Where a code has several rows, the first one wins. Example: group 0, code 132 gives row 1 (Ab),
// never row 80 (From). Names that have no row, such as Hour, give -1.
int32_t FindVdbFuncDescription(uint8_t Group, uint8_t Code) {
  for (int32_t i = 0; i < kVdbFuncDescriptionCount; ++i) {
    // The + 1 makes the result 1-based, as the GetVdbFunc* accessors expect.
    if (VdbFuncDescriptions[i].Group == Group && VdbFuncDescriptions[i].Code == Code) return i + 1;
  }
  // -1 must not be passed on to the accessors: DescriptionRow's range check rejects it.
  return -1;
}

namespace {

// Turns a 1-based row number into a reference to the row. The Check covers both 0 and -1 (no
// description) and numbers past the last row, so no index outside the array is ever read.
const TVdbFuncDescription& DescriptionRow(int32_t I) {
  // What Check does on a false condition is defined outside this code; the accessors rely on it
  // not returning with a bad I.
  Check(I >= 1 && I <= kVdbFuncDescriptionCount, "Description row out of range");
  return VdbFuncDescriptions[I - 1];
}

}  // namespace

// These four accessors read single fields of row I. Kind and MinParams come back as numbers;
// Signature and Text come back as new std::string objects, which may be empty (several rows have
// an empty Signature).
uint8_t GetVdbFuncSort(int32_t I) { return DescriptionRow(I).Kind; }
uint8_t GetVdbFuncMinParams(int32_t I) { return DescriptionRow(I).MinParams; }
// Many rows hold an empty Signature, so callers must handle "".
std::string GetVdbFuncSignature(int32_t I) { return DescriptionRow(I).Signature; }
// Some rows have an empty Text, for example bis and Exists.
std::string GetVdbFuncText(int32_t I) { return DescriptionRow(I).Text; }

// Counts the rows of one group across the whole table, aliases included, so the count is of names
// rather than of distinct codes. Example: group 209 holds Bold and Italic and gives 2. A group
// with no rows gives 0.
uint16_t nFuncs(uint8_t Group) {
  uint16_t n = 0;
  // A full pass over every row; the table is sorted by name, not by group, so no shortcut is
  // possible.
  for (const auto& r : VdbFuncs) {
    if (r.Group == Group) ++n;
  }
  return n;
}

// Returns the Index-th name of Group, counting from 1 in the table's name order, and sets Flag to
// that row's flag. This is how a caller walks a group from 1 to nFuncs(Group). Example: group 209
// gives Index 1 = "Bold", 2 = "Italic", 3 = "".
std::string FuncName(uint8_t Group, uint16_t Index, int32_t& Flag) {
  uint16_t n = 0;
  for (const auto& r : VdbFuncs) {
    // Rows of other groups are skipped without counting, so Index counts positions within the
    // group alone.
    if (r.Group != Group) continue;
    // n is incremented before the comparison, so Index 0 never matches and the first row of the
    // group is Index 1.
    if (++n == Index) {
      Flag = r.Flag;
      return r.Name;
    }
  }
  // An Index of 0 or past the group's count gives an empty name and leaves Flag unchanged.
  return std::string();
}

}  // namespace vdb
