/*
 * Implements the general built-in members of the language, which DoGeneralOp picks by F.SubCode.
 * Each member reads its arguments from the p-code through the frame helpers (OpenParam, NextParam,
 * OptionalParam, CloseParam). It returns as soon as an evaluation error is pending, and only after
 * the closing parenthesis does it act. Effects on files, tables, programs or the screen happen
 * only while ExecuteFlag is set; otherwise many members leave the number 0. Cursor and sound go
 * through replaceable hooks that default to answering 0. Two notes are module state, read through
 * CurrentNote and emptied by ClearNotes.
 */
#include "engine/language/GeneralBuiltins.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/language/DataBuiltins.h"
#include "engine/language/HostFunctions.h"
#include "engine/language/MemoBuiltins.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Coding.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/DeklaratFormat.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbMath.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// Default hooks: they do nothing and answer 0.
int16_t NoGotoXY(int32_t, int32_t) { return 0; }
int16_t NoWhere() { return 0; }
int16_t NoPlaySound(int8_t, const TColumnDefinition&) { return 0; }

// These hooks are called only by members 29, 39, 40 and 37, and only while ExecuteFlag is set,
// except the position hooks, which are always called.
TGotoXYProc GotoXY02 = NoGotoXY;
TWhereProc WhereX02 = NoWhere;
TWhereProc WhereY02 = NoWhere;
TPlaySoundProc PlaySound = NoPlaySound;

