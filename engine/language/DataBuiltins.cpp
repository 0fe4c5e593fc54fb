/*
 * Implements the built-ins declared in the header. Each routine looks up its variable through
 * VarGetVariable and its table through OpenTable, checks their types and state, and then hands the
 * work to storage routines. ArrayVar and SingleVar narrow a variable to an array or a scalar.
 * BitsOf wraps a bit array's element buffer, so the bit operations act on the variable's own bits.
 * The variable's type is checked before the table, so a wrong variable reports 44 or -52 even when
 * the table is also closed. No state is kept between calls.
 */
#include "engine/language/DataBuiltins.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/language/BitArray.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// The array variable varNo, or nullptr when varNo names no array.
TVdbArrayVariable* ArrayVar(uint16_t varNo) {
  return AsArray(VarGetVariable(varNo));
}

// The scalar variable varNo, or nullptr.
TVdbSingleVariable* SingleVar(uint16_t varNo) {
  return AsSingle(VarGetVariable(varNo));
}

// A null variable counts as no mark array, so callers can pass ArrayVar's result straight in.
bool IsMarkArray(const TVdbArrayVariable* a) {
  return a != nullptr && (a->VarType == kVarTypeReal || a->VarType == kVarTypeBits);
}

// The bits of a bit-array variable as a TBitArray over its element buffer;
// empty for any other variable (ok := false).
TBitArray BitsOf(uint16_t varNo, bool& ok) {
  const TVdbArrayVariable* a = ArrayVar(varNo);
  ok = a != nullptr && a->VarType == kVarTypeBits;
  // A bit array that has no element buffer still reports ok, but it yields an empty TBitArray, so
  // the operations see zero bits.
  if (!ok || a->Data == nullptr) return TBitArray{};
  return TBitArray{a->Shape.TotalSize, static_cast<uint8_t*>(a->Data)};
}

}  // namespace

