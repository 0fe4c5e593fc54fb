#include "engine/language/Vdb02.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/language/VdbVars.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbString.h"
// (section: interpreter) includes
#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "engine/language/Vdb02Builtins.h"
#include "engine/language/Vdb02Conditions.h"

#include "engine/language/VdbVariant.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbText.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbMath.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// ===========================================================================
// P-code format.
// ===========================================================================

namespace {

void PutLE(std::string& code, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) code.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads n bytes little-endian at 1-based pos; false when they do not all lie
// inside the code.
bool GetLE(const std::string& code, size_t pos, size_t n, uint64_t& v) {
  if (pos < 1 || pos - 1 + n > code.size()) return false;
  v = 0;
  for (size_t i = 0; i < n; ++i) {
    v |= static_cast<uint64_t>(static_cast<uint8_t>(code[pos - 1 + i])) << (8 * i);
  }
  return true;
}

}  // namespace

bool PcodeFits(const std::string& code, size_t n) {
  return code.size() <= kPcodeCapacity && n <= kPcodeCapacity - code.size();
}

bool PcodePutWord(std::string& code, uint16_t w) {
  if (!PcodeFits(code, 2)) return false;
  PutLE(code, w, 2);
  return true;
}

bool PcodePutDouble(std::string& code, double x) {
  if (!PcodeFits(code, 8)) return false;
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  PutLE(code, bits, 8);
  return true;
}

bool PcodePutTableSet(std::string& code, uint64_t set) {
  if (!PcodeFits(code, 8)) return false;
  PutLE(code, set, 8);
  return true;
}

bool PcodePutCountedText(std::string& code, const std::string& text) {
  if (text.size() > kShortStringMax || !PcodeFits(code, text.size() + 1)) return false;
  code.push_back(static_cast<char>(text.size()));
  code += text;
  return true;
}

bool PcodePutInteger(std::string& code, uint16_t n) {
  if (n <= 255) {
    if (!PcodeFits(code, 2)) return false;
    code.push_back(static_cast<char>(kTokByte));
    code.push_back(static_cast<char>(n));
    return true;
  }
  if (!PcodeFits(code, 3)) return false;
  code.push_back(static_cast<char>(kTokWord));
  PutLE(code, n, 2);
  return true;
}

bool PcodePutNumber(std::string& code, double x) {
  if (x >= 1 && x <= 65535 && x == std::floor(x)) {
    return PcodePutInteger(code, static_cast<uint16_t>(x));
  }
  if (!PcodeFits(code, 9)) return false;
  code.push_back(static_cast<char>(kTokDouble));
  return PcodePutDouble(code, x);
}

bool PcodeWordAt(const std::string& code, size_t pos, uint16_t& w) {
  uint64_t v;
  if (!GetLE(code, pos, 2, v)) return false;
  w = static_cast<uint16_t>(v);
  return true;
}

bool PcodeDoubleAt(const std::string& code, size_t pos, double& x) {
  uint64_t v;
  if (!GetLE(code, pos, 8, v)) return false;
  std::memcpy(&x, &v, sizeof x);
  return true;
}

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
  int low = 1;
  int high = Count;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const Rec& r = Table[middle - 1];
    const int c = StrCmpIAnsi(Name, r.Name);
    if (c == 0) return &r;
    if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

}  // namespace

bool FindVdbFunc(const std::string& Name, uint8_t& Group, uint8_t& Code) {
  const TVdbFuncRec* r = FindByName(VdbFuncs, kVdbFuncCount, Name);
  if (r == nullptr) return false;
  Group = r->Group;
  Code = r->Code;
  return true;
}

bool FindStarFunc(const std::string& Name, uint8_t& Code) {
  const TVdbStarRec* r = FindByName(VdbStarFuncs, kVdbStarCount, Name);
  if (r == nullptr) return false;
  Code = r->Code;
  return true;
}

int32_t FindVdbFuncDescription(uint8_t Group, uint8_t Code) {
  for (int32_t i = 0; i < kVdbFuncDescriptionCount; ++i) {
    if (VdbFuncDescriptions[i].Group == Group && VdbFuncDescriptions[i].Code == Code) return i + 1;
  }
  return -1;
}

namespace {

const TVdbFuncDescription& DescriptionRow(int32_t I) {
  Check(I >= 1 && I <= kVdbFuncDescriptionCount, "Description row out of range");
  return VdbFuncDescriptions[I - 1];
}

}  // namespace

uint8_t GetVdbFuncSort(int32_t I) { return DescriptionRow(I).Kind; }
uint8_t GetVdbFuncMinParams(int32_t I) { return DescriptionRow(I).MinParams; }
std::string GetVdbFuncSignature(int32_t I) { return DescriptionRow(I).Signature; }
std::string GetVdbFuncText(int32_t I) { return DescriptionRow(I).Text; }

uint16_t nFuncs(uint8_t Group) {
  uint16_t n = 0;
  for (const auto& r : VdbFuncs) {
    if (r.Group == Group) ++n;
  }
  return n;
}

std::string FuncName(uint8_t Group, uint16_t Index, int32_t& Flag) {
  uint16_t n = 0;
  for (const auto& r : VdbFuncs) {
    if (r.Group != Group) continue;
    if (++n == Index) {
      Flag = r.Flag;
      return r.Name;
    }
  }
  return std::string();
}

// ===========================================================================
// Integer operands and width items.
// ===========================================================================

int16_t NoVarReader(uint16_t, uint16_t, void*, uint16_t&, uint16_t&) { return 25; }

TGetVarProc GetVarProc = NoVarReader;

namespace {

constexpr int16_t kErrNotComplete = 41;  // "Expression not complete"
constexpr int16_t kErrTypeMismatch = 44;  // "Type mismatch: %s"
constexpr uint16_t kFullEvaluation = 3;

uint8_t At(const std::string& code, uint16_t pos) { return static_cast<uint8_t>(code[pos - 1]); }

// The value rounded to the nearest integer, a half to the even neighbour,
// and limited to the range of a word.
uint16_t RoundToWord(double x) {
  if (!(x > 0)) return 0;  // negatives and NaN
  if (x >= 65535) return 65535;
  return static_cast<uint16_t>(std::nearbyint(x));
}

// Width n as FormNr returns it: n + 1, so that 0 can mean no width. The
// width 65535 has no such form and is given as 65534 (result 65535).
uint16_t WidthResult(uint16_t w) { return static_cast<uint16_t>(std::min<uint16_t>(w, 65534) + 1); }

}  // namespace

uint16_t GetWord(const std::string& Code, uint16_t& Pos, int16_t& Err) {
  Err = 0;
  if (Pos >= Code.size() && Pos != 0) return 0;
  if (Pos != 0) {
    const uint8_t tok = At(Code, Pos);
    if (tok == kTokByte) {
      const uint16_t v = At(Code, Pos + 1);
      Pos += 2;
      return v;
    }
    uint16_t w;
    if (tok == kTokWord && PcodeWordAt(Code, Pos + 1u, w)) {
      Pos += 3;
      return w;
    }
  }
  Err = kErrNotComplete;
  return 0;
}

uint16_t GetVarWord(const std::string& Code, uint16_t& Pos, int16_t& Err) {
  Err = 0;
  if (Pos == 0 || Pos >= Code.size()) {
    Err = kErrNotComplete;
    return 0;
  }
  const uint8_t tok = At(Code, Pos);
  if (tok == kTokByte || tok == kTokWord) return GetWord(Code, Pos, Err);
  uint16_t varNo;
  if (tok != kTokVar || !PcodeWordAt(Code, Pos + 1u, varNo)) {
    Err = kErrNotComplete;
    return 0;
  }
  uint8_t buffer[kShortStringMax + 1] = {};
  uint16_t resType = kVarTypeNone;
  uint16_t depend = 0;
  if (GetVarProc(varNo, kFullEvaluation, buffer, resType, depend) != 0 ||
      resType != kVarTypeReal) {
    Err = kErrTypeMismatch;
    return 0;
  }
  double x;
  std::memcpy(&x, buffer, sizeof x);
  Pos += 3;
  return RoundToWord(x);
}

uint16_t FormNr(uint16_t& Pos, const std::string& Code) {
  if (Pos == 0 || Pos >= Code.size() || At(Code, Pos) != kTokFormat) return 0;
  const uint8_t next = At(Code, Pos + 1);
  uint16_t p = Pos + 1;
  int16_t err = 0;
  if (next == kTokByte || next == kTokWord) {
    const uint16_t w = GetWord(Code, p, err);
    if (err != 0 || p == Pos + 1) return 0;  // cut off by the end of the code
    Pos = p;
    return WidthResult(w);
  }
  if (next == kTokVar) {
    const uint16_t w = GetVarWord(Code, p, err);
    if (err == 0) {
      Pos = p;
      return WidthResult(w);
    }
    // A complete variable token whose value is no number: no width, but the
    // item is passed over so that the caller reads on behind it.
    if (err == kErrTypeMismatch) Pos = static_cast<uint16_t>(Pos + 4);
    return 0;
  }
  return 0;
}

// ===========================================================================
// Interpreter and evaluation entry points.
// (section: interpreter)
// ===========================================================================

TEvalState EvalState;
bool ExecuteFlag = false;
bool ExtendedMode = false;
bool IndexAutomatik = false;
bool Funktion = false;
uint16_t NetProc = 0;
bool InRecordSet = false;
bool PrgHalted = false;
bool StopPrg = false;
std::string S_Erg0;

int16_t NoFormPrint(const std::string&, int32_t) { return 0; }

namespace {

// Factor activations in progress, across nested evaluations.
int EvalDepth = 0;

const std::string kEmptyCode;

const std::string& Code() { return EvalState.Code ? *EvalState.Code : kEmptyCode; }
size_t CodeLen() { return Code().size(); }
bool AtEnd() { return EvalState.Pos < 1 || EvalState.Pos > CodeLen(); }
// Moves the position past the end so that no level reads any further.
void SkipToEnd() { EvalState.Pos = static_cast<uint16_t>(CodeLen() + 1); }

void Incomplete() { SetEvalError(41); }

// A malformed item: error 45 naming the token byte.
void BadItem(uint8_t token) {
  if (!EvalErrorPending()) Missed = std::string(1, static_cast<char>(token));
  SetEvalError(45);
}

bool IsNumber(const TVdbVariant& v) { return v.VarType == kVarTypeReal; }
bool IsString(const TVdbVariant& v) { return v.VarType == kVarTypeString; }

void SetMismatch(uint16_t given, uint16_t wanted) {
  if (EvalErrorPending()) return;
  Missed = GetTypeName(given) + "->" + GetTypeName(wanted);
  SetEvalError(44);
}

// A not-finite result or a zero divisor: the value 0 and, in full
// evaluation, error 43.
void DivisionByZero(double& x) {
  x = 0;
  if (EvalState.Mode == kModeFull) SetEvalError(43);
}

int16_t CombineError(int16_t current, int16_t saved) {
  if (current == 0) return saved;
  if (current == NotConstant) return NotConstant;
  return saved == 0 ? current : saved;
}

// Position of table t in the multi-table read.
uint16_t TablePosition(uint8_t t) { return h_FNr(t); }

void RaiseDependency(uint16_t w) {
  if (w > EvalState.DependencyWord) EvalState.DependencyWord = w;
}

// A table byte that names an open table.
bool ValidTable(uint8_t t) {
  return t >= 1 && t <= FilesOffen && t <= kMaxTables && DF[t] != nullptr;
}

bool ValidColumn(uint8_t t, uint16_t c) {
  return ValidTable(t) && c >= 1 && c <= DF[t]->Columns.size();
}

int32_t LimitInteger(double x, bool round) {
  if (!std::isfinite(x)) return 0;
  if (round) return RROUND(x);
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483647.0) return -2147483647;
  return static_cast<int32_t>(x);
}

