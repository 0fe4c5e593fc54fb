#include "engine/storage/Deklarat.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbString.h"

namespace vdb {

int16_t LastErrorCode = 0;
std::string LastErrorMsg;
std::string Missed = " ";
uint16_t ErrorPos = 0;
TGetUserErrMsg GetUserErrMsg = DefaultUserErrMsg;

namespace {

struct MessageEntry {
  int number;
  const char* text;
};

// The engine's messages by number. Number 100 has no text.
constexpr MessageEntry kMessages[] = {
    {1, "Cannot open table"},  // SCannotOpenTable
    {2, "Error while reading from file"},  // SReadError
    {3, "Error while writing to file"},  // SWriteError
    {4, "Error while creating index"},  // SErrorCreatingIndex
    {5, "Error while deleting index"},  // SErrorDeletingIndex
    {6, "Index not found"},  // SIndexNotFound
    {7, "Error in search-condition"},  // SInvalidCondition
    {8, "Import error"},  // SImportError
    {9, "Error in output format"},  // SOutputFormatError
    {10, "Error while closing file"},  // SClosingFileError
    {11, "Index key size must not exceed 256 bytes"},  // SIndexTooLarge
    {12, "Error while opening index"},  // SOpeningIndexError
    {13, "Index does not match table"},  // SIndexNoesNotMatchError
    {14, "Not a data field"},  // SNotADataField
    {15, "Invalid subdirectory"},  // SInvalidSubDir
    {16, "Invalid table link"},  // SInvalidTableLink
    {17, "Relation handle already used"},  // SRelationHandleUsed
    {18, "No file in current directory"},  // SNoFileInDir
    {19, "Record not found"},  // SRecNotFound
    {20, "Module not found"},  // SModuleNotFound
    {21, "Error in header"},  // SErrorInHeader
    {22, "Index file already exists"},  // SIndexAlreadyExists
    {23, "Index already open"},  // SIndexAlreadyOpen
    {24, "Printer not ready"},  // SPrinterNotReady
    {25, "Syntax error"},  // SSyntaxError
    {26, "Invalid file name"},  // SInvalidFileName
    {27, "Error in footer"},  // SErrorInFooter
    {28, "Index description is damaged"},  // SDamagedIndexDescription
    {29, "Wrong program file version"},  // SWrongProgrammFileVersion
    {30, "Duplicate entry"},  // SDuplicateEntry
    {31, "Cannot open memo file"},  // SCannotOpenMemoFile
    {32, "Memo not allowed here"},  // SMemoNotAllowedHere
    {33, "Error while writing to memo file"},  // SWritingMemoFileError
    {34, "Illegal operation"},  // SIllegalOperation
    {35, "Table is already open"},  // STableAlreadyOpen
    {36, "Invalid access"},  // SInvalidAccess
    {37, "File not found or access denied"},  // SFileNotFound
    {38, "Wrong key"},  // SWrongKey
    {39, "Error in include file"},  // SErrorInIncludeFile
    {40, "There is no linked record"},  // SNoLinkedRecord
    {41, "Expression not complete"},  // SIncompleteExpression
    {42, "Operator not allowed for operand"},  // SOperatorNotAllowedForOperand
    {43, "Real overflow"},  // SRealOverflow
    {44, "Type mismatch: %s"},  // STypeMismatch
    {45, "Invalid character %s"},  // SIllegalCharacter
    {46, "%s is not a valid number"},  // SInvalidNumber
    {47, "Not used"},  // SNotUsed
    {48, "Logical operand missing"},  // SLogicalOperandMissing
    {49, "Illegal operand"},  // SIllegalOperand
    {50, "Unknown identifier: %s"},  // SUnknownIdentifier
    {51, "Array variable expected"},  // SArrayVariableExpected
    {52, "Unknown error: %s"},  // SUnknownError
    {53, "Too many variables"},  // STooManyVariables
    {54, "'=' missing"},  // SEqualMissing
    {55, "Number expected"},  // SNumberExpected
    {56, "\"%s\" expected"},  // SExpressionExpected
    {57, "Invalid table structure"},  // SInvalidTableStructure
    {58, "Table name expected"},  // STableNameExpected
    {59, "Too many table columns"},  // STooManyColumns
    {60, "Expression too complex"},  // SExpressionTooComplex
    {61, "Not a number range"},  // SNotANumberRange
    {62, "Error in expression"},  // SErrorInExpression
    {63, "Cannot open table"},  // SCannotOpenTable
    {64, "Not an ADL table"},  // SNotADLTable
    {65, "Table not found for L(NAME) or R(NAME)"},  // SADLTableNotFound
    {66, "More than 8 pages"},  // SMoreThanEightPages
    {67, "Number of indexes per table exceeds the maximum of 15"},  // STooManyIndexes
    {68, "Selection is empty"},  // SSelectionIsEmtpy
    {69, "Missing formula"},  // SMissingFormula
    {70, "Area not defined"},  // SAreaNotDefined
    {71, "Duplicate identifier"},  // SDuplicateIdentifier
    {72, "Table file already exists"},  // STableFileAlreadyExists
    {73, "Too many relation fields"},  // STooManyRelationFields
    {74, "Up to 15 digits allowed"},  // SUpToFifteenDigitsAllowed
    {75, "String too long"},  // SStringTooLong
    {76, "More than one auto increment field"},  // SMoreThanOneAutoIncField
    {77, "Not enough place holders"},  // SNotEnoughPlaceholders
    {78, "Too many place holders"},  // TooManyPlaceHolders
    {79, "Right margin too small"},  // SRightMarginTooSmall
    {80, "More than one standard indexes"},  // SMoreThanOneStandardIndexes
    {81, "Range overflow"},  // SRangeOverflow
    {82, "Illegal command"},  // SIllegalCommand
    {83, "Data field not found: %s"},  // SDataFieldNotFound
    {84, "No standard index defined"},  // SNoStandardIndexDefined
    {85, "Definition missing"},  // SDefinitionMissing
    {86, "Invalid area sequence"},  // SInvalidAreaSequence
    {87, "Invalid access"},  // SInvalidAccess
    {88, "Table \"%s\" not open"},  // STableNotOpen
    {89, "Variable expected"},  // SVariableExpected
    {90, "Error while writing index"},  // SErrorWritingIndex
    {91, "Error while reading index"},  // SErrorReadingIndex
    {92, "End of subreport not found"},  // SEndOfSubreportNotFound
    {93, "Keyword not allowed in current area"},  // SKeywordNotAllowed
    {94, "Cannot open more than 62 tables at the same time"},  // STooManyOpenTables
    {95, "Index is damaged"},  // SDamagedIndex
    {96, "<until> expected"},  // SUntilExpected
    {97, "<end> expected"},  // SEndExpected
    {98, "Invalid index specification \"%s\""},  // SInvalidSpecifications
    {99, "Not enough memory"},  // SNotEnoughMemory
    {101, "Local procedures not permitted"},  // SLocalProceduresNotPermitted
    {102, "<endproc> missing"},  // SEndProcMissing
    {103, "Table is in use by another application"},  // STableInUse
    {104, "Network operation canceled"},  // SNetworkOperationCanceled
    {105, "Record is being edited by another user"},  // SRecordLocked
    {106, "Error in login"},  // SLoginError
    {107, "IPX not installed"},  // SIPXInactive
    {108, "Timeout"},  // STimeout
    {109, "Unknown network error"},  // SUnknownNetworkError
    {110, "Locking error"},  // SLockingError
    {111, "Cannot open Blob file"},  // SCannotOpenMemo
    {112, "Memo file is damaged"},  // SMemoDamaged
    {113, "Blob file is damaged"},  // SBlobDamaged
    {114, "Operation canceled"},  // SOperationCanceled
    {115, "No write access to file"},  // SNoWriteAccess
    {116, "The index is still in use"},  // SIndexInUse
    {117, "Invalid table structure"},  // SInvalidTableStructure
    {118, "Fatal error while executing external procedure %s"},  // SErrorExecutingExternalProcedure
    {119, "External procedure not found: %s"},  // SExternalProcedureNotFound
    {120, "Cannot inititialize ODBC"},  // SCannotInitODBC
    {121, "Cannot open ODBC data source"},  // SCannotOpenODBCDatasource
    {122, "Error in SQL query"},  // SErrorInQuery
    {123, "Exception in VDB Engine"},  // SException
    {124, "Old version of table file"},  // SOldDatVersion
    {125, "Cannot assign to constant"},  // SCannotAssignToConst
    {126, "'.' must be preceeded by an object"},  // SObjectExpected
    {127, "Array to large (up to 2 GB allowed)"},  // SArrayTooLarge
    {128, "Full-text search condition contains an error"},  // SInvalidFullTextSearch
    {129, "The version of the dBase file is unknown."},  // SUnknownDBaseFormat
    {130, "The file is in use by another user"},  // SSharingViolation
    {131, "Cannot open file %s"},  // SCannotOpenFile
    {132, "Unknown class %s"},  // SUnknownClass
    {133, "Invalid object reference"},  // SInvalidObject
    {134, "Table file header is corrupt"},  // STableCorrupt
    {135, "Error in libarary call: %s"},  // SErrorInLibraryCall
    {136, "Unknown class member"},  // SInvalidMember
    {137, "\"%s\" ist not a valid date"},  // SInvalidDate
    {138, "Language driver %s cannot be found or does not match specification"},  // SLangDriverNotFound
    {139, "The argument of an aggregate must be a numeric expression"},  // SInvalidAggregate
    {140, "\"%s\" is not a valid time"},  // SInvalidTime
    {141, "Permission denied to create file %s"},  // SNoCreatePermission
    {142, "Permission denied to read file %s"},  // SNoReadPermission
    {143, "Field size of field \"%s\" is zero"},  // SFieldSizeIsZero
    {144, "Unknown field type %s"},  // SUnknownFieldType
    {145, "Indication for AutoInc field \"%s\" undefined"},  // SIndicationMissing
    {146, "Invalid join \"%s\""},  // SInvalidJoin
    {147, "All tables within one session must use the same language driver"},  // SDifferentLangDriver
    {148, "\"%s\" is not a valid value"},  // SInvalidStrValue
    {149, "Permission denied to create an index"},  // SNoIndexPermission
    {150, "Too many values in list"},  // SValueListTooLong
    {151, "Equate join has exactly one table on each side of the ="},  // SSingleTableJoin
    {152, "DBase III files unable to hold this data structure"},  // SNotDBaseCompatible
    {153, "External table error: %s"},  // SExternalTableError
};

// Msg[n] is the text of message n (index 0 unused); empty optional = no text.
std::array<std::string, kEngineMessageCount + 1> Msg;
std::array<bool, kEngineMessageCount + 1> MsgSet{};

std::string CutShort(std::string s) {
  if (s.size() > static_cast<size_t>(kShortStringMax)) s.resize(kShortStringMax);
  return s;
}

// Formats a message text with its one "%s" argument. Texts hold at most one
// placeholder; "%%" stands for a literal percent sign.
std::string FormatMessage(const std::string& text, const std::string& arg) {
  std::string out;
  out.reserve(text.size() + arg.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == 's') {
        out += arg;
        ++i;
        continue;
      }
      if (text[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Asks the host callback for the text of host code n (n >= 1000).
std::string HostMessage(uint16_t n) {
  char buffer[256];
  std::memset(buffer, 0, sizeof buffer);
  GetUserErrMsg(static_cast<int16_t>(-static_cast<int>(n)), buffer, 255);
  buffer[255] = '\0';
  return CutShort(buffer);
}

void SetMessage(int code, const std::string& text) {
  int n = code - 999;
  if (n < 1 || n > kEngineMessageCount || MsgSet[n]) return;
  Msg[n] = text;
  MsgSet[n] = true;
}

}  // namespace

int16_t DefaultUserErrMsg(int16_t code, char* buffer, int16_t bufSize) {
  if (buffer == nullptr || bufSize < 0) return 0;
  std::snprintf(buffer, static_cast<size_t>(bufSize) + 1,
                "Error %d (GetUserErrMsg callback not available).", code);
  return 0;
}

const std::string* MessageText(int n) {
  if (n < 1 || n > kEngineMessageCount || !MsgSet[n]) return nullptr;
  return &Msg[n];
}

void SetLastError(uint16_t n, const std::string& s) {
  LastErrorCode = static_cast<int16_t>(-static_cast<int>(n));
  LastErrorMsg.clear();
  if (const std::string* text = MessageText(n)) {
    LastErrorMsg = CutShort(FormatMessage(*text, s));
  } else if (n >= 1000) {
    LastErrorMsg = HostMessage(n);
  }
}

void DoError(uint16_t n, const std::string& /*s*/) {
  LastErrorCode = static_cast<int16_t>(-static_cast<int>(n));
  if (const std::string* text = MessageText(n)) {
    try {
      LastErrorMsg = CutShort(FormatMessage(*text, Missed));
    } catch (...) {
      LastErrorMsg = *text;
    }
  } else if (n >= 1000) {
    LastErrorMsg = HostMessage(n);
  }
}

void TestError(int16_t cond, uint16_t n, const std::string& s) {
  if (cond != 0) SetLastError(n, s);
}

void Error_99() { DoError(99); }
void Error_2() { DoError(2); }
void Error_3() { DoError(3); }

void InitMessages() {
  for (const MessageEntry& m : kMessages) SetMessage(m.number + 999, CutShort(m.text));
}

void StartDeklarat() {
  InitMessages();
  GetUserErrMsg = DefaultUserErrMsg;
  // (start: settings)
  StartDeklaratSettings();
}

// ---------------------------------------------------------------------------
// Settings, paths and file names.
// (section: settings)

}  // namespace vdb
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <vector>

#include "engine/storage/Coding.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/VdbString.h"
namespace vdb {

std::string LoadPath;
std::string Name;
std::string Ext;
std::string LokalPfad;
std::string ProjectDir;
int32_t DefIndPageSize = kDefIndPageSize;
int32_t DefBlobBlockSize = kDefBlobBlockSize;
bool CTRLU = false;
bool MustBreak = true;
std::string GFName;
std::string PrivateDirRoot = "/tmp/";
uint8_t PasswordScrambleMask = kDefaultPasswordScrambleMask;

const std::string DatExt = ".dat";
const std::string MmoExt = ".mmo";
const std::string BlbExt = ".blb";
const std::string RelExt = ".rel";
const std::string IndExt = ".ind";
const std::string InrExt = ".inr";
const std::string IdExt = ".id";
const std::string InxExt = ".inx";
const std::string CinExt = ".cin";
const std::string TraExt = ".tra";
const std::string TmpIndExt = ".$$";
const std::string TmpExt = ".$$$";

namespace {

double gTimeScale = 1.0;

void CutPath(std::string& s) {
  if (s.size() > static_cast<size_t>(kShortStringMax)) s.resize(kShortStringMax);
}

// The program's own path from the kernel's link to the running executable;
// empty when it cannot be read.
std::string OwnExecutablePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::string LinkIndexExt(int digit) {
  Check(digit >= 0 && digit <= 9, "link index digit outside 0..9");
  std::string ext = InxExt;
  ext.back() = static_cast<char>('0' + digit);
  return ext;
}

void FSplit(const std::string& path, std::string& dir, std::string& baseName,
            std::string& extension) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string d = path.substr(0, nameStart);
  const std::string file = path.substr(nameStart);
  const size_t dot = file.find('.');
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  if (ext.size() > kFSplitExtMax) ext.resize(kFSplitExtMax);
  CutPath(d);
  CutPath(base);
  dir = std::move(d);
  baseName = std::move(base);
  extension = std::move(ext);
}

std::string ExtractFileName(const std::string& s) {
  size_t n = 0;
  while (n < s.size()) {
    const char c = s[n];
    if (!(Letter(c) || c == '/' || c == ':' || c == '.' || c == '~')) break;
    ++n;
  }
  StatStr = s.substr(0, n);
  CutPath(StatStr);
  return StatStr;
}

std::string F_Name(const std::string& s) {
  std::string dir;
  FSplit(ExtractFileName(s), dir, Name, Ext);
  return Name;
}

void MakeFileName(const std::string& dir, const std::string& fileName,
                  const std::string& extension, std::string& result) {
  std::string r = dir + F_Name(fileName) + extension;
  CutPath(r);
  result = std::move(r);
}

void MakeOldIndexFileName(const std::string& dir, const std::string& fileName,
                          const std::string& extension, std::string& result) {
  std::string base = F_Name(fileName);
  if (base.size() > kOldIndexBaseMax) base.resize(kOldIndexBaseMax);
  std::string r = dir + base + extension;
  CutPath(r);
  result = std::move(r);
}

void FExpand(const std::string& s, std::string& result) {
  std::string full;
  if (!s.empty() && s[0] == '/') {
    full = s;
  } else {
    char cwd[4096];
    full = ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string("/");
    full += '/';
    full += s;
  }
  // Walk the steps; "." is dropped, ".." removes the step before it (never
  // above the root).
  std::vector<std::string> steps;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    const std::string step = full.substr(i, j - i);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    i = j + 1;
  }
  std::string r = "/";
  for (size_t k = 0; k < steps.size(); ++k) {
    if (k > 0) r += '/';
    r += steps[k];
  }
  const bool trailing = !s.empty() && (s.back() == '/' || s == "." || s == ".." ||
                                       s.ends_with("/.") || s.ends_with("/.."));
  if (trailing && r.back() != '/') r += '/';
  CutPath(r);
  result = std::move(r);
}

bool TestExt(const std::string& fileName, const std::string& extension) {
  const size_t slash = fileName.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = fileName.rfind('.');
  std::string ext;
  if (dot != std::string::npos && dot >= nameStart) ext = fileName.substr(dot);
  if (ext.size() > kExtMax) ext.resize(kExtMax);
  return StrCmpIAnsi(ext, extension) == 0;
}

void VdbIncludeTrailingDelimiter(const std::string& s, std::string& result) {
  if (s.empty() || s.back() == '/') {
    result = s;
  } else {
    result = s + '/';
    CutPath(result);
  }
}

bool GetPrivateDir(std::string& result) {
  if (!LokalPfad.empty()) {
    VdbIncludeTrailingDelimiter(LokalPfad, result);
    return true;
  }
  std::string root;
  VdbIncludeTrailingDelimiter(PrivateDirRoot, root);
  const uid_t uid = ::geteuid();
  std::string dir = root + "vdb-" + std::to_string(uid);
  // mkdir never follows a link at the name; a directory made here is ours.
  if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);
  struct stat st {};
  // lstat: a symbolic link in place of the directory is refused, not followed.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
      (st.st_mode & 07777) != 0700) {
    result.clear();
    return false;
  }
  result = dir + '/';
  CutPath(result);
  return true;
}

bool Existiert(const std::string& fileName) {
  if (fileName.empty() || fileName.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int16_t DelFile(const std::string& fileName) {
  if (fileName.empty()) return ENOENT;
  if (fileName.find('\0') != std::string::npos) return EINVAL;
  return ::unlink(fileName.c_str()) == 0 ? 0 : static_cast<int16_t>(errno);
}

int16_t ReadWriteFile(const std::string& fileName, bool write, void* buffer, uint16_t count) {
  LowFile f;
  if (write) {
    RewriteLowFile(f, fileName, kModeReadWrite, kTableFileRights);
    if (IO_Error != 0) return IO_Error;
    if (count > 0) {
      WriteNBytes(f, 0, count, buffer, 0);
      if (IO_Error != 0) {
        const int16_t err = IO_Error;
        CloseLowFile(f);
        return err;
      }
    }
  } else {
    ResetLowFile(f, fileName, kModeReadOnly);
    if (IO_Error != 0) return IO_Error;
    const int64_t size = LowFileSize(f);
    if (IO_Error != 0) {
      const int16_t err = IO_Error;
      CloseLowFile(f);
      return err;
    }
    const uint16_t n = static_cast<uint16_t>(size < count ? size : count);
    if (n > 0) {
      // Read into a scratch block so that a failed read leaves buffer as it was.
      std::vector<uint8_t> block(n);
      ReadNBytes(f, 0, n, block.data(), 0);
      if (IO_Error != 0) {
        const int16_t err = IO_Error;
        CloseLowFile(f);
        return err;
      }
      std::copy(block.begin(), block.end(), static_cast<uint8_t*>(buffer));
    }
  }
  CloseLowFile(f);
  return IO_Error;
}

void Wait(int32_t ms) {
  if (ms <= 0) return;
  const double scaled = static_cast<double>(ms) * gTimeScale;
  if (!(scaled > 0.0)) return;
  const double secs = scaled / 1000.0;
  struct timespec left {};
  left.tv_sec = static_cast<time_t>(secs);
  left.tv_nsec = static_cast<long>((secs - static_cast<double>(left.tv_sec)) * 1e9);
  if (left.tv_sec == 0 && left.tv_nsec == 0) return;
  struct timespec rest {};
  while (::nanosleep(&left, &rest) != 0 && errno == EINTR) left = rest;
}

void SetTimeScale(double scale) {
  if (std::isfinite(scale) && scale >= 0.0) gTimeScale = scale;
}

double GetTimeScale() { return gTimeScale; }

bool UserBreak() { return CTRLU; }

void ScramblePassWord(std::string& password) {
  if (password.size() > kPasswordScrambleLen) password.resize(kPasswordScrambleLen);
  std::reverse(password.begin(), password.end());
  for (char& c : password) c = static_cast<char>(static_cast<uint8_t>(c) ^ PasswordScrambleMask);
}

void StartDeklaratSettings() {
  std::string full;
  const std::string exe = OwnExecutablePath();
  FExpand(exe.empty() ? std::string("./") : exe, full);
  if (exe.empty()) {
    LoadPath = full;
    Name.clear();
    Ext.clear();
  } else {
    FSplit(full, LoadPath, Name, Ext);
  }
  VdbIncludeTrailingDelimiter(LoadPath, LokalPfad);
  ProjectDir.clear();
  SetDecimalChar(',');
  MustBreak = true;
  CTRLU = false;
  FilesOffen = 0;
  GFName.clear();
  DefIndPageSize = kDefIndPageSize;
  DefBlobBlockSize = kDefBlobBlockSize;
}

// ---------------------------------------------------------------------------
// Table sets, lists and general routines.
// (section: general routines)

}  // namespace vdb
#include <algorithm>
#include <random>
namespace vdb {

TableSet ReadFiles = 0;
TableSet WriteFiles = 0;
TableSet AktivFiles = 0;
char ExtChar = 'A';
int16_t DatError = 0;

namespace {

char gDecimalChar = ',';

void CutTo255(std::string& s) {
  if (s.size() > static_cast<size_t>(kShortStringMax)) s.resize(kShortStringMax);
}

// Character at 1-based position pos of s, '\0' where there is none.
char CharAt(const std::string& s, size_t pos) {
  return (pos >= 1 && pos <= s.size()) ? s[pos - 1] : '\0';
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Drops trailing characters that are not name characters.
void TrimNonLetters(std::string& s) {
  while (!s.empty() && !Letter(s.back())) s.pop_back();
}

}  // namespace

bool InSet(TableSet s, int8_t n) {
  if (n < 0 || n > 63) return false;
  return (s >> n) & 1u;
}

void Include(TableSet& s, int8_t n) {
  if (n >= 0 && n <= 63) s |= TableSet{1} << n;
}

void Exclude(TableSet& s, int8_t n) {
  if (n >= 0 && n <= 63) s &= ~(TableSet{1} << n);
}

bool AppendList(SaveRec& list, int32_t value) {
  if (!list.seen_.insert(value).second) return false;
  list.values_.push_back(value);
  return true;
}

void DeleteList(SaveRec& list) {
  list.values_.clear();
  list.values_.shrink_to_fit();
  list.seen_.clear();
}

int CPos(char c, const std::string& s) {
  size_t p = s.find(c);
  return p == std::string::npos ? 0 : static_cast<int>(p + 1);
}

int PPos(const std::string& s) { return CPos('.', s); }

int nChar(char c, const std::string& s) {
  int p = CPos(c, s);
  return p == 0 ? static_cast<int>(s.size()) + 1 : p;
}

bool Letter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 32);
  return u == '-' || (u >= '0' && u <= '9') || u == '@' || (u >= 'A' && u <= 'Z') || u == '_' ||
         u == 196 || u == 214 || u == 220 || u == 223 || u == 228 || u == 246 || u == 252;
}

void ChrConcat(std::string& s, char c) {
  s += c;
  CutTo255(s);
}

void StrConcat(std::string& s, const std::string& t) {
  s += t;
  CutTo255(s);
}

void Ins1Char(std::string& s, char c) {
  s.insert(s.begin(), c);
  CutTo255(s);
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

std::string LabString(const std::string& name) {
  const std::string n = name.substr(0, 40);
  size_t end = 0;
  while (end < n.size() && (Letter(n[end]) || n[end] == '.')) ++end;
  std::string label = n.substr(0, end);
  while (!label.empty() && label.back() == '_') label.pop_back();
  return label;
}

std::string VLabString(const std::string& name) {
  StatStr = LabString(name);
  return StatStr;
}

std::string NameExtrakt(const std::string& s) {
  std::string word;
  int p = CPos('(', s);
  if (p > 0) {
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
  CutTo255(ident);
  pos = static_cast<uint16_t>(std::min<size_t>(p, 65535));
}

void NextWord(const std::string& s, uint16_t& pos, std::string& word) {
  size_t p = std::max<size_t>(pos, 1);
  while (CharAt(s, p) == ' ') ++p;
  const char first = CharAt(s, p);
  if (p <= s.size() && (first == '\'' || first == '"')) {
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
  CutTo255(word);
  pos = static_cast<uint16_t>(std::min<size_t>(p, 65535));
}

uint16_t SkipForm(const std::string& s, uint16_t& pos) {
  size_t p = std::max<size_t>(pos, 1);
  std::string expected(1, ' ');  // closing characters still expected; a blank at the bottom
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
    if (expected.size() == 1) {
      result = 0;
      break;
    }
  }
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

void SetDecimalChar(char c) { gDecimalChar = c; }

char GetDecimalChar() { return gDecimalChar; }

int32_t RROUND(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483647.0) return -2147483647;
  const double low = std::floor(x);
  const double diff = x - low;  // exact for |x| < 2^31
  double r = low;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(low, 2.0) != 0)) r = low + 1;
  return static_cast<int32_t>(std::clamp(r, -2147483647.0, 2147483647.0));
}

std::string NumToStr(int16_t n, int16_t width) {
  std::string s = std::to_string(n);
  if (width > 0 && s.size() < static_cast<size_t>(width)) s.append(width - s.size(), ' ');
  if (s.size() > 10) s.resize(10);
  return s;
}

std::string RNumStr(uint16_t n, int16_t width) {
  std::string s = std::to_string(n);
  if (width > 0 && s.size() < static_cast<size_t>(width)) s.insert(0, width - s.size(), ' ');
  if (s.size() > 10) s.resize(10);
  return s;
}

std::string VdbFloatToStr(double x) {
  std::string s = FixedText(x, 15);
  CutTo255(s);
  return s;
}

void VdbFloatToPChar(char* dest, int maxLen, double x) {
  if (dest == nullptr) return;
  const std::string s = VdbFloatToStr(x);
  const size_t n = std::min(s.size(), static_cast<size_t>(std::max(maxLen, 0)));
  std::memcpy(dest, s.data(), n);
  dest[n] = '\0';
}

std::string StrForm(double x, uint16_t width, uint16_t decimals, char thousands, char fill,
                    char decChar) {
  const int d = std::min<int>(decimals, 11);
  std::string s = FixedText(x, d);
  size_t p = static_cast<size_t>(nChar('.', s));
  if (d > 0 && p <= s.size()) s[p - 1] = decChar;
  if (thousands != '\0') {
    // Going left from the point in steps of three; a separator goes in
    // only between two digits (not after a sign).
    while (p >= 5) {
      p -= 3;
      if (IsDecimalDigit(s[p - 2])) s.insert(p - 1, 1, thousands);
    }
  }
  const uint8_t w = static_cast<uint8_t>(std::min<uint16_t>(width, 80));
  if (s.size() < w) FormRechts(s, w, fill);
  CutTo255(s);
  StatStr = s;
  return s;
}

std::string ZahlString(int32_t n) {
  static const char* const kDigitWords[] = {"zero", "one", "two",   "three", "four",
                                            "five", "six", "seven", "eight", "nine"};
  const std::string digits = std::to_string(std::abs(static_cast<int64_t>(n)));
  std::string s;
  for (char c : digits) {
    if (!s.empty()) s += '*';
    s += kDigitWords[c - '0'];
  }
  StatStr = s;
  return s;
}

void FormLinks(std::string& s, uint8_t len, char fill) {
  while (l_length(s) > len) s.pop_back();
  const int missing = len - l_length(s);
  if (missing > 0) s.append(static_cast<size_t>(missing), fill);
  CutTo255(s);
}

void FormRechts(std::string& s, uint8_t len, char fill) {
  while (l_length(s) > len) s.pop_back();
  const int missing = len - l_length(s);
  if (missing > 0) s.insert(0, static_cast<size_t>(missing), fill);
  CutTo255(s);
}

bool MemFree(int32_t /*n*/) { return true; }

int32_t StackFree() { return 30000; }

// ---------------------------------------------------------------------------
// Column definitions and column types; table and index numbers.
// (section: column definitions)

FNr FilesOffen = 0;
FNr FileNo = 0;
bool DelHash = false;
bool UnDef = false;
bool CheckUnDef = false;

const std::array<uint8_t, 18> A_Norm = {1, 1, 3, 3, 3, 3, 3, 7, 3, 3, 3, 11, 12, 3, 3, 15, 3, 3};

namespace {

// A short string of capacity `cap` at p (length byte, then cap bytes): the
// text, its length cut to cap.
std::string LoadShort(const uint8_t* p, size_t cap) {
  size_t len = p[0] < cap ? p[0] : cap;
  return std::string(reinterpret_cast<const char*>(p + 1), len);
}
// Writes s (cut to cap) as a short string of capacity cap; unused bytes 0.
void StoreShort(uint8_t* p, const std::string& s, size_t cap) {
  size_t len = s.size() < cap ? s.size() : cap;
  std::memset(p, 0, cap + 1);
  p[0] = static_cast<uint8_t>(len);
  std::memcpy(p + 1, s.data(), len);
}

bool IsLinkType(uint8_t type) { return type == kColLink || type == kColRelation; }

// Field bytes of a column without its null byte.
uint32_t ValueLength(const TColumnDefinition& def) {
  return static_cast<uint32_t>(def.Size) + 1 - (HasUndefFlag(def) ? 1 : 0);
}

const TColumnDefinition& ColumnAt(std::span<const TColumnDefinition> colDefs, uint16_t colNo) {
  Check(colNo >= 1 && colNo <= colDefs.size(), "Column number out of range");
  return colDefs[colNo - 1];
}

}  // namespace

void StoreColumnDefinition(const TColumnDefinition& def, uint8_t* out) {
  out[0] = def.FormX;
  out[1] = def.FormLine;
  StoreShort(out + 2, def.Name, kColumnNameMax);
  EncodeFixed16(out + 43, def.Size);
  EncodeFixed16(out + 45, def.Width);
  out[47] = def.DataType;
  out[48] = def.ColumnFlags;
  out[49] = def.LinkTable;
  out[50] = def.RelatedTable;
  out[51] = def.LinkIndex;
  EncodeFixed16(out + 52, def.LinkWord);
}

TColumnDefinition LoadColumnDefinition(const uint8_t* in) {
  TColumnDefinition def;
  def.FormX = in[0];
  def.FormLine = in[1];
  def.Name = LoadShort(in + 2, kColumnNameMax);
  def.Size = DecodeFixed16(in + 43);
  def.Width = DecodeFixed16(in + 45);
  def.DataType = in[47];
  def.ColumnFlags = in[48];
  def.LinkTable = in[49];
  def.RelatedTable = in[50];
  def.LinkIndex = in[51];
  def.LinkWord = DecodeFixed16(in + 52);
  return def;
}

void ColDef1ToNew(const TColumnDefinition1& old, TColumnDefinition& def) {
  const uint8_t* b = old.Bytes.data();
  def = TColumnDefinition();
  def.FormX = b[0];
  def.FormLine = b[1];
  def.DataType = b[45] & 0x0F;
  def.ColumnFlags = static_cast<uint8_t>(b[45] >> 4);
  def.Size = b[43];
  def.Width = b[44];
  if (IsLinkType(def.DataType)) {
    def.Name = LoadShort(b + 2, kLinkColumnNameMax1);
    def.LinkTable = b[38];
    def.RelatedTable = b[39];
    def.LinkIndex = b[40];
    def.LinkWord = DecodeFixed16(b + 41);
  } else {
    def.Name = LoadShort(b + 2, kColumnNameMax);
  }
}

void ColDefNewTo1(const TColumnDefinition& def, TColumnDefinition1& old) {
  Check(def.DataType < 15, "Invalid data type for level 2 table");
  uint8_t* b = old.Bytes.data();
  old.Bytes.fill(0);
  b[0] = def.FormX;
  b[1] = def.FormLine;
  if (IsLinkType(def.DataType)) {
    StoreShort(b + 2, def.Name, kLinkColumnNameMax1);
    b[38] = def.LinkTable;
    b[39] = def.RelatedTable;
    b[40] = def.LinkIndex;
    EncodeFixed16(b + 41, def.LinkWord);
  } else {
    StoreShort(b + 2, def.Name, kColumnNameMax);
  }
  b[43] = static_cast<uint8_t>(def.Size);
  b[44] = static_cast<uint8_t>(def.Width);
  b[45] = static_cast<uint8_t>((def.ColumnFlags << 4) | def.DataType);
}

bool HasUndefFlag(const TColumnDefinition& def) {
  return def.DataType < A_Norm.size() && A_Norm[def.DataType] == 3 &&
         (def.ColumnFlags & kFlagByType) != 0 && def.DataType != kColAutoInc &&
         def.DataType != kColLink;
}

bool HasUndefFlag(std::span<const TColumnDefinition> colDefs, uint16_t colNo) {
  return HasUndefFlag(ColumnAt(colDefs, colNo));
}

bool ShowLabel(const TColumnDefinition& def) {
  return !def.Name.empty() && (def.Width != 0 || def.DataType == kColRelation);
}

uint32_t ColumnOffset(std::span<const TColumnDefinition> colDefs, uint16_t colNo) {
  Check(colNo >= 1 && colNo <= colDefs.size(), "Column number out of range");
  uint32_t offset = 0;
  for (uint16_t i = 0; i + 1 < colNo; ++i)
    if (colDefs[i].Width != 0) offset += static_cast<uint32_t>(colDefs[i].Size) + 1;
  return offset;
}

uint32_t RecordLayoutSize(std::span<const TColumnDefinition> colDefs) {
  uint32_t size = 0;
  for (const TColumnDefinition& def : colDefs)
    if (def.Width != 0) size += static_cast<uint32_t>(def.Size) + 1;
  return size;
}

double Real48ToDouble(const uint8_t* in) {
  if (in[0] == 0) return 0.0;
  uint64_t fraction = static_cast<uint64_t>(in[1]) | (static_cast<uint64_t>(in[2]) << 8) |
                      (static_cast<uint64_t>(in[3]) << 16) | (static_cast<uint64_t>(in[4]) << 24) |
                      (static_cast<uint64_t>(in[5] & 0x7F) << 32);
  double mantissa = 1.0 + std::ldexp(static_cast<double>(fraction), -39);
  double value = std::ldexp(mantissa, static_cast<int>(in[0]) - 129);
  return (in[5] & 0x80) ? -value : value;
}

void DoubleToReal48(double x, uint8_t* out) {
  std::memset(out, 0, 6);
  if (std::isnan(x) || x == 0.0) return;
  bool negative = std::signbit(x);
  double a = std::fabs(x);
  int exponent = 255;
  uint64_t fraction = (uint64_t{1} << 39) - 1;  // the largest real
  if (!std::isinf(a)) {
    int e2;
    double m = std::frexp(a, &e2);  // a = m * 2^e2, 0.5 <= m < 1
    // a = (2m) * 2^(e2 - 1), 1 <= 2m < 2; the biased exponent is e2 - 1 + 129.
    exponent = e2 + 128;
    fraction = static_cast<uint64_t>(std::llround(std::ldexp(2.0 * m - 1.0, 39)));
    if (fraction == (uint64_t{1} << 39)) {  // rounded up to the next power of 2
      fraction = 0;
      ++exponent;
    }
    if (exponent <= 0) return;  // too small: 0
    if (exponent > 255) {       // too large: the largest real
      exponent = 255;
      fraction = (uint64_t{1} << 39) - 1;
    }
  }
  out[0] = static_cast<uint8_t>(exponent);
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(fraction >> (8 * i));
  out[5] = static_cast<uint8_t>(((fraction >> 32) & 0x7F) | (negative ? 0x80 : 0));
}

void CopyRecTemp(uint16_t colNo, const uint8_t* rec, uint8_t* temp, bool& isNull,
                 std::span<const TColumnDefinition> colDefs, int16_t level) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  if (def.Width == 0) return;
  uint32_t offset = ColumnOffset(colDefs, colNo);
  uint32_t len = ValueLength(def);
  Check(len <= kValueBufferSize, "Column too large for a value buffer");
  const uint8_t* field = rec + offset;
  if (level < 2 && def.DataType == kColFloat) {
    uint8_t real[6] = {};
    std::memcpy(real, field, len < 6 ? len : 6);
    EncodeDouble(temp, Real48ToDouble(real));
  } else {
    std::memcpy(temp, field, len);
  }
  if (level < 2 && def.DataType == kColString) {
    std::string s(reinterpret_cast<const char*>(temp + 1), temp[0]);
    ConvertToAnsiL(s);
    std::memcpy(temp + 1, s.data(), s.size());
  }
  isNull = HasUndefFlag(def) && field[len] == 0;
}

void CopyTempRec(uint16_t colNo, uint8_t* rec, const uint8_t* temp, bool isNull,
                 std::span<const TColumnDefinition> colDefs, int16_t level) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  if (def.Width == 0) return;
  uint32_t offset = ColumnOffset(colDefs, colNo);
  uint32_t len = ValueLength(def);
  Check(len <= kValueBufferSize, "Column too large for a value buffer");
  uint8_t* field = rec + offset;
  if (level < 2 && def.DataType == kColFloat) {
    uint8_t real[6];
    DoubleToReal48(DecodeDouble(temp), real);
    std::memcpy(field, real, len < 6 ? len : 6);
  } else {
    std::memcpy(field, temp, len);
  }
  if (level < 2 && def.DataType == kColString && len > 0) {
    // Only the characters inside the field: a length byte above the column's
    // Size must not carry the conversion past it.
    uint32_t n = field[0] < len - 1 ? field[0] : len - 1;
    std::string s(reinterpret_cast<const char*>(field + 1), n);
    ConvertToOemL(s);
    std::memcpy(field + 1, s.data(), s.size());
  }
  if (HasUndefFlag(def)) field[len] = isNull ? 0 : 1;
}

