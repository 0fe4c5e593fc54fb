#include "engine/language/TextFileBuiltins.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/language/UserText.h"
#include "engine/language/VdbVariant.h"

namespace vdb {

namespace {

// The channel argument: X rounded; a number outside the channel range names
// no channel (instead of wrapping onto an open one).
uint16_t ChannelArgument(const TFactorFrame& F) {
  const int32_t n = ArgumentAsInteger(F);
  return n >= 0 && n <= 0xFFFF ? static_cast<uint16_t>(n) : 0xFFFF;
}

void OpenChannel(TFactorFrame& F, char mode) {
  if (!OpenParam(F, kVarTypeString)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  int16_t err = 0;
  const uint16_t channel = OpenText(F.X.Text, mode, err);
  SetNumberResult(F, channel);
  if (err != 0) SetEvalError(err);
}

void WriteChannel(TFactorFrame& F, char op) {
  if (!OpenParam(F, kVarTypeReal)) return;
  const uint16_t channel = ChannelArgument(F);
  if (!NextParam(F, kVarTypeString)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  CopyArgumentString(F);
  if (!ExecuteFlag) return;
  std::string text = F.X.Text;
  const int16_t err = RWText(channel, op, text);
  if (err != 0) SetEvalError(err);
}

void ReadChannel(TFactorFrame& F, char op) {
  if (!OpenParam(F, kVarTypeReal)) return;
  const uint16_t channel = ChannelArgument(F);
  int32_t count = 1;
  if (op == kTextOpRead && OptionalParam(F, kVarTypeReal)) count = ArgumentAsInteger(F);
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetEmptyResult(F);
    return;
  }
  std::string text;
  const int16_t n = static_cast<int16_t>(count < 0 ? 0 : count > INT16_MAX ? INT16_MAX : count);
  const int16_t err = RWText(channel, op, text, n);
  SetStringResult(F, text);
  if (err != 0) SetEvalError(err);
}

// EoT and Close answer the channel's result as their value and leave no
// error behind; without the flag the value is the state as it stood.
void AskChannel(TFactorFrame& F, char op) {
  if (!OpenParam(F, kVarTypeReal)) return;
  const uint16_t channel = ChannelArgument(F);
  CloseParam();
  if (EvalErrorPending()) return;
  if (ExecuteFlag) {
    std::string unused;
    EvalState.Err = RWText(channel, op, unused);
  }
  SetNumberResult(F, EvalState.Err);
  EvalState.Err = 0;
}

}  // namespace

void DoTextOp(TFactorFrame& F) {
  switch (F.SubCode) {
    case 1:
      OpenChannel(F, kTextModeRead);
      return;
    case 2:
      OpenChannel(F, kTextModeWrite);
      return;
    case 9:
      OpenChannel(F, kTextModeAppend);
      return;
    case 3:
      WriteChannel(F, kTextOpWrite);
      return;
    case 4:
      WriteChannel(F, kTextOpWriteLn);
      return;
    case 5:
      ReadChannel(F, kTextOpRead);
      return;
    case 6:
      ReadChannel(F, kTextOpReadLn);
      return;
    case 7:
      AskChannel(F, kTextOpEof);
      return;
    case 8:
      AskChannel(F, kTextOpClose);
      return;
    default:
      // Compiled code holds only the codes above; a hand-made code byte is
      // malformed p-code.
      UnknownFactorCode(F);
      return;
  }
}

void InstallTextFileBuiltins() { FactorHandlers[kGroupTextFile] = DoTextOp; }

}  // namespace vdb