// Depth guard of Factor: counts the activation for its lifetime.
struct DepthGuard {
  bool ok;
  DepthGuard() : ok(EvalDepth < kMaxEvalDepth) { ++EvalDepth; }
  ~DepthGuard() { --EvalDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// Restores a flag on every path.
struct FlagSaver {
  bool& flag;
  bool saved;
  FlagSaver(bool& f, bool v) : flag(f), saved(f) { f = v; }
  ~FlagSaver() { flag = saved; }
  FlagSaver(const FlagSaver&) = delete;
  FlagSaver& operator=(const FlagSaver&) = delete;
};

// ---------------------------------------------------------------------------
// Factor codes served here.

// 255 and 181: a scalar variable, read or assigned.
void FactorVariable(TFactorFrame& F) {
  const uint16_t v = ReadCodeWord();
  if (EvalErrorPending()) return;
  const uint16_t n = NormVarNr(v);
  TVdbVariable* var = IsValidVarNo(n) ? VarGetVariable(n) : nullptr;
  if (var == nullptr) {
    Missed.clear();
    SetEvalError(25);
    return;
  }
  if (VarIsArray(v)) {
    Missed = "[";
    SetEvalError(56);
    return;
  }
  const uint16_t t = var->VarType;
  if (t != kVarTypeString && t != kVarTypeReal && t != kVarTypeDef && t != kVarTypeInt16 &&
      !IsClassType(t)) {
    SetMismatch(t, kVarTypeReal);
    return;
  }
  if (AcceptCode(kTokAssign)) {
    if (IsVarConstant(v)) {
      SetEvalError(125);
      return;
    }
    SimpleExpression(F.X);
    if (!EvalErrorPending() || VarCheck) {
      const int16_t r = VarSetValueAsVariant(v, F.X, EvalState.Err);
      if (r != 0 || EvalState.Err > 0) EvalState.Err = r;
    }
    F.R = F.X;
    return;
  }
  uint16_t w = 0;
  const int16_t r = GetVarAsVariant(v, EvalState.Mode, F.R, w);
  if (r != 0) SetEvalError(r);
  RaiseDependency(w);
  if (w > 0) MarkNotConstant();
}

// Writes a change to record recNo of table t that is not necessarily its
// current record: the table's navigation state is saved, the record read,
// `store` changes the record buffer and the record is written back
// (ReplaceRecord: formulas computed, cursors told, edit lock checked); the
// state is restored on every path. A record that cannot be read is not
// written (the read's error). The result is ReplaceRecord's.
template <class Store>
int16_t ReplaceInRecord(FNr t, int32_t recNo, Store store) {
  if (!ValidTable(t)) return 3;
  PushFile(t);
  int16_t result = 3;
  try {
    TVdbRelation& rel = *DF[t];
    rel.CurrentRecord = recNo;
    result = ReadRec(t, recNo);
    if (result == 0) {
      const std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
      store();
      bool keysChanged = false;
      if (ValidTable(t))
        result = ReplaceRecord(t, old.data(), keysChanged, true, true, true, 0);
    }
  } catch (...) {
    PopFile(t);
    throw;
  }
  PopFile(t);
  return result;
}

// Whether a value of type vt may be assigned to a column of data type
// `type`: a date column takes dates and numbers, a memo column memos and
// strings, a date-time column date-times and numbers; any other column takes
// any value (the store converts it).
bool ColumnTakes(uint8_t type, uint16_t vt) {
  switch (type) {
    case kColDate:
      return vt == 6 || vt == kVarTypeReal;
    case kColMemo:
      return vt == kVarTypeMemo || vt == kVarTypeString;
    case kColDateTime:
      return vt == 17 || vt == kVarTypeReal;
    default:
      return true;
  }
}

// R := the typed value that GetField left in buf: fieldType is the value
// class (1, 3) when the value came from the current key, else the column's
// data type.
void ResultFromField(TFactorFrame& F, uint16_t fieldType, const uint8_t* buf) {
  const uint16_t cls = fieldType < A_Norm.size() ? A_Norm[fieldType] : kVarTypeNone;
  switch (cls) {
    case kVarTypeString:
      VdbVariantSetStringValue(F.R, std::string(reinterpret_cast<const char*>(buf + 1), buf[0]));
      return;
    case kVarTypeReal: {
      double x;
      std::memcpy(&x, buf, sizeof x);
      VdbVariantSetDoubleValue(F.R, x);
      return;
    }
    case kVarTypeMemo:
    case kVarTypeBlob: {
      int32_t link;
      std::memcpy(&link, buf, sizeof link);
      if (cls == kVarTypeMemo) VdbVariantSetMemoValue(F.R, link);
      else VdbVariantSetBlobValue(F.R, link);
      return;
    }
    default:
      SetEmptyResult(F);
      return;
  }
}

// Reads column c of table t through GetField (the mode as its kind, so that
// outside full evaluation a column of the current index may come from the
// current key) into R.
void ReadColumn(TFactorFrame& F, uint8_t t, uint16_t c) {
  TVdbRelation& rel = *DF[t];
  if (rel.Columns[c - 1].Width == 0) {
    // A column without room in the record (a relation column).
    SetEmptyResult(F);
    return;
  }
  uint8_t buf[kValueBufferSize] = {};
  uint16_t type = 0;
  // A value taken from the key leaves the nullness flags alone: no stale
  // flag of an earlier column may mark it undefined.
  UnDef = false;
  CheckUnDef = false;
  GetField(EvalState.Mode, t, c, buf, type);
  ResultFromField(F, type, buf);
}

// The value of R in the form that PutField takes for a column of data type
// `type`: a short string for text and relation columns and for a text into
// a link column (the link text), else a double. A text into another column
// is parsed as that column's text form instead (CopyStringToRec) and true is
// returned: the value is stored already.
bool PrepareFieldValue(uint8_t t, uint16_t c, const TVdbVariant& v, uint8_t* buf, uint16_t& kind) {
  TVdbRelation& rel = *DF[t];
  const uint8_t type = rel.Columns[c - 1].DataType;
  const bool textColumn = type == kColChar || type == kColString || type == kColRelation;
  if (textColumn || v.VarType == kVarTypeString) {
    const std::string s =
        (v.VarType == kVarTypeString ? v.Text : VdbVariantGetLongStringValue(v))
            .substr(0, kShortStringMax);
    if (textColumn || type == kColLink) {
      buf[0] = static_cast<uint8_t>(s.size());
      std::memcpy(buf + 1, s.data(), s.size());
      kind = kFieldText;
      return false;
    }
    std::string copy = s;
    CopyStringToRec(t, c, rel.RecordBuffer, copy, rel.Columns);
    return true;
  }
  const uint16_t vt = v.VarType;
  const double x = (vt == kVarTypeReal || vt == 6 || vt == 17) ? v.AsDouble() : v.AsInt32();
  std::memcpy(buf, &x, sizeof x);
  kind = kVarTypeReal;
  return false;
}

// Stores R into column c of table t's record buffer: a memo value is copied
// (CopyLastMemo), a text becomes the memo's text; other columns go through
// PutField. Blob columns are not set by assignment: their links belong to
// the blob layer.
void StoreColumn(TFactorFrame& F, uint8_t t, uint16_t c) {
  TVdbRelation& rel = *DF[t];
  const TColumnDefinition& def = rel.Columns[c - 1];
  const uint16_t vt = F.R.VarType;
  NewDat(t);
  if (def.DataType == kColMemo) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "Invalid data type in assignment %d := %d",
                  static_cast<int>(def.DataType), static_cast<int>(vt));
    Check(vt == kVarTypeMemo || vt == kVarTypeString, msg);
    int16_t r = 0;
    if (vt == kVarTypeMemo) {
      r = CopyLastMemo(t, c);
    } else {
      std::string text = F.R.Text;
      PutField(t, c, &text, kFieldText);
      r = MemoError;
    }
    if (r != 0) SetEvalError(r);
    return;
  }
  if (def.DataType == kColBlob || vt == kVarTypeNone) return;
  uint8_t buf[kValueBufferSize] = {};
  uint16_t kind = 0;
  const bool wasUnDef = UnDef;
  UnDef = false;
  if (!PrepareFieldValue(t, c, F.R, buf, kind)) PutField(t, c, buf, kind);
  UnDef = wasUnDef;
}

// 185: column C of table T, read or assigned.
void FactorColumn(TFactorFrame& F) {
  const uint8_t t = ReadCodeByte();
  const uint16_t c = ReadCodeWord();
  if (EvalErrorPending()) return;
  if (!ValidTable(t)) {
    Missed.clear();
    SetEvalError(58);
    SkipToEnd();
    return;
  }
  if (!ValidColumn(t, c)) {
    BadItem(kTokColumn);
    return;
  }
  RaiseDependency(TablePosition(t));
  if (AcceptCode(kTokAssign)) {
    SimpleExpression(F.R);
    if (EvalErrorPending()) return;
    // The value's code may have closed the table meanwhile.
    if (!ValidColumn(t, c)) {
      BadItem(kTokColumn);
      return;
    }
    const uint8_t type = DF[t]->Columns[c - 1].DataType;
    if (!ColumnTakes(type, F.R.VarType)) {
      Missed = GetTypeName(F.R.VarType) + "->" + GetTypeName(A_Norm[type]);
      SetEvalError(44);
      return;
    }
    if (ExecuteFlag) StoreColumn(F, t, c);
  } else {
    ReadColumn(F, t, c);
  }
  if (CheckUnDef && UnDef) EvalState.Undefined = true;
}

