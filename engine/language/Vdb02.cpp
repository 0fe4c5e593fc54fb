// The language's interpreter: runs p-code (Vdb02.h describes the format)
// through its three levels (expression, term, factor) and serves the
// evaluation entry points, the statistic variables and the hook defaults
// through which the engine API reaches the language. The compiler is in
// Vdb02Compiler.cpp, the p-code writers and the built-in name tables in
// Vdb02Pcode.cpp.
#include "engine/language/Vdb02.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/api/VdbCoding.h"
#include "engine/language/GeneralBuiltins.h"
#include "engine/language/ProcedureCalls.h"
#include "engine/language/RecordSetLoops.h"
#include "engine/language/StarBuiltins.h"
#include "engine/language/TableBuiltins.h"
#include "engine/language/TextFileBuiltins.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbMath.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"
#include "engine/storage/VdbText.h"

namespace vdb {

// ===========================================================================
// Integer operands and width items.
// ===========================================================================

int16_t NoVarReader(uint16_t, uint16_t, void*, uint16_t&, uint16_t&) { return 25; }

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
  if (LanguageHooks.GetVar(varNo, kFullEvaluation, buffer, resType, depend) != 0 ||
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
// ===========================================================================

TEvalState EvalState;
bool ExecuteFlag = false;
bool ExtendedMode = false;
bool IndexAutomatik = false;
bool Funktion = false;
namespace {
// Module flag, cleared by StartVdb02.
uint16_t NetProc = 0;
}  // namespace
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
// evaluation, error 43; in any other evaluation the value is not known
// (a pre-test must not call the record's condition false where the full
// evaluation fails on it).
void DivisionByZero(double& x) {
  x = 0;
  if (EvalState.Mode == kModeFull)
    SetEvalError(43);
  else
    MarkNotConstant();
}

// The error after a right operand (current) against the one before it
// (saved). An error met after a not-constant operand is dropped in favour of
// that state, except the nesting bound's error 60: it must stop every
// enclosing level, or each level would evaluate its operands again (a
// definition that uses itself twice would take 2 to the 200th evaluations).
int16_t CombineError(int16_t current, int16_t saved) {
  if (current == 0) return saved;
  if (current == NotConstant) return NotConstant;
  if (current == kErrTooComplex) return current;
  return saved == 0 ? current : saved;
}

// Position of table t in the multi-table read.
uint16_t TablePosition(uint8_t t) { return h_FNr(t); }

void RaiseDependency(uint16_t w) {
  if (w > EvalState.DependencyWord) EvalState.DependencyWord = w;
}

bool ValidColumn(uint8_t t, uint16_t c) {
  const TVdbRelation* rel = OpenTable(t);
  return rel != nullptr && c >= 1 && c <= rel->Columns.size();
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
  if (OpenTable(t) == nullptr) return 3;
  ScopedFile state(t);
  TVdbRelation& rel = TableAt(t);
  rel.CurrentRecord = recNo;
  int16_t result = ReadRec(t, recNo);
  if (result == 0) {
    const std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
    store();
    bool keysChanged = false;
    if (OpenTable(t) != nullptr)
      result = ReplaceRecord(t, old.data(), keysChanged, true, true, true, 0);
  }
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
  TVdbRelation& rel = TableAt(t);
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
// returned: the value is stored already, or refused as StoreColumnText
// refuses it (a number the column cannot hold, a text that is no number,
// no date or no time).
bool PrepareFieldValue(uint8_t t, uint16_t c, const TVdbVariant& v, uint8_t* buf, uint16_t& kind) {
  TVdbRelation& rel = TableAt(t);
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
    if (const uint16_t r = StoreColumnText(t, c, rel.RecordBuffer, s, rel.Columns); r != 0) {
      Missed = r == kErrRangeOverflow    ? LabString(rel.Columns[c - 1].Name)
               : r == kErrInvalidNumber ? NoNumberArgument(rel.Columns[c - 1], s)
                                        : s;
      SetEvalError(static_cast<int16_t>(r));
    }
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
// PutField, but for a number the column cannot hold (error 81). Blob
// columns are not set by assignment: their links belong to the blob layer.
void StoreColumn(TFactorFrame& F, uint8_t t, uint16_t c) {
  TVdbRelation& rel = TableAt(t);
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
  if (!PrepareFieldValue(t, c, F.R, buf, kind)) {
    // A number the column cannot hold is refused, not stored as another
    // (its low bytes, a time of a day number).
    if (kind == kVarTypeReal && !ColumnHoldsNumber(DecodeDouble(buf), def.DataType)) {
      Missed = LabString(def.Name);
      SetEvalError(kErrRangeOverflow);
    } else if (def.DataType == kColAutoInc) {
      // A record id is written as the number it is, as its text form is
      // (PutField leaves record ids to the counter); one that is no
      // positive whole number is refused.
      const double x = DecodeDouble(buf);
      if (x < 1 || x != std::trunc(x)) {
        Missed = LabString(def.Name);
        SetEvalError(kErrRangeOverflow);
      } else {
        uint8_t id[kValueBufferSize] = {};
        EncodeInt32(id, RROUND(x));
        CopyTempRec(c, rel.RecordBuffer, id, false, rel.Columns, rel.Level);
      }
    } else {
      PutField(t, c, buf, kind);
    }
  }
  UnDef = wasUnDef;
}

// 185: column C of table T, read or assigned.
void FactorColumn(TFactorFrame& F) {
  const uint8_t t = ReadCodeByte();
  const uint16_t c = ReadCodeWord();
  if (EvalErrorPending()) return;
  if (OpenTable(t) == nullptr) {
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
    const uint8_t type = TableAt(t).Columns[c - 1].DataType;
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
    const uint8_t type = TableAt(t).Columns[c - 1].DataType;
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
  auto* a = AsArray(VarGetVariable(NormVarNr(v)));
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
  a = AsArray(VarGetVariable(NormVarNr(v)));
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
    if (m != kTokProperty && m != kTokMethod && m != kTokStar) return;
    EvalState.Pos = static_cast<uint16_t>(next + 1);
    F.ObjectId = F.R.AsInt32() & 0xFFFF;
    F.Code = m;
    if (m == kTokStar) {
      // A star function after an object works on that object's table handle.
      F.SubCode = ReadSubCode();
      if (EvalErrorPending()) return;
    }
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
      SetObjectResult(F, LanguageHooks.GetObjectClassId(w), w);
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

int EvalNesting() { return EvalDepth; }

namespace {
// The table holds its defaults from the start, before StartVdb02 runs.
struct FactorTableInit {
  FactorTableInit() {
    for (auto& h : FactorHandlers) h = UnknownFactorCode;
    FactorHandlers[kTokLibFunc] = LibraryCallRefused;
    // (built-ins of groups 200, 201, 202, 206, 209: Vdb02Builtins.cpp)
    InstallSimpleBuiltins();
    InstallTextFileBuiltins();
    InstallGeneralBuiltins();
    InstallStarBuiltins();
    // (calls and members: ProcedureCalls.cpp)
    InstallCallHandlers();
    InstallRecordSetLoops();
    InstallTableBuiltins();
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
  return TableAt(t).Columns[c - 1].DataType;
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
    SetEvalError(kErrTooComplex);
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
  res = std::move(F.R);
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

// The copies of the code that the evaluations in progress read, one per
// nesting level of CalcExpression. Each level's string is kept for the next
// evaluation at that level, so that copying the code allocates nothing once
// the string has grown to its length. The strings do not move while the
// list grows: outer levels keep pointing at theirs.
std::vector<std::unique_ptr<std::string>> CodeCopies;
size_t CodeCopyLevel = 0;

// The copy of one evaluation's code, for its lifetime.
class ScopedCodeCopy {
 public:
  explicit ScopedCodeCopy(const std::string& code) {
    if (CodeCopyLevel == CodeCopies.size()) CodeCopies.push_back(std::make_unique<std::string>());
    copy_ = CodeCopies[CodeCopyLevel++].get();
    copy_->assign(code);
  }
  ~ScopedCodeCopy() { --CodeCopyLevel; }
  ScopedCodeCopy(const ScopedCodeCopy&) = delete;
  ScopedCodeCopy& operator=(const ScopedCodeCopy&) = delete;
  const std::string& Code() const { return *copy_; }

 private:
  std::string* copy_;
};

}  // namespace

int16_t CalcExpression(const std::string& code, uint16_t& pos, uint8_t mode, TVdbVariant& value,
                       uint16_t& dependencyWord) {
  bool undefined = false;
  int16_t err = 0;
  // The evaluation reads its own copy: the caller's string may be the text
  // of a variable that the evaluated code reassigns or frees.
  const ScopedCodeCopy copy(code);
  const std::string& ownCode = copy.Code();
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
// Direct operands.

bool ReadDirectOperand(const std::string& code, size_t& pos, TDirectOperand& o) {
  auto at = [&code](size_t p) { return static_cast<uint8_t>(code[p - 1]); };
  size_t p = pos;
  if (p < 1 || p > code.size()) return false;
  uint8_t b = at(p);
  bool negative = false;
  if (b == '-' || b == '+') {
    // A sign reads one factor: a number literal here.
    if (p + 1 > code.size()) return false;
    negative = b == '-';
    b = at(++p);
    if (b != kTokByte && b != kTokWord && b != kTokDouble) return false;
  }
  switch (b) {
    case kTokColumn: {
      uint16_t c = 0;
      if (p + 1 > code.size() || !PcodeWordAt(code, p + 2, c)) return false;
      o.Kind = TDirectOperand::kColumn;
      o.Table = at(p + 1);
      o.Column = c;
      p += 4;
      break;
    }
    case kTokString: {
      if (p + 1 > code.size()) return false;
      const size_t len = at(p + 1);
      if (p + 1 + len > code.size()) return false;
      o.Kind = TDirectOperand::kText;
      o.Text.assign(code, p + 1, len);
      p += 2 + len;
      break;
    }
    case kTokByte:
      if (p + 1 > code.size()) return false;
      o.Kind = TDirectOperand::kNumber;
      o.Number = at(p + 1);
      p += 2;
      break;
    case kTokWord: {
      uint16_t w = 0;
      if (!PcodeWordAt(code, p + 1, w)) return false;
      o.Kind = TDirectOperand::kNumber;
      o.Number = w;
      p += 3;
      break;
    }
    case kTokDouble:
      // A number that is not finite is a malformed item.
      if (!PcodeDoubleAt(code, p + 1, o.Number) || !std::isfinite(o.Number)) return false;
      o.Kind = TDirectOperand::kNumber;
      p += 9;
      break;
    default:
      return false;
  }
  if (negative) o.Number = -o.Number;
  pos = p;
  return true;
}

namespace {

// The number that the field layer reads from a stored field of a level-2 or
// level-3 record for the column types stored as they are read (integers of
// 2 and 4 bytes, 8-byte doubles); false for other types and for a field too
// short for its type, which are read through the field layer.
bool StoredNumber(uint8_t type, const uint8_t* field, uint32_t len, double& x) {
  switch (type) {
    case kColSmallInt:
      if (len < 2) return false;
      x = static_cast<int16_t>(DecodeFixed16(field));
      return true;
    case kColAutoInc:
    case kColLink:
    case kColLongInt:
      if (len < 4) return false;
      x = DecodeInt32(field);
      return true;
    case kColFloat:
      if (len < 8) return false;
      x = DecodeDouble(field);
      return true;
    default:
      return false;
  }
}

// FetchDirectColumn's number read straight from the field of a level-2 or
// level-3 record (bytes, a record of c's table) that stores it as it is
// read: true with x and the nullness flags set as the interpreter sets
// them; false, with nothing changed, when the field is read another way.
bool StoredColumnNumber(const TDirectColumn& c, const uint8_t* bytes, double& x) {
  const TVdbRelation* rel = c.Rel;
  if (c.Class != kVarTypeReal || rel->Level < 2 || bytes == nullptr ||
      size_t{c.Offset} + c.Size + 1 > rel->RecordSize)
    return false;
  const uint8_t* field = bytes + c.Offset;
  if (!StoredNumber(c.DataType, field, c.Length, x)) return false;
  CheckUnDef = c.Nullable;
  UnDef = c.Nullable && field[c.Length] == 0;
  return true;
}

// FetchDirectColumn's value for a field not read in place as a text:
// a number stored as it is read from bytes (the record or the record
// buffer), else, unless inPlace, the field through the general field
// reader. Kept out of line so that the text read in place, which a scan
// runs for every record, stays a short leaf.
[[gnu::noinline]] bool FetchColumnValue(const TDirectOperand& o, const TDirectColumn& c,
                                        uint8_t* buffer, TDirectValue& v, const uint8_t* bytes,
                                        bool inPlace) {
  if (StoredColumnNumber(c, bytes, v.Number)) return true;
  if (inPlace) return false;
  // A number is decoded from at most 8 bytes of the field; a text may
  // read up to the whole buffer.
  std::memset(buffer, 0, c.Class == kVarTypeReal ? sizeof(double) : kValueBufferSize);
  uint16_t type = 0;
  GetField(kModeFull, o.Table, o.Column, buffer, type);
  if (type != c.DataType) return false;
  UnDef = CheckUnDef && UnDef;
  if (c.Class == kVarTypeReal) {
    std::memcpy(&v.Number, buffer, sizeof v.Number);
  } else {
    v.Text = std::string_view(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
  }
  return true;
}

}  // namespace

bool FetchDirectOperand(const TDirectOperand& o, uint8_t* buffer, TDirectValue& v) {
  // Near the nesting bound the interpreter answers with its error.
  if (EvalDepth + 2 > kMaxEvalDepth) return false;
  if (o.Kind != TDirectOperand::kColumn) {
    // CalcExpression clears the flags and reads no column.
    CheckUnDef = false;
    UnDef = false;
    v.Depend = 0;
    if (o.Kind == TDirectOperand::kNumber) {
      v.Type = kVarTypeReal;
      v.Number = o.Number;
    } else {
      v.Type = kVarTypeString;
      v.Text = std::string_view(o.Text).substr(0, kShortStringMax);
    }
    return true;
  }
  TDirectColumn c;
  return ResolveDirectColumn(o, c) && FetchDirectColumn(o, c, buffer, v);
}

bool ResolveDirectColumn(const TDirectOperand& o, TDirectColumn& c) {
  const TVdbRelation* rel = OpenTable(o.Table);
  if (o.Kind != TDirectOperand::kColumn || rel == nullptr || o.Column < 1 ||
      o.Column > rel->Columns.size())
    return false;
  const TColumnDefinition& cd = rel->Columns[o.Column - 1];
  if (cd.Width == 0 || cd.DataType >= A_Norm.size()) return false;
  const uint8_t cls = A_Norm[cd.DataType];
  if (cls != kVarTypeString && cls != kVarTypeReal) return false;
  c.Rel = rel;
  c.DataType = cd.DataType;
  c.Class = cls;
  c.Nullable = HasUndefFlag(cd);
  c.Offset = ColumnOffset(rel->Columns, o.Column);
  c.Length = cd.Size + 1u - (c.Nullable ? 1u : 0u);
  c.Size = cd.Size;
  return true;
}

bool FetchDirectColumn(const TDirectOperand& o, const TDirectColumn& c, uint8_t* buffer,
                       TDirectValue& v, const uint8_t* record) {
  if (EvalDepth + 2 > kMaxEvalDepth) return false;
  const TVdbRelation* rel = c.Rel;
  v.Type = c.Class;
  v.Depend = TablePosition(o.Table);
  // As ReadColumn and FactorColumn: the flags cleared, the field read into
  // a zeroed buffer (a damaged length byte reads zeros beyond the field),
  // and the value undefined when the column is nullable and null. A text
  // field of a level-2 or level-3 record is its length byte and characters
  // as stored, and a text column leaves both flags clear: its value is the
  // field itself while the length byte stays inside the field.
  UnDef = false;
  CheckUnDef = false;
  // A text field is read in place; a number field stored as it is read
  // gives its value directly (its null byte follows the value bytes).
  const uint8_t* bytes = record != nullptr ? record : rel->RecordBuffer;
  if (rel->Level >= 2 && bytes != nullptr && size_t{c.Offset} + c.Size + 1 <= rel->RecordSize) {
    const uint8_t* field = bytes + c.Offset;
    if (c.DataType == kColString && uint32_t{field[0]} + 1 <= c.Length) {
      v.Text = std::string_view(reinterpret_cast<const char*>(field + 1), field[0]);
      return true;
    }
  }
  return FetchColumnValue(o, c, buffer, v, bytes, record != nullptr);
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

// Runs for every variable at every record of an aggregate: an entry of its
// own with the statistic flag always holds a TVdbDefVariable (made so by
// CreateVariable and the variable loader), so only a reference entry, which
// holds whatever the caller passed, needs the checked cast.
TVdbDefVariable* DefVariableAt(uint16_t n) {
  const TVarEntry& e = VarList[n];
  if (!TestFlags(e.Flags, kVarFlagDefined)) return nullptr;
  if (!TestFlags(e.Flags, kVarFlagReference)) return static_cast<TVdbDefVariable*>(e.Obj);
  return dynamic_cast<TVdbDefVariable*>(e.Obj);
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

// Whether CheckSummen(files) updates the statistic variable d; its code when
// it does.
bool Summed(const TVdbDefVariable& d, TableSet files, uint8_t& code) {
  if (d.Name.size() < 2) return false;
  if ((d.Files & 1) != (files & 1) || !SetWithin(d.Files, files)) return false;
  if (PassedOver(d)) return false;
  code = static_cast<uint8_t>(d.Name[0]);
  return code >= kTokSum && code <= kTokZCount;
}

// Adds the value x of type type that an aggregate's argument gave for one
// record to the aggregate d of code code.
void Accumulate(TVdbDefVariable& d, uint8_t code, uint16_t type, double x) {
  if (type != kVarTypeReal && code != kTokCount && code != kTokZCount) return;
  switch (code) {
    case kTokSum:
    case kTokZSum:
      StoreDefValue(d, DefValue(d) + x);
      break;
    case kTokMax:
      if (!d.HasValue || x > DefValue(d)) StoreDefValue(d, x);
      break;
    case kTokMin:
      if (!d.HasValue || x < DefValue(d)) StoreDefValue(d, x);
      break;
    case kTokCount:
    case kTokZCount:
      StoreDefValue(d, DefValue(d) + 1);
      break;
    case kTokAvg:
      d.Sum += x;
      d.Count += 1;
      StoreDefValue(d, d.Sum / d.Count);
      break;
    default:
      break;
  }
  d.HasValue = 1;
}

// CheckSummen's step for variable n (the caller holds the SumGuard).
// directBuffer: kValueBufferSize bytes of scratch.
void SumVariable(uint16_t n, TableSet files, uint8_t* directBuffer) {
  TVdbDefVariable* d = DefVariableAt(n);
  uint8_t code = 0;
  if (d == nullptr || !Summed(*d, files, code)) return;
  uint16_t type = 0;
  double x = 0;
  // An argument of one column or literal is read directly; its value is
  // the one the interpreter gives.
  TDirectOperand direct;
  TDirectValue value;
  size_t end = 3;
  if (ReadDirectOperand(d->Name, end, direct) && end == d->Name.size() + 1 &&
      FetchDirectOperand(direct, directBuffer, value)) {
    type = value.Type;
    x = value.Number;
  } else {
    uint8_t buf[kValueBufferSize] = {};
    uint16_t pos = 3;
    uint16_t dep = 0;
    const std::string name = d->Name;  // the evaluation may change the table
    Berechne(name, pos, kModeFull, buf, type, dep);
    d = DefVariableAt(n);
    if (d == nullptr) return;
    if (type == kVarTypeReal) std::memcpy(&x, buf, sizeof x);
  }
  Accumulate(*d, code, type, x);
}

}  // namespace

void CheckSummen(TableSet files) {
  if (SumRek > 0) return;
  SumGuard guard;
  uint8_t directBuffer[kValueBufferSize];
  for (uint16_t n = 2; n <= VarCount && n <= kMaxVars; ++n) SumVariable(n, files, directBuffer);
}

TSumPlan::TSumPlan(TableSet files) : files_(files), varCount_(VarCount), inRecordSet_(InRecordSet) {
  for (uint16_t n = 2; n <= VarCount && n <= kMaxVars; ++n) {
    TVdbDefVariable* d = DefVariableAt(n);
    uint8_t code = 0;
    if (d == nullptr || !Summed(*d, files, code)) continue;
    TEntry& e = entries_.emplace_back();
    e.Var = n;
    e.Def = d;
    e.Code = code;
    size_t end = 3;
    const bool direct =
        ReadDirectOperand(d->Name, end, e.Operand) && end == d->Name.size() + 1 &&
        (e.Operand.Kind != TDirectOperand::kColumn || ResolveDirectColumn(e.Operand, e.Column));
    // An argument the interpreter runs may define or release variables
    // itself: CheckSummen then follows the table as it changes.
    if (!direct) usable_ = false;
  }
}

void TSumPlan::Check() {
  // A variable defined or released, or a record-set construct entered,
  // since the plan was made: the plan no longer says which variables run.
  if (!usable_ || SumRek > 0 || VarCount != varCount_ || InRecordSet != inRecordSet_) {
    CheckSummen(files_);
    return;
  }
  SumGuard guard;
  uint8_t directBuffer[kValueBufferSize];
  // The variables from `from` on are CheckSummen's to run once the plan
  // stops standing (a column the field layer computes may run code).
  uint16_t from = 2;
  bool stands = true;
  for (const TEntry& e : entries_) {
    const TVarEntry& entry = VarList[e.Var];
    stands = VarCount == varCount_ && entry.Obj == e.Def && (entry.Flags & kVarFlagDefined) != 0;
    if (!stands) break;
    from = static_cast<uint16_t>(e.Var + 1);
    // A number literal or a number stored as it is read is taken here; the
    // rest as FetchDirectOperand and CheckSummen take it.
    double x = 0;
    bool number = false;
    if (EvalDepth + 2 <= kMaxEvalDepth) {
      if (e.Operand.Kind == TDirectOperand::kNumber) {
        CheckUnDef = false;
        UnDef = false;
        x = e.Operand.Number;
        number = true;
      } else if (e.Operand.Kind == TDirectOperand::kColumn) {
        number = StoredColumnNumber(e.Column, e.Column.Rel->RecordBuffer, x);
      }
    }
    if (number)
      Accumulate(*e.Def, e.Code, kVarTypeReal, x);
    else
      CheckFetched(e, directBuffer);
  }
  if (stands && VarCount == varCount_) return;
  for (uint16_t n = from; n <= VarCount && n <= kMaxVars; ++n) SumVariable(n, files_, directBuffer);
}

void TSumPlan::CheckFetched(const TEntry& e, uint8_t* directBuffer) const {
  TDirectValue value;
  if (e.Operand.Kind == TDirectOperand::kColumn
          ? FetchDirectColumn(e.Operand, e.Column, directBuffer, value)
          : FetchDirectOperand(e.Operand, directBuffer, value))
    Accumulate(*e.Def, e.Code, value.Type, value.Number);
  else
    SumVariable(e.Var, files_, directBuffer);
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
  ScopedValue<FNr> current(FileNo, fileNo);
  const int16_t ea = TransForm(ca, files);
  const int16_t eb = TransForm(cb, files);
  return ea == eb && ca == cb;
}

int32_t GetBlobSize(FNr fileNo, uint16_t colNo) {
  if (!ValidColumn(fileNo, colNo)) return 0;
  TVdbRelation& rel = TableAt(fileNo);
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
  return TestSelektionMarking(copy, mode);
}

int16_t TestSelektionMarking(std::string& cond, uint16_t mode) {
  FlagSaver testing(_TestSel, true);
  int16_t err = 0;
  uint16_t position = 0;
  X_Passt(cond, static_cast<uint8_t>(mode & 0xFF), err, position);
  return err;
}

int16_t RecordSetLoop(std::string& cond, double& found) {
  const FNr t = FileNo;
  if (OpenTable(t) == nullptr) return 0;
  TableSet own = 0;
  Include(own, static_cast<int8_t>(t));
  ScopedFile state(t);
  ClearSummen(0, own, false);
  ScopedReadLock read(t);
  int8_t saveIndex = 0;
  ZugriffsArt saveAccess = NummerZgr;
  bool ranged = false;
  // Undoes the range before the lock and the state are given back; FileNo
  // is put back first, since the range belongs to this table.
  ScopedExit unrange([&] {
    FileNo = t;
    if (ranged) ClearIndexAutomatik(saveIndex, saveAccess);
  });
  CheckIndexAutomatik(cond, saveIndex, saveAccess);
  ranged = true;
  int16_t result = 0;
  int16_t e = 0;
  int32_t n = ErsteRecNr(t, true, e);
  while (e == 0 && OpenTable(t) != nullptr) {
    TableAt(t).CurrentRecord = n;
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
    if (result != 0 || OpenTable(t) == nullptr) break;
    n = NaechsteRecNr(t, true, e);
  }
  return result;
}

int16_t ReplaceColumn(FNr fileNo, uint16_t colNo, void* value, int32_t recNo, uint16_t kind) {
  if (!ValidColumn(fileNo, colNo)) return 3;
  return ReplaceInRecord(fileNo, recNo, [=] { PutField(fileNo, colNo, value, kind); });
}

int16_t CopyLastMemo(FNr fileNo, uint16_t column) {
  if (!ValidColumn(fileNo, column)) return 0;
  TVdbRelation& rel = TableAt(fileNo);
  if (rel.Columns[column - 1].DataType != kColMemo) return 0;
  const FNr source = LastMBRec.Table;
  if (OpenTable(source) == nullptr || !ValidColumn(source, LastMBRec.Column) ||
      TableAt(source).Columns[LastMBRec.Column - 1].DataType != kColMemo)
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
  LanguageHooks.CompileEval = Berechne;
  ClearNotes();
}

}  // namespace vdb

// --- Engine API hooks. The defaults below stand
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