uint16_t GetData(uint16_t colNo, const uint8_t* rec, std::span<const TColumnDefinition> colDefs,
                 uint8_t* dest, int16_t level) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  if (def.DataType == kColMemo) std::memset(dest, 0, 4);
  bool isNull = false;
  CopyRecTemp(colNo, rec, dest, isNull, colDefs, level);
  UnDef = false;
  CheckUnDef = false;
  switch (def.DataType) {
    case kColChar:
      if (dest[0] != 0) {
        dest[1] = dest[0];
        dest[0] = 1;
      }
      return 1;
    case kColString:
    case kColMemo:
    case kColBlob:
      return def.DataType;
    default:
      break;
  }
  CheckUnDef = HasUndefFlag(def);
  UnDef = CheckUnDef && isNull;
  double value;
  switch (def.DataType) {
    case kColSmallInt:
    case kColTime:
      value = static_cast<int16_t>(DecodeFixed16(dest));
      break;
    case kColByte:
    case kColBoolean:
    case kColEnum:
      value = dest[0];
      break;
    case kColDate: {
      PackedDate d = DecodeInt32(dest);
      value = d == 0 ? 0.0 : DatumInTage(d);
      break;
    }
    case kColAutoInc:
    case kColLink:
    case kColLongInt:
      value = DecodeInt32(dest);
      break;
    case kColDateTime: {
      TVdbTimeStamp ts{DecodeInt32(dest), DecodeInt32(dest + 4)};
      value = (ts.Date == 0 && ts.Time == 0) ? 0.0 : VdbTimeStampToVdbDateTime(ts);
      break;
    }
    case kColRelation:
      value = 0.0;
      break;
    default:  // float, and the codes no column has
      value = DecodeDouble(dest);
      break;
  }
  EncodeDouble(dest, value);
  return 3;
}