// 254: a column reached through a chain of link columns: the count N of
// link steps, then N + 1 (table byte, column word) elements.
void FactorChain(TFactorFrame& F) {
  const uint8_t n = ReadCodeByte();
  if (EvalErrorPending()) return;
  if (n < 1 || n >= kChainEntries) {
    BadItem(kTokPath);
    SkipToEnd();
    return;
  }
  std::array<TChainEntry, kChainEntries> chain{};
  for (int s = 0; s <= n; ++s) {
    chain[s].Table = ReadCodeByte();
    chain[s].Column = ReadCodeWord();
  }
  if (EvalErrorPending()) return;
  DirektChain = chain;
  RaiseDependency(TablePosition(chain[0].Table));
  FNr t = 0;
  uint16_t c = 0;
  int16_t err = 0;
  GetChain(n, t, c, err);
  if (err > 0) SetEvalError(err);
  MarkNotConstant();
  if (t == 0) {
    // Nothing is left saved; the error above stops the evaluation.
    if (!EvalErrorPending()) SetEvalError(1);
    return;
  }
  if (AcceptCode(kTokAssign)) {
    const int32_t recNo = ChainIndex.RecNo;
    PopFile(t);
    SimpleExpression(F.R);
    if (EvalErrorPending()) return;
    if (!ValidColumn(t, c)) {
      BadItem(kTokPath);
      return;
    }
    const uint8_t type = DF[t]->Columns[c - 1].DataType;
    if (!ColumnTakes(type, F.R.VarType)) {
      Missed = GetTypeName(F.R.VarType) + "->" + GetTypeName(A_Norm[type]);
      SetEvalError(44);
      return;
    }
    if (ExecuteFlag) {
      const int16_t r = ReplaceInRecord(t, recNo, [&F, t, c] { StoreColumn(F, t, c); });
      if (r != 0) SetEvalError(r);
    }
  } else {
    if (ValidColumn(t, c)) ReadColumn(F, t, c);
    else SetEmptyResult(F);
    PopFile(t);
  }
  if (CheckUnDef && UnDef) EvalState.Undefined = true;
}

// 251: element of an array variable.
void FactorArray(TFactorFrame& F) {
  const uint16_t v = ReadCodeWord();
  const uint8_t dims = ReadCodeByte();
  if (EvalErrorPending()) return;
  auto* a = dynamic_cast<TVdbArrayVariable*>(VarGetVariable(NormVarNr(v)));
  if (a == nullptr || dims < 1 || dims > kMaxArrayDims || dims != a->Shape.DimCount) {
    BadItem(kTokArray);
    return;
  }
  int32_t index[kMaxArrayDims] = {};
  if (!ExpectCode(kTokBracket)) return;
  for (uint8_t i = 0; i < dims; ++i) {
    if (i > 0 && !AcceptComma()) {
      Missed = ",";
      SetEvalError(56);
      return;
    }
    if (!EvalParam(F, kVarTypeReal)) return;
    index[i] = ArgumentAsInteger(F);
  }
  if (!ExpectCode(']')) return;
  // The index expressions may have called code that changed the table.
  a = dynamic_cast<TVdbArrayVariable*>(VarGetVariable(NormVarNr(v)));
  if (a == nullptr || a->Shape.DimCount != dims) {
    BadItem(kTokArray);
    return;
  }
  const uint16_t type = a->VarType;
  void* p = nullptr;
  int64_t bit = 0;
  if (type == kVarTypeBits) {
    // Bits are addressed here: GetArrayVar gives the buffer only.
    p = a->Data;
    int64_t multiplier = 1;
    bool inside = true;
    for (int i = dims; i >= 1; --i) {
      const int32_t ix = index[i - 1];
      if (ix < 0 || ix > a->Shape.Dims[i - 1]) inside = false;
      bit += int64_t{ix} * multiplier;
      multiplier *= int64_t{a->Shape.Dims[i - 1]} + 1;
    }
    if (!inside || bit / 8 >= a->Shape.TotalSize) {
      SetEvalError(81);
      p = nullptr;
    }
  } else {
    const int32_t r = GetArrayVar(v, true, std::span<const int32_t>(index, dims), p);
    if (r < 0) {
      SetEvalError(static_cast<int16_t>(-r));
      p = nullptr;
    }
  }
  if (p == nullptr) {
    if (EvalErrorPending() && VarCheck) {
      SetSysError(EvalState.Err);
      EvalState.Err = 0;
    }
    SetZeroResult(F);
    return;
  }
  auto* bytes = static_cast<uint8_t*>(p);
  if (AcceptCode(kTokAssign)) {
    SimpleExpression(F.X);
    if (EvalErrorPending()) return;
    const bool fits = F.X.VarType == type || (type == kVarTypeBits && IsNumber(F.X));
    if (!fits) {
      SetMismatch(F.X.VarType, type);
      return;
    }
    if (!_TestSel) {
      if (type == kVarTypeString) {
        SetArrayElemString(p, F.X.Text.substr(0, kShortStringMax));
      } else if (type == kVarTypeBits) {
        const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        if (F.X.AsDouble() != 0.0) bytes[bit / 8] |= mask;
        else bytes[bit / 8] &= static_cast<uint8_t>(~mask);
      } else {
        const double x = F.X.AsDouble();
        std::memcpy(bytes, &x, sizeof x);
      }
    }
    F.R = F.X;
    return;
  }
  if (type == kVarTypeString) {
    SetStringResult(F, ArrayElemString(p));
  } else if (type == kVarTypeBits) {
    SetNumberResult(F, (bytes[bit / 8] >> (bit % 8)) & 1);
  } else {
    double x;
    std::memcpy(&x, bytes, sizeof x);
    SetNumberResult(F, x);
  }
}

// 213: Choice. Layout: n, n offset bytes, the argument code (selector and
// alternatives joined by ','), a zero byte. Offsets are 1-based within the
// argument code; the last one is its length + 1.
void FactorChoice(TFactorFrame& F) {
  const uint8_t n = ReadCodeByte();
  if (EvalErrorPending()) return;
  const size_t base = EvalState.Pos + size_t{n};  // first byte of the argument code
  if (n < 2 || base > CodeLen() + 1) {
    BadItem(kTokChoice);
    return;
  }
  uint8_t offsets[256];
  for (uint8_t i = 0; i < n; ++i) offsets[i] = static_cast<uint8_t>(Code()[EvalState.Pos - 1 + i]);
  const size_t end = base + offsets[n - 1];  // behind the zero byte
  bool valid = end <= CodeLen() + 1 && offsets[n - 1] >= 2;
  for (uint8_t i = 0; valid && i + 1 < n; ++i) {
    valid = offsets[i] >= 1 && offsets[i] < offsets[n - 1];
  }
  if (!valid) {
    BadItem(kTokChoice);
    return;
  }
  EvalState.Pos = static_cast<uint16_t>(base);
  {
    FlagSaver f(Funktion, false);
    SimpleExpression(F.X);
    if (!EvalErrorPending()) {
      const int32_t k = IsNumber(F.X) ? ArgumentAsInteger(F) : 0;
      const int branch = (k >= 1 && k < n) ? k : n - 1;
      EvalState.Pos = static_cast<uint16_t>(base + offsets[branch - 1] - 1);
      SimpleExpression(F.R);
    }
  }
  if (EvalErrorPending()) return;
  EvalState.Pos = static_cast<uint16_t>(end);
}

// 214: the offset table of a Choice's argument code (the compiler's probe).
void FactorArgumentList(TFactorFrame& F) {
  EvalParam(F, kVarTypeReal);
  SetEmptyResult(F);
  std::string table;
  while (!EvalErrorPending() && AcceptComma()) {
    table.push_back(static_cast<char>((EvalState.Pos - 1) & 0xFF));
    EvalParam(F, kVarTypeNone);
  }
  table.push_back(static_cast<char>((EvalState.Pos - 1) & 0xFF));
  SetStringResult(F, table);
  MarkNotConstant();
}

// 215: NLoop(v, n, statements): v takes 0..n, the statements run for each.
void FactorNLoop(TFactorFrame& F) {
  size_t end = 255;
  if (AcceptCode(kTokNLoopMark)) {
    const uint16_t lenPos = EvalState.Pos;
    const uint8_t e = ReadCodeByte();
    if (EvalErrorPending()) return;
    end = size_t{e} + lenPos + 2;
    // The end must lie forward within the code; a jump elsewhere could
    // re-read this loop without end.
    if (end > CodeLen() + 1) {
      BadItem(kTokNLoop);
      return;
    }
  }
  if (!AcceptCode(kTokVar)) {
    Missed.clear();
    SetEvalError(89);
    SkipToEnd();
    return;
  }
  const uint16_t v = ReadCodeWord();
  if (!NextParam(F, kVarTypeReal)) return;
  const int32_t n = ArgumentAsInteger(F);
  const uint16_t body = EvalState.Pos;
  auto statements = [&F]() {
    while (!EvalErrorPending() && OptionalParam(F, kVarTypeNone)) {
    }
  };
  if (ExecuteFlag && n >= 0) {
    for (int64_t i = 0; i <= n && !EvalErrorPending(); ++i) {
      const double x = static_cast<double>(i);
      const int16_t r = VarSetValue(v, kVarTypeReal, &x, 0);
      if (r != 0) {
        SetEvalError(r);
        break;
      }
      EvalState.Pos = body;
      statements();
    }
  } else {
    statements();
  }
  if (EvalErrorPending()) return;
  EvalState.Pos = static_cast<uint16_t>(end);
  SetNumberResult(F, n);
}

// 247: ExecMacro('(' name [, arguments] ')').
void FactorExecMacro(TFactorFrame& F) {
  if (!OpenParam(F, kVarTypeString)) return;
  if (ExecuteFlag) {
    if (!LoadMakro(F.X.Text)) {
      Missed.clear();
      SetEvalError(25);
      return;
    }
    while (OptionalParam(F, kVarTypeNone)) {
    }
    CloseParam();
    UnloadMakro();
    F.R = F.X;
    return;
  }
  while (OptionalParam(F, kVarTypeNone)) {
  }
  CloseParam();
  SetEmptyResult(F);
}

// Member chain after an object value in F.R: '.' then 182 or 183.
void MemberChain(TFactorFrame& F) {
  while (!EvalErrorPending() && IsClassType(F.R.VarType) && PeekCode() == kTokPoint) {
    const size_t next = EvalState.Pos + 1;
    if (next > CodeLen()) return;
    const uint8_t m = static_cast<uint8_t>(Code()[next - 1]);
    if (m != kTokProperty && m != kTokMethod) return;
    EvalState.Pos = static_cast<uint16_t>(next + 1);
    F.ObjectId = F.R.AsInt32() & 0xFFFF;
    F.Code = m;
    FactorHandlers[m](F);
  }
}

void LibraryCallRefused(TFactorFrame&) {
  Missed.clear();
  SetEvalError(135);
  SkipToEnd();
}

