#include "engine/language/Formeln.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/language/HostFunctions.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Coding.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

constexpr int16_t kRealOverflow = 43;

// Side effects of stored expressions are switched off for the lifetime of
// the guard, whatever the caller's mode, and host functions are barred;
// the mode comes back on every path.
class NoSideEffects {
 public:
  NoSideEffects() : saved_(ExtendedMode) { ExtendedMode = false; }
  ~NoSideEffects() { ExtendedMode = saved_; }
  NoSideEffects(const NoSideEffects&) = delete;
  NoSideEffects& operator=(const NoSideEffects&) = delete;

 private:
  bool saved_;
  HostFunctionsBarred barred_;
};

// The engine's error state, taken before an evaluation whose real overflow
// is to count as no error and put back when it does.
struct ErrorState {
  int16_t code = LastErrorCode;
  std::string msg = LastErrorMsg;
  std::string missed = Missed;
  uint16_t pos = ErrorPos;
  TLastErrorRec last = LastError;
  void Restore() const {
    LastErrorCode = code;
    LastErrorMsg = msg;
    Missed = missed;
    ErrorPos = pos;
    LastError = last;
  }
};

// A value of the old result form in a 256-byte buffer.
struct OldValue {
  uint16_t type = 0;
  uint8_t buf[kValueBufferSize] = {};
  void SetNumber(double x) {
    std::memset(buf, 0, sizeof buf);
    std::memcpy(buf, &x, sizeof x);
    type = kVarTypeReal;
  }
};

// The texts of the formula columns of rec (a record of rel, table t), in
// list order.
std::vector<std::string> FormulaTexts(const TVdbRelation& rel, FNr t, const uint8_t* rec) {
  std::vector<std::string> out;
  out.reserve(rel.FormulaList.size());
  for (const ForRec& f : rel.FormulaList) {
    std::string s;
    if (f.ColNo >= 1 && f.ColNo <= rel.Columns.size())
      CopyRecToString(t, f.ColNo, rec, s, rel.Columns);
    out.push_back(std::move(s));
  }
  return out;
}

// Evaluates one compiled formula in full mode into v; a real overflow gives
// the number 0 and no error.
int16_t EvaluateFormula(const std::string& code, OldValue& v) {
  const ErrorState before;
  uint16_t pos = 1;
  uint16_t dep = 0;
  int16_t r = Berechne(code, pos, kModeFull, v.buf, v.type, dep);
  if (r == kRealOverflow) {
    before.Restore();
    v.SetNumber(0);
    r = 0;
  }
  return r > 0 ? r : 0;
}

// The computation proper on rel, table t, with t the current table and the
// variables marked. Returns the error.
int16_t ComputeFormulas(TVdbRelation& rel, FNr t, bool replacing) {
  NewDat(t);
  int16_t err = 0;
  std::vector<ForRec>& list = rel.FormulaList;

  // Compile every formula in place of its code.
  bool lastFailed = false;
  for (ForRec& f : list) {
    f.Code = f.Text;
    TableSet files = 0;
    lastFailed = TransForm(f.Code, files) != 0;
    if (lastFailed) {
      f.Code.clear();
      Missed.clear();
      SetLastError(25, std::string());
      err = 25;
    }
  }
  if (lastFailed) return err;

  TableSet locked = LinkFileSet;
  Include(locked, static_cast<int8_t>(t));
  ScopedReadLocks locks(locked);
  std::vector<std::string> before = FormulaTexts(rel, t, rel.RecordBuffer);
  for (size_t passes = rel.Columns.size(); passes > 0; --passes) {
    int16_t evalErr = 0;
    for (const ForRec& f : list) {
      if (f.ColNo < 1 || f.ColNo > rel.Columns.size()) continue;
      const TColumnDefinition& cd = rel.Columns[f.ColNo - 1];
      if (replacing && (cd.ColumnFlags & kFlagFormulaOnAppend) != 0) continue;
      if (f.Code.empty()) continue;
      OldValue v;
      evalErr = EvaluateFormula(f.Code, v);
      if (evalErr != 0) break;
      if (!TypeOkay(cd.DataType, v.type)) {
        Missed = GetTypeName(v.type) + "->" + GetTypeName(A_Norm[cd.DataType]);
        SetLastErrorPos(44, 1, f.Text, true);
        evalErr = 44;
        break;
      }
      // A number the column cannot hold is refused, not stored as another.
      if (v.type == kVarTypeReal && !ColumnHoldsNumber(DecodeDouble(v.buf), cd.DataType)) {
        evalErr = static_cast<int16_t>(RefuseOutOfRange(cd));
        break;
      }
      // The record buffer may have been replaced by the evaluation.
      NewDat(t);
      PutField(t, f.ColNo, v.buf, v.type);
    }
    if (evalErr != 0) {
      err = evalErr;
      break;
    }
    std::vector<std::string> now = FormulaTexts(rel, t, rel.RecordBuffer);
    if (now == before) break;
    before = std::move(now);
  }
  return err;
}

}  // namespace