void PutData(uint16_t colNo, uint8_t* rec, std::span<const TColumnDefinition> colDefs,
             const uint8_t* src, int16_t level) {
  const TColumnDefinition& def = ColumnAt(colDefs, colNo);
  uint8_t scratch[kValueBufferSize] = {};
  switch (def.DataType) {
    case kColChar:
      scratch[0] = src[0] == 0 ? 0 : src[1];
      break;
    case kColString: {
      size_t n = def.Size + 1u < kValueBufferSize ? def.Size + 1u : kValueBufferSize;
      std::memcpy(scratch, src, n);
      if (scratch[0] > def.Size) scratch[0] = static_cast<uint8_t>(def.Size);
      break;
    }
    case kColFloat:
      std::memcpy(scratch, src, 8);
      break;
    case kColDate:
      EncodeInt32(scratch, TageInDatum(RROUND(DecodeDouble(src))));
      break;
    case kColDateTime: {
      TVdbTimeStamp ts = VdbDateTimeToVdbTimeStamp(DecodeDouble(src));
      EncodeInt32(scratch, ts.Date);
      EncodeInt32(scratch + 4, ts.Time);
      break;
    }
    case kColAutoInc:
      return;  // a record id is never written through here
    default:
      EncodeInt32(scratch, RROUND(DecodeDouble(src)));
      break;
  }
  CopyTempRec(colNo, rec, scratch, HasUndefFlag(def) && UnDef, colDefs, level);
}

}  // namespace vdb