int16_t PostRecord(int8_t fileNo, int16_t w) {
  TVdbRelation* open = OpenTable(fileNo);
  if (open == nullptr) return 36;
  const FNr t = static_cast<FNr>(fileNo);
  TVdbRelation& rel = *open;
  // A table whose FileMode lacks bit value 2, or that has no record buffer, gives the same 36 as a
  // table that is not open.
  if ((rel.FileMode & 2) == 0 || rel.RecordBuffer == nullptr) return 36;
  std::vector<uint8_t> stored;
  std::vector<uint8_t> edited;
  // Both scratch copies are made before ReadDat touches the record buffer, so a failed allocation
  // leaves the buffer as it was.
  try {
    stored.resize(rel.RecordSize);
    edited.assign(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
  } catch (const std::bad_alloc&) {
    DoError(99);
    return 99;
  }
  // The stored version of the record is the old record the keys are
  // replaced from; the record buffer keeps the edited version.
  const int16_t readError = ReadDat(t);
  // ReadDat loaded the stored record into the record buffer. It is copied out, and the edits are
  // put back even when ReadDat failed, so the buffer ends with the edited version in every case.
  std::memcpy(stored.data(), rel.RecordBuffer, rel.RecordSize);
  std::memcpy(rel.RecordBuffer, edited.data(), rel.RecordSize);
  if (readError != 0) return readError;
  bool changed = false;
  // changed receives ReplaceRecord's report but is not used here.
  return ReplaceRecord(t, stored.data(), changed, false, true, w >= 0, 0);
}

int16_t GetMarksToVar(bool /*exec*/, uint16_t varNo, int8_t fileNo) {
  const TVdbSingleVariable* s = SingleVar(varNo);
  if (s == nullptr || s->VarType != kVarTypeMarks) return 44;
  const TVdbRelation* rel = OpenTable(fileNo);
  if (rel == nullptr) return 25;
  SetVarMarkList(varNo, rel->Marks);
  return 0;
}

int16_t PutMarksFromVar(bool /*exec*/, uint16_t varNo, int8_t fileNo) {
  const TVdbSingleVariable* s = SingleVar(varNo);
  if (s == nullptr || s->VarType != kVarTypeMarks) return 44;
  TVdbRelation* rel = OpenTable(fileNo);
  if (rel == nullptr) return 25;
  // The variable's list is read into an empty local and moved in, so the table's marks are
  // replaced as a whole.
  MarkList copy;
  GetVarMarkList(varNo, copy);
  rel->Marks = std::move(copy);
  return 0;
}

int16_t GetMarksToArray(bool exec, uint16_t varNo, int8_t fileNo) {
  if (!IsMarkArray(ArrayVar(varNo))) return 44;
  // Without exec only the variable's type is checked, so a table number that is not open still
  // gives 0.
  if (!exec) return 0;
  const TVdbRelation* rel = OpenTable(fileNo);
  if (rel == nullptr) return 25;
  SetVarMarkList(varNo, rel->Marks);
  return 0;
}

int16_t PutMarksFromArray(bool exec, uint16_t varNo, int8_t fileNo) {
  const TVdbArrayVariable* a = ArrayVar(varNo);
  if (!IsMarkArray(a)) return 44;
  if (!exec) return 0;
  TVdbRelation* rel = OpenTable(fileNo);
  if (rel == nullptr) return 25;
  // For a bit array the table's marks are cleared first, so its set bits replace them. A number
  // array goes straight through GetVarMarkList into the existing marks.
  if (a->VarType == kVarTypeBits) killmark(static_cast<FNr>(fileNo));
  GetVarMarkList(varNo, rel->Marks);
  return 0;
}

int16_t CopyRecordArray(bool /*exec*/, uint16_t varNo, int8_t fileNo, bool get) {
  const TVdbArrayVariable* a = ArrayVar(varNo);
  if (a == nullptr || a->VarType != kVarTypeReal) return 44;
  TVdbRelation* open = OpenTable(fileNo);
  if (open == nullptr || open->RecordBuffer == nullptr) return 25;
  TVdbRelation& rel = *open;
  if (get) {
    SetVarBuffer(varNo, rel.RecordBuffer, rel.RecordSize);
    return 0;
  }
  // In this direction the result is GetVarBuffer's own error number.
  return GetVarBuffer(varNo, rel.RecordBuffer, rel.RecordSize);
}

int32_t MarkTableBits(int8_t fileNo, uint8_t keywords, const std::string& condition,
                      uint16_t varNo, const TMarkBitsArgs& args) {
  bool ok = false;
  TBitArray bits = BitsOf(varNo, ok);
  // The error is negative because MarkBits' non-negative results are counts of set bits.
  if (!ok) return -52;
  return MarkBits(fileNo, static_cast<int8_t>(keywords), condition, args.ExtraChars,
                  args.Operators, args.RelTables, args.Mask, bits);
}

int32_t BitArrayOp(uint8_t op, uint16_t varNo1, uint16_t varNo2) {
  bool ok = false;
  const TBitArray first = BitsOf(varNo1, ok);
  if (!ok) return -52;
  switch (op) {
    // For ops 76 and 77, varNo2 is a system slot number, not a variable, so it is not checked.
    case kBitOpToSys:
      ToSysBits(first, varNo2);
      break;
    case kBitOpFromSys:
      FromSysBits(first, varNo2);
      break;
    case kBitOpAnd:
    case kBitOpAndNot:
    case kBitOpOr: {
      // The second variable is checked only for the two-operand ops.
      const TBitArray second = BitsOf(varNo2, ok);
      if (!ok) return -52;
      if (op == kBitOpAnd) AndBitArray(first, second);
      else if (op == kBitOpAndNot) AndNotBitArray(first, second);
      else OrBitArray(first, second);
      break;
    }
    default:
      break;
  }
  // kBitOpCount and unknown ops reach this line unchanged and only count the bits.
  return nBits(first);
}

}  // namespace vdb