namespace {

// Makes the remembered primary table current again; without one (0) the
// current table number goes back to 0.
void BackToPrimary(FNr primary) {
  if (primary != 0) DoChangeFile(primary);
  else FileNo = 0;
  PopFile(primary);
}

}  // namespace

int16_t BerechneFormeln(FNr fileNo, bool replacing) {
  TVdbRelation* rel = TableInSlot(fileNo);
  if (rel == nullptr || rel->FormulaList.empty()) return 0;
  NoSideEffects quiet;

  const FNr primary = FileNo;
  const bool switched = fileNo != primary;
  if (switched) {
    PushFile(primary);
    LinkError = 0;
    DoChangeFile(fileNo);
    if (LinkError != 0 || FileNo != fileNo) {
      BackToPrimary(primary);
      return 0;
    }
  }

  LinkFileSet = 0;
  MarkVars();
  ScopedExit release([switched, primary] {
    ReleaseVars();
    if (switched) BackToPrimary(primary);
  });
  return ComputeFormulas(*rel, fileNo, replacing);
}

void ComputedIndexValue(FNr fileNo, const std::string& expression, uint8_t* dest, int16_t& err,
                        bool evaluate) {
  ScopedValue<FNr> current(FileNo, fileNo);
  std::string code = expression;
  TableSet files = 0;
  {
    const HostFunctionsBarred stored;
    err = TransForm(code, files);
  }
  TVdbRelation* rel = TableInSlot(fileNo);
  if (evaluate && err == 0 && rel != nullptr && dest != nullptr) {
    NoSideEffects quiet;
    const ErrorState before;
    uint16_t pos = 1;
    uint16_t resType = 0;
    uint16_t dep = 0;
    int16_t r;
    {
      ScopedValue<ZugriffsArt> nowAccess(rel->AccessMode, NummerZgr);
      r = Berechne(code, pos, kModeFull, dest, resType, dep);
    }
    if (r == kRealOverflow) {
      before.Restore();
      const double zero = 0;
      std::memset(dest, 0, kValueBufferSize);
      std::memcpy(dest, &zero, sizeof zero);
      resType = kVarTypeReal;
      r = 0;
    }
    err = r > 0 ? r : 0;
    if (rel->Level < 2) {
      if (resType == kVarTypeReal) {
        double x;
        std::memcpy(&x, dest, sizeof x);
        DoubleToReal48(x, dest);
      } else if (resType == kVarTypeString) {
        std::string s(reinterpret_cast<const char*>(dest + 1), dest[0]);
        ConvertToOem(s);
        dest[0] = static_cast<uint8_t>(s.size());
        std::memcpy(dest + 1, s.data(), s.size());
      }
    }
  }
}

namespace {

int16_t BerechneFormelnHook(FNr fileNo, bool replacing) {
  return BerechneFormeln(fileNo, replacing);
}

}  // namespace

void StartFormeln() {
  IndexWert = ComputedIndexValue;
  BerechneFormeln01 = BerechneFormelnHook;
}

}  // namespace vdb
