#include "engine/language/ProcedureCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/language/EasyExec.h"
#include "engine/language/ExternalCalls.h"
#include "engine/language/HostFunctions.h"
#include "engine/language/SystemFunctions.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/DeklaratColumns.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/DeklaratFormat.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbText.h"

namespace vdb {

namespace {
int16_t gResult = 0;
}  // namespace

void SetProcedureResult(int16_t err) { gResult = err; }
void NoRevu(int32_t, TVdbVariant&, int32_t, int32_t) { gResult = 0; }
TRevuProc Revu = NoRevu;
namespace {
// Set by a procedure body to leave the procedure early; cleared after a call.
bool SubExit = false;
}  // namespace

namespace {

// Host user functions whose omitted string parameter at this index stands
// for the input variable (in and out).
constexpr uint16_t kInputFuncA = 83;
constexpr int kInputFuncAIndex = 4;
constexpr uint16_t kInputFuncB = 84;
constexpr int kInputFuncBIndex = 3;
constexpr uint16_t kInputVariable = 1;

bool UsesInputVariable(uint8_t group, uint16_t number, int index) {
  return group == kGroupUserFunc && ((number == kInputFuncA && index == kInputFuncAIndex) ||
                                     (number == kInputFuncB && index == kInputFuncBIndex));
}

// Keeps the value stack at the depth it had when the guard was made: a call
// that stops early, or an exception, drops what it pushed.
class StackDepthGuard {
 public:
  explicit StackDepthGuard(TStack& stack) : stack_(stack), top_(stack.Top()) {}
  ~StackDepthGuard() {
    if (stack_.Top() > top_) stack_.Unwind(top_);
  }
  StackDepthGuard(const StackDepthGuard&) = delete;
  StackDepthGuard& operator=(const StackDepthGuard&) = delete;
  uint8_t* Top() const { return top_; }