// Reads one token and its operands into F.R.
void FactorCode(TFactorFrame& F) {
  const uint8_t code = ReadCodeByte();
  F.Code = code;
  switch (code) {
    case '(': {
      SimpleExpression(F.X);
      if (!EvalErrorPending()) ExpectCode(')');
      F.R = F.X;
      return;
    }
    case '+':
    case '-': {
      Factor(F.X);
      if (EvalErrorPending()) return;
      if (!IsNumber(F.X)) {
        Missed = std::string(1, static_cast<char>(code));
        SetEvalError(42);
        return;
      }
      SetNumberResult(F, code == '-' ? -F.X.AsDouble() : F.X.AsDouble());
      return;
    }
    case kTokDouble: {
      const double x = ReadCodeDouble();
      if (EvalErrorPending()) return;
      if (!std::isfinite(x)) {
        BadItem(code);
        return;
      }
      SetNumberResult(F, x);
      return;
    }
    case kTokWord:
      SetNumberResult(F, ReadCodeWord());
      return;
    case kTokByte:
      SetNumberResult(F, ReadCodeByte());
      return;
    case kTokTable: {
      const uint8_t t = ReadCodeByte();
      if (EvalErrorPending()) return;
      SetNumberResult(F, t);
      RaiseDependency(TablePosition(t));
      return;
    }
    case kTokFont:
      ReadCodeWord();
      SetEmptyResult(F);
      return;
    case kTokString:
      SetStringResult(F, ReadCodeString());
      return;
    case kTokBracket:
      SetStringResult(F, ReadCodeString());
      MarkNotConstant();
      return;
    case kTokPrint: {
      SetStringResult(F, ReadCodeString());
      if (ExecuteFlag && !EvalErrorPending()) {
        const int16_t r = FormPrint(F.R.Text, 0);
        if (r != 0) SetEvalError(r);
      }
      return;
    }
    case kTokFields:
      SetStringResult(F, ReadCodeString());
      return;
    case kTokVar:
      FactorVariable(F);
      return;
    case kTokObjectVar:
      FactorVariable(F);
      if (EvalErrorPending()) return;
      if (IsClassType(F.R.VarType)) F.ObjectId = F.R.AsInt32() & 0xFFFF;
      MemberChain(F);
      return;
    case kTokProperty:
    case kTokMethod:
      // A member token needs an object before it.
      ReadCodeWord();
      if (!IsClassType(F.R.VarType)) {
        Missed.clear();
        SetEvalError(126);
        return;
      }
      return;
    case kTokSelfMember: {
      // Self inside a method: the object and its class, then its members.
      const uint16_t w = ReadCodeWord();
      if (EvalErrorPending()) return;
      F.ObjectId = w;
      SetObjectResult(F, GetObjectClassIdHook(w), w);
      MemberChain(F);
      return;
    }
    case kTokColumn:
      FactorColumn(F);
      return;
    case kTokPath:
      FactorChain(F);
      return;
    case kTokArray:
      FactorArray(F);
      return;
    case kTokAlles:
      SetCharResult(F, kTokAlles);
      EvalState.DependencyWord = 1;
      MarkNotConstant();
      return;
    case kTokChoice:
      FactorChoice(F);
      return;
    case kTokChoiceTable:
      FactorArgumentList(F);
      return;
    case kTokNLoop:
      FactorNLoop(F);
      return;
    case kTokExecMacro:
      FactorExecMacro(F);
      return;
    default:
      break;
  }
  if (code >= kTokGroupFirst && code <= kTokGroupLast) {
    F.SubCode = ReadSubCode();
    if (EvalErrorPending()) return;
  } else if (code == kTokStar) {
    F.SubCode = ReadSubCode();
    if (EvalErrorPending()) return;
  }
  FactorHandlers[code](F);
}

}  // namespace

TFactorProc FactorHandlers[256];
TFormPrint FormPrint = NoFormPrint;

void UnknownFactorCode(TFactorFrame& F) { BadItem(F.Code); }

namespace {
// The table holds its defaults from the start, before StartVdb02 runs.
struct FactorTableInit {
  FactorTableInit() {
    for (auto& h : FactorHandlers) h = UnknownFactorCode;
    FactorHandlers[kTokLibFunc] = LibraryCallRefused;
    // (built-ins of groups 200, 201, 202, 206, 209: Vdb02Builtins.cpp)
    InstallSimpleBuiltins();
  }
};
const FactorTableInit kFactorTableInit;
}  // namespace

// ---------------------------------------------------------------------------
// Operand fetch.

uint8_t ReadCodeByte() {
  if (AtEnd()) {
    Incomplete();
    return 0;
  }
  return static_cast<uint8_t>(Code()[EvalState.Pos++ - 1]);
}

namespace {

// Reads a fixed-width operand at the current position through its format
// reader and steps over its width bytes; a cut-off operand is reported as
// an incomplete expression and gives 0.
template <typename T>
T ReadCodeFixed(bool (*at)(const std::string&, size_t, T&), uint16_t width) {
  T value{};
  if (!at(Code(), EvalState.Pos, value)) {
    Incomplete();
    return T{};
  }
  EvalState.Pos += width;
  return value;
}

}  // namespace

uint16_t ReadCodeWord() { return ReadCodeFixed<uint16_t>(PcodeWordAt, 2); }
double ReadCodeDouble() { return ReadCodeFixed<double>(PcodeDoubleAt, 8); }
uint64_t ReadCodeTableSet() { return ReadCodeFixed<uint64_t>(PcodeTableSetAt, 8); }

std::string ReadCodeString() {
  if (AtEnd()) {
    Incomplete();
    return std::string();
  }
  const size_t len = static_cast<uint8_t>(Code()[EvalState.Pos - 1]);
  if (EvalState.Pos + len > CodeLen()) {
    Incomplete();
    return std::string();
  }
  std::string s = Code().substr(EvalState.Pos, len);
  EvalState.Pos = static_cast<uint16_t>(EvalState.Pos + 1 + len);
  return s;
}

uint8_t ReadSubCode() { return ReadCodeByte(); }

int PeekCode() { return AtEnd() ? -1 : static_cast<uint8_t>(Code()[EvalState.Pos - 1]); }

bool AcceptCode(uint8_t b) {
  if (PeekCode() != b) return false;
  ++EvalState.Pos;
  return true;
}

bool AcceptComma() { return AcceptCode(kTokAnd); }

bool ExpectCode(uint8_t b) {
  if (AcceptCode(b)) return true;
  if (!EvalErrorPending()) Missed = std::string(1, static_cast<char>(b));
  SetEvalError(56);
  return false;
}

uint8_t NextOperator(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  if (EvalState.Err != 0 && EvalState.Err != NotConstant) return 0;
  const int x = PeekCode();
  if (x < 0 || (x != a && x != b && x != c && x != d)) return 0;
  ++EvalState.Pos;
  return static_cast<uint8_t>(x);
}

void SetEvalError(int16_t n) {
  if (EvalState.Err <= 0) EvalState.Err = n;
}

bool EvalErrorPending() { return EvalState.Err > 0; }

void MarkNotConstant() {
  if (EvalState.Mode != kModeFull && EvalState.Err == 0) EvalState.Err = NotConstant;
}

// ---------------------------------------------------------------------------
// Result setters and argument readers.

void SetNumberResult(TFactorFrame& F, double x) { VdbVariantSetDoubleValue(F.R, x); }
void SetIntegerResult(TFactorFrame& F, int32_t n) { VdbVariantSetDoubleValue(F.R, n); }
void SetCharResult(TFactorFrame& F, uint8_t c) {
  VdbVariantSetStringValue(F.R, std::string(1, static_cast<char>(c)));
}
void SetStringResult(TFactorFrame& F, const std::string& s) { VdbVariantSetStringValue(F.R, s); }
void SetEmptyResult(TFactorFrame& F) { VdbVariantSetStringValue(F.R, std::string()); }
void SetZeroResult(TFactorFrame& F) { VdbVariantSetDoubleValue(F.R, 0); }
void ClearResult(TFactorFrame& F) { VdbVariantClear(F.R); }
void SetObjectResult(TFactorFrame& F, uint16_t classCode, int32_t id) {
  VdbVariantSetObjectValue(F.R, classCode, id);
}
void CopyArgumentString(TFactorFrame& F) { VdbVariantSetStringValue(F.R, F.X.Text); }

void MoveVar(TFactorFrame& F) {
  const uint16_t t = F.X.VarType;
  Check(t == kVarTypeNone || t == kVarTypeString || t == kVarTypeMemo || t == kVarTypeReal ||
            IsClassType(t),
        "Unknown data type in MoveVar");
  F.R = F.X;
}

int32_t ArgumentAsInteger(const TFactorFrame& F) { return LimitInteger(F.X.AsDouble(), true); }
int32_t ArgumentTruncated(const TFactorFrame& F) { return LimitInteger(F.X.AsDouble(), false); }

bool EvalParam(TFactorFrame& F, uint16_t wanted) {
  {
    FlagSaver f(Funktion, false);
    SimpleExpression(F.X);
  }
  if (EvalErrorPending()) return false;
  const uint16_t t = F.X.VarType;
  if (wanted == 0 || t == wanted || (wanted == kVarTypeReal && t == kVarTypeObject) ||
      (wanted == kVarTypeObject && IsClassType(t)))
    return true;
  SetMismatch(t, wanted);
  return false;
}

bool OpenParam(TFactorFrame& F, uint16_t wanted) {
  return ExpectCode('(') && EvalParam(F, wanted);
}

bool NextParam(TFactorFrame& F, uint16_t wanted) {
  return ExpectCode(kTokAnd) && EvalParam(F, wanted);
}

bool OptionalParam(TFactorFrame& F, uint16_t wanted) {
  if (EvalErrorPending() || !AcceptComma()) return false;
  return EvalParam(F, wanted);
}

void CloseParam() {
  if (!EvalErrorPending()) ExpectCode(')');
}

bool OptionalParamInto(TFactorFrame& F, uint16_t wanted, uint16_t& w) {
  if (OptionalParam(F, wanted)) {
    if (wanted == kVarTypeReal) w = static_cast<uint16_t>(ArgumentAsInteger(F));
    else w = F.X.Text.empty() ? 0 : static_cast<uint8_t>(F.X.Text[0]);
    return true;
  }
  F.X.Text.clear();
  return false;
}

bool FirstStringParam(TFactorFrame& F) {
  if (!OpenParam(F, kVarTypeString)) return false;
  F.FirstString = F.X.Text;
  return true;
}

int32_t FieldRefType(TFactorFrame& F, uint16_t pos) {
  const std::string& code = Code();
  if (pos < 1 || pos > code.size()) return -1;
  uint8_t b = static_cast<uint8_t>(code[pos - 1]);
  if (b == kTokPath) {
    if (size_t{pos} + 1 > code.size()) return -1;
    const size_t n = static_cast<uint8_t>(code[pos]);
    const size_t last = pos + 2 + 3 * n;  // the chain's last triple
    // The probe looks for a column token at that place.
    if (last > code.size()) return -1;
    pos = static_cast<uint16_t>(last);
    b = static_cast<uint8_t>(code[pos - 1]);
  }
  if (b != kTokColumn) return -1;
  if (size_t{pos} + 3 > code.size()) return -1;
  const uint8_t t = static_cast<uint8_t>(code[pos]);
  uint16_t c = 0;
  PcodeWordAt(code, pos + 2, c);
  if (!ValidColumn(t, c)) return -1;
  F.TableNo = t;
  F.ColNo = c;
  return DF[t]->Columns[c - 1].DataType;
}

