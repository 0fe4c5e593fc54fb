#include "engine/language/Append.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/language/Formeln.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {
bool LockEditFields = false;
}  // namespace

void SetLockEditFields(bool on) { LockEditFields = on; }

namespace {

constexpr uint8_t kListTable = 0x44;  // 'D': table byte, then the items from byte 4

uint8_t At(const std::string& code, size_t pos) { return static_cast<uint8_t>(code[pos - 1]); }

// The table of a list, where its items begin and how many of its bytes
// belong to the items. Table 0: the list names none.
struct ListHeader {
  FNr table = 0;
  uint16_t start = 1;
  size_t end = 0;
};

ListHeader ReadListHeader(const std::string& list) {
  ListHeader h;
  if (list.empty()) return h;
  switch (At(list, 1)) {
    case kListTable:
      if (list.size() < 2) return h;
      h.table = At(list, 2);
      h.start = 4;
      h.end = list.size() - 1;
      break;
    case kTokColumn:
      if (list.size() < 2) return h;
      h.table = At(list, 2);
      h.end = list.size();
      break;
    case kTokPath:
      h.table = FileNo;
      h.end = list.size();
      break;
    default:
      break;
  }
  return h;
}

// True when column colNo is a key part of the table's current index.
bool IsCurrentKeyPart(const TVdbRelation& rel, uint16_t colNo) {
  if (rel.CurrentIndex >= kMaxIndexes) return false;
  const IndexDescriptor* d = rel.Indexes[rel.CurrentIndex];
  if (d == nullptr) return false;
  for (int i = 1; i <= kKeyParts; ++i) {
    const auto part = static_cast<uint16_t>(PartColumn(d->Def(), i));
    if (part == 0) break;
    if (part == static_cast<uint16_t>(kPartComputed) || (part & kPartVariable) != 0) continue;
    if ((part & 0x3FFF) == colNo) return true;
  }
  return false;
}

// Applies the items of list to table t with protection mask `mask`. Returns
// the first error; an error found here (not by the evaluator, which records
// its own) is recorded with its position in the list.
int16_t ApplyItems(const std::string& list, const ListHeader& h, uint8_t mask, bool checkOnly) {
  const std::string code = list.substr(0, h.end);
  size_t pos = h.start;
  int16_t err = 0;
  size_t errPos = pos;
  // Records an error found by this routine at the position reached.
  auto fail = [&](int16_t e, const std::string& missed) {
    err = e;
    errPos = pos;
    Missed = missed;
  };

  // Longer text is no p-code.
  if (code.size() > kPcodeCapacity) fail(41, std::string());

  while (err == 0 && pos <= code.size()) {
    // The target: a column of the list's table, or one reached by links.
    FNr target = 0;
    uint16_t colNo = 0;
    bool linkItem = false;
    int32_t linkRec = 0;
    if (At(code, pos) == kTokPath) {
      const size_t n = pos + 1 <= code.size() ? At(code, pos + 1) : 0;
      if (pos + 1 + (n + 1) * 3 > code.size()) {
        fail(41, std::string());
        break;
      }
      if (n + 1 > static_cast<size_t>(kChainEntries)) {
        fail(52, std::string());
        break;
      }
      for (size_t s = 0; s <= n; ++s) {
        const size_t p = pos + 2 + s * 3;
        DirektChain[s].Table = At(code, p);
        DirektChain[s].Column = static_cast<uint16_t>(At(code, p + 1) | (At(code, p + 2) << 8));
      }
      FNr reached = 0;
      uint16_t reachedCol = 0;
      int16_t chainErr = 0;
      GetChain(static_cast<uint16_t>(n), reached, reachedCol, chainErr);
      // The chain leaves the reached table's state saved; it is read again
      // below when the record is changed.
      if (reached != 0) PopFile(reached);
      linkRec = ChainIndex.RecNo;
      pos += 2 + (n + 1) * 3;
      if (reached == 0 || chainErr != 0 || (linkRec == 0 && !checkOnly)) {
        fail(52, std::string());
        break;
      }
      target = reached;
      colNo = reachedCol;
      linkItem = true;
    } else {
      if (pos + 3 > code.size()) {
        fail(41, std::string());
        break;
      }
      target = At(code, pos + 1);
      colNo = static_cast<uint16_t>(At(code, pos + 2) | (At(code, pos + 3) << 8));
      if (target != h.table) {
        fail(52, std::string());
        break;
      }
      pos += 4;
    }
    TVdbRelation* rel = OpenTable(target);
    if (rel == nullptr || colNo < 1 || colNo > rel->Columns.size()) {
      fail(52, std::string());
      break;
    }
    if (pos > code.size() || (At(code, pos) != kTokEqual && At(code, pos) != kTokAssign)) {
      fail(54, std::string());
      break;
    }
    ++pos;

    uint8_t value[kValueBufferSize] = {};
    uint16_t type = 0;
    uint16_t dep = 0;
    uint16_t evalPos = static_cast<uint16_t>(pos);
    const int16_t r = Berechne(code, evalPos, kModeFull, value, type, dep);
    pos = evalPos;
    if (r > 0) return r;  // recorded by the evaluator

    rel = OpenTable(target);  // the expression may have closed it
    if (rel == nullptr || colNo > rel->Columns.size()) {
      fail(52, std::string());
      break;
    }
    if (rel->FileMode == 0) {
      fail(58, std::string());
      break;
    }
    const TColumnDefinition& cd = rel->Columns[colNo - 1];
    if (!TypeOkay(cd.DataType, type)) {
      fail(44, GetTypeName(type) + "->" + GetTypeName(A_Norm[cd.DataType]));
      break;
    }
    if ((cd.ColumnFlags & mask) != 0) {
      fail(44, LabString(cd.Name));
      break;
    }
    if (!checkOnly) {
      if (!linkItem && mask != 0 && rel->AccessMode == IndexZgr && rel->CurrentRecord >= 1 &&
          rel->CurrentRecord <= rel->RecordCount && IsCurrentKeyPart(*rel, colNo)) {
        fail(87, LabString(cd.Name));
        break;
      }
      std::vector<uint8_t> old;
      if (linkItem) {
        PushFile(target);
        rel->AccessMode = NummerZgr;
        rel->CurrentRecord = linkRec;
        ReadRec(target, linkRec);
        old.assign(rel->RecordBuffer, rel->RecordBuffer + rel->RecordSize);
      }
      PutField(target, colNo, value, type);
      if (linkItem) {
        bool keysChanged = false;
        const int16_t e = ReplaceRecord(target, old.data(), keysChanged, true, true, true, 0);
        PopFile(target);
        if (e != 0) return e;  // recorded by the record writer
      }
    }

    if (pos > code.size()) break;
    if (At(code, pos) != kTokAnd) {
      fail(56, ",");
      break;
    }
    ++pos;
    if (pos > code.size()) fail(41, std::string());  // no item after ","
  }
  if (err != 0) SetReconvert(err, list, 1, static_cast<uint16_t>(errPos), true);
  return err;
}

void NoTable(int16_t& error) {
  Missed.clear();
  DoError(58);
  error = 58;
}

}  // namespace