 private:
  TStack& stack_;
  uint8_t* top_;
};

// A callee's answer: 0 leaves the error state as it is; anything else
// becomes it.
void TakeCallResult(int16_t r) {
  if (r != 0) EvalState.Err = r;
}

char MemberTypeChar(int32_t typeId) {
  if (typeId == kVarTypeReal) return 'R';
  if (typeId == kVarTypeString) return 'S';
  return 'O';
}

bool IsResultChar(char c) {
  return c == 'I' || c == 'O' || c == 'R' || c == 'S' || c == ' ' || c == 'X';
}

// What a call needs besides the p-code of its arguments.
struct CallShape {
  uint16_t Number = 0;      // function or member number
  std::string Signature;
  uint16_t Count = 0;       // arguments that must be written
  int32_t MemberType = 0;   // class of a member's object result
};

// Reads the call's number and finds its signature; false with an error set
// when there is none.
bool ReadCallShape(TFactorFrame& F, uint8_t group, CallShape& c) {
  c.Number = ReadCodeWord();
  if (group == kGroupUserFunc) {
    c.Count = ReadCodeByte();
    c.Signature = ReadCodeString();
  }
  if (EvalErrorPending()) return false;
  switch (group) {
    case kGroupUserFunc:
      break;
    case kGroupSysFunc: {
      uint16_t paramCount = 0;
      if (!GetFunction(kGroupSysFunc, c.Number, c.Signature, kShortStringMax, paramCount,
                       c.Count)) {
        Missed = std::string(1, static_cast<char>(group));
        SetEvalError(45);
        return false;
      }
      break;
    }
    default: {
      if (!IsKnownMember(F.R.VarType, c.Number)) {
        Missed = "MemberId = " + std::to_string(c.Number);
        SetEvalError(kErrInvalidMember);
        return false;
      }
      TMemberAttributes a{};
      GetMemberAttributes(F.R.VarType, c.Number, a);
      c.MemberType = a.TypeId;
      if (group == kGroupMemberRead) {
        c.Signature = std::string(1, MemberTypeChar(a.TypeId));
      } else if (group == kGroupMemberAssign) {
        c.Signature = std::string("X ") + MemberTypeChar(a.TypeId);
        c.Count = 1;
      } else {
        c.Signature = MemberSignature(a);
        c.Count = static_cast<uint16_t>(UserSignatureParamCount(c.Signature));
      }
      break;
    }
  }
  if (UserSignatureParamCount(c.Signature) > kMaxUserParams) {
    Missed.clear();
    SetEvalError(kErrTooComplex);
    return false;
  }
  if (!c.Signature.empty() && !IsResultChar(c.Signature[0])) {
    Missed.clear();
    SetEvalError(44);
    return false;
  }
  return true;
}

// The text of a variable's value for a by-reference string.
std::string ValueText(const TVdbVariant& v) {
  if (v.VarType == kVarTypeString) return v.Text;
  if (v.VarType == kVarTypeReal || v.VarType == kVarTypeInt32 || IsClassType(v.VarType))
    return VdbVariantGetLongStringValue(v);
  return std::string();
}

// Reads variable `varNo` for a by-reference argument.
TVdbVariant ReadReferenced(uint16_t varNo) {
  TVdbVariant v;
  uint16_t depend = 0;
  const int16_t r = GetVarAsVariant(varNo, EvalState.Mode, v, depend);
  if (r > 0) SetEvalError(r);
  if (depend > 0) MarkNotConstant();
  return v;
}

// A by-reference argument: 0xFF and the variable number, pushed as Int16.
bool ReadReference(TStack& st, uint16_t& varNo) {
  if (!ExpectCode(kTokVar)) return false;
  varNo = ReadCodeWord();
  if (EvalErrorPending()) return false;
  st.PushInt16(static_cast<int16_t>(varNo));
  return true;
}

// A string argument passed by value; a memo column goes as its lines.
void PushStringArgument(TFactorFrame& F, TStack& st) {
  if (PeekCode() == kTokColumn && FieldRefType(F, EvalState.Pos) == kColMemo) {
    const FNr t = F.TableNo;
    if (!EvalParam(F, kVarTypeMemo)) return;
    TTextZeile* lines = nullptr;
    Memo2TL(t, F.X.AsInt32(), lines, false);
    struct ListOwner {
      TTextZeile*& list;
      ~ListOwner() { LoescheText(list); }
    } owner{lines};
    st.PushText(lines);
    return;
  }
  if (EvalParam(F, kVarTypeString)) st.PushString(F.X.Text);
}

// Pushes parameter i; false stops the marshalling (an error is set).
bool PushArgument(TFactorFrame& F, TStack& st, uint8_t group, uint16_t number, int i, char mode,
                  char type, bool present) {
  const bool byRef = mode == 'V';
  uint16_t varNo = 0;
  switch (type) {
    case 'I':
    case 'R': {
      double x = 0;
      if (present) {
        if (byRef) {
          if (!ReadReference(st, varNo)) return false;
          x = ReadReferenced(varNo).AsDouble();
        } else {
          if (!EvalParam(F, kVarTypeReal)) return false;
          x = F.X.AsDouble();
        }
      } else if (byRef) {
        st.PushInt16(0);
      }
      if (type == 'I') {
        st.PushInt32(std::isfinite(x) ? RROUND(x) : 0);
      } else {
        st.PushDouble(x);
      }
      break;
    }
    case 'O':
      if (!present) {
        if (byRef) st.PushInt16(0);
        st.PushInt32(0);
        break;
      }
      if (byRef) {
        if (!ReadReference(st, varNo)) return false;
        st.PushInt32(ReadReferenced(varNo).AsInt32());
        break;
      }
      if (!EvalParam(F, kVarTypeObject)) return false;
      st.PushInt32(F.X.AsInt32());
      break;
    case 'S':
      if (!present) {
        if (byRef) st.PushInt16(0);
        std::string s;
        if (UsesInputVariable(group, number, i)) {
          TVdbVariant v;
          uint16_t depend = 0;
          GetVarAsVariant(kInputVariable, kModeFull, v, depend);
          if (v.VarType == kVarTypeString) s = v.Text;
        }
        st.PushString(s);
        break;
      }
      if (byRef) {
        if (!ReadReference(st, varNo)) return false;
        st.PushString(ValueText(ReadReferenced(varNo)));
        break;
      }
      PushStringArgument(F, st);
      break;
    default:
      Missed.clear();
      SetEvalError(44);
      return false;
  }
  return !EvalErrorPending();
}

// Writes a number back into a variable passed by reference.
void WriteBackNumber(uint16_t varNo, double x) {
  EvalState.Err = VarSetValue(varNo, kVarTypeReal, &x, EvalState.Err);
}

// Writes a string back into a variable; the new error state.
int16_t WriteBackString(uint16_t varNo, const std::string& text, int16_t err) {
  TVdbVariant v;
  VdbVariantSetStringValue(v, text);
  return VarSetValueAsVariant(varNo, v, err);
}

// Pops parameter i; by-reference values go back to their variables when
// the callee ran.
void PopArgument(TStack& st, uint8_t group, uint16_t number, int i, char mode, char type,
                 bool present, bool ran) {
  const bool byRef = mode == 'V';
  int16_t varNo = 0;
  switch (type) {
    case 'I': {
      int32_t n = 0;
      st.PopInt32(n);
      if (byRef) st.PopInt16(varNo);
      if (ran && byRef && present) WriteBackNumber(static_cast<uint16_t>(varNo), n);
      break;
    }
    case 'R': {
      double x = 0;
      st.PopDouble(x);
      if (byRef) st.PopInt16(varNo);
      if (ran && byRef && present) WriteBackNumber(static_cast<uint16_t>(varNo), x);
      break;
    }
    case 'O': {
      int32_t id = 0;
      st.PopInt32(id);
      if (byRef) st.PopInt16(varNo);
      break;
    }
    case 'S': {
      std::string s;
      st.PopString(s);
      if (byRef) st.PopInt16(varNo);
      if (!ran) break;
      if (!present && UsesInputVariable(group, number, i)) {
        WriteBackString(kInputVariable, s, 0);  // its result is not used
      } else if (byRef && present) {
        EvalState.Err = WriteBackString(static_cast<uint16_t>(varNo), s, EvalState.Err);
      }
      break;
    }
    default:
      break;
  }
}

// Runs the callee of a marshalled call.
void RunCallee(TFactorFrame& F, TStack& st, uint8_t group, const CallShape& c) {
  TUserStack list;
  st.GetUserStack(c.Signature, list);
  const auto objectId = static_cast<uint16_t>(F.ObjectId & 0xFFFF);
  switch (group) {
    case kGroupSysFunc:
      TakeCallResult(ExecuteSystemFunction(static_cast<int16_t>(c.Number), st));
      return;
    case kGroupUserFunc:
      TakeCallResult(static_cast<int16_t>(-ExecUserFunc(kGroupUserFunc, c.Number, list.Data())));
      return;
    default:
      break;
  }
  if (F.ObjectId == 0) {
    Missed.clear();
    SetEvalError(kErrInvalidObject);
    return;
  }
  TakeCallResult(group == kGroupMemberRead ? GetPropertyValue(objectId, c.Number, list)
                                           : ExecuteMethod(objectId, c.Number, list));
  if (EvalErrorPending()) Missed = GetLastUserErrorMsg();
}

// Pops the result slot into F.R.
void PopResult(TFactorFrame& F, TStack& st, uint8_t group, const CallShape& c) {
  const char rc = c.Signature.empty() ? ' ' : c.Signature[0];
  switch (rc) {
    case 'I': {
      int32_t n = 0;
      st.PopInt32(n);
      SetNumberResult(F, n);
      break;
    }
    case 'R': {
      double x = 0;
      st.PopDouble(x);
      SetNumberResult(F, x);
      break;
    }
    case 'S': {
      std::string s;
      st.PopString(s);
      SetStringResult(F, s);
      break;
    }
    case 'O': {
      int32_t id = 0;
      st.PopInt32(id);
      const bool member = group != kGroupUserFunc && group != kGroupSysFunc;
      const auto cls = member ? static_cast<uint16_t>(c.MemberType) : kVarTypeObject;
      SetObjectResult(F, IsClassType(cls) ? cls : kVarTypeObject, id);
      F.ObjectId = id;
      break;
    }
    default:
      break;
  }
}

void PushResultSlot(TStack& st, char rc) {
  switch (rc) {
    case 'I':
    case 'O':
      st.PushInt32(0);
      break;
    case 'R':
      st.PushDouble(0.0);
      break;
    case 'S':
      st.PushString(std::string());
      break;
    default:
      break;
  }
}

struct ArgState {
  char Mode = ' ';
  char Type = ' ';
  bool Present = false;
};

// --- Factor handlers.

void FactorUserFunc(TFactorFrame& F) { DoFunctionCall(F, kGroupUserFunc); }
void FactorSysFunc(TFactorFrame& F) { DoFunctionCall(F, kGroupSysFunc); }
void FactorProperty(TFactorFrame& F) {
  // The word, then the assignment byte for a member assignment.
  const size_t after = EvalState.Pos + 2;
  const bool assign = EvalState.Code != nullptr && after <= EvalState.Code->size() &&
                      static_cast<uint8_t>((*EvalState.Code)[after - 1]) == kTokAssign;
  DoFunctionCall(F, assign ? kGroupMemberAssign : kGroupMemberRead);
}
void FactorMethod(TFactorFrame& F) { DoFunctionCall(F, kGroupMethodCall); }
void FactorProcedure(TFactorFrame& F) {
  const uint16_t p = ReadCodeWord();
  if (EvalErrorPending()) return;
  CallProcedure(F, p);
}

}  // namespace

void DoFunctionCall(TFactorFrame& F, uint8_t group) {
  CallShape c;
  if (!ReadCallShape(F, group, c)) return;
  TStack& st = *EasyStack;
  StackDepthGuard depth(st);
  const char rc = c.Signature.empty() ? ' ' : c.Signature[0];
  PushResultSlot(st, rc);
  st.PushInt32(F.ObjectId);

  const int n = UserSignatureParamCount(c.Signature);
  ArgState args[kMaxUserParams];
  int read = 0;
  for (int i = 0; i < n; ++i) {
    ArgState& a = args[i];
    a.Mode = c.Signature[static_cast<size_t>(2 * i + 1)];
    a.Type = c.Signature[static_cast<size_t>(2 * i + 2)];
    const uint8_t opener = i == 0 ? '(' : kTokAnd;
    if (group == kGroupMemberAssign) {
      a.Present = ExpectCode(kTokAssign);
    } else if (i < c.Count) {
      a.Present = ExpectCode(opener);
    } else {
      a.Present = AcceptCode(opener);
    }
    if (EvalErrorPending()) return;
    if (a.Present) ++read;
    if (!PushArgument(F, st, group, c.Number, i, a.Mode, a.Type, a.Present)) return;
  }
  if (read > 0 && group != kGroupMemberAssign) CloseParam();
  if (EvalErrorPending()) return;

  // A host user function also runs in a full evaluation without the
  // extended mode (a search condition, a replacement, an export's
  // condition): its value is the one the host gives. Other evaluations
  // cannot have its value, which leaves the result open (NotConstant).
  const bool hostFunction = group == kGroupUserFunc;
  bool ran = ExecuteFlag || (hostFunction && EvalState.Mode == kModeFull);
  if (ran && hostFunction && HostFunctionsAreBarred()) {
    GetUserFuncName(c.Number, Missed);
    SetEvalError(kErrHostFuncBarred);
    ran = false;
  }
  if (ran) RunCallee(F, st, group, c);
  else if (hostFunction) MarkNotConstant();

  for (int i = n - 1; i >= 0; --i)
    PopArgument(st, group, c.Number, i, args[i].Mode, args[i].Type, args[i].Present, ran);
  int32_t objectSlot = 0;
  st.PopInt32(objectSlot);
  PopResult(F, st, group, c);
  Check(st.Top() == depth.Top(), "Value stack not back at its depth after a call");
}

void CallProcedure(TFactorFrame& F, uint16_t p) {
  if (p == 0) return;
  if (p > LastJob || JobListe[p] == nullptr) {
    Missed = std::string(1, static_cast<char>(kTokProc));
    SetEvalError(45);
    return;
  }
  TJobRec& job = *JobListe[p];
  const uint16_t base = static_cast<uint16_t>(GetMaxVarNo());

  // The frame: whatever way the call ends, its variables are freed, the
  // parameter records lose exactly the instances this call gave them, and
  // the caller's frame pointers come back.
  struct Frame {
    Frame(TParamRec* p, uint16_t b) : params(p), base(b) {}
    TParamRec* params;
    uint16_t base;
    uint16_t savedVarPtr = VarPtr;
    uint16_t savedMaxVarPtr = MaxVarPtr;
    std::vector<size_t> depths;
    ~Frame() {
      VarPtr = base;
      ClearVars();
      VarPtr = savedVarPtr;
      MaxVarPtr = savedMaxVarPtr;
      size_t k = 0;
      for (TParamRec* r = params; r != nullptr && k < depths.size(); r = r->Next, ++k)
        r->Instances.resize(std::min(r->Instances.size(), depths[k]));
    }
  } frame(job.Params, base);
  for (TParamRec* r = job.Params; r != nullptr; r = r->Next)
    frame.depths.push_back(r->Instances.size());
  MaxVarPtr = base;

  const int16_t initErr = InitVars(job.Params, true);
  if (initErr != 0) SetEvalError(initErr);

  TParamRec* r = job.Params;
  for (uint16_t i = 0; i < job.ParamCount && r != nullptr && !EvalErrorPending();
       ++i, r = r->Next) {
    if (!ExpectCode(i == 0 ? '(' : kTokAnd)) break;
    const uint16_t instance = r->Instances.empty() ? 0 : r->Instances.back();
    if (r->IsArray) {
      if (!AcceptCode(kTokArray)) {
        Missed.clear();
        SetEvalError(44);
        break;
      }
      const uint16_t v = ReadCodeWord();
      ReadCodeByte();  // the dimension count
      if (EvalErrorPending()) break;
      SetVarReference(instance, NormVarNr(v));
    } else if (r->IsVar) {
      if (!AcceptCode(kTokVar)) {
        Missed.clear();
        SetEvalError(89);
        break;
      }
      const uint16_t v = ReadCodeWord();
      if (EvalErrorPending()) break;
      SetVarReference(instance, NormVarNr(v));
    } else {
      if (!EvalParam(F, r->VarType)) break;
      uint8_t buf[kValueBufferSize] = {};
      uint16_t type = 0;
      VdbVariantGetOldVdbVariant(F.X, type, buf, kShortStringMax);
      EvalState.Err = VarSetValue(instance, type, buf, EvalState.Err);
    }
  }
  if (job.ParamCount > 0 && !EvalErrorPending()) ExpectCode(')');

  VarPtr = base;
  MaxVarPtr = 0;
  if (!EvalErrorPending() && ExecuteFlag) {
    ScopedValue<bool> funktion(Funktion, false);
    gResult = 0;
    Revu(job.Entry, F.X, 0, 0);
    EvalState.Err = gResult;
    SubExit = false;
  } else {
    F.X = TVdbVariant{};  // no value of the arguments read into X stays
    F.X.VarType = JobType(p);
    MarkNotConstant();
  }
  MoveVar(F);
}

void InstallCallHandlers() {
  FactorHandlers[kTokUserFunc] = FactorUserFunc;
  FactorHandlers[kTokSysFunc] = FactorSysFunc;
  FactorHandlers[kTokProperty] = FactorProperty;
  FactorHandlers[kTokMethod] = FactorMethod;
  FactorHandlers[kTokProc] = FactorProcedure;
}

}  // namespace vdb