// ---------------------------------------------------------------------------
// The three levels.

void SimpleExpression(TVdbVariant& res) {
  Term(res);
  if (Funktion) return;
  if (!IsNumber(res) && !IsString(res)) return;
  const bool isString = IsString(res);
  double acc = isString ? 0 : res.AsDouble();
  std::string text = isString ? res.Text : std::string();
  TVdbVariant right;
  for (;;) {
    const int16_t saved = EvalState.Err;
    const uint8_t op = NextOperator('+', '-', '+', '-');
    if (op == 0 || EvalErrorPending()) break;
    if (saved == NotConstant) EvalState.Err = 0;
    Term(right);
    if (right.VarType != res.VarType && !EvalErrorPending()) {
      SetMismatch(right.VarType, res.VarType);
    }
    if (!EvalErrorPending()) {
      if (isString) {
        if (op == '+') text += right.Text;
        else SetMismatch(right.VarType, res.VarType);
      } else {
        acc = op == '+' ? acc + right.AsDouble() : acc - right.AsDouble();
        if (!std::isfinite(acc)) DivisionByZero(acc);
      }
    }
    EvalState.Err = CombineError(EvalState.Err, saved);
  }
  if (isString) {
    VdbVariantSetStringValue(res, text);
    return;
  }
  // Rounding suffix ';' 0x43 n: n decimals, at most 10.
  if (PeekCode() == ';' && size_t{EvalState.Pos} + 2 <= CodeLen() &&
      static_cast<uint8_t>(Code()[EvalState.Pos]) == kTokByte) {
    const uint8_t n = static_cast<uint8_t>(Code()[EvalState.Pos + 1]);
    EvalState.Pos += 3;
    Runde(acc, std::min<uint16_t>(n, 10));
  }
  VdbVariantSetDoubleValue(res, acc);
}

void Term(TVdbVariant& res) {
  Factor(res);
  if (Funktion || !IsNumber(res)) return;
  double acc = res.AsDouble();
  TVdbVariant right;
  bool changed = false;
  for (;;) {
    const int16_t saved = EvalState.Err;
    const uint8_t op = NextOperator('*', '/', kTokDiv, kTokMod);
    if (op == 0) break;
    if (saved == NotConstant) EvalState.Err = 0;
    Factor(right);
    if (!EvalErrorPending() && !IsNumber(right)) SetMismatch(right.VarType, kVarTypeReal);
    if (!EvalErrorPending()) {
      const double y = right.AsDouble();
      changed = true;
      switch (op) {
        case '*':
          acc *= y;
          if (!std::isfinite(acc)) DivisionByZero(acc);
          break;
        case '/':
          if (y == 0.0) DivisionByZero(acc);
          else {
            acc /= y;
            if (!std::isfinite(acc)) DivisionByZero(acc);
          }
          break;
        default: {
          const int64_t a = RROUND(acc);
          const int64_t b = RROUND(y);
          if (b == 0) DivisionByZero(acc);
          else acc = static_cast<double>(op == kTokDiv ? a / b : a % b);
          break;
        }
      }
    }
    EvalState.Err = CombineError(EvalState.Err, saved);
  }
  if (changed) VdbVariantSetDoubleValue(res, acc);
}

void Factor(TVdbVariant& res) {
  DepthGuard depth;
  if (!depth.ok || StackFree() < 2000) {
    SetEvalError(60);
    SkipToEnd();
    return;
  }
  if (AtEnd()) {
    SetEvalError(41);
    return;
  }
  TFactorFrame F;
  FactorCode(F);
  const int16_t before = EvalState.Err;
  // Index suffix on a string: '[' start [',' count] ']'.
  if (!EvalErrorPending() && IsString(F.R) && PeekCode() == kTokBracket) {
    ++EvalState.Pos;
    const std::string s = F.R.Text;
    if (EvalParam(F, kVarTypeReal)) {
      int32_t start = ArgumentAsInteger(F);
      uint8_t count = 1;
      if (OptionalParam(F, kVarTypeReal)) count = static_cast<uint8_t>(ArgumentAsInteger(F));
      if (ExpectCode(']')) {
        if (start < 1) start = 1;
        std::string sub;
        if (static_cast<size_t>(start) <= s.size()) sub = s.substr(start - 1, count);
        VdbVariantSetStringValue(F.R, sub);
      }
    }
  }
  res = F.R;
  if (EvalState.Err == 0) EvalState.Err = before;
}

// ---------------------------------------------------------------------------
// Entry points.

namespace {

// Saves the evaluation state and the per-evaluation context; restores them
// on every path.
struct EvalStateSaver {
  TEvalState state = EvalState;
  bool execute = ExecuteFlag;
  EvalStateSaver() = default;
  ~EvalStateSaver() {
    EvalState = state;
    ExecuteFlag = execute;
  }
  EvalStateSaver(const EvalStateSaver&) = delete;
  EvalStateSaver& operator=(const EvalStateSaver&) = delete;
};

}  // namespace

int16_t CalcExpression(const std::string& code, uint16_t& pos, uint8_t mode, TVdbVariant& value,
                       uint16_t& dependencyWord) {
  bool undefined = false;
  int16_t err = 0;
  // The evaluation reads its own copy: the caller's string may be the text
  // of a variable that the evaluated code reassigns or frees.
  const std::string ownCode = code;
  {
    EvalStateSaver saver;
    EvalState.Mode = mode;
    CheckUnDef = false;
    UnDef = false;
    EvalState.Code = &ownCode;
    EvalState.Pos = pos;
    EvalState.Err = 0;
    EvalState.Undefined = false;
    EvalState.DependencyWord = 0;
    ExecuteFlag = ExtendedMode && mode == kModeFull;
    dependencyWord = 0;
    if (ownCode.size() > kPcodeCapacity) {
      // Longer text is no p-code: refuse it before reading.
      Missed.clear();
      EvalState.Err = 41;
    } else {
      SimpleExpression(value);
    }
    err = EvalState.Err;
    if (err > 0) SetReconvert(err, ownCode, pos, EvalState.Pos, false);
    pos = EvalState.Pos;
    dependencyWord = EvalState.DependencyWord;
    undefined = EvalState.Undefined;
  }
  UnDef = undefined;
  return err;
}

int16_t Berechne(const std::string& code, uint16_t& pos, uint8_t mode, void* res,
                 uint16_t& resType, uint16_t& dependencyWord) {
  TVdbVariant v;
  const int16_t r = CalcExpression(code, pos, mode, v, dependencyWord);
  const uint16_t t = v.VarType;
  if (t == kVarTypeNone || t == kVarTypeString || t == kVarTypeReal || t == kVarTypeInt32 ||
      t == kVarTypeMemo || t == kVarTypeBlob || IsClassType(t)) {
    VdbVariantGetOldVdbVariant(v, resType, res, kShortStringMax);
  } else {
    VdbVariantGetOldVdbVariant(TVdbVariant{}, resType, res, kShortStringMax);
  }
  return r;
}

uint16_t Solve(const std::string& code, uint16_t& resType) {
  uint8_t buf[kValueBufferSize] = {};
  uint16_t pos = 1;
  uint16_t dep = 0;
  const int16_t r = Berechne(code, pos, kModeFull, buf, resType, dep);
  if (resType == kVarTypeString) S_Erg0.assign(reinterpret_cast<const char*>(buf + 1), buf[0]);
  else S_Erg0.assign(reinterpret_cast<const char*>(buf), 8);
  return static_cast<uint16_t>(r);
}

int16_t CalcDefinition(const std::string& code, uint8_t mode, void* res, uint16_t& resType,
                       uint16_t& depend) {
  FlagSaver f(Funktion, false);
  uint16_t pos = 1;
  return Berechne(code, pos, mode, res, resType, depend);
}

// ---------------------------------------------------------------------------
// Statistic variables.

namespace {

bool SetWithin(TableSet inner, TableSet outer) { return (inner & ~outer) == 0; }

// Rule 2: while a record-set construct runs, an aggregate over one variable
// is left alone.
bool PassedOver(const TVdbDefVariable& d) {
  return InRecordSet && d.Name.size() == 5 && static_cast<uint8_t>(d.Name[2]) == kTokVar;
}

TVdbDefVariable* DefVariableAt(uint16_t n) {
  if (!TestFlags(VarList[n].Flags, kVarFlagDefined)) return nullptr;
  return dynamic_cast<TVdbDefVariable*>(VarList[n].Obj);
}

struct SumGuard {
  SumGuard() { ++SumRek; }
  ~SumGuard() { --SumRek; }
  SumGuard(const SumGuard&) = delete;
  SumGuard& operator=(const SumGuard&) = delete;
};

void StoreDefValue(TVdbDefVariable& d, double x) { std::memcpy(d.Value, &x, sizeof x); }

double DefValue(const TVdbDefVariable& d) {
  double x;
  std::memcpy(&x, d.Value, sizeof x);
  return x;
}

}  // namespace

void CheckSummen(TableSet files) {
  if (SumRek > 0) return;
  SumGuard guard;
  for (uint16_t n = 2; n <= VarCount && n <= kMaxVars; ++n) {
    TVdbDefVariable* d = DefVariableAt(n);
    if (d == nullptr || d->Name.size() < 2) continue;
    if ((d->Files & 1) != (files & 1) || !SetWithin(d->Files, files)) continue;
    if (PassedOver(*d)) continue;
    const uint8_t code = static_cast<uint8_t>(d->Name[0]);
    if (code < kTokSum || code > kTokZCount) continue;
    uint8_t buf[kValueBufferSize] = {};
    uint16_t pos = 3;
    uint16_t type = 0;
    uint16_t dep = 0;
    const std::string name = d->Name;  // the evaluation may change the table
    Berechne(name, pos, kModeFull, buf, type, dep);
    d = DefVariableAt(n);
    if (d == nullptr) continue;
    double x = 0;
    if (type == kVarTypeReal) std::memcpy(&x, buf, sizeof x);
    else if (code != kTokCount && code != kTokZCount) continue;
    switch (code) {
      case kTokSum:
      case kTokZSum:
        StoreDefValue(*d, DefValue(*d) + x);
        break;
      case kTokMax:
        if (!d->HasValue || x > DefValue(*d)) StoreDefValue(*d, x);
        break;
      case kTokMin:
        if (!d->HasValue || x < DefValue(*d)) StoreDefValue(*d, x);
        break;
      case kTokCount:
      case kTokZCount:
        StoreDefValue(*d, DefValue(*d) + 1);
        break;
      case kTokAvg:
        d->Sum += x;
        d->Count += 1;
        StoreDefValue(*d, d->Sum / d->Count);
        break;
      default:
        break;
    }
    d->HasValue = 1;
  }
}