namespace {

// The program's notes (module state of the language, empty at start).
std::string gNote;
// The note of member 72, emptied each time it is read; the note of member 2 keeps its text.
std::string gOneShotNote;

// Error of a member that wants an array variable ("Array variable expected").
constexpr int16_t kErrArrayExpected = 51;
// Error of a member for tables or relation tables that are not open ("Table
// name expected").
constexpr int16_t kErrTableExpected = 58;
constexpr int16_t kErrNoMemory = 99;
constexpr int16_t kErrTableNotOpen = 88;
// The longest text NTimes builds; a longer one is refused with error 99
// instead of exhausting the memory.
constexpr size_t kMaxRepeatedText = size_t{0xFFFF} * 256;

// The 16-bit result of a host hook as a number.
void SetHookResult(TFactorFrame& F, int32_t r) { SetIntegerResult(F, static_cast<int16_t>(r)); }

// X as a number of 16 bits without sign (the low 16 bits of the rounded
// value).
uint16_t ArgumentAsWord(const TFactorFrame& F) {
  // The rounded integer is kept modulo 65536: -1 gives 65535, and 70000 gives 4464.
  return static_cast<uint16_t>(ArgumentAsInteger(F) & 0xFFFF);
}

// An array argument: the array token, its variable word and dimension byte,
// no index list. The variable number comes back normalised. Anything else,
// or a number that names no array, is error 51.
bool ArrayArgument(uint16_t& v) {
  // An error already pending stops the read before any code is consumed, and the error is left as
  // it is.
  if (EvalErrorPending()) return false;
  if (!AcceptCode(kTokArray)) {
    Missed.clear();
    SetEvalError(kErrArrayExpected);
    return false;
  }
  // The dimension byte is read and dropped; only the variable word identifies the array.
  const uint16_t word = ReadCodeWord();
  ReadCodeByte();
  if (EvalErrorPending()) return false;
  v = NormVarNr(word);
  if (!VarIsArray(v)) {
    Missed.clear();
    SetEvalError(kErrArrayExpected);
    return false;
  }
  return true;
}

// A column reference argument at the position: its column type with F's
// table byte and column word filled, or -1 when no valid column reference
// stands there. The reference is passed over when its type is `wanted`
// (kAnyColumn: any type); otherwise nothing is consumed.
constexpr int32_t kAnyColumn = -1;
int32_t ColumnArgument(TFactorFrame& F, int32_t wanted) {
  // The position is moved here by hand, and only when the reference is accepted, so a refused
  // reference leaves the code where it was for the caller's next attempt.
  const uint16_t pos = EvalState.Pos;
  const int32_t type = FieldRefType(F, pos);
  if (type < 0 || (wanted != kAnyColumn && type != wanted)) return type;
  if (PeekCode() == kTokPath) {
    // The whole chain: count byte n, then n + 1 (table byte, column word).
    const uint8_t n = static_cast<uint8_t>((*EvalState.Code)[pos]);
    EvalState.Pos = static_cast<uint16_t>(pos + 2 + 3 * (n + 1));
  } else {
    // A plain reference is 4 bytes: the token, the table byte and the column word.
    EvalState.Pos = static_cast<uint16_t>(pos + 4);
  }
  return type;
}

// '(' and a memo column; another argument is error 44.
bool OpenMemoArgument(TFactorFrame& F) {
  if (!ExpectCode('(')) return false;
  if (ColumnArgument(F, kColMemo) == kColMemo) return true;
  // Missed names the expected memo type only when no error is pending yet; an earlier error keeps
  // its own Missed.
  if (!EvalErrorPending()) Missed = "->" + GetTypeName(kVarTypeMemo);
  SetEvalError(44);
  return false;
}

// Reads what is left of an argument list up to ')' (arguments of any type).
void SkipArguments(TFactorFrame& F) {
  // Each OptionalParam reads one more argument; the loop ends at the end of the list or at the
  // first error.
  while (!EvalErrorPending() && OptionalParam(F, kVarTypeNone)) {
  }
  CloseParam();
}

// '(' and a blob column. Another argument: the rest of the call is read and
// the member does nothing and leaves no value.
bool OpenBlobArgument(TFactorFrame& F) {
  if (!ExpectCode('(')) return false;
  if (ColumnArgument(F, kColBlob) == kColBlob) return true;
  // The argument that stands there is evaluated and the rest of the list is read, so the code
  // position ends after the call even though the member does nothing.
  if (EvalParam(F, kVarTypeNone)) SkipArguments(F);
  ClearResult(F);
  return false;
}

// Members without a row (the clipboard texts have no counterpart here):
// their arguments are read when there are any, and they leave no value.
void NoMember(TFactorFrame& F) {
  // With '(' every argument is evaluated and discarded; without it nothing is read.
  if (AcceptCode('(') && EvalParam(F, kVarTypeNone)) SkipArguments(F);
  ClearResult(F);
}

// ---------------------------------------------------------------------------
// Notes.

void NoteMember(TFactorFrame& F, std::string& note, bool oneShot) {
  // With an argument the member stores the note and gives back the argument text; without one it
  // gives the note.
  if (PeekCode() == '(') {
    if (!OpenParam(F, kVarTypeString)) return;
    CloseParam();
    if (EvalErrorPending()) return;
    // During _TestSel the note is left unchanged; the stored text is cut to kShortStringMax.
    if (!_TestSel) note = F.X.Text.substr(0, kShortStringMax);
    CopyArgumentString(F);
    return;
  }
  // The read form clears the evaluator's error code before giving the note.
  EvalState.Err = 0;
  // During _TestSel a one-shot note is neither given nor emptied; the result is an empty value.
  if (oneShot && _TestSel) {
    SetEmptyResult(F);
    return;
  }
  SetStringResult(F, note);
  // Emptied after reading, so a second read gives an empty text until the note is set again.
  if (oneShot) note.clear();
}

// ---------------------------------------------------------------------------
// Memo and blob members.

void MemoText(TFactorFrame& F) {  // 57 MemoStr
  if (!OpenMemoArgument(F)) return;
  int32_t n = 0;
  // The optional number defaults to 0 and is passed on to GetMemoStr.
  if (OptionalParam(F, kVarTypeReal)) n = ArgumentAsInteger(F);
  CloseParam();
  if (EvalErrorPending()) return;
  std::string s;
  // Only full mode reads the memo; every other mode gives an empty text.
  if (EvalState.Mode == kModeFull) GetMemoStr(F.TableNo, F.ColNo, s, n, true);
  SetStringResult(F, s);
}

void MemoConversion(TFactorFrame& F) {  // 58
  if (!OpenMemoArgument(F)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  // The conversion runs only while executing; the result is 0 either way.
  if (ExecuteFlag) ConvMemo(static_cast<int8_t>(F.TableNo), F.ColNo);
  SetZeroResult(F);
}

void MemoToHtml(TFactorFrame& F) {  // 59 Memo2Html
  if (!OpenMemoArgument(F)) return;
  // File name, base address, a third text that the HTML writer does not
  // use, image address and background address; all five must be given.
  std::string texts[5];
  for (std::string& t : texts) {
    // A missing one of the five texts returns without a result.
    if (!NextParam(F, kVarTypeString)) return;
    t = F.X.Text.substr(0, kShortStringMax);
  }
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  SetHookResult(F, Memo2Html(static_cast<int8_t>(F.TableNo), F.ColNo, texts[0], texts[1],
                             texts[3], texts[4]));
}

void MemoLengthMember(TFactorFrame& F) {  // 63 MemoLen
  if (!OpenMemoArgument(F)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  // In any mode other than full mode the length is 0 without reading the memo.
  SetIntegerResult(F, EvalState.Mode == kModeFull ? MemoLength(F.TableNo, F.ColNo) : 0);
}

void PlaySoundMember(TFactorFrame& F) {  // 37
  if (!OpenBlobArgument(F)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  // The sound hook gets a temporary table handle, freed right after the call; a handle below 1
  // gives the number 0 and error 99.
  const int8_t handle = NewTableHdl(F.TableNo);
  if (handle < 1) {
    SetZeroResult(F);
    Missed.clear();
    SetEvalError(kErrNoMemory);
    return;
  }
  // ColNo counts from 1, so its definition is at index ColNo - 1.
  const int16_t r = PlaySound(handle, TableAt(F.TableNo).Columns[F.ColNo - 1]);
  DeleteTableHdl(handle);
  SetHookResult(F, r);
}

void BlobSizeMember(TFactorFrame& F) {  // 67 BlobSize
  if (!OpenBlobArgument(F)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  SetIntegerResult(F, GetBlobSize(F.TableNo, F.ColNo));
  MarkNotConstant();
}

void EmbedBlobMember(TFactorFrame& F) {  // 66 EmbedBlob
  if (!OpenBlobArgument(F)) return;
  if (!NextParam(F, kVarTypeString)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  SetIntegerResult(F, ExecuteFlag ? EmbedBlob(F.TableNo, F.ColNo, F.X.Text) : 0);
  MarkNotConstant();
}

void LinkedFileMember(TFactorFrame& F) {  // 80 GetLinkedFile
  if (!OpenBlobArgument(F)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  std::string name;
  if (EvalState.Mode == kModeFull) GetBlobName(F.TableNo, F.ColNo, name);
  SetStringResult(F, name);
  MarkNotConstant();
}

// 3 ReadMemo and 5 CopyMemo: memo, file name [, a [, b]].
void MemoFileMember(TFactorFrame& F, bool read) {
  if (!OpenMemoArgument(F)) return;
  if (!NextParam(F, kVarTypeString)) return;
  const std::string file = F.X.Text.substr(0, kShortStringMax);
  uint16_t a = 0;
  uint16_t b = 0;  // CopyMemo reads it without using it
  // The second number is read only when the first was given. For CopyMemo only whether a is
  // nonzero is passed on.
  if (OptionalParamInto(F, kVarTypeReal, a)) OptionalParamInto(F, kVarTypeReal, b);
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  const auto t = static_cast<int8_t>(F.TableNo);
  SetHookResult(F, read ? ReadMemoFile(t, F.ColNo, file, a, b)
                        : WriteMemoFile(t, F.ColNo, file, a != 0));
}

void LinkBlobMember(TFactorFrame& F) {  // 38 LinkBlob
  if (!OpenBlobArgument(F)) return;
  if (!NextParam(F, kVarTypeString)) return;
  const std::string file = F.X.Text.substr(0, kShortStringMax);
  uint16_t kind = 0;
  OptionalParamInto(F, kVarTypeReal, kind);
  CloseParam();
  if (EvalErrorPending()) return;
  MarkNotConstant();
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  int16_t err = 0;
  // LinkBlobFile gives the number result and reports its error through err, which is raised after
  // the result is set.
  SetIntegerResult(F, LinkBlobFile(static_cast<int8_t>(F.TableNo), F.ColNo, file, kind, err));
  if (err != 0) SetEvalError(err);
}

// 51 ExecProg: a memo column, a string array or a file name [, n].
void ExecProgMember(TFactorFrame& F) {
  if (!ExpectCode('(')) return;
  enum class Form { kMemo, kArray, kFile } form = Form::kFile;
  uint16_t v = 0;
  std::string file;
  uint16_t n = 1;
  // The forms are tried in order: a memo column, then an array token, then any string expression.
  // Only the file form takes the count n, which defaults to 1.
  if (ColumnArgument(F, kColMemo) == kColMemo) {
    form = Form::kMemo;
  } else if (PeekCode() == kTokArray) {
    if (!ArrayArgument(v)) return;
    form = Form::kArray;
  } else {
    if (!EvalParam(F, kVarTypeString)) return;
    file = F.X.Text.substr(0, kShortStringMax);
    OptionalParamInto(F, kVarTypeReal, n);
  }
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  int16_t r = 0;
  switch (form) {
    case Form::kMemo:
      r = ExecMemo(static_cast<int8_t>(F.TableNo), F.ColNo);
      break;
    case Form::kArray:
      r = ExecArray(v);
      break;
    case Form::kFile:
      r = ExecFile(file, n);
      break;
  }
  SetHookResult(F, r);
}

// 68, 70, 71 BitAnd, BitAndNot, BitOr: two bit arrays; 76, 77, 78: a bit
// array [, a number].
void BitArrayMember(TFactorFrame& F) {
  const uint8_t op = F.SubCode;
  uint16_t a = 0;
  if (!ExpectCode('(') || !ArrayArgument(a)) return;
  uint16_t b = 0;
  // The three two-array operations need kTokAnd and a second array; the others take an optional
  // number in b, which is 0 when absent.
  if (op == kBitOpAnd || op == kBitOpAndNot || op == kBitOpOr) {
    if (!ExpectCode(kTokAnd) || !ArrayArgument(b)) return;
  } else {
    OptionalParamInto(F, kVarTypeReal, b);
  }
  CloseParam();
  if (EvalErrorPending()) return;
  SetIntegerResult(F, ExecuteFlag ? BitArrayOp(op, a, b) : 0);
}

// 47 MarkRel: table, relation table [, mode [, mask]].
void MarkRelMember(TFactorFrame& F) {
  if (!OpenParam(F, kVarTypeReal)) return;
  const int32_t t1 = ArgumentAsInteger(F);
  if (!NextParam(F, kVarTypeReal)) return;
  const int32_t t2 = ArgumentAsInteger(F);
  uint16_t mode = 0;
  uint16_t mask = 0;
  if (OptionalParamInto(F, kVarTypeReal, mode)) OptionalParamInto(F, kVarTypeReal, mask);
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  // Both tables must be open and t2 must be a relation table. Otherwise, or when MarkRel throws
  // ENoRelIndex, the result is 0 with error 58.
  const TVdbRelation* relTable = OpenTable(t2);
  if (OpenTable(t1) != nullptr && relTable != nullptr && relTable->IsRelTable) {
    try {
      SetIntegerResult(F, MarkRel(static_cast<int8_t>(t1), static_cast<int8_t>(t2), mode, mask));
      return;
    } catch (const ENoRelIndex&) {
      // The relation table has no relation index, or its other table is
      // closed: no usable relation table, as for one that is not open.
    }
  }
  SetZeroResult(F);
  Missed.clear();
  SetEvalError(kErrTableExpected);
}

void DbfToDatMember(TFactorFrame& F) {  // 81 DbfToDat
  if (!FirstStringParam(F)) return;
  if (!NextParam(F, kVarTypeString)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  // The result 0 is set first, so a failing import still leaves 0 together with its error.
  SetZeroResult(F);
  if (!ExecuteFlag) return;
  const int16_t err = ImportDbf(F.FirstString, F.X.Text);
  if (err != 0) SetEvalError(err);
}

// 41 FSum: from the referenced column on, the sum of the next n number
// columns of the table's record buffer; other columns are passed over.
void ColumnSum(TFactorFrame& F) {
  if (!ExpectCode('(')) return;
  if (ColumnArgument(F, kAnyColumn) < 0) {
    // Only a column can start the sum.
    if (!EvalErrorPending()) Missed.clear();
    SetEvalError(44);
    return;
  }
  // The table and start column are copied before the count argument is read through F.
  const uint8_t t = F.TableNo;
  const uint16_t first = F.ColNo;
  if (!NextParam(F, kVarTypeReal)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  int32_t left = ArgumentAsInteger(F);
  double sum = 0;
  // The table is checked again for each column, and the loop stops at the last column, so fewer
  // than n numbers may be summed. For example, starting at column 2 with n = 2, where column 2 is
  // a text and columns 3 and 4 are numbers, the sum is of columns 3 and 4.
  for (uint16_t c = first;
       left > 0 && OpenTable(t) != nullptr && c <= TableAt(t).Columns.size(); ++c) {
    uint8_t buf[kValueBufferSize] = {};
    uint16_t type = 0;
    GetField(kFieldStored, t, c, buf, type);
    // Types beyond A_Norm and types that do not normalise to a number are passed over without
    // counting toward n.
    if (type >= A_Norm.size() || A_Norm[type] != kVarTypeReal) continue;
    sum += DecodeDouble(buf);
    --left;
  }
  SetNumberResult(F, sum);
  MarkNotConstant();
}

// ---------------------------------------------------------------------------
// Arrays.

void HighMember(TFactorFrame& F) {  // 1 High
  if (!OpenParam(F, kVarTypeReal)) return;
  const int32_t d = ArgumentAsInteger(F);
  uint16_t v = 0;
  if (!ExpectCode(kTokAnd) || !ArrayArgument(v)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  // A dimension outside 1..255 gives 0 without an error.
  SetIntegerResult(F, d >= 1 && d <= 255 ? GetArrayDim(static_cast<uint8_t>(d), v) : 0);
}

void SortMember(TFactorFrame& F) {  // 17 StrSort
  uint16_t v = 0;
  if (!ExpectCode('(') || !ArrayArgument(v)) return;
  if (!NextParam(F, kVarTypeReal)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  const int32_t n = ArgumentAsInteger(F);
  // The count is clamped before narrowing: -5 gives -1, and 100000 gives 32767.
  const int16_t high = static_cast<int16_t>(std::clamp<int32_t>(n, -1, INT16_MAX));
  const int16_t err = SortArrayVar(ExecuteFlag, v, high);
  SetZeroResult(F);
  if (err != 0) SetEvalError(err);
}

void InArrayMember(TFactorFrame& F) {  // 46 InArray
  if (!OpenParam(F, kVarTypeReal)) return;
  const int32_t value = ArgumentAsInteger(F);
  uint16_t v = 0;
  if (!ExpectCode(kTokAnd) || !ArrayArgument(v)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  SetIntegerResult(F, InArray(value, v) ? 1 : 0);
}

void ClearArrayMember(TFactorFrame& F) {  // 49 ClrArray
  uint16_t v = 0;
  if (!ExpectCode('(') || !ArrayArgument(v)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  const int16_t err = ClrArray(ExecuteFlag, v);
  SetZeroResult(F);
  if (err != 0) SetEvalError(err);
}

// ---------------------------------------------------------------------------
// Strings.

void StrMember(TFactorFrame& F) {  // 30 Str
  if (!ExpectCode('(')) return;
  // A reference to an enumeration column gives the value's text.
  const bool enumeration = FieldRefType(F, EvalState.Pos) == kColEnum;
  const uint8_t t = F.TableNo;
  const uint16_t c = F.ColNo;
  // Undefined is cleared so that this argument's state can be seen on its own, then merged back
  // with the earlier state.
  const bool undefinedBefore = EvalState.Undefined;
  EvalState.Undefined = false;
  if (!EvalParam(F, kVarTypeReal)) return;
  const bool undefined = EvalState.Undefined;
  EvalState.Undefined = EvalState.Undefined || undefinedBefore;
  const double x = F.X.AsDouble();
  const int32_t rounded = ArgumentAsInteger(F);
  int32_t width = 1;
  int32_t decimals = 0;
  if (OptionalParam(F, kVarTypeReal)) {
    width = ArgumentAsInteger(F);
    if (OptionalParam(F, kVarTypeReal)) decimals = ArgumentAsInteger(F);
  }
  uint16_t thousands = 0;
  uint16_t fill = ' ';
  // Thousands defaults to 0, fill to a blank and point to the decimal character; each of these is
  // read only when the one before it was given.
  uint16_t point = static_cast<uint8_t>(GetDecimalChar());
  if (OptionalParamInto(F, kVarTypeString, thousands) &&
      OptionalParamInto(F, kVarTypeString, fill)) {
    OptionalParamInto(F, kVarTypeString, point);
  }
  CloseParam();
  if (EvalErrorPending()) return;
  // A value 0 for fill or point falls back to its default.
  if (fill == 0) fill = ' ';
  if (point == 0) point = static_cast<uint8_t>(GetDecimalChar());
  // An undefined number gives an empty result, whatever the format arguments are.
  if (undefined) {
    SetEmptyResult(F);
    return;
  }
  if (enumeration && OpenTable(t) != nullptr) {
    std::string s;
    // For an enumeration column the rounded number selects the value whose text is returned, and
    // the width and format are ignored.
    SelektNrToString(c, rounded, t, s);
    SetStringResult(F, s);
    return;
  }
  // Width and decimals are clamped to 0..255 before narrowing, so a negative width becomes 0.
  SetStringResult(F, StrForm(x, static_cast<uint16_t>(std::clamp<int32_t>(width, 0, 255)),
                             static_cast<uint16_t>(std::clamp<int32_t>(decimals, 0, 255)),
                             static_cast<char>(thousands), static_cast<char>(fill),
                             static_cast<char>(point)));
}

void RepeatMember(TFactorFrame& F) {  // 27 NTimes
  if (!FirstStringParam(F)) return;
  if (!NextParam(F, kVarTypeReal)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  const std::string& s = F.FirstString;
  // The count is the low 16 bits, so -1 repeats 65535 times.
  const size_t n = ArgumentAsWord(F);
  // Dividing keeps the size test from overflowing. A 256-character text may repeat up to 65535
  // times, a 257-character text at most 65280 times, and an empty text passes for any count.
  if (!s.empty() && n > kMaxRepeatedText / s.size()) {
    SetEmptyResult(F);
    Missed.clear();
    SetEvalError(kErrNoMemory);
    return;
  }
  std::string r;
  r.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) r += s;
  SetStringResult(F, r);
}

void ExchangeMember(TFactorFrame& F) {  // 28 Exchange
  if (!FirstStringParam(F)) return;
  if (!NextParam(F, kVarTypeString)) return;
  const std::string from = F.X.Text;
  if (!NextParam(F, kVarTypeString)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  std::string s = F.FirstString;
  TauschL(s, from, F.X.Text);
  SetStringResult(F, s);
}

void SideMember(TFactorFrame& F, bool left) {  // 35 LeftStr, 36 RightStr
  if (!FirstStringParam(F)) return;
  if (!NextParam(F, kVarTypeReal)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  const std::string& s = F.FirstString;
  const int32_t n = ArgumentAsInteger(F);
  // n of 0 or less gives an empty text, and n beyond the length gives the whole text; RightStr of
  // 'abcde' with 2 gives 'de'.
  const size_t k = n <= 0 ? 0 : std::min(static_cast<size_t>(n), s.size());
  SetStringResult(F, left ? s.substr(0, k) : s.substr(s.size() - k));
}

void FillMember(TFactorFrame& F) {  // 73 FillStr
  if (!FirstStringParam(F)) return;
  std::string s = F.FirstString;
  std::string fill;
  int16_t n = 0;
  if (OptionalParam(F, kVarTypeString)) {
    fill = F.X.Text;
    // The length is the low 16 bits read as signed, so 40000 becomes negative and, with a fill
    // text, gives an empty result.
    if (OptionalParam(F, kVarTypeReal)) n = static_cast<int16_t>(ArgumentAsWord(F));
  }
  CloseParam();
  if (EvalErrorPending()) return;
  // Without a fill text the text is unchanged. With one it is padded by whole repeats and then cut
  // to n: 'ab' with '-.' and 5 gives 'ab-.-', and a text longer than n is also cut.
  if (!fill.empty()) {
    const size_t len = n <= 0 ? 0 : static_cast<size_t>(n);
    while (s.size() < len) s += fill;
    s.resize(std::min(s.size(), len));
  }
  SetStringResult(F, s);
}

void ToHtmlMember(TFactorFrame& F) {  // 75 ToHtml
  if (!FirstStringParam(F)) return;
  std::string keep;
  if (OptionalParam(F, kVarTypeString)) keep = F.X.Text;
  CloseParam();
  if (EvalErrorPending()) return;
  std::string s = F.FirstString;
  ToHTML(s, keep);
  SetStringResult(F, s);
}

// 74 Subst: target, then a text [, html] or a table and a column [, html].
void SubstMember(TFactorFrame& F) {
  if (!FirstStringParam(F)) return;
  const std::string target = F.FirstString;
  if (!NextParam(F, kVarTypeNone)) return;
  // The second argument selects the form: a text, or a number taken as a table number; any other
  // type is error 44.
  const bool text = F.X.VarType == kVarTypeString;
  if (!text && F.X.VarType != kVarTypeReal) {
    Missed = GetTypeName(F.X.VarType) + "->" + GetTypeName(kVarTypeString);
    SetEvalError(44);
    return;
  }
  const std::string value = text ? F.X.Text : std::string();
  const int32_t t = text ? 0 : ArgumentAsInteger(F);
  int32_t c = 0;
  if (!text) {
    if (!NextParam(F, kVarTypeReal)) return;
    c = ArgumentAsInteger(F);
  }
  uint8_t html = 0;
  // html is 1 only when the argument is exactly 1; any other number gives 0.
  if (OptionalParam(F, kVarTypeReal)) html = ArgumentAsInteger(F) == 1 ? 1 : 0;
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  if (text) {
    SetIntegerResult(F, InsertString(target, value, html));
    return;
  }
  // A table or column number outside the engine's ranges names none.
  const FNr table = t >= 1 && t <= kMaxTables ? static_cast<FNr>(t) : 0;
  const uint16_t column = c >= 1 && c <= 0xFFFF ? static_cast<uint16_t>(c) : 0;
  SetIntegerResult(F, InsertField(table, column, target, html));
}

// ---------------------------------------------------------------------------
// Tables of the program.

void OpenDbMember(TFactorFrame& F) {  // 53 OpenDb
  if (!FirstStringParam(F)) return;
  const std::string name = F.FirstString;
  std::string password;
  int32_t key = 0;
  uint16_t mode = 0;
  if (OptionalParam(F, kVarTypeString)) {
    password = F.X.Text;
    if (OptionalParam(F, kVarTypeReal)) {
      key = ArgumentAsInteger(F);
      OptionalParamInto(F, kVarTypeReal, mode);
    }
  }
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  int16_t err = 0;
  // The table number is set as the result before OpenDB's error is raised.
  const int16_t t = OpenDB(name, password, key, mode, err);
  SetIntegerResult(F, t);
  if (err != 0) SetEvalError(err);
}

void CloseDbMember(TFactorFrame& F) {  // 54 CloseDb
  if (!OpenParam(F, kVarTypeReal)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  if (!ExecuteFlag) {
    SetZeroResult(F);
    return;
  }
  const int32_t t = ArgumentAsInteger(F);
  int16_t err = 0;
  int16_t r = 0;
  if (t > INT8_MAX || t < INT8_MIN) {
    // A number beyond the table numbers' byte would otherwise wrap onto
    // another table, or onto a negative one, which forgets every table.
    Missed = std::to_string(t);
    err = kErrTableNotOpen;
  } else {
    r = CloseDB(static_cast<int8_t>(t), err);
  }
  SetIntegerResult(F, r);
  if (err != 0) SetEvalError(err);
}

void RelIndexMember(TFactorFrame& F) {  // 48 RelIndex
  if (!OpenParam(F, kVarTypeReal)) return;
  const int32_t t = ArgumentAsInteger(F);
  if (!NextParam(F, kVarTypeReal)) return;
  const int32_t kind = ArgumentAsInteger(F);
  uint16_t flags = 0;
  OptionalParamInto(F, kVarTypeReal, flags);
  CloseParam();
  if (EvalErrorPending()) return;
  // Outside execution the table is not looked up and the result is 0; kind is clamped to 16 bits
  // before the call.
  const TVdbRelation* relTable = ExecuteFlag ? OpenTable(t) : nullptr;
  if (relTable == nullptr || !relTable->IsRelTable) {
    SetZeroResult(F);
    return;
  }
  SetIntegerResult(F, xRelIndex(static_cast<int16_t>(t),
                                static_cast<int16_t>(std::clamp<int32_t>(kind, INT16_MIN, INT16_MAX)),
                                flags));
}

// ---------------------------------------------------------------------------
// Objects.

void CreateObjectMember(TFactorFrame& F) {  // 82 CreateObject
  if (!OpenParam(F, kVarTypeString)) return;
  CloseParam();
  if (EvalErrorPending()) return;
  const std::string name = F.X.Text.substr(0, kShortStringMax);
  // Class 0 means the name is unknown: no value is left, and the error carries the name in Missed.
  const uint16_t classId = FindClass(name);
  if (classId == 0) {
    ClearResult(F);
    Missed = name;
    SetEvalError(kErrUnknownClass);
    return;
  }
  SetObjectResult(F, classId, CreateObject(classId));
}

// ---------------------------------------------------------------------------
// Small members.

void TestBitMember(TFactorFrame& F) {  // 10 TestBit
  if (!OpenParam(F, kVarTypeReal)) return;
  const uint32_t v = static_cast<uint32_t>(ArgumentAsInteger(F));
  // Without a second argument the value itself serves as the bit number.
  uint32_t bit = v;
  if (OptionalParam(F, kVarTypeReal)) bit = static_cast<uint32_t>(ArgumentAsInteger(F));
  CloseParam();
  if (EvalErrorPending()) return;
  // Only the low 5 bits of the bit number count: bit 33 tests bit 1, and the value 5 with bit 2
  // gives 1.
  SetIntegerResult(F, (v >> (bit & 31)) & 1);
}

void RoundMember(TFactorFrame& F) {  // 22 Round
  if (!OpenParam(F, kVarTypeReal)) return;
  double x = F.X.AsDouble();
  // The default is one decimal; the argument is clamped to 0..255.
  int32_t d = 1;
  if (OptionalParam(F, kVarTypeReal)) d = ArgumentAsInteger(F);
  CloseParam();
  if (EvalErrorPending()) return;
  Runde(x, static_cast<uint16_t>(std::clamp<int32_t>(d, 0, 255)));
  SetNumberResult(F, x);
}

void GotoMember(TFactorFrame& F) {  // 29 GotoXY
  if (!OpenParam(F, kVarTypeReal)) return;
  const int32_t x = ArgumentAsInteger(F);
  if (!NextParam(F, kVarTypeReal)) return;
  const int32_t y = ArgumentAsInteger(F);
  CloseParam();
  if (EvalErrorPending()) return;
  // Outside execution the result is 1; while executing it is the hook's answer.
  SetIntegerResult(F, 1);
  if (ExecuteFlag) SetHookResult(F, GotoXY02(x, y));
}

}  // namespace

const std::string& CurrentNote() { return gNote; }

void ClearNotes() {
  gNote.clear();
  gOneShotNote.clear();
}

void DoGeneralOp(TFactorFrame& F) {
  // Subcodes without a case go to NoMember, which reads any arguments and leaves no value. Several
  // simple members are answered inline below.
  switch (F.SubCode) {
    case 1:
      HighMember(F);
      return;
    case 3:
    case 5:
      MemoFileMember(F, F.SubCode == 3);
      return;
    case 38:
      LinkBlobMember(F);
      return;
    case 47:
      MarkRelMember(F);
      return;
    case 51:
      ExecProgMember(F);
      return;
    case kBitOpAnd:
    case kBitOpAndNot:
    case kBitOpOr:
    case kBitOpToSys:
    case kBitOpFromSys:
    case kBitOpCount:
      BitArrayMember(F);
      return;
    case 81:
      DbfToDatMember(F);
      return;
    case 2:
      NoteMember(F, gNote, false);
      return;
    case 72:
      NoteMember(F, gOneShotNote, true);
      return;
    case 9:
      SetIntegerResult(F, FileNo);
      return;
    case 10:
      TestBitMember(F);
      return;
    case 14:
      SetIntegerResult(F, FilesOffen);
      return;
    case 16: {
      // Outside execution the directory is not read and the result is an empty text.
      if (!ExecuteFlag) {
        SetEmptyResult(F);
        return;
      }
      int16_t err = 0;
      SetStringResult(F, GetNextDirStr(err));
      if (err != 0) SetEvalError(err);
      return;
    }
    case 17:
      SortMember(F);
      return;
    case 22:
      RoundMember(F);
      return;
    case 23:
      // ReleaseMem is told whether the program is executing; the result is always 1.
      ReleaseMem(ExecuteFlag);
      SetIntegerResult(F, 1);
      return;
    case 24:
      SetIntegerResult(F, 2147483647);
      return;
    case 25:
      SetIntegerResult(F, Station);
      return;
    case 26:
      if (!OpenParam(F, kVarTypeNone)) return;
      CloseParam();
      if (EvalErrorPending()) return;
      MoveVar(F);
      return;
    case 27:
      RepeatMember(F);
      return;
    case 28:
      ExchangeMember(F);
      return;
    case 29:
      GotoMember(F);
      return;
    case 30:
      StrMember(F);
      return;
    case 31:
      SetIntegerResult(F, 1);
      // StopPrg is set to ExecuteFlag, so evaluating without executing clears it; the result is
      // always 1.
      StopPrg = ExecuteFlag;
      return;
    case 33:
      SetIntegerResult(F, DatumInTage(Heute()));
      return;
    case 34:
      SetNumberResult(F, jetzt());
      return;
    case 35:
    case 36:
      SideMember(F, F.SubCode == 35);
      return;
    case 37:
      PlaySoundMember(F);
      return;
    case 39:
    case 40:
      SetHookResult(F, F.SubCode == 39 ? WhereX02() : WhereY02());
      return;
    case 41:
      ColumnSum(F);
      return;
    case 46:
      InArrayMember(F);
      return;
    case 48:
      RelIndexMember(F);
      return;
    case 49:
      ClearArrayMember(F);
      return;
    case 50:
      SetStringResult(F, ExecuteFlag ? NetID() : std::string());
      return;
    case 52:
      SetStringResult(F, LokalPfad);
      return;
    case 53:
      OpenDbMember(F);
      return;
    case 54:
      CloseDbMember(F);
      return;
    case 55:
      // The program is stopped only while executing, and the result says whether that happened.
      if (ExecuteFlag) StopProgram();
      SetIntegerResult(F, ExecuteFlag ? 1 : 0);
      return;
    case 56:
      SetHookResult(F, TestEngin());
      return;
    case 57:
      MemoText(F);
      return;
    case 58:
      MemoConversion(F);
      return;
    case 59:
      MemoToHtml(F);
      return;
    case 63:
      MemoLengthMember(F);
      return;
    case 64:
      SetStringResult(F, ProjectDir);
      return;
    case 66:
      EmbedBlobMember(F);
      return;
    case 67:
      BlobSizeMember(F);
      return;
    case 73:
      FillMember(F);
      return;
    case 74:
      SubstMember(F);
      return;
    case 75:
      ToHtmlMember(F);
      return;
    case 80:
      LinkedFileMember(F);
      return;
    case 82:
      CreateObjectMember(F);
      return;
    default:
      NoMember(F);
      return;
  }
}

// Puts the dispatcher into the factor handler table under the general group, replacing any handler
// registered there before.
void InstallGeneralBuiltins() { FactorHandlers[kGroupGeneral] = DoGeneralOp; }

}  // namespace vdb
