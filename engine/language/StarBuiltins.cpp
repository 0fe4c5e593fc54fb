#include "engine/language/StarBuiltins.h"

#include <cstdint>

#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"

namespace vdb {

namespace {

constexpr uint8_t kGetStars = 59;
constexpr uint8_t kStarNum = 61;
constexpr uint8_t kIsStar = 62;
constexpr uint8_t kPutStars = 68;

// GETSTARS and PUTSTARS: '(' array ')'. Without an array token nothing more
// is read and the value stays 0.
void TransferStars(TFactorFrame& F, TStarsProc hook) {
  SetZeroResult(F);
  if (!ExpectCode('(')) return;
  if (!AcceptCode(kTokArray)) return;
  const uint16_t word = ReadCodeWord();
  ReadCodeByte();  // dimension count: the whole array is passed
  if (EvalErrorPending()) return;
  if (!ExpectCode(')')) return;
  const uint16_t v = NormVarNr(word);
  // Only a number array hands its memory to the hook: the hook writes and
  // reads 8-byte numbers there.
  if (!VarIsArray(v) || GetVarType(v) != kVarTypeReal) {
    SetIntegerResult(F, kStarsWrongArrayType);
    return;
  }
  if (!ExecuteFlag) return;
  const int32_t count = GetArraySize(v) / 8;
  auto* values = static_cast<double*>(GetArrayMemory(v));
  SetIntegerResult(F, hook(static_cast<uint16_t>(F.ObjectId),
                           values, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count)));
}

void IsStarMember(TFactorFrame& F) {
  int32_t record = 0;
  if (PeekCode() == '(') {
    if (!OpenParam(F, kVarTypeReal)) return;
    record = ArgumentAsInteger(F);
    CloseParam();
    if (EvalErrorPending()) return;
  }
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  SetIntegerResult(F, IsStar(static_cast<uint16_t>(F.ObjectId), record) ? 1 : 0);
}

}  // namespace

void DoStarOp(TFactorFrame& F) {
  switch (F.SubCode) {
    case kGetStars:
      TransferStars(F, GetStars);
      return;
    case kPutStars:
      TransferStars(F, PutStars);
      return;
    case kStarNum:
      SetIntegerResult(F, ExecuteFlag ? GetStarNum(static_cast<uint16_t>(F.ObjectId)) : 0);
      return;
    case kIsStar:
      IsStarMember(F);
      return;
    default:
      UnknownFactorCode(F);
      return;
  }
}

void InstallStarBuiltins() { FactorHandlers[kTokStar] = DoStarOp; }

}  // namespace vdb