void ClearSummen(uint16_t group, TableSet files, bool all) {
  uint8_t low = kTokSum;
  TableSet inUse = files;
  if (group > 0) {
    inUse = ~TableSet{1};
  } else if (all) {
    inUse = ~TableSet{1};
    low = kTokZSum;
  }
  for (uint16_t n = 2; n <= VarCount && n <= kMaxVars; ++n) {
    TVdbDefVariable* d = DefVariableAt(n);
    if (d == nullptr || d->Name.size() < 2) continue;
    const uint8_t code = static_cast<uint8_t>(d->Name[0]);
    if (code < low || code > kTokZCount) continue;
    if (!SetWithin(d->Files, inUse)) continue;
    if (group > 0 && static_cast<uint8_t>(d->Name[1]) != group) continue;
    if (PassedOver(*d)) continue;
    StoreDefValue(*d, 0);
    d->Sum = 0;
    d->Count = 0;
    d->HasValue = 0;
  }
}

// ---------------------------------------------------------------------------
// Small services.

bool TypeAccepted(uint16_t wanted, uint16_t given) {
  switch (wanted) {
    case 6:
      return given == 6 || given == kVarTypeReal;
    case kVarTypeMemo:
      return given == kVarTypeMemo || given == kVarTypeString;
    case 17:
      return given == 17 || given == kVarTypeReal;
    case kVarTypeObject:
      return IsClassType(given);
    default:
      return true;
  }
}

void RealConvert(uint8_t kind, std::string& s, double x) {
  static const char* const kJaNein[2] = {"Nein", "Ja"};
  switch (kind) {
    case kColBoolean:
      s = kJaNein[RROUND(x) != 0 ? 1 : 0];
      return;
    case kColDate:
      s = DatumToString(TageInDatum(RROUND(x)));
      return;
    case kColEnum:
      s = std::string(1, static_cast<char>(RROUND(x) & 0xFF));
      return;
    case kColTime:
      s = ZeitToString(static_cast<uint16_t>(RROUND(x)));
      return;
    case kColDateTime:
      s = VdbTimeStampToString(VdbDateTimeToVdbTimeStamp(x));
      return;
    default:
      RealStr(x, s);
      return;
  }
}

bool SameFormula(FNr fileNo, const std::string& a, const std::string& b) {
  std::string ca = a;
  std::string cb = b;
  TableSet files = 0;
  const FNr saved = FileNo;
  FileNo = fileNo;
  int16_t ea = 0;
  int16_t eb = 0;
  try {
    ea = TransForm(ca, files);
    eb = TransForm(cb, files);
  } catch (...) {
    FileNo = saved;
    throw;
  }
  FileNo = saved;
  return ea == eb && ca == cb;
}

int32_t GetBlobSize(FNr fileNo, uint16_t colNo) {
  if (!ValidColumn(fileNo, colNo)) return 0;
  TVdbRelation& rel = *DF[fileNo];
  if (rel.Columns[colNo - 1].DataType != kColBlob || rel.RecordBuffer == nullptr) return 0;
  uint8_t temp[kValueBufferSize] = {};
  bool isNull = false;
  CopyRecTemp(colNo, rel.RecordBuffer, temp, isNull, rel.Columns, rel.Level);
  int32_t link;
  std::memcpy(&link, temp, sizeof link);
  if (link == 0) return 0;
  const int32_t total = InitBlobGet(fileNo, link);
  ExitBlobGet();
  return total >= 2 ? total - 2 : 0;
}

void StopProgram() {
  PrgHalted = true;
  StopPrg = true;
}

int16_t TestSelektion(const std::string& cond, uint16_t mode) {
  std::string copy = cond;
  FlagSaver testing(_TestSel, true);
  int16_t err = 0;
  uint16_t position = 0;
  X_Passt(copy, static_cast<uint8_t>(mode & 0xFF), err, position);
  return err;
}