void AppendRecord(std::string& list, bool checkOnly, TableSet& files, int16_t& error) {
  error = 0;
  const ListHeader h = ReadListHeader(list);
  TVdbRelation* rel = OpenTable(h.table);
  if (h.table == 0 || rel == nullptr) {
    NoTable(error);
    return;
  }
  const FNr t = h.table;
  ScopedFile state(t);
  Exclude(files, static_cast<int8_t>(t));
  rel->CurrentRecord = 0;
  NewDat(t);
  std::memset(rel->RecordBuffer, 0, rel->RecordSize);
  if (!checkOnly) SetAutoNum(t);
  error = ApplyItems(list, h, 0, checkOnly);
  if (!checkOnly && error == 0) {
    error = BerechneFormeln(t, false);
    if (error == 0) {
      LockGuard lock = WriteLock(t);
      if (NetError != 0) {
        lock.Keep();  // the wait failed: no lock to give back
        error = NetError;
      } else {
        error = AppendRec(t, true, 0);
      }
    }
  }
}

void Replace(std::string& list, bool checkOnly, bool notify, bool checkEdit, TableSet files,
             int16_t hint, int16_t& error) {
  error = 0;
  const ListHeader h = ReadListHeader(list);
  TVdbRelation* rel = OpenTable(h.table);
  if (h.table == 0 || rel == nullptr) {
    NoTable(error);
    return;
  }
  const FNr t = h.table;
  if (!checkOnly && !InSet(files, static_cast<int8_t>(t)) && !ExtendedMode) {
    Missed.clear();
    DoError(87);
    error = 87;
    return;
  }
  NewDat(t);
  const std::vector<uint8_t> old(rel->RecordBuffer, rel->RecordBuffer + rel->RecordSize);
  const uint8_t mask = kFlagFormula | (LockEditFields ? kFlagFormulaOnAppend : 0);
  error = ApplyItems(list, h, mask, checkOnly);
  if (!checkOnly && error == 0) {
    // The items' expressions may have closed or reopened the table.
    rel = OpenTable(t);
    if (rel == nullptr || rel->RecordSize != old.size()) {
      NoTable(error);
      return;
    }
    bool keysChanged = false;
    error = ReplaceRecord(t, old.data(), keysChanged, true, notify, checkEdit, hint);
  }
}

}  // namespace vdb
