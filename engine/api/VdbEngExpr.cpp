// The engine API's expression routines: checking, analysing and compiling
// expressions and selections, evaluating compiled p-code against a
// cursor's record, running macros, checking links and column formats, the
// function catalogue, and the time and date texts.
//
// Compiled p-code travels between the engine and the host as a short
// string: its length in the first byte, then the code.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/language/VdbVars.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/DeklaratColumns.h"
#include "engine/storage/DeklaratFormat.h"
#include "engine/storage/DeklaratScan.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbDate.h"

namespace vdb {

std::string ShortStringCode(const uint8_t* code) {
  if (code == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(code + 1), code[0]);
}

bool CodeToShortString(const std::string& code, uint8_t* out, int32_t maxLen) {
  if (out == nullptr || maxLen < 0 || code.size() > static_cast<size_t>(maxLen) ||
      code.size() > kShortStringMax)
    return false;
  out[0] = static_cast<uint8_t>(code.size());
  std::copy(code.begin(), code.end(), out + 1);
  return true;
}

namespace {

// Separator of the items of a compiled expression list.
constexpr char kItemSeparator = ';';
// Error "%s expected" (the missing item in Missed).
constexpr int16_t kErrExpected = 56;
// Error "Invalid character %s".
constexpr int16_t kErrInvalidCharacter = 45;
// Error "Exception in VDB Engine".
constexpr int16_t kErrException = 123;
// Tokens of column formats.
constexpr uint8_t kFmtColumn = 0xB9;
constexpr uint8_t kFmtLinkedColumn = 0xFE;
constexpr uint8_t kFmtVariable = 0xFF;

std::string WholeText(const char* text) { return text != nullptr ? std::string(text) : ""; }

// The table of cursor `handle` when the handle and its table are valid,
// else the current table.
FNr CursorTableOr(int8_t handle) {
  if (!ValidTableHdl(handle) || !ValidRltnHdl(Browsers[handle]->TableNo)) return FileNo;
  return Browsers[handle]->TableNo;
}

// Makes the cursor's table only the primary table for a scope (no link
// graph rebuilt), and the previous one again at its end.
class CursorPrimaryScope {
 public:
  explicit CursorPrimaryScope(int8_t handle) : keep_(FileNo) { SetPrimFile(CursorTableOr(handle)); }