int16_t RecordSetLoop(std::string& cond, double& found) {
  const FNr t = FileNo;
  if (!ValidTable(t)) return 0;
  TableSet own = 0;
  Include(own, static_cast<int8_t>(t));
  PushFile(t);
  ClearSummen(0, own, false);
  WaitRead(t);
  int8_t saveIndex = 0;
  ZugriffsArt saveAccess = NummerZgr;
  bool ranged = false;
  // Undoes the range, releases the lock and restores the state; FileNo is
  // put back first, since the range belongs to this table.
  auto finish = [&] {
    FileNo = t;
    if (ranged) ClearIndexAutomatik(saveIndex, saveAccess);
    EndRead(t);
    PopFile(t);
  };
  int16_t result = 0;
  try {
    CheckIndexAutomatik(cond, saveIndex, saveAccess);
    ranged = true;
    int16_t e = 0;
    int32_t n = ErsteRecNr(t, true, e);
    while (e == 0 && ValidTable(t)) {
      DF[t]->CurrentRecord = n;
      result = ReadDat(t);
      if (result == 0) {
        int16_t err = 0;
        uint16_t position = 0;
        if (X_Passt(cond, kCondFull, err, position)) {
          found = 1.0;
          CheckSummen(own);
        }
        result = err;
      }
      FileNo = t;
      if (result != 0 || !ValidTable(t)) break;
      n = NaechsteRecNr(t, true, e);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return result;
}

int16_t ReplaceColumn(FNr fileNo, uint16_t colNo, void* value, int32_t recNo, uint16_t kind) {
  if (!ValidColumn(fileNo, colNo)) return 3;
  return ReplaceInRecord(fileNo, recNo, [=] { PutField(fileNo, colNo, value, kind); });
}

int16_t CopyLastMemo(FNr fileNo, uint16_t column) {
  if (!ValidColumn(fileNo, column)) return 0;
  TVdbRelation& rel = *DF[fileNo];
  if (rel.Columns[column - 1].DataType != kColMemo) return 0;
  const FNr source = LastMBRec.Table;
  if (!ValidTable(source) || !ValidColumn(source, LastMBRec.Column) ||
      DF[source]->Columns[LastMBRec.Column - 1].DataType != kColMemo)
    return 0;
  PTextZeile lines = nullptr;
  MemoError = 0;
  if (LastMBRec.Link != 0) Memo2TL(source, LastMBRec.Link, lines, false);
  int16_t r = MemoError;
  if (r != 0) {
    LoescheText(lines);
    return r;
  }
  // A new chain of the column (link 0): the two records never share one.
  // The column's previous chain is not freed here.
  int32_t link = 0;
  NewDat(fileNo);
  r = TL2MemoNew(fileNo, column, link, lines);
  LoescheText(lines);
  SetDirtyBrowsers(static_cast<int8_t>(fileNo), 0);
  return r;
}

uint16_t nProcs() {
  uint16_t n = 0;
  for (uint16_t i = 1; i <= LastJob && i <= kMaxJobs; ++i) {
    if (JobListe[i] != nullptr && JobListe[i]->Module == 1) ++n;
  }
  return n;
}

void GetProcParams(uint16_t n, std::string& s) {
  s.clear();
  uint16_t seen = 0;
  for (uint16_t i = 1; i <= LastJob && i <= kMaxJobs; ++i) {
    const TJobRec* job = JobListe[i];
    if (job == nullptr || job->Module != 1) continue;
    if (++seen != n) continue;
    const TParamRec* p = job->Params;
    for (uint16_t k = 0; k < job->ParamCount && p != nullptr && s.size() < 40; ++k, p = p->Next) {
      char c = '?';
      if (p->IsArray) c = 'A';
      else if (p->VarType == kVarTypeString) c = 'S';
      else if (p->VarType == kVarTypeReal) c = 'R';
      if (p->IsVar && c != 'A' && c != '?') c = static_cast<char>(c - 'A' + 'a');
      s.push_back(c);
    }
    return;
  }
}

void StartVdb02() {
  Funktion = false;
  NetProc = 0;
  ExtendedMode = false;
  IndexAutomatik = false;
  InRecordSet = false;
  PrgHalted = false;
  StopPrg = false;
  ExecuteFlag = false;
  EvalState = TEvalState{};
  EvalDepth = 0;
  GleicheFormel = SameFormula;
  DoGetVar = GetVar;
  CalcDefFunction = CalcDefinition;
  CompileEval = Berechne;
}

}  // namespace vdb

// ===========================================================================
// Compiler and reconversion.
// (section: compiler)
// ===========================================================================

#include <charconv>
#include <exception>
#include <utility>
#include <vector>

#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

bool CheckDef = true;
uint16_t ActProcNr = 0;
TableSet LinkFileSet = 0;

// --- Hook defaults.

bool NoLoadMakro(const std::string&) { return false; }
void NoUnloadMakro() {}
uint16_t NoFontNr(const std::string&) { return 0; }
TLoadMakroProc LoadMakro = NoLoadMakro;
TUnloadMakroProc UnloadMakro = NoUnloadMakro;
TFontNrProc FontNr = NoFontNr;

int16_t NoCompileEval(const std::string&, uint16_t&, uint8_t, void*, uint16_t& ResType,
                      uint16_t& DependencyWord) {
  ResType = 0;
  DependencyWord = 0;
  return -1;
}
TCompileEvalProc CompileEval = NoCompileEval;

bool NoFindCall(const std::string&, std::string&, int32_t, uint16_t&, uint16_t&, uint8_t&,
                uint16_t&) {
  return false;
}
bool NoExtCallName(uint8_t, uint16_t, std::string&, int32_t) { return false; }
std::string NoSystemFunctionName(uint16_t, uint16_t) { return std::string(); }
bool NoUserFunc(const std::string&, std::string&, uint8_t&, uint8_t&, uint16_t&) { return false; }
bool NoUserFuncName(uint16_t, std::string&) { return false; }
int32_t DefaultSelf() { return 1000; }
uint16_t DefaultObjectClassId(uint16_t ObjectId) { return ObjectId < 10000 ? 1000 : 0; }
uint16_t NoMember(uint16_t, const std::string&) { return 0; }
uint16_t NoMemberInfo(uint16_t, uint16_t, std::string&, bool&, int32_t&) { return 1; }

TFindCallProc FindExtCallHook = NoFindCall;
TFindCallProc FindSystemFunctionHook = NoFindCall;
TGetExtCallNameProc GetExtCallNameHook = NoExtCallName;
TGetSystemFunctionNameProc GetSystemFunctionNameHook = NoSystemFunctionName;
TGetUserFuncProc GetUserFuncHook = NoUserFunc;
TGetUserFuncNameProc GetUserFuncNameHook = NoUserFuncName;
TGetSelfProc GetSelfHook = DefaultSelf;
TGetObjectClassIdProc GetObjectClassIdHook = DefaultObjectClassId;
TFindMemberProc FindMemberHook = NoMember;
TGetMemberInfoProc GetMemberInfoHook = NoMemberInfo;

namespace {

// Longest number literal the compiler converts, characters.
constexpr size_t kMaxNumberText = 40;

bool TableOpen(int t) { return t >= 1 && t <= kMaxTables && DF[t] != nullptr; }

const TColumnDefinition* ColumnOf(int t, uint16_t c) {
  if (!TableOpen(t) || c < 1 || c > DF[t]->Columns.size()) return nullptr;
  return &DF[t]->Columns[c - 1];
}

// The enumeration column whose values the next name is first tried as.
struct EnumContext {
  bool set = false;
  FNr table = 0;
  uint16_t column = 0;
};

int gCompileDepth = 0;

class Compiler;
Compiler* gActiveCompiler = nullptr;

int16_t CompileLevel(const std::string& text, const EnumContext& ctx, bool inList,
                     std::string& code, TableSet& files, uint16_t& pos);

// The first hidden statistic variable whose name is exactly name, numbered
// as VarNr numbers (frame-relative inside a frame). Names of statistic
// variables are p-code: they may hold points and pass 40 bytes, so the
// ordinary look-up (module prefix, 40-character cut) cannot find them.
uint16_t FindStatVar(const std::string& name) {
  const uint16_t start = std::min<uint16_t>(MaxVarPtr != 0 ? MaxVarPtr : VarCount, kMaxVars);
  for (uint16_t n = start; n >= 1; --n) {
    const TVarEntry& e = VarList[n];
    if ((e.Flags & kVarFlagReference) != 0 || e.Obj == nullptr) continue;
    if (e.Obj->Name == name) {
      if (VarPtr > 0 && n > VarPtr) return static_cast<uint16_t>((n - VarPtr) | kFrameBit);
      return n;
    }
  }
  return 0;
}

class Compiler {
 public:
  Compiler(const std::string& source, const EnumContext& inherited, bool inList)
      : s_(source), inherited_(inherited), inList_(inList) {
    enumCtx = inherited;
  }

  void Run() {
    while (pos <= s_.size() && err == 0 && !stop_) {
      Step();
      if (err == 0 && (overflow_ || out.size() >= kPcodeLimit)) {
        err = 60;
        Missed.clear();
      }
      while (!scopes_.empty() && (err != 0 || pos >= scopes_.back().end)) {
        FileNo = scopes_.back().saved;
        scopes_.pop_back();
      }
    }
  }

  std::string out;
  TableSet files = 0;
  int16_t err = 0;
  uint16_t pos = 1;
  EnumContext enumCtx;

 private:
  struct Scope {
    uint16_t end;  // source position behind the closing parenthesis
    FNr saved;     // FileNo to restore there
  };

  size_t Size() const { return s_.size(); }
  char At(size_t p) const { return p >= 1 && p <= s_.size() ? s_[p - 1] : '\0'; }

  // Writing. A token that does not fit sets overflow_ (error 60).
  void Tok(uint8_t b) {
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
    const char c2 = pos < kShortStringMax ? Caps(At(pos + 1)) : '\0';
    if (c == ':' && c2 == '=') {
      Tok(kTokAssign);
      pos += 2;
      return;
    }
    if ((c == ':' || ((c == 'L' || c == 'R') && c2 == ' ')) && FormatItem(c)) return;
    if (c == '.' && c2 == '.') {
      stop_ = true;  // the rest of the text is a comment
      return;
    }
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
      case '[':
        if (lastTok_ == kTokIn) return InList();
        return Single(kTokBracket);
      case '{': return Definition();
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
    if (c != ':') return false;
    Tok(kTokFormat);
    pos = p;
    return true;
  }

  // The text between the quote (or bracket) at pos and its partner; pos
  // moves behind the partner. False (error 56) when there is none.
  bool Delimited(std::string& inner) {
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
    ++pos;  // on the quote
    std::string text;
    if (!Delimited(text)) return;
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
    pos = std::max<uint16_t>(p, static_cast<uint16_t>(pos + 1));
    const uint16_t n = FontNr(name);
    if (n == 0) return Fail(51, name);
    Tok(kTokFont);
    Word(n);
  }

  void DollarRef() {
    uint16_t p = static_cast<uint16_t>(pos + 1);
    std::string word;
    NextWord(s_, p, word);
    pos = std::max<uint16_t>(p, static_cast<uint16_t>(pos + 1));
    if (ColumnRef(word)) return;
    if (err != 0) return;
    if (const FNr t = FileNumber(word)) return TableToken(t, false);
    if (const uint16_t v = VarNr(word)) return VarToken(v);
    Fail(50, word);
  }

  void Point() {
    Single(kTokPoint);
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
    const uint16_t m = FindMemberHook(currentClass_, id);
    if (static_cast<int16_t>(m) > 0) return MemberToken(currentClass_, m);
    Fail(50, id);
  }

  bool UserFunc(const std::string& name) {
    std::string sig;
    uint8_t id = 0, group = 0;
    uint16_t required = 0;
    if (!GetUserFuncHook(name, sig, id, group, required)) return false;
    Tok(kTokUserFunc);
    Word(id);
    Byte(static_cast<uint8_t>(required & 0xFF));
    Counted(sig.substr(0, kShortStringMax));
    return true;
  }

  void MemberToken(uint16_t cls, uint16_t m) {
    std::string name;
    bool isProperty = false;
    int32_t typeId = 0;
    if (GetMemberInfoHook(cls, m, name, isProperty, typeId) != 0) {
      isProperty = false;
      typeId = 0;
    }
    Tok(isProperty ? kTokProperty : kTokMethod);
    Word(m);
    currentClass_ = static_cast<uint16_t>(typeId);
  }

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
    if (text.size() > kMaxNumberText) return Fail(46, text.substr(0, kMaxNumberText));
    if (underscores > 0 || (points == 2 && colons == 0)) {
      TVdbTimeStamp ts{};
      if (StringToVdbTimeStamp(text, ts) != 0) return Fail(46, text);
      return Double(VdbTimeStampToVdbDateTime(ts));
    }
    if (colons > 0) {
      int16_t minutes = 0;
      if (points != 0 || StringToZeit(text, minutes) != 0 || minutes < 0) return Fail(46, text);
      return Integer(static_cast<uint16_t>(minutes));
    }
    if (points > 1) return Fail(46, text);
    double x = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), x,
                                   std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return Fail(46, text);
    if (std::round(x) == x && x >= 1 && x <= 65535) return Integer(static_cast<uint16_t>(x));
    Double(x);
  }

  void VarToken(uint16_t v) {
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
    Tok(kTokTable);
    Byte(t);
    Include(files, static_cast<int8_t>(t));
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
        if (!InSet(AktivFiles, static_cast<int8_t>(t)) || !TableOpen(t)) continue;
        if (const uint16_t c = RecNr(static_cast<FNr>(t), word)) {
          WriteColumn(static_cast<FNr>(t), c);
          return true;
        }
      }
      return false;
    }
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
    if (TableOpen(FileNo) && L_Nr(FileNo, parts[0]) != 0) {
      // a link column of the current table starts the path
    } else if (const FNr t = FileNumber(parts[0])) {
      cur = t;
      i = 1;
      Include(reached, static_cast<int8_t>(t));
    }
    std::vector<std::pair<FNr, uint16_t>> chain;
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
        chain.emplace_back(relTable, def->LinkIndex == 1 ? 2 : 1);
        cur = related;
        Include(reached, static_cast<int8_t>(cur));
      } else {
        if (!last) return false;
        chain.emplace_back(cur, c);
      }
    }
    if (chain.empty()) return false;
    LinkFileSet |= reached;
    if (chain.size() > static_cast<size_t>(kMaxPathElements)) {
      Fail(60, std::string());
      return true;
    }
    if (chain.size() == 1) {
      WriteColumn(chain[0].first, chain[0].second);
      return true;
    }
    Tok(kTokPath);
    Byte(static_cast<uint8_t>(chain.size() - 1));
    for (const auto& [t, c] : chain) {
      Byte(t);
      Word(c);
    }
    Include(files, static_cast<int8_t>(chain.front().first));
    SetEnumContext(chain.back().first, chain.back().second);
    return true;
  }

  // A value of any enumeration column (the first found in table and column
  // order); outside an 'in' list it is written as the comparison of that
  // column with the value unless it follows an arithmetic operator.
  bool AnyEnumValue(const std::string& word) {
    for (int t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
      if (!TableOpen(t)) continue;
      const auto& cols = DF[t]->Columns;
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

  bool SelfMember(const std::string& word, uint16_t start) {
    const size_t dot = word.find('.');
    const std::string name = word.substr(0, dot);
    const int32_t self = GetSelfHook();
    const uint16_t cls = GetObjectClassIdHook(static_cast<uint16_t>(self));
    const uint16_t m = FindMemberHook(cls, name);
    if (static_cast<int16_t>(m) <= 0) return false;
    Tok(kTokSelfMember);
    Word(static_cast<uint16_t>(self));
    Tok(kTokPoint);
    MemberToken(cls, m);
    if (dot != std::string::npos) pos = static_cast<uint16_t>(start + dot);
    return true;
  }

  void Name() {
    const uint16_t start = pos;
    uint16_t p = pos;
    std::string word;
    NextWord(s_, p, word);
    pos = std::max<uint16_t>(p, static_cast<uint16_t>(pos + 1));
    if (word.empty()) return Fail(45, std::string(1, At(start)));

    std::string sig;
    uint16_t paramCount = 0, count = 0, number = 0;
    uint8_t group = 0, code = 0;
    // 1. the external-call registry (exact spelling)
    if (FindExtCallHook(word, sig, kShortStringMax, paramCount, count, group, number)) {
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
    if (FindSystemFunctionHook(word, sig, kShortStringMax, paramCount, count, group, number)) {
      Tok(kTokSysFunc);
      Word(number);
      return;
    }
    // 6. built-ins
    if (FindVdbFunc(word, group, code)) {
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
      const EnumContext ctx = enumCtx;
      enumCtx = inherited_;
      if (TableOpen(ctx.table)) {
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
      const int16_t e = CompileEval(probe, evalPos, 0, res, resType, depend);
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
    if (overflow_ || out.empty()) return;
    TableSet set = tables;
    uint16_t first = 0;
    if (block.size() >= 3 && static_cast<uint8_t>(block[0]) == kTokVar &&
        PcodeWordAt(block, 2, first) && VarIsDef(first)) {
      set = VarGetFiles(first);
      Include(set, 0);
    }
    out.pop_back();  // the aggregate's code byte never stays in p-code
    std::string name;
    name.push_back(static_cast<char>(code));
    name.push_back(static_cast<char>(group & 0xFF));
    name += block;
    uint16_t v = FindStatVar(name);
    if (v == 0) {
      v = NewVariable(name, true, true, false, false, kVarTypeReal, set);
      if (v == 0) return Fail(53, std::string());
      v = KonvertVarNr(ActProcNr, name, v);
    }
    Tok(kTokVar);
    Word(v);
  }

  void ExecMacro(const std::string& inner, uint16_t innerStart) {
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
    const int16_t keep = err;
    UnloadMakro();
    err = keep;
  }

  const std::string& s_;
  EnumContext inherited_;
  bool inList_;
  bool stop_ = false;
  bool overflow_ = false;
  uint8_t lastTok_ = 0;
  uint16_t parenMark_ = 0;
  uint16_t currentClass_ = 0;
  std::vector<Scope> scopes_;
};

// One compilation level: the state of the enclosing level (FileNo, the
// active compiler, the nesting count) is restored on every path.
int16_t CompileLevel(const std::string& text, const EnumContext& ctx, bool inList,
                     std::string& code, TableSet& files, uint16_t& pos) {
  const std::string source = text.substr(0, kShortStringMax);
  code.clear();
  files = 0;
  pos = 1;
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
  SetLastErrorPos(0, 0, std::string(), true);
  Compiler c(source, ctx, inList);
  gActiveCompiler = &c;
  c.Run();
  if (c.err != 0) SetErrorPos(c.err, source, c.pos);
  code = std::move(c.out);
  files = c.files;
  pos = c.pos;
  return c.err;
}

}  // namespace

void CheckExpression(std::string& S, uint16_t& Pos, TableSet& Files, int16_t& Err) {
  EnumContext ctx;
  if (gActiveCompiler != nullptr) ctx = gActiveCompiler->enumCtx;
  std::string code;
  Err = CompileLevel(S, ctx, false, code, Files, Pos);
  S = std::move(code);
}

int16_t TransForm(std::string& S, TableSet& Files) {
  uint16_t pos = 1;
  int16_t err = 0;
  CheckExpression(S, pos, Files, err);
  return err;
}

uint16_t InitDef(const std::string& S, TableSet& Files, int16_t& Err) {
  Err = 0;
  uint16_t pos = 1;
  std::string name;
  NextWord(S, pos, name);
  Skip(S, pos);
  // Inside a procedure frame a definition always makes a new variable.
  uint16_t varNo = MaxVarPtr > 0 ? 0 : NormVarNr(VarNr(name));
  if ((varNo == 0 && VarCount >= kMaxVars) || varNo > kMaxVars) {
    Err = 53;
    return varNo;
  }
  if (pos > S.size() || S[pos - 1] != '=') {
    Err = 54;
    return varNo;
  }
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
  if (const int16_t e = CompileEval(expr, evalPos, 0, res, resType, depend); e > 0) {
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
  std::string value(1, static_cast<char>(expr.size()));
  value += expr;
  Err = VarSetValue(varNo, kVarTypeDef, value.data(), 0);
  return varNo;
}

// ---------------------------------------------------------------------------
// Reconversion.

const char* const kUndefName = "!undef!";
uint16_t ReConvertErrorColumn = 0;

namespace {

constexpr int kMaxReconvertDepth = 16;  // statistic names inside statistic names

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

std::string ColumnText(uint8_t t, uint16_t c) {
  const TColumnDefinition* def = ColumnOf(t, c);
  if (def == nullptr) return kUndefName;
  std::string dir, base, ext;
  FSplit(DF[t]->FileName, dir, base, ext);
  return "$" + base + "." + LabString(def->Name);
}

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
    if (text.size() > kShortStringMax) text.resize(kShortStringMax);
  }
  void Mark(size_t p) {
    if (!colSet && p >= errPos) {
      col = static_cast<uint16_t>(text.size());
      colSet = true;
    }
  }

  std::string VariableText(uint16_t v) {
    if (!IsValidVarNo(v)) return kUndefName;
    uint16_t type = 0;
    const std::string name = VarName(v, type);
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
    try {
      r = GetMemberInfoHook(memberClass, m, name, isProperty, typeId);
    } catch (const std::exception&) {
      r = 1;
    }
    if (r != 0) {
      memberClass = 0;
      return kUndefName;
    }
    memberClass = static_cast<uint16_t>(typeId);
    return name;
  }

  void Run(const std::string& code, size_t start) {
    size_t p = std::max<size_t>(start, 1);
    uint8_t prev = 0;
    while (p <= code.size()) {
      Mark(p);
      const auto b = static_cast<uint8_t>(code[p - 1]);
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
        case kTokAnd: piece = ", "; break;
        case kTokPoint: piece = "."; break;
        case kTokLess: piece = "<"; break;
        case kTokLessEqual: piece = "<="; break;
        case kTokEqual: piece = "="; break;
        case kTokNotEqual: piece = "<>"; break;
        case kTokGreaterEqual: piece = ">="; break;
        case kTokGreater: piece = ">"; break;
        case kTokAssign: piece = ":="; break;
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
          len = 9;
          double x = 0;
          if (PcodeDoubleAt(code, p + 1, x)) RealStr(x, piece, kShortStringMax);
          break;
        }
        case kTokString: {
          len = 2;
          if (!have(len)) break;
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
        case kTokTable:
          len = 2;
          if (have(len)) piece = TableOpen(byteAt(1)) ? DF[byteAt(1)]->FileName : kUndefName;
          break;
        case kTokColumn:
          len = 4;
          if (have(len)) piece = ColumnText(byteAt(1), wordAt(2));
          break;
        case kTokVar:
        case kTokObjectVar:
          len = 3;
          if (have(len)) piece = VariableText(wordAt(1));
          break;
        case kTokArray:
          len = 4;
          if (have(len)) piece = VariableText(wordAt(1));
          break;
        case kTokSelfMember:
          len = 4;
          memberClass = GetObjectClassIdHook(static_cast<uint16_t>(GetSelfHook()));
          break;
        case kTokProperty:
        case kTokMethod:
          len = 3;
          if (have(len)) piece = MemberText(wordAt(1));
          break;
        case kTokProc:
          len = 3;
          if (have(len) && wordAt(1) != 0) piece = JobName(wordAt(1));
          break;
        case kTokUserFunc:
          len = 5;
          if (!have(len)) break;
          len = 5 + byteAt(4);
          if (!have(len)) break;
          if (!GetUserFuncNameHook(wordAt(1), piece)) piece = kUndefName;
          break;
        case kTokLibFunc:
          len = 3;
          if (have(len) && !GetExtCallNameHook(kTokLibFunc, wordAt(1), piece, kShortStringMax))
            piece = kUndefName;
          break;
        case kTokSysFunc:
          len = 3;
          if (have(len)) {
            piece = GetSystemFunctionNameHook(wordAt(1), 0);
            if (piece.empty()) piece = kUndefName;
          }
          break;
        case kTokChoice:
          len = 2;
          if (have(len)) len = 2 + byteAt(1);
          piece = "XVAL ";
          break;
        case kTokNLoopMark: len = 2; break;
        case kTokPath: {
          len = 2;
          if (!have(len)) break;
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
          for (const TVdbStarRec& r : VdbStarFuncs)
            if (r.Code == byteAt(1)) piece = std::string(r.Name) + " ";
          break;
        }
        case kTokFont:
          len = 3;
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
          if (b >= kTokGroupFirst && b <= kTokGroupLast) {
            len = 2;
            if (have(len)) piece = CanonicalName(b, byteAt(1));
          } else {
            piece = CanonicalName(kGroupKeywords, b);
          }
          break;
      }
      if (!have(len)) {
        p = code.size() + 1;  // a token cut off by the end of the code ends the walk
        break;
      }
      Add(piece);
      prev = b;
      p += len;
    }
    Mark(p);
  }
};

}  // namespace

void ReConvert(const std::string& Code, uint16_t Start, uint16_t ErrPos, std::string& Text) {
  Walk w(ErrPos);
  w.Run(Code, Start);
  Text = w.text;
  ReConvertErrorColumn = w.col;
}

void SetReconvert(int16_t Err, const std::string& Code, uint16_t Start, uint16_t ErrPos,
                  bool Force) {
  std::string text;
  ReConvert(Code, Start, ErrPos, text);
  SetLastErrorPos(Err, static_cast<int16_t>(ReConvertErrorColumn + 1), text, Force);
}

void TestReconvert(int16_t Err, const std::string& Code, uint16_t Start, uint16_t ErrPos) {
  if (LastError.Code == 0) SetReconvert(Err, Code, Start, ErrPos, true);
}

}  // namespace vdb

