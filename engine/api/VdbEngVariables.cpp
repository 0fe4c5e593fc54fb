// The engine API's routines on the language's variables: scopes, declaring
// a variable and assigning it the value of an expression, and the report
// variables (the page number and the statistic functions).
#include <cstdint>
#include <string>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVars.h"

namespace vdb {

namespace {

// The tables whose statistic functions the report routines work on: 1 to
// 31 (bit n stands for table n).
constexpr TableSet kReportTables = 0xFFFFFFFEull;

}  // namespace

namespace calls {

void VdbStartVarSection() { MarkVars(); }

void VdbEndVarSection() { ReleaseVars(); }

int16_t VdbDefineNewVar(const char* name, char kind) {
  std::string text = ApiText(name) + ":";
  if (kind == 'R') text += T_NUMBER;
  else if (kind == 'S') text += T_STRING;
  uint16_t pos = 1;
  int16_t err = 0;
  DefineVars(0, text, pos, false, err);
  return static_cast<int16_t>(-err);
}

int16_t VdbSetVar(const char* name, const char* value) {
  const uint16_t varNo = VarNr(ApiText(name));
  if (varNo == 0) return -1;
  std::string code = ApiText(value);
  TableSet files = 0;
  int16_t err = TransForm(code, files);
  if (err <= 0) {
    // Evaluated as Solve does (from the start, in full mode), into the old
    // value form that the assignment takes: a short string for a text,
    // else the double.
    uint8_t result[kValueBufferSize] = {};
    uint16_t type = 0, pos = 1, depend = 0;
    err = Berechne(code, pos, kModeFull, result, type, depend);
    if (err <= 0) err = VarSetValue(varNo, type, result, 0);
  }
  if (err <= 0) return VDB_OK;
  SetLastError(static_cast<uint16_t>(err), Missed);
  return static_cast<int16_t>(-err);
}

void VdbStartReport() { MarkVars(); }

void VdbEndReport() { ReleaseVars(); }

void VdbVarsSetPageNo(int16_t pageNo) { SetSysVar(kSysPage, static_cast<uint16_t>(pageNo)); }

void VdbVarsIncPageNo() {
  SetSysVar(kSysPage, static_cast<uint16_t>(GetSysVar(kSysPage) + 1));
}

void VdbVarsResetStatFuncs(int16_t group) {
  ClearSummen(static_cast<uint16_t>(group), kReportTables, false);
}

void VdbVarsUpdateStatFuncs() { CheckSummen(kReportTables); }

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

void VdbStartVarSection() { return Entered(calls::VdbStartVarSection); }
void VdbEndVarSection() { return Entered(calls::VdbEndVarSection); }
int16_t VdbDefineNewVar(const char* name, char kind) {
  return Entered(calls::VdbDefineNewVar, name, kind);
}
int16_t VdbSetVar(const char* name, const char* value) {
  return Entered(calls::VdbSetVar, name, value);
}
void VdbStartReport() { return Entered(calls::VdbStartReport); }
void VdbEndReport() { return Entered(calls::VdbEndReport); }
void VdbVarsSetPageNo(int16_t pageNo) { return Entered(calls::VdbVarsSetPageNo, pageNo); }
void VdbVarsIncPageNo() { return Entered(calls::VdbVarsIncPageNo); }
void VdbVarsResetStatFuncs(int16_t group) { return Entered(calls::VdbVarsResetStatFuncs, group); }
void VdbVarsUpdateStatFuncs() { return Entered(calls::VdbVarsUpdateStatFuncs); }

}  // namespace vdb