 private:
  ScopedValue<FNr> keep_;
};

// Evaluates the items of code (separated by ';') from position 1 in mode;
// the last item's value in value / type. 0, or the first positive error
// (a missing separator is error 56, recorded at its position).
int16_t EvaluateItems(const std::string& code, uint8_t mode, uint8_t* value, uint16_t& type) {
  uint16_t pos = 1;
  int16_t err = 0;
  while (err <= 0 && pos <= code.size()) {
    uint16_t dep = 0;
    type = 0;
    err = Berechne(code, pos, mode, value, type, dep);
    if (err > 0 || pos > code.size()) break;
    if (code[pos - 1] != kItemSeparator) {
      err = kErrExpected;
      Missed = ";";
      SetReconvert(err, code, 1, pos, true);
      break;
    }
    ++pos;
  }
  return err > 0 ? err : 0;
}

// The value of an evaluation as the routines give it back: a number with
// min(decimals, 11) decimals, a text as it is, anything else empty.
std::string ResultText(uint16_t type, const uint8_t* value, int16_t decimals) {
  if (type == kVarTypeString) return std::string(reinterpret_cast<const char*>(value + 1), value[0]);
  if (type == kVarTypeReal) {
    double x = 0;
    std::memcpy(&x, value, sizeof x);
    return NumberText(x, decimals);
  }
  return std::string();
}

// s without leading and trailing blanks.
std::string TrimBlanks(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Whether the text is one word of letters (a bare column name).
bool AllLetters(const std::string& s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) { return Letter(ch); });
}

// Solve and ExecMacro after their own preliminaries: the cursor's state and
// table for the call, extended mode, and the tables the evaluation opened
// closed again.
int16_t EvaluateInCursor(int8_t handle, const std::string& code, uint8_t* value, uint16_t& type) {
  // Host functions the code calls leave the cursor and its table in place.
  const TableUse use(CursorTableOr(handle));
  RestoredCursor restored(handle);
  ScopedCurrentTable table(CursorTableOr(handle));
  const TableSet openBefore = GetCurrentRltnSet();
  int16_t err = 0;
  {
    ScopedValue<bool> extended(ExtendedMode, true);
    S_Erg0.clear();
    err = EvaluateItems(code, kModeFull, value, type);
  }
  TestFlush();
  const TableSet opened = GetCurrentRltnSet() & ~openBefore;
  if (opened != 0) CloseFiles(opened);
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------
// Checking and compiling.

namespace calls {

int16_t VdbCheckExpression(int8_t table, const char* expression) {
  const std::string text = WholeText(expression);
  if (text.size() > kShortStringMax) return VDB_INVALID_EXPRESSION;
  if (DetachedHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  ScopedCurrentTable scope(CursorTableOr(table));
  std::string code = text;
  TableSet files = 0;
  if (TransForm(code, files) != 0) return static_cast<int16_t>(std::max<int>(ErrorPos, 1));
  uint8_t value[kValueBufferSize] = {};
  uint16_t type = 0, dep = 0, pos = 1;
  const int16_t err = Berechne(code, pos, 0, value, type, dep);
  if (err == NotConstant || err == 0) return VDB_OK;
  return static_cast<int16_t>(-err);
}

int16_t VdbAnalizeExpression(int8_t table, const char* expression, int16_t& kind,
                             TableSet& tables) {
  std::string text = TrimBlanks(WholeText(expression));
  kind = 3;
  tables = 0;
  if (text.size() > kShortStringMax) return VDB_INVALID_EXPRESSION;
  if (DetachedHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  CursorPrimaryScope scope(table);
  std::string code;
  int16_t err = 1;
  if (AllLetters(text) && text.size() < kShortStringMax) {
    code = "$" + text;
    err = TransForm(code, tables);
  }
  if (err != 0) {
    code = text;
    tables = 0;
    err = TransForm(code, tables);
  }
  if (err != 0) return static_cast<int16_t>(std::max<int>(ErrorPos, 1));
  const uint8_t op = code.empty() ? 0 : static_cast<uint8_t>(code[0]);
  if (op == kFmtColumn && code.size() == 4) {
    kind = 1;
  } else if (op == kFmtLinkedColumn && code.size() >= 2) {
    const size_t n = static_cast<uint8_t>(code[1]);
    if (code.size() == 3 * (n + 1) + 2) kind = 2;
  }
  return VDB_OK;
}

int16_t VdbTokenize(int8_t table, uint8_t* compiled, int32_t maxLen, const char* expression) {
  if (PrgHalted) {
    if (compiled != nullptr) compiled[0] = 0;
    return VDB_OK;
  }
  const std::string text = WholeText(expression);
  const int32_t limit = maxLen & 0xFF;
  // Cutting the text would compile another expression than the caller's.
  if (text.size() > static_cast<size_t>(limit)) return VDB_INVALID_EXPRESSION;
  if (DetachedHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  CursorPrimaryScope scope(table);
  std::string code = text;
  ErrorPos = 0;
  TableSet files = 0;
  if (TransForm(code, files) != 0) return static_cast<int16_t>(std::max<int>(ErrorPos, 1));
  uint8_t value[kValueBufferSize] = {};
  uint16_t type = 0;
  const int16_t err = EvaluateItems(code, 0, value, type);
  if (err > 0) {
    SetLastError(static_cast<uint16_t>(err), Missed);
    return VDB_INVALID_EXPRESSION;
  }
  if (!CodeToShortString(code, compiled, limit)) return VDB_INVALID_EXPRESSION;
  return VDB_OK;
}

int16_t VdbTokenizeSelection(int8_t table, uint8_t* compiled, int32_t maxLen,
                             const char* condition) {
  const std::string text = WholeText(condition);
  const int32_t limit = maxLen & 0xFF;
  if (text.size() > static_cast<size_t>(limit)) return VDB_SEARCH_CONDITION_INVALID;
  if (DetachedHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  const FNr t = ValidTableHdl(table) ? Browsers[table]->TableNo : FileNo;
  std::string code;
  const int16_t r = CompileSelection(t, text, code);
  if (r != 0) return r;
  if (!CodeToShortString(code, compiled, limit)) return VDB_SEARCH_CONDITION_INVALID;
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// Evaluating.

int16_t VdbSolve(int8_t table, char* result, const uint8_t* compiled, int16_t resultLen,
                 int16_t decimals) {
  if (PrgHalted) return VDB_OK;
  if (table == 0) table = PrimaryTable;
  if (table != 0 && !ValidCursorHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  const std::string code = ShortStringCode(compiled);
  uint8_t value[kValueBufferSize] = {};
  uint16_t type = 0;
  int16_t err = 0;
  const TCursor* c = table != 0 ? Browsers[table].get() : nullptr;
  // A lone column of the cursor's own table is read from its record buffer.
  if (c != nullptr && code.size() == 3 && static_cast<uint8_t>(code[0]) <= FilesOffen &&
      static_cast<uint8_t>(code[0]) == c->TableNo && ValidRltnHdl(c->TableNo)) {
    const uint16_t col = static_cast<uint16_t>(static_cast<uint8_t>(code[1]) |
                                               (static_cast<uint8_t>(code[2]) << 8));
    const TVdbRelation& rel = TableAt(c->TableNo);
    if (col >= 1 && col <= rel.Columns.size() && c->RecBuf.size() >= rel.RecordSize)
      type = GetData(col, c->RecBuf.data(), rel.Columns, value, rel.Level);
  } else {
    err = EvaluateInCursor(table, code, value, type);
  }
  CopyToBuffer(ResultText(type, value, decimals), result, resultLen);
  return err > 0 ? VDB_INVALID_EXPRESSION : VDB_OK;
}

int16_t VdbExecMacro(int8_t table, char* result, const uint8_t* compiled, int16_t resultLen,
                     int16_t decimals) {
  if (PrgHalted) return VDB_OK;
  if (table == 0) table = PrimaryTable;
  if (table != 0 && !ValidCursorHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  const TStackPosition stack = GetStackPosition();
  const std::string code = ShortStringCode(compiled);
  uint8_t value[kValueBufferSize] = {};
  uint16_t type = 0;
  int16_t err = 0;
  CTRLU = false;
  S_Erg0.assign(kShortStringMax + 1, '\0');
  try {
    err = EvaluateInCursor(table, code, value, type);
  } catch (const std::exception& e) {
    UnwindStack(stack);
    SetLastErrorPos(kErrException, 1, std::string(e.what()).substr(0, kShortStringMax), true);
    SetLastError(static_cast<uint16_t>(kErrException), "");
    CopyToBuffer("", result, resultLen);
    return VDB_INVALID_EXPRESSION;
  } catch (...) {
    UnwindStack(stack);
    SetLastErrorPos(kErrException, 1, "Exception in VDB Engine", true);
    SetLastError(static_cast<uint16_t>(kErrException), "");
    CopyToBuffer("", result, resultLen);
    return VDB_INVALID_EXPRESSION;
  }
  CopyToBuffer(ResultText(type, value, decimals), result, resultLen);
  return err > 0 ? VDB_INVALID_EXPRESSION : VDB_OK;
}

int16_t VdbEvalSelection(int8_t table, const uint8_t* compiled) {
  if (table != 0 && !ValidCursorHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  std::string code = ShortStringCode(compiled);
  int16_t err = 0;
  uint16_t position = 0;
  bool match = false;
  {
    // Host functions the condition calls leave the cursor and its table in
    // place.
    const TableUse use(CursorTableOr(table));
    if (table != 0) SetFile(table);
    struct BackOut {
      int8_t handle;
      ~BackOut() {
        if (handle != 0) ResetFile(handle);
      }
    } back{table};
    ScopedValue<bool> extended(ExtendedMode, true);
    match = X_Passt(code, kCondFull, err, position);
  }
  if (err != 0) return static_cast<int16_t>(-std::abs(err));
  if (match) return VDB_OK;
  return static_cast<int16_t>(std::max<uint16_t>(position, 1));
}

// ---------------------------------------------------------------------------
// Links and formats.

int16_t VdbCheckStaticLink(const char* link) {
  const std::string text = WholeText(link);
  if (text.size() > kShortStringMax) return VDB_INVALID_EXPRESSION;
  SetStatLink(text, true);
  return static_cast<int16_t>(-LinkError);
}

int16_t VdbCheckFormat(const char* format) {
  const std::string text = WholeText(format);
  if (text.size() > kShortStringMax) return VDB_INVALID_EXPRESSION;
  std::string code = text;
  TableSet files = 0;
  int16_t err = TransForm(code, files);
  uint16_t pos = 1;
  while (err == 0 && pos <= code.size()) {
    const uint8_t b = static_cast<uint8_t>(code[pos - 1]);
    if (b == kFmtColumn) {
      pos += 4;
    } else if (b == kFmtLinkedColumn) {
      pos += 2;
    } else if (b == kFmtVariable) {
      pos += 3;
    } else if (b == '(') {
      ++pos;
      uint8_t value[kValueBufferSize] = {};
      uint16_t type = 0, dep = 0;
      const int16_t e = Berechne(code, pos, 0, value, type, dep);
      if (e > 0) err = e;
      ++pos;
    } else if (b == 'A' && static_cast<size_t>(pos) + 1 <= code.size()) {
      pos += static_cast<uint8_t>(code[pos]) + 2;
    } else {
      err = kErrInvalidCharacter;
      Missed = std::string(1, static_cast<char>(b));
      SetReconvert(err, code, 1, pos, true);
      break;
    }
    if (err == 0) {
      FormNr(pos, code);
      FormNr(pos, code);
    }
  }
  return static_cast<int16_t>(-err);
}

bool VdbGetErrorCheck() { return VarCheck; }

// ---------------------------------------------------------------------------
// The function catalogue.

int16_t VdbGetFunctionCount(int16_t group) {
  if (group < 0 || group > 255) return 0;
  return static_cast<int16_t>(nFuncs(static_cast<uint8_t>(group)));
}

void VdbGetFunctionName(int16_t group, int16_t index, char* buffer, int16_t bufLen,
                        int32_t& flag) {
  std::string name;
  if (group >= 0 && group <= 255 && index >= 1)
    name = FuncName(static_cast<uint8_t>(group), static_cast<uint16_t>(index), flag);
  CopyToBuffer(name, buffer, bufLen);
}

int16_t VdbGetFunctionDescription(const char* name, int32_t& sort, char* text, int32_t textLen,
                                  char* signature, int32_t signatureLen, int32_t& minParams) {
  uint8_t group = 0, code = 0;
  if (!FindVdbFunc(ApiText(name), group, code)) return VDB_UNSPECIFIED_ERROR;
  const int32_t row = FindVdbFuncDescription(group, code);
  if (row < 1) return VDB_UNSPECIFIED_ERROR;
  sort = GetVdbFuncSort(row);
  CopyToBuffer(GetVdbFuncText(row), text, textLen);
  CopyToBuffer(GetVdbFuncSignature(row), signature, signatureLen);
  minParams = GetVdbFuncMinParams(row);
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// Time and date.

void VdbGetTime(char* buffer, int16_t bufLen) {
  const uint16_t minutes = static_cast<uint16_t>(std::lround(jetzt()));
  CopyToBuffer(ZeitToString(minutes), buffer, bufLen);
}

void VdbGetDate(char* buffer, int16_t bufLen) {
  CopyToBuffer(DatumToString(Heute()), buffer, bufLen);
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int16_t VdbCheckExpression(int8_t table, const char* expression) {
  return Entered(calls::VdbCheckExpression, table, expression);
}
int16_t VdbAnalizeExpression(int8_t table, const char* expression, int16_t& kind,
                             TableSet& tables) {
  return Entered(calls::VdbAnalizeExpression, table, expression, kind, tables);
}
int16_t VdbTokenize(int8_t table, uint8_t* compiled, int32_t maxLen, const char* expression) {
  return Entered(calls::VdbTokenize, table, compiled, maxLen, expression);
}
int16_t VdbTokenizeSelection(int8_t table, uint8_t* compiled, int32_t maxLen,
                             const char* condition) {
  return Entered(calls::VdbTokenizeSelection, table, compiled, maxLen, condition);
}
// A run of the language answers 0, -7 or -101: a read, open or write that
// failed during it (the entrance's answer) is a failed evaluation, -7, the
// last error telling the failure.
static int16_t RunAnswer(int16_t answer) {
  return answer == VDB_ENGINE_ERROR || answer == VDB_READ_ERROR ? VDB_INVALID_EXPRESSION : answer;
}
int16_t VdbSolve(int8_t table, char* result, const uint8_t* compiled, int16_t resultLen,
                 int16_t decimals) {
  return RunAnswer(Entered(calls::VdbSolve, table, result, compiled, resultLen, decimals));
}
int16_t VdbExecMacro(int8_t table, char* result, const uint8_t* compiled, int16_t resultLen,
                     int16_t decimals) {
  return RunAnswer(Entered(calls::VdbExecMacro, table, result, compiled, resultLen, decimals));
}
int16_t VdbEvalSelection(int8_t table, const uint8_t* compiled) {
  return Entered(calls::VdbEvalSelection, table, compiled);
}
int16_t VdbCheckStaticLink(const char* link) { return Entered(calls::VdbCheckStaticLink, link); }
int16_t VdbCheckFormat(const char* format) { return Entered(calls::VdbCheckFormat, format); }
bool VdbGetErrorCheck() { return Entered(calls::VdbGetErrorCheck); }
int16_t VdbGetFunctionCount(int16_t group) { return Entered(calls::VdbGetFunctionCount, group); }
void VdbGetFunctionName(int16_t group, int16_t index, char* buffer, int16_t bufLen, int32_t& flag) {
  return Entered(calls::VdbGetFunctionName, group, index, buffer, bufLen, flag);
}
int16_t VdbGetFunctionDescription(const char* name, int32_t& sort, char* text, int32_t textLen,
                                  char* signature, int32_t signatureLen, int32_t& minParams) {
  return Entered(calls::VdbGetFunctionDescription, name, sort, text, textLen, signature,
                 signatureLen, minParams);
}
void VdbGetTime(char* buffer, int16_t bufLen) { return Entered(calls::VdbGetTime, buffer, bufLen); }
void VdbGetDate(char* buffer, int16_t bufLen) { return Entered(calls::VdbGetDate, buffer, bufLen); }

}  // namespace vdb
