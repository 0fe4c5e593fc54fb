#include "engine/language/RecordSetLoops.h"

#include <cstring>
#include <optional>

#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"

namespace vdb {

namespace {

// The navigation states of a set of tables (with the multi-table read).
using ScopedFiles = ScopedPair<TableSet, PushFiles, PopFiles>;

// The value of a number result that Solve left in S_Erg0.
double SolvedNumber() {
  double x = 0;
  if (S_Erg0.size() >= sizeof x) std::memcpy(&x, S_Erg0.data(), sizeof x);
  return x;
}

// Walks the combinations of the records of `tables` linked to the current
// record (the multi-table read already done) and tests or sums each one.
// Returns the error that ended the walk.
struct CombinationWalk {
  uint8_t code;
  std::string& cond;
  TableSet tables;
  bool firstHit;
  bool onePass;
  double count = 0;
  double sum = 0;
  bool hit = false;
  bool anyHit = false;

  int16_t Run() {
    const uint16_t position = h_FNr(0);
    int16_t err = 0;
    // A sum over one column or literal reads it directly (leaving in S_Erg0
    // what Solve leaves); anything else goes through Solve.
    TDirectOperand direct;
    size_t end = 1;
    const bool byOperand = code == kTokLinkSum && ReadDirectOperand(cond, end, direct) &&
                           end == cond.size() + 1;
    uint8_t buffer[kValueBufferSize];
    for (;;) {
      SendFiles();
      uint16_t next = position;
      hit = false;
      TDirectValue value;
      if (byOperand && FetchDirectOperand(direct, buffer, value) && value.Type == kVarTypeReal) {
        S_Erg0.assign(reinterpret_cast<const char*>(&value.Number), sizeof value.Number);
        sum += value.Number;
      } else if (code == kTokLinkSum) {
        uint16_t type = 0;
        err = static_cast<int16_t>(Solve(cond, type));
        if (err == 0 && type != kVarTypeReal) err = 44;
        if (err == 0) sum += SolvedNumber();
      } else {
        hit = X_Passt(cond, kCondFull, err, next);
      }
      if (hit) {
        count += 1;
        anyHit = true;
        if (code == kTokLink) CheckSummen(tables);
      }
      if (err != 0 || (firstHit && hit)) break;
      // Without a multi-table read of its own there is a single pass; an
      // outer read that may be active is not stepped.
      if (onePass || !NextRec(next)) break;
    }
    return err;
  }
};

// 216..219, 225: the table set, the counted argument, the optional flag.
void FactorRecordSet(TFactorFrame& F) {
  const TableSet tables = ReadCodeTableSet();
  std::string cond = ReadCodeString();
  if (EvalErrorPending()) return;
  AcceptCode(kTokSetFlag);
  EvalState.DependencyWord = 1;
  SetNumberResult(F, RunRecordSet(F.Code, cond, tables));
}

}  // namespace

double RunRecordSet(uint8_t code, std::string& cond, TableSet tables) {
  const FNr t = FileNo;
  Exclude(tables, static_cast<int8_t>(t));
  const bool firstHit = code == kTokSel || code == kTokExists;
  ScopedValue<bool> inRecordSet(InRecordSet, true);
  ScopedValue<bool> funktion(Funktion, false);
  if (code == kTokLink) ClearSummen(0, tables, false);

  int16_t err = TestSelektion(cond, kCondUnlessFalse);
  if (EvalState.Mode != kModeFull || err != 0) {
    if (err > 0) SetEvalError(err);
    MarkNotConstant();
    return 0;
  }
  if (code == kTokLink && tables == 0) {
    double found = 0;
    err = RecordSetLoop(cond, found);
    if (err > 0) SetEvalError(err);
    return found;
  }

  ScopedValue<bool> indexAutomatik(IndexAutomatik, false);
  const bool ownRead = code != kTokSel && tables != 0;
  const TableSet all = AllFiles(tables);
  CombinationWalk walk{code, cond, tables, firstHit, !ownRead};
  {
    std::optional<ScopedFiles> states;
    std::optional<ScopedReadLocks> locks;
    if (ownRead) {
      states.emplace(all);
      locks.emplace(all);
      err = LiesSek(t, tables, false);
    } else {
      err = 0;
      Missing = 0;
    }
    // A linked table without a record for the current one: no combination.
    if (err == 0 && Missing == 0) err = walk.Run();
  }
  FileNo = t;
  if (err > 0) SetEvalError(err);
  switch (code) {
    case kTokLinkCount:
      return walk.count;
    case kTokLinkSum:
      return walk.sum;
    case kTokLink: {
      TableSet withZero = tables;
      Include(withZero, 0);
      CheckSummen(withZero);
      return walk.anyHit ? 1 : 0;
    }
    default:
      return walk.hit ? 1 : 0;
  }
}

void InstallRecordSetLoops() {
  for (const uint8_t code : {kTokSel, kTokLink, kTokExists, kTokLinkCount, kTokLinkSum})
    FactorHandlers[code] = FactorRecordSet;
}

}  // namespace vdb