// --- Engine API hooks (section: engine API hooks). The defaults below stand
// until the engine API's start replaces them.
namespace vdb {

int16_t NoSortMarkList(int8_t, const std::string&, MarkList&) { return 0; }
int8_t NoNewTableHdl(uint8_t) { return 0; }
int16_t NoDeleteTableHdl(int8_t) { return 0; }
void NoDeleteAllMarks(int8_t) {}
bool NoCheckLocalEdit(int8_t, int8_t, int32_t) { return false; }
void NoSetRecord(int8_t, int8_t) {}
int32_t NoTableMarkCount(uint8_t) { return -1; }
int32_t NoStars(uint16_t, double*, uint16_t) { return 0; }
int32_t NoGetStarNum(uint16_t) { return -1; }
bool NoIsStar(uint16_t, int32_t) { return false; }
int32_t NoTestEngin() { return -19; }
int32_t NoEmbedBlob(uint8_t, uint16_t, const std::string&) { return 0; }
int16_t NoDat2Dbf(const std::string&, const std::string&, TDbfProgress, uint16_t) { return 34; }
int16_t NoDbf2Dat(const std::string&, const std::string&, TDbfProgress, bool) { return 34; }
int8_t NoGetTableHdl(uint16_t) { return 0; }

TSortMarkListProc SortMarkList = NoSortMarkList;
TNewTableHdlProc NewTableHdl = NoNewTableHdl;
TDeleteTableHdlProc DeleteTableHdl = NoDeleteTableHdl;
TDeleteAllMarksProc DeleteAllMarks = NoDeleteAllMarks;
TCheckLocalEditProc CheckLocalEdit = NoCheckLocalEdit;
TSetRecordProc SetRecord = NoSetRecord;
TTableMarkCountProc TableMarkCount = NoTableMarkCount;
TStarsProc PutStars = NoStars;
TStarsProc GetStars = NoStars;
TGetStarNumProc GetStarNum = NoGetStarNum;
TIsStarProc IsStar = NoIsStar;
TTestEnginProc TestEngin = NoTestEngin;
TEmbedBlobProc EmbedBlob = NoEmbedBlob;
TDat2DbfProc Dat2Dbf02 = NoDat2Dbf;
TDbf2DatProc Dbf2Dat02 = NoDbf2Dat;
TGetTableHdlProc GetTableHdl = NoGetTableHdl;

}  // namespace vdb
// --- (end of section: engine API hooks)
