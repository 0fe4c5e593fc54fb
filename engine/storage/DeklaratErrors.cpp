/*
 * Keeps the engine's last error and turns error numbers into message texts. InitMessages copies
 * kMessages into the slot array Msg, keyed by number, and MsgSet marks each filled slot; until it
 * runs, MessageText finds no text. The recording functions store the negated number in
 * LastErrorCode and build LastErrorMsg from the slot's text. FormatMessage fills the text's "%s",
 * and the result is cut to kShortStringMax. Numbers from 1000 up that have no slot get their text
 * from the GetUserErrMsg callback through HostMessage. All of this is global state shared by every
 * caller.
 */
#include "engine/storage/DeklaratErrors.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace vdb {

// Zero until the first error is recorded; afterwards minus the engine or host number, e.g. -19
// after "Record not found".
int16_t LastErrorCode = 0;
std::string LastErrorMsg;
// Starts as a single blank. DoError, and so Error_99, Error_2 and Error_3, put this text in place
// of "%s"; SkipForm leaves the missing closing character here.
std::string Missed = " ";
uint16_t ErrorPos = 0;
// Starts as DefaultUserErrMsg, so host numbers get a generic text until the host installs its own
// callback.
TGetUserErrMsg GetUserErrMsg = DefaultUserErrMsg;

namespace {

// One table row: number is the slot in Msg, and text is the raw message, holding at most one "%s".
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
    {154, "Too few values in list"},  // an INSERT gives fewer values than columns
};

// Msg[n] is the text of message n (index 0 unused); empty optional = no text.
std::array<std::string, kEngineMessageCount + 1> Msg;
// True for each slot SetMessage has filled. The first text stored for a number wins, so a second
// InitMessages run changes nothing. Slot 100 stays false.
std::array<bool, kEngineMessageCount + 1> MsgSet{};

// Copy-returning form of CutShortString, so temporaries and C strings can be cut in one
// expression.
std::string CutShort(std::string s) {
  CutShortString(s);
  return s;
}

// Formats a message text with its one "%s" argument. Texts hold at most one
// placeholder; "%%" stands for a literal percent sign.
std::string FormatMessage(const std::string& text, const std::string& arg) {
  std::string out;
  out.reserve(text.size() + arg.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' in last position, or followed by anything other than 's' or '%', is copied unchanged.
    // Every "%s" gets arg, not just the first; "Unknown identifier: %s" with "X1" gives "Unknown
    // identifier: X1".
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
  // Zeroing first keeps the text terminated even when the callback writes nothing.
  std::memset(buffer, 0, sizeof buffer);
  // The callback receives the negated number and room for 255 characters; the last byte is kept
  // for the terminator set on the next line.
  GetUserErrMsg(static_cast<int16_t>(-static_cast<int>(n)), buffer, 255);
  buffer[255] = '\0';
  return CutShort(buffer);
}

void SetMessage(int code, const std::string& text) {
  // InitMessages passes number + 999, so codes 1000..1153 land in slots 1..154; code 1044 fills
  // slot 45. Codes outside that range, and slots already filled, are ignored.
  int n = code - 999;
  if (n < 1 || n > kEngineMessageCount || MsgSet[n]) return;
  Msg[n] = text;
  MsgSet[n] = true;
}

}  // namespace

int16_t DefaultUserErrMsg(int16_t code, char* buffer, int16_t bufSize) {
  // A null buffer or a negative size writes nothing; the result is 0 in every case.
  if (buffer == nullptr || bufSize < 0) return 0;
  // bufSize + 1 lets snprintf use bufSize characters plus the zero. Because HostMessage passes the
  // negated number, host error 1005 reads "Error -1005 (GetUserErrMsg callback not available).".
  std::snprintf(buffer, static_cast<size_t>(bufSize) + 1,
                "Error %d (GetUserErrMsg callback not available).", code);
  return 0;
}

const std::string* MessageText(int n) {
  // The pointer refers to the static slot array and stays valid. The numbers 0 and 100, numbers
  // above 154, and every number before InitMessages give nullptr.
  if (n < 1 || n > kEngineMessageCount || !MsgSet[n]) return nullptr;
  return &Msg[n];
}

void SetLastError(uint16_t n, const std::string& s) {
  LastErrorCode = static_cast<int16_t>(-static_cast<int>(n));
  // Cleared first, so an engine number below 1000 without text leaves an empty message rather than
  // the previous one.
  LastErrorMsg.clear();
  if (const std::string* text = MessageText(n)) {
    // SetLastError(83, "PLZ") gives code -83 and the message "Data field not found: PLZ".
    LastErrorMsg = CutShort(FormatMessage(*text, s));
  } else if (n >= 1000) {
    LastErrorMsg = HostMessage(n);
  }
}

void SetLastErrorNaming(uint16_t n, const std::string& file) {
  const std::string* text = MessageText(n);
  // Texts with a placeholder, numbers without text and an empty name go through SetLastError.
  // Otherwise the name is appended after a blank, so error 37 with "kunden.dat" gives "File not
  // found or access denied kunden.dat".
  if (text == nullptr || text->find("%s") != std::string::npos || file.empty()) {
    SetLastError(n, file);
    return;
  }
  LastErrorCode = static_cast<int16_t>(-static_cast<int>(n));
  LastErrorMsg = CutShort(*text + " " + file);
}

void DoError(uint16_t n, const std::string& /*s*/) {
  // Unlike SetLastError, the message is not cleared, so a number below 1000 without text keeps the
  // previous LastErrorMsg under the new code.
  LastErrorCode = static_cast<int16_t>(-static_cast<int>(n));
  if (const std::string* text = MessageText(n)) {
    try {
      LastErrorMsg = CutShort(FormatMessage(*text, Missed));
    } catch (...) {
      // If formatting or cutting throws, the unformatted text is kept, placeholder included.
      LastErrorMsg = *text;
    }
  } else if (n >= 1000) {
    LastErrorMsg = HostMessage(n);
  }
}

void TestError(int16_t cond, uint16_t n, const std::string& s) {
  // A cond of zero leaves every error global untouched.
  if (cond != 0) SetLastError(n, s);
}

// None of these three texts has a placeholder, so Missed does not change their message.
void Error_99() { DoError(99); }
void Error_2() { DoError(2); }
void Error_3() { DoError(3); }

void InitMessages() {
  // Each text is run through CutShort before it is stored. Number 100 has no row, so its slot
  // stays empty and MessageText returns nullptr for it.
  for (const MessageEntry& m : kMessages) SetMessage(m.number + 999, CutShort(m.text));
}

}  // namespace vdb
